#pragma once

#include <QRect>
#include <QRectF>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// The arithmetic of printing a page at its own scale: the page's dots per
// inch from its JPEG header, and the sheets a poster of it takes.
namespace poster {

// What a page prints at when its header names no plausible density.
inline constexpr int kDefaultDpi = 300;

// The page's dots per inch from the JFIF density of its JPEG stream (only the
// header bytes are looked at). A stream without a JFIF density, with a density
// of 0, 1 or 65535, or with unequal axes, gives the sane axis or kDefaultDpi.
int JpegDensity(const uchar* data, qsizetype size);
int JpegDensity(const QByteArray& stream);
// The same density, or nothing where JpegDensity falls back on kDefaultDpi.
std::optional<int> JpegDensityIfAny(const uchar* data, qsizetype size);
std::optional<int> JpegDensityIfAny(const QByteArray& stream);

// A whole page on paper: the page's pixels, its dots per inch and the
// printable area of one sheet in millimetres.
struct Paper {
    int pageWidth = 0;
    int pageHeight = 0;
    int dpi = kDefaultDpi;
    double printableWidthMm = 0;
    double printableHeightMm = 0;
    double overlapMm = 10;
    // The strip inside the printable area around each sheet's picture, which
    // holds its label and cut marks.
    double bandMm = 6;
};

struct Sheet {
    int row = 0;    // from 0, top to bottom
    int column = 0; // from 0, left to right
    QRect source;   // in page pixels
    QRectF target;  // in millimetres from the printable area's top left corner
    QString label;  // "B3 (2/4 × 3/5)"
};

struct Layout {
    int rows = 0;
    int columns = 0;
    std::vector<Sheet> sheets; // row by row
    int count() const { return rows * columns; }
};

// The sheets that print the page at its own scale, neighbours overlapping by
// overlapMm; empty when the page or the paper is empty.
Layout Sheets(const Paper& paper);

// How many sheets one axis takes: pagePixels over pictures of picturePixels,
// each placed stepPixels after its neighbour (the picture less the overlap).
int SheetsAcross(int pagePixels, int picturePixels, int stepPixels);

// The name of a sheet's row: A ... Z, AA, AB, ...
QString RowName(int row);

} // namespace poster
