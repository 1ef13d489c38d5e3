// The console's control events stand in for the signals: Ctrl+C, Ctrl+Break and closing the
// console set an event that cuts the wait short.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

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

// A console's stream: UTF-8 in, UTF-16 out through WriteConsoleW, a line at a time. A
// character cut between two writes waits for its remaining bytes.
class ConsoleBuffer : public std::streambuf {
  public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        }
        pending_.push_back(traits_type::to_char_type(c));
        if (c == '\n' && !Write()) {
            return traits_type::eof();
        }
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending_.append(text, static_cast<std::size_t>(count));
        if (std::memchr(text, '\n', static_cast<std::size_t>(count)) != nullptr && !Write()) {
            return 0;
        }
        return count;
    }
    int sync() override { return Write() ? 0 : -1; }

  private:
    // Writes what is pending up to its last whole character.
    bool Write() {
        std::size_t end = pending_.size();
        std::size_t lead = end;
        while (lead > 0 && end - lead < 3 &&
               (static_cast<unsigned char>(pending_[lead - 1]) & 0xC0) == 0x80) {
            --lead;
        }
        if (lead > 0) {
            const auto first = static_cast<unsigned char>(pending_[lead - 1]);
            const std::size_t length = first >= 0xF0   ? 4
                                       : first >= 0xE0 ? 3
                                       : first >= 0xC0 ? 2
                                                       : 1;
            if (length > end - lead + 1) {
                end = lead - 1;
            }
        }
        const std::wstring wide = WideFromUtf8(std::string_view(pending_).substr(0, end));
        pending_.erase(0, end);
        for (std::size_t done = 0; done < wide.size();) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            DWORD written = 0;
            if (!WriteConsoleW(console_, wide.data() + done, chunk, &written, nullptr) ||
                written == 0) {
                return false;
            }
            done += written;
        }
        return true;
    }

    HANDLE console_;
    std::string pending_;
};

}  // namespace

void PrepareStandardStreams() {
    const struct {
        DWORD handle;
        std::ostream* stream;
    } streams[] = {
        {STD_OUTPUT_HANDLE, &std::cout},
        {STD_ERROR_HANDLE,  &std::cerr}
    };
    for (const auto& s : streams) {
        HANDLE handle = GetStdHandle(s.handle);
        DWORD mode = 0;
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
            // Never freed: the streams are flushed once more after main, past every static.
            s.stream->rdbuf(new ConsoleBuffer(handle));
        }
    }
}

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
