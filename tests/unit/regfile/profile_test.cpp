/*
 * Checks how INI-style text is read, changed and saved through the profile functions, on real
 * files in a temporary folder and on documents held in memory. Table-driven suites take their
 * cases from kReadCases, kWriteCases and kSetManyCases, while single tests cover failures and
 * refusals. File tests put down exact bytes, make the call, then compare the bytes left on disk,
 * so line ends and untouched lines count as much as the value. Document tests go from Parse
 * through Set or SetMany to Text and need no folder. Error texts are part of what is checked,
 * since callers get the reason for a failure only through the error string.
 */
#include "regfile/profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "regfile/atomic_file.h"
#include "tests/support/new_file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/regfile/profile_cases.h"

namespace {

namespace fs = std::filesystem;
using regfile_test::kReadCases;
using regfile_test::kWriteCases;
using regfile_test::ReadCase;
using regfile_test::WriteCase;
using test_support::Listing;
using test_support::NewFileText;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// ---- Reading -------------------------------------------------------------------------------

class ProfileReadTest : public testing::TestWithParam<ReadCase> {};

// The key, section, default and size all come from the case, and the file is written anew for each
// one, so a failing case points to one reading rule.
TEST_P(ProfileReadTest, GetString) {
    const ReadCase& c = GetParam();
    TempFolder folder;
    const fs::path path = folder / "file.ini";
    WriteBytes(path, c.file);
    EXPECT_EQ(profile::GetString(c.section, c.key, c.defaultValue, c.size, path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, ProfileReadTest, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             // GoogleTest builds the test's name from this string, so a case name
                             // must be unique in its table and hold only letters, digits and
                             // underscores.
                             return std::string(info.param.name);
                         });

TEST(ProfileRead, FileThatCannotBeReadGivesDefault) {
    TempFolder folder;
    EXPECT_EQ(profile::GetString("S", "k", "dflt", 16, folder / "missing.ini"), "dflt");
    // A folder does exist under its name, so this takes another path than the missing file: a
    // check for existence alone would let it through.
    fs::create_directory(folder / "folder.ini");
    EXPECT_EQ(profile::GetString("S", "k", "dflt", 16, folder / "folder.ini"), "dflt");
}

TEST(ProfileRead, DocumentReadReportsWhyAFileCannotBeRead) {
    TempFolder folder;
    std::string error;
    // The reason is compared in full, because a caller of Read can tell a missing file from an
    // unreadable one only by this text.
    EXPECT_FALSE(profile::Document::Read(folder / "missing.ini", &error));
    EXPECT_EQ(error, "No such file or directory");
    fs::create_directory(folder / "folder.ini");
    EXPECT_FALSE(profile::Document::Read(folder / "folder.ini", &error));
    EXPECT_EQ(error, "Is a directory");
    // For a writer a missing file is the start of a new one; a folder is still no file.
    EXPECT_TRUE(profile::Document::ReadForUpdate(folder / "missing.ini"));
    EXPECT_FALSE(profile::Document::ReadForUpdate(folder / "folder.ini"));
}

// ---- Writing -------------------------------------------------------------------------------

class ProfileWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWriteTest, WriteString) {
    const WriteCase& c = GetParam();
    TempFolder folder;
    const fs::path path = folder / "file.ini";
    // A case without before text starts with no file at all, which is not the same as an empty
    // one: WriteString then has to create it.
    if (c.before) {
        WriteBytes(path, *c.before);
    }
    std::string error;
    // A failed write ends the case here, with the reason in the output, as the comparisons below
    // would only repeat the failure.
    ASSERT_TRUE(profile::WriteString(c.section, c.key, c.value, path, &error)) << error;
    // A file without a line end of its own gets the platform's.
    const bool ownLineEnds =
        c.before && std::string_view(*c.before).find_first_of("\r\n") != std::string_view::npos;
    EXPECT_EQ(ReadBytes(path), ownLineEnds ? std::string(c.after) : NewFileText(c.after));
    // The value must come back through the reader under the same names. The default "d" shows up
    // if the key is not found, and the size of 16 means that a case's value has to be short enough
    // to be read back whole.
    EXPECT_EQ(profile::GetString(c.section, c.key, "d", 16, path), c.value);
    // The target must be the one name in the folder, so a temporary file left behind by the save
    // fails the case.
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"file.ini"});
}

