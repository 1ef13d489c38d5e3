// Writes the resources of the Windows program that the Qt dialog shares with it, from the same
// tables: templates 102 and 100, the string table and the application icon, so the two front
// ends cannot drift apart. Runs on the build machine: make_dialog_rc OUTPUT.rc ICON.ico
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "templates/dialog_template.h"
#include "templates/string_table.h"

namespace {

// Icon resource of the application, shown by the About box.
constexpr int kApplicationIconId = 128;

struct StyleName {
    std::uint32_t bit;
    const char* name;
};

// Names the resource compiler knows, most significant first, so the scripts read like the
// templates they stand for.
constexpr StyleName kDialogStyles[] = {
    {kWsPopup,       "WS_POPUP"      },
    {kWsVisible,     "WS_VISIBLE"    },
    {kWsCaption,     "WS_CAPTION"    },
    {kWsSysMenu,     "WS_SYSMENU"    },
    {kWsMinimizeBox, "WS_MINIMIZEBOX"},
    {kDsModalFrame,  "DS_MODALFRAME" },
    {kDsSetFont,     "DS_SETFONT"    },
};
constexpr StyleName kDialogExStyles[] = {
    {kWsExAppWindow, "WS_EX_APPWINDOW"}
};
constexpr StyleName kControlStyles[] = {
    {kWsBorder,        "WS_BORDER"       },
    {kWsGroup,         "WS_GROUP"        },
    {kWsTabStop,       "WS_TABSTOP"      },
    {kEsReadOnly,      "ES_READONLY"     },
    {kEsUpperCase,     "ES_UPPERCASE"    },
    {kSsNoPrefix,      "SS_NOPREFIX"     },
    {kBsDefPushButton, "BS_DEFPUSHBUTTON"},
};

// "A | B | C" for the bits of value, starting with what the control's kind implies; any bit
// without a name is written as a number so that nothing is lost.
std::string StyleText(std::uint32_t value, std::span<const StyleName> names,
                      std::vector<std::string> words = {}) {
    for (const StyleName& style : names) {
        if ((value & style.bit) == style.bit) {
            words.emplace_back(style.name);
            value &= ~style.bit;
        }
    }
    if (value != 0) {
        char number[16];
        std::snprintf(number, sizeof number, "0x%X", static_cast<unsigned>(value));
        words.emplace_back(number);
    }
    if (words.empty()) {
        return "0";
    }
    std::string text = words.front();
    for (std::size_t i = 1; i < words.size(); ++i) {
        text += " | " + words[i];
    }
    return text;
}

// The text as a resource-compiler string: quotes doubled, backslashes kept as they are.
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// Window class and the style the kind implies. The resource compiler adds WS_CHILD and
// WS_VISIBLE to every control on its own.
std::pair<const char*, const char*> ClassOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::kEdit:
            // Left-aligned and without ES_AUTOHSCROLL: the field holds what fits its width.
            return {"Edit", "ES_LEFT"};
        case ControlKind::kPushButton:
            return {"Button", "BS_PUSHBUTTON"};
        case ControlKind::kAutoCheckBox:
            return {"Button", "BS_AUTOCHECKBOX"};
        case ControlKind::kStatic:
            return {"Static", "SS_LEFT"};
        case ControlKind::kIcon:
            return {"Static", "SS_ICON"};
        case ControlKind::kGroupBox:
            return {"Button", "BS_GROUPBOX"};
    }
    return {"Static", "SS_LEFT"};
}

void WriteDialog(std::FILE* out, const DialogTemplate& dialog) {
    std::fprintf(out, "%d DIALOGEX 0, 0, %d, %d\n", dialog.id, dialog.width, dialog.height);
    std::fprintf(out, "STYLE %s\n", StyleText(dialog.style, kDialogStyles).c_str());
    std::fprintf(out, "EXSTYLE %s\n", StyleText(dialog.exStyle, kDialogExStyles).c_str());
    std::fprintf(out, "CAPTION %s\n", Quoted(dialog.caption).c_str());
    std::fprintf(out, "FONT %d, %s\n", dialog.fontPointSize, Quoted(dialog.fontFamily).c_str());
    std::fprintf(out, "BEGIN\n");
    for (const ControlTemplate& row : dialog.controls) {
        const auto [windowClass, kindStyle] = ClassOf(row.kind);
        const std::string style = StyleText(row.style, kControlStyles, {kindStyle});
        // An icon's text names its icon resource by number.
        const std::string text =
            row.kind == ControlKind::kIcon ? std::to_string(kApplicationIconId) : Quoted(row.text);
        std::fprintf(out, "    CONTROL %s, %d, %s, %s, %d, %d, %d, %d\n", text.c_str(), row.id,
                     Quoted(windowClass).c_str(), style.c_str(), row.rect.x, row.rect.y, row.rect.w,
                     row.rect.h);
    }
    std::fprintf(out, "END\n\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_dialog_rc OUTPUT.rc ICON.ico\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "// Written by make_dialog_rc from the dialog template table; edit the table.\n"
                 "#include <windows.h>\n\n");
    std::fprintf(out, "%d ICON %s\n\n", kApplicationIconId, Quoted(argv[2]).c_str());
    std::fprintf(out, "STRINGTABLE\nBEGIN\n    %d, %s\nEND\n\n", kIdsAboutBox,
                 Quoted(kStringAboutBox).c_str());
    WriteDialog(out, RegisterDialogTemplate());
    WriteDialog(out, AboutBoxTemplate());
    const bool written = std::ferror(out) == 0;
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
