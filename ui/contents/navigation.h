#pragma once

#include "app/core/pageorder.h"

#include <cstdint>
#include <vector>

class TLibraryForm;
class TPictureForm;

// Opening entries and turning pages: what a click in the contents tree, the
// tree's Enter key, the find bar and the picture window's page keys share.

// Opens a new picture window, which becomes the front one, unless as many as
// a session keeps (readerstate::kMaxPictureWindows) are open: then a message
// says so and false.
bool OpenPictureWindow();

// Opens the page of entry as a click on it does: with inNewWindow a new
// picture window first (past the limit nothing opens); the page loads into
// the front picture window. A heading or entry 0 opens no page.
void OpenEntry(TLibraryForm& library, int32_t entry, bool inNewWindow);

// The reading order of the catalogue as loaded.
const std::vector<pageorder::Stop>& CatalogueReadingOrder();

// The entry whose page window shows: the one it was opened from, or else the
// page's first entry in reading order; 0 when it shows no page.
int32_t ShownEntry(const TPictureForm& window);

// Loads the page a turn leads to into window, which must be the front picture
// window, as PicLoad does, and selects its entry in the contents tree. At
// either end nothing happens.
void TurnPage(TPictureForm& window, pageorder::Turn turn);

// The one way the windows beyond the contents tree load a page: window becomes
// the front picture window, the page loads into it as a click loads it, and
// its entry is selected in the contents tree. True when window shows page
// afterwards.
bool LoadInto(TPictureForm& window, int32_t page);

// Selects entry's node in the contents tree and scrolls it into view.
void ShowInTree(TLibraryForm& library, int32_t entry);
