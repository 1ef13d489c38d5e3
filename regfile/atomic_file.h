// Whole-file reads and whole-file replacement, the two file operations the profile module
// stands on. Errors come back as text (strerror(errno) or a sentence naming the cause);
// nothing here shows them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace atomic_file {

// Largest file ReadFileText reads: thousands of times any register file, and small enough
// that a capture file or a disk image chosen by mistake is refused at once instead of being
// read into memory and searched line by line 61 times.
inline constexpr std::size_t kMaxFileTextBytes = std::size_t{16} * 1024 * 1024;

// The whole text of the file at path; nullopt when it cannot be read, with the reason in
// error (when given) and missing (when given) telling whether it does not exist. Only regular
// files are read: a folder, a device or a pipe is refused rather than read forever or waited
// on, and so is a file larger than kMaxFileTextBytes ("File too large").
std::optional<std::string> ReadFileText(const std::filesystem::path& path,
                                        std::string* error = nullptr, bool* missing = nullptr);

// What a save knows about an existing file when it chooses how to replace it. Filled in from
// the file's own status and from a trial temporary beside it; every platform's save fills in
// the same facts and leaves the choice to ChooseReplaceMethod.
struct ReplaceFacts {
    unsigned long links = 1;        // names (hard links) of the file
    bool folderTakesFile = true;    // a new file could be created next to it
    bool ownerCarried = true;       // that new file could be given the old one's owner and group
    bool modeCarried = true;        // ... and its permission bits
    bool attributesCarried = true;  // ... and every extended attribute, access lists included
};

enum class ReplaceMethod {
    kRename,   // write a temporary, flush it, rename it over the file: atomic
    kInPlace,  // rewrite the same file: keeps everything the file is, but not atomic
};

// Rename whenever it loses nothing; otherwise rewrite in place, since a rename would split a
// hard link, give the file to the saving user, drop an access list, or fail outright.
constexpr ReplaceMethod ChooseReplaceMethod(const ReplaceFacts& facts) {
    const bool renameKeepsAll = facts.links <= 1 && facts.folderTakesFile && facts.ownerCarried &&
                                facts.modeCarried && facts.attributesCarried;
    return renameKeepsAll ? ReplaceMethod::kRename : ReplaceMethod::kInPlace;
}

// Gets the current text of a file (nullptr for a file that does not exist yet) and gives the
// text to replace it with, or nullopt with the reason in error to leave the file alone.
using FileUpdate =
    std::function<std::optional<std::string>(const std::string* oldText, std::string* error)>;

// Reads the file at path and replaces it by what update makes of its text, on one resolution
// of the name: the chain of symbolic links is followed once, the folder and the file are held
// open, and every later step works on those, so nobody who can write the folder can point the
// save elsewhere half-way. Rules:
// - A symbolic link is followed only when it belongs to the saving user, to root, or to the
//   owner of the file it ends at (for a new file, of the folder it is made in); any other
//   link is refused, by name. A link of a process's open file (/proc/PID/fd/N) names no file
//   and is refused too.
// - Only an existing regular file that the user may write is replaced; a folder, a device or
//   a pipe is refused, and so is a file larger than kMaxFileTextBytes.
// - The replacement is chosen by ChooseReplaceMethod: a temporary of mode 0600 beside the file
//   is given the file's owner, group, mode and extended attributes, written, flushed and
//   renamed over it; when that would lose something the file is rewritten in place instead.
// - If the name no longer leads to the file read when the rename is due, nothing is replaced
//   ("FILE changed while it was being saved").
// - A new file is made the same way and gets 0666 less the umask.
// False on failure with the reason in error (when given); the old file is then untouched and
// no temporary is left.
bool UpdateFile(const std::filesystem::path& path, const FileUpdate& update,
                std::string* error = nullptr);

// UpdateFile with text, whatever the file held.
bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view text,
                           std::string* error = nullptr);

}  // namespace atomic_file
