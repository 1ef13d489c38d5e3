// The line protocol: what each end accepts, and that what one end writes the other reads.
#include "remote/remote_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using remote::ParseStatus;

// Runs the protocol's writers against its readers and pins the text where the wording matters.
// Requests go from StoreRequestLine to ParseRequest, replies from ValuesReply, ValueReply,
// StoredReply and CheckReplyLines to ParseReply or CheckReplyReader, and the greeting from
// GreetingLine to CheckGreeting. Hand-written lines add the forms that must be turned away, such
// as stray blanks, wrong counts and broken escapes. LineBuffer, which cuts arriving bytes into
// lines, is tested on its own. The tests share no state: a reader or buffer lives inside one test
// and takes its input in order.
struct RequestCase {
    const char* line;
    ParseStatus status;
};

class RequestLineTest : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestLineTest, IsTakenRefusedOrEndsTheSession) {
    const RequestCase& c = GetParam();
    const remote::ParsedRequest parsed = remote::ParseRequest(c.line);
    EXPECT_EQ(parsed.status, c.status) << c.line << ": " << parsed.message;
    // The message is empty exactly when the line is taken, so a caller has a reason to pass on for
    // a refused line as well as for a malformed one.
    EXPECT_EQ(parsed.message.empty(), c.status == ParseStatus::kOk) << c.line;
}

// Numbers are hex without a prefix, at most eight digits, and leading zeros are free: 28 and 028
// are both taken, ffffffff is readable but refused as an offset, and the nine digits of 100000000
// are malformed. Words are parted by exactly one blank, so a leading, doubled or trailing blank is
// an error. Serve goes on after kRefused and ends the session after kMalformed, so moving a case
// from one to the other changes what the other end sees.
INSTANTIATE_TEST_SUITE_P(
    Lines, RequestLineTest,
    testing::Values(RequestCase{"read-all", ParseStatus::kOk}, RequestCase{"end", ParseStatus::kOk},
                    RequestCase{"check", ParseStatus::kOk},
                    // check names nothing: no node of the tool's is ever examined.
                    RequestCase{"check /dev/mem", ParseStatus::kMalformed},
                    RequestCase{"read 028", ParseStatus::kOk},
                    RequestCase{"read 28", ParseStatus::kOk},
                    RequestCase{"read 0114", ParseStatus::kOk},
                    RequestCase{"store field - 028=80", ParseStatus::kOk},
                    RequestCase{"store load %2Fa%20b.rgf 028=80 02c=FFFFFFFF", ParseStatus::kOk},
                    RequestCase{"store write-all -", ParseStatus::kOk},
                    // Well formed, but not the catalogue's: refused with nothing accessed.
                    RequestCase{"read 02a", ParseStatus::kRefused},
                    RequestCase{"read fff", ParseStatus::kRefused},
                    RequestCase{"read ffffffff", ParseStatus::kRefused},
                    RequestCase{"store field - 028=1 046=2", ParseStatus::kRefused},
                    // Not this protocol: the session ends.
                    RequestCase{"", ParseStatus::kMalformed},
                    RequestCase{"read-all ", ParseStatus::kMalformed},
                    RequestCase{" read-all", ParseStatus::kMalformed},
                    RequestCase{"read  028", ParseStatus::kMalformed},
                    RequestCase{"READ-ALL", ParseStatus::kMalformed},
                    RequestCase{"read-all\r", ParseStatus::kMalformed},
                    RequestCase{"read", ParseStatus::kMalformed},
                    RequestCase{"read 0x28", ParseStatus::kMalformed},
                    RequestCase{"read 028 02c", ParseStatus::kMalformed},
                    RequestCase{"read 100000000", ParseStatus::kMalformed},
                    RequestCase{"end now", ParseStatus::kMalformed},
                    RequestCase{"store field", ParseStatus::kMalformed},
                    RequestCase{"store typing - 028=1", ParseStatus::kMalformed},
                    RequestCase{"store field - 028", ParseStatus::kMalformed},
                    RequestCase{"store field - 028=", ParseStatus::kMalformed},
                    RequestCase{"store field - =1", ParseStatus::kMalformed},
                    RequestCase{"store field - 028=123456789", ParseStatus::kMalformed},
                    RequestCase{"store field - 028=1=2", ParseStatus::kMalformed},
                    RequestCase{"store field %zz 028=1", ParseStatus::kMalformed},
                    RequestCase{"store field %2 028=1", ParseStatus::kMalformed},
                    RequestCase{"store field a%00b 028=1", ParseStatus::kMalformed},
                    // A malformed word after a refused one still ends the session.
                    RequestCase{"store field - 046=1 028=x", ParseStatus::kMalformed},
                    RequestCase{"rm -rf /", ParseStatus::kMalformed}));

