#pragma once

#include <QString>

class TMainForm;
struct StartOptions;

// Opening another atlas in the running viewer: "&Megnyitás…", the recent
// atlases' submenu, a folder or catalogue dropped on the frame.
namespace atlasopening {

// Puts "&Megnyitás…", "&Legutóbbi atlaszok" and a separator at the top of the
// frame's "&Atlasz" menu.
void AddMenuItems(TMainForm& frame);

// Asks for an atlas with the folder dialog and opens it in place.
void OpenWithDialog(TMainForm& frame);

// Opens the atlas at path (its folder or its catalogue) in place of the one on
// show: the session of the one on show is written and its windows close, the
// new atlas's session comes back (or its first entry). A path that is not an
// atlas, or a damaged atlas, gets the start-up's message and leaves the atlas
// on show as it was: false then. The atlas on show already: nothing, true.
bool OpenAtlas(TMainForm& frame, const QString& path);

// What follows the loading of an atlas's data files, at start-up and for an
// atlas opened in place: the session read, the first page's decode started on
// the workers, the contents tree made ahead, the atlas put on the recent list.
void PrepareAtlasStart(const StartOptions& options);

// Rebuilds the recent atlases' submenu from the list on disk.
void UpdateRecentMenu(TMainForm& frame);

} // namespace atlasopening
