// The short upper-case names of the registers: the labels the register dialog shows beside
// the fields, which the command-line tool prints and accepts too.
#pragma once

#include <cstdint>
#include <string_view>

#include "registers/register_catalogue.h"

struct RegisterLabelRow {
    std::int16_t offset;  // the catalogued register the label names
    bool ownLabel;        // a label beside the field, rather than a row or a group box naming it
    const char* label;
};

// One row per catalogued register, keyed by offset, in catalogue order; a unit test holds it
// to the catalogue. The odd-field registers have no label of their own in the dialog: they sit
// on the row of the even-field register of the same name and go by its label ("CROP" for 0x00C
// and 0x08C). The I2C register has no label beside its field; its group box names it, "I2C".
// clang-format off
inline constexpr RegisterLabelRow kRegisterLabels[kRegisterCount] = {
    // offset own   label
    {0x000, true,  "DSTATUS"},
    {0x004, true,  "IFORM"},
    {0x008, true,  "TDEC"},
    {0x00C, true,  "CROP"},
    {0x010, true,  "VDELAY_LO"},
    {0x014, true,  "VACTIVE_LO"},
    {0x018, true,  "HDELAY_LO"},
    {0x01C, true,  "HACTIVE_LO"},
    {0x020, true,  "HSCALE_HI"},
    {0x024, true,  "HSCALE_LO"},
    {0x028, true,  "BRIGHT"},
    {0x02C, true,  "CONTROL"},
    {0x030, true,  "CONT_LO"},
    {0x034, true,  "SAT_U_LO"},
    {0x038, true,  "SAT_V_LO"},
    {0x03C, true,  "HUE"},
    {0x040, true,  "SCLOOP"},
    {0x048, true,  "O_FORM"},
    {0x04C, true,  "VSCALE_HI"},
    {0x050, true,  "VSCALE_LO"},
    {0x054, true,  "TEST"},
    {0x060, true,  "ADELAY"},
    {0x064, true,  "BDELAY"},
    {0x068, true,  "ADC"},
    {0x06C, true,  "VTC"},
    {0x07C, true,  "SRESET"},
    {0x08C, false, "CROP"},      // odd field of 0x00C
    {0x090, false, "VDELAY_LO"},  // odd field of 0x010
    {0x094, false, "VACTIVE_LO"},  // odd field of 0x014
    {0x098, false, "HDELAY_LO"},  // odd field of 0x018
    {0x09C, false, "HACTIVE_LO"},  // odd field of 0x01C
    {0x0A0, false, "HSCALE_HI"},  // odd field of 0x020
    {0x0A4, false, "HSCALE_LO"},  // odd field of 0x024
    {0x0AC, false, "CONTROL"},   // odd field of 0x02C
    {0x0C0, false, "SCLOOP"},    // odd field of 0x040
    {0x0CC, false, "VSCALE_HI"},  // odd field of 0x04C
    {0x0D0, false, "VSCALE_LO"},  // odd field of 0x050
    {0x0EC, false, "VTC"},       // odd field of 0x06C
    {0x0D4, true,  "COLOR_FMT"},
    {0x0D8, true,  "COLOR_CTL"},
    {0x0DC, true,  "CAP_CTL"},
    {0x0E0, true,  "VBI_P_SIZE"},
    {0x0E4, true,  "VBI_DLY"},
    {0x100, true,  "STATUS"},
    {0x104, true,  "MASK"},
    {0x10C, true,  "DMA_CTL"},
    {0x114, true,  "S ADR"},
    {0x118, true,  "OUT_EN"},
    {0x11C, true,  "REG_INP"},
    {0x200, true,  "DATA"},
    {0x110, false, "I2C"},       // named by its group box
    {0x120, true,  "PC"},
    {0x0F0, true,  "PLL_F_LO"},
    {0x0F4, true,  "PLL_F_HI"},
    {0x0F8, true,  "PLL_XCI"},
    {0x0FC, true,  "VSIF"},
    {0x080, true,  "TGLB"},
    {0x084, true,  "TGCTRL"},
    {0x0E8, true,  "FCNTR"},
    {0x044, true,  "WC_UP"},
    {0x078, true,  "WC_DN"},
};
// clang-format on

// Never defined: reached only when LabelAt is given an offset without a label row, which
// makes that call fail to compile.
void NoRegisterLabelAtThisOffset();

// Label of the register at offset, at compile time, so that a dialog template row names its
// register by offset and cannot hold a label of its own.
consteval const char* LabelAt(std::int16_t offset) {
    for (const RegisterLabelRow& row : kRegisterLabels) {
        if (row.offset == offset) {
            return row.label;
        }
    }
    NoRegisterLabelAtThisOffset();
    return "";
}

// Label of catalogue entry index, "" for an index outside 0 to 60.
std::string_view RegisterLabel(int index);

// False for the registers whose name the dialog gives by position instead of a label beside
// the field: the odd-field column and the I2C register.
bool RegisterHasOwnLabel(int index);
