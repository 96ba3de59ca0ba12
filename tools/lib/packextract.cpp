/*
 * Turns an atlas folder back into loose files: page images, quick-view pictures, a TOC.txt and,
 * where there are labels, the text of the pages. The catalogue and the archive's index are read
 * first, so that one that fails to read ends the work before the output folder is made. The page
 * jobs then write the pictures and leave their outcome in one slot per page. A single thread goes
 * through those slots afterwards, joins counts and warnings, and builds the contents, where a page
 * is named only if its image was written.
 */
#include "tools/lib/pack.h"

#include "app/core/datafiles.h"
#include "platform/core/cp1250.h"
#include "platform/core/errors.h"
#include "tools/lib/cataloguetree.h"
#include "tools/lib/toc.h"

#include "app/core/pagescales.h"
#include "platform/core/userfile.h"

#include <QDir>
#include <QFile>

namespace atlas {

namespace {

void WriteOut(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // QFile buffers what it is given, so a full disk may show only at the flush; without that test
    // a cut-off file would pass as written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw KandreloError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

// Reads one file of the atlas; one that cannot be opened or read ends the extraction.
template <typename Reader>
auto ReadAtlasFile(DataFile& file, const QString& folder, const QString& name, Reader read)
{
    if (!file.IsOpen())
        throw KandreloError(QStringLiteral("%1%2: cannot be opened").arg(folder, name));
    // Only a FormatError is given the file's path here; whatever else the reader throws passes
    // through unchanged.
    try {
        return read(file);
    } catch (const FormatError& error) {
        throw KandreloError(QStringLiteral("%1: %2").arg(file.Path(), QString::fromUtf8(error.what())));
    }
}

// The scales of the atlas's side file; its bad lines become warnings.
pagescales::Scales ReadScales(const QString& folder, int pageCount, QStringList& warnings)
{
    const QString path = ResolveDataFile(folder, pagescales::kSideFileName);
    // An atlas without a side file simply has no scales, which is no reason for a warning.
    if (path.isEmpty())
        return {};
    const userfile::Contents contents = userfile::Read(path, pagescales::kMaxFileBytes);
    if (contents.outcome != userfile::Contents::Outcome::Read) {
        warnings << QStringLiteral("%1: not read; the scales are left out of TOC.txt").arg(path);
        return {};
    }
    const pagescales::SideFile read = pagescales::ReadSideFile(contents.bytes, pageCount);
    for (const QString& line : read.bad)
        warnings << QStringLiteral("%1: %2; left out of TOC.txt").arg(path, line);
    return read.scales;
}

} // namespace

QString PageFileName(int page)
{
    // Zeros pad the number to at least four digits: page 7 gives page-0007.jpg, while page 12345
    // keeps all five, so names stay distinct but no longer sort as text.
    return QStringLiteral("page-%1.jpg").arg(page, 4, 10, QLatin1Char('0'));
}

QString QuickFileName(int page)
{
    return QStringLiteral("quick-%1.jpg").arg(page, 4, 10, QLatin1Char('0'));
}

// Files of the same names in outDir are overwritten and others there stay. An exception part way
// leaves behind what was written up to then.
ExtractResult ExtractAtlas(const QString& dir, const QString& outDir, const PageJobs& jobs)
{
    const QString folder = QDir(dir).path() + QLatin1Char('/');
    DataFile catalogue(folder, kCatalogueName);
    const std::vector<CatalogueRecord> records = ReadAtlasFile(catalogue, folder, kCatalogueName, ReadCatalogue);
    DataFile archive(folder, kArchiveName);
    const ArchiveIndex index = ReadAtlasFile(archive, folder, kArchiveName, ReadIndex);

    if (!QDir().mkpath(outDir))
        throw KandreloError(QStringLiteral("cannot create the folder %1").arg(outDir));
    const QDir out(outDir);
    ExtractResult result;

    // The page images, unscrambled, exactly as they were packed; each page on
    // its own thread, its results joined in page order.
    struct PageOut {
        bool page = false;
        bool quick = false;
        QStringList warnings;
    };
    const int pageCount = int(index.pages.size());
    // The slots are made before the jobs start and each job touches only its own, so the threads
    // need no lock.
    std::vector<PageOut> pagesOut(static_cast<size_t>(pageCount));
    RunPageJobs(pageCount, jobs, [&](int i) {
        const int p = i + 1;
        PageOut& done = pagesOut[size_t(i)];
        const QDir target(outDir); // a QDir of its own: a shared one is not for several threads
        const IndexPair page = index.pages[size_t(i)];
        // A piece that fails this test leaves the page flag false, which later turns the page's
        // entries into headings.
        if (PieceInside(page, archive.Size())) {
            std::vector<uchar> block(kBlockSize);
            QByteArray bytes;
            ReadPage(archive, page, block.data(), bytes);
            WriteOut(target.filePath(PageFileName(p)), bytes);
            done.page = true;
        } else {
            done.warnings << QStringLiteral("page %1 lies outside %2: %3 not written")
                                 .arg(p)
                                 .arg(kArchiveName, PageFileName(p));
        }
        const IndexPair piece = index.quicks[size_t(i)];
        // The size has to be tested before the read: the buffer below holds kMaxQuickSize bytes,
        // and ReadQuick is handed a bare pointer without a length.
        if (PieceInside(piece, archive.Size()) && piece.size <= kMaxQuickSize) {
            std::vector<uchar> quick(kMaxQuickSize);
            const qint64 got = ReadQuick(archive, piece, quick.data());
            WriteOut(target.filePath(QuickFileName(p)), QByteArray(reinterpret_cast<const char*>(quick.data()), got));
            done.quick = true;
        } else {
            done.warnings << QStringLiteral("the quick-view picture of page %1 lies outside %2 or is over %3 bytes: "
                                            "%4 not written")
                                 .arg(p)
                                 .arg(kArchiveName)
                                 .arg(kMaxQuickSize)
                                 .arg(QuickFileName(p));
        }
    });
    // Indexed by page number from 1, so slot 0 stays unused. A vector of bool packs neighbours
    // into shared words, so it is filled here, after the jobs, and not by their threads.
    std::vector<bool> written(size_t(pageCount) + 1, false);
    for (int p = 1; p <= pageCount; ++p) {
        const PageOut& done = pagesOut[size_t(p - 1)];
        written[size_t(p)] = done.page;
        result.pages += done.page ? 1 : 0;
        result.quicks += done.quick ? 1 : 0;
        result.warnings << done.warnings;
    }

    // The contents tree as tab-indented lines, in the order the viewer shows it.
    auto entry = [&](int n) {
        return QStringLiteral("entry %1 “%2”").arg(n).arg(cp1250::Decode(records[size_t(n - 1)].title));
    };
    QByteArray toc = "# The contents of " + QDir(dir).absolutePath().toUtf8() +
                     ", written by kandrelo-pack extract.\n"
                     "# Rebuild the atlas with: kandrelo-pack build TOC.txt OUTDIR\n";
    // Serves twice: to give a page's scale only once, and to find at the end the written pages
    // that no line names.
    std::vector<bool> named(size_t(pageCount) + 1, false);
    const pagescales::Scales scales = ReadScales(folder, pageCount, result.warnings);
    int skipBelow = -1; // while set, entries deeper than this belong to a left-out subtree
    const CatalogueTree tree = ArrangeCatalogue(records);
    for (const CatalogueTree::Placed& placed : tree.order) {
        // This relies on the order placing an entry's subtree right behind it. If an entry at
        // depth 1 is left out, those at depths 2 and 3 after it are passed over; the next one at
        // depth 1 or 0 ends the skipping and is judged on its own title.
        if (skipBelow >= 0 && placed.depth > skipBelow)
            continue;
        skipBelow = -1;
        const CatalogueRecord& record = records[size_t(placed.entry - 1)];
        const QString title = cp1250::Decode(record.title);
        const QString problem = TocTitleProblem(title);
        if (!problem.isEmpty()) {
            result.warnings << QStringLiteral("%1: %2: left out of TOC.txt with the entries below it")
                                   .arg(entry(placed.entry), problem);
            skipBelow = placed.depth;
            continue;
        }
        QString path;
        int64_t scale = 0; // given on the line that names the page first
        // The number comes from the catalogue, so its range is tested before it indexes anything.
        // Page 0 means an entry without a page and gets no warning; another number that fails here
        // does.
        if (record.page >= 1 && record.page <= pageCount && written[size_t(record.page)]) {
            path = PageFileName(record.page);
            const auto found = scales.find(record.page);
            if (!named[size_t(record.page)] && found != scales.end())
                scale = found->second;
            // Set only after the scale test above, which must still see whether this line is the
            // page's first.
            named[size_t(record.page)] = true;
        } else if (record.page != 0) {
            result.warnings << QStringLiteral("%1: its page %2 was not written out: it stands in TOC.txt as a heading")
                                   .arg(entry(placed.entry))
                                   .arg(record.page);
        }
        toc += TocLine(placed.depth, title, path, scale);
        ++result.entries;
    }
    for (const CatalogueTree::Unplaced& lost : tree.unplaced)
        result.warnings << QStringLiteral("%1 never reaches the top level (%2): left out of TOC.txt")
                               .arg(entry(lost.entry), lost.reason);
    // A page can end up here because no record names it, or because each entry that does was left
    // out with its title or its parent, or was never placed.
    for (int p = 1; p <= pageCount; ++p)
        if (written[size_t(p)] && !named[size_t(p)])
            result.warnings << QStringLiteral("page %1 is shown by no entry of TOC.txt: a rebuilt atlas will not hold it")
                                   .arg(p);
    WriteOut(out.filePath(QStringLiteral("TOC.txt")), toc);
    // The text of the pages, as the viewer reads it: its bad lines are left out.
    if (const std::optional<pagetext::SideFile> text = ReadAtlasLabels(dir)) {
        for (const QString& line : text->bad)
            result.warnings << QStringLiteral("%1: %2; left out").arg(pagetext::kSideFileName, line);
        // Written anew from the parsed labels, not copied. Where the side file exists but cannot
        // be read, the label list is empty, and a file without labels is written beside the
        // warning.
        WriteOut(out.filePath(pagetext::kSideFileName), pagetext::WriteSideFile(text->labels));
        result.labels = int(text->labels.size());
    }
    return result;
}

} // namespace atlas
