// The costs of a refresh tick and of a bulk write, on a register page mapped from a file
// through the real register access pair: a tick against the bare loads it cannot avoid.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "bench/bench_support.h"
#include "panel/register_panel.h"
#include "registers/register_catalogue.h"
#include "registers/register_window.h"

namespace {

// Maps a page and makes it the register window; false, with the benchmark skipped, when the
// page cannot be had.
bool UsePage(benchmark::State& state, const std::string& name, std::uint32_t seed,
             volatile std::uint8_t** page) {
    std::string error;
    *page = bench::MapRegisterPage(name, seed, &error);
    if (*page == nullptr) {
        bench::Fail(state, error);
        return false;
    }
    g_pRegBase = *page;
    g_nFocusedField = 0;
    return true;
}

// Ticks run again after the timed loop to count what one draws and allocates; counting
// inside the timed loop would add to the time measured.
constexpr int kCountedTicks = 1000;

// Runs tick kCountedTicks times and reports the field updates and the heap allocations of
// the benchmarked thread per tick.
template <typename Tick>
void ReportPerTick(benchmark::State& state, bench::CountingPanelHost& host, Tick tick) {
    host.ResetCount();
    const std::uint64_t allocationsBefore = bench::ThreadHeapAllocations();
    for (int i = 0; i < kCountedTicks; ++i) {
        tick();
    }
    const std::uint64_t allocations = bench::ThreadHeapAllocations() - allocationsBefore;
    state.counters["redraws"] = static_cast<double>(host.fieldUpdates()) / kCountedTicks;
    state.counters["allocs"] = static_cast<double>(allocations) / kCountedTicks;
}

// The physical floor of a tick on this memory: one volatile 32-bit load per catalogued
// register, in catalogue order, and nothing else.
void BM_BareLoads61(benchmark::State& state) {
    volatile std::uint8_t* page = nullptr;
    if (!UsePage(state, "bare.page", 0, &page)) {
        return;
    }
    std::array<std::int16_t, kRegisterCount> offsets{};
    for (int index = 0; index < kRegisterCount; ++index) {
        offsets[static_cast<std::size_t>(index)] = g_RegTable[index].offset;
    }
    for (auto _ : state) {
        for (const std::int16_t offset : offsets) {
            // A discarded volatile load is still made; keeping no sum keeps out the chain of
            // operations a sum would add.
            static_cast<void>(*reinterpret_cast<volatile const std::uint32_t*>(page + offset));
        }
    }
}
BENCHMARK(BM_BareLoads61);

// The timer tick on a chip where nothing changes: 61 reads and no field update.
void BM_TickIdle(benchmark::State& state) {
    volatile std::uint8_t* page = nullptr;
    if (!UsePage(state, "idle.page", 0, &page)) {
        return;
    }
    bench::CountingPanelHost host;
    RefreshRegisters(host, true);
    for (auto _ : state) {
        RefreshRegisters(host, false);
    }
    ReportPerTick(state, host, [&host] { RefreshRegisters(host, false); });
}
BENCHMARK(BM_TickIdle);

// The timer tick when every register changed since the one before. The register window
// flips between two pages that differ in every register, which costs one pointer store
// instead of 61 register stores between ticks.
void BM_TickAllChanged(benchmark::State& state) {
    volatile std::uint8_t* pageA = nullptr;
    volatile std::uint8_t* pageB = nullptr;
    if (!UsePage(state, "changed-b.page", 0x5A5A5A5AU, &pageB) ||
        !UsePage(state, "changed-a.page", 0, &pageA)) {
        return;
    }
    bench::CountingPanelHost host;
    RefreshRegisters(host, true);
    bool onA = true;
    const auto tick = [&] {
        onA = !onA;
        g_pRegBase = onA ? pageA : pageB;
        RefreshRegisters(host, false);
    };
    for (auto _ : state) {
        tick();
    }
    ReportPerTick(state, host, tick);
}
BENCHMARK(BM_TickAllChanged);

// Write All: the 58 registers bulk writes cover, one 32-bit store each.
void BM_WriteAll(benchmark::State& state) {
    volatile std::uint8_t* page = nullptr;
    if (!UsePage(state, "writeall.page", 0, &page)) {
        return;
    }
    for (auto _ : state) {
        WriteAllRegisters(WriteSource::kWriteAll);
    }
    const std::uint64_t allocationsBefore = bench::ThreadHeapAllocations();
    WriteAllRegisters(WriteSource::kWriteAll);
    state.counters["allocs"] =
        static_cast<double>(bench::ThreadHeapAllocations() - allocationsBefore);
}
BENCHMARK(BM_WriteAll);

}  // namespace
