#include "platform/core/stretchcopy.h"

#include "platform/core/workers.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Source coordinate of each target coordinate in [first, last), or -1 outside the source.
// A pyramid level (shift > 0) is addressed in page coordinates shifted down.
std::vector<int> SourceMap(int first, int last, int toStart, int toSpan, int fromStart, int fromSpan, int sourceLimit,
                           int shift = 0)
{
    std::vector<int> map(size_t(std::max(0, last - first)));
    for (int t = first; t < last; ++t) {
        const long long s = NearestSource(t, toStart, toSpan, fromStart, fromSpan);
        map[size_t(t - first)] = (s >= 0 && s < sourceLimit) ? int(s >> shift) : -1;
    }
    return map;
}

// The run of entries of map that fall inside the source: [begin, end).
std::pair<size_t, size_t> InsideRun(const std::vector<int>& map)
{
    const auto first = std::find_if(map.begin(), map.end(), [](int s) { return s >= 0; });
    const auto last = std::find_if(map.rbegin(), map.rend(), [](int s) { return s >= 0; }).base();
    if (first >= last)
        return {0, 0};
    return {size_t(first - map.begin()), size_t(last - map.begin())};
}

// The pixels of one copy as plain pointers: rows are written from several
// threads, which must not touch the QImage objects themselves.
struct Planes {
    const uchar* source;
    qsizetype sourceStride;
    uchar* target;
    qsizetype targetStride;
};

template <typename SourcePixel, typename Convert>
void CopyRows(const Planes& planes, int x0, int y0, const std::vector<int>& xs, const std::vector<int>& ys,
              size_t rowFirst, size_t rowLast, Convert convert)
{
    // The run of columns that falls inside the source, so the row loop has no test.
    const auto [begin, end] = InsideRun(xs);
    if (begin == end)
        return;
    const auto firstInside = xs.begin() + std::ptrdiff_t(begin);
    const auto lastInside = xs.begin() + std::ptrdiff_t(end);
    const size_t width = end - begin;
    // A copy at one to one reads each row as one straight run, which the compiler vectorises.
    const bool straight =
        std::adjacent_find(firstInside, lastInside, [](int a, int b) { return b != a + 1; }) == lastInside;
    const QRgb* previous = nullptr;
    int previousY = -1;
    for (size_t row = rowFirst; row < rowLast; ++row) {
        if (ys[row] < 0)
            continue;
        auto* out = reinterpret_cast<QRgb*>(planes.target + (y0 + qsizetype(row)) * planes.targetStride) + x0 + begin;
        if (ys[row] == previousY) {
            // A magnified row repeats the one above it.
            std::memcpy(out, previous, width * sizeof(QRgb));
        } else {
            const auto* in = reinterpret_cast<const SourcePixel*>(planes.source + qsizetype(ys[row]) * planes.sourceStride);
            if (straight) {
                const SourcePixel* run = in + xs[begin];
                for (size_t i = 0; i < width; ++i)
                    out[i] = convert(run[i]);
            } else {
                const int* map = xs.data() + begin;
                for (size_t i = 0; i < width; ++i)
                    out[i] = convert(in[map[i]]);
            }
        }
        previous = out;
        previousY = ys[row];
    }
}

// The to rectangle in the target's device pixels.
TRect DeviceRect(const TRect& to, qreal ratio)
{
    if (ratio == 1)
        return to;
    return {qRound(to.Left * ratio), qRound(to.Top * ratio), qRound(to.Right * ratio), qRound(to.Bottom * ratio)};
}

// A rectangle of device pixels in the logical pixels that hold it, rounded
// outward, so that nothing it covers is taken for uncovered.
TRect LogicalRect(const TRect& device, qreal ratio)
{
    if (ratio == 1)
        return device;
    return {int(std::floor(device.Left / ratio)), int(std::floor(device.Top / ratio)),
            int(std::ceil(device.Right / ratio)), int(std::ceil(device.Bottom / ratio))};
}

// Below this many target pixels a copy is not worth handing to other threads.
constexpr qsizetype kSplitFrom = 256 * 1024;

