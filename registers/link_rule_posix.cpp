#include "registers/link_rule_posix.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace link_rule {

namespace fs = std::filesystem;

void Fd::Reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

int Fd::Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
}

namespace {

// Deep enough for any sane chain; the kernel gives up at 40 as well.
constexpr int kMaxLinkHops = 40;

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

bool OnProcessFileSystem(int fd) {
    struct statfs info {};
    return ::fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

bool IsRegular(const struct stat& info, std::string* error) {
    if (S_ISREG(info.st_mode)) {
        return true;
    }
    if (S_ISDIR(info.st_mode)) {
        SetError(error, EISDIR);
    } else {
        SetError(error, "Not a regular file");
    }
    return false;
}

bool Resolve(const fs::path& path, Target& target, std::string* error) {
    fs::path current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        const fs::path name = current.filename();
        if (name.empty() || name == "." || name == "..") {
            SetError(error, EISDIR);
            return false;
        }
        fs::path dir = current.parent_path();
        if (dir.empty()) {
            dir = ".";
        }
        target.folder.Reset(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!target.folder.valid()) {
            SetError(error, errno);
            return false;
        }
        target.name = name.string();
        target.shown = current;
        const int fd = ::openat(target.folder.get(), target.name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            target.file.Reset(fd);
            if (::fstat(fd, &target.info) != 0) {
                SetError(error, errno);
                return false;
            }
            return IsRegular(target.info, error);
        }
        if (errno == ENOENT) {
            return true;  // a new file, or a link that points where none is yet
        }
        if (errno != ELOOP) {
            SetError(error, errno);
            return false;
        }
        // A link: its owner and its text are both read from the link itself.
        const Fd link(
            ::openat(target.folder.get(), target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (!link.valid() || ::fstat(link.get(), &info) != 0) {
            SetError(error, errno);
            return false;
        }
        if (!S_ISLNK(info.st_mode)) {
            continue;  // replaced under us; the next round looks again
        }
        if (OnProcessFileSystem(target.folder.get())) {
            SetError(error, current.string() +
                                " is the link of an open file, which names no file to replace");
            return false;
        }
        std::vector<char> text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t got = ::readlinkat(link.get(), "", text.data(), text.size());
        if (got < 0) {
            SetError(error, errno);
            return false;
        }
        if (static_cast<std::size_t>(got) == text.size()) {
            continue;  // grew since the status: read it again
        }
        target.links.push_back({current, info.st_uid});
        const fs::path to(std::string(text.data(), static_cast<std::size_t>(got)));
        current = to.is_absolute() ? to : dir / to;
    }
    SetError(error, ELOOP);
    return false;
}

bool LinksMayBeFollowed(const Target& target, std::string* error) {
    uid_t ownerAtEnd = target.info.st_uid;
    if (!target.file.valid()) {
        struct stat folder {};
        if (::fstat(target.folder.get(), &folder) != 0) {
            SetError(error, errno);
            return false;
        }
        ownerAtEnd = folder.st_uid;
    }
    const uid_t me = ::geteuid();
    for (const Target::Link& link : target.links) {
        if (link.owner != me && link.owner != 0 && link.owner != ownerAtEnd) {
            SetError(error, "The symbolic link " + link.path.string() + " belongs to user " +
                                std::to_string(link.owner) +
                                ", who could point it at any file; it is not followed");
            return false;
        }
    }
    return true;
}

}  // namespace link_rule
