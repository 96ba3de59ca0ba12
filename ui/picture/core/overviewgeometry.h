#pragma once

#include "ui/picture/core/viewgeometry.h"

// The arithmetic of the smoothed zoom-out and of the overview window, beside
// the picture window's own (viewgeometry.h), on the same integer rules.
namespace view {

// The pyramid level a smoothed paint samples (0: the page itself), before it
// is capped by the levels there are. It is the smallest level whose pixel is
// at least as large as the page area one device pixel shows, so no page pixel
// is skipped: Z 300 and Z 400 take level 2, Z 200 level 1, Z 100 and below 0.
// A screen ratio above 1 shows more detail and takes a smaller level. Mode 3
// goes by the direction that shrinks less, so neither is magnified more than 2x.
int SmoothLevel(int viewMode, int zoom, PageSize page, ClientSize client, double ratio);

// The level a view of a page held in bands is painted from: SmoothLevel's,
// and in mode 3 at least 1: that view reads every row of the page, which is
// more than such a page may hold.
int HeldLevel(int viewMode, int zoom, PageSize page, ClientSize client, double ratio);

// Where the whole page sits in an overview of width x height: fitted with its
// aspect kept, centred; at least one pixel each way for a non-empty page.
struct OverviewPlace {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const OverviewPlace&) const = default;
};
OverviewPlace FitOverview(PageSize page, int width, int height);

// The part of the page on show, in page pixels and inside the page: the
// source rectangle of modes 1 and 2, the whole page in mode 3.
TRect ShownPart(int viewMode, int zoom, int originX, int originY, PageSize page, ClientSize client);

// The rectangle that marks ShownPart in an overview of width x height (pass
// the overview's device pixels on a screen with a ratio above 1), at least one
// pixel each way; right- and bottom-exclusive.
TRect OverviewRect(int viewMode, int zoom, int originX, int originY, PageSize page, ClientSize client, int width,
                   int height);

// A click at (x, y) of an overview of width x height: the origin that centres
// the picture window's view on that page point, clamped as a pan is. Mode 3
// has no origin to move: the origin comes back as it was.
void CentreOn(int x, int y, int width, int height, int viewMode, int zoom, PageSize page, ClientSize client,
              int& originX, int& originY);

// A drag of (dx, dy) overview pixels from a press when the origin was
// (startX, startY): the origin moved by as many page pixels, clamped.
void DragBy(int dx, int dy, int width, int height, int viewMode, int zoom, PageSize page, ClientSize client, int startX,
            int startY, int& originX, int& originY);

} // namespace view
