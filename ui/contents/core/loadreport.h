#pragma once

#include <QtGlobal>

class QString;
class QTime;

// The statistics line a page load reports.
namespace loadreport {

// A duration as whole hundredths of a second, halves rounded to the even neighbour.
qint64 Hundredths(qint64 nanoseconds);

// "§C5SB1§TLibraryForm.PicLoad[12]§COSB0§ time : §C2§37/100 s§CO§ at §C4§14:05:09"
QString PageLoadLine(int page, qint64 hundredths, const QTime& at);

} // namespace loadreport
