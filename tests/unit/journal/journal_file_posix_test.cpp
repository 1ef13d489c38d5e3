/*
 * Exercises the journal file where POSIX behaviour matters: concurrent processes, rotation, pipes,
 * symbolic links, ownership, modes and a write that runs out of room. Each test works in its own
 * TempFolder, usually by preparing a file, appending through journal::Writer and then reading the
 * result back with SeqsOf or Lines. Sequence numbers are the main evidence: a gap, a repeat or a
 * wrong order shows up as a number that differs from its position. Work that needs another
 * process, a resource limit or fewer rights runs in a child, so the test process keeps its own
 * state. Two tests need root and are skipped without it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "journal/device_name.h"
#include "journal/journal.h"
#include "journal/journal_file.h"
#include "tests/support/child_process.h"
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

// Runs writers processes at once, each appending count entries of stores stores.
void AppendFromProcesses(const fs::path& path, int writers, int count, std::size_t stores) {
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Made after the fork, so each process opens the journal for itself and the writers
            // meet only at the file.
            journal::Writer writer(path);
            for (int i = 0; i < count; ++i) {
                Entry entry = MakeEntry(stores, "writer-" + std::to_string(w));
                // A child reports failure through its exit status alone, since a gtest failure
                // recorded here would stay in the child's memory. _exit also skips the exit
                // handlers and stdio buffers copied from the parent.
                if (!writer.Append(entry, nullptr)) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // Children are awaited only after all have been started; waiting inside the first loop would
    // run them one after another. When this returns, no writer is left and the file can be read.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(JournalFile, TwoProcessesAtOnceLeaveEveryLineWhole) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
    // 2 writers with 2000 entries each give the 4000 lines expected below.
    AppendFromProcesses(path, 2, 2000, 20);
    const std::vector<std::uint64_t> seqs = SeqsOf({path});
    ASSERT_EQ(seqs.size(), 4000U);
    // Numbers are handed out under the lock: each once, in file order.
    for (std::size_t i = 0; i < seqs.size(); ++i) {
        ASSERT_EQ(seqs[i], i + 1);
    }
}

TEST(JournalFile, RotationUnderConcurrentWritersLosesNoEntry) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
    // Just below the size, so that the writers below cross it once.
    std::string start;
    std::uint64_t seq = 0;
    // Stops at the first size that reaches the limit less 200 KiB, so the file starts under the
    // limit. The numbers run from 1 to seq, and the writers have to go on from there.
    while (start.size() < journal::kRotateBytes - 200 * 1024) {
        Entry entry = MakeEntry(40);
        entry.seq = ++seq;
        start += journal::FormatEntry(entry);
    }
    WriteBytes(path, start);
    // An explicit mode, so that the check at the end does not depend on the umask the test runs
    // under.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    AppendFromProcesses(path, 3, 300, 40);

    const fs::path rotated = folder / "journal.1.jsonl";
    ASSERT_TRUE(fs::exists(rotated));
    // The old file must be moved away before an entry would take it past the limit, not after.
    EXPECT_LE(fs::file_size(rotated), journal::kRotateBytes);
    // The rotated file holds the older entries, so it is read first; only then do the numbers rise
    // without a break over both files. 3 * 300 = 900 entries are new.
    const std::vector<std::uint64_t> seqs = SeqsOf({rotated, path});
    ASSERT_EQ(seqs.size(), seq + 900);
    for (std::size_t i = 0; i < seqs.size(); ++i) {
        ASSERT_EQ(seqs[i], i + 1);
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640U) << "the new generation keeps the old one's access";
    // Reading goes on into the rotated file.
    journal::ReadReport report;
    EXPECT_EQ(NewestFirst(path, report).size(), seqs.size());
    EXPECT_TRUE(report.warnings.empty());
}

TEST(JournalFile, APipeNamedAsTheJournalIsRefusedNotWaitedOn) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
    // Opening a pipe normally blocks until the other end is opened too, and nobody opens it here.
    // A reader or writer that did so would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    journal::ReadReport report;
    EXPECT_FALSE(journal::VisitNewestFirst(
        path, [](const Entry&) { return true; }, report));
    EXPECT_NE(report.error.find("not a regular file"), std::string::npos) << report.error;
    journal::Writer writer(path);
    Entry entry = MakeEntry(1);
    std::string error;
    EXPECT_FALSE(writer.Append(entry, &error));
    EXPECT_NE(error.find("Not a regular file"), std::string::npos) << error;
}

TEST(JournalFile, AFullDiskLeavesNoPartOfTheEntry) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
    {
        // This writer is gone before the size is taken, so the limit below is counted from a
        // finished file.
        journal::Writer writer(path);
        Entry entry = MakeEntry(1);
        ASSERT_TRUE(writer.Append(entry, nullptr));
    }
    const auto before = static_cast<long>(fs::file_size(path));
    // Room for part of the next entry only, as a disk that fills up gives.
    EXPECT_TRUE(test_support::RunInChild({.fileSizeLimit = before + 100}, [&] {
        journal::Writer writer(path);
        Entry entry = MakeEntry(10);
        std::string error;
        return !writer.Append(entry, &error) && !error.empty();
    }));
    // Back to the exact size from before: whatever part was written must have been taken off
    // again, or the next reader would meet a torn line.
    EXPECT_EQ(static_cast<long>(fs::file_size(path)), before);
}

TEST(JournalFile, FollowsOnlyLinksTheirOwnerMayFollow) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a link to another user needs root";
    }
    const TempFolder folder;
    const fs::path real = folder / "real.jsonl";
    const fs::path mine = folder / "mine.jsonl";
    const fs::path theirs = folder / "theirs.jsonl";
    // Both links point at a file that does not exist yet. The append through the first one creates
    // it.
    fs::create_symlink(real, mine);
    fs::create_symlink(real, theirs);
    constexpr uid_t kNobody = 65534;
    // lchown changes the owner of the link itself, where chown would follow it to the target.
    ASSERT_EQ(::lchown(theirs.c_str(), kNobody, kNobody), 0);

    journal::Writer followed(mine);
    Entry entry = MakeEntry(1);
    std::string error;
    EXPECT_TRUE(followed.Append(entry, &error)) << error;
    journal::Writer refused(theirs);
    EXPECT_FALSE(refused.Append(entry, &error));
    EXPECT_NE(error.find(theirs.string()), std::string::npos) << error;
    EXPECT_NE(error.find("not followed"), std::string::npos) << error;
    // Only the entry sent through the link of the test's own user arrived.
    EXPECT_EQ(Lines(real).size(), 1U);
}

TEST(JournalFile, ALabsSharedJournalStaysWritableByItsGroupAcrossARotation) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a journal shared by two users needs root to make the second";
    }
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNogroup = 65534;
    const TempFolder folder;
    const fs::path shared = folder / "lab";
    fs::create_directories(shared);
    ASSERT_EQ(::chown(shared.c_str(), 0, kNogroup), 0);
    // The leading 2 is the setgid bit: on Linux, files created in this folder take its group, not
    // that of the creating process. Group write lets the second user create the new journal here.
    ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
    const fs::path path = shared / "journal.jsonl";
    // Root's entries up to just below the size, in a file of the lab's group.
    std::string start;
    std::uint64_t seq = 0;
    // An entry with 40 stores is longer than 1024 bytes, so the next one of that size cannot fit
    // and must rotate.
    while (start.size() < journal::kRotateBytes - 1024) {
        Entry entry = MakeEntry(40);
        entry.seq = ++seq;
        start += journal::FormatEntry(entry);
    }
    WriteBytes(path, start);
    ASSERT_EQ(::chown(path.c_str(), 0, kNogroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);

    // Another user of the group appends, which rotates the file.
    EXPECT_TRUE(test_support::RunInChild({.unprivileged = true}, [&] {
        journal::Writer writer(path);
        Entry entry = MakeEntry(40);
        std::string error;
        const bool written = writer.Append(entry, &error);
        if (!written) {
            std::fprintf(stderr, "%s\n", error.c_str());
        }
        // The number has to carry over from the old file, although the new one starts empty.
        return written && entry.seq == seq + 1;
    }));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The new file belongs to the user who rotated, while group and mode stay as they were. That
    // is what keeps it writable for the others.
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNogroup);
    EXPECT_EQ(info.st_mode & 0777, 0664U);
    EXPECT_EQ(fs::file_size(folder / "lab" / "journal.1.jsonl"), start.size());
    // And the first user goes on in the new file.
    journal::Writer writer(path);
    Entry entry = MakeEntry(1);
    ASSERT_TRUE(writer.Append(entry, nullptr));
    // The child took seq + 1.
    EXPECT_EQ(entry.seq, seq + 2);
}

TEST(JournalFile, TheDefaultFolderIsMadePrivate) {
    const TempFolder folder;
    const fs::path state = folder / "state";
    ASSERT_EQ(::setenv("XDG_STATE_HOME", state.c_str(), 1), 0);
    // The lookup function answers nullopt for any name, so nothing overrides the default; the path
    // then has to come from the variable set in the real environment.
    const journal::JournalChoice choice =
        journal::ChooseJournal({}, [](const char*) { return std::nullopt; });
    ::unsetenv("XDG_STATE_HOME");
    ASSERT_TRUE(choice.isDefault);
    EXPECT_EQ(choice.path, state / "vardex-regtool" / "journal.jsonl");
    std::string error;
    ASSERT_TRUE(journal::MakeJournalFolder(choice.path, &error)) << error;
    // Neither folder existed before, so the parent made along the way must be private too, not
    // just the last one.
    for (const fs::path& made : {state, state / "vardex-regtool"}) {
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700U) << made;
    }
}

TEST(JournalDeviceName, APageFileIsNamedByItsCanonicalPathAndInode) {
    const TempFolder folder;
    const fs::path page = folder / "chip.page";
    WriteBytes(page, std::string(4096, '\0'));
    fs::create_symlink(page, folder / "alias");
    struct stat info {};
    ASSERT_EQ(::stat(page.c_str(), &info), 0);
    // The inode tells a page file from a later one created under the same path.
    const std::string expected =
        "file:" + fs::canonical(page).string() + " inode " + std::to_string(info.st_ino);
    EXPECT_EQ(journal::StableDeviceName(page.string()), expected);
    // The link and the path with a dot in it lead to the same file, so they must give the same
    // name; otherwise one device would have two histories.
    EXPECT_EQ(journal::StableDeviceName((folder / "alias").string()), expected);
    EXPECT_EQ(journal::StableDeviceName((folder / "." / "chip.page").string()), expected);
    // A PCI function's resource file in sysfs, as the kernel lays it out.
    const fs::path function = folder / "pci0000:00" / "0000:03:00.0";
    fs::create_directories(function);
    WriteBytes(function / "resource0", "");
    WriteBytes(function / "resource2", "");
    // The address is taken from the folder's name. resource0 stands for the function itself and
    // gets no suffix, while another resource is named after the address.
    EXPECT_EQ(journal::StableDeviceName((function / "resource0").string()), "pci:0000:03:00.0");
    EXPECT_EQ(journal::StableDeviceName((function / "resource2").string()),
              "pci:0000:03:00.0/resource2");
}

}  // namespace
