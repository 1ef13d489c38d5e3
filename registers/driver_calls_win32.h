// The three platform calls through which the chip's driver hands out the register window,
// as a table, so that tests can stand in for a driver that is not there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct DriverCalls {
    // Wide, as every name the program hands the platform.
    HANDLE(WINAPI* createFile)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI* deviceIoControl)
    (HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* closeHandle)(HANDLE);
};

// The platform's own calls.
const DriverCalls& PlatformDriverCalls();

// The control code that asks the driver for the address of the mapped register block.
inline constexpr DWORD kMapRegistersControlCode = 2;

// Opens the devices in order; the first that opens is asked for the register block's address
// with control code 2 and closed, and no later device is tried, whatever the call gave. Null
// when no device opens, when the call fails, or when the driver left the address 0; error
// (when given) then receives the reason.
volatile std::uint8_t* OpenDriverWindow(const DriverCalls& calls,
                                        std::span<const std::string_view> devices,
                                        std::string* error = nullptr);

// The system's text for an error code in UTF-8, without the line end FormatMessageW adds.
std::string SystemErrorText(DWORD code);
