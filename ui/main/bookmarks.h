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

// The bookmarks of the atlas now loaded, in order, as read on first use and
// after each edit.
const std::vector<readerstate::Bookmark>& List();
// Applies edit to the bookmarks as they are on disk now (another viewer may
// have changed them), writes them and shows them in the menu. A bookmark
// beyond the limits, and a file that cannot be written, are told in a
// message. Whether the edit was made and kept.
bool Edit(const readerstate::BookmarkEdit& edit);

// Bookmarks the front picture window's page and view, named after its
// entry's title, and says so in the status bar. False when it shows no page,
// the list is full or the bookmarks cannot be written.
bool AddFromFront();

// Loads bookmark index as a click on its entry does (in a new picture window
// with inNewWindow), then sets its view.
void Open(int index, bool inNewWindow);

} // namespace bookmarks
