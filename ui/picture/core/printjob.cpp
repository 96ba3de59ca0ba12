/*
 * Turns a print request into a job or a refusal text, testing cheap numbers before anything large
 * is built. A fitted print is settled at once as one sheet. A poster first gets its dots per inch
 * on paper, then a sheet count in doubles, and only when both are within the limits does
 * poster::Sheets build the layout. Each refusal returns early, leaving the layout empty and the
 * fields worked out so far filled in.
 */
#include "ui/picture/core/printjob.h"

#include "app/core/pagescales.h"
#include "ui/picture/core/mapscale.h"

#include <climits>
#include <cmath>

namespace printjob {

namespace {

constexpr double kMmPerInch = 25.4;

// Dots per inch as the reader reads them: "600", "0,6".
QString DpiText(double dpi)
{
    // One decimal below 10, since 0.6 would otherwise be shown as 1.
    return mapscale::FormatNumber(dpi, dpi < 10 ? 1 : 0);
}

// How many sheets an axis takes, in doubles so that no count can wrap; the
// same formula as poster::SheetsAcross.
double SheetsAcross(double pagePixels, double picturePixels, double stepPixels)
{
    if (pagePixels <= picturePixels)
        return 1;
    // The first sheet covers a full picture and each further one adds only a step, so 5000 pixels
    // with pictures of 2102 and steps of 1984 take 1 + ceil(1.46) = 3 sheets. The step must not be
    // 0; Make checks that first.
    return 1 + std::ceil((pagePixels - picturePixels) / stepPixels);
}

} // namespace

Job Make(const Request& request)
{
    Job job;
    if (!request.sheets) {
        job.count = 1;
        if (!(request.printableWidthMm > 0 && request.printableHeightMm > 0))
            job.refusal = QStringLiteral("A papírnak nem marad nyomtatható része: a margók nagyobbak a papírnál.");
        return job;
    }
    const bool atScale = request.mapScale > 0 && request.scale > 0;
    // A 300 dpi page of 1 : 10000 printed at 1 : 5000 gets 300 × 5000 / 10000 = 150 dpi, each
    // pixel twice as wide on paper.
    job.paperDpi = atScale ? double(request.dpi) * double(request.scale) / double(request.mapScale) : request.dpi;
    const QString scale = pagescales::ScaleText(request.scale);
    if (!(job.paperDpi >= kLeastPaperDpi)) {
        job.refusal = atScale ? QStringLiteral("%1 méretarányban csak %2 dpi jutna a papírra, legalább 30 kell: "
                                               "válassz kisebb nagyítást.")
                                    .arg(scale, DpiText(job.paperDpi))
                              : QStringLiteral("%1 dpi-vel durván kockás lenne a poszter: legalább 30 dpi-t adj meg.")
                                    .arg(DpiText(job.paperDpi));
        return job;
    }
    if (job.paperDpi > kMostPaperDpi) {
        job.refusal = atScale ? QStringLiteral("%1 méretarányban %2 dpi jutna a papírra, és a lap alig látszana: "
                                               "legfeljebb 20 000 dpi lehet.")
                                    .arg(scale, DpiText(job.paperDpi))
                              : QStringLiteral("%1 dpi túl sok: legfeljebb 20 000 dpi-t adj meg.").arg(DpiText(job.paperDpi));
        return job;
    }
    // The limits were tested on the unrounded value, so 29.6 is refused although it would round to
    // 30.
    job.dpi = int(std::lround(job.paperDpi));
    // The sheets are counted before one is laid out, in doubles that cannot wrap.
    const double pictureWidthMm = request.printableWidthMm - 2 * poster::Paper().bandMm;
    const double pictureHeightMm = request.printableHeightMm - 2 * poster::Paper().bandMm;
    const double overlapMm = poster::Paper().overlapMm;
    const auto pixels = [&job](double mm) { return std::floor(mm * job.dpi / kMmPerInch); };
    const double stepX = pixels(pictureWidthMm - overlapMm);
    const double stepY = pixels(pictureHeightMm - overlapMm);
    // The step is the picture less the overlap, so a step of at least 1 also means a picture wider
    // than nothing.
    if (!(stepX >= 1 && stepY >= 1) || request.pageWidth <= 0 || request.pageHeight <= 0) {
        job.refusal = QStringLiteral("A papír nyomtatható része túl kicsi a poszterhez.");
        return job;
    }
    const double columns = SheetsAcross(request.pageWidth, pixels(pictureWidthMm), stepX);
    const double rows = SheetsAcross(request.pageHeight, pixels(pictureHeightMm), stepY);
    const double count = rows * columns;
    // INT64_MAX becomes 2^63 as a double, which no int64_t holds, hence the strict comparison
    // before the cast.
    job.count = count < double(INT64_MAX) ? int64_t(count) : INT64_MAX;
    // A sheet's picture in page pixels must fit an int, as the layout keeps it.
    if (count > kMostSheets || pixels(pictureWidthMm) > INT_MAX / 2 || pixels(pictureHeightMm) > INT_MAX / 2) {
        job.refusal = QStringLiteral("Ez %1 lapra nyomtatna (%2 sor × %3 oszlop): legfeljebb %4 lapot nyomtathatsz "
                                     "egyszerre.")
                          .arg(mapscale::FormatNumber(count, 0), mapscale::FormatNumber(rows, 0),
                               mapscale::FormatNumber(columns, 0), mapscale::FormatNumber(kMostSheets, 0));
        return job;
    }
    poster::Paper paper;
    paper.pageWidth = request.pageWidth;
    paper.pageHeight = request.pageHeight;
    paper.dpi = job.dpi;
    paper.printableWidthMm = request.printableWidthMm;
    paper.printableHeightMm = request.printableHeightMm;
    job.layout = poster::Sheets(paper);
    job.count = job.layout.count();
    return job;
}

} // namespace printjob
