/*
 * Drives the panel's refresh, commit, bulk write and mask write on a fake chip and a fake dialog,
 * then checks the chip's access log, the redraws and the field texts. A value lives in three
 * places: on the chip, in its shadow in g_RegTable, and as text in a field. A refresh carries it
 * from chip to shadow to field; a commit carries it from field to shadow and, with write on entry,
 * on to the chip. Shadow, focus and timer are globals, so state is reset around each test. Tests
 * that need a known shadow refresh once and then clear the logs before they count.
 */
#include "panel/register_panel.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "registers/register_catalogue.h"
#include "registers/register_window.h"
#include "tests/support/fake_panel_host.h"
#include "tests/support/recording_register_access.h"

namespace {

using Kind = RegisterAccess::Kind;

// Every register holds a distinct value: index i reads 0x10 + i.
class PanelTest : public testing::Test {
  protected:
    // Only the chip is given the values; the shadow follows with the first RefreshRegisters.
    // Because they are distinct, a value that lands in the wrong row shows up: index 10 must read
    // 0x1a and index 43 must read 0x3b.
    void SetUp() override {
        ResetRegistersForTest();
        ResetPanelForTest();
        fake_registers::Reset();
        for (int i = 0; i < kRegisterCount; ++i) {
            fake_registers::Set(g_RegTable[i].offset, 0x10 + i);
        }
    }
    void TearDown() override {
        ResetRegistersForTest();
        ResetPanelForTest();
        fake_registers::Reset();
    }

    // With bulkOnly the excluded registers are left out, which takes the list from 61 offsets to
    // 58. Order is kept, as the tests compare whole lists.
    static std::vector<std::int16_t> CatalogueOffsets(bool bulkOnly) {
        std::vector<std::int16_t> offsets;
        for (const RegisterEntry& entry : g_RegTable) {
            if (!bulkOnly || !IsBulkWriteExcluded(entry.offset)) {
                offsets.push_back(entry.offset);
            }
        }
        return offsets;
    }
    // Reduces a log to its offsets, so that one comparison checks number, order and choice of
    // registers together. Values have to be checked apart.
    static std::vector<std::int16_t> OffsetsOf(const std::vector<RegisterAccess>& accesses) {
        std::vector<std::int16_t> offsets;
        for (const RegisterAccess& access : accesses) {
            offsets.push_back(access.offset);
        }
        return offsets;
    }
    // A bulk write is exactly the 58 covered registers, in catalogue order.
    static void ExpectBulkWrites(const std::vector<RegisterAccess>& writes, int count) {
        // The expected list is the bulk list repeated count times, so five bulk writes must give 5
        // x 58 = 290 stores with none missing, added or out of turn.
        std::vector<std::int16_t> expected;
        for (int n = 0; n < count; ++n) {
            const auto one = CatalogueOffsets(true);
            expected.insert(expected.end(), one.begin(), one.end());
        }
        EXPECT_EQ(OffsetsOf(writes), expected);
    }

    FakePanelHost host;
};

TEST_F(PanelTest, FullRefreshReadsAllInOrderAndRedrawsAllButTheFocusedField) {
    // Field ids are 2000 plus the table index, so this is the field of index 0. It is still read
    // from the chip, but with it skipped 60 of the 61 fields are redrawn.
    NoteFieldFocus(2000);
    RefreshRegisters(host, true);

    EXPECT_EQ(fake_registers::Writes().size(), 0U);
    EXPECT_EQ(OffsetsOf(fake_registers::Reads()), CatalogueOffsets(false));
    EXPECT_EQ(host.redraws.size(), 60U);
    // Uses count, as indexing the map with a missing key would add it.
    EXPECT_EQ(host.fields.count(2000), 0U);
    // The focused register is included: focus holds back the text on screen, not the shadow.
    for (int i = 0; i < kRegisterCount; ++i) {
        EXPECT_EQ(g_RegTable[i].value, static_cast<std::uint32_t>(0x10 + i));
    }
    // Index 10 holds 0x10 + 10 = 0x1a, shown with two digits.
    EXPECT_EQ(host.fields[2010], "1a");
    EXPECT_EQ(host.fields[2043], "0000003b");  // width code 4: eight digits
    EXPECT_EQ(host.fields[2045], "003d");      // width code 2
    EXPECT_EQ(host.fields[2048], "000040");    // width code 3
}

TEST_F(PanelTest, FullRefreshRedrawsEvenWhenTheShadowAlreadyMatches) {
    RefreshRegisters(host, true);
    host.redraws.clear();
    RefreshRegisters(host, true);
    EXPECT_EQ(host.redraws.size(), 61U);
}

TEST_F(PanelTest, IdleChipReadsEveryRegisterEveryTickAndRedrawsNothing) {
    RefreshRegisters(host, true);
    host.redraws.clear();
    // Drops the 61 reads of the first refresh, leaving 3 x 61 = 183 for the ticks alone.
    fake_registers::ClearLog();

    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_TRUE(OnRefreshTimer(host, kRefreshTimerId));
    }
    EXPECT_EQ(fake_registers::Reads().size(), 3U * 61U);
    EXPECT_EQ(fake_registers::Writes().size(), 0U);
    EXPECT_TRUE(host.redraws.empty());
}

