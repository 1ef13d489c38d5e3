// Reading a journal from its end, on any source of bytes: a file by name for the readers, the
// writer's own locked descriptor when it looks for the last sequence number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "journal/journal_file.h"

namespace journal {

struct ByteSource {
    std::string name;    // for warnings
    std::uint64_t size;  // bytes in the file
    // Reads count bytes at offset into buffer; false on a read error.
    std::function<bool(std::uint64_t offset, char* buffer, std::size_t count)> read;
};

enum class VisitEnd {
    kOldest,   // every line was seen
    kStopped,  // visit returned false
    kError,    // a read failed or a line of another schema; report.error says which
};

// The path as this platform's library opens it. The program's paths hold UTF-8, which the
// Windows library would widen byte by byte; elsewhere the path is used as it is.
std::filesystem::path OpenablePath(const std::filesystem::path& path);

// The entries of one source, newest first; bad lines are skipped with a warning.
VisitEnd VisitSourceNewestFirst(const ByteSource& source,
                                const std::function<bool(const Entry&)>& visit, ReadReport& report);

// The newest sequence number in a source, 0 when it holds none. A journal whose newest line
// is of another schema gets no entry of this one: error says why.
std::uint64_t LastSeqInSource(const ByteSource& source, std::string* error = nullptr);

}  // namespace journal
