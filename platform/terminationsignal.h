#pragma once

#include <functional>

// SIGTERM, as a desktop session's end or a service manager sends it. Until
// CatchTerminationSignal is called it ends the program at once, as it ends
// any program; from then on it is handled on the user-interface thread.
namespace terminationsignal {

// From now on each SIGTERM calls onSignal from the event loop (the one given
// last). Needs the application object.
void CatchTerminationSignal(std::function<void()> onSignal);

// Ends the program as SIGTERM's default does: with a killed program's status.
[[noreturn]] void EndAsKilled();

} // namespace terminationsignal
