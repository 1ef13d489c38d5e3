// A full refresh through the real register dialog, drawn offscreen: what the first refresh
// at start-up and a Load cost in the toolkit, against the tick that draws nothing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <string>
#include <utility>

#include "bench/bench_support.h"
#include "panel/register_panel.h"
#include "registers/register_window.h"
#include "ui/register_dlg.h"

namespace {

using benchmark::Counter;

// The dialog itself, counting the field updates it is given on their way to the fields.
class CountingRegisterDlg : public CRegisterDlg {
  public:
    explicit CountingRegisterDlg(WindowOpener openWindow) : CRegisterDlg(std::move(openWindow)) {}

    void SetFieldText(int fieldId, const char* text) override {
        ++fieldUpdates;
        CRegisterDlg::SetFieldText(fieldId, text);
    }

    std::uint64_t fieldUpdates = 0;
};

// Runs the benchmark on a shown dialog whose register window flips between two pages that
// differ in every register, so that each full refresh puts a new text into all 61 fields.
// paint: also let the toolkit repaint what changed, as the event loop would right after.
void RunFullRefresh(benchmark::State& state, bool paint) {
    std::string error;
    volatile std::uint8_t* pageA = bench::MapRegisterPage("dialog-a.page", 0, &error);
    volatile std::uint8_t* pageB =
        pageA == nullptr ? nullptr : bench::MapRegisterPage("dialog-b.page", 0x5A5A5A5AU, &error);
    if (pageB == nullptr) {
        bench::Fail(state, error);
        return;
    }
    CountingRegisterDlg dialog([pageA] { return pageA; });
    if (!dialog.OnInitDialog()) {
        bench::Fail(state, "the dialog did not initialise");
        return;
    }
    // Timer ticks would add refreshes of their own to the measured time.
    SetRefreshTimer(dialog, false);
    dialog.show();
    QApplication::processEvents();
    // The first field takes the focus at start and would be left out of every refresh;
    // moving the focus to a button leaves the field, and all 61 fields are drawn.
    dialog.WriteAllButton()->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();

    bool onA = true;
    dialog.fieldUpdates = 0;
    const std::uint64_t allocationsBefore = bench::ThreadHeapAllocations();
    for (auto _ : state) {
        onA = !onA;
        g_pRegBase = onA ? pageA : pageB;
        RefreshRegisters(dialog, true);
        if (paint) {
            QApplication::processEvents();
        }
    }
    state.counters["redraws"] =
        Counter(static_cast<double>(dialog.fieldUpdates), Counter::kAvgIterations);
    state.counters["allocs"] =
        Counter(static_cast<double>(bench::ThreadHeapAllocations() - allocationsBefore),
                Counter::kAvgIterations);
    dialog.hide();
}

// RefreshRegisters(true) through the dialog: 61 field updates, the repaint left pending.
void BM_FullRefreshDialog(benchmark::State& state) {
    RunFullRefresh(state, false);
}
BENCHMARK(BM_FullRefreshDialog)->Unit(benchmark::kMicrosecond);

// The same refresh and the repaint of the fields it changed, into the offscreen surface.
void BM_FullRefreshDialogPainted(benchmark::State& state) {
    RunFullRefresh(state, true);
}
BENCHMARK(BM_FullRefreshDialogPainted)->Unit(benchmark::kMicrosecond);

}  // namespace
