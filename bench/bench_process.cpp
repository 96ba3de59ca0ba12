// Start-up and peak memory, each measured in a fresh process of the probe.
#include "bench/baredecoder.h"
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "bench/probes.h"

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

// Steady-clock time in nanoseconds. The benchmarks below take it just before RunProbe and subtract
// it from the "shown" stamp the probe prints, so both processes must read the same clock; a stamp
// from another clock would make the differences meaningless.
long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Start-up to the big first page painted, from the launch of a fresh process,
// against the bare decoder of the original stream.
void StartUp(benchmark::State& state, Catalogue catalogue, const std::string& name, double goal)
{
    const QString atlasDir = AtlasDir(catalogue);
    QTemporaryDir dir;
    const QByteArray plain = BigPageJpeg();
    BareDecoder bare;
    // One decode outside the timing, so that first-use costs do not land in the first measured
    // sample.
    bare.Decode(plain);
    std::vector<double> starts, mains, bares;
    for (auto _ : state) {
        const long long launched = NowNs();
        const QMap<QByteArray, long long> values = RunProbe({QStringLiteral("startup")}, atlasDir, dir);
        // QMap::value gives 0 for a missing key, so a probe that printed no page_width ends here
        // too, before its stamps are used.
        if (values.value("page_width") != kBigWidth)
            throw std::runtime_error("the first page was not loaded at start-up");
        // Nanoseconds to milliseconds: "shown" 850 000 000 ns after the launch gives 850 ms. This
        // span holds the creation and loading of the process; the one below begins only at the
        // probe's "entered" stamp.
        starts.push_back(double(values.value("shown") - launched) / 1e6);
        mains.push_back(double(values.value("shown") - values.value("entered")) / 1e6);
        // The bare decode is timed in the same iteration as the start-up, so a slow spell of the
        // machine weighs on both medians.
        Stopwatch watch;
        bare.Decode(plain);
        bares.push_back(watch.Elapsed().wallMs);
        // The samples are in milliseconds, but SetIterationTime takes seconds.
        state.SetIterationTime(starts.back() / 1000);
    }
    const double limit = Median(bares);
    Figure(name + "_from_main", Median(mains), "ms");
    // A difference of two medians, not the median of the differences: 900 ms against 800 ms gives
    // 100 ms, whichever iterations the two came from.
    Figure(name + "_over_bare", Median(starts) - limit, "ms");
    VersusBare(name, Median(starts), limit, goal);
}

// A first page without restart markers decodes on one core.
void StartUpPlain(benchmark::State& state) { StartUp(state, Catalogue::Nested, "startup", 1.1); }
// A first page as kandrelo-pack build writes it decodes in bands on every core.
void StartUpBands(benchmark::State& state) { StartUp(state, Catalogue::NestedForBands, "startup_bands", 0.9); }

// Start-up to the giant page painted at 100 %, against start-up to the big
// page in the same run: the cost follows the screen, not the page.
void GiantStartUp(benchmark::State& state)
{
    const QString giantDir = AtlasDir(Catalogue::Giant);
    const QString bigDir = AtlasDir(Catalogue::NestedForBands);
    // A state folder for each atlas, kept through all iterations, so what a start on one atlas
    // leaves behind does not reach the starts on the other.
    QTemporaryDir giantState, bigState;
    std::vector<double> giants, bigs;
    for (auto _ : state) {
        // Giant and big page take turns within each iteration, so load that drifts during the run
        // touches both sides of the ratio.
        for (const bool giant : {true, false}) {
            const long long launched = NowNs();
            const QMap<QByteArray, long long> values =
                RunProbe({QStringLiteral("startup")}, giant ? giantDir : bigDir, giant ? giantState : bigState);
            if (values.value("page_width") != (giant ? kGiantWidth : kBigWidth))
                throw std::runtime_error("the first page was not loaded at start-up");
            (giant ? giants : bigs).push_back(double(values.value("shown") - launched) / 1e6);
        }
        // Only the giant start is reported as the iteration's time; the big page serves as the
        // yardstick in the figures below.
        state.SetIterationTime(giants.back() / 1000);
    }
    const double ratio = Median(giants) / Median(bigs);
    Figure("giant_startup", Median(giants), "ms");
    Figure("giant_startup_48mp", Median(bigs), "ms");
    Figure("giant_startup_vs_48mp", ratio, "");
    Target("giant_startup_vs_48mp", ratio, 1.2, "");
}

