#include "ui/picture/findmarks.h"

#include "ui/main/main.h"
#include "ui/picture/core/viewgeometry.h"
#include "ui/picture/kep.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <map>

namespace findmarks {

namespace {

// The find bar's marker in the tree, see-through so the name shows under it.
const QColor kFill(255, 190, 0, 110);
const QColor kEdge(230, 120, 0);

// Above this many boxes in a paint they are filled into a layer of their own
// first, which is then laid over the picture once: thousands of hits on a
// page overlap, and each window pixel is blended once, not once for each.
constexpr size_t kBoxesFilledOneByOne = 64;

struct Marks {
    BoxesOn boxes;
    int32_t currentPage = 0;
    QRect current;
};
Marks State;

// What a window's marks were at the last change, so that a change that leaves
// them as they were (another letter finding the same labels) repaints nothing.
struct Marked {
    int32_t page = 0;
    std::vector<QRect> boxes;
    QRect current;
    bool operator==(const Marked&) const = default;
};
std::map<const TPictureForm*, Marked> MarkedIn;

void RepaintChanged()
{
    if (!MainForm)
        return;
    std::map<const TPictureForm*, Marked> now;
    for (TPictureForm* window : MainForm->ChildrenOf<TPictureForm>()) {
        Marked& marked = now[window];
        marked.page = window->Image1.Page;
        if (State.boxes && marked.page != 0)
            marked.boxes = State.boxes(marked.page);
        if (State.currentPage == marked.page)
            marked.current = State.current;
        const auto before = MarkedIn.find(window);
        if (before == MarkedIn.end() || !(before->second == marked))
            window->update();
    }
    MarkedIn = std::move(now);
}

// The window rectangle a page's box is painted on, from where the window's
// last paint put the page.
QRect OnWindow(const TPictureForm& window, const QRect& box)
{
    const QSize size = window.Image1.Bitmap.size();
    int originX = window.OriginX;
    int originY = window.OriginY;
    const view::PageSize page{size.width(), size.height()};
    const view::ClientSize client{window.ClientWidth(), window.ClientHeight()};
    if (window.ViewMode != ViewWholePicture)
        view::ClampOrigin(originX, originY, page, client, window.ZoomPercent);
    const QRectF from(AsQRect(view::PaintSource(window.ViewMode, originX, originY, page, client, window.ZoomPercent)));
    const QRectF to(AsQRect(view::PaintTarget(client)));
    if (from.width() <= 0 || from.height() <= 0)
        return {};
    const double sx = to.width() / from.width();
    const double sy = to.height() / from.height();
    return QRectF(to.x() + (box.x() - from.x()) * sx, to.y() + (box.y() - from.y()) * sy, box.width() * sx,
                  box.height() * sy)
        .toAlignedRect();
}

} // namespace

void Set(BoxesOn boxes, int32_t currentPage, QRect current)
{
    State = Marks{std::move(boxes), currentPage, current};
    RepaintChanged();
}

void Clear()
{
    if (!On())
        return;
    State = Marks();
    RepaintChanged();
}

bool On()
{
    return bool(State.boxes);
}

void PaintOver(const TPictureForm& window, QPainter& painter, const QRect& area)
{
    const int32_t page = window.Image1.Page;
    if (!State.boxes || page == 0 || window.Image1.Bitmap.isNull())
        return;
    // A box read from the file is trusted only as far as the page reaches.
    const QRect inside = window.Image1.Bitmap.rect();
    std::vector<QRect> shown;
    QRect bounds;
    for (const QRect& box : State.boxes(page)) {
        const QRect on = OnWindow(window, box.intersected(inside)).intersected(area);
        if (!on.isEmpty()) {
            shown.push_back(on);
            bounds |= on;
        }
    }
    painter.save();
    if (shown.size() <= kBoxesFilledOneByOne) {
        for (const QRect& on : shown)
            painter.fillRect(on, kFill);
    } else {
        // Filled row by row: a painter's call for each of thousands of boxes costs more than its pixels.
        QImage layer(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        const QRgb colour = qPremultiply(kFill.rgba());
        for (const QRect& on : shown) {
            const QRect at = on.translated(-bounds.topLeft());
            for (int y = at.top(); y <= at.bottom(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
                std::fill(row + at.left(), row + at.right() + 1, colour);
            }
        }
        painter.drawImage(bounds.topLeft(), layer);
    }
    painter.setClipRect(area);
    if (State.currentPage == page && State.current.intersects(inside)) {
        painter.setPen(QPen(kEdge, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(OnWindow(window, State.current.intersected(inside)).adjusted(-2, -2, 2, 2));
    }
    painter.restore();
}

} // namespace findmarks