TEST_F(PanelTest, ChangeOnlyRefreshRedrawsJustTheChangedRegisters) {
    RefreshRegisters(host, true);
    host.redraws.clear();
    fake_registers::Set(0x028, 0x80);    // index 10
    fake_registers::Set(0x120, 0x1234);  // index 51, width 4

    RefreshRegisters(host, false);
    // The pairs are in catalogue order, and each value is padded to its register's width: 0x1234
    // at width code 4 becomes "00001234".
    const std::vector<std::pair<int, std::string>> expected = {
        {2010, "80"      },
        {2051, "00001234"}
    };
    EXPECT_EQ(host.redraws, expected);
    EXPECT_EQ(g_RegTable[10].value, 0x80U);
}

// A tick must not overwrite half-typed text. The shadow moves on to 0x55 while the field keeps
// "7", which is what a later commit would read.
TEST_F(PanelTest, ChangeUnderTheFocusedFieldUpdatesOnlyTheShadow) {
    RefreshRegisters(host, true);
    NoteFieldFocus(2010);
    host.fields[2010] = "7";  // the engineer is typing
    host.redraws.clear();
    fake_registers::Set(0x028, 0x55);

    RefreshRegisters(host, false);
    EXPECT_EQ(g_RegTable[10].value, 0x55U);
    EXPECT_TRUE(host.redraws.empty());
    EXPECT_EQ(host.fields[2010], "7");
}

TEST_F(PanelTest, TimerHandlerRefreshesOnlyForTimerZero) {
    RefreshRegisters(host, true);
    fake_registers::ClearLog();
    // A timer id other than zero is reported as not handled, and the chip is not touched.
    EXPECT_FALSE(OnRefreshTimer(host, 1));
    EXPECT_FALSE(OnRefreshTimer(host, -1));
    EXPECT_TRUE(fake_registers::Log().empty());
    EXPECT_TRUE(OnRefreshTimer(host, 0));
    EXPECT_EQ(fake_registers::Reads().size(), 61U);
}

struct HexCase {
    const char* text;
    std::uint32_t value;

