/*
 * Answers questions about the past by walking the journal backwards from its newest entry, or, for
 * a revert, by folding the stores of one entry without touching the file. The walks end as soon as
 * the answer is settled, and they hand the caller's report to VisitNewestFirst, so an error there
 * tells a broken-off reading from a missing entry. Registers are keyed by catalogue index, and a
 * store whose offset has none is left out.
 */
#include "journal/journal_history.h"

#include <algorithm>
#include <map>

namespace journal {

namespace fs = std::filesystem;

std::optional<Entry> FindEntry(const fs::path& path, std::uint64_t seq, ReadReport& report) {
    std::optional<Entry> found;
    VisitNewestFirst(
        path,
        [&](const Entry& entry) {
            if (entry.seq == seq) {
                found = entry;
                return false;
            }
            // Numbers only grow: past an older one, the entry is not there.
            return entry.seq > seq;
        },
        report);
    return found;
}

RevertPlan PlanRevert(const Entry& entry) {
    struct Span {
        std::optional<std::uint32_t> before;
        std::uint32_t written = 0;
    };
    std::map<int, Span> spans;  // by catalogue index: catalogue order for free
    for (const StoreEntry& store : entry.stores) {
        const int index = IndexOfOffset(store.offset);
        if (index < 0) {
            continue;
        }
        // Only the first store of a register sets before, while each one sets written. Stores of 5
        // to 7 and then 7 to 5 give before 5 and written 5, so the register is not in the plan.
        const auto [it, first] = spans.try_emplace(index);
        if (first) {
            it->second.before = store.oldValue;
        }
        it->second.written = store.newValue;
    }
    RevertPlan plan;
    for (const auto& [index, span] : spans) {
        if (!span.before) {
            plan.unknown.push_back(index);
        } else if (*span.before != span.written) {
            plan.stores.push_back({index, *span.before, span.written});
        }
    }
    return plan;
}

// If entry 9 stored a register without knowing its old value and entry 7 on the same window left
// 0x10 in it, the result is 0x10. When seq is missing, found stays false and values stay empty.
StateBefore StateBeforeEntry(const fs::path& path, std::uint64_t seq, ReadReport& report) {
    StateBefore state;
    int known = 0;
    const auto learn = [&](int index, std::uint32_t value) {
        auto& slot = state.values[static_cast<std::size_t>(index)];
        // The first value learned stays: the walk runs from new to old, so a later one is more out
        // of date.
        if (!slot) {
            slot = value;
            ++known;
        }
    };
    VisitNewestFirst(
        path,
        [&](const Entry& entry) {
            if (!state.found) {
                if (entry.seq > seq) {
                    return true;
                }
                if (entry.seq < seq) {
                    return false;  // seq is not in the journal
                }
                state.found = true;
                state.window = entry.window;
                for (const StoreEntry& store : entry.stores) {
                    const int index = IndexOfOffset(store.offset);
                    if (index >= 0 && store.oldValue) {
                        // The first store of a register comes first; a later one of the same
                        // register knew the first one's value, not what came before.
                        if (std::none_of(entry.stores.begin(), entry.stores.end(),
                                         [&](const StoreEntry& earlier) {
                                             return &earlier < &store &&
                                                    earlier.offset == store.offset;
                                         })) {
                            learn(index, *store.oldValue);
                        }
                    }
                }
                // Once every register is known, older entries can add nothing.
                return known < kRegisterCount;
            }
            if (entry.window != state.window) {
                return true;
            }
            // The newest store of each register in this entry is what it left.
            for (auto store = entry.stores.rbegin(); store != entry.stores.rend(); ++store) {
                const int index = IndexOfOffset(store->offset);
                if (index >= 0) {
                    learn(index, store->newValue);
                }
            }
            return known < kRegisterCount;
        },
        report);
    return state;
}

}  // namespace journal
