#include "platform/core/pyramid.h"

#include "platform/core/pagebitmap.h"
#include "platform/core/workers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
constexpr uint64_t kLow64 = 0x00FF00FF00FF00FFull;

inline uint32_t Mean2(uint32_t a, uint32_t b)
{
    const uint32_t low = ((a & kLow) + (b & kLow) + 0x00010001u) >> 1;
    const uint32_t high = (((a >> 8) & kLow) + ((b >> 8) & kLow) + 0x00010001u) >> 1;
    return (low & kLow) | ((high & kLow) << 8);
}

// The pixels of one halving as plain pointers: rows are written from several
// threads, which must not touch the QImage objects themselves.
struct Planes {
    const uchar* source;
    qsizetype sourceStride;
    int sourceWidth;
    int sourceHeight;
    uchar* target;
    qsizetype targetStride;
};

void HalveRgbRows(const Planes& p, int first, int last)
{
    const int sw = p.sourceWidth;
    const int pairs = sw / 2; // whole 2-wide blocks per row
    for (int y = first; y < last; ++y) {
        const auto* top = reinterpret_cast<const uint32_t*>(p.source + qsizetype(2 * y) * p.sourceStride);
        // An odd last row pairs with itself.
        const auto* bottom = reinterpret_cast<const uint32_t*>(
            p.source + qsizetype(std::min(2 * y + 1, p.sourceHeight - 1)) * p.sourceStride);
        auto* out = reinterpret_cast<uint32_t*>(p.target + qsizetype(y) * p.targetStride);
        for (int x = 0; x < pairs; ++x) {
            // Two pixels at once: the column sums of both in 16-bit lanes, then the two added.
            uint64_t upper = 0;
            uint64_t lower = 0;
            std::memcpy(&upper, top + 2 * x, sizeof upper);
            std::memcpy(&lower, bottom + 2 * x, sizeof lower);
            const uint64_t low = (upper & kLow64) + (lower & kLow64);
            const uint64_t high = ((upper >> 8) & kLow64) + ((lower >> 8) & kLow64);
            const uint32_t lowSum = uint32_t(low) + uint32_t(low >> 32) + 0x00020002u;
            const uint32_t highSum = uint32_t(high) + uint32_t(high >> 32) + 0x00020002u;
            out[x] = ((lowSum >> 2) & kLow) | (((highSum >> 2) & kLow) << 8);
        }
        if (sw % 2)
            out[pairs] = Mean2(top[sw - 1], bottom[sw - 1]);
    }
}

void HalveGreyRows(const Planes& p, int first, int last)
{
    const int sw = p.sourceWidth;
    const int pairs = sw / 2;
    for (int y = first; y < last; ++y) {
        const uchar* top = p.source + qsizetype(2 * y) * p.sourceStride;
        const uchar* bottom = p.source + qsizetype(std::min(2 * y + 1, p.sourceHeight - 1)) * p.sourceStride;
        uchar* out = p.target + qsizetype(y) * p.targetStride;
        for (int x = 0; x < pairs; ++x)
            out[x] = uchar((top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) >> 2);
        if (sw % 2)
            out[pairs] = uchar((top[sw - 1] + bottom[sw - 1] + 1) >> 1);
    }
}

// Below this many target pixels a halving is not worth sharing with other threads.
constexpr qsizetype kSplitFrom = 256 * 1024;

constexpr size_t kHugePage = size_t(2) << 20;

// A picture to be filled: one of several megabytes lies on whole huge pages,
// advised as such, since touched first in 4 KiB pages a fresh level costs
// several times its own arithmetic in page faults.
QImage NewPicture(int width, int height, QImage::Format format)
{
    const qsizetype perLine = format == QImage::Format_Grayscale8 ? (qsizetype(width) + 3) & ~qsizetype(3)
                                                                   : qsizetype(width) * 4;
    const size_t bytes = size_t(perLine) * size_t(height);
    if (bytes < 2 * kHugePage)
        return QImage(width, height, format);
    const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* data = std::aligned_alloc(kHugePage, rounded);
    if (!data)
        return QImage();
    AdviseHugePages(data, rounded);
    return QImage(static_cast<uchar*>(data), width, height, perLine, format, [](void* block) { std::free(block); },
                  data);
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
    QImage target = NewPicture((source.width() + 1) / 2, (source.height() + 1) / 2, source.format());
    if (target.isNull())
        return QImage();
    const Planes planes{source.constBits(), source.bytesPerLine(), source.width(), source.height(),
                        target.bits(),      target.bytesPerLine()};
    const bool grey = source.format() == QImage::Format_Grayscale8;
    const auto rows = [&planes, grey](int first, int last) {
        if (grey)
            HalveGreyRows(planes, first, last);
        else
            HalveRgbRows(planes, first, last);
    };
    // The big levels share their rows with an idle worker, if there is one.
    if (qsizetype(target.width()) * target.height() >= kSplitFrom)
        workers::ForEachRowBand(target.height(), rows);
    else
        rows(0, target.height());
    return target;
}

QImage AreaAverage(const QImage& page, QSize size)
{
    const QImage source = Workable(page);
    if (source.isNull() || size.isEmpty() || size.width() > source.width() || size.height() > source.height())
        return QImage();
    QImage target = NewPicture(size.width(), size.height(), source.format());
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

namespace {

// The pyramid whose first level is first (the page itself when firstLevel is
// 0, which is then not kept), halved down to kSmallestSide, and the overview.
std::shared_ptr<PagePyramid> Make(const QImage& first, int firstLevel, QSize page, qint64 sourceKey,
                                  const std::atomic<bool>* cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    auto made = std::make_shared<PagePyramid>();
    made->sourceKey = sourceKey;
    made->pageWidth = page.width();
    made->pageHeight = page.height();
    made->firstLevel = std::max(firstLevel, 1);
    const QSize overview = OverviewSize(page);
    // The overview is averaged from the smallest picture still at least its size.
    // Room for every level up front: the pointers below stay valid.
    made->levels.reserve(32);
    if (firstLevel > 0)
        made->levels.push_back(first);
    const QImage* overviewSource = &first;
    const QImage* last = firstLevel > 0 ? &made->levels.back() : &first;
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
    // A first level smaller than the overview: it is stretched to the overview's size.
    if (made->overview.isNull())
        made->overview = overviewSource->scaled(overview, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return made;
}

} // namespace

std::shared_ptr<PagePyramid> Build(const QImage& page, const std::atomic<bool>* cancel)
{
    if (page.isNull())
        return nullptr;
    return Make(page, 0, page.size(), page.cacheKey(), cancel);
}

std::shared_ptr<PagePyramid> BuildFromLevel(const QImage& level, int shift, QSize page, qint64 sourceKey)
{
    if (level.isNull() || shift < 1 || shift > 30 || level.width() < ((page.width() - 1) >> shift) + 1 ||
        level.height() < ((page.height() - 1) >> shift) + 1)
        return nullptr;
    return Make(level, shift, page, sourceKey, nullptr);
}

} // namespace pyramid
