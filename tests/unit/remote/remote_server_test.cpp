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
    ASSERT_EQ(log.size(), static_cast<std::size_t>(kRegisterCount));
    for (int i = 0; i < kRegisterCount; ++i) {
        EXPECT_EQ(log[i].kind, Access::kRead);
        EXPECT_EQ(log[i].offset, g_RegTable[i].offset);
    }
}

TEST_F(ServeTest, StoreGoesThroughTheDoorInOrderWithItsSourceAndDetail) {
    fake_registers::Set(0x104, 0x3);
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
    int status;
    const char* lastReply;
};

class UntouchedTest : public ServeTest, public testing::WithParamInterface<UntouchedCase> {};

TEST_P(UntouchedTest, NoRegisterIsAccessed) {
    const UntouchedCase& c = GetParam();
    EXPECT_EQ(Session(c.input), c.status);
    ASSERT_FALSE(replies.empty());
    EXPECT_TRUE(replies.back().starts_with(c.lastReply)) << replies.back();
    EXPECT_TRUE(fake_registers::Log().empty());
    EXPECT_TRUE(batches.seen.empty());
    EXPECT_EQ(errors.empty(), c.status == 0) << errors;
}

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

TEST_F(ServeTest, AnOversizedRequestEndsTheSessionWithoutReadingItAll) {
    std::string input = "store field -";
    while (input.size() < 4 * remote::kMaxLineBytes) {
        input += " 028=1";
    }
    input += "\nread-all\n";
    EXPECT_EQ(Session(input), 2);
    EXPECT_EQ(replies.back(), "fatal request longer than 16383 bytes");
    EXPECT_TRUE(fake_registers::Log().empty());
}

}  // namespace
