// Faults of the file system under the Save and Load commands: a read-only folder, a full disk,
// symbolic links, another program editing the file between two saves, a folder where the file
// should be. In every case the old file stays whole (or the new one is whole), no temporary
// is left behind, and a failure reaches the user as a message with the system's reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/reliability/reliability_support.h"
#include "tests/support/child_process.h"
#include "tests/support/recording_register_access.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using reliability::FillUp;
using reliability::KeepsOtherLines;
using reliability::LiveValue;
using reliability::Mount;
using test_support::Listing;
using test_support::ReadBytes;
using test_support::RunInChild;
using test_support::TempFolder;
using test_support::WriteBytes;

// An engineer's file: a comment, a section of their own, and the registers.
constexpr const char* kEngineersFile =
    "; bench 3, camera B\n[Notes]\nwho=lab\n\n[VardexRegisters]\nReg0X28=0X000011\n; end\n";

class FileFaultTest : public testing::Test {
  protected:
    void SetUp() override {
        ResetAll();
        SetChip(0);
    }
    void TearDown() override { ResetAll(); }
    static void ResetAll() { test_support::ResetAllForTest(); }

    // Gives the chip a set of values: LiveValue plus generation, so two saves differ.
    static void SetChip(std::uint32_t generation) {
        for (int index = 0; index < kRegisterCount; ++index) {
            fake_registers::Set(g_RegTable[index].offset, LiveValue(index) + generation);
        }
    }

    // Whether the file holds the chip's values of generation for all 61 registers.
    static bool HoldsChip(const fs::path& path, std::uint32_t generation) {
        const std::optional<RegisterFileValues> values = ReadRegisterFile(path);
        if (!values) {
            return false;
        }
        for (int index = 0; index < kRegisterCount; ++index) {
            if ((*values)[static_cast<std::size_t>(index)] != LiveValue(index) + generation) {
                return false;
            }
        }
        return true;
    }

    void Save(const fs::path& path) {
        host_.answers.push_back(path.string());
        SaveRegisters(host_);
    }
    void Load(const fs::path& path) {
        host_.answers.push_back(path.string());
        LoadRegisters(host_, panel_);
    }
    // The text of the one message box shown, or "" when none or more were.
    std::string OnlyMessage() const {
        return host_.boxes.size() == 1 ? host_.boxes[0].text : std::string();
    }

    TempFolder folder_;
    FakeFileHost host_;
    FakePanelHost panel_;
};

// ---- A read-only folder ----------------------------------------------------------------------

TEST_F(FileFaultTest, ReadOnlyFolderRefusesTheSaveAndKeepsTheFile) {
    const fs::path dir = folder_ / "bench";
    fs::create_directory(dir);
    const fs::path path = dir / "bench.rgf";
    WriteBytes(path, kEngineersFile);

    Mount mount;
    const std::string unavailable = mount.ReadOnly(dir);
    if (unavailable.empty()) {
        Save(path);
        EXPECT_EQ(OnlyMessage(),
                  "Could not save the registers to " + path.string() + ".\nRead-only file system");
        EXPECT_TRUE(host_.captions.empty());
        // Loading from a read-only folder is fine.
        Load(path);
        EXPECT_EQ(host_.boxes.size(), 1U);
        EXPECT_EQ(g_RegTable[10].value, 0x11U);
    } else {
        // Without mounts, as root, permission bits only hold for a child that gives up root.
        fs::permissions(dir,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        EXPECT_TRUE(RunInChild({.unprivileged = true},
                               [&] {
                                   FakeFileHost host;
                                   host.answers.push_back(path.string());
                                   SaveRegisters(host);
                                   return host.boxes.size() == 1 &&
                                          host.boxes[0].text.ends_with(".\nPermission denied") &&
                                          host.captions.empty();
                               }))
            << "(no read-only mount: " << unavailable << ")";
    }
    EXPECT_EQ(ReadBytes(path), kEngineersFile);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"bench.rgf"});
}

// ---- Files the user may not read or write ------------------------------------------------------

