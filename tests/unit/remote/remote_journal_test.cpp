// The journal request and its reply: what the tool asks, what serve sends back within its
// bounds, what the tool refuses to take, and serve answering it without touching the chip.
#include "remote/remote_journal.h"

#include <gtest/gtest.h>

#include <sstream>

#include "door/write_door.h"
#include "registers/register_window.h"
#include "remote/remote_protocol.h"
#include "remote/remote_server.h"
#include "tests/support/recording_register_access.h"

namespace {

using remote::JournalQuery;
using remote::JournalReply;
using remote::JournalReplyReader;
using Took = JournalReplyReader::Took;

// The optional fields are given by position, so {} leaves a field unset, which is not the same as
// zero. before comes last with a default because one case alone uses it.
JournalQuery Query(bool all, std::optional<std::uint64_t> last, std::optional<std::int64_t> since,
                   std::optional<std::int64_t> age, std::optional<std::uint64_t> seq,
                   std::optional<std::uint64_t> before = std::nullopt) {
    JournalQuery query;
    query.allWindows = all;
    query.last = last;
    query.sinceMs = since;
    query.ageMs = age;
    query.seq = seq;
    query.before = before;
    return query;
}

// One query and the exact line it is spoken as, without the line end.
struct QueryCase {
    JournalQuery query;
    const char* line;
};

class JournalRequestTest : public testing::TestWithParam<QueryCase> {};

// One pair is checked in both directions. The query must give exactly this line, and the line must
// parse back to an equal query, so a field that is dropped or set in addition on either way fails
// here. The parse status is asserted first because the request is worth comparing only after kOk.
TEST_P(JournalRequestTest, IsSpokenOneWayAndReadBackWhole) {
    EXPECT_EQ(remote::JournalRequest(GetParam().query), GetParam().line);
    const remote::ParsedRequest parsed = remote::ParseRequest(GetParam().line);
    ASSERT_EQ(parsed.status, remote::ParseStatus::kOk) << parsed.message;
    EXPECT_EQ(parsed.request.kind, remote::RequestKind::kJournal);
    EXPECT_EQ(parsed.request.journal, GetParam().query);
}

// A query with nothing set is the bare word, and allWindows is spoken only when it is true. The
// words keep one order: all, then last, then the time. since carries a point in time and age a
// span, both in milliseconds, so age 1800000 is the last 30 minutes.
INSTANTIATE_TEST_SUITE_P(
    Queries, JournalRequestTest,
    testing::Values(QueryCase{Query(false, {}, {}, {}, {}), "journal"},
                    QueryCase{Query(true, 20, {}, {}, {}), "journal all last 20"},
                    QueryCase{Query(false, {}, 1798950000123, {}, {}),
                              "journal since 1798950000123"},
                    QueryCase{Query(false, 3, {}, 1800000, {}), "journal last 3 age 1800000"},
                    QueryCase{Query(false, {}, {}, {}, 42), "journal seq 42"},
                    QueryCase{Query(false, {}, {}, {}, {}, 7), "journal before 7"}));

class MalformedJournalRequestTest : public testing::TestWithParam<const char*> {};

// A file or a path is no word of the request: serve reads the journal it writes to.
TEST_P(MalformedJournalRequestTest, EndsTheSession) {
    // The lines differ in what is wrong with them, but the answer is one status, kMalformed, not a
    // query with the odd word left out.
    EXPECT_EQ(remote::ParseRequest(GetParam()).status, remote::ParseStatus::kMalformed);
}

// Numbers must be plain and positive: 0, a sign, a leading zero as in 01 and a trailing letter are
// all refused. So are words that do not go together (seq with last, since with age, before with
// last), a repeated all and a doubled blank. The last number has 19 digits and would still fit in
// 64 bits, so the limit the parser keeps is tighter than the type.
INSTANTIATE_TEST_SUITE_P(Lines, MalformedJournalRequestTest,
                         testing::Values("journal last", "journal last 0", "journal last -1",
                                         "journal last 01", "journal last 2x",
                                         "journal seq 5 last 3", "journal since 1 age 2",
                                         "journal all all", "journal before 0",
                                         "journal before 3 last 1", "journal file /etc/passwd",
                                         "journal /tmp/j.jsonl", "journal  last 1",
                                         "journal last 1234567890123456789"));

// Builds an entry that differs from its neighbours only in seq, time and detail. The time follows
// seq, so MakeEntry(3) is stamped 1798950000003 and a list built by rising seq is also in time
// order.
journal::Entry MakeEntry(std::uint64_t seq, std::string detail = {}) {
    journal::Entry entry;
    entry.seq = seq;
    entry.timeMs = 1798950000000 + static_cast<std::int64_t>(seq);
    entry.user = "ana";
    entry.host = "bench3";
    entry.program = "vardex-regs serve";
    entry.pid = 77;
    entry.window = "file:/srv/page inode 12";
    entry.source = "load";
    entry.detail = std::move(detail);
    entry.stores.push_back({0x028, "BRIGHT", 0x10, 0x80});
    // The third value is left unset here and given in the store above, so each round trip carries
    // both a known and an unknown value.
    entry.stores.push_back({0x02C, "CONTRAST", std::nullopt, 0x12});
    return entry;
}

// Every line of a reply through the reader; the last Took.
Took ReadAll(const std::vector<std::string>& lines, JournalReplyReader& reader) {
    // Starts as kBad so that an empty list of lines cannot pass for a finished reply.
    Took took = Took::kBad;
    for (const std::string& line : lines) {
        // The limit is checked here, so the tests that use ReadAll also check the size of each
        // line they read. The check does not stop the loop, and the reader still gets a line that
        // is too long.
        EXPECT_LT(line.size(), remote::kMaxLineBytes);
        took = reader.Take(line);
        // Anything but kMore ends the reply, whether done, refused or an error. Lines after that
        // one are neither measured nor read.
        if (took != Took::kMore) {
            break;
        }
    }
    return took;
}

TEST(JournalReplyTest, EntriesAndWarningsSurviveTheirLines) {
    JournalReply reply;
    reply.path = "/home/ana/.local/state/vardex-regtool/journal.jsonl";
    reply.window = "file:/srv/page inode 12";
    reply.warnings = {"journal.jsonl: line 3 is no entry and is skipped"};
    // A load whose file name has blanks, '%', non-ASCII and is longer than one line.
    reply.entries = {MakeEntry(1), MakeEntry(2, "/srv/a b%c\xc3\xa9/" + std::string(20000, 'x'))};
    reply.elsewhere = 4;
    // false asks for the form with entries. The test of the state before an entry passes true.
    const std::vector<std::string> lines = remote::JournalReplyLines(reply, false);
    // With one line each for the header, the warning, the two entries and the end there would be
    // five lines, so a sixth means that an entry was split.
    EXPECT_GT(lines.size(), 5U);  // the long entry takes several parts
    JournalReplyReader reader;
    ASSERT_EQ(ReadAll(lines, reader), Took::kDone) << reader.Message();
    const JournalReply& got = reader.Reply();
    EXPECT_EQ(got.path, reply.path);
    EXPECT_EQ(got.window, reply.window);
    EXPECT_EQ(got.warnings, reply.warnings);
    EXPECT_EQ(got.elsewhere, 4U);
    EXPECT_FALSE(got.cut);
    ASSERT_EQ(got.entries.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        // The entries are compared in their written form, so whatever FormatEntry writes,
        // including the 20000 letters of the long detail, must have come through the split and the
        // escaping unchanged.
        EXPECT_EQ(journal::FormatEntry(got.entries[i]), journal::FormatEntry(reply.entries[i]));
    }
}

TEST(JournalReplyTest, TooManyEntriesLeaveTheOldestOffAndSaySo) {
    JournalReply reply;
    // Five entries more than a reply may hold, with seq rising from 1, so which ones were left off
    // can be told from the seq at each end.
    for (std::uint64_t seq = 1; seq <= remote::kMaxJournalReplyEntries + 5; ++seq) {
        reply.entries.push_back(MakeEntry(seq));
    }
    JournalReplyReader reader;
    ASSERT_EQ(ReadAll(remote::JournalReplyLines(reply, false), reader), Took::kDone);
    ASSERT_EQ(reader.Reply().entries.size(), remote::kMaxJournalReplyEntries);
    // Entries 1 to 5 are gone and 6 is now the oldest. From 6 to the limit plus 5 is exactly the
    // limit, so nothing is missing in between.
    EXPECT_EQ(reader.Reply().entries.front().seq, 6U);
    EXPECT_EQ(reader.Reply().entries.back().seq, remote::kMaxJournalReplyEntries + 5);
    // The tool cannot see from the entries that older ones existed; cut is what tells it.
    EXPECT_TRUE(reader.Reply().cut);
}

TEST(JournalReplyTest, TheStateBeforeAnEntryKeepsWhatIsUnknown) {
    JournalReply reply;
    reply.found = true;
    reply.beforeWindow = "pci:0000:03:00.0";
    // Two slots are given a value and the rest are left as they were. Since before is compared as
    // a whole below, a slot that comes back filled fails as surely as a lost value. 0xFFFFFFFF has
    // all 32 bits set and must come back as that value.
    reply.before[0] = 0x5;
    reply.before[60] = 0xFFFFFFFF;
    JournalReplyReader reader;
    ASSERT_EQ(ReadAll(remote::JournalReplyLines(reply, true), reader), Took::kDone);
    EXPECT_TRUE(reader.Reply().found);
    EXPECT_EQ(reader.Reply().beforeWindow, reply.beforeWindow);
    EXPECT_EQ(reader.Reply().before, reply.before);
}

TEST(JournalReplyTest, AnErrorEndsTheReplyAfterItsWarnings) {
    JournalReply reply;
    reply.warnings = {"line 9 skipped"};
    reply.error = "the journal is of schema vardex-journal/2";
    JournalReplyReader reader;
    // The error takes the place of kDone as the end of the reply. What was read before it stays in
    // Reply(), so the warnings can still be shown, and Message() holds the error text with nothing
    // added.
    ASSERT_EQ(ReadAll(remote::JournalReplyLines(reply, false), reader), Took::kError);
    EXPECT_EQ(reader.Reply().warnings, reply.warnings);
    EXPECT_EQ(reader.Message(), reply.error);
}

// took is the result of the line at which ReadAll stops, or of the last line if the reader wants
// more to the end.
struct BadReplyCase {
    std::vector<std::string> lines;
    Took took;
};

class BadJournalReplyTest : public testing::TestWithParam<BadReplyCase> {};

TEST_P(BadJournalReplyTest, IsRefused) {
    JournalReplyReader reader;
    EXPECT_EQ(ReadAll(GetParam().lines, reader), GetParam().took);
}

// After the missing header come an end that counts one entry where none was sent, an entry still
// open in parts when the end arrives, an entry whose text is not JSON, a state line with too few
// values, an end whose last number is 2, and a line of another kind of reply. The fatal line is
// kept apart as kFatal, so the caller can tell a serve that refuses from a reply that is garbled.
INSTANTIATE_TEST_SUITE_P(Lines, BadJournalReplyTest,
                         testing::Values(
                             BadReplyCase{
                                 {"entry %7B%7D"},
                                 Took::kBad
},  // no header
                             BadReplyCase{{"journal - -", "journal-end 1 0 0"}, Took::kBad},
                             BadReplyCase{{"journal - -", "entry+ %7B", "journal-end 0 0 0"},
                                          Took::kBad},
                             BadReplyCase{{"journal - -", "entry %7Bnot%20json"}, Took::kBad},
                             BadReplyCase{{"journal - -", "state 1 - 1 2"}, Took::kBad},
                             BadReplyCase{{"journal - -", "journal-end 0 0 2"}, Took::kBad},
                             BadReplyCase{{"journal - -", "values 1"}, Took::kBad},
                             BadReplyCase{{"fatal unknown request \"journal\""}, Took::kFatal}));

TEST(JournalReplyTest, AnEndlessEntryIsNotHeld) {
    JournalReplyReader reader;
    // The header has to be taken first, or the parts below would be refused for want of it and the
    // test would show nothing about their length.
    ASSERT_EQ(reader.Take("journal - -"), Took::kMore);
    const std::string part = "entry+ " + std::string(8000, 'a');
    Took took = Took::kMore;
    // Each part adds 8000 letters and none closes the entry, so 1000 parts would be 8,000,000
    // letters. The reader must give up somewhere before that, yet the entry with a detail of 20000
    // letters above must still pass.
    for (int i = 0; i < 1000 && took == Took::kMore; ++i) {
        took = reader.Take(part);
    }
    EXPECT_EQ(took, Took::kBad);
}

// serve hands the query to the program's journal and sends what it gives; no register is
// read, with a window and without one.
TEST(ServeJournalTest, AnswersFromTheJournalFunctionWithoutAnAccess) {
    // The access log, the registers and the write door are shared by the tests of this program.
    // Without the reset, an access made by an earlier test could show up in the log that must be
    // empty below.
    fake_registers::Reset();
    ResetRegistersForTest();
    ResetWriteDoorForTest();
    std::vector<JournalQuery> asked;
    // Gives the same entry whatever is asked, so the query that arrived is judged by asked alone.
    // asked is held by reference and must outlive both sessions.
    const remote::JournalFunction journal = [&asked](const JournalQuery& query) {
        asked.push_back(query);
        JournalReply reply;
        reply.path = "/j.jsonl";
        reply.window = "w";
        reply.entries = {MakeEntry(3)};
        return reply;
    };
    // end closes the session in good order, which is why bye is expected after the reply.
    std::istringstream in("journal last 1\nend\n");
    std::ostringstream out, err;
    EXPECT_EQ(remote::Serve(in, out, err, {}, journal), 0);
    std::istringstream noWindowIn("journal seq 3\nend\n");
    std::ostringstream noWindowOut;
    // The same journal function serves a session that has no registers at all. The result is 3
    // even though the request is answered, where the session with a window gives 0.
    EXPECT_EQ(remote::ServeWithoutWindow("/dev/x: gone", noWindowIn, noWindowOut, {}, journal), 3);
    ASSERT_EQ(asked.size(), 2U);
    EXPECT_EQ(asked[0].last, 1U);
    EXPECT_EQ(asked[1].seq, 3U);
    EXPECT_TRUE(fake_registers::Log().empty());
    for (const std::string& text : {out.str(), noWindowOut.str()}) {
        std::istringstream lines(text);
        std::string line;
        std::getline(lines, line);  // greeting or the missing window
        JournalReplyReader reader;
        // Starts as kMore so that at least one line is read. If the output stops before the reply
        // does, it is still kMore and the check below fails.
        Took took = Took::kMore;
        while (took == Took::kMore && std::getline(lines, line)) {
            took = reader.Take(line);
        }
        EXPECT_EQ(took, Took::kDone) << text;
        ASSERT_EQ(reader.Reply().entries.size(), 1U);
        EXPECT_EQ(reader.Reply().entries[0].seq, 3U);
        // The line right after the one that ended the reply must be bye, so the reader has taken
        // the whole reply and nothing that follows it.
        EXPECT_TRUE(std::getline(lines, line) && line == "bye") << text;
    }
}

TEST(ServeJournalTest, WithoutAJournalFunctionJournalIsAnErrorAndTheSessionGoesOn) {
    const remote::Answer answer = remote::AnswerRequest("journal");
    // An error line answers this one request, and end stays false so that serve goes on reading. A
    // fatal line would tell the tool that the session is over.
    EXPECT_TRUE(answer.reply.starts_with("error ")) << answer.reply;
    EXPECT_FALSE(answer.end);
}

// The tool's end on a scripted bench: serves old and new, with and without a window.
class JournalBench final : public remote::ChildLink {
  public:
    JournalBench(std::string greeting, std::string reply, bool closedAfterGreeting = false)
        : m_greeting(std::move(greeting)),
          m_reply(std::move(reply)),
          m_closedAfterGreeting(closedAfterGreeting) {}
    // The greeting is ready as soon as the link starts. A bench that closes after its greeting is
    // already closed here, but Receive still hands the greeting out first.
    bool Start(const std::vector<std::string>&, std::string&) override {
        m_ready = m_greeting + "\n";
        m_closed = m_closedAfterGreeting;
        return true;
    }
    bool Send(std::string_view bytes) override {
        // Takes off the last byte, the line end, so a test can compare sent with the bare request.
        // This counts on each Send carrying exactly one line.
        sent.emplace_back(bytes.substr(0, bytes.size() - 1));
        // A closed bench records what it is sent and reports success, but never answers. The tool
        // learns of the close only from Receive.
        if (!m_closed) {
            m_ready += sent.back() == "end" ? "bye\n" : m_reply;
        }
        return true;
    }
    Wait Receive(int, std::string& bytes) override {
        // What is ready goes out before a close is reported, all in one piece, and is emptied by
        // the exchange. The next call then gives kClosed or kTimeout at once; the wait time is not
        // used.
        if (!m_ready.empty()) {
            bytes += std::exchange(m_ready, {});
            return Wait::kData;
        }
        return m_closed ? Wait::kClosed : Wait::kTimeout;
    }
    void Stop() override { m_closed = true; }
    std::string Reason() override { return "exit status 3"; }
    std::vector<std::string> sent;

