// vardex-chipsim: the simulated chip. Owns a one-page register block in a file or an inherited
// descriptor, and runs the register model on it at field rate until it is told to stop.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "tools/chipsim/chip_model.h"

#ifndef VARDEX_VERSION
#error "VARDEX_VERSION must name the project version"
#endif

namespace {

constexpr const char* kProgram = "vardex-chipsim";
constexpr std::size_t kPageBytes = kRegisterWindowSize;
constexpr double kDefaultRate = 60.0;
constexpr double kMinRate = 0.01;  // one field in 100 s; 0 stands apart, as frozen
constexpr double kMaxRate = 1000.0;
// Writes are looked for at least this often, also while the animation is frozen.
constexpr double kPollRate = 60.0;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

constexpr int kExitIoError = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: vardex-chipsim [--trace] [--rate HZ] FILE\n"
    "       vardex-chipsim [--trace] [--rate HZ] --fd N\n";

constexpr const char* kHelp =
    "The simulated Vardex chip. Keeps the chip's 4096-byte register page in FILE, fills it\n"
    "with power-on values and animates it at field rate until SIGTERM or SIGINT. A write to\n"
    "the page is noticed as a change of a value the chip did not make, and gets the\n"
    "register's rule. FILE is created when missing; an existing FILE must be a regular file\n"
    "of exactly 4096 bytes (an earlier page, or one made with truncate -s 4096), and no\n"
    "other simulator may be running on it.\n"
    "\n"
    "Options:\n"
    "  --fd N       use the open, read-write descriptor N instead of FILE, and exit when\n"
    "               the parent process exits\n"
    "  --rate HZ    fields per second, 0.01 to 1000 (default 60); 0 freezes the\n"
    "               animation, while writes are still serviced 60 times a second\n"
    "  --trace      print \"ready\" on stdout once the power-on values are in the page,\n"
    "               then one line per noticed write, flushed per line: the offset, the\n"
    "               value before and the word written, as in\n"
    "                   write 0x028 0x00000080 -> 0x00000040\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 on SIGTERM, SIGINT or the parent's exit; 1 on an I/O error;\n"
    "2 on bad usage.\n";

struct Options {
    std::string path;
    std::optional<int> fd;
    double rate = kDefaultRate;
    bool trace = false;
};

volatile std::sig_atomic_t g_stopRequested = 0;

void RequestStop(int) {
    g_stopRequested = 1;
}

[[noreturn]] void UsageError(const std::string& message) {
    (void)std::fprintf(stderr, "%s: %s\n%s", kProgram, message.c_str(), kUsage);
    std::exit(kExitUsage);
}

// A file the simulator will not use, with why.
[[noreturn]] void Refuse(const std::string& message) {
    (void)std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    std::exit(kExitIoError);
}

[[noreturn]] void IoError(const std::string& what, int err) {
    Refuse(what + ": " + std::strerror(err));
}

// Takes the page for this simulator alone: a second one would reset the live chip and take
// the first one's animation for writes.
void LockPage(int fd, const std::string& name) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return;
    }
    if (errno == EWOULDBLOCK) {
        Refuse(name + ": another vardex-chipsim is running on this page");
    }
    IoError(name + ": cannot lock", errno);
}

