// The dialog session on the fakes of its three hosts and the recording fake of the access
// pair: the order of the start-up, the system-menu commands, the held-button rule, and the
// hooks later features hang off (a caption suffix, a box raised from a tick).
#include "session/dialog_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registers/register_catalogue.h"
#include "registers/register_window.h"
#include "session/dialog_command_line.h"
#include "tests/support/fake_dialog_window.h"
#include "tests/support/fake_file_host.h"
#include "tests/support/fake_panel_host.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_folder.h"

namespace {

// Never dereferenced: the recording fake serves every access.
std::uint8_t g_page[kRegisterWindowSize];

// The panel host's calls in the same event list as the window's.
class LoggingPanelHost : public FakePanelHost {
  public:
    // Only a reference is kept, so the list must outlive this host; the fixture declares events
    // ahead of panel for that reason.
    explicit LoggingPanelHost(std::vector<std::string>& events) : m_events(events) {}

    void SetFieldText(int fieldId, const char* text) override {
        // Only field 2000 is logged, as a marker for the whole refresh; logging each register's
        // field would bury the order of the other steps.
        if (fieldId == 2000) {
            m_events.push_back("field 2000");
        }
        FakePanelHost::SetFieldText(fieldId, text);
    }
    void PushWriteOnEntry() override {
        // The value is logged as it stands at the push, so the list shows both when the flag was
        // shown and what it was.
        m_events.push_back("push " + std::to_string(writeOnEntry));
        FakePanelHost::PushWriteOnEntry();
    }
    int StartTimer(int timerId, unsigned periodMs) override {
        m_events.push_back("timer start");
        return FakePanelHost::StartTimer(timerId, periodMs);
    }
    int StopTimer(int timerId) override {
        m_events.push_back("timer stop");
        return FakePanelHost::StopTimer(timerId);
    }
    // The entry is made before the base class runs, so a box stands in the list ahead of whatever
    // happens while it is open.
    int MessageBox(const char* text, const char* caption, unsigned type) override {
        m_events.push_back(std::string("box ") + caption);
        return FakePanelHost::MessageBox(text, caption, type);
    }
    // The flag is the session's, as in both dialogs.
    int WriteOnEntry() const override { return session->WriteOnEntry(); }
    void SetWriteOnEntry(int flag) override {
        session->SetWriteOnEntry(flag);
        // The fake's own copy has to follow the session's flag, because PushWriteOnEntry logs that
        // copy.
        writeOnEntry = flag;
    }

    // Null until SetUp fills it in, since the panel is built before the session that takes it.
    // WriteOnEntry and SetWriteOnEntry go through this pointer without a check, so neither may be
    // called earlier.
    DialogSession* session = nullptr;

  private:
    std::vector<std::string>& m_events;
};

// The declaration order matters: events comes before the panel and window that refer to it, and
// the session comes last because it takes all three hosts.
class DialogSessionTest : public testing::Test {
  protected:
    void SetUp() override {
        test_support::ResetAllForTest();
        g_pRegBase = g_page;
        panel.session = &session;
    }
    void TearDown() override { test_support::ResetAllForTest(); }

    std::size_t Reads() const { return fake_registers::Reads().size(); }

