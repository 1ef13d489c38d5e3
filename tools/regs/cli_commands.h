// vardex-regs: the register panel's registers and register files without a window, for
// engineers who script their bench. Each command is a function of its command line that
// returns its result; a renderer prints it as text or JSON. Tests run the commands on the
// recording fake; main() only supplies the process.
#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/regs/cli_parse.h"
#include "tools/regs/cli_render.h"
#include "tools/regs/cli_results.h"

namespace regs {

// What the commands need of the process around them. main() gives the real ones.
struct Environment {
    // Maps the register window into g_pRegBase: device when given (no fallback), the
    // dialog's device nodes otherwise. False, with the reason in error, when none maps.
    std::function<bool(const std::optional<std::string>& device, std::string& error)> openWindow;
    // Waits ms milliseconds between two passes of watch; false once watch is to stop
    // (SIGINT or SIGTERM).
    std::function<bool(unsigned ms)> wait;
    // The local time of day, "HH:MM:SS.mmm", that starts each watch line.
    std::function<std::string()> timeOfDay;
    // Where serve reads its requests (standard input); serve is refused without one.
    std::istream* input = nullptr;
    // A variable of the process's environment (VARDEX_JOURNAL), nullopt when unset; when
    // empty, the process's own environment.
    std::function<std::optional<std::string>(const char* name)> environment;
};

// What a command may use: the process, and the renderer for a command (watch) whose result
// comes in parts as it runs.
struct Context {
    const Environment& env;
    Renderer& renderer;
};

// The whole tool: args are the arguments after the program name. Returns the exit status.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Environment& env);

// The commands, each given its parsed command line, whose options apply to it and whose
// operands are as many as it takes.
CommandResult DumpCommand(const CommandLine& line, Context& ctx);
CommandResult SaveCommand(const CommandLine& line, Context& ctx);
CommandResult LoadCommand(const CommandLine& line, Context& ctx);
CommandResult DiffCommand(const CommandLine& line, Context& ctx);
CommandResult ReadCommand(const CommandLine& line, Context& ctx);
CommandResult WriteCommand(const CommandLine& line, Context& ctx);
CommandResult WatchCommand(const CommandLine& line, Context& ctx);
CommandResult CheckCommand(const CommandLine& line, Context& ctx);

// Whether the last Run stored anything in a chip register, for main() to choose the status
// of a failure that comes after (the output, memory).
bool ChipWritten();
// For a command of another file that stores in the chip (revert).
void MarkChipWritten();

}  // namespace regs
