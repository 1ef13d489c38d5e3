// The pieces of a short session with serve that asks one thing and ends (check and journal
// over --remote): lines from the ssh child within a time.
#pragma once

#include <string>

#include "remote/child_link.h"
#include "remote/remote_chip.h"
#include "remote/remote_protocol.h"

namespace remote {

enum class Got { kLine, kTimeout, kClosed };

// The next line from the child within timeoutMs; at kClosed, why holds ssh's reason.
Got NextLine(ChildLink& link, LineBuffer& lines, int timeoutMs, std::string& line,
             std::string& why);

// "3 s": a time in milliseconds as a message says it, rounded up.
std::string Seconds(int ms);

// How far a one-request session got before its reply.
struct OpenedRequest {
    bool reached = false;   // serve answered: a greeting, or the fatal line of no window
    bool noWindow = false;  // the bench's window does not map; it still answers the request
    std::string noWindowReason;
};

// Starts ssh, takes serve's greeting (or, from a bench whose register window does not map,
// the fatal line in its place) and sends request. false, with why, when it got no further;
// opened says how far it got.
bool OpenOneRequest(const RemoteOptions& options, ChildLink& link, LineBuffer& lines,
                    const std::string& request, OpenedRequest& opened, std::string& why);

// Ends the session in order, so that serve leaves at once, and stops the child.
void EndSession(ChildLink& link, LineBuffer& lines);

}  // namespace remote
