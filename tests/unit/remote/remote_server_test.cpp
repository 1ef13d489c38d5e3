// serve's side of the protocol on the recording fake: what reaches the chip, through the door,
// for each request, and what never does.
#include "remote/remote_server.h"

#include <gtest/gtest.h>

#include <sstream>

#include "door/write_door.h"
#include "registers/register_window.h"
#include "remote/remote_protocol.h"
#include "tests/support/recording_register_access.h"

namespace {

using Access = RegisterAccess::Kind;

// Feeds whole sessions to Serve and ServeWithoutWindow through string streams, then compares the
// reply lines, the exit status and the fake's log of register accesses. Batches is hooked to the
// write door and keeps a copy of each batch, so a test can also see the source and detail a store
// carried. The fake registers and the door are global state, which is why ServeTest resets them
// around each test. Most tests go through ServeTest::Session; those that need a check function or
// no window call the server directly.
class Batches final : public WriteObserver {
  public:
    void OnWriteBatch(const WriteBatch& batch) override { seen.push_back(batch); }
    std::vector<WriteBatch> seen;
};

class ServeTest : public testing::Test {
  protected:
    void SetUp() override {
        fake_registers::Reset();
        ResetRegistersForTest();
        ResetWriteDoorForTest();
        // The door is given the address of a fixture member, so it is reset in TearDown, while
        // batches still exists. The observer is added after the resets so that it starts on a
        // fresh door.
        AddWriteObserver(&batches);
    }
    void TearDown() override { ResetWriteDoorForTest(); }

    // The whole session on input; returns the status and leaves the reply lines in replies.
    int Session(const std::string& input) {
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        const int status = remote::Serve(in, out, err);
        errors = err.str();
        // The replies are a member and outlive the call, so a second session in the same test
        // would otherwise append to the first one's lines.
        replies.clear();
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) {
            replies.push_back(line);
        }
        return status;
    }

    Batches batches;
    std::vector<std::string> replies;
    std::string errors;
};

TEST_F(ServeTest, ReadAllIsOneLoadPerRegisterInCatalogueOrder) {
    fake_registers::Set(0x028, 0x80);
    fake_registers::Set(0x200, 0xABCDEF);
    ASSERT_EQ(Session("read-all\nend\n"), 0);
    ASSERT_EQ(replies.size(), 3U);
    EXPECT_EQ(replies[0], remote::GreetingLine());
    const std::optional<remote::Reply> values = remote::ParseReply(replies[1]);
    ASSERT_TRUE(values);
    ASSERT_EQ(values->kind, remote::ReplyKind::kValues);
    EXPECT_EQ(values->values[IndexOfOffset(0x028)], 0x80U);
    EXPECT_EQ(values->values[IndexOfOffset(0x200)], 0xABCDEFU);
    EXPECT_EQ(replies[2], "bye");
    const std::vector<RegisterAccess>& log = fake_registers::Log();
    // The exact count matters as much as the order: an additional load, for instance one made
    // while greeting, would fail here. Reading a device register can have effects of its own, so
    // each is loaded once.
    ASSERT_EQ(log.size(), static_cast<std::size_t>(kRegisterCount));
    for (int i = 0; i < kRegisterCount; ++i) {
        EXPECT_EQ(log[i].kind, Access::kRead);
        EXPECT_EQ(log[i].offset, g_RegTable[i].offset);
    }
}

