// Faults of the register window: device paths that are no register page, and the simulated
// chip killed while the tool works on the page it mapped. These use the real register access
// pair on real mappings.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/reliability/reliability_support.h"
#include "tests/support/chipsim_process.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using reliability::FillUp;
using reliability::Mount;
using test_support::Listing;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// ---- Device paths that are no register page ---------------------------------------------

// A sysfs attribute that nobody may open for writing: the kernel refuses root too.
std::string ReadOnlySysfsFile() {
    for (const char* candidate : {"/sys/kernel/mm/transparent_hugepage/hpage_pmd_size",
                                  "/sys/devices/system/cpu/cpu0/topology/core_id",
                                  "/sys/kernel/profiling", "/sys/power/pm_test"}) {
        struct stat info {};
        if (::stat(candidate, &info) == 0 && (info.st_mode & 0222) == 0) {
            const int fd = ::open(candidate, O_RDWR | O_CLOEXEC);
            if (fd < 0) {
                return candidate;
            }
            ::close(fd);
        }
    }
    return {};
}

enum class PathKind {
    kMissing,
    kDirectory,
    kFifo,
    kShortFile,
    kTextFile,
    kBlockNode,
    kPtyMaster,
    kOnReadOnlyMount,
    kSysfs
};

// Makes a device path of kind in folder; "" with the reason in skip when this machine has none.
std::string MakeDevicePath(PathKind kind, const fs::path& folder, Mount& mount, std::string& skip) {
    switch (kind) {
        case PathKind::kMissing:
            return (folder / "none").string();
        case PathKind::kDirectory:
            fs::create_directory(folder / "dir");
            return (folder / "dir").string();
        case PathKind::kFifo:
            ::mkfifo((folder / "fifo").c_str(), 0600);
            return (folder / "fifo").string();
        case PathKind::kShortFile:
            WriteBytes(folder / "short", std::string(100, 'x'));
            return (folder / "short").string();
        case PathKind::kTextFile:
            // A text file given by mistake, longer than a page: it must not be written into.
            WriteBytes(folder / "notes.txt", std::string(11000, 'n'));
            return (folder / "notes.txt").string();
        case PathKind::kBlockNode:
            // A loop disk's node (of a minor nobody uses): refused before it is opened, so no
            // disk has to exist behind it.
            if (::mknod((folder / "disk").c_str(), S_IFBLK | 0600, ::makedev(7, 250)) != 0) {
                skip = std::string("no block device node here: ") + std::strerror(errno);
                return {};
            }
            return (folder / "disk").string();
        case PathKind::kPtyMaster:
            return "/dev/ptmx";
        case PathKind::kOnReadOnlyMount:
            fs::create_directory(folder / "ro");
            WriteBytes(folder / "ro" / "page", std::string(4096, '\0'));
            skip = mount.ReadOnly(folder / "ro");
            return skip.empty() ? (folder / "ro" / "page").string() : std::string();
        case PathKind::kSysfs: {
            const std::string path = ReadOnlySysfsFile();
            if (path.empty()) {
                skip = "no read-only sysfs attribute here";
            }
            return path;
        }
    }
    return {};
}

struct DevicePathCase {
    const char* name;
    PathKind kind;
    // What the error says after the path.
    std::vector<std::string> reasons;
};

// clang-format off
const DevicePathCase kDevicePaths[] = {
    {"Missing",                      PathKind::kMissing,         {"cannot open: No such file or directory"}},
    {"Directory",                    PathKind::kDirectory,       {"cannot open: Is a directory"}},
    // Opening a FIFO for reading and writing does not wait for a partner; mapping it fails.
    {"Fifo",                         PathKind::kFifo,            {"cannot map the register page: No such device"}},
    {"File100Bytes",                 PathKind::kShortFile,       {"file is shorter than one register page: Invalid argument"}},
    {"TextFileLongerThanAPage",      PathKind::kTextFile,        {"is a regular file of 11000 bytes, not a page file of exactly 4096 ('vardex-chipsim FILE' makes one)"}},
    {"BlockDevice",                  PathKind::kBlockNode,       {"is a block device (b 7:250), a disk: its first page is data, not a chip's register block"}},
    {"CharacterDeviceThatCannotMap", PathKind::kPtyMaster,       {"cannot map the register page: No such device"}},
    // Unreadable for a read-write open even as root: a page file on a read-only mount, and a
    // read-only kernel attribute (EROFS instead where sysfs is mounted read-only as a whole,
    // as in many containers).
    {"PageOnReadOnlyMount",          PathKind::kOnReadOnlyMount, {"cannot open: Read-only file system"}},
    {"ReadOnlySysfsAttribute",       PathKind::kSysfs,           {"cannot open: Permission denied",
                                                                  "cannot open: Read-only file system"}},
};
// clang-format on

