// Saves into folders that other users share: a team's group folder, /tmp, a folder of another
// user that root saves into. Nothing the file's owner had may be lost (owner, group, mode,
// access list, attributes, other hard links), nothing private may show while it is saved, and
// nobody who can write the folder may steer the save to another file.
//
// The users are numeric ids of this range with no account behind them: the kernel
// checks only the numbers, test programs running side by side cannot collide on the account
// files, and a crash leaves no account to remove. Setting them up needs root; without root
// these tests are skipped.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "registers/quoted_text.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/recording_register_access.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using reliability::KeepsOtherLines;
using reliability::LiveValue;
using test_support::Listing;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

struct User {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;  // supplementary
};

constexpr gid_t kTeam = 1100010;
const User kAlice{1100011, 1100011, {kTeam}};  // saves
const User kBob{1100012, 1100012, {kTeam}};    // her teammate, or the one who tries to steer

constexpr const char* kEngineersFile =
    "; bench 3, camera B\n[Notes]\nwho=lab\n\n[VardexRegisters]\nReg0X28=0X000011\n; end\n";

// Starts body in a child running as user; its exit status is 0 when body returned true.
pid_t StartAs(const User& user, const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(user.groups.size(), user.groups.data()) != 0 ||
            ::setresgid(user.gid, user.gid, user.gid) != 0 ||
            ::setresuid(user.uid, user.uid, user.uid) != 0) {
            ::_exit(3);
        }
        ::_exit(body() ? 0 : 1);
    }
    return pid;
}

bool Finished(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_NE(WEXITSTATUS(status), 3) << "the child could not take on its user";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunAs(const User& user, const std::function<bool()>& body) {
    return Finished(StartAs(user, body));
}

struct stat StatusOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Every extended attribute of the file (its access list among them), by name.
std::map<std::string, std::string> AttributesOf(const fs::path& path) {
    std::map<std::string, std::string> attributes;
    std::vector<char> names(65536);
    const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
    for (ssize_t pos = 0; pos < size;) {
        const std::string name(names.data() + pos);
        pos += static_cast<ssize_t>(name.size()) + 1;
        std::string value(65536, '\0');
        const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        attributes[name] = value;
    }
    return attributes;
}

// A folder of the given owner, group and mode.
fs::path MakeFolder(const fs::path& dir, uid_t owner, gid_t group, mode_t mode) {
    fs::create_directory(dir);
    EXPECT_EQ(::chown(dir.c_str(), owner, group), 0);
    EXPECT_EQ(::chmod(dir.c_str(), mode), 0);
    return dir;
}

// The engineer's register file, of the given owner, group and mode.
fs::path MakeFile(const fs::path& path, uid_t owner, gid_t group, mode_t mode) {
    WriteBytes(path, kEngineersFile);
    EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

bool Shell(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

class SharedFolderTest : public testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to set up files of other users";
        }
        ResetAll();
        for (int index = 0; index < kRegisterCount; ++index) {
            fake_registers::Set(g_RegTable[index].offset, LiveValue(index));
        }
    }
    void TearDown() override { ResetAll(); }
    static void ResetAll() { test_support::ResetAllForTest(); }

    static bool HoldsChip(const fs::path& path) {
        const std::optional<RegisterFileValues> values = ReadRegisterFile(path);
        return values && (*values)[10] == LiveValue(10) && (*values)[60] == LiveValue(60);
    }

    TempFolder folder_;
};

// ---- What the file is survives the save -------------------------------------------------------

struct KeepCase {
    const char* name;
    const User* saver;  // nullptr: root
    // Makes the folder and the file under base and returns the file's path, or "" with the
    // reason in skip when this machine cannot hold the case.
    std::function<fs::path(const fs::path& base, std::string& skip)> setUp;
};

class KeepTest : public SharedFolderTest, public testing::WithParamInterface<KeepCase> {};

