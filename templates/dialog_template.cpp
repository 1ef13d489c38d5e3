/*
 * Describes two dialogs, a register editor and an about box, as constant tables, and converts
 * their dialog units to pixels. A control row gives id, kind, text, rectangle and style; a
 * DialogTemplate joins such a table to a caption, font, size and window style. The templates are
 * built at compile time and handed out by reference. To place controls in pixels, a caller
 * measures the template's font, turns the measurements into base units with BaseUnitsFromFont, and
 * passes these with each rectangle to DialogUnitsToPixels.
 */
#include "templates/dialog_template.h"

#include "registers/register_labels.h"

namespace {

// Each edit row has an empty text: the table fixes only place and style, so register values have
// to be put in after the controls exist.
constexpr ControlKind kEdit = ControlKind::kEdit;
// Each row of this kind takes kDefButton as its style: the two write buttons and the about box's
// OK.
constexpr ControlKind kButton = ControlKind::kPushButton;
// The automatic kind flips its own tick when clicked, so the dialog's code need not toggle it and
// can simply read the state.
constexpr ControlKind kCheck = ControlKind::kAutoCheckBox;
// Static rows share kIdStatic, so one cannot be found by its id. Static text takes an ampersand as
// a shortcut mark unless the row sets kSsNoPrefix.
constexpr ControlKind kStatic = ControlKind::kStatic;
constexpr ControlKind kIcon = ControlKind::kIcon;
// A group box is just a titled frame. The rows inside it are placed relative to the dialog, not to
// the box: Decoder starts at x 5 and its fields stand at x 49. Moving a box therefore leaves its
// fields and labels behind unless their rows are changed as well.
constexpr ControlKind kGroup = ControlKind::kGroupBox;

// Every register field: bordered, in the tab order, left-aligned, no horizontal scrolling.
constexpr std::uint32_t kField = kWsBorder | kWsTabStop;
// The tab stop has to be given explicitly, as the default push button style does not include it;
// without it the Tab key would pass the button by.
constexpr std::uint32_t kDefButton = kBsDefPushButton | kWsTabStop;

// Template 102. Rows are in tab order; field id = 2000 + catalogue index. Both push buttons
// carry the default style and the mnemonic W.
// clang-format off
constexpr ControlTemplate kRegisterDialogControls[] = {
    // id       kind      text                     x    y    w    h    style
    // Decoder column, top to bottom.
    {2000,      kEdit,    "",                      { 49,  15,  16,  12}, kField | kWsGroup},
    {2001,      kEdit,    "",                      { 49,  30,  16,  12}, kField},
    {2002,      kEdit,    "",                      { 49,  39,  16,  12}, kField | kEsUpperCase},
    {2010,      kEdit,    "",                      { 49,  52,  16,  12}, kField},
    {2012,      kEdit,    "",                      { 49,  63,  16,  12}, kField},
    {2013,      kEdit,    "",                      { 49,  76,  16,  12}, kField},
    {2014,      kEdit,    "",                      { 49,  87,  16,  12}, kField},
    {2015,      kEdit,    "",                      { 49,  98,  16,  12}, kField},
    {2017,      kEdit,    "",                      { 49, 111,  16,  12}, kField},
    {2020,      kEdit,    "",                      { 49, 121,  16,  12}, kField},
    {2021,      kEdit,    "",                      { 49, 133,  16,  12}, kField},
    {2022,      kEdit,    "",                      { 49, 145,  16,  12}, kField},
    {2023,      kEdit,    "",                      { 49, 157,  16,  12}, kField},
    {2025,      kEdit,    "",                      { 49, 169,  16,  12}, kField},
    // Even and odd fields, row by row, even first.
    {2003,      kEdit,    "",                      {126,  15,  16,  12}, kField},
    {2026,      kEdit,    "",                      {151,  15,  16,  12}, kField},
    {2004,      kEdit,    "",                      {126,  27,  16,  12}, kField},
    {2027,      kEdit,    "",                      {151,  27,  16,  12}, kField},
    {2005,      kEdit,    "",                      {126,  39,  16,  12}, kField},
    {2028,      kEdit,    "",                      {151,  39,  16,  12}, kField},
    {2006,      kEdit,    "",                      {126,  50,  16,  12}, kField},
    {2029,      kEdit,    "",                      {151,  50,  16,  12}, kField},
    {2007,      kEdit,    "",                      {126,  63,  16,  12}, kField},
    {2030,      kEdit,    "",                      {151,  63,  16,  12}, kField},
    {2008,      kEdit,    "",                      {126,  74,  16,  12}, kField},
    {2031,      kEdit,    "",                      {151,  74,  16,  12}, kField},
    {2009,      kEdit,    "",                      {126,  86,  16,  12}, kField},
    {2032,      kEdit,    "",                      {151,  86,  16,  12}, kField},
    {2011,      kEdit,    "",                      {126,  98,  16,  12}, kField},
    {2033,      kEdit,    "",                      {151,  98,  16,  12}, kField},
    {2016,      kEdit,    "",                      {126, 110,  16,  12}, kField},
    {2034,      kEdit,    "",                      {151, 110,  16,  12}, kField},
    {2018,      kEdit,    "",                      {126, 122,  16,  12}, kField},
    {2035,      kEdit,    "",                      {151, 122,  16,  12}, kField},
    {2019,      kEdit,    "",                      {126, 133,  16,  12}, kField},
    {2036,      kEdit,    "",                      {151, 133,  16,  12}, kField},
    {2024,      kEdit,    "",                      {126, 145,  16,  12}, kField},
    {2037,      kEdit,    "",                      {151, 145,  16,  12}, kField},
    // Interrupt group.
    {2043,      kEdit,    "",                      { 45, 198,  37,  12}, kField},
    {2044,      kEdit,    "",                      { 45, 209,  37,  12}, kField | kEsReadOnly},
    {1402,      kButton,  "&Write MASK",           { 23, 224,  55,  14}, kDefButton},
    // Misc group, top to bottom.
    {2038,      kEdit,    "",                      {150, 174,  16,  12}, kField},
    {2039,      kEdit,    "",                      {150, 186,  16,  12}, kField},
    {2040,      kEdit,    "",                      {150, 198,  16,  12}, kField},
    {2041,      kEdit,    "",                      {150, 210,  16,  12}, kField},
    {2042,      kEdit,    "",                      {150, 221,  16,  12}, kField},
    {2059,      kEdit,    "",                      {150, 233,  16,  12}, kField},
    {2060,      kEdit,    "",                      {150, 244,  16,  12}, kField},
    {2058,      kEdit,    "",                      {150, 257,  16,  12}, kField},
    // RISC Program group, then the I2C field.
    {2051,      kEdit,    "",                      { 45, 256,  37,  12}, kField},
    {2046,      kEdit,    "",                      { 45, 272,  37,  12}, kField},
    {2050,      kEdit,    "",                      { 42, 301,  37,  12}, kField},
    // GPIO group.
    {2045,      kEdit,    "",                      {140, 285,  25,  12}, kField},
    {2047,      kEdit,    "",                      {128, 298,  37,  12}, kField},
    {2048,      kEdit,    "",                      {134, 310,  30,  12}, kField},
    {2049,      kEdit,    "",                      {134, 321,  30,  12}, kField},
    // PLL group, then Timing Generator Ctrl group.
    {2052,      kEdit,    "",                      { 66, 334,  16,  12}, kField},
    {2053,      kEdit,    "",                      { 66, 348,  16,  12}, kField},
    {2054,      kEdit,    "",                      { 66, 364,  16,  12}, kField},
    {2055,      kEdit,    "",                      {148, 350,  16,  12}, kField},
    {2056,      kEdit,    "",                      {148, 361,  16,  12}, kField},
    {2057,      kEdit,    "",                      {148, 372,  16,  12}, kField},
    // Write All, then the check box (it starts clear; initialisation ticks it).
    {1401,      kButton,  "&Write All",            { 15, 392,  55,  14}, kDefButton},
    {1001,      kCheck,   "Write on Entry",        { 85, 396,  62,  10}, kWsTabStop},
    // Labels, by the offset of the register they name, in catalogue order.
    {kIdStatic, kStatic,  LabelAt(0x000),          {  9,  17,  39,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x004),          { 17,  29,  32,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x008),          { 23,  41,  25,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x00C),          { 75,  17,  28,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x010),          { 75,  29,  46,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x014),          { 75,  41,  50,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x018),          { 75,  52,  48,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x01C),          { 75,  64,  46,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x020),          { 75,  76,  44,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x024),          { 75,  88,  46,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x028),          { 13,  53,  35,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x02C),          { 75, 100,  43,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x030),          {  9,  65,  36,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x034),          {  6,  77,  42,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x038),          {  6,  88,  42,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x03C),          { 29, 100,  19,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x040),          { 75, 111,  34,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x048),          { 11, 112,  37,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x04C),          { 75, 124,  44,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x050),          { 75, 135,  46,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x054),          { 25, 124,  23,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x060),          { 13, 135,  35,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x064),          { 13, 148,  35,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x068),          { 27, 159,  21,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x06C),          { 75, 147,  19,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x07C),          { 13, 170,  36,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x0D4),          { 98, 175,  48,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x0D8),          { 98, 187,  47,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x0DC),          { 98, 199,  38,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x0E0),          { 98, 211,  46,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x0E4),          { 98, 223,  36,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x100),          { 12, 200,  31,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x104),          { 12, 213,  25,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x10C),          { 94, 287,  38,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x114),          { 17, 274,  23,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x118),          { 94, 298,  33,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x11C),          { 94, 311,  36,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x200),          { 94, 322,  26,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x120),          { 17, 259,  16,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x0F0),          { 21, 336,  38,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x0F4),          { 21, 350,  38,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x0F8),          { 21, 365,  38,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x0FC),          {105, 353,  21,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x080),          {105, 365,  24,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x084),          {105, 377,  26,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x0E8),          { 98, 259,  36,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x044),          { 98, 235,  36,   8}, 0},
    {kIdStatic, kStatic,  LabelAt(0x078),          { 98, 247,  36,   8}, 0},
    // Group boxes.
    {kIdStatic, kGroup,   "Decoder",               {  5,   5,  65, 180}, 0},
    {kIdStatic, kGroup,   "Even",                  { 70,   5,  75, 158}, 0},
    {kIdStatic, kGroup,   "Odd",                   {146,   5,  25, 158}, 0},
    {kIdStatic, kGroup,   "Interrupt",             {  7, 189,  79,  53}, 0},
    {kIdStatic, kGroup,   "Misc",                  { 94, 164,  75, 108}, 0},
    {kIdStatic, kGroup,   "RISC Program",          {  7, 246,  80,  46}, 0},
    {kIdStatic, kGroup,   "GPIO",                  { 92, 275,  79,  63}, 0},
    {kIdStatic, kGroup,   "I2C",                   {  7, 293,  81,  24}, 0},
    {kIdStatic, kGroup,   "PLL",                   {  7, 320,  81,  66}, 0},
    {kIdStatic, kGroup,   "Timing Generator Ctrl", { 93, 341,  79,  46}, 0},
};

// Template 100. The version line is checked against the project's version by the tests.
constexpr const char* kNoticeLine = "Copyright (C) the Vardex Register Tool developers";
// OK comes first and is the one tab stop, so it receives the initial focus. The rectangles are
// arranged around it: the title and version lines end at x 40 + 119 = 159, short of the button at
// 178, while the notice line may run on to 207 because it starts at y 34, below the button's lower
// edge at 7 + 14 = 21. A longer text in the upper two lines has to keep clear of the button.
constexpr ControlTemplate kAboutBoxControls[] = {
    // id         kind     text                     x    y    w    h    style
    {kIdOkButton, kButton, "OK",                    {178,   7,  32,  14}, kDefButton},
    {kIdStatic,   kIcon,   "",                      { 11,  17,  18,  20}, 0},
    {kIdStatic,   kStatic, "Vardex Register Tool",  { 40,  10, 119,   8}, kSsNoPrefix},
    {kIdStatic,   kStatic, "Version 1.40",          { 40,  22, 119,   8}, 0},
    {kIdStatic,   kStatic, kNoticeLine,             { 40,  34, 167,   8}, 0},
};
// clang-format on

constexpr DialogTemplate kRegisterDialog = {
    .id = 102,
    .caption = "Vardex/Vorlan Registers",
    .fontFamily = "Small Fonts",
    .fontPointSize = 7,
    .width = 178,
    .height = 413,
    // Its own task-bar button; no maximise box and no sizing frame.
    .style = kWsPopup | kWsVisible | kWsCaption | kWsSysMenu | kWsMinimizeBox | kDsModalFrame |
             kDsSetFont,
    .exStyle = kWsExAppWindow,
    .controls = kRegisterDialogControls,
};

// Width, height and all control rectangles are in dialog units, whose pixel size depends on the
// font named here. This font differs from the register dialog's in family and size, so base units
// measured for one template do not hold for the other. kDsSetFont marks the template as carrying a
// font. Unlike the register dialog it has no kWsVisible, so a modeless window created from it
// stays hidden until it is shown, and no kWsExAppWindow to ask for a task-bar button.
constexpr DialogTemplate kAboutBox = {
    .id = 100,
    .caption = "About Vardex/Vorlan Register Tool",
    .fontFamily = "MS Sans Serif",
    .fontPointSize = 8,
    .width = 217,
    .height = 55,
    .style = kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame | kDsSetFont,
    .exStyle = 0,
    .controls = kAboutBoxControls,
};

}  // namespace

