#include "ui/picture/findmarks.h"

#include "ui/main/main.h"
#include "ui/picture/core/viewgeometry.h"
#include "ui/picture/kep.h"

#include <QPainter>

namespace findmarks {

namespace {

// The find bar's marker in the tree, see-through so the name shows under it.
const QColor kFill(255, 190, 0, 110);
const QColor kEdge(230, 120, 0);

struct Marks {
    BoxesOn boxes;
    int32_t currentPage = 0;
    QRect current;
};
Marks State;

void RepaintWindows()
{
    if (!MainForm)
        return;
    for (TPictureForm* window : MainForm->ChildrenOf<TPictureForm>())
        window->update();
}

// The window rectangle a page's box is painted on, from where the window's
// last paint put the page.
QRectF OnWindow(const TPictureForm& window, const QRect& box)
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
    return {to.x() + (box.x() - from.x()) * sx, to.y() + (box.y() - from.y()) * sy, box.width() * sx, box.height() * sy};
}

} // namespace

void Set(BoxesOn boxes, int32_t currentPage, QRect current)
{
    State = Marks{std::move(boxes), currentPage, current};
    RepaintWindows();
}

void Clear()
{
    if (!On())
        return;
    State = Marks();
    RepaintWindows();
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
    painter.save();
    painter.setClipRect(area);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kFill);
    for (const QRect& box : State.boxes(page)) {
        const QRect shown = box.intersected(inside);
        if (!shown.isEmpty())
            painter.drawRect(OnWindow(window, shown));
    }
    if (State.currentPage == page && State.current.intersects(inside)) {
        painter.setPen(QPen(kEdge, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(OnWindow(window, State.current.intersected(inside)).adjusted(-2, -2, 2, 2));
    }
    painter.restore();
}

} // namespace findmarks
