#include "win32/register_app.h"

// The platform's headers after windows.h, which they build on.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on
// The platform's macro would rename the hosts' MessageBox service in the core's headers below.
#undef MessageBox

#include <cstdio>
#include <vector>

#include "registers/register_window.h"
#include "registers/wide_text_win32.h"
#include "remote/remote_dialog.h"
#include "session/dialog_journal.h"
#include "win32/register_dlg.h"

namespace {

// The fatal box has a fixed text; the reason goes to standard error, where there is one.
void PrintReport(const std::string& report) {
    std::fputs(report.c_str(), stderr);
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

}  // namespace

int CRegisterApp::InitInstance() {
    // The platform draws the controls' three-dimensional look itself; the tooltips need the
    // common controls registered.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    // Declared before the dialog: its link ends after the dialog's last store.
    remote::RemoteDialogChip remoteChip;
    CRegisterDlg dlg([this, &remoteChip] {
        std::string report;
        volatile std::uint8_t* base = remote::OpenDialogWindow(m_options, remoteChip, &report);
        if (base == nullptr) {
            PrintReport(report);
        }
        return base;
    });
    remoteChip.Attach(dlg.Session());
    const DialogJournal journal(dlg.Session(), m_options);
    dlg.DoModal();
    return DialogRunExitStatus();
}

int RunRegisterTool() {
    const ParsedCommandLine parsed = ParseCommandLine(Arguments());
    // A program without a console: what a console program would print comes in a box.
    switch (parsed.action) {
        case ParsedCommandLine::Action::kHelp:
        case ParsedCommandLine::Action::kVersion:
            MessageBoxW(nullptr, WideFromUtf8(parsed.text).c_str(), L"vardex-regtool",
                        MB_OK | MB_ICONINFORMATION);
            return ExitStatusOf(parsed.action);
        case ParsedCommandLine::Action::kError:
            MessageBoxW(nullptr, WideFromUtf8(parsed.text).c_str(), L"vardex-regtool",
                        MB_OK | MB_ICONHAND);
            return ExitStatusOf(parsed.action);
        case ParsedCommandLine::Action::kRun:
            break;
    }
    CRegisterApp app(parsed.options);
    return app.InitInstance();
}
