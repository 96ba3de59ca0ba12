#include "platform/core/pyramid.h"

#include <algorithm>
#include <cstdint>

qint64 PagePyramid::Bytes() const
{
    qint64 bytes = overview.sizeInBytes();
    for (const QImage& level : levels)
        bytes += level.sizeInBytes();
    return bytes;
}

namespace pyramid {

namespace {

constexpr uint32_t kLow = 0x00FF00FFu; // blue and red of an RGB32 pixel, 16 bits apart

// The rounded mean of four RGB32 pixels, two channels per 32-bit lane pair at once.
inline uint32_t Mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    const uint32_t low = ((a & kLow) + (b & kLow) + (c & kLow) + (d & kLow) + 0x00020002u) >> 2;
    const uint32_t high =
        (((a >> 8) & kLow) + ((b >> 8) & kLow) + ((c >> 8) & kLow) + ((d >> 8) & kLow) + 0x00020002u) >> 2;
    return (low & kLow) | ((high & kLow) << 8);
}

inline uint32_t Mean2(uint32_t a, uint32_t b)
{
    const uint32_t low = ((a & kLow) + (b & kLow) + 0x00010001u) >> 1;
    const uint32_t high = (((a >> 8) & kLow) + ((b >> 8) & kLow) + 0x00010001u) >> 1;
    return (low & kLow) | ((high & kLow) << 8);
}

void HalveRgb(const QImage& source, QImage& target)
{
    const int sw = source.width();
    const int sh = source.height();
    const int pairs = sw / 2; // whole 2-wide blocks per row
    for (int y = 0; y < target.height(); ++y) {
        const auto* top = reinterpret_cast<const uint32_t*>(source.constScanLine(2 * y));
        // An odd last row pairs with itself.
        const auto* bottom = reinterpret_cast<const uint32_t*>(source.constScanLine(std::min(2 * y + 1, sh - 1)));
        auto* out = reinterpret_cast<uint32_t*>(target.scanLine(y));
        for (int x = 0; x < pairs; ++x)
            out[x] = Mean4(top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
        if (sw % 2)
            out[pairs] = Mean2(top[sw - 1], bottom[sw - 1]);
    }
}

void HalveGrey(const QImage& source, QImage& target)
{
    const int sw = source.width();
    const int sh = source.height();
    const int pairs = sw / 2;
    for (int y = 0; y < target.height(); ++y) {
        const uchar* top = source.constScanLine(2 * y);
        const uchar* bottom = source.constScanLine(std::min(2 * y + 1, sh - 1));
        uchar* out = target.scanLine(y);
        for (int x = 0; x < pairs; ++x)
            out[x] = uchar((top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) >> 2);
        if (sw % 2)
            out[pairs] = uchar((top[sw - 1] + bottom[sw - 1] + 1) >> 1);
    }
}

// RGB32 for anything that is neither RGB32 nor grey.
QImage Workable(const QImage& source)
{
    if (source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_Grayscale8)
        return source;
    return source.convertToFormat(QImage::Format_RGB32);
}

// The first source index of box i of n boxes over length: boxes cut at whole pixels.
inline int BoxStart(int i, int length, int n)
{
    return int(int64_t(i) * length / n);
}

} // namespace

QImage Halve(const QImage& page)
{
    const QImage source = Workable(page);
    if (source.isNull())
        return QImage();
    QImage target((source.width() + 1) / 2, (source.height() + 1) / 2, source.format());
    if (target.isNull())
        return QImage();
    if (source.format() == QImage::Format_Grayscale8)
        HalveGrey(source, target);
    else
        HalveRgb(source, target);
    return target;
}

QImage AreaAverage(const QImage& page, QSize size)
{
    const QImage source = Workable(page);
    if (source.isNull() || size.isEmpty() || size.width() > source.width() || size.height() > source.height())
        return QImage();
    QImage target(size, source.format());
    if (target.isNull())
        return QImage();
    const int channels = source.format() == QImage::Format_Grayscale8 ? 1 : 4;
    const int sw = source.width();
    std::vector<uint32_t> columns(size_t(sw) * size_t(channels));
    for (int ty = 0; ty < size.height(); ++ty) {
        const int y0 = BoxStart(ty, source.height(), size.height());
        const int y1 = std::max(y0 + 1, BoxStart(ty + 1, source.height(), size.height()));
        // Each source column's sums over the rows of this box, channel by channel.
        std::fill(columns.begin(), columns.end(), 0u);
        for (int y = y0; y < y1; ++y) {
            const uchar* row = source.constScanLine(y);
            for (size_t i = 0; i < columns.size(); ++i)
                columns[i] += row[i];
        }
        uchar* out = target.scanLine(ty);
        for (int tx = 0; tx < size.width(); ++tx) {
            const int x0 = BoxStart(tx, sw, size.width());
            const int x1 = std::max(x0 + 1, BoxStart(tx + 1, sw, size.width()));
            const uint64_t area = uint64_t(x1 - x0) * uint64_t(y1 - y0);
            for (int c = 0; c < channels; ++c) {
                uint64_t sum = 0;
                for (int x = x0; x < x1; ++x)
                    sum += columns[size_t(x) * size_t(channels) + size_t(c)];
                out[tx * channels + c] = uchar((sum + area / 2) / area);
            }
        }
    }
    return target;
}

QSize OverviewSize(QSize page, int side)
{
    if (page.isEmpty() || side <= 0)
        return QSize();
    if (page.width() <= side && page.height() <= side)
        return page;
    if (page.width() >= page.height())
        return QSize(side, std::max(1, int(int64_t(page.height()) * side / page.width())));
    return QSize(std::max(1, int(int64_t(page.width()) * side / page.height())), side);
}

std::shared_ptr<PagePyramid> Build(const QImage& page, const std::atomic<bool>* cancel)
{
    if (page.isNull())
        return nullptr;
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    auto made = std::make_shared<PagePyramid>();
    made->sourceKey = page.cacheKey();
    made->pageWidth = page.width();
    made->pageHeight = page.height();
    const QSize overview = OverviewSize(page.size());
    // The overview is averaged from the smallest picture still at least its size.
    // Room for every level up front: the pointers below stay valid.
    made->levels.reserve(32);
    const QImage* overviewSource = &page;
    const QImage* last = &page;
    while (std::max(last->width(), last->height()) > kSmallestSide) {
        if (cancelled())
            return nullptr;
        QImage half = Halve(*last);
        if (half.isNull())
            return nullptr; // no memory for it: the paint keeps its plain copy
        made->levels.push_back(std::move(half));
        last = &made->levels.back();
        if (last->width() >= overview.width() && last->height() >= overview.height())
            overviewSource = last;
    }
    if (cancelled())
        return nullptr;
    made->overview = AreaAverage(*overviewSource, overview);
    return made;
}

} // namespace pyramid