// Root reads and writes anything, so the user here is a child that gives up root, in a folder
// it may write: only the files' own modes stand in its way.
TEST_F(FileFaultTest, FilesWithoutPermissionAreNeitherLoadedNorReplaced) {
    const fs::path dir = folder_ / "shared";
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::all);
    const fs::path unreadable = dir / "secret.rgf";
    const fs::path writeProtected = dir / "protected.rgf";
    WriteBytes(unreadable, kEngineersFile);
    WriteBytes(writeProtected, kEngineersFile);
    fs::permissions(unreadable, fs::perms::none);
    fs::permissions(writeProtected,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    EXPECT_TRUE(RunInChild({.unprivileged = true}, [&] {
        const auto refused = [](const FakeFileHost& host, std::size_t boxes) {
            return host.boxes.size() == boxes &&
                   host.boxes.back().text.ends_with(".\nPermission denied") &&
                   host.captions.empty();
        };
        FakeFileHost host;
        FakePanelHost panel;
        host.answers.push_back(unreadable.string());
        LoadRegisters(host, panel);
        const bool loadRefused =
            refused(host, 1) && panel.redraws.empty() && fake_registers::Writes().empty();
        // Saving over a file it cannot read would lose the lines it cannot see.
        host.answers.push_back(unreadable.string());
        SaveRegisters(host);
        const bool unreadableKept = refused(host, 2);
        host.answers.push_back(writeProtected.string());
        SaveRegisters(host);
        return loadRefused && unreadableKept && refused(host, 3);
    }));
    fs::permissions(unreadable, fs::perms::owner_read);  // for this check, were we not root
    EXPECT_EQ(ReadBytes(unreadable), kEngineersFile);
    EXPECT_EQ(ReadBytes(writeProtected), kEngineersFile);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"protected.rgf", "secret.rgf"}));
}

// ---- A full disk -----------------------------------------------------------------------------

TEST_F(FileFaultTest, FullDiskRefusesTheSaveAndKeepsTheOldFileWhole) {
    const fs::path disk = folder_ / "disk";
    fs::create_directory(disk);
    const fs::path path = disk / "bench.rgf";
    Mount mount;
    const std::string unavailable = mount.Tmpfs(disk, 64 * 1024);
    if (!unavailable.empty()) {
        // No small file system of our own: a file-size limit in a child fails the write part-way,
        // which is what a full disk does to it.
        WriteBytes(path, kEngineersFile);
        EXPECT_TRUE(RunInChild({.fileSizeLimit = 512},
                               [&] {
                                   FakeFileHost host;
                                   host.answers.push_back(path.string());
                                   SaveRegisters(host);
                                   return host.boxes.size() == 1 &&
                                          host.boxes[0].text.ends_with(".\nFile too large");
                               }))
            << "(no tmpfs: " << unavailable << ")";
        EXPECT_EQ(ReadBytes(path), kEngineersFile);
        EXPECT_EQ(Listing(disk), std::vector<std::string>{"bench.rgf"});
        return;
    }

    WriteBytes(path, kEngineersFile);
    Save(path);
    ASSERT_TRUE(host_.boxes.empty()) << host_.boxes.front().text;
    const std::string saved = ReadBytes(path);
    ASSERT_TRUE(FillUp(disk)) << "the disk did not fill up";

    // The chip moved on; the save that cannot be written leaves the last one as it was.
    SetChip(1);
    Save(path);
    EXPECT_EQ(OnlyMessage(),
              "Could not save the registers to " + path.string() + ".\nNo space left on device");
    EXPECT_EQ(ReadBytes(path), saved);
    EXPECT_TRUE(HoldsChip(path, 0));
    // A new file on the full disk is not left behind empty or half-written.
    Save(disk / "new.rgf");
    EXPECT_EQ(host_.boxes.size(), 2U);
    EXPECT_EQ(Listing(disk), (std::vector<std::string>{"bench.rgf", "filler"}));

    // Once there is room again the same save goes through.
    fs::remove(disk / "filler");
    Save(path);
    EXPECT_EQ(host_.boxes.size(), 2U);
    EXPECT_TRUE(HoldsChip(path, 1));
    EXPECT_TRUE(KeepsOtherLines(kEngineersFile, ReadBytes(path), nullptr));
}

// ---- A crash in the middle of a save ---------------------------------------------------------

// A child saves over and over, alternating two chip states, and is killed at a random moment,
// again and again. After every kill the file is one of the two saves, whole, with the
// engineer's lines; at most a dot-named temporary is left beside it, which nothing reads.
TEST_F(FileFaultTest, KilledMidSaveLeavesTheOldFileOrTheNew) {
    const fs::path path = folder_ / "bench.rgf";
    WriteBytes(path, kEngineersFile);
    Save(path);
    ASSERT_TRUE(HoldsChip(path, 0));
    std::mt19937 random(20261218);
    int interrupted = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (std::uint32_t generation = 0;; generation ^= 1) {
                SetChip(generation);
                SaveRegisterFile(path);
            }
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 4000)(random));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::vector<std::string> names = Listing(folder_.path());
        interrupted += names.size() > 1 ? 1 : 0;
        for (const std::string& name : names) {
            EXPECT_TRUE(name == "bench.rgf" || name.starts_with(".bench.rgf.tmp")) << name;
        }
        ASSERT_TRUE(HoldsChip(path, 0) || HoldsChip(path, 1)) << "round " << round;
        ASSERT_TRUE(KeepsOtherLines(kEngineersFile, ReadBytes(path), nullptr)) << "round " << round;
        for (const std::string& name : names) {
            if (name != "bench.rgf") {
                fs::remove(folder_ / name);
            }
        }
    }
    RecordProperty("kills_that_left_a_temporary", interrupted);
}

