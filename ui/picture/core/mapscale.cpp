/*
 * Turns lines drawn in page pixels into ground or paper measures and formats them as text.
 * GroundPerPixel gives the metres in a pixel from scale and density; Length, LastSegment and Area
 * apply it to the points, and the Format functions round and add units. MeasureText joins these
 * into one message and falls back to pixels and centimetres when the scale is unknown. ScaleBar,
 * Calibrate and PrintScale work from plain numbers, and no state is kept between calls.
 */
#include "ui/picture/core/mapscale.h"

#include "app/core/pagescales.h"

#include <cmath>

namespace mapscale {

namespace {

// Each axis is scaled before the distance is taken, because a page may have different densities
// across and down.
double Segment(QPointF a, QPointF b, Ground ground)
{
    return std::hypot((b.x() - a.x()) * ground.x, (b.y() - a.y()) * ground.y);
}

} // namespace

Ground GroundPerPixel(int64_t scale, double dpiX, double dpiY)
{
    // The negated comparisons refuse NaN as well as zero and negative densities. For a valid case,
    // 1 : 50000 at 254 dpi gives 50000 × 0.0254 / 254 = 5 metres a pixel.
    if (scale <= 0 || !(dpiX > 0) || !(dpiY > 0))
        return {};
    return {double(scale) * kMetresPerInch / dpiX, double(scale) * kMetresPerInch / dpiY};
}

double Length(const std::vector<QPointF>& points, Ground ground, bool closed)
{
    double total = 0;
    for (size_t i = 1; i < points.size(); ++i)
        total += Segment(points[i - 1], points[i], ground);
    // With two points the closing segment would run back over the only one and double the length.
    if (closed && points.size() > 2)
        total += Segment(points.back(), points.front(), ground);
    return total;
}

double LastSegment(const std::vector<QPointF>& points, Ground ground)
{
    return points.size() < 2 ? 0 : Segment(points[points.size() - 2], points.back(), ground);
}

double Area(const std::vector<QPointF>& points, Ground ground)
{
    if (points.size() < 3)
        return 0;
    // The shoelace formula, about the first point so that large page
    // coordinates lose no precision.
    const QPointF origin = points.front();
    double twice = 0;
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        const QPointF a = points[i] - origin;
        const QPointF b = points[i + 1] - origin;
        // Adds twice the signed area of the triangle between the first point and this segment. For
        // (0,0), (4,0), (0,3) that is 12, so the area is 6. The sign depends on the drawing
        // direction, hence the abs below; loops of a self-crossing line that turn opposite ways
        // cancel each other.
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2 * ground.x * ground.y;
}

double PixelLength(const std::vector<QPointF>& points, bool closed)
{
    return Length(points, {1, 1}, closed);
}

QString FormatNumber(double value, int decimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("–");
    const double factor = std::pow(10.0, decimals);
    // Rounding once, before the split, lets a carry reach the whole part: 1.999 with 2 decimals
    // becomes 200, then 2 and 0, shown as "2,00".
    const double rounded = std::round(std::abs(value) * factor);
    const auto whole = int64_t(rounded / factor);
    const auto fraction = int64_t(rounded - double(whole) * factor);
    QString text = pagescales::GroupedInteger(whole);
    if (decimals > 0)
        text += QLatin1Char(',') + QString::number(fraction).rightJustified(decimals, QLatin1Char('0'));
    // A negative value whose digits all round to zero loses its sign, so -0.004 with 2 decimals is
    // "0,00".
    return value < 0 && rounded > 0 ? QLatin1Char('-') + text : text;
}

QString FormatDistance(double metres)
{
    // The rounded value is compared, so 999.6 m reads "1,00 km" and not "1 000 m".
    if (std::round(metres) >= 1000)
        return FormatNumber(metres / 1000, 2) + QStringLiteral(" km");
    return FormatNumber(metres, std::abs(metres) < 10 ? 1 : 0) + QStringLiteral(" m");
}

QString FormatArea(double squareMetres)
{
    if (std::round(squareMetres) >= 1e6)
        return FormatNumber(squareMetres / 1e6, 2) + QStringLiteral(" km²");
    return FormatNumber(squareMetres, 0) + QStringLiteral(" m²");
}

QString FormatPaper(double pixels, double dpi)
{
    return FormatNumber(dpi > 0 ? pixels / dpi * 2.54 : 0, 2) + QStringLiteral(" cm");
}

QString MeasureText(const std::vector<QPointF>& points, bool closed, bool drawing, int64_t scale, double dpi)
{
    if (points.empty())
        return {};
    const Ground ground = GroundPerPixel(scale, dpi, dpi);
    const bool area = closed && points.size() > 2;
    if (ground.Known()) {
        if (area)
            return QStringLiteral("Terület: %1, kerület: %2")
                .arg(FormatArea(Area(points, ground)), FormatDistance(Length(points, ground, true)));
        QString text = QStringLiteral("Távolság: %1").arg(FormatDistance(Length(points, ground, false)));
        if (drawing && points.size() > 2)
            text += QStringLiteral(" (utolsó szakasz: %1)").arg(FormatDistance(LastSegment(points, ground)));
        return text;
    }
    const QString noScale = QStringLiteral("; a lapnak nincs méretaránya");
    if (area) {
        const double pixels = Area(points, {1, 1});
        // Centimetres of paper in one pixel; an area needs it squared. At 254 dpi it is 0.01, so
        // 10000 square pixels are 1 cm².
        const double cm = dpi > 0 ? 2.54 / dpi : 0;
        return QStringLiteral("Terület: %1 képpont² (%2 cm² a papíron)")
                   .arg(FormatNumber(pixels, 0), FormatNumber(pixels * cm * cm, 2)) +
               noScale;
    }
    const double pixels = PixelLength(points, false);
    return QStringLiteral("Távolság: %1 képpont (%2 a papíron)").arg(FormatNumber(pixels, 0), FormatPaper(pixels, dpi)) +
           noScale;
}

Bar ScaleBar(double metresPerUnit, double maxLength)
{
    Bar bar;
    if (!(metresPerUnit > 0) || !(maxLength > 0) || !std::isfinite(metresPerUnit))
        return bar;
    const double most = metresPerUnit * maxLength; // the longest ground distance that fits
    if (most < 0.001)
        return bar;
    double decade = std::pow(10.0, std::floor(std::log10(most)));
    // log10 may land a hair off a power of ten either way.
    if (decade * 10 <= most)
        decade *= 10;
    while (decade > most)
        decade /= 10;
    double metres = decade;
    // The larger step goes first, so the first that fits is the longest. With 3 metres a unit and
    // room for 100, most is 300 and decade 100: 500 is too long, 200 fits, and the bar is 66.7
    // units long.
    for (const double step : {5.0, 2.0}) {
        if (decade * step <= most) {
            metres = decade * step;
            break;
        }
    }
    bar.metres = metres;
    bar.length = metres / metresPerUnit;
    const double shown = metres >= 1000 ? metres / 1000 : metres;
    // Just enough decimals for the leading digit: 0.5 takes 1 and 0.02 takes 2. The 1e-9 keeps a
    // rounding error in log10 from adding a decimal at exact powers such as 0.01.
    const int decimals = shown >= 1 ? 0 : int(std::ceil(-std::log10(shown) - 1e-9));
    bar.label = FormatNumber(shown, decimals) + (metres >= 1000 ? QStringLiteral(" km") : QStringLiteral(" m"));
    return bar;
}

int64_t Calibrate(double pagePixels, double dpi, double groundMetres)
{
    if (!(pagePixels > 0) || !(dpi > 0) || !(groundMetres > 0))
        return 0;
    const double paperMetres = pagePixels / dpi * kMetresPerInch;
    // For example, 1000 pixels at 254 dpi are 0.1 m of paper; if they stand for 5000 m, the scale
    // is 50000.
    const double scale = std::round(groundMetres / paperMetres);
    // The range is checked while the value is still a double, since converting one too large for
    // int64_t is undefined.
    if (!(scale >= double(pagescales::kMinScale) && scale <= double(pagescales::kMaxScale)))
        return 0;
    return int64_t(scale);
}

int64_t PrintScale(int64_t scale, double pageDpi, double paperDpi)
{
    if (scale <= 0 || !(pageDpi > 0) || !(paperDpi > 0))
        return 0;
    // More page pixels to the inch print the page smaller, so N grows: 1 : 50000 at 254 dpi
    // printed at 508 becomes 1 : 100000.
    return int64_t(std::llround(double(scale) * paperDpi / pageDpi));
}

} // namespace mapscale
