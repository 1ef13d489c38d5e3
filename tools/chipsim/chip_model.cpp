#include "tools/chipsim/chip_model.h"

#include <atomic>
#include <utility>

namespace {

// Power-on values of our own invention, one row per catalogued register in catalogue order.
// Capture (0x0DC) and DMA (0x10C) are off, the software reset reads 0, and the decoder reports
// video present and locked on an even field.
// clang-format off
constexpr PowerOnValue kPowerOnValues[kRegisterCount] = {
    // offset  value        register
    {0x000, 0x00000048},  // Decoder Status: video present, locked, even field
    {0x004, 0x00000021},  // Decoder Input Format
    {0x008, 0x00000000},  // Decoder Temporal Decimation
    {0x00C, 0x00000015},  // Decoder MSB Cropping - Even Field
    {0x010, 0x0000001A},  // Decoder Vertical Delay, Lower Byte - Even Field
    {0x014, 0x000000E4},  // Decoder Vertical Active, Lower Byte - Even Field
    {0x018, 0x0000007C},  // Decoder Horizontal Delay, Lower Byte - Even Field
    {0x01C, 0x000000C8},  // Decoder Horizontal Active, Lower Byte - Even Field
    {0x020, 0x00000003},  // Decoder Horizontal Scaling, Upper Byte - Even Field
    {0x024, 0x0000005A},  // Decoder Horizontal Scaling, Lower Byte - Even Field
    {0x028, 0x00000080},  // Decoder Brightness: mid-scale
    {0x02C, 0x00000030},  // Decoder Miscellaneous Control - Even Field
    {0x030, 0x000000C0},  // Decoder Contrast, Lower Byte
    {0x034, 0x000000A4},  // Decoder Chroma (U) Gain, Lower Byte
    {0x038, 0x0000009C},  // Decoder Chroma (V) Gain, Lower Byte
    {0x03C, 0x00000000},  // Decoder Hue: no shift
    {0x040, 0x00000062},  // Decoder Sub-carrier Loop Control - Even Field
    {0x048, 0x00000008},  // Decoder Output Format
    {0x04C, 0x00000070},  // Decoder Vertical Scaling, Upper Byte - Even Field
    {0x050, 0x00000000},  // Decoder Vertical Scaling, Lower Byte - Even Field
    {0x054, 0x00000000},  // Decoder Test Control
    {0x060, 0x0000006A},  // Decoder AGC Delay
    {0x064, 0x0000005D},  // Decoder Burst Delay
    {0x068, 0x00000052},  // Decoder ADC Interface
    {0x06C, 0x00000004},  // Decoder Video Timing Control - Even Field
    {0x07C, 0x00000000},  // Decoder Software reset: reads 0
    {0x08C, 0x00000015},  // Decoder MSB Cropping - Odd Field
    {0x090, 0x0000001A},  // Decoder Vertical Delay, Lower Byte - Odd Field
    {0x094, 0x000000E4},  // Decoder Vertical Active, Lower Byte - Odd Field
    {0x098, 0x0000007C},  // Decoder Horizontal Delay, Lower Byte - Odd Field
    {0x09C, 0x000000C8},  // Decoder Horizontal Active, Lower Byte - Odd Field
    {0x0A0, 0x00000003},  // Decoder Horizontal Scaling, Upper Byte - Odd Field
    {0x0A4, 0x0000005A},  // Decoder Horizontal Scaling, Lower Byte - Odd Field
    {0x0AC, 0x00000030},  // Decoder Miscellaneous Control - Odd Field
    {0x0C0, 0x00000062},  // Decoder Sub-carrier Loop Control - Odd Field
    {0x0CC, 0x00000070},  // Decoder Vertical Scaling, Upper Byte - Odd Field
    {0x0D0, 0x00000000},  // Decoder Vertical Scaling, Lower Byte - Odd Field
    {0x0EC, 0x00000004},  // Decoder Video Timing Control - Odd Field
    {0x0D4, 0x00000033},  // Color Format
    {0x0D8, 0x00000010},  // Color Control
    {0x0DC, 0x00000000},  // Capture Control: capture off
    {0x0E0, 0x00000080},  // VBI Packet Size
    {0x0E4, 0x00000034},  // VBI Delay
    {0x100, 0x00000000},  // Interrupt Status: nothing pending
    {0x104, 0x00000000},  // Interrupt Mask: all masked
    {0x10C, 0x00000000},  // GPIO and DMA Control: DMA off
    {0x114, 0x00000000},  // RISC Program Start Address
    {0x118, 0x00000000},  // GPIO Output Enable Control: all inputs
    {0x11C, 0x00000000},  // GPIO Registered Input Control
    {0x200, 0x003C00A5},  // GPIO Data I/O: what the board's pins read
    {0x110, 0x00000003},  // I2CDataControl: clock and data released high
    {0x120, 0x00000000},  // RISC Program Counter
    {0x0F0, 0x00000000},  // Ref Multiplier - Fraction-LO
    {0x0F4, 0x00000000},  // Ref Multiplier - Fraction-HI
    {0x0F8, 0x0000001C},  // Ref Multiplier - Integer
    {0x0FC, 0x00000000},  // Video Signal Interface Format
    {0x080, 0x00000000},  // Timing Generator Load Byte
    {0x084, 0x00000000},  // Timing Generator Control
    {0x0E8, 0x00000000},  // Field Capture Counter
    {0x044, 0x000000E0},  // White Crush Up Count
    {0x078, 0x0000007F},  // White Crush Down Count
};
// clang-format on

// The page is shared with another process: every access is one atomic 32-bit operation, and
// 32-bit atomics must work without a lock to be valid across processes.
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);

