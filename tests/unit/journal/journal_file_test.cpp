// The journal file on every platform: numbers, torn lines, other schemas, entries too large,
// reading from the end, and a rotation.
#include "journal/journal_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/unit/journal/journal_file_support.h"

namespace {

namespace fs = std::filesystem;
using journal::Entry;
using journal_test::Lines;
using journal_test::MakeEntry;
using journal_test::NewestFirst;
using journal_test::SeqsOf;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// Append writes the number it gave back into the caller's entry, which is how the loop can check
// it.
TEST(JournalFile, EntriesGetTheNextNumberAndOneLineEach) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
    {
        journal::Writer writer(path);
        for (int i = 0; i < 3; ++i) {
            Entry entry = MakeEntry(2);
            std::string error;
            // On success the number is set in entry: i = 0 gives 1, i = 2 gives 3.
            ASSERT_TRUE(writer.Append(entry, &error)) << error;
            EXPECT_EQ(entry.seq, static_cast<std::uint64_t>(i + 1));
        }
    }
    // A later program goes on from the file, not from 1.
    journal::Writer later(path);
    Entry entry = MakeEntry(1);
    ASSERT_TRUE(later.Append(entry, nullptr));
    EXPECT_EQ(entry.seq, 4U);
    EXPECT_EQ(SeqsOf({path}), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    // LastSeq has to agree with what reading every line gives.
    EXPECT_EQ(journal::LastSeq(path), 4U);
}

// Covers both sides of a crash in mid-write: reading must keep the whole entries, and the next
// append must not be glued to the torn text.
TEST(JournalFile, ATornLastLineIsSkippedWithItsLineNumberAndEndedByTheNextEntry) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
    Entry first = MakeEntry(1);
    first.seq = 1;
    const std::string whole = journal::FormatEntry(first);
    WriteBytes(path, "\n" + whole + whole.substr(0, 30));  // an empty line, then a crash

    journal::ReadReport report;
    ASSERT_EQ(NewestFirst(path, report).size(), 1U);
    ASSERT_EQ(report.warnings.size(), 1U);
    EXPECT_NE(report.warnings[0].find("line 3"), std::string::npos) << report.warnings[0];
    EXPECT_NE(report.warnings[0].find("torn"), std::string::npos) << report.warnings[0];

    journal::Writer writer(path);
    Entry next = MakeEntry(1);
    ASSERT_TRUE(writer.Append(next, nullptr));
    // The number follows the last readable entry, 1, and the torn line uses none up.
    EXPECT_EQ(next.seq, 2U);
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[2], whole.substr(0, 30));
    Entry back;
    EXPECT_EQ(journal::ParseEntry(lines[3], back), journal::ParseStatus::kOk);
}

TEST(JournalFile, AJournalOfAnotherSchemaIsRefusedByName) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
    Entry entry = MakeEntry(1);
    entry.seq = 1;
    std::string line = journal::FormatEntry(entry);
    // Nine characters, the length of "journal/1", are exchanged for nine others. The line stays
    // valid JSON and only the version differs.
    line.replace(line.find("journal/1"), 9, "journal/7");
    WriteBytes(path, line);
    journal::ReadReport report;
    EXPECT_FALSE(journal::VisitNewestFirst(
        path, [](const Entry&) { return true; }, report));
    EXPECT_NE(report.error.find("vardex-journal/7"), std::string::npos) << report.error;
    EXPECT_NE(report.error.find("line 1"), std::string::npos) << report.error;
    // Nor is an entry of this schema put after it.
    journal::Writer writer(path);
    Entry next = MakeEntry(1);
    std::string error;
    EXPECT_FALSE(writer.Append(next, &error));
    EXPECT_NE(error.find("vardex-journal/7"), std::string::npos) << error;
    // Byte for byte the same: a refused append adds nothing, not even a newline.
    EXPECT_EQ(ReadBytes(path), line);
}

