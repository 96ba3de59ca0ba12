/*
 * Checks an atlas folder without stopping at the first fault: what is wrong goes into a list of
 * problem lines, next to a one-line summary. The catalogue is read first, because its titles name
 * the pages in the archive's messages. The archive check then decodes each page and its quick-view
 * picture in parallel jobs, which share the open file and the index but write to separate slots.
 * With both results at hand, the entries are matched against the page count, and the side files
 * are checked last. A part that cannot be read yields an empty optional, and the later steps work
 * with what is left.
 */
#include "tools/lib/pack.h"

#include "app/core/datafiles.h"
#include "app/core/pagerows.h"
#include "app/core/pagescales.h"
#include "platform/core/cp1250.h"
#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/userfile.h"
#include "tools/lib/cataloguetree.h"
#include "tools/lib/pagerewrite.h"
#include "tools/lib/progress.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>

#include <optional>

namespace atlas {

namespace {

// "maps" and "maps/" both come out as "maps/", since QDir drops a trailing separator; an empty dir
// becomes "./".
QString FolderOf(const QString& dir)
{
    return QDir(dir).path() + QLatin1Char('/'); // the data-file lookup joins folder and name as they stand
}

// Problem lines carry the file name as found on disk; the name that was looked up stands in only
// when the file has no path.
QString NameOf(const DataFile& file, const QString& name)
{
    return file.Path().isEmpty() ? name : QFileInfo(file.Path()).fileName();
}

// The signed count at pos, for telling an empty file from a negative count.
std::optional<int32_t> RawInt32(ByteSource& file, qint64 pos)
{
    uchar bytes[4];
    // A short read means that fewer than four bytes were left at pos, so the caller gets no value
    // rather than a partly filled one.
    if (file.ReadAt(pos, bytes, 4) != 4)
        return std::nullopt;
    return qFromLittleEndian<int32_t>(bytes);
}

QString Describe(IndexPair piece, qint64 fileSize)
{
    return QStringLiteral("offset %1, %2, in a file of %3")
        .arg(piece.offset)
        .arg(Counted(piece.size, "byte", "bytes"), Counted(fileSize, "byte", "bytes"));
}

// What a full decode of one picture found: why it failed, or the damage it
// decoded on from. The rows are read a batch at a time, so a page of any size
// is checked within a few of its rows, never as a bitmap.
struct DecodeCheck {
    // Empty when the whole picture decoded; callers test this to tell success from failure.
    QString failure;
    // Copied only after the last row, so a decode that throws leaves it at its defaults and yields
    // a failure without damage lines.
    jpeg::DecodeNotes notes;
};

DecodeCheck CheckDecode(const QByteArray& bytes)
{
    DecodeCheck check;
    try {
        jpeg::RowReader reader(bytes);
        // The rows themselves are dropped. Reading to the end is what makes the decoder go through
        // all the data and complete its notes.
        while (reader.Next() > 0) {
        }
        check.notes = reader.Notes();
        // The viewer shows a stream that ends early, half grey; an atlas should
        // hold none. libjpeg's warning of the data cut short says no more.
        if (check.notes.endedEarly) {
            check.failure = QStringLiteral("JPEG stream ends early");
            check.notes.damage.clear();
            // The count has to go together with the list: DamageLines reports the difference
            // between the two as further warnings.
            check.notes.damageCount = 0;
        }
    } catch (const KandreloError& error) {
        check.failure = QString::fromStdString(jpeg::Explain(error));
    }
    return check;
}

// The entries that show each page, as "entry 2 “Győr”", by page number.
using EntriesOfPages = std::vector<QStringList>;

// Slot 0 stays empty so that a page number indexes directly. Null records, from a catalogue that
// could not be read, give empty lists throughout, and the pages are then named as "of no entry". A
// page shown by several entries collects them in catalogue order.
EntriesOfPages EntriesOf(const std::vector<CatalogueRecord>* records, size_t pageCount)
{
    EntriesOfPages entries(pageCount + 1);
    if (!records)
        return entries;
    for (size_t i = 0; i < records->size(); ++i) {
        const int32_t page = (*records)[i].page;
        // Headings (page 0) and numbers outside the archive are skipped here; CheckAtlas counts or
        // reports them. The sign is tested before the cast, as a negative page would turn into a
        // huge size_t.
        if (page >= 1 && size_t(page) <= pageCount)
            entries[size_t(page)] << QStringLiteral("%1 “%2”").arg(i + 1).arg(cp1250::Decode((*records)[i].title));
    }
    return entries;
}

// "page 3 of entry 2 “Győr”", "page 3 of entries 2 “Győr”, 5 “Sopron”" or
// "page 3 of no entry": which page the user looks for, and under which title.
QString PageWithEntries(int page, const QStringList& entries)
{
    constexpr qsizetype kNamed = 3; // a page shared by many entries is found by its first few
    if (entries.isEmpty())
        return QStringLiteral("page %1 of no entry").arg(page);
    QString named = entries.mid(0, kNamed).join(QStringLiteral(", "));
    // With five entries, the first three are named and "and 2 more" follows.
    if (entries.size() > kNamed)
        named += QStringLiteral(" and %1 more").arg(entries.size() - kNamed);
    return QStringLiteral("page %1 of %2 %3").arg(page).arg(entries.size() == 1 ? QStringLiteral("entry") : QStringLiteral("entries"), named);
}

// One line for each damage warning, naming the picture: the viewer shows it
// with made-up pixels where the data is damaged.
QStringList DamageLines(const QString& picture, const jpeg::DecodeNotes& notes)
{
    QStringList lines;
    for (const std::string& warning : notes.damage)
        lines << QStringLiteral("%1 is damaged: %2").arg(picture, QString::fromStdString(warning));
    // The notes may keep fewer warning texts than they counted: 10 counted with 8 kept gives eight
    // lines and a ninth for the 2 more.
    const int more = notes.damageCount - int(notes.damage.size());
    if (more > 0)
        lines << QStringLiteral("%1 is damaged: %2").arg(picture, Counted(more, "more warning", "more warnings"));
    return lines;
}

// Returns nothing when the file cannot be opened or its format is wrong, with the reason added to
// problems. An empty catalogue is reported too but still returned, so the caller can tell "no
// entries" from "unknown".
std::optional<std::vector<CatalogueRecord>> CheckCatalogue(const QString& folder, QStringList& problems)
{
    DataFile file(folder, kCatalogueName);
    const QString name = NameOf(file, kCatalogueName);
    if (!file.IsOpen()) {
        problems << QStringLiteral("%1: cannot be opened in %2").arg(name, folder);
        return std::nullopt;
    }
    try {
        std::vector<CatalogueRecord> records = ReadCatalogue(file);
        if (records.empty())
            problems << QStringLiteral("%1: holds no entry (entry count %2)").arg(name).arg(RawInt32(file, 0).value_or(0));
        return records;
    } catch (const FormatError& error) {
        problems << QStringLiteral("%1: %2").arg(name, QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

// Returns nothing only when the archive cannot be opened or its index cannot be read; bad pages
// are reported and the index is still returned. The records may be null, as they serve only to
// name pages. The page numbers appended to inBands and openedWhole count from 1 and ascend.
std::optional<ArchiveIndex> CheckArchive(const QString& folder, const std::vector<CatalogueRecord>* records,
                                         QStringList& problems, const PageJobs& jobs, QList<int>& inBands,
                                         QList<int>& openedWhole)
{
    DataFile file(folder, kArchiveName);
    const QString name = NameOf(file, kArchiveName);
    if (!file.IsOpen()) {
        problems << QStringLiteral("%1: cannot be opened in %2").arg(name, folder);
        return std::nullopt;
    }
    ArchiveIndex index;
    try {
        index = ReadIndex(file);
    } catch (const FormatError& error) {
        problems << QStringLiteral("%1: %2").arg(name, QString::fromUtf8(error.what()));
        return std::nullopt;
    }
    if (index.pages.empty()) {
        // An empty index does not tell a zero count from a negative one, so the raw number is read
        // again: the first four bytes give the position where the page count stands. A failed read
        // falls back to 0 and adds no problem.
        const int32_t n = RawInt32(file, RawInt32(file, 0).value_or(0)).value_or(0);
        if (n < 0)
            problems << QStringLiteral("%1: the page count %2 is negative").arg(name).arg(n);
    }

    // Each page and its quick-view picture are decoded in full on its own
    // thread, into its own list; the lists are joined in page order.
    const EntriesOfPages entries = EntriesOf(records, index.pages.size());
    std::vector<QStringList> pageProblems(index.pages.size());
    // Bytes rather than vector<bool>, which packs its flags into shared words: jobs setting
    // neighbouring flags at once would then race.
    std::vector<char> pageInBands(index.pages.size(), 0);
    std::vector<char> pageWhole(index.pages.size(), 0);
    // A job may touch only slot i of the three vectors above; that is what lets the jobs run
    // without a lock. Everything else captured by reference is only read.
    RunPageJobs(int(index.pages.size()), jobs, [&](int i) {
        const int p = i + 1;
        QStringList& found = pageProblems[size_t(i)];
        const IndexPair page = index.pages[size_t(i)];
        // The bounds come first, so a page that the index places outside the file is reported and
        // never read. The quick-view picture below is checked either way.
        if (!PieceInside(page, file.Size())) {
            found << QStringLiteral("%1: page %2 lies outside the file: %3").arg(name).arg(p).arg(Describe(page, file.Size()));
        } else {
            // The buffers belong to the job, since jobs running at the same time would overwrite a
            // shared one.
            std::vector<uchar> block(kBlockSize);
            QByteArray bytes;
            ReadPage(file, page, block.data(), bytes);
            const DecodeCheck check = CheckDecode(bytes);
            found << DamageLines(QStringLiteral("%1: %2").arg(name, PageWithEntries(p, entries[size_t(p)])), check.notes);
            if (!check.failure.isEmpty())
                found << QStringLiteral("%1: page %2 does not decode: %3").arg(name).arg(p).arg(check.failure);
            else {
                // Both flags are set only for a page that decoded, so a broken page appears in
                // neither list of the summary.
                pageInBands[size_t(i)] = DecodesInBands(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
                // A page counts as opened whole only if it cannot be decoded in bands and its
                // bitmap would exceed the limit from HeldFrom; a small page without bands is in
                // neither list.
                pageWhole[size_t(i)] =
                    !pageInBands[size_t(i)] && PageRows::BitmapBytes(jpeg::ReadHeader(bytes)) > PageRows::HeldFrom();
            }
        }

        const IndexPair piece = index.quicks[size_t(i)];
        if (!PieceInside(piece, file.Size())) {
            found << QStringLiteral("%1: the quick-view picture of page %2 lies outside the file: %3")
                         .arg(name)
                         .arg(p)
                         .arg(Describe(piece, file.Size()));
        } else if (piece.size > kMaxQuickSize) {
            found << QStringLiteral("%1: the quick-view picture of page %2 is %3 bytes; at most %4 are allowed")
                         .arg(name)
                         .arg(p)
                         .arg(piece.size)
                         .arg(kMaxQuickSize);
        } else {
            std::vector<uchar> quick(kMaxQuickSize);
            const qint64 got = ReadQuick(file, piece, quick.data());
            // fromRawData does not copy, so the QByteArray points into quick, which must outlive
            // the check. Only the bytes actually read are passed on.
            const DecodeCheck check =
                CheckDecode(QByteArray::fromRawData(reinterpret_cast<const char*>(quick.data()), qsizetype(got)));
            found << DamageLines(
                QStringLiteral("%1: the quick-view picture of %2").arg(name, PageWithEntries(p, entries[size_t(p)])),
                check.notes);
            if (!check.failure.isEmpty())
                found << QStringLiteral("%1: the quick-view picture of page %2 does not decode: %3")
                             .arg(name)
                             .arg(p)
                             .arg(check.failure);
        }
    });
    // Joining here relies on RunPageJobs returning only after the last job has finished. Going by
    // index keeps the report the same however the threads were scheduled.
    for (const QStringList& found : pageProblems)
        problems << found;
    for (size_t i = 0; i < pageInBands.size(); ++i)
        if (pageInBands[i])
            inBands << int(i) + 1;
    for (size_t i = 0; i < pageWhole.size(); ++i)
        if (pageWhole[i])
            openedWhole << int(i) + 1;
    return index;
}

// "all pages", "no page" or the pages as ranges: "pages 1-3, 7".
QString PageRanges(const QList<int>& pages, int count)
{
    // The pages must be ascending and without duplicates, both for this comparison of sizes and
    // for the ranges below. It is tested before emptiness, so an empty list with a count of 0
    // would read "all pages"; the callers ask only when there are pages.
    if (pages.size() == count)
        return QStringLiteral("all pages");
    if (pages.isEmpty())
        return QStringLiteral("no page");
    QStringList ranges;
    // For 1, 2, 3, 7 the first pass moves j from 0 to 2 and writes "1-3"; the next starts at index
    // 3 and writes "7".
    for (qsizetype i = 0; i < pages.size();) {
        qsizetype j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1)
            ++j;
        ranges << (i == j ? QString::number(pages[i]) : QStringLiteral("%1-%2").arg(pages[i]).arg(pages[j]));
        i = j + 1;
    }
    return (pages.size() == 1 ? QStringLiteral("page ") : QStringLiteral("pages ")) + ranges.join(QStringLiteral(", "));
}

} // namespace

// The summary is built even when files are missing, with "?" in place of a count that could not be
// found. The two page lists are filled by the archive check and stay empty if that fails early.
CheckResult CheckAtlas(const QString& dir, const PageJobs& jobs)
{
    const QString folder = FolderOf(dir);
    CheckResult result;
    const std::optional<std::vector<CatalogueRecord>> records = CheckCatalogue(folder, result.problems);
    const std::optional<ArchiveIndex> index = CheckArchive(folder, records ? &*records : nullptr, result.problems, jobs,
                                                           result.inBands, result.openedWhole);

    int headings = 0;
    int unshown = 0;
    if (records) {
        const QString name = kCatalogueName;
        // Takes the entry number counted from 1, as the messages print it, and subtracts 1 to
        // reach the record.
        auto entry = [&](int n) {
            return QStringLiteral("%1: entry %2 “%3”").arg(name).arg(n).arg(cp1250::Decode(records->at(size_t(n - 1)).title));
        };
        // -1 stands for an unknown count, which differs from an archive of 0 pages: with 0 each
        // positive page number is out of range, with -1 only negative ones can be called wrong.
        const int pageCount = index ? int(index->pages.size()) : -1;
        // One flag per page with slot 0 unused; the max keeps an unknown count from making the
        // size negative.
        std::vector<bool> shown(size_t(std::max(pageCount, 0)) + 1, false);
        for (size_t i = 0; i < records->size(); ++i) {
            const int page = (*records)[i].page;
            // Page 0 marks a heading, an entry without a page, so it is counted and not reported.
            // In an archive of 12 pages, page 13 is a problem and page 12 is marked as shown.
            if (page == 0)
                ++headings;
            else if (page < 0 || (pageCount >= 0 && page > pageCount))
                result.problems << QStringLiteral("%1: page %2 is outside the archive's pages 1..%3")
                                       .arg(entry(int(i) + 1))
                                       .arg(page)
                                       .arg(pageCount >= 0 ? QString::number(pageCount) : QStringLiteral("?"));
            else if (pageCount >= 0)
                shown[size_t(page)] = true;
        }
        for (const CatalogueTree::Unplaced& lost : ArrangeCatalogue(*records).unplaced)
            result.problems << QStringLiteral("%1 never reaches the top level: %2").arg(entry(lost.entry), lost.reason);
        // Does not run for an unknown or zero count. Without a catalogue the whole block is
        // skipped, so the summary makes no claim about unshown pages.
        for (int p = 1; p <= pageCount; ++p)
            unshown += shown[size_t(p)] ? 0 : 1;
    }

    // The side file of page scales, when the atlas has one, as the viewer reads it.
    const QString scales = ResolveDataFile(folder, pagescales::kSideFileName);
    // The page count is an input to reading the scales, so without an index the file is not
    // checked. An absent side file is no problem.
    if (index && !scales.isEmpty()) {
        const userfile::Contents contents = userfile::Read(scales, pagescales::kMaxFileBytes);
        // A failed read becomes a list of one line, so both outcomes are reported by the same
        // loop.
        const QStringList bad = contents.outcome == userfile::Contents::Outcome::Read
                                    ? pagescales::ReadSideFile(contents.bytes, int32_t(index->pages.size())).bad
                                    : QStringList{QStringLiteral("cannot be read as a file of at most %1 bytes")
                                                      .arg(pagescales::kMaxFileBytes)};
        for (const QString& line : bad)
            result.problems << QStringLiteral("%1: %2").arg(pagescales::kSideFileName, line);
    }

    // The text of the pages, when the atlas has it, as the viewer reads it.
    if (index) {
        if (const std::optional<pagetext::SideFile> text = ReadAtlasLabels(dir))
            for (const QString& line : text->bad)
                result.problems << QStringLiteral("%1: %2").arg(pagetext::kSideFileName, line);
    }

    result.summary = QStringLiteral("%1 (%2), %3")
                         .arg(records ? Counted(qint64(records->size()), "entry", "entries") : QStringLiteral("? entries"),
                              Counted(headings, "heading", "headings"),
                              index ? Counted(qint64(index->pages.size()), "page", "pages") : QStringLiteral("? pages"));
    if (unshown > 0)
        result.summary += QStringLiteral(", %1 of them shown by no entry").arg(unshown);
    // An archive without pages is left out, as PageRanges would call its empty list "all pages".
    if (index && !index->pages.empty())
        result.summary += QStringLiteral("; decoded in parallel: %1").arg(PageRanges(result.inBands, int(index->pages.size())));
    // A non-empty list implies that the archive check returned an index, so index can be
    // dereferenced here without a test of its own.
    if (!result.openedWhole.isEmpty())
        result.summary += QStringLiteral("; too big for the viewer's page cache without restart markers, so opened whole"
                                         " (kandrelo-pack optimize adds them to baseline pages): %1")
                              .arg(PageRanges(result.openedWhole, int(index->pages.size())));
    return result;
}

} // namespace atlas
