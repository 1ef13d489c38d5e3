// The register model of the simulated chip: power-on values, what a write to each register
// does, and what the chip does by itself each video field. It works on one 4096-byte register
// page that another process (the tool) maps too, so it never assumes the page holds what it
// last stored there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "registers/register_catalogue.h"

// One row of the power-on table: the value a catalogued register holds after power-on and
// after a software reset.
struct PowerOnValue {
    std::int16_t offset;
    std::uint32_t value;
};

// What a write to a register does.
enum class WriteRule {
    kPlain,            // keeps what was written, cut to the width code's bits
    kReadOnly,         // takes its previous value back
    kWriteOneToClear,  // every 1 bit written clears that bit; 0 bits leave it
    kSoftwareReset,    // any write restores every power-on value; reads 0
};

// Register offsets the model gives a behaviour of its own. The catalogue names the ones the
// tool treats specially; the rest live here.
inline constexpr std::int16_t kDecoderStatusOffset = 0x000;
inline constexpr std::int16_t kCaptureControlOffset = 0x0DC;
inline constexpr std::int16_t kFieldCounterOffset = 0x0E8;
inline constexpr std::int16_t kInterruptStatusOffset = 0x100;
inline constexpr std::int16_t kDmaControlOffset = 0x10C;
inline constexpr std::int16_t kRiscCounterOffset = 0x120;

// Decoder Status bits (our own invention).
inline constexpr std::uint32_t kStatusOddField = 0x01;  // parity of the current field
inline constexpr std::uint32_t kStatusLocked = 0x08;    // line lock; lost for one field in 64
inline constexpr std::uint32_t kStatusVideo = 0x40;     // video present; always set
inline constexpr unsigned kLockDropPeriod = 64;         // fields between two lock drops

// Capture Control: either of these bits makes the field counter count.
inline constexpr std::uint32_t kCaptureEnableBits = 0x03;
// GPIO and DMA Control: the RISC program runs only while both of these are set.
inline constexpr std::uint32_t kDmaEnableBits = 0x03;
// The RISC program counter steps this many bytes a field and stays inside a window of
// kRiscWindowBytes from the program start address.
inline constexpr std::uint32_t kRiscStepBytes = 8;
inline constexpr std::uint32_t kRiscWindowBytes = 0x100;

// Interrupt Status bits the chip raises by itself.
inline constexpr std::uint32_t kIrqFieldDone = 0x01;     // every kIrqFieldDonePeriod fields
inline constexpr std::uint32_t kIrqVerticalSync = 0x02;  // every field
inline constexpr unsigned kIrqFieldDonePeriod = 16;

// Words in the register page.
inline constexpr std::size_t kPageWords = kRegisterWindowSize / sizeof(std::uint32_t);

WriteRule WriteRuleOf(std::int16_t offset);

// The power-on table, one row per catalogued register in catalogue order.
std::span<const PowerOnValue> PowerOnValues();

// Power-on value of the register at offset; 0 for an offset the catalogue does not hold.
std::uint32_t PowerOnValueAt(std::int16_t offset);

class ChipModel {
  public:
    // Called once for every write the model notices: the register's offset, the value it held
    // before and the word that was written.
    using TraceFunction =
        std::function<void(std::int16_t offset, std::uint32_t before, std::uint32_t written)>;

    // page: kPageWords aligned words shared with the tool; it must outlive the model. Nothing
    // is stored until PowerOn().
    explicit ChipModel(std::uint32_t* page, TraceFunction trace = {});

    // Stores every power-on value and starts counting fields from 0. Words outside the
    // catalogue are left alone.
    void PowerOn();

    // Looks at every catalogued register once; a word that differs from what the model last
    // stored there was written by someone else, and gets its register's write rule.
    void ServiceWrites();

    // One video field of the chip's own work. Call ServiceWrites() first, so that the field
    // sees the latest writes; a write that lands during Step() is noticed on the next pass.
    void Step();

    std::uint64_t FieldsSincePowerOn() const { return field_; }

  private:
    std::uint32_t Current(std::int16_t offset) const;
    // Stores value as the chip's own update of register index, unless someone wrote the
    // register since the model last looked; that write is then applied on top of value by
    // the next ServiceWrites().
    void Update(int index, std::uint32_t value);
    std::uint32_t Apply(int index, std::uint32_t before, std::uint32_t written) const;
    void Reset();

    std::uint32_t* page_;
    TraceFunction trace_;
    std::array<std::uint32_t, kRegisterCount> last_{};  // what the model last stored or saw
    std::uint64_t field_ = 0;
};
