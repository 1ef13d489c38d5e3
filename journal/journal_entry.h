// One journal entry: a batch of register stores as it went to the chip, who made it, and what
// each register held before as far as the tool knew. An entry is one line of JSON with the
// schema named in it, so that a line stands on its own when the file is cut, rotated or
// merged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

inline constexpr std::string_view kSchema = "vardex-journal/1";

struct StoreEntry {
    std::int16_t offset = 0;
    std::string label;
    std::optional<std::uint32_t> oldValue;  // none when the tool had not yet seen the register
    std::uint32_t newValue = 0;

    // An unknown old value counts as a change: nobody can say the chip held the new one.
    bool Changed() const { return !oldValue || *oldValue != newValue; }
};

struct Entry {
    std::uint64_t seq = 0;    // given when the entry is appended, one more than the last one
    std::int64_t timeMs = 0;  // UTC, milliseconds since 1970
    std::string user;
    std::string host;
    std::string program;
    long pid = 0;
    std::string window;  // stable name of the register window (StableDeviceName)
    std::string source;  // "field", "write-all", "write-mask", "load", "write", "revert"
    std::string detail;  // load: the file's path; revert: the sequence number reverted
    bool complete = true;
    std::string error;               // why the batch stopped, when it is not complete
    std::vector<StoreEntry> stores;  // in the order they were made

    int ChangedCount() const;
};

// "2027-01-03T04:30:42.123Z".
std::string FormatTime(std::int64_t timeMs);

// A time as --since takes it, UTC: "YYYY-MM-DD", "YYYY-MM-DDTHH:MM", "...:SS", "...:SS.mmm",
// each with an optional "Z" ("T" or one blank between date and time). nullopt otherwise.
std::optional<std::int64_t> ParseTime(std::string_view text);

// The entry as one line of JSON, ending in "\n".
std::string FormatEntry(const Entry& entry);

// The JSON object of an entry without the line end, for a reader that prints entries as a
// list.
std::string EntryJson(const Entry& entry);

enum class ParseStatus {
    kOk,
    kBad,          // not an entry: torn, damaged, or not JSON at all
    kOtherSchema,  // an entry of another schema, named in why
};

// Reads one line (without its "\n"). On kBad, why says what is wrong; on kOtherSchema, why is
// the schema the line names.
ParseStatus ParseEntry(std::string_view line, Entry& entry, std::string* why = nullptr);

}  // namespace journal
