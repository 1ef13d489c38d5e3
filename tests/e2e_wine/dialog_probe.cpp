// Reads a running dialog from outside, the way a test needs it under Wine: the texts of its
// controls (WM_GETTEXT), the control that has the keyboard focus, and the controls' screen
// rectangles. A console program, run in the same Wine prefix as the dialog.
//   dialog_probe texts TITLE   one line per control: id, class, text (tab-separated)
//   dialog_probe focus TITLE   the id of the control with the focus, 0 for none
//   dialog_probe rects TITLE   one line per control: id, left, top, width, height
//   dialog_probe tooltip -     the text of the tooltip on screen, nothing when none is
//   dialog_probe first TITLE   one line per edit control: id, and the x of its first
//                              character in the control (negative when scrolled out of view)
//   dialog_probe layout TITLE FACE POINTS
//                              the dialog's font (FACE at POINTS) as the dialog manager makes
//                              it at the screen's DPI: "units", its base units x and y and the
//                              DPI; then one line per control: id, class, its rectangle in the
//                              dialog's client area (x, y, width, height), and for a control
//                              with a text that must show whole the room for it and what it
//                              needs (width, height; "-" when there is none)
//   dialog_probe console PROGRAM [ARGS...]
//                              runs PROGRAM in a console of the probe's own and prints what
//                              the console shows once it has ended, row by row, and its exit
//                              status last ("status N"); needs a display under Wine
// The probe declares itself DPI-aware, so it sees the pixels the user sees at any DPI.
// Exit status 1 when no window has the title.
#include <windows.h>

#include <algorithm>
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

// The dialog's font as DS_SETFONT makes it: POINTS at the screen's DPI. A font handle of the
// dialog's own is no use in another process.
HFONT DialogFont(const std::wstring& face, int points, int dpi) {
    return CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face.c_str());
}

// Base units as the dialog manager takes them from its font: the average width of the 52
// letters, rounded, and the height of a character.
SIZE BaseUnits(HDC dc) {
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent{};
    GetTextExtentPoint32W(dc, kLetters, 52, &extent);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    return {(extent.cx / 26 + 1) / 2, metrics.tmHeight};
}

// Room for the text inside a control and what the text needs in the dialog's font. A check
// box loses its box (as wide as a menu check mark) and the gap after it; a push button, a
// static and a group box's caption must show their text whole. Edits scroll, so they have
// no such need.
bool MeasureFit(HDC dc, HWND control, const std::wstring& className, const std::wstring& text,
                SIZE& room, SIZE& need) {
    if (text.empty()) {
        return false;
    }
    RECT client;
    GetClientRect(control, &client);
    room = {client.right - client.left, client.bottom - client.top};
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    UINT format = DT_SINGLELINE;
    if (lstrcmpiW(className.c_str(), L"Button") == 0) {
        const LONG type = style & BS_TYPEMASK;
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
            room.cx -= GetSystemMetrics(SM_CXMENUCHECK) + metrics.tmAveCharWidth / 2;
        } else if (type == BS_GROUPBOX) {
            // The caption starts about a character in from the frame's left end; it may run
            // across the right end and is cut only at the control's edge.
            room.cx -= metrics.tmAveCharWidth;
            room.cy = metrics.tmHeight;
        } else {
            // The push button's edges and focus frame.
            room.cx -= 2 * GetSystemMetrics(SM_CXEDGE) + 2;
        }
    } else if (lstrcmpiW(className.c_str(), L"Static") == 0) {
        if ((style & SS_TYPEMASK) == SS_ICON) {
            return false;
        }
        format = DT_WORDBREAK | DT_EXPANDTABS;
    } else {
        return false;
    }
    RECT needed{0, 0, format == DT_SINGLELINE ? 0 : room.cx, 0};
    DrawTextW(dc, text.c_str(), -1, &needed, DT_CALCRECT | format);
    need = {needed.right, needed.bottom};
    // A wrapped static still cuts a word wider than itself.
    for (std::size_t start = 0; format != DT_SINGLELINE && start < text.size();) {
        std::size_t end = text.find_first_of(L" \n", start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        RECT word{0, 0, 0, 0};
        DrawTextW(dc, text.c_str() + start, static_cast<int>(end - start), &word,
                  DT_CALCRECT | DT_SINGLELINE);
        need.cx = std::max(need.cx, word.right);
        start = end + 1;
    }
    return true;
}

// An argument as the C runtime splits the command line again: in quotes, with the
// backslashes before a quote doubled.
std::wstring CommandArgument(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
        } else {
            // Backslashes count double only before a quote, which is escaped itself.
            if (c == L'"') {
                quoted.append(backslashes + 1, L'\\');
            }
            backslashes = 0;
        }
        quoted.push_back(c);
    }
    quoted.append(backslashes, L'\\');
    return quoted + L"\"";
}

void Print(HANDLE out, const std::string& text) {
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int RunInConsole(const std::vector<std::wstring>& command) {
    // The probe's own output goes on to the caller; the console is for the program.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    FreeConsole();
    if (!AllocConsole()) {
        std::fprintf(stderr, "dialog_probe: no console (error %lu)\n", GetLastError());
        return 2;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    std::wstring line;
    for (const std::wstring& argument : command) {
        line += (line.empty() ? L"" : L" ") + CommandArgument(argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "dialog_probe: cannot start the program (error %lu)\n",
                     GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen, &info);
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring text(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, text.data(), static_cast<DWORD>(text.size()),
                                    COORD{0, row}, &read);
        text.resize(read);
        text.erase(text.find_last_not_of(L' ') + 1);
        Print(out, Utf8(text) + "\n");
    }
    Print(out, "status " + std::to_string(status) + "\n");
    return 0;
}

int PrintLayout(HWND window, const std::wstring& face, int points) {
    HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    HFONT font = DialogFont(face, points, dpi);
    HGDIOBJ old = SelectObject(dc, font);
    const SIZE units = BaseUnits(dc);
    std::printf("units\t%ld\t%ld\t%d\n", units.cx, units.cy, dpi);
    for (HWND child : Children(window)) {
        wchar_t className[64] = L"";
        GetClassNameW(child, className, 64);
        RECT rect;
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
        std::printf("%d\t%s\t%ld\t%ld\t%ld\t%ld", GetDlgCtrlID(child), Utf8(className).c_str(),
                    rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        SIZE room{};
        SIZE need{};
        if (MeasureFit(dc, child, className, TextOf(child), room, need)) {
            std::printf("\t%ld\t%ld\t%ld\t%ld\n", room.cx, room.cy, need.cx, need.cy);
        } else {
            std::printf("\t-\t-\t-\t-\n");
        }
    }
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(window, dc);
    return 0;
}

}  // namespace

int main() {
    // Device pixels at any DPI, as the dialog itself sees them when it is DPI-aware.
    SetProcessDPIAware();
    const std::vector<std::wstring> arguments = WideArguments();
    if (arguments.size() >= 3 && arguments[1] == L"console") {
        return RunInConsole(std::vector<std::wstring>(arguments.begin() + 2, arguments.end()));
    }
    if (arguments.size() != 3 && !(arguments.size() == 5 && arguments[1] == L"layout")) {
        std::fprintf(stderr,
                     "usage: dialog_probe texts|focus|rects|tooltip|first TITLE\n"
                     "       dialog_probe layout TITLE FACE POINTS\n");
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
    if (command == "layout") {
        return PrintLayout(window, arguments[3], _wtoi(arguments[4].c_str()));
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
