// vardex-regs: the journal of register writes. Every command runs with a recorder on the
// write door (unless --no-journal), so whatever it stores is journaled; journal reads the
// journal back, revert takes an entry back.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>

#include "remote/remote_chip.h"
#include "remote/remote_protocol.h"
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

// journal and revert over --remote: the entries come from the journal serve writes on the
// bench, read in a session of their own; ctx reaches the remote chip, for the registers'
// values now and revert's store, which serve journals there.
CommandResult RemoteJournalCommand(const CommandLine& line, Context& ctx,
                                   const remote::RemoteOptions& options);
CommandResult RemoteRevertCommand(const CommandLine& line, Context& ctx,
                                  const remote::RemoteOptions& options);

// serve's answer to a journal request: its own journal, the one its stores go to, read for
// its own register window (every window when the query asks), within the reply's bounds.
remote::JournalReply AnswerJournalQuery(const CommandLine& line, const Environment& env,
                                        const remote::JournalQuery& query);

}  // namespace regs
