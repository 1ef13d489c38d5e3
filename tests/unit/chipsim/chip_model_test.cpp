/*
 * Runs the chip model on an array that stands in for the register page and checks what it leaves
 * there. Tests store words straight into the array; ServiceWrites() then notices a changed word,
 * applies the register's rule and reports it to a callback, which the fixture collects in a trace.
 * Step() advances the model by one field and changes the status, interrupt and counter registers.
 * Tests compare both page and trace, as a change by the model itself must never appear as a write.
 * The order of store, ServiceWrites() and Step() matters, and the last tests vary it on purpose.
 */
#include "tools/chipsim/chip_model.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "registers/register_catalogue.h"

namespace {

// Fills the words the catalogue does not hold, so a stray store shows.
constexpr std::uint32_t kMarker = 0xA5A5A5A5;

// One call of the model's write callback. The written word is the raw one, before the register's
// rule: a store of 0x1FF to the 8-bit register 0x028 is recorded as 0x1FF though the page ends up
// with 0xFF. The defaulted comparison lets tests compare whole traces, order included.
struct TraceRecord {
    std::int16_t offset;
    std::uint32_t before;
    std::uint32_t written;
    bool operator==(const TraceRecord&) const = default;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TraceRecord; failed comparisons then print in hexadecimal.
void PrintTo(const TraceRecord& r, std::ostream* os) {
    *os << std::hex << "{0x" << r.offset << ", 0x" << r.before << ", 0x" << r.written << "}";
}

// Turns a word index into a byte offset, four bytes a word: word 22 is offset 0x58. A negative
// index from the lookup means the catalogue has no such register.
bool IsCatalogued(std::size_t wordIndex) {
    return IndexOfOffset(static_cast<std::int16_t>(wordIndex * 4)) >= 0;
}

// The equal sizes and the count of exactly one row for each register work together: as long as
// catalogue offsets differ, they leave no room for a row at an unknown offset.
TEST(PowerOnTableTest, HoldsEveryCatalogueRegisterOnceWithinItsWidth) {
    ASSERT_EQ(PowerOnValues().size(), static_cast<std::size_t>(kRegisterCount));
    for (const RegisterEntry& entry : g_RegTable) {
        int rows = 0;
        for (const PowerOnValue& row : PowerOnValues()) {
            if (row.offset == entry.offset) {
                ++rows;
                // Bits outside the register's width must be zero. With a mask of 0xFF, a value of
                // 0x1FF would leave 0x100 and fail.
                EXPECT_EQ(row.value & ~WidthMask(entry.width), 0U)
                    << entry.description << " does not fit width code " << entry.width;
            }
        }
        EXPECT_EQ(rows, 1) << entry.description;
    }
}

TEST(PowerOnTableTest, CaptureAndDmaAreOffAndResetReadsZero) {
    EXPECT_EQ(PowerOnValueAt(kCaptureControlOffset) & kCaptureEnableBits, 0U);
    // Compared with the whole mask, not with zero: DMA runs only when both of its bits are set, so
    // one of them may be on after power-on. Either capture bit starts the counting, hence the
    // stricter check above.
    EXPECT_NE(PowerOnValueAt(kDmaControlOffset) & kDmaEnableBits, kDmaEnableBits);
    EXPECT_EQ(PowerOnValueAt(kSoftwareResetOffset), 0U);
    EXPECT_EQ(PowerOnValueAt(kInterruptStatusOffset), 0U);
}

// The model on an in-memory page. Write() stands for a store by the tool.
class ChipModelTest : public testing::Test {
  protected:
    ChipModelTest() {
        // Has to come before PowerOn(), or the marker would overwrite the power-on values.
        page_.fill(kMarker);
        chip_.PowerOn();
    }

    // Offsets are in bytes and the page is in words, so 0x104 is element 65.
    std::uint32_t At(std::int16_t offset) const { return page_[offset / 4]; }
    // A bare store that the model is not told about; it takes effect under the register's rule
    // only at the next ServiceWrites().
    void Write(std::int16_t offset, std::uint32_t value) { page_[offset / 4] = value; }

    // The order of one pass of the program's loop.
    void Fields(int count) {
        for (int i = 0; i < count; ++i) {
            // Servicing first means that a store made just before Fields() gets its rule before
            // the field changes anything.
            chip_.ServiceWrites();
            chip_.Step();
        }
    }

    // Writes value and lets the model notice it.
    void WriteAndService(std::int16_t offset, std::uint32_t value) {
        Write(offset, value);
        chip_.ServiceWrites();
    }

