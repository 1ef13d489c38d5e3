// Where the journal goes on Windows, for a user whose folder is named outside the code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "journal/journal.h"
#include "registers/wide_text_win32.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(JournalPlace, AUsersFolderOutsideTheCodePageIsTheOneUsed) {
    test_support::TempFolder folder;
    const std::wstring local = folder.path().wstring() + L"\\\u0141ukasz-\u8A66\\AppData\\Local";
    wchar_t saved[32768] = L"";
    const DWORD savedLength = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, 32768);
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str()));

    std::string error;
    const std::optional<fs::path> journal = journal::DefaultJournalPath(&error);
    ASSERT_TRUE(journal.has_value()) << error;
    EXPECT_EQ(WidePath(*journal), local + L"\\vardex-regtool\\journal.jsonl");
    ASSERT_TRUE(journal::MakeJournalFolder(*journal, &error)) << error;
    const DWORD attributes = GetFileAttributesW((local + L"\\vardex-regtool").c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "the folder was made under another name";

    SetEnvironmentVariableW(L"LOCALAPPDATA", savedLength != 0 ? saved : nullptr);
}

}  // namespace
