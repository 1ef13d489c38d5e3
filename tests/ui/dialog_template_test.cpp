// The dialog templates as data and the dialog-unit rule, checked without a display.
#include "ui/dialog_template.h"

#include <QTest>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "registers/register_catalogue.h"
#include "registers/register_labels.h"

namespace {

// The result points into t.controls and keeps its order, so the template must outlive it. Several
// tests compare this order with an expected list.
std::vector<const ControlTemplate*> RowsOfKind(const DialogTemplate& t, ControlKind kind) {
    std::vector<const ControlTemplate*> rows;
    for (const ControlTemplate& row : t.controls) {
        if (row.kind == kind) {
            rows.push_back(&row);
        }
    }
    return rows;
}

// Returns the first match, so it suits only ids that occur once; labels and frames share
// kIdStatic. Callers check for nullptr before using the row.
const ControlTemplate* RowOfId(const DialogTemplate& t, int id) {
    for (const ControlTemplate& row : t.controls) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// The kinds that take keyboard focus. The tab order test expects a tab stop on these and none on
// the rest.
bool Focusable(const ControlTemplate& row) {
    return row.kind == ControlKind::kEdit || row.kind == ControlKind::kPushButton ||
           row.kind == ControlKind::kAutoCheckBox;
}

}  // namespace

class DialogTemplateTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs unitsToPixels once per row added here. The rows fix value * base / divisor
    // rounded to the nearest whole number, with halves going away from zero on both sides: 1 * 6 /
    // 4 = 1.5 gives 2, and -3 * 6 / 4 = -4.5 gives -5.
    void unitsToPixels_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("divisor");
        QTest::addColumn<int>("pixels");
        QTest::newRow("exact") << 178 << 6 << 4 << 267;
        QTest::newRow("quarter down") << 413 << 10 << 8 << 516;     // 516.25
        QTest::newRow("three quarters up") << 15 << 10 << 8 << 19;  // 18.75
        QTest::newRow("half away from zero") << 1 << 6 << 4 << 2;   // 1.5
        QTest::newRow("negative half") << -3 << 6 << 4 << -5;       // -4.5
        QTest::newRow("zero") << 0 << 7 << 4 << 0;
        // The product is 900000000, which still fits a 32-bit int.
        QTest::newRow("large") << 30000 << 30000 << 4 << 225000000;
    }
    void unitsToPixels() {
        QFETCH(int, value);
        QFETCH(int, base);
        QFETCH(int, divisor);
        QFETCH(int, pixels);
        QCOMPARE(DialogUnitsToPixels(value, base, divisor), pixels);
    }

    // x and w scale by cx over 4, y and h by cy over 8, and each of the four is rounded
    // separately.
    void rectangleScalesEachCoordinateOnItsOwn() {
        // With cx 6 and cy 10: x 49 -> 73.5, w 16 -> 24, y 15 -> 18.75, h 12 -> 15.
        QCOMPARE(DialogUnitsToPixels(DialogUnitRect{49, 15, 16, 12}, DialogBaseUnits{6, 10}),
                 (PixelRect{74, 19, 24, 15}));
        // A size is not the difference of two mapped corners: 1 + 1 maps to 2 + 2, not 3.
        QCOMPARE(DialogUnitsToPixels(DialogUnitRect{1, 0, 1, 0}, DialogBaseUnits{6, 8}),
                 (PixelRect{2, 0, 2, 0}));
    }

    // The rows fit extent / 26 with the fraction dropped, then halved with an odd value rounding
    // up: 286 / 26 = 11 and (11 + 1) / 2 = 6, while 260 / 26 = 10 gives 5. The height passes
    // through unchanged as cy.
    void baseUnitsFromFont_data() {
        QTest::addColumn<int>("extent");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("cx");
        QTest::newRow("even pair width") << 312 << 13 << 6;             // 12 per pair -> 6
        QTest::newRow("odd pair width rounds up") << 286 << 13 << 6;    // 11 -> 6
        QTest::newRow("pair width truncated first") << 311 << 13 << 6;  // 11.96 -> 11 -> 6
        QTest::newRow("small font") << 260 << 10 << 5;
    }
    void baseUnitsFromFont() {
        QFETCH(int, extent);
        QFETCH(int, height);
        QFETCH(int, cx);
        QCOMPARE(BaseUnitsFromFont(extent, height), (DialogBaseUnits{cx, height}));
    }

    // The count, the id check and the set work together: with kRegisterCount edit controls, all
    // with field ids and no id twice, no field can be missing as long as IsRegisterFieldId accepts
    // just that many ids.
    void registerDialogHasEveryFieldOnceWithItsId() {
        const DialogTemplate& t = RegisterDialogTemplate();
        QCOMPARE(t.id, 102);
        const auto fields = RowsOfKind(t, ControlKind::kEdit);
        QCOMPARE(static_cast<int>(fields.size()), kRegisterCount);
        std::set<int> ids;
        for (const ControlTemplate* row : fields) {
            QVERIFY(IsRegisterFieldId(row->id));
            QVERIFY(ids.insert(row->id).second);
        }
    }

    void controlIdsAreUniqueAndControlsInsideTheDialog() {
        for (const DialogTemplate* t : {&RegisterDialogTemplate(), &AboutBoxTemplate()}) {
            std::set<int> ids;
            for (const ControlTemplate& row : t->controls) {
                const std::string what = std::to_string(row.id) + " " + row.text;
                // Labels and frames share kIdStatic, so they are left out of the uniqueness check.
                // For the others, insert reports false in second when the id was already there.
                if (row.id != kIdStatic) {
                    QVERIFY2(ids.insert(row.id).second, what.c_str());
                }
                // A control may start at 0 and may touch the right or bottom edge, but it may not
                // be empty.
                QVERIFY2(row.rect.x >= 0 && row.rect.y >= 0 && row.rect.w > 0 && row.rect.h > 0,
                         what.c_str());
                QVERIFY2(row.rect.x + row.rect.w <= t->width, what.c_str());
                QVERIFY2(row.rect.y + row.rect.h <= t->height, what.c_str());
            }
        }
    }

    // The order of the rows in the template is the tab order, so moving a row changes how the user
    // steps through the dialog. The list has 61 field ids and three button ids; in its second and
    // third lines each even field is followed by its odd twin, such as 2003 and then 2026.
    void registerDialogTabOrder() {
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
        // Turns true at the first label or frame and stays so. A focusable row after that fails at
        // once, which keeps all the tab stops in one run at the front of the template.
        bool pastFocusable = false;
        for (const ControlTemplate& row : RegisterDialogTemplate().controls) {
            if (Focusable(row)) {
                QVERIFY2(!pastFocusable, "a focusable control comes after a label or frame");
                QVERIFY((row.style & kWsTabStop) != 0);
                actual.push_back(row.id);
            } else {
                pastFocusable = true;
                QCOMPARE(row.id, kIdStatic);
                QCOMPARE(row.style & kWsTabStop, 0u);
            }
        }
        QCOMPARE(actual, expected);
    }

    // Together with the tab order test this fixes three runs of rows: focusable controls, then
    // labels, then group boxes. A failure shows the text of the row that came too late.
    void labelsBeforeGroupBoxes() {
        bool inGroups = false;
        for (const ControlTemplate& row : RegisterDialogTemplate().controls) {
            if (row.kind == ControlKind::kGroupBox) {
                inGroups = true;
            } else {
                QVERIFY2(!inGroups, row.text);
            }
        }
    }

    void fieldStyles() {
        const DialogTemplate& t = RegisterDialogTemplate();
        for (const ControlTemplate* row : RowsOfKind(t, ControlKind::kEdit)) {
            // Only three fields carry a style bit beyond border and tab stop. The whole style is
            // compared, so an extra bit on any other field fails as well as a missing one.
            std::uint32_t extra = 0;
            if (row->id == 2000) {
                extra = kWsGroup;
            } else if (row->id == 2002) {
                extra = kEsUpperCase;
            } else if (row->id == 2044) {
                extra = kEsReadOnly;
            }
            QCOMPARE(row->style, kWsBorder | kWsTabStop | extra);
            QCOMPARE(row->rect.h, 12);
        }
    }

    void buttonsAndCheckBox() {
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
            // QVERIFY returns from the test when it fails, so the comparisons below never see a
            // null row.
            const ControlTemplate* row = RowOfId(t, e.id);
            QVERIFY(row != nullptr);
            QCOMPARE(row->kind, e.kind);
            QCOMPARE(QString::fromUtf8(row->text), QString::fromUtf8(e.text));
            QCOMPARE(row->rect, e.rect);
            QCOMPARE(row->style, e.style);
        }
    }

    // Walks the catalogue by index and skips registers without a label of their own, so there can
    // be fewer labels than registers. Adding or moving a catalogue entry means changing the label
    // rows to match.
    void labelsNameTheRegistersInCatalogueOrder() {
        const auto labels = RowsOfKind(RegisterDialogTemplate(), ControlKind::kStatic);
        std::vector<std::string> expected;
        for (int index = 0; index < kRegisterCount; ++index) {
            if (RegisterHasOwnLabel(index)) {
                expected.emplace_back(RegisterLabel(index));
            }
        }
        // Comes before the loop because the loop indexes expected by the position in labels; a
        // mismatch ends the test here instead of reading past the end.
        QCOMPARE(labels.size(), expected.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            QCOMPARE(std::string(labels[i]->text), expected[i]);
            QCOMPARE(labels[i]->rect.h, 8);
        }
    }

    void oddFieldsSitOnTheRowsOfTheirEvenTwins() {
        const DialogTemplate& t = RegisterDialogTemplate();
        // Entry k is the catalogue index of the even field that shares a row with odd field 26 +
        // k. For k = 7, index 33 must have the same y as index 11. The odd fields also share one
        // column, at x 151 in dialog units.
        const int evenOfOdd[] = {3, 4, 5, 6, 7, 8, 9, 11, 16, 18, 19, 24};
        for (int k = 0; k < 12; ++k) {
            const ControlTemplate* odd = RowOfId(t, FieldIdOfIndex(26 + k));
            const ControlTemplate* even = RowOfId(t, FieldIdOfIndex(evenOfOdd[k]));
            QVERIFY(odd != nullptr && even != nullptr);
            QCOMPARE(odd->rect.y, even->rect.y);
            QCOMPARE(odd->rect.x, 151);
        }
    }

    // Compares the captions in template order, so swapping two group boxes fails even when both
    // are present.
    void groupBoxes() {
        const auto groups = RowsOfKind(RegisterDialogTemplate(), ControlKind::kGroupBox);
        const std::vector<std::string> captions = {
            "Decoder",      "Even", "Odd", "Interrupt", "Misc",
            "RISC Program", "GPIO", "I2C", "PLL",       "Timing Generator Ctrl"};
        QCOMPARE(groups.size(), captions.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            QCOMPARE(std::string(groups[i]->text), captions[i]);
        }
    }

    void aboutBoxCarriesTheProjectVersion() {
        const DialogTemplate& t = AboutBoxTemplate();
        QCOMPARE(t.id, 100);
        QCOMPARE(t.width, 217);
        QCOMPARE(t.height, 55);
        const auto statics = RowsOfKind(t, ControlKind::kStatic);
        // Any static control may hold the version, so its place in the box is free, but the text
        // must match in full. VARDEX_VERSION has to be a string literal, as it is joined to
        // "Version " at compile time.
        QVERIFY(std::any_of(statics.begin(), statics.end(), [](const ControlTemplate* row) {
            return std::string(row->text) == "Version " VARDEX_VERSION;
        }));
        const ControlTemplate* ok = RowOfId(t, kIdOkButton);
        QVERIFY(ok != nullptr);
        QCOMPARE(ok->rect, (DialogUnitRect{178, 7, 32, 14}));
        QCOMPARE(ok->style, kBsDefPushButton | kWsTabStop);
    }
};

// Creates no application object, so tests added here must not need widgets, fonts or an event
// loop.
QTEST_APPLESS_MAIN(DialogTemplateTest)
#include "dialog_template_test.moc"