    void ExpectOtherWordsUntouched() const {
        for (std::size_t i = 0; i < page_.size(); ++i) {
            if (!IsCatalogued(i)) {
                // ASSERT leaves only this helper, at the first stray word; the calling test is
                // marked as failed but runs on.
                ASSERT_EQ(page_[i], kMarker) << "word at offset 0x" << std::hex << i * 4;
            }
        }
    }

    // The page and the trace are declared ahead of the chip, which holds a pointer to the one and
    // a callback into the other. Members are built in this order and destroyed in reverse, so both
    // outlive the chip.
    std::array<std::uint32_t, kPageWords> page_{};
    std::vector<TraceRecord> trace_;
    ChipModel chip_{page_.data(),
                    [this](std::int16_t offset, std::uint32_t before, std::uint32_t written) {
                        trace_.push_back({offset, before, written});
                    }};
};

TEST_F(ChipModelTest, PowerOnStoresTheTableAndNothingElse) {
    for (const PowerOnValue& row : PowerOnValues()) {
        EXPECT_EQ(At(row.offset), row.value) << std::hex << "offset 0x" << row.offset;
    }
    ExpectOtherWordsUntouched();
    // No store was made since power-on, so the model must recognise the words it placed itself.
    chip_.ServiceWrites();
    EXPECT_TRUE(trace_.empty());
}

// One store and the word that remains after its rule: registers cut to their width, read-only ones
// go back to their old value, as 0x000 does to 0x48. A new case needs a written word that differs
// from the power-on value; otherwise the model does not notice the store and the trace check
// fails.
struct WriteCase {
    const char* name;
    std::int16_t offset;
    std::uint32_t written;
    std::uint32_t expected;  // the register's word once the write is serviced
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const WriteCase kWriteCases[] = {
    // name                   offset  written      expected
    {"PlainByte",             0x028,  0x00000040,  0x00000040},
    {"ByteCutToEightBits",    0x028,  0x000001FF,  0x000000FF},
    {"ByteHighBitsOnly",      0x03C,  0x12345600,  0x00000000},
    {"WordCutToSixteenBits",  0x10C,  0x000ABCDE,  0x0000BCDE},
    {"TripleCutTo24Bits",     0x11C,  0xFF123456,  0x00123456},
    {"GpioDataCutTo24Bits",   0x200,  0x87654321,  0x00654321},
    {"FullWordKeepsAll",      0x104,  0xDEADBEEF,  0xDEADBEEF},
    {"StartAddressKeepsAll",  0x114,  0x80001000,  0x80001000},
    {"DecoderStatusReadOnly", 0x000,  0x00000005,  0x00000048},
    {"FieldCounterReadOnly",  0x0E8,  0x00000077,  0x00000000},
    {"RiscCounterReadOnly",   0x120,  0x00001000,  0x00000000},
    {"InterruptOnesOnNothing",0x100,  0xFFFFFFFF,  0x00000000},
};
// clang-format on

class WriteRuleTest : public ChipModelTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(WriteRuleTest, WrittenWordGetsTheRegistersRule) {
    const WriteCase& c = GetParam();
    // Read ahead of the store, since the trace must report the word that was replaced.
    const std::uint32_t before = At(c.offset);
    WriteAndService(c.offset, c.written);
    EXPECT_EQ(At(c.offset), c.expected);
    EXPECT_EQ(trace_, (std::vector<TraceRecord>{
                          {c.offset, before, c.written}
    }));
    // The model's own correction is not taken for another write.
    chip_.ServiceWrites();
    EXPECT_EQ(trace_.size(), 1U);
    ExpectOtherWordsUntouched();
}

INSTANTIATE_TEST_SUITE_P(Registers, WriteRuleTest, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& info) {
                             // The case name becomes part of the test name, where gtest takes only
                             // letters, digits and underscores and wants no duplicates.
                             return std::string(info.param.name);
                         });

TEST_F(ChipModelTest, WriteEqualToTheCurrentValueIsNotNoticed) {
    // The store leaves the page as it was, so there is no difference by which the model could tell
    // that it happened.
    WriteAndService(0x028, At(0x028));
    EXPECT_TRUE(trace_.empty());
}

// Writing a one clears that bit, so the expected word is 0x3 & ~written: 0x1 leaves 0x2, and 0x4
// hits no set bit and leaves 0x3.
struct ClearCase {
    const char* name;
    std::uint32_t written;
    std::uint32_t expected;
};

void PrintTo(const ClearCase& c, std::ostream* os) {
    *os << c.name;
}

// The status holds both chip bits (0x3) when each case writes.
// clang-format off
const ClearCase kClearCases[] = {
    // name              written      expected
    {"OneClearsBitZero", 0x00000001,  0x00000002},
    {"TwoClearsBitOne",  0x00000002,  0x00000001},
    {"AllOnesClearAll",  0xFFFFFFFF,  0x00000000},
    {"UnsetBitIsNoOp",   0x00000004,  0x00000003},
    {"ZerosClearNone",   0x00000000,  0x00000003},
};
// clang-format on

class InterruptClearTest : public ChipModelTest, public testing::WithParamInterface<ClearCase> {};

TEST_P(InterruptClearTest, OnesClearAndZerosKeep) {
    // Vertical sync is raised in every field, field-done first in the last field of its period, so
    // this many fields set both bits.
    Fields(static_cast<int>(kIrqFieldDonePeriod));
    ASSERT_EQ(At(kInterruptStatusOffset), kIrqFieldDone | kIrqVerticalSync);
    WriteAndService(kInterruptStatusOffset, GetParam().written);
    EXPECT_EQ(At(kInterruptStatusOffset), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Bits, InterruptClearTest, testing::ValuesIn(kClearCases),
                         [](const testing::TestParamInfo<ClearCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ChipModelTest, InterruptBitsSetThemselvesAndStayUntilCleared) {
    // Stops one field short of the period, where only vertical sync may be set.
    for (unsigned field = 1; field < kIrqFieldDonePeriod; ++field) {
        Fields(1);
        ASSERT_EQ(At(kInterruptStatusOffset), kIrqVerticalSync) << "field " << field;
    }
    Fields(1);
    EXPECT_EQ(At(kInterruptStatusOffset), kIrqVerticalSync | kIrqFieldDone);
    WriteAndService(kInterruptStatusOffset, kIrqFieldDone);
    Fields(1);
    EXPECT_EQ(At(kInterruptStatusOffset), kIrqVerticalSync);
    // Clearing the bit does not restart its period. One field has passed since the clear, these
    // are the period less two, and one more follows: together a full period, so the bit returns at
    // twice the period.
    Fields(static_cast<int>(kIrqFieldDonePeriod) - 2);
    EXPECT_EQ(At(kInterruptStatusOffset), kIrqVerticalSync);
    Fields(1);
    EXPECT_EQ(At(kInterruptStatusOffset), kIrqVerticalSync | kIrqFieldDone);
}

TEST_F(ChipModelTest, SoftwareResetRestoresEveryPowerOnValue) {
    WriteAndService(0x028, 0x10);
    WriteAndService(0x104, 0xFFFF0000);
    WriteAndService(kCaptureControlOffset, 0x03);
    WriteAndService(kDmaControlOffset, kDmaEnableBits);
    Fields(20);
    // Without these two checks the test could pass with nothing for the reset to undo.
    ASSERT_NE(At(kFieldCounterOffset), 0U);
    ASSERT_NE(At(kInterruptStatusOffset), 0U);
    // Drops the records of the four set-up writes, so that only the reset is left to compare.
    trace_.clear();

    WriteAndService(kSoftwareResetOffset, 0x01);
    for (const PowerOnValue& row : PowerOnValues()) {
        EXPECT_EQ(At(row.offset), row.value) << std::hex << "offset 0x" << row.offset;
    }
    EXPECT_EQ(chip_.FieldsSincePowerOn(), 0U);
    // The reset itself is the single write reported; the many words it restores are the model's
    // own. Its register is back at 0 as well, so a further store of 1 is a change again and gets
    // noticed.
    EXPECT_EQ(trace_, (std::vector<TraceRecord>{
                          {kSoftwareResetOffset, 0x00, 0x01}
    }));
    chip_.ServiceWrites();
    EXPECT_EQ(trace_.size(), 1U);
    ExpectOtherWordsUntouched();
}

TEST_F(ChipModelTest, WordsOutsideTheCatalogueAreLeftAlone) {
    Write(0x058, 0x12345678);  // between catalogued offsets
    Write(0xFFC, 0x9ABCDEF0);  // last word of the page
    WriteAndService(kCaptureControlOffset, 0x01);
    WriteAndService(kDmaControlOffset, kDmaEnableBits);
    Fields(100);
    WriteAndService(kSoftwareResetOffset, 0x01);
    EXPECT_EQ(At(0x058), 0x12345678U);
    EXPECT_EQ(At(0xFFC), 0x9ABCDEF0U);
    // Capture control, DMA control and reset make three. The two stores outside the catalogue are
    // neither reported nor, as checked above, undone by the reset.
    EXPECT_EQ(trace_.size(), 3U);
}

TEST_F(ChipModelTest, OwnUpdatesAreNeverTakenForWrites) {
    WriteAndService(kCaptureControlOffset, 0x01);
    WriteAndService(kDmaControlOffset, kDmaEnableBits);
    // Long enough for the 8-bit field counter to wrap, so that the jump from 255 to 0 is covered
    // too. Only the two control writes may be in the trace.
    Fields(300);
    EXPECT_EQ(trace_.size(), 2U);
}

TEST_F(ChipModelTest, StatusShowsFieldParityAndDropsLockOnceInAPeriod) {
    // The parity bit is taken out of the power-on value because each field sets or clears it anew:
    // set in field 1, clear in field 2.
    const std::uint32_t steady = PowerOnValueAt(kDecoderStatusOffset) & ~kStatusOddField;
    // Two periods show that the lock comes back in the field after a drop and is lost again one
    // period later.
    for (unsigned field = 1; field <= 2 * kLockDropPeriod; ++field) {
        Fields(1);
        std::uint32_t expected = steady | (field % 2 != 0 ? kStatusOddField : 0U);
        if (field % kLockDropPeriod == 0) {
            expected &= ~kStatusLocked;
        }
        ASSERT_EQ(At(kDecoderStatusOffset), expected) << "field " << field;
        // The video bit has to stay even in the field that loses the lock.
        ASSERT_NE(At(kDecoderStatusOffset) & kStatusVideo, 0U);
    }
}

// Either of the two lowest bits is enough to count: 0x01, 0x02 and 0x03 do, while 0x04 and 0xFC,
// which lack both, do not.
struct CaptureCase {
    std::uint32_t captureControl;
    bool counts;
};

void PrintTo(const CaptureCase& c, std::ostream* os) {
    *os << "capture control 0x" << std::hex << c.captureControl;
}

class FieldCounterTest : public ChipModelTest, public testing::WithParamInterface<CaptureCase> {};

TEST_P(FieldCounterTest, CountsOnlyWhileCaptureIsOn) {
    WriteAndService(kCaptureControlOffset, GetParam().captureControl);
    Fields(3);
    EXPECT_EQ(At(kFieldCounterOffset), GetParam().counts ? 3U : 0U);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(CaptureControl, FieldCounterTest, testing::Values(
    CaptureCase{0x00, false},
    CaptureCase{0x01, true},
    CaptureCase{0x02, true},
    CaptureCase{0x03, true},
    CaptureCase{0x04, false},
    CaptureCase{0xFC, false}));
// clang-format on

TEST_F(ChipModelTest, FieldCounterWrapsAtEightBitsAndHoldsWhenCaptureStops) {
    WriteAndService(kCaptureControlOffset, 0x01);
    Fields(300);
    // 300 fields leave 44, one wrap past 256. After capture stops, ten more fields must leave the
    // same 44: the counter holds and is not reset.
    EXPECT_EQ(At(kFieldCounterOffset), 300U % 256U);
    WriteAndService(kCaptureControlOffset, 0x00);
    Fields(10);
    EXPECT_EQ(At(kFieldCounterOffset), 300U % 256U);
}

// Both low bits are needed: 0x0001 and 0x0002 alone do not run, 0x0003 does. The upper bits make
// no difference, as 0xFF03 runs and 0xFFFC does not.
struct DmaCase {
    std::uint32_t dmaControl;
    bool runs;
};

void PrintTo(const DmaCase& c, std::ostream* os) {
    *os << "DMA control 0x" << std::hex << c.dmaControl;
}

class RiscCounterTest : public ChipModelTest, public testing::WithParamInterface<DmaCase> {};

TEST_P(RiscCounterTest, MovesOnlyWhileDmaIsOn) {
    WriteAndService(kDmaControlOffset, GetParam().dmaControl);
    Fields(3);
    // Three fields give three steps from 0. With the power-on start address the first field
    // already steps, whereas a start address elsewhere costs one field to move the counter there.
    EXPECT_EQ(At(kRiscCounterOffset), GetParam().runs ? 3 * kRiscStepBytes : 0U);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(DmaControl, RiscCounterTest, testing::Values(
    DmaCase{0x0000, false},
    DmaCase{0x0001, false},
    DmaCase{0x0002, false},
    DmaCase{0x0003, true},
    DmaCase{0xFF03, true},
    DmaCase{0xFFFC, false}));
// clang-format on

TEST_F(ChipModelTest, RiscCounterStepsFromTheStartAddressAndWraps) {
    constexpr std::uint32_t kStart = 0x00123400;
    WriteAndService(kRiscStartOffset, kStart);
    WriteAndService(kDmaControlOffset, kDmaEnableBits);
    // The counter is outside the program's window at first, so it starts over.
    Fields(1);
    ASSERT_EQ(At(kRiscCounterOffset), kStart);
    // Covers every position after the start. The last is one step below the end of the window; the
    // field after the loop must return to the start and not reach the end itself.
    for (std::uint32_t step = 1; step < kRiscWindowBytes / kRiscStepBytes; ++step) {
        Fields(1);
        ASSERT_EQ(At(kRiscCounterOffset), kStart + step * kRiscStepBytes);
    }
    Fields(1);
    EXPECT_EQ(At(kRiscCounterOffset), kStart);
}

// A window that runs past the top of the address space continues at address 0.
TEST_F(ChipModelTest, RiscCounterWindowWrapsAtTheTopOfTheAddressSpace) {
    // Lies 0x80 bytes below the top of the 32-bit range. The unsigned sums below wrap in the same
    // way as the counter: an offset of 0x80 gives address 0.
    constexpr std::uint32_t kStart = 0xFFFFFF80;
    constexpr int kSteps = static_cast<int>(kRiscWindowBytes / kRiscStepBytes);
    WriteAndService(kRiscStartOffset, kStart);
    WriteAndService(kDmaControlOffset, kDmaEnableBits);
    // The counter begins at 0, which is already inside this wrapped window, so it steps on from
    // there and may need several fields to come round to the start. The limit of one full round
    // keeps a counter that misses the start from looping forever; the check below then fails.
    for (int field = 0; field < kSteps && At(kRiscCounterOffset) != kStart; ++field) {
        Fields(1);
    }
    ASSERT_EQ(At(kRiscCounterOffset), kStart);
    for (int step = 1; step < kSteps; ++step) {
        Fields(1);
        ASSERT_EQ(At(kRiscCounterOffset),
                  kStart + static_cast<std::uint32_t>(step) * kRiscStepBytes);
    }
    Fields(1);
    EXPECT_EQ(At(kRiscCounterOffset), kStart);
}

// A store by the tool that lands after the model looked and before it updates the register
// must survive the update and get its rule on the next pass.
TEST_F(ChipModelTest, WriteLandingBeforeAFieldUpdateIsNotLost) {
    Fields(static_cast<int>(kIrqFieldDonePeriod));
    WriteAndService(kInterruptStatusOffset, kIrqFieldDone);
    // Brings the count to one field short of twice the period with field-done cleared, so the very
    // next Step() raises it.
    Fields(static_cast<int>(kIrqFieldDonePeriod) - 1);
    ASSERT_EQ(At(kInterruptStatusOffset), kIrqVerticalSync);
    trace_.clear();

    chip_.ServiceWrites();
    Write(kInterruptStatusOffset, 0xFFFFFFFF);
    chip_.Step();  // raises kIrqFieldDone over the word just written
    chip_.ServiceWrites();
    // The ones apply to the word as updated by the field, so the bit raised after the store is
    // cleared too: 0x3 & ~0xFFFFFFFF is 0. The trace accordingly gives both bits as the word
    // before the write.
    EXPECT_EQ(At(kInterruptStatusOffset), 0U);
    EXPECT_EQ(trace_, (std::vector<TraceRecord>{
                          {kInterruptStatusOffset, kIrqFieldDone | kIrqVerticalSync, 0xFFFFFFFF}
    }));
}

TEST_F(ChipModelTest, ReadOnlyWriteLandingBeforeAFieldUpdateIsNoticedAndUndone) {
    WriteAndService(kCaptureControlOffset, 0x01);
    Fields(2);
    trace_.clear();

    chip_.ServiceWrites();
    // The counter stands at 2 here. The field must count on from that to 3, not from the stored
    // 0x55, and the next service puts the 3 back and reports it as the word before the write.
    Write(kFieldCounterOffset, 0x55);
    chip_.Step();
    chip_.ServiceWrites();
    EXPECT_EQ(At(kFieldCounterOffset), 3U);
    EXPECT_EQ(trace_, (std::vector<TraceRecord>{
                          {kFieldCounterOffset, 3, 0x55}
    }));
}

}  // namespace
