#pragma once

#include "ui/picture/core/viewgeometry.h"

#include <array>

class QPoint;

// The picture window's view arithmetic for the wheel and the keys, in the
// terms of viewgeometry.h: 32-bit integers, division truncating toward zero.
namespace view {

// The zoom track bar's values: position i zooms to kZoomSteps[i].
inline constexpr std::array<int, 11> kZoomSteps = {25, 50, 75, 100, 150, 200, 300, 400, 500, 750, 1000};

// The track bar position one step on from zoom: the largest value below it
// (in, the page grows) or the smallest above it (out); -1 when there is none.
int NextZoomStep(int zoom, bool in);

struct ZoomedView {
    int zoom = 0;
    int originX = 0;
    int originY = 0;
    bool operator==(const ZoomedView&) const = default;
};

// The view at zoom value with the page point under window point (x, y) kept
// there: the zoom floor of 10 and the zoom fit as in the zoom drag, then the
// origin clamp.
ZoomedView ZoomAround(int value, int x, int y, int zoom, int originX, int originY, PageSize page,
                      ClientSize client);

// One notch of a mouse wheel, in eighths of a degree.
inline constexpr int kNotch = 120;

// The window pixels a wheel turn pans, right and down positive. A notch
// (kNotch eighths of a degree) pans a tenth of the client side; a touchpad's pixel
// delta pans as much as it says. With sideways the vertical turn pans across.
QPoint WheelPan(QPoint angleDelta, QPoint pixelDelta, bool sideways, ClientSize client);

// The page pixels a pan of the given window pixels moves at zoom Z; any
// movement moves at least one page pixel, so slow turns at magnification
// still move the page.
int PanPagePixels(int windowPixels, int zoom);

} // namespace view
