// Measuring on the map at 1920 x 1080: a point added to a line of 1000 points
// and the window brought up to date, against the window's paint without a
// line; and the paint with the scale bar against the one without, in turns.
// The figures of the bare repaint (the canvas copied out, no page read) with
// and without the line show what the line itself costs.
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
    std::vector<double> adds, paints, linePaints, repaints, lineRepaints;
    int turn = 0;
    for (auto _ : state) {
        tool.Clear();
        ProcessEvents();
        {
            Stopwatch watch;
            picture.FormPaint();
            paints.push_back(watch.Elapsed().wallMs);
        }
        {
            Stopwatch watch;
            picture.repaint();
            repaints.push_back(watch.Elapsed().wallMs);
        }
        for (int i = 0; i < kLinePoints; ++i)
            tool.AddAt(RoutePoint(i, picture));
        if (tool.Points().size() != size_t(kLinePoints))
            throw std::runtime_error("the line did not take its points");
        ProcessEvents();
        {
            // The point, the status bar's text and the part of the window they change.
            Stopwatch watch;
            tool.AddAt(RoutePoint(kLinePoints - 1, picture) + QPointF(5 + turn % 7, 9));
            ProcessEvents();
            adds.push_back(watch.Elapsed().wallMs);
        }
        {
            Stopwatch watch;
            picture.FormPaint();
            linePaints.push_back(watch.Elapsed().wallMs);
        }
        {
            Stopwatch watch;
            picture.repaint();
            lineRepaints.push_back(watch.Elapsed().wallMs);
        }
        Backspace(picture);
        ++turn;
        state.SetIterationTime(adds.back() / 1000);
    }
    measuring::SetToolOn(false);
    ProcessEvents();
    const double add = Median(adds);
    const double paint = Median(paints);
    Figure("measure_add_point", add, "ms");
    Figure("measure_paint_without_line", paint, "ms");
    Figure("measure_paint_with_line", Median(linePaints), "ms");
    Figure("measure_repaint_without_line", Median(repaints), "ms");
    Figure("measure_repaint_with_line", Median(lineRepaints), "ms");
    Target("measure_add_point_vs_paint", add / paint, 1.1, "x");
}

void ScaleBarPaint(benchmark::State& state)
{
    TPictureForm& picture = BigPageWindow();
    picture.ViewMode = ViewFreeZoom;
    picture.ZoomPercent = 100;
    pagescale::Set(picture.Image1.Page, 50000);
    if (pagescale::Of(picture.Image1.Page) != 50000)
        throw std::runtime_error("the page took no scale");
    std::vector<double> withBar, without, repaintBar, repaintPlain;
    for (auto _ : state) {
        // In turns, so that both see the same machine.
        for (const bool on : {false, true}) {
            measuring::SetScaleBarOn(on, false);
            ProcessEvents();
            {
                Stopwatch watch;
                picture.FormPaint();
                (on ? withBar : without).push_back(watch.Elapsed().wallMs);
            }
            Stopwatch watch;
            picture.repaint();
            (on ? repaintBar : repaintPlain).push_back(watch.Elapsed().wallMs);
        }
        state.SetIterationTime(withBar.back() / 1000);
    }
    measuring::SetScaleBarOn(false, false);
    const double bar = Median(withBar);
    const double plain = Median(without);
    Figure("scalebar_paint", bar, "ms");
    Figure("scalebar_paint_without", plain, "ms");
    Figure("scalebar_repaint", Median(repaintBar), "ms");
    Figure("scalebar_repaint_without", Median(repaintPlain), "ms");
    Target("scalebar_paint_vs_without", bar / plain, 1.02, "x");
}

} // namespace

void RegisterMeasureBenchmarks()
{
    Register("measure_add_point", AddPointToLongLine, 31);
    Register("scalebar_paint", ScaleBarPaint, 61);
}

} // namespace bench
