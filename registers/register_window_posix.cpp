// Linux backend of the register window: the driver's mapping call is an mmap of the device
// node (or of any file that stands in for it, such as a PCI resource file or the simulated
// chip's register block).
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "registers/register_node_posix.h"
#include "registers/register_window.h"

namespace {

void SetError(std::string* error, std::string_view path, std::string_view what, int err) {
    if (error != nullptr) {
        *error = std::string(path) + ": " + std::string(what) + ": " + std::strerror(err);
    }
}

// A page file with holes (made by truncate, or grown by seeking) faults with SIGBUS on the
// first store when its file system is full, so its blocks are allocated before it is
// mapped. 0, or the errno of why they cannot be. A PCI resource file is the chip itself and
// is left alone; fallocate(2) rather than posix_fallocate, whose fallback writes a byte into
// every block of a file system that cannot allocate ahead.
int AllocatePage(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) == 0 && fs.f_type == SYSFS_MAGIC) {
        return 0;
    }
    if (::fallocate(fd, 0, 0, static_cast<off_t>(kRegisterWindowSize)) == 0) {
        return 0;
    }
    const int err = errno;
    if (err != EOPNOTSUPP && err != ENOSYS) {
        return err;
    }
    // Without allocation ahead, a page that has no hole is as safe as one allocated.
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
    return hole < 0 || hole >= static_cast<off_t>(kRegisterWindowSize) ? 0 : err;
}

// Maps one page of an open descriptor; the caller closes it.
volatile std::uint8_t* MapPage(int fd, std::string_view path, std::string* error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        SetError(error, path, "cannot examine", errno);
        return nullptr;
    }
    // mem, null, zero, full, random, port, kmsg...: each opens and some even map, so every
    // command would seem to work on a chip that is not there.
    if (IsKernelMemoryDevice(st)) {
        if (error != nullptr) {
            *error = std::string(path) + ": is one of the kernel's memory devices (character " +
                     "device " + std::to_string(::major(st.st_rdev)) + ":" +
                     std::to_string(::minor(st.st_rdev)) +
                     "); offset 0 of it is never a chip's register block";
        }
        return nullptr;
    }
    if (S_ISREG(st.st_mode)) {
        // Touching a mapped page beyond the end of a regular file raises SIGBUS.
        if (st.st_size < static_cast<off_t>(kRegisterWindowSize)) {
            SetError(error, path, "file is shorter than one register page", EINVAL);
            return nullptr;
        }
        if (const int err = AllocatePage(fd); err != 0) {
            SetError(error, path, "cannot allocate the blocks of the register page", err);
            return nullptr;
        }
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

bool IsKernelMemoryDevice(const struct stat& st) {
    constexpr unsigned kMemoryDevicesMajor = 1;
    return S_ISCHR(st.st_mode) && ::major(st.st_rdev) == kMemoryDevicesMajor;
}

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
