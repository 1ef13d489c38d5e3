#include "remote/remote_journal.h"

#include "remote/remote_session.h"
#include "remote/ssh_command.h"

namespace remote {

RemoteJournalOutcome AskRemoteJournal(const RemoteOptions& options, ChildLink& link,
                                      const JournalQuery& query) {
    RemoteJournalOutcome outcome;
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
    // The journal needs no register window: a bench whose window does not map says so in
    // place of the greeting, and answers the journal all the same.
    const bool noWindow = line.starts_with("fatal ");
    const std::string noWindowReason = noWindow ? line.substr(6) : std::string();
    if (!noWindow && !CheckGreeting(line, why)) {
        return fail(why);
    }
    outcome.reached = true;
    const std::string older =
        "the vardex-regs there is older than this one and cannot read its journal over "
        "--remote; run vardex-regs journal on " +
        host;
    if (!link.Send(JournalRequest(query) + "\n")) {
        outcome.reached = !noWindow;
        return fail(noWindow ? noWindowReason : "ssh no longer takes input");
    }
    JournalReplyReader reader;
    bool first = true;
    while (true) {
        got = NextLine(link, lines, options.replyTimeoutMs, line, why);
        if (got != Got::kLine) {
            if (noWindow && got == Got::kClosed && first) {
                // A serve older than the journal request ends at a window that does not map.
                outcome.reached = false;
                return fail(noWindowReason);
            }
            return fail(got == Got::kTimeout
                            ? "no answer to journal within " + Seconds(options.replyTimeoutMs)
                            : "the link was lost while reading the journal: " + why);
        }
        first = false;
        const JournalReplyReader::Took took = reader.Take(line);
        if (took == JournalReplyReader::Took::kMore) {
            continue;
        }
        if (took == JournalReplyReader::Took::kDone || took == JournalReplyReader::Took::kError) {
            break;
        }
        if (took == JournalReplyReader::Took::kFatal) {
            if (reader.Message().starts_with("unknown request")) {
                return fail(older);
            }
            if (noWindow && reader.Message().starts_with("no register window")) {
                // An older serve without a window refuses everything but check.
                return fail(older);
            }
            return fail("serve ended the session: " + reader.Message());
        }
        return fail(reader.Message());
    }
    outcome.reply = reader.Reply();
    EndSession(link, lines);
    return outcome;
}

}  // namespace remote
