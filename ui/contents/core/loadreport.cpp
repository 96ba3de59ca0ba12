#include "ui/contents/core/loadreport.h"

#include <QString>
#include <QTime>

#include <cmath>

namespace loadreport {

qint64 Hundredths(qint64 nanoseconds)
{
    // nearbyint rounds in the default mode, which takes halves to the even neighbour.
    return qint64(std::nearbyint(double(nanoseconds) / 1e7));
}

QString PageLoadLine(int page, qint64 hundredths, const QTime& at)
{
    return QStringLiteral("§C5SB1§TLibraryForm.PicLoad[%1]§COSB0§ time : §C2§%2/100 s§CO§ at §C4§%3")
        .arg(page)
        .arg(hundredths)
        .arg(at.toString(QStringLiteral("HH:mm:ss")));
}

} // namespace loadreport
