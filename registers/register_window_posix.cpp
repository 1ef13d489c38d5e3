// Linux backend of the register window: the driver's mapping call is an mmap of the device
// node (or of any file that stands in for it, such as a PCI resource file or the simulated
// chip's register block).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "registers/register_window.h"

namespace {

void SetError(std::string* error, std::string_view path, std::string_view what, int err) {
    if (error != nullptr) {
        *error = std::string(path) + ": " + std::string(what) + ": " + std::strerror(err);
    }
}

// Maps one page of an open descriptor; the caller closes it.
volatile std::uint8_t* MapPage(int fd, std::string_view path, std::string* error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        SetError(error, path, "cannot examine", errno);
        return nullptr;
    }
    // Touching a mapped page beyond the end of a regular file raises SIGBUS.
    if (S_ISREG(st.st_mode) && st.st_size < static_cast<off_t>(kRegisterWindowSize)) {
        SetError(error, path, "file is shorter than one register page", EINVAL);
        return nullptr;
    }
    void* page = ::mmap(nullptr, kRegisterWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) {
        SetError(error, path, "cannot map the register page", errno);
        return nullptr;
    }
    return static_cast<volatile std::uint8_t*>(page);
}

constexpr std::array<std::string_view, 2> kDefaultNodes = {"/dev/kavendix", "/dev/oramel"};

}  // namespace

std::span<const std::string_view> DefaultRegisterNodes() {
    return kDefaultNodes;
}

volatile std::uint8_t* OpenRegisterWindowFrom(std::span<const std::string_view> nodes,
                                              std::string* error) {
    // Why each node failed to open, so the reason names all that were tried.
    std::string reasons;
    for (std::string_view node : nodes) {
        const std::string path(node);
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            std::string reason;
            SetError(&reason, node, "cannot open", errno);
            reasons += (reasons.empty() ? "" : "; ") + reason;
            continue;
        }
        // The first node that opens decides: a map failure is final, as a failed driver call
        // is, and the mapping outlives the descriptor.
        volatile std::uint8_t* base = MapPage(fd, node, error);
        ::close(fd);
        return base;
    }
    if (error != nullptr) {
        *error = reasons.empty() ? "no register device node to try" : reasons;
    }
    return nullptr;
}
