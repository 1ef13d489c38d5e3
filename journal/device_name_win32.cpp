#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "journal/device_name.h"
#include "registers/register_window.h"
#include "registers/wide_text_win32.h"

namespace journal {

namespace fs = std::filesystem;

std::string StableDeviceName(std::string_view path) {
    // A name in the device namespace is the driver's, and names the chip it serves.
    if (path.starts_with("\\\\.\\")) {
        return "driver:" + std::string(path);
    }
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(fs::path(std::string(path)), ec);
    const HANDLE file =
        ::CreateFileW(WidePath(ec ? fs::path(std::string(path)) : canonical).c_str(),
                      FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (ec || file == INVALID_HANDLE_VALUE) {
        return std::string(path);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL known = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    if (!known) {
        return "file:" + canonical.string();
    }
    char index[32];
    std::snprintf(index, sizeof index, "%08lx%08lx",
                  static_cast<unsigned long>(info.nFileIndexHigh),
                  static_cast<unsigned long>(info.nFileIndexLow));
    return "file:" + canonical.string() + " index " + index;
}

std::string DefaultDeviceName() {
    const auto devices = DefaultRegisterNodes();
    return devices.empty() ? std::string() : StableDeviceName(devices.front());
}

}  // namespace journal
