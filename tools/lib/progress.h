#pragma once

#include <QtGlobal>

class QString;

namespace atlas {

// A duration as m:ss, or h:mm:ss from an hour on.
QString ClockText(qint64 ms);

// The progress line of a command: "build: 12/40 pages, 0:07 elapsed, 0:16 left".
// The time left is guessed from the pace so far, once a page is done.
QString ProgressText(const QString& command, int done, int total, qint64 elapsedMs);

} // namespace atlas
