/*
 * Makes a kept window layout again at new sizes of the frame, until user input seen by an
 * application-wide event filter, or a changed child count, drops it.
 */
#include "ui/main/lateplacement.h"

#include "platform/mdiframe.h"
#include "platform/windowsystem.h"

#include <QApplication>
#include <QEvent>

LatePlacement::LatePlacement(TMdiFrame& frame) : QObject(&frame), frame_(frame) {}

void LatePlacement::Keep(std::function<void()> layout)
{
    layout();
    if (!windowsystem::PlacesFramesLate())
        return;
    // An empty layout_ also means that the filter is not installed, so replacing a kept layout
    // leaves the filter as it is.
    if (!layout_)
        qApp->installEventFilter(this);
    layout_ = std::move(layout);
    children_ = frame_.MDIChildCount();
}

void LatePlacement::FrameResized()
{
    if (!layout_)
        return;
    if (frame_.MDIChildCount() != children_) {
        Drop();
        return;
    }
    layout_();
}

void LatePlacement::Drop()
{
    layout_ = nullptr;
    qApp->removeEventFilter(this);
}

bool LatePlacement::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        Drop();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
