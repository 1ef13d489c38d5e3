// Our profile module against the platform's own GetPrivateProfileStringA and
// WritePrivateProfileStringA: the same cases on copies of the same file, the strings read and
// the bytes written compared, then a seeded random run of operations on both. Where the two
// are meant to differ, the case says why (and regfile/README.md lists it).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "regfile/profile.h"
#include "regfile/register_file.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/regfile/profile_cases.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// The result is built from the returned length, not up to the terminator, so a wrong count shows
// up in the comparison. The buffer is one byte longer than the size passed on and filled with
// 0x7f, so bytes the platform never wrote are recognisable in a failure. The length is capped at
// size, which keeps the copy inside the buffer.
std::string PlatformGet(const std::string& section, const std::string& key,
                        const std::string& fallback, std::size_t size, const fs::path& path) {
    std::vector<char> buffer(size + 1, '\x7f');
    const DWORD length =
        GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                                 static_cast<DWORD>(size), path.string().c_str());
    return std::string(buffer.data(), std::min<std::size_t>(length, size));
}

// Everything the platform's reader finds in a file: each section with its keys and values.
std::string PlatformMeaning(const fs::path& path) {
    std::vector<char> names(65536, '\0');
    const DWORD length = GetPrivateProfileSectionNamesA(
        names.data(), static_cast<DWORD>(names.size()), path.string().c_str());
    std::string meaning;
    // The names come back as strings that each end in a null, with an empty string after the last:
    // "S\0T\0\0" gives S, then T, then stops. The check against length covers a file without
    // sections, where length is 0 and the loop must not run.
    for (const char* name = names.data(); name < names.data() + length && *name != '\0';
         name += std::strlen(name) + 1) {
        meaning += std::string("[") + name + "]\n";
        std::vector<char> entries(65536, '\0');
        const DWORD size = GetPrivateProfileSectionA(
            name, entries.data(), static_cast<DWORD>(entries.size()), path.string().c_str());
        // Entries use the same layout as the names, each one a whole "key=value" string. They are
        // appended in file order, so two files with the same keys in another order have different
        // meanings.
        for (const char* entry = entries.data(); entry < entries.data() + size && *entry != '\0';
             entry += std::strlen(entry) + 1) {
            meaning += std::string(entry) + "\n";
        }
    }
    return meaning;
}

// The arguments are never null, because they come from std::string. That matters here, since the
// platform takes a null key or value as an order to delete the section or the key.
bool PlatformWrite(const std::string& section, const std::string& key, const std::string& value,
                   const fs::path& path) {
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                      path.string().c_str()) != 0;
}

// Cases where the platform's functions and ours part on purpose, with the reason; each is
// listed in regfile/README.md. The platform rewrites the whole file on every write; ours
// changes only the line it must, so a file keeps what its user put in it.
struct Difference {
    // Must equal the name of a case in profile_cases.h letter for letter. A row whose name matches
    // no case is never looked up, and nothing reports it.
    const char* caseName;
    const char* reason;
    // Only the write test consults this; a listed read case is skipped whatever it says.
    bool sameMeaning;  // the platform's reader still finds the same keys, values and order
};

constexpr const char* kLineEnds = "the platform rewrites every line end as CR LF; we keep each";
constexpr const char* kBlankLines = "the platform drops blank lines; we keep them";
constexpr const char* kNewKeyPlace =
    "the platform adds a key after the section's last line, comments and stray lines included; "
    "we add it after the section's last key";

const Difference kReadDifferences[] = {
    {"DefaultTrailingBlanks",
     "the platform's documented rule strips trailing blanks from the default; Wine keeps a tab", true},
};

// A row here does not skip its case. The write test still runs it and demands that the bytes
// differ, so a row has to go once both sides write the same file.
const Difference kWriteDifferences[] = {
    {"ReplaceInPlaceKeepsSpelling", "the platform drops the blanks before a key it replaces", true },
    {"ReplaceFirstDuplicateOnly",   kLineEnds,                                                true },
    {"ReplaceInFirstSectionOnly",   kLineEnds,                                                true },
    {"NewKeyAfterLastKey",          kNewKeyPlace,                                             false},
    {"NewKeyInSectionWithoutKeys",  kBlankLines,                                              true },
    {"NewKeyAfterUnendedLastLine",  kLineEnds,                                                true },
    {"NewSectionAtEnd",             kBlankLines,                                              true },
    {"NewSectionAfterUnendedLine",  kLineEnds,                                                true },
    {"CrlfKept",                    kNewKeyPlace,                                             true },
    {"CrOnlyKept",                  kLineEnds,                                                true },
    {"MixedEndsKeptLineByLine",     kLineEnds,                                                true },
};

