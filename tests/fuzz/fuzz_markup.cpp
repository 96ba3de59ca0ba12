// Feeds any line to the markup parser, read as Latin-1 and as UTF-8, at
// ordinary and extreme item widths, and checks what must always hold.
#include "controls/core/markup.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

int FakeWidth(const QString& text, int pointSize, TFontStyles style)
{
    return int(std::min<qsizetype>(text.size(), 1 << 20)) * (pointSize / 2 + ((style & fsBold) ? 1 : 0));
}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void Exercise(const QString& line, int width)
{
    TLineSetup setup;
    setup.Width = width;
    const TSplitLine split = SplitLine(line, setup, FakeWidth);

    QString drawn;
    for (const TReszlet& segment : split.Segments) {
        Require(!segment.Text.isEmpty());
        Require(!segment.Text.contains(setup.SpecialCharacter));
        Require(segment.XEnd >= segment.XStart);
        Require(segment.FontSize > 0);
        Require(segment.FontStyle <= (fsBold | fsItalic | fsUnderline | fsStrikeOut));
        drawn += segment.Text;
    }

    // Every character outside the code groups is drawn once, in order.
    const TMeasureScan scan = ScanForMeasure(line, setup.SpecialCharacter, setup.FontSize);
    Require(drawn == scan.PlainText);
    Require(scan.LargestOffset >= 0 && scan.LargestOffset <= 99);
    Require(scan.FontSize >= setup.FontSize && scan.FontSize <= 99);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    const QString latin1 = QString::fromLatin1(bytes, qsizetype(size));
    const QString utf8 = QString::fromUtf8(bytes, qsizetype(size));
    for (const int width : {345, 0, -7, INT_MAX, INT_MIN}) {
        Exercise(latin1, width);
        Exercise(utf8, width);
    }
    return 0;
}
