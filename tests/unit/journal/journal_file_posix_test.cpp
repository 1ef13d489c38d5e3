#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "journal/device_name.h"
#include "journal/journal.h"
#include "journal/journal_file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using journal::Entry;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

Entry MakeEntry(std::size_t stores, const std::string& program = "vardex-regs") {
    Entry entry;
    entry.timeMs = 1'798'950'642'123;
    entry.user = "ana";
    entry.host = "bench3";
    entry.program = program;
    entry.pid = ::getpid();
    entry.window = "file:/tmp/page inode 12";
    entry.source = "write-all";
    for (std::size_t i = 0; i < stores; ++i) {
        entry.stores.push_back({static_cast<std::int16_t>(4 * i), "REG", 1, 2});
    }
    return entry;
}

std::vector<std::string> Lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadBytes(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Every line of the files is an entry; their sequence numbers in file order.
std::vector<std::uint64_t> SeqsOf(const std::vector<fs::path>& files) {
    std::vector<std::uint64_t> seqs;
    for (const fs::path& file : files) {
        for (const std::string& line : Lines(file)) {
            Entry entry;
            EXPECT_EQ(journal::ParseEntry(line, entry), journal::ParseStatus::kOk) << line;
            seqs.push_back(entry.seq);
        }
    }
    return seqs;
}

std::vector<Entry> NewestFirst(const fs::path& path, journal::ReadReport& report) {
    std::vector<Entry> entries;
    EXPECT_TRUE(journal::VisitNewestFirst(
        path,
        [&](const Entry& entry) {
            entries.push_back(entry);
            return true;
        },
        report))
        << report.error;
    return entries;
}

// Runs writers processes at once, each appending count entries of stores stores.
void AppendFromProcesses(const fs::path& path, int writers, int count, std::size_t stores) {
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            journal::Writer writer(path);
            for (int i = 0; i < count; ++i) {
                Entry entry = MakeEntry(stores, "writer-" + std::to_string(w));
                if (!writer.Append(entry, nullptr)) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(JournalFile, EntriesGetTheNextNumberAndOneLineEach) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
    {
        journal::Writer writer(path);
        for (int i = 0; i < 3; ++i) {
            Entry entry = MakeEntry(2);
            std::string error;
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
    EXPECT_EQ(journal::LastSeq(path), 4U);
}

TEST(JournalFile, TwoProcessesAtOnceLeaveEveryLineWhole) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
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
    while (start.size() < journal::kRotateBytes - 200 * 1024) {
        Entry entry = MakeEntry(40);
        entry.seq = ++seq;
        start += journal::FormatEntry(entry);
    }
    WriteBytes(path, start);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    AppendFromProcesses(path, 3, 300, 40);

    const fs::path rotated = folder / "journal.1.jsonl";
    ASSERT_TRUE(fs::exists(rotated));
    EXPECT_LE(fs::file_size(rotated), journal::kRotateBytes);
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
    EXPECT_EQ(ReadBytes(path), line);
}

TEST(JournalFile, APipeNamedAsTheJournalIsRefusedNotWaitedOn) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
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

TEST(JournalFile, AnEntryTooLargeForOneWriteIsRefusedWhole) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
    journal::Writer writer(path);
    Entry small = MakeEntry(1);
    ASSERT_TRUE(writer.Append(small, nullptr));
    Entry large = MakeEntry(1);
    large.detail.assign(journal::kMaxEntryBytes, 'x');
    std::string error;
    EXPECT_FALSE(writer.Append(large, &error));
    EXPECT_NE(error.find("larger"), std::string::npos) << error;
    EXPECT_EQ(Lines(path).size(), 1U);
}

TEST(JournalFile, AFullDiskLeavesNoPartOfTheEntry) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
    {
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
    fs::create_symlink(real, mine);
    fs::create_symlink(real, theirs);
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::lchown(theirs.c_str(), kNobody, kNobody), 0);

    journal::Writer followed(mine);
    Entry entry = MakeEntry(1);
    std::string error;
    EXPECT_TRUE(followed.Append(entry, &error)) << error;
    journal::Writer refused(theirs);
    EXPECT_FALSE(refused.Append(entry, &error));
    EXPECT_NE(error.find(theirs.string()), std::string::npos) << error;
    EXPECT_NE(error.find("not followed"), std::string::npos) << error;
    EXPECT_EQ(Lines(real).size(), 1U);
}

TEST(JournalFile, ReadsTheNewestEntriesFromTheEndOfABigJournal) {
    const TempFolder folder;
    const fs::path path = folder / "journal.jsonl";
    std::string text;
    std::uint64_t seq = 0;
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
    EXPECT_EQ(NewestFirst(path, report).size(), seq);
    ASSERT_EQ(report.warnings.size(), 1U);
    EXPECT_NE(report.warnings[0].find("line 4"), std::string::npos) << report.warnings[0];
}

TEST(JournalFile, TheDefaultFolderIsMadePrivate) {
    const TempFolder folder;
    const fs::path state = folder / "state";
    ASSERT_EQ(::setenv("XDG_STATE_HOME", state.c_str(), 1), 0);
    const journal::JournalChoice choice =
        journal::ChooseJournal({}, [](const char*) { return std::nullopt; });
    ::unsetenv("XDG_STATE_HOME");
    ASSERT_TRUE(choice.isDefault);
    EXPECT_EQ(choice.path, state / "vardex-regtool" / "journal.jsonl");
    std::string error;
    ASSERT_TRUE(journal::MakeJournalFolder(choice.path, &error)) << error;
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
    const std::string expected =
        "file:" + fs::canonical(page).string() + " inode " + std::to_string(info.st_ino);
    EXPECT_EQ(journal::StableDeviceName(page.string()), expected);
    EXPECT_EQ(journal::StableDeviceName((folder / "alias").string()), expected);
    EXPECT_EQ(journal::StableDeviceName((folder / "." / "chip.page").string()), expected);
    // A PCI function's resource file in sysfs, as the kernel lays it out.
    const fs::path function = folder / "pci0000:00" / "0000:03:00.0";
    fs::create_directories(function);
    WriteBytes(function / "resource0", "");
    WriteBytes(function / "resource2", "");
    EXPECT_EQ(journal::StableDeviceName((function / "resource0").string()), "pci:0000:03:00.0");
    EXPECT_EQ(journal::StableDeviceName((function / "resource2").string()),
              "pci:0000:03:00.0/resource2");
}

}  // namespace
