#pragma once

#include <QString>

class QWidget;

// What the window system does that Qt does not tell.
namespace windowsystem {

// Whether something answers a request to maximise a top-level window: on X11 a
// window manager that announces itself on the root window; elsewhere the
// platform itself.
bool MaximisesWindows();

// Whether a top-level window gets its final size from someone else after it
// is shown: on X11 a window manager, on Wayland the compositor.
bool PlacesFramesLate();

// The title the window system shows for a top-level window (on X11 its
// _NET_WM_NAME); the window's own title on platforms that show it as it is.
QString ShownTitle(const QWidget& window);

} // namespace windowsystem
