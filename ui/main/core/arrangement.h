#pragma once

#include <vector>

// The window arrangement's grid for the picture windows: the contents and
// quick-view windows take a 209-pixel column at the left; n picture windows
// tile the rest in k x k cells, the first windows taking the spare cells.
namespace arrangement {

struct Place {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const Place&) const = default;
};

// Places for n windows, in list order, in a frame whose client area is
// clientWidth x clientHeight with a status bar statusHeight high.
std::vector<Place> PictureGrid(int n, int clientWidth, int clientHeight, int statusHeight);

} // namespace arrangement
