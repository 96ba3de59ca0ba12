#include "tools/lib/pack.h"

#include "app/core/datafiles.h"
#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "tools/lib/atlasreplace.h"
#include "tools/lib/atlaswriter.h"
#include "tools/lib/pagerewrite.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

namespace atlas {

namespace {

// The page as optimize stores it, and the line saying why it stayed as it was.
struct OptimizedPage {
    QByteArray jpeg;
    QByteArray quick;
    bool rewritten = false;
    QString note;
};

} // namespace

OptimizeResult OptimizeAtlas(const QString& dir, const PageJobs& jobs)
{
    const QString folder = QDir(dir).path() + QLatin1Char('/');
    QString archivePath;
    std::vector<CatalogueRecord> records;
    // The new archive is written beside the old one, on the same file system,
    // so that it can be renamed into place; it vanishes with this folder on failure.
    QTemporaryDir work(folder + QStringLiteral(".kandrelo-optimize-XXXXXX"));
    if (!work.isValid())
        throw KandreloError(QStringLiteral("%1: cannot make a working folder: %2").arg(dir, work.errorString()));
    OptimizeResult result;
    {
        DataFile catalogue(folder, kCatalogueName);
        DataFile archive(folder, kArchiveName);
        if (!catalogue.IsOpen())
            throw KandreloError(QStringLiteral("%1%2: cannot be opened").arg(folder, kCatalogueName));
        if (!archive.IsOpen())
            throw KandreloError(QStringLiteral("%1%2: cannot be opened").arg(folder, kArchiveName));
        archivePath = archive.Path();
        ArchiveIndex index;
        try {
            records = ReadCatalogue(catalogue);
            index = ReadIndex(archive);
        } catch (const FormatError& error) {
            throw KandreloError(QStringLiteral("%1: %2 (kandrelo-pack check tells more)").arg(dir, QString::fromUtf8(error.what())));
        }

        const int count = int(index.pages.size());
        std::vector<OptimizedPage> pages(static_cast<size_t>(count));
        AtlasWriter writer(work.path());
        const int checkThreads = CoresPerJob(count, jobs);
        RunPageJobs(
            count, jobs,
            [&](int i) {
                const int p = i + 1;
                OptimizedPage& page = pages[size_t(i)];
                const IndexPair piece = index.pages[size_t(i)];
                const IndexPair quickPiece = index.quicks[size_t(i)];
                if (!PieceInside(piece, archive.Size()) || !PieceInside(quickPiece, archive.Size())
                    || quickPiece.size > kMaxQuickSize)
                    throw KandreloError(QStringLiteral("%1: page %2 or its quick-view picture lies outside %3 "
                                                       "(kandrelo-pack check tells more)")
                                            .arg(dir)
                                            .arg(p)
                                            .arg(kArchiveName));
                std::vector<uchar> block(kBlockSize);
                ReadPage(archive, piece, block.data(), page.jpeg);
                std::vector<uchar> quick(kMaxQuickSize);
                const qint64 got = ReadQuick(archive, quickPiece, quick.data());
                page.quick = QByteArray(reinterpret_cast<const char*>(quick.data()), got);
                try {
                    // The whole stream is read, made smaller in the DCT domain:
                    // what fails there fails in the viewer too. Both it and the
                    // rewrite only read the stream, so it runs beside the
                    // rewrite on a second core; where it fails, the rewrite is
                    // dropped and the page kept as it is.
                    jpeg::DecodeNotes notes;
                    RewrittenPage rewrite =
                        RewriteForBands(page.jpeg, checkThreads, [&] { jpeg::DecodeScaled(page.jpeg, 8, &notes); });
                    if (notes.endedEarly) {
                        page.note = QStringLiteral("page %1: kept as it is: its JPEG stream ends early").arg(p);
                        return;
                    }
                    page.jpeg = std::move(rewrite.jpeg);
                    page.rewritten = rewrite.rewritten;
                    if (!rewrite.note.isEmpty())
                        page.note = QStringLiteral("page %1: %2").arg(p).arg(rewrite.note);
                } catch (const KandreloError& error) {
                    page.note = QStringLiteral("page %1: kept as it is: it does not decode: %2")
                                    .arg(p)
                                    .arg(QString::fromUtf8(error.what()));
                }
            },
            [&](int i) {
                OptimizedPage& page = pages[size_t(i)];
                writer.AddPage(page.jpeg, page.quick);
                result.rewritten += page.rewritten ? 1 : 0;
                if (!page.note.isEmpty())
                    result.notes << page.note;
                page = OptimizedPage();
            });
        writer.Finish(records);
        result.pages = count;
    }
    // The catalogue stays as it is, byte for byte and file for file: only the
    // archive is new, and one rename puts it in place.
    ReplaceFile({QDir(work.path()).filePath(kArchiveName), archivePath});
    return result;
}

} // namespace atlas
