/*
 * Chooses the reduced level a page is painted from, and converts between page pixels and a small
 * overview of the whole page. FitOverview places the page in the overview, and the functions after
 * it build on that placement: OverviewRect maps the shown part into it, while CentreOn and DragBy
 * map mouse positions back to a view origin. Products of page and overview sizes are widened to 64
 * bits before dividing, so large pages do not overflow an int.
 */
#include "ui/picture/core/overviewgeometry.h"

#include <algorithm>
#include <cstdint>

namespace view {

namespace {

bool HasOrigin(int viewMode)
{
    return viewMode == ViewFreeZoom || viewMode == ViewActualSize;
}

// The smallest n with 2^n x shown >= span: level pixels at least as large as what one target pixel shows.
int LevelCovering(double span, double shown)
{
    if (shown <= 0 || span <= shown)
        return 0;
    int n = 0;
    // For span 300 and shown 100, the factors 1 and 2 fall short and 4 covers it, so n is 2. The
    // limit of 30 ends the loop however small shown is.
    while (n < 30 && double(int64_t(1) << n) * shown < span)
        ++n;
    return n;
}

} // namespace

int SmoothLevel(int viewMode, int zoom, PageSize page, ClientSize client, double ratio)
{
    if (page.Empty() || ratio <= 0)
        return 0;
    // Here zoom counts page pixels per 100 screen pixels, so a higher zoom shows more of the page.
    // Zoom 200 takes level 1 at ratio 1, but level 0 at ratio 2.
    if (HasOrigin(viewMode))
        return LevelCovering(double(zoom), 100.0 * ratio);
    const double targetWidth = double(client.CW - 1) * ratio;
    const double targetHeight = double(client.CH - 1) * ratio;
    if (targetWidth <= 0 || targetHeight <= 0)
        return 0;
    return std::min(LevelCovering(page.PW, targetWidth), LevelCovering(page.PH, targetHeight));
}

int HeldLevel(int viewMode, int zoom, PageSize page, ClientSize client, double ratio)
{
    const int level = SmoothLevel(viewMode, zoom, page, client, ratio);
    return HasOrigin(viewMode) || page.Empty() ? level : std::max(level, 1);
}

OverviewPlace FitOverview(PageSize page, int width, int height)
{
    if (page.Empty() || width <= 0 || height <= 0)
        return {};
    // Page height at full overview width, compared without division.
    int w = width;
    int h = int(int64_t(page.PH) * width / page.PW);
    // Too tall at full width, so the height decides instead: a 1000 x 2000 page in 100 x 100
    // becomes 50 x 100 with Left 25.
    if (int64_t(page.PH) * width > int64_t(height) * page.PW) {
        h = height;
        w = int(int64_t(page.PW) * height / page.PH);
    }
    // A very long, thin page could round to 0 here. Callers read a Width of 0 as no overview and
    // divide by both sides.
    w = std::max(w, 1);
    h = std::max(h, 1);
    return {(width - w) / 2, (height - h) / 2, w, h};
}

TRect ShownPart(int viewMode, int zoom, int originX, int originY, PageSize page, ClientSize client)
{
    if (page.Empty())
        return {};
    if (!HasOrigin(viewMode))
        return {0, 0, page.PW, page.PH};
    const TRect source = SourceRect(originX, originY, client, zoom);
    return {std::clamp(source.Left, 0, page.PW), std::clamp(source.Top, 0, page.PH),
            std::clamp(source.Right, 0, page.PW), std::clamp(source.Bottom, 0, page.PH)};
}

TRect OverviewRect(int viewMode, int zoom, int originX, int originY, PageSize page, ClientSize client, int width,
                   int height)
{
    const OverviewPlace place = FitOverview(page, width, height);
    // An empty page ends here too, so the divisions by PW and PH below never meet a zero.
    if (place.Width <= 0)
        return {};
    const TRect part = ShownPart(viewMode, zoom, originX, originY, page, client);
    const auto x = [&](int px) { return place.Left + int(int64_t(px) * place.Width / page.PW); };
    const auto y = [&](int py) { return place.Top + int(int64_t(py) * place.Height / page.PH); };
    TRect rect{x(part.Left), y(part.Top), x(part.Right), y(part.Bottom)};
    rect.Right = std::max(rect.Right, rect.Left + 1);
    rect.Bottom = std::max(rect.Bottom, rect.Top + 1);
    return rect;
}

void CentreOn(int x, int y, int width, int height, int viewMode, int zoom, PageSize page, ClientSize client,
              int& originX, int& originY)
{
    const OverviewPlace place = FitOverview(page, width, height);
    if (!HasOrigin(viewMode) || place.Width <= 0)
        return;
    // A click in the margin beside the placed page counts as one on the page's nearest edge.
    const int px = std::clamp(int(int64_t(x - place.Left) * page.PW / place.Width), 0, page.PW);
    const int py = std::clamp(int(int64_t(y - place.Top) * page.PH / place.Height), 0, page.PH);
    // Steps back by half the page span in view: 800 screen pixels at zoom 200 show 1600 page
    // pixels, so the origin lies 800 before px.
    originX = px - client.CW * zoom / 100 / 2;
    originY = py - client.CH * zoom / 100 / 2;
    ClampOrigin(originX, originY, page, client, zoom);
}

void DragBy(int dx, int dy, int width, int height, int viewMode, int zoom, PageSize page, ClientSize client, int startX,
            int startY, int& originX, int& originY)
{
    const OverviewPlace place = FitOverview(page, width, height);
    if (!HasOrigin(viewMode) || place.Width <= 0)
        return;
    // Measured from the origin at the press, not from the last move, so truncation does not build
    // up during a drag. On a 4000 pixel wide page shown 200 wide, dx 10 moves the origin by 200.
    originX = startX + int(int64_t(dx) * page.PW / place.Width);
    originY = startY + int(int64_t(dy) * page.PH / place.Height);
    ClampOrigin(originX, originY, page, client, zoom);
}

} // namespace view
