// vardex-regs: the journal of register writes. Every command runs with a recorder on the
// write door (unless --no-journal), so whatever it stores is journaled; journal reads the
// journal back, revert takes an entry back.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>

#include "tools/regs/cli_commands.h"

namespace journal {
class Recorder;
}

namespace regs {

// The journal of one run of the tool: chosen from the command line and the environment,
// added to the door for the run's length with the register window's stable name as origin.
class CommandJournal {
  public:
    CommandJournal(const CommandLine& line, const Environment& env);
    ~CommandJournal();
    CommandJournal(const CommandJournal&) = delete;
    CommandJournal& operator=(const CommandJournal&) = delete;

    // A journal that could not be written becomes one warning of the result; its status
    // stays what the command made it.
    void Report(CommandResult& result) const;
    // serve's form: the warning on stderr, which ssh hands to the user at the other end.
    void Report(std::ostream& err) const;

  private:
    std::unique_ptr<journal::Recorder> recorder_;
    std::string problem_;
};

CommandResult JournalCommand(const CommandLine& line, Context& ctx);
CommandResult RevertCommand(const CommandLine& line, Context& ctx);

}  // namespace regs
