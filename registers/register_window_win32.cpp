// Windows backend of the register window: the chip's driver maps the register block into
// this process and hands back its address through control code 2. The address is 32 bits
// wide, so this backend belongs to a 32-bit build only.
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "registers/register_window.h"

static_assert(sizeof(void*) == 4, "the driver returns a 32-bit address: build for 32 bits");

namespace {

constexpr DWORD kMapRegistersControlCode = 2;
constexpr std::array<std::string_view, 2> kDefaultNodes = {"\\\\.\\Kavendix", "\\\\.\\Oramel"};

void SetError(std::string* error, std::string_view node, std::string_view what) {
    if (error != nullptr) {
        *error = std::string(node) + ": " + std::string(what) + ": error " +
                 std::to_string(GetLastError());
    }
}

}  // namespace

std::span<const std::string_view> DefaultRegisterNodes() {
    return kDefaultNodes;
}

volatile std::uint8_t* OpenRegisterWindowFrom(std::span<const std::string_view> nodes,
                                              std::string* error) {
    if (error != nullptr) {
        *error = "no register device to try";
    }
    for (std::string_view node : nodes) {
        const std::string name(node);
        HANDLE device = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (device == INVALID_HANDLE_VALUE) {
            SetError(error, node, "cannot open");
            continue;
        }
        // The first device that opens decides; a failed call leaves the address 0.
        DWORD address = 0;
        DWORD returned = 0;
        if (!DeviceIoControl(device, kMapRegistersControlCode, nullptr, 0, &address, sizeof address,
                             &returned, nullptr)) {
            SetError(error, node, "the driver did not map the registers");
            address = 0;
        } else if (address == 0) {
            SetError(error, node, "the driver returned no address");
        }
        CloseHandle(device);
        return reinterpret_cast<volatile std::uint8_t*>(static_cast<std::uintptr_t>(address));
    }
    return nullptr;
}
