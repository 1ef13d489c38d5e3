// What a profile write does on a POSIX file system: permissions, full disks, pipes, links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "regfile/atomic_file.h"
#include "regfile/profile.h"
#include "registers/quoted_text.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildOptions;
using test_support::Listing;
using test_support::ReadBytes;
using test_support::RunInChild;
using test_support::TempFolder;
using test_support::WriteBytes;

// The file itself may be written, but its folder may not, so no new file can be made beside it and
// swapped in. The write has to fail and not fall back on changing the old file.
TEST(ProfileFile, ReadOnlyFolderGivesFalseAndKeepsTheOldFile) {
    TempFolder folder;
    const fs::path dir = folder / "locked";
    fs::create_directory(dir);
    const fs::path path = dir / "file.ini";
    WriteBytes(path, "[S]\nk=1\n");
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    // Root is not held back by permission bits, so the write runs in a child process without
    // privileges, and the test's own process keeps its rights.
    EXPECT_FALSE(RunInChild({.unprivileged = true},
                            [&] { return profile::WriteString("S", "k", "2", path); }));
    EXPECT_EQ(ReadBytes(path), "[S]\nk=1\n");
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"file.ini"});
}

// The folder is writable here, so a rename over the file would succeed. The refusal has to come
// from the file's own permissions.
TEST(ProfileFile, WriteProtectedFileIsNotReplaced) {
    TempFolder folder;
    const fs::path path = folder / "file.ini";
    WriteBytes(path, "[S]\nk=1\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The error text stays in the child, so it is judged there. The lambda gives true if the write
    // succeeded or the message is a different one; false therefore confirms both the failure and
    // its reason.
    EXPECT_FALSE(RunInChild({.unprivileged = true}, [&] {
        std::string error;
        return profile::WriteString("S", "k", "2", path, &error) || error != "Permission denied";
    }));
    EXPECT_EQ(ReadBytes(path), "[S]\nk=1\n");
}

TEST(ProfileFile, FullDiskMidWriteKeepsTheOldFileWhole) {
    TempFolder folder;
    const fs::path path = folder / "file.ini";
    const std::string before = "[S]\nk=1\n";
    WriteBytes(path, before);
    // The new text is longer than the limit, so its write stops part-way with EFBIG.
    const std::string longValue(200, 'x');
    // The new text takes 4 + 2 + 200 + 1 = 207 bytes against a limit of 64, while the old file has
    // 8. The lambda is true only if the write failed for this reason.
    EXPECT_TRUE(RunInChild({.fileSizeLimit = 64}, [&] {
        std::string error;
        return !profile::WriteString("S", "k", longValue, path, &error) &&
               error == "File too large";
    }));
    EXPECT_EQ(ReadBytes(path), before);
    // The part that did get written must not remain as a stray file.
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"file.ini"});
}

TEST(ProfileFile, PipeIsNeitherWaitedOnNorReplaced) {
    TempFolder folder;
    const fs::path path = folder / "pipe.ini";
    // Nobody has the other end of the pipe open, so a plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    std::string error;
    EXPECT_FALSE(profile::Document::Read(path, &error));
    EXPECT_EQ(error, "Not a regular file: it is a named pipe");
    // Reading a value from something that is not a regular file gives the caller's default.
    EXPECT_EQ(profile::GetString("S", "k", "d", 16, path), "d");
    EXPECT_FALSE(profile::WriteString("S", "k", "v", path, &error));
    EXPECT_EQ(error, "Not a regular file: it is a named pipe");
    EXPECT_FALSE(atomic_file::ReplaceFileAtomically(path, "[S]\n", &error));
    EXPECT_TRUE(fs::is_fifo(path));
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"pipe.ini"});
}

TEST(ProfileFile, LongestFileNameCanBeWritten) {
    TempFolder folder;
    // With the name already at 255 bytes, the usual limit for one name, a temporary name made by
    // adding to it would be refused.
    const fs::path path = folder / (std::string(251, 'n') + ".ini");  // 255 bytes
    std::string error;
    EXPECT_TRUE(profile::WriteString("S", "k", "v", path, &error)) << error;
    EXPECT_EQ(ReadBytes(path), "[S]\nk=v\n");
}

TEST(ProfileFile, PermissionsAreKept) {
    TempFolder folder;
    const fs::path path = folder / "file.ini";
    WriteBytes(path, "[S]\nk=1\n");
    ::chmod(path.c_str(), 0640);
    // Replacing a file gives the name a new inode, so the old mode survives only if it is carried
    // over on purpose.
    ASSERT_TRUE(profile::WriteString("S", "k", "2", path));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and keeps the permission and special bits.
    EXPECT_EQ(info.st_mode & 07777, 0640U);
}

