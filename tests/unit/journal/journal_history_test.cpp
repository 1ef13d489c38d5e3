/*
 * Checks what can be worked out from journal entries after the fact: how to take one entry back,
 * what the registers held before it, and how to find it by number. PlanRevert needs nothing but
 * the entry itself. StateBeforeEntry and FindEntry read a journal file, which the fixture writes
 * afresh for each test with five entries over two windows. Results are given by index into
 * g_RegTable, so the tests turn indexes into offsets, or offsets into indexes, before comparing.
 */
#include "journal/journal_history.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using journal::Entry;
using journal::StoreEntry;

constexpr std::int16_t kBright = 0x028;  // index 10
constexpr std::int16_t kHue = 0x030;
constexpr std::int16_t kMask = 0x104;

// The time grows with seq by a millisecond each, so the order in time matches the order of the
// numbers.
Entry EntryOf(std::uint64_t seq, const std::string& window, std::vector<StoreEntry> stores) {
    Entry entry;
    entry.seq = seq;
    entry.timeMs = 1'798'950'642'123 + static_cast<std::int64_t>(seq);
    entry.window = window;
    entry.source = "write";
    entry.stores = std::move(stores);
    return entry;
}

// MASK comes first in the entry but last in the plan, because the plan follows the register table.
// HUE went from 7 to 7 and drops out.
TEST(JournalRevert, TakesBackWhatTheEntryChangedInCatalogueOrder) {
    const Entry entry = EntryOf(5, "pci:0000:03:00.0",
                                {
                                    {kMask,   "MASK",        1,            2   },
                                    {kHue,    "HUE",         7,            7   }, // stored, not changed
                                    {kBright, "BRIGHT",      0x80,         0x90},
                                    {kBright, "BRIGHT",      0x90,         0xA0}, // twice: first old, last new
                                    {0x02C,   "CONTRAST_LO", std::nullopt, 3   }
    });
    const journal::RevertPlan plan = journal::PlanRevert(entry);
    ASSERT_EQ(plan.stores.size(), 2U);
    EXPECT_EQ(g_RegTable[plan.stores[0].index].offset, kBright);
    // The two BRIGHT stores, 80 to 90 and 90 to A0, become one step: before is the first old value
    // and written the last new one. Reverting to 90 would only undo half of the entry.
    EXPECT_EQ(plan.stores[0].before, 0x80U);
    EXPECT_EQ(plan.stores[0].written, 0xA0U);
    EXPECT_EQ(g_RegTable[plan.stores[1].index].offset, kMask);
    // A changed register without an old value cannot be put back, so it is listed apart instead of
    // being guessed or dropped.
    ASSERT_EQ(plan.unknown.size(), 1U);
    EXPECT_EQ(g_RegTable[plan.unknown[0]].offset, 0x02C);
    // A register stored twice back to where it was is no change.
    const Entry roundTrip =
        EntryOf(6, "w",
                {
                    {kBright, "BRIGHT", 0x80, 0x90},
                    {kBright, "BRIGHT", 0x90, 0x80}
    });
    EXPECT_TRUE(journal::PlanRevert(roundTrip).stores.empty());
}

// Entries 1, 3, 4 and 5 belong to window chip and entry 2 to other. HUE is stored in both, so
// mixing up the windows gives a wrong value instead of passing unnoticed.
class JournalHistory : public testing::Test {
  protected:
    void SetUp() override {
        std::string text;
        for (const Entry& entry : {
                 EntryOf(1, "chip", {{kBright, "BRIGHT", 0x10, 0x20},         {kHue, "HUE", 1, 2}}
                   ),
                 EntryOf(2, "other", {{kHue, "HUE", 50, 60}                                      }
                   ),
                 EntryOf(3, "chip", {{kHue, "HUE", 2, 3}, {kHue, "HUE", 3, 4}}
                   ),
                 EntryOf(4, "chip",
                         {{kBright, "BRIGHT", std::nullopt, 0x30},                    {kMask, "MASK", 8, 9}}
                   ),
                 EntryOf(5, "chip", {{kBright, "BRIGHT", 0x30, 0x40}}
                   ),
        }) {
            text += journal::FormatEntry(entry);
        }
        test_support::WriteBytes(path, text);
    }

    // The offset must be one the register table holds, since its index goes straight into values.
    // An empty result means the journal does not tell the value.
    std::optional<std::uint32_t> Before(std::uint64_t seq, std::int16_t offset) {
        journal::ReadReport report;
        const journal::StateBefore state = journal::StateBeforeEntry(path, seq, report);
        EXPECT_TRUE(state.found) << seq;
        return state.values[static_cast<std::size_t>(IndexOfOffset(offset))];
    }

    const test_support::TempFolder folder;
    // Built from folder, so it has to be declared after it: members are initialised in the order
    // of their declaration.
    const fs::path path = folder / "journal.jsonl";
};

// An entry's own old value comes first. Where it has none, the last new value from an earlier
// entry of the same window counts. Later entries are not used: entry 4 shows MASK at 8, yet before
// entry 1 it is unknown.
TEST_F(JournalHistory, KnowsEachRegisterBeforeAnEntryFromItsOwnOldValuesOrFromEarlierEntries) {
    const struct {
        std::uint64_t seq;
        std::int16_t offset;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {5, kBright, 0x30        }, // its own old value
        {4, kBright, 0x20        }, // unknown in 4 itself: what entry 1 left
        {4, kHue,    4           }, // the last store of entry 3, not entry 2's other window
        {4, kMask,   8           }, //
        {3, kHue,    2           }, // the first store's old value, not the second's
        {1, kMask,   std::nullopt}, // nothing before
        {2, kBright, std::nullopt}, // entry 2's window knows nothing of BRIGHT
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Before(c.seq, c.offset), c.value) << "before " << c.seq << " at " << c.offset;
    }
    journal::ReadReport report;
    // A number not in the journal is reported through found, which keeps it apart from an entry
    // before which nothing was known.
    EXPECT_FALSE(journal::StateBeforeEntry(path, 9, report).found);
}

TEST_F(JournalHistory, FindsAnEntryByNumber) {
    journal::ReadReport report;
    const std::optional<Entry> entry = journal::FindEntry(path, 2, report);
    ASSERT_TRUE(entry);
    // Entry 2 is the only one of this window, so the name proves that the right entry was found.
    EXPECT_EQ(entry->window, "other");
    // 0 and 6 lie just outside the numbers 1 to 5, and neither may yield a neighbouring entry.
    EXPECT_FALSE(journal::FindEntry(path, 0, report));
    EXPECT_FALSE(journal::FindEntry(path, 6, report));
}

}  // namespace