    std::vector<std::string> events;
    LoggingPanelHost panel{events};
    FakeFileHost files;
    FakeDialogWindow window{events};
    DialogSession session{panel, files, window};
};

// The flag is pushed as 0 before the first refresh fills the fields, and as 1 only once the timer
// is running. Moving either push changes the value that holds during the refresh.
TEST_F(DialogSessionTest, StartsUpInTheDialogsOrder) {
    ASSERT_TRUE(session.OnInitDialog());
    const std::vector<std::string> expected = {
        "push 0",     "menu 16",     "menu 101", "menu 102",      "icon",
        "field 2000", "timer start", "push 1",   "first tooltip", "focus"};
    EXPECT_EQ(events, expected);
    // The start-up reads as many times as there are registers, which amounts to one refresh; the
    // first timer tick is not needed to fill the dialog.
    EXPECT_EQ(Reads(), static_cast<std::size_t>(kRegisterCount));
    EXPECT_EQ(panel.timerCalls, (std::vector<std::string>{"start 0 250"}));
    EXPECT_EQ(g_nRefreshTimer, 1);
    EXPECT_EQ(session.WriteOnEntry(), 1);
    EXPECT_EQ(panel.checkBox, 1);
    // Five ids but three texts: the two entries with id 0 carry no text, and they do not appear in
    // the event list either.
    EXPECT_EQ(window.menu, (std::vector<unsigned>{0, kIdmAboutBox, 0, 101, 102}));
    EXPECT_EQ(window.menuTexts,
              (std::vector<std::string>{kStringAboutBox, "Sa&ve Registers", "&Load Registers"}));
    ASSERT_EQ(window.toolTips.size(), static_cast<std::size_t>(kRegisterCount));
    // Offsets in upper-case hex without leading zeros.
    EXPECT_EQ(window.toolTips[33], "0xAC = Decoder Miscellaneous Control - Odd Field");
    EXPECT_EQ(window.toolTips[44], "0x104 = Interrupt Mask");
}

// The check for the register window comes before everything else: no flag is pushed, no menu or
// timer is set up and no register is touched. The dialog ends with 0, whereas the close command
// ends it with 1.
TEST_F(DialogSessionTest, WithoutARegisterWindowOnlyTheFatalBoxShows) {
    g_pRegBase = nullptr;
    EXPECT_FALSE(session.OnInitDialog());
    EXPECT_EQ(events, (std::vector<std::string>{"box Fatal Error", "end 0"}));
    ASSERT_EQ(panel.boxes.size(), 1U);
    EXPECT_EQ(panel.boxes[0].text,
              "Could not connect to Vardex Driver.\nApplication must terminate");
    EXPECT_EQ(panel.boxes[0].type, kMbOk | kMbIconHand);
    EXPECT_TRUE(fake_registers::Log().empty());
}

// The about text decides for the whole block of menu items: without it Save and Load are not added
// either, though the start-up still succeeds.
TEST_F(DialogSessionTest, AnEmptyAboutStringAddsNoMenuItems) {
    window.about.clear();
    ASSERT_TRUE(session.OnInitDialog());
    EXPECT_TRUE(window.menu.empty());
}

struct SysCommandCase {
    const char* name;
    unsigned command;
    bool handled;
    std::vector<std::string> events;  // after the start-up's
    std::size_t fileDialogs;
};

class SysCommandTest : public DialogSessionTest,
                       public testing::WithParamInterface<SysCommandCase> {};

TEST_P(SysCommandTest, Dispatches) {
    const SysCommandCase& c = GetParam();
    ASSERT_TRUE(session.OnInitDialog());
    // Drops the start-up's entries, so that each case lists only what its own command caused.
    events.clear();
    files.answers.push_back(std::nullopt);  // a file dialog is cancelled
    EXPECT_EQ(session.OnSysCommand(c.command), c.handled);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(files.requests.size(), c.fileDialogs);
}

// With the low bits set the about id 0x10 arrives as 0x13 and must still be recognised. A false
// result, as for minimize and the unknown command, comes with no event and no file dialog.
INSTANTIATE_TEST_SUITE_P(
    Commands, SysCommandTest,
    testing::Values(
        SysCommandCase{
            "about", kIdmAboutBox, true, {"about"},
               0
},
        // The low four bits are the platform's.
        SysCommandCase{"aboutWithLowBits", kIdmAboutBox | 0x3, true, {"about"}, 0},
        SysCommandCase{"save", kIdmSaveRegisters, true, {}, 1},
        SysCommandCase{"load", kIdmLoadRegisters, true, {}, 1},
        SysCommandCase{"close", kScClose, true, {"timer stop", "end 1"}, 0},
        SysCommandCase{"minimize", kScMinimize, false, {}, 0},
        SysCommandCase{"unknown", 0x0020, false, {}, 0}),
    [](const testing::TestParamInfo<SysCommandCase>& info) { return info.param.name; });

// The menu ids 101 and 102 are 0x65 and 0x66, and clearing the low four bits would turn both into
// 0x60. These two commands must therefore be compared by their full value, or Save and Load could
// not be told apart.
TEST_F(DialogSessionTest, SaveAndLoadGoToTheirCommands) {
    ASSERT_TRUE(session.OnInitDialog());
    files.answers.push_back(std::nullopt);
    files.answers.push_back(std::nullopt);
    session.OnSysCommand(kIdmSaveRegisters);
    session.OnSysCommand(kIdmLoadRegisters);
    ASSERT_EQ(files.requests.size(), 2U);
    EXPECT_TRUE(files.requests[0].save);
    EXPECT_FALSE(files.requests[1].save);
}

TEST_F(DialogSessionTest, ATickWhileAWriteButtonIsHeldWaitsForTheRelease) {
    ASSERT_TRUE(session.OnInitDialog());
    fake_registers::ClearLog();

    EXPECT_TRUE(session.OnTimer(kRefreshTimerId));
    EXPECT_EQ(Reads(), static_cast<std::size_t>(kRegisterCount));
    fake_registers::ClearLog();

    session.HoldRefresh();
    // A held tick still returns true, since the timer is the session's own; it is noted as owed
    // and reads nothing.
    EXPECT_TRUE(session.OnTimer(kRefreshTimerId));
    EXPECT_TRUE(session.OnTimer(kRefreshTimerId));
    EXPECT_EQ(Reads(), 0U);
    // One tick is owed, however many came.
    EXPECT_TRUE(session.ReleaseRefresh());
    EXPECT_FALSE(session.ReleaseRefresh());
    // ReleaseRefresh only reports the owed tick and clears it. The reads counted below make one
    // refresh, all from this call, so whoever releases the button has to run the tick.
    session.OnTimer(kRefreshTimerId);
    EXPECT_EQ(Reads(), static_cast<std::size_t>(kRegisterCount));

    // A press and release with no tick between owes none.
    session.HoldRefresh();
    EXPECT_FALSE(session.ReleaseRefresh());
}

// A timer id that is not the refresh timer's gives false and causes no register access, which
// leaves the caller free to handle it.
TEST_F(DialogSessionTest, OtherTimersAreNotTheSessions) {
    ASSERT_TRUE(session.OnInitDialog());
    fake_registers::ClearLog();
    EXPECT_FALSE(session.OnTimer(7));
    EXPECT_TRUE(fake_registers::Log().empty());
}

TEST_F(DialogSessionTest, TheButtonsAndTheCheckBoxReachThePanel) {
    ASSERT_TRUE(session.OnInitDialog());
    fake_registers::ClearLog();
    session.OnWriteAll();
    EXPECT_EQ(fake_registers::Writes().size(), 58U);

    fake_registers::ClearLog();
    // The mask write goes ahead here with the panel's boxes answered Yes. The field's text is read
    // as hexadecimal, so "0000003c" is stored as 0x3C, and only that one register is written.
    panel.answer = kIdYes;
    panel.fields[kInterruptMaskFieldId] = "0000003c";
    session.OnWriteMask();
    ASSERT_EQ(fake_registers::Writes().size(), 1U);
    EXPECT_EQ(fake_registers::Writes()[0].value, 0x3CU);

    // The start-up left the flag at 1, so one click turns it to 0, and the check box follows.
    session.OnWriteOnEntryClicked();
    EXPECT_EQ(session.WriteOnEntry(), 0);
    EXPECT_EQ(panel.checkBox, 0);
}

// Field 2010 belongs to row 10 of g_RegTable. Leaving it parses "7f" as 0x7F into that row and
// clears the focused field to 0. The write that follows covers all 58 registers, not just the
// edited one.
TEST_F(DialogSessionTest, AFieldLeftCommitsUnderTheWriteOnEntryFlag) {
    ASSERT_TRUE(session.OnInitDialog());
    fake_registers::ClearLog();
    session.OnFieldFocus(2010);
    EXPECT_EQ(g_nFocusedField, 2010);
    panel.fields[2010] = "7f";
    session.OnFieldLeft(2010);
    EXPECT_EQ(g_nFocusedField, 0);
    EXPECT_EQ(g_RegTable[10].value, 0x7FU);
    // The flag is on after the start-up: the commit writes every bulk register.
    EXPECT_EQ(fake_registers::Writes().size(), 58U);
}

// The suffix is kept apart from the caption it follows. A new caption from Save still gets " @
// bench-7", a new suffix replaces the old one instead of adding to it, and an empty suffix brings
// back the bare caption.
TEST_F(DialogSessionTest, TheCaptionSuffixFollowsEveryCaption) {
    ASSERT_TRUE(session.OnInitDialog());
    session.SetCaptionSuffix(" @ bench-7");
    EXPECT_EQ(files.captions.back(), "Vardex/Vorlan Registers @ bench-7");

    test_support::TempFolder folder;
    const std::string path = (folder.path() / "snap.rgf").string();
    files.answers.push_back(path);
    session.OnSysCommand(kIdmSaveRegisters);
    EXPECT_EQ(files.captions.back(), "File: snap.rgf @ bench-7");

    session.SetCaptionSuffix(" (disconnected)");
    EXPECT_EQ(files.captions.back(), "File: snap.rgf (disconnected)");
    session.SetCaptionSuffix("");
    EXPECT_EQ(files.captions.back(), "File: snap.rgf");
}

TEST_F(DialogSessionTest, ATickHookMaySkipTheRefresh) {
    ASSERT_TRUE(session.OnInitDialog());
    fake_registers::ClearLog();
    bool connected = false;
    int hookRuns = 0;
    // The hook runs ahead of the refresh on each of the two ticks, and its result decides whether
    // the registers are read. It captures connected by reference, so the change between the ticks
    // takes effect.
    session.SetTickHook([&](DialogSession&) {
        ++hookRuns;
        return connected;
    });
    session.OnTimer(kRefreshTimerId);
    EXPECT_EQ(Reads(), 0U);
    connected = true;
    session.OnTimer(kRefreshTimerId);
    EXPECT_EQ(Reads(), static_cast<std::size_t>(kRegisterCount));
    EXPECT_EQ(hookRuns, 2);
}

// The outer tick is still inside its hook when the box delivers two more. Those must return before
// they reach the hook, otherwise each would open another box and nest without end. So boxes stays
// at 1, and the single refresh counted is the outer tick's, made after Retry.
TEST_F(DialogSessionTest, TicksWhileABoxFromATickIsOpenDoNothing) {
    ASSERT_TRUE(session.OnInitDialog());
    fake_registers::ClearLog();
    int boxes = 0;
    session.SetTickHook([&](DialogSession& s) {
        ++boxes;
        return s.TickMessageBox("Lost the chip.", "Vardex/Vorlan Registers",
                                kMbRetryCancel | kMbIconExclamation) == kIdRetry;
    });
    // The box's own message loop delivers two more ticks before it is answered.
    panel.whileBoxOpen = [&] {
        session.OnTimer(kRefreshTimerId);
        session.OnTimer(kRefreshTimerId);
    };
    panel.answer = kIdRetry;
    session.OnTimer(kRefreshTimerId);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(Reads(), static_cast<std::size_t>(kRegisterCount));
    ASSERT_EQ(panel.boxes.size(), 1U);
    EXPECT_EQ(panel.boxes[0].type, kMbRetryCancel | kMbIconExclamation);

    // Answered: the next tick asks again.
    panel.whileBoxOpen = nullptr;
    // Cancel makes the hook return false, so this tick reads nothing. The hook running a second
    // time shows that the block on ticks was lifted once the first box was answered.
    panel.answer = kIdCancel;
    fake_registers::ClearLog();
    session.OnTimer(kRefreshTimerId);
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(Reads(), 0U);
}

// The timer is stopped here without a close command, so a window destroyed by another route does
// not leave it running.
TEST_F(DialogSessionTest, DestroyingTheWindowStopsTheTimer) {
    ASSERT_TRUE(session.OnInitDialog());
    session.OnDestroy();
    EXPECT_EQ(panel.timerCalls.back(), "stop 0");
}

// Both dialogs: a page that went away under a refresh is said once, and the dialog ends with
// the status of a missing register window instead of showing zeros as the chip's values.
TEST_F(DialogSessionTest, APageLostUnderARefreshEndsTheDialogWithItsBox) {
    ASSERT_TRUE(session.OnInitDialog());
    events.clear();
    session.OnTimer(kRefreshTimerId);
    // The start-up logged field 2000, but this refresh does not: a field's text is not set again
    // when a refresh brings nothing new.
    EXPECT_TRUE(events.empty()) << "nothing but the refresh while the page holds";
    // Noting the loss shows nothing by itself; the next tick reports it. The timer is stopped
    // before the box opens, so it sends no further ticks while the box waits for its answer.
    NoteRegisterWindowLost();
    session.OnTimer(kRefreshTimerId);
    EXPECT_EQ(events,
              (std::vector<std::string>{"timer stop", "box Register Window Lost", "end 0"}));
    ASSERT_EQ(panel.boxes.size(), 1U);
    EXPECT_TRUE(panel.boxes[0].text.starts_with("The register window")) << panel.boxes[0].text;
    EXPECT_EQ(panel.boxes[0].type, kMbOk | kMbIconHand);
    // The exit status is taken after the dialog has ended and must be the one for a missing
    // window, although g_pRegBase was set at the start.
    EXPECT_EQ(DialogRunExitStatus(), kExitNoRegisterWindow);
}

}  // namespace