TEST(ProfileFile, NewFileModeFollowsTheUmask) {
    TempFolder folder;
    // The umask belongs to the whole process, so it is put back before any assertion can leave the
    // test. A new file gets 0666 without 022, that is 0644.
    const mode_t old = ::umask(022);
    const bool written = profile::WriteString("S", "k", "1", folder / "file.ini");
    ::umask(old);
    ASSERT_TRUE(written);
    struct stat info {};
    ASSERT_EQ(::stat((folder / "file.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644U);
}

// The ways a link can name its target. With targetExists false the link dangles, and the write has
// to create the file it points to.
struct LinkCase {
    const char* name;
    bool relative;
    bool targetExists;
};

class ProfileLinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(ProfileLinkTest, SymbolicLinkIsWrittenThrough) {
    const LinkCase& c = GetParam();
    TempFolder folder;
    fs::create_directory(folder / "real");
    const fs::path target = folder / "real" / "file.ini";
    if (c.targetExists) {
        WriteBytes(target, "; kept\n[S]\nk=1\n");
    }
    const fs::path link = folder / "link.ini";
    // A relative target is resolved from the folder that holds the link, not from the working
    // folder, so code that resolves it by hand has to join the two.
    fs::create_symlink(c.relative ? fs::path("real/file.ini") : target, link);

    std::string error;
    ASSERT_TRUE(profile::WriteString("S", "k", "2", link, &error)) << error;
    // symlink_status looks at the link itself; a write that replaced the link with a regular file
    // would fail here.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(ReadBytes(target), c.targetExists ? "; kept\n[S]\nk=2\n" : "[S]\nk=2\n");
    // Work files made next to the target must be gone as well.
    EXPECT_EQ(Listing(folder / "real"), std::vector<std::string>{"file.ini"});
}

INSTANTIATE_TEST_SUITE_P(Links, ProfileLinkTest,
                         testing::Values(LinkCase{"Absolute", false, true},
                                         LinkCase{"Relative", true, true},
                                         LinkCase{"Dangling", true, false}),
                         [](const testing::TestParamInfo<LinkCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The name changes between the read and the replace ----------------------------------------

struct ChangeCase {
    const char* name;
    bool exists;      // the file exists when the save starts
    bool hardLinked;  // ... with a second name, so it is rewritten in place
    // What another program does to the name while the new text is being made.
    void (*change)(const fs::path& path);
};

// Writes under a second name and renames, so the name ends up on a different file instead of the
// same file with new content. Both names share a folder, which keeps the rename within one file
// system.
void PutNewFile(const fs::path& path) {
    const fs::path other = path.parent_path() / "other";
    WriteBytes(other, "[Theirs]\n");
    fs::rename(other, path);
}
// The link points to a name that does not exist, so following it finds nothing.
void PutLink(const fs::path& path) {
    fs::remove(path);
    fs::create_symlink("elsewhere.ini", path);
}
void Remove(const fs::path& path) {
    fs::remove(path);
}

// clang-format off
const ChangeCase kChanges[] = {
    // name                       exists  linked  change
    {"ReplacedByAnotherFile",     true,   false,  PutNewFile},
    {"ReplacedByALink",           true,   false,  PutLink},
    {"Removed",                   true,   false,  Remove},
    {"NewFileBeatenToTheName",    false,  false,  PutNewFile},
    {"InPlaceFileReplaced",       true,   true,   PutNewFile},
};
// clang-format on

class ProfileChangeTest : public testing::TestWithParam<ChangeCase> {};

// Whatever is at the name then is left as it is, and the save says why it stopped.
TEST_P(ProfileChangeTest, SaveStopsAndLeavesTheNewcomer) {
    const ChangeCase& c = GetParam();
    TempFolder folder;
    const fs::path path = folder / "file.ini";
    if (c.exists) {
        WriteBytes(path, "[S]\nk=1\n");
    }
    if (c.hardLinked) {
        // The second name lets the test see the original file after the first name has been taken
        // over.
        fs::create_hard_link(path, folder / "second.ini");
    }
    std::string error;
    const bool saved = atomic_file::UpdateFile(
        path,
        [&](const std::string*, std::string*) -> std::optional<std::string> {
            // The callback runs after the old text was read and before the new text is put in
            // place, which is just the gap the change must fall into.
            c.change(path);
            return "[S]\nk=2\n";
        },
        &error);
    EXPECT_FALSE(saved);
    EXPECT_EQ(error, ShownName(path.string()) + " changed while it was being saved");
    const fs::file_status status = fs::symlink_status(path);
    // The status describes the name itself, so a dangling link counts as existing; the name is
    // gone only in the Removed case.
    EXPECT_EQ(fs::exists(status), c.change != Remove);
    // True for the cases that put a new file there; a link is not followed and so is skipped.
    if (fs::is_regular_file(status)) {
        EXPECT_EQ(ReadBytes(path), "[Theirs]\n");
    }
    if (c.hardLinked) {
        // This name still leads to the original file, so an in-place write that went ahead on it
        // would show up as k=2.
        EXPECT_EQ(ReadBytes(folder / "second.ini"), "[S]\nk=1\n");
    }
    // A leading dot marks what counts as a leftover here; the files the test makes have none.
    for (const std::string& name : Listing(folder.path())) {
        EXPECT_FALSE(name.starts_with(".")) << name << " left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, ProfileChangeTest, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<ChangeCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
