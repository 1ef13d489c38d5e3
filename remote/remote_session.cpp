/*
 * Opens and closes a session that carries one request over a ChildLink. OpenOneRequest starts the
 * child, tells a greeting from a fatal line and sends the request, leaving the reply unread;
 * EndSession drains what is left and stops the child. Both read through NextLine, so one
 * LineBuffer must serve the whole session: bytes received past a line wait there for the next
 * call.
 */
#include "remote/remote_session.h"

#include <algorithm>
#include <chrono>

#include "remote/ssh_command.h"

namespace remote {

using Clock = std::chrono::steady_clock;

Got NextLine(ChildLink& link, LineBuffer& lines, int timeoutMs, std::string& line,
             std::string& why) {
    // The deadline is fixed once, so bytes that trickle in without completing a line cannot
    // stretch the wait: with 1000 ms given and 400 spent, the next Receive gets 600.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        switch (lines.TakeLine(line)) {
            case LineBuffer::Next::kLine:
                return Got::kLine;
            case LineBuffer::Next::kOversized:
                why = "serve sent a line longer than " + std::to_string(kMaxLineBytes) + " bytes";
                return Got::kClosed;
            case LineBuffer::Next::kNeedMore:
                break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        std::string bytes;
        switch (link.Receive(static_cast<int>(std::max<long long>(0, left.count())), bytes)) {
            case ChildLink::Wait::kData:
                lines.Append(bytes);
                break;
            case ChildLink::Wait::kTimeout:
                return Got::kTimeout;
            case ChildLink::Wait::kClosed:
                why = link.Reason();
                if (why.empty()) {
                    why = "ssh ended";
                }
                return Got::kClosed;
        }
    }
}

// Adding 999 before the division rounds up: 2500 gives 3499 / 1000 = 3, and 3000 stays 3.
std::string Seconds(int ms) {
    return std::to_string((ms + 999) / 1000) + " s";
}

void EndSession(ChildLink& link, LineBuffer& lines) {
    std::string line;
    std::string why;
    if (link.Send(EndRequest() + "\n")) {
        // Lines still under way are dropped until the bye. The 1000 ms holds for each line, and a
        // timeout or a closed link also ends the loop.
        while (NextLine(link, lines, 1000, line, why) == Got::kLine && line != ByeReply()) {
        }
    }
    link.Stop();
}

bool OpenOneRequest(const RemoteOptions& options, ChildLink& link, LineBuffer& lines,
                    const std::string& request, OpenedRequest& opened, std::string& why) {
    opened = OpenedRequest{};
    if (!link.Start(SshArguments(options.ssh, options.target, options.program), why)) {
        return false;
    }
    std::string line;
    const Got got = NextLine(link, lines, options.connectTimeoutMs, line, why);
    if (got != Got::kLine) {
        // NextLine sets why at kClosed but not at kTimeout, so the timeout's text is made here.
        if (got == Got::kTimeout) {
            why = "no answer within " + Seconds(options.connectTimeoutMs);
        }
        return false;
    }
    opened.noWindow = line.starts_with("fatal ");
    if (opened.noWindow) {
        opened.noWindowReason = line.substr(6);
    } else if (!CheckGreeting(line, why)) {
        return false;
    }
    opened.reached = true;
    if (!link.Send(request + "\n")) {
        // When the fatal line came first, a failed send counts as not reached and the bench's own
        // reason is reported, not the broken pipe.
        opened.reached = !opened.noWindow;
        why = opened.noWindow ? opened.noWindowReason : "ssh no longer takes input";
        return false;
    }
    return true;
}

}  // namespace remote