const KeepCase kKeepCases[] = {
    {"AccessListAndAttributes",      &kAlice,
     [](const fs::path& base, std::string& skip) {
         const fs::path dir = MakeFolder(base / "home", kAlice.uid, kAlice.gid, 0755);
         const fs::path path = MakeFile(dir / "bench.rgf", kAlice.uid, kAlice.gid, 0600);
         // Read-write for Bob alone: the mask gives no more to the group.
         if (!Shell("setfacl -m u:" + std::to_string(kBob.uid) + ":rw '" + path.string() + "'")) {
             skip = "the file system of " + dir.string() + " takes no access lists";
             return fs::path();
         }
         if (::setxattr(path.c_str(), "user.bench", "camera B", 8, 0) != 0) {
             skip = "the file system of " + dir.string() + " takes no user attributes";
             return fs::path();
         }
         return path;
     }},
    {"HardLinkOfAnotherName",        &kAlice,
     [](const fs::path& base, std::string&) {
         const fs::path dir = MakeFolder(base / "home", kAlice.uid, kAlice.gid, 0755);
         const fs::path path = MakeFile(dir / "bench.rgf", kAlice.uid, kAlice.gid, 0644);
         fs::create_hard_link(path, dir / "camera-b.rgf");
         return path;
     }},
 // Not set-group-id: a new file would get the saver's own group.
    {"TeammatesFileInGroupFolder",   &kAlice,
     [](const fs::path& base, std::string&) {
         const fs::path dir = MakeFolder(base / "team", 0, kTeam, 0770);
         return MakeFile(dir / "bench.rgf", kBob.uid, kTeam, 0660);
     }},
    {"WritableFileInReadOnlyFolder", &kAlice,
     [](const fs::path& base, std::string&) {
         const fs::path dir = MakeFolder(base / "lab", 0, 0, 0755);
         return MakeFile(dir / "bench.rgf", 0, 0, 0666);
     }},
    {"OthersFileInStickyFolder",     &kAlice,
     [](const fs::path& base, std::string&) {
         const fs::path dir = MakeFolder(base / "tmp", 0, 0, 01777);
         return MakeFile(dir / "bench.rgf", kBob.uid, kBob.gid, 0666);
     }},
 // Root saving into a user's home: the file stays the user's.
    {"RootSavesUsersPrivateFile",    nullptr,
     [](const fs::path& base, std::string&) {
         const fs::path dir = MakeFolder(base / "home", kAlice.uid, kAlice.gid, 0700);
         return MakeFile(dir / "bench.rgf", kAlice.uid, kAlice.gid, 0600);
     }},
};