// The reference is to a constant with static storage, so it stays valid for the whole run and the
// caller neither frees nor changes it. It describes the layout alone and holds no register values.
const DialogTemplate& RegisterDialogTemplate() {
    return kRegisterDialog;
}
// Gives the same lifetime guarantee as RegisterDialogTemplate; repeated calls return the same
// object.
const DialogTemplate& AboutBoxTemplate() {
    return kAboutBox;
}

// Derives the average character width from the pixel extent of the 52 letters A to Z and a to z,
// drawn in the dialog's own font. fontHeight passes through unchanged. An extent below 26 gives a
// width of 0, which would collapse every horizontal measure to nothing.
DialogBaseUnits BaseUnitsFromFont(int alphabetExtent, int fontHeight) {
    // Dividing by 26 gives twice the average width, and adding 1 before halving rounds it to
    // nearest instead of down. An extent of 290 gives 11, then 12 / 2 = 6, where plain halving
    // would give 5.
    return {(alphabetExtent / 26 + 1) / 2, fontHeight};
}

// Computes value * base / divisor, rounded to the nearest integer with halves going away from
// zero. The divisor must be positive: 0 would divide by zero, and a negative one would spoil the
// rounding. The rectangle overload below passes 4 for horizontal and 8 for vertical measures.
int DialogUnitsToPixels(int value, int base, int divisor) {
    // One factor is widened before the multiplication, so the product is formed in 64 bits.
    // Casting the finished product would be too late, since the int multiplication could already
    // have overflowed.
    const long long product = static_cast<long long>(value) * base;
    // Half the divisor is what turns truncation into rounding: 2 for a divisor of 4, 4 for a
    // divisor of 8.
    const long long half = divisor / 2;
    // Integer division truncates towards zero, so the half is added to a positive product and
    // subtracted from a negative one. For value 49, base 6 and divisor 4, 294 + 2 = 296 gives 74;
    // for -49, -294 - 2 = -296 gives -74. Adding the half in both cases would give -73, and
    // mirrored offsets would no longer match.
    const long long rounded =
        product >= 0 ? (product + half) / divisor : (product - half) / divisor;
    // The quotient must fit an int; the 64-bit arithmetic protects the product, not this
    // narrowing.
    return static_cast<int>(rounded);
}

// A horizontal dialog unit is a quarter of the average character width and a vertical one an
// eighth of the font height, so x and w go with units.cx and 4, y and h with units.cy and 8.
// Swapping the pairs would distort the layout.
PixelRect DialogUnitsToPixels(const DialogUnitRect& rect, const DialogBaseUnits& units) {
    // Position and size are rounded separately, so a converted right edge can be a pixel off the
    // edge converted as a whole. With cx 6, x 45 becomes 68 and w 37 becomes 56, which ends at
    // 124, while 45 + 37 = 82 units would convert to 123. Code that lines up neighbouring controls
    // should not expect the two to agree.
    return {DialogUnitsToPixels(rect.x, units.cx, 4), DialogUnitsToPixels(rect.y, units.cy, 8),
            DialogUnitsToPixels(rect.w, units.cx, 4), DialogUnitsToPixels(rect.h, units.cy, 8)};
}
