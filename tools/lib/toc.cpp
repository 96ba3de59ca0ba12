/*
 * Reads a tab-indented UTF-8 outline into catalogue records and a list of distinct pages, and
 * writes single lines in the same form. ParseToc goes line by line: leading tabs give the depth
 * and so the parent, the text up to the next tab is the title, and the rest is a page path with an
 * optional scale and turn. Entries and pages are numbered from 1 in order of appearance, with 0
 * for none. The first fault found stops the reading with a KandreloError that names the line.
 */
#include "tools/lib/toc.h"

#include "platform/core/cp1250.h"
#include "platform/core/errors.h"

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QStringDecoder>

namespace atlas {

namespace {

constexpr char kTab = '\t';

// How the errors of a TOC.txt name its lines.
struct Place {
    const QString& fileName;
    const TocOrigins& origins;
};

[[noreturn]] void Refuse(const Place& place, int line, const QString& what)
{
    if (line >= 1 && line <= place.origins.lines.size())
        throw KandreloError(QStringLiteral("%1: %2").arg(place.origins.lines[line - 1], what));
    throw KandreloError(QStringLiteral("%1:%2: %3").arg(place.fileName).arg(line).arg(what));
}

// what, and the remedy for a title made from names when there is one.
QString WithRemedy(const Place& place, const QString& what)
{
    return place.origins.remedy.isEmpty() ? what : QStringLiteral("%1; %2").arg(what, place.origins.remedy);
}

// The character at index i as text and as U+XXXX, surrogate pairs joined.
QString DescribeCharacter(const QString& text, int i)
{
    char32_t code = text[i].unicode();
    QString shown(text[i]);
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        code = QChar::surrogateToUcs4(text[i], text[i + 1]);
        shown = text.mid(i, 2);
    }
    if (code < 0x20)
        shown.clear(); // a control character shows nothing useful
    // Padded to four digits as is usual: α gives 3B1, shown as U+03B1.
    const QString hex = QString::number(uint(code), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return QStringLiteral("“%1” (U+%2)").arg(shown, hex);
}

// Converts the title to the form the record stores, or refuses the line. The length is tested
// after encoding, because the limit counts bytes and not characters.
QByteArray EncodeTitle(const QString& title, const Place& place, int line)
{
    const std::optional<QByteArray> bytes = cp1250::Encode(title);
    if (!bytes)
        Refuse(place, line,
               WithRemedy(place, QStringLiteral("the title holds %1, which Windows-1250 cannot store")
                                     .arg(DescribeCharacter(title, cp1250::FirstUnencodable(title)))));
    if (bytes->size() > kMaxTitleLength)
        Refuse(place, line,
               QStringLiteral("the title is %1 bytes long in Windows-1250; at most %2 are allowed")
                   .arg(bytes->size())
                   .arg(kMaxTitleLength));
    return *bytes;
}

// What may follow a page's path on its line.
struct PageColumns {
    int64_t scale = 0; // 0 for none
    int turn = 0;      // 0 for none
};

// A turn column ("r90", "r180", "r270", the r in either case): its degrees, or 0.
int ParseTurn(const QString& column)
{
    // The whole column has to match, so “r900” is no turn. 0 can stand for “not a turn” because no
    // zero turn is accepted.
    for (const int degrees : {90, 180, 270})
        if (column.compare(QStringLiteral("r%1").arg(degrees), Qt::CaseInsensitive) == 0)
            return degrees;
    return 0;
}

// Splits the scale and turn columns off the path column.
PageColumns TakeColumns(QString& path, const Place& place, int line)
{
    // Cuts path down to the path alone and returns what followed it. “a.png”, tab, “1:50000”, tab,
    // “r90” leaves “a.png” with scale 50000 and turn 90; the two may come in either order, each
    // once at most.
    PageColumns columns;
    const qsizetype tab = path.indexOf(QLatin1Char(kTab));
    if (tab < 0)
        return columns;
    // Empty parts are skipped, so columns may be lined up with several tabs, and trailing tabs do
    // no harm.
    const QStringList fields = path.mid(tab).split(QLatin1Char(kTab), Qt::SkipEmptyParts);
    path.truncate(tab);
    if (fields.isEmpty())
        return columns;
    if (path.isEmpty())
        Refuse(place, line, QStringLiteral("a scale or a turn without a page"));
    for (const QString& column : fields) {
        if (const int turn = ParseTurn(column)) {
            if (columns.turn != 0)
                Refuse(place, line, QStringLiteral("the page is given two turns"));
            columns.turn = turn;
            continue;
        }
        // No scale starts with r, so a mistyped turn such as “r45” gets an error about turns
        // rather than one about scales.
        if (column.startsWith(QLatin1Char('r'), Qt::CaseInsensitive))
            Refuse(place, line, QStringLiteral("“%1” is not a turn: write r90, r180 or r270 (clockwise)").arg(column));
        if (columns.scale != 0)
            Refuse(place, line, QStringLiteral("the page is given two scales"));
        const std::optional<int64_t> scale = pagescales::ParseScale(column);
        if (!scale)
            Refuse(place, line,
                   QStringLiteral("“%1” is not a scale: write it as 1:50000, with N from %2 to %3")
                       .arg(column)
                       .arg(pagescales::kMinScale)
                       .arg(pagescales::kMaxScale));
        columns.scale = *scale;
    }
    return columns;
}

} // namespace

Toc ParseToc(const QByteArray& text, const QString& fileName, const TocOrigins& origins)
{
    const Place place{fileName, origins};
    QByteArrayView rest(text);
    if (rest.startsWith("\xEF\xBB\xBF")) // the byte-order mark some editors write
        rest = rest.sliced(3);

    Toc toc;
    QHash<QString, int> pageOfPath;
    // Its size is the depth of the latest entry plus one, which is also the greatest depth the
    // next entry may have.
    std::vector<int> lastAtDepth; // entry number of the latest entry at each depth
    int lineNumber = 0;
    while (!rest.isEmpty()) {
        ++lineNumber;
        // The last line counts even without a line feed at its end.
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView raw = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (raw.endsWith('\r'))
            raw.chop(1);

        // A new decoder for each line ties an error to the line it is in. Stateless makes a
        // character cut off by the end of the line an error instead of something to be continued.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        const QString line = decoder.decode(raw);
        if (decoder.hasError())
            Refuse(place, lineNumber, QStringLiteral("the line is not valid UTF-8"));

        int depth = 0;
        while (depth < line.size() && line[depth] == QLatin1Char(kTab))
            ++depth;
        const QString body = line.mid(depth);
        // Blank lines and comments are skipped before the depth is checked, so they may be
        // indented in any way; they still count in the line numbers.
        if (body.trimmed().isEmpty() || body.startsWith(QLatin1Char('#')))
            continue;
        if (body.startsWith(QLatin1Char(' ')))
            Refuse(place, lineNumber, QStringLiteral("indent with tabs only: the title starts with a space"));
        if (toc.records.empty() && depth > 0)
            Refuse(place, lineNumber, QStringLiteral("the first entry must have no leading tab"));
        // After an entry at depth 1 the vector holds two, so depth 2 is accepted and depth 3
        // refused.
        if (depth > int(lastAtDepth.size()))
            Refuse(place, lineNumber,
                   QStringLiteral("%1 leading tabs after an entry with %2: an entry goes at most one level deeper")
                       .arg(depth)
                       .arg(lastAtDepth.size() - 1));
        if (toc.records.size() >= size_t(kMaxEntries))
            Refuse(place, lineNumber, QStringLiteral("more than %1 entries").arg(kMaxEntries));

        const qsizetype tab = body.indexOf(QLatin1Char(kTab));
        const QString title = tab < 0 ? body : body.left(tab);
        QString path = tab < 0 ? QString() : body.mid(tab);
        // Any number of tabs may stand between the title and the path.
        while (path.startsWith(QLatin1Char(kTab)))
            path.remove(0, 1);
        const PageColumns columns = TakeColumns(path, place, lineNumber);
        const int64_t scale = columns.scale;

        CatalogueRecord record;
        record.title = EncodeTitle(title, place, lineNumber);
        // The nearest earlier entry one level up; the depth check above makes sure there is one.
        record.parent = depth == 0 ? 0 : lastAtDepth[size_t(depth - 1)];
        if (!path.isEmpty()) {
            // Cleaned so that different spellings meet: “maps/../a.png” and “a.png” are one page.
            path = QDir::cleanPath(path);
            auto known = pageOfPath.constFind(path);
            // Several entries may point to one page. A scale or turn given on any of their lines
            // holds for the page, and giving it again is fine as long as it is the same.
            if (known != pageOfPath.constEnd()) {
                record.page = *known;
                TocPage& page = toc.pages[size_t(record.page - 1)];
                if (scale != 0 && page.scale != 0 && scale != page.scale)
                    Refuse(place, lineNumber,
                           QStringLiteral("the scale %1 differs from %2 given to the same page on line %3")
                               .arg(pagescales::ScaleText(scale), pagescales::ScaleText(page.scale))
                               .arg(page.line));
                if (page.scale == 0)
                    page.scale = scale;
                if (columns.turn != 0 && page.turn != 0 && columns.turn != page.turn)
                    Refuse(place, lineNumber,
                           QStringLiteral("the turn r%1 differs from r%2 given to the same page on line %3")
                               .arg(columns.turn)
                               .arg(page.turn)
                               .arg(page.line));
                if (page.turn == 0)
                    page.turn = columns.turn;
            } else {
                if (toc.pages.size() >= size_t(kMaxPages))
                    Refuse(place, lineNumber, QStringLiteral("more than %1 pages").arg(kMaxPages));
                toc.pages.push_back({path, lineNumber, scale, columns.turn});
                // Taken after the push, so the first page is 1 and page n sits at index n - 1.
                record.page = int(toc.pages.size());
                pageOfPath.insert(path, record.page);
            }
        }
        toc.records.push_back(std::move(record));
        toc.lines.push_back(lineNumber);
        // Forgets the deeper levels of the branch just left. After depths 0, 1, 2, 0 only one
        // level remains, so an entry at depth 2 is refused rather than hung under an old parent.
        lastAtDepth.resize(size_t(depth) + 1);
        lastAtDepth[size_t(depth)] = int(toc.records.size());
    }
    // A file of nothing but comments and blank lines ends here; there is no single line to blame.
    if (toc.records.empty())
        throw KandreloError(QStringLiteral("%1: holds no entry").arg(fileName));
    return toc;
}

// Finds titles that ParseToc would skip, cut short or refuse once written to a line; an empty
// result means none of these applies. Encoding and length are not looked at here, as EncodeTitle
// checks them on reading.
QString TocTitleProblem(const QString& title)
{
    if (title.trimmed().isEmpty())
        return QStringLiteral("the title is empty or only white space");
    if (title.contains(QLatin1Char(kTab)) || title.contains(QLatin1Char('\n')) || title.contains(QLatin1Char('\r')))
        return QStringLiteral("the title holds a tab or a line break");
    if (title.startsWith(QLatin1Char('#')))
        return QStringLiteral("the title starts with '#', which marks a comment");
    if (title.startsWith(QLatin1Char(' ')))
        return QStringLiteral("the title starts with a space");
    return {};
}

QByteArray TocLine(int depth, const QString& title, const QString& path, int64_t scale)
{
    QByteArray line = TocLine(depth, title, path);
    if (scale != 0 && !path.isEmpty()) {
        // Takes the line feed off and puts it back after the new column: “a.png” with scale 50000
        // ends in a tab and “1:50000”. Without a path there is no page to carry a scale, so none
        // is written.
        line.chop(1);
        line += kTab + QByteArray("1:") + QByteArray::number(qlonglong(scale)) + '\n';
    }
    return line;
}

pagescales::Scales TocScales(const Toc& toc)
{
    pagescales::Scales scales;
    for (size_t i = 0; i < toc.pages.size(); ++i)
        if (toc.pages[i].scale != 0)
            scales[int32_t(i + 1)] = toc.pages[i].scale;
    return scales;
}

// Depth 2 gives two tabs before the title. The title is written as it is, so it has to pass
// TocTitleProblem for ParseToc to read the same one back.
QByteArray TocLine(int depth, const QString& title, const QString& path)
{
    QByteArray line(depth, kTab);
    line += title.toUtf8();
    if (!path.isEmpty())
        line += kTab + path.toUtf8();
    return line + '\n';
}

} // namespace atlas
