#include "tools/lib/pack.h"

#include "app/core/datafiles.h"
#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "tools/lib/atlaswriter.h"
#include "tools/lib/djvusource.h"
#include "tools/lib/jpegmarkers.h"
#include "tools/lib/pageencode.h"
#include "tools/lib/pageocr.h"
#include "tools/lib/pagerewrite.h"
#include "tools/lib/pageturn.h"
#include "tools/lib/pagesource.h"
#include "tools/lib/pdfsource.h"
#include "tools/lib/toc.h"
#include "tools/lib/tocsources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <optional>

namespace atlas {

namespace {

// Reads a whole file; where names it, or says whose line named it and then
// the path is told too.
QByteArray ReadWhole(const QString& path, const QString& where, bool wherePathIs = true)
{
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        const QString what = wherePathIs ? QString() : QLatin1Char(' ') + path;
        throw KandreloError(QStringLiteral("%1: cannot read%2: %3").arg(where, what, file.errorString()));
    }
    return bytes;
}

// text as one word of a shell's command line.
QString ShellWord(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./@%+=:,-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

QString KindName(SourceKind kind)
{
    switch (kind) {
    case SourceKind::Jpeg:
        return QStringLiteral("a JPEG picture");
    case SourceKind::Png:
        return QStringLiteral("a PNG picture");
    case SourceKind::Tiff:
        return QStringLiteral("a TIFF picture");
    case SourceKind::Pnm:
        return QStringLiteral("a PNM picture");
    case SourceKind::Pdf:
        return QStringLiteral("a PDF");
    case SourceKind::Jp2:
        return QStringLiteral("a JPEG 2000 picture");
    case SourceKind::Djvu:
        return QStringLiteral("a DjVu");
    case SourceKind::Unknown:
    case SourceKind::Unreadable:
        break;
    }
    return {};
}

// A build given a picture, or a page of a PDF or TIFF ("atlas.pdf#3"),
// where a TOC.txt, a folder or a PDF goes is told which command builds from
// it, before its bytes are read as a TOC.txt's lines.
void RefusePicture(const QString& source, const QString& outDir)
{
    if (QFileInfo(source).isDir())
        return;
    QString unreadable;
    SourceKind kind = SniffFile(source, &unreadable);
    if (kind == SourceKind::Unreadable)
        throw KandreloError(QStringLiteral("%1: %2, not a TOC.txt").arg(source, unreadable));
    PagePath page{source, 1, false};
    if (kind == SourceKind::Unknown && !QFileInfo::exists(source)) {
        page = SplitPagePath(source);
        kind = page.numbered ? SniffFile(page.file) : SourceKind::Unknown;
    }
    const bool document = kind == SourceKind::Pdf || kind == SourceKind::Djvu; // built from whole
    if (kind == SourceKind::Unknown || (document && !page.numbered))
        return;
    const QString what = page.numbered ? QStringLiteral("page %1 of %2").arg(page.page).arg(KindName(kind)) : KindName(kind);
    if (document)
        throw KandreloError(QStringLiteral("%1: this is %2, not a TOC.txt; “kandrelo-pack build %3 %4” makes an atlas of the "
                                           "whole %5, and a line “title<TAB>%1” of a TOC.txt takes this page alone")
                                .arg(source, what, ShellWord(page.file), ShellWord(outDir),
                                     kind == SourceKind::Pdf ? QStringLiteral("PDF") : QStringLiteral("DjVu")));
    throw KandreloError(QStringLiteral("%1: this is %2, not a TOC.txt; “kandrelo-pack build %3 %4” makes an atlas of the "
                                       "pictures in its folder, and a TOC.txt names the pictures one by one")
                            .arg(source, what, ShellWord(QFileInfo(page.file).path()), ShellWord(outDir)));
}

} // namespace

BuildResult BuildAtlas(const QString& tocPath, const QString& outDir, const PageJobs& jobs, PageWriting writing)
{
    BuildOptions options;
    options.writing = writing;
    return BuildAtlas(tocPath, outDir, jobs, options);
}

namespace {

// The table of contents and where its paths start from, made from a TOC.txt,
// a folder or a PDF.
struct Contents {
    Toc toc;
    QString name;     // how errors name it
    QString basePath; // the folder its page paths are relative to
    TocOrigins origins; // for contents made: what each line came from, unless written out
    QStringList notes;

