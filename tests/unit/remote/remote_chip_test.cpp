// The tool's end of a remote chip on a scripted link: serve's answers come from the recording
// fake, and the test decides when they arrive and when the link breaks.
#include "remote/remote_chip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "registers/register_window.h"
#include "tests/support/recording_register_access.h"
#include "tests/unit/remote/scripted_link.h"

namespace {

// Runs a RemoteChip against a scripted bench held in memory, where setting hold keeps replies back
// until Deliver, and breakAfterSend cuts the link once a request is out. The fixture connects one
// chip to bench3; tests that need other timeouts build a second chip on the same bench. With
// SetPipelined on, a ReadAll takes the reply to the previous request and sends the next one, so
// values run one tick behind; without it, calls wait for their own answer. The tests compare what
// came back with the requests recorded in bench.sent, whose order is part of what is checked.
class RemoteChipTest : public testing::Test {
  protected:
    void SetUp() override {
        fake_registers::Reset();
        ResetRegistersForTest();
        ResetWriteDoorForTest();
        remote::RemoteOptions options;
        options.target.host = "bench3";
        chip = std::make_unique<remote::RemoteChip>(options, std::make_unique<ScriptedLink>(bench));
        std::string error;
        ASSERT_TRUE(chip->Connect(error)) << error;
    }
    // The chip is destroyed while the bench its link works on is still alive, and only then is the
    // write door reset, so the next test starts without state from this one.
    void TearDown() override {
        chip.reset();
        ResetWriteDoorForTest();
    }
    // Counts only requests that are exactly "read-all"; stores are recorded in the same list and
    // are left out.
    std::size_t ReadAllsSent() const {
        return static_cast<std::size_t>(
            std::count(bench.sent.begin(), bench.sent.end(), "read-all"));
    }
    // The index is used unchecked, so offset has to be one the catalogue holds.
    std::uint32_t Shown(const std::uint32_t (&values)[kRegisterCount], std::int16_t offset) {
        return values[IndexOfOffset(offset)];
    }

