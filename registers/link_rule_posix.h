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

// Refuses, with the reason in error, whatever is not a regular file.
bool IsRegular(const struct stat& info, std::string* error);

// Where the chain of links from a path ends: the folder, held open, and the name in it.
struct Target {
    Fd folder;                    // O_PATH descriptor of the folder the file is (or will be) in
    std::string name;             // the file's name in that folder
    std::filesystem::path shown;  // the file's path, for messages
    Fd file;                      // read descriptor of the file; invalid when it does not exist
    struct stat info {};          // the file's status when it exists
    struct Link {
        std::filesystem::path path;
        uid_t owner;
    };
    std::vector<Link> links;  // the links followed on the way, in order
};

// Follows path's chain of symbolic links to the file it names, holding on to each step rather
// than looking a name up twice: a link is read through a descriptor of the link itself, and
// the file is opened (read-only, without following) relative to its open folder. A name that
// leads to nothing yet is no error (target.file stays invalid); anything but a regular file
// at the end is. False with the reason in error.
bool Resolve(const std::filesystem::path& path, Target& target, std::string* error);

// A link may be followed when whoever owns it could change the file it leads to anyway: the
// user, root, or the file's own owner (the folder's, for a file about to be made). A link of
// a process's open file (/proc/PID/fd/N) names no file and Resolve refuses it already.
bool LinksMayBeFollowed(const Target& target, std::string* error);

}  // namespace link_rule