TEST_P(KeepTest, SaveKeepsOwnerGroupModeAttributesAndLinks) {
    std::string skip;
    const fs::path path = GetParam().setUp(folder_.path(), skip);
    if (path.empty()) {
        GTEST_SKIP() << skip;
    }
    const fs::path dir = path.parent_path();
    const struct stat before = StatusOf(path);
    const std::map<std::string, std::string> attributes = AttributesOf(path);
    const std::vector<std::string> names = Listing(dir);
    std::vector<std::string> namesOfFile;
    for (const std::string& name : names) {
        if (StatusOf(dir / name).st_ino == before.st_ino) {
            namesOfFile.push_back(name);
        }
    }

    const auto save = [&] {
        std::string error;
        const bool saved = SaveRegisterFile(path, &error);
        if (!saved) {
            std::fprintf(stderr, "save failed: %s\n", error.c_str());
        }
        return saved;
    };
    ASSERT_TRUE(GetParam().saver != nullptr ? RunAs(*GetParam().saver, save) : save());

    const struct stat after = StatusOf(path);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_EQ(AttributesOf(path), attributes);
    EXPECT_TRUE(HoldsChip(path));
    std::string why;
    EXPECT_TRUE(KeepsOtherLines(kEngineersFile, ReadBytes(path), &why)) << why;
    // Every other name of the file shows the new registers too, and nothing was left behind.
    EXPECT_EQ(Listing(dir), names);
    for (const std::string& name : namesOfFile) {
        EXPECT_EQ(StatusOf(dir / name).st_ino, after.st_ino) << name;
        EXPECT_TRUE(HoldsChip(dir / name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepTest, testing::ValuesIn(kKeepCases),
                         [](const testing::TestParamInfo<KeepCase>& info) {
                             return std::string(info.param.name);
                         });

// The access list case in full, as the owner and the one user it admits see it.
TEST_F(SharedFolderTest, AccessListStillAdmitsItsUserAndNoGroup) {
    const fs::path path = MakeFile(folder_ / "bench.rgf", kAlice.uid, kAlice.gid, 0600);
    if (!Shell("setfacl -m u:" + std::to_string(kBob.uid) + ":rw '" + path.string() + "'")) {
        GTEST_SKIP() << "the file system of " << folder_.path() << " takes no access lists";
    }
    ASSERT_TRUE(RunAs(kAlice, [&] { return SaveRegisterFile(path); }));
    const User teammate{1100013, kAlice.gid, {}};  // in Alice's group, not named in the list
    EXPECT_TRUE(RunAs(kBob, [&] { return ::access(path.c_str(), R_OK | W_OK) == 0; }));
    EXPECT_TRUE(RunAs(teammate, [&] { return ::access(path.c_str(), R_OK) != 0; }));
    EXPECT_EQ(StatusOf(path).st_mode & 0777, 0660U);  // group bits are the list's mask
}

// ---- Nobody else can steer a save -------------------------------------------------------------

struct LinkCase {
    const char* name;
    bool bobsTarget;  // the link ends at a file (or, for a new one, a folder) of Bob's
    bool targetExists;
    bool followed;
};

// clang-format off
const LinkCase kLinkCases[] = {
    // name                     Bob's target  exists  followed
    {"ToRootsFileIsRefused",    false,        true,   false},
    {"ToRootsFolderIsRefused",  false,        false,  false},
    {"ToBobsOwnFileIsFollowed", true,         true,   true},
    {"ToBobsFolderIsFollowed",  true,         false,  true},
};
// clang-format on

class BobsLinkTest : public SharedFolderTest, public testing::WithParamInterface<LinkCase> {};

// Root saves through a link that Bob made in his own folder: followed only where Bob could
// have changed the file himself.
TEST_P(BobsLinkTest, RootFollowsItOnlyToWhatBobCouldChange) {
    const LinkCase& c = GetParam();
    const fs::path bobs = MakeFolder(folder_ / "bob", kBob.uid, kBob.gid, 0755);
    const fs::path roots = MakeFolder(folder_ / "root", 0, 0, 0755);
    const fs::path dir = c.bobsTarget ? bobs : roots;
    const fs::path target = dir / "target.rgf";
    if (c.targetExists) {
        MakeFile(target, c.bobsTarget ? kBob.uid : 0, c.bobsTarget ? kBob.gid : 0, 0644);
    }
    const fs::path link = bobs / "bench.rgf";
    fs::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), kBob.uid, kBob.gid), 0);

    std::string error;
    EXPECT_EQ(SaveRegisterFile(link, &error), c.followed) << error;
    if (c.followed) {
        EXPECT_TRUE(HoldsChip(target));
    } else {
        EXPECT_EQ(error, "The symbolic link " + ShownName(link.string()) + " belongs to user " +
                             std::to_string(kBob.uid) +
                             ", who could point it at any file; it is not followed");
        EXPECT_EQ(c.targetExists ? ReadBytes(target) : "", c.targetExists ? kEngineersFile : "");
        EXPECT_EQ(fs::exists(target), c.targetExists);
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
}

INSTANTIATE_TEST_SUITE_P(Cases, BobsLinkTest, testing::ValuesIn(kLinkCases),
                         [](const testing::TestParamInfo<LinkCase>& info) {
                             return std::string(info.param.name);
                         });

// Bob swaps links in and out of the name root is saving, as fast as he can, for a bounded
// time: one to a root-only register file (a save through it would replace that file with
// Bob's text) and one to a root-only secret (a save through it would copy the secret into
// Bob's file). Whatever each save ends in, no root file changes and the secret shows nowhere.
TEST_F(SharedFolderTest, LinkSwappedInAndOutNeverSteersTheSave) {
    const fs::path vault = MakeFolder(folder_ / "vault", 0, 0, 0700);
    const fs::path rootsFile = MakeFile(vault / "registers.rgf", 0, 0, 0600);
    const fs::path secret = vault / "secret";
    WriteBytes(secret, "[VardexRegisters]\nReg0X28=0X5EC2E7\n; SECRET-3141\n");
    ::chmod(secret.c_str(), 0600);
    const struct stat rootsBefore = StatusOf(rootsFile);

    const fs::path bobs = MakeFolder(folder_ / "bob", kBob.uid, kBob.gid, 0755);
    const fs::path bench = MakeFile(bobs / "bench.rgf", kBob.uid, kBob.gid, 0644);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t swapper = StartAs(kBob, [&] {
        const int dir = ::open(bobs.c_str(), O_PATH | O_DIRECTORY);
        if (dir < 0) {
            return false;
        }
        ::close(ready[0]);
        ::close(ready[1]);
        for (;;) {
            for (const fs::path* target : {&rootsFile, &secret}) {
                // A fresh link each time: a save that renames over the link removes it.
                ::unlinkat(dir, "swap", 0);
                ::symlinkat(target->c_str(), dir, "swap");
                ::renameat2(dir, "bench.rgf", dir, "swap", RENAME_EXCHANGE);
                ::renameat2(dir, "bench.rgf", dir, "swap", RENAME_EXCHANGE);
            }
        }
    });
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 0);  // the swapper closed its end: it runs
    ::close(ready[0]);

    std::map<std::string, int> outcomes;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int save = 0; save < 400 && std::chrono::steady_clock::now() < until; ++save) {
        std::string error;
        const bool saved = SaveRegisterFile(bench, &error);
        const bool changed = error.ends_with("changed while it was being saved");
        const bool refused = error.starts_with("The symbolic link ");
        ++outcomes[saved ? "saved" : changed ? "changed" : refused ? "link refused" : error];
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);

    std::string seen;
    for (const auto& [outcome, count] : outcomes) {
        seen += outcome + ": " + std::to_string(count) + "; ";
        EXPECT_TRUE(outcome == "saved" || outcome == "changed" || outcome == "link refused")
            << outcome;
    }
    RecordProperty("outcomes", seen);
    EXPECT_EQ(ReadBytes(rootsFile), kEngineersFile) << seen;
    EXPECT_EQ(StatusOf(rootsFile).st_ino, rootsBefore.st_ino);
    EXPECT_EQ(Listing(vault), (std::vector<std::string>{"registers.rgf", "secret"}));
    for (const auto& entry : fs::directory_iterator(bobs)) {
        if (!entry.is_symlink() && entry.is_regular_file()) {
            EXPECT_EQ(ReadBytes(entry.path()).find("SECRET"), std::string::npos)
                << entry.path() << " holds the secret (" << seen << ")";
        }
    }
}

