#pragma once

#include <QRect>

#include <cstdint>
#include <functional>
#include <vector>

class QPainter;
class TPictureForm;

// The find bar's hits on the pages, marked in every picture window that shows
// their page: a see-through box over each label, drawn over the window's
// canvas when it paints (as the measuring line is), never into the page, so
// copies, exports and prints stay as they were.
namespace findmarks {

// The boxes of the hits on a page, in its pixels.
using BoxesOn = std::function<std::vector<QRect>(int32_t page)>;

// Marks the hits boxes gives, current (on page currentPage) drawn stronger,
// and repaints the picture windows.
void Set(BoxesOn boxes, int32_t currentPage = 0, QRect current = QRect());
// Takes every mark away.
void Clear();
bool On();

// Draws the marks of window's page where its paint covers area (window
// pixels); the window's paint calls this.
void PaintOver(const TPictureForm& window, QPainter& painter, const QRect& area);

} // namespace findmarks
