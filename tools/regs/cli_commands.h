// vardex-regs: the register panel's registers and register files without a window, for
// engineers who script their bench. Each command is a function of its arguments and two
// output streams, so tests run it on the recording fake; main() only supplies the process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace regs {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitDifferent = 1;   // diff found differences
inline constexpr int kExitCheckFound = 1;  // check found a warning or a failure
inline constexpr int kExitBadInput = 2;    // bad usage, bad input, a file not read or written
inline constexpr int kExitNoWindow = 3;    // no register window could be mapped
// load wrote the chip, but a register reads back other than written (read-only bits, a
// register the chip changes itself); the lines that say so end in ", reads back VALUE".
inline constexpr int kExitReadBack = 4;
// The chip was written, but what was done could not be reported (the output failed, or
// memory ran out): never the status of a command that did nothing.
inline constexpr int kExitUnreported = 5;

// How often watch reads the registers unless told otherwise: the dialog's refresh period.
inline constexpr unsigned kDefaultWatchIntervalMs = 250;
inline constexpr unsigned kMaxWatchIntervalMs = 3'600'000;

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
};

// The options and operands of one command line.
struct CommandLine {
    std::string command;
    std::vector<std::string> operands;
    std::optional<std::string> device;
    bool json = false;
    bool dryRun = false;
    bool force = false;
    std::optional<unsigned> intervalMs;
    bool help = false;
    bool version = false;
};

// Where a command writes and what it may use.
struct Context {
    std::ostream& out;
    std::ostream& err;
    const Environment& env;
};

// The whole tool: args are the arguments after the program name. Returns the exit status.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Environment& env);

// The commands, each given its parsed command line. Messages go to ctx.err with the program
// name in front; results go to ctx.out.
int DumpCommand(const CommandLine& line, Context& ctx);
int SaveCommand(const CommandLine& line, Context& ctx);
int LoadCommand(const CommandLine& line, Context& ctx);
int DiffCommand(const CommandLine& line, Context& ctx);
int ReadCommand(const CommandLine& line, Context& ctx);
int WriteCommand(const CommandLine& line, Context& ctx);
int WatchCommand(const CommandLine& line, Context& ctx);
int CheckCommand(const CommandLine& line, Context& ctx);

// Splits args into a command line. Options may come before or after the command, as
// "--name value" or "--name=value"; "--" ends the options. nullopt, with the reason in
// error, for an unknown option or one without its value.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error);

// The catalogue index a REG operand names: a label as the dialog shows it (any case, '_' for
// the blank of "S ADR"), a decimal index 0 to 60, or a catalogued offset with a 0x prefix.
// A label the odd-field column shares with the even one names two registers and is refused.
// -1 with the reason in error.
int ResolveRegister(std::string_view name, std::string& error);

// A VALUE operand: hexadecimal, either case, an optional 0x or 0X prefix, and no more than
// 32 bits. Anything else, also trailing text that the dialog's field would ignore, is bad
// input here: a script that passes a wrong value should hear of it.
std::optional<std::uint32_t> ParseRegisterValue(std::string_view text);

// Whether the last Run stored anything in a chip register, for main() to choose the status
// of a failure that comes after (the output, memory).
bool ChipWritten();

// The usage text of --help.
std::string_view HelpText();

}  // namespace regs
