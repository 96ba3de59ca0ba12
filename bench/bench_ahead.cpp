// Pages ready before the click: the big page clicked after its quick view has
// been on show, a page seen before, the next page after the shown one has been
// on screen, and how long the user-interface thread waits while a page is
// decoded ahead. Each against the bare decoder in the same run.
#include "app/adatok.h"
#include "bench/baredecoder.h"
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "ui/contents/konyvtar.h"
#include "ui/picture/kep.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {

constexpr int kLingerMs = 300;

// The reading atlas's viewer, its picture window at 1920 x 1080 in free zoom.
TPictureForm& ReadingWindow()
{
    Viewer& viewer = SharedViewer(Catalogue::Reading);
    TPictureForm& picture = viewer.Picture();
    if (picture.ClientWidth() != 1920 || picture.ClientHeight() != 1080)
        SetClient(picture, 1920, 1080);
    picture.ViewMode = 1;
    picture.ZoomPercent = 100;
    QuickViewOn = true;
    return picture;
}

// Turns the event loop for ms milliseconds, as an idle viewer does, and
// returns the longest the loop was held up: how late a 1 ms timer came.
double Linger(int ms)
{
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (now >= qint64(ms) * 1000000)
            loop.quit();
    });
    tick.start();
    loop.exec();
    return double(longest) / 1e6;
}

// Moves the pointer onto an entry's row: its quick view shows and its page is asked for.
void HoverEntry(int entry)
{
    QTreeWidget& tree = *LibraryForm->TreeView1;
    const QPoint at = tree.visualItemRect(DataBase[size_t(entry - 1)].Node).center();
    for (const QPoint& point : {at + QPoint(1, 0), at}) {
        QMouseEvent event(QEvent::MouseMove, QPointF(point), QPointF(tree.viewport()->mapToGlobal(point)),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &event);
    }
}

// Times each PicLoad of the big page after prepare, and the bare decoder beside it.
template <typename Prepare>
void AgainstBare(benchmark::State& state, const std::string& name, double goal, Prepare prepare)
{
    TPictureForm& picture = ReadingWindow();
    const QByteArray plain = BigPageJpeg();
    BareDecoder bare;
    bare.Decode(plain);
    std::vector<double> loads, bares;
    for (auto _ : state) {
        prepare();
        {
            Stopwatch watch;
            LibraryForm->PicLoad(1);
            loads.push_back(watch.Elapsed().wallMs);
        }
        if (picture.Image1.Bitmap.width() != kBigWidth)
            throw std::runtime_error("the big page is not in the picture window");
        picture.WholePage(); // a page shown before the rest of it was in: the rest, too
        ProcessEvents();
        StopDecodeAhead(); // nothing runs beside the bare decoder
        Stopwatch watch;
        bare.Decode(plain);
        bares.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(loads.back() / 1000);
    }
    const double load = Median(loads);
    const double limit = Median(bares);
    VersusBare(name, load, limit, goal);
}

void HoverThenClick(benchmark::State& state)
{
    std::vector<double> stalls;
    AgainstBare(state, "hover_click", 0.15, [&] {
        LibraryForm->PicLoad(3); // a small page on show, nothing kept
        StopDecodeAhead();
        HoverEntry(1);
        HoverEntry(2); // the big page's quick view
        stalls.push_back(Linger(kLingerMs));
    });
    const double longest = *std::max_element(stalls.begin(), stalls.end());
    Figure("decode_ahead_longest_stall", longest, "ms");
    Target("decode_ahead_longest_stall", longest, 10, "ms");
}

void BackToAPage(benchmark::State& state)
{
    AgainstBare(state, "back_to_page", 0.1, [] {
        LibraryForm->PicLoad(1);
        ReadingWindow().WholePage(); // seen until it was all in, and so kept
        LibraryForm->PicLoad(3);
        ProcessEvents();
    });
}

void NextPage(benchmark::State& state)
{
    AgainstBare(state, "next_page", 0.15, [] {
        StopDecodeAhead();
        LibraryForm->PicLoad(2); // "Kis lap": the big page comes next
        Linger(kLingerMs);
    });
}

} // namespace

void RegisterAheadBenchmarks()
{
    Register("hover_click", HoverThenClick, 9);
    Register("back_to_page", BackToAPage, 9);
    Register("next_page", NextPage, 9);
}

} // namespace bench
