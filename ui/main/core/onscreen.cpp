/*
 * Fits each axis separately with the same rule.
 */
#include "ui/main/core/onscreen.h"

#include <algorithm>

namespace {

int Start(int start, int length, int areaStart, int areaLength)
{
    // The length test comes first because std::clamp needs its lower bound not to exceed the upper
    // one.
    return length > areaLength ? areaStart : std::clamp(start, areaStart, areaStart + areaLength - length);
}

} // namespace

QRect MovedOnto(const QRect& window, const QRect& area)
{
    if (area.isEmpty())
        return window;
    return {Start(window.x(), window.width(), area.x(), area.width()),
            Start(window.y(), window.height(), area.y(), area.height()), window.width(), window.height()};
}
