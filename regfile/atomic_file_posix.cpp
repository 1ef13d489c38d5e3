#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "regfile/atomic_file.h"
#include "regfile/profile.h"
#include "registers/link_rule_posix.h"
#include "registers/quoted_text.h"

namespace atomic_file {

namespace fs = std::filesystem;

namespace {

using link_rule::Fd;
using link_rule::IsRegular;
using link_rule::OpenHeld;
using link_rule::Resolve;
using link_rule::Target;
using profile::WithoutNulTail;

// An empty name is a slip of a script or a dialog, not the current folder.
constexpr const char* kNoFileName = "No file name was given";

// Room for the temporary's own dot, suffix and counter within the 255 bytes of a file name.
constexpr std::size_t kMaxNameInTemporary = 200;

void SetError(std::string* error, int err) {
    if (error != nullptr) {
        *error = std::strerror(err);
    }
}

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string ChangedWhileSaving(const fs::path& file) {
    return ShownName(file.string()) + " changed while it was being saved";
}

// The rest of an open regular file's text; false with errno set, EFBIG past the size limit.
bool ReadRest(int fd, std::string& text) {
    // The size is known: a file over the limit is refused before it is read, and one within
    // it takes one allocation of its size, not a string grown by doubling to twice that.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        const auto size = static_cast<std::uintmax_t>(info.st_size);
        if (size > kMaxFileTextBytes) {
            errno = EFBIG;
            return false;
        }
        text.reserve(text.size() + static_cast<std::size_t>(size) + 1);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxFileTextBytes) {
            errno = EFBIG;
            return false;
        }
    }
}

// Writes all of text at offset, or at the end of a descriptor opened to append when offset
// is -1.
bool WriteAll(int fd, std::string_view text, off_t offset) {
    while (!text.empty()) {
        const ssize_t written = offset < 0 ? ::write(fd, text.data(), text.size())
                                           : ::pwrite(fd, text.data(), text.size(), offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
        offset += offset < 0 ? 0 : written;
    }
    return true;
}

// The process's umask, read without changing it (umask() would, for every thread at once).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:")) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The extended attributes of a file (access lists among them), by name.
bool ReadAttributes(int fd, std::map<std::string, std::string>& attributes) {
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
        return errno == ENOTSUP;  // a file system without them has none to lose
    }
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::flistxattr(fd, names.data(), names.size());
    if (size < 0) {
        return false;
    }
    for (std::size_t pos = 0; pos < static_cast<std::size_t>(size);) {
        const std::string name(names.data() + pos);
        pos += name.size() + 1;
        const ssize_t length = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (length < 0) {
            return false;
        }
        std::string value(static_cast<std::size_t>(length), '\0');
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got < 0) {
            return false;
        }
        value.resize(static_cast<std::size_t>(got));
        attributes.emplace(name, std::move(value));
    }
    return true;
}

// Makes the temporary's attributes those of the old file: copies each, and removes any the
// temporary was born with (a folder's default access list) that the old file lacks.
bool CarryAttributes(int from, int to) {
    std::map<std::string, std::string> wanted;
    std::map<std::string, std::string> present;
    if (!ReadAttributes(from, wanted) || !ReadAttributes(to, present)) {
        return false;
    }
    for (const auto& [name, value] : present) {
        if (!wanted.contains(name) && ::fremovexattr(to, name.c_str()) != 0) {
            return false;
        }
    }
    for (const auto& [name, value] : wanted) {
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    std::map<std::string, std::string> now;
    return ReadAttributes(to, now) && now == wanted;
}

// A new file beside the target, mode 0600 so that nobody else can open it while it fills;
// invalid with errno set when the folder takes none.
Fd CreateTemporary(const Target& target, std::string& name, mode_t mode = 0600) {
    static std::mt19937 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Dot-prefixed, so that listings and "*.rgf" patterns do not show one a crash leaves.
        name = "." + target.name.substr(0, kMaxNameInTemporary) + ".tmp" +
               std::to_string(::getpid()) + "-" + std::to_string(generator() % 1000000U);
        const int fd = ::openat(target.folder.get(), name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return Fd(fd);
        }
    }
    errno = EEXIST;
    return Fd();
}