TEST(RequestLineTest, LongerThanTheLimitIsMalformed) {
    std::string line = "store field -";
    // Each word added is one the table above accepts, so the length is what sets this line apart.
    // It starts at 13 bytes and grows by 6 a turn until it is no longer below kMaxLineBytes.
    while (line.size() < remote::kMaxLineBytes) {
        line += " 028=1";
    }
    EXPECT_EQ(remote::ParseRequest(line).status, ParseStatus::kMalformed);
}

// Details as the door gets them: empty, a path with blanks, '%', a lone '-', bytes beyond ASCII.
TEST(StoreRequestTest, DetailAndStoresSurviveTheLine) {
    // Offset 0x028 comes twice, first with 0x80 and last with 0. Stores are a sequence and not a
    // map: merging or sorting them would change what the chip ends up holding.
    const std::vector<StoreRequest> stores{
        {0x028, 0x80       },
        {0x104, 0xFFFFFFFFU},
        {0x028, 0          }
    };
    // "%41" must come back as those three characters and not as 'A', so the writer has to escape
    // '%' itself. The empty detail and "-" must stay apart too, although an empty word cannot be
    // put bare on a line whose words are parted by single blanks.
    for (const std::string detail :
         {"", "-", "/home/a b/%41.rgf", "C:\\Mes documents\\réglage.rgf", "a\tb\nc", "--"}) {
        const std::string line = remote::StoreRequestLine(WriteSource::kLoad, detail, stores);
        // A raw line break would split the request in two at the receiving end, so it has to be
        // escaped before the line is sent.
        ASSERT_EQ(line.find_first_of("\r\n\t"), std::string::npos) << line;
        const remote::ParsedRequest parsed = remote::ParseRequest(line);
        ASSERT_EQ(parsed.status, ParseStatus::kOk) << line << ": " << parsed.message;
        EXPECT_EQ(parsed.request.kind, remote::RequestKind::kStore);
        EXPECT_EQ(parsed.request.source, WriteSource::kLoad);
        EXPECT_EQ(parsed.request.detail, detail) << line;
        // Asserted rather than expected, because the loop below indexes both vectors by the same
        // count.
        ASSERT_EQ(parsed.request.stores.size(), stores.size());
        for (std::size_t i = 0; i < stores.size(); ++i) {
            EXPECT_EQ(parsed.request.stores[i].offset, stores[i].offset);
            EXPECT_EQ(parsed.request.stores[i].value, stores[i].value);
        }
    }
}

TEST(StoreRequestTest, EverySourceIsSpokenByName) {
    // The list is kept by hand: a source added to WriteSource is covered only once it is added
    // here as well.
    for (WriteSource source : {WriteSource::kField, WriteSource::kWriteAll, WriteSource::kWriteMask,
                               WriteSource::kLoad, WriteSource::kWrite, WriteSource::kRevert}) {
        const remote::ParsedRequest parsed =
            remote::ParseRequest(remote::StoreRequestLine(source, "",
                                                          {
                                                              {0x028, 1}
        }));
        ASSERT_EQ(parsed.status, ParseStatus::kOk);
        EXPECT_EQ(parsed.request.source, source);
    }
}

