#pragma once

#include "ui/picture/core/posterlayout.h"

#include <QString>

#include <cstdint>
#include <vector>

// A print as plain data: what goes on how many sheets at how many dots per
// inch, made by one function from the numbers the reader chose, and checked
// before a sheet is laid out, so that no number typed can make a print that
// hangs the program or exhausts its memory.
namespace printjob {

// A print of more sheets than this asks first.
inline constexpr int kAskAboveSheets = 50;
// A print of more sheets than this is refused: no one means it.
inline constexpr int kMostSheets = 2000;
// A poster coarser than this on paper is refused: its pixels would be blocks.
inline constexpr double kLeastPaperDpi = 30;
// A poster finer than this on paper is refused: the page would all but vanish.
inline constexpr double kMostPaperDpi = poster::kMostDpi;

struct Request {
    bool sheets = false;     // a poster, at the page's own scale or a chosen one; else one fitted sheet
    int pageWidth = 0;       // the page's own pixels
    int pageHeight = 0;
    int dpi = poster::kDefaultDpi; // the page's dots per inch (as the poster's row may have changed them)
    int64_t mapScale = 0;    // N of the page's scale 1 : N; 0 without one
    int64_t scale = 0;       // N of the scale chosen to print at; 0: the page's own dots per inch
    double printableWidthMm = 0;
    double printableHeightMm = 0;
};

struct Job {
    QString refusal;         // why it is not printed, for the reader; empty when it may print
    double paperDpi = 0;     // page pixels an inch of paper in a poster, as worked out
    int dpi = 0;             // the same, rounded, once it is within the limits
    int64_t count = 0;       // how many sheets it takes (also for a refused poster, where known)
    poster::Layout layout;   // the poster's sheets; empty when refused or fitted
    bool Refused() const { return !refusal.isEmpty(); }
    // A print this big is made only when the reader says so.
    bool Asks() const { return !Refused() && count > kAskAboveSheets; }
};

// The print the request makes, or why it makes none. Never lays out more than
// kMostSheets sheets and stores no size in an int before checking it fits.
Job Make(const Request& request);

} // namespace printjob