// ---- Symbolic links --------------------------------------------------------------------------

TEST_F(FileFaultTest, SymbolicLinksAreWrittenThroughAndKept) {
    fs::create_directory(folder_ / "real");
    const fs::path target = folder_ / "real" / "bench.rgf";
    WriteBytes(target, kEngineersFile);
    // link.rgf -> real/bench.rgf (relative), chain.rgf -> link.rgf (absolute).
    const fs::path link = folder_ / "link.rgf";
    const fs::path chain = folder_ / "chain.rgf";
    fs::create_symlink("real/bench.rgf", link);
    fs::create_symlink(link, chain);

    Save(chain);
    EXPECT_TRUE(host_.boxes.empty()) << host_.boxes.front().text;
    EXPECT_EQ(host_.captions, std::vector<std::string>{"File: chain.rgf"});
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(chain)));
    EXPECT_EQ(fs::read_symlink(link), "real/bench.rgf");
    EXPECT_TRUE(HoldsChip(target, 0));
    EXPECT_TRUE(KeepsOtherLines(kEngineersFile, ReadBytes(target), nullptr));
    EXPECT_EQ(Listing(folder_ / "real"), std::vector<std::string>{"bench.rgf"});
    EXPECT_EQ(Listing(folder_.path()), (std::vector<std::string>{"chain.rgf", "link.rgf", "real"}));

    // Loading through the link reads the target.
    Load(link);
    EXPECT_EQ(host_.boxes.size(), 0U);
    EXPECT_EQ(g_RegTable[10].value, LiveValue(10));

    // A link whose target does not exist yet: the save creates the target, the link stays.
    const fs::path dangling = folder_ / "dangling.rgf";
    fs::create_symlink("real/new.rgf", dangling);
    Save(dangling);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dangling)));
    EXPECT_TRUE(HoldsChip(folder_ / "real" / "new.rgf", 0));
    EXPECT_TRUE(host_.boxes.empty());

    // A loop of links is followed a bounded number of times, then refused.
    const fs::path loop = folder_ / "loop.rgf";
    fs::create_symlink("loop.rgf", loop);
    Save(loop);
    Load(loop);
    ASSERT_EQ(host_.boxes.size(), 2U);
    EXPECT_EQ(host_.boxes[0].text, "Could not save the registers to " + loop.string() +
                                       ".\nToo many levels of symbolic links");
    EXPECT_EQ(host_.boxes[1].text, "Could not load the registers from " + loop.string() +
                                       ".\nToo many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(loop)));
}

// ---- Another program edits the file between two saves ----------------------------------------

struct EditCase {
    const char* name;
    const char* command;  // run by sh with the file as $1
};

// clang-format off
const EditCase kEdits[] = {
    // name                 what the other program does to the saved file
    {"AppendsLines",        "printf '[Camera]\\ngain=4\\n; appended\\n' >> \"$1\""},
    {"EditsInPlaceNewInode","sed -i -e '1i ; first line' -e 's/^Reg0X28=.*/reg0x28 = 0x99/' \"$1\""},
    {"TurnsItIntoCrlf",     "sed -i 's/$/\\r/' \"$1\""},
    {"DropsSomeKeys",       "sed -i -e '/^Reg0X2C=/d' -e '/^Reg0X30=/d' \"$1\""},
    {"PutsASectionFirst",   "sed -i '1i [Before]\\nx=1\\n' \"$1\""},
    {"DeletesIt",           "rm -f \"$1\""},
};
// clang-format on

class ChangedBetweenSavesTest : public FileFaultTest,
                                public testing::WithParamInterface<EditCase> {};

