// The two dialog templates as data, and the one rule that turns their dialog units into
// pixels. No widgets here: the tables and the arithmetic are checked without a display.
#pragma once

#include <cstdint>
#include <span>

enum class ControlKind {
    kEdit,          // single-line edit field
    kPushButton,    // push button; kBsDefPushButton in its style makes it a default button
    kAutoCheckBox,  // check box that flips its own state when clicked
    kStatic,        // left-aligned static text
    kIcon,          // static showing the application icon
    kGroupBox,      // captioned frame that takes no input
};

// Style bits, with the dialog manager's values, so that a row reads like the template it
// stands for. Only the bits the builder acts on are named.
inline constexpr std::uint32_t kWsTabStop = 0x00010000;
inline constexpr std::uint32_t kWsGroup = 0x00020000;
inline constexpr std::uint32_t kWsBorder = 0x00800000;
inline constexpr std::uint32_t kEsUpperCase = 0x0008;
inline constexpr std::uint32_t kEsReadOnly = 0x0800;
inline constexpr std::uint32_t kBsDefPushButton = 0x0001;
inline constexpr std::uint32_t kSsNoPrefix = 0x0080;

// Window styles of the templates themselves.
inline constexpr std::uint32_t kWsPopup = 0x80000000;
inline constexpr std::uint32_t kWsVisible = 0x10000000;
inline constexpr std::uint32_t kWsCaption = 0x00C00000;
inline constexpr std::uint32_t kWsSysMenu = 0x00080000;
inline constexpr std::uint32_t kWsMinimizeBox = 0x00020000;
inline constexpr std::uint32_t kDsModalFrame = 0x0080;
inline constexpr std::uint32_t kDsSetFont = 0x0040;
inline constexpr std::uint32_t kWsExAppWindow = 0x00040000;

// The control id of labels and frames, which nothing addresses.
inline constexpr int kIdStatic = -1;
inline constexpr int kIdOkButton = 1;  // IDOK

struct DialogUnitRect {
    int x, y, w, h;  // dialog units: x and w in quarters, y and h in eighths of a character

    bool operator==(const DialogUnitRect&) const = default;
};

struct ControlTemplate {
    int id;  // control id; kIdStatic for labels and group boxes
    ControlKind kind;
    const char* text;  // caption; empty for edit fields and the icon
    DialogUnitRect rect;
    std::uint32_t style;  // the style bits above that the control carries
};

struct DialogTemplate {
    int id;  // template id
    const char* caption;
    const char* fontFamily;  // asked for; the platform substitutes what it has
    int fontPointSize;
    int width, height;      // client area in dialog units
    std::uint32_t style;    // the window styles above
    std::uint32_t exStyle;  // extended window style
    // Every control, focusable ones first in tab order, then labels, then group boxes.
    std::span<const ControlTemplate> controls;
};

// Template 102: the register dialog with its 61 fields.
const DialogTemplate& RegisterDialogTemplate();
// Template 100: the About box.
const DialogTemplate& AboutBoxTemplate();

// What a dialog font contributes: cx, the average character width, and cy, its height, in
// pixels. A dialog unit is cx/4 pixels across and cy/8 pixels down.
struct DialogBaseUnits {
    int cx;
    int cy;

    bool operator==(const DialogBaseUnits&) const = default;
};

// The dialog manager's average width: the extent of "A".."Z" followed by "a".."z" (52
// characters) halved per letter pair and rounded up, (extent / 26 + 1) / 2.
DialogBaseUnits BaseUnitsFromFont(int alphabetExtent, int fontHeight);

// The 52 letters whose extent BaseUnitsFromFont takes.
inline constexpr const char* kBaseUnitAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct PixelRect {
    int x, y, w, h;

    bool operator==(const PixelRect&) const = default;
};

// One dialog-unit coordinate in pixels: value * base / divisor, rounded to the nearest pixel
// with halves away from zero, as the dialog manager's MulDiv does.
int DialogUnitsToPixels(int value, int base, int divisor);

// x and w scale by cx / 4, y and h by cy / 8, each on its own (sizes are not derived from
// the mapped corners), which is how the dialog manager places template controls.
PixelRect DialogUnitsToPixels(const DialogUnitRect& rect, const DialogBaseUnits& units);
