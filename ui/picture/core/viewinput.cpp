/*
 * Turns wheel and key input into zoom steps, zoomed views and pan distances. WheelPan answers in
 * window pixels, which PanPagePixels converts to page pixels at a given zoom, while ZoomAround
 * takes its limits from FitZoom and ClampOrigin. Nothing is kept between calls.
 */
#include "ui/picture/core/viewinput.h"

#include <QPoint>

#include <algorithm>

namespace view {

int NextZoomStep(int zoom, bool in)
{
    if (in) {
        // Searched from the top, so the first value below zoom is the nearest: 120 gives position
        // 3 (100), and 100 gives 2 (75).
        for (int i = int(kZoomSteps.size()) - 1; i >= 0; --i)
            if (kZoomSteps[size_t(i)] < zoom)
                return i;
        return -1;
    }
    for (int i = 0; i < int(kZoomSteps.size()); ++i)
        if (kZoomSteps[size_t(i)] > zoom)
            return i;
    return -1;
}

ZoomedView ZoomAround(int value, int x, int y, int zoom, int originX, int originY, PageSize page,
                      ClientSize client)
{
    const int anchorX = x * zoom / 100 + originX;
    const int anchorY = y * zoom / 100 + originY;
    ZoomedView view;
    // The fit comes after the floor of 10, so a small page can still end below it.
    view.zoom = FitZoom(std::max(value, 10), page, client);
    view.originX = anchorX - x * view.zoom / 100;
    view.originY = anchorY - y * view.zoom / 100;
    ClampOrigin(view.originX, view.originY, page, client, view.zoom);
    return view;
}

QPoint WheelPan(QPoint angleDelta, QPoint pixelDelta, bool sideways, ClientSize client)
{
    QPoint pan;
    if (!pixelDelta.isNull())
        pan = -pixelDelta;
    else
        pan = QPoint(-angleDelta.x() * (client.CW / 10) / kNotch, -angleDelta.y() * (client.CH / 10) / kNotch);
    if (sideways && pan.x() == 0) {
        // The turn was vertical, so it is measured against the width now.
        pan = pixelDelta.isNull() ? QPoint(-angleDelta.y() * (client.CW / 10) / kNotch, 0) : QPoint(pan.y(), 0);
    }
    return pan;
}

int PanPagePixels(int windowPixels, int zoom)
{
    const int page = windowPixels * zoom / 100;
    if (page == 0 && windowPixels != 0)
        return windowPixels > 0 ? 1 : -1;
    return page;
}

} // namespace view