template <typename SourcePixel, typename Convert>
void CopyAllRows(const QImage& source, QImage& target, int x0, int y0, const std::vector<int>& xs,
                 const std::vector<int>& ys, bool alone, Convert convert)
{
    const Planes planes{source.constBits(), source.bytesPerLine(), target.bits(), target.bytesPerLine()};
    if (alone || qsizetype(xs.size()) * qsizetype(ys.size()) < kSplitFrom) {
        CopyRows<SourcePixel>(planes, x0, y0, xs, ys, 0, ys.size(), convert);
        return;
    }
    workers::ForEachRowBand(int(ys.size()), [&](int first, int last) {
        CopyRows<SourcePixel>(planes, x0, y0, xs, ys, size_t(first), size_t(last), convert);
    });
}

} // namespace

namespace {

// The copy from source, which is the page itself (shift 0) or its pyramid
// level shift, with from and what lies inside in the page's pixels.
TRect CopyFrom(const QImage& source, int shift, QSize page, const TRect& from, QImage& target, const TRect& logicalTo,
               const RowsIn* rowsIn = nullptr)
{
    const TRect to = DeviceRect(logicalTo, target.devicePixelRatio());
    const int fromWidth = from.Right - from.Left;
    const int fromHeight = from.Bottom - from.Top;
    const int toWidth = to.Right - to.Left;
    const int toHeight = to.Bottom - to.Top;
    if (source.isNull() || target.isNull() || target.depth() != 32 || fromWidth <= 0 || fromHeight <= 0 || toWidth <= 0 || toHeight <= 0)
        return {};
    const int x0 = std::max(to.Left, 0);
    const int x1 = std::min(to.Right, target.width());
    const int y0 = std::max(to.Top, 0);
    const int y1 = std::min(to.Bottom, target.height());
    if (x0 >= x1 || y0 >= y1)
        return {};
    const std::vector<int> xs = SourceMap(x0, x1, to.Left, toWidth, from.Left, fromWidth, page.width(), shift);
    std::vector<int> ys = SourceMap(y0, y1, to.Top, toHeight, from.Top, fromHeight, page.height(), shift);
    // What lies inside the source, taken before the rows not in yet are left out.
    const auto [left, right] = InsideRun(xs);
    const auto [top, bottom] = InsideRun(ys);
    // Rows not in yet are being decoded on the other cores: the copy leaves those to them.
    bool alone = false;
    if (rowsIn && left != right) {
        for (size_t row = 0; row < ys.size(); ++row) {
            if (ys[row] < 0 || rowsIn->Has(ys[row]))
                continue;
            ys[row] = -1;
            alone = true;
            if (rowsIn->keepMissing)
                continue;
            auto* out = reinterpret_cast<QRgb*>(target.bits() + (y0 + qsizetype(row)) * target.bytesPerLine()) + x0;
            std::fill(out + left, out + right, rowsIn->background | 0xFF000000u);
        }
    }
    if (source.format() == QImage::Format_Grayscale8)
        CopyAllRows<uchar>(source, target, x0, y0, xs, ys, alone, [](uchar g) { return qRgb(g, g, g); });
    else if (source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32)
        CopyAllRows<QRgb>(source, target, x0, y0, xs, ys, alone, [](QRgb p) { return p | 0xFF000000u; });
    else
        return CopyFrom(source.convertToFormat(QImage::Format_RGB32), shift, page, from, target, logicalTo, rowsIn);
    // The map is monotonic, so what lies inside the source is one run each way.
    if (left == right || top == bottom)
        return {};
    return LogicalRect({x0 + int(left), y0 + int(top), x0 + int(right), y0 + int(bottom)}, target.devicePixelRatio());
}

} // namespace

TRect StretchCopy(const QImage& source, const TRect& from, QImage& target, const TRect& logicalTo, const RowsIn* rows)
{
    return CopyFrom(source, 0, source.size(), from, target, logicalTo, rows);
}

TRect StretchCopyLevel(const QImage& level, int shift, QSize page, const TRect& from, QImage& target, const TRect& to,
                       const RowsIn* rows)
{
    // A level too small for the page it stands for would be read past its end.
    if (shift < 0 || shift > 30 || level.width() < ((page.width() - 1) >> shift) + 1 ||
        level.height() < ((page.height() - 1) >> shift) + 1)
        return {};
    return CopyFrom(level, shift, page, from, target, to, rows);
}
