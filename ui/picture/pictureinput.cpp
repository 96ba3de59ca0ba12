/*
 * Turns wheel and key events of a picture window into page turns, pans and zoom steps. An event
 * filter sees them before the window does, and each handler's result tells whether the event stops
 * here or goes on to the window. Pans and zooms write the window's origin and zoom directly, then
 * repaint it through FormPaint.
 */
#include "ui/picture/pictureinput.h"

#include "platform/application.h"
#include "app/core/pageorder.h"
#include "ui/contents/navigation.h"
#include "ui/main/main.h"
#include "ui/picture/core/viewinput.h"
#include "ui/picture/kep.h"

#include <QKeyEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QWheelEvent>

#include <optional>

namespace {

// A null bitmap measures 0 by 0; callers test for that with Empty() before they pan or zoom.
view::PageSize PageOf(const TPictureForm& window)
{
    return {window.Image1.Bitmap.width(), window.Image1.Bitmap.height()};
}

view::ClientSize ClientOf(const TPictureForm& window)
{
    return {window.ClientWidth(), window.ClientHeight()};
}

// An empty result means the key turns no page, and Key goes on to try it as a pan or zoom key.
std::optional<pageorder::Turn> TurnOf(int key)
{
    switch (key) {
    case Qt::Key_PageDown:
        return pageorder::Turn::Next;
    case Qt::Key_PageUp:
        return pageorder::Turn::Previous;
    case Qt::Key_Home:
        return pageorder::Turn::First;
    case Qt::Key_End:
        return pageorder::Turn::Last;
    default:
        return std::nullopt;
    }
}

} // namespace

// Being the window's child, the filter is destroyed with it, so window_ needs no guard of its own.
TPictureInput::TPictureInput(TPictureForm* window) : QObject(window), window_(window)
{
    window->installEventFilter(this);
}

bool TPictureInput::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return false;
    // Stays false unless a handler sets it, so an event not handled still reaches the window.
    bool taken = false;
    if (event->type() == QEvent::Wheel)
        Guarded([&] { taken = Wheel(*static_cast<QWheelEvent*>(event)); });
    else if (event->type() == QEvent::KeyPress)
        Guarded([&] { taken = Key(*static_cast<QKeyEvent*>(event)); });
    return taken;
}

bool TPictureInput::Wheel(const QWheelEvent& event)
{
    TPictureForm& window = *window_;
    if (PageOf(window).Empty())
        return false;
    if (event.modifiers() & Qt::ControlModifier) {
        if (window.ViewMode != ViewFreeZoom)
            return false;
        // Fine wheels send parts of a notch, so the turn is summed across events: three events of
        // half a notch make one step and leave half a notch over. Turning back cancels what is
        // left.
        zoomTurn_ += event.angleDelta().y();
        const QPoint at = event.position().toPoint();
        // Turning the wheel away from the reader brings the page nearer.
        for (; zoomTurn_ >= view::kNotch; zoomTurn_ -= view::kNotch)
            ZoomStep(true, at);
        for (; zoomTurn_ <= -view::kNotch; zoomTurn_ += view::kNotch)
            ZoomStep(false, at);
        // Taken even when no full notch has gathered yet, so the window doesn't act on the partial
        // turn.
        return true;
    }
    if (window.ViewMode != ViewFreeZoom && window.ViewMode != ViewActualSize)
        return false;
    PanBy(view::WheelPan(event.angleDelta(), event.pixelDelta(), event.modifiers() & Qt::ShiftModifier,
                         ClientOf(window)));
    return true;
}

bool TPictureInput::Key(const QKeyEvent& event)
{
    // Shift is let through, since many keyboards need it to type a plus.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    TPictureForm& window = *window_;
    // Tried before the page is looked at, so page keys work in a window that shows none.
    if (const std::optional<pageorder::Turn> turn = TurnOf(event.key())) {
        TurnPage(window, *turn);
        return true;
    }
    const bool hasPage = !PageOf(window).Empty();
    const bool pans = hasPage && (window.ViewMode == ViewFreeZoom || window.ViewMode == ViewActualSize);
    // An arrow key moves by a tenth of the client area: 80 pixels in a window 800 wide. Below 10
    // pixels this is 0, and PanBy then does nothing.
    const int across = window.ClientWidth() / 10;
    const int down = window.ClientHeight() / 10;
    switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!pans)
            return false;
        PanBy(event.key() == Qt::Key_Left    ? QPoint(-across, 0)
              : event.key() == Qt::Key_Right ? QPoint(across, 0)
              : event.key() == Qt::Key_Up    ? QPoint(0, -down)
                                             : QPoint(0, down));
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus:
        if (!hasPage || window.ViewMode != ViewFreeZoom)
            return false;
        // Keys have no pointer position, so the zoom is held around the middle of the window.
        // Equal counts as plus, so it zooms in without Shift.
        ZoomStep(event.key() != Qt::Key_Minus, QPoint(window.ClientWidth() / 2, window.ClientHeight() / 2));
        return true;
    default:
        return false;
    }
}

void TPictureInput::PanBy(QPoint windowPixels)
{
    TPictureForm& window = *window_;
    if (windowPixels.isNull())
        return;
    window.OriginX += view::PanPagePixels(windowPixels.x(), window.ZoomPercent);
    window.OriginY += view::PanPagePixels(windowPixels.y(), window.ZoomPercent);
    // Clamped only after both axes have moved, and before the paint, so that an origin beyond the
    // limits is never drawn.
    view::ClampOrigin(window.OriginX, window.OriginY, PageOf(window), ClientOf(window), window.ZoomPercent);
    window.FormPaint();
}

void TPictureInput::ZoomStep(bool in, QPoint around)
{
    TPictureForm& window = *window_;
    const int step = view::NextZoomStep(window.ZoomPercent, in);
    // A negative step means there is none further in this direction; the view stays as it is.
    if (step < 0)
        return;
    const int value = view::kZoomSteps[size_t(step)];
    // Worked out in full from the old zoom and origin before any of them is overwritten below.
    const view::ZoomedView zoomed = view::ZoomAround(value, around.x(), around.y(), window.ZoomPercent,
                                                     window.OriginX, window.OriginY, PageOf(window), ClientOf(window));
    window.ZoomPercent = zoomed.zoom;
    window.OriginX = zoomed.originX;
    window.OriginY = zoomed.originY;
    // The zoom track bar shows the step of the window it serves, without zooming
    // that window again from its corner.
    if (MainForm && MainForm->ActiveMDIChild() == &window) {
        // Blocks the track bar's signals until the end of this block, which is why the tool tip
        // has to be set here by hand.
        const QSignalBlocker quiet(MainForm->TrackBar1);
        MainForm->TrackBar1->setValue(step);
        MainForm->TrackBar1->setToolTip(QStringLiteral("Méretezés - %1%").arg(value)); // as TrackBar1Change
    }
    window.FormPaint();
}
