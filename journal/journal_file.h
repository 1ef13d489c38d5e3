// The journal file: entries appended one line per write, so that programs writing one
// journal at once never mix their lines, one old generation kept on rotation, and reading
// from the end so that the newest entries cost the same in a small or a full journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal_entry.h"

namespace journal {

// A journal past this size is renamed to its rotated name (journal.1.jsonl beside
// journal.jsonl) before the next entry; that rotated file is replaced on the next rotation.
inline constexpr std::uint64_t kRotateBytes = std::uint64_t{8} * 1024 * 1024;

// An entry larger than this is refused rather than written in more than one piece: one write
// of at most this much is whole on every local file system and on NFS. A Load of all 61
// registers takes about 5 KiB.
inline constexpr std::size_t kMaxEntryBytes = 64 * 1024;

// "journal.jsonl" -> "journal.1.jsonl"; a name without an extension gets ".1".
std::filesystem::path RotatedPath(const std::filesystem::path& journal);

// Appends entries to one journal file. The descriptor stays open between entries; the name is
// looked at again on each, so a rotation by another program is followed.
class Writer {
  public:
    explicit Writer(std::filesystem::path path);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Gives entry the next sequence number of the journal and appends it as one write, under
    // the journal's lock; rotates first when the file would grow past kRotateBytes. False,
    // with the reason in error, when the entry is not in the journal; the file then holds no
    // part of it.
    bool Append(Entry& entry, std::string* error);

    const std::filesystem::path& path() const { return path_; }

  private:
    struct State;
    std::filesystem::path path_;
    std::unique_ptr<State> state_;
};

// What reading found besides the entries.
struct ReadReport {
    std::vector<std::string> warnings;  // lines skipped, each naming its file and line number
    std::string error;                  // when reading stopped: unreadable, or another schema
};

// Visits the entries of the journal and its rotated file, newest first, until visit returns
// false or the oldest is reached. A line that is no entry (torn by a crash, damaged) is
// skipped with a warning; a line of another schema stops the reading with an error. A journal
// that does not exist yet holds no entries and is no error. False when reading stopped on an
// error.
bool VisitNewestFirst(const std::filesystem::path& path,
                      const std::function<bool(const Entry&)>& visit, ReadReport& report);

// The newest entry's sequence number, 0 for an empty journal.
std::uint64_t LastSeq(const std::filesystem::path& path);

}  // namespace journal
