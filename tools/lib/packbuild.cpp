#include "tools/lib/pack.h"

#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "tools/lib/atlaswriter.h"
#include "tools/lib/toc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace atlas {

namespace {

// Reads a whole file; where says whose line named it, or is the path itself.
QByteArray ReadWhole(const QString& path, const QString& where)
{
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        const QString what = where == path ? QString() : QLatin1Char(' ') + path;
        throw KandreloError(QStringLiteral("%1: cannot read%2: %3").arg(where, what, file.errorString()));
    }
    return bytes;
}

} // namespace

BuildResult BuildAtlas(const QString& tocPath, const QString& outDir)
{
    if (QFileInfo(tocPath).isDir())
        throw KandreloError(QStringLiteral("%1: is a folder, not a TOC file").arg(tocPath));
    const Toc toc = ParseToc(ReadWhole(tocPath, tocPath), tocPath);
    const QDir base = QFileInfo(tocPath).dir();

    std::vector<AtlasPage> pages;
    pages.reserve(toc.pages.size());
    for (const TocPage& page : toc.pages) {
        const QString where = QStringLiteral("%1:%2").arg(tocPath).arg(page.line);
        AtlasPage stored;
        stored.jpeg = ReadWhole(QDir::cleanPath(base.filePath(page.path)), where);
        try {
            // Decoding the whole page is the only sure test that the viewer can show it.
            jpeg::DecodeNotes notes;
            const QImage picture = jpeg::Decode(stored.jpeg, &notes);
            if (notes.endedEarly)
                throw KandreloError(QStringLiteral("JPEG stream ends early"));
            stored.quick = MakeQuickPicture(picture);
        } catch (const KandreloError& error) {
            throw KandreloError(
                QStringLiteral("%1: %2 does not decode: %3").arg(where, page.path, QString::fromUtf8(error.what())));
        }
        pages.push_back(std::move(stored));
    }

    WriteAtlas(outDir, toc.records, pages);

    BuildResult result;
    result.entries = int(toc.records.size());
    result.pages = int(pages.size());
    for (const CatalogueRecord& record : toc.records)
        result.headings += record.page == 0 ? 1 : 0;
    return result;
}

} // namespace atlas
