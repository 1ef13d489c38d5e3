#include "registers/register_catalogue.h"

#include <cstdio>

// One row per register, in the order the tool reads and writes them. Shadow values start at 0
// and mean nothing until the first full refresh.
// clang-format off
RegisterEntry g_RegTable[kRegisterCount] = {
    // offset width value description                                                  index
    {0x000, 1, 0, "Decoder Status"},                                                   //  0
    {0x004, 1, 0, "Decoder Input Format"},                                             //  1
    {0x008, 1, 0, "Decoder Temporal Decimation"},                                      //  2
    {0x00C, 1, 0, "Decoder MSB Cropping - Even Field"},                                //  3
    {0x010, 1, 0, "Decoder Vertical Delay, Lower Byte - Even Field"},                  //  4
    {0x014, 1, 0, "Decoder Vertical Active, Lower Byte - Even Field"},                 //  5
    {0x018, 1, 0, "Decoder Horizontal Delay, Lower Byte - Even Field"},                //  6
    {0x01C, 1, 0, "Decoder Horizontal Active, Lower Byte - Even Field"},               //  7
    {0x020, 1, 0, "Decoder Horizontal Scaling, Upper Byte - Even Field"},              //  8
    {0x024, 1, 0, "Decoder Horizontal Scaling, Lower Byte - Even Field"},              //  9
    {0x028, 1, 0, "Decoder Brightness"},                                               // 10
    {0x02C, 1, 0, "Decoder Miscellaneous Control - Even Field"},                       // 11
    {0x030, 1, 0, "Decoder Contrast, Lower Byte"},                                     // 12
    {0x034, 1, 0, "Decoder Chroma (U) Gain, Lower Byte"},                              // 13
    {0x038, 1, 0, "Decoder Chroma (V) Gain, Lower Byte"},                              // 14
    {0x03C, 1, 0, "Decoder Hue"},                                                      // 15
    {0x040, 1, 0, "Decoder Sub-carrier Loop Control - Even Field"},                    // 16
    {0x048, 1, 0, "Decoder Output Format"},                                            // 17
    {0x04C, 1, 0, "Decoder Vertical Scaling, Upper Byte - Even Field"},                // 18
    {0x050, 1, 0, "Decoder Vertical Scaling, Lower Byte - Even Field"},                // 19
    {0x054, 1, 0, "Decoder Test Control"},                                             // 20
    {0x060, 1, 0, "Decoder AGC Delay"},                                                // 21
    {0x064, 1, 0, "Decoder Burst Delay"},                                              // 22
    {0x068, 1, 0, "Decoder ADC Interface"},                                            // 23
    {0x06C, 1, 0, "Decoder Video Timing Control -Even Field"},                         // 24
    {0x07C, 1, 0, "Decoder Software reset"},                                           // 25
    {0x08C, 1, 0, "Decoder MSB Cropping - Odd Field"},                                 // 26
    {0x090, 1, 0, "Decoder Vertical Delay, Lower Byte - Odd Field"},                   // 27
    {0x094, 1, 0, "Decoder Vertical Active, Lower Byte - Odd Field"},                  // 28
    {0x098, 1, 0, "Decoder Horizontal Delay, Lower Byte - Odd Field"},                 // 29
    {0x09C, 1, 0, "Decoder Horizontal Active, Lower Byte - Odd Field"},                // 30
    {0x0A0, 1, 0, "Decoder Horizontal Scaling, Upper Byte - Odd Field"},               // 31
    {0x0A4, 1, 0, "Decoder Horizontal Scaling, Lower Byte - Odd Field"},               // 32
    {0x0AC, 1, 0, "Decoder Miscellaneous Control - Odd Field"},                        // 33
    {0x0C0, 1, 0, "Decoder Sub-carrier Loop Control - Odd Field"},                     // 34
    {0x0CC, 1, 0, "Decoder Vertical Scaling, Upper Byte - Odd Field"},                 // 35
    {0x0D0, 1, 0, "Decoder Vertical Scaling, Lower Byte - Odd Field"},                 // 36
    {0x0EC, 1, 0, "Decoder Video Timing Control - Odd Field"},                         // 37
    {0x0D4, 1, 0, "Color Format"},                                                     // 38
    {0x0D8, 1, 0, "Color Control"},                                                    // 39
    {0x0DC, 1, 0, "Capture Control"},                                                  // 40
    {0x0E0, 1, 0, "VBI Packet Size"},                                                  // 41
    {0x0E4, 1, 0, "VBI Delay"},                                                        // 42
    {0x100, 4, 0, "Interrupt Status"},                                                 // 43
    {0x104, 4, 0, "Interrupt Mask"},                                                   // 44
    {0x10C, 2, 0, "GPIO and DMA Control"},                                             // 45
    {0x114, 4, 0, "RISC Program Start Address"},                                       // 46
    {0x118, 4, 0, "GPIO Output Enable Control"},                                       // 47
    {0x11C, 3, 0, "GPIO Registered Input Control"},                                    // 48
    {0x200, 3, 0, "GPIO Data I/O"},                                                    // 49
    {0x110, 4, 0, "I2CDataControl"},                                                   // 50
    {0x120, 4, 0, "RISC Program Counter"},                                             // 51
    {0x0F0, 1, 0, "Ref Multiplier - Fraction-LO"},                                     // 52
    {0x0F4, 1, 0, "Ref Multiplier - Fraction-HI"},                                     // 53
    {0x0F8, 1, 0, "Ref Multiplier - Integer"},                                         // 54
    {0x0FC, 1, 0, "Video Signal Interface Format"},                                    // 55
    {0x080, 1, 0, "Timing Generator Load Byte"},                                       // 56
    {0x084, 1, 0, "Timing Generator Control"},                                         // 57
    {0x0E8, 1, 0, "Field Capture Counter"},                                            // 58
    {0x044, 1, 0, "White Crush Up Count"},                                             // 59
    {0x078, 1, 0, "White Crush Down Count"},                                           // 60
};
// clang-format on

