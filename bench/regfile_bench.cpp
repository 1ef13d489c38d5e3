// Saving and loading a register file in a temporary folder: Save with its one whole-file
// write against the same 61 keys stored by one profile write each, the cost of a per-key
// platform call; and Load and Save of the largest file the tool reads, the section line and
// 16 MiB of blank lines, in time and in heap memory.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bench/bench_support.h"
#include "regfile/atomic_file.h"
#include "regfile/register_file.h"
#include "registers/register_catalogue.h"
#include "registers/register_window.h"

namespace {

using benchmark::Counter;

// Maps a page as the register window and saves it once to name, so that every measured save
// replaces an existing file, as a second Save to the same file does. Empty, with the
// benchmark skipped, on failure.
std::filesystem::path PrepareFile(benchmark::State& state, const std::string& name) {
    std::string error;
    volatile std::uint8_t* page = bench::MapRegisterPage(name + ".page", 0, &error);
    if (page == nullptr) {
        bench::Fail(state, error);
        return {};
    }
    g_pRegBase = page;
    const std::filesystem::path path = bench::TempFolder() / (name + ".rgf");
    if (!SaveRegisterFile(path, &error)) {
        bench::Fail(state, path.string() + ": " + error);
        return {};
    }
    return path;
}

// Write system calls per iteration: how many times the file was written.
void ReportFileWrites(benchmark::State& state, std::int64_t writesBefore) {
    const std::int64_t writesAfter = bench::ProcessWriteCalls();
    if (writesBefore >= 0 && writesAfter >= 0) {
        state.counters["write_calls"] =
            Counter(static_cast<double>(writesAfter - writesBefore), Counter::kAvgIterations);
    }
}

// Save Registers on a chosen file: the 61 live registers into one atomic whole-file write.
void BM_SaveRegisters(benchmark::State& state) {
    const std::filesystem::path path = PrepareFile(state, "save");
    if (path.empty()) {
        return;
    }
    std::string error;
    const std::int64_t writesBefore = bench::ProcessWriteCalls();
    for (auto _ : state) {
        if (!SaveRegisterFile(path, &error)) {
            bench::Fail(state, error);
            break;
        }
    }
    ReportFileWrites(state, writesBefore);
}
BENCHMARK(BM_SaveRegisters)->Unit(benchmark::kMicrosecond);

// Load Registers on a chosen file: read it, store the 61 values in the shadow table, show
// each in its field and write the 58 that bulk writes cover to the chip.
void BM_LoadRegisters(benchmark::State& state) {
    const std::filesystem::path path = PrepareFile(state, "load");
    if (path.empty()) {
        return;
    }
    bench::CountingPanelHost host;
    std::string error;
    for (auto _ : state) {
        const std::optional<RegisterFileValues> values = ReadRegisterFile(path, &error);
        if (!values) {
            bench::Fail(state, error);
            break;
        }
        ApplyRegisterValues(*values, &host, path);
    }
    state.counters["redraws"] =
        Counter(static_cast<double>(host.fieldUpdates()), Counter::kAvgIterations);
}
BENCHMARK(BM_LoadRegisters)->Unit(benchmark::kMicrosecond);

// The same save made as a per-key platform call would make it: each of the 61 keys stored by
// a profile write that reads and rewrites the whole file.
void BM_SavePerKeyRewrite(benchmark::State& state) {
    const std::filesystem::path path = PrepareFile(state, "perkey");
    if (path.empty()) {
        return;
    }
    std::string error;
    const std::int64_t writesBefore = bench::ProcessWriteCalls();
    for (auto _ : state) {
        for (int index = 0; index < kRegisterCount; ++index) {
            if (!WriteRegisterEntry(path, index, &error)) {
                bench::Fail(state, error);
                break;
            }
        }
    }
    ReportFileWrites(state, writesBefore);
}
BENCHMARK(BM_SavePerKeyRewrite)->Unit(benchmark::kMicrosecond);

// A file of size bytes in the temporary folder: the section line, one key (so that Load takes
// it), then nothing but line feeds, the most lines a file of that size can hold.
std::filesystem::path WriteLargestFile(benchmark::State& state, const std::string& name,
                                       std::size_t size) {
    const std::filesystem::path path = bench::TempFolder() / name;
    const std::string head = "[VardexRegisters]\nReg0X28=0X000080\n";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head << std::string(size - head.size(), '\n');
    out.close();
    if (!out) {
        bench::Fail(state, path.string() + ": cannot be written");
        return {};
    }
    return path;
}

// Heap peak over the iterations, as a multiple of the file's size.
void ReportHeapPeak(benchmark::State& state, std::int64_t before, std::size_t fileSize) {
    state.counters["heap_peak_per_file_byte"] =
        static_cast<double>(bench::HeapPeakBytes() - before) / static_cast<double>(fileSize);
}

// Load Registers on the largest file Load accepts.
void BM_LoadLargestFile(benchmark::State& state) {
    std::string error;
    volatile std::uint8_t* page = bench::MapRegisterPage("largest-load.page", 0, &error);
    if (page == nullptr) {
        bench::Fail(state, error);
        return;
    }
    g_pRegBase = page;
    const std::size_t size = atomic_file::kMaxFileTextBytes;
    const std::filesystem::path path = WriteLargestFile(state, "largest-load.rgf", size);
    if (path.empty()) {
        return;
    }
    bench::ResetHeapPeak();
    const std::int64_t before = bench::HeapBytesInUse();
    for (auto _ : state) {
        const std::optional<RegisterFileValues> values = ReadRegisterFile(path, &error);
        if (!values) {
            bench::Fail(state, error);
            break;
        }
        ApplyRegisterValues(*values, nullptr, path);
    }
    ReportHeapPeak(state, before, size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_LoadLargestFile)->Unit(benchmark::kMillisecond);

// Save Registers over a file that large. The first save adds the 61 keys, which must leave
// it within the limit for the next save to read it, so the file starts that much smaller.
void BM_SaveOverLargestFile(benchmark::State& state) {
    std::string error;
    volatile std::uint8_t* page = bench::MapRegisterPage("largest-save.page", 0, &error);
    if (page == nullptr) {
        bench::Fail(state, error);
        return;
    }
    g_pRegBase = page;
    const std::size_t size = atomic_file::kMaxFileTextBytes - 2048;
    const std::filesystem::path path = WriteLargestFile(state, "largest-save.rgf", size);
    if (path.empty()) {
        return;
    }
    bench::ResetHeapPeak();
    const std::int64_t before = bench::HeapBytesInUse();
    for (auto _ : state) {
        if (!SaveRegisterFile(path, &error)) {
            bench::Fail(state, error);
            break;
        }
    }
    ReportHeapPeak(state, before, size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_SaveOverLargestFile)->Unit(benchmark::kMillisecond);

}  // namespace