    // Declared before chip, so it is destroyed after it: the chip's link goes on using this bench,
    // and the tests steer the link by changing it after Connect.
    ScriptedBench bench;
    std::unique_ptr<remote::RemoteChip> chip;
    std::uint32_t values[kRegisterCount] = {};
};

TEST_F(RemoteChipTest, ASlowReplySkipsTheTickAndNothingMoreIsSent) {
    chip->SetPipelined(true);
    fake_registers::Set(0x028, 0x11);
    ASSERT_TRUE(chip->ReadAll(values));  // nothing on the way yet: waits its round trip
    EXPECT_EQ(Shown(values, 0x028), 0x11U);
    bench.hold = true;
    ASSERT_TRUE(chip->ReadAll(values));  // the reply asked for last tick
    // The first pass sent two requests, its own and the one for the next tick; the second pass
    // took that reply and sent the third, which hold now keeps back.
    EXPECT_EQ(ReadAllsSent(), 3U);
    for (int tick = 0; tick < 5; ++tick) {
        EXPECT_FALSE(chip->ReadAll(values));
    }
    // Each pass that finds no reply counts as skipped and leaves the third request as the only one
    // on the way, so a slow link never builds up a queue.
    EXPECT_EQ(chip->SkippedPasses(), 5U);
    EXPECT_EQ(ReadAllsSent(), 3U) << "a skipped tick queued a request";
    // The third request was sent while the register still held 0x11, so its late reply carries
    // 0x11. Only the request sent when that reply is taken can see 0x22, which is why it takes two
    // more passes to show.
    fake_registers::Set(0x028, 0x22);
    bench.hold = false;
    bench.Deliver();
    ASSERT_TRUE(chip->ReadAll(values));
    EXPECT_EQ(Shown(values, 0x028), 0x11U) << "the values asked for before the chip changed";
    ASSERT_TRUE(chip->ReadAll(values));
    EXPECT_EQ(Shown(values, 0x028), 0x22U);
    EXPECT_TRUE(chip->Connected());
}

TEST_F(RemoteChipTest, ALinkThatAnswersNothingIsLostAfterTheReplyTimeout) {
    remote::RemoteOptions options;
    options.target.host = "bench3";
    options.replyTimeoutMs = 20;
    remote::RemoteChip quiet(options, std::make_unique<ScriptedLink>(bench));
    std::string error;
    ASSERT_TRUE(quiet.Connect(error)) << error;
    quiet.SetPipelined(true);
    ASSERT_TRUE(quiet.ReadAll(values));
    bench.hold = true;  // the read-all now on the way is never answered
    ASSERT_TRUE(quiet.ReadAll(values));
    const auto start = std::chrono::steady_clock::now();
    // A pipelined pass does not wait, so the sleep is what lets the 20 ms timeout go by. The five
    // second limit ends the loop if the link is never given up, and the check after it then fails.
    while (quiet.Connected() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        EXPECT_FALSE(quiet.ReadAll(values));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(quiet.Connected());
    EXPECT_EQ(quiet.Failure(), "no answer within 1 s");
}

TEST_F(RemoteChipTest, ASaveOnThePanelsLinkTakesTheReadAllOnTheWay) {
    chip->SetPipelined(true);
    fake_registers::Set(0x028, 0x11);
    ASSERT_TRUE(chip->ReadAll(values));  // and the next read-all is on the way
    // Forgets the requests sent so far, so that anything found in the list after the loop was sent
    // by the reads themselves.
    bench.sent.clear();
    for (int index = 0; index < kRegisterCount; ++index) {
        // The fake was reset in SetUp, so 0x028 is the only register expected to hold something
        // other than 0.
        EXPECT_EQ(chip->Read(g_RegTable[index].offset),
                  g_RegTable[index].offset == 0x028 ? 0x11U : 0U);
    }
    EXPECT_TRUE(bench.sent.empty()) << "a read of each register went over the link";
    ASSERT_TRUE(chip->ReadAll(values)) << "the tick lost the values the reads took";
    // After a store the values on the way are stale, and a read asks the chip.
    std::string error;
    // The reply already taken still says 0x11 for this register. Had the store not made it stale,
    // the read below would give 0x11 instead of 0x22.
    ASSERT_EQ(chip->Store(
                  {
                      {0x028, 0x22}
    },
                  WriteSource::kField, "", &error),
              1U)
        << error;
    EXPECT_EQ(chip->Read(0x028), 0x22U);
}

TEST_F(RemoteChipTest, ValuesAskedForBeforeAStoreAreNeverShownAfterIt) {
    chip->SetPipelined(true);
    fake_registers::Set(0x028, 0x11);
    ASSERT_TRUE(chip->ReadAll(values));  // and the next read-all is on the way, seeing 0x11
    std::string error;
    ASSERT_EQ(chip->Store(
                  {
                      {0x028, 0x80}
    },
                  WriteSource::kField, "", &error),
              1U)
        << error;
    ASSERT_TRUE(chip->ReadAll(values));
    EXPECT_EQ(Shown(values, 0x028), 0x80U);
    // The store went after the read-all on the wire, and was answered after it.
    ASSERT_GE(bench.sent.size(), 3U);
    // Entry 0 is the first pass's own request and entry 1 the one sent ahead for the next tick.
    // That second request left before the store, so its reply still holds 0x11 and has to be
    // dropped, not shown.
    EXPECT_EQ(bench.sent[1], "read-all");
    EXPECT_EQ(bench.sent[2], "store field - 028=80");
}

TEST_F(RemoteChipTest, AStoreUnansweredWhenTheLinkBreaksIsNamedAndFurtherWritesAreRefused) {
    // The request goes out and the link breaks before an answer, so the chip cannot tell whether
    // the bench made the writes. Store therefore counts 0 as written, yet keeps both pairs as
    // unconfirmed.
    bench.breakAfterSend = true;
    bench.reason = "Connection to bench3 closed by remote host. (exit status 255)";
    std::string error;
    EXPECT_EQ(chip->Store(
                  {
                      {0x028, 0x80},
                      {0x02C, 0x1 }
    },
                  WriteSource::kWriteAll, "", &error),
              0U);
    EXPECT_FALSE(chip->Connected());
    EXPECT_EQ(error,
              "The link to bench3 was lost: Connection to bench3 closed by remote host. (exit "
              "status 255)\nSent but not confirmed (the chip may or may not hold them): 028=80 "
              "02c=1");
    EXPECT_EQ(chip->Unconfirmed().size(), 2U);

    // With the list emptied, the last check proves that neither the refused store nor the failed
    // pass put anything on the link.
    bench.sent.clear();
    error.clear();
    EXPECT_EQ(chip->Store(
                  {
                      {0x028, 0x81}
    },
                  WriteSource::kField, "", &error),
              0U);
    EXPECT_NE(error.find("not connected to bench3"), std::string::npos) << error;
    EXPECT_FALSE(chip->ReadAll(values));
    EXPECT_TRUE(bench.sent.empty()) << "a disconnected chip still sent";
}

TEST_F(RemoteChipTest, ARefusedOffsetIsReportedAndTheLinkStays) {
    std::string error;
    // One bad offset refuses the whole request: 0x028 is catalogued, but it is not written either,
    // as the empty write log shows. A refusal is an answer, so the link stays connected.
    EXPECT_EQ(chip->Store(
                  {
                      {0x028, 1},
                      {0x7FC, 2}
    },
                  WriteSource::kWrite, "", &error),
              0U);
    EXPECT_NE(error.find("7fc is not a catalogued register"), std::string::npos) << error;
    EXPECT_TRUE(chip->Connected());
    EXPECT_TRUE(fake_registers::Writes().empty());
}

// The dialog's stores on a link that stops answering: the call returns within the bound, the
// ticks go on without waiting, and what comes later is taken in order.
TEST_F(RemoteChipTest, AStoreOnASilentLinkReturnsWithinTheBoundAndIsConfirmedLater) {
    chip->SetPipelined(true);
    ASSERT_TRUE(chip->ReadAll(values));  // a round trip measured; the next read-all on the way
    const int bound = chip->WaitBoundMs();
    // An instant link: the floor, not the ceiling kept for a link not yet measured, and never
    // as long as a lost link takes.
    EXPECT_EQ(bound, 200) << "no round trip was measured";
    bench.hold = true;
    bench.waitedMs = 0;
    std::string error;
    // On a pipelined chip the count is of writes sent, not confirmed: the bound runs out with no
    // answer, and Store still returns 1 with no error. The write stays in Unconfirmed until its
    // reply comes.
    EXPECT_EQ(chip->Store(
                  {
                      {0x028, 0x80}
    },
                  WriteSource::kField, "", &error),
              1U);
    EXPECT_EQ(error, "");
    EXPECT_LE(bench.waitedMs, bound);
    ASSERT_EQ(chip->Unconfirmed().size(), 1U);
    EXPECT_EQ(chip->Unconfirmed()[0].offset, 0x028);

    // Ticks and a Save of every register on the silent link wait no more.
    const long waited = bench.waitedMs;
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_FALSE(chip->ReadAll(values));
    }
    // With no fresh values at hand these reads could each wait for the link; one wait per register
    // would freeze the caller for the bound times the number of registers.
    for (int index = 0; index < kRegisterCount; ++index) {
        chip->Read(g_RegTable[index].offset);
    }
    EXPECT_EQ(bench.waitedMs, waited) << "the silent link was waited on again";
    EXPECT_TRUE(chip->Connected());

    bench.hold = false;
    bench.Deliver();
    ASSERT_TRUE(chip->ReadAll(values));
    EXPECT_TRUE(chip->Unconfirmed().empty());
    EXPECT_EQ(Shown(values, 0x028), 0x80U) << "the read-all after the store did not see it";
    EXPECT_TRUE(chip->TakeLateFailures().empty());
    const std::vector<std::string> wire(bench.sent.begin(), bench.sent.end());
    // The second read-all left before the store and its values are dropped; the fourth is the
    // first to see 0x80, and the fifth is sent ahead for the next tick. The three skipped ticks
    // and the reads of every register added no requests of their own.
    EXPECT_EQ(wire, (std::vector<std::string>{"read-all", "read-all", "store field - 028=80",
                                              "read-all", "read-all"}));
}

TEST_F(RemoteChipTest, AStoreRefusedAfterTheCallReturnedIsToldOnceAndTheLinkStays) {
    chip->SetPipelined(true);
    ASSERT_TRUE(chip->ReadAll(values));
    bench.hold = true;
    std::string error;
    // The refusal is held back, so the call can only report the write as sent. The caller has gone
    // on by the time it arrives, and TakeLateFailures is how it is still told.
    EXPECT_EQ(chip->Store(
                  {
                      {0x7FC, 1}
    },
                  WriteSource::kWrite, "", &error),
              1U);
    bench.hold = false;
    bench.Deliver();
    EXPECT_TRUE(chip->ReadAll(values));  // the stale read-all and the refusal, then fresh values
    const std::vector<std::string> failures = chip->TakeLateFailures();
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0],
              "bench3 did not make stores sent earlier: offset 7fc is not a catalogued "
              "register\nNot written: 7fc=1");
    // Taking the failures empties the list, so a caller that asks on every tick reports each one
    // once.
    EXPECT_TRUE(chip->TakeLateFailures().empty());
    EXPECT_TRUE(chip->Unconfirmed().empty());
    EXPECT_TRUE(chip->Connected());
}

