#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "regfile/atomic_file.h"
#include "regfile/profile.h"
#include "registers/link_rule_posix.h"

namespace atomic_file {

namespace fs = std::filesystem;

namespace {

using link_rule::Fd;
using link_rule::IsRegular;
using link_rule::LinksMayBeFollowed;
using link_rule::Resolve;
using link_rule::Target;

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
    return file.string() + " changed while it was being saved";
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

bool WriteAll(int fd, std::string_view text, off_t offset) {
    while (!text.empty()) {
        const ssize_t written = ::pwrite(fd, text.data(), text.size(), offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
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
Fd CreateTemporary(const Target& target, std::string& name) {
    static std::mt19937 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Dot-prefixed, so that listings and "*.rgf" patterns do not show one a crash leaves.
        name = "." + target.name.substr(0, kMaxNameInTemporary) + ".tmp" +
               std::to_string(::getpid()) + "-" + std::to_string(generator() % 1000000U);
        const int fd = ::openat(target.folder.get(), name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return Fd(fd);
        }
    }
    errno = EEXIST;
    return Fd();
}

// Gives the temporary the old file's owner, group, mode and attributes, and says which of
// them it now carries.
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
    facts.attributesCarried = CarryAttributes(target.file.get(), temporary);
    if (::fstat(temporary, &now) != 0) {
        facts.ownerCarried = false;
        return;
    }
    facts.ownerCarried = now.st_uid == old.st_uid && now.st_gid == old.st_gid;
    facts.modeCarried = (now.st_mode & 07777) == (old.st_mode & 07777);
}

// Makes the rename itself durable; a folder that cannot be flushed costs nothing but that.
void SyncFolder(const Target& target) {
    const Fd fd(::openat(target.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) {
        ::fsync(fd.get());
    }
}

// Writes the temporary, flushes it and renames it to the target's name, provided that name
// still leads to the file that was read (or, for a new file, to none).
bool FinishByRename(const Target& target, Fd temporary, const std::string& temporaryName,
                    std::string_view text, mode_t newMode, std::string* error) {
    const auto fail = [&](const std::string& reason) {
        temporary.Reset();
        ::unlinkat(target.folder.get(), temporaryName.c_str(), 0);
        SetError(error, reason);
        return false;
    };
    if (!WriteAll(temporary.get(), text, 0)) {
        return fail(std::strerror(errno));
    }
    // The data must be on the disk before the name points at it, or a crash after the rename
    // could leave an empty file under the old name.
    if (::fsync(temporary.get()) != 0) {
        return fail(std::strerror(errno));
    }
    if (!target.file.valid() && ::fchmod(temporary.get(), newMode) != 0) {
        return fail(std::strerror(errno));
    }
    if (temporary.Close() != 0) {
        return fail(std::strerror(errno));
    }
    struct stat now {};
    const bool present =
        ::fstatat(target.folder.get(), target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (present != target.file.valid() || (present && !SameFile(now, target.info))) {
        return fail(ChangedWhileSaving(target.shown));
    }
    // A new file must not replace one that appeared meanwhile.
    const unsigned flags = target.file.valid() ? 0U : RENAME_NOREPLACE;
    if (::renameat2(target.folder.get(), temporaryName.c_str(), target.folder.get(),
                    target.name.c_str(), flags) != 0) {
        return fail(errno == EEXIST ? ChangedWhileSaving(target.shown) : std::strerror(errno));
    }
    SyncFolder(target);
    return true;
}

// Rewrites the file itself: same inode, names, owner, access. The blocks are reserved first,
// so that a full disk or a size limit stops the save before a byte of the old text is gone.
bool FinishInPlace(const Target& target, const std::string& oldText, std::string_view text,
                   std::string* error) {
    Fd fd(::openat(target.folder.get(), target.name.c_str(),
                   O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now {};
    if (!fd.valid()) {
        SetError(error, errno == ELOOP ? ChangedWhileSaving(target.shown) : std::strerror(errno));
        return false;
    }
    if (::fstat(fd.get(), &now) != 0 || !SameFile(now, target.info)) {
        SetError(error, ChangedWhileSaving(target.shown));
        return false;
    }
    // The system call itself: the C library's stand-in for file systems without it writes
    // into the file. Where there is none the write goes ahead unreserved.
    if (text.size() > oldText.size() &&
        ::fallocate(fd.get(), 0, 0, static_cast<off_t>(text.size())) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        SetError(error, errno);
        return false;
    }
    if (!WriteAll(fd.get(), text, 0) ||
        ::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0 || ::fsync(fd.get()) != 0) {
        const int err = errno;
        // Put the old text back, as far as the disk lets us.
        if (WriteAll(fd.get(), oldText, 0)) {
            [[maybe_unused]] const int ignored =
                ::ftruncate(fd.get(), static_cast<off_t>(oldText.size()));
        }
        SetError(error, err);
        return false;
    }
    if (fd.Close() != 0) {
        SetError(error, errno);
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> ReadFileText(const fs::path& path, std::string* error, bool* missing) {
    if (missing != nullptr) {
        *missing = false;
    }
    // Non-blocking, so that opening a pipe does not wait for a writer; a regular file reads
    // the same either way.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (missing != nullptr) {
            *missing = errno == ENOENT;
        }
        SetError(error, errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        SetError(error, errno);
        return std::nullopt;
    }
    if (!IsRegular(info, error)) {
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
    Target target;
    if (!Resolve(path, target, error) || !LinksMayBeFollowed(target, error)) {
        return false;
    }
    const bool exists = target.file.valid();
    std::string oldText;
    if (exists) {
        // A file the user may not write is refused, as writing in place would refuse it,
        // although a rename in a writable folder could replace it.
        const Fd writable(::openat(target.folder.get(), target.name.c_str(),
                                   O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};
        if (!writable.valid()) {
            // A link where the file was a moment ago.
            SetError(error,
                     errno == ELOOP ? ChangedWhileSaving(target.shown) : std::strerror(errno));
            return false;
        }
        if (::fstat(writable.get(), &info) != 0 || !SameFile(info, target.info)) {
            SetError(error, ChangedWhileSaving(target.shown));
            return false;
        }
        if (!ReadRest(target.file.get(), oldText)) {
            SetError(error, errno);
            return false;
        }
    }
    const std::optional<std::string> text = update(exists ? &oldText : nullptr, error);
    if (!text) {
        return false;
    }

    ReplaceFacts facts;
    facts.links = exists ? static_cast<unsigned long>(target.info.st_nlink) : 1;
    std::string temporaryName;
    Fd temporary;
    bool temporaryMade = false;
    // Memory running out from here on must not leave the temporary behind; the caller
    // reports it.
    try {
        if (facts.links <= 1) {
            temporary = CreateTemporary(target, temporaryName);
            temporaryMade = temporary.valid();
            if (!temporary.valid()) {
                // A folder that takes no new file leaves the in-place write; anything else (a
                // full disk, a read-only file system) would fail that too, and is reported.
                if (!exists || (errno != EACCES && errno != EPERM)) {
                    SetError(error, errno);
                    return false;
                }
                facts.folderTakesFile = false;
            } else if (exists) {
                CarryIdentity(target, temporary.get(), facts);
            }
        }
        if (!exists) {
            return FinishByRename(target, std::move(temporary), temporaryName, *text,
                                  0666 & ~CurrentUmask(), error);
        }
        if (ChooseReplaceMethod(facts) == ReplaceMethod::kRename) {
            return FinishByRename(target, std::move(temporary), temporaryName, *text, 0, error);
        }
        if (temporary.valid()) {
            temporary.Reset();
            ::unlinkat(target.folder.get(), temporaryName.c_str(), 0);
        }
        return FinishInPlace(target, oldText, *text, error);
    } catch (const std::bad_alloc&) {
        if (temporaryMade) {
            temporary.Reset();
            ::unlinkat(target.folder.get(), temporaryName.c_str(), 0);
        }
        throw;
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
