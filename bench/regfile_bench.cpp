// Saving and loading a register file in a temporary folder: Save with its one whole-file
// write against the same 61 keys stored by one profile write each, the cost of a per-key
// platform call.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>

#include "bench/bench_support.h"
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
        ApplyRegisterValues(*values, &host);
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

}  // namespace