TEST_F(RemoteChipTest, AStoreNeverConfirmedIsNamedWhenTheSilentLinkIsLost) {
    remote::RemoteOptions options;
    options.target.host = "bench3";
    options.replyTimeoutMs = 20;
    remote::RemoteChip quiet(options, std::make_unique<ScriptedLink>(bench));
    std::string error;
    ASSERT_TRUE(quiet.Connect(error)) << error;
    quiet.SetPipelined(true);
    ASSERT_TRUE(quiet.ReadAll(values));
    bench.hold = true;
    // Store returned 2 before the link was given up, so its own error cannot name these writes;
    // the lost link message has to, with both pairs in the order they were stored.
    EXPECT_EQ(quiet.Store(
                  {
                      {0x028, 0x80},
                      {0x02C, 0x1 }
    },
                  WriteSource::kWriteAll, "", &error),
              2U);
    const auto start = std::chrono::steady_clock::now();
    while (quiet.Connected() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        EXPECT_FALSE(quiet.ReadAll(values));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(quiet.Connected());
    EXPECT_EQ(quiet.LostLinkMessage(),
              "The link to bench3 was lost: no answer within 1 s\nSent but not confirmed (the "
              "chip may or may not hold them): 028=80 02c=1");
}

// Without SetPipelined a store waits out the whole reply timeout, here the default of 10,000 ms,
// instead of the short bound. Silence then counts as a lost link: the result is 0, and the error
// names the write whose fate is unknown.
TEST_F(RemoteChipTest, TheCommandLineWaitsForItsStoreToTheReplyTimeout) {
    bench.hold = true;
    std::string error;
    EXPECT_EQ(chip->Store(
                  {
                      {0x028, 0x80}
    },
                  WriteSource::kWrite, "", &error),
              0U);
    EXPECT_NEAR(bench.waitedMs, 10'000, 5);
    EXPECT_FALSE(chip->Connected());
    EXPECT_NE(error.find("Sent but not confirmed (the chip may or may not hold them): 028=80"),
              std::string::npos)
        << error;
}

TEST_F(RemoteChipTest, AGreetingOfAnotherCatalogueIsRefused) {
    remote::RemoteOptions options;
    options.target.host = "bench4";
    // Speaks the protocol version the program accepts but lists a different catalogue, so the
    // refusal can only come from comparing catalogues. It greets once and then reports itself
    // closed, so a Connect that kept on reading would not hang.
    struct OtherBench final : public remote::ChildLink {
        bool Start(const std::vector<std::string>&, std::string&) override { return true; }
        bool Send(std::string_view) override { return true; }
        Wait Receive(int, std::string& bytes) override {
            if (greeted) {
                return Wait::kClosed;
            }
            greeted = true;
            bytes = "vardex-remote/1 catalogue 000:1\n";
            return Wait::kData;
        }
        void Stop() override {}
        std::string Reason() override { return ""; }
        bool greeted = false;
    };
    remote::RemoteChip other(options, std::make_unique<OtherBench>());
    std::string error;
    EXPECT_FALSE(other.Connect(error));
    EXPECT_EQ(error, "bench4: the bench serves another register catalogue than this program knows");
}

}  // namespace
