/*
 * Finds the density a JPEG states about itself, and cuts a page into overlapping sheets for
 * printing. The JpegDensity functions all rest on one walk through the file's leading segments,
 * and differ in whether a missing density gives nothing or the default. Sheets turns paper sizes
 * in millimetres into whole page pixels, asks SheetsAcross for the count each way, and fills in
 * the sheets row by row. A layout without sheets means the page or the paper sizes cannot be used.
 */
#include "ui/picture/core/posterlayout.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>

namespace poster {

namespace {

constexpr double kMmPerInch = 25.4;

// A density a scanned page can really have.
bool Plausible(double dpi)
{
    return dpi >= 10 && dpi <= 20000;
}

// JPEG stores two-byte numbers high byte first: 0x01, 0x2C is 300.
int Big16(const uchar* at)
{
    return (at[0] << 8) | at[1];
}

} // namespace

std::optional<int> JpegDensityIfAny(const uchar* data, qsizetype size)
{
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return std::nullopt;
    // Markers up to the first frame or scan header: the JFIF segment comes first.
    qsizetype at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return std::nullopt;
        const uchar marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const int length = Big16(data + at + 2);
        // A length counts its own two bytes, so less than 2 is malformed. 0xDA starts the scan and
        // 0xC0 to 0xCF start a frame, except 0xC4 and 0xCC, which hold coding tables and are
        // stepped over.
        if (length < 2 || marker == 0xDA || (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC))
            return std::nullopt;
        const uchar* body = data + at + 4;
        // Comparing five bytes includes the zero that ends "JFIF", so other APP0 segments are
        // passed over. The length and size tests come first and keep the reads up to body[11]
        // inside the data.
        if (marker == 0xE0 && length >= 16 && at + 2 + length <= size && std::equal(body, body + 5, "JFIF")) {
            const int units = body[7];
            const double x = Big16(body + 8);
            const double y = Big16(body + 10);
            // Unit 1 is dots per inch and 2 is dots per centimetre: 118 per centimetre is 299.72,
            // returned as 300. With other units the two numbers give no real density.
            const double perInch = units == 1 ? 1 : units == 2 ? 2.54 : 0;
            if (perInch == 0)
                return std::nullopt;
            const bool xSane = Plausible(x * perInch) && x != 65535;
            const bool ySane = Plausible(y * perInch) && y != 65535;
            // Two plausible but different densities give none, as a single number cannot stand for
            // both; if just one is plausible, it is used for both directions.
            if (xSane && ySane)
                return x == y ? std::optional<int>(int(std::lround(x * perInch))) : std::nullopt;
            if (xSane)
                return int(std::lround(x * perInch));
            if (ySane)
                return int(std::lround(y * perInch));
            return std::nullopt;
        }
        // The length leaves out the two marker bytes, hence the 2. As length is at least 2 here,
        // the walk moves on each time.
        at += 2 + length;
    }
    return std::nullopt;
}

int JpegDensity(const uchar* data, qsizetype size)
{
    return JpegDensityIfAny(data, size).value_or(kDefaultDpi);
}

int JpegDensity(const QByteArray& stream)
{
    return JpegDensity(reinterpret_cast<const uchar*>(stream.constData()), stream.size());
}

std::optional<int> JpegDensityIfAny(const QByteArray& stream)
{
    return JpegDensityIfAny(reinterpret_cast<const uchar*>(stream.constData()), stream.size());
}

int SheetsAcross(int pagePixels, int picturePixels, int stepPixels)
{
    if (pagePixels <= 0 || picturePixels <= 0 || stepPixels <= 0)
        return 0;
    // Past one sheet, the rest of the page is divided by the step, rounding up: page 2500, picture
    // 1000 and step 900 leave 1500, which takes 2 more sheets, 3 in all.
    if (pagePixels <= picturePixels)
        return 1;
    // Each sheet after the first adds its picture less the overlap.
    return 1 + (pagePixels - picturePixels + stepPixels - 1) / stepPixels;
}

QString RowName(int row)
{
    QString name;
    // Letters have no zero digit, so 1 is taken off before each division: row 25 is Z, and row 26
    // (n = 27) gives A, then n = 1 and another A, so AA.
    for (int n = row + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

Layout Sheets(const Paper& paper)
{
    Layout layout;
    const double pictureWidthMm = paper.printableWidthMm - 2 * paper.bandMm;
    const double pictureHeightMm = paper.printableHeightMm - 2 * paper.bandMm;
    // A picture no larger than the overlap would leave no step forward from sheet to sheet.
    if (paper.dpi <= 0 || pictureWidthMm <= paper.overlapMm || pictureHeightMm <= paper.overlapMm)
        return layout;
    // Rounding down keeps the picture within its millimetres. The step is rounded the same way
    // from a smaller length, so with an overlap of 0 or more it never exceeds the picture and no
    // strip of page is skipped.
    const auto pixels = [&paper](double mm) { return int(std::floor(mm * paper.dpi / kMmPerInch)); };
    const int pictureWidth = pixels(pictureWidthMm);
    const int pictureHeight = pixels(pictureHeightMm);
    const int stepX = pixels(pictureWidthMm - paper.overlapMm);
    const int stepY = pixels(pictureHeightMm - paper.overlapMm);
    const int columns = SheetsAcross(paper.pageWidth, pictureWidth, stepX);
    const int rows = SheetsAcross(paper.pageHeight, pictureHeight, stepY);
    // Also reached when the page is empty or a step rounds down to 0 pixels.
    if (columns == 0 || rows == 0)
        return layout;
    layout.rows = rows;
    layout.columns = columns;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            Sheet sheet;
            sheet.row = row;
            sheet.column = column;
            const int left = std::min(column * stepX, paper.pageWidth - 1);
            const int top = std::min(row * stepY, paper.pageHeight - 1);
            // Sheets at the right and bottom edges take just what is left of the page.
            sheet.source = QRect(left, top, std::min(pictureWidth, paper.pageWidth - left),
                                 std::min(pictureHeight, paper.pageHeight - top));
            // The size is worked back from the whole pixels taken, so each sheet prints at the
            // same density, the cut-off ones too.
            sheet.target = QRectF(paper.bandMm, paper.bandMm, sheet.source.width() * kMmPerInch / paper.dpi,
                                  sheet.source.height() * kMmPerInch / paper.dpi);
            // Row 1, column 2 of 3 rows and 4 columns reads "B3 (2/3 × 3/4)".
            sheet.label = QStringLiteral("%1%2 (%3/%4 × %5/%6)")
                              .arg(RowName(row))
                              .arg(column + 1)
                              .arg(row + 1)
                              .arg(rows)
                              .arg(column + 1)
                              .arg(columns);
            layout.sheets.push_back(sheet);
        }
    }
    return layout;
}

} // namespace poster
