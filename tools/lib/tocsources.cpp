/*
 * Makes the text of a TOC.txt from a folder tree or from the outline of a PDF or DjVu, together
 * with a list telling where each line came from. A folder is walked recursively, and the lines
 * below a subfolder are held back until it is known to hold a picture; an outline is gone through
 * item by item, or page by page when it is empty. On both routes titles pass through FitTitle and
 * lines are formed by TocLine. Text and origins grow in the same step, one origin a line, because
 * errors look origins up by line number.
 */
#include "tools/lib/tocsources.h"

#include "app/core/atlasformat.h"
#include "platform/core/cp1250.h"
#include "platform/core/errors.h"
#include "tools/lib/djvusource.h"
#include "tools/lib/pagesource.h"
#include "tools/lib/pdfsource.h"
#include "tools/lib/toc.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace atlas {

namespace {

// How deep a folder tree is read.
constexpr int kMaxFolderDepth = 32;

// Only the extension decides whether a file is listed. The entries are in lower case and the
// caller lowers the suffix before looking it up, so "JPG" matches too.
const QStringList& PictureSuffixes()
{
    static const QStringList suffixes = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"), QStringLiteral("png"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("pnm"), QStringLiteral("pbm"),
        QStringLiteral("pgm"), QStringLiteral("ppm"), QStringLiteral("jp2"), QStringLiteral("j2k"),
        QStringLiteral("jpx"), QStringLiteral("pdf"), QStringLiteral("djvu"), QStringLiteral("djv")};
    return suffixes;
}

// Lines of TOC.txt with where each came from.
struct MadeLines {
    QByteArray text;
    QStringList origins;

    // Takes exactly one line with its '\n'; a line without it would run into the next and shift
    // every later origin.
    void Add(QByteArray line, const QString& origin)
    {
        text += line;
        origins << origin;
    }
    void Add(const MadeLines& more)
    {
        text += more.text;
        // Appends the elements of the other list one by one, so origins[n - 1] still belongs to
        // line n.
        origins << more.origins;
    }
};

class FolderReader {
public:
    FolderReader(const QString& pathBase, bool replace) : base_(pathBase), replace_(replace) {}

    // The lines of the entries under folder, at depth; false when it holds no picture.
    bool Read(const QString& folder, int depth, MadeLines& out)
    {
        // The top folder is depth 0, so depths 0 to 32 are read and a folder at 33 is refused.
        // This also bounds the recursion.
        if (depth > kMaxFolderDepth)
            throw KandreloError(QStringLiteral("%1: folders nest deeper than %2 levels").arg(folder).arg(kMaxFolderDepth));
        QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable);
        // The order here becomes the order of the lines, and so the numbering of the pages.
        std::sort(entries.begin(), entries.end(),
                  [](const QFileInfo& a, const QFileInfo& b) { return NaturalLess(a.fileName(), b.fileName()); });
        // Collected before the loop, since a page file may sort ahead of the index that names it.
        const QSet<QString> parts = IndirectDjvuPages(entries);
        bool any = false;
        for (const QFileInfo& entry : entries) {
            if (parts.contains(entry.absoluteFilePath()))
                continue; // a page of an indirect DjVu, taken through the document's index
            if (entry.isDir()) {
                if (entry.isSymLink())
                    continue; // a link may lead back up the tree
                // The heading has to precede its children but is wanted only if there are any, so
                // the children go into a buffer of their own first. A chain of folders without a
                // picture thus leaves no line at all.
                MadeLines below;
                if (!Read(entry.filePath(), depth + 1, below))
                    continue;
                out.Add(TocLine(depth, Title(entry.fileName(), entry.filePath()), QString()), entry.filePath());
                out.Add(below);
                any = true;
            } else if (PictureSuffixes().contains(entry.suffix().toLower())) {
                AddFile(entry, depth, out);
                any = true;
            }
        }
        return any;
    }

    QStringList notes;