// ---- Nothing private shows while it is saved --------------------------------------------------

// Bob watches the folder of root's private file and opens every file the moment it appears.
// Even with a umask that would let anyone read a new file, he never gets one open.
TEST_F(SharedFolderTest, TemporaryOfAPrivateFileCannotBeOpenedByOthers) {
    const fs::path dir = MakeFolder(folder_ / "lab", 0, 0, 0755);
    const fs::path path = MakeFile(dir / "private.rgf", 0, 0, 0600);
    int pipes[2][2];
    ASSERT_EQ(::pipe(pipes[0]), 0);  // the watcher says it watches
    ASSERT_EQ(::pipe(pipes[1]), 0);  // root closes it when the saves are done
    const int ready = pipes[0][0];
    const int done = pipes[1][1];
    const pid_t watcher = StartAs(kBob, [&] {
        ::close(ready);
        ::close(done);
        const int watch = ::inotify_init1(IN_NONBLOCK);
        if (watch < 0 || ::inotify_add_watch(watch, dir.c_str(), IN_CREATE) < 0) {
            return false;
        }
        ::close(pipes[0][1]);
        int created = 0;
        int opened = 0;
        pollfd waits[2] = {
            {watch,       POLLIN, 0},
            {pipes[1][0], POLLIN, 0}
        };
        for (;;) {
            ::poll(waits, 2, 5000);
            alignas(inotify_event) char buffer[4096];
            for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
                for (char* at = buffer; at < buffer + got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    at += sizeof(inotify_event) + event->len;
                    ++created;
                    const int fd = ::open((dir / event->name).c_str(), O_RDONLY);
                    if (fd >= 0) {
                        ++opened;
                        ::close(fd);
                    }
                }
            }
            if (waits[1].revents != 0) {
                break;
            }
        }
        std::fprintf(stderr, "temporaries seen %d, opened %d\n", created, opened);
        return created > 0 && opened == 0;
    });
    ::close(pipes[0][1]);
    ::close(pipes[1][0]);
    char byte = 0;
    ASSERT_EQ(::read(ready, &byte, 1), 0);
    ::close(ready);

    const mode_t umask = ::umask(0);
    bool saved = true;
    for (int save = 0; save < 50; ++save) {
        saved = SaveRegisterFile(path) && saved;
    }
    ::umask(umask);
    ::close(done);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(Finished(watcher)) << "Bob opened a temporary, or saw none";
    EXPECT_EQ(StatusOf(path).st_mode & 07777, 0600U);
}

