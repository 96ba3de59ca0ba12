// The atlas tool's page sources: one input read as whatever kind of file it
// starts like (PNG, TIFF, PNM, JPEG 2000, PDF; a JPEG's density segments),
// every row of a raster page read (a JPEG 2000 one also as a PDF's JPXDecode
// stream holds it), and a PDF's pages and outline read as the build reads them.
#include "platform/core/errors.h"
#include "tests/fuzz/fuzz_common.h"
#include "tools/lib/jp2decode.h"
#include "tools/lib/jpegmarkers.h"
#include "tools/lib/pageencode.h"
#include "tools/lib/pagesource.h"
#include "tools/lib/pdfsource.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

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
        if (kind == atlas::SourceKind::Jpeg) {
            const QByteArray whole(reinterpret_cast<const char*>(data), qsizetype(size));
            atlas::DensityOfJpeg(whole);
            atlas::WithJfifDensity(whole, 150, 300);
            return 0;
        }
        if (kind == atlas::SourceKind::Pdf) {
            atlas::ReadPdfOutline(path, 10000);
            atlas::PdfPageCount(path);
            return 0;
        }
        if (kind != atlas::SourceKind::Png && kind != atlas::SourceKind::Tiff && kind != atlas::SourceKind::Pnm &&
            kind != atlas::SourceKind::Jp2)
            return 0;
        const int page = kind == atlas::SourceKind::Tiff && size > 0 ? 1 + data[size - 1] % 3 : 1;
        atlas::SourceLimits limits; // within the fuzzer's own memory limit
        limits.memoryBytes = qint64(256) << 20;
        // JPEG 2000 bytes go through the file's reader or, as a PDF's image, the reader of bytes in memory.
        const bool inMemory = kind == atlas::SourceKind::Jp2 && size > 0 && (data[size - 1] & 1) != 0;
        const std::unique_ptr<atlas::RowSource> source =
            inMemory ? atlas::OpenJp2Bytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), limits)
                     : atlas::OpenRasterSource(path, kind, page, limits);
        fuzzing::ReadSomeRows(*source, qint64(64) << 20);
    } catch (const KandreloError&) {
    }
    return 0;
}
