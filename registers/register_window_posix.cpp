// Linux backend of the register window: the driver's mapping call is an mmap of the device
// node (or of any file that stands in for it, such as a PCI resource file or the simulated
// chip's register block).
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "registers/quoted_text.h"
#include "registers/register_node_posix.h"
#include "registers/register_window.h"

namespace {

void SetError(std::string* error, std::string_view path, std::string_view what, int err) {
    if (error != nullptr) {
        *error = ShownName(path) + ": " + std::string(what) + ": " + std::strerror(err);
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

void GuardMappedWindow(std::string_view path);

// Maps one page of an open descriptor; the caller closes it.
volatile std::uint8_t* MapPage(int fd, std::string_view path, std::string* error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        SetError(error, path, "cannot examine", errno);
        return nullptr;
    }
    if (const std::optional<std::string> refusal = NotARegisterPage(fd, st)) {
        if (error != nullptr) {
            *error = ShownName(path) + ": " + *refusal;
        }
        return nullptr;
    }
    if (S_ISREG(st.st_mode)) {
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
    GuardMappedWindow(path);
    return static_cast<volatile std::uint8_t*>(page);
}

// A bus error inside the window: its page went away under the mapping (a page file cut short
// or truncated while mapped). The window is replaced by a private page of zeros, so that the
// access that faulted and every later one complete, and the loss is noted for the program to
// report; any other bus error is the program's own and ends it as it would have.
void OnBusError(int signal, siginfo_t* info, void* /*context*/) {
    const auto* address = static_cast<const volatile std::uint8_t*>(info->si_addr);
    volatile std::uint8_t* base = g_pRegBase;
    if (base != nullptr && address >= base && address < base + kRegisterWindowSize) {
        void* page = ::mmap(const_cast<std::uint8_t*>(base), kRegisterWindowSize,
                            PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (page != MAP_FAILED) {
            NoteRegisterWindowLost();
            return;
        }
    }
    ::signal(signal, SIG_DFL);  // the fault repeats on return and ends the program
}

void GuardMappedWindow(std::string_view path) {
    NoteRegisterWindowName(path);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

constexpr std::array<std::string_view, 2> kDefaultNodes = {"/dev/kavendix", "/dev/oramel"};

}  // namespace

bool IsKernelMemoryDevice(const struct stat& st) {
    constexpr unsigned kMemoryDevicesMajor = 1;
    return S_ISCHR(st.st_mode) && ::major(st.st_rdev) == kMemoryDevicesMajor;
}

std::optional<std::string> NotARegisterPage(int fd, const struct stat& st) {
    const std::string numbers =
        std::to_string(::major(st.st_rdev)) + ":" + std::to_string(::minor(st.st_rdev));
    // mem, null, zero, full, random, port, kmsg...: each opens and some even map, so every
    // command would seem to work on a chip that is not there.
    if (IsKernelMemoryDevice(st)) {
        return "is one of the kernel's memory devices (character device " + numbers +
               "); offset 0 of it is never a chip's register block";
    }
    if (S_ISBLK(st.st_mode)) {
        return "is a block device (b " + numbers +
               "), a disk: its first page is data, not a chip's register block";
    }
    if (!S_ISREG(st.st_mode)) {
        return std::nullopt;  // a driver's node; the open and the map judge it
    }
    struct statfs fs {};
    const bool known = ::fstatfs(fd, &fs) == 0;
    if (known && fs.f_type == SYSFS_MAGIC) {
        return std::nullopt;  // a PCI resource file: the BAR's own size
    }
    const auto size = static_cast<unsigned long long>(st.st_size);
    if (size < kRegisterWindowSize) {
        // Touching a mapped page beyond the end of a regular file raises SIGBUS.
        return std::string("file is shorter than one register page: ") + std::strerror(EINVAL);
    }
    const bool memoryFile = known && (fs.f_type == TMPFS_MAGIC || fs.f_type == HUGETLBFS_MAGIC ||
                                      fs.f_type == RAMFS_MAGIC);
    const unsigned long long pages = size / kRegisterWindowSize;
    if (size == kRegisterWindowSize || (memoryFile && size % kRegisterWindowSize == 0 &&
                                        pages > 0 && (pages & (pages - 1)) == 0)) {
        return std::nullopt;
    }
    return "is a regular file of " + std::to_string(size) + " bytes, not a page file of exactly " +
           std::to_string(kRegisterWindowSize) + " ('vardex-chipsim FILE' makes one)";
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
        // Judged before it is opened: opening a disk or a terminal read-write is no harmless
        // look.
        struct stat st {};
        const int look = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        if (look >= 0 && ::fstat(look, &st) == 0) {
            if (const std::optional<std::string> refusal = NotARegisterPage(look, st);
                refusal && S_ISBLK(st.st_mode)) {
                ::close(look);
                if (error != nullptr) {
                    *error = ShownName(node) + ": " + *refusal;
                }
                return nullptr;
            }
        }
        if (look >= 0) {
            ::close(look);
        }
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
