#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "journal/device_name.h"
#include "registers/register_window.h"

namespace journal {

namespace fs = std::filesystem;

std::string StableDeviceName(std::string_view path) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(fs::path(path), ec);
    struct stat info {};
    if (ec || ::stat(canonical.c_str(), &info) != 0) {
        return std::string(path);
    }
    if (S_ISREG(info.st_mode)) {
        const std::string file = canonical.filename().string();
        const std::string parent = canonical.parent_path().filename().string();
        if (file.starts_with("resource") && IsPciAddress(parent)) {
            return "pci:" + parent + (file == "resource0" ? "" : "/" + file);
        }
        return "file:" + canonical.string() + " inode " + std::to_string(info.st_ino);
    }
    if (S_ISCHR(info.st_mode)) {
        const fs::path device =
            fs::path("/sys/dev/char") /
            (std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev))) /
            "device";
        const fs::path function = fs::canonical(device, ec);
        if (!ec && IsPciAddress(function.filename().string())) {
            return "pci:" + function.filename().string();
        }
    }
    return "device:" + canonical.string();
}

std::string DefaultDeviceName() {
    const auto nodes = DefaultRegisterNodes();
    for (const std::string_view node : nodes) {
        if (::access(std::string(node).c_str(), R_OK | W_OK) == 0) {
            return StableDeviceName(node);
        }
    }
    return nodes.empty() ? std::string() : StableDeviceName(nodes.front());
}

}  // namespace journal