// ---- A new file --------------------------------------------------------------------------------

TEST_F(SharedFolderTest, NewFileGetsTheUmasksModeAndTheSaversOwnership) {
    const fs::path dir = MakeFolder(folder_ / "team", 0, kTeam, 0770);
    const fs::path path = dir / "new.rgf";
    ASSERT_TRUE(RunAs(kAlice, [&] {
        ::umask(027);
        return SaveRegisterFile(path);
    }));
    const struct stat info = StatusOf(path);
    EXPECT_EQ(info.st_mode & 07777, 0640U);
    EXPECT_EQ(info.st_uid, kAlice.uid);
    EXPECT_EQ(info.st_gid, kAlice.gid);
    EXPECT_TRUE(HoldsChip(path));
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"new.rgf"});
}

// ---- Links on the way ------------------------------------------------------------------------

struct WayCase {
    const char* name;
    const User* linkOwner;  // nullptr: root
    bool followed;
};

// clang-format off
const WayCase kWayCases[] = {
    // name                         link owner  followed
    {"TeammatesLinkIsRefused",      &kBob,      false},
    {"SaversOwnLinkIsFollowed",     &kAlice,    true},
    {"RootsLinkIsFollowed",         nullptr,    true},
};
// clang-format on

class WayLinkTest : public SharedFolderTest, public testing::WithParamInterface<WayCase> {};

// In a shared team folder that is not sticky, Bob renames the subfolder Alice saves into and
// puts a link to her private folder in its place. The owner rule holds for that link as for
// a last one: Alice's save through it would rewrite her private file with the team file's
// name, so it is refused, by name; her own link, or root's, is followed.
TEST_P(WayLinkTest, FolderLinkOnTheWayFollowsTheOwnerRule) {
    const WayCase& c = GetParam();
    const fs::path team = MakeFolder(folder_ / "team", 0, kTeam, 0770);
    const fs::path bench = MakeFolder(team / "bench", kAlice.uid, kTeam, 0770);
    MakeFile(bench / "bench.rgf", kAlice.uid, kTeam, 0660);
    const fs::path home = MakeFolder(folder_ / "alice", kAlice.uid, kAlice.gid, 0700);
    const fs::path privateFile = MakeFile(home / "bench.rgf", kAlice.uid, kAlice.gid, 0600);
    fs::rename(bench, team / "bench.old");
    fs::create_symlink(home, bench);
    const uid_t owner = c.linkOwner != nullptr ? c.linkOwner->uid : 0;
    const gid_t group = c.linkOwner != nullptr ? c.linkOwner->gid : 0;
    ASSERT_EQ(::lchown(bench.c_str(), owner, group), 0);

    const bool saved = RunAs(kAlice, [&] {
        std::string why;
        const bool ok = SaveRegisterFile(bench / "bench.rgf", &why);
        if (!ok) {
            std::fprintf(stderr, "save refused: %s\n", why.c_str());
        }
        return ok;
    });
    EXPECT_EQ(saved, c.followed);
    EXPECT_EQ(HoldsChip(privateFile), c.followed);
    if (!c.followed) {
        EXPECT_EQ(ReadBytes(privateFile), kEngineersFile);
    }
    EXPECT_EQ(ReadBytes(team / "bench.old" / "bench.rgf"), kEngineersFile);
}

