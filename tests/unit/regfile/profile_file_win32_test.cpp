// What a profile write does on a Windows file system: a new file, a replace that keeps the
// file's attributes, a hard link kept, a file another program holds open, a folder that takes
// no new file, and names beyond the ANSI code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "regfile/atomic_file.h"
#include "regfile/profile.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::Listing;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// The two texts differ in one digit, so comparing whole files also proves that the comment line
// and the CR LF line ends came through the write.
const std::string kBefore = "; mine\r\n[S]\r\nk=1\r\n";
const std::string kAfter = "; mine\r\n[S]\r\nk=2\r\n";

// Counts the names a file has by asking an open handle for its link count. Access 0 asks for
// metadata only, and full sharing keeps this handle from blocking others. The path has to name an
// existing file.
DWORD Links(const fs::path& path) {
    HANDLE file = CreateFileW(path.wstring().c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    return info.nNumberOfLinks;
}

TEST(ProfileFileWin32, NewFileIsMadeWithTheLinesEndingCrLfAndNoTemporaryLeft) {
    TempFolder folder;
    std::string error;
    ASSERT_TRUE(profile::WriteString("S", "k", "v", folder / "new.ini", &error)) << error;
    EXPECT_EQ(ReadBytes(folder / "new.ini"), "[S]\r\nk=v\r\n");
    // The listing covers the whole folder, so a temporary file left behind would show up as a
    // second name.
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"new.ini"});
}

TEST(ProfileFileWin32, ReplaceKeepsTheFilesAttributes) {
    TempFolder folder;
    const fs::path path = folder / "file.ini";
    WriteBytes(path, kBefore);
    // A freshly created file is not hidden, so the bit survives only if the write carries the
    // attributes over to the new file or keeps the old one.
    ASSERT_TRUE(
        SetFileAttributesW(path.wstring().c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    std::string error;
    ASSERT_TRUE(profile::WriteString("S", "k", "2", path, &error)) << error;
    EXPECT_EQ(ReadBytes(path), kAfter);
    EXPECT_NE(GetFileAttributesW(path.wstring().c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"file.ini"});
}

TEST(ProfileFileWin32, HardLinkedFileIsRewrittenInPlace) {
    TempFolder folder;
    const fs::path path = folder / "file.ini";
    const fs::path other = folder / "other.ini";
    WriteBytes(path, kBefore);
    // Both names now lead to one file. A replace by rename would give file.ini a file of its own,
    // leaving other.ini with k=1 and each name with a link count of 1.
    ASSERT_TRUE(CreateHardLinkW(other.wstring().c_str(), path.wstring().c_str(), nullptr));
    std::string error;
    ASSERT_TRUE(profile::WriteString("S", "k", "2", path, &error)) << error;
    EXPECT_EQ(ReadBytes(other), kAfter) << "the other name sees the save";
    EXPECT_EQ(Links(path), 2U);
    EXPECT_EQ(Listing(folder.path()), (std::vector<std::string>{"file.ini", "other.ini"}));
}

struct InUseCase {
    const char* name;
    DWORD share;  // what the other program's handle lets others do
    bool saved;
};

class ProfileFileInUse : public testing::TestWithParam<InUseCase> {};

// Only two outcomes pass: true with the whole new text, or false with the whole old text and a
// reason in error.
TEST_P(ProfileFileInUse, IsSavedWhereTheOtherHandleAllowsItAndNeverHalfWritten) {
    const InUseCase& c = GetParam();
    TempFolder folder;
    const fs::path path = folder / "file.ini";
    WriteBytes(path, kBefore);
    HANDLE held = CreateFileW(path.wstring().c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string error;
    const bool written = profile::WriteString("S", "k", "2", path, &error);
    // Closed before the file is read back, because the handle that shares nothing would refuse
    // that read as well.
    CloseHandle(held);
    EXPECT_EQ(written, c.saved) << error;
    EXPECT_EQ(ReadBytes(path), c.saved ? kAfter : kBefore);
    if (!c.saved) {
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"file.ini"});
}

// Windows replaces or deletes an open file only if its handles share delete, so the second row can
// be saved only by writing into the existing file. The last two rows deny writing too, which
// leaves no way to save.
INSTANTIATE_TEST_SUITE_P(
    Handles, ProfileFileInUse,
    testing::Values(InUseCase{"SharingEverything",
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
                    InUseCase{"SharingReadAndWrite", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
                    InUseCase{"SharingReadOnly", FILE_SHARE_READ, false},
                    InUseCase{"SharingNothing", 0, false}),
    [](const testing::TestParamInfo<InUseCase>& info) { return std::string(info.param.name); });

TEST(ProfileFileWin32, ReadOnlyFolderWithAWritableFileIsRewrittenInPlace) {
    TempFolder folder;
    const fs::path dir = folder / "locked";
    fs::create_directory(dir);
    const fs::path path = dir / "file.ini";
    WriteBytes(path, kBefore);
    fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Whoever may still create files there (an administrator, root under Wine) has no such
    // folder to try.
    const fs::path probe = dir / "probe";
    // CREATE_NEW never opens an existing file, so a valid handle proves that the folder still
    // takes new ones.
    HANDLE created = CreateFileW(probe.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created != INVALID_HANDLE_VALUE) {
        CloseHandle(created);
        DeleteFileW(probe.wstring().c_str());
        // Restored first, because GTEST_SKIP leaves the test at once and would otherwise leave the
        // folder locked.
        fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
        GTEST_SKIP() << "this user may create files in a read-only folder";
    }
    std::string error;
    const bool written = profile::WriteString("S", "k", "2", path, &error);
    // Given back before the assertion, since a failing ASSERT_TRUE returns from the test.
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(ReadBytes(path), kAfter);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"file.ini"});
}

TEST(ProfileFileWin32, Utf8NameReachesTheFileSystemAsItsCharacters) {
    TempFolder folder;
    // "Prüfstand-€.rgf" in UTF-8: beyond any one ANSI code page's reach as a whole.
    const std::string name =
        "Pr\xc3\xbc"
        "fstand-\xe2\x82\xac.rgf";
    // The name literal above is split after \xbc because the f that follows would be taken as
    // another hexadecimal digit of the escape.
    const std::string path = folder.path().string() + "\\" + name;
    std::string error;
    ASSERT_TRUE(profile::WriteString("S", "k", "v", path, &error)) << error;
    // The same name spelled independently in UTF-16: the bytes C3 BC are U+00FC, and E2 82 AC are
    // U+20AC. Bytes taken for ANSI characters would have made a file of another name, and the
    // attribute query would fail.
    const std::wstring wide = folder.path().wstring() +
                              L"\\Pr\u00fc"
                              L"fstand-\u20ac.rgf";
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(profile::GetString("S", "k", "d", 16, path), "v");
    // This write finds the file already there, so the update of an existing file is tried with the
    // same name as its creation.
    ASSERT_TRUE(profile::WriteString("S", "k", "w", path, &error)) << error;
    EXPECT_EQ(profile::GetString("S", "k", "d", 16, path), "w");
}

}  // namespace