// Returns a pointer into the table, which must outlive its use, or null when the case has no row
// and both sides have to agree in full. The names are compared as text, not as pointers.
const Difference* DifferenceOf(std::span<const Difference> differences, const char* name) {
    for (const Difference& d : differences) {
        if (std::string_view(d.caseName) == name) {
            return &d;
        }
    }
    return nullptr;
}

// ---- The cases of the unit tests -----------------------------------------------------------

class ReferenceRead : public testing::TestWithParam<regfile_test::ReadCase> {};

TEST_P(ReferenceRead, GivesWhatThePlatformGives) {
    const regfile_test::ReadCase& c = GetParam();
    // The skip leaves the test body at once, before any folder or file is made.
    if (const Difference* d = DifferenceOf(kReadDifferences, c.name)) {
        GTEST_SKIP() << "differs on purpose: " << d->reason;
    }
    TempFolder folder;
    const fs::path ours = folder / "ours.ini";
    const fs::path theirs = folder / "theirs.ini";
    WriteBytes(ours, c.file);
    WriteBytes(theirs, c.file);
    EXPECT_EQ(profile::GetString(c.section, c.key, c.defaultValue, c.size, ours),
              PlatformGet(c.section, c.key, c.defaultValue, c.size, theirs));
}

INSTANTIATE_TEST_SUITE_P(Rules, ReferenceRead, testing::ValuesIn(regfile_test::kReadCases),
                         [](const testing::TestParamInfo<regfile_test::ReadCase>& info) {
                             // The case name becomes part of the test name, so it must be unique
                             // and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

class ReferenceWrite : public testing::TestWithParam<regfile_test::WriteCase> {};

// Runs one write on two copies of a file and compares them at three levels: the value read back,
// the meaning, and the bytes. Without a listed difference all three must agree. With one, the
// bytes must differ, and the meaning is compared only if sameMeaning is set.
TEST_P(ReferenceWrite, MakesTheFileThePlatformMakes) {
    const regfile_test::WriteCase& c = GetParam();
    const Difference* difference = DifferenceOf(kWriteDifferences, c.name);
    TempFolder folder;
    const fs::path ours = folder / "ours.ini";
    const fs::path theirs = folder / "theirs.ini";
    // A case without a before text starts with no file at all, so both writers have to create it.
    if (c.before) {
        WriteBytes(ours, *c.before);
        WriteBytes(theirs, *c.before);
    }
    std::string error;
    ASSERT_TRUE(profile::WriteString(c.section, c.key, c.value, ours, &error)) << error;
    ASSERT_TRUE(PlatformWrite(c.section, c.key, c.value, theirs));
    // Whatever the bytes, the value written reads back the same from both.
    EXPECT_EQ(PlatformGet(c.section, c.key, "d", 16, ours), c.value);
    // The platform reads both files, ours included, so our reader cannot hide a mistake of our
    // writer. A lost key would give "d". Size 16 leaves room for 15 characters, so a case with a
    // longer value would fail here.
    EXPECT_EQ(PlatformGet(c.section, c.key, "d", 16, theirs), c.value);
    if (difference == nullptr || difference->sameMeaning) {
        EXPECT_EQ(PlatformMeaning(ours), PlatformMeaning(theirs));
    }
    if (difference == nullptr) {
        EXPECT_EQ(ReadBytes(ours), ReadBytes(theirs));
    } else {
        EXPECT_NE(ReadBytes(ours), ReadBytes(theirs))
            << "no longer differs: " << difference->reason;
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, ReferenceWrite, testing::ValuesIn(regfile_test::kWriteCases),
                         [](const testing::TestParamInfo<regfile_test::WriteCase>& info) {
                             return std::string(info.param.name);
                         });

// One path serves both readers because neither may write. The last check makes sure that reading
// did not create the file.
TEST(Reference, MissingFileReadsTheDefaultOnBoth) {
    TempFolder folder;
    const fs::path path = folder / "none.ini";
    EXPECT_EQ(profile::GetString("VardexRegisters", "Reg0X28", "0x00000000", 16, path),
              PlatformGet("VardexRegisters", "Reg0X28", "0x00000000", 16, path));
    EXPECT_FALSE(fs::exists(path));
}

// A file the platform keeps in UTF-16 (it writes UTF-16 into a file that starts with the
// byte-order mark, as Notepad's "Unicode" and Windows PowerShell 5.1's Out-File make them):
// ours neither reads it as empty nor writes an 8-bit section after it, but refuses with the
// encoding named and leaves every byte, so the platform still reads its value.
TEST(Reference, AUtf16FileThePlatformWroteIsRefusedAndStaysThePlatforms) {
    TempFolder folder;
    const fs::path path = folder / "unicode.rgf";
    WriteBytes(path, "\xFF\xFE");
    ASSERT_TRUE(WritePrivateProfileStringW(L"VardexRegisters", L"Reg0X28", L"0X000080",
                                           path.wstring().c_str()));
    const std::string before = ReadBytes(path);
    ASSERT_GT(before.size(), 4U);
    ASSERT_EQ(before[3], '\0') << "the platform did not keep the file in UTF-16";

    std::string error;
    EXPECT_FALSE(profile::WriteString("VardexRegisters", "Reg0X28", "0X000040", path, &error));
    EXPECT_NE(error.find("UTF-16 text (little-endian, with a byte-order mark)"), std::string::npos)
        << error;
    error.clear();
    EXPECT_FALSE(ReadRegisterFile(path, &error).has_value());
    EXPECT_NE(error.find("UTF-16"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(SaveRegisterFile(path, &error));
    EXPECT_NE(error.find("UTF-16"), std::string::npos) << error;

    EXPECT_EQ(ReadBytes(path), before);
    wchar_t value[16] = L"";
    GetPrivateProfileStringW(L"VardexRegisters", L"Reg0X28", L"", value, 16,
                             path.wstring().c_str());
    EXPECT_STREQ(value, L"0X000080");
}

// ---- A seeded random run -----------------------------------------------------------------

// Names and values from small sets, so that operations meet the same keys often, in several
// spellings of case.
const char* const kSections[] = {"VardexRegisters", "vardexregisters", "S", "T"};
const char* const kKeys[] = {"Reg00", "Reg0X28", "reg0x28", "REG0X104", "k", "K", "a"};
// The last value has 20 characters, while the reads below use sizes of 1 to 20 with the terminator
// included, so it always comes back cut short.
const char* const kValues[] = {"0X000080", "00000000", "0X12345678",          "",
                               "a b",      "x=y",      "0123456789ABCDEFGHIJ"};

// Both files start out missing and hold only what these writes put there, so the bytes can be
// compared without the list of differences. The checks are ASSERTs because after the first
// mismatch the later steps would work on unequal files.
TEST(Reference, RandomOperationsAgree) {
    TempFolder folder;
    const fs::path ours = folder / "ours.rgf";
    const fs::path theirs = folder / "theirs.rgf";
    // The standard fixes the output of mt19937 for a given seed, so a failing step number can be
    // reached again by a rerun. Changing the lists or the order of the draws changes the whole
    // sequence.
    std::mt19937 random(20261218);
    const auto pick = [&random](const auto& choices) {
        return std::string(choices[random() % std::size(choices)]);
    };
    for (int step = 0; step < 3000; ++step) {
        const std::string section = pick(kSections);
        const std::string key = pick(kKeys);
        std::ostringstream what;
        // About one step in three writes. The reads between them therefore meet files already
        // shown to be equal, and a mismatch there points to the reader.
        if (random() % 3 == 0) {
            const std::string value = pick(kValues);
            what << "step " << step << ": write [" << section << "] " << key << "=" << value;
            std::string error;
            ASSERT_TRUE(profile::WriteString(section, key, value, ours, &error)) << error;
            ASSERT_TRUE(PlatformWrite(section, key, value, theirs)) << what.str();
            ASSERT_EQ(ReadBytes(ours), ReadBytes(theirs)) << what.str();
        } else {
            // Gives 1 to 20, never 0. Size 1 has room for the terminator alone.
            const std::size_t size = 1 + random() % 20;
            what << "step " << step << ": read [" << section << "] " << key << " size " << size;
            ASSERT_EQ(profile::GetString(section, key, "dflt", size, ours),
                      PlatformGet(section, key, "dflt", size, theirs))
                << what.str();
        }
    }
}

}  // namespace