    // How the errors of the page first named on line name it: the TOC line
    // and the path written there, or the file (and page) it was made from.
    QString Place(const TocPage& page) const
    {
        if (page.line >= 1 && page.line <= origins.lines.size())
            return origins.lines[page.line - 1];
        return QStringLiteral("%1:%2: %3").arg(name).arg(page.line).arg(page.path);
    }
};

Contents ReadContents(const QString& source, const QString& outDir, const BuildOptions& options)
{
    RefusePicture(source, outDir);
    Contents contents;
    QByteArray text;
    const QFileInfo info(source);
    const SourceKind kind = info.isDir() ? SourceKind::Unknown : SniffFile(source);
    const bool made = info.isDir() || kind == SourceKind::Pdf || kind == SourceKind::Djvu;
    if (made) {
        contents.basePath = options.tocOut.isEmpty() ? (info.isDir() ? source : info.path())
                                                     : QFileInfo(options.tocOut).absolutePath();
        const MadeToc toc = info.isDir()                ? TocFromFolder(source, contents.basePath, options.replaceUnsupported)
                            : kind == SourceKind::Djvu ? TocFromDjvu(source, contents.basePath, options.replaceUnsupported)
                                                       : TocFromPdf(source, contents.basePath, options.replaceUnsupported);
        text = toc.text;
        contents.notes = toc.notes;
        contents.name = options.tocOut.isEmpty() ? QStringLiteral("%1 (contents)").arg(source) : options.tocOut;
        // Written out, the lines are the user's to read and mend; otherwise
        // errors name the files and outline items they were made from.
        contents.origins = options.tocOut.isEmpty()
                               ? TocOrigins{toc.origins, toc.remedy}
                               : TocOrigins{{}, QStringLiteral("mend it there or use --replace-unsupported")};
    } else {
        text = ReadWhole(source, source);
        contents.basePath = info.path();
        contents.name = source;
    }
    if (!options.tocOut.isEmpty()) {
        // A TOC.txt given is the one used already; a copy elsewhere would not find its pages.
        if (!made)
            throw KandreloError(QStringLiteral("%1: --toc-out is for contents made from a folder or a PDF").arg(source));
        QSaveFile out(options.tocOut);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
            throw KandreloError(QStringLiteral("cannot write %1: %2").arg(options.tocOut, out.errorString()));
    }
    contents.toc = ParseToc(text, contents.name, contents.origins);
    return contents;
}

// Reads a JPEG page, decodes it to check it and rewrites it as writing says.
// The rewrite is checked on checkThreads threads.
void TakeJpegPage(AtlasPage& stored, RewrittenPage& rewrite, const QString& place, PageWriting writing, int checkThreads)
{
    try {
        // Decoding the whole stream is the only sure test that the viewer can
        // show the page; the quick-view picture's decode reads all of it,
        // made smaller in the DCT domain, and the page's bitmap is never made.
        jpeg::DecodeNotes notes;
        const auto quickPicture = [&] { return MakeQuickPicture(DecodeForQuickPicture(stored.jpeg, &notes)); };
        RewrittenPage rewritten;
        if (writing == PageWriting::ForBands) {
            // The quick-view picture only reads the stream: on a second core
            // it costs no time beside the rewrite. What the decode finds
            // wrong with the page outweighs the rewrite, which is then dropped.
            rewritten = RewriteForBands(stored.jpeg, checkThreads, [&] { stored.quick = quickPicture(); });
        } else {
            stored.quick = quickPicture();
        }
        if (notes.endedEarly)
            throw KandreloError(QStringLiteral("JPEG stream ends early"));
        if (writing == PageWriting::ForBands) {
            rewrite = std::move(rewritten);
            stored.jpeg = rewrite.jpeg;
            rewrite.jpeg = QByteArray();
            if (!rewrite.note.isEmpty())
                rewrite.note = QStringLiteral("%1 %2").arg(place, rewrite.note);
        }
    } catch (const KandreloError& error) {
        throw KandreloError(
            QStringLiteral("%1 does not decode: %2").arg(place, QString::fromStdString(jpeg::Explain(error))));
    }
}

// The note of a page stored without a density, and why; empty when there is no reason worth telling.
QString NoDensityNote(const QString& place, const QString& why)
{
    return why.isEmpty() ? QString()
                         : QStringLiteral("%1: the page has no density: %2; the viewer takes it for 300 dpi").arg(place, why);
}

// Turns the page as its TOC.txt line asks, losslessly; note names what the
// turn had to drop. False when no turn is asked for.
bool TurnAsAsked(AtlasPage& stored, const TocPage& page, const QString& place, QString& note)
{
    if (page.turn == 0)
        return false;
    TurnedPage turned;
    try {
        turned = TurnPage(stored.jpeg, page.turn);
    } catch (const KandreloError& error) {
        throw KandreloError(QStringLiteral("%1 does not turn: %2").arg(place, QString::fromUtf8(error.what())));
    }
    stored.jpeg = std::move(turned.jpeg);
    // Named as the page was: the partial block is its right or bottom edge,
    // which the turn would bring to the left or the top.
    const int lostColumns = page.turn == 90 ? 0 : page.turn == 180 ? turned.droppedColumns : turned.droppedRows;
    const int lostRows = page.turn == 90 ? turned.droppedColumns : page.turn == 180 ? turned.droppedRows : 0;
    QStringList dropped;
    if (lostColumns > 0)
        dropped << QStringLiteral("its right %1 columns").arg(lostColumns);
    if (lostRows > 0)
        dropped << QStringLiteral("%1 %2 rows").arg(lostColumns > 0 ? QStringLiteral("bottom") : QStringLiteral("its bottom")).arg(lostRows);
    if (!dropped.isEmpty())
        note = QStringLiteral("%1 turned r%2: %3 dropped, a partial block that cannot be turned losslessly")
                   .arg(place)
                   .arg(page.turn)
                   .arg(dropped.join(QStringLiteral(" and ")));
    return true;
}

// A quarter turn swaps the page's axes, and with them the axes of its density.
void SwapDensityForQuarterTurn(AtlasPage& stored, int turn)
{
    if (turn != 90 && turn != 270)
        return;
    const JpegDensity density = DensityOfJpeg(stored.jpeg);
    if (density.dpiX > 0 && density.dpiY > 0 && density.dpiX != density.dpiY)
        stored.jpeg = WithJfifDensity(stored.jpeg, density.dpiY, density.dpiX);
}

// Reads a page that is not a JPEG file: PNG, TIFF, PNM, JPEG 2000, a PDF's or
// a DjVu's page. words gets the page's text layer where its source has one
// and the build reads the pages' text.
void TakeSourcePage(AtlasPage& stored, RewrittenPage& rewrite, QString& densityNote, std::vector<PageWord>& words,
                    const QString& place, const QString& file, SourceKind kind, int number, const BuildOptions& options,
                    PdfShelf& pdfs, int checkThreads)
{
    // The text layer costs a PDF page's reading; it is read only where its words are kept.
    const bool layerWanted = options.text && !options.textOptions.ocr;
    std::unique_ptr<RowSource> source;
    try {
        if (kind == SourceKind::Pdf) {
            PdfPage pdf = pdfs.OpenPage(file, number, options.dpi, options.limits, layerWanted);
            if (layerWanted)
                words = std::move(pdf.words);
            if (!pdf.note.isEmpty())
                rewrite.note = QStringLiteral("%1: %2").arg(place, pdf.note);
            if (!pdf.jpeg.isEmpty()) {
                stored.jpeg = WithJfifDensity(pdf.jpeg, JfifDensity(pdf.dpiX), JfifDensity(pdf.dpiY));
                TakeJpegPage(stored, rewrite, place, options.writing, checkThreads);
                return;
            }
            source = std::move(pdf.rendered);
        } else if (kind == SourceKind::Djvu) {
            DjvuPage page = OpenDjvuPage(file, number, options.limits);
            source = std::move(page.rows);
            if (layerWanted)
                words = std::move(page.words);
        } else {
            source = OpenRasterSource(file, kind, number, options.limits);
            densityNote = NoDensityNote(place, source->facts().densityNote);
        }
        EncodedPage encoded = EncodePage(*source, options.quality);
        stored.jpeg = std::move(encoded.jpeg);
        stored.quick = std::move(encoded.quick);
        rewrite.rewritten = true;
    } catch (const KandreloError& error) {
        if (QString::fromUtf8(error.what()).startsWith(place))
            throw;
        throw KandreloError(QStringLiteral("%1: %2").arg(place, QString::fromStdString(jpeg::Explain(error))));
    }
}

} // namespace

BuildResult BuildAtlas(const QString& source, const QString& outDir, const PageJobs& jobs, const BuildOptions& options)
{
    const Contents contents = ReadContents(source, outDir, options);
    const Toc& toc = contents.toc;
    PdfShelf pdfs;
    if (options.text)
        CheckLanguages(options.textOptions.languages); // before anything is written

    // Each page is read, decoded and scaled on a thread of its own; the pages
    // go into the archive in page order as soon as all before them are done,
    // so the files are the same for any number of threads and only the pages
    // waiting for their turn are held in memory.
    std::vector<AtlasPage> pages(toc.pages.size());
    std::vector<RewrittenPage> rewrites(toc.pages.size()); // what each page's rewrite did
    std::vector<QString> densityNotes(toc.pages.size()); // why a page has no density
    std::vector<QString> turnNotes(toc.pages.size());    // what a turn had to drop
    // The words a page's source gives with it (a PDF's or DjVu's text layer),
    // in the page's pixels; with options.text they become its labels.
    std::vector<std::vector<PageWord>> pageWords(toc.pages.size());
    std::optional<AtlasWriter> writer; // made with the first page, so a bad first page leaves no folder
    const int checkThreads = CoresPerJob(int(toc.pages.size()), jobs);
    // The PDF pages' renderings are started by a process forked before the page jobs' threads run.
    QSet<QString> files;
    for (const TocPage& page : toc.pages)
        files.insert(SplitPagePath(QDir(contents.basePath).filePath(page.path)).file);
    if (std::any_of(files.begin(), files.end(), [](const QString& file) { return SniffFile(file) == SourceKind::Pdf; }))
        PreparePdfRendering();
    RunPageJobs(
        int(toc.pages.size()), jobs,
        [&](int i) {
            const TocPage& page = toc.pages[size_t(i)];
            const QString place = contents.Place(page);
            // A TOC line's file that cannot be read is named after the line; a file made into contents is the place.
            const bool made = !contents.origins.lines.isEmpty();
            const QString where = made ? place : QStringLiteral("%1:%2").arg(contents.name).arg(page.line);
            AtlasPage& stored = pages[size_t(i)];
            const QDir base(contents.basePath); // a QDir of its own: a shared one is not for several threads
            const PagePath split = SplitPagePath(base.filePath(page.path));
            const QString file = QDir::cleanPath(split.file);
            QString unreadable;
            const SourceKind kind = SniffFile(file, &unreadable);
            if (kind == SourceKind::Unreadable)
                throw KandreloError(QStringLiteral("%1: %2").arg(place, unreadable));
            if (kind == SourceKind::Jpeg || (kind == SourceKind::Unknown && !split.numbered)) {
                // What is no other kind is read as a JPEG, as it always was, and its error told as such.
                if (split.page != 1)
                    throw KandreloError(QStringLiteral("%1: page %2 is past the end: the file holds one page")
                                            .arg(place).arg(split.page));
                stored.jpeg = ReadWhole(file, where, made);
                // The viewer reads a page's density from its JFIF header; one named by EXIF alone is written there.
                const JpegDensity density = DensityOfJpeg(stored.jpeg);
                if (density.fromExif)
                    stored.jpeg = WithJfifDensity(stored.jpeg, density.dpiX, density.dpiY);
                densityNotes[size_t(i)] = NoDensityNote(place, density.note);
                if (TurnAsAsked(stored, page, place, turnNotes[size_t(i)]))
                    SwapDensityForQuarterTurn(stored, page.turn);
                TakeJpegPage(stored, rewrites[size_t(i)], place, options.writing, checkThreads);
            } else if (kind == SourceKind::Unknown) {
                ReadWhole(file, where, made); // a file that cannot be read is named as such
                throw KandreloError(QStringLiteral("%1: not a JPEG, PNG, TIFF, PNM, JPEG 2000, PDF or DjVu file").arg(place));
            } else {
                TakeSourcePage(stored, rewrites[size_t(i)], densityNotes[size_t(i)], pageWords[size_t(i)], place, file, kind,
                               split.page, options, pdfs, checkThreads);
                // Turned as encoded, then checked and written for bands as a JPEG page is.
                if (TurnAsAsked(stored, page, place, turnNotes[size_t(i)])) {
                    SwapDensityForQuarterTurn(stored, page.turn);
                    pageWords[size_t(i)].clear(); // its text layer's boxes are the unturned page's: read by OCR instead
                    TakeJpegPage(stored, rewrites[size_t(i)], place, options.writing, checkThreads);
                }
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
    if (options.text) {
        const TextResult text = ReadAtlasText(outDir, jobs, options.textOptions, pageWords);
        result.labels = text.labels;
        result.textFailures = text.failures;
    }
    if (!options.text || !result.textFailures.isEmpty()) {
        // A text file left from an atlas built here before speaks of other pages.
        const QString stale = ResolveDataFile(QDir(outDir).path() + QLatin1Char('/'), pagetext::kSideFileName);
        if (!stale.isEmpty() && !QFile::remove(stale))
            throw KandreloError(QStringLiteral("%1: cannot remove the text of the atlas written before").arg(stale));
    }
    result.entries = int(toc.records.size());
    result.pages = int(toc.pages.size());
    result.notes = contents.notes;
    for (const CatalogueRecord& record : toc.records)
        result.headings += record.page == 0 ? 1 : 0;
    for (const QString& note : turnNotes)
        if (!note.isEmpty())
            result.notes << note;
    for (size_t i = 0; i < rewrites.size(); ++i) {
        result.rewritten += rewrites[i].rewritten ? 1 : 0;
        if (!rewrites[i].note.isEmpty())
            result.notes << rewrites[i].note;
        if (!densityNotes[i].isEmpty())
            result.notes << densityNotes[i];
    }
    return result;
}

} // namespace atlas
