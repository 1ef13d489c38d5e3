// vardex-regs --remote HOST journal and revert: a session of its own that asks serve on the
// bench for entries of the journal it writes to, and ends. Apart from the chip's session, as
// check is: the journal is read where the bench's window does not map too.
#pragma once

#include <optional>
#include <string>

#include "remote/child_link.h"
#include "remote/remote_chip.h"
#include "remote/remote_protocol.h"

namespace remote {

struct RemoteJournalOutcome {
    // The bench's reply; nullopt when none came whole, with the reason in error. A reply
    // whose error is set is whole: serve read the journal and stopped on that error.
    std::optional<JournalReply> reply;
    bool reached = false;  // as RemoteCheckOutcome::reached
    std::string error;     // "HOST: reason"
};

// Starts the ssh child on link as RemoteChip::Connect does, sends the journal request and
// reads the reply, then ends the session in order.
RemoteJournalOutcome AskRemoteJournal(const RemoteOptions& options, ChildLink& link,
                                      const JournalQuery& query);

}  // namespace remote
