// vardex-regs: the two forms a result is printed in. The text form is the one the tool has
// always printed; the JSON form is one document per command (docs/json.md), and for watch
// one document per line. Both print every message to stderr as well.
#pragma once

#include <memory>
#include <ostream>

#include "tools/regs/cli_results.h"

namespace regs {

class Renderer {
  public:
    virtual ~Renderer() = default;
    // The result of a command, once it has ended (for watch: its end).
    virtual void Result(const CommandResult& result) = 0;
    // watch, as it runs: its start, then each pass that saw a change. Each is flushed, so
    // that a reader at the other end of a pipe sees it at once; false once the output cannot
    // be written.
    virtual bool WatchStarted(const WatchStart& start) = 0;
    virtual bool WatchTicked(const WatchTick& tick) = 0;
};

std::unique_ptr<Renderer> MakeTextRenderer(std::ostream& out, std::ostream& err);
std::unique_ptr<Renderer> MakeJsonRenderer(std::ostream& out, std::ostream& err);

// The stderr lines of the messages, as both forms print them: "vardex-regs: " first,
// "warning: " for a warning, and the pointer to --help after a usage message.
void PrintMessage(const Message& message, std::ostream& err);
void PrintMessages(const CommandResult& result, std::ostream& err);

// The schema every JSON document names.
inline constexpr const char* kJsonSchema = "vardex-regs/1";

}  // namespace regs