// Another atlas opened in place (Atlasz › Megnyitás…), from the command to
// its big first page painted, against a fresh start-up on that atlas, from
// the launch of its process, in the same run.
void OpenInPlace(benchmark::State& state)
{
    const QString firstDir = AtlasDir(Catalogue::Flat);
    const QString otherDir = AtlasDir(Catalogue::Nested);
    std::vector<double> opens, starts;
    for (auto _ : state) {
        // New state folders in every iteration: neither the opening nor the fresh start finds
        // anything kept from an earlier round.
        QTemporaryDir openState, startState;
        const QMap<QByteArray, long long> opened = RunProbe({QStringLiteral("open"), otherDir}, firstDir, openState);
        if (opened.value("page_width") != kBigWidth)
            throw std::runtime_error("the other atlas's first page was not shown");
        // Both stamps come from the probe, so the launch of its process is not counted here, while
        // the fresh start below is counted from before its launch.
        opens.push_back(double(opened.value("shown") - opened.value("asked")) / 1e6);
        const long long launched = NowNs();
        const QMap<QByteArray, long long> started =
            RunProbe({QStringLiteral("startup"), QStringLiteral("fresh")}, otherDir, startState);
        if (started.value("page_width") != kBigWidth)
            throw std::runtime_error("the first page was not loaded at start-up");
        starts.push_back(double(started.value("shown") - launched) / 1e6);
        state.SetIterationTime(opens.back() / 1000);
    }
    const double ratio = Median(opens) / Median(starts);
    Figure("open_in_place", Median(opens), "ms");
    Figure("open_in_place_fresh_startup", Median(starts), "ms");
    Figure("open_in_place_vs_startup", ratio, "");
    Target("open_in_place_vs_startup", ratio, 1.1, "");
}

// Each iteration runs the probe in a new process, so a peak reached in one run cannot raise the
// next. The stopwatch only supplies the iteration time; the result is the memory the probe
// reports.
void PeakMemory(benchmark::State& state)
{
    const QString atlasDir = AtlasDir(Catalogue::Flat);
    QTemporaryDir dir;
    std::vector<double> peaks, holds;
    double bitmap = 0;
    for (auto _ : state) {
        const Stopwatch watch;
        const QMap<QByteArray, long long> values = RunProbe({QStringLiteral("memory")}, atlasDir, dir);
        peaks.push_back(PeakAboveIdleMiB(values));
        // KiB to MiB, with the idle process taken off: 204 800 held against 51 200 idle gives 150
        // MiB.
        holds.push_back(double(values.value("holding_kib") - values.value("idle_kib")) / 1024);
        // Overwritten in each iteration, so the last run's value sets the limit below.
        bitmap = MiB(values, "bitmap_bytes");
        state.SetIterationTime(watch.Elapsed().wallMs / 1000);
    }
    Figure("page_bitmap", bitmap, "MiB");
    Figure("holding_page_above_idle", Median(holds), "MiB");
    Figure("peak_memory_above_idle", Median(peaks), "MiB");
    // The limit grows with the page: a bitmap of 140 MiB allows a peak of 220 MiB above idle.
    Target("peak_memory_above_idle", Median(peaks), bitmap + 80, "MiB");
}

// Runs the probe in the given mode and puts suffix into every figure name, so the two variants
// below do not report under the same names.
void CacheFullPeak(benchmark::State& state, const char* mode, const std::string& suffix)
{
    const QString atlasDir = AtlasDir(Catalogue::Reading);
    QTemporaryDir dir;
    std::vector<double> peaks;
    double bitmap = 0;
    double budget = 0;
    double kept = 0;
    for (auto _ : state) {
        const Stopwatch watch;
        const QMap<QByteArray, long long> values = RunProbe({QString::fromLatin1(mode)}, atlasDir, dir);
        peaks.push_back(PeakAboveIdleMiB(values));
        bitmap = MiB(values, "bitmap_bytes");
        budget = MiB(values, "budget_bytes");
        kept = MiB(values, "kept_bytes");
        state.SetIterationTime(watch.Elapsed().wallMs / 1000);
    }
    Figure("page_cache_budget" + suffix, budget, "MiB");
    Figure("page_cache_kept" + suffix, kept, "MiB");
    Figure("peak_memory_cache_full" + suffix + "_above_idle", Median(peaks), "MiB");
    // The limit allows a full cache, one page bitmap beside it and 80 MiB more: a budget of 500
    // and a bitmap of 140 give 720 MiB.
    Target("peak_memory_cache_full" + suffix + "_above_idle", Median(peaks), budget + bitmap + 80, "MiB");
}

