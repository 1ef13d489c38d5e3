#include "registers/link_rule_posix.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "registers/quoted_text.h"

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

constexpr const char* kNotRegularFile = "Not a regular file";
constexpr const char* kNoFileName = "No file name was given";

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

// What a file that is not a regular one is, for the message that refuses it.
const char* KindOf(const struct stat& info) {
    if (S_ISFIFO(info.st_mode)) {
        return "a named pipe";
    }
    if (S_ISSOCK(info.st_mode)) {
        return "a socket";
    }
    if (S_ISCHR(info.st_mode)) {
        return "a character device";
    }
    if (S_ISBLK(info.st_mode)) {
        return "a block device";
    }
    if (S_ISLNK(info.st_mode)) {
        return "a symbolic link";
    }
    return "no regular file";
}

bool OnProcessFileSystem(int fd) {
    struct statfs info {};
    return ::fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// The names of a path, in order; "." names are dropped, ".." kept for the walk.
std::vector<std::string> NamesOf(const std::string& path) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t stop = path.find('/', pos);
        if (stop == std::string::npos) {
            stop = path.size();
        }
        std::string name = path.substr(pos, stop - pos);
        if (!name.empty() && name != ".") {
            names.push_back(std::move(name));
        }
        pos = stop + 1;
    }
    return names;
}

// "user NAME (uid N)" from the account file, read directly: the static program cannot use
// the name service of another C library than its own. "user N" for a number with no account.
std::string UserNameOf(uid_t uid) {
    std::ifstream accounts("/etc/passwd");
    const std::string id = std::to_string(uid);
    for (std::string line; std::getline(accounts, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first == std::string::npos ? first : first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::size_t third = line.find(':', second + 1);
        if (line.compare(second + 1, third - second - 1, id) == 0) {
            return "user " + ShownName(line.substr(0, first)) + " (uid " + id + ")";
        }
    }
    return "user " + id;
}

bool OpenFound(Target& target, std::string* error);

}  // namespace

// Refuses, with the reason, whatever is not a regular file.
bool IsRegular(const struct stat& info, std::string* error) {
    if (S_ISREG(info.st_mode)) {
        return true;
    }
    if (S_ISDIR(info.st_mode)) {
        SetError(error, EISDIR);
    } else {
        SetError(error, std::string(kNotRegularFile) + ": it is " + KindOf(info));
    }
    return false;
}

Fd OpenHeld(int held, int folder, const std::string& name, int flags) {
    flags |= O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const std::string self = "/proc/self/fd/" + std::to_string(held);
    Fd fd(::open(self.c_str(), flags & ~O_NOFOLLOW));
    if (!fd.valid() && errno == ENOENT) {
        fd.Reset(::openat(folder, name.c_str(), flags));
    }
    if (!fd.valid()) {
        return fd;
    }
    struct stat want {};
    struct stat got {};
    if (::fstat(held, &want) != 0 || ::fstat(fd.get(), &got) != 0 || !SameFile(want, got)) {
        errno = ESTALE;
        return Fd();
    }
    return fd;
}

bool Resolve(const fs::path& path, Target& target, std::string* error) {
    const std::string& spelled = path.native();
    if (spelled.empty()) {
        SetError(error, kNoFileName);
        return false;
    }
    std::vector<std::string> pending = NamesOf(spelled);
    if (spelled.back() == '/' || pending.empty() || pending.back() == "..") {
        SetError(error, EISDIR);  // names a folder, whatever is there
        return false;
    }
    std::reverse(pending.begin(), pending.end());  // the next name at the back
    const bool absolute = spelled.front() == '/';
    Fd folder(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    fs::path shownFolder = absolute ? fs::path("/") : fs::path();
    int hops = 0;
    while (!pending.empty()) {
        if (!folder.valid()) {
            SetError(error, errno);
            return false;
        }
        const std::string name = std::move(pending.back());
        pending.pop_back();
        const bool last = pending.empty();
        const fs::path here = shownFolder / name;
        Fd node(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (!node.valid() && errno == ENOENT && last) {
            // A new file, or a link that points where none is yet.
            target.folder = std::move(folder);
            target.name = name;
            target.shown = here;
            return LinksMayBeFollowed(target, error);
        }
        if (!node.valid() || ::fstat(node.get(), &info) != 0) {
            SetError(error, errno);
            return false;
        }
        if (!S_ISLNK(info.st_mode)) {
            if (last) {
                target.folder = std::move(folder);
                target.node = std::move(node);
                target.info = info;
                target.name = name;
                target.shown = here;
                return OpenFound(target, error);
            }
            if (!S_ISDIR(info.st_mode)) {
                SetError(error, ENOTDIR);
                return false;
            }
            folder = std::move(node);
            shownFolder = here;
            continue;
        }
        if (++hops > kMaxLinkHops) {
            SetError(error, ELOOP);
            return false;
        }
        std::vector<char> text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + 256);
        const ssize_t got = ::readlinkat(node.get(), "", text.data(), text.size());
        if (got <= 0 || static_cast<std::size_t>(got) == text.size()) {
            SetError(error, got < 0 ? errno : ENOENT);
            return false;
        }
        const std::string to(text.data(), static_cast<std::size_t>(got));
        if (OnProcessFileSystem(node.get())) {
            // /proc/self and /proc/thread-self lead to the process's own folder, and it is
            // walked under that name; every other link there is an open file's, which names
            // no file that could be replaced (a deleted file's reads "... (deleted)").
            if (last || (name != "self" && name != "thread-self")) {
                SetError(error, ShownName(here.string()) +
                                    " is the link of an open file, which names no file to replace");
                return false;
            }
            folder.Reset(::openat(folder.get(), to.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            shownFolder = here;
            continue;
        }
        target.links.push_back({here, info.st_uid});
        const std::vector<std::string> names = NamesOf(to);
        if (last && (to.back() == '/' || names.empty() || names.back() == "..")) {
            SetError(error, EISDIR);
            return false;
        }
        pending.insert(pending.end(), names.rbegin(), names.rend());
        if (to.front() == '/') {
            folder.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            shownFolder = "/";
        }
        // A relative link goes on from its own folder, which is the one held.
    }
    SetError(error, EISDIR);
    return false;
}

bool LinksMayBeFollowed(const Target& target, std::string* error) {
    uid_t ownerAtEnd = target.info.st_uid;
    if (!target.node.valid()) {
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
            SetError(error, "The symbolic link " + ShownName(link.path.string()) + " belongs to " +
                                UserNameOf(link.owner) +
                                ", who could point it at any file; it is not followed");
            return false;
        }
    }
    return true;
}

namespace {

// The end of a walk: the links on the way judged first, then what the name leads to, and only
// a regular file opened (read-only, the very file looked at).
bool OpenFound(Target& target, std::string* error) {
    if (!LinksMayBeFollowed(target, error) || !IsRegular(target.info, error)) {
        return false;
    }
    target.file = OpenHeld(target.node.get(), target.folder.get(), target.name, O_RDONLY);
    if (!target.file.valid()) {
        SetError(error, errno == ESTALE ? ShownName(target.shown.string()) +
                                              " changed while it was being opened"
                                        : std::string(std::strerror(errno)));
        return false;
    }
    return true;
}

}  // namespace

}  // namespace link_rule
