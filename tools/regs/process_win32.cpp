// The console's control events stand in for the signals: Ctrl+C, Ctrl+Break and closing the
// console set an event that cuts the wait short.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>

#include "registers/wide_text_win32.h"
#include "tools/regs/process.h"

namespace regs_process {

namespace {

HANDLE g_stopEvent = nullptr;

BOOL WINAPI RequestStop(DWORD) {
    SetEvent(g_stopEvent);
    // Handled: the program ends on its own once watch has seen the request.
    return TRUE;
}

}  // namespace

// argv holds the arguments in the ANSI code page, which cannot spell every file name; the
// wide command line can.
std::vector<std::string> Arguments(int /*argc*/, char** /*argv*/) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        args.push_back(Utf8FromWide(wide[i]));
    }
    LocalFree(wide);
    return args;
}

void InstallStopHandlers() {
    g_stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(RequestStop, TRUE);
}

bool Wait(unsigned ms) {
    if (g_stopEvent == nullptr) {
        Sleep(ms);
        return true;
    }
    return WaitForSingleObject(g_stopEvent, ms) == WAIT_TIMEOUT;
}

std::string TimeOfDay() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[64];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", now.wHour, now.wMinute, now.wSecond,
                  now.wMilliseconds);
    return text;
}

}  // namespace regs_process