std::optional<int> ParseDescriptor(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (errno != 0 || value > static_cast<unsigned long>(INT_MAX)) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<double> ParseRate(const std::string& text) {
    // Digits and at most one point: no sign, exponent, hexadecimal, "inf" or "nan".
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(text.begin(), text.end(), '.') > 1 || text == ".") {
        return std::nullopt;
    }
    const double value = std::strtod(text.c_str(), nullptr);
    if (!(value == 0.0 || (value >= kMinRate && value <= kMaxRate))) {
        return std::nullopt;
    }
    return value;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    bool havePath = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (havePath) {
                UsageError("more than one FILE given");
            }
            if (arg.empty()) {
                UsageError("FILE is empty");
            }
            options.path = arg;
            havePath = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // A failed write shows in the flush.
            (void)std::printf("%s\n%s", kUsage, kHelp);
            std::exit(std::fflush(stdout) == 0 ? 0 : kExitIoError);
        }
        if (arg == "--version") {
            (void)std::printf("%s %s\n", kProgram, VARDEX_VERSION);
            std::exit(std::fflush(stdout) == 0 ? 0 : kExitIoError);
        }
        if (arg == "--trace") {
            options.trace = true;
            continue;
        }
        // The options with a value take it as the next argument or after '='.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (name != "--fd" && name != "--rate") {
            UsageError("unknown option '" + arg + "'");
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            UsageError("option '" + name + "' needs a value");
        }
        if (name == "--fd") {
            options.fd = ParseDescriptor(value);
            if (!options.fd) {
                UsageError("--fd needs a descriptor number, not '" + value + "'");
            }
        } else {
            const std::optional<double> rate = ParseRate(value);
            if (!rate) {
                UsageError(
                    "--rate needs 0 or a number of fields per second from 0.01 to 1000, not '" +
                    value + "'");
            }
            options.rate = *rate;
        }
    }
    if (options.fd && havePath) {
        UsageError("give either FILE or --fd, not both");
    }
    if (!options.fd && !havePath) {
        UsageError("no FILE given");
    }
    return options;
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A trace reader that went away shows up as a failed write, reported like any other.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

// Makes sure the page's blocks exist: the first store into a hole of a full file system
// would raise SIGBUS. Grows the file to one page when it is shorter.
void AllocatePage(int fd, const std::string& name) {
    if (const int err = ::posix_fallocate(fd, 0, static_cast<off_t>(kPageBytes)); err != 0) {
        IoError(name + ": cannot allocate the register page", err);
    }
}

// A page file is created new, never through a symbolic link, so that a name planted in a
// shared folder cannot turn someone's file into a register page.
int CreatePageFile(const std::string& name) {
    const int fd =
        ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0660);
    if (fd < 0) {
        return -1;
    }
    LockPage(fd, name);
    if (const int err = ::posix_fallocate(fd, 0, static_cast<off_t>(kPageBytes)); err != 0) {
        // What we made and could not fill is ours to remove.
        ::unlink(name.c_str());
        IoError(name + ": cannot allocate the register page", err);
    }
    return fd;
}

// Opens an existing page file: only a regular file of exactly one page, which is a page
// already or an empty one made for it, and only when no other simulator runs on it.
int OpenExistingPageFile(const std::string& name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) {
        IoError(name + ": cannot examine", errno);
    }
    if (S_ISLNK(st.st_mode)) {
        Refuse(name + ": is a symbolic link, which is not followed; give the page file itself");
    }
    if (S_ISDIR(st.st_mode)) {
        IoError(name, EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        // A device node might be a real chip.
        IoError(name + ": not a regular file", EINVAL);
    }
    // O_NOFOLLOW and the second look close the gap between the lstat and the open.
    const int fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        IoError(name + ": cannot open", errno);
    }
    if (::fstat(fd, &st) != 0) {
        IoError(name + ": cannot examine", errno);
    }
    if (!S_ISREG(st.st_mode)) {
        IoError(name + ": not a regular file", EINVAL);
    }
    LockPage(fd, name);
    if (st.st_size != static_cast<off_t>(kPageBytes)) {
        Refuse(name + ": is " + std::to_string(st.st_size) + " bytes, not a register page of " +
               std::to_string(kPageBytes) +
               "; it is left as it is (give a new file name, or a file made with truncate -s " +
               std::to_string(kPageBytes) + ")");
    }
    AllocatePage(fd, name);
    return fd;
}

