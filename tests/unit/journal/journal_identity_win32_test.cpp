// The journal on Windows for a user whose folder is named outside the code page: where it
// goes, and that what is written there is read back.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "journal/journal.h"
#include "journal/journal_file.h"
#include "registers/wide_text_win32.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// DefaultJournalPath reads LOCALAPPDATA, so the test points that variable at a folder of its own
// and checks each step: the path that comes back, the folder made from it, and the name the file
// system then knows it by.
TEST(JournalPlace, AUsersFolderOutsideTheCodePageIsTheOneUsed) {
    test_support::TempFolder folder;
    // U+0141 and U+8A66 stand side by side because no single-byte code page holds both; a path
    // that passes through one loses a character and the comparisons below fail.
    const std::wstring local = folder.path().wstring() + L"\\\u0141ukasz-\u8A66\\AppData\\Local";
    wchar_t saved[32768] = L"";
    const DWORD savedLength = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, 32768);
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str()));

    std::string error;
    const std::optional<fs::path> journal = journal::DefaultJournalPath(&error);
    ASSERT_TRUE(journal.has_value()) << error;
    EXPECT_EQ(WidePath(*journal), local + L"\\vardex-regtool\\journal.jsonl");
    ASSERT_TRUE(journal::MakeJournalFolder(*journal, &error)) << error;
    // The wide call asks for the exact UTF-16 name, so a folder made under a garbled spelling is
    // not found here, even if MakeJournalFolder reported success.
    const DWORD attributes = GetFileAttributesW((local + L"\\vardex-regtool").c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "the folder was made under another name";

    // A null value removes the variable, which is the state to go back to when the first call
    // found none and returned 0.
    SetEnvironmentVariableW(L"LOCALAPPDATA", savedLength != 0 ? saved : nullptr);
}

TEST(JournalPlace, AJournalNamedOutsideTheCodePageIsReadBack) {
    test_support::TempFolder folder;
    // Latin-1 and beyond: the one a byte-by-byte widening got right by chance, and the rest.
    for (const char* name : {"Jos\xC3\xA9.jsonl", "\xC5\x81ukasz-\xE8\xA9\xA6.jsonl"}) {
        // The folder is turned into UTF-8 first so that it and the name, already UTF-8 bytes, join
        // as narrow text in one encoding.
        const fs::path path = fs::path(Utf8FromWide(folder.path().wstring())) / name;
        journal::Writer writer(path);
        journal::Entry entry;
        entry.timeMs = 1'798'950'642'123;
        entry.user = "ana";
        entry.program = "vardex-regs";
        entry.window = "file:page";
        entry.source = "write";
        entry.stores.push_back({0x028, "BRIGHT", 0x80, 0x40});
        std::string error;
        ASSERT_TRUE(writer.Append(entry, &error)) << name << ": " << error;
        journal::ReadReport report;
        int seen = 0;
        EXPECT_TRUE(journal::VisitNewestFirst(
            path,
            [&seen](const journal::Entry&) {
                ++seen;
                return true;
            },
            report))
            << report.error;
        EXPECT_EQ(seen, 1) << name;
        // The test never sets seq itself: the number the entry holds after Append must be the one
        // found again in the file.
        EXPECT_EQ(journal::LastSeq(path), entry.seq) << name;
    }
}

}  // namespace
