/*
 * Checks the register table and the helpers built around it: text formatting by width code, width
 * masks, the exclusion from bulk writes, and the mapping between field ids, offsets and indices.
 * The format cases run as a parameterised suite, while the other tests look at g_RegTable
 * directly. Expected rows are written out as literals, so a moved or edited row fails here instead
 * of taking the expectation along with it.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <set>
#include <string>

#include "registers/register_catalogue.h"

namespace {

struct FormatCase {
    std::uint32_t value;
    std::int16_t width;
    const char* text;

    // GoogleTest finds this by argument-dependent lookup and prints it for a failing case. The
    // switch back to decimal matters because std::hex stays set on the stream and would show a
    // width of -1 as ffff.
    friend void PrintTo(const FormatCase& c, std::ostream* os) {
        *os << std::hex << c.value << " width " << std::dec << c.width;
    }
};

class FormatRegisterValueTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatRegisterValueTest, GivesTheDigitsOfItsWidthCode) {
    const FormatCase& c = GetParam();
    char text[kRegisterTextSize];
    // A known non-digit in every place makes a digit the formatter left unwritten show up as X,
    // rather than as whatever the stack held.
    std::memset(text, 'X', sizeof text);
    FormatRegisterValue(c.value, c.width, text);
    EXPECT_STREQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    WidthCodes, FormatRegisterValueTest,
    testing::Values(FormatCase{0x0, 1, "00"}, FormatCase{0x0, 2, "0000"},
                    FormatCase{0x0, 3, "000000"}, FormatCase{0x0, 4, "00000000"},
                    FormatCase{0x7, 1, "07"}, FormatCase{0xab, 1, "ab"},
                    FormatCase{0x12, 3, "000012"}, FormatCase{0xbeef, 2, "beef"},
                    FormatCase{0x12345678, 4, "12345678"},
                    // Codes outside 1..3 all show eight digits.
                    FormatCase{0x12, 0, "00000012"}, FormatCase{0x12, 5, "00000012"},
                    FormatCase{0x12, -1, "00000012"}, FormatCase{0x12, -32768, "00000012"},
                    // The width is a minimum, never a mask.
                    FormatCase{0x1FF, 1, "1ff"}, FormatCase{0xFFFFFFFF, 1, "ffffffff"},
                    FormatCase{0xFFFFFFFF, 2, "ffffffff"}, FormatCase{0x1000000, 3, "1000000"},
                    // Lower case, no prefix.
                    FormatCase{0xABCDEF, 4, "00abcdef"}));

// The mask the simulated chip keeps a register to and the digits its field shows are the
// same reading of the width code: a full register shows as all f, no digit more or less.
TEST(RegisterCatalogue, WidthMaskFillsExactlyTheDigitsOfItsCode) {
    // The codes -1, 0 and 5 are here because the mask and the digit count must agree on them too.
    // If a mask were too narrow for its code, leading zeros would appear: 0xff at code 4 gives
    // 000000ff, not eight f.
    for (const std::int16_t width : {-1, 0, 1, 2, 3, 4, 5}) {
        char text[kRegisterTextSize];
        FormatRegisterValue(WidthMask(width), width, text);
        EXPECT_EQ(std::string(text), std::string(WidthDigits(width), 'f')) << "width " << width;
    }
}

TEST(RegisterCatalogue, HasSixtyOneEntriesWithUniqueAlignedOffsetsInsideTheWindow) {
    // A row added or removed stops the build here, before the index-based checks in this suite can
    // run against shifted rows.
    static_assert(sizeof(g_RegTable) / sizeof(g_RegTable[0]) == 61);
    std::set<std::int16_t> offsets;
    for (int i = 0; i < kRegisterCount; ++i) {
        const RegisterEntry& entry = g_RegTable[i];
        SCOPED_TRACE("index " + std::to_string(i));
        EXPECT_EQ(entry.offset % 4, 0);
        EXPECT_GE(entry.offset, 0x000);
        EXPECT_LE(entry.offset, 0x200);
        // insert reports false in second when the offset is already in the set, which is how a
        // duplicate is caught.
        EXPECT_TRUE(offsets.insert(entry.offset).second) << "offset shared";
        EXPECT_GE(entry.width, 1);
        EXPECT_LE(entry.width, 4);
        const std::size_t length = std::strlen(entry.description);
        EXPECT_GT(length, 0U);
        // Strictly less, so that the terminating zero still fits inside the array.
        EXPECT_LT(length, sizeof entry.description);
    }
}

// Pins the binary layout: two 16-bit fields, the value at byte 4 and the 64-byte text at byte 8.
// Inserting, widening or reordering a member breaks it.
TEST(RegisterCatalogue, RecordLayoutIsOffsetWidthValueDescription) {
    EXPECT_EQ(offsetof(RegisterEntry, offset), 0U);
    EXPECT_EQ(offsetof(RegisterEntry, width), 2U);
    EXPECT_EQ(offsetof(RegisterEntry, value), 4U);
    EXPECT_EQ(offsetof(RegisterEntry, description), 8U);
    EXPECT_EQ(sizeof(RegisterEntry::description), 64U);
}

TEST(RegisterCatalogue, ExcludedRegistersSitWhereTheCatalogueHasThem) {
    struct Excluded {
        int index;
        std::int16_t offset;
        const char* description;
    };
    for (const Excluded& e : {
             Excluded{25, 0x07C, "Decoder Software reset"    },
             Excluded{44, 0x104, "Interrupt Mask"            },
             Excluded{46, 0x114, "RISC Program Start Address"}
    }) {
        EXPECT_EQ(g_RegTable[e.index].offset, e.offset);
        EXPECT_STREQ(g_RegTable[e.index].description, e.description);
        EXPECT_TRUE(IsBulkWriteExcluded(e.offset));
    }
    // The loop above shows that three registers are excluded; counting over the entire table shows
    // that no other one is.
    int excluded = 0;
    for (const RegisterEntry& entry : g_RegTable) {
        excluded += IsBulkWriteExcluded(entry.offset) ? 1 : 0;
    }
    EXPECT_EQ(excluded, 3);
}

TEST(RegisterCatalogue, SpotRowsMatchTheRegisterList) {
    // First, last and the rows whose offsets break the ascending run.
    EXPECT_EQ(g_RegTable[0].offset, 0x000);
    EXPECT_STREQ(g_RegTable[0].description, "Decoder Status");
    EXPECT_EQ(g_RegTable[10].offset, 0x028);
    EXPECT_STREQ(g_RegTable[10].description, "Decoder Brightness");
    // Index 37 sits at 0x0EC and index 38 at the lower 0x0D4, so the table is not sorted by offset
    // and a binary search over it would miss rows.
    EXPECT_EQ(g_RegTable[37].offset, 0x0EC);
    EXPECT_EQ(g_RegTable[38].offset, 0x0D4);
    EXPECT_EQ(g_RegTable[45].width, 2);
    EXPECT_EQ(g_RegTable[48].width, 3);
    EXPECT_EQ(g_RegTable[49].offset, 0x200);
    EXPECT_EQ(g_RegTable[50].offset, 0x110);
    EXPECT_STREQ(g_RegTable[50].description, "I2CDataControl");
    EXPECT_EQ(g_RegTable[60].offset, 0x078);
    EXPECT_STREQ(g_RegTable[60].description, "White Crush Down Count");
}

TEST(RegisterCatalogue, FieldIdsMapToIndices) {
    struct IdCase {
        int fieldId;
        int index;
    };
    // A field id is 2000 plus the index, so 2000 to 2060 are valid. 1999 and 2061 are the nearest
    // ids outside, and must give -1 instead of an index just off the table.
    for (const IdCase& c : {
             IdCase{2000,  0 },
             IdCase{2010,  10},
             IdCase{2060,  60},
             IdCase{1999,  -1},
             IdCase{2061,  -1},
             IdCase{0,     -1},
             IdCase{1001,  -1},
             IdCase{-2000, -1}
    }) {
        EXPECT_EQ(IndexOfFieldId(c.fieldId), c.index) << c.fieldId;
        EXPECT_EQ(IsRegisterFieldId(c.fieldId), c.index >= 0) << c.fieldId;
    }
    for (int i = 0; i < kRegisterCount; ++i) {
        EXPECT_EQ(IndexOfFieldId(FieldIdOfIndex(i)), i);
    }
    EXPECT_EQ(IndexOfOffset(0x104), 44);
    EXPECT_EQ(IndexOfOffset(0x078), 60);
    // 0x070 is aligned and lies inside the window, yet no row has it, so the lookup must not work
    // the index out from the offset.
    EXPECT_EQ(IndexOfOffset(0x070), -1);
}

}  // namespace
