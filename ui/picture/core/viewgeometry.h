#pragma once

#include "platform/core/stretchcopy.h"

// The picture window's view arithmetic on 32-bit integers, division truncating
// toward zero and each product formed before its division. PW, PH: page size;
// CW, CH: client size; Z: zoom percent (page pixels per 100 window pixels).
// The picture window's view modes (its ViewMode).
inline constexpr int ViewFreeZoom = 1;
inline constexpr int ViewActualSize = 2;
inline constexpr int ViewWholePicture = 3;

namespace view {

struct PageSize {
    int PW = 0;
    int PH = 0;
    bool Empty() const { return PW <= 0 || PH <= 0; }
};

struct ClientSize {
    int CW = 0;
    int CH = 0;
};

// Keeps the origin inside the page: at least 0, and no further right or down
// than the page minus the span the window shows.
void ClampOrigin(int& originX, int& originY, PageSize page, ClientSize client, int zoom);

// Lowers Z until the window shows no more page pixels across or down than the
// page has, but never below 1. An empty page or client leaves Z as it is.
int FitZoom(int zoom, PageSize page, ClientSize client);

// The page rectangle a paint in mode 1 or 2 copies onto (0, 0, CW - 1, CH - 1).
TRect SourceRect(int originX, int originY, ClientSize client, int zoom);

// The rectangle every paint covers: all but the last column and row.
TRect PaintTarget(ClientSize client);

// The page rectangle a paint in view mode viewMode copies onto PaintTarget(client):
// in modes 1 and 2 SourceRect of the origin (clamped beforehand by ClampOrigin),
// in mode 3 the whole page.
TRect PaintSource(int viewMode, int originX, int originY, PageSize page, ClientSize client, int zoom);

// Where a paint put the page: its rectangle from copied onto the canvas's
// rectangle to (logical pixels), a page of that size. Empty before a page is painted.
struct Placement {
    TRect from;
    TRect to;
    PageSize page;
    bool Empty() const { return page.Empty(); }
};

// The page rows [first, last) a paint reads.
struct RowSpan {
    int first = 0;
    int last = 0;
    bool Empty() const { return last <= first; }
    // The rows of the page halved shift times that hold these.
    RowSpan Halved(int shift) const
    {
        return {first >> shift, int((static_cast<long long>(last) + (1LL << shift) - 1) >> shift)};
    }
};

// The rows of the page that a paint in view mode viewMode reads (the origin
// clamped first in modes 1 and 2, as the paint clamps it) into a canvas of
// the client's size at device pixel ratio ratio: what must be decoded before
// the window can show the page there. Empty for an empty page or client.
RowSpan RowsShown(int viewMode, int originX, int originY, PageSize page, ClientSize client, int zoom, qreal ratio);

// Whether a press at (x, y) lies on the page as drawn at zoom Z.
bool PressOnPage(int x, int y, PageSize page, int zoom);

// The page rectangle the magnifier shows at scale s for a pointer at (x, y):
// in mode 1 around the pointer's page point, in mode 3 around the stretched one.
TRect MagnifierSource(int viewMode, int x, int y, int zoom, int originX, int originY, PageSize page,
                      ClientSize client, int scale);

} // namespace view
