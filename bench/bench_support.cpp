#include "bench/bench_support.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

#include "registers/register_catalogue.h"
#include "registers/register_window.h"

namespace {

// Per thread, so that a toolkit thread allocating in the background cannot be mistaken for
// an allocation in the benchmarked code. Trivial type: touching it allocates nothing.
thread_local std::uint64_t t_heapAllocations = 0;

// Bytes of the heap in use by the whole process and their highest mark since the last reset:
// what a benchmark of a large file costs in memory, next to its time.
std::atomic<std::int64_t> g_heapBytes{0};
std::atomic<std::int64_t> g_heapPeakBytes{0};

void NoteAllocated(void* block) {
    const auto size = static_cast<std::int64_t>(::malloc_usable_size(block));
    const std::int64_t now = g_heapBytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t peak = g_heapPeakBytes.load(std::memory_order_relaxed);
    while (now > peak &&
           !g_heapPeakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void FreeCounted(void* block) {
    if (block != nullptr) {
        g_heapBytes.fetch_sub(static_cast<std::int64_t>(::malloc_usable_size(block)),
                              std::memory_order_relaxed);
        std::free(block);
    }
}

void* CountedAllocation(std::size_t size) {
    ++t_heapAllocations;
    // malloc(0) may give null; operator new must not.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    NoteAllocated(block);
    return block;
}

void* CountedAlignedAllocation(std::size_t size, std::align_val_t alignment) {
    ++t_heapAllocations;
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    void* block = std::aligned_alloc(align, rounded == 0 ? align : rounded);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    NoteAllocated(block);
    return block;
}

}  // namespace

// The library's array and nothrow forms call these two, so together they see every
// allocation made through new.
void* operator new(std::size_t size) {
    return CountedAllocation(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return CountedAlignedAllocation(size, alignment);
}
void operator delete(void* block) noexcept {
    FreeCounted(block);
}
void operator delete(void* block, std::size_t) noexcept {
    FreeCounted(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    FreeCounted(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    FreeCounted(block);
}

namespace bench {

namespace fs = std::filesystem;

namespace {

bool g_anyFailed = false;

fs::path& TempFolderPath() {
    static fs::path path;
    return path;
}

}  // namespace

void Fail(benchmark::State& state, const std::string& message) {
    g_anyFailed = true;
    std::fprintf(stderr, "vardex-bench: %s\n", message.c_str());
    state.SkipWithError(message.c_str());
}

std::int64_t HeapBytesInUse() {
    return g_heapBytes.load(std::memory_order_relaxed);
}

void ResetHeapPeak() {
    g_heapPeakBytes.store(HeapBytesInUse(), std::memory_order_relaxed);
}

std::int64_t HeapPeakBytes() {
    return g_heapPeakBytes.load(std::memory_order_relaxed);
}

bool AnyFailed() {
    return g_anyFailed;
}

const fs::path& TempFolder() {
    fs::path& path = TempFolderPath();
    if (path.empty()) {
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        if (ec) {
            std::fprintf(stderr, "vardex-bench: no temporary folder: %s\n", ec.message().c_str());
            std::exit(1);
        }
        std::string pattern = (base / "vardex-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "vardex-bench: cannot make a temporary folder: %s\n",
                         std::strerror(errno));
            std::exit(1);
        }
        path = pattern;
    }
    return path;
}

void RemoveTempFolder() {
    fs::path& path = TempFolderPath();
    if (!path.empty()) {
        std::error_code ec;
        fs::remove_all(path, ec);
        path.clear();
    }
}

volatile std::uint8_t* MapRegisterPage(const std::string& name, std::uint32_t seed,
                                       std::string* error) {
    const fs::path path = TempFolder() / name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    const bool sized = ::ftruncate(fd, static_cast<off_t>(kRegisterWindowSize)) == 0;
    const int sizeError = errno;
    ::close(fd);
    if (!sized) {
        *error = path.string() + ": " + std::strerror(sizeError);
        return nullptr;
    }
    volatile std::uint8_t* page = OpenRegisterWindowAt(path.string(), error);
    if (page == nullptr) {
        return nullptr;
    }
    for (const RegisterEntry& entry : g_RegTable) {
        // Odd multiples of a large odd number: distinct per register and per seed.
        const auto offset = static_cast<std::uint32_t>(entry.offset);
        *reinterpret_cast<volatile std::uint32_t*>(page + entry.offset) =
            (offset + 1U) * 0x9E3779B1U ^ seed;
    }
    return page;
}

std::uint64_t ThreadHeapAllocations() {
    return t_heapAllocations;
}

std::int64_t ProcessWriteCalls() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::int64_t value = 0;
    while (io >> name >> value) {
        if (name == "syscw:") {
            return value;
        }
    }
    return -1;
}

void CountingPanelHost::SetFieldText(int, const char*) {
    ++fieldUpdates_;
}

void CountingPanelHost::GetFieldText(int, char* text, int) {
    text[0] = '\0';
}

int CountingPanelHost::StartTimer(int timerId, unsigned) {
    return timerId + 1;
}

int CountingPanelHost::StopTimer(int) {
    return 1;
}

int CountingPanelHost::MessageBox(const char*, const char*, unsigned) {
    return kIdNo;
}

}  // namespace bench
