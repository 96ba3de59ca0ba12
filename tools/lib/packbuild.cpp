#include "tools/lib/pack.h"

#include "app/core/datafiles.h"
#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "tools/lib/atlaswriter.h"
#include "tools/lib/pageencode.h"
#include "tools/lib/pageocr.h"
#include "tools/lib/pagerewrite.h"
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
    case SourceKind::Unknown:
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
    SourceKind kind = SniffFile(source);
    PagePath page{source, 1, false};
    if (kind == SourceKind::Unknown && !QFileInfo::exists(source)) {
        page = SplitPagePath(source);
        kind = page.numbered ? SniffFile(page.file) : SourceKind::Unknown;
    }
    if (kind == SourceKind::Unknown || (kind == SourceKind::Pdf && !page.numbered))
        return;
    const QString what = page.numbered ? QStringLiteral("page %1 of %2").arg(page.page).arg(KindName(kind)) : KindName(kind);
    if (kind == SourceKind::Pdf)
        throw KandreloError(QStringLiteral("%1: this is %2, not a TOC.txt; “kandrelo-pack build %3 %4” makes an atlas of the "
                                           "whole PDF, and a line “title<TAB>%1” of a TOC.txt takes this page alone")
                                .arg(source, what, ShellWord(page.file), ShellWord(outDir)));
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
    const bool made = info.isDir() || SniffFile(source) == SourceKind::Pdf;
    if (made) {
        contents.basePath = options.tocOut.isEmpty() ? (info.isDir() ? source : info.path())
                                                     : QFileInfo(options.tocOut).absolutePath();
        const MadeToc toc = info.isDir() ? TocFromFolder(source, contents.basePath, options.replaceUnsupported)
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

// Reads a page that is not a JPEG file: PNG, TIFF, PNM or a PDF's page.
void TakeSourcePage(AtlasPage& stored, RewrittenPage& rewrite, const QString& place, const QString& file,
                    SourceKind kind, int number, const BuildOptions& options, PdfShelf& pdfs, int checkThreads)
{
    std::unique_ptr<RowSource> source;
    try {
        if (kind == SourceKind::Pdf) {
            PdfPage pdf = pdfs.OpenPage(file, number, options.dpi);
            if (!pdf.jpeg.isEmpty()) {
                stored.jpeg = WithJfifDensity(pdf.jpeg, JfifDensity(pdf.dpiX), JfifDensity(pdf.dpiY));
                TakeJpegPage(stored, rewrite, place, options.writing, checkThreads);
                return;
            }
            source = std::move(pdf.rendered);
        } else {
            source = OpenRasterSource(file, kind, number, options.limits);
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
    // The words a page's source gives with it (a PDF's or DjVu's text layer),
    // in the page's pixels; with options.text they become its labels.
    std::vector<std::vector<PageWord>> pageWords(toc.pages.size());
    std::optional<AtlasWriter> writer; // made with the first page, so a bad first page leaves no folder
    const int checkThreads = CoresPerJob(int(toc.pages.size()), jobs);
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
            const SourceKind kind = SniffFile(file);
            if (kind == SourceKind::Jpeg || (kind == SourceKind::Unknown && !split.numbered)) {
                // What is no other kind is read as a JPEG, as it always was, and its error told as such.
                if (split.page != 1)
                    throw KandreloError(QStringLiteral("%1: page %2 is past the end: the file holds one page")
                                            .arg(place).arg(split.page));
                stored.jpeg = ReadWhole(file, where, made);
                TakeJpegPage(stored, rewrites[size_t(i)], place, options.writing, checkThreads);
            } else if (kind == SourceKind::Unknown) {
                ReadWhole(file, where, made); // a file that cannot be read is named as such
                throw KandreloError(QStringLiteral("%1: not a JPEG, PNG, TIFF, PNM or PDF file").arg(place));
            } else {
                TakeSourcePage(stored, rewrites[size_t(i)], place, file, kind, split.page, options, pdfs, checkThreads);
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
    for (const RewrittenPage& rewrite : rewrites) {
        result.rewritten += rewrite.rewritten ? 1 : 0;
        if (!rewrite.note.isEmpty())
            result.notes << rewrite.note;
    }
    return result;
}

} // namespace atlas