TEST(JournalFile, AnEntryTooLargeForOneWriteIsRefusedWhole) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
    journal::Writer writer(path);
    Entry small = MakeEntry(1);
    ASSERT_TRUE(writer.Append(small, nullptr));
    Entry large = MakeEntry(1);
    // The detail alone fills the limit, so with the other fields and the JSON around it the entry
    // is certain to be over.
    large.detail.assign(journal::kMaxEntryBytes, 'x');
    std::string error;
    EXPECT_FALSE(writer.Append(large, &error));
    EXPECT_NE(error.find("larger"), std::string::npos) << error;
    // Only the small entry is there; nothing of the large one was cut to fit.
    EXPECT_EQ(Lines(path).size(), 1U);
}

TEST(JournalFile, ReadsTheNewestEntriesFromTheEndOfABigJournal) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
    std::string text;
    std::uint64_t seq = 0;
    // 2 MiB of text, so that the end of the file is only a small part of it.
    while (text.size() < 2 * 1024 * 1024) {
        Entry entry = MakeEntry(61);
        entry.seq = ++seq;
        text += journal::FormatEntry(entry);
        if (seq == 3) {
            text += "damaged\n";  // far from the end: never read for the newest
        }
    }
    WriteBytes(path, text);
    std::vector<std::uint64_t> newest;
    journal::ReadReport report;
    // The visitor returns true to go on. On the third entry size() < 3 is false and the walk ends,
    // so the damaged line near the start is never reached and no warning appears. Stopping early
    // still counts as success.
    ASSERT_TRUE(journal::VisitNewestFirst(
        path,
        [&](const Entry& entry) {
            newest.push_back(entry.seq);
            return newest.size() < 3;
        },
        report));
    EXPECT_EQ(newest, (std::vector<std::uint64_t>{seq, seq - 1, seq - 2}));
    EXPECT_TRUE(report.warnings.empty());
    // Reading all of it finds the damaged line and names it.
    report = {};
    // The count equals seq, since the damaged line is no entry.
    EXPECT_EQ(NewestFirst(path, report).size(), seq);
    ASSERT_EQ(report.warnings.size(), 1U);
    EXPECT_NE(report.warnings[0].find("line 4"), std::string::npos) << report.warnings[0];
}

TEST(JournalFile, ARotationKeepsOneOldGenerationAndTheNumbersGoOn) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
    std::string start;
    std::uint64_t seq = 0;
    // 40 stores need more than 2048 bytes, so the first append below already rotates and all three
    // entries land in the new file.
    while (start.size() < journal::kRotateBytes - 2048) {
        Entry entry = MakeEntry(40);
        entry.seq = ++seq;
        start += journal::FormatEntry(entry);
    }
    WriteBytes(path, start);
    // Puts a file where the rotation will move the journal. It must be overwritten, neither
    // blocking the move nor being kept as a further generation.
    WriteBytes(journal::RotatedPath(path), "an older generation, replaced\n");
    journal::Writer writer(path);
    for (int i = 0; i < 3; ++i) {
        Entry entry = MakeEntry(40);
        std::string error;
        ASSERT_TRUE(writer.Append(entry, &error)) << error;
        // The first of these numbers cannot come from the new file, which is empty then; it
        // follows the last entry of the file just moved away.
        EXPECT_EQ(entry.seq, seq + 1 + static_cast<std::uint64_t>(i));
    }
    // The old journal is moved as a whole, with nothing added or lost.
    EXPECT_EQ(ReadBytes(journal::RotatedPath(path)), start);
    EXPECT_EQ(SeqsOf({path}), (std::vector<std::uint64_t>{seq + 1, seq + 2, seq + 3}));
    // The 1 goes before the extension, or at the end of a name that has none.
    EXPECT_EQ(journal::RotatedPath(path).filename(), "journal.1.jsonl");
    EXPECT_EQ(journal::RotatedPath(folder / "journal").filename(), "journal.1");
}

}  // namespace
