// The dialog templates as data and the dialog-unit rule, checked without a display.
#include "templates/dialog_template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "registers/register_catalogue.h"
#include "registers/register_labels.h"

namespace {

// Keeps table order, which the label and group box tests rely on. The pointers refer into
// t.controls, so they are good only while the template lives and its rows stay put.
std::vector<const ControlTemplate*> RowsOfKind(const DialogTemplate& t, ControlKind kind) {
    std::vector<const ControlTemplate*> rows;
    for (const ControlTemplate& row : t.controls) {
        if (row.kind == kind) {
            rows.push_back(&row);
        }
    }
    return rows;
}

// Returns the first row with the id, or null. It suits ids that occur once; labels and frames
// share kIdStatic, so a search for that would find just the first of them.
const ControlTemplate* RowOfId(const DialogTemplate& t, int id) {
    for (const ControlTemplate& row : t.controls) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// The kinds that take keyboard focus here. Labels, icons and group boxes fall to the other side,
// and a new focusable kind has to be added or the tab order test will treat it as a label.
bool Focusable(const ControlTemplate& row) {
    return row.kind == ControlKind::kEdit || row.kind == ControlKind::kPushButton ||
           row.kind == ControlKind::kAutoCheckBox;
}

// One conversion: value * base / divisor, rounded, must give pixels. The divisor is 4 for
// horizontal units and 8 for vertical ones.
struct ScaleCase {
    const char* name;
    int value, base, divisor, pixels;
};

class UnitsToPixels : public ::testing::TestWithParam<ScaleCase> {};

// The sign matters for halves: 1 * 6 / 4 = 1.5 gives 2, and -3 * 6 / 4 = -4.5 gives -5. Adding a
// half and truncating would turn the second into -4.
TEST_P(UnitsToPixels, RoundsToTheNearestPixelHalvesAwayFromZero) {
    const ScaleCase& c = GetParam();
    EXPECT_EQ(DialogUnitsToPixels(c.value, c.base, c.divisor), c.pixels);
}

// The large case has an intermediate product of 900,000,000, which still fits a 32-bit int. The
// names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(DialogTemplate, UnitsToPixels,
                         ::testing::Values(ScaleCase{"exact", 178, 6, 4, 267},
                                           ScaleCase{"quarterDown", 413, 10, 8, 516},    // 516.25
                                           ScaleCase{"threeQuartersUp", 15, 10, 8, 19},  // 18.75
                                           ScaleCase{"halfAwayFromZero", 1, 6, 4, 2},    // 1.5
                                           ScaleCase{"negativeHalf", -3, 6, 4, -5},      // -4.5
                                           ScaleCase{"zero", 0, 7, 4, 0},
                                           ScaleCase{"large", 30000, 30000, 4, 225000000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Horizontal values use cx / 4 and vertical ones cy / 8, each rounded by itself. In the second
// case the right edge, 2 units, would map to 3 and leave a width of 1 after subtracting the left
// edge at 2; the rule asks for 2.
TEST(DialogTemplate, RectangleScalesEachCoordinateOnItsOwn) {
    // With cx 6 and cy 10: x 49 -> 73.5, w 16 -> 24, y 15 -> 18.75, h 12 -> 15.
    EXPECT_EQ(DialogUnitsToPixels(DialogUnitRect{49, 15, 16, 12}, DialogBaseUnits{6, 10}),
              (PixelRect{74, 19, 24, 15}));
    // A size is not the difference of two mapped corners: 1 + 1 maps to 2 + 2, not 3.
    EXPECT_EQ(DialogUnitsToPixels(DialogUnitRect{1, 0, 1, 0}, DialogBaseUnits{6, 8}),
              (PixelRect{2, 0, 2, 0}));
}

// A font measurement and the base width expected from it; extent / 26 is the width of a pair of
// average characters.
struct FontCase {
    const char* name;
    int extent, height, cx;
};

class BaseUnits : public ::testing::TestWithParam<FontCase> {};

// The height passes through unchanged as the vertical base unit. For the width, 286 / 26 = 11 and
// (11 + 1) / 2 = 6, while 311 / 26 is first cut to 11 and then also gives 6.
TEST_P(BaseUnits, HalvesThePairWidthRoundingUp) {
    const FontCase& c = GetParam();
    EXPECT_EQ(BaseUnitsFromFont(c.extent, c.height), (DialogBaseUnits{c.cx, c.height}));
}

INSTANTIATE_TEST_SUITE_P(DialogTemplate, BaseUnits,
                         ::testing::Values(FontCase{"evenPairWidth", 312, 13, 6},         // 12 -> 6
                                           FontCase{"oddPairWidthRoundsUp", 286, 13, 6},  // 11
                                           FontCase{"pairWidthTruncatedFirst", 311, 13, 6},
                                           FontCase{"smallFont", 260, 10, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// The count and the set work together: the count alone would accept one field twice and another
// left out.
TEST(DialogTemplate, RegisterDialogHasEveryFieldOnceWithItsId) {
    const DialogTemplate& t = RegisterDialogTemplate();
    EXPECT_EQ(t.id, 102);
    const auto fields = RowsOfKind(t, ControlKind::kEdit);
    EXPECT_EQ(static_cast<int>(fields.size()), kRegisterCount);
    std::set<int> ids;
    for (const ControlTemplate* row : fields) {
        EXPECT_TRUE(IsRegisterFieldId(row->id)) << row->id;
        // The second member of the insert result is false when the id was already in the set.
        EXPECT_TRUE(ids.insert(row->id).second) << row->id;
    }
}

TEST(DialogTemplate, ControlIdsAreUniqueAndControlsInsideTheDialog) {
    // Taking addresses works because both functions return references; the list holds pointers to
    // the templates, not copies.
    for (const DialogTemplate* t : {&RegisterDialogTemplate(), &AboutBoxTemplate()}) {
        std::set<int> ids;
        for (const ControlTemplate& row : t->controls) {
            SCOPED_TRACE(std::to_string(row.id) + " " + row.text);
            // Labels and frames share this id, so they are left out of the uniqueness check but
            // not out of the bounds checks below.
            if (row.id != kIdStatic) {
                EXPECT_TRUE(ids.insert(row.id).second);
            }
            EXPECT_TRUE(row.rect.x >= 0 && row.rect.y >= 0 && row.rect.w > 0 && row.rect.h > 0);
            // An edge may touch the dialog's border, so equality passes.
            EXPECT_LE(row.rect.x + row.rect.w, t->width);
            EXPECT_LE(row.rect.y + row.rect.h, t->height);
        }
    }
}

// The order of the rows is the tab order, so moving a row in the table changes how the keyboard
// walks the dialog. In the middle of the list each even field is followed by its odd twin, as in
// 2003 then 2026.
TEST(DialogTemplate, RegisterDialogTabOrder) {
    // clang-format off
    const std::vector<int> expected = {
        2000, 2001, 2002, 2010, 2012, 2013, 2014, 2015, 2017, 2020, 2021, 2022, 2023, 2025,
        2003, 2026, 2004, 2027, 2005, 2028, 2006, 2029, 2007, 2030, 2008, 2031, 2009, 2032,
        2011, 2033, 2016, 2034, 2018, 2035, 2019, 2036, 2024, 2037,
        2043, 2044, 1402,
        2038, 2039, 2040, 2041, 2042, 2059, 2060, 2058,
        2051, 2046, 2050,
        2045, 2047, 2048, 2049,
        2052, 2053, 2054, 2055, 2056, 2057,
        1401, 1001,
    };
    // clang-format on
    std::vector<int> actual;
    // Set at the first label or frame and never cleared, so one label placed between two fields
    // makes each focusable row after it fail.
    bool pastFocusable = false;
    for (const ControlTemplate& row : RegisterDialogTemplate().controls) {
        if (Focusable(row)) {
            EXPECT_FALSE(pastFocusable)
                << "focusable control " << row.id << " comes after a label or frame";
            EXPECT_NE(row.style & kWsTabStop, 0u) << row.id;
            actual.push_back(row.id);
        } else {
            pastFocusable = true;
            // A row outside the tab order must carry the shared id and no tab stop.
            EXPECT_EQ(row.id, kIdStatic) << row.text;
            EXPECT_EQ(row.style & kWsTabStop, 0u) << row.text;
        }
    }
    EXPECT_EQ(actual, expected);
}

// Together with the tab order test this fixes three runs of rows: focusable controls, then labels,
// then group boxes.
TEST(DialogTemplate, LabelsBeforeGroupBoxes) {
    bool inGroups = false;
    for (const ControlTemplate& row : RegisterDialogTemplate().controls) {
        if (row.kind == ControlKind::kGroupBox) {
            inGroups = true;
        } else {
            EXPECT_FALSE(inGroups) << row.text;
        }
    }
}

// Compares the whole style word, so a stray bit fails as well as a lost one. Field 2000 starts a
// control group, 2002 turns input to upper case and 2044 is read-only; the rest have just the
// border and tab stop.
TEST(DialogTemplate, FieldStyles) {
    for (const ControlTemplate* row : RowsOfKind(RegisterDialogTemplate(), ControlKind::kEdit)) {
        std::uint32_t extra = 0;
        if (row->id == 2000) {
            extra = kWsGroup;
        } else if (row->id == 2002) {
            extra = kEsUpperCase;
        } else if (row->id == 2044) {
            extra = kEsReadOnly;
        }
        EXPECT_EQ(row->style, kWsBorder | kWsTabStop | extra) << row->id;
        EXPECT_EQ(row->rect.h, 12) << row->id;
    }
}

TEST(DialogTemplate, ButtonsAndCheckBox) {
    const DialogTemplate& t = RegisterDialogTemplate();
    struct Expected {
        int id;
        ControlKind kind;
        const char* text;
        DialogUnitRect rect;
        std::uint32_t style;
    };
    const Expected expected[] = {
        {1402,
         ControlKind::kPushButton,
         "&Write MASK",                                      {23, 224, 55, 14},
         kBsDefPushButton | kWsTabStop                                                    },
        {1401,
         ControlKind::kPushButton,
         "&Write All",                                       {15, 392, 55, 14},
         kBsDefPushButton | kWsTabStop                                                    },
        {1001, ControlKind::kAutoCheckBox, "Write on Entry", {85, 396, 62, 10}, kWsTabStop},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        const ControlTemplate* row = RowOfId(t, e.id);
        // Stops the test here, since the row is dereferenced below.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->kind, e.kind);
        // Compares the characters; comparing the two pointers would depend on where the literals
        // are stored.
        EXPECT_STREQ(row->text, e.text);
        EXPECT_EQ(row->rect, e.rect);
        EXPECT_EQ(row->style, e.style);
    }
}

// Registers without a label of their own are skipped, so the labels on the dialog may be fewer
// than the registers. Those that remain must follow catalogue order.
TEST(DialogTemplate, LabelsNameTheRegistersInCatalogueOrder) {
    const auto labels = RowsOfKind(RegisterDialogTemplate(), ControlKind::kStatic);
    std::vector<std::string> expected;
    for (int index = 0; index < kRegisterCount; ++index) {
        if (RegisterHasOwnLabel(index)) {
            expected.emplace_back(RegisterLabel(index));
        }
    }
    // Both lists are indexed together below, so a difference in length has to end the test first.
    ASSERT_EQ(labels.size(), expected.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(std::string(labels[i]->text), expected[i]);
        EXPECT_EQ(labels[i]->rect.h, 8) << labels[i]->text;
    }
}

TEST(DialogTemplate, OddFieldsSitOnTheRowsOfTheirEvenTwins) {
    const DialogTemplate& t = RegisterDialogTemplate();
    // Entry k is the register index of the even twin of index 26 + k: k = 0 pairs 26 with 3, and k
    // = 7 pairs 33 with 11.
    const int evenOfOdd[] = {3, 4, 5, 6, 7, 8, 9, 11, 16, 18, 19, 24};
    for (int k = 0; k < 12; ++k) {
        const ControlTemplate* odd = RowOfId(t, FieldIdOfIndex(26 + k));
        const ControlTemplate* even = RowOfId(t, FieldIdOfIndex(evenOfOdd[k]));
        ASSERT_TRUE(odd != nullptr && even != nullptr);
        // Twins share a row, and the odd fields stand in one column at x 151.
        EXPECT_EQ(odd->rect.y, even->rect.y) << odd->id;
        EXPECT_EQ(odd->rect.x, 151) << odd->id;
    }
}

// Compared position by position, so reordering the group boxes in the table fails even when the
// captions are unchanged.
TEST(DialogTemplate, GroupBoxes) {
    const auto groups = RowsOfKind(RegisterDialogTemplate(), ControlKind::kGroupBox);
    const std::vector<std::string> captions = {
        "Decoder",      "Even", "Odd", "Interrupt", "Misc",
        "RISC Program", "GPIO", "I2C", "PLL",       "Timing Generator Ctrl"};
    ASSERT_EQ(groups.size(), captions.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(std::string(groups[i]->text), captions[i]);
    }
}

TEST(DialogTemplate, AboutBoxCarriesTheProjectVersion) {
    const DialogTemplate& t = AboutBoxTemplate();
    EXPECT_EQ(t.id, 100);
    EXPECT_EQ(t.width, 217);
    EXPECT_EQ(t.height, 55);
    const auto statics = RowsOfKind(t, ControlKind::kStatic);
    // Any static row may hold the version, so its place among the other texts is free.
    // VARDEX_VERSION must be a string literal, as it is joined to the prefix at compile time.
    EXPECT_TRUE(std::any_of(statics.begin(), statics.end(), [](const ControlTemplate* row) {
        return std::string(row->text) == "Version " VARDEX_VERSION;
    }));
    const ControlTemplate* ok = RowOfId(t, kIdOkButton);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->rect, (DialogUnitRect{178, 7, 32, 14}));
    EXPECT_EQ(ok->style, kBsDefPushButton | kWsTabStop);
}

}  // namespace
