// Reads a running dialog from outside, the way a test needs it under Wine: the texts of its
// controls (WM_GETTEXT), the control that has the keyboard focus, and the controls' screen
// rectangles. A console program, run in the same Wine prefix as the dialog.
//   dialog_probe texts TITLE   one line per control: id, class, text (tab-separated)
//   dialog_probe focus TITLE   the id of the control with the focus, 0 for none
//   dialog_probe rects TITLE   one line per control: id, left, top, width, height
//   dialog_probe tooltip -     the text of the tooltip on screen, nothing when none is
//   dialog_probe first TITLE   one line per edit control: id, and the x of its first
//                              character in the control (negative when scrolled out of view)
// Exit status 1 when no window has the title.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
}

// The arguments as the system holds them: argv would be in the code page, which has no room
// for most of the characters a title may hold.
std::vector<std::wstring> WideArguments() {
    std::vector<std::wstring> arguments;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; argv != nullptr && i < count; ++i) {
        arguments.emplace_back(argv[i]);
    }
    LocalFree(argv);
    return arguments;
}

std::vector<HWND> Children(HWND window) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

std::wstring TextOf(HWND window) {
    wchar_t text[512] = L"";
    DWORD_PTR copied = 0;
    // A hung dialog must not hang the test as well.
    SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, &copied);
    return text;
}

}  // namespace

int main() {
    const std::vector<std::wstring> arguments = WideArguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: dialog_probe texts|focus|rects|tooltip|first TITLE\n");
        return 2;
    }
    const std::string command = Utf8(arguments[1]);
    if (command == "tooltip") {
        for (HWND tip = FindWindowExW(nullptr, nullptr, L"tooltips_class32", nullptr);
             tip != nullptr; tip = FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr)) {
            if (IsWindowVisible(tip)) {
                std::printf("%s\n", Utf8(TextOf(tip)).c_str());
            }
        }
        return 0;
    }
    HWND window = FindWindowW(nullptr, arguments[2].c_str());
    if (window == nullptr) {
        std::fprintf(stderr, "dialog_probe: no window \"%s\"\n", Utf8(arguments[2]).c_str());
        return 1;
    }
    if (command == "focus") {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        const DWORD thread = GetWindowThreadProcessId(window, nullptr);
        int id = 0;
        if (GetGUIThreadInfo(thread, &info) && info.hwndFocus != nullptr &&
            GetParent(info.hwndFocus) == window) {
            id = GetDlgCtrlID(info.hwndFocus);
        }
        std::printf("%d\n", id);
        return 0;
    }
    for (HWND child : Children(window)) {
        const int id = GetDlgCtrlID(child);
        if (command == "texts") {
            wchar_t className[64] = L"";
            GetClassNameW(child, className, 64);
            std::printf("%d\t%s\t%s\n", id, Utf8(className).c_str(), Utf8(TextOf(child)).c_str());
        } else if (command == "first") {
            wchar_t className[64] = L"";
            GetClassNameW(child, className, 64);
            if (lstrcmpiW(className, L"Edit") == 0) {
                const LRESULT position = SendMessageW(child, EM_POSFROMCHAR, 0, 0);
                std::printf("%d\t%d\n", id, static_cast<short>(LOWORD(position)));
            }
        } else if (command == "rects") {
            RECT rect;
            GetWindowRect(child, &rect);
            std::printf("%d\t%ld\t%ld\t%ld\t%ld\n", id, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top);
        } else {
            std::fprintf(stderr, "dialog_probe: unknown command %s\n", command.c_str());
            return 2;
        }
    }
    return 0;
}
