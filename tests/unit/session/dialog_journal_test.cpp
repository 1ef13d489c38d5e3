// The dialog's journal on the session and the recording fake: entries of the dialog's
// stores, and a journal that cannot be written told once, at a tick, never in the middle of
// the event that stored.
#include "session/dialog_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/journal_file.h"
#include "panel/message_box_types.h"
#include "registers/register_catalogue.h"
#include "registers/register_window.h"
#include "tests/support/fake_dialog_window.h"
#include "tests/support/fake_file_host.h"
#include "tests/support/fake_panel_host.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Setting g_pRegBase to this address is what lets OnInitDialog succeed; with a null pointer it
// returns false.
std::uint8_t g_page[kRegisterWindowSize];

// Members are built in the order they are declared and destroyed in reverse. The events list must
// therefore precede the window that refers to it, and the three hosts must precede the session
// that is built on them.
class DialogJournalTest : public testing::Test {
  protected:
    void SetUp() override {
        test_support::ResetAllForTest();
        g_pRegBase = g_page;
        panel.writeOnEntry = 1;
    }
    void TearDown() override { test_support::ResetAllForTest(); }

    journal::JournalOptions Journal(const fs::path& path) {
        journal::JournalOptions options;
        options.file = path.string();
        return options;
    }

    const test_support::TempFolder folder;
    std::vector<std::string> events;
    FakePanelHost panel;
    FakeFileHost files;
    FakeDialogWindow window{events};
    DialogSession session{panel, files, window};
};

TEST_F(DialogJournalTest, EveryStoreOfTheDialogIsAnEntryOfItsWindow) {
    const fs::path path = folder / "journal.jsonl";
    // The journal is a local of the test body, so it is gone before the fixture's session is
    // destroyed. The last argument is the name that comes back as the entry's window.
    DialogJournal journal(session, Journal(path), "pci:0000:03:00.0");
    ASSERT_TRUE(session.OnInitDialog());
    session.OnWriteAll();
    session.OnWriteAll();

    std::vector<journal::Entry> entries;
    journal::ReadReport report;
    ASSERT_TRUE(journal::VisitNewestFirst(
        path,
        [&](const journal::Entry& entry) {
            entries.push_back(entry);
            return true;
        },
        report));
    // Two clicks make two entries, each holding all 58 stores of its click. The reads of the
    // start-up add no entry.
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].program, "vardex-regtool");
    EXPECT_EQ(entries[0].window, "pci:0000:03:00.0");
    EXPECT_EQ(entries[0].source, "write-all");
    // The start-up refresh read every register: the old values are known.
    EXPECT_EQ(entries[0].stores.size(), 58U);
    EXPECT_TRUE(entries[0].stores[0].oldValue.has_value());
    EXPECT_TRUE(panel.boxes.empty());
}

TEST_F(DialogJournalTest, AJournalThatCannotBeWrittenIsToldOnceAtTheNextTick) {
    // A folder standing at the journal's path cannot be opened as a file for writing, whatever
    // rights the account running the test has.
    const fs::path blocked = folder / "a-folder";
    fs::create_directories(blocked);
    DialogJournal journal(session, Journal(blocked), "pci:0000:03:00.0");
    ASSERT_TRUE(session.OnInitDialog());
    fake_registers::ClearLog();

    session.OnWriteAll();
    EXPECT_TRUE(panel.boxes.empty()) << "no box in the middle of the click";
    EXPECT_EQ(fake_registers::Writes().size(), 58U) << "the stores were made";
    // The first tick after the failed write shows the box. The second click fails to journal as
    // well, yet the two ticks after it add no box, so the count stays at one.
    session.OnTimer(kRefreshTimerId);
    session.OnWriteAll();
    session.OnTimer(kRefreshTimerId);
    session.OnTimer(kRefreshTimerId);

    ASSERT_EQ(panel.boxes.size(), 1U);
    EXPECT_EQ(panel.boxes[0].caption, kJournalCaption);
    EXPECT_NE(panel.boxes[0].text.find(blocked.string()), std::string::npos) << panel.boxes[0].text;
    EXPECT_EQ(panel.boxes[0].type, kMbOk | kMbIconExclamation);
    // Both clicks reached the registers, 58 + 58 = 116 writes: a failing journal does not hold
    // back the stores.
    EXPECT_EQ(fake_registers::Writes().size(), 116U);
}

TEST_F(DialogJournalTest, NoJournalWritesNothingAndSaysNothing) {
    journal::JournalOptions off;
    // With the journal off, Path() is empty and the temporary folder stays empty after a write and
    // a tick.
    off.off = true;
    DialogJournal journal(session, off, "pci:0000:03:00.0");
    ASSERT_TRUE(session.OnInitDialog());
    session.OnWriteAll();
    session.OnTimer(kRefreshTimerId);
    EXPECT_TRUE(panel.boxes.empty());
    EXPECT_EQ(journal.Path(), "");
    EXPECT_TRUE(test_support::Listing(folder.path()).empty());
}

}  // namespace