void PeakMemoryCacheFull(benchmark::State& state) { CacheFullPeak(state, "cache", ""); }
// With the pyramids and overview pictures made and kept too.
void PeakMemoryCacheFullSmooth(benchmark::State& state) { CacheFullPeak(state, "cache_smooth", "_smooth"); }
// Here the limit follows two sizes the probe reports, the page's bitmap and one sheet's.
void PeakMemoryPoster(benchmark::State& state)
{
    const QString atlasDir = AtlasDir(Catalogue::Flat);
    QTemporaryDir dir;
    std::vector<double> peaks;
    double bitmap = 0;
    double sheet = 0;
    for (auto _ : state) {
        const Stopwatch watch;
        const QMap<QByteArray, long long> values = RunProbe({QStringLiteral("poster")}, atlasDir, dir);
        peaks.push_back(PeakAboveIdleMiB(values));
        bitmap = MiB(values, "bitmap_bytes");
        sheet = MiB(values, "sheet_bytes");
        state.SetIterationTime(watch.Elapsed().wallMs / 1000);
    }
    Figure("poster_sheet_bitmap", sheet, "MiB");
    Figure("peak_memory_poster_above_idle", Median(peaks), "MiB");
    // Room for the page, three sheets and 60 MiB more: a bitmap of 140 and a sheet of 30 give 290
    // MiB. Holding every sheet of a long poster at once would go past it.
    Target("peak_memory_poster_above_idle", Median(peaks), bitmap + 3 * sheet + 60, "MiB");
}

// The giant page through a user's sequence (probe "giant"): the peak above
// idle against the page cache's budget and 256 MiB.
void PeakMemoryGiant(benchmark::State& state)
{
    const QString atlasDir = AtlasDir(Catalogue::Giant);
    QTemporaryDir dir;
    std::vector<double> peaks;
    double budget = 0;
    for (auto _ : state) {
        const Stopwatch watch;
        const QMap<QByteArray, long long> values = RunProbe({QStringLiteral("giant")}, atlasDir, dir);
        // A missing "held" reads as 0 and throws as well, so no peak is recorded unless the probe
        // confirms it.
        if (values.value("held") != 1)
            throw std::runtime_error("the giant page was made whole");
        peaks.push_back(PeakAboveIdleMiB(values));
        budget = MiB(values, "budget_bytes");
        state.SetIterationTime(watch.Elapsed().wallMs / 1000);
    }
    Figure("peak_memory_giant_above_idle", Median(peaks), "MiB");
    // Unlike the limits above, this one has no term for a page bitmap, since the check in the loop
    // demands that the page was not made whole.
    Target("peak_memory_giant_above_idle", Median(peaks), budget + 256, "MiB");
}

} // namespace

// The benchmarks sit in an unnamed namespace and cannot be named from other files, so a new one
// has to be registered here to run.
void RegisterProcessBenchmarks()
{
    Register("startup", StartUpPlain, 9);
    Register("startup_bands", StartUpBands, 9);
    Register("giant_startup", GiantStartUp, 5);
    Register("open_in_place", OpenInPlace, 9);
    Register("peak_memory", PeakMemory, 3);
    Register("peak_memory_cache_full", PeakMemoryCacheFull, 3);
    Register("peak_memory_cache_full_smooth", PeakMemoryCacheFullSmooth, 3);
    Register("peak_memory_poster", PeakMemoryPoster, 3);
    Register("peak_memory_giant", PeakMemoryGiant, 1);
}

} // namespace bench
