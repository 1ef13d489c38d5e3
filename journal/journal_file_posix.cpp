// The journal writer on POSIX: O_APPEND, so that the kernel places each line at the end
// whoever else writes; flock, so that the sequence number, a rotation and the torn-line
// repair see one writer at a time; the link rule of Save for the name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "journal/journal_file.h"
#include "journal/journal_read.h"
#include "registers/link_rule_posix.h"

namespace journal {

std::filesystem::path OpenablePath(const std::filesystem::path& path) {
    return path;
}

namespace fs = std::filesystem;

namespace {

using link_rule::Fd;

// Rounds of "the name now leads elsewhere" (another program rotated) before giving up.
constexpr int kMaxReopens = 8;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Holds flock(LOCK_EX) on a descriptor for its scope.
class FileLock {
  public:
    explicit FileLock(int fd) : fd_(fd) {
        while ((locked_ = ::flock(fd_, LOCK_EX) == 0) == false && errno == EINTR) {
        }
    }
    ~FileLock() { Release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return locked_; }
    // Before the descriptor is closed, so that the unlock cannot reach a descriptor that
    // reuses its number.
    void Release() {
        if (locked_) {
            ::flock(fd_, LOCK_UN);
            locked_ = false;
        }
    }

  private:
    int fd_;
    bool locked_ = false;
};

ByteSource SourceOf(int fd, std::uint64_t size, std::string name) {
    return {std::move(name), size, [fd](std::uint64_t offset, char* buffer, std::size_t count) {
                while (count > 0) {
                    const ssize_t got = ::pread(fd, buffer, count, static_cast<off_t>(offset));
                    if (got < 0 && errno == EINTR) {
                        continue;
                    }
                    if (got <= 0) {
                        return false;
                    }
                    buffer += got;
                    count -= static_cast<std::size_t>(got);
                    offset += static_cast<std::uint64_t>(got);
                }
                return true;
            }};
}

std::string Reason(const fs::path& path, int err) {
    return path.string() + ": " + std::strerror(err);
}

}  // namespace

struct Writer::State {
    link_rule::Target target;  // the folder and the name the links lead to
    Fd file;                   // O_RDWR | O_APPEND
    struct stat info {};
    // What this writer knows of the file's end after its own last entry, so that the next
    // entry needs no read when nobody else wrote meanwhile.
    bool endKnown = false;
    std::uint64_t end = 0;
    std::uint64_t lastSeq = 0;
};

Writer::Writer(fs::path path) : path_(std::move(path)), state_(std::make_unique<State>()) {}

Writer::~Writer() = default;

bool Writer::Append(Entry& entry, std::string* error) {
    State& s = *state_;
    const auto fail = [&](const std::string& reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    };
    std::string rotateProblem;
    for (int round = 0; round < kMaxReopens; ++round) {
        if (!s.file.valid()) {
            s.endKnown = false;
            s.target = link_rule::Target{};
            std::string why;
            if (!link_rule::Resolve(path_, s.target, &why) ||
                !link_rule::LinksMayBeFollowed(s.target, &why)) {
                return fail(path_.string() + ": " + why);
            }
            const bool exists = s.target.file.valid();
            s.target.file.Reset();
            // O_NOFOLLOW: a link put where the file was since the resolution is not followed.
            s.file.Reset(::openat(
                s.target.folder.get(), s.target.name.c_str(),
                O_RDWR | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | (exists ? 0 : O_CREAT),
                0666));
            if (!s.file.valid()) {
                if (errno == ELOOP || (exists && errno == ENOENT)) {
                    continue;  // a link appeared, or the file went; resolve again
                }
                return fail(Reason(s.target.shown, errno));
            }
            if (::fstat(s.file.get(), &s.info) != 0) {
                const int err = errno;
                s.file.Reset();
                return fail(Reason(s.target.shown, err));
            }
            std::string notRegular;
            if (!link_rule::IsRegular(s.info, &notRegular)) {
                s.file.Reset();
                return fail(s.target.shown.string() + ": " + notRegular);
            }
        }
        FileLock lock(s.file.get());
        if (!lock.locked()) {
            return fail(Reason(s.target.shown, errno));
        }
        // Another program may have rotated the file while this one waited for the lock: then
        // the name leads to the new file, and the entry belongs there.
        struct stat now {};
        struct stat named {};
        if (::fstat(s.file.get(), &now) != 0) {
            return fail(Reason(s.target.shown, errno));
        }
        if (::fstatat(s.target.folder.get(), s.target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) !=
                0 ||
            !SameFile(now, named)) {
            lock.Release();
            s.file.Reset();
            continue;
        }
        const auto size = static_cast<std::uint64_t>(now.st_size);
        bool endsLine = true;
        if (!s.endKnown || s.end != size) {
            std::string otherSchema;
            s.lastSeq = LastSeqInSource(SourceOf(s.file.get(), size, s.target.shown.string()),
                                        &otherSchema);
            if (!otherSchema.empty()) {
                return fail(otherSchema);
            }
            if (size == 0) {
                // Just rotated: the numbers go on from the old generation.
                const Fd rotated(::openat(s.target.folder.get(), RotatedPath(s.target.name).c_str(),
                                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                struct stat info {};
                if (rotated.valid() && ::fstat(rotated.get(), &info) == 0 &&
                    S_ISREG(info.st_mode)) {
                    s.lastSeq = LastSeqInSource(SourceOf(rotated.get(),
                                                         static_cast<std::uint64_t>(info.st_size),
                                                         RotatedPath(s.target.shown).string()));
                }
            } else {
                char last = '\n';
                endsLine = ::pread(s.file.get(), &last, 1, static_cast<off_t>(size - 1)) == 1 &&
                           last == '\n';
            }
        }
        entry.seq = s.lastSeq + 1;
        std::string line = FormatEntry(entry);
        if (!endsLine) {
            line.insert(0, 1, '\n');  // ends a line torn by a crash, so this one stands alone
        }
        if (line.size() > kMaxEntryBytes) {
            return fail("an entry of " + std::to_string(line.size()) +
                        " bytes is larger than a journal entry may be (" +
                        std::to_string(kMaxEntryBytes) + "); it is not written to " +
                        s.target.shown.string());
        }
        if (size > 0 && size + line.size() > kRotateBytes && rotateProblem.empty()) {
            const std::string rotatedName = RotatedPath(s.target.name).string();
            if (::renameat(s.target.folder.get(), s.target.name.c_str(), s.target.folder.get(),
                           rotatedName.c_str()) == 0) {
                // The new generation keeps the old one's access: a lab's shared journal stays
                // writable by its group.
                const Fd fresh(::openat(s.target.folder.get(), s.target.name.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                        0600));
                if (fresh.valid()) {
                    [[maybe_unused]] const int group =
                        ::fchown(fresh.get(), static_cast<uid_t>(-1), now.st_gid);
                    [[maybe_unused]] const int mode = ::fchmod(fresh.get(), now.st_mode & 07777);
                }
                lock.Release();
                s.file.Reset();
                continue;
            }
            // Growing past the size is better than losing the entry; the caller hears of it.
            rotateProblem = Reason(s.target.shown, errno);
        }
        ssize_t written = 0;
        do {
            written = ::write(s.file.get(), line.data(), line.size());
        } while (written < 0 && errno == EINTR);
        if (written == static_cast<ssize_t>(line.size())) {
            s.endKnown = true;
            s.end = size + line.size();
            s.lastSeq = entry.seq;
            if (!rotateProblem.empty()) {
                return fail("the entry is written, but the journal could not be rotated: " +
                            rotateProblem);
            }
            return true;
        }
        int err = written < 0 ? errno : ENOSPC;
        if (written >= 0) {
            // A short write does not say why; a write of the rest does (a full disk, a
            // file-size limit).
            const ssize_t rest = ::write(s.file.get(), line.data() + written,
                                         line.size() - static_cast<std::size_t>(written));
            if (rest < 0) {
                err = errno;
            }
            // Under the lock nobody wrote after this part: cut it off, so no torn line stays.
            [[maybe_unused]] const int cut = ::ftruncate(s.file.get(), static_cast<off_t>(size));
        }
        s.endKnown = false;
        return fail(Reason(s.target.shown, err));
    }
    return fail(path_.string() +
                " keeps changing while it is written (rotated by another "
                "program?); the entry is not written");
}

}  // namespace journal
