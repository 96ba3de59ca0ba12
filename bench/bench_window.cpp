// The windows at work on the offscreen platform: a cold page load into a
// 1920 x 1080 picture window, painting and dragging at 1920 x 1080 against a
// plain read of the page bytes the paint needs and at 3840 x 2160 against a
// plain copy of the frame, the magnifier, building the contents tree and
// hovering it.
#include "app/adatok.h"
#include "app/core/pagerows.h"
#include "bench/baredecoder.h"
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/pyramid.h"
#include "platform/core/stretchcopy.h"
#include "platform/core/workers.h"
#include "ui/contents/konyvtar.h"
#include "ui/picture/core/viewgeometry.h"
#include "ui/picture/kep.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace {

constexpr int kClientWidth = 1920;
constexpr int kClientHeight = 1080;


void Move(QWidget& widget, QPoint at, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(widget.mapToGlobal(at)), Qt::NoButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

void Press(QWidget& widget, QPoint at, Qt::MouseButton button, QEvent::Type type)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button,
                      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons(Qt::NoButton),
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// The shared viewer's picture window at 1920 x 1080, for the cold clicks.
TPictureForm& ColdClickWindow(Catalogue catalogue)
{
    TPictureForm& picture = SharedViewer(catalogue).Picture();
    if (picture.ClientWidth() != kClientWidth || picture.ClientHeight() != kClientHeight)
        SetClient(picture, kClientWidth, kClientHeight);
    return picture;
}

// A cold click on the big page in a 1920 x 1080 window at 100 %, its top on
// show: the time until the part on show is painted (PicLoad returns), and
// until the whole page is in and ready for pans, against the bare decoder of
// the original and, for a page with markers, today's band decode of the whole
// page on every core, all in the same run.
void ColdClick(benchmark::State& state, Catalogue catalogue, const std::string& name, double goal)
{
    TPictureForm& picture = ColdClickWindow(catalogue);
    const QByteArray plain = BigPageJpeg();
    BareDecoder bare;
    bare.Decode(plain);
    QByteArray stream;
    ReadPageImage(1, stream);
    std::vector<Sample> loads, wholes, bares, bands;
    // Every load cold: nothing kept, nothing decoded ahead beside it.
    const int hoverDelay = TLibraryForm::HoverDecodeDelay();
    const int nextPageDelay = TLibraryForm::NextPageDecodeDelay();
    TLibraryForm::SetDecodeAheadDelays(24 * 3600 * 1000, 24 * 3600 * 1000);
    for (auto _ : state) {
        StopDecodeAhead();
        picture.ViewMode = ViewFreeZoom;
        picture.ZoomPercent = 100;
        picture.OriginX = 0;
        picture.OriginY = 0;
        {
            Stopwatch watch;
            LibraryForm->PicLoad(1);
            loads.push_back(watch.Elapsed());
            picture.WholePage();
            wholes.push_back(watch.Elapsed());
        }
        if (picture.Image1.Bitmap.width() != kBigWidth)
            throw std::runtime_error("the big page was not loaded");
        ProcessEvents();
        {
            Stopwatch watch;
            bare.Decode(plain);
            bares.push_back(watch.Elapsed());
        }
        {
            picture.Image1.Release(); // its memory goes first, as in a page load
            Stopwatch watch;
            const QImage page = jpeg::DecodeInBands(reinterpret_cast<const uchar*>(stream.constData()), stream.size(),
                                                    workers::Count());
            bands.push_back(watch.Elapsed());
        }
        state.SetIterationTime(loads.back().wallMs / 1000);
    }
    TLibraryForm::SetDecodeAheadDelays(hoverDelay, nextPageDelay);
    const Sample load = Median(loads);
    const Sample limit = Median(bares);
    Figure(name + "_user", load.userMs, "ms");
    Figure(name + "_system", load.systemMs, "ms");
    VersusBare(name, load.wallMs, limit.wallMs, goal);
    const double whole = Median(wholes).wallMs;
    const double banded = Median(bands).wallMs;
    Figure(name + "_whole_page", whole, "ms");
    Figure(name + "_whole_band_decode", banded, "ms");
    Figure(name + "_whole_vs_band_decode", whole / banded, "x");
    if (catalogue == Catalogue::NestedForBands)
        Target(name + "_whole_vs_band_decode", whole / banded, 1.1, "x");
}

// A cold click on the big page (as kandrelo-pack build writes it) in mode 3,
// which shows every row: the time until the part on show is painted, with
// smoothing off (the nearest neighbour of the whole page) and on (until the
// pyramid's exact paint replaces the plain stand-in). Figures only.
void ColdClickFitted(benchmark::State& state)
{
    TPictureForm& picture = ColdClickWindow(Catalogue::NestedForBands);
    const QByteArray plain = BigPageJpeg();
    BareDecoder bare;
    bare.Decode(plain);
    const bool smoothing = SmoothZoomOutOn;
    const int hoverDelay = TLibraryForm::HoverDecodeDelay();
    const int nextPageDelay = TLibraryForm::NextPageDecodeDelay();
    TLibraryForm::SetDecodeAheadDelays(24 * 3600 * 1000, 24 * 3600 * 1000);
    std::vector<double> plains, smooths, bares;
    for (auto _ : state) {
        for (const bool smooth : {false, true}) {
            StopDecodeAhead();
            SmoothZoomOutOn = smooth;
            picture.ViewMode = ViewWholePicture;
            Stopwatch watch;
            LibraryForm->PicLoad(1);
            // A page held in bands is painted from its levels, smoothed or not, once they are in.
            if (picture.Image1.Levels)
                while (!picture.PartOnShowIn())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            else if (smooth)
                while (!picture.Image1.Pyramid || picture.Image1.Pyramid->sourceKey != picture.Image1.Bitmap.cacheKey())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            (smooth ? smooths : plains).push_back(watch.Elapsed().wallMs);
            if (picture.Image1.Bitmap.width() != kBigWidth)
                throw std::runtime_error("the big page was not loaded");
            ProcessEvents();
        }
        Stopwatch watch;
        bare.Decode(plain);
        bares.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(plains.back() / 1000);
    }
    SmoothZoomOutOn = smoothing;
    picture.ViewMode = ViewFreeZoom;
    TLibraryForm::SetDecodeAheadDelays(hoverDelay, nextPageDelay);
    const double limit = Median(bares);
    Figure("picload_mode3_plain", Median(plains), "ms");
    Figure("picload_mode3_smoothed", Median(smooths), "ms");
    Figure("picload_mode3_bare_decode", limit, "ms");
    Figure("picload_mode3_plain_vs_bare", Median(plains) / limit, "");
    Figure("picload_mode3_smoothed_vs_bare", Median(smooths) / limit, "");
}

// A page without restart markers: its top is painted as soon as it is decoded.
void PicLoad(benchmark::State& state) { ColdClick(state, Catalogue::Nested, "picload", 0.45); }
// A page as kandrelo-pack build writes it: the bands on show first.
void PicLoadBands(benchmark::State& state) { ColdClick(state, Catalogue::NestedForBands, "picload_bands", 0.25); }

// Page points far apart, so that each paint reads a part of the page that is not in the cache.
// Their number is odd: a paint and its yardstick take turns along them (see Paint).
constexpr std::array<QPoint, 5> kOrigins = {QPoint(0, 0), QPoint(3000, 4000), QPoint(600, 6000), QPoint(4000, 1000),
                                            QPoint(1500, 2500)};

// A plain copy of a whole frame of the client area, the yardstick of a paint.
class FrameCopy {
public:
    FrameCopy(int width, int height) : from_(size_t(width) * size_t(height)), to_(from_.size()) {}
    double Time()
    {
        Stopwatch watch;
        std::memcpy(to_.data(), from_.data(), from_.size() * sizeof(quint32));
        benchmark::DoNotOptimize(to_.data());
        return watch.Elapsed().wallMs;
    }

private:
    std::vector<quint32> from_;
    std::vector<quint32> to_;
};

// The yardstick of a nearest-neighbour paint: the page bytes it must read and
// the frame it must write, in one plain loop on one thread. For each frame row
// it reads one 32-bit word of every cache line of the page row nearest
// neighbour shows there, between the left and right edges of the source
// rectangle, and fills the frame row with their sum, so that no read can be
// left out. Rows and columns beside the page are written as well, as the
// paint writes its background there.
class SourceRead {
public:
    SourceRead(int width, int height) : width_(width), height_(height), frame_(size_t(width) * size_t(height)) {}

    // from and to as the paint passes them to StretchCopy, on a canvas of one device pixel a logical one.
    double Time(const QImage& page, const TRect& from, const TRect& to)
    {
        Stopwatch watch;
        const int toHeight = to.Bottom - to.Top;
        const int fromHeight = from.Bottom - from.Top;
        const qsizetype pixelBytes = page.depth() / 8;
        const qsizetype first = qsizetype(std::clamp(from.Left, 0, page.width())) * pixelBytes;
        const qsizetype end = qsizetype(std::clamp(from.Right, 0, page.width())) * pixelBytes;
        const uchar* bits = page.constBits();
        const qsizetype stride = page.bytesPerLine();
        for (int y = 0; y < height_; ++y) {
            quint32 sum = 0;
            const long long s = toHeight > 0 ? NearestSource(y, to.Top, toHeight, from.Top, fromHeight) : -1;
            if (y >= to.Top && y < to.Bottom && s >= 0 && s < page.height() && first + 4 <= end)
                sum = ReadRow(bits + s * stride, first, end);
            std::fill_n(frame_.data() + size_t(y) * size_t(width_), size_t(width_), sum);
        }
        benchmark::DoNotOptimize(frame_.data());
        benchmark::ClobberMemory();
        return watch.Elapsed().wallMs;
    }

private:
    // The sum of the first word of the row's bytes [first, end) and of the
    // first word of every further cache line they reach.
    static quint32 ReadRow(const uchar* row, qsizetype first, qsizetype end)
    {
        constexpr std::uintptr_t kLine = 64;
        const uchar* at = row + first;
        const uchar* last = row + end - 4;
        quint32 sum = Word(at);
        for (at = reinterpret_cast<const uchar*>((reinterpret_cast<std::uintptr_t>(at) & ~(kLine - 1)) + kLine);
             at <= last; at += kLine)
            sum += Word(at);
        return sum;
    }

    static quint32 Word(const uchar* at)
    {
        quint32 word;
        std::memcpy(&word, at, sizeof word);
        return word;
    }

    int width_;
    int height_;
    std::vector<quint32> frame_;
};

// The page rectangle a paint of the picture window at this origin reads, as
// FormPaint finds it, and the rectangle it copies it onto.
std::pair<TRect, TRect> PaintRects(const TPictureForm& picture, QPoint origin)
{
    const view::PageSize page{picture.Image1.Bitmap.width(), picture.Image1.Bitmap.height()};
    const view::ClientSize client{picture.ClientWidth(), picture.ClientHeight()};
    int originX = origin.x();
    int originY = origin.y();
    if (picture.ViewMode == ViewFreeZoom || picture.ViewMode == ViewActualSize)
        view::ClampOrigin(originX, originY, page, client, picture.ZoomPercent);
    return {view::PaintSource(picture.ViewMode, originX, originY, page, client, picture.ZoomPercent),
            view::PaintTarget(client)};
}

double TimeSourceRead(SourceRead& yardstick, const TPictureForm& picture, QPoint origin)
{
    if (picture.Canvas().devicePixelRatio() != 1)
        throw std::runtime_error("the source read takes a canvas of one device pixel a logical one");
    const auto [from, to] = PaintRects(picture, origin);
    return yardstick.Time(picture.Image1.Bitmap, from, to);
}

// The figures of a paint-like step against the frame copy of the same client
// area; a goal only where the frame copy does the same physical work, which
// at 1920 x 1080 it does not (it stays in the cache, the paint reads memory).
void AgainstFrameCopy(const std::string& name, const std::vector<double>& steps, const std::vector<double>& copies,
                      bool target)
{
    const double step = Median(steps);
    const double copy = Median(copies);
    Figure(name, step, "ms");
    Figure(name + "_frame_copy", copy, "ms");
    Figure(name + "_vs_frame_copy", step / copy, "");
    if (target)
        Target(name + "_vs_frame_copy", step / copy, 3, "");
}

// The figures of a paint-like step against the plain read of the page bytes it must read.
void AgainstSourceRead(const std::string& name, const std::vector<double>& steps, const std::vector<double>& reads)
{
    const double step = Median(steps);
    const double read = Median(reads);
    Figure(name + "_source_read", read, "ms");
    Figure(name + "_vs_source_read", step / read, "");
    Target(name + "_vs_source_read", step / read, 1.5, "");
}

std::string SizeSuffix(int width)
{
    return width > kClientWidth ? "_3840" : "";
}

void Paint(benchmark::State& state, const std::string& name, int mode, int zoom, int width, int height)
{
    TPictureForm& picture = BigPageWindow(width, height);
    picture.ViewMode = mode;
    picture.ZoomPercent = zoom;
    FrameCopy frame(width, height);
    const bool readYardstick = width == kClientWidth;
    SourceRead yardstick(width, height);
    std::vector<double> paints, copies, reads, uploads;
    // The yardstick and the paint take turns along the origins, one step each:
    // the yardstick at the origin after the one the paint has just left, the
    // paint at the one after that. With an odd number of origins each of them
    // comes to every origin in turn, and each reads a part of the page last
    // read before the other four parts were: both as cold, and neither finds
    // the bytes the other has just read.
    size_t step = 0;
    for (auto _ : state) {
        if (readYardstick)
            reads.push_back(TimeSourceRead(yardstick, picture, kOrigins[step++ % kOrigins.size()]));
        const QPoint origin = kOrigins[step++ % kOrigins.size()];
        picture.OriginX = origin.x();
        picture.OriginY = origin.y();
        Stopwatch watch;
        picture.FormPaint();
        paints.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(paints.back() / 1000);
        if (readYardstick) {
            // The part of a paint the source read leaves out: the window's copy
            // of its finished canvas into the backing store, as warm as the paint left it.
            Stopwatch upload;
            picture.RepaintNow();
            uploads.push_back(upload.Elapsed().wallMs);
        }
        copies.push_back(frame.Time());
        ProcessEvents();
    }
    picture.ViewMode = 1;
    picture.ZoomPercent = 100;
    AgainstFrameCopy(name + SizeSuffix(width), paints, copies, !readYardstick);
    if (readYardstick) {
        AgainstSourceRead(name, paints, reads);
        Figure(name + "_upload", Median(uploads), "ms");
    }
}

// The viewer's window on the giant page at 100 % in a 1920 x 1080 client,
// whatever view the reader's memory brings back; the page held in bands.
TPictureForm& GiantAt100(Viewer& viewer)
{
    TPictureForm& picture = viewer.Picture();
    SetClient(picture, kClientWidth, kClientHeight);
    picture.ViewMode = ViewFreeZoom;
    picture.ZoomPercent = 100;
    LibraryForm->PicLoad(1);
    if (picture.Image1.Bitmap.width() != kGiantWidth || !picture.Image1.Rows || !picture.Image1.Rows->Held())
        throw std::runtime_error("the giant page is not held in bands");
    return picture;
}

// Pan steps at 100 % diagonally across the giant page, which is held in
// bands, each with the bands of its view in place (those ahead of it are
// decoded meanwhile, as while a user pans), against the frame copy.
void GiantPan(benchmark::State& state)
{
    CloseSharedViewer(); // its frame would take the loads
    Viewer viewer(AtlasDir(Catalogue::Giant), QSize(2400, 1500));
    TPictureForm& picture = GiantAt100(viewer);
    FrameCopy frame(kClientWidth, kClientHeight);
    std::vector<double> steps, copies;
    int n = 0;
    for (auto _ : state) {
        ++n;
        picture.OriginX = (n * 71) % (kGiantWidth - kClientWidth);
        picture.OriginY = (n * 97) % (kGiantHeight - kClientHeight);
        const view::RowSpan shown = picture.RowsShownOf(kGiantWidth, kGiantHeight);
        picture.Image1.Rows->WaitForRows(shown.first, shown.last);
        Stopwatch watch;
        picture.FormPaint();
        steps.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(steps.back() / 1000);
        copies.push_back(frame.Time());
        ProcessEvents();
    }
    AgainstFrameCopy("giant_pan", steps, copies, true);
}

// A pan step at 100 % across the giant page onto a band not decoded yet:
// from a view whose bands are in (and nothing else under way), two bands
// down, so that the band that comes on show has not been decoded; the time
// until the view is painted with it, against the bare one-thread decode of
// that band alone.
void GiantColdPanStep(benchmark::State& state)
{
    CloseSharedViewer(); // its frame would take the loads
    Viewer viewer(AtlasDir(Catalogue::Giant), QSize(2400, 1500));
    TPictureForm& picture = GiantAt100(viewer);
    PageRows* rows = picture.Image1.Rows.get();
    const QByteArray stream = rows->Stream();
    const auto* data = reinterpret_cast<const uchar*>(stream.constData());
    const std::optional<jpeg::BandLayout> layout = jpeg::FindBands(data, stream.size());
    if (!layout)
        throw std::runtime_error("the giant page has no restart markers");
    const int bandRows = rows->HeldBandRows();
    std::vector<uchar> scratch(size_t(kGiantWidth) * 4 * size_t(bandRows + 64));
    std::vector<double> steps, bares;
    // From the bottom up: each view 16 bands above the last, so that what is
    // decoded ahead of it lies above it, and what lies below it is cold.
    picture.OriginY = kGiantHeight;
    picture.FormPaint();
    int n = 0;
    for (auto _ : state) {
        const int at = std::max(0, kGiantHeight / bandRows - 20 - 16 * n++);
        picture.OriginX = (n * 1013) % (kGiantWidth - kClientWidth);
        picture.OriginY = at * bandRows;
        const view::RowSpan before = picture.RowsShownOf(kGiantWidth, kGiantHeight);
        rows->WaitForRows(before.first, before.last);
        picture.FormPaint();
        while (!rows->Idle())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        picture.OriginY += 2 * bandRows;
        const view::RowSpan after = picture.RowsShownOf(kGiantWidth, kGiantHeight);
        if (rows->Rows().Has(after.last - 1))
            throw std::runtime_error("the band a cold pan step shows is in already");
        Stopwatch watch;
        picture.FormPaint();
        rows->WaitForRows(after.first, after.last);
        picture.FormPaint();
        steps.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(steps.back() / 1000);
        while (!rows->Idle())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // The band that came on show, decoded alone on this thread.
        const int step = bandRows / (layout->rowsPerInterval * layout->mcuHeight);
        const int firstInterval = (after.last - 1) / bandRows * step;
        const jpeg::BandRows shown =
            jpeg::RowsOfIntervals(*layout, firstInterval, std::min(layout->Intervals(), firstInterval + step));
        Stopwatch bareWatch;
        const QByteArray alone = jpeg::BandStream(data, *layout, shown);
        jpeg::BandTarget target;
        target.bits = scratch.data();
        target.bytesPerLine = qsizetype(kGiantWidth) * 4;
        target.width = kGiantWidth;
        target.height = shown.rows;
        target.rows = shown.rows;
        target.skip = shown.skip;
        if (jpeg::DecodeBand(reinterpret_cast<const uchar*>(alone.constData()), alone.size(), target, nullptr,
                             nullptr, nullptr) != jpeg::BandResult::Done)
            throw std::runtime_error("the band does not decode");
        bares.push_back(bareWatch.Elapsed().wallMs);
    }
    const double ratio = Median(steps) / Median(bares);
    Figure("giant_cold_pan_step", Median(steps), "ms");
    Figure("giant_band_bare_decode", Median(bares), "ms");
    Figure("giant_cold_pan_step_vs_band", ratio, "");
    Target("giant_cold_pan_step_vs_band", ratio, 1.5, "");
}

// A cold click on the giant page in mode 3: the time until the whole
// picture is painted complete, from the pyramid of the page decoded an eighth
// across in the DCT domain, against the bare one-thread decoder of the page.
void GiantWholePicture(benchmark::State& state)
{
    CloseSharedViewer(); // its frame would take the loads
    Viewer viewer(AtlasDir(Catalogue::Giant), QSize(2400, 1500));
    TPictureForm& picture = viewer.Picture();
    SetClient(picture, kClientWidth, kClientHeight);
    QByteArray stream;
    if (!ReadPageImage(1, stream))
        throw std::runtime_error("the giant page does not read");
    const int hoverDelay = TLibraryForm::HoverDecodeDelay();
    const int nextPageDelay = TLibraryForm::NextPageDecodeDelay();
    TLibraryForm::SetDecodeAheadDelays(24 * 3600 * 1000, 24 * 3600 * 1000);
    BareDecoder bare;
    std::vector<double> frames, bares;
    for (auto _ : state) {
        LibraryForm->PicLoad(2);
        StopDecodeAhead();
        ProcessEvents();
        picture.ViewMode = ViewWholePicture;
        Stopwatch watch;
        LibraryForm->PicLoad(1);
        if (!picture.Image1.Levels)
            throw std::runtime_error("the giant page is not held in bands");
        while (!picture.PartOnShowIn())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        frames.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(frames.back() / 1000);
        Stopwatch bareWatch;
        bare.Decode(stream);
        bares.push_back(bareWatch.Elapsed().wallMs);
    }
    picture.ViewMode = ViewFreeZoom;
    TLibraryForm::SetDecodeAheadDelays(hoverDelay, nextPageDelay);
    const double ratio = Median(frames) / Median(bares);
    Figure("giant_mode3_cold", Median(frames), "ms");
    Figure("giant_bare_decode", Median(bares), "ms");
    Figure("giant_mode3_cold_vs_bare", ratio, "");
    Target("giant_mode3_cold_vs_bare", ratio, 0.35, "");
}

constexpr int kWide = 3840;
constexpr int kHigh = 2160;

void PaintMode1Z25(benchmark::State& state) { Paint(state, "paint_mode1_z25", 1, 25, kClientWidth, kClientHeight); }
void PaintMode1Z100(benchmark::State& state) { Paint(state, "paint_mode1_z100", 1, 100, kClientWidth, kClientHeight); }
void PaintMode1Z300(benchmark::State& state) { Paint(state, "paint_mode1_z300", 1, 300, kClientWidth, kClientHeight); }
void PaintMode2(benchmark::State& state) { Paint(state, "paint_mode2", 2, 100, kClientWidth, kClientHeight); }
void PaintMode3(benchmark::State& state) { Paint(state, "paint_mode3", 3, 100, kClientWidth, kClientHeight); }
void PaintMode1Z25Wide(benchmark::State& state) { Paint(state, "paint_mode1_z25", 1, 25, kWide, kHigh); }
void PaintMode1Z100Wide(benchmark::State& state) { Paint(state, "paint_mode1_z100", 1, 100, kWide, kHigh); }
void PaintMode1Z300Wide(benchmark::State& state) { Paint(state, "paint_mode1_z300", 1, 300, kWide, kHigh); }
void PaintMode2Wide(benchmark::State& state) { Paint(state, "paint_mode2", 2, 100, kWide, kHigh); }
void PaintMode3Wide(benchmark::State& state) { Paint(state, "paint_mode3", 3, 100, kWide, kHigh); }

// Idle pointer moves over the picture window in mode 1 with tracking on.
void Magnifier(benchmark::State& state, int scale)
{
    TPictureForm& picture = BigPageWindow();
    picture.ViewMode = 1;
    picture.ZoomPercent = 100;
    picture.OriginX = 2000;
    picture.OriginY = 3000;
    TrackingOn = true;
    TrackerScale = scale;
    std::vector<double> moves;
    int n = 0;
    for (auto _ : state) {
        const QPoint at(40 + (n * 97) % (kClientWidth - 80), 30 + (n * 61) % (kClientHeight - 60));
        ++n;
        Stopwatch watch;
        Move(picture, at);
        ProcessEvents();
        moves.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(moves.back() / 1000);
    }
    TrackerScale = 1;
    const std::string name = "magnifier_scale" + std::to_string(scale);
    Figure(name, Median(moves), "ms");
    Target(name, Median(moves), 0.5, "ms");
}

void MagnifierScale1(benchmark::State& state) { Magnifier(state, 1); }
void MagnifierScale2(benchmark::State& state) { Magnifier(state, 2); }
void MagnifierScale3(benchmark::State& state) { Magnifier(state, 3); }

// Pointer moves with a button held: each pans or zooms and repaints the whole window.
void Drag(benchmark::State& state, const std::string& name, Qt::MouseButton button, int width, int height)
{
    TPictureForm& picture = BigPageWindow(width, height);
    picture.ViewMode = 1;
    picture.ZoomPercent = 100;
    picture.OriginX = 2000;
    picture.OriginY = 3000;
    FrameCopy frame(width, height);
    const bool readYardstick = width == kClientWidth;
    SourceRead yardstick(width, height);
    const QPoint start(width / 2, height / 2);
    Press(picture, start, button, QEvent::MouseButtonPress);
    std::vector<double> moves, copies, reads;
    int n = 0;
    for (auto _ : state) {
        // Back and forth over 200 pixels in steps of 20: the origin or the zoom changes on every move.
        const int step = n++ % 20;
        const int offset = step < 10 ? step * 20 : (20 - step) * 20;
        const QPoint at = start + QPoint(button == Qt::RightButton ? offset - 100 : -offset, -offset / 2);
        Stopwatch watch;
        Move(picture, at, button);
        ProcessEvents();
        moves.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(moves.back() / 1000);
        copies.push_back(frame.Time());
        // Each view differs from the one before by a strip of 20 window pixels
        // or a small step of the zoom, so a move reads page bytes the move
        // before it has just read; the yardstick reads the view the move has
        // just painted, as warm as the move found all but that strip.
        if (readYardstick)
            reads.push_back(TimeSourceRead(yardstick, picture, QPoint(picture.OriginX, picture.OriginY)));
    }
    Press(picture, start, button, QEvent::MouseButtonRelease);
    picture.ZoomPercent = 100;
    AgainstFrameCopy(name + SizeSuffix(width), moves, copies, !readYardstick);
    if (readYardstick)
        AgainstSourceRead(name, moves, reads);
}

void PanMove(benchmark::State& state) { Drag(state, "pan_move", Qt::LeftButton, kClientWidth, kClientHeight); }
void ZoomDragMove(benchmark::State& state) { Drag(state, "zoom_drag_move", Qt::RightButton, kClientWidth, kClientHeight); }
void PanMoveWide(benchmark::State& state) { Drag(state, "pan_move", Qt::LeftButton, kWide, kHigh); }
void ZoomDragMoveWide(benchmark::State& state) { Drag(state, "zoom_drag_move", Qt::RightButton, kWide, kHigh); }

// The whole tree built again by kifejt(0) and laid out and painted once.
void TreeBuild(benchmark::State& state, const std::string& name, Catalogue catalogue)
{
    SharedViewer(catalogue);
    QTreeWidget& tree = *LibraryForm->TreeView1;
    std::vector<double> builds;
    for (auto _ : state) {
        tree.clear();
        for (int32_t i = 0; i < DataBaseCount; ++i)
            DataBase[size_t(i)].Node = nullptr;
        ProcessEvents();
        Stopwatch watch;
        LibraryForm->kifejt(0);
        tree.viewport()->repaint();
        builds.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(builds.back() / 1000);
    }
    if (tree.topLevelItemCount() == 0)
        throw std::runtime_error("the tree is empty");
    Figure(name, Median(builds), "ms");
    Target(name, Median(builds), 40, "ms");
}

void TreeBuildFlat(benchmark::State& state) { TreeBuild(state, "tree_build_flat", Catalogue::Flat); }
void TreeBuildNested(benchmark::State& state) { TreeBuild(state, "tree_build_nested", Catalogue::Nested); }

// The pointer moves between two entries of different pages: each move fetches,
// decodes and draws a quick-view picture.
void Hover(benchmark::State& state)
{
    SharedViewer(Catalogue::Flat);
    QuickViewOn = true;
    QTreeWidget& tree = *LibraryForm->TreeView1;
    const std::array<QPoint, 2> rows = {tree.visualItemRect(DataBase[2].Node).center(),
                                        tree.visualItemRect(DataBase[3].Node).center()};
    if (DataBase[2].Page == DataBase[3].Page || rows[0] == rows[1])
        throw std::runtime_error("the hovered entries do not show two pages");
    std::vector<double> hovers;
    int n = 0;
    for (auto _ : state) {
        const QPoint at = rows[size_t(n++ % 2)];
        Stopwatch watch;
        Move(*tree.viewport(), at);
        ProcessEvents();
        hovers.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(hovers.back() / 1000);
    }
    Figure("hover_new_entry", Median(hovers), "ms");
    Target("hover_new_entry", Median(hovers), 2, "ms");
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// A click on the big page kept among the recent pages, another page on show:
// the user-interface thread's time until the page is painted (PicLoad returns).
void CachedClick(benchmark::State& state)
{
    TPictureForm& picture = ColdClickWindow(Catalogue::Nested);
    const int hoverDelay = TLibraryForm::HoverDecodeDelay();
    const int nextPageDelay = TLibraryForm::NextPageDecodeDelay();
    TLibraryForm::SetDecodeAheadDelays(24 * 3600 * 1000, 24 * 3600 * 1000);
    picture.ViewMode = ViewFreeZoom;
    picture.ZoomPercent = 100;
    LibraryForm->PicLoad(1);
    picture.WholePage();
    ProcessEvents();
    std::vector<Sample> clicks;
    for (auto _ : state) {
        LibraryForm->PicLoad(2);
        ProcessEvents();
        picture.ViewMode = ViewFreeZoom;
        picture.ZoomPercent = 100;
        picture.OriginX = 0;
        picture.OriginY = 0;
        Stopwatch watch;
        LibraryForm->PicLoad(1);
        clicks.push_back(watch.Elapsed());
        if (picture.Image1.Bitmap.width() != kBigWidth || picture.Image1.Rows)
            throw std::runtime_error("the big page was not shown from the recent pages");
        ProcessEvents();
        state.SetIterationTime(clicks.back().wallMs / 1000);
    }
    TLibraryForm::SetDecodeAheadDelays(hoverDelay, nextPageDelay);
    const Sample click = Median(clicks);
    Figure("cached_click", click.wallMs, "ms");
    Figure("cached_click_ui_thread", click.userMs + click.systemMs, "ms");
}

// A cold click on the big page in bands at 100 %: the paints of the picture
// window from the click's return until the page is whole (or, held in
// bands, until no band is left to decode), against the
// frames of the screen (60 a second) that the arrivals of its rows span.
void BandArrivalPaints(benchmark::State& state)
{
    TPictureForm& picture = ColdClickWindow(Catalogue::NestedForBands);
    const int hoverDelay = TLibraryForm::HoverDecodeDelay();
    const int nextPageDelay = TLibraryForm::NextPageDecodeDelay();
    TLibraryForm::SetDecodeAheadDelays(24 * 3600 * 1000, 24 * 3600 * 1000);
    PaintCounter counter;
    picture.installEventFilter(&counter);
    std::vector<double> paints, frames;
    for (auto _ : state) {
        StopDecodeAhead();
        picture.ViewMode = ViewFreeZoom;
        picture.ZoomPercent = 100;
        picture.OriginX = 0;
        picture.OriginY = 0;
        Stopwatch watch;
        LibraryForm->PicLoad(1);
        const int atClick = counter.paints;
        std::vector<double> arrivals;
        QElapsedTimer clock;
        clock.start();
        QObject context;
        if (picture.Image1.Rows)
            QObject::connect(picture.Image1.Rows.get(), &PageRows::Arrived, &context,
                             [&] { arrivals.push_back(double(clock.nsecsElapsed()) / 1e6); });
        // Until the page is whole, or, held in bands, until no band of it waits or is under way.
        while (picture.Image1.Rows && !picture.Image1.Rows->Idle())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        ProcessEvents();
        paints.push_back(counter.paints - atClick);
        frames.push_back(arrivals.empty() ? 0 : std::floor((arrivals.back() - arrivals.front()) / (1000.0 / 60)) + 1);
        state.SetIterationTime(watch.Elapsed().wallMs / 1000);
    }
    picture.removeEventFilter(&counter);
    TLibraryForm::SetDecodeAheadDelays(hoverDelay, nextPageDelay);
    Figure("picload_bands_arrival_paints", Median(paints), "");
    Figure("picload_bands_arrival_frames", Median(frames), "");
}

} // namespace

void RegisterWindowBenchmarks()
{
    Register("picload", PicLoad, 9);
    Register("picload_bands", PicLoadBands, 9);
    Register("picload_mode3", ColdClickFitted, 9);
    Register("giant_pan", GiantPan, 100);
    Register("giant_mode3", GiantWholePicture, 3);
    Register("giant_cold_pan", GiantColdPanStep, 15);
    Register("paint_mode1_z25", PaintMode1Z25, 40);
    Register("paint_mode1_z100", PaintMode1Z100, 40);
    Register("paint_mode1_z300", PaintMode1Z300, 40);
    Register("paint_mode2", PaintMode2, 40);
    Register("paint_mode3", PaintMode3, 40);
    Register("paint_mode1_z25_3840", PaintMode1Z25Wide, 40);
    Register("paint_mode1_z100_3840", PaintMode1Z100Wide, 40);
    Register("paint_mode1_z300_3840", PaintMode1Z300Wide, 40);
    Register("paint_mode2_3840", PaintMode2Wide, 40);
    Register("paint_mode3_3840", PaintMode3Wide, 40);
    Register("magnifier_scale1", MagnifierScale1, 300);
    Register("magnifier_scale2", MagnifierScale2, 300);
    Register("magnifier_scale3", MagnifierScale3, 300);
    Register("pan_move", PanMove, 100);
    Register("zoom_drag_move", ZoomDragMove, 100);
    Register("pan_move_3840", PanMoveWide, 100);
    Register("zoom_drag_move_3840", ZoomDragMoveWide, 100);
    Register("tree_build_nested", TreeBuildNested, 7);
    Register("tree_build_flat", TreeBuildFlat, 7);
    Register("hover_new_entry", Hover, 200);
    Register("cached_click", CachedClick, 15);
    Register("picload_bands_arrival_paints", BandArrivalPaints, 5);
}

TPictureForm& BigPageWindow(int width, int height)
{
    Viewer& viewer = SharedViewer(Catalogue::Nested);
    TPictureForm& picture = viewer.Picture();
    if (picture.ClientWidth() != width || picture.ClientHeight() != height)
        SetClient(picture, width, height);
    if (picture.Image1.Bitmap.width() != kBigWidth) {
        LibraryForm->PicLoad(1);
        picture.WholePage(); // every row in: the paints read the whole page
        ProcessEvents();
    }
    if (picture.Image1.Bitmap.width() != kBigWidth || picture.Image1.Bitmap.height() != kBigHeight)
        throw std::runtime_error("the big page is not in the picture window");
    picture.LeftDown = false;
    picture.RightDown = false;
    return picture;
}

} // namespace bench
