#include "registers/register_labels.h"

#include <array>

#include "registers/register_catalogue.h"

namespace {

struct LabelRow {
    std::string_view label;
    bool ownLabel;  // a label beside the field, rather than a row or a group box naming it
};

// One row per catalogue index.
// clang-format off
constexpr std::array<LabelRow, kRegisterCount> kLabels = {{
    {"DSTATUS",    true},   //  0
    {"IFORM",      true},   //  1
    {"TDEC",       true},   //  2
    {"CROP",       true},   //  3
    {"VDELAY_LO",  true},   //  4
    {"VACTIVE_LO", true},   //  5
    {"HDELAY_LO",  true},   //  6
    {"HACTIVE_LO", true},   //  7
    {"HSCALE_HI",  true},   //  8
    {"HSCALE_LO",  true},   //  9
    {"BRIGHT",     true},   // 10
    {"CONTROL",    true},   // 11
    {"CONT_LO",    true},   // 12
    {"SAT_U_LO",   true},   // 13
    {"SAT_V_LO",   true},   // 14
    {"HUE",        true},   // 15
    {"SCLOOP",     true},   // 16
    {"O_FORM",     true},   // 17
    {"VSCALE_HI",  true},   // 18
    {"VSCALE_LO",  true},   // 19
    {"TEST",       true},   // 20
    {"ADELAY",     true},   // 21
    {"BDELAY",     true},   // 22
    {"ADC",        true},   // 23
    {"VTC",        true},   // 24
    {"SRESET",     true},   // 25
    {"CROP",       false},  // 26  odd field of  3
    {"VDELAY_LO",  false},  // 27  odd field of  4
    {"VACTIVE_LO", false},  // 28  odd field of  5
    {"HDELAY_LO",  false},  // 29  odd field of  6
    {"HACTIVE_LO", false},  // 30  odd field of  7
    {"HSCALE_HI",  false},  // 31  odd field of  8
    {"HSCALE_LO",  false},  // 32  odd field of  9
    {"CONTROL",    false},  // 33  odd field of 11
    {"SCLOOP",     false},  // 34  odd field of 16
    {"VSCALE_HI",  false},  // 35  odd field of 18
    {"VSCALE_LO",  false},  // 36  odd field of 19
    {"VTC",        false},  // 37  odd field of 24
    {"COLOR_FMT",  true},   // 38
    {"COLOR_CTL",  true},   // 39
    {"CAP_CTL",    true},   // 40
    {"VBI_P_SIZE", true},   // 41
    {"VBI_DLY",    true},   // 42
    {"STATUS",     true},   // 43
    {"MASK",       true},   // 44
    {"DMA_CTL",    true},   // 45
    {"S ADR",      true},   // 46
    {"OUT_EN",     true},   // 47
    {"REG_INP",    true},   // 48
    {"DATA",       true},   // 49
    {"I2C",        false},  // 50  named by its group box
    {"PC",         true},   // 51
    {"PLL_F_LO",   true},   // 52
    {"PLL_F_HI",   true},   // 53
    {"PLL_XCI",    true},   // 54
    {"VSIF",       true},   // 55
    {"TGLB",       true},   // 56
    {"TGCTRL",     true},   // 57
    {"FCNTR",      true},   // 58
    {"WC_UP",      true},   // 59
    {"WC_DN",      true},   // 60
}};
// clang-format on

bool IsIndex(int index) {
    return index >= 0 && index < kRegisterCount;
}

}  // namespace

std::string_view RegisterLabel(int index) {
    return IsIndex(index) ? kLabels[static_cast<std::size_t>(index)].label : std::string_view();
}

bool RegisterHasOwnLabel(int index) {
    return IsIndex(index) && kLabels[static_cast<std::size_t>(index)].ownLabel;
}
