// Start-up and peak memory, each measured in a fresh process of the probe.
#include "bench/baredecoder.h"
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The offscreen platform with a screen of 1920 x 1200, as a desktop monitor gives it.
QString ScreenConfig(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("screen.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the screen configuration");
    file.write(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true,
  "screens": [{"name": "Bench", "x": 0, "y": 0, "width": 1920, "height": 1200,
               "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    return path;
}

// Runs the probe in the atlas folder; its "name value" lines.
QMap<QByteArray, long long> RunProbe(const char* mode, const QString& atlasDir, const QString& screenConfig)
{
    QProcess probe;
    probe.setWorkingDirectory(atlasDir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screenConfig);
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(KANDRELO_BENCH_PROBE), {QString::fromLatin1(mode)});
    if (!probe.waitForFinished(120000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        throw std::runtime_error(std::string("the ") + mode + " probe failed");
    QMap<QByteArray, long long> values;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            values.insert(parts[0], parts[1].toLongLong());
    }
    return values;
}

void StartUp(benchmark::State& state)
{
    const QString atlasDir = AtlasDir(Catalogue::Nested);
    QTemporaryDir dir;
    const QString screen = ScreenConfig(dir);
    const QByteArray plain = BigPageJpeg();
    BareDecoder bare;
    bare.Decode(plain);
    std::vector<double> starts, mains, bares;
    for (auto _ : state) {
        const long long launched = NowNs();
        const QMap<QByteArray, long long> values = RunProbe("startup", atlasDir, screen);
        if (values.value("page_width") != kBigWidth)
            throw std::runtime_error("the first page was not loaded at start-up");
        starts.push_back(double(values.value("painted") - launched) / 1e6);
        mains.push_back(double(values.value("painted") - values.value("entered")) / 1e6);
        Stopwatch watch;
        bare.Decode(plain);
        bares.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(starts.back() / 1000);
    }
    const double limit = Median(bares);
    Figure("startup", Median(starts), "ms");
    Figure("startup_from_main", Median(mains), "ms");
    Figure("startup_bare_decode", limit, "ms");
    Figure("startup_over_bare", Median(starts) - limit, "ms");
    Figure("startup_vs_bare", Median(starts) / limit, "");
    Target("startup_vs_bare", Median(starts) / limit, 1.25, "");
}

void PeakMemory(benchmark::State& state)
{
    const QString atlasDir = AtlasDir(Catalogue::Flat);
    QTemporaryDir dir;
    const QString screen = ScreenConfig(dir);
    std::vector<double> peaks, holds;
    double bitmap = 0;
    for (auto _ : state) {
        const Stopwatch watch;
        const QMap<QByteArray, long long> values = RunProbe("memory", atlasDir, screen);
        if (values.value("peak_reset") != 1)
            throw std::runtime_error("the peak resident size could not be reset");
        peaks.push_back(double(values.value("peak_kib") - values.value("idle_kib")) / 1024);
        holds.push_back(double(values.value("holding_kib") - values.value("idle_kib")) / 1024);
        bitmap = double(values.value("bitmap_bytes")) / (1024 * 1024);
        state.SetIterationTime(watch.Elapsed().wallMs / 1000);
    }
    Figure("page_bitmap", bitmap, "MiB");
    Figure("holding_page_above_idle", Median(holds), "MiB");
    Figure("peak_memory_above_idle", Median(peaks), "MiB");
    Target("peak_memory_above_idle", Median(peaks), bitmap + 80, "MiB");
}

void CacheFullPeak(benchmark::State& state, const char* mode, const std::string& suffix)
{
    const QString atlasDir = AtlasDir(Catalogue::Reading);
    QTemporaryDir dir;
    const QString screen = ScreenConfig(dir);
    std::vector<double> peaks;
    double bitmap = 0;
    double budget = 0;
    double kept = 0;
    for (auto _ : state) {
        const Stopwatch watch;
        const QMap<QByteArray, long long> values = RunProbe(mode, atlasDir, screen);
        if (values.value("peak_reset") != 1)
            throw std::runtime_error("the peak resident size could not be reset");
        peaks.push_back(double(values.value("peak_kib") - values.value("idle_kib")) / 1024);
        bitmap = double(values.value("bitmap_bytes")) / (1024 * 1024);
        budget = double(values.value("budget_bytes")) / (1024 * 1024);
        kept = double(values.value("kept_bytes")) / (1024 * 1024);
        state.SetIterationTime(watch.Elapsed().wallMs / 1000);
    }
    Figure("page_cache_budget" + suffix, budget, "MiB");
    Figure("page_cache_kept" + suffix, kept, "MiB");
    Figure("peak_memory_cache_full" + suffix + "_above_idle", Median(peaks), "MiB");
    Target("peak_memory_cache_full" + suffix + "_above_idle", Median(peaks), budget + bitmap + 80, "MiB");
}

void PeakMemoryCacheFull(benchmark::State& state) { CacheFullPeak(state, "cache", ""); }
// With the pyramids and overview pictures made and kept too.
void PeakMemoryCacheFullSmooth(benchmark::State& state) { CacheFullPeak(state, "cache_smooth", "_smooth"); }
void PeakMemoryPoster(benchmark::State& state)
{
    const QString atlasDir = AtlasDir(Catalogue::Flat);
    QTemporaryDir dir;
    const QString screen = ScreenConfig(dir);
    std::vector<double> peaks;
    double bitmap = 0;
    double sheet = 0;
    for (auto _ : state) {
        const Stopwatch watch;
        const QMap<QByteArray, long long> values = RunProbe("poster", atlasDir, screen);
        if (values.value("peak_reset") != 1)
            throw std::runtime_error("the peak resident size could not be reset");
        peaks.push_back(double(values.value("peak_kib") - values.value("idle_kib")) / 1024);
        bitmap = double(values.value("bitmap_bytes")) / (1024 * 1024);
        sheet = double(values.value("sheet_bytes")) / (1024 * 1024);
        state.SetIterationTime(watch.Elapsed().wallMs / 1000);
    }
    Figure("poster_sheet_bitmap", sheet, "MiB");
    Figure("peak_memory_poster_above_idle", Median(peaks), "MiB");
    Target("peak_memory_poster_above_idle", Median(peaks), bitmap + 3 * sheet + 60, "MiB");
}

} // namespace

void RegisterProcessBenchmarks()
{
    Register("startup", StartUp, 9);
    Register("peak_memory", PeakMemory, 3);
    Register("peak_memory_cache_full", PeakMemoryCacheFull, 3);
    Register("peak_memory_cache_full_smooth", PeakMemoryCacheFullSmooth, 3);
    Register("peak_memory_poster", PeakMemoryPoster, 3);
}

} // namespace bench
