/*
 * Formats counts, clock times and a command's progress line as text; ProgressText puts its line
 * together from the other two.
 */
#include "tools/lib/progress.h"

#include <QString>

namespace atlas {

QString Counted(qint64 count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

QString ClockText(qint64 ms)
{
    // Part seconds are dropped: 59,999 ms shows as 0:59.
    const qint64 seconds = ms / 1000;
    const QLatin1Char zero('0');
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, zero);
    return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, zero).arg(seconds % 60, 2, 10, zero);
}

QString ProgressText(const QString& command, int done, int total, qint64 elapsedMs)
{
    // "1/1 page": the noun goes with the total.
    QString text = QStringLiteral("%1: %2/%3, %4 elapsed")
                       .arg(command)
                       .arg(done)
                       .arg(Counted(total, "page", "pages"), ClockText(elapsedMs));
    // done > 0 guards the division. Multiplying first keeps the precision: 7000 ms for 12 of 40
    // pages gives 7000 * 28 / 12 = 16333, shown as 0:16.
    if (done > 0 && done < total)
        text += QStringLiteral(", %1 left").arg(ClockText(elapsedMs * (total - done) / done));
    return text;
}

} // namespace atlas
