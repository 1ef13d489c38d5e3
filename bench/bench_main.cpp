// vardex-bench: the Google Benchmark runner, with the temporary folder removed at the end.
// With the dialog benchmarks built in, a toolkit application on the offscreen platform
// exists for the whole run, so that no display is needed and results do not depend on one.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_support.h"

#ifdef VARDEX_BENCH_DIALOG
#include <QApplication>
#endif

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
#ifdef VARDEX_BENCH_DIALOG
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
#endif
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::RemoveTempFolder();
    return bench::AnyFailed() ? 1 : 0;
}
