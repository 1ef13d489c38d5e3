#include "remote/remote_check.h"

#include <algorithm>
#include <chrono>

#include "remote/ssh_command.h"

namespace remote {

namespace {

using Clock = std::chrono::steady_clock;

enum class Got { kLine, kTimeout, kClosed };

// The next line from the child within timeoutMs; at kClosed, why holds ssh's reason.
Got NextLine(ChildLink& link, LineBuffer& lines, int timeoutMs, std::string& line,
             std::string& why) {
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

std::string Seconds(int ms) {
    return std::to_string((ms + 999) / 1000) + " s";
}

}  // namespace

RemoteCheckOutcome CheckRemoteWindow(const RemoteOptions& options, ChildLink& link) {
    RemoteCheckOutcome outcome;
    const std::string host = options.target.Shown();
    auto fail = [&](const std::string& why) {
        outcome.error = host + ": " + why;
        link.Stop();
        return outcome;
    };
    std::string why;
    if (!link.Start(SshArguments(options.ssh, options.target, options.program), why)) {
        return fail(why);
    }
    LineBuffer lines;
    std::string line;
    Got got = NextLine(link, lines, options.connectTimeoutMs, line, why);
    if (got != Got::kLine) {
        return fail(got == Got::kTimeout ? "no answer within " + Seconds(options.connectTimeoutMs)
                                         : why);
    }
    // A bench whose window does not map says so in place of the greeting, and then answers
    // the check that tells why.
    const bool noWindow = line.starts_with("fatal ");
    const std::string noWindowReason = noWindow ? line.substr(6) : std::string();
    if (!noWindow && !CheckGreeting(line, why)) {
        return fail(why);
    }
    outcome.reached = true;
    // A serve older than the check request ends at a window that does not map, before it is
    // asked; with a window, it refuses the request as unknown.
    const std::string older =
        "the vardex-regs there is older than this one and cannot check "
        "its register window over --remote; run vardex-regs check on " +
        host;
    if (!link.Send(CheckRequest() + "\n")) {
        outcome.reached = !noWindow;
        return fail(noWindow ? noWindowReason : "ssh no longer takes input");
    }
    CheckReplyReader reader;
    while (true) {
        got = NextLine(link, lines, options.replyTimeoutMs, line, why);
        if (got != Got::kLine) {
            if (noWindow && got == Got::kClosed && reader.Nodes().empty()) {
                // The greeting's reason is what a user of any other command is shown.
                outcome.reached = false;
                return fail(noWindowReason);
            }
            return fail(got == Got::kTimeout
                            ? "no answer to check within " + Seconds(options.replyTimeoutMs)
                            : "the link was lost during the check: " + why);
        }
        const CheckReplyReader::Took took = reader.Take(line);
        if (took == CheckReplyReader::Took::kMore) {
            continue;
        }
        if (took == CheckReplyReader::Took::kDone) {
            break;
        }
        if (took == CheckReplyReader::Took::kFatal &&
            reader.Message().starts_with("unknown request")) {
            return fail(older);
        }
        return fail(took == CheckReplyReader::Took::kFatal
                        ? "serve ended the session: " + reader.Message()
                        : reader.Message());
    }
    outcome.nodes = reader.Nodes();
    // An orderly end, so that serve leaves at once; the report is whole already.
    if (link.Send(EndRequest() + "\n")) {
        while (NextLine(link, lines, 1000, line, why) == Got::kLine && line != ByeReply()) {
        }
    }
    link.Stop();
    return outcome;
}

}  // namespace remote
