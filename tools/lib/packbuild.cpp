#include "tools/lib/pack.h"

#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "tools/lib/atlaswriter.h"
#include "tools/lib/pagerewrite.h"
#include "tools/lib/toc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <optional>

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

BuildResult BuildAtlas(const QString& tocPath, const QString& outDir, const PageJobs& jobs, PageWriting writing)
{
    if (QFileInfo(tocPath).isDir())
        throw KandreloError(QStringLiteral("%1: is a folder, not a TOC file").arg(tocPath));
    const Toc toc = ParseToc(ReadWhole(tocPath, tocPath), tocPath);
    const QString basePath = QFileInfo(tocPath).path();

    // Each page is read, decoded and scaled on a thread of its own; the pages
    // go into the archive in page order as soon as all before them are done,
    // so the files are the same for any number of threads and only the pages
    // waiting for their turn are held in memory.
    std::vector<AtlasPage> pages(toc.pages.size());
    std::vector<RewrittenPage> rewrites(toc.pages.size()); // what each page's rewrite did
    std::optional<AtlasWriter> writer; // made with the first page, so a bad first page leaves no folder
    RunPageJobs(
        int(toc.pages.size()), jobs,
        [&](int i) {
            const TocPage& page = toc.pages[size_t(i)];
            const QString where = QStringLiteral("%1:%2").arg(tocPath).arg(page.line);
            AtlasPage& stored = pages[size_t(i)];
            const QDir base(basePath); // a QDir of its own: a shared one is not for several threads
            stored.jpeg = ReadWhole(QDir::cleanPath(base.filePath(page.path)), where);
            try {
                // Decoding the whole stream is the only sure test that the
                // viewer can show the page; the quick-view picture's decode
                // reads all of it, made smaller in the DCT domain.
                jpeg::DecodeNotes notes;
                stored.quick = MakeQuickPicture(DecodeForQuickPicture(stored.jpeg, &notes));
                if (notes.endedEarly)
                    throw KandreloError(QStringLiteral("JPEG stream ends early"));
                if (writing == PageWriting::ForBands) {
                    RewrittenPage& rewrite = rewrites[size_t(i)];
                    rewrite = RewriteForBands(stored.jpeg);
                    stored.jpeg = rewrite.jpeg;
                    rewrite.jpeg = QByteArray();
                    if (!rewrite.note.isEmpty())
                        rewrite.note = QStringLiteral("%1: %2 %3").arg(where, page.path, rewrite.note);
                }
            } catch (const KandreloError& error) {
                throw KandreloError(
                    QStringLiteral("%1: %2 does not decode: %3").arg(where, page.path, QString::fromStdString(jpeg::Explain(error))));
            }
        },
        [&](int i) {
            if (!writer)
                writer.emplace(outDir);
            writer->AddPage(pages[size_t(i)].jpeg, pages[size_t(i)].quick);
            pages[size_t(i)] = AtlasPage();
        });
    if (!writer)
        writer.emplace(outDir);
    const pagescales::Scales scales = TocScales(toc);
    writer->Finish(toc.records, scales.empty() ? QByteArray() : pagescales::WriteSideFile(scales));

    BuildResult result;
    result.entries = int(toc.records.size());
    result.pages = int(toc.pages.size());
    for (const CatalogueRecord& record : toc.records)
        result.headings += record.page == 0 ? 1 : 0;
    for (const RewrittenPage& rewrite : rewrites) {
        result.rewritten += rewrite.rewritten ? 1 : 0;
        if (!rewrite.note.isEmpty())
            result.notes << rewrite.note;
    }
    return result;
}

} // namespace atlas
