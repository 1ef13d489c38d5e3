// What the journal says about a register window's past: one entry by its number, what an
// entry would take back, and what the registers held before an entry.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal_file.h"
#include "registers/register_catalogue.h"

namespace journal {

// The entry numbered seq; nullopt when the journal (and its rotated file) holds none, or
// when reading stopped on an error (in report.error).
std::optional<Entry> FindEntry(const std::filesystem::path& path, std::uint64_t seq,
                               ReadReport& report);

// One register an entry changed, as a revert sees it.
struct RevertStore {
    int index = 0;              // catalogue index
    std::uint32_t before = 0;   // what it held before the entry: what a revert writes
    std::uint32_t written = 0;  // what the entry left in it (its last store)
};

struct RevertPlan {
    std::vector<RevertStore> stores;  // in catalogue order
    std::vector<int> unknown;         // changed, but what they held before is not known
};

// The registers entry changed (its first old value is not its last new one, or the first old
// value is unknown), in catalogue order. A register stored twice counts once: from what it
// held before the first store to what the last store left.
RevertPlan PlanRevert(const Entry& entry);

// The value of each register (by catalogue index) just before entry seq of window, as far as
// the journal knows it: the old value of seq's own first store of the register, else the
// value the newest earlier entry on that window left in it.
struct StateBefore {
    bool found = false;  // entry seq is in the journal
    std::string window;  // the window of entry seq
    std::array<std::optional<std::uint32_t>, kRegisterCount> values{};
};
StateBefore StateBeforeEntry(const std::filesystem::path& path, std::uint64_t seq,
                             ReadReport& report);

}  // namespace journal
