// The smoothed zoom-out and the overview on the big page: a smoothed paint
// against the plain paint of the same frame, the pyramid and overview picture
// made on the workers against the bare decoder, the longest stall of the
// user-interface thread meanwhile, and the overview following a pan move.
#include "app/adatok.h"
#include "app/core/pyramidbuilder.h"
#include "bench/baredecoder.h"
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "platform/core/pyramid.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"
#include "ui/picture/overview.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMdiSubWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {

constexpr int kClientWidth = 1920;
constexpr int kClientHeight = 1080;

// Page points far apart, so that each paint reads a part of the page that is not in the cache.
constexpr std::array<QPoint, 4> kOrigins = {QPoint(0, 0), QPoint(3000, 4000), QPoint(600, 6000), QPoint(4000, 1000)};

TPictureForm& BigPage()
{
    return BigPageWindow(kClientWidth, kClientHeight);
}

// The pyramid of the page on show, waited for on the event loop.
void WaitForPyramid(TPictureForm& picture)
{
    SmoothZoomOutOn = true;
    picture.ShownPyramid();
    // Given a minute, not a count of turns: a turn with no event pending
    // returned at once, and the count ran out before the pyramid on two cores.
    const QDeadlineTimer deadline(60 * 1000);
    QTimer tick; // wakes the wait when nothing else comes
    tick.start(5);
    while (!picture.ShownPyramid() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!picture.ShownPyramid())
        throw std::runtime_error("the pyramid of the big page was never made");
}

// Smoothed and plain paints of the same frames, taken in turn.
void SmoothPaint(benchmark::State& state, const std::string& name, int mode, int zoom)
{
    TPictureForm& picture = BigPage();
    WaitForPyramid(picture);
    picture.ViewMode = mode;
    picture.ZoomPercent = zoom;
    std::vector<double> smooth, plain;
    size_t n = 0;
    for (auto _ : state) {
        const QPoint origin = kOrigins[n++ % kOrigins.size()];
        for (const bool on : {true, false}) {
            SmoothZoomOutOn = on;
            picture.OriginX = origin.x();
            picture.OriginY = origin.y();
            Stopwatch watch;
            picture.FormPaint();
            (on ? smooth : plain).push_back(watch.Elapsed().wallMs);
        }
        state.SetIterationTime(smooth.back() / 1000);
        ProcessEvents();
    }
    SmoothZoomOutOn = false;
    picture.ViewMode = 1;
    picture.ZoomPercent = 100;
    Figure(name, Median(smooth), "ms");
    Figure(name + "_plain", Median(plain), "ms");
    Figure(name + "_vs_plain", Median(smooth) / Median(plain), "");
    Target(name + "_vs_plain", Median(smooth) / Median(plain), 1.0, "");
}

void SmoothMode1Z300(benchmark::State& state) { SmoothPaint(state, "smooth_paint_mode1_z300", 1, 300); }
void SmoothMode3(benchmark::State& state) { SmoothPaint(state, "smooth_paint_mode3", 3, 100); }

// The pyramid and overview picture of the big page made on the workers, from
// the request to their arrival, against the bare decoder of its stream. The
// user-interface thread waits in its event loop meanwhile, as it does in the
// viewer; the stall a user feels is the most work it does in one turn (its
// own CPU time, which another process's load on the machine does not add to).
// The same work in the calling thread is printed beside it.
void PyramidBuild(benchmark::State& state)
{
    TPictureForm& picture = BigPage();
    const QByteArray plain = BigPageJpeg();
    BareDecoder bare;
    bare.Decode(plain);
    PyramidBuilder builder;
    bool built = false;
    QObject::connect(&builder, &PyramidBuilder::Built, &builder, [&built] { built = true; });
    std::vector<double> builds, bares, stalls, inThread;
    for (auto _ : state) {
        // A fresh picture each time: the same pixels under a new key.
        const QImage page = picture.Image1.Bitmap.copy();
        built = false;
        double longest = 0;
        Stopwatch watch;
        {
            Stopwatch turn;
            builder.Request(1, page, {});
            const Sample work = turn.Elapsed();
            longest = work.userMs + work.systemMs;
        }
        while (!built) {
            Stopwatch turn;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const Sample work = turn.Elapsed();
            longest = std::max(longest, work.userMs + work.systemMs);
        }
        builds.push_back(watch.Elapsed().wallMs);
        stalls.push_back(longest);
        state.SetIterationTime(builds.back() / 1000);
        {
            Stopwatch decode;
            bare.Decode(plain);
            bares.push_back(decode.Elapsed().wallMs);
        }
        {
            const QImage again = picture.Image1.Bitmap.copy();
            Stopwatch direct;
            benchmark::DoNotOptimize(pyramid::Build(again));
            inThread.push_back(direct.Elapsed().wallMs);
        }
    }
    const double build = Median(builds);
    const double limit = Median(bares);
    Figure("pyramid_build_in_thread", Median(inThread), "ms");
    VersusBare("pyramid_build", build, limit, 0.25);
    const double stall = *std::max_element(stalls.begin(), stalls.end());
    Figure("pyramid_build_longest_stall", stall, "ms");
    Target("pyramid_build_longest_stall", stall, 10, "ms");
}

// The overview redrawn for a pan move of the picture window: its rectangle
// moved and the overview shown again.
void OverviewFollow(benchmark::State& state)
{
    TPictureForm& picture = BigPage();
    TMainForm& frame = SharedViewer(Catalogue::Nested).Frame();
    // Made and dropped directly: the run leaves the user's kept choices alone.
    OverviewOn = true;
    auto* shown = new TOverviewForm(&frame);
    WaitForPyramid(picture);
    SmoothZoomOutOn = false;
    picture.ViewMode = 1;
    picture.ZoomPercent = 100;
    std::vector<double> follows;
    int n = 0;
    for (auto _ : state) {
        picture.OriginX = (n * 20) % 4000;
        picture.OriginY = (n * 10) % 6000;
        ++n;
        Stopwatch watch;
        shown->Follow(&picture);
        shown->repaint();
        follows.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(follows.back() / 1000);
    }
    delete shown->SubWindow();
    OverviewOn = false;
    ProcessEvents();
    Figure("overview_follow", Median(follows), "ms");
    Target("overview_follow", Median(follows), 0.5, "ms");
}

} // namespace

void RegisterSmoothBenchmarks()
{
    Register("smooth_paint_mode1_z300", SmoothMode1Z300, 40);
    Register("smooth_paint_mode3", SmoothMode3, 40);
    Register("pyramid_build", PyramidBuild, 7);
    Register("overview_follow", OverviewFollow, 200);
}

} // namespace bench
