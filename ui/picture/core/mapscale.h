#pragma once

#include <QPointF>
#include <QString>

#include <cstdint>
#include <vector>

// The arithmetic of measuring on a map page: a page of scale 1 : N scanned
// at D dots per inch shows N × 0.0254 / D metres of ground in a pixel. Lines
// are in page pixels; lengths in metres, areas in square metres.
namespace mapscale {

inline constexpr double kMetresPerInch = 0.0254;

// Metres of ground in one page pixel across and down; 0 without a scale.
struct Ground {
    double x = 0;
    double y = 0;
    bool Known() const { return x > 0 && y > 0; }
};
Ground GroundPerPixel(int64_t scale, double dpiX, double dpiY);

// The length of the line through points, with the closing segment when closed.
double Length(const std::vector<QPointF>& points, Ground ground, bool closed);
// The length of the last segment (0 for fewer than two points).
double LastSegment(const std::vector<QPointF>& points, Ground ground);
// The area the closed line encloses (its outline taken as it is drawn).
double Area(const std::vector<QPointF>& points, Ground ground);
// The length in page pixels, for a page without a scale.
double PixelLength(const std::vector<QPointF>& points, bool closed);

// value with decimals places after a decimal comma and a space between
// thousands: FormatNumber(1234.567, 2) is "1 234,57".
QString FormatNumber(double value, int decimals);
// "850 m", "8,5 m", "2,54 km": metres below 1000 m, kilometres from there.
QString FormatDistance(double metres);
// "850 m²", "1,23 km²": square kilometres from 1 km².
QString FormatArea(double squareMetres);
// Centimetres on paper of pixels at dpi dots per inch: "5,08 cm".
QString FormatPaper(double pixels, double dpi);

// The measure for the status bar: "Távolság: 2,54 km" with the last
// segment while drawing, "Terület: 1,23 km², kerület: 4,56 km" for a closed
// line; without a scale (0) the length in page pixels and in cm on paper at
// dpi, and that the page has no scale. Empty for no points.
QString MeasureText(const std::vector<QPointF>& points, bool closed, bool drawing, int64_t scale, double dpi);

// A scale bar: a round ground distance (1, 2 or 5 × 10ⁿ m) and its length
// in the units metresPerUnit is given in (screen pixels, millimetres).
struct Bar {
    double metres = 0;
    double length = 0;
    QString label; // "500 m", "2 km"
};
// The longest round distance whose bar is at most maxLength long; an empty
// bar (metres 0) when even the shortest, 1 mm of ground, is too long.
Bar ScaleBar(double metresPerUnit, double maxLength);

// The scale 1 : N at which a line of pagePixels at dpi is groundMetres long
// on the ground; 0 when that N is out of range.
int64_t Calibrate(double pagePixels, double dpi, double groundMetres);

// N of the scale a page of 1 : scale at pageDpi shows at when printed at
// paperDpi page pixels an inch of paper: scale × paperDpi / pageDpi, rounded.
int64_t PrintScale(int64_t scale, double pageDpi, double paperDpi);

} // namespace mapscale