private:
    // The files of the indirect DjVu documents among entries, whose pages
    // are files of their own beside the index.
    static QSet<QString> IndirectDjvuPages(const QFileInfoList& entries)
    {
        QSet<QString> parts;
        for (const QFileInfo& entry : entries) {
            if (!entry.isFile() || SniffFile(entry.filePath()) != SourceKind::Djvu)
                continue;
            try {
                // Made absolute in the same way as the entries Read looks up; the set compares
                // plain strings.
                for (const QString& part : DjvuIndirectFiles(entry.filePath()))
                    parts.insert(QFileInfo(part).absoluteFilePath());
            } catch (const KandreloError&) {
                // the document is refused, by name, as its entry is made
            }
        }
        return parts;
    }

    QString Title(const QString& name, const QString& where) const
    {
        // With an empty fallback a name of nothing but spaces comes back empty and is refused
        // below, instead of being given an invented title.
        const QString title = FitTitle(name, replace_, QString());
        if (title.isEmpty() || !TocTitleProblem(title).isEmpty())
            throw KandreloError(QStringLiteral("%1: %2; rename it or use --replace-unsupported")
                                    .arg(where, title.isEmpty() ? QStringLiteral("the name gives an empty title")
                                                                : TocTitleProblem(title)));
        return title;
    }

    void AddFile(const QFileInfo& file, int depth, MadeLines& out)
    {
        // Relative to where the TOC.txt would lie: with base /a, the file /a/maps/x.tif becomes
        // "maps/x.tif".
        const QString path = QDir(base_).relativeFilePath(file.absoluteFilePath());
        // A tab would end the path field and a line break the line. Unlike a title, a path cannot
        // have them replaced, as it must still name the file.
        if (path.contains(QLatin1Char('\t')) || path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
            throw KandreloError(QStringLiteral("%1: the name holds a tab or a line break, which TOC.txt cannot hold").arg(file.filePath()));
        // Only the last extension goes: "a.b.tif" is titled "a.b".
        const QString title = Title(file.completeBaseName(), file.filePath());
        int pages = 1;
        try {
            // The content, not the extension, tells how to count pages; a kind not tested for here
            // counts as one page.
            const SourceKind kind = SniffFile(file.filePath());
            if (kind == SourceKind::Tiff)
                pages = TiffPageCount(file.filePath());
            else if (kind == SourceKind::Pdf)
                pages = PdfPageCount(file.filePath());
            else if (kind == SourceKind::Djvu)
                pages = DjvuPageCount(file.filePath());
        } catch (const KandreloError& error) {
            throw KandreloError(QStringLiteral("%1: %2").arg(file.filePath(), QString::fromUtf8(error.what())));
        }
        // A single page needs neither a number in its title nor a "#1" after its path.
        if (pages == 1) {
            out.Add(TocLine(depth, title, path), file.filePath());
            return;
        }
        // A kötet.tif of two pages gives "kötet – 1" on "kötet.tif#1" and "kötet – 2" on
        // "kötet.tif#2", both at the depth of the file, without a heading over them.
        for (int p = 1; p <= pages; ++p)
            out.Add(TocLine(depth, QStringLiteral("%1 – %2").arg(title).arg(p), QStringLiteral("%1#%2").arg(path).arg(p)),
                    QStringLiteral("%1, page %2").arg(file.filePath()).arg(p));
    }

    QString base_;
    bool replace_;
};

} // namespace

