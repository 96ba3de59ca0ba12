// The atlas tool's page sources: one input read as whatever kind of file it
// starts like (PNG, TIFF, PNM, PDF, a JPEG 2000 file or codestream as a PDF's
// JPXDecode stream holds it), every row of a raster page read, and a PDF's
// pages and outline read as the build reads them.
#include "platform/core/errors.h"
#include "tools/lib/jp2decode.h"
#include "tools/lib/pagesource.h"
#include "tools/lib/pdfsource.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("source"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QByteArray head(reinterpret_cast<const char*>(data), qsizetype(std::min<size_t>(size, 1024)));
    const atlas::SourceKind kind = atlas::SniffSource(head);
    try {
        if (kind == atlas::SourceKind::Pdf) {
            atlas::ReadPdfOutline(path, 10000);
            atlas::PdfPageCount(path);
            return 0;
        }
        const bool jpx = head.startsWith(QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12)) || head.startsWith("\xFF\x4F\xFF\x51");
        if (!jpx && kind != atlas::SourceKind::Png && kind != atlas::SourceKind::Tiff && kind != atlas::SourceKind::Pnm)
            return 0;
        const int page = kind == atlas::SourceKind::Tiff && size > 0 ? 1 + data[size - 1] % 3 : 1;
        atlas::SourceLimits limits;
        limits.memoryBytes = qint64(256) << 20;
        const std::unique_ptr<atlas::RowSource> source =
            jpx ? atlas::OpenJp2Bytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), limits)
                : atlas::OpenRasterSource(path, kind, page);
        const atlas::SourceFacts& facts = source->facts();
        // A page claiming millions of pixels is read only as far as its data goes;
        // past a bound on the work, the rest would only repeat what was read.
        const qsizetype stride = qsizetype(facts.width) * (facts.grey ? 1 : 3);
        std::vector<unsigned char> rows(size_t(stride) * 4);
        qint64 budget = qint64(64) << 20;
        for (int y = 0; y < facts.height && budget > 0; y += 4) {
            const int count = std::min(4, facts.height - y);
            source->ReadRows(rows.data(), stride, count);
            budget -= stride * count;
        }
    } catch (const KandreloError&) {
    }
    return 0;
}
