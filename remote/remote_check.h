// vardex-regs --remote HOST check: a session of its own that asks serve on the bench for the
// check of the register window it serves, and ends. Apart from the chip's session, because
// the check is most wanted where the bench's window does not map, which ends that session
// at its greeting.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "remote/child_link.h"
#include "remote/remote_chip.h"
#include "remote/remote_protocol.h"

namespace remote {

struct RemoteCheckOutcome {
    // The bench's report; nullopt when none came, with the reason in error.
    std::optional<std::vector<CheckedNode>> nodes;
    // Whether the bench was reached at all: false when ssh failed or what answered is no
    // serve of this protocol, as a chip that cannot be connected to.
    bool reached = false;
    std::string error;  // "HOST: reason"
};

// Starts the ssh child on link as RemoteChip::Connect does, sends check and reads the report,
// then ends the session in order. Waits options.connectTimeoutMs for the greeting and
// options.replyTimeoutMs for each line of the report.
RemoteCheckOutcome CheckRemoteWindow(const RemoteOptions& options, ChildLink& link);

}  // namespace remote