// The inode flags a rename must carry (chattr's d, S, A, C, c, m, s, u); the others are
// the file system's own bookkeeping (extents, inline data) or forbid the save anyway.
constexpr int kCarriedInodeFlags = FS_NODUMP_FL | FS_SYNC_FL | FS_NOATIME_FL | FS_NOCOW_FL |
                                   FS_COMPR_FL | FS_NOCOMP_FL | FS_SECRM_FL | FS_UNRM_FL;

// The carried inode flags of a file; 0 where the file system has none.
int InodeFlagsOf(int fd) {
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags & kCarriedInodeFlags : 0;
}

// Gives the temporary the old file's inode flags; whether it now has them.
bool CarryInodeFlags(int from, int to) {
    const int wanted = InodeFlagsOf(from);
    if (wanted == InodeFlagsOf(to)) {
        return true;
    }
    int flags = 0;
    if (::ioctl(to, FS_IOC_GETFLAGS, &flags) != 0) {
        return false;
    }
    flags = (flags & ~kCarriedInodeFlags) | wanted;
    [[maybe_unused]] const int set = ::ioctl(to, FS_IOC_SETFLAGS, &flags);
    return InodeFlagsOf(to) == wanted;
}

// Gives the temporary the old file's owner, group, mode, attributes and inode flags, and
// says which of them it now carries.
void CarryIdentity(const Target& target, int temporary, ReplaceFacts& facts) {
    const struct stat& old = target.info;
    struct stat now {};
    if (::fstat(temporary, &now) != 0) {
        facts.ownerCarried = false;
        return;
    }
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        // Only root can give a file away; anyone may set a group they are in.
        if (::fchown(temporary, old.st_uid, old.st_gid) != 0) {
            [[maybe_unused]] const int ignored =
                ::fchown(temporary, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    // After the owner, which clears set-id bits; before the attributes, whose access list
    // sets the group bits to its mask again, as the old file has them.
    [[maybe_unused]] const int mode = ::fchmod(temporary, old.st_mode & 07777);
    facts.attributesCarried = CarryAttributes(target.file.get(), temporary) &&
                              CarryInodeFlags(target.file.get(), temporary);
    if (::fstat(temporary, &now) != 0) {
        facts.ownerCarried = false;
        return;
    }
    facts.ownerCarried = now.st_uid == old.st_uid && now.st_gid == old.st_gid;
    facts.modeCarried = (now.st_mode & 07777) == (old.st_mode & 07777);
}

// Whether the name is a mount point of its own (a file bind-mounted into a container): a
// rename over it fails, and one beside it would not be seen through the mount.
bool IsMountPoint(const Target& target) {
    struct statx file {};
    struct statx folder {};
    if (::statx(target.node.get(), "", AT_EMPTY_PATH, STATX_MNT_ID, &file) != 0 ||
        ::statx(target.folder.get(), "", AT_EMPTY_PATH, STATX_MNT_ID, &folder) != 0 ||
        (file.stx_mask & STATX_MNT_ID) == 0 || (folder.stx_mask & STATX_MNT_ID) == 0) {
        return false;
    }
    return file.stx_mnt_id != folder.stx_mnt_id;
}

// Makes the rename itself durable; a folder that cannot be flushed costs nothing but that.
void SyncFolder(const Target& target) {
    const Fd fd(::openat(target.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) {
        ::fsync(fd.get());
    }
}

// How a step of a save ended.
enum class Step {
    kDone,
    kFailed,         // with the reason set
    kChanged,        // the file read was changed by another program, or saved by another save while
                     // this one waited: read and apply again
    kRenameRefused,  // the rename cannot replace the name (a mount point): rewrite in place
};

// Whether the file held open still is what was read: an append or a rewrite by another
// program keeps the inode but moves its size or its times.
bool Unchanged(int fd, const struct stat& read) {
    struct stat now {};
    return ::fstat(fd, &now) == 0 && now.st_size == read.st_size &&
           now.st_mtim.tv_sec == read.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == read.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == read.st_ctim.tv_sec && now.st_ctim.tv_nsec == read.st_ctim.tv_nsec;
}

// A script that opened the old file just before the rename (`echo >> FILE`) writes its line
// into the old file just after: such appends, past the length that was read, are carried to
// the end of the new file. The old file is looked at once after the rename; when another
// program has already been seen writing it during this save (watchLonger), a few times more
// over 2 ms, since such a writer may be preempted between its open and its write. One that
// keeps the old file open for good writes there whatever a save does.
void CarryLateAppends(int oldFile, off_t readSize, int newFile, bool watchLonger) {
    if (newFile < 0 || ::fcntl(newFile, F_SETFL, O_APPEND) != 0) {
        return;
    }
    constexpr int kPausesUs[] = {0, 100, 300, 600, 1000};
    off_t copied = readSize;
    bool carried = false;
    for (const int pause : kPausesUs) {
        if (pause > 0 && !watchLonger && !carried) {
            break;
        }
        if (pause > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(pause));
        }
        struct stat old {};
        if (::fstat(oldFile, &old) != 0) {
            break;
        }
        while (old.st_size > copied) {
            std::string tail(static_cast<std::size_t>(old.st_size - copied), '\0');
            const ssize_t got = ::pread(oldFile, tail.data(), tail.size(), copied);
            if (got <= 0) {
                break;
            }
            tail.resize(static_cast<std::size_t>(got));
            if (!WriteAll(newFile, tail, -1)) {
                return;
            }
            copied += got;
            carried = true;
        }
    }
    if (carried) {
        ::fsync(newFile);
    }
}

// Writes the temporary, flushes it and renames it to the target's name, provided that name
// still leads to the file that was read and that file is as it was read.
Step FinishByRename(const Target& target, const struct stat& read, bool watchLonger, Fd temporary,
                    const std::string& temporaryName, std::string_view text, std::string* error) {
    const auto fail = [&](Step step, const std::string& reason) {
        temporary.Reset();
        ::unlinkat(target.folder.get(), temporaryName.c_str(), 0);
        SetError(error, reason);
        return step;
    };
    if (!WriteAll(temporary.get(), text, 0)) {
        return fail(Step::kFailed, std::strerror(errno));
    }
    // The data must be on the disk before the name points at it, or a crash after the rename
    // could leave an empty file under the old name.
    if (::fsync(temporary.get()) != 0) {
        return fail(Step::kFailed, std::strerror(errno));
    }
    // Kept open past the rename, for lines appended to the old file in the last moment.
    const Fd kept(::fcntl(temporary.get(), F_DUPFD_CLOEXEC, 0));
    if (temporary.Close() != 0) {
        return fail(Step::kFailed, std::strerror(errno));
    }
    struct stat now {};
    if (::fstatat(target.folder.get(), target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(now, target.info)) {
        return fail(Step::kFailed, ChangedWhileSaving(target.shown));
    }
    if (!Unchanged(target.file.get(), read)) {
        return fail(Step::kChanged, ChangedWhileSaving(target.shown));
    }
    if (::renameat(target.folder.get(), temporaryName.c_str(), target.folder.get(),
                   target.name.c_str()) != 0) {
        const int err = errno;
        return fail(err == EBUSY || err == EXDEV ? Step::kRenameRefused : Step::kFailed,
                    std::strerror(err));
    }
    CarryLateAppends(target.file.get(), read.st_size, kept.get(), watchLonger);
    SyncFolder(target);
    return Step::kDone;
}

// Links an unnamed new file in under the target's name; false with errno set (EEXIST when a
// file of that name appeared meanwhile).
bool LinkNewFile(const Target& target, int fd) {
    if (::linkat(fd, "", target.folder.get(), target.name.c_str(), AT_EMPTY_PATH) == 0) {
        return true;  // allowed with CAP_DAC_READ_SEARCH
    }
    if (errno == EEXIST) {
        return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), target.folder.get(), target.name.c_str(),
                    AT_SYMLINK_FOLLOW) == 0;
}

// Makes a new file. It is born unnamed (O_TMPFILE) with mode 0666, so that the kernel gives
// it what it gives any new file there, the umask or the folder's default access list, while
// nobody can open it; filled and flushed, it is linked in under its name, which fails if a
// file of that name appeared meanwhile. Where the file system has no unnamed files, a
// temporary of mode 0600 is renamed in without replacing, and given 0666 less the umask.
Step CreateNewFile(const Target& target, std::string_view text, std::string* error) {
    Fd fd(::openat(target.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd.valid()) {
        if (!WriteAll(fd.get(), text, 0) || ::fsync(fd.get()) != 0) {
            SetError(error, errno);
            return Step::kFailed;
        }
        if (LinkNewFile(target, fd.get())) {
            SyncFolder(target);
            return Step::kDone;
        }
        if (errno == EEXIST) {
            SetError(error, ChangedWhileSaving(target.shown));
            return Step::kFailed;
        }
        // No way to name it (no /proc, and no right to link by descriptor): the named
        // temporary below.
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        SetError(error, errno);
        return Step::kFailed;
    }
    std::string temporaryName;
    Fd temporary = CreateTemporary(target, temporaryName);
    if (!temporary.valid()) {
        SetError(error, errno);
        return Step::kFailed;
    }
    const auto fail = [&](const std::string& reason) {
        temporary.Reset();
        ::unlinkat(target.folder.get(), temporaryName.c_str(), 0);
        SetError(error, reason);
        return Step::kFailed;
    };
    if (!WriteAll(temporary.get(), text, 0) || ::fsync(temporary.get()) != 0 ||
        ::fchmod(temporary.get(), 0666 & ~CurrentUmask()) != 0 || temporary.Close() != 0) {
        return fail(std::strerror(errno));
    }
    if (::renameat2(target.folder.get(), temporaryName.c_str(), target.folder.get(),
                    target.name.c_str(), RENAME_NOREPLACE) != 0) {
        return fail(errno == EEXIST ? ChangedWhileSaving(target.shown) : std::strerror(errno));
    }
    SyncFolder(target);
    return Step::kDone;
}

// Rewrites the file itself: same inode, names, owner, access. Ordered so that a crash or a
// power cut at any point leaves the old text or the new one, each maybe followed by NUL
// bytes, which a read takes for the end of the text: the file is never shorter than the
// text in it, and is cut only once the new text is on the disk. Growing, the blocks are
// reserved first (so that a full disk or a size limit stops the save before a byte of the
// old text is gone), the length is made durable, and then the new text is written; shrinking,
// the new text is written with NUL bytes to the old length, flushed, and the file cut.
// Each write is one pwrite from offset 0, so a text within one block (4 KiB) is never torn.
Step FinishInPlace(const Target& target, int fd, const struct stat& read,
                   const std::string& oldText, std::string_view text, std::string* error) {
    struct stat now {};
    if (::fstatat(target.folder.get(), target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(now, target.info)) {
        SetError(error, ChangedWhileSaving(target.shown));
        return Step::kFailed;
    }
    if (!Unchanged(target.file.get(), read)) {
        SetError(error, ChangedWhileSaving(target.shown));
        return Step::kChanged;
    }
    const auto oldSize = static_cast<std::size_t>(read.st_size);
    const auto sync = [fd] { return ::fsync(fd) == 0; };
    bool written = false;
    // KEEP_SIZE: a crash right after the call leaves the old text, not a NUL tail that a
    // reader would see. Where there is no reservation the write goes ahead unreserved.
    if (text.size() > oldSize &&
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        SetError(error, errno);
        return Step::kFailed;
    }
    // Once more as late as can be, by the length alone (the reservation moves the times):
    // another program's append since the read is read and applied again.
    struct stat reserved {};
    if (::fstat(target.file.get(), &reserved) != 0 || reserved.st_size != read.st_size) {
        SetError(error, ChangedWhileSaving(target.shown));
        return Step::kChanged;
    }
    if (text.size() > oldSize) {
        if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
            SetError(error, errno);
            return Step::kFailed;
        }
        // An append between the last look and the growth sits in the new NUL tail: the
        // file is given back its length with it, and the save reads and applies again.
        std::string tail(text.size() - oldSize, '\0');
        const ssize_t got = ::pread(fd, tail.data(), tail.size(), static_cast<off_t>(oldSize));
        const std::size_t appended = got < 0 ? 0 : WithoutNulTail(tail).size();
        if (appended > 0) {
            [[maybe_unused]] const int ignored =
                ::ftruncate(fd, static_cast<off_t>(oldSize + appended));
            SetError(error, ChangedWhileSaving(target.shown));
            return Step::kChanged;
        }
        written = sync() && WriteAll(fd, text, 0) && sync();
    } else {
        std::string padded(text);
        padded.resize(oldSize, '\0');
        written = WriteAll(fd, padded, 0) && sync() &&
                  (text.size() == oldSize ||
                   (::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && sync()));
    }
    if (!written) {
        const int err = errno;
        // Put the old text back, as far as the disk lets us.
        if (WriteAll(fd, oldText, 0)) {
            [[maybe_unused]] const int ignored =
                ::ftruncate(fd, static_cast<off_t>(oldText.size()));
            ::fsync(fd);
        }
        SetError(error, err);
        return Step::kFailed;
    }
    return Step::kDone;
}

// How long a save waits for another one of the same file to finish.
constexpr auto kLockWait = std::chrono::seconds(10);

// Takes the exclusive lock every save of the file takes, so that two saves never write it at
// once and the second reads what the first wrote. False, with the reason, when another save
// holds it longer than kLockWait; a file system without locks saves unlocked.
bool LockForSave(const Target& target, bool& waited, std::string* error) {
    const auto until = std::chrono::steady_clock::now() + kLockWait;
    waited = false;
    for (;;) {
        if (::flock(target.file.get(), LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            SetError(error, ShownName(target.shown.string()) +
                                " is being saved by another program, which did not finish "
                                "within 10 seconds");
            return false;
        }
        waited = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The old text and the status it was read with; read again until the two agree.
bool ReadHeld(const Target& target, std::string& text, struct stat& read, std::string* error) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        text.clear();
        if (::lseek(target.file.get(), 0, SEEK_SET) != 0 || !ReadRest(target.file.get(), text) ||
            ::fstat(target.file.get(), &read) != 0) {
            SetError(error, errno);
            return false;
        }
        if (static_cast<std::size_t>(read.st_size) == text.size()) {
            return true;
        }
    }
    SetError(error, ChangedWhileSaving(target.shown));
    return false;
}

// One attempt of UpdateFile: kChanged when the file changed under it and a fresh attempt may
// succeed.
Step UpdateOnce(const fs::path& path, const FileUpdate& update, bool again, std::string* error) {
    Target target;
    if (!Resolve(path, target, error)) {
        return Step::kFailed;
    }
    const bool exists = target.file.valid();
    std::string oldText;
    struct stat read {};
    Fd writable;
    if (exists) {
        // A file the user may not write is refused, as writing in place would refuse it,
        // although a rename in a writable folder could replace it.
        writable = OpenHeld(target.node.get(), target.folder.get(), target.name, O_WRONLY);
        if (!writable.valid()) {
            SetError(error,
                     errno == ESTALE ? ChangedWhileSaving(target.shown) : std::strerror(errno));
            return Step::kFailed;
        }
        bool waited = false;
        if (!LockForSave(target, waited, error)) {
            return Step::kFailed;
        }
        // Another save may have replaced the name while this one waited for the lock: then
        // its file is the one to update.
        struct stat now {};
        if (::fstatat(target.folder.get(), target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            !SameFile(now, target.info)) {
            SetError(error, ChangedWhileSaving(target.shown));
            return waited ? Step::kChanged : Step::kFailed;
        }
        if (!ReadHeld(target, oldText, read, error)) {
            return Step::kFailed;
        }
    }
    const std::optional<std::string> text = update(exists ? &oldText : nullptr, error);
    if (!text) {
        return Step::kFailed;
    }
    if (text->size() > kMaxFileTextBytes) {
        // A file that large would be refused by every later load and save.
        SetError(error, std::string(std::strerror(EFBIG)) + ": it would hold " +
                            std::to_string(text->size()) + " bytes, more than the " +
                            std::to_string(kMaxFileTextBytes) + " a register file may");
        return Step::kFailed;
    }
    if (!exists) {
        return CreateNewFile(target, *text, error);
    }

    ReplaceFacts facts;
    facts.links = static_cast<unsigned long>(target.info.st_nlink);
    facts.folderTakesFile = !IsMountPoint(target);
    std::string temporaryName;
    Fd temporary;
    bool temporaryMade = false;
    // Memory running out from here on must not leave the temporary behind; the caller
    // reports it.
    try {
        if (facts.links <= 1 && facts.folderTakesFile) {
            temporary = CreateTemporary(target, temporaryName);
            temporaryMade = temporary.valid();
            if (!temporary.valid()) {
                // A folder that takes no new file leaves the in-place write; anything else (a
                // full disk, a read-only file system) would fail that too, and is reported.
                if (errno != EACCES && errno != EPERM) {
                    SetError(error, errno);
                    return Step::kFailed;
                }
                facts.folderTakesFile = false;
            } else {
                CarryIdentity(target, temporary.get(), facts);
            }
        }
        if (ChooseReplaceMethod(facts) == ReplaceMethod::kRename) {
            const Step step = FinishByRename(target, read, again, std::move(temporary),
                                             temporaryName, *text, error);
            if (step != Step::kRenameRefused) {
                return step;
            }
            // A mount point the first look did not see: the rename lost nothing yet.
        } else if (temporary.valid()) {
            temporary.Reset();
            ::unlinkat(target.folder.get(), temporaryName.c_str(), 0);
        }
        return FinishInPlace(target, writable.get(), read, oldText, *text, error);
    } catch (const std::bad_alloc&) {
        if (temporaryMade && temporary.valid()) {
            temporary.Reset();
            ::unlinkat(target.folder.get(), temporaryName.c_str(), 0);
        }
        throw;
    }
}

}  // namespace

std::optional<std::string> ReadFileText(const fs::path& path, std::string* error, bool* missing) {
    if (missing != nullptr) {
        *missing = false;
    }
    if (path.empty()) {
        SetError(error, kNoFileName);
        return std::nullopt;
    }
    // Looked at before it is opened, so that a pipe, a socket or a device is named and never
    // opened; then the very file looked at is opened, without waiting and without becoming a
    // controlling terminal.
    const Fd node(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat info {};
    if (!node.valid() || ::fstat(node.get(), &info) != 0) {
        if (missing != nullptr) {
            *missing = errno == ENOENT;
        }
        SetError(error, errno);
        return std::nullopt;
    }
    if (!IsRegular(info, error)) {
        return std::nullopt;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(node.get());
    Fd fd(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid() && errno == ENOENT) {
        fd.Reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    }
    struct stat opened {};
    if (!fd.valid() || ::fstat(fd.get(), &opened) != 0) {
        SetError(error, errno);
        return std::nullopt;
    }
    if (!SameFile(info, opened) || !IsRegular(opened, error)) {
        SetError(error, ShownName(path.string()) + " changed while it was being read");
        return std::nullopt;
    }
    std::string text;
    if (!ReadRest(fd.get(), text)) {
        SetError(error, errno);
        return std::nullopt;
    }
    return text;
}

bool UpdateFile(const fs::path& path, const FileUpdate& update, std::string* error) {
    // A change by another program between the read and the replacement (a line appended, a
    // save that finished first) is met by reading and applying again, once; a file that
    // keeps changing is left to whoever changes it. A name that now leads elsewhere (removed,
    // replaced, a link) is left as it is.
    constexpr int kAttempts = 2;
    for (int attempt = 1;; ++attempt) {
        const Step step = UpdateOnce(path, update, attempt > 1, error);
        if (step != Step::kChanged || attempt == kAttempts) {
            return step == Step::kDone;
        }
    }
}

bool ReplaceFileAtomically(const fs::path& path, std::string_view text, std::string* error) {
    return UpdateFile(
        path, [text](const std::string*, std::string*) { return std::string(text); }, error);
}

}  // namespace atomic_file

std::string_view profile::NewFileLineEnd() {
    return "\n";
}