void PrintTo(const DevicePathCase& c, std::ostream* out) {
    *out << c.name;
}

class DevicePathTest : public testing::TestWithParam<DevicePathCase> {};

TEST_P(DevicePathTest, GivesNoWindowAndSaysWhy) {
    const DevicePathCase& c = GetParam();
    TempFolder folder;
    Mount mount;
    std::string skip;
    const std::string path = MakeDevicePath(c.kind, folder.path(), mount, skip);
    if (path.empty()) {
        GTEST_SKIP() << skip;
    }
    const std::vector<std::string> listing = Listing(folder.path());
    const std::string before = fs::is_regular_file(path) ? ReadBytes(path) : std::string();

    std::string error;
    EXPECT_EQ(OpenRegisterWindowAt(path, &error), nullptr);
    EXPECT_THAT(c.reasons, testing::Contains(error.substr(std::min(error.size(), path.size() + 2))))
        << error;
    EXPECT_TRUE(error.starts_with(path + ": ")) << error;
    // Nothing was created, grown or replaced.
    EXPECT_EQ(Listing(folder.path()), listing);
    if (fs::is_regular_file(path)) {
        EXPECT_EQ(ReadBytes(path), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, DevicePathTest, testing::ValuesIn(kDevicePaths),
                         [](const testing::TestParamInfo<DevicePathCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- A page with holes on a full disk -------------------------------------------------------

struct ProgramResult {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string err;
};

// Runs program with args to its end, stdin and stdout on /dev/null.
ProgramResult RunProgram(std::vector<std::string> argv) {
    int err[2];
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    ProgramResult result;
    char chunk[512];
    for (ssize_t got = 0; (got = ::read(err[0], chunk, sizeof chunk)) > 0;) {
        result.err.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(err[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// A 64 kB disk of the test's own, filled to the last block, holding two page files made
// before it filled: "sparse" by truncate (no blocks: the first store into its mapping would
// raise SIGBUS) and "page" written out whole.
class FullDisk : public testing::Test {
  protected:
    void SetUp() override {
        disk_ = folder_ / "disk";
        fs::create_directory(disk_);
        const std::string unavailable = mount_.Tmpfs(disk_, 64 * 1024);
        if (!unavailable.empty()) {
            GTEST_SKIP() << "a full disk needs a small file system of our own: " << unavailable;
        }
        WriteBytes(page(), std::string(4096, '\0'));
        WriteBytes(sparse(), "");
        ASSERT_EQ(::truncate(sparse().c_str(), 4096), 0);
        ASSERT_TRUE(FillUp(disk_)) << "the disk did not fill up";
    }

    std::string page() const { return (disk_ / "page").string(); }
    std::string sparse() const { return (disk_ / "sparse").string(); }
    std::string fresh() const { return (disk_ / "new").string(); }

    TempFolder folder_;
    Mount mount_;
    fs::path disk_;
};

TEST_F(FullDisk, ASparsePageIsRefusedAndAWholeOneWorks) {
    std::string error;
    EXPECT_EQ(OpenRegisterWindowAt(sparse(), &error), nullptr);
    EXPECT_EQ(error, sparse() +
                         ": cannot allocate the blocks of the register page: No space left on "
                         "device");
    EXPECT_EQ(fs::file_size(sparse()), 4096U);

    ResetRegistersForTest();
    g_pRegBase = OpenRegisterWindowAt(page(), &error);
    ASSERT_NE(g_pRegBase, nullptr) << error;
    WriteRegister(0x028, 0x80);
    EXPECT_EQ(ReadRegister(0x028), 0x80U);
    ResetRegistersForTest();
}

struct FullDiskProgramCase {
    const char* name;
    std::vector<std::string> args;  // "SPARSE" and "NEW" stand for the page paths
    int status;
    const char* message;
};

void PrintTo(const FullDiskProgramCase& c, std::ostream* out) {
    *out << c.name;
}

// clang-format off
const FullDiskProgramCase kFullDiskPrograms[] = {
    {"RegsWrite",     {VARDEX_REGS_PATH, "--device", "SPARSE", "write", "BRIGHT", "80"}, 3,
     "cannot allocate the blocks of the register page: No space left on device"},
    {"RegsDump",      {VARDEX_REGS_PATH, "--device", "SPARSE", "dump"},                  3,
     "cannot allocate the blocks of the register page: No space left on device"},
    {"ChipOnSparse",  {VARDEX_CHIPSIM_PATH, "--rate", "0", "SPARSE"},                     1,
     "cannot allocate the register page: No space left on device"},
    {"ChipOnNewPage", {VARDEX_CHIPSIM_PATH, "--rate", "0", "NEW"},                        1,
     "cannot allocate the register page: No space left on device"},
};
// clang-format on

class FullDiskProgram : public FullDisk, public testing::WithParamInterface<FullDiskProgramCase> {};

// Each ended with SIGBUS (status 135) on the first store before.
TEST_P(FullDiskProgram, EndsWithTheReasonInsteadOfABusError) {
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        arg = arg == "SPARSE" ? sparse() : arg == "NEW" ? fresh() : arg;
    }
    const ProgramResult r = RunProgram(args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // The sparse page is left as it was, and a page that could not be made is not left behind.
    EXPECT_EQ(fs::file_size(sparse()), 4096U);
    EXPECT_FALSE(fs::exists(fresh()));
}

INSTANTIATE_TEST_SUITE_P(Programs, FullDiskProgram, testing::ValuesIn(kFullDiskPrograms),
                         [](const testing::TestParamInfo<FullDiskProgramCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The simulated chip killed under the tool -------------------------------------------

constexpr int kBrightIndex = 10;  // offset 0x028, field 2010

// vardex-chipsim on a page file, started and waited for until its power-on values are in.
class Chip {
  public:
    explicit Chip(const fs::path& page)
        : process_(VARDEX_CHIPSIM_PATH, {"--trace", page.string()}) {}

    // Waits (ten seconds at most) for the chip's first line, "ready".
    bool Ready() { return process_.Stdout().Next() == "ready"; }

    // SIGKILL, as a crash or the OOM killer would end it; true once it is gone.
    bool Kill() { return process_.Stop(SIGKILL) == 128 + SIGKILL; }

  private:
    test_support::ChipsimProcess process_;
};

// The word at offset in the page file, as another process sees it.
std::uint32_t WordInFile(const fs::path& page, std::int16_t offset) {
    std::uint32_t word = 0;
    const int fd = ::open(page.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t got = ::pread(fd, &word, sizeof word, offset);
        ::close(fd);
    }
    return word;
}

TEST(ChipKilled, TheToolKeepsWorkingOnThePageItMapped) {
    ResetRegistersForTest();
    ResetPanelForTest();
    ResetRegisterFilesForTest();
    TempFolder folder;
    const fs::path page = folder / "page";
    Chip chip(page);
    ASSERT_TRUE(chip.Ready()) << "vardex-chipsim did not power on";

    std::string error;
    g_pRegBase = OpenRegisterWindowAt(page.string(), &error);
    ASSERT_NE(g_pRegBase, nullptr) << error;
    FakePanelHost panel;
    panel.writeOnEntry = 1;
    RefreshRegisters(panel, true);
    const std::uint32_t poweredOn = g_RegTable[kBrightIndex].value;

    ASSERT_TRUE(chip.Kill());
    // The page outlives the chip, and even its name.
    fs::remove(page);

    // Refresh ticks: every register is read, nothing changes by itself any more.
    RefreshRegisters(panel, false);
    RefreshRegisters(panel, false);
    EXPECT_EQ(g_RegTable[kBrightIndex].value, poweredOn);
    EXPECT_EQ(panel.fields[FieldIdOfIndex(kBrightIndex)].size(), 2U);

    // An edit still reaches the page and is read back from it.
    NoteFieldFocus(FieldIdOfIndex(kBrightIndex));
    panel.fields[FieldIdOfIndex(kBrightIndex)] = "5a";
    CommitField(panel, FieldIdOfIndex(kBrightIndex));
    EXPECT_EQ(ReadRegister(g_RegTable[kBrightIndex].offset), 0x5AU);
    RefreshRegisters(panel, false);
    EXPECT_EQ(panel.fields[FieldIdOfIndex(kBrightIndex)], "5a");

    // Save and Load work on the page as they would on a live chip.
    FakeFileHost host;
    const fs::path file = folder / "after-crash.rgf";
    host.answers.push_back(file.string());
    SaveRegisters(host);
    ASSERT_TRUE(host.boxes.empty()) << host.boxes.front().text;
    const std::optional<RegisterFileValues> saved = ReadRegisterFile(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)[kBrightIndex], 0x5AU);
    WriteRegister(g_RegTable[kBrightIndex].offset, 0x11);
    host.answers.push_back(file.string());
    LoadRegisters(host, panel);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(ReadRegister(g_RegTable[kBrightIndex].offset), 0x5AU);
    ResetRegistersForTest();  // the mapping stays, as it does in the tool, till the process ends
}

// A second process that maps the same file sees the tool's writes after the chip has died:
// the page is the file's, not the chip's.
TEST(ChipKilled, WritesLandInThePageFile) {
    ResetRegistersForTest();
    TempFolder folder;
    const fs::path page = folder / "page";
    Chip chip(page);
    ASSERT_TRUE(chip.Ready());
    g_pRegBase = OpenRegisterWindowAt(page.string());
    ASSERT_NE(g_pRegBase, nullptr);
    ASSERT_TRUE(chip.Kill());
    for (int index = 0; index < kRegisterCount; ++index) {
        g_RegTable[index].value = 0x100U + static_cast<std::uint32_t>(index);
    }
    WriteAllRegisters(WriteSource::kWriteAll);
    for (int index = 0; index < kRegisterCount; ++index) {
        const std::int16_t offset = g_RegTable[index].offset;
        if (!IsBulkWriteExcluded(offset)) {
            EXPECT_EQ(WordInFile(page, offset), 0x100U + static_cast<std::uint32_t>(index))
                << "offset " << offset;
        }
    }
    ResetRegistersForTest();
}

// ---- A page that goes away while it is mapped -----------------------------------------------

// The page file is cut to nothing under the mapping: the next access would raise SIGBUS. The
// guard catches it, the access completes (reading 0), and the loss is there to be reported.
TEST(LostWindow, AccessAfterTheTruncationCompletesAndIsNoted) {
    TempFolder folder;
    const std::string page = (folder / "page").string();
    WriteBytes(page, std::string(4096, '\0'));
    ResetRegistersForTest();
    std::string error;
    g_pRegBase = OpenRegisterWindowAt(page, &error);
    ASSERT_NE(g_pRegBase, nullptr) << error;
    WriteRegister(0x028, 0x80);
    EXPECT_FALSE(RegisterWindowLost());
    ASSERT_EQ(::truncate(page.c_str(), 0), 0);
    EXPECT_EQ(ReadRegister(0x028), 0U);
    WriteRegister(0x02C, 1);
    EXPECT_TRUE(RegisterWindowLost());
    EXPECT_NE(RegisterWindowLostMessage().find("the register window " + page + " went away"),
              std::string::npos)
        << RegisterWindowLostMessage();
    EXPECT_EQ(fs::file_size(page), 0U);
    ResetRegistersForTest();
}

struct LostWindowCase {
    const char* name;
    std::vector<std::string> args;  // after --device PAGE
};

const LostWindowCase kLostWindowCases[] = {
    {"Watch", {"watch", "--interval", "10"}},
};

class LostWindowProgram : public testing::TestWithParam<LostWindowCase> {};

// vardex-regs watch on a page file that is truncated a moment after it starts: it ends with
// the no-window status and says which window went away, instead of dying of SIGBUS (135)
// without a word.
TEST_P(LostWindowProgram, EndsWithTheNoWindowStatusAndSaysWhich) {
    TempFolder folder;
    const std::string page = (folder / "page").string();
    WriteBytes(page, std::string(4096, '\0'));
    std::vector<std::string> argv = {VARDEX_REGS_PATH, "--device", page};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    ::usleep(200000);  // several passes of the watch
    ASSERT_EQ(::truncate(page.c_str(), 0), 0);
    // Bounded: the watch must end on its own within a few passes.
    int status = 0;
    pid_t ended = 0;
    for (int wait = 0; wait < 500 && ended == 0; ++wait) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0) {
            ::usleep(10000);
        }
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    std::string text;
    char chunk[512];
    for (ssize_t got = 0; (got = ::read(err[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(err[0]);
    ASSERT_NE(ended, 0) << "still running after the page went away";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_NE(text.find("the register window " + page + " went away"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Commands, LostWindowProgram, testing::ValuesIn(kLostWindowCases),
                         [](const testing::TestParamInfo<LostWindowCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
