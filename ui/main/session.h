#pragma once

#include "app/core/readerstate.h"

#include <QString>

#include <cstdint>
#include <optional>

class TLibraryForm;
class TMainForm;

// The session of the atlas: written to the XDG state folder when the viewer
// ends and about a second after each change, brought back at the next start.
namespace session {

// How the command line asks the viewer to start.
struct StartOptions {
    bool fresh = false; // ignore the saved session (and keep it until the first change)
    std::optional<qint64> page; // open this page in the front window
    QString entry;      // open the first entry the find bar would match for this text
};

// $XDG_STATE_HOME/kandrelo (by default ~/.local/state/kandrelo).
QString Folder();
// The files of the atlas now loaded, named by its identity.
QString SessionPath();
QString BookmarksPath();
// The atlas now loaded, as the state readers check against it.
readerstate::Atlas LoadedAtlas();

// Reads a state file as hostile input: its bytes, or false with a reason
// (none when there is no file at all).
bool ReadStateFile(const QString& path, QByteArray& bytes, QString& problem);
// Writes a state file whole or not at all; a failure is named on standard error once a run.
void WriteStateFile(const QString& path, const QByteArray& bytes);

// After the shared state is loaded: reads the saved session unless told not
// to, and resolves the options against the atlas. Returns the page the front
// window will show first, to be decoded ahead (0: the first entry's, as always).
int32_t Prepare(const StartOptions& options);

// Whether the first activation leaves the first entry unloaded: a session
// comes back, or the command line asked for a page or an entry.
bool ReplacesFirstLoad();

// The first activation's end, once the windows are arranged: brings the
// session back (or opens the page asked for) and starts keeping it.
void Begin(TMainForm& frame, TLibraryForm& library);

// Writes the session now, as the run's end does: whole, unless the run
// started fresh and nothing has changed since.
void WriteNow();
// What the look for a change does: the session is collected here and, when
// it changed, written on a worker thread.
void WriteChangeOnWorker();

// Ends the run cleanly on SIGTERM: the session is written and the event loop left.
void HandleTerminationSignal();

// What the frame shows now, as a session.
readerstate::Session Collect(TMainForm& frame);

} // namespace session