TEST_P(ChangedBetweenSavesTest, TheirLinesSurviveAndThe61KeysAreUpdated) {
    const fs::path path = folder_ / "bench.rgf";
    WriteBytes(path, kEngineersFile);
    Save(path);
    ASSERT_TRUE(HoldsChip(path, 0));

    const std::string script = GetParam().command;
    std::string quoted;
    for (char c : script) {
        quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    }
    ASSERT_EQ(std::system(("sh -c '" + quoted + "' sh '" + path.string() + "'").c_str()), 0);
    const std::string edited = fs::exists(path) ? ReadBytes(path) : std::string();

    SetChip(1);
    Save(path);
    EXPECT_TRUE(host_.boxes.empty()) << host_.boxes.front().text;
    EXPECT_TRUE(HoldsChip(path, 1));
    const std::string after = ReadBytes(path);
    std::string why;
    EXPECT_TRUE(KeepsOtherLines(edited, after, &why)) << why;
    // One line per key: nothing was added twice.
    std::size_t keys = 0;
    for (const reliability::Line& line : reliability::SplitLines(after)) {
        keys += (line.text.starts_with("Reg") || line.text.starts_with("reg")) ? 1 : 0;
    }
    EXPECT_EQ(keys, static_cast<std::size_t>(kRegisterCount));
    EXPECT_EQ(Listing(folder_.path()), std::vector<std::string>{"bench.rgf"});
}

INSTANTIATE_TEST_SUITE_P(Edits, ChangedBetweenSavesTest, testing::ValuesIn(kEdits),
                         [](const testing::TestParamInfo<EditCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- A folder where the register file should be ----------------------------------------------

TEST_F(FileFaultTest, FolderIsNeitherLoadedNorReplaced) {
    const fs::path path = folder_ / "bench.rgf";
    fs::create_directory(path);
    WriteBytes(path / "inside.txt", "kept");
    g_RegTable[10].value = 0x42;

    Load(path);
    EXPECT_EQ(OnlyMessage(),
              "Could not load the registers from " + path.string() + ".\nIs a directory");
    EXPECT_EQ(g_RegTable[10].value, 0x42U);
    EXPECT_TRUE(fake_registers::Writes().empty());
    EXPECT_TRUE(panel_.redraws.empty());

    Save(path);
    EXPECT_EQ(host_.boxes.size(), 2U);
    EXPECT_EQ(host_.boxes.back().text,
              "Could not save the registers to " + path.string() + ".\nIs a directory");
    EXPECT_TRUE(host_.captions.empty());
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(Listing(path), std::vector<std::string>{"inside.txt"});
    EXPECT_EQ(Listing(folder_.path()), std::vector<std::string>{"bench.rgf"});
}

// ---- What a rename would not carry -----------------------------------------------------------

// Inode flags the engineer set (chattr +d +S +A): a save keeps them, since a rename to a new
// file would drop them.
TEST_F(FileFaultTest, InodeFlagsAreKept) {
    const fs::path path = folder_ / "bench.rgf";
    WriteBytes(path, kEngineersFile);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const int wanted = FS_NODUMP_FL | FS_SYNC_FL | FS_NOATIME_FL;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "the file system of " << folder_.path() << " has no inode flags";
    }
    flags |= wanted;
    const bool set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    if (!set) {
        GTEST_SKIP() << "the file system of " << folder_.path() << " takes no d, S, A flags";
    }
    Save(path);
    EXPECT_EQ(OnlyMessage(), "");
    EXPECT_TRUE(HoldsChip(path, 0));
    const int after = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(after, 0);
    flags = 0;
    EXPECT_EQ(::ioctl(after, FS_IOC_GETFLAGS, &flags), 0);
    ::close(after);
    EXPECT_EQ(flags & wanted, wanted);
    EXPECT_EQ(Listing(folder_.path()), std::vector<std::string>{"bench.rgf"});
}

// A file bind-mounted onto another name, as containers are handed single files: no rename can
// replace a mount point ("Device or resource busy"), so the file is rewritten in place, and
// the file behind the mount gets the registers.
TEST_F(FileFaultTest, BindMountedFileIsRewrittenInPlace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount";
    }
    if (!reliability::PrivateMountsUnavailable().empty()) {
        GTEST_SKIP() << reliability::PrivateMountsUnavailable();
    }
    const fs::path source = folder_ / "host.rgf";
    const fs::path dir = folder_ / "container";
    fs::create_directory(dir);
    const fs::path path = dir / "bench.rgf";
    WriteBytes(source, kEngineersFile);
    WriteBytes(path, "");
    ASSERT_EQ(::mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    Save(path);
    EXPECT_EQ(OnlyMessage(), "");
    EXPECT_TRUE(HoldsChip(path, 0));
    ::umount2(path.c_str(), MNT_DETACH);
    EXPECT_TRUE(HoldsChip(source, 0));
    EXPECT_TRUE(KeepsOtherLines(kEngineersFile, ReadBytes(source), nullptr));
    EXPECT_EQ(ReadBytes(path), "");
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"bench.rgf"});
}

}  // namespace
