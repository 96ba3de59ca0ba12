#pragma once

class QMenu;
class TMainForm;

// Full screen: the front picture window alone over the whole screen, without
// the frame's menu, tool bar, status bar or the window's own frame. The
// window stays the same window, so its page keeps its mode, zoom, place and
// every mouse and key action, and the frame's shortcuts keep working. F11 or
// Esc brings the frame back as it was, every window in its place.
namespace fullscreen {

// Adds "&Teljes képernyő" (F11) to menu, and Esc for leaving.
void AddMenuItem(TMainForm& frame, QMenu& menu);

bool Active();
// Nothing without a picture window.
void Enter(TMainForm& frame);
void Leave(TMainForm& frame);
// The frame is going: what full screen kept of it is dropped.
void Forget();

} // namespace fullscreen
