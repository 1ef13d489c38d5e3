#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "regfile/atomic_file.h"

namespace profile {

namespace fs = std::filesystem;

namespace {

// Deep enough for any sane chain; the kernel gives up at 40 as well.
constexpr int kMaxLinkHops = 40;

constexpr const char* kNotRegularFile = "Not a regular file";

// Room for the temporary's own dot, suffix and counter within the 255 bytes of a file name.
constexpr std::size_t kMaxNameInTemporary = 200;

void SetError(std::string* error, int err) {
    if (error != nullptr) {
        *error = std::strerror(err);
    }
}

// A temporary name in dir, next to the file it will replace; dot-prefixed so that folder
// listings and "*.rgf" patterns do not show it should a crash leave it behind.
fs::path TemporaryName(const fs::path& dir, const fs::path& name) {
    static std::mt19937 generator{std::random_device{}()};
    return dir / ("." + name.string().substr(0, kMaxNameInTemporary) + ".tmp" +
                  std::to_string(::getpid()) + "-" + std::to_string(generator() % 1000000U));
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Makes the rename itself durable; a folder that cannot be flushed costs nothing but that.
void SyncFolder(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::optional<std::string> ReadFileText(const fs::path& path, std::string* error, bool* missing) {
    if (missing != nullptr) {
        *missing = false;
    }
    // Non-blocking, so that opening a pipe does not wait for a writer; a regular file reads
    // the same either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (missing != nullptr) {
            *missing = errno == ENOENT;
        }
        SetError(error, errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        SetError(error, errno);
        ::close(fd);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) {
            SetError(error, EISDIR);
        } else if (error != nullptr) {
            *error = kNotRegularFile;
        }
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            SetError(error, errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxFileTextBytes) {
            SetError(error, EFBIG);
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

fs::path ResolveWriteTarget(const fs::path& path) {
    fs::path target = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec))) {
            break;
        }
        const fs::path link = fs::read_symlink(target, ec);
        if (ec) {
            break;
        }
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return target;
}

bool ReplaceFileAtomically(const fs::path& path, std::string_view text, std::string* error) {
    const fs::path target = ResolveWriteTarget(path);
    fs::path dir = target.parent_path();
    if (dir.empty()) {
        dir = ".";
    }

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode)) {
            SetError(error, EISDIR);
            return false;
        }
        if (!S_ISREG(old.st_mode)) {
            if (error != nullptr) {
                *error = kNotRegularFile;
            }
            return false;
        }
        // The rename would replace a write-protected file; refuse as writing in place would.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            SetError(error, errno);
            return false;
        }
    } else if (errno != ENOENT) {
        SetError(error, errno);
        return false;
    }

    // O_EXCL with mode 0666 lets the umask decide a new file's mode, as for any new file.
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName(dir, target.filename());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        SetError(error, errno);
        return false;
    }

    const auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temporary.c_str());
        SetError(error, err);
        return false;
    };

    if (exists) {
        // Only root may give a file away; for everyone else the owner is already right.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            return fail(errno);
        }
    }
    if (!WriteAll(fd, text)) {
        return fail(errno);
    }
    // The data must be on the disk before the name points at it, or a crash after the rename
    // could leave an empty file under the old name.
    if (::fsync(fd) != 0) {
        return fail(errno);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        SetError(error, err);
        return false;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        SetError(error, err);
        return false;
    }
    SyncFolder(dir);
    return true;
}

}  // namespace profile
