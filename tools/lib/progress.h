#pragma once

#include <QtGlobal>

class QString;

namespace atlas {

// A count with its noun as English has it: "1 heading", "0 headings", "3 headings".
QString Counted(qint64 count, const char* one, const char* many);

// A duration as m:ss, or h:mm:ss from an hour on.
QString ClockText(qint64 ms);

// The progress line of a command: "build: 12/40 pages, 0:07 elapsed, 0:16 left".
// The time left is guessed from the pace so far, once a page is done.
QString ProgressText(const QString& command, int done, int total, qint64 elapsedMs);

} // namespace atlas