int Index(std::int16_t offset) {
    return IndexOfOffset(offset);
}

std::atomic_ref<std::uint32_t> Word(std::uint32_t* page, std::int16_t offset) {
    return std::atomic_ref<std::uint32_t>(page[static_cast<std::size_t>(offset) / 4]);
}

}  // namespace

WriteRule WriteRuleOf(std::int16_t offset) {
    switch (offset) {
        case kDecoderStatusOffset:
        case kFieldCounterOffset:
        case kRiscCounterOffset:
            return WriteRule::kReadOnly;
        case kInterruptStatusOffset:
            return WriteRule::kWriteOneToClear;
        case kSoftwareResetOffset:
            return WriteRule::kSoftwareReset;
        default:
            return WriteRule::kPlain;
    }
}

std::span<const PowerOnValue> PowerOnValues() {
    return kPowerOnValues;
}

std::uint32_t PowerOnValueAt(std::int16_t offset) {
    for (const PowerOnValue& row : kPowerOnValues) {
        if (row.offset == offset) {
            return row.value;
        }
    }
    return 0;
}

ChipModel::ChipModel(std::uint32_t* page, TraceFunction trace)
    : page_(page), trace_(std::move(trace)) {}

void ChipModel::PowerOn() {
    for (int i = 0; i < kRegisterCount; ++i) {
        const std::int16_t offset = g_RegTable[i].offset;
        last_[i] = PowerOnValueAt(offset);
        Word(page_, offset).store(last_[i]);
    }
    field_ = 0;
}

std::uint32_t ChipModel::Current(std::int16_t offset) const {
    return last_[Index(offset)];
}

void ChipModel::Update(int index, std::uint32_t value) {
    std::uint32_t expected = last_[index];
    if (expected != value) {
        // Fails when the tool wrote the register since the last look; its word stays in the
        // page and differs from value, so the next pass applies it after this update.
        Word(page_, g_RegTable[index].offset).compare_exchange_strong(expected, value);
    }
    last_[index] = value;
}

std::uint32_t ChipModel::Apply(int index, std::uint32_t before, std::uint32_t written) const {
    const RegisterEntry& entry = g_RegTable[index];
    switch (WriteRuleOf(entry.offset)) {
        case WriteRule::kPlain:
            return written & WidthMask(entry.width);
        case WriteRule::kReadOnly:
            return before;
        case WriteRule::kWriteOneToClear:
            return before & ~written;
        case WriteRule::kSoftwareReset:
            return PowerOnValueAt(entry.offset);
    }
    return before;
}

void ChipModel::ServiceWrites() {
    bool resetWritten = false;
    for (int i = 0; i < kRegisterCount; ++i) {
        const std::int16_t offset = g_RegTable[i].offset;
        std::atomic_ref<std::uint32_t> word = Word(page_, offset);
        std::uint32_t seen = word.load();
        while (seen != last_[i]) {
            if (trace_) {
                trace_(offset, last_[i], seen);
            }
            if (WriteRuleOf(offset) == WriteRule::kSoftwareReset) {
                resetWritten = true;
            }
            const std::uint32_t result = Apply(i, last_[i], seen);
            last_[i] = result;
            // On failure seen receives a word written after the one just applied, and the
            // loop applies that one on top.
            if (result == seen || word.compare_exchange_strong(seen, result)) {
                break;
            }
        }
    }
    // Writes seen in the same pass as the reset count as made before it.
    if (resetWritten) {
        Reset();
    }
}

void ChipModel::Reset() {
    for (int i = 0; i < kRegisterCount; ++i) {
        Update(i, PowerOnValueAt(g_RegTable[i].offset));
    }
    field_ = 0;
}

void ChipModel::Step() {
    ++field_;

    const int status = Index(kDecoderStatusOffset);
    std::uint32_t statusValue = last_[status] & ~(kStatusOddField | kStatusLocked);
    if (field_ % 2 != 0) {
        statusValue |= kStatusOddField;
    }
    if (field_ % kLockDropPeriod != 0) {
        statusValue |= kStatusLocked;
    }
    Update(status, statusValue);

    if ((Current(kCaptureControlOffset) & kCaptureEnableBits) != 0) {
        const int counter = Index(kFieldCounterOffset);
        Update(counter, (last_[counter] + 1) & WidthMask(g_RegTable[counter].width));
    }

    if ((Current(kDmaControlOffset) & kDmaEnableBits) == kDmaEnableBits) {
        const int pc = Index(kRiscCounterOffset);
        const std::uint32_t start = Current(kRiscStartOffset);
        // Distance from the start address; a counter outside the window starts over.
        const std::uint32_t done = last_[pc] - start;
        Update(pc, done < kRiscWindowBytes - kRiscStepBytes ? last_[pc] + kRiscStepBytes : start);
    }

    const int irq = Index(kInterruptStatusOffset);
    std::uint32_t irqValue = last_[irq] | kIrqVerticalSync;
    if (field_ % kIrqFieldDonePeriod == 0) {
        irqValue |= kIrqFieldDone;
    }
    Update(irq, irqValue);
}