TEST(GreetingTest, NamesTheProtocolAndEveryRegister) {
    const std::string greeting = remote::GreetingLine();
    EXPECT_TRUE(greeting.starts_with("vardex-remote/1 catalogue 000:1,004:1,"));
    // The commas on both sides pin a whole entry; a search for 104:4 alone would also succeed
    // inside 104:40.
    EXPECT_NE(greeting.find(",104:4,"), std::string::npos);
    std::string error;
    EXPECT_TRUE(remote::CheckGreeting(greeting, error)) << error;
}

TEST(GreetingTest, OtherProtocolsAndCataloguesAreRefusedByName) {
    std::string otherCatalogue = remote::GreetingLine();
    // Only the digit after the colon changes, so the offsets still agree and the refusal has to
    // come from comparing whole entries. Were 104:4 not in the greeting, find would return npos
    // and replace would throw std::out_of_range, so the test cannot go on with an unaltered line.
    otherCatalogue.replace(otherCatalogue.find("104:4"), 5, "104:3");
    struct Case {
        std::string line;
        const char* says;
    };
    // Each error must name what was met: the other version, the differing catalogue, the complaint
    // of the remote shell taken from the line itself, or the fact that nothing came. The empty
    // line stands for that last case.
    for (const Case& c : {
             Case{"vardex-remote/2 catalogue 000:1",      "vardex-remote/2"  },
             Case{otherCatalogue,                         "catalogue"        },
             Case{"bash: vardex-regs: command not found", "command not found"},
             Case{"",                                     "did not answer"   }
    }) {
        std::string error;
        EXPECT_FALSE(remote::CheckGreeting(c.line, error)) << c.line;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(ReplyTest, WhatServeWritesTheToolReads) {
    std::uint32_t values[kRegisterCount];
    for (int i = 0; i < kRegisterCount; ++i) {
        // The odd multiplier gives each index its own 32-bit value (0, 0x01000193, 0x02000326 and
        // so on), so two swapped or shifted entries would show in the comparison. The arithmetic
        // is unsigned, where overflow is defined to wrap.
        values[i] = 0x01000193U * static_cast<std::uint32_t>(i);
    }
    std::optional<remote::Reply> reply = remote::ParseReply(remote::ValuesReply(values));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->kind, remote::ReplyKind::kValues);
    EXPECT_TRUE(std::equal(values, values + kRegisterCount, reply->values));

    // A reply is one line, so the break inside the message comes back as a blank. This loses the
    // original byte, unlike the detail of a store, which is escaped and returns unchanged.
    reply = remote::ParseReply(remote::StoredReply(3, "bus\nerror"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, remote::ReplyKind::kStored);
    EXPECT_EQ(reply->made, 3U);
    EXPECT_EQ(reply->message, "bus error");

    reply = remote::ParseReply(remote::StoredReply(58, ""));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->made, 58U);
    EXPECT_EQ(reply->message, "");

    reply = remote::ParseReply(remote::ValueReply(0xDEADBEEF));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value, 0xDEADBEEFU);
}

TEST(ReplyTest, ShortOrLongValueListsAreNoReply) {
    std::uint32_t values[kRegisterCount] = {};
    const std::string full = remote::ValuesReply(values);
    // All values are zero, so the line ends in " 0", and cutting two characters takes away exactly
    // one value. Adding " 0" makes one too many, and a lone trailing blank is refused just as it
    // is in a request.
    for (const std::string& line :
         {full.substr(0, full.size() - 2), full + " 0", full + " ", std::string("values"),
          std::string("value"), std::string("value 123456789"), std::string("stored"),
          std::string("stored x"), std::string("hello")}) {
        EXPECT_FALSE(remote::ParseReply(line)) << line;
    }
}

