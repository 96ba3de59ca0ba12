#pragma once

#include "app/core/readerstate.h"

#include <cstdint>
#include <optional>

class TLibraryForm;
class TMainForm;
struct StartOptions;

// The session of the atlas: collected from the frame, written to the state
// folder (app/core/statefiles) when the viewer ends and about a second after
// each change, and brought back at the next start.
namespace session {

// After the shared state is loaded: reads the saved session unless told not
// to, and resolves the options against the atlas. Returns the page the front
// window will show first, to be decoded ahead (0: the first entry's, as always).
int32_t Prepare(const StartOptions& options);

// The saved picture window whose view of Prepare's page comes back in front;
// none when the first page is not the session's.
std::optional<readerstate::Window> FrontWindow();

// Whether the first activation leaves the first entry unloaded: a session
// comes back, or the command line asked for a page or an entry.
bool ReplacesFirstLoad();

// The first activation's end, once the windows are arranged: brings the
// session back (or opens the page asked for) and starts keeping it.
void Begin(TMainForm& frame, TLibraryForm& library);

// The session of the atlas on show ends (an atlas opened in its place
// begins its own): nothing more is written for it.
void End();

// Writes the session now, as the run's end does: whole, unless the run
// started fresh and nothing has changed since.
void WriteNow();
// What the look for a change does: the session is collected here and, when
// it changed, written on a worker thread.
void WriteChangeOnWorker();

// From the session's beginning on, SIGTERM ends the run cleanly: the session
// is written and the event loop left. Before it there is nothing to keep, and
// SIGTERM ends the program at once, even while a start-up message waits.
void EndCleanlyOnTermination();

// What the frame shows now, as a session.
readerstate::Session Collect(TMainForm& frame);

} // namespace session
