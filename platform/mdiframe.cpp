#include "platform/mdiframe.h"

#include "platform/mdichild.h"
#include "platform/core/pagebitmap.h"

#include <QBackingStore>
#include <QImage>
#include <QRegion>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QVBoxLayout>

#include <algorithm>

TMdiFrame::TMdiFrame(QWidget* parent) : QMainWindow(parent)
{
    auto* central = new QWidget(this);
    centralLayout_ = new QVBoxLayout(central);
    centralLayout_->setContentsMargins(0, 0, 0, 0);
    centralLayout_->setSpacing(0);
    mdiArea_ = new QMdiArea(central);
    mdiArea_->setObjectName(QStringLiteral("ClientArea"));
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    centralLayout_->addWidget(mdiArea_, 1);
    setCentralWidget(central);
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, &TMdiFrame::ChildActivated);
}

TMdiFrame::~TMdiFrame()
{
    // Children go with the frame's widgets; they must not report back to it then.
    disconnect(mdiArea_, nullptr, this, nullptr);
    for (TMdiChild* child : children_)
        child->frame_ = nullptr;
}

int TMdiFrame::ClientWidth() const
{
    return width();
}

int TMdiFrame::ClientHeight() const
{
    const QWidget* menu = menuWidget();
    return height() - (menu && menu->isVisible() ? menu->height() : 0);
}

void TMdiFrame::AddChild(TMdiChild* child)
{
    children_.push_back(child);
}

void TMdiFrame::RemoveChild(TMdiChild* child)
{
    const auto at = std::find(children_.begin(), children_.end(), child);
    if (at == children_.end())
        return;
    TMdiChild* next = active_ == child ? NextChild(child) : nullptr;
    if (size_t(at - children_.begin()) < activatedCount_)
        --activatedCount_;
    children_.erase(at);
    if (active_ == child) {
        active_ = nullptr;
        if (next) {
            mdiArea_->setActiveSubWindow(next->subWindow_);
            if (!active_) // the platform had already made it its active window
                ChildActivated(next->subWindow_);
        }
        return;
    }
    // The departed child's destruction has put up the common tool bar; the active
    // child puts its own set back.
    if (active_)
        active_->FormActivate();
}

void TMdiFrame::ChildClosing(TMdiChild* child)
{
    // The platform would pick the next window by creation order; the frame hands
    // the activation on in its own order before the window goes.
    if (child != active_)
        return;
    if (TMdiChild* next = NextChild(child))
        mdiArea_->setActiveSubWindow(next->subWindow_);
}

TMdiChild* TMdiFrame::NextChild(const TMdiChild* child) const
{
    for (TMdiChild* candidate : children_)
        if (candidate != child && candidate->subWindow_ && candidate->subWindow_->isVisible())
            return candidate;
    return nullptr;
}

void TMdiFrame::ChildActivated(QMdiSubWindow* window)
{
    // A null window only means the frame itself lost the focus; the child stays active.
    if (!window)
        return;
    auto* child = qobject_cast<TMdiChild*>(window->widget());
    if (!child) {
        active_ = nullptr; // a window of another kind, such as a statistics window
        return;
    }
    if (child == active_)
        return;
    const auto at = std::find(children_.begin(), children_.end(), child);
    if (at == children_.end())
        return;
    const bool wasActivated = size_t(at - children_.begin()) < activatedCount_;
    std::rotate(children_.begin(), at, at + 1);
    if (!wasActivated)
        ++activatedCount_;
    active_ = child;
    child->FormActivate();
}

void TMdiFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    PreparePaintBuffer(false);
}

void TMdiFrame::PreparePaintBuffer(bool touch)
{
    QBackingStore* store = backingStore();
    // A buffer of this size may hold a paint already.
    if (!store || !isVisible() || store->size() == size())
        return;
    store->resize(size());
    // The buffer is only there between the begin and the end of a paint.
    store->beginPaint(QRegion(rect()));
    if (QPaintDevice* device = store->paintDevice(); device && device->devType() == QInternal::Image) {
        auto* image = static_cast<QImage*>(device);
        AdviseHugePages(const_cast<uchar*>(image->constBits()), size_t(image->sizeInBytes()));
        // Nothing reaches the screen before the buffer is flushed, and the
        // paint after a new size covers all of it.
        if (touch)
            image->fill(Qt::black);
    }
    store->endPaint();
}