// What serve's check found, read back whole by the tool: texts with blanks, '%', a lone '-',
// UTF-8 and control characters, empty hints, a node that is missing and one that opens.
TEST(CheckReplyTest, TheReportSurvivesItsLines) {
    // The two flags differ within each node, true and false in the first and false and true in the
    // second, so a reader that swapped missing and opens would be caught.
    const std::vector<remote::CheckedNode> sent = {
        {"/dev/kavendix",                     true, false, {{"fail", "node", "does not exist", "give --device PATH"}}},
        {"/srv/Seite-\xce\xa9 100%\x1b[31m-",
         false,                                     true,
         {{"ok", "node", "a page file of 4 KiB", ""},
          {"warn", "bar", "-", "name resource0 instead"},
          {"ok", "access", "ana may open it read-write", ""}}                                                        },
    };
    const std::vector<std::string> lines = remote::CheckReplyLines(sent);
    remote::CheckReplyReader reader;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find_first_of("\n\r\x1b"), std::string::npos) << lines[i];
        const auto took = reader.Take(lines[i]);
        // Only the closing line may end the report. Two node lines, four finding lines and one
        // "checked 2" make seven: the first six must give kMore and the seventh kDone.
        ASSERT_EQ(took, i + 1 == lines.size() ? remote::CheckReplyReader::Took::kDone
                                              : remote::CheckReplyReader::Took::kMore)
            << lines[i] << ": " << reader.Message();
    }
    const std::vector<remote::CheckedNode>& got = reader.Nodes();
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t n = 0; n < sent.size(); ++n) {
        EXPECT_EQ(got[n].node, sent[n].node);
        EXPECT_EQ(got[n].missing, sent[n].missing);
        EXPECT_EQ(got[n].opens, sent[n].opens);
        ASSERT_EQ(got[n].findings.size(), sent[n].findings.size());
        for (std::size_t f = 0; f < sent[n].findings.size(); ++f) {
            EXPECT_EQ(got[n].findings[f].level, sent[n].findings[f].level);
            EXPECT_EQ(got[n].findings[f].topic, sent[n].findings[f].topic);
            EXPECT_EQ(got[n].findings[f].text, sent[n].findings[f].text);
            EXPECT_EQ(got[n].findings[f].hint, sent[n].findings[f].hint);
        }
    }
}

TEST(CheckReplyTest, ATextTooLongForALineIsCutToFit) {
    // Escaped, this path alone would take 18000 bytes, more than a line may hold, and it also
    // stands in the text and the hint of the finding, so three separate texts have to be cut.
    const std::string path(6000, '%');  // each byte takes three on the line
    const std::vector<std::string> lines = remote::CheckReplyLines({
        {path, false, false, {{"fail", "access", "cannot open " + path, "chmod 0660 " + path}}}
    });
    remote::CheckReplyReader reader;
    for (const std::string& line : lines) {
        EXPECT_LT(line.size(), remote::kMaxLineBytes);
        reader.Take(line);
    }
    ASSERT_EQ(reader.Nodes().size(), 1U);
    // The cut text still has to decode. A cut in the middle of an escape would leave something
    // like "%2" at the end, and the reader takes no broken escapes. The three dots tell the user
    // that the path is not whole.
    EXPECT_TRUE(reader.Nodes()[0].node.ends_with("..."));
    EXPECT_TRUE(reader.Nodes()[0].findings.at(0).hint.starts_with("chmod 0660 %%%"));
}

struct CheckLinesCase {
    std::vector<const char*> lines;
    remote::CheckReplyReader::Took last;
};

class CheckReplyLinesTest : public testing::TestWithParam<CheckLinesCase> {};

TEST_P(CheckReplyLinesTest, EndsAsItShould) {
    remote::CheckReplyReader reader;
    // Only the result of the last line is compared, so in a case with several lines the earlier
    // ones set the scene and their own results are not checked.
    remote::CheckReplyReader::Took took = remote::CheckReplyReader::Took::kMore;
    for (const char* line : GetParam().lines) {
        took = reader.Take(line);
    }
    EXPECT_EQ(took, GetParam().last) << reader.Message();
}

