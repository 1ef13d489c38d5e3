// The short upper-case names of the registers: the labels the register dialog shows beside
// the fields, which the command-line tool prints and accepts too.
#pragma once

#include <cstdint>
#include <string_view>

#include "registers/register_catalogue.h"

struct RegisterLabelRow {
    std::int16_t offset;  // the catalogued register the label names
    const char* label;
    bool ownLabel;  // a label beside the field, rather than a row or a group box naming it
};

// One row per catalogued register, keyed by offset, in catalogue order; a unit test holds it
// to the catalogue. The odd-field registers have no label of their own in the dialog: they sit
// on the row of the even-field register of the same name and go by its label ("CROP" for 0x00C
// and 0x08C). The I2C register has no label beside its field; its group box names it, "I2C".
// clang-format off
inline constexpr RegisterLabelRow kRegisterLabels[kRegisterCount] = {
    // offset label        own
    {0x000, "DSTATUS",    true},
    {0x004, "IFORM",      true},
    {0x008, "TDEC",       true},
    {0x00C, "CROP",       true},
    {0x010, "VDELAY_LO",  true},
    {0x014, "VACTIVE_LO", true},
    {0x018, "HDELAY_LO",  true},
    {0x01C, "HACTIVE_LO", true},
    {0x020, "HSCALE_HI",  true},
    {0x024, "HSCALE_LO",  true},
    {0x028, "BRIGHT",     true},
    {0x02C, "CONTROL",    true},
    {0x030, "CONT_LO",    true},
    {0x034, "SAT_U_LO",   true},
    {0x038, "SAT_V_LO",   true},
    {0x03C, "HUE",        true},
    {0x040, "SCLOOP",     true},
    {0x048, "O_FORM",     true},
    {0x04C, "VSCALE_HI",  true},
    {0x050, "VSCALE_LO",  true},
    {0x054, "TEST",       true},
    {0x060, "ADELAY",     true},
    {0x064, "BDELAY",     true},
    {0x068, "ADC",        true},
    {0x06C, "VTC",        true},
    {0x07C, "SRESET",     true},
    {0x08C, "CROP",       false},  // odd field of 0x00C
    {0x090, "VDELAY_LO",  false},  // odd field of 0x010
    {0x094, "VACTIVE_LO", false},  // odd field of 0x014
    {0x098, "HDELAY_LO",  false},  // odd field of 0x018
    {0x09C, "HACTIVE_LO", false},  // odd field of 0x01C
    {0x0A0, "HSCALE_HI",  false},  // odd field of 0x020
    {0x0A4, "HSCALE_LO",  false},  // odd field of 0x024
    {0x0AC, "CONTROL",    false},  // odd field of 0x02C
    {0x0C0, "SCLOOP",     false},  // odd field of 0x040
    {0x0CC, "VSCALE_HI",  false},  // odd field of 0x04C
    {0x0D0, "VSCALE_LO",  false},  // odd field of 0x050
    {0x0EC, "VTC",        false},  // odd field of 0x06C
    {0x0D4, "COLOR_FMT",  true},
    {0x0D8, "COLOR_CTL",  true},
    {0x0DC, "CAP_CTL",    true},
    {0x0E0, "VBI_P_SIZE", true},
    {0x0E4, "VBI_DLY",    true},
    {0x100, "STATUS",     true},
    {0x104, "MASK",       true},
    {0x10C, "DMA_CTL",    true},
    {0x114, "S ADR",      true},
    {0x118, "OUT_EN",     true},
    {0x11C, "REG_INP",    true},
    {0x200, "DATA",       true},
    {0x110, "I2C",        false},  // named by its group box
    {0x120, "PC",         true},
    {0x0F0, "PLL_F_LO",   true},
    {0x0F4, "PLL_F_HI",   true},
    {0x0F8, "PLL_XCI",    true},
    {0x0FC, "VSIF",       true},
    {0x080, "TGLB",       true},
    {0x084, "TGCTRL",     true},
    {0x0E8, "FCNTR",      true},
    {0x044, "WC_UP",      true},
    {0x078, "WC_DN",      true},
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
