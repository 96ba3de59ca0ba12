#pragma once

#include "tools/lib/pageword.h"
#include "tools/lib/sourcelimits.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Page sources that are not JPEG (PNG, TIFF, PNM, PDF pages) as one small
// interface: a source of rows. Whatever the file holds, the rows come out as
// 8-bit grey or 8-bit RGB, top to bottom, a band at a time, so that a page of
// any size is encoded without a bitmap of the whole page.
namespace atlas {

struct SourceFacts {
    int width = 0;
    int height = 0;
    bool grey = false;  // rows of 1 byte a pixel, else 3 (R, G, B)
    double dpiX = 0;    // 0 when the source names no density
    double dpiY = 0;
    QString densityNote; // why the source gives no density, where it names one that is not (an aspect ratio only)
    QByteArray icc;     // the ICC profile that goes along, if any
};


// A document's outline (a PDF's bookmarks, a DjVu's) as the contents are made from it.
struct OutlineItem {
    int depth = 0;
    QString title;
    int page = 0; // from 1; 0 for an item without a page (a heading)
};

struct Outline {
    int pages = 0;
    std::vector<OutlineItem> items; // in reading order; empty without an outline
    QStringList notes;              // what was left out of a damaged outline
};

class RowSource {
public:
    virtual ~RowSource() = default;
    const SourceFacts& facts() const { return facts_; }
    // How many rows one ReadRows call should take, at least 1.
    virtual int BandRows() const = 0;
    // The next count rows into out, stride bytes apart. Throws KandreloError
    // when the file does not hold them.
    virtual void ReadRows(unsigned char* out, qsizetype stride, int count) = 0;

protected:
    SourceFacts facts_;
};

// Unreadable: a kind of picture known, and known not to be read (or one
// whose signature is damaged); Unknown: no kind known, read as a JPEG.
enum class SourceKind { Unknown, Jpeg, Png, Tiff, Pnm, Pdf, Jp2, Unreadable, Djvu };

// The kind of file from its first bytes (at least 1024 of them, where the
// file has them): the one place where what a file is gets decided. For an
// unreadable one, what it is and why it is not read goes to *unreadable
// (e.g. "a PFM (floating-point) picture, which kandrelo-pack does not read").
SourceKind SniffSource(const QByteArray& head, QString* unreadable = nullptr);
SourceKind SniffFile(const QString& path, QString* unreadable = nullptr);

// A page path as TOC.txt may write it: "scan.tif#3" is page 3 of scan.tif.
// A path naming a file that exists is taken whole; otherwise a last '#'
// followed by digits gives the page (1 without one).
struct PagePath {
    QString file;
    int page = 1;
    bool numbered = false; // the path had "#N"
};
PagePath SplitPagePath(const QString& path);

// The largest page side a JPEG can hold.
inline constexpr int kMaxPageSide = 65500;

// Opens page `page` (from 1) of a PNG, TIFF or PNM file (JPEG 2000: jp2source.h). Throws
// KandreloError with the reason (without the file's name).
std::unique_ptr<RowSource> OpenPngSource(const QString& path, const SourceLimits& limits = {});
std::unique_ptr<RowSource> OpenTiffSource(const QString& path, int page, const SourceLimits& limits = {});
std::unique_ptr<RowSource> OpenPnmSource(const QString& path, const SourceLimits& limits = {});

// Pages of a TIFF: its directories but those of reduced resolution (a
// pyramid's overviews), checked to be at most kMaxPages. "scan.tif#N" is the
// Nth of these.
int TiffPageCount(const QString& path);

// Opens a raster source of whatever kind the file is, to be read within limits.
std::unique_ptr<RowSource> OpenRasterSource(const QString& path, SourceKind kind, int page,
                                            const SourceLimits& limits = {});

// 16-bit samples rounded to 8 bits.
inline unsigned char To8Bits(unsigned value) { return static_cast<unsigned char>((value * 255u + 32767u) / 65535u); }

// A sample of value over alpha (both 8-bit, unassociated), composed over white.
inline unsigned char OverWhite(unsigned value, unsigned alpha)
{
    return static_cast<unsigned char>((value * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// How the viewer turns CMYK into RGB: each of R, G, B is (255 - C) * (255 - K) / 255.
inline unsigned char CmykToRgb(unsigned ink, unsigned black)
{
    return static_cast<unsigned char>((255u - ink) * (255u - black) / 255u);
}

} // namespace atlas
