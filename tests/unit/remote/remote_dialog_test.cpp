// The dialog session on a remote chip: the caption names the host, a lost link shows the
// disconnected state and a Retry/Cancel box once, writes are refused with a message, and
// Retry or Reconnect bring the chip back. The chip is the recording fake behind a scripted
// link; the dialog is the session on its fake hosts.
#include "remote/remote_dialog.h"

#include <gtest/gtest.h>

#include "registers/register_window.h"
#include "tests/support/fake_dialog_window.h"
#include "tests/support/fake_file_host.h"
#include "tests/support/fake_panel_host.h"
#include "tests/support/reset_all.h"
#include "tests/unit/remote/scripted_link.h"

namespace {

// The session wants a register window; the scripted chip serves every access instead.
std::uint8_t g_page[kRegisterWindowSize];

class RemoteDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        test_support::ResetAllForTest();
        ResetWriteDoorForTest();
        g_pRegBase = g_page;
        remote::RemoteOptions options;
        options.target.host = "bench3";
        chip = std::make_unique<remote::RemoteChip>(options, std::make_unique<ScriptedLink>(bench));
        link = std::make_unique<remote::RemoteDialogLink>(*chip);
        std::string error;
        ASSERT_TRUE(link->Open(error)) << error;
        link->Attach(session);
        ASSERT_TRUE(session.OnInitDialog());
    }
    void TearDown() override {
        link.reset();
        chip.reset();
        ResetWriteDoorForTest();
    }
    void Tick() { session.OnTimer(kRefreshTimerId); }
    const std::string& Field(std::int16_t offset) {
        return panel.fields[FieldIdOfIndex(IndexOfOffset(offset))];
    }

    std::vector<std::string> events;
    FakePanelHost panel;
    FakeFileHost files;
    FakeDialogWindow window{events};
    DialogSession session{panel, files, window};
    ScriptedBench bench;
    std::unique_ptr<remote::RemoteChip> chip;
    std::unique_ptr<remote::RemoteDialogLink> link;
};

TEST_F(RemoteDialogTest, TheCaptionNamesTheHostAndTheMenuOffersReconnect) {
    EXPECT_EQ(link->CaptionSuffix(), " @ bench3");
    EXPECT_EQ(files.captions.back(), "Vardex/Vorlan Registers @ bench3");
    ASSERT_FALSE(window.menu.empty());
    EXPECT_EQ(window.menu.back(), remote::kIdmReconnect);
}

TEST_F(RemoteDialogTest, ALostLinkKeepsTheFieldsAndAsksOnceThenCancelRefusesWrites) {
    fake_registers::Set(0x028, 0x5A);
    Tick();
    Tick();
    ASSERT_EQ(Field(0x028), "5a");
    bench.closed = true;
    bench.reason = "Connection to bench3 closed by remote host.";
    fake_registers::Set(0x028, 0x77);
    panel.answer = kIdCancel;
    for (int tick = 0; tick < 4; ++tick) {
        Tick();
    }
    EXPECT_EQ(Field(0x028), "5a") << "a field lost its last value";
    EXPECT_EQ(files.captions.back(), "Vardex/Vorlan Registers @ bench3 (disconnected)");
    ASSERT_EQ(panel.boxes.size(), 1U) << "the loss was told more than once";
    EXPECT_EQ(panel.boxes[0].type, kMbRetryCancel | kMbIconExclamation);
    EXPECT_NE(panel.boxes[0].text.find("bench3"), std::string::npos);
    EXPECT_NE(panel.boxes[0].text.find("closed by remote host"), std::string::npos);

    // Write All of the values the chip holds loses nothing and is not told; a typed value is.
    fake_registers::ClearLog();
    session.OnWriteAll();
    Tick();
    EXPECT_EQ(panel.boxes.size(), 1U);
    session.OnFieldFocus(2010);
    panel.fields[2010] = "44";
    session.OnFieldLeft(2010);
    EXPECT_TRUE(fake_registers::Writes().empty());
    Tick();
    ASSERT_EQ(panel.boxes.size(), 2U);
    EXPECT_NE(panel.boxes[1].text.find("Not written, since the link to bench3 is down: 028=44"),
              std::string::npos)
        << panel.boxes[1].text;
    session.OnFieldFocus(2011);
    session.OnFieldLeft(2011);  // the shadow with BRIGHT 44 is refused again
    Tick();
    EXPECT_EQ(panel.boxes.size(), 2U) << "a refused write was told twice";

    // Reconnect from the system menu: the caption is whole again and the chip is read.
    EXPECT_TRUE(session.OnSysCommand(remote::kIdmReconnect));
    EXPECT_EQ(files.captions.back(), "Vardex/Vorlan Registers @ bench3");
    Tick();
    EXPECT_EQ(Field(0x028), "77");
}

TEST_F(RemoteDialogTest, RetryConnectsAgainAndRefreshesInTheSameTick) {
    Tick();
    bench.closed = true;
    Tick();  // the refresh finds the link gone
    fake_registers::Set(0x028, 0x42);
    panel.answer = kIdRetry;
    Tick();
    ASSERT_EQ(panel.boxes.size(), 1U);
    EXPECT_TRUE(chip->Connected());
    EXPECT_EQ(Field(0x028), "42");
    EXPECT_EQ(files.captions.back(), "Vardex/Vorlan Registers @ bench3");
}

TEST_F(RemoteDialogTest, ARetryThatFailsAsksAgainWithTheReason) {
    Tick();
    bench.closed = true;
    Tick();
    bench.refuseStart = "ssh: connect to host bench3 port 22: No route to host";
    int asked = 0;
    panel.answer = kIdRetry;
    panel.whileBoxOpen = [&] {
        if (++asked == 3) {
            panel.answer = kIdCancel;
        }
    };
    Tick();
    ASSERT_EQ(panel.boxes.size(), 3U);
    EXPECT_NE(panel.boxes[1].text.find("No route to host"), std::string::npos)
        << panel.boxes[1].text;
    EXPECT_FALSE(chip->Connected());
    EXPECT_EQ(files.captions.back(), "Vardex/Vorlan Registers @ bench3 (disconnected)");
}