TEST_F(ServeTest, StoreGoesThroughTheDoorInOrderWithItsSourceAndDetail) {
    fake_registers::Set(0x104, 0x3);
    // Register 104 starts at 3, is stored as 0, then as 1 after 028, and reads back 1. Both stores
    // to 104 must reach the chip, in this order, although only the last value remains. There is no
    // "end": input that stops after a complete line also gives status 0, but no "bye".
    ASSERT_EQ(Session("read 104\nstore load /tmp/a%20b.rgf 104=0 028=80 104=1\nread 104\n"), 0);
    ASSERT_EQ(replies.size(), 4U);
    EXPECT_EQ(replies[1], "value 3");
    EXPECT_EQ(replies[2], "stored 3");
    EXPECT_EQ(replies[3], "value 1");
    EXPECT_EQ(fake_registers::Writes(), (std::vector<RegisterAccess>{
                                            {Access::kWrite, 0x104, 0   },
                                            {Access::kWrite, 0x028, 0x80},
                                            {Access::kWrite, 0x104, 1   }
    }));
    // One request makes one batch, however many stores it holds. The old value of its first store
    // is the 3 from before the request.
    ASSERT_EQ(batches.seen.size(), 1U);
    EXPECT_EQ(batches.seen[0].source, WriteSource::kLoad);
    EXPECT_EQ(batches.seen[0].detail, "/tmp/a b.rgf");
    ASSERT_EQ(batches.seen[0].stores.size(), 3U);
    EXPECT_TRUE(batches.seen[0].stores[0].oldKnown);
    EXPECT_EQ(batches.seen[0].stores[0].oldValue, 3U);
}

// Each of these must leave the chip untouched: a refused request goes on, a malformed one ends.
struct UntouchedCase {
    const char* input;
    // 0 when the session ran to the end of its input, 2 when a malformed request ended it.
    int status;
    // Compared as a prefix, so the rest of the wording may change freely.
    const char* lastReply;
};

// ServeTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class UntouchedTest : public ServeTest, public testing::WithParamInterface<UntouchedCase> {};

TEST_P(UntouchedTest, NoRegisterIsAccessed) {
    const UntouchedCase& c = GetParam();
    EXPECT_EQ(Session(c.input), c.status);
    ASSERT_FALSE(replies.empty());
    EXPECT_TRUE(replies.back().starts_with(c.lastReply)) << replies.back();
    // The log holds loads as well as stores, so a refused request may not even read a register to
    // learn its old value.
    EXPECT_TRUE(fake_registers::Log().empty());
    EXPECT_TRUE(batches.seen.empty());
    EXPECT_EQ(errors.empty(), c.status == 0) << errors;
}

// A store is checked as a whole before its first write: 028=1 is fine by itself, yet it is not
// made when 7fc or zz follows. In "hello\nread-all\n" the last reply is the fatal one, which shows
// that the second request is not served. Empty input leaves the greeting as the last line and is
// no error.
INSTANTIATE_TEST_SUITE_P(
    Requests, UntouchedTest,
    testing::Values(UntouchedCase{"read 02a\n", 0, "error offset 02a is not a catalogued"},
                    UntouchedCase{"store field - 028=1 7fc=2\n", 0, "error offset 7fc"},
                    UntouchedCase{"store field - 028=1 02c=zz\n", 2, "fatal store:"},
                    UntouchedCase{"store field - 028=1\r\n", 2, "fatal store:"},
                    UntouchedCase{"hello\nread-all\n", 2, "fatal unknown request"},
                    // The input ends inside the store: it is not half carried out.
                    UntouchedCase{"store field - 028=1 02c=2", 2, "fatal the input ended"},
                    UntouchedCase{"", 0, "vardex-remote/1"}));

// serve's check is the program's: serve only relays what that finds, and asks it afresh
// for each request.
TEST_F(ServeTest, CheckAnswersWithTheProgramsFindingsAndTheSessionGoesOn) {
    int checks = 0;
    // The counter is captured by reference, so it shows how often the function was really called.
    // A kept report would give the same output with a count of 1.
    const remote::CheckFunction check = [&checks] {
        ++checks;
        return std::vector<remote::CheckedNode>{
            {"/dev/oramel", false, true, {{"warn", "driver", "a driver runs it", "unbind it"}}}
        };
    };
    std::istringstream in("check\nread 028\ncheck\nend\n");
    std::ostringstream out, err;
    EXPECT_EQ(remote::Serve(in, out, err, check), 0);
    const std::string report =
        "node /dev/oramel 0 1\n"
        "finding warn driver a%20driver%20runs%20it unbind%20it\n"
        "checked 1\n";
    EXPECT_EQ(out.str(), remote::GreetingLine() + "\n" + report + "value 0\n" + report + "bye\n");
    EXPECT_EQ(checks, 2);
}

