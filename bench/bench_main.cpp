// Runs the benchmarks on the offscreen platform and prints the figures and targets.
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "platform/application.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <stdexcept>

namespace bench {

namespace {

std::unique_ptr<Viewer> shared;
Catalogue sharedCatalogue = Catalogue::Flat;

} // namespace

void Register(const char* name, Body body, int iterations)
{
    benchmark::RegisterBenchmark(name, [name, body](benchmark::State& state) {
        try {
            body(state);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            Skipped(name, error.what());
        }
    })
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

Viewer& SharedViewer(Catalogue catalogue)
{
    if (!shared || sharedCatalogue != catalogue) {
        shared.reset();
        shared = std::make_unique<Viewer>(AtlasDir(catalogue), QSize(2400, 1500));
        sharedCatalogue = catalogue;
    }
    return *shared;
}

void CloseSharedViewer()
{
    shared.reset();
}

} // namespace bench

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Sessions, bookmarks and preferences go to folders of this run's own
    // (the probe processes inherit them): nothing the user keeps, such as
    // smoothing turned on, changes what is measured here.
    const QTemporaryDir kept;
    for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
        const QString folder = kept.path() + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(folder);
        qputenv(name, QFile::encodeName(folder));
    }
    benchmark::Initialize(&argc, argv);
    TApplication application(argc, argv);
    bench::RegisterPageBenchmarks();
    bench::RegisterBandBenchmarks();
    bench::RegisterWindowBenchmarks();
    bench::RegisterSmoothBenchmarks();
    bench::RegisterAheadBenchmarks();
    bench::RegisterSessionBenchmarks();
    bench::RegisterProcessBenchmarks();
    bench::RegisterScreenBenchmarks();
    bench::RegisterPackBenchmarks();
    bench::RegisterTextBenchmarks();
    bench::RegisterFindBenchmarks();
    bench::RegisterPrintBenchmarks();
    bench::RegisterMeasureBenchmarks();
    // Google Benchmark's own table goes to standard error; the figures to standard output.
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::CloseSharedViewer();
    bench::PrintFigures();
    benchmark::Shutdown();
    return 0;
}