TEST_F(RemoteDialogTest, AStoreSentWhenTheLinkBrokeIsNamedInTheBox) {
    Tick();
    bench.breakAfterSend = true;
    session.OnWriteMask();  // asks Yes/No first
    panel.answer = kIdYes;
    session.OnWriteMask();
    panel.answer = kIdCancel;
    Tick();
    ASSERT_FALSE(panel.boxes.empty());
    const std::string& text = panel.boxes.back().text;
    EXPECT_NE(text.find("Sent but not confirmed"), std::string::npos) << text;
    EXPECT_NE(text.find(" 104="), std::string::npos) << text;
}

TEST_F(RemoteDialogTest, OnASilentLinkTheDialogGoesOnAndALateRefusalIsToldOnce) {
    Tick();
    bench.hold = true;
    panel.answer = kIdYes;
    session.OnWriteMask();
    EXPECT_TRUE(StoreRegisters(WriteSource::kWrite, "",
                               {
                                   {0x7FC, 1}
    }));
    for (int tick = 0; tick < 3; ++tick) {
        Tick();
    }
    ASSERT_EQ(panel.boxes.size(), 1U) << "a box other than the Write MASK question came up";
    EXPECT_EQ(files.captions.back(), "Vardex/Vorlan Registers @ bench3");
    ASSERT_EQ(chip->Unconfirmed().size(), 2U);

    bench.hold = false;
    bench.Deliver();
    for (int tick = 0; tick < 3; ++tick) {
        Tick();
    }
    ASSERT_EQ(panel.boxes.size(), 2U);
    EXPECT_EQ(panel.boxes[1].type, kMbOk | kMbIconExclamation);
    EXPECT_NE(panel.boxes[1].text.find("Not written: 7fc=1"), std::string::npos)
        << panel.boxes[1].text;
    EXPECT_TRUE(chip->Unconfirmed().empty());
    EXPECT_TRUE(chip->Connected());
}

TEST_F(RemoteDialogTest, AStoreStillUnconfirmedWhenTheSilentLinkEndsIsNamedInTheBox) {
    Tick();
    bench.hold = true;
    panel.answer = kIdYes;
    session.OnWriteMask();
    Tick();
    EXPECT_TRUE(chip->Connected());
    bench.closed = true;
    panel.answer = kIdCancel;
    Tick();
    Tick();
    ASSERT_EQ(panel.boxes.size(), 2U);
    EXPECT_NE(panel.boxes[1].text.find("Sent but not confirmed"), std::string::npos)
        << panel.boxes[1].text;
    EXPECT_NE(panel.boxes[1].text.find(" 104="), std::string::npos) << panel.boxes[1].text;
}

// A bench slow to log in: Retry starts ssh and the ticks look for serve's greeting, so the
// window goes on meanwhile; a connection that fails later asks again with ssh's reason.
TEST_F(RemoteDialogTest, RetryConnectsOverTheTicksWithoutFreezingTheWindow) {
    fake_registers::Set(0x028, 0x5A);
    Tick();
    Tick();
    bench.closed = true;
    Tick();             // the refresh finds the link gone
    bench.hold = true;  // the greeting waits
    panel.answer = kIdRetry;
    Tick();
    ASSERT_EQ(panel.boxes.size(), 1U);
    EXPECT_TRUE(chip->Connecting());
    EXPECT_EQ(files.captions.back(), "Vardex/Vorlan Registers @ bench3 (connecting)");
    fake_registers::Set(0x028, 0x42);
    for (int tick = 0; tick < 3; ++tick) {
        Tick();
    }
    EXPECT_EQ(panel.boxes.size(), 1U);
    EXPECT_EQ(Field(0x028), "5a");
    // A value typed meanwhile is refused and told, never sent before serve greeted.
    const std::size_t sent = bench.sent.size();
    session.OnFieldFocus(2010);
    panel.fields[2010] = "44";
    session.OnFieldLeft(2010);
    EXPECT_EQ(bench.sent.size(), sent) << "a store went out before serve greeted";
    Tick();
    ASSERT_EQ(panel.boxes.size(), 2U);
    EXPECT_NE(panel.boxes[1].text.find("is still connecting: 028=44"), std::string::npos)
        << panel.boxes[1].text;

    bench.hold = false;
    bench.Deliver();
    Tick();
    EXPECT_TRUE(chip->Connected());
    EXPECT_EQ(files.captions.back(), "Vardex/Vorlan Registers @ bench3");
    EXPECT_EQ(Field(0x028), "42");
}

TEST_F(RemoteDialogTest, AConnectionThatFailsWhileTheTicksWaitAsksAgain) {
    Tick();
    bench.closed = true;
    Tick();
    bench.hold = true;
    panel.answer = kIdRetry;
    Tick();
    ASSERT_TRUE(chip->Connecting());
    bench.closed = true;
    bench.reason = "ssh: connect to host bench3 port 22: Connection timed out";
    panel.answer = kIdCancel;
    Tick();
    ASSERT_EQ(panel.boxes.size(), 2U);
    EXPECT_EQ(panel.boxes[1].text,
              "Could not connect again to bench3: ssh: connect to host bench3 port 22: "
              "Connection timed out");
    EXPECT_FALSE(chip->Connecting());
    EXPECT_EQ(files.captions.back(), "Vardex/Vorlan Registers @ bench3 (disconnected)");
}

}  // namespace
