/*
 * Keeps a form in step with the sub-window that frames it and with the frame that lists it.
 * Construction registers the form and destruction removes it; between them ShowChild makes the
 * sub-window, which the position and size calls need because they use it unchecked. Drawing goes
 * into a persistent canvas that resizeEvent fits to the form and paintEvent copies to the screen.
 * A request to close goes through FormClose, whose answer decides what happens to the sub-window.
 */
#include "platform/mdichild.h"

#include "platform/core/pagebitmap.h"
#include "platform/mdiframe.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>

TMdiChild::TMdiChild(TMdiFrame* frame) : frame_(frame)
{
    setAutoFillBackground(false);
    frame_->AddChild(this);
}

TMdiChild::~TMdiChild()
{
    // Null once the frame's destructor has run first; the list to leave is then going too.
    if (frame_)
        frame_->RemoveChild(this);
}

void TMdiChild::ShowChild(Qt::WindowFlags flags)
{
    subWindow_ = frame_->MdiArea()->addSubWindow(this, flags);
    // An accepted close thus deletes the sub-window together with this form inside it.
    subWindow_->setAttribute(Qt::WA_DeleteOnClose);
    subWindow_->show();
    frame_->MdiArea()->setActiveSubWindow(subWindow_);
}

int TMdiChild::Left() const
{
    return subWindow_->x();
}

int TMdiChild::Top() const
{
    return subWindow_->y();
}

int TMdiChild::Width() const
{
    return subWindow_->width();
}

int TMdiChild::Height() const
{
    return subWindow_->height();
}

void TMdiChild::SetLeft(int left)
{
    subWindow_->move(left, subWindow_->y());
}

void TMdiChild::SetTop(int top)
{
    subWindow_->move(subWindow_->x(), top);
}

void TMdiChild::SetWidth(int width)
{
    subWindow_->resize(width, subWindow_->height());
}

void TMdiChild::SetHeight(int height)
{
    subWindow_->resize(subWindow_->width(), height);
}

void TMdiChild::SetClientWidth(int width)
{
    // Outer less client width is what the borders take: outer 210, client 200 and a wanted 300
    // give 310.
    SetWidth(Width() - ClientWidth() + width);
}

void TMdiChild::SetClientHeight(int height)
{
    SetHeight(Height() - ClientHeight() + height);
}

void TMdiChild::SetCaption(const QString& caption)
{
    setWindowTitle(caption);
}

QString TMdiChild::Caption() const
{
    return windowTitle();
}

QColor TMdiChild::ButtonFace() const
{
    return palette().color(QPalette::Button);
}

void TMdiChild::RepaintNow()
{
    if (resizing_ || merging_)
        update();
    else
        repaint();
}

QRect TMdiChild::LogicalCanvasRect() const
{
    return QRect(QPoint(0, 0), canvas_.deviceIndependentSize().toSize());
}

void TMdiChild::EraseOutside(const QRect& covered)
{
    // With 0 to 100 drawn before and 0 to 60 covered now, only 60 to 100 is filled. Only this
    // method adds to painted_, so a paint that skips it is not remembered for the next erase.
    const QRegion stale = painted_.subtracted(covered);
    if (!stale.isEmpty()) {
        QPainter painter(&canvas_);
        for (const QRect& rect : stale)
            painter.fillRect(rect, ButtonFace());
    }
    painted_ = QRegion(covered).intersected(LogicalCanvasRect());
}

void TMdiChild::closeEvent(QCloseEvent* event)
{
    // Stands when FormClose leaves the action alone: the form is hidden, not destroyed.
    TCloseAction action = TCloseAction::Hide;
    FormClose(action);
    switch (action) {
    case TCloseAction::Free:
        if (frame_)
            frame_->ChildClosing(this);
        event->accept();
        break;
    case TCloseAction::Minimize:
        event->ignore();
        if (subWindow_)
            subWindow_->showMinimized();
        break;
    case TCloseAction::Hide:
        event->ignore();
        if (subWindow_)
            subWindow_->hide();
        break;
    case TCloseAction::None:
        event->ignore();
        break;
    }
}

void TMdiChild::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // One canvas pixel for each device pixel, so that a screen with a ratio
    // above 1 shows the drawing sharp; its geometry stays in logical pixels.
    const qreal ratio = devicePixelRatioF();
    // At least one pixel each way, so the canvas is never a null image. A form of 101 by 50 at
    // ratio 1.25 gets 126 by 63.
    const QSize device = (QSizeF(size().expandedTo(QSize(1, 1))) * ratio).toSize();
    if (usesCanvas_ && canvas_.size() != device) {
        // What was drawn stays; the area a resize uncovers gets the button face.
        QImage grown(device, QImage::Format_RGB32);
        grown.setDevicePixelRatio(ratio);
        // Fresh memory of a big canvas costs a page fault for every 4 KiB touched.
        AdviseHugePages(const_cast<uchar*>(grown.constBits()), size_t(grown.sizeInBytes()));
        grown.fill(ButtonFace());
        QPainter painter(&grown);
        painter.drawImage(0, 0, canvas_);
        painter.end();
        canvas_ = std::move(grown);
        painted_ = painted_.intersected(LogicalCanvasRect());
    }
    // FormResize may call RepaintNow, which then queues a paint rather than painting inside the
    // resize.
    resizing_ = true;
    FormResize();
    resizing_ = false;
}

void TMdiChild::paintEvent(QPaintEvent* event)
{
    if (!usesCanvas_) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = event->rect();
    const qreal ratio = canvas_.devicePixelRatio();
    // The source rectangle counts canvas pixels: at ratio 2, the area at (10, 20) sized 30 by 40
    // reads from (20, 40), 60 by 80.
    painter.drawImage(area, canvas_, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
}
