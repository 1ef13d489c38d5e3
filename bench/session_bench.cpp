// The refresh tick as the dialogs run it: through the dialog session, whose held-button rule
// and tick hook sit in front of the panel's refresh. Against BM_TickIdle, the panel's refresh
// alone on the same kind of page, it shows what the session adds to every tick.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "panel/register_panel.h"
#include "registers/register_window.h"
#include "session/dialog_session.h"

namespace {

// The file commands and the window are not reached by a tick.
class IdleFileHost : public RegisterFileHost {
  public:
    bool RunFileDialog(const FileDialogRequest&, FileDialogChoice&) override { return false; }
    void SetCaption(const std::string&) override {}
    int ShowMessage(const std::string&, const std::string&, unsigned) override { return kIdOk; }
};

class IdleWindow : public DialogWindow {
  public:
    std::string MenuString(int) override { return {}; }
    void AppendSystemMenuSeparator() override {}
    void AppendSystemMenuItem(unsigned, const std::string&) override {}
    void ShowIcon() override {}
    void SetFieldToolTip(int, const std::string&) override {}
    void FocusFirstField() override {}
    void RunAboutBox() override {}
    void EndDialog(int) override {}
};

// The session's tick on a chip where nothing changes: 61 reads and no field update.
void BM_SessionTickIdle(benchmark::State& state) {
    std::string error;
    volatile std::uint8_t* page = bench::MapRegisterPage("session-idle.page", 0, &error);
    if (page == nullptr) {
        bench::Fail(state, error);
        return;
    }
    g_pRegBase = page;
    g_nFocusedField = 0;
    bench::CountingPanelHost host;
    IdleFileHost files;
    IdleWindow window;
    DialogSession session(host, files, window);
    RefreshRegisters(host, true);
    for (auto _ : state) {
        session.OnTimer(kRefreshTimerId);
    }
    host.ResetCount();
    session.OnTimer(kRefreshTimerId);
    state.counters["redraws"] = static_cast<double>(host.fieldUpdates());
}
BENCHMARK(BM_SessionTickIdle);

}  // namespace