using Took = remote::CheckReplyReader::Took;
// The reader keeps the order node, its findings, then "checked" with the number of nodes. "checked
// 0" is therefore a complete report, while "checked 2" after one node is bad. Flags are 0 or 1,
// and a finding has exactly four words after its name; the doubled blank before "-" makes an empty
// one. "values" and "bye" belong to other exchanges and are bad here, whereas "error" and "fatal"
// are proper answers with results of their own.
INSTANTIATE_TEST_SUITE_P(
    Replies, CheckReplyLinesTest,
    testing::Values(
        CheckLinesCase{
            {"checked 0"},
            Took::kDone
},
        CheckLinesCase{{"node /dev/x 1 0", "checked 1"}, Took::kDone},
        CheckLinesCase{{"error no check in this serve"}, Took::kError},
        CheckLinesCase{{"fatal unknown request \"check\""}, Took::kFatal},
        // Out of order, miscounted, or not of this reply.
        CheckLinesCase{{"finding ok node a -"}, Took::kBad},
        CheckLinesCase{{"node /dev/x 1 0", "checked 2"}, Took::kBad},
        CheckLinesCase{{"node /dev/x 1 0", "checked"}, Took::kBad},
        CheckLinesCase{{"node /dev/x 2 0"}, Took::kBad},
        CheckLinesCase{{"node /dev/x 1"}, Took::kBad},
        CheckLinesCase{{"node a%zz 1 0"}, Took::kBad},
        CheckLinesCase{{"node /dev/x 1 0", "finding maybe node a -"}, Took::kBad},
        CheckLinesCase{{"node /dev/x 1 0", "finding ok node a"}, Took::kBad},
        CheckLinesCase{{"node /dev/x 1 0", "finding ok node a  -"}, Took::kBad},
        CheckLinesCase{{"values 1 2 3"}, Took::kBad}, CheckLinesCase{{"bye"}, Took::kBad}));

TEST(CheckReplyTest, AnEndlessReportIsNotHeld) {
    remote::CheckReplyReader reader;
    Took took = Took::kMore;
    // The line is well formed, so only a cap on the number of nodes can stop the loop before its
    // 1000 turns. Without one, took would still be kMore at the end and the reader would grow with
    // whatever the other end sends.
    for (int i = 0; i < 1000 && took == Took::kMore; ++i) {
        took = reader.Take("node /dev/x 0 0");
    }
    EXPECT_EQ(took, Took::kBad);
    EXPECT_LE(reader.Nodes().size(), 100U);
}

TEST(LineBufferTest, HandsOutWholeLinesAndRefusesAnEndlessOne) {
    remote::LineBuffer buffer;
    std::string line;
    // The second line arrives in two pieces. "read 0" has no line break yet, so it must stay in
    // the buffer through the kNeedMore answer and be joined with "28\n" to give "read 028".
    buffer.Append("read-all\nread 0");
    ASSERT_EQ(buffer.TakeLine(line), remote::LineBuffer::Next::kLine);
    EXPECT_EQ(line, "read-all");
    EXPECT_EQ(buffer.TakeLine(line), remote::LineBuffer::Next::kNeedMore);
    buffer.Append("28\n");
    ASSERT_EQ(buffer.TakeLine(line), remote::LineBuffer::Next::kLine);
    EXPECT_EQ(line, "read 028");

    // The buffer is empty again at this point, so exactly kMaxLineBytes bytes without a break are
    // already too many. Waiting for the break instead would let the buffer grow without end.
    buffer.Append(std::string(remote::kMaxLineBytes, 'x'));
    EXPECT_EQ(buffer.TakeLine(line), remote::LineBuffer::Next::kOversized);
}

}  // namespace
