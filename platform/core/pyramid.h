#pragma once

#include <QImage>

#include <atomic>
#include <memory>
#include <vector>

// Area-averaged pictures of a decoded page: the halving pyramid that a
// smoothed zoom-out samples, and the small picture of the whole page that
// the overview shows. They are made on a worker after the decode and shared,
// read-only, between the page cache and the windows.
struct PagePyramid {
    // QImage::cacheKey() of the page they were made from: a window holding
    // another picture (a new page, a private copy) never takes them for its own.
    qint64 sourceKey = 0;
    int pageWidth = 0;
    int pageHeight = 0;
    // levels[0] is the page halved firstLevel times, levels[i] levels[i - 1]
    // halved. A pyramid made from a smaller picture of the page than the page
    // itself starts further down.
    std::vector<QImage> levels;
    int firstLevel = 1;
    // The whole page fitted into kOverviewSide x kOverviewSide, aspect kept.
    QImage overview;

    // Level n of the pyramid: 0 is no level (the page itself), 1 is half;
    // null for a level it does not hold.
    const QImage* Level(int n) const
    {
        return n >= firstLevel && size_t(n - firstLevel) < levels.size() ? &levels[size_t(n - firstLevel)] : nullptr;
    }
    // The number of the smallest level it holds.
    int LevelCount() const { return firstLevel - 1 + int(levels.size()); }
    qint64 Bytes() const;
};

namespace pyramid {

// The side of the square the overview picture is fitted into.
inline constexpr int kOverviewSide = 400;
// Halving stops once a level's longer side is at most this.
inline constexpr int kSmallestSide = 16;

// source halved: each pixel the rounded mean of a 2 x 2 block. An odd width
// or height rounds the half up; the last column (row) then averages the one
// source column (row) it has, so an edge is neither dropped nor darkened.
// Format_RGB32 and Format_Grayscale8 keep their format; others become RGB32.
QImage Halve(const QImage& source);

// source shrunk to size by area averaging: each target pixel is the rounded
// mean of the source pixels its box covers (boxes cut at whole source pixels,
// at least one pixel each). Null when size is empty or larger than source.
QImage AreaAverage(const QImage& source, QSize size);

// The size of the overview picture of a page: fitted into side x side with its
// aspect kept, at least 1 x 1, never larger than the page.
QSize OverviewSize(QSize page, int side = kOverviewSide);

// The pyramid and the overview picture of page, in the calling thread. Null
// when page is null, or when cancel is set before the work is done.
std::shared_ptr<PagePyramid> Build(const QImage& page, const std::atomic<bool>* cancel = nullptr);

// The same from level, the page of size page halved shift times (made some
// other way, as a decode made smaller is): its first level is level itself,
// and the levels above it are not held. sourceKey is the page's. Null when
// level is null or smaller than that.
std::shared_ptr<PagePyramid> BuildFromLevel(const QImage& level, int shift, QSize page, qint64 sourceKey);

} // namespace pyramid