  private:
    std::string m_greeting, m_reply, m_ready;
    bool m_closedAfterGreeting;
    bool m_closed = false;
};

// answered says whether a reply is expected, and reached whether the bench counts as a serve that
// could be talked to. An older serve is reached without answering. error is a part of the message
// and is looked at only when answered is false.
struct AskCase {
    const char* name;
    std::string greeting;
    std::string reply;
    bool closedAfterGreeting;
    bool answered;
    bool reached;
    const char* error;
};

class AskRemoteJournalTest : public testing::TestWithParam<AskCase> {};

TEST_P(AskRemoteJournalTest, GivesTheBenchsEntriesOrSaysWhyNot) {
    const AskCase& c = GetParam();
    remote::RemoteOptions options;
    options.target.host = "bench3";
    // The scripted bench never waits, so short limits are enough.
    options.connectTimeoutMs = options.replyTimeoutMs = 10;
    JournalBench link(c.greeting, c.reply, c.closedAfterGreeting);
    JournalQuery query;
    query.seq = 3;
    const remote::RemoteJournalOutcome outcome = remote::AskRemoteJournal(options, link, query);
    EXPECT_EQ(outcome.reply.has_value(), c.answered) << outcome.error;
    EXPECT_EQ(outcome.reached, c.reached) << outcome.error;
    // A bench that is no serve is asked nothing.
    EXPECT_EQ(link.sent.empty(), c.greeting == "Welcome to bench3");
    if (!link.sent.empty()) {
        EXPECT_EQ(link.sent[0], "journal seq 3");
    }
    if (c.answered) {
        ASSERT_EQ(outcome.reply->entries.size(), 1U);
        EXPECT_EQ(outcome.reply->entries[0].seq, 3U);
    } else {
        EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
    }
}

// Made by JournalReplyLines itself, so the scripted bench speaks the same form as serve. Each line
// gets its line end here, as the link carries bytes and not lines.
std::string OneEntryReply() {
    JournalReply reply;
    reply.entries = {MakeEntry(3)};
    std::string text;
    for (const std::string& line : remote::JournalReplyLines(reply, false)) {
        text += line + "\n";
    }
    return text;
}

// The greeting alone does not decide the outcome. After the same fatal greeting a journal reply is
// a success, a second fatal line means an older serve, and a close makes the greeting's own reason
// the error, with the host put before it.
INSTANTIATE_TEST_SUITE_P(
    Benches, AskRemoteJournalTest,
    testing::Values(
        AskCase{"Window", remote::GreetingLine(), OneEntryReply(), false, true, true, ""},
        // The journal needs no register window.
        AskCase{"NoWindow", "fatal /dev/oramel: gone", OneEntryReply(), false, true, true, ""},
        AskCase{"OldServeWindow", remote::GreetingLine(), "fatal unknown request \"journal\"\n",
                false, false, true, "is older"},
        AskCase{"OldServeNoWindowAnswers", "fatal /dev/oramel: gone",
                "fatal no register window: /dev/oramel: gone\n", false, false, true, "is older"},
        // An older serve without a window ends at its greeting: its reason, as anywhere.
        AskCase{"OldServeNoWindowEnds", "fatal /dev/oramel: gone", "", true, false, false,
                "bench3: /dev/oramel: gone"},
        AskCase{"NoServe", "Welcome to bench3", "", false, false, false, "did not answer"}),
    [](const testing::TestParamInfo<AskCase>& info) { return info.param.name; });

}  // namespace
