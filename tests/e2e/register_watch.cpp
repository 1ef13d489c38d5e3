// e2e-register-watch: makes chosen registers of a register page change by themselves, so that
// an end-to-end test sees every store the tool makes to them. A store of a value the tool read
// earlier is invisible in a page that holds still; here the register has moved on since the
// tool read it, so the stored value differs from what the watcher last put there.
//
// Usage: e2e-register-watch PAGE OFFSET...
//        e2e-register-watch --facts
// PAGE is a register page file of at least 4096 bytes; each OFFSET (hexadecimal, a multiple
// of 4 below 4096) names one 32-bit register. Prints "ready" once it has taken the current
// values, then "write 0x104 0x0000ffff" for every value it finds that it did not store, and
// runs until SIGTERM or SIGINT. Every line is flushed at once.
//
// --facts prints what the end-to-end harness needs to know of the catalogue and the dialog
// template, one "name value..." line each, so that the scripts hold no copy of their own.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "registers/register_catalogue.h"
#include "templates/dialog_template.h"

namespace {

constexpr std::size_t kPageBytes = kRegisterWindowSize;
// How long the watcher sleeps between two steps: short against the tool's 250 ms refresh,
// so a register has always moved on between the tool's read and a later store.
constexpr long kStepNanos = 20'000;

volatile std::sig_atomic_t g_stop = 0;

void Stop(int) {
    g_stop = 1;
}

[[noreturn]] void Fail(const char* what, const char* detail) {
    (void)std::fprintf(stderr, "e2e-register-watch: %s: %s\n", what, detail);
    std::exit(2);
}

// A line the test waits for or counts: losing one would hide a write, so a failed write of
// the log ends the watch, which the test notices.
void Say(const char* line) {
    if (std::fputs(line, stdout) < 0 || std::fflush(stdout) != 0) {
        Fail("standard output", std::strerror(errno));
    }
}

bool Focusable(const ControlTemplate& row) {
    return row.kind == ControlKind::kEdit || row.kind == ControlKind::kPushButton ||
           row.kind == ControlKind::kAutoCheckBox;
}

// Offsets as 0x07C, so that bash arithmetic and this program's own OFFSET arguments take them.
int PrintFacts() {
    const DialogTemplate& dialog = RegisterDialogTemplate();
    std::printf("page-bytes %zu\n", kRegisterWindowSize);
    std::printf("title %s\n", dialog.caption);
    std::printf("offsets");
    for (const RegisterEntry& entry : g_RegTable) {
        std::printf(" 0x%03X", static_cast<unsigned>(entry.offset));
    }
    std::printf("\nwidths");
    for (const RegisterEntry& entry : g_RegTable) {
        std::printf(" %d", entry.width);
    }
    std::printf("\nmasks");
    for (const RegisterEntry& entry : g_RegTable) {
        std::printf(" 0x%" PRIX32, WidthMask(entry.width));
    }
    std::printf("\nexcluded");
    for (const RegisterEntry& entry : g_RegTable) {
        if (IsBulkWriteExcluded(entry.offset)) {
            std::printf(" 0x%03X", static_cast<unsigned>(entry.offset));
        }
    }
    std::printf("\ntab-order");
    for (const ControlTemplate& row : dialog.controls) {
        if (Focusable(row)) {
            std::printf(" %d", row.id);
        }
    }
    std::printf("\n");
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 2;
}

struct Watched {
    unsigned offset;
    std::uint32_t* word;
    std::uint32_t last;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--facts") == 0) {
        return PrintFacts();
    }
    if (argc < 3) {
        (void)std::fputs("usage: e2e-register-watch PAGE OFFSET... | --facts\n", stderr);
        return 2;
    }
    const int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        Fail(argv[1], std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kPageBytes)) {
        Fail(argv[1], "not a register page of 4096 bytes");
    }
    void* map = ::mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        Fail(argv[1], std::strerror(errno));
    }
    ::close(fd);
    auto* page = static_cast<std::uint32_t*>(map);

    std::vector<Watched> watched;
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        const unsigned long offset = std::strtoul(argv[i], &end, 16);
        if (*argv[i] == '\0' || *end != '\0' || offset % 4 != 0 || offset >= kPageBytes) {
            Fail(argv[i], "not a register offset");
        }
        std::uint32_t* word = page + offset / 4;
        watched.push_back(
            {static_cast<unsigned>(offset), word, std::atomic_ref<std::uint32_t>(*word).load()});
    }

    struct sigaction action {};
    action.sa_handler = Stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    Say("ready\n");
    const timespec step{0, kStepNanos};
    while (g_stop == 0) {
        for (Watched& w : watched) {
            std::atomic_ref<std::uint32_t> word(*w.word);
            std::uint32_t seen = w.last;
            // Fails exactly when someone else stored since the last step; seen is then
            // their value.
            if (word.compare_exchange_strong(seen, w.last + 1)) {
                ++w.last;
            } else {
                char line[64];
                (void)std::snprintf(line, sizeof line, "write 0x%03x 0x%08" PRIx32 "\n", w.offset,
                                    seen);
                Say(line);
                w.last = seen;
            }
        }
        ::nanosleep(&step, nullptr);
    }
    return 0;
}