int OpenPageFile(const std::string& name) {
    const int fd = CreatePageFile(name);
    if (fd >= 0) {
        return fd;
    }
    if (errno != EEXIST) {
        IoError(name + ": cannot create", errno);
    }
    return OpenExistingPageFile(name);
}

// The parent's descriptor (a memory file) is the parent's to size: grown to one page when
// it is shorter, never refused for its size.
void PrepareDescriptorPage(int fd, const std::string& name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        IoError(name + ": cannot examine", errno);
    }
    // Only a file can stand in for the chip; a device node might be a real one.
    if (!S_ISREG(st.st_mode)) {
        IoError(name + ": not a regular file", EINVAL);
    }
    AllocatePage(fd, name);
}

std::uint32_t* MapRegisterPage(int fd, const std::string& name) {
    void* page = ::mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) {
        IoError(name + ": cannot map the register page", errno);
    }
    return static_cast<std::uint32_t*>(page);
}

std::int64_t MonotonicNanos() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

void SleepUntil(std::int64_t deadline) {
    const timespec until{static_cast<time_t>(deadline / kNanosPerSecond),
                         static_cast<long>(deadline % kNanosPerSecond)};
    // A signal ends the sleep early; the caller's loop looks at the stop flag.
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    InstallSignalHandlers();

    // With --fd the page belongs to the parent: stop when it is gone. The signal covers a
    // parent that exits from now on, the pid check one that exited before the prctl call.
    pid_t parent = 0;
    if (options.fd) {
        parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            return 0;
        }
    }

    int fd = -1;
    std::string name;
    if (options.fd) {
        fd = *options.fd;
        name = "descriptor " + std::to_string(fd);
        if (::fcntl(fd, F_GETFD) < 0) {
            IoError(name, errno);
        }
        PrepareDescriptorPage(fd, name);
    } else {
        name = options.path;
        fd = OpenPageFile(name);
    }
    std::uint32_t* page = MapRegisterPage(fd, name);

    int traceError = 0;
    ChipModel::TraceFunction trace;
    if (options.trace) {
        trace = [&traceError](std::int16_t offset, std::uint32_t before, std::uint32_t written) {
            if (std::printf("write 0x%03x 0x%08" PRIx32 " -> 0x%08" PRIx32 "\n",
                            static_cast<unsigned>(offset), before, written) < 0 ||
                std::fflush(stdout) != 0) {
                traceError = errno != 0 ? errno : EIO;
            }
        };
    }
    ChipModel chip(page, trace);
    chip.PowerOn();
    if (options.trace && (std::puts("ready") < 0 || std::fflush(stdout) != 0)) {
        IoError("cannot write the trace", errno);
    }

    const bool animated = options.rate > 0.0;
    const auto fieldPeriod =
        animated ? static_cast<std::int64_t>(std::llround(kNanosPerSecond / options.rate)) : 0;
    const auto pollPeriod = static_cast<std::int64_t>(std::llround(kNanosPerSecond / kPollRate));
    std::int64_t nextField = MonotonicNanos() + fieldPeriod;

    while (g_stopRequested == 0) {
        if (options.fd && ::getppid() != parent) {
            break;
        }
        chip.ServiceWrites();
        const std::int64_t now = MonotonicNanos();
        if (animated && now >= nextField) {
            chip.Step();
            nextField += fieldPeriod;
            // After a stall (a suspended process, a loaded machine) carry on at field rate
            // instead of catching up with a burst of fields.
            if (nextField <= now) {
                nextField = now + fieldPeriod;
            }
        }
        if (traceError != 0) {
            IoError("cannot write the trace", traceError);
        }
        // Fields faster than the poll rate service the writes often enough on their own.
        std::int64_t wake = now + pollPeriod;
        if (animated) {
            wake = fieldPeriod <= pollPeriod ? nextField : std::min(wake, nextField);
        }
        SleepUntil(wake);
    }

    ::munmap(page, kPageBytes);
    ::close(fd);
    return 0;
}
