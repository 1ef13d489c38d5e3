// Windows backend of the register window. A name in the device namespace (\\.\NAME) is the
// chip's driver: it maps the register block into this process and hands back its address
// through control code 2. Any other name is a file holding a register page (the simulated
// chip's, shared with a Linux-side simulator under Wine), mapped shared like the device
// node on Linux. The driver's address is 32 bits wide, so this backend is for 32-bit builds.
#include <array>
#include <cstdint>
#include <string>

#include "registers/driver_calls_win32.h"
#include "registers/register_window.h"
#include "registers/wide_text_win32.h"

static_assert(sizeof(void*) == 4, "the driver returns a 32-bit address: build for 32 bits");

namespace {

constexpr std::array<std::string_view, 2> kDefaultNodes = {"\\\\.\\Kavendix", "\\\\.\\Oramel"};

constexpr std::string_view kDeviceNamespace = "\\\\.\\";

std::string Reason(std::string_view name, std::string_view what, DWORD code) {
    return std::string(name) + ": " + std::string(what) + ": " + SystemErrorText(code);
}

void SetError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

// One name tried: whether it opened (then it decides, and no later name is tried) and the
// base it gave.
struct Attempt {
    bool opened = false;
    volatile std::uint8_t* base = nullptr;
};

// Maps one page of a file, shared and writable, so that another process's stores show. The
// file is never grown: a mapping longer than the file would extend it.
Attempt TryPageFile(const std::string& path, std::string* error) {
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetError(error, Reason(path, "cannot open", GetLastError()));
        return {};
    }
    volatile std::uint8_t* base = nullptr;
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK) {
        SetError(error,
                 Reason(path, "not a file that holds a register page", ERROR_INVALID_FUNCTION));
    } else if (!GetFileSizeEx(file, &size)) {
        SetError(error, Reason(path, "cannot examine", GetLastError()));
    } else if (size.QuadPart < static_cast<LONGLONG>(kRegisterWindowSize)) {
        SetError(error, Reason(path, "file is shorter than one register page", ERROR_HANDLE_EOF));
    } else if (HANDLE mapping =
                   CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(kRegisterWindowSize), nullptr);
               mapping == nullptr) {
        SetError(error, Reason(path, "cannot map the register page", GetLastError()));
    } else {
        void* view =
            MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kRegisterWindowSize);
        if (view == nullptr) {
            SetError(error, Reason(path, "cannot map the register page", GetLastError()));
        }
        base = static_cast<volatile std::uint8_t*>(view);
        // The view keeps the section and the file alive until the process ends.
        CloseHandle(mapping);
    }
    CloseHandle(file);
    return {true, base};
}

Attempt TryDriver(const DriverCalls& calls, const std::string& name, std::string* error) {
    HANDLE handle = calls.createFile(WideFromUtf8(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetError(error, Reason(name, "cannot open", GetLastError()));
        return {};
    }
    // A failed call leaves the address 0. The mapping the driver made outlives the handle.
    DWORD address = 0;
    DWORD returned = 0;
    if (!calls.deviceIoControl(handle, kMapRegistersControlCode, nullptr, 0, &address,
                               sizeof address, &returned, nullptr)) {
        SetError(error, Reason(name, "the driver did not map the registers", GetLastError()));
        address = 0;
    } else if (address == 0) {
        SetError(error, name + ": the driver returned no address");
    }
    calls.closeHandle(handle);
    return {true, reinterpret_cast<volatile std::uint8_t*>(static_cast<std::uintptr_t>(address))};
}

// Tries names in order until one opens; why each one before it did not open goes into error.
template <typename Try>
volatile std::uint8_t* FirstThatOpens(std::span<const std::string_view> names, Try attempt,
                                      std::string* error) {
    std::string reasons;
    for (std::string_view name : names) {
        std::string reason;
        const Attempt result = attempt(std::string(name), &reason);
        if (result.opened) {
            if (result.base == nullptr) {
                SetError(error, reason);
            }
            return result.base;
        }
        reasons += (reasons.empty() ? "" : "; ") + reason;
    }
    SetError(error, reasons.empty() ? "no register device to try" : reasons);
    return nullptr;
}

}  // namespace

std::string SystemErrorText(DWORD code) {
    // The wide text: the ANSI one would be in the code page, which the program would read as
    // UTF-8 when it shows the text.
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text =
        length != 0 ? Utf8FromWide(std::wstring_view(buffer, length)) : std::string();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(code) : text;
}

const DriverCalls& PlatformDriverCalls() {
    static const DriverCalls calls = {&CreateFileW, &DeviceIoControl, &CloseHandle};
    return calls;
}

volatile std::uint8_t* OpenDriverWindow(const DriverCalls& calls,
                                        std::span<const std::string_view> devices,
                                        std::string* error) {
    return FirstThatOpens(
        devices,
        [&calls](const std::string& name, std::string* reason) {
            return TryDriver(calls, name, reason);
        },
        error);
}

std::span<const std::string_view> DefaultRegisterNodes() {
    return kDefaultNodes;
}

volatile std::uint8_t* OpenRegisterWindowFrom(std::span<const std::string_view> nodes,
                                              std::string* error) {
    return FirstThatOpens(
        nodes,
        [](const std::string& name, std::string* reason) {
            return name.starts_with(kDeviceNamespace)
                       ? TryDriver(PlatformDriverCalls(), name, reason)
                       : TryPageFile(name, reason);
        },
        error);
}
