// The fixed catalogue of the 61 chip registers the tool knows, and the rule that turns a
// register value into the text of its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct RegisterEntry {
    std::int16_t offset;   // byte offset from the base of the register window
    std::int16_t width;    // width code: 1, 2, 3 -> 2, 4, 6 digits; anything else -> 8
    std::uint32_t value;   // shadow value: last read from the chip or last entered
    char description[64];  // long name, shown in the field's tooltip
};

inline constexpr int kRegisterCount = 61;

// Bytes in the chip's register block: one page, which holds every catalogued offset. The
// register window maps this much, the simulated chip keeps this much.
inline constexpr std::size_t kRegisterWindowSize = 4096;

// The one reading of a width code: 1, 2, 3 -> 2, 4, 6 hexadecimal digits, anything else 8.
constexpr int WidthDigits(std::int16_t width) {
    return width >= 1 && width <= 3 ? 2 * width : 8;
}
// Bits a register of the given width code holds: 1 -> 8, 2 -> 16, 3 -> 24, otherwise 32.
constexpr std::uint32_t WidthMask(std::int16_t width) {
    return WidthDigits(width) == 8 ? 0xFFFFFFFFU : (1U << (4 * WidthDigits(width))) - 1U;
}

// Every pass over the registers walks this table from index 0 to 60: it is the order of
// every read and write the tool issues. Only the value members change at run time.
extern RegisterEntry g_RegTable[kRegisterCount];

// A register's edit field has the control id 2000 + catalogue index.
inline constexpr int kFirstFieldId = 2000;
inline constexpr int kLastFieldId = kFirstFieldId + kRegisterCount - 1;

constexpr bool IsRegisterFieldId(int fieldId) {
    return fieldId >= kFirstFieldId && fieldId <= kLastFieldId;
}
constexpr int FieldIdOfIndex(int index) {
    return kFirstFieldId + index;
}
// Catalogue index named by a field id, or -1 when the id names no entry.
constexpr int IndexOfFieldId(int fieldId) {
    return IsRegisterFieldId(fieldId) ? fieldId - kFirstFieldId : -1;
}

// Registers that the bulk writes leave alone; they are recognised by offset, not by index.
inline constexpr std::int16_t kSoftwareResetOffset = 0x07C;
inline constexpr std::int16_t kInterruptMaskOffset = 0x104;
inline constexpr std::int16_t kRiscStartOffset = 0x114;

constexpr bool IsBulkWriteExcluded(std::int16_t offset) {
    return offset == kSoftwareResetOffset || offset == kInterruptMaskOffset ||
           offset == kRiscStartOffset;
}

// Catalogue index of the register at offset, or -1 when the catalogue has none there.
int IndexOfOffset(std::int16_t offset);

// Smallest buffer FormatRegisterValue may be given; eight digits and the terminator fit.
inline constexpr std::size_t kRegisterTextSize = 16;

// Writes value as lower-case hexadecimal with at least 2, 4, 6 or 8 digits for width codes
// 1, 2, 3 or any other code. The width is a minimum, not a mask: 0x1FF with code 1 is "1ff".
// text must hold at least kRegisterTextSize characters.
void FormatRegisterValue(std::uint32_t value, std::int16_t width, char* text);

// The C library's "%X" reading of text: white space, a sign, a 0x/0X prefix, digits of
// either case, stopping at the first non-digit. 0 when no digit was read. A number too large
// for 32 bits keeps its low 32 bits; a minus sign negates modulo 2^32.
std::uint32_t ParseHexValue(std::string_view text);
