#include "registers/register_labels.h"

#include <gtest/gtest.h>

#include <string>

#include "registers/register_catalogue.h"

namespace {

// The description with its field named neutrally, blanks around the dash evened out, so that
// an odd-field register and its even-field twin give the same text.
std::string RegisterName(int index) {
    std::string text = g_RegTable[index].description;
    for (const char* field : {" - Even Field", " -Even Field", " - Odd Field"}) {
        const std::size_t at = text.find(field);
        if (at != std::string::npos) {
            return text.substr(0, at);
        }
    }
    return text;
}

// The rows are keyed by offset; a row for an offset the catalogue lacks, or a register with
// none or two, would give a field the wrong name.
TEST(RegisterLabels, HaveOneRowPerCatalogueOffsetInCatalogueOrder) {
    for (int index = 0; index < kRegisterCount; ++index) {
        const std::int16_t offset = g_RegTable[index].offset;
        int rows = 0;
        for (const RegisterLabelRow& row : kRegisterLabels) {
            rows += row.offset == offset ? 1 : 0;
        }
        EXPECT_EQ(rows, 1) << g_RegTable[index].description;
        EXPECT_EQ(kRegisterLabels[index].offset, offset) << "row " << index << " out of order";
    }
}

TEST(RegisterLabels, NameEveryRegisterAndNothingElse) {
    for (int index = 0; index < kRegisterCount; ++index) {
        SCOPED_TRACE("index " + std::to_string(index));
        EXPECT_FALSE(RegisterLabel(index).empty());
    }
    for (int index : {-1, kRegisterCount, 2044}) {
        EXPECT_EQ(RegisterLabel(index), "");
        EXPECT_FALSE(RegisterHasOwnLabel(index));
    }
}

TEST(RegisterLabels, OddFieldRegistersGoByTheLabelOfTheirEvenTwin) {
    for (int odd = 26; odd <= 37; ++odd) {
        SCOPED_TRACE("index " + std::to_string(odd));
        EXPECT_FALSE(RegisterHasOwnLabel(odd));
        int twins = 0;
        for (int even = 0; even <= 25; ++even) {
            if (RegisterName(even) == RegisterName(odd)) {
                ++twins;
                EXPECT_EQ(RegisterLabel(odd), RegisterLabel(even));
                EXPECT_TRUE(RegisterHasOwnLabel(even));
            }
        }
        EXPECT_EQ(twins, 1) << RegisterName(odd);
    }
}

TEST(RegisterLabels, OnlyTheOddFieldColumnSharesLabels) {
    for (int a = 0; a < kRegisterCount; ++a) {
        for (int b = a + 1; b < kRegisterCount; ++b) {
            if (RegisterLabel(a) == RegisterLabel(b)) {
                EXPECT_TRUE(b >= 26 && b <= 37 && a < 26) << a << " and " << b;
            }
        }
    }
}

struct LabelCase {
    int index;
    const char* label;
    bool own;
};

TEST(RegisterLabels, MatchTheDialogRowByRow) {
    // clang-format off
    const LabelCase cases[] = {
        { 0, "DSTATUS",   true},  {10, "BRIGHT",    true},  {25, "SRESET",  true},
        {26, "CROP",      false}, {33, "CONTROL",   false}, {37, "VTC",     false},
        {38, "COLOR_FMT", true},  {44, "MASK",      true},  {46, "S ADR",   true},
        {50, "I2C",       false}, {51, "PC",        true},  {60, "WC_DN",   true},
    };
    // clang-format on
    for (const LabelCase& c : cases) {
        EXPECT_EQ(RegisterLabel(c.index), c.label) << "index " << c.index;
        EXPECT_EQ(RegisterHasOwnLabel(c.index), c.own) << "index " << c.index;
    }
}

}  // namespace
