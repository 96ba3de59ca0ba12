/*
 * Formats a duration and a command's progress line; the time left goes through the same clock
 * format as the time elapsed.
 */
#include "tools/lib/progress.h"

#include <QString>

namespace atlas {

QString ClockText(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    const QLatin1Char zero('0');
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, zero);
    return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, zero).arg(seconds % 60, 2, 10, zero);
}

QString ProgressText(const QString& command, int done, int total, qint64 elapsedMs)
{
    QString text = QStringLiteral("%1: %2/%3 pages, %4 elapsed").arg(command).arg(done).arg(total).arg(ClockText(elapsedMs));
    // At 12 of 40 pages after 7000 ms, 7000 * 28 / 12 gives 16333 ms, shown as 0:16.
    if (done > 0 && done < total)
        text += QStringLiteral(", %1 left").arg(ClockText(elapsedMs * (total - done) / done));
    return text;
}

} // namespace atlas
