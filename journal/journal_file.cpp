#include "journal/journal_file.h"

#include <algorithm>
#include <fstream>

#include "journal/journal_read.h"

namespace journal {

namespace fs = std::filesystem;

namespace {

// Read size from the end: a --last 20 of whole Loads needs two or three of them.
constexpr std::size_t kBlockBytes = 64 * 1024;

// A line longer than any entry can be is no entry; it is skipped without being held whole.
constexpr std::size_t kMaxLineBytes = 4 * kMaxEntryBytes;

// The line number of the line that starts at offset, counted from the start only when a
// warning needs it.
std::uint64_t LineNumberAt(const ByteSource& source, std::uint64_t offset) {
    std::uint64_t line = 1;
    char buffer[kBlockBytes];
    for (std::uint64_t pos = 0; pos < offset;) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, offset - pos));
        if (!source.read(pos, buffer, count)) {
            return 0;
        }
        line += static_cast<std::uint64_t>(std::count(buffer, buffer + count, '\n'));
        pos += count;
    }
    return line;
}

std::string Where(const ByteSource& source, std::uint64_t offset) {
    const std::uint64_t line = LineNumberAt(source, offset);
    return source.name + (line == 0 ? "" : " line " + std::to_string(line));
}

}  // namespace

fs::path RotatedPath(const fs::path& journal) {
    fs::path rotated = journal;
    const fs::path extension = journal.extension();
    if (extension.empty()) {
        rotated += ".1";
    } else {
        rotated.replace_extension(".1" + extension.string());
    }
    return rotated;
}

VisitEnd VisitSourceNewestFirst(const ByteSource& source,
                                const std::function<bool(const Entry&)>& visit,
                                ReadReport& report) {
    // pending holds the bytes from the start of the line being looked for to the end of the
    // lines not yet visited; its first byte sits at offset start in the file.
    std::string pending;
    std::uint64_t start = source.size;
    bool atEnd = true;      // the next line found is the file's last one
    bool overlong = false;  // pending was dropped: the line it belongs to is too long
    std::vector<char> block(kBlockBytes);
    const auto handle = [&](std::string_view line, std::uint64_t offset, bool last) -> VisitEnd {
        if (line.empty() && !overlong) {
            return VisitEnd::kOldest;
        }
        if (overlong) {
            overlong = false;
            report.warnings.push_back(Where(source, offset) +
                                      ": a line too long for an entry, skipped");
            return VisitEnd::kOldest;
        }
        Entry entry;
        std::string why;
        switch (ParseEntry(line, entry, &why)) {
            case ParseStatus::kOk:
                return visit(entry) ? VisitEnd::kOldest : VisitEnd::kStopped;
            case ParseStatus::kOtherSchema:
                report.error = Where(source, offset) + " is an entry of schema \"" + why +
                               "\"; this program reads " + std::string(kSchema) + " only";
                return VisitEnd::kError;
            case ParseStatus::kBad:
                report.warnings.push_back(
                    Where(source, offset) +
                    (last ? ": the last line is torn (cut off by a crash or a full disk), skipped"
                          : ": not a journal entry (" + why + "), skipped"));
                return VisitEnd::kOldest;
        }
        return VisitEnd::kOldest;
    };

    while (true) {
        // Visit every whole line at the end of pending.
        for (std::size_t newline = pending.rfind('\n'); newline != std::string::npos;
             newline = pending.rfind('\n')) {
            const std::string_view line = std::string_view(pending).substr(newline + 1);
            const bool torn = atEnd && !line.empty();
            atEnd = false;
            const VisitEnd end = handle(line, start + newline + 1, torn);
            if (end != VisitEnd::kOldest) {
                return end;
            }
            pending.resize(newline);
        }
        if (start == 0) {
            return handle(pending, 0, atEnd && !pending.empty());
        }
        if (pending.size() > kMaxLineBytes) {
            pending.clear();
            overlong = true;
        }
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, start));
        start -= count;
        if (!source.read(start, block.data(), count)) {
            report.error = "cannot read " + source.name;
            return VisitEnd::kError;
        }
        pending.insert(0, block.data(), count);
    }
}

std::uint64_t LastSeqInSource(const ByteSource& source, std::string* error) {
    std::uint64_t seq = 0;
    ReadReport report;
    VisitSourceNewestFirst(
        source,
        [&seq](const Entry& entry) {
            seq = entry.seq;
            return false;
        },
        report);
    if (error != nullptr) {
        *error = report.error;
    }
    return seq;
}

bool VisitNewestFirst(const fs::path& path, const std::function<bool(const Entry&)>& visit,
                      ReadReport& report) {
    for (const fs::path& file : {path, RotatedPath(path)}) {
        std::error_code status;
        const fs::file_status kind = fs::status(OpenablePath(file), status);
        if (!status && fs::exists(kind) && !fs::is_regular_file(kind)) {
            // A pipe would be waited on, a folder read as nothing.
            report.error = file.string() +
                           (fs::is_directory(kind) ? " is a folder" : " is not a regular file") +
                           ", not a journal";
            return false;
        }
        std::ifstream in(OpenablePath(file), std::ios::binary);
        if (!in) {
            std::error_code ec;
            if (fs::exists(OpenablePath(file), ec) ||
                (ec && ec != std::errc::no_such_file_or_directory)) {
                report.error = "cannot read " + file.string();
                return false;
            }
            continue;  // not written yet, or never rotated
        }
        in.seekg(0, std::ios::end);
        const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(0, in.tellg()));
        const ByteSource source{file.string(), size,
                                [&in](std::uint64_t offset, char* buffer, std::size_t count) {
                                    in.clear();
                                    in.seekg(static_cast<std::streamoff>(offset));
                                    in.read(buffer, static_cast<std::streamsize>(count));
                                    return in.gcount() == static_cast<std::streamsize>(count);
                                }};
        switch (VisitSourceNewestFirst(source, visit, report)) {
            case VisitEnd::kOldest:
                break;
            case VisitEnd::kStopped:
                return true;
            case VisitEnd::kError:
                return false;
        }
    }
    return true;
}

std::uint64_t LastSeq(const fs::path& path) {
    std::uint64_t seq = 0;
    ReadReport report;
    VisitNewestFirst(
        path,
        [&seq](const Entry& entry) {
            seq = entry.seq;
            return false;
        },
        report);
    return seq;
}

}  // namespace journal