    // Found by GoogleTest when it prints a parameter; without it a failing case would be shown as
    // raw bytes.
    friend void PrintTo(const HexCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class ReadHexFieldTest : public PanelTest, public testing::WithParamInterface<HexCase> {};

TEST_P(ReadHexFieldTest, ReadsLikeTheCLibrarysHexConversion) {
    host.fields[2010] = GetParam().text;
    EXPECT_EQ(ReadHexField(host, 2010), GetParam().value) << '"' << GetParam().text << '"';
}

// Reading stops at the first character that does not fit, so "1 2" gives 1, and a sign with no
// digit right after it gives 0. "-0x10" is 2^32 - 16 = 0xFFFFFFF0. In "0000000000000abc" thirteen
// zeros and the a use up the 14 characters, which leaves 0xA.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadHexFieldTest,
    testing::Values(HexCase{"1f", 0x1F}, HexCase{"1F", 0x1F}, HexCase{"0x1f", 0x1F},
                    HexCase{" 0X1F", 0x1F}, HexCase{"1fzz", 0x1F}, HexCase{"", 0}, HexCase{"zz", 0},
                    HexCase{"x", 0}, HexCase{"0x", 0}, HexCase{"0xzz", 0}, HexCase{"\t\n 80", 0x80},
                    HexCase{"1ff", 0x1FF}, HexCase{"ffffffff", 0xFFFFFFFF}, HexCase{"+1f", 0x1F},
                    // A minus sign negates modulo 2^32, as the unsigned conversion does.
                    HexCase{"-1", 0xFFFFFFFF}, HexCase{"-0x10", 0xFFFFFFF0}, HexCase{"-", 0},
                    HexCase{"- 1", 0}, HexCase{"1 2", 0x1},
                    // Only 14 characters are taken: the fifteenth digit is never seen.
                    HexCase{"            1f", 0x1F}, HexCase{"             1f", 0x1},
                    HexCase{"0000000000000abc", 0xA}, HexCase{"0x000000000001F", 0x1},
                    // Too large for 32 bits: the low 32 bits are kept.
                    HexCase{"123456789", 0x23456789}, HexCase{"0xFFFFFFFFFFFF", 0xFFFFFFFF},
                    HexCase{"abcdef0123456", 0xF0123456}));

// Leaving a field always takes its text into the shadow and drops the focus; the write to the chip
// is the part that depends on the check box.
TEST_F(PanelTest, CommitStoresTheFieldWithoutWritingWhenWriteOnEntryIsOff) {
    host.writeOnEntry = 0;
    NoteFieldFocus(2010);
    host.fields[2010] = "80";
    CommitField(host, 2010);
    EXPECT_EQ(g_RegTable[10].value, 0x80U);
    EXPECT_TRUE(fake_registers::Writes().empty());
    EXPECT_EQ(g_nFocusedField, 0);
}

TEST_F(PanelTest, CommitWithWriteOnEntryWritesAllThenClearsTheFocus) {
    RefreshRegisters(host, true);
    fake_registers::ClearLog();
    host.writeOnEntry = 1;
    NoteFieldFocus(2010);
    host.fields[2010] = "1ff";

    CommitField(host, 2010);
    // Editing one field sends the whole bulk list, not just the edited register.
    ExpectBulkWrites(fake_registers::Writes(), 1);
    EXPECT_EQ(fake_registers::Get(0x028), 0x1FFU);  // all 32 bits, no width mask
    EXPECT_EQ(g_nFocusedField, 0);
    // The next tick reads the value back: equal to the shadow, so nothing is redrawn.
    host.redraws.clear();
    RefreshRegisters(host, false);
    EXPECT_TRUE(host.redraws.empty());
}

TEST_F(PanelTest, TypedValueForAnExcludedRegisterReachesOnlyTheShadow) {
    RefreshRegisters(host, true);
    fake_registers::ClearLog();
    host.writeOnEntry = 1;
    // These are the fields of indexes 25, 44 and 46, the three registers a bulk write leaves out.
    for (const int fieldId : {2025, 2044, 2046}) {
        NoteFieldFocus(fieldId);
        host.fields[fieldId] = "ab";
        CommitField(host, fieldId);
        EXPECT_EQ(g_RegTable[fieldId - 2000].value, 0xABU);
    }
    for (const RegisterAccess& write : fake_registers::Writes()) {
        EXPECT_FALSE(IsBulkWriteExcluded(write.offset)) << write.offset;
    }
    // The next tick puts the chip's own values back.
    RefreshRegisters(host, false);
    // The chip still holds 0x10 + 25 = 0x29 and 0x10 + 46 = 0x3e. Both differ from the typed 0xab
    // in the shadow, so the refresh redraws them.
    EXPECT_EQ(host.fields[2025], "29");
    EXPECT_EQ(host.fields[2046], "0000003e");
}

// No text is changed here, yet each field left behind causes a full bulk write: commit does not
// compare the value with the old one.
TEST_F(PanelTest, TabbingThroughFiveFieldsGivesFiveBulkWrites) {
    RefreshRegisters(host, true);
    fake_registers::ClearLog();
    host.writeOnEntry = 1;
    for (const int fieldId : {2000, 2001, 2002, 2010, 2012}) {
        NoteFieldFocus(fieldId);
        CommitField(host, fieldId);
    }
    ExpectBulkWrites(fake_registers::Writes(), 5);
}

// Ids run from 2000 to 2060, so 1401 lies below them and 2061 is one past the end. The focus is
// cleared all the same.
TEST_F(PanelTest, CommitOfAnIdThatNamesNoRegisterTouchesNothing) {
    host.writeOnEntry = 1;
    NoteFieldFocus(1401);
    CommitField(host, 1401);
    CommitField(host, 2061);
    EXPECT_TRUE(fake_registers::Log().empty());
    EXPECT_EQ(g_nFocusedField, 0);
}

TEST_F(PanelTest, WriteAllStoresFiftyEightRegistersInCatalogueOrderWithAllBits) {
    for (int i = 0; i < kRegisterCount; ++i) {
        // The high bits are set to show that a store is not cut to the register's display width;
        // the low bits tell the rows apart, as index 5 holds 0xA0000005.
        g_RegTable[i].value = 0xA0000000U + static_cast<std::uint32_t>(i);
    }
    g_RegTable[10].value = 0x1FF;
    WriteAllRegisters(WriteSource::kWriteAll);

    const auto writes = fake_registers::Writes();
    ExpectBulkWrites(writes, 1);
    EXPECT_TRUE(fake_registers::Reads().empty());
    for (const RegisterAccess& write : writes) {
        const int index = IndexOfOffset(write.offset);
        EXPECT_EQ(write.value, g_RegTable[index].value);
    }
    EXPECT_EQ(fake_registers::Get(0x028), 0x1FFU);
}

TEST_F(PanelTest, WriteMaskAnsweredNoWritesNothing) {
    host.fields[2044] = "0000ffff";
    host.answer = kIdNo;
    WriteInterruptMask(host);

    ASSERT_EQ(host.boxes.size(), 1U);
    EXPECT_EQ(host.boxes[0].text, "Write the Interrupt Mask register ?");
    EXPECT_EQ(host.boxes[0].caption, "Watch Out!");
    EXPECT_EQ(host.boxes[0].type, 0x124U);
    EXPECT_TRUE(fake_registers::Log().empty());
    // The field is not even read until the question has been answered with yes.
    EXPECT_EQ(host.fieldReads, 0);
}

TEST_F(PanelTest, WriteMaskAnsweredYesWritesTheFieldAsItIsAfterTheBoxClosed) {
    RefreshRegisters(host, true);
    fake_registers::ClearLog();
    host.answer = kIdYes;
    // A tick runs while the box is open and redraws the mask field with the chip's new value.
    host.whileBoxOpen = [this] {
        // The field shows 0x3c when the box opens and 0xffff when it closes. A write of 0x3c would
        // mean the text was taken before the answer.
        fake_registers::Set(0x104, 0x0000FFFF);
        RefreshRegisters(host, false);
    };
    WriteInterruptMask(host);

    const std::vector<RegisterAccess> writes = fake_registers::Writes();
    // One store only: the mask is written by itself, without the bulk list.
    ASSERT_EQ(writes.size(), 1U);
    EXPECT_EQ(writes[0], (RegisterAccess{Kind::kWrite, 0x104, 0x0000FFFF}));
    EXPECT_EQ(g_RegTable[44].value, 0x0000FFFFU);
}

TEST_F(PanelTest, WriteOnEntryTogglesAndIsPushedToTheCheckBox) {
    ToggleWriteOnEntry(host);
    EXPECT_EQ(host.writeOnEntry, 1);
    EXPECT_EQ(host.checkBox, 1);
    ToggleWriteOnEntry(host);
    EXPECT_EQ(host.writeOnEntry, 0);
    EXPECT_EQ(host.checkBox, 0);
}

TEST_F(PanelTest, RefreshTimerStartsAndStopsTimerZeroAndKeepsThePlatformResult) {
    // Chosen to differ from timer id 0, so the test can tell that g_nRefreshTimer keeps the
    // platform's result and not the id.
    host.startResult = 42;
    host.stopResult = 0;
    SetRefreshTimer(host, true);
    EXPECT_EQ(g_nRefreshTimer, 42);
    SetRefreshTimer(host, false);
    EXPECT_EQ(g_nRefreshTimer, 0);
    // Both calls name timer 0; the 250 is the interval passed at the start.
    const std::vector<std::string> expected = {"start 0 250", "stop 0"};
    EXPECT_EQ(host.timerCalls, expected);
}

}  // namespace
