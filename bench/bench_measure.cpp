// Measuring on the map: a point added to a line of 1000 points and the window
// repainted, against the same repaint without a line; and the repaint with
// the scale bar against the one without. Both drawn over the canvas, so the
// yardstick is the window's own repaint (the canvas copied out), in turns.
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "ui/picture/core/viewgeometry.h"
#include "ui/picture/kep.h"
#include "ui/picture/measuring.h"
#include "ui/picture/pagescale.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

constexpr int kLinePoints = 1000;

// A point of a winding route across the window, so that the line covers it.
QPointF RoutePoint(int i, const TPictureForm& picture)
{
    const double width = picture.ClientWidth() - 40;
    const double height = picture.ClientHeight() - 40;
    const double t = double(i) / kLinePoints;
    return {20 + width * t, 20 + height * (0.5 + 0.45 * std::sin(t * 40))};
}

void Backspace(TPictureForm& picture)
{
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(&picture, &key);
}

void AddPointToLongLine(benchmark::State& state)
{
    TPictureForm& picture = BigPageWindow();
    picture.ViewMode = ViewFreeZoom;
    picture.ZoomPercent = 100;
    picture.FormPaint();
    measuring::SetToolOn(true);
    TMeasuring& tool = *TMeasuring::Of(picture);
    std::vector<double> adds, plains;
    int turn = 0;
    for (auto _ : state) {
        tool.Clear();
        picture.repaint();
        {
            Stopwatch watch;
            picture.repaint();
            plains.push_back(watch.Elapsed().wallMs);
        }
        for (int i = 0; i < kLinePoints; ++i)
            tool.AddAt(RoutePoint(i, picture));
        if (tool.Points().size() != size_t(kLinePoints))
            throw std::runtime_error("the line did not take its points");
        picture.repaint();
        {
            Stopwatch watch;
            tool.AddAt(RoutePoint(kLinePoints - 1, picture) + QPointF(5 + turn % 7, 9));
            picture.repaint();
            adds.push_back(watch.Elapsed().wallMs);
        }
        Backspace(picture);
        ++turn;
        state.SetIterationTime(adds.back() / 1000);
    }
    measuring::SetToolOn(false);
    const double add = Median(adds);
    const double plain = Median(plains);
    Figure("measure_add_point_repaint", add, "ms");
    Figure("measure_repaint_without_line", plain, "ms");
    Target("measure_add_point_vs_repaint", add / plain, 1.1, "x");
}

void ScaleBarRepaint(benchmark::State& state)
{
    TPictureForm& picture = BigPageWindow();
    picture.ViewMode = ViewFreeZoom;
    picture.ZoomPercent = 100;
    picture.FormPaint();
    pagescale::Set(picture.Image1.Page, 50000);
    if (pagescale::Of(picture.Image1.Page) != 50000)
        throw std::runtime_error("the page took no scale");
    std::vector<double> withBar, without;
    for (auto _ : state) {
        // In turns, so that both see the same machine.
        for (const bool on : {false, true}) {
            measuring::SetScaleBarOn(on);
            picture.repaint();
            Stopwatch watch;
            picture.repaint();
            (on ? withBar : without).push_back(watch.Elapsed().wallMs);
        }
        state.SetIterationTime(withBar.back() / 1000);
    }
    measuring::SetScaleBarOn(false);
    const double bar = Median(withBar);
    const double plain = Median(without);
    Figure("scalebar_repaint", bar, "ms");
    Figure("scalebar_repaint_without", plain, "ms");
    Target("scalebar_repaint_vs_without", bar / plain, 1.02, "x");
}

} // namespace

void RegisterMeasureBenchmarks()
{
    Register("measure_add_point", AddPointToLongLine, 31);
    Register("scalebar_repaint", ScaleBarRepaint, 61);
}

} // namespace bench
