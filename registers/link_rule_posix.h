// Following a path's symbolic links the way every file the tools write does (Save, the
// journal): one resolution of the name, each step held open, and a link followed only when
// its owner could change the file it leads to anyway. POSIX only, for the *_posix.cpp files
// that write files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace link_rule {

// A descriptor closed when it goes out of scope.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void Reset(int fd = -1);
    // Closes now, for the error a late write-back reports.
    int Close();

  private:
    int fd_ = -1;
};

// Refuses, with the reason in error, whatever is not a regular file: a folder as "Is a
// directory", anything else naming what it is ("Not a regular file: it is a socket").
bool IsRegular(const struct stat& info, std::string* error);

// Opens, with flags (O_RDONLY or O_WRONLY), the very file that the O_PATH descriptor held
// holds, whatever its name in folder leads to by now: through the process's descriptor link
// where /proc is mounted, else by name, checked to be the same file (ESTALE when it is not).
// Never follows a link, never waits, never gains a controlling terminal.
Fd OpenHeld(int held, int folder, const std::string& name, int flags);

// Where the chain of links from a path ends: the folder, held open, and the name in it.
struct Target {
    Fd folder;                    // O_PATH descriptor of the folder the file is (or will be) in
    std::string name;             // the file's name in that folder
    std::filesystem::path shown;  // the file's path, for messages
    Fd node;                      // O_PATH descriptor of what the name leads to, when anything
    Fd file;                      // read descriptor of the file; invalid when it does not exist
    struct stat info {};          // the file's status when it exists
    struct Link {
        std::filesystem::path path;
        uid_t owner;
    };
    std::vector<Link> links;  // every link followed on the way, in order, folders' too
};

// Walks path one name at a time, each looked up (O_PATH, without following) relative to the
// folder held before it, so that nobody can move the walk half-way: a symbolic link, in a
// folder on the way or at the end, is read through a descriptor of the link itself and noted
// with its owner, and the walk goes on with its text. Then, before anything is opened, the
// links are judged by LinksMayBeFollowed and what the name leads to by IsRegular; only a
// regular file is opened (read-only), so a refused link's target, a pipe, a socket or a device
// is never woken. A name that leads to nothing yet is no error (target.file stays invalid).
// An empty path is refused ("No file name was given"), and so is a link of a process's open
// file (/proc/PID/fd/N), which names no file. False with the reason in error.
bool Resolve(const std::filesystem::path& path, Target& target, std::string* error);

// A link may be followed when whoever owns it could change the file it leads to anyway: the
// user, root, or the file's own owner (the folder's, for a file about to be made). The rule
// holds for every link on the way, not only the last: a teammate's link put in place of a
// shared subfolder must not lead a save into the saver's own files. The refusal names the
// link and its owner. Resolve applies it already.
bool LinksMayBeFollowed(const Target& target, std::string* error);

}  // namespace link_rule
