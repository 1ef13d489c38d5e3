// The pieces of a short session with serve that asks one thing and ends (check and journal
// over --remote): lines from the ssh child within a time.
#pragma once

#include <string>

#include "remote/child_link.h"
#include "remote/remote_protocol.h"

namespace remote {

enum class Got { kLine, kTimeout, kClosed };

// The next line from the child within timeoutMs; at kClosed, why holds ssh's reason.
Got NextLine(ChildLink& link, LineBuffer& lines, int timeoutMs, std::string& line,
             std::string& why);

// "3 s": a time in milliseconds as a message says it, rounded up.
std::string Seconds(int ms);

// Ends the session in order, so that serve leaves at once, and stops the child.
void EndSession(ChildLink& link, LineBuffer& lines);

}  // namespace remote
