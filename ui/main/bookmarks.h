#pragma once

#include "app/core/readerstate.h"

#include <vector>

class QMenu;
class TMainForm;

// The bookmarks of the atlas: places the reader comes back to, kept beside
// its session and listed in the "&Könyvjelzők" menu.

// Adds the menu "&Könyvjelzők" after the frame's menus.
void AddBookmarksMenu(TMainForm& frame);

namespace bookmarks {

// The bookmarks of the atlas now loaded, in order (read on first use).
std::vector<readerstate::Bookmark>& List();
// Writes the list whole and shows it in the menu.
void Save();

// Bookmarks the front picture window's page and view, named after its
// entry's title. False when it shows no page.
bool AddFromFront();

// Loads bookmark index as a click on its entry does (in a new picture window
// with inNewWindow), then sets its view.
void Open(int index, bool inNewWindow);

} // namespace bookmarks
