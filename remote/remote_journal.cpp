/*
 * Asks for journal entries over a link of its own and gives back either the reply or an error that
 * starts with the host. OpenOneRequest gets the request under way; after that each line NextLine
 * yields goes to one JournalReplyReader until it reports an end. Failures stop the link at once,
 * while a reply that came to its end goes through EndSession.
 */
#include "remote/remote_journal.h"

#include "remote/remote_session.h"

namespace remote {

RemoteJournalOutcome AskRemoteJournal(const RemoteOptions& options, ChildLink& link,
                                      const JournalQuery& query) {
    RemoteJournalOutcome outcome;
    const std::string host = options.target.Shown();
    // Returns a copy of outcome, so reached has to be set before this is called; a later change
    // would not arrive at the caller.
    auto fail = [&](const std::string& why) {
        outcome.error = host + ": " + why;
        link.Stop();
        return outcome;
    };
    std::string why;
    LineBuffer lines;
    OpenedRequest opened;
    if (!OpenOneRequest(options, link, lines, JournalRequest(query), opened, why)) {
        outcome.reached = opened.reached;
        return fail(why);
    }
    outcome.reached = true;
    const bool noWindow = opened.noWindow;
    const std::string& noWindowReason = opened.noWindowReason;
    // The journal needs no register window: a bench whose window does not map answers it all
    // the same.
    const std::string older =
        "the vardex-regs there is older than this one and cannot read its journal over "
        "--remote; run vardex-regs journal on " +
        host;
    std::string line;
    JournalReplyReader reader;
    // Still true at a close means not one line of an answer came, which is what tells an older
    // serve from a link lost part way.
    bool first = true;
    while (true) {
        const Got got = NextLine(link, lines, options.replyTimeoutMs, line, why);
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
        // kError ends the loop as kDone does: the reader has put serve's text in the reply's
        // error, so the caller gets a reply and outcome.error stays empty.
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
