// The string table of the register dialog.
#pragma once

// String 101: the About item of the system menu. The dialog adds its menu items only when
// this string is not empty.
inline constexpr int kIdsAboutBox = 101;
inline constexpr const char* kStringAboutBox = "&About Vardex/Vorlan Register Tool...";

// Text of string id; empty for an id the table does not hold.
inline const char* LoadStringResource(int id) {
    return id == kIdsAboutBox ? kStringAboutBox : "";
}
