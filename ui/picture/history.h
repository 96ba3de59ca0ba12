#pragma once

#include "app/core/viewhistory.h"

#include <functional>

class QMenu;
class QWidget;
class TPictureForm;

// Back and Forward of the picture windows: every load into a window pushes
// the view it leaves; Alt+Left / Alt+Right, the mouse's back and forward
// buttons and the "&Lap" menu's "Vissza" and "Előre" go back and forth.

// The history of window (made on first use).
ViewHistory& HistoryOf(TPictureForm& window);

// What window shows now.
PageView ViewOf(const TPictureForm& window);

// Gives window the mouse's back and forward buttons, and pushes the view it
// leaves whenever a load replaces it (its ViewLeaving).
void AttachViewHistory(TPictureForm& window);

// What a view shown in a window is painted over: in free zoom and at actual
// size the clear of a view command (the button face with its outline), or,
// in a window that has shown nothing yet, as a page loaded into it is.
enum class ViewBackground { Cleared, Fresh };

// Loads view's page into window as a click does (window becomes the front
// picture window) and then sets its mode, zoom and origin. The history is
// left as it is when quietly, else the view it leaves is pushed. True when
// window shows view's page afterwards.
bool ShowView(TPictureForm& window, const PageView& view, bool quietly,
              ViewBackground background = ViewBackground::Cleared);

// Sets window's mode, zoom and origin as view has them and paints it.
void ApplyView(TPictureForm& window, const PageView& view, ViewBackground background = ViewBackground::Cleared);

// Goes back or forward in window; false when there is nothing there or the
// page does not load, and then the history stays as it was.
bool GoBack(TPictureForm& window);
bool GoForward(TPictureForm& window);

// Adds "Vissza" (Alt+Left) and "Előre" (Alt+Right) to menu; they act on the
// picture window front names (the front picture window).
void AddHistoryCommands(QMenu& menu, QWidget& frame, const std::function<TPictureForm*()>& front);