INSTANTIATE_TEST_SUITE_P(Cases, WayLinkTest, testing::ValuesIn(kWayCases),
                         [](const testing::TestParamInfo<WayCase>& info) {
                             return std::string(info.param.name);
                         });

// The refusal names the link on the way and whose it is.
TEST_F(SharedFolderTest, RefusalNamesTheLinkOnTheWayAndItsOwner) {
    const fs::path team = MakeFolder(folder_ / "team", 0, kTeam, 0770);
    const fs::path home = MakeFolder(folder_ / "alice", kAlice.uid, kAlice.gid, 0700);
    MakeFile(home / "bench.rgf", kAlice.uid, kAlice.gid, 0600);
    const fs::path link = team / "bench";
    fs::create_symlink(home, link);
    ASSERT_EQ(::lchown(link.c_str(), kBob.uid, kBob.gid), 0);
    ASSERT_TRUE(RunAs(kAlice, [&] {
        std::string why;
        return !SaveRegisterFile(link / "bench.rgf", &why) &&
               why == "The symbolic link " + ShownName(link.string()) + " belongs to user " +
                          std::to_string(kBob.uid) +
                          ", who could point it at any file; it is not followed";
    }));
}

// Bob's link to a named pipe of Alice's, on which a writer of hers waits: a save through the
// link is refused before the pipe is opened, so the writer goes on waiting instead of being
// released into a pipe that closes under it.
TEST_F(SharedFolderTest, RefusedLinksTargetIsNeverOpened) {
    const fs::path home = MakeFolder(folder_ / "alice", kAlice.uid, kAlice.gid, 0755);
    const fs::path pipe = home / "feed";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::chown(pipe.c_str(), kAlice.uid, kAlice.gid), 0);
    const fs::path team = MakeFolder(folder_ / "team", 0, kTeam, 0777);
    const fs::path link = team / "bench.rgf";
    fs::create_symlink(pipe, link);
    ASSERT_EQ(::lchown(link.c_str(), kBob.uid, kBob.gid), 0);
    // Opening a pipe to write waits for a reader.
    const pid_t writer = StartAs(kAlice, [&] {
        const int fd = ::open(pipe.c_str(), O_WRONLY);
        return fd >= 0;
    });
    ::usleep(20000);
    const bool refused = RunAs(kAlice, [&] {
        std::string why;
        return !SaveRegisterFile(link, &why) && why.starts_with("The symbolic link ") &&
               ReadRegisterFile(link, &why).has_value() == false;
    });
    EXPECT_TRUE(refused);
    ::usleep(20000);
    int status = 0;
    EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the pipe was opened: its writer ended";
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
}

// ---- A new file in a folder with a default access list --------------------------------------

// The kernel gives a new file what the folder's default access list says (or the umask where
// there is none), as for a file made by any program: teammates named in the list may write it.
TEST_F(SharedFolderTest, NewFileGetsTheFoldersDefaultAccessList) {
    const fs::path dir = MakeFolder(folder_ / "team", kAlice.uid, kTeam, 0770);
    if (!Shell("setfacl -d -m u::rw,g::rw,o::-,u:" + std::to_string(kBob.uid) + ":rw '" +
               dir.string() + "'")) {
        GTEST_SKIP() << "the file system of " << dir << " takes no access lists";
    }
    const fs::path path = dir / "new.rgf";
    ASSERT_TRUE(RunAs(kAlice, [&] {
        ::umask(077);  // ignored where a default access list applies
        return SaveRegisterFile(path);
    }));
    const fs::path touched = dir / "touched";
    ASSERT_TRUE(RunAs(kAlice, [&] {
        ::umask(077);
        const int fd = ::open(touched.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        return fd >= 0 && ::close(fd) == 0;
    }));
    EXPECT_EQ(StatusOf(path).st_mode & 0777, StatusOf(touched).st_mode & 0777);
    EXPECT_EQ(StatusOf(path).st_mode & 0070, 0060U);  // the list's mask: rw-
    EXPECT_TRUE(RunAs(kBob, [&] { return ::access(path.c_str(), W_OK) == 0; }));
    EXPECT_TRUE(HoldsChip(path));
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"new.rgf", "touched"}));
}

}  // namespace
