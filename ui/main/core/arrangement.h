#pragma once

#include <vector>

// The window arrangement's grid for the picture windows: the contents and
// quick-view windows take the column left of the picture area; n picture windows
// tile the rest in k x k cells, the first windows taking the spare cells.
namespace arrangement {

struct WindowRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const WindowRect&) const = default;
};

// The frame's layout in MDI-area pixels. The left column holds the contents
// window above the quick-view window; the picture area is the rest.
inline constexpr int kPictureLeft = 209;        // where the picture area starts
inline constexpr int kPictureWidthLess = 214;   // the frame's client width less the picture area's
inline constexpr int kPictureHeightLess = 33;   // ... its client height less status bar less the area's
inline constexpr int kQuickViewRise = 177;      // the quick view's top lies S + 177 + its frame above the bottom
inline constexpr int kQuickViewWidth = 200;     // the quick-view window's client area
inline constexpr int kQuickViewHeight = 144;
inline constexpr int kContentsWidth = 200;      // the contents window's client width

// The picture area of a frame whose client area is clientWidth x clientHeight
// with a status bar statusHeight high: where a new picture window opens and
// the grid tiles.
WindowRect PictureArea(int clientWidth, int clientHeight, int statusHeight);

// Where the left column splits: the contents window's outer height and the
// quick-view window's top, for a window whose frame (outer less client height) is frame.
int ColumnSplit(int clientHeight, int statusHeight, int frame);

// Places for n windows, in list order, in a frame whose client area is
// clientWidth x clientHeight with a status bar statusHeight high.
std::vector<WindowRect> PictureGrid(int n, int clientWidth, int clientHeight, int statusHeight);

} // namespace arrangement