// "Lap" and "lap" are equal to the collator, so the plain comparison decides and puts "Lap" first.
// Without it their order could differ from one sort to the next.
bool NaturalLess(const QString& a, const QString& b)
{
    // Set up once in each thread, at its first comparison, so that threads share no collator and a
    // sort does not build one a call.
    thread_local QCollator collator = [] {
        QCollator c{QLocale(QLocale::Hungarian, QLocale::Hungary)};
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int order = collator.compare(a, b);
    return order != 0 ? order < 0 : a < b; // names the collator finds equal still have one order
}

QString FitTitle(QString title, bool replaceUnsupported, const QString& fallback)
{
    // Done before trimming, so that a tab or line break at either end disappears while one inside
    // remains as a space.
    for (QChar& c : title)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    title = title.trimmed();
    if (title.isEmpty())
        title = fallback;
    if (!replaceUnsupported)
        return title;
    // The title is trimmed by now, so a '#' here would be the first character after the tabs and
    // turn the line into a comment.
    if (title.startsWith(QLatin1Char('#')))
        title[0] = QLatin1Char('?');
    // Each round replaces the first character that does not fit; '?' itself fits, so the search
    // moves on and ends with a negative index.
    for (int i = cp1250::FirstUnencodable(title); i >= 0; i = cp1250::FirstUnencodable(title)) {
        // A character beyond the 16-bit range takes two units in a QString; both go at once,
        // giving one '?' instead of two.
        const bool pair = title[i].isHighSurrogate() && i + 1 < title.size() && title[i + 1].isLowSurrogate();
        title.replace(i, pair ? 2 : 1, QLatin1Char('?'));
    }
    return title;
}

MadeToc TocFromFolder(const QString& dir, const QString& pathBase, bool replaceUnsupported)
{
    FolderReader reader(pathBase, replaceUnsupported);
    MadeLines lines;
    // The folder given gets no heading of its own: what it holds stands at depth 0.
    if (!reader.Read(dir, 0, lines))
        throw KandreloError(QStringLiteral("%1: holds no JPEG, PNG, TIFF, PNM, JPEG 2000, PDF or DjVu file").arg(dir));
    MadeToc made;
    made.text = lines.text;
    made.origins = lines.origins;
    made.remedy = QStringLiteral("rename it or use --replace-unsupported");
    return made;
}

namespace {

// The contents of a document's outline (a PDF's or a DjVu's, read as
// outline), or one entry a page without one.
MadeToc TocFromOutline(const QString& path, const Outline& outline, const QString& pathBase, bool replaceUnsupported)
{
    MadeToc made;
    made.remedy = QStringLiteral("use --replace-unsupported, or --toc-out FILE and mend the title there");
    const QString file = QDir(pathBase).relativeFilePath(QFileInfo(path).absoluteFilePath());
    // The page number is always written, even for a document of one page.
    auto pagePath = [&](int page) { return QStringLiteral("%1#%2").arg(file).arg(page); };
    for (const QString& note : outline.notes)
        made.notes << QStringLiteral("%1: %2").arg(path, note);
    if (outline.items.empty()) {
        for (int p = 1; p <= outline.pages; ++p) {
            made.text += TocLine(0, QStringLiteral("%1. oldal").arg(p), pagePath(p));
            made.origins << QStringLiteral("%1, page %2").arg(path).arg(p);
        }
        return made;
    }
    for (const OutlineItem& item : outline.items) {
        // An item with no title is named after its page, or by a fixed text when it points at
        // none.
        const QString fallback = item.page > 0 ? QStringLiteral("%1. oldal").arg(item.page) : QStringLiteral("(cím nélkül)");
        QString title = FitTitle(item.title, replaceUnsupported, fallback);
        // Reached only without replaceUnsupported, since FitTitle has otherwise made the '#' a
        // '?'.
        if (title.startsWith(QLatin1Char('#')))
            throw KandreloError(QStringLiteral("%1: the outline item “%2” starts with '#', which TOC.txt takes for a "
                                               "comment; use --replace-unsupported")
                                    .arg(path, title));
        // An item without a page gets an empty path, which TocLine writes as a heading.
        made.text += TocLine(item.depth, title, item.page > 0 ? pagePath(item.page) : QString());
        made.origins << (item.page > 0 ? QStringLiteral("%1, page %2 (the outline item “%3”)").arg(path).arg(item.page).arg(title)
                                       : QStringLiteral("%1: the outline item “%2”").arg(path, title));
    }
    return made;
}

// What reads the outline, its errors named by the file.
template <typename Read>
auto ReadOutline(const QString& path, Read read)
{
    try {
        return read(path, kMaxEntries);
    } catch (const KandreloError& error) {
        throw KandreloError(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(error.what())));
    }
}

} // namespace

MadeToc TocFromPdf(const QString& pdfPath, const QString& pathBase, bool replaceUnsupported)
{
    return TocFromOutline(pdfPath, ReadOutline(pdfPath, ReadPdfOutline), pathBase, replaceUnsupported);
}

MadeToc TocFromDjvu(const QString& djvuPath, const QString& pathBase, bool replaceUnsupported)
{
    return TocFromOutline(djvuPath, ReadOutline(djvuPath, ReadDjvuOutline), pathBase, replaceUnsupported);
}

} // namespace atlas
