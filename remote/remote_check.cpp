#include "remote/remote_check.h"

#include "remote/remote_session.h"

namespace remote {

RemoteCheckOutcome CheckRemoteWindow(const RemoteOptions& options, ChildLink& link) {
    RemoteCheckOutcome outcome;
    const std::string host = options.target.Shown();
    auto fail = [&](const std::string& why) {
        outcome.error = host + ": " + why;
        link.Stop();
        return outcome;
    };
    std::string why;
    LineBuffer lines;
    OpenedRequest opened;
    if (!OpenOneRequest(options, link, lines, CheckRequest(), opened, why)) {
        outcome.reached = opened.reached;
        return fail(why);
    }
    outcome.reached = true;
    const bool noWindow = opened.noWindow;
    const std::string& noWindowReason = opened.noWindowReason;
    // A bench whose window does not map answers the check that tells why; a serve older than
    // the check request ends at such a window before it is asked, and with a window refuses
    // the request as unknown.
    const std::string older =
        "the vardex-regs there is older than this one and cannot check "
        "its register window over --remote; run vardex-regs check on " +
        host;
    std::string line;
    CheckReplyReader reader;
    while (true) {
        const Got got = NextLine(link, lines, options.replyTimeoutMs, line, why);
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
    // The report is whole already.
    EndSession(link, lines);
    return outcome;
}

}  // namespace remote