// Session passes no check function. The answer is then "error" and not "fatal", so the read after
// it is still served and the status stays 0.
TEST_F(ServeTest, WithoutACheckFunctionCheckIsAnErrorAndTheSessionGoesOn) {
    ASSERT_EQ(Session("check\nread 028\n"), 0);
    ASSERT_EQ(replies.size(), 3U);
    EXPECT_TRUE(replies[1].starts_with("error ")) << replies[1];
    EXPECT_EQ(replies[2], "value 0");
}

// A serve whose window did not map: the reason in place of the greeting, then only check and
// end; anything else ends the session, none touches a register.
struct NoWindowCase {
    const char* input;
    std::vector<std::string> replies;
};

class NoWindowTest : public ServeTest, public testing::WithParamInterface<NoWindowCase> {};

TEST_P(NoWindowTest, AnswersOnlyCheckAndEnd) {
    const remote::CheckFunction check = [] {
        return std::vector<remote::CheckedNode>{
            {"/dev/x", true, false, {{"fail", "node", "does not exist", "-"}}}
        };
    };
    std::istringstream in(GetParam().input);
    std::ostringstream out;
    // The status is 3 whether the session ends with "end", at the end of the input or on a request
    // that cannot be served, so the caller can tell this from the 0 and 2 of Serve.
    EXPECT_EQ(remote::ServeWithoutWindow("/dev/x: No such file", in, out, check), 3);
    std::vector<std::string> got;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        got.push_back(line);
    }
    EXPECT_EQ(got, GetParam().replies);
    EXPECT_TRUE(fake_registers::Log().empty());
    EXPECT_TRUE(batches.seen.empty());
}

// The reason stands where the greeting would be, and it is repeated when a request needs the
// window. In "read-all\ncheck\n" the check is no longer answered, because the first request ended
// the session. "check now" is not the bare word and ends it too. The hint "-" goes out as %2D,
// which keeps it apart from the bare "-" of an empty hint.
INSTANTIATE_TEST_SUITE_P(
    Requests, NoWindowTest,
    testing::Values(
        NoWindowCase{
            "", {"fatal /dev/x: No such file"}
},
        NoWindowCase{"check\nend\n",
                     {"fatal /dev/x: No such file", "node /dev/x 1 0",
                      "finding fail node does%20not%20exist %2D", "checked 1", "bye"}},
        NoWindowCase{
            "read-all\ncheck\n",
            {"fatal /dev/x: No such file", "fatal no register window: /dev/x: No such file"}},
        NoWindowCase{
            "store field - 028=1\n",
            {"fatal /dev/x: No such file", "fatal no register window: /dev/x: No such file"}},
        NoWindowCase{
            "check now\n",
            {"fatal /dev/x: No such file", "fatal no register window: /dev/x: No such file"}}));

TEST_F(ServeTest, AnOversizedRequestEndsTheSessionWithoutReadingItAll) {
    std::string input = "store field -";
    // The line is made of valid stores, and a read-all follows it. The empty log therefore shows
    // both that no part of the long line was carried out and that the session did not pick up
    // again at the next line.
    while (input.size() < 4 * remote::kMaxLineBytes) {
        input += " 028=1";
    }
    input += "\nread-all\n";
    EXPECT_EQ(Session(input), 2);
    EXPECT_EQ(replies.back(), "fatal request longer than 16383 bytes");
    EXPECT_TRUE(fake_registers::Log().empty());
}

}  // namespace
