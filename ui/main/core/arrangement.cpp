/*
 * Computes window places from the frame's size alone, as plain arithmetic that touches no window.
 */
#include "ui/main/core/arrangement.h"

#include <cstddef>

namespace arrangement {

WindowRect PictureArea(int clientWidth, int clientHeight, int statusHeight)
{
    return {kPictureLeft, 0, clientWidth - kPictureWidthLess, clientHeight - (statusHeight + kPictureHeightLess)};
}

int ColumnSplit(int clientHeight, int statusHeight, int frame)
{
    return clientHeight - frame - (statusHeight + kQuickViewRise);
}

std::vector<WindowRect> PictureGrid(int n, int clientWidth, int clientHeight, int statusHeight)
{
    std::vector<WindowRect> places;
    if (n <= 0)
        return places;
    const WindowRect area = PictureArea(clientWidth, clientHeight, statusHeight);
    const int W = area.Width;
    const int H = area.Height;
    int k = 1;
    // The smallest k whose square holds n windows.
    while (k * k < n)
        ++k;
    int spare = k * k - n;
    const double cw = double(W) / k;
    const double ch = double(H) / k;
    int col = 0;
    int row = 0;
    places.reserve(std::size_t(n));
    while (int(places.size()) < n && row < k) {
        // A window takes its own cell plus as many spare ones as fit the row. For n = 5, k is 3
        // with 4 spare: two windows fill a row each, and three share the last.
        const int span = spare >= k - 1 ? k : spare + 1;
        spare -= span - 1;
        places.push_back({int(col * cw) + area.Left, int(row * ch), int(span * cw), int(ch)});
        col += span;
        if (col >= k) {
            ++row;
            col = 0;
        }
    }
    return places;
}

} // namespace arrangement
