// What the journal adds to a write, and what reading its newest entries costs in a full one.
// The write benchmarks run on a mapped page through the real access pair, with the journal
// off (argument 0) and on (argument 1), so the difference is the journal's price.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "door/write_door.h"
#include "journal/journal.h"
#include "panel/register_panel.h"
#include "registers/register_window.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBrightField = FieldIdOfIndex(10);

// The journal of a benchmark, empty at its start, in the benchmark folder.
fs::path FreshJournal(const std::string& name) {
    const fs::path path = bench::TempFolder() / name;
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(journal::RotatedPath(path), ec);
    return path;
}

// Runs the benchmark with a recorder on the door when journaled, and reports the write
// system calls one more write makes.
template <typename Write>
void RunJournaled(benchmark::State& state, const std::string& page, Write write) {
    std::string error;
    g_pRegBase = bench::MapRegisterPage(page, 0, &error);
    if (g_pRegBase == nullptr) {
        bench::Fail(state, error);
        return;
    }
    SetWriteOrigin({"vardex-bench", "file:" + page});
    const bool journaled = state.range(0) != 0;
    journal::JournalChoice choice;
    choice.path = FreshJournal(page + ".jsonl");
    std::string problem;
    journal::Recorder recorder(choice, [&problem](const std::string& text) { problem = text; });
    if (journaled) {
        AddWriteObserver(&recorder);
    }
    for (auto _ : state) {
        write();
    }
    const std::int64_t writesBefore = bench::ProcessWriteCalls();
    write();
    state.counters["writes"] = static_cast<double>(bench::ProcessWriteCalls() - writesBefore);
    RemoveWriteObserver(&recorder);
    if (!problem.empty()) {
        bench::Fail(state, problem);
    }
}

// Write All: 58 stores, and with the journal one entry of 58 stores.
void BM_WriteAllJournal(benchmark::State& state) {
    RunJournaled(state, "journal-writeall.page", [] { WriteAllRegisters(WriteSource::kWriteAll); });
}
BENCHMARK(BM_WriteAllJournal)->Arg(0)->Arg(1);

// A field commit with Write on Entry: the field read and parsed, then the bulk write.
void BM_FieldCommitJournal(benchmark::State& state) {
    bench::CountingPanelHost host;
    RunJournaled(state, "journal-field.page", [&host] {
        NoteFieldFocus(kBrightField);
        CommitField(host, kBrightField);
    });
}
BENCHMARK(BM_FieldCommitJournal)->Arg(0)->Arg(1);

// vardex-regs journal --last 20 on a journal of 8 MiB of whole Loads: the newest twenty
// entries, read from the end. Reports the heap's highest mark while reading.
void BM_JournalLast20(benchmark::State& state) {
    const fs::path path = FreshJournal("journal-full.jsonl");
    {
        journal::Entry entry;
        entry.timeMs = journal::NowMs();
        entry.user = "bench";
        entry.host = "bench";
        entry.program = "vardex-regtool";
        entry.window = "pci:0000:03:00.0";
        entry.source = "load";
        entry.detail = "/home/bench/registers.rgf";
        for (int index = 0; index < kRegisterCount; ++index) {
            entry.stores.push_back({g_RegTable[index].offset, "REG", 0x12345678U, 0x9ABCDEF0U});
        }
        std::ofstream out(path, std::ios::binary);
        std::uint64_t bytes = 0;
        while (bytes < journal::kRotateBytes - journal::kMaxEntryBytes) {
            ++entry.seq;
            const std::string line = journal::FormatEntry(entry);
            out << line;
            bytes += line.size();
        }
    }
    std::size_t found = 0;
    const auto read = [&] {
        found = 0;
        journal::ReadReport report;
        journal::VisitNewestFirst(
            path, [&found](const journal::Entry&) { return ++found < 20; }, report);
    };
    for (auto _ : state) {
        read();
    }
    bench::ResetHeapPeak();
    const std::int64_t before = bench::HeapBytesInUse();
    read();
    state.counters["heap_peak_KiB"] = static_cast<double>(bench::HeapPeakBytes() - before) / 1024;
    state.counters["journal_MiB"] = static_cast<double>(fs::file_size(path)) / (1024 * 1024);
    if (found != 20) {
        bench::Fail(state, "read " + std::to_string(found) + " entries, not 20");
    }
}
BENCHMARK(BM_JournalLast20)->Unit(benchmark::kMillisecond);

}  // namespace
