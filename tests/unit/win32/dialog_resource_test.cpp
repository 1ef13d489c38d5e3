// The dialog resources compiled into the program, read back from the binary template the
// dialog manager will build the window from, row by row against the template table: what
// reaches the platform is what the Qt dialog is built from. The window styles are spelled
// out here with the platform's own names, so a generator that dropped or added a bit (a
// field that scrolls, a control that is not visible) fails.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <string>
#include <vector>

#include "registers/wide_text_win32.h"
#include "templates/dialog_template.h"
#include "templates/string_table.h"
#include "win32/register_dlg.h"

namespace {

// A DLGTEMPLATEEX and its items, as far as the tests read them.
struct ResourceItem {
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    DialogUnitRect rect{};
    std::wstring windowClass;
    std::wstring text;
    int textOrdinal = -1;  // a resource number in place of a text (the icon)
};

struct ResourceDialog {
    DWORD style = 0;
    DWORD exStyle = 0;
    DialogUnitRect rect{};
    std::wstring caption;
    int pointSize = 0;
    std::wstring typeface;
    std::vector<ResourceItem> items;
};

class Reader {
  public:
    explicit Reader(const BYTE* data) : m_start(data), m_at(data) {}

    template <typename T>
    T Take() {
        T value;
        std::memcpy(&value, m_at, sizeof value);
        m_at += sizeof value;
        return value;
    }
    // A string or an ordinal (0xFFFF and a number); ordinal is -1 for a string.
    std::wstring TakeStringOrOrdinal(int* ordinal = nullptr) {
        if (ordinal != nullptr) {
            *ordinal = -1;
        }
        std::wstring text;
        const auto first = Take<WORD>();
        if (first == 0xFFFF) {
            const auto number = Take<WORD>();
            if (ordinal != nullptr) {
                *ordinal = number;
            }
            return text;
        }
        for (WORD c = first; c != 0; c = Take<WORD>()) {
            text.push_back(static_cast<wchar_t>(c));
        }
        return text;
    }
    void AlignToDword() {
        while ((m_at - m_start) % 4 != 0) {
            ++m_at;
        }
    }
    void Skip(std::size_t bytes) { m_at += bytes; }

  private:
    const BYTE* m_start;
    const BYTE* m_at;
};

// The predefined window classes by ordinal, as the resource compiler may write them.
std::wstring ClassName(const std::wstring& name, int ordinal) {
    switch (ordinal) {
        case 0x80:
            return L"button";
        case 0x81:
            return L"edit";
        case 0x82:
            return L"static";
        default:
            break;
    }
    std::wstring lower;
    for (wchar_t c : name) {
        lower.push_back(static_cast<wchar_t>(std::towlower(c)));
    }
    return lower;
}

ResourceDialog LoadDialogResource(int id) {
    HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));  // RT_DIALOG
    EXPECT_NE(info, nullptr) << "no dialog resource " << id;
    ResourceDialog dialog;
    if (info == nullptr) {
        return dialog;
    }
    Reader reader(static_cast<const BYTE*>(LockResource(LoadResource(nullptr, info))));
    EXPECT_EQ(reader.Take<WORD>(), 1);       // dlgVer
    EXPECT_EQ(reader.Take<WORD>(), 0xFFFF);  // signature of the extended form
    reader.Take<DWORD>();                    // help id
    dialog.exStyle = reader.Take<DWORD>();
    dialog.style = reader.Take<DWORD>();
    const WORD count = reader.Take<WORD>();
    dialog.rect.x = reader.Take<short>();
    dialog.rect.y = reader.Take<short>();
    dialog.rect.w = reader.Take<short>();
    dialog.rect.h = reader.Take<short>();
    EXPECT_TRUE(reader.TakeStringOrOrdinal().empty());  // no menu
    EXPECT_TRUE(reader.TakeStringOrOrdinal().empty());  // the dialog manager's own class
    dialog.caption = reader.TakeStringOrOrdinal();
    if ((dialog.style & DS_SETFONT) != 0) {
        dialog.pointSize = reader.Take<WORD>();
        reader.Take<WORD>();  // weight
        reader.Take<BYTE>();  // italic
        reader.Take<BYTE>();  // character set
        dialog.typeface = reader.TakeStringOrOrdinal();
    }
    for (WORD i = 0; i < count; ++i) {
        reader.AlignToDword();
        ResourceItem item;
        reader.Take<DWORD>();  // help id
        item.exStyle = reader.Take<DWORD>();
        item.style = reader.Take<DWORD>();
        item.rect.x = reader.Take<short>();
        item.rect.y = reader.Take<short>();
        item.rect.w = reader.Take<short>();
        item.rect.h = reader.Take<short>();
        item.id = static_cast<int>(reader.Take<DWORD>());
        int classOrdinal = -1;
        const std::wstring className = reader.TakeStringOrOrdinal(&classOrdinal);
        item.windowClass = ClassName(className, classOrdinal);
        item.text = reader.TakeStringOrOrdinal(&item.textOrdinal);
        reader.Skip(reader.Take<WORD>());  // creation data
        dialog.items.push_back(item);
    }
    return dialog;
}

