/*
 * Integer arithmetic that relates the picture window to page pixels: which part of the page a
 * paint copies, which rows it reads and what the magnifier shows. The functions keep no state; the
 * caller passes in origin, zoom and sizes and stores what comes back. In the free-zoom and
 * actual-size modes ClampOrigin has to run before PaintSource, which uses the origin as it comes.
 * RowsShown does this itself, on its own copies of the origin.
 */
#include "ui/picture/core/viewgeometry.h"

#include "ui/main/core/arrangement.h"

#include <algorithm>

namespace view {

namespace {
// The magnifier fills the quick-view window, centred on the pointer's page point.
constexpr int kQuickWidth = arrangement::kQuickViewWidth;
constexpr int kQuickHeight = arrangement::kQuickViewHeight;
} // namespace

void ClampOrigin(int& originX, int& originY, PageSize page, ClientSize client, int zoom)
{
    const int spanW = client.CW * zoom / 100;
    const int spanH = client.CH * zoom / 100;
    if (originX < 0)
        originX = 0;
    if (originY < 0)
        originY = 0;
    if (page.PW < spanW + originX)
        originX = page.PW - spanW;
    if (page.PH < spanH + originY)
        originY = page.PH - spanH;
    // A page smaller than the span gets a negative origin from the far-edge steps, so zero is
    // enforced again at the end: 300 page pixels under a span of 800 give -500, then 0.
    if (originX < 0)
        originX = 0;
    if (originY < 0)
        originY = 0;
}

int FitZoom(int zoom, PageSize page, ClientSize client)
{
    if (page.Empty() || client.CW <= 0 || client.CH <= 0)
        return zoom;
    // The height is tested with the zoom the width has already lowered, so the tighter fit wins. A
    // 1000 by 500 page in an 800 by 600 window at 200 drops to 125 for the width, then to 83 for
    // the height.
    if (page.PW < client.CW * zoom / 100)
        zoom = page.PW * 100 / client.CW;
    if (page.PH < client.CH * zoom / 100)
        zoom = page.PH * 100 / client.CH;
    // A page under a hundredth of the window would fit at 0, which draws
    // nothing and is divided by; 1 shows it as large as the zoom can.
    return std::max(zoom, 1);
}

TRect SourceRect(int originX, int originY, ClientSize client, int zoom)
{
    // Scales CW - 1 and CH - 1, the size of PaintTarget, so at zoom 100 the copy is one to one.
    return {originX, originY, (client.CW - 1) * zoom / 100 + originX, (client.CH - 1) * zoom / 100 + originY};
}

TRect PaintTarget(ClientSize client)
{
    return {0, 0, client.CW - 1, client.CH - 1};
}

TRect PaintSource(int viewMode, int originX, int originY, PageSize page, ClientSize client, int zoom)
{
    if (viewMode == ViewFreeZoom || viewMode == ViewActualSize)
        return SourceRect(originX, originY, client, zoom);
    return {0, 0, page.PW, page.PH};
}

RowSpan RowsShown(int viewMode, int originX, int originY, PageSize page, ClientSize client, int zoom, qreal ratio)
{
    if (page.Empty() || client.CW <= 0 || client.CH <= 0 || zoom <= 0)
        return {};
    if (viewMode == ViewFreeZoom || viewMode == ViewActualSize)
        ClampOrigin(originX, originY, page, client, zoom);
    const TRect from = PaintSource(viewMode, originX, originY, page, client, zoom);
    const TRect to = PaintTarget(client);
    // The target's rows in device pixels, as the stretched copy rounds them.
    const int top = ratio == 1 ? to.Top : qRound(to.Top * ratio);
    const int bottom = ratio == 1 ? to.Bottom : qRound(to.Bottom * ratio);
    const int fromHeight = from.Bottom - from.Top;
    if (bottom <= top || fromHeight <= 0)
        return {};
    const long long first = NearestSource(std::max(top, 0), top, bottom - top, from.Top, fromHeight);
    const long long last = NearestSource(bottom - 1, top, bottom - top, from.Top, fromHeight) + 1;
    // The view can reach past a page shorter than the window, so both ends are held to the page's
    // rows.
    RowSpan rows{int(std::clamp<long long>(first, 0, page.PH)), int(std::clamp<long long>(last, 0, page.PH))};
    return rows.Empty() ? RowSpan{} : rows;
}

bool PressOnPage(int x, int y, PageSize page, int zoom)
{
    if (zoom <= 0)
        return false;
    return !(x > page.PW * 100 / zoom || y > page.PH * 100 / zoom);
}

TRect MagnifierSource(int viewMode, int x, int y, int zoom, int originX, int originY, PageSize page,
                      ClientSize client, int scale)
{
    int sx = 0;
    int sy = 0;
    if (viewMode == ViewWholePicture) {
        sx = (client.CW > 0 ? x * page.PW / client.CW : 0) - kQuickWidth / 2;
        sy = (client.CH > 0 ? y * page.PH / client.CH : 0) - kQuickHeight / 2;
    } else {
        sx = x * zoom / 100 + originX - scale * (kQuickWidth / 2);
        sy = y * zoom / 100 + originY - scale * (kQuickHeight / 2);
    }
    if (sx < 0)
        sx = 0;
    if (sy < 0)
        sy = 0;
    // The far edges are tested last and win over zero, so a page smaller than the magnified span
    // gives a negative corner.
    if (page.PW < sx + scale * kQuickWidth)
        sx = page.PW - scale * kQuickWidth;
    if (page.PH < sy + scale * kQuickHeight)
        sy = page.PH - scale * kQuickHeight;
    return {sx, sy, sx + scale * kQuickWidth, sy + scale * kQuickHeight};
}

} // namespace view
