#include "remote/remote_check.h"

#include "remote/remote_session.h"
#include "remote/ssh_command.h"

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
    // The report is whole already.
    EndSession(link, lines);
    return outcome;
}

}  // namespace remote