INSTANTIATE_TEST_SUITE_P(Rules, ProfileWriteTest, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& info) {
                             return std::string(info.param.name);
                         });

// The same reasons on every platform, so the messages read alike.
TEST(ProfileFile, FolderAsFileAndMissingFolderAreRefused) {
    TempFolder folder;
    fs::create_directory(folder / "file.ini");
    std::string error;
    // Here the target itself is a folder. In the second call below the parent folder is missing,
    // and the write has to fail rather than create it.
    EXPECT_FALSE(profile::WriteString("S", "k", "v", folder / "file.ini", &error));
    EXPECT_EQ(error, "Is a directory");
    EXPECT_FALSE(profile::WriteString("S", "k", "v", folder / "none" / "file.ini", &error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST(ProfileDocument, ManyKeysSetThenOneText) {
    // Traced: a=1 is new and goes after b=old, the last key of [S]. Then "s" and "B" match [S] and
    // b without regard to case, so the value becomes 2 while the file's own spelling stays. T does
    // not exist, so its section line and c=3 go at the end. The comment line is untouched.
    profile::Document document = profile::Document::Parse("; mine\n[S]\nb=old\n");
    EXPECT_TRUE(document.Set("S", "a", "1"));
    EXPECT_TRUE(document.Set("s", "B", "2"));
    EXPECT_TRUE(document.Set("T", "c", "3"));
    EXPECT_EQ(document.Text(), "; mine\n[S]\nb=2\na=1\n[T]\nc=3\n");
}

// Setting many keys in one pass must give what setting them one at a time gives, also for
// names whose lines do not read back as written (a comment, blanks, a byte-order mark).
struct SetManyCase {
    const char* name;
    const char* text;
    const char* section;
    // The order matters, as a later entry for the same key replaces an earlier one. The views
    // point into string literals, so they stay valid when the case is copied.
    std::vector<std::pair<std::string_view, std::string_view>> entries;
};

// clang-format off
const SetManyCase kSetManyCases[] = {
    {"NewFile",            "",                                  "S",  {{"a", "1"}, {"b", "2"}}},
    {"NewSectionAfterText","x\r\n[T]\r\nb=2",                    "S",  {{"a", "1"}, {"b", "2"}}},
    {"ReplaceAndAdd",      "[S]\na=0\n; c\n\nb=0\n\n[T]\na=9\n",  "S",  {{"c", "3"}, {"b", "2"}, {"A", "1"}}},
    {"SameKeyTwice",       "[S]\nk=0\n",                         "S",  {{"n", "1"}, {"K", "2"}, {"N", "3"}, {"k", "4"}}},
    {"DuplicateInFile",    "[S]\nk=0\nk=1\n",                    "s",  {{"k", "2"}}},
    {"OnlyFirstBlock",     "[S]\na=0\n[T]\n[S]\nb=0\n",            "S",  {{"b", "1"}, {"a", "2"}}},
    {"UnendedLastKey",     "[S]\r\na=0",                          "S",  {{"b", "1"}, {"c", "2"}}},
    {"CrOnly",             "[S]\ra=0\r\r",                        "S",  {{"a", "1"}, {"b", "2"}}},
    {"EmptyBlock",         "[S]\n\n[T]\n",                        "S",  {{"a", "1"}, {"b", "2"}}},
    {"CommentKey",         "[S]\na=0\n",                          "S",  {{";c", "1"}, {"d", "2"}, {";c", "3"}}},
    {"BlankInKey",         "[S]\na=0\n",                          "S",  {{" k", "1"}, {"k ", "2"}, {"e", "3"}}},
    {"SectionLikeKey",     "[S]\na=0\n",                          "S",  {{"[x", "1"}, {"b", "2"}}},
    {"ByteOrderMarkKey",   "[S]\n",                               "S",  {{"\xEF\xBB\xBFk", "1"}, {"k", "2"}}},
    {"BlankInSection",     "[S]\na=0\n",                          " S", {{"a", "1"}, {"b", "2"}}},
};
// clang-format on

class SetManyTest : public testing::TestWithParam<SetManyCase> {};

// The expected text is not in the table: single Set calls on a second copy of the same document
// produce it. For SameKeyTwice, n=1 is added, K=2 replaces k=0, N=3 replaces n=1 and k=4 replaces
// 2, so both ways must end with k=4 and n=3 under [S]. A change to Set therefore moves the
// expectation for SetMany along with it.
TEST_P(SetManyTest, GivesWhatSettingOneAtATimeGives) {
    const SetManyCase& c = GetParam();
    profile::Document oneByOne = profile::Document::Parse(c.text);
    for (const auto& [key, value] : c.entries) {
        // An entry that Set refuses would end the case, so the table can hold odd names but none
        // that are invalid.
        ASSERT_TRUE(oneByOne.Set(c.section, key, value));
    }
    profile::Document batch = profile::Document::Parse(c.text);
    ASSERT_TRUE(batch.SetMany(c.section, c.entries));
    EXPECT_EQ(batch.Text(), oneByOne.Text());
}

INSTANTIATE_TEST_SUITE_P(Cases, SetManyTest, testing::ValuesIn(kSetManyCases),
                         [](const testing::TestParamInfo<SetManyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ProfileDocument, SetManyWithOneBadEntryChangesNothing) {
    const std::string before = "[S]\nk=1\n";
    profile::Document document = profile::Document::Parse(before);
    const std::pair<std::string_view, std::string_view> entries[] = {
        {"k", "2"  },
        {"j", "3\n"}
    };
    // The first entry is valid and the second has a line end in its value. Had the entries been
    // applied one after another with the check made on the way, k=2 would remain in the text, so
    // all of them must be checked before the first change.
    EXPECT_FALSE(document.SetMany("S", entries));
    EXPECT_EQ(document.Text(), before);
}

// The text holds one example of each rule. k=0 stands before any section and is skipped, as are
// the comment and "stray", which has no equals sign. Blanks and the quotes around 'x y' are
// removed. A=2 is visited although a came before it, and =3 is visited with an empty name. The
// blank line does not end the block, but [T] does, so c=5 in the second [S] is not reached.
TEST(ProfileDocument, ForEachKeyVisitsTheFirstBlockInOrder) {
    const profile::Document document = profile::Document::Parse(
        "k=0\n[S]\n a = 'x y' \n; c=1\nstray\n\nA=2\n=3\n[T]\nb=4\n[S]\nc=5\n");
    std::vector<std::pair<std::string, std::string>> seen;
    EXPECT_TRUE(document.ForEachKey("s", [&](std::string_view name, std::string_view value) {
        // The name and value arrive as views; they are copied into strings here so that the list
        // does not depend on how long the views stay valid.
        seen.emplace_back(name, value);
    }));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a", "x y"},
        {"A", "2"  },
        {"",  "3"  }
    };
    EXPECT_EQ(seen, expected);
    // False means that the section was not found, and the callback must not run at all in that
    // case.
    EXPECT_FALSE(document.ForEachKey("U", [&](std::string_view, std::string_view) {
        ADD_FAILURE() << "a missing section has no keys";
    }));
}

TEST(ProfileDocument, TextThatWouldMakeLinesOfItsOwnIsRefused) {
    const std::string before = "[S]\nk=1\n";
    profile::Document document = profile::Document::Parse(before);
    // Each call has one character that would change the meaning of the written line: a line feed
    // that starts a [T] section, a carriage return in a key, an equals sign that would make j the
    // key and "k=2" its value, and a bracket inside a section name. One comparison at the end
    // shows that none of the four left a trace.
    EXPECT_FALSE(document.Set("S", "k", "2\n[T]"));
    EXPECT_FALSE(document.Set("S", "k\r", "2"));
    EXPECT_FALSE(document.Set("S", "j=k", "2"));
    EXPECT_FALSE(document.Set("S]x", "k", "2"));
    EXPECT_EQ(document.Text(), before);
}

// ---- What both platforms' saves do alike -----------------------------------------------------

// Another program appends to the file after the save read it and before it replaces it: once,
// and the save reads again and keeps the line; every time, and the save leaves the file to the
// other program and says so. For a file renamed over and one rewritten in place (hard-linked).
TEST(ProfileUpdate, AnAppendSinceTheReadIsReadAgainOnce) {
    // Four runs: each way of saving, once with a single append and once with an append at every
    // call.
    for (const bool hardLinked : {false, true}) {
        for (const bool everyTime : {false, true}) {
            TempFolder folder;
            const fs::path path = folder / "file.ini";
            WriteBytes(path, "[S]\nk=1\n");
            if (hardLinked) {
                // The second name makes the link count two. Renaming a new file over path would
                // leave second.ini with the old content, which is why such a file is rewritten in
                // place.
                fs::create_hard_link(path, folder / "second.ini");
            }
            int calls = 0;
            std::string error;
            const bool saved = profile::UpdateDocument(
                path,
                [&](profile::Document& document, std::string*) {
                    // The callback runs after the file was read and before it is saved, so an
                    // append from here falls between the two. The counter is already raised when
                    // the line is written, so the first one reads "; appended 1".
                    if (calls++ == 0 || everyTime) {
                        // The stream is a temporary that closes at the end of this statement, so
                        // the line is in the file before the callback returns and the save looks
                        // again.
                        std::ofstream(path, std::ios::binary | std::ios::app)
                            << "; appended " << calls << "\n";
                    }
                    // The document passed in was read before the append, so saving it as it stands
                    // would lose the new line. Only the second call, with a freshly read document,
                    // can keep it.
                    return document.Set("S", "k", "2");
                },
                &error);
            const std::string text = ReadBytes(path);
            // Two calls in both variants: one retry is made, and a second change in the meantime
            // ends the save instead of starting a third round.
            EXPECT_EQ(calls, 2);
            if (everyTime) {
                EXPECT_FALSE(saved);
                EXPECT_TRUE(error.ends_with(" changed while it was being saved")) << error;
                // The key still has its old value and both appended lines are there, so the
                // refused save wrote nothing.
                EXPECT_EQ(text, "[S]\nk=1\n; appended 1\n; appended 2\n");
            } else {
                EXPECT_TRUE(saved) << error;
                EXPECT_EQ(text, "[S]\nk=2\n; appended 1\n");
            }
            // The hard link accounts for the second name; one more than expected would be a
            // leftover temporary file.
            EXPECT_EQ(Listing(folder.path()).size(), hardLinked ? 2U : 1U);
        }
    }
}

// The file a save would make, if larger than any file Load and Save read, is not made.
TEST(ProfileUpdate, ATextPastTheSizeLimitIsNotWritten) {
    TempFolder folder;
    const fs::path path = folder / "file.ini";
    WriteBytes(path, "[S]\nk=1\n");
    std::string error;
    // One byte over the limit is the smallest text that must be refused. The message names that
    // size, 16777217, so the limit itself is 16777216 bytes, and changing the constant means
    // changing the text expected below.
    EXPECT_FALSE(atomic_file::ReplaceFileAtomically(
        path, std::string(atomic_file::kMaxFileTextBytes + 1, ';'), &error));
    EXPECT_TRUE(error.starts_with("File too large: it would hold 16777217 bytes")) << error;
    EXPECT_EQ(ReadBytes(path), "[S]\nk=1\n");
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"file.ini"});
}

// An empty name is no file: neither read as the current folder nor made.
TEST(ProfileUpdate, AnEmptyNameIsRefused) {
    std::string error;
    EXPECT_FALSE(profile::Document::Read("", &error));
    EXPECT_EQ(error, "No file name was given");
    // Cleared so that the same message cannot be left over from the failed read above.
    error.clear();
    EXPECT_FALSE(profile::WriteString("S", "k", "v", "", &error));
    EXPECT_EQ(error, "No file name was given");
}

// UTF-16 text, as an editor may save a profile file, is refused by name on reading and on
// writing, and left as it was.
TEST(ProfileUpdate, Utf16TextIsNeitherReadNorWritten) {
    TempFolder folder;
    const fs::path path = folder / "file.ini";
    // The length follows the literal: its 22 bytes, without the terminator.
    constexpr char kWide[] =
        "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0"
        "1\0\r\0\n\0";
    // The length has to be given, as a string built from the pointer alone would end at the first
    // zero byte, after three bytes. The literal is split before the 1 because "\01" would be read
    // as one octal escape instead of a zero byte and a digit.
    const std::string wide(kWide, sizeof kWide - 1);
    WriteBytes(path, wide);
    std::string error;
    EXPECT_FALSE(profile::Document::Read(path, &error));
    EXPECT_TRUE(error.starts_with("It is UTF-16 text (little-endian, with a byte-order mark)"))
        << error;
    error.clear();
    EXPECT_FALSE(profile::WriteString("S", "k", "2", path, &error));
    EXPECT_TRUE(error.starts_with("It is UTF-16 text")) << error;
    EXPECT_EQ(ReadBytes(path), wide);
}

}  // namespace