std::wstring Wide(const char* text) {
    return WideFromUtf8(text);
}

// The class and the full window style the platform must see for a row of the table.
struct ExpectedControl {
    const wchar_t* windowClass;
    DWORD style;
};

ExpectedControl Expected(const ControlTemplate& row) {
    const DWORD common = WS_CHILD | WS_VISIBLE | row.style;
    switch (row.kind) {
        case ControlKind::kEdit:
            // Left-aligned, and no ES_AUTOHSCROLL: the field holds what fits its width.
            return {L"edit", common | ES_LEFT};
        case ControlKind::kPushButton:
            return {L"button", common | BS_PUSHBUTTON};
        case ControlKind::kAutoCheckBox:
            return {L"button", common | BS_AUTOCHECKBOX};
        case ControlKind::kStatic:
            return {L"static", common | SS_LEFT};
        case ControlKind::kIcon:
            return {L"static", common | SS_ICON};
        case ControlKind::kGroupBox:
            return {L"button", common | BS_GROUPBOX};
    }
    return {L"", 0};
}

class DialogResourceTest : public ::testing::TestWithParam<const DialogTemplate*> {};

TEST_P(DialogResourceTest, HeaderIsTheTemplates) {
    const DialogTemplate& table = *GetParam();
    const ResourceDialog dialog = LoadDialogResource(table.id);
    EXPECT_EQ(dialog.style, table.style);
    EXPECT_EQ(dialog.exStyle, table.exStyle);
    EXPECT_EQ(dialog.rect, (DialogUnitRect{0, 0, table.width, table.height}));
    EXPECT_EQ(dialog.caption, Wide(table.caption));
    EXPECT_EQ(dialog.typeface, Wide(table.fontFamily));
    EXPECT_EQ(dialog.pointSize, table.fontPointSize);
}

// The resource's order is the tab order and the creation order: the table's.
TEST_P(DialogResourceTest, ControlsAreTheTablesRowByRow) {
    const DialogTemplate& table = *GetParam();
    const ResourceDialog dialog = LoadDialogResource(table.id);
    ASSERT_EQ(dialog.items.size(), table.controls.size());
    for (std::size_t i = 0; i < dialog.items.size(); ++i) {
        const ControlTemplate& row = table.controls[i];
        const ResourceItem& item = dialog.items[i];
        const ExpectedControl expected = Expected(row);
        SCOPED_TRACE(::testing::Message() << "row " << i << ", id " << row.id);
        EXPECT_EQ(item.id, row.id);
        EXPECT_EQ(item.windowClass, expected.windowClass);
        EXPECT_EQ(item.style, expected.style) << std::hex << item.style << " " << expected.style;
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(item.rect, row.rect);
        if (row.kind == ControlKind::kIcon) {
            EXPECT_EQ(item.textOrdinal, kApplicationIconId);
        } else {
            EXPECT_EQ(item.text, Wide(row.text));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Templates, DialogResourceTest,
                         ::testing::Values(&RegisterDialogTemplate(), &AboutBoxTemplate()),
                         [](const ::testing::TestParamInfo<const DialogTemplate*>& info) {
                             return info.param->id == kRegisterDialogId ? "RegisterDialog"
                                                                        : "AboutBox";
                         });

TEST(ApplicationResources, StringTableHoldsTheAboutItem) {
    char text[256] = "";
    ASSERT_GT(LoadStringA(GetModuleHandleA(nullptr), kIdsAboutBox, text, sizeof text), 0);
    EXPECT_STREQ(text, kStringAboutBox);
}

TEST(ApplicationResources, IconHasBothSizes) {
    for (int size : {32, 16}) {
        HANDLE icon = LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kApplicationIconId),
                                 IMAGE_ICON, size, size, 0);
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
        BITMAP bitmap{};
        GetObjectA(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(static_cast<HICON>(icon));
    }
}

// The program declares itself aware of the system's DPI, so Windows lets the dialog lay itself
// out with its font at that DPI instead of stretching it as a bitmap. Read by the platform's
// own manifest reader from the process's activation context, which the same resources give.
TEST(ApplicationResources, ManifestDeclaresAwarenessOfTheSystemsDpi) {
    wchar_t value[32] = L"";
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxSettingsW(0, nullptr,
                                     L"http://schemas.microsoft.com/SMI/2005/WindowsSettings",
                                     L"dpiAware", value, std::size(value), &written))
        << "no dpiAware setting in the manifest (error " << GetLastError() << ")";
    EXPECT_STREQ(value, L"true");
}

}  // namespace
