#pragma once

#include <QColor>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

class QImage;

// A rectangle in pixels, right- and bottom-exclusive, as the platform's block copy takes it.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

inline QRect AsQRect(const TRect& rect)
{
    return QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
}

// The source coordinate the stretched copy reads for target coordinate t, when
// the span of fromSpan pixels from fromStart is copied onto toSpan pixels from
// toStart: nearest neighbour, the product formed before its division.
inline long long NearestSource(int t, int toStart, int toSpan, int fromStart, int fromSpan)
{
    return fromStart + (static_cast<long long>(t - toStart) * fromSpan) / toSpan;
}

// Which rows of a page still being decoded a copy may read: row y when
// ready[y / blockRows] is set. The target pixels of any other row get the
// background colour, so that a row not decoded yet is never shown. Taken on
// the thread that starts the copy, after the rows it names were written.
struct RowsIn {
    std::vector<uint8_t> ready;
    int blockRows = 1;
    QRgb background = 0xFF000000u;
    // The target pixels of a row not in are left as they are instead: a
    // copy over another that stands in for it.
    bool keepMissing = false;

    // ready: 0 not in yet, 1 in, 2 settled as never to come (a band that
    // failed), which shows the background as a row not in does.
    bool Has(int row) const
    {
        const size_t block = size_t(row / blockRows);
        return row >= 0 && block < ready.size() && ready[block] == 1;
    }
    // In, or settled as never to come: nothing is to be waited for.
    bool Settled(int row) const
    {
        const size_t block = size_t(row / blockRows);
        return row >= 0 && block < ready.size() && ready[block] != 0;
    }
};

// The platform's plain stretched block copy: the from rectangle of source is
// copied onto the to rectangle of target, nearest neighbour, no smoothing.
// Source is read as it is in Format_Grayscale8, Format_RGB32 and
// Format_ARGB32 (its alpha dropped) and converted to Format_RGB32 first in any
// other format. Target is a picture of 32 bits a pixel (Format_RGB32 or an
// ARGB32 format), written with opaque pixels; a target of another depth is
// left alone and nothing is written. Target pixels
// whose source lies outside the source picture, or that lie outside the
// target, are left as they are. The to rectangle is in the target's logical
// pixels; a target with a device pixel ratio above 1 is sampled per device
// pixel, so it shows that much more of the source's detail. Returns the
// target rectangle it wrote, in logical pixels (empty when it wrote nothing).
// With rows given, only the source rows it names are read (see RowsIn).
TRect StretchCopy(const QImage& source, const TRect& from, QImage& target, const TRect& to,
                  const RowsIn* rows = nullptr);

// The same copy for a page of size page read from its pyramid level shift (a
// picture of page halved shift times, platform/core/pyramid.h): from and the
// test of what lies inside are in the page's pixels, each source pixel is
// read at (x >> shift, y >> shift) of level. So it covers exactly what
// StretchCopy of the page covers, and reads 4^shift times fewer bytes.
// With rows given, they name the level's rows that may be read.
TRect StretchCopyLevel(const QImage& level, int shift, QSize page, const TRect& from, QImage& target, const TRect& to,
                       const RowsIn* rows = nullptr);
