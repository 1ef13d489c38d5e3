// Whole-file reads and atomic whole-file replacement, the two file operations the profile
// module stands on. Errors come back as text with strerror(errno); nothing here shows them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace profile {

// Largest file ReadFileText reads: thousands of times any register file, and small enough
// that a capture file or a disk image chosen by mistake is refused at once instead of being
// read into memory and searched line by line 61 times.
inline constexpr std::size_t kMaxFileTextBytes = 16 * 1024 * 1024;

// The whole text of the file at path; nullopt when it cannot be read, with the reason in
// error (when given) and missing (when given) telling whether it does not exist. Only regular
// files are read: a folder, a device or a pipe is refused rather than read forever or waited
// on, and so is a file larger than kMaxFileTextBytes ("File too large").
std::optional<std::string> ReadFileText(const std::filesystem::path& path,
                                        std::string* error = nullptr, bool* missing = nullptr);

// The file a write to path lands in: path itself, or the end of its chain of symbolic links
// (which need not exist yet). Relative links are taken from the folder of the link.
std::filesystem::path ResolveWriteTarget(const std::filesystem::path& path);

// Replaces the file at path (through symbolic links) by text, all at once: a temporary file
// in the same folder is written, flushed to the disk and renamed over the old one, so a crash
// or a full disk leaves the old file or the new one, never a mix. The file keeps its mode
// (and, where allowed, its owner); a new file gets 0666 less the umask. A file that exists
// but may not be written is refused, as an in-place write would be, and so is anything but a
// regular file (a device node must not be replaced by a file). False on failure, with
// the reason in error (when given); the old file is then untouched and no temporary is left.
bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view text,
                           std::string* error = nullptr);

}  // namespace profile