int IndexOfOffset(std::int16_t offset) {
    // The search is linear because the rows are not sorted by offset: 0x0EC at index 37 comes
    // before 0x0D4 at 38, and 0x044 stands near the end at 59. A binary search would miss such
    // rows unless the table were reordered, which would also change the order of the keys in newly
    // written files.
    for (int i = 0; i < kRegisterCount; ++i) {
        // Only a register's exact start matches, not an address inside it: 0x028 gives 10, but
        // 0x02A gives no index even though it lies between the starts of rows 10 and 11.
        if (g_RegTable[i].offset == offset) {
            // Stopping at the first hit is enough since no offset occurs twice in the table. A
            // second row with the same offset could never be found here.
            return i;
        }
    }
    // Offsets with no row, such as 0x070, end here. The result must be tested before it is used as
    // an index, since -1 would reach in front of the table.
    return -1;
}

// Writes value as lowercase hexadecimal without a prefix, unlike the register file's form with 0X
// and capitals. The precision from WidthDigits is a minimum: shorter numbers are padded with
// zeros, but longer ones are not cut to the register's width. With a precision of 2, the value 5
// becomes 05 and 0x1234 stays 1234. As text is a bare pointer, snprintf is bounded by
// kRegisterTextSize and not by the real buffer, so the caller must supply at least that much room.
void FormatRegisterValue(std::uint32_t value, std::int16_t width, char* text) {
    // Eight digits at most, so the text always fits the 16 characters callers provide.
    std::snprintf(text, kRegisterTextSize, "%.*x", WidthDigits(width),
                  static_cast<unsigned>(value));
}

namespace {

constexpr bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::uint32_t ParseHexValue(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && IsSpace(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // "0x" with no digit after it reads as the number 0, as the C library does.
    if (pos + 1 < text.size() && text[pos] == '0' &&
        (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        pos += 2;
    }
    // Unsigned arithmetic wraps: digits beyond 32 bits shift out, keeping the low 32 bits.
    std::uint32_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = HexDigit(text[pos]);
        if (digit < 0) {
            break;
        }
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return negative ? 0U - value : value;
}
