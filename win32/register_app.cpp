#include "win32/register_app.h"

// The platform's headers after windows.h, which they build on.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <vector>

#include "registers/register_window.h"
#include "registers/wide_text_win32.h"
#include "win32/register_dlg.h"

namespace {

constexpr const char* kProgramName = "vardex-regtool";

// The fatal box has a fixed text; the reason goes to standard error, where there is one.
void PrintReason(const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, reason.c_str());
    std::fflush(stderr);
}

std::vector<std::string> Arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(Utf8FromWide(argv[i]));
    }
    LocalFree(argv);
    return arguments;
}

// An argument as the command prompt takes it: in double quotes when it holds a blank or a
// quote, with inner quotes doubled.
std::string CommandWord(const std::string& text) {
    if (!text.empty() && text.find_first_of(" \t\"") == std::string::npos) {
        return text;
    }
    std::string word = "\"";
    for (char c : text) {
        word += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return word + "\"";
}

// The next command for a register window that did not open: it finds out why.
void PrintCheckPointer(const std::string& checkArguments) {
    std::fprintf(stderr, "%s: to see why and what to do, run: vardex-regs check%s\n", kProgramName,
                 checkArguments.c_str());
    std::fflush(stderr);
}

}  // namespace

int CRegisterApp::InitInstance() {
    // The platform draws the controls' three-dimensional look itself; the tooltips need the
    // common controls registered.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    CRegisterDlg::WindowOpener opener;
    if (m_devicePath.empty()) {
        opener = [] {
            std::string reason;
            volatile std::uint8_t* base = OpenRegisterWindowFrom(DefaultRegisterNodes(), &reason);
            if (base == nullptr) {
                PrintReason(reason);
                PrintCheckPointer("");
            }
            return base;
        };
    } else {
        opener = [path = m_devicePath] {
            std::string reason;
            volatile std::uint8_t* base = OpenRegisterWindowAt(path, &reason);
            if (base == nullptr) {
                PrintReason(reason);
                PrintCheckPointer(" --device " + CommandWord(path));
            }
            return base;
        };
    }
    CRegisterDlg dlg(opener);
    dlg.DoModal();
    return g_pRegBase == nullptr ? kExitNoRegisterWindow : 0;
}

int RunRegisterTool() {
    const ParsedCommandLine parsed = ParseCommandLine(Arguments());
    // A program without a console: what a console program would print comes in a box.
    switch (parsed.action) {
        case ParsedCommandLine::Action::kHelp:
        case ParsedCommandLine::Action::kVersion:
            MessageBoxW(nullptr, WideFromUtf8(parsed.text).c_str(), L"vardex-regtool",
                        MB_OK | MB_ICONINFORMATION);
            return 0;
        case ParsedCommandLine::Action::kError:
            MessageBoxW(nullptr, WideFromUtf8(parsed.text).c_str(), L"vardex-regtool",
                        MB_OK | MB_ICONHAND);
            return kExitUsage;
        case ParsedCommandLine::Action::kRun:
            break;
    }
    CRegisterApp app(parsed.devicePath);
    return app.InitInstance();
}
