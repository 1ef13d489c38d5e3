// The ssh child on Windows: the system's ssh.exe (or VARDEX_SSH_COMMAND) with three anonymous
// pipes, looked at with PeekNamedPipe so that a wait is bounded without a thread of its own.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstring>

#include "registers/wide_text_win32.h"
#include "remote/child_link.h"
#include "remote/remote_server.h"

namespace remote {

namespace {

constexpr std::size_t kErrorTail = 4096;

// One argument as the C runtime's command-line parser will split it again: quoted when it
// holds a blank, a tab or a quote, each quote escaped, and backslashes doubled only where
// they precede a quote.
std::wstring QuoteArgument(const std::wstring& arg) {
    // Only blanks, tabs, line breaks and quotes force quoting, so C:\bin\ssh.exe passes unchanged.
    // An empty argument must be quoted too, as "", or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring quoted = L"\"";
    // Counts a run of backslashes not yet written, because how many to write depends on the
    // character that follows.
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // One backslash before a quote comes out as three and then the quote: two that read
            // back as the one, and one that escapes the quote.
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

// If the system has no text for the code, text stays null and the result is "error N". The
// trailing line break of system messages is cut so that the text can stand inside a longer one.
std::string SystemText(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = text != nullptr ? Utf8FromWide(text) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

// Nulls the handle after closing it, so closing twice is harmless and a null member means "not
// open" throughout the class.
void CloseOne(HANDLE& handle) {
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

class Win32ChildLink final : public ChildLink {
  public:
    ~Win32ChildLink() override { Stop(); }

    bool Start(const std::vector<std::string>& args, std::string& error) override {
        // Ends a former child first, so one object can be started again; the texts of the old run
        // are cleared only after that, since Stop writes to them.
        Stop();
        m_errorText.clear();
        m_exitText.clear();
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE childIn = nullptr;
        HANDLE childOut = nullptr;
        HANDLE childErr = nullptr;
        // The chain stops at the first failure. The handles not yet made are still null and
        // CloseOne passes over them.
        if (!CreatePipe(&childIn, &m_in, &inherit, 0) ||
            !CreatePipe(&m_out, &childOut, &inherit, 0) ||
            !CreatePipe(&m_err, &childErr, &inherit, 0)) {
            error = "cannot make the pipes for ssh: " + SystemText(GetLastError());
            for (HANDLE* h : {&childIn, &childOut, &childErr}) {
                CloseOne(*h);
            }
            Stop();
            return false;
        }
        // Only the child's ends are inherited.
        SetHandleInformation(m_in, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(m_out, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(m_err, HANDLE_FLAG_INHERIT, 0);
        std::wstring commandLine;
        for (const std::string& arg : args) {
            commandLine += (commandLine.empty() ? L"" : L" ") + QuoteArgument(WideFromUtf8(arg));
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childIn;
        startup.hStdOutput = childOut;
        startup.hStdError = childErr;
        PROCESS_INFORMATION process{};
        // No console window of its own for a program started from the dialog.
        const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                            CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
        // Taken at once, because closing the handles below may change the last error.
        const DWORD startError = GetLastError();
        // Our copies of the child's ends must go in either case: while one is open, the pipes
        // would not report as broken when the child exits, and Receive would not see the end.
        CloseOne(childIn);
        CloseOne(childOut);
        CloseOne(childErr);
        if (!started) {
            error = "cannot run " + args[0] + ": " + SystemText(startError);
            Stop();
            return false;
        }
        CloseHandle(process.hThread);
        m_process = process.hProcess;
        return true;
    }

    bool Send(std::string_view bytes) override {
        // WriteFile may take only part of the bytes, so the loop goes on with the rest. With m_in
        // closed the result is false unless there was nothing to send.
        while (!bytes.empty() && m_in != nullptr) {
            DWORD written = 0;
            if (!WriteFile(m_in, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                           nullptr)) {
                return false;
            }
            bytes.remove_prefix(written);
        }
        return bytes.empty();
    }

    // The pipe is looked at before the clock, so a timeout of 0 is a single look and data that is
    // already there is returned even after the deadline.
    Wait Receive(int timeoutMs, std::string& bytes) override {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_out != nullptr) {
            // Drained on each turn, since a child blocked on a full error pipe would stop sending
            // output as well.
            DrainErrors();
            DWORD available = 0;
            if (!PeekNamedPipe(m_out, nullptr, 0, nullptr, &available, nullptr)) {
                CloseOne(m_out);
                return Wait::kClosed;
            }
            if (available > 0) {
                char buffer[8192];
                DWORD got = 0;
                // Never asks for more than the peek found, so ReadFile does not block.
                const DWORD want = available < sizeof buffer ? available : sizeof buffer;
                if (!ReadFile(m_out, buffer, want, &got, nullptr) || got == 0) {
                    CloseOne(m_out);
                    return Wait::kClosed;
                }
                bytes.append(buffer, got);
                return Wait::kData;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return Wait::kTimeout;
            }
            Sleep(1);
        }
        return Wait::kClosed;
    }

    // Closing the input first gives the child an end of file and a second to leave by itself
    // before it is terminated. m_err is closed last, so that what the child wrote on its way out
    // is still collected. The two texts outlast Stop, and Reason can be asked afterwards.
    void Stop() override {
        CloseOne(m_in);
        CloseOne(m_out);
        if (m_process != nullptr) {
            if (WaitForSingleObject(m_process, 1000) != WAIT_OBJECT_0) {
                TerminateProcess(m_process, 1);
                WaitForSingleObject(m_process, 1000);
            }
            NoteExit();
        }
        DrainErrors();
        CloseOne(m_err);
    }

    std::string Reason() override {
        if (m_process != nullptr) {
            CloseOne(m_in);
            // A child still running after two seconds gives an empty reason, and m_process is kept
            // so that a later Stop can end it.
            if (WaitForSingleObject(m_process, 2000) != WAIT_OBJECT_0) {
                return "";
            }
            NoteExit();
        }
        DrainErrors();
        return ChildEndReason(m_errorText, m_exitText);
    }

  private:
    // Closes the process handle as well, so the exit code is noted once per child.
    void NoteExit() {
        DWORD code = 0;
        GetExitCodeProcess(m_process, &code);
        m_exitText = "exit status " + std::to_string(code);
        CloseOne(m_process);
    }

    void DrainErrors() {
        // Reads until nothing is waiting and never blocks, as the peek comes first.
        while (m_err != nullptr) {
            DWORD available = 0;
            if (!PeekNamedPipe(m_err, nullptr, 0, nullptr, &available, nullptr)) {
                CloseOne(m_err);
                return;
            }
            if (available == 0) {
                return;
            }
            char buffer[2048];
            DWORD got = 0;
            const DWORD want = available < sizeof buffer ? available : sizeof buffer;
            if (!ReadFile(m_err, buffer, want, &got, nullptr) || got == 0) {
                CloseOne(m_err);
                return;
            }
            m_errorText.append(buffer, got);
            // Keeps the end of the text, not its start: at 4300 bytes the first 204 are dropped.
            if (m_errorText.size() > kErrorTail) {
                m_errorText.erase(0, m_errorText.size() - kErrorTail);
            }
        }
    }

    HANDLE m_process = nullptr;
    HANDLE m_in = nullptr;
    HANDLE m_out = nullptr;
    HANDLE m_err = nullptr;
    std::string m_errorText;
    std::string m_exitText;
};

}  // namespace

std::unique_ptr<ChildLink> NewChildLink() {
    return std::make_unique<Win32ChildLink>();
}

void UseBinaryStandardStreams() {
    // In text mode the C runtime would turn each \n written into \r\n and take Ctrl-Z in the input
    // for its end.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace remote
