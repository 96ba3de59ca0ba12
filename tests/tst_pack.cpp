// kandrelo-pack and its library: TOC.txt parsing, building, checking and
// extracting atlases, and the demo atlas.
#include "app/core/atlasformat.h"
#include "app/core/datafiles.h"
#include "app/core/pagerows.h"
#include "platform/core/cp1250.h"
#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "tests/fixtures.h"
#include "tests/libjpegwriter.h"
#include "tools/lib/atlasreplace.h"
#include "tools/lib/atlaswriter.h"
#include "tools/lib/cataloguetree.h"
#include "tools/lib/pack.h"
#include "tools/lib/pagejobs.h"
#include "tools/lib/pagerewrite.h"
#include "tools/lib/progress.h"
#include "tools/lib/toc.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <utility>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>

using namespace atlas;

namespace {

using Run = fixtures::ProgramRun;

// The environment variable wins, so a build system can point the tests at tools that lie
// elsewhere. When it is unset or empty the tools are looked for in a folder named tools beside the
// one that holds the test program. applicationDirPath() needs a live application object, which the
// main function at the end of the file makes before any test runs.
QString ToolsDir()
{
    const QString dir = qEnvironmentVariable("KANDRELO_TOOLS_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../tools") : dir;
}

Run RunTool(const QString& program, const QStringList& args)
{
    return fixtures::RunProgram(ToolsDir() + QLatin1Char('/') + program, args);
}

// The tests that go through here start the real program and judge it by its exit status and its
// two output streams. Tests that need a thread count, a fault hook or a lowered limit call the
// library in this process instead, since such settings would not reach a child process.
Run Pack(const QStringList& args)
{
    return RunTool(QStringLiteral("kandrelo-pack"), args);
}

// Empty parts are dropped, so the line break that ends the last line does not count as one more
// line. The number of parts can then be compared directly with the number of messages expected.
QStringList Lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Records as "page/parent/title|…", titles decoded, for one-line comparisons.
QString Describe(const std::vector<CatalogueRecord>& records)
{
    // The first of SoundRecords() comes out as "1/0/Térkép". The title is put in by the last
    // arg(), so a percent sign followed by a digit inside a title is not taken for a place to
    // fill.
    QStringList parts;
    for (const CatalogueRecord& record : records)
        parts << QStringLiteral("%1/%2/%3").arg(record.page).arg(record.parent).arg(cp1250::Decode(record.title));
    return parts.join(QLatin1Char('|'));
}

// A catalogue that cannot be opened gives an empty list. Describe() then returns an empty string
// and the comparison in the test fails with both sides shown.
std::vector<CatalogueRecord> ReadCatalogueIn(const QString& dir)
{
    DataFile file(dir + QLatin1Char('/'), kCatalogueName);
    if (!file.IsOpen())
        return {};
    return ReadCatalogue(file);
}

// Builds one number as the atlas files store it, low byte first. Int32(0) alone is a complete
// catalogue that declares no entries, and Int32(n) followed by catalogue.mid(4) swaps the entry
// count of an existing one.
QByteArray Int32(int32_t value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}

// Overwrites four bytes in place without a range check, so pos + 4 must not go past the end of
// bytes. data() detaches a shared array first, so patching a copy leaves the sound archive it was
// copied from unchanged.
void PatchInt32(QByteArray& bytes, qint64 pos, int32_t value)
{
    qToLittleEndian(value, reinterpret_cast<uchar*>(bytes.data() + pos));
}

// Where the index pair of page p (1-based) lies in an archive of count pages.
qint64 PairPos(const QByteArray& archive, int p, bool quick, int count)
{
    // The first four bytes of the archive give the place of the index. There the page count takes
    // 4 bytes, then come count pairs of 8 bytes for the pages and after them count pairs for the
    // quick-view pictures. For page 2 of 3 the page pair is at index + 12 and the quick-view pair
    // at index + 36.
    const qint64 indexOffset = qFromLittleEndian<int32_t>(archive.constData());
    return indexOffset + 4 + 8 * (p - 1) + (quick ? 8 * count : 0);
}

// The damaged atlases below start from this one: entry 1 holds two children.
std::vector<CatalogueRecord> SoundRecords()
{
    // Parents are entry numbers counted from 1, with 0 for the top level, so parent 1 means the
    // first record here. The titles are Windows-1250 bytes. "P\xE9" is kept apart from "cs"
    // because a hex escape takes in as many hex digits as follow, and c is one.
    return {{1, 0, "T\xE9rk\xE9p"}, {2, 1, "Gy\xF5r"}, {3, 1, "P\xE9" "cs"}};
}

// The three pages differ in size, so a mix-up between them would show. Other tests lean on these
// numbers: the first has the smallest bitmap, and the third, 50 x 70, is already larger than it.
std::vector<AtlasPage> SoundPages()
{
    std::vector<AtlasPage> pages;
    for (const QSize size : {QSize(60, 40), QSize(300, 200), QSize(50, 70)}) {
        const QByteArray page = fixtures::PatternJpeg(size.width(), size.height());
        pages.push_back({page, MakeQuickPicture(jpeg::Decode(page))});
    }
    return pages;
}

// A page of stripes and noise, tall enough to pass through many batches of
// rows: changedRow (when not -1) gets one pixel of another colour.
QByteArray TallPage(int width, int height, int components, int quality, bool optimized, int changedRow = -1,
                   int restartRows = 0)
{
    // components must be 1 or 3, since whatever is not 1 is declared as RGB. With restartRows at 0
    // the stream gets no restart markers, while 1 puts one after each row of MCUs. The optimized
    // flag changes the Huffman tables and not the coefficients, which is how the tests get two
    // different streams of the same picture.
    fixtures::LibjpegWriter writer(width, height, components, components == 1 ? JCS_GRAYSCALE : JCS_RGB);
    jpeg_set_quality(&writer.info(), quality, TRUE);
    writer.info().optimize_coding = optimized ? TRUE : FALSE;
    writer.info().restart_in_rows = restartRows;
    // One buffer serves all rows and is overwritten on the next call, so the pointer handed back
    // holds the row asked for only until then.
    std::vector<uchar> row(size_t(width) * components);
    return writer.Finish([&](int y) {
        // Stripes five values wide are mixed with a product term that differs from row to row, so
        // neighbouring rows do not repeat. At x = 5, y = 1 the value is 37 + 11 + 5 * 13 = 113.
        for (int x = 0; x < width * components; ++x)
            row[size_t(x)] = uchar((x / 5 * 37 + y * 11 + (x * y) % 7 * 13) & 0xFF);
        // Flipping the top bit moves each component of the middle pixel by 128. The step has to be
        // this large to come through quantisation, or the two pages could decode alike and the
        // tests that expect a difference would fail.
        if (y == changedRow)
            for (int c = 0; c < components; ++c)
                row[size_t(width / 2 * components + c)] ^= 0x80;
        return row.data();
    });
}

// Entries written as "page;parent;title".
std::vector<fixtures::Entry> ParseEntries(const QStringList& lines)
{
    // "1;3;B" becomes the title B on page 1 below entry 3. What follows the second semicolon is
    // joined again, so a title may hold semicolons itself, and an empty title as in "0;1;" is
    // possible too.
    std::vector<fixtures::Entry> entries;
    for (const QString& line : lines) {
        const QStringList parts = line.split(QLatin1Char(';'));
        entries.push_back({parts.mid(2).join(QLatin1Char(';')), parts[0].toInt(), parts[1].toInt()});
    }
    return entries;
}

// A page as other programs write it: chosen sampling, colour space and
// markers (EXIF, ICC, a comment and a JFIF density), optionally progressive.
enum class PageKind { Colour, Grey, Cmyk, Progressive };

// Returns a stream as a program built on libjpeg would save it, without restart markers. That
// makes it the input a build has to rewrite, and the extra segments show whether the rewrite
// carries them over.
QByteArray ForeignPage(PageKind kind, int width, int height)
{
    const int components = kind == PageKind::Grey ? 1 : kind == PageKind::Cmyk ? 4 : 3;
    fixtures::LibjpegWriter writer(width, height, components,
                                   components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB);
    jpeg_compress_struct& info = writer.info();
    // For YCCK libjpeg writes an Adobe segment and no JFIF header. The density set below therefore
    // does not reach the stream of a CMYK page, which is what the build's note about a missing
    // density relies on.
    if (kind == PageKind::Cmyk)
        jpeg_set_colorspace(&info, JCS_YCCK);
    if (kind == PageKind::Progressive)
        jpeg_simple_progression(&info);
    jpeg_set_quality(&info, 80, TRUE);
    // Unit 1 means dots per inch. The two densities differ on purpose, so an exchange of the axes
    // would be noticed.
    info.density_unit = 1;
    info.X_density = 300;
    info.Y_density = 150;
    // The row buffer lives in this function and is captured by reference, which holds because
    // Finish() is called and done before the function returns.
    std::vector<uchar> row(size_t(width) * components);
    return writer.Finish(
        [&](int y) {
            // The factors depend on the component, so the channels carry different pictures and a
            // swap of two of them would change the pixels. At x = 1, y = 1 the first component is
            // 2 + 7 + 9 = 18 and the second 3 + 6 + 9 = 18, but at x = 2 they are 29 and 30.
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < components; ++c)
                    row[size_t(x) * components + c] = uchar((x * (c + 2) + y * (7 - c) + (x * y) % 13 * 9) & 0xFF);
            return row.data();
        },
        [](jpeg_compress_struct& started) {
            // A JFXX extension: a second APP0 segment after the JFIF one.
            jpeg_write_marker(&started, JPEG_APP0, reinterpret_cast<const JOCTET*>("JFXX\0\x13\0\0"), 8);
            // libjpeg accepts such segments only between the start of the compression and the
            // first row, hence this second callback. The lengths are counted by hand because the
            // payloads hold zero bytes: here 4 + 2 + 8 = 14, and 11 + 3 + 7 = 21 for the profile.
            jpeg_write_marker(&started, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>("Exif\0\0kandrelo"), 14);
            jpeg_write_marker(&started, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>("ICC_PROFILE\0\1\1profile"), 21);
            jpeg_write_marker(&started, JPEG_COM, reinterpret_cast<const JOCTET*>("scanned"), 7);
        });
}

// Compares the bytes of each row up to the picture's width and leaves out the padding a scan line
// may have at its end, whose content is undefined. Pictures of different formats count as
// different even if they look alike. The byte count assumes a depth that is a multiple of 8.
bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * (a.depth() / 8)) != 0)
            return false;
    return true;
}

// The largest resident size, in KiB, of kandrelo-pack run with args; -1 when
// it did not end with exit status 0.
long PackPeakKiB(const QStringList& args)
{
    // words owns the argument bytes and argv merely points into them. The pointers are taken once
    // words is complete, and words has to live until the child has called execv().
    std::vector<QByteArray> words{QFile::encodeName(ToolsDir() + QStringLiteral("/kandrelo-pack"))};
    for (const QString& arg : args)
        words.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    // execv() finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // All the strings are ready before the fork, so the child has nothing to allocate and does no
    // more than replace itself. If that fails it leaves through _exit(), which skips the exit
    // handlers and stream buffers copied from the parent, and the status 127 turns into -1 below.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // wait4() reports the usage of this one child. getrusage() for children would give the largest
    // size of all children waited for so far, and a small run after a large one could not be
    // measured. On Linux ru_maxrss is in KiB.
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order they are
// declared; a slot whose name ends in _data supplies the rows for the slot of the same name
// without it, wherever that stands. The tests work in temporary folders of their own. What they do
// share are process-wide settings, namely the replace fault, the held size and the decode budget,
// so a test that changes one has to put it back.
class TestPack : public QObject {
    Q_OBJECT
private slots:
    // An entry's page number is the place of its path in the pages column plus 1, or 0 for a
    // heading, and its parent is the number of the entry above it, counted from 1 in file order.
    void parsesToc_data()
    {
        // The column types must match the QFETCH types of parsesToc(). QString columns take the
        // literals below as UTF-8.
        QTest::addColumn<QByteArray>("toc");
        QTest::addColumn<QString>("records");
        QTest::addColumn<QStringList>("pages");
        // Magyarország is entry 1 and Dunántúl entry 2, so Győr and Sopron get parent 2. Budapest
        // has no tab and is back at parent 0.
        QTest::newRow("headings and three levels")
            << QByteArray("Magyarország\n\tDunántúl\n\t\tGyőr\tgyor.jpg\n\t\tSopron\tsopron.jpg\nBudapest\tbp.jpg\n")
            << "0/0/Magyarország|0/1/Dunántúl|1/2/Győr|2/2/Sopron|3/0/Budapest"
            << QStringList{"gyor.jpg", "sopron.jpg", "bp.jpg"};
        // D lies three levels down and E at none, so E has to let go of the whole chain A, B, C
        // and not just one level. F then hangs below E, the fifth entry, which tells a chain that
        // was cut properly from one that kept an old parent.
        QTest::newRow("back up several levels at once")
            << QByteArray("A\n\tB\n\t\tC\n\t\t\tD\t1.jpg\nE\t2.jpg\n\tF\n")
            << "0/0/A|0/1/B|0/2/C|1/3/D|2/0/E|0/5/F" << QStringList{"1.jpg", "2.jpg"};
        // C repeats a path and gets the old number. D and E spell known paths in another way, with
        // a leading dot and with a detour through a folder, and must still come out as pages 1 and
        // 2, with the simplest spelling in the list.
        QTest::newRow("one file, one page, by its first number")
            << QByteArray("A\ta.jpg\nB\tmaps/b.jpg\nC\ta.jpg\nD\t./a.jpg\nE\tmaps/x/../b.jpg\n")
            << "1/0/A|2/0/B|1/0/C|1/0/D|2/0/E" << QStringList{"a.jpg", "maps/b.jpg"};
        // A line of tabs alone is blank, even with three tabs, which would be far too deep for an
        // entry after A. The indented comment and the blank lines leave the level as it was, so B
        // is still a child of A.
        QTest::newRow("comments and blank lines count for nothing")
            << QByteArray("# head\n\nA\n\t# an indented comment\n\t\n\t\t\t\n   \n\tB\tb.jpg\n#\n")
            << "0/0/A|1/1/B" << QStringList{"b.jpg"};
        // The mark must not end up in the first title, nor the carriage return in a path or title.
        // The literal is split after \xBF because the A that follows would be read as another hex
        // digit.
        QTest::newRow("byte-order mark, CRLF, no last line break")
            << QByteArray("\xEF\xBB\xBF" "A\ta.jpg\r\n\tB\r\n\t\tC") << "1/0/A|0/1/B|0/2/C" << QStringList{"a.jpg"};
        // Several tabs between title and path act as one, and a tab with nothing after it leaves B
        // a heading, not an entry with an empty path.
        QTest::newRow("several tabs before the path, tabs after a heading")
            << QByteArray("A\t\t\ta.jpg\nB\t\n") << "1/0/A|0/0/B" << QStringList{"a.jpg"};
        // The space before the tab belongs to the title. Only the tab separates it from the path.
        QTest::newRow("spaces inside a title are kept")
            << QByteArray("Kis  Balaton \tk.jpg\n") << "1/0/Kis  Balaton " << QStringList{"k.jpg"};
        // The limit counts the bytes as stored. Each letter ő is two bytes in UTF-8 and one in
        // Windows-1250, so this line has 2000 bytes in TOC.txt and still fits.
        QTest::newRow("1000 letters of two UTF-8 bytes fit")
            << QString(kMaxTitleLength, QChar(u'ő')).toUtf8() << "0/0/" + QString(kMaxTitleLength, QChar(u'ő'))
            << QStringList{};
    }
    void parsesToc()
    {
        QFETCH(QByteArray, toc);
        QFETCH(QString, records);
        QFETCH(QStringList, pages);
        // The text is parsed without looking for the pictures, so none of the files named in the
        // rows has to exist. The second argument is the name to put before error messages.
        const Toc parsed = ParseToc(toc, QStringLiteral("TOC.txt"));
        QCOMPARE(Describe(parsed.records), records);
        QStringList paths;
        for (const TocPage& page : parsed.pages)
            paths << page.path;
        QCOMPARE(paths, pages);
        // The parser remembers one source line for each record. A later error about an entry can
        // then name its line even where comments and blank lines have shifted the numbers.
        QCOMPARE(parsed.lines.size(), parsed.records.size());
    }

    void titlesAreStoredInWindows1250()
    {
        // The bytes are compared directly and not through Decode(), because an encoder and a
        // decoder that shared a mistake would cancel it out. In Windows-1250 ő is F5, ű is FB and
        // the en dash is 96, all three outside Latin-1's places for them.
        const Toc toc = ParseToc(QByteArray("Győr – Kőszeg, Fűzfő\n"), QStringLiteral("TOC.txt"));
        QCOMPARE(toc.records[0].title, QByteArray("Gy\xF5r \x96 K\xF5szeg, F\xFBzf\xF5"));
    }

    // A line of 0 stands for an error about the file as a whole, whose message carries the file
    // name without a line number.
    void refusesToc_data()
    {
        QTest::addColumn<QByteArray>("toc");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("first entry indented") << QByteArray("\tA\n") << 1 << "no leading tab";
        // B is at level 1, so the third line may have at most two tabs and has three. Going back
        // up has no such limit.
        QTest::newRow("two levels deeper") << QByteArray("A\n\tB\n\t\t\tC\n") << 3 << "at most one level deeper";
        QTest::newRow("a comment is no entry to go deeper from")
            << QByteArray("A\n\t# note\n\t\tB\n") << 3 << "at most one level deeper";
        // The message has to name the character both as itself and by its code point, so that it
        // can be found even where the font cannot show it.
        QTest::newRow("title Windows-1250 cannot store") << QByteArray("A\nжук\n") << 2 << "“ж” (U+0436)";
        QTest::newRow("character outside the basic plane") << QByteArray("A\tb.jpg\n\tB 😀\n") << 2 << "U+1F600";
        // The size in the message is that of the title as stored. The next row has 2002 bytes of
        // UTF-8 and is also reported as 1001.
        QTest::newRow("title of 1001 bytes") << QByteArray(kMaxTitleLength + 1, 'x') << 1 << "1001 bytes";
        QTest::newRow("1001 letters of two UTF-8 bytes")
            << QString(kMaxTitleLength + 1, QChar(u'ő')).toUtf8() << 1 << "1001 bytes";
        QTest::newRow("not UTF-8") << QByteArray("A\nB\xFF\n") << 2 << "UTF-8";
        QTest::newRow("indented with spaces") << QByteArray("A\n  B\n") << 2 << "tabs";
        QTest::newRow("no entry at all") << QByteArray("# nothing\n\n") << 0 << "no entry";

        // Every page needs an entry, so with equal limits the entries run out first.
        QByteArray entries;
        // The loop writes one line more than the limit. Odd lines name a page of their own and
        // even ones share 0.jpg, so 10001 entries need just 5001 pages and the page limit stays
        // out of the way. The line at fault is the first one past the limit.
        for (int i = 0; i <= kMaxEntries; ++i)
            entries += "e\t" + QByteArray::number(i % 2 ? i : 0) + ".jpg\n";
        QTest::newRow("more than 10000 entries") << entries << kMaxEntries + 1 << "more than 10000 entries";
    }
    void refusesToc()
    {
        QFETCH(QByteArray, toc);
        QFETCH(int, line);
        QFETCH(QString, fragment);
        // The message stays empty when nothing is thrown, and the check of its start then fails. A
        // refusal that does not happen is thus reported without a separate QFAIL.
        QString message;
        try {
            ParseToc(toc, QStringLiteral("dir/TOC.txt"));
        } catch (const KandreloError& error) {
            message = QString::fromUtf8(error.what());
        }
        // The name is repeated as it was given to ParseToc(), folder included, followed by the
        // line number and a colon, the form that editors and terminals can jump to.
        const QString where = line > 0 ? QStringLiteral("dir/TOC.txt:%1: ").arg(line) : QStringLiteral("dir/TOC.txt: ");
        QVERIFY2(message.startsWith(where), qPrintable(message));
        QVERIFY2(message.contains(fragment), qPrintable(message));
        QVERIFY(!message.contains(QLatin1Char('\n')));
    }

    // Some rows repeat refusals of the parser, to show that they reach the user through the
    // program. The others need real files, and the names good, bad, cut, late, lossless, twelve
    // and maps refer to what buildRefusesBadInput() puts into the folder.
    void buildRefusesBadInput_data()
    {
        QTest::addColumn<QByteArray>("toc");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("two levels deeper") << QByteArray("A\tgood.jpg\n\t\tB\n") << 2 << "one level deeper";
        QTest::newRow("title Windows-1250 cannot store") << QByteArray("A\tgood.jpg\n\tЯ\n") << 2 << "U+042F";
        QTest::newRow("title over 1000 bytes") << "A\n\t" + QByteArray(1001, 'x') + "\tgood.jpg\n" << 2 << "1001 bytes";
        // The entry is nested and the first two lines are in order, so the number 3 shows that a
        // picture's failure is led back to the line that names it.
        QTest::newRow("missing JPEG") << QByteArray("A\tgood.jpg\nB\n\tC\tmaps/missing.jpg\n") << 3 << "missing.jpg";
        QTest::newRow("JPEG that does not decode")
            << QByteArray("A\tgood.jpg\n# the next one is no picture\nB\tbad.jpg\n") << 3 << "bad.jpg does not decode";
        QTest::newRow("JPEG cut short in its header") << QByteArray("A\tcut.jpg\n") << 1 << "cut.jpg does not decode";
        // late.jpg has a complete header and loses data in the scan, so the size of the picture
        // can be read and the fault appears when its rows are decoded. cut.jpg already ends inside
        // its tables.
        QTest::newRow("JPEG cut short in its picture data")
            << QByteArray("A\tgood.jpg\nB\tlate.jpg\n") << 2 << "late.jpg does not decode: JPEG stream ends early";
        QTest::newRow("folder where a JPEG should be") << QByteArray("A\tmaps\n") << 1 << "maps";
        // What libjpeg said, in its own words; what it cannot decode named as such.
        QTest::newRow("libjpeg's message") << QByteArray("A\tbad.jpg\n") << 1
                                           << "bad.jpg does not decode: JPEG error #53: Not a JPEG file: starts with 0x6e 0x6f";
        // The frame marker FF C3 stands for the lossless process. The message is expected to name
        // the kind of JPEG and not merely to say that decoding failed.
        QTest::newRow("lossless JPEG")
            << QByteArray("A\tlossless.jpg\n") << 1
            << "Unsupported JPEG process: SOF type 0xc3 (lossless JPEG is not supported)";
        QTest::newRow("12-bit JPEG") << QByteArray("A\ttwelve.jpg\n") << 1
                                     << "Unsupported JPEG data precision 12 (12-bit JPEG is not supported)";
    }
    void buildRefusesBadInput()
    {
        QFETCH(QByteArray, toc);
        QFETCH(int, line);
        QFETCH(QString, fragment);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        QVERIFY(dir.mkdir(QStringLiteral("maps")));
        // A small page has more bytes in its tables than in its picture data, so half of it ends
        // within the header. The larger page further down is needed to get a cut that falls into
        // the picture data.
        const QByteArray good = fixtures::PatternJpeg(40, 30);
        fixtures::WriteFile(dir.filePath(QStringLiteral("good.jpg")), good);
        fixtures::WriteFile(dir.filePath(QStringLiteral("bad.jpg")), QByteArray("no picture here"));
        fixtures::WriteFile(dir.filePath(QStringLiteral("cut.jpg")), good.left(good.size() / 2));
        const QByteArray large = fixtures::PatternJpeg(200, 200);
        fixtures::WriteFile(dir.filePath(QStringLiteral("late.jpg")), large.left(large.size() * 3 / 4));
        // The same picture marked as lossless (SOF3) and as 12 bits a sample.
        const qsizetype frame = good.indexOf("\xFF\xC0");
        QVERIFY(frame > 0);
        QByteArray lossless = good;
        // FF C0 is the baseline frame marker. Changing its second byte to C3 declares another
        // process and leaves the rest of the stream as it is.
        lossless[frame + 1] = '\xC3';
        fixtures::WriteFile(dir.filePath(QStringLiteral("lossless.jpg")), lossless);
        QByteArray twelve = good;
        // The marker takes 2 bytes and the segment length another 2, so the sample precision is at
        // frame + 4, where a baseline stream has 8.
        twelve[frame + 4] = 12;
        fixtures::WriteFile(dir.filePath(QStringLiteral("twelve.jpg")), twelve);
        const QString tocPath = dir.filePath(QStringLiteral("TOC.txt"));
        fixtures::WriteFile(tocPath, toc);

        // An atlas already in place stays as it was, and nothing is left beside it.
        const QString outDir = dir.filePath(QStringLiteral("out"));
        // This older atlas is the one a failed build has to leave alone. Its bytes are read before
        // the runs so that they can be compared afterwards.
        fixtures::WriteAtlas(outDir, {{QStringLiteral("Régi"), 1, 0}}, {good});
        const QByteArray oldCatalogue = fixtures::ReadFile(outDir + QStringLiteral("/Kandrelo.LBR"));
        const QByteArray oldArchive = fixtures::ReadFile(outDir + QStringLiteral("/Kandrelo.DAT"));

        // The same refusal is tried against a folder with an atlas and against one that does not
        // exist yet. In the first the old files must survive and in the second not even the folder
        // may remain.
        for (const QString& target : {outDir, dir.filePath(QStringLiteral("new"))}) {
            const Run run = Pack({QStringLiteral("build"), tocPath, target});
            // Status 1 means that the input was refused, as opposed to 2 for a wrong command line.
            // Nothing may appear on standard output, and the error must be a single line.
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(run.out, QString());
            const QStringList lines = Lines(run.err);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].contains(QStringLiteral("%1:%2: ").arg(tocPath).arg(line)), qPrintable(lines[0]));
            QVERIFY2(lines[0].contains(fragment), qPrintable(lines[0]));
        }
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("new"))));
        // Hidden files are listed too, because working files with a leading dot would otherwise
        // stay unnoticed. entryList() sorts by name, so DAT comes before LBR.
        QCOMPARE(QDir(outDir).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("Kandrelo.DAT"), QStringLiteral("Kandrelo.LBR")}));
        QCOMPARE(fixtures::ReadFile(outDir + QStringLiteral("/Kandrelo.LBR")), oldCatalogue);
        QCOMPARE(fixtures::ReadFile(outDir + QStringLiteral("/Kandrelo.DAT")), oldArchive);
    }

    // Takes one atlas through the whole round: files to atlas, atlas to files, and those files to
    // an atlas again. The pages and the atlas files are compared byte for byte at both ends, which
    // is why both builds are run with --as-is.
    void buildCheckExtractRebuild()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        QVERIFY(dir.mkdir(QStringLiteral("pages")));
        // Order of first appearance: over, gyor, big (three scrambling blocks), szeged.
        const std::map<QString, QByteArray> jpegs = {
            {QStringLiteral("over"), fixtures::PatternJpeg(64, 48, qRgb(10, 20, 30))},
            {QStringLiteral("gyor"), fixtures::PatternJpeg(90, 120, qRgb(200, 20, 30))},
            {QStringLiteral("big"), fixtures::PatternJpeg(400, 300, qRgb(10, 200, 30))},
            {QStringLiteral("szeged"), fixtures::PatternJpeg(30, 30, qRgb(10, 20, 200))},
        };
        // The page must span more than two blocks, so that scrambling is exercised past the first
        // block and at a block that is not full. The test stops here if a change to the pattern
        // makes the file too small.
        QVERIFY(jpegs.at(QStringLiteral("big")).size() > 2 * kBlockSize);
        for (const auto& [name, bytes] : jpegs)
            fixtures::WriteFile(dir.filePath(QStringLiteral("pages/%1.jpg").arg(name)), bytes);
        fixtures::WriteFile(dir.filePath(QStringLiteral("TOC.txt")), "# Próba\n"
                                                                     "Áttekintés\tpages/over.jpg\n"
                                                                     "Dunántúl\n"
                                                                     "\tGyőr\tpages/gyor.jpg\n"
                                                                     "\t\tBelváros\tpages/big.jpg\n"
                                                                     "\tSopron\tpages/over.jpg\n"
                                                                     "\n"
                                                                     "Alföld\n"
                                                                     "\tSzeged\tpages/szeged.jpg\n");
        const QString atlasDir = dir.filePath(QStringLiteral("atlas"));
        // Without --as-is the build would rewrite the baseline pages, and the extracted files
        // could not be compared with the originals.
        Run run = Pack({QStringLiteral("build"), QStringLiteral("--as-is"), dir.filePath(QStringLiteral("TOC.txt")), atlasDir});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        // Áttekintés and Sopron share pages/over.jpg and so both have page 1. Győr is entry 3,
        // which makes it the parent of Belváros, and Alföld is entry 6, the parent of Szeged.
        QCOMPARE(Describe(ReadCatalogueIn(atlasDir)),
                 QStringLiteral("1/0/Áttekintés|0/0/Dunántúl|2/2/Győr|3/3/Belváros|1/2/Sopron|0/0/Alföld|4/6/Szeged"));

        run = Pack({QStringLiteral("check"), atlasDir});
        QCOMPARE(run.exitCode, 0);
        // Seven entries with two of them on page 0, Dunántúl and Alföld. The page count is that of
        // different files, so over.jpg counts once.
        QVERIFY2(run.out.contains(QStringLiteral("no problems; 7 entries (2 headings), 4 pages")), qPrintable(run.out));
        QCOMPARE(run.err, QString());

        const QString extractDir = dir.filePath(QStringLiteral("extracted"));
        run = Pack({QStringLiteral("extract"), atlasDir, extractDir});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        // The order is written out because the map above sorts by name and would give big first.
        // Page numbers follow the order in TOC.txt.
        const QStringList order = {QStringLiteral("over"), QStringLiteral("gyor"), QStringLiteral("big"),
                                   QStringLiteral("szeged")};
        DataFile archive(atlasDir + QLatin1Char('/'), kArchiveName);
        const ArchiveIndex index = ReadIndex(archive);
        // ReadQuick() writes into the caller's buffer and returns the number of bytes.
        // kMaxQuickSize is the largest picture the format allows, so one buffer serves for all of
        // them.
        std::vector<uchar> quick(kMaxQuickSize);
        for (int p = 1; p <= int(order.size()); ++p) {
            // Page numbers start at 1 while the index and the order list start at 0, hence the p -
            // 1 in what follows.
            QCOMPARE(fixtures::ReadFile(QDir(extractDir).filePath(PageFileName(p))), jpegs.at(order[p - 1]));
            const QByteArray extractedQuick = fixtures::ReadFile(QDir(extractDir).filePath(QuickFileName(p)));
            const qint64 got = ReadQuick(archive, index.quicks[size_t(p - 1)], quick.data());
            QCOMPARE(extractedQuick, QByteArray(reinterpret_cast<const char*>(quick.data()), got));
            const QImage small = jpeg::Decode(extractedQuick);
            QVERIFY(small.width() <= 200 && small.height() <= 144);
        }

        // The extracted TOC.txt makes the very same files again.
        const QString rebuilt = dir.filePath(QStringLiteral("rebuilt"));
        // The option stands last here and first in the build above, so both places are covered.
        // The quick-view pictures are made anew from the pages, and the archives can be equal only
        // if that gives the same bytes each time.
        run = Pack({QStringLiteral("build"), QDir(extractDir).filePath(QStringLiteral("TOC.txt")), rebuilt, QStringLiteral("--as-is")});
        QCOMPARE(run.exitCode, 0);
        for (const QString& name : {kCatalogueName, kArchiveName})
            QVERIFY2(fixtures::ReadFile(rebuilt + QLatin1Char('/') + name) ==
                         fixtures::ReadFile(atlasDir + QLatin1Char('/') + name),
                     qPrintable(name));
    }

    // Scales are kept per page in a side file and not in the catalogue. The test follows them from
    // TOC.txt into that file, back out through extract, and through a second build.
    void scaleColumnRoundTrip()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        QVERIFY(dir.mkdir(QStringLiteral("pages")));
        // The three files hold the same bytes and still make three pages, as a page is known by
        // its path and not by its content.
        for (const char* name : {"a", "b", "c"})
            fixtures::WriteFile(dir.filePath(QStringLiteral("pages/%1.jpg").arg(QLatin1String(name))),
                                fixtures::PatternJpeg(40, 30));
        // The two scales are written in different ways, plain after one tab and with spaces and
        // grouped digits after two. Sopron names page 1 again without repeating its scale, and
        // Pécs has none at all.
        fixtures::WriteFile(dir.filePath(QStringLiteral("TOC.txt")), "Áttekintés\tpages/a.jpg\t1:50000\n"
                                                                     "Dunántúl\n"
                                                                     "\tGyőr\tpages/b.jpg\t\t1 : 25 000\n"
                                                                     "\tSopron\tpages/a.jpg\n"
                                                                     "\tPécs\tpages/c.jpg\n");
        const QString atlasDir = dir.filePath(QStringLiteral("atlas"));
        Run run = Pack({QStringLiteral("build"), QStringLiteral("--as-is"), dir.filePath(QStringLiteral("TOC.txt")), atlasDir});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        // The catalogue is as ever; the scales go into the side file, page by page.
        QCOMPARE(Describe(ReadCatalogueIn(atlasDir)),
                 QStringLiteral("1/0/Áttekintés|0/0/Dunántúl|2/2/Győr|1/2/Sopron|3/2/Pécs"));
        const QString side = QDir(atlasDir).filePath(QStringLiteral("Kandrelo.SCL"));
        // One line for each page that has a scale, page number first, in page order. "1 : 25 000"
        // was stored as 25000, and page 3 has no line.
        QCOMPARE(fixtures::ReadFile(side), QByteArray("1 50000\n2 25000\n"));

        // extract gives the scales back on the line that names the page first.
        const QString extractDir = dir.filePath(QStringLiteral("extracted"));
        run = Pack({QStringLiteral("extract"), atlasDir, extractDir});
        QCOMPARE(run.exitCode, 0);
        // Extract writes a scale in the one form 1:N, whatever form it was given in. Sopron's line
        // must stay without one, since the scale stands where page 1 is named first.
        const QByteArray toc = fixtures::ReadFile(QDir(extractDir).filePath(QStringLiteral("TOC.txt")));
        QVERIFY2(toc.contains("\nÁttekintés\tpage-0001.jpg\t1:50000\n"), toc.constData());
        QVERIFY(toc.contains("\n\tGyőr\tpage-0002.jpg\t1:25000\n"));
        QVERIFY(toc.contains("\n\tSopron\tpage-0001.jpg\n"));
        QVERIFY(toc.contains("\n\tPécs\tpage-0003.jpg\n"));

        // Built again from it, the atlas and its side file are the same bytes, and extracted again so is TOC.txt.
        const QString rebuilt = dir.filePath(QStringLiteral("rebuilt"));
        run = Pack({QStringLiteral("build"), QStringLiteral("--as-is"), QDir(extractDir).filePath(QStringLiteral("TOC.txt")), rebuilt});
        QCOMPARE(run.exitCode, 0);
        for (const QString& name : {kCatalogueName, kArchiveName, QStringLiteral("Kandrelo.SCL")})
            QVERIFY2(fixtures::ReadFile(rebuilt + QLatin1Char('/') + name) ==
                         fixtures::ReadFile(atlasDir + QLatin1Char('/') + name),
                     qPrintable(name));
        const QString again = dir.filePath(QStringLiteral("again"));
        // The first two lines are skipped in the comparison because they hold the comment and
        // would differ between the two folders.
        QCOMPARE(Pack({QStringLiteral("extract"), rebuilt, again}).exitCode, 0);
        QCOMPARE(fixtures::ReadFile(QDir(again).filePath(QStringLiteral("TOC.txt"))).split('\n').mid(2),
                 toc.split('\n').mid(2)); // the comment at the top names the folder

        // A hostile side file: check names its bad lines, extract leaves them out of TOC.txt.
        fixtures::WriteFile(side, "1 50000\n9 100\n2 0\n");
        run = Pack({QStringLiteral("check"), atlasDir});
        QCOMPARE(run.exitCode, 1);
        // Check treats bad lines in the side file as problems and ends with status 1. Extract
        // below mentions the same lines as warnings, skips them and still succeeds.
        QVERIFY2(run.err.contains(QStringLiteral("Kandrelo.SCL: line 2: page 9 is not in the atlas")), qPrintable(run.err));
        run = Pack({QStringLiteral("extract"), atlasDir, dir.filePath(QStringLiteral("hostile"))});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains(QStringLiteral("line 2: page 9 is not in the atlas")), qPrintable(run.err));
        QVERIFY(run.err.contains(QStringLiteral("line 3: the scale 1 : 0 is not from 1 to 100000000")));
        const QByteArray hostile = fixtures::ReadFile(dir.filePath(QStringLiteral("hostile/TOC.txt")));
        // The valid first line keeps its effect even though the two after it are bad. Page 2 loses
        // its scale, as 0 is outside the range.
        QVERIFY(hostile.contains("\nÁttekintés\tpage-0001.jpg\t1:50000\n"));
        QVERIFY(hostile.contains("\n\tGyőr\tpage-0002.jpg\n"));

        // An atlas built without scales over one with them takes its side file away.
        fixtures::WriteFile(dir.filePath(QStringLiteral("plain.txt")), "Áttekintés\tpages/a.jpg\n");
        run = Pack({QStringLiteral("build"), QStringLiteral("--as-is"), dir.filePath(QStringLiteral("plain.txt")), atlasDir});
        QCOMPARE(run.exitCode, 0);
        // A side file left behind would give the scale of the old page 1 to the new one, so a
        // build without scales has to remove it.
        QVERIFY(!QFileInfo::exists(side));
    }

    // On a refusal the scales column is empty, because the error comes before the first scale can
    // be collected.
    void scaleColumn_data()
    {
        QTest::addColumn<QByteArray>("toc");
        QTest::addColumn<QString>("scales");  // "page:N" of each page with a scale
        QTest::addColumn<QString>("refusal"); // the start of the error, when refused
        QTest::newRow("1:N") << QByteArray("A\ta.jpg\t1:50000\n") << QStringLiteral("1:50000") << QString();
        QTest::newRow("grouped, after two tabs")
            << QByteArray("A\ta.jpg\t\t1 : 50 000\n") << QStringLiteral("1:50000") << QString();
        // An empty field counts for nothing, so a tab at the end of a line is not an error.
        QTest::newRow("a trailing tab is no scale") << QByteArray("A\ta.jpg\t\n") << QString() << QString();
        QTest::newRow("the same scale twice for a page")
            << QByteArray("A\ta.jpg\t1:50000\nB\ta.jpg\t1:50000\nC\tb.jpg\n") << QStringLiteral("1:50000") << QString();
        QTest::newRow("given on a later line")
            << QByteArray("A\ta.jpg\nB\tb.jpg\nC\ta.jpg\t1:5\n") << QStringLiteral("1:5") << QString();
        QTest::newRow("N of 0") << QByteArray("A\ta.jpg\t1:0\n") << QString()
                                << QStringLiteral("TOC.txt:1: “1:0” is not a scale");
        // One above the upper end of the range, which is 100000000 according to the message that
        // check and extract give for the side file.
        QTest::newRow("N beyond the range") << QByteArray("A\ta.jpg\t1:100000001\n") << QString()
                                            << QStringLiteral("TOC.txt:1: “1:100000001” is not a scale");
        QTest::newRow("not a scale") << QByteArray("A\ta.jpg\nB\tb.jpg\tnagy\n") << QString()
                                     << QStringLiteral("TOC.txt:2: “nagy” is not a scale");
        // Repeating a scale is allowed, as the row above shows, but a second value for the same
        // page has no sensible meaning. The error is put on the later line and prints both values
        // with grouped digits.
        QTest::newRow("two scales for a page")
            << QByteArray("A\ta.jpg\t1:50000\nB\ta.jpg\t1:25000\n") << QString()
            << QStringLiteral("TOC.txt:2: the scale 1 : 25 000 differs from 1 : 50 000");
    }
    void scaleColumn()
    {
        QFETCH(QByteArray, toc);
        QFETCH(QString, scales);
        QFETCH(QString, refusal);
        QStringList got;
        QString message;
        try {
            // Parsing happens before the loop takes its first element, so an exception leaves got
            // empty and the comparison with an empty scales column holds.
            for (const auto& [page, scale] : TocScales(ParseToc(toc, QStringLiteral("TOC.txt"))))
                got << QStringLiteral("%1:%2").arg(page).arg(scale);
        } catch (const KandreloError& error) {
            message = QString::fromUtf8(error.what());
        }
        QCOMPARE(got.join(QLatin1Char(' ')), scales);
        // When no refusal is expected the message has to be empty, so an unexpected error fails
        // the row and its text is shown.
        QVERIFY2(refusal.isEmpty() ? message.isEmpty() : message.startsWith(refusal), qPrintable(message));
    }

    // A 0 means that nothing was given, so "0/0" is a page with neither turn nor scale.
    void turnColumn_data()
    {
        QTest::addColumn<QByteArray>("toc");
        QTest::addColumn<QString>("pages"); // "turn/scale" of each page
        QTest::addColumn<QString>("refusal"); // the start of the error, when refused
        QTest::newRow("none") << QByteArray("A\ta.jpg\n") << QStringLiteral("0/0") << QString();
        QTest::newRow("r90") << QByteArray("A\ta.jpg\tr90\n") << QStringLiteral("90/0") << QString();
        QTest::newRow("after a scale") << QByteArray("A\ta.jpg\t1:50000\tr270\n") << QStringLiteral("270/50000") << QString();
        // Turn and scale are told apart by their form and may come in either order. The letter may
        // be a capital, and an extra tab between the fields does no harm.
        QTest::newRow("before a scale, in capitals, after two tabs")
            << QByteArray("A\ta.jpg\t\tR180\t1:5\n") << QStringLiteral("180/5") << QString();
        QTest::newRow("given on a later line of the same page")
            << QByteArray("A\ta.jpg\nB\tb.jpg\nC\ta.jpg\tr90\n") << QStringLiteral("90/0 0/0") << QString();
        QTest::newRow("the same turn twice for a page")
            << QByteArray("A\ta.jpg\tr90\nB\ta.jpg\tr90\n") << QStringLiteral("90/0") << QString();
        QTest::newRow("two turns for a page")
            << QByteArray("A\ta.jpg\tr90\nB\ta.jpg\tr270\n") << QString()
            << QStringLiteral("TOC.txt:2: the turn r270 differs from r90 given to the same page on line 1");
        QTest::newRow("two turns on a line") << QByteArray("A\ta.jpg\tr90\tr90\n") << QString()
                                             << QStringLiteral("TOC.txt:1: the page is given two turns");
        QTest::newRow("two scales on a line") << QByteArray("A\ta.jpg\t1:5\t1:6\n") << QString()
                                              << QStringLiteral("TOC.txt:1: the page is given two scales");
        // Only quarter turns can be done on the coefficients without decoding the picture, so
        // other angles are refused rather than rounded. A negative angle is refused too, although
        // r270 would mean the same.
        QTest::newRow("not a quarter turn") << QByteArray("A\ta.jpg\tr45\n") << QString()
                                            << QStringLiteral("TOC.txt:1: “r45” is not a turn");
        QTest::newRow("counter-clockwise") << QByteArray("A\ta.jpg\tr-90\n") << QString()
                                           << QStringLiteral("TOC.txt:1: “r-90” is not a turn");
    }

    void turnColumn()
    {
        QFETCH(QByteArray, toc);
        QFETCH(QString, pages);
        QFETCH(QString, refusal);
        QStringList got;
        QString message;
        try {
            // The loop binds to a member of the temporary result, which keeps the whole Toc alive
            // until the loop has ended.
            for (const TocPage& page : ParseToc(toc, QStringLiteral("TOC.txt")).pages)
                got << QStringLiteral("%1/%2").arg(page.turn).arg(page.scale);
        } catch (const KandreloError& error) {
            message = QString::fromUtf8(error.what());
        }
        QCOMPARE(got.join(QLatin1Char(' ')), pages);
        QVERIFY2(refusal.isEmpty() ? message.isEmpty() : message.startsWith(refusal), qPrintable(message));
    }

    // A quarter turn swaps the page's axes: a scan of 300 x 150 dpi is, turned, one of 150 x 300.
    void quarterTurnSwapsTheDensity_data()
    {
        QTest::addColumn<int>("turn");
        QTest::addColumn<int>("dpiX");
        QTest::addColumn<int>("dpiY");
        QTest::newRow("r90") << 90 << 150 << 300;
        // A half turn leaves both axes where they were, so the densities stay in their order. It
        // guards against an exchange that is made for every turn.
        QTest::newRow("r180") << 180 << 300 << 150;
        QTest::newRow("r270") << 270 << 150 << 300;
    }
    void quarterTurnSwapsTheDensity()
    {
        QFETCH(int, turn);
        QFETCH(int, dpiX);
        QFETCH(int, dpiY);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        // JFIF 1.01, units 1 (dots per inch), 300 across and 150 down, no thumbnail.
        QByteArray page = fixtures::PatternJpeg(64, 48);
        QVERIFY(page.startsWith("\xFF\xD8\xFF\xE0"));
        // The page starts with two bytes of SOI and two of the APP0 marker, followed by a length
        // that counts its own two bytes. For the usual length of 16 this gives 20, the first byte
        // after the segment.
        const int app0 = 2 + 2 + qFromBigEndian<quint16>(page.constData() + 4);
        // The replacement is put together by hand to have densities that are known and unequal: 01
        // 2C is 300 and 00 96 is 150. Its length field of 00 10 covers 16 bytes, and with the
        // marker the array holds 18, zero bytes included, so the size has to be passed.
        page = page.left(2) + QByteArray("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x01\x01\x2C\x00\x96\x00\x00", 18) +
               page.mid(app0);
        fixtures::WriteFile(dir.filePath(QStringLiteral("a.jpg")), page);
        fixtures::WriteFile(dir.filePath(QStringLiteral("TOC.txt")), QStringLiteral("Oldalt\ta.jpg\tr%1\n").arg(turn).toUtf8());
        const QString atlasDir = dir.filePath(QStringLiteral("atlas"));
        QCOMPARE(Pack({QStringLiteral("build"), dir.filePath(QStringLiteral("TOC.txt")), atlasDir}).exitCode, 0);
        const QString extractDir = dir.filePath(QStringLiteral("extracted"));
        QCOMPARE(Pack({QStringLiteral("extract"), atlasDir, extractDir}).exitCode, 0);
        const QByteArray stored = fixtures::ReadFile(QDir(extractDir).filePath(QStringLiteral("page-0001.jpg")));
        // The search is confined to the first 64 bytes, where the header has to be, so that a
        // chance match further on cannot be taken for it.
        const qsizetype jfif = stored.left(64).indexOf(QByteArray("JFIF\0", 5));
        QVERIFY(jfif > 0);
        // After the five bytes of the name come two for the version. The unit is therefore at + 7,
        // the horizontal density at + 8 and the vertical at + 10, both with the high byte first.
        // The unit must still be dots per inch or the numbers would mean something else.
        QCOMPARE(int(uchar(stored[jfif + 7])), 1);
        QCOMPARE(int(qFromBigEndian<quint16>(stored.constData() + jfif + 8)), dpiX);
        QCOMPARE(int(qFromBigEndian<quint16>(stored.constData() + jfif + 10)), dpiY);
    }

    // Whether anything is lost depends on the size alone. 64 and 48 are multiples of 16, while 100
    // = 6 * 16 + 4 and 60 = 3 * 16 + 12.
    void buildTurnsAPageLosslessly_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("turn");
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QString>("dropped"); // what the build's note says it dropped; empty for nothing
        // Blocks of 16 x 16 (4:2:0): 64 x 48 turns whole.
        QTest::newRow("r90, whole blocks") << QSize(64, 48) << 90 << QSize(48, 64) << "";
        QTest::newRow("r180, whole blocks") << QSize(64, 48) << 180 << QSize(64, 48) << "";
        QTest::newRow("r270, whole blocks") << QSize(64, 48) << 270 << QSize(48, 64) << "";
        // 100 x 60: 4 columns and 12 rows past the last whole blocks. A turn
        // drops the partial block it would bring to the top or the left.
        QTest::newRow("r90, partial blocks") << QSize(100, 60) << 90 << QSize(48, 100) << "its bottom 12 rows";
        // A half turn brings both the right and the bottom edge to the opposite side, so both
        // partial blocks go and 100 x 60 becomes 96 x 48.
        QTest::newRow("r180, partial blocks") << QSize(100, 60) << 180 << QSize(96, 48)
                                              << "its right 4 columns and bottom 12 rows";
        // This turn brings the right edge to the top, so the width falls from 100 to 96. The
        // bottom edge ends up on the right, where a partial block is allowed, and all 60 rows
        // stay.
        QTest::newRow("r270, partial blocks") << QSize(100, 60) << 270 << QSize(60, 96) << "its right 4 columns";
    }

    void buildTurnsAPageLosslessly()
    {
        QFETCH(QSize, size);
        QFETCH(int, turn);
        QFETCH(QSize, stored);
        QFETCH(QString, dropped);
        // jpegtran gives an independent answer to compare with. Where it is not installed the row
        // is skipped and does not count as failed.
        const QString jpegtran = QStandardPaths::findExecutable(QStringLiteral("jpegtran"));
        if (jpegtran.isEmpty())
            QSKIP("jpegtran (libjpeg-turbo-progs) is not installed");
        QTemporaryDir temp;
        const QDir dir(temp.path());
        const QByteArray original = fixtures::PatternJpeg(size.width(), size.height());
        fixtures::WriteFile(dir.filePath(QStringLiteral("a.jpg")), original);
        // The second page has the same bytes and no turn. It shows that the turn is applied to the
        // page it is given for and not to the whole build.
        fixtures::WriteFile(dir.filePath(QStringLiteral("TOC.txt")),
                            QStringLiteral("Oldalt\ta.jpg\t1:50000\tr%1\nÁllva\tb.jpg\n").arg(turn).toUtf8());
        fixtures::WriteFile(dir.filePath(QStringLiteral("b.jpg")), original);
        const QString atlasDir = dir.filePath(QStringLiteral("atlas"));
        Run run = Pack({QStringLiteral("build"), dir.filePath(QStringLiteral("TOC.txt")), atlasDir});
        QCOMPARE(run.exitCode, 0);
        if (dropped.isEmpty())
            QCOMPARE(run.err, QString());
        else
            QCOMPARE(run.err.trimmed(), QStringLiteral("kandrelo-pack: %1:1: a.jpg turned r%2: %3 dropped, a partial block "
                                                       "that cannot be turned losslessly")
                                            .arg(dir.filePath(QStringLiteral("TOC.txt")))
                                            .arg(turn)
                                            .arg(dropped));
        const QString extractDir = dir.filePath(QStringLiteral("extracted"));
        QCOMPARE(Pack({QStringLiteral("extract"), atlasDir, extractDir}).exitCode, 0);
        const QByteArray page = fixtures::ReadFile(QDir(extractDir).filePath(QStringLiteral("page-0001.jpg")));
        const QImage turned = jpeg::Decode(page);
        QCOMPARE(turned.size(), stored);

        // The same coefficients as jpegtran's lossless turn of the original: the same pixels.
        QProcess tran;
        // -trim makes jpegtran drop the partial blocks that cannot be turned. Without it such
        // blocks would stay at the edge unturned, and the sizes would not match.
        tran.start(jpegtran, {QStringLiteral("-rotate"), QString::number(turn), QStringLiteral("-trim"),
                              dir.filePath(QStringLiteral("a.jpg"))});
        QVERIFY(tran.waitForFinished(-1));
        QCOMPARE(tran.exitCode(), 0);
        QCOMPARE(turned, jpeg::Decode(tran.readAllStandardOutput()));
        // And near the original's decode turned: the inverse transform rounds
        // in its own order and the colours are upsampled from their new
        // neighbours, so pixels differ a little, on average by less than a step.
        // What was dropped lies at the left or the top of the whole page turned.
        const QImage whole = jpeg::Decode(original).transformed(QTransform().rotate(turn));
        // Takes the bottom right part of the turned picture, since the loss is at the left or the
        // top. For 100 x 60 turned by 90 the whole is 60 x 100 and the stored page 48 x 100, so
        // the copy starts at x = 12, y = 0.
        const QImage expected = whole.copy(QRect(QPoint(whole.width() - stored.width(), whole.height() - stored.height()), stored));
        qint64 difference = 0;
        for (int y = 0; y < stored.height(); ++y)
            for (int x = 0; x < stored.width(); ++x) {
                const QRgb a = turned.pixel(x, y), b = expected.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            }
        // The sum covers three channels, hence the division by 3. The limit of one step is far
        // below what a wrong direction or a shift by a block would give.
        const double mean = double(difference) / (3.0 * stored.width() * stored.height());
        QVERIFY2(mean < 1, qPrintable(QString::number(mean)));
        // The page without a turn stays as it was; the extracted TOC.txt names no turn,
        // so that a rebuild from it does not turn the page again.
        QCOMPARE(jpeg::Decode(fixtures::ReadFile(QDir(extractDir).filePath(QStringLiteral("page-0002.jpg")))),
                 jpeg::Decode(original));
        // The stored page is already turned. The scale on the same line shows that the other field
        // came through and just the turn is left out.
        const QByteArray toc = fixtures::ReadFile(QDir(extractDir).filePath(QStringLiteral("TOC.txt")));
        QVERIFY2(toc.contains("\nOldalt\tpage-0001.jpg\t1:50000\n"), toc.constData());
    }

    void extractLeavesOutWhatATocCannotHold_data()
    {
        QTest::addColumn<QStringList>("entries"); // "page;parent;title"
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("toc");
        QTest::addColumn<QStringList>("warnings");
        // Entry 1 has entry 3 as its parent, so the lines have to be put in tree order with A
        // first. Entry 2 is its own parent, entry 4 points to an entry that does not exist, and
        // entry 5 hangs below the cycle. Page 2 belonged to entry 4 alone and so ends up with no
        // entry.
        QTest::newRow("late parent, cycle, missing parent")
            << QStringList{"1;3;B", "0;2;Önmaga", "0;0;A", "2;9;Árva", "0;2;Alatta"} << 2
            << QStringList{"A", "\tB\tpage-0001.jpg"}
            << QStringList{"entry 2 “Önmaga” never reaches the top level (its parents run in a cycle: 2 → 2)",
                           "entry 4 “Árva” never reaches the top level (its parent 9 is not an entry)",
                           "entry 5 “Alatta” never reaches the top level (it lies below a cycle of parents: 2 → 2)",
                           "page 2 is shown by no entry"};
        // Entry 3 has a good title but lies below entry 2, which is left out, and it goes with its
        // parent without a warning of its own. Page 1 was shown by entries 2, 3 and 4, all of them
        // gone, so it is reported as well.
        QTest::newRow("titles that cannot stand on a line")
            << QStringList{"0;0;Fő", "1;1;Tab\there", "1;2;Alatta", "1;1;#címke", "0;1;", "2;1;Jó"} << 2
            << QStringList{"Fő", "\tJó\tpage-0002.jpg"}
            << QStringList{"entry 2 “Tab\there”: the title holds a tab", "entry 4 “#címke”: the title starts with '#'",
                           "entry 5 “”: the title is empty", "page 1 is shown by no entry"};
        // The title is still worth keeping, so the entry loses its page and becomes a heading
        // instead of being dropped.
        QTest::newRow("page outside the archive stands as a heading")
            << QStringList{"5;0;Messze", "1;0;Közel"} << 1 << QStringList{"Messze", "Közel\tpage-0001.jpg"}
            << QStringList{"entry 1 “Messze”: its page 5 was not written out"};
    }
    void extractLeavesOutWhatATocCannotHold()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, pages);
        QFETCH(QStringList, toc);
        QFETCH(QStringList, warnings);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        std::vector<QByteArray> jpegs;
        // The widths differ by one pixel for each page, which makes the files different from each
        // other.
        for (int p = 0; p < pages; ++p)
            jpegs.push_back(fixtures::PatternJpeg(20 + p, 20));
        fixtures::WriteAtlas(dir.filePath(QStringLiteral("atlas")), ParseEntries(entries), jpegs);

        Run run = Pack({QStringLiteral("extract"), dir.filePath(QStringLiteral("atlas")), dir.filePath(QStringLiteral("out"))});
        // What is left out is reported and does not make the run fail. The number and order of the
        // warnings must match exactly, so an extra one is an error too.
        QCOMPARE(run.exitCode, 0);
        const QStringList said = Lines(run.err);
        QCOMPARE(said.size(), warnings.size());
        for (int i = 0; i < said.size(); ++i)
            QVERIFY2(said[i].contains(warnings[i]), qPrintable(said[i]));

        const QString tocPath = dir.filePath(QStringLiteral("out/TOC.txt"));
        QStringList lines = QString::fromUtf8(fixtures::ReadFile(tocPath)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The comment lines are removed here since they name the temporary folder. What is left
        // are the entries, with their tabs.
        lines.removeIf([](const QString& line) { return line.startsWith(QLatin1Char('#')); });
        QCOMPARE(lines, toc);
        // Extracted text has to be text that build accepts without a word. This shows that enough
        // was left out for the result to be used again.
        run = Pack({QStringLiteral("build"), tocPath, dir.filePath(QStringLiteral("rebuilt"))});
        QCOMPARE(run.err, QString());
    }

    // An empty array means that the file is not written at all. These faults leave no way to find
    // the pages, unlike the damage inside single pages that check lists.
    void extractRefusesAnAtlasItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("catalogue");
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("fragment");
        const QByteArray catalogue = CatalogueBytes(SoundRecords());
        const QByteArray archive = ArchiveBytes(SoundPages());
        QTest::newRow("no atlas") << QByteArray() << QByteArray() << "Kandrelo.LBR: cannot be opened";
        QTest::newRow("catalogue cut short") << catalogue.chopped(1) << archive << "is cut short";
        QTest::newRow("archive missing") << catalogue << QByteArray() << "Kandrelo.DAT: cannot be opened";
        // The index is the last part of the archive, so taking off a single byte already cuts it
        // short.
        QTest::newRow("index cut short") << catalogue << archive.chopped(1) << "is cut short";
    }
    void extractRefusesAnAtlasItCannotRead()
    {
        QFETCH(QByteArray, catalogue);
        QFETCH(QByteArray, archive);
        QFETCH(QString, fragment);
        QTemporaryDir temp;
        if (!catalogue.isEmpty())
            fixtures::WriteFile(temp.filePath(kCatalogueName), catalogue);
        if (!archive.isEmpty())
            fixtures::WriteFile(temp.filePath(kArchiveName), archive);
        const Run run = Pack({QStringLiteral("extract"), temp.path(), temp.filePath(QStringLiteral("out"))});
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = Lines(run.err);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(fragment), qPrintable(lines[0]));
        // The output folder is made once the catalogue and the index have been read. A failure
        // before that must leave no empty folder behind.
        QVERIFY(!QFileInfo::exists(temp.filePath(QStringLiteral("out"))));
    }

    // A row has either raw bytes with one number changed or an atlas put together from changed
    // records and pages. An empty archive column stands for a missing file.
    void checkListsEveryProblem_data()
    {
        QTest::addColumn<QByteArray>("catalogue");
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QStringList>("problems"); // in the order check lists them

        const std::vector<CatalogueRecord> records = SoundRecords();
        const std::vector<AtlasPage> pages = SoundPages();
        const QByteArray catalogue = CatalogueBytes(records);
        const QByteArray archive = ArchiveBytes(pages);
        // The records are taken by value, so the change is made to a copy and the next row starts
        // from the sound ones again.
        auto withRecords = [](std::vector<CatalogueRecord> changed, auto change) {
            change(changed);
            return CatalogueBytes(changed);
        };
        // Rebuilds the archive after the change, so offsets and sizes in the index fit the new
        // contents. The fault is then in the page itself and not in where it lies.
        auto withPages = [&pages](auto change) {
            std::vector<AtlasPage> changed = pages;
            change(changed);
            return ArchiveBytes(changed);
        };
        // Alters one number of an index pair and leaves the contents untouched, the opposite of
        // withPages. Field 0 is the offset and field 1, four bytes further, the size. The page
        // count of 3 is that of SoundPages().
        auto patched = [&archive](int p, bool quick, int field, int32_t value) {
            QByteArray bytes = archive;
            PatchInt32(bytes, PairPos(bytes, p, quick, 3) + 4 * field, value);
            return bytes;
        };

        QTest::newRow("sound atlas") << catalogue << archive << QStringList{};
        // The last two bytes belong to the title of entry 3, so the message has to name that
        // title.
        QTest::newRow("catalogue cut short") << catalogue.chopped(2) << archive
                                             << QStringList{"Kandrelo.LBR: entry 3 title at byte"};
        QTest::newRow("empty catalogue") << Int32(0) << archive << QStringList{"holds no entry (entry count 0)"};
        QTest::newRow("catalogue of no bytes") << QByteArray() << archive
                                               << QStringList{"holds no entry (entry count 0)"};
        // Only the count is raised and the entries stay the same three. The limit must be checked
        // before anything is read on the strength of that count.
        QTest::newRow("more entries than the limit")
            << Int32(kMaxEntries + 1) + catalogue.mid(4) << archive << QStringList{"entry count 10001 is above 10000"};
        // Byte 22 is where the second entry starts: 4 bytes for the count, then 12 for the numbers
        // of the first entry and 6 for its title.
        QTest::newRow("title over 1000 bytes")
            << withRecords(records, [](auto& r) { r[1].title = QByteArray(1001, 'x'); }) << archive
            << QStringList{"entry 2 at byte 22: title length 1001 is outside 0..1000"};
        QByteArray farIndex = archive;
        // An offset equal to the file size points just past the last byte, the smallest value that
        // leaves no room for an index.
        PatchInt32(farIndex, 0, int32_t(archive.size()));
        QTest::newRow("index offset outside the file")
            << catalogue << farIndex << QStringList{"Kandrelo.DAT: index offset"};
        QByteArray manyPages = archive;
        // The page count is the first number of the index, at the place that the first four bytes
        // of the archive give.
        PatchInt32(manyPages, qFromLittleEndian<int32_t>(archive.constData()), kMaxPages + 1);
        QTest::newRow("more pages than the limit") << catalogue << manyPages << QStringList{"page count 10001"};
        QTest::newRow("page offset outside the file")
            << catalogue << patched(2, false, 0, int32_t(archive.size()))
            << QStringList{"Kandrelo.DAT: page 2 lies outside the file"};
        // The offset is sound and the size is that of the whole file, so the sum goes past the
        // end. Testing the offset alone would not find this.
        QTest::newRow("page running past the end")
            << catalogue << patched(3, false, 1, int32_t(archive.size())) << QStringList{"page 3 lies outside the file"};
        QTest::newRow("negative page size") << catalogue << patched(1, false, 1, -1)
                                            << QStringList{"page 1 lies outside the file"};
        QTest::newRow("quick-view picture outside the file")
            << catalogue << patched(2, true, 0, -8) << QStringList{"quick-view picture of page 2 lies outside the file"};
        QTest::newRow("page that does not decode")
            << catalogue << withPages([](auto& p) { p[1].jpeg = QByteArray("no JPEG at all"); })
            << QStringList{"page 2 does not decode: JPEG error #"};
        // The start of the page is intact and half of the stream is missing. It is reported as an
        // early end and not as a general decoding error.
        QTest::newRow("page that ends early")
            << catalogue << withPages([](auto& p) { p[1].jpeg.chop(p[1].jpeg.size() / 2); })
            << QStringList{"page 2 does not decode: JPEG stream ends early"};
        QTest::newRow("empty page") << catalogue << withPages([](auto& p) { p[0].jpeg.clear(); })
                                    << QStringList{"page 1 does not decode"};
        // The picture starts with a valid SOI marker, so a look at its first two bytes would pass
        // it. The length of 9 is given because the literal is raw bytes.
        QTest::newRow("quick-view picture that does not decode")
            << catalogue << withPages([](auto& p) { p[2].quick = QByteArray("\xFF\xD8 broken", 9); })
            << QStringList{"quick-view picture of page 3 does not decode"};
        // Damage libjpeg decodes on from is named with the entries that show the page.
        QTest::newRow("damaged page")
            << catalogue << withPages([](auto& p) { p[1].jpeg = fixtures::ZeroedInside(p[1].jpeg); })
            << QStringList{"Kandrelo.DAT: page 2 of entry 2 “Győr” is damaged: Corrupt JPEG data: "};
        // Entry 3 is moved to page 2, so both titles have to be named. Page 3 is then shown by no
        // entry, which check does not count as a problem.
        QTest::newRow("damaged page of two entries")
            << withRecords(records, [](auto& r) { r[2].page = 2; })
            << withPages([](auto& p) { p[1].jpeg = fixtures::ZeroedInside(p[1].jpeg); })
            << QStringList{"page 2 of entries 2 “Győr”, 3 “Pécs” is damaged: Corrupt JPEG data: "};
        // Entry 2 is moved to page 1, which leaves nobody to name for page 2. The page is still
        // examined and reported.
        QTest::newRow("damaged page of no entry")
            << withRecords(records, [](auto& r) { r[1].page = 1; })
            << withPages([](auto& p) { p[1].jpeg = fixtures::ZeroedInside(p[1].jpeg); })
            << QStringList{"page 2 of no entry is damaged: Corrupt JPEG data: "};
        QTest::newRow("damaged quick-view picture")
            << catalogue << withPages([](auto& p) { p[2].quick = fixtures::ZeroedInside(p[2].quick); })
            << QStringList{"Kandrelo.DAT: the quick-view picture of page 3 of entry 3 “Pécs” is damaged: Corrupt JPEG data: "};
        // The bytes are no picture either, but the size is the one problem reported for it.
        QTest::newRow("quick-view picture over 100000 bytes")
            << catalogue << withPages([](auto& p) { p[0].quick = QByteArray(kMaxQuickSize + 1, 'q'); })
            << QStringList{"quick-view picture of page 1 is 100001 bytes"};
        // One page number is above the three pages of the archive and the other below zero. 0
        // itself would be a heading.
        QTest::newRow("entry pages outside 1..N")
            << withRecords(records, [](auto& r) { r[1].page = 4; r[2].page = -1; }) << archive
            << QStringList{"entry 2 “Győr”: page 4 is outside the archive's pages 1..3",
                           "entry 3 “Pécs”: page -1 is outside"};
        // Entries 2 and 3 are each other's parents. Each is reported with the cycle written from
        // its own side, so both messages can be understood alone.
        QTest::newRow("entries in a cycle")
            << withRecords(records, [](auto& r) { r[1].parent = 3; r[2].parent = 2; }) << archive
            << QStringList{"entry 2 “Győr” never reaches the top level: its parents run in a cycle: 2 → 3 → 2",
                           "entry 3 “Pécs” never reaches the top level: its parents run in a cycle: 3 → 2 → 3"};
        // Entry 2 has the bad parent itself, while entry 3 is merely below it. The second message
        // leads back to entry 2, where the repair has to be made.
        QTest::newRow("missing parent and an entry below it")
            << withRecords(records, [](auto& r) { r[1].parent = 7; r[2].parent = 2; }) << archive
            << QStringList{"entry 2 “Győr” never reaches the top level: its parent 7 is not an entry",
                           "entry 3 “Pécs” never reaches the top level: it lies below entry 2, whose parent 7"};
        // The order is the point of this row: faults in the archive's pages come first, then page
        // numbers of entries, then parents. Entry 1 is its own parent, and with it entries 2 and 3
        // cannot reach the top either.
        QTest::newRow("several problems at once")
            << withRecords(records, [](auto& r) { r[0].parent = 1; r[2].page = 9; })
            << withPages([](auto& p) { p[1].jpeg = QByteArray("nope"); })
            << QStringList{"page 2 does not decode", "entry 3 “Pécs”: page 9", "entry 1 “Térkép” never reaches",
                           "entry 2 “Győr” never reaches", "entry 3 “Pécs” never reaches"};
        QTest::newRow("archive missing") << catalogue << QByteArray() << QStringList{"Kandrelo.DAT: cannot be opened"};
    }
    // build rewrites baseline pages for the band decode without changing a
    // pixel and with their markers; extract gives back what is stored; check
    // names the pages decoded in parallel; --as-is stores the files themselves.
    void buildRewritesPagesForBands()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        // The picture sizes are no multiples of 16 except where noted by chance, so partial blocks
        // at the edges are covered. The last page has 12 rows, which fit into one row of MCUs and
        // leave nothing to divide.
        const std::vector<std::pair<PageKind, QSize>> kinds = {
            {PageKind::Colour, QSize(203, 157)}, {PageKind::Grey, QSize(130, 90)}, {PageKind::Cmyk, QSize(77, 61)},
            {PageKind::Progressive, QSize(90, 70)}, {PageKind::Colour, QSize(300, 12)}};
        QByteArray toc = "Lapok\n";
        std::vector<QByteArray> originals;
        for (size_t i = 0; i < kinds.size(); ++i) {
            originals.push_back(ForeignPage(kinds[i].first, kinds[i].second.width(), kinds[i].second.height()));
            const QString name = QStringLiteral("p%1.jpg").arg(i + 1);
            fixtures::WriteFile(dir.filePath(name), originals.back());
            toc += "\t" + QByteArray::number(qulonglong(i + 1)) + ". lap\t" + name.toUtf8() + "\n";
        }
        fixtures::WriteFile(dir.filePath(QStringLiteral("TOC.txt")), toc);

        const QString atlasDir = dir.filePath(QStringLiteral("atlas"));
        Run run = Pack({QStringLiteral("build"), dir.filePath(QStringLiteral("TOC.txt")), atlasDir});
        // The CMYK page's Adobe stream names no density: the build says so, and only that.
        QCOMPARE(run.err, QStringLiteral("kandrelo-pack: %1:4: p3.jpg: the page has no density: its Adobe segment names no "
                                         "density, and it has no JFIF header or EXIF resolution; the viewer takes it for 300 dpi\n")
                              .arg(dir.filePath(QStringLiteral("TOC.txt"))));
        QCOMPARE(run.exitCode, 0);
        // The result is asked of check as well as of the extracted files, since the viewer's way
        // of decoding is not visible in the pixels.
        run = Pack({QStringLiteral("check"), atlasDir});
        QCOMPARE(run.exitCode, 0);
        // The progressive page stays as it is; the last one is a single row of MCUs.
        QVERIFY2(run.out.contains(QStringLiteral("decoded in parallel: pages 1-3")), qPrintable(run.out));
        const QString extractDir = dir.filePath(QStringLiteral("extracted"));
        QCOMPARE(Pack({QStringLiteral("extract"), atlasDir, extractDir}).exitCode, 0);
        for (size_t i = 0; i < kinds.size(); ++i) {
            const QByteArray stored = fixtures::ReadFile(QDir(extractDir).filePath(PageFileName(int(i) + 1)));
            // The pixels have to be equal without any tolerance. The rewrite works on the
            // coefficients, so there is no second quantisation to excuse a difference.
            QVERIFY(SamePixels(jpeg::Decode(stored), jpeg::Decode(originals[i])));
            if (kinds[i].first == PageKind::Progressive) {
                // A progressive page is passed through byte for byte, so the tests for markers and
                // restart intervals below do not apply to it.
                QCOMPARE(stored, originals[i]);
                continue;
            }
            QVERIFY(stored != originals[i]);
            QVERIFY(stored.contains("Exif\0\0kandrelo"));
            QVERIFY(stored.contains(QByteArray("\xFF\xE0\0\x0AJFXX\0\x13\0\0", 12)));
            // The header must be neither lost nor written twice, once by libjpeg and once as a
            // copied segment. Comparing the counts covers both, and it also holds for the CMYK
            // page, which has none.
            QCOMPARE(stored.count("JFIF"), originals[i].count("JFIF"));
            QVERIFY(stored.contains("ICC_PROFILE\0\1\1profile"));
            QVERIFY(stored.contains("\xFF\xFE\0\x09scanned"));
            QCOMPARE(fixtures::LibjpegDensity(stored), fixtures::LibjpegDensity(originals[i]));
            // The Adobe marker tells libjpeg the colour transform of the four components.
            QCOMPARE(stored.contains("Adobe"), kinds[i].first == PageKind::Cmyk);
            // FF DD is the marker that defines the restart interval. The originals are made
            // without one.
            QVERIFY(stored.contains("\xFF\xDD"));
            // A restart marker takes two bytes, and the bound grants one for each 16 rows. For 157
            // rows that is (157 + 15) / 16 = 10 markers, or 20 bytes. Everything else the rewrite
            // adds has to be won back by better Huffman tables.
            QVERIFY(stored.size() <= originals[i].size() + 2 * ((kinds[i].second.height() + 15) / 16));
        }

        const QString asIsDir = dir.filePath(QStringLiteral("as-is"));
        // The control for all of the above: the same input with --as-is must give back the
        // original bytes and no page that is decoded in parallel.
        QCOMPARE(Pack({QStringLiteral("build"), QStringLiteral("--as-is"), dir.filePath(QStringLiteral("TOC.txt")), asIsDir}).exitCode, 0);
        run = Pack({QStringLiteral("check"), asIsDir});
        QVERIFY2(run.out.contains(QStringLiteral("decoded in parallel: no page")), qPrintable(run.out));
        const QString asIsExtract = dir.filePath(QStringLiteral("as-is-extracted"));
        QCOMPARE(Pack({QStringLiteral("extract"), asIsDir, asIsExtract}).exitCode, 0);
        for (size_t i = 0; i < kinds.size(); ++i)
            QCOMPARE(fixtures::ReadFile(QDir(asIsExtract).filePath(PageFileName(int(i) + 1))), originals[i]);

        // Pages over the viewer's share of its cache without markers are named: it opens them whole.
        QVERIFY(atlas::CheckAtlas(asIsDir).openedWhole.isEmpty());
        // Lowers the size from which pages count as too large to open whole, so that these small
        // pages are affected. The guard sets it back even when one of the comparisons returns
        // early, as later tests share the setting.
        PageRows::SetHeldFrom(1);
        const auto restore = qScopeGuard([] { PageRows::SetHeldFrom(0); });
        // Pages 1 to 3 now have restart markers and are not listed. The progressive page 4 and the
        // single-row page 5 could not be given usable ones.
        QCOMPARE(atlas::CheckAtlas(atlasDir).openedWhole, (QList<int>{4, 5}));
        const atlas::CheckResult asIs = atlas::CheckAtlas(asIsDir);
        QCOMPARE(asIs.openedWhole, (QList<int>{1, 2, 3, 4, 5}));
        QVERIFY2(asIs.summary.endsWith(QStringLiteral("so opened whole (kandrelo-pack optimize adds them to baseline "
                                                      "pages): all pages")),
                 qPrintable(asIs.summary));
    }

    // optimize brings an atlas made byte for byte to what build writes now;
    // the catalogue and the quick-view pictures stay byte for byte.
    void optimizeRewritesAnExistingAtlas()
    {
        QTemporaryDir temp;
        const QByteArray colour = ForeignPage(PageKind::Colour, 203, 157);
        const QByteArray progressive = ForeignPage(PageKind::Progressive, 90, 70);
        const QByteArray grey = ForeignPage(PageKind::Grey, 130, 90);
        // Page 3 is not a JPEG at all. It stands between good pages to show that one bad page does
        // not stop the work on those after it.
        const std::vector<QByteArray> originals = {colour, progressive, QByteArray("broken"), grey};
        std::vector<AtlasPage> pages;
        // The quick-view picture is made from the grey page for all four, because a broken page
        // could not be decoded to make its own.
        for (const QByteArray& page : originals)
            pages.push_back({page, MakeQuickPicture(jpeg::Decode(grey))});
        WriteAtlas(temp.path(), SoundRecords(), pages);
        const QByteArray catalogue = fixtures::ReadFile(temp.filePath(kCatalogueName));
        // The state before the change is taken out into files first, since optimize replaces the
        // archive in place.
        const QString before = temp.filePath(QStringLiteral("before"));
        QCOMPARE(Pack({QStringLiteral("extract"), temp.path(), before}).exitCode, 0);

        const Run run = Pack({QStringLiteral("optimize"), temp.path()});
        QCOMPARE(run.exitCode, 0);
        // The colour and the grey page are rewritten. The progressive page and the broken one are
        // counted among the 4 but not among the 2.
        QVERIFY2(run.out.contains(QStringLiteral("4 pages, 2 of them rewritten")), qPrintable(run.out));
        QVERIFY2(run.err.contains(QStringLiteral("page 3: kept as it is: it does not decode")), qPrintable(run.err));
        QCOMPARE(fixtures::ReadFile(temp.filePath(kCatalogueName)), catalogue);
        // The three names are the two atlas files and the folder extracted before. A working
        // folder or a kept copy would make a fourth.
        QCOMPARE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
        const QString after = temp.filePath(QStringLiteral("after"));
        QCOMPARE(Pack({QStringLiteral("extract"), temp.path(), after}).exitCode, 0);
        for (int p = 1; p <= 4; ++p) {
            QCOMPARE(fixtures::ReadFile(QDir(after).filePath(QuickFileName(p))),
                     fixtures::ReadFile(QDir(before).filePath(QuickFileName(p))));
            const QByteArray stored = fixtures::ReadFile(QDir(after).filePath(PageFileName(p)));
            if (p == 2 || p == 3) {
                QCOMPARE(stored, originals[size_t(p - 1)]);
                continue;
            }
            // That the page changed would not be enough. It has to meet the condition for being
            // decoded in bands, and its pixels must not have changed.
            QVERIFY(DecodesInBands(reinterpret_cast<const uchar*>(stored.constData()), stored.size()));
            QVERIFY(SamePixels(jpeg::Decode(stored), jpeg::Decode(originals[size_t(p - 1)])));
        }
        QCOMPARE(fixtures::ReadFile(QDir(after).filePath(QStringLiteral("TOC.txt"))).split('\n').mid(2),
                 fixtures::ReadFile(QDir(before).filePath(QStringLiteral("TOC.txt"))).split('\n').mid(2));
    }

    // A failure while the new archive is made in the working folder, or while
    // it is put over the atlas's own, leaves the old atlas byte for byte and
    // nothing else behind; a success replaces the archive and leaves the
    // catalogue file itself alone.
    void optimizeFailureLeavesTheOldAtlas_data()
    {
        // The same two file names occur in the working folder and in the atlas, so a second column
        // has to say which of the two places is to fail.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("inTheAtlas");
        QTest::newRow("new archive in the working folder") << QString(kArchiveName) << false;
        QTest::newRow("new catalogue in the working folder") << QString(kCatalogueName) << false;
        QTest::newRow("new archive over the atlas's") << QString(kArchiveName) << true;
    }
    void optimizeFailureLeavesTheOldAtlas()
    {
        QFETCH(QString, name);
        QFETCH(bool, inTheAtlas);
        QTemporaryDir temp;
        std::vector<AtlasPage> pages;
        for (const QSize size : {QSize(60, 40), QSize(300, 200), QSize(50, 70)}) {
            const QByteArray page = ForeignPage(PageKind::Colour, size.width(), size.height());
            pages.push_back({page, MakeQuickPicture(jpeg::Decode(page))});
        }
        // The atlas is written from ForeignPage() streams, which have no restart markers, so
        // optimize has something to rewrite in each of them.
        WriteAtlas(temp.path(), SoundRecords(), pages);
        const QByteArray catalogue = fixtures::ReadFile(temp.filePath(kCatalogueName));
        const QByteArray archive = fixtures::ReadFile(temp.filePath(kArchiveName));
        // The hook below compares folders as absolute paths. Both sides have to be in that form,
        // or the same folder could be taken for two.
        const QString atlas = QFileInfo(temp.path()).absoluteFilePath();
        int failed = 0;
        // The hook is asked at the steps of putting a file in place, and returning true makes that
        // step fail. It is set for the whole process, so OptimizeAtlas() is called here directly
        // and not through the program.
        SetReplaceFaultForTest([&](ReplaceStep, const QString& target) {
            const QFileInfo file(target);
            // The name must match and the file must lie in the atlas folder exactly when the row
            // asks for that. With inTheAtlas false a target in the atlas itself is let through.
            const bool hit = file.fileName() == name && (file.absolutePath() == atlas) == inTheAtlas;
            failed += hit ? 1 : 0;
            return hit;
        });
        QVERIFY_THROWS_EXCEPTION(KandreloError, OptimizeAtlas(temp.path()));
        // The hook has to go before the second call below, which is expected to succeed. It also
        // refers to local variables and may not outlive them.
        SetReplaceFaultForTest({});
        // Exactly one hit shows that the step was reached and that the error came from it. Without
        // this an unrelated exception would pass as the failure wanted, and a retry would go
        // unseen.
        QCOMPARE(failed, 1);
        QCOMPARE(fixtures::ReadFile(temp.filePath(kCatalogueName)), catalogue);
        QCOMPARE(fixtures::ReadFile(temp.filePath(kArchiveName)), archive);
        QCOMPARE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
        // Without the failure the same call succeeds, and only the archive is a new file.
        const auto inode = [&](const QString& file) {
            struct stat info{};
            return ::stat(QFile::encodeName(temp.filePath(file)).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
        };
        const quint64 catalogueFile = inode(kCatalogueName);
        const quint64 archiveFile = inode(kArchiveName);
        // All three pages are baseline colour pages without markers and more than one row of MCUs,
        // so all three are rewritten.
        QCOMPARE(OptimizeAtlas(temp.path()).rewritten, 3);
        QCOMPARE(inode(kCatalogueName), catalogueFile);
        QVERIFY(inode(kArchiveName) != archiveFile);
        QCOMPARE(fixtures::ReadFile(temp.filePath(kCatalogueName)), catalogue);
        QCOMPARE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    }

    // What a replacement killed in the middle left behind is settled by the
    // next one: the old atlas comes back whole, or a copy that cannot be
    // judged is named and kept.
    void settlesAnInterruptedReplacement_data()
    {
        // The two columns describe the hidden copy kept for each file. A link means that the copy
        // and the file in place are one and the same, so nothing was replaced yet; "old" means
        // that new bytes are in place and the old ones are in the copy; an empty string means that
        // there is no copy.
        QTest::addColumn<QString>("archiveKept");   // "", "link" (not replaced yet) or "old" (replaced)
        QTest::addColumn<QString>("catalogueKept");
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<bool>("oldAtlasBack");
        QTest::addColumn<QStringList>("lines");
        const qint64 gone = 999999999; // above any pid_max
        QTest::newRow("killed before replacing") << "link" << "link" << gone << false << QStringList();
        // A new archive beside an old catalogue is no atlas. The archive's copy is put back, and
        // the catalogue needs nothing, as the link shows that it is still the old one.
        QTest::newRow("killed half way") << "old" << "link" << gone << true << QStringList{"Kandrelo.DAT: put back"};
        QTest::newRow("killed before letting go")
            << "old" << "old" << gone << true << QStringList{"Kandrelo.DAT: put back", "Kandrelo.LBR: put back"};
        // The copy of the archive is already gone, so the old pair cannot be made whole again. The
        // copy left over is named for the user to decide and is not deleted.
        QTest::newRow("killed while letting go") << "" << "old" << gone << false << QStringList{"remove it once"};
        // The process number in the copy's name is that of this test, which is alive. A
        // replacement still in progress must not be touched, so nothing is said and nothing moved.
        QTest::newRow("still running") << "old" << "old" << qint64(::getpid()) << false << QStringList();
    }
    void settlesAnInterruptedReplacement()
    {
        QFETCH(QString, archiveKept);
        QFETCH(QString, catalogueKept);
        QFETCH(qint64, pid);
        QFETCH(bool, oldAtlasBack);
        QFETCH(QStringList, lines);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        const QByteArray oldBytes[] = {"old archive", "old catalogue"};
        const QByteArray newBytes[] = {"new archive", "new catalogue"};
        const QString names[] = {kArchiveName, kCatalogueName};
        const QString kept[] = {archiveKept, catalogueKept};
        QStringList hidden;
        for (int i = 0; i < 2; ++i) {
            const QString target = dir.filePath(names[i]);
            // The hidden name is made of a dot, the file's name, the process number, a counter and
            // the ending, for example .Kandrelo.DAT.999999999-0.old. The number in it is how a
            // dead replacement is told from a running one.
            const QString old = dir.filePath(QStringLiteral(".%1.%2-0.old").arg(names[i]).arg(pid));
            // The file in place has the old bytes when its copy is a link and the new ones
            // otherwise, which is also what happens for the file without a copy.
            fixtures::WriteFile(target, kept[i] == QLatin1String("link") ? oldBytes[i] : newBytes[i]);
            // A hard link and not a second file with the same bytes, because it is the shared
            // inode that says the file was not replaced.
            if (kept[i] == QLatin1String("link"))
                QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(old).constData()), 0);
            else if (kept[i] == QLatin1String("old"))
                fixtures::WriteFile(old, oldBytes[i]);
            if (!kept[i].isEmpty())
                hidden << old;
        }

        const QStringList said = SettleInterruptedReplace(temp.path());
        QCOMPARE(said.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(said[i].contains(lines[i]), qPrintable(said[i]));
        for (int i = 0; i < 2; ++i) {
            const QByteArray now = fixtures::ReadFile(dir.filePath(names[i]));
            // The old bytes are expected when the old atlas was put back, or when the file had not
            // been replaced in the first place. In the other cases the new file stays.
            if (oldAtlasBack || kept[i] == QLatin1String("link"))
                QCOMPARE(now, oldBytes[i]);
            else
                QCOMPARE(now, newBytes[i]);
        }
        // The copies survive in two cases, when one is named for the user and when its process
        // still runs. In all others they must be gone, whether put back or dropped as no longer
        // needed.
        const bool named = lines.size() == 1 && lines[0] == QLatin1String("remove it once");
        const bool untouched = pid == ::getpid();
        for (const QString& old : hidden)
            QCOMPARE(QFileInfo::exists(old), named || untouched);
    }

    // Building a large page holds its DCT coefficients and its streams, never
    // a bitmap of the whole page: 24 megapixels at 4:2:0 are 72 MiB of
    // coefficients and 96 MiB as a bitmap. The baseline is the same build of a
    // small page, which loads the same program and libraries. The bound lies
    // below the bitmap, so that a bitmap of the page fails it whenever it is
    // made, even with the coefficients let go.
    void buildHoldsNoBitmapOfThePage()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("a sanitizer's allocator keeps freed memory: its resident sizes say nothing here");
#endif
        QTemporaryDir temp;
        const QDir dir(temp.path());
        // Slow gradients compress to a small file, so the streams held in memory add little to
        // what is measured. The largest values are 3999 / 32 = 124, 5999 / 32 = 187 and 9998 / 64
        // = 156, all within a byte.
        const auto smoothPage = [](int width, int height) {
            fixtures::LibjpegWriter writer(width, height, 3, JCS_RGB);
            std::vector<uchar> row(size_t(width) * 3);
            return writer.Finish([&](int y) {
                for (int x = 0; x < width; ++x) {
                    row[size_t(x) * 3] = uchar(x / 32);
                    row[size_t(x) * 3 + 1] = uchar(y / 32);
                    row[size_t(x) * 3 + 2] = uchar((x + y) / 64);
                }
                return row.data();
            });
        };
        fixtures::WriteFile(dir.filePath(QStringLiteral("small.jpg")), smoothPage(64, 64));
        fixtures::WriteFile(dir.filePath(QStringLiteral("large.jpg")), smoothPage(4000, 6000));
        fixtures::WriteFile(dir.filePath(QStringLiteral("small.txt")), "Kicsi\tsmall.jpg\n");
        fixtures::WriteFile(dir.filePath(QStringLiteral("large.txt")), "Nagy\tlarge.jpg\n");
        // One name stands for both the table of contents and the output folder. --quiet keeps the
        // progress line out of both runs.
        const auto build = [&](const char* name) {
            return PackPeakKiB({QStringLiteral("build"), QStringLiteral("--quiet"),
                                dir.filePath(QLatin1String(name) + QStringLiteral(".txt")),
                                dir.filePath(QLatin1String(name))});
        };
        const long baseline = build("small");
        const long peak = build("large");
        // PackPeakKiB() returns -1 for a run that failed. Without these two checks a failed large
        // build would look like a very small one and pass the bound.
        QVERIFY(baseline > 0);
        QVERIFY(peak > 0);
        // This is 70312 KiB. With 16 MiB added for streams and working memory the bound is 86696
        // KiB, and a bitmap of four bytes a pixel would take 93750, so it cannot hide below the
        // bound.
        constexpr long coefficientsKiB = 4000L * 6000 * 3 / 1024; // 2 bytes each, 1.5 a pixel
        constexpr long boundKiB = coefficientsKiB + 16 * 1024;
        static_assert(boundKiB < 4000L * 6000 * 4 / 1024, "a bitmap of the page passes the bound");
        QVERIFY2(peak - baseline < boundKiB,
                 qPrintable(QStringLiteral("%1 KiB above the small page's %2 KiB").arg(peak - baseline).arg(baseline)));
        // A build that kept the page as it was would also use little memory. This makes sure that
        // the rewrite, and with it the costly path, was really taken.
        const QString checked = Pack({QStringLiteral("check"), dir.filePath(QStringLiteral("large"))}).out;
        QVERIFY2(checked.contains(QStringLiteral("decoded in parallel: all pages")), qPrintable(checked));
    }

    // The check of a rewrite compares a hash of every row of the original's
    // whole decode with those of the rewrite's decode in bands of 16
    // intervals: the same answer as jpeg::SameDecode, whatever the bands.
    // The second page has a restart marker at every row of MCUs (16 rows)
    // unless said: its 700 rows are 44 intervals, three bands.
    void rowHashesTellTheSameDecode_data()
    {
        // The second page is named by what sets it apart, and rowHashesTellTheSameDecode() builds
        // it from that name. Names that begin with "row " give the number of the row to change.
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("same");
        QTest::newRow("the same coefficients, other Huffman tables") << "optimized" << 3 << true;
        QTest::newRow("the same, one thread: decoded whole") << "optimized" << 1 << true;
        QTest::newRow("the same, more threads than bands") << "optimized" << 8 << true;
        // A stream without markers cannot be split, and the same answer is expected for it from a
        // whole decode.
        QTest::newRow("the same stream, no markers") << "same" << 3 << true;
        QTest::newRow("markers every second row of MCUs") << "restart 2" << 3 << true;
        QTest::newRow("one pixel changed in the first row") << "row 0" << 3 << false;
        // A band has 16 intervals of 16 rows, so rows 0 to 255 form the first one and row 256
        // starts the second. A row lost or counted twice where two bands meet would show in these
        // two rows.
        QTest::newRow("one pixel changed at the end of the first band") << "row 255" << 3 << false;
        QTest::newRow("one pixel changed at the start of the second band") << "row 256" << 3 << false;
        QTest::newRow("one pixel changed in the last row") << "row 699" << 3 << false;
        QTest::newRow("one row shorter") << "shorter" << 3 << false;
        QTest::newRow("one row taller") << "taller" << 3 << false;
        QTest::newRow("another quality") << "quality" << 3 << false;
        QTest::newRow("grey") << "grey" << 3 << false;
        QTest::newRow("the second cut short") << "cut" << 3 << false;
        // Every row can be decoded here and would hash alike. The stream still counts as
        // different, because an incomplete file may not pass as a faithful copy.
        QTest::newRow("the second without its end marker") << "unended" << 3 << false;
        QTest::newRow("the first cut short") << "first cut" << 3 << false;
        QTest::newRow("the first without its end marker") << "first unended" << 3 << false;
        QTest::newRow("no stream") << "garbage" << 3 << false;
    }
    void rowHashesTellTheSameDecode()
    {
        QFETCH(QString, second);
        QFETCH(int, threads);
        QFETCH(bool, same);
        constexpr int kWidth = 77;
        constexpr int kHeight = 700;
        // The first page is what a build starts from, with standard Huffman tables and no markers.
        // The second is what a rewrite gives, with optimised tables and a marker after each row of
        // MCUs.
        QByteArray one = TallPage(kWidth, kHeight, 3, 90, false);
        QByteArray two = TallPage(kWidth, kHeight, 3, 90, true, -1, 1);
        if (second == "same")
            two = one;
        else if (second == "restart 2")
            two = TallPage(kWidth, kHeight, 3, 90, true, -1, 2);
        else if (second.startsWith(QStringLiteral("row ")))
            two = TallPage(kWidth, kHeight, 3, 90, true, second.mid(4).toInt(), 1);
        else if (second == "shorter")
            two = TallPage(kWidth, kHeight - 1, 3, 90, true, -1, 1);
        else if (second == "taller")
            two = TallPage(kWidth, kHeight + 1, 3, 90, true, -1, 1);
        else if (second == "quality")
            two = TallPage(kWidth, kHeight, 3, 89, true, -1, 1);
        else if (second == "grey")
            two = TallPage(kWidth, kHeight, 1, 90, true, -1, 1);
        else if (second == "cut")
            two.chop(two.size() / 3);
        else if (second == "unended")
            two.chop(2); // every row is there, but the stream ends early
        else if (second == "first cut")
            one.chop(one.size() / 3);
        else if (second == "first unended")
            one.chop(2);
        else if (second == "garbage")
            two = QByteArray(200, 'x');
        const bool banded = DecodesInBands(reinterpret_cast<const uchar*>(two.constData()), two.size());
        // A stream without restart markers, one that is no JPEG and one that lost a third of its
        // data are not fit for bands. The stream that lacks merely its end marker still is, so its
        // early end has to be found by the decoding itself.
        QCOMPARE(banded, second != "same" && second != "garbage" && second != "cut");
        QCOMPARE(jpeg::SameDecode(one, two), same); // the reference
        const std::optional<RowHashes> first = HashRows(one);
        const std::optional<RowHashes> other = HashRowsInBands(two, threads);
        // No value means that a stream could not be decoded to its end. Two of those do not make a
        // match, so both must be present before they are compared.
        QCOMPARE(first && other && *first == *other, same);
        // Agreement between the first page and the bands is checked above. This adds that the
        // bands give exactly what a decode of the same stream in one piece gives.
        if (same)
            QCOMPARE(*other, *HashRows(two));
    }

    // The rewrite's check runs the job it is given beside the rewrite, once,
    // and throws what that job threw once the rewrite is done; a hash of
    // rows that is stopped gives nothing.
    void theCheckRunsTheJobBesideIt()
    {
        const QByteArray original = TallPage(77, 700, 3, 90, false);
        int runs = 0;
        // The counter is a plain int that is read right after the call, which holds because the
        // job has ended by the time RewriteForBands() returns.
        const RewrittenPage page = RewriteForBands(original, 2, [&] { ++runs; });
        QCOMPARE(runs, 1);
        QVERIFY(page.rewritten);
        QVERIFY(page.note.isEmpty());
        QVERIFY(DecodesInBands(reinterpret_cast<const uchar*>(page.jpeg.constData()), page.jpeg.size()));
        QVERIFY(jpeg::SameDecode(original, page.jpeg));

        // The job's exception must come out at the caller and not end the program, as an exception
        // that leaves a thread would.
        QVERIFY_THROWS_EXCEPTION(KandreloError,
                                 RewriteForBands(original, 2, [] { throw KandreloError(QStringLiteral("quick")); }));
        // A progressive page is not rewritten, and the job still runs.
        const RewrittenPage kept = RewriteForBands(ForeignPage(PageKind::Progressive, 64, 48), 2, [&] { ++runs; });
        QCOMPARE(runs, 2);
        QVERIFY(!kept.rewritten);

        std::stop_source stop;
        // The stop is requested before the call, so the result does not depend on how fast the
        // hashing is.
        stop.request_stop();
        QVERIFY(!HashRows(original, stop.get_token()));
    }

    // A rewrite that would not give the very same pixels keeps the original.
    void rewriteKeepsTheOriginalWhenThePixelsDiffer()
    {
        const QByteArray original = ForeignPage(PageKind::Colour, 64, 48);
        const QImage picture = jpeg::Decode(original);
        // This overload takes the decoded original as the picture to compare with. That lets the
        // test hand in a picture that does not belong to the page, as a real difference in the
        // rewrite could not be brought about from outside.
        const RewrittenPage same = RewriteForBands(original, picture);
        QVERIFY(same.rewritten);
        QVERIFY(same.note.isEmpty());
        QVERIFY(DecodesInBands(reinterpret_cast<const uchar*>(same.jpeg.constData()), same.jpeg.size()));

        // The copy shares its pixels with picture until setPixel() detaches it, so the first
        // picture stays as it was.
        QImage other = picture;
        other.setPixel(10, 10, qRgb(1, 2, 3));
        const RewrittenPage kept = RewriteForBands(original, other);
        QVERIFY(!kept.rewritten);
        // The page falls back to the original bytes and the note says why. A rewrite that cannot
        // be proved equal costs speed in the viewer but no picture content.
        QCOMPARE(kept.jpeg, original);
        QVERIFY2(kept.note.contains(QStringLiteral("kept as it is")), qPrintable(kept.note));
    }

    void checkListsEveryProblem()
    {
        QFETCH(QByteArray, catalogue);
        QFETCH(QByteArray, archive);
        QFETCH(QStringList, problems);
        QTemporaryDir temp;
        // The catalogue is written even when it is empty, which gives a file of no bytes. Just the
        // archive can be missing altogether.
        fixtures::WriteFile(temp.filePath(kCatalogueName), catalogue);
        if (!archive.isEmpty())
            fixtures::WriteFile(temp.filePath(kArchiveName), archive);

        const Run run = Pack({QStringLiteral("check"), temp.path()});
        QCOMPARE(run.exitCode, problems.isEmpty() ? 0 : 1);
        // The problems on standard error, as the tool's other complaints; the summary on standard output.
        const QStringList lines = Lines(run.err);
        // The count has to match before the lines are looked at one by one. It catches problems
        // reported twice and follow-up errors, and it keeps the index below within range.
        QCOMPARE(lines.size(), problems.size());
        for (int i = 0; i < problems.size(); ++i)
            QVERIFY2(lines[i].startsWith(QStringLiteral("kandrelo-pack: ")) && lines[i].contains(problems[i]),
                     qPrintable(lines[i]));
        const QStringList summary = Lines(run.out);
        QCOMPARE(summary.size(), 1);
        // The summary stands alone on standard output and has three forms, one for none, one for a
        // single problem with the noun in the singular, and one with the number.
        QVERIFY2(summary[0].contains(problems.isEmpty()        ? QStringLiteral("no problems")
                                     : problems.size() == 1 ? QStringLiteral(": 1 problem; ")
                                                            : QStringLiteral(": %1 problems; ").arg(problems.size())),
                 qPrintable(summary[0]));
    }

    // The demo takes a few seconds; it is what a newcomer sees first, so it is checked whole.
    void demoAtlasIsSoundAndShowsEveryFeature()
    {
        QTemporaryDir temp;
        const QString atlasDir = temp.filePath(QStringLiteral("demo"));
        const Run run = RunTool(QStringLiteral("kandrelo-demo"), {temp.filePath(QStringLiteral("src")), atlasDir});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const CheckResult check = CheckAtlas(atlasDir);
        QVERIFY2(check.problems.isEmpty(), qPrintable(check.problems.join(QLatin1Char('\n'))));

        const std::vector<CatalogueRecord> records = ReadCatalogueIn(atlasDir);
        // Sorts the records into a tree and puts those that never reach the top level into
        // unplaced. An empty list means that the viewer can show all entries.
        const CatalogueTree tree = ArrangeCatalogue(records);
        QVERIFY(tree.unplaced.empty());
        QVERIFY(records.at(size_t(tree.order.at(0).entry - 1)).page > 0); // the viewer opens it at start
        int deepest = 0;
        for (const CatalogueTree::Placed& placed : tree.order)
            deepest = std::max(deepest, placed.depth);
        // The depth starts at 0 for the top level, so 2 means at least three levels.
        QVERIFY(deepest >= 2);

        std::map<int, int> entriesOfPage;
        QByteArray titles;
        int headings = 0;
        for (const CatalogueRecord& record : records) {
            // Headings are counted here as well, all of them under page 0. The search for a shared
            // page below therefore leaves out 0, or two headings would pass for a page shown
            // twice.
            ++entriesOfPage[record.page];
            titles += record.title;
            headings += record.page == 0 ? 1 : 0;
        }
        QVERIFY(headings > 0);
        QVERIFY(std::any_of(entriesOfPage.begin(), entriesOfPage.end(),
                            [](const auto& page) { return page.first > 0 && page.second > 1; }));
        // Compared as stored bytes. These two letters are not in Latin-1, so they are the ones
        // that show whether Windows-1250 is used.
        QVERIFY(titles.contains('\xF5') && titles.contains('\xFB')); // ő and ű

        DataFile archive(atlasDir + QLatin1Char('/'), kArchiveName);
        const ArchiveIndex index = ReadIndex(archive);
        QVERIFY(index.pages.size() >= 24);
        // Working space that ReadPage() needs from its caller, one block in size, used again for
        // all pages.
        std::vector<uchar> block(kBlockSize);
        bool large = false;
        for (const IndexPair& piece : index.pages) {
            // A page of 6000 x 8000 pixels does not fit into so few bytes in this demo, so small
            // pages are passed over without reading them.
            if (piece.size < 1000000)
                continue;
            QByteArray page;
            ReadPage(archive, piece, block.data(), page);
            // The header is enough to learn the size. Decoding the page for it would take much
            // longer.
            const jpeg::Header header = jpeg::ReadHeader(page);
            large = large || (header.width >= 6000 && header.height >= 8000);
        }
        QVERIFY(large);
        // Every page is a map of 1 : 50 000, as its legend says, so the demo measures at once.
        const pagescales::SideFile side = pagescales::ReadSideFile(
            fixtures::ReadFile(atlasDir + QStringLiteral("/Kandrelo.SCL")), int32_t(index.pages.size()));
        QVERIFY(side.bad.isEmpty());
        // With no bad line and as many scales as pages, no page is left without one.
        QCOMPARE(side.scales.size(), index.pages.size());
        for (const auto& [page, scale] : side.scales)
            QCOMPARE(scale, int64_t(50000));
    }

    // The pages are worked on by several threads; the files written, the
    // progress told and the files extracted are those of a run on one thread.
    void buildsTheSameOnAnyNumberOfThreads()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        QByteArray toc = "Lapok\n";
        for (int p = 1; p <= 12; ++p) {
            const QString name = QStringLiteral("p%1.jpg").arg(p);
            // Sizes and colours change with the page, so pages that changed places would give
            // other files. The first is 77 x 289 and the last 484 x 168, and all colour values
            // stay between 0 and 255.
            fixtures::WriteFile(dir.filePath(name), fixtures::PatternJpeg(40 + 37 * p, 300 - 11 * p, qRgb(20 * p, 90, 250 - 9 * p)));
            toc += "\t" + QByteArray::number(p) + ". lap\t" + name.toUtf8() + "\n";
        }
        // This entry shows page 1 again. It does not add a page, so the total in the progress
        // stays at 12.
        toc += "\tIsmét az első\tp1.jpg\n";
        const QString tocPath = dir.filePath(QStringLiteral("TOC.txt"));
        fixtures::WriteFile(tocPath, toc);

        QByteArray oneThread[2];
        QStringList oneThreadExtract;
        // One thread has to come first, since its results are the reference for the other two.
        for (const int threads : {1, 3, 8}) {
            const QString out = dir.filePath(QStringLiteral("atlas-%1").arg(threads));
            std::vector<std::pair<int, int>> told;
            // Progress is told from 0 to 12 and may not run backwards, whatever order the threads
            // finish in. The total is the same in all calls.
            const BuildResult result = BuildAtlas(tocPath, out, {threads, [&](int done, int total) { told.emplace_back(done, total); }});
            QCOMPARE(result.pages, 12);
            QVERIFY(!told.empty());
            QCOMPARE(told.front(), std::make_pair(0, 12));
            QCOMPARE(told.back(), std::make_pair(12, 12));
            for (size_t i = 1; i < told.size(); ++i)
                QVERIFY(told[i].first >= told[i - 1].first && told[i].second == 12);

            const QByteArray files[2] = {fixtures::ReadFile(out + QStringLiteral("/Kandrelo.LBR")),
                                         fixtures::ReadFile(out + QStringLiteral("/Kandrelo.DAT"))};
            const QString extracted = dir.filePath(QStringLiteral("extracted-%1").arg(threads));
            // From the same folder each time: TOC.txt names it.
            ExtractAtlas(dir.filePath(QStringLiteral("atlas-1")), extracted, {threads, {}});
            QStringList extract; // each file's name and checksum
            for (const QString& name : QDir(extracted).entryList(QDir::Files, QDir::Name))
                extract << name + QLatin1Char(' ') + QString::number(qChecksum(fixtures::ReadFile(QDir(extracted).filePath(name))));
            // 12 pages, 12 quick-view pictures and TOC.txt.
            QCOMPARE(extract.size(), 12 + 12 + 1);
            if (threads == 1) {
                oneThread[0] = files[0];
                oneThread[1] = files[1];
                oneThreadExtract = extract;
                continue;
            }
            QVERIFY(files[0] == oneThread[0]);
            QVERIFY(files[1] == oneThread[1]);
            QCOMPARE(extract, oneThreadExtract);
        }
    }

    // The error reported is that of the first bad page, whichever thread failed first.
    void buildReportsTheFirstBadPage_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("two threads") << 2;
        QTest::newRow("eight threads") << 8;
    }
    void buildReportsTheFirstBadPage()
    {
        QFETCH(int, threads);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        QByteArray toc;
        for (int p = 1; p <= 10; ++p) {
            const QString name = QStringLiteral("p%1.jpg").arg(p);
            if (p == 7 || p == 9)
                fixtures::WriteFile(dir.filePath(name), QByteArray("no picture"));
            else if (p != 4)
                fixtures::WriteFile(dir.filePath(name), fixtures::PatternJpeg(300, 200));
            toc += QByteArray::number(p) + ". lap\t" + name.toUtf8() + "\n";
        }
        const QString tocPath = dir.filePath(QStringLiteral("TOC.txt"));
        fixtures::WriteFile(tocPath, toc);
        try {
            // The call throws before QFAIL can be reached. If it returns, the test fails there.
            BuildAtlas(tocPath, dir.filePath(QStringLiteral("out")), {threads, {}});
            QFAIL("a TOC with bad pages was built");
        } catch (const KandreloError& error) {
            const QString text = QString::fromUtf8(error.what());
            QVERIFY2(text.startsWith(tocPath + QStringLiteral(":4: cannot read ")), qPrintable(text));
        }
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out"))));
    }

    // A job that fails late still decides the error when a later one failed
    // first; jobs past a failure are not started.
    void pageJobsKeepThePageOrderOfErrors()
    {
        std::atomic<bool> laterFailed = false;
        // The vector is made at its full size because atomics can be neither copied nor moved. All
        // of them start as false.
        std::vector<std::atomic<bool>> ran(10);
        try {
            // Two threads are needed for this to end. One is held in job 2 while the other runs
            // through 3 and 4 and fails in 5, and with a single thread the wait below would never
            // be over.
            RunPageJobs(10, {2, {}}, [&](int i) {
                ran[size_t(i)] = true;
                if (i == 5) {
                    laterFailed = true;
                    laterFailed.notify_all();
                    throw KandreloError(QStringLiteral("page 6"));
                }
                if (i == 2) {
                    // Blocks for as long as the flag is false, so the failure of job 5 has
                    // happened by the time this one throws. The order of the two errors is thereby
                    // fixed and not left to chance.
                    laterFailed.wait(false);
                    throw KandreloError(QStringLiteral("page 3"));
                }
            });
            QFAIL("no error came back");
        } catch (const KandreloError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("page 3"));
        }
        // Jobs 0 to 5 were started and 6 to 9 were not. Job 2 had to be let finish, since its
        // error comes earlier in page order and takes precedence.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(ran[size_t(i)].load(), i <= 5);
    }

    // On the calling thread, in page order, with the jobs never far ahead.
    void pageJobsHandOverInOrder()
    {
        const auto caller = std::this_thread::get_id();
        std::atomic<int> handed = 0;
        std::atomic<bool> tooFarAhead = false;
        std::vector<int> order;
        RunPageJobs(
            50, {3, {}},
            [&](int i) {
                // A job may run at most twice the number of threads ahead of the page to be handed
                // over. With 3 threads job 6 may start once job 0 has been handed over. This
                // limits how many finished pages wait in memory.
                if (i >= handed + 2 * 3)
                    tooFarAhead = true;
            },
            [&](int i) {
                // The vector is filled without a lock, which is correct just because the hand-over
                // stays on the calling thread.
                QCOMPARE(std::this_thread::get_id(), caller);
                order.push_back(i);
                ++handed;
            });
        QVERIFY(!tooFarAhead);
        QCOMPARE(int(order.size()), 50);
        QVERIFY(std::is_sorted(order.begin(), order.end()));

        // A failure taking a page over ends the work with its error.
        try {
            // The jobs themselves do nothing, so the error can come from nowhere but the
            // hand-over.
            RunPageJobs(20, {2, {}}, [](int) {}, [](int i) {
                if (i == 3)
                    throw KandreloError(QStringLiteral("disk full"));
            });
            QFAIL("no error came back");
        } catch (const KandreloError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("disk full"));
        }
    }

    // Written a page at a time, the files are those the format's own functions make.
    void atlasWriterWritesTheFormatPageByPage()
    {
        QTemporaryDir temp;
        const std::vector<CatalogueRecord> records = SoundRecords();
        std::vector<AtlasPage> pages = SoundPages();
        pages.push_back({fixtures::PatternJpeg(400, 300), QByteArray()}); // over two blocks, no quick-view picture
        const QString dir = temp.filePath(QStringLiteral("atlas"));
        {
            // The writer is confined to this block, so that it has been destroyed and its files
            // are closed before they are read.
            AtlasWriter writer(dir);
            for (const AtlasPage& page : pages)
                writer.AddPage(page.jpeg, page.quick);
            // The catalogue is handed over at the end, and this call puts the finished pair in
            // place. A writer destroyed without it leaves the target as it was.
            writer.Finish(records);
        }
        QVERIFY(fixtures::ReadFile(dir + QStringLiteral("/Kandrelo.LBR")) == CatalogueBytes(records));
        QVERIFY(fixtures::ReadFile(dir + QStringLiteral("/Kandrelo.DAT")) == ArchiveBytes(pages));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);

        // Given up: no file left, the old atlas as it was, a folder it made removed.
        const QString fresh = temp.filePath(QStringLiteral("fresh"));
        for (const QString& target : {dir, fresh}) {
            AtlasWriter writer(target);
            writer.AddPage(pages[0].jpeg, pages[0].quick);
            // A quick-view picture one byte over the limit is refused after a good page was
            // already written, so there is unfinished work to be cleared away when the writer goes
            // out of scope.
            QVERIFY_THROWS_EXCEPTION(KandreloError, writer.AddPage(pages[1].jpeg, QByteArray(kMaxQuickSize + 1, 'q')));
        }
        QVERIFY(!QFileInfo::exists(fresh));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);
        QVERIFY(fixtures::ReadFile(dir + QStringLiteral("/Kandrelo.DAT")) == ArchiveBytes(pages));
    }

    // Written over an atlas, a failure at any step of putting the new pair in
    // place leaves the old pair byte for byte, and nothing beside it.
    void writingOverAnAtlasKeepsTheOldOneOnFailure_data()
    {
        // The enumeration is passed as an int, and -1 means that no step is made to fail. File 0
        // is the archive and 1 the catalogue.
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("file");
        QTest::addColumn<bool>("catalogueIsAFolder");
        QTest::newRow("keeping the old archive") << int(ReplaceStep::KeepOld) << 0 << false;
        QTest::newRow("keeping the old catalogue") << int(ReplaceStep::KeepOld) << 1 << false;
        QTest::newRow("putting the new archive") << int(ReplaceStep::PutNew) << 0 << false;
        QTest::newRow("putting the new catalogue") << int(ReplaceStep::PutNew) << 1 << false;
        // No fault put in: the system itself refuses to rename a file over a folder.
        QTest::newRow("a folder in the catalogue's place") << -1 << -1 << true;
    }
    void writingOverAnAtlasKeepsTheOldOneOnFailure()
    {
        QFETCH(int, step);
        QFETCH(int, file);
        QFETCH(bool, catalogueIsAFolder);
        QTemporaryDir temp;
        const QString dir = temp.filePath(QStringLiteral("atlas"));
        const std::vector<CatalogueRecord> oldRecords = SoundRecords();
        const std::vector<AtlasPage> oldPages = SoundPages();
        WriteAtlas(dir, oldRecords, oldPages);
        const QString catalogue = dir + QStringLiteral("/Kandrelo.LBR");
        const QString archive = dir + QStringLiteral("/Kandrelo.DAT");
        if (catalogueIsAFolder) {
            QVERIFY(QFile::remove(catalogue));
            // The folder gets something inside, so it cannot be taken for an empty one and be
            // replaced or removed quietly.
            QVERIFY(QDir().mkpath(catalogue + QStringLiteral("/inside")));
        }
        const QByteArray oldCatalogue = catalogueIsAFolder ? QByteArray() : fixtures::ReadFile(catalogue);
        const QByteArray oldArchive = fixtures::ReadFile(archive);
        // The names are recorded with hidden files and folders included. The list after the
        // failure has to be equal, which covers leftovers and missing files in one comparison.
        const QStringList oldNames = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        // Both files of the new atlas differ from the old ones, one by a title and the other by a
        // page less, so new bytes in either place would be recognised.
        std::vector<CatalogueRecord> newRecords = oldRecords;
        newRecords[0].title = "Megint";
        std::vector<AtlasPage> newPages = oldPages;
        newPages.pop_back();
        const QString failing = file == 0 ? archive : catalogue;
        // The step and the target must both match, so a row fails at one point of the sequence and
        // lets the steps before it succeed. Those are what has to be undone.
        SetReplaceFaultForTest([&](ReplaceStep at, const QString& target) { return int(at) == step && target == failing; });
        QVERIFY_THROWS_EXCEPTION(KandreloError, WriteAtlas(dir, newRecords, newPages));
        SetReplaceFaultForTest({});

        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), oldNames);
        QVERIFY(fixtures::ReadFile(archive) == oldArchive);
        // With the folder in the way there is no old catalogue to compare and no way for a new one
        // to be written, so the rest does not apply.
        if (catalogueIsAFolder)
            return;
        QVERIFY(fixtures::ReadFile(catalogue) == oldCatalogue);

        // With nothing in the way the new pair takes the old one's place.
        WriteAtlas(dir, newRecords, newPages);
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), oldNames);
        QVERIFY(fixtures::ReadFile(catalogue) == CatalogueBytes(newRecords));
        QVERIFY(fixtures::ReadFile(archive) == ArchiveBytes(newPages));
    }

    void checkListsTheSameOnAnyNumberOfThreads()
    {
        QTemporaryDir temp;
        std::vector<AtlasPage> pages;
        for (int p = 1; p <= 9; ++p) {
            const QByteArray jpeg = fixtures::PatternJpeg(50 + 10 * p, 40);
            // Pages 3, 6 and 9 are broken and pages 4 and 8 have a bad quick-view picture. Page 5,
            // damaged in the next step, is in neither group, so the three kinds add up to 6
            // problems.
            pages.push_back({p % 3 == 0 ? QByteArray("broken") : jpeg, p % 4 == 0 ? QByteArray("bad") : MakeQuickPicture(jpeg::Decode(jpeg))});
        }
        pages[4].jpeg = fixtures::ZeroedInside(fixtures::PatternJpeg(300, 200)); // damage, found by a full decode
        WriteAtlas(temp.path(), {{1, 0, "A"}}, pages);
        const CheckResult one = CheckAtlas(temp.path(), {1, {}});
        QCOMPARE(one.problems.size(), 3 + 2 + 1);
        for (const int threads : {2, 5}) {
            const CheckResult many = CheckAtlas(temp.path(), {threads, {}});
            // The lists are compared as a whole, so the order has to be the same too and may not
            // depend on which thread was done first.
            QCOMPARE(many.problems, one.problems);
            QCOMPARE(many.summary, one.summary);
        }
    }

    // Every count the tool prints takes its noun in the singular for one.
    void countsHaveTheirPlural_data()
    {
        QTest::addColumn<QStringList>("args"); // ATLAS and OUT stand for the atlas built and a new folder
        QTest::addColumn<QString>("line");
        QTest::newRow("build") << QStringList{"build", "TOC", "OUT"} << "OUT: 2 entries (1 heading), 1 page";
        QTest::newRow("check") << QStringList{"check", "ATLAS"} << "ATLAS: no problems; 2 entries (1 heading), 1 page;";
        QTest::newRow("extract") << QStringList{"extract", "ATLAS", "OUT"}
                                 << "OUT: 1 page, 1 quick-view picture, TOC.txt with 2 entries";
        QTest::newRow("optimize") << QStringList{"optimize", "ATLAS"} << "ATLAS: 1 page, 1 of them rewritten";
    }
    void countsHaveTheirPlural()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, line);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        fixtures::WriteFile(dir.filePath(QStringLiteral("a.jpg")), fixtures::PatternJpeg(60, 40));
        fixtures::WriteFile(dir.filePath(QStringLiteral("TOC.txt")), "Térkép\n\tRészlet\ta.jpg\n");
        const QString atlasDir = dir.filePath(QStringLiteral("atlas"));
        // The atlas is built for all rows, although the build row writes to another folder, so
        // that the test does not have to tell the commands apart.
        QCOMPARE(Pack({QStringLiteral("build"), dir.filePath(QStringLiteral("TOC.txt")), atlasDir}).exitCode, 0);
        const QString out = dir.filePath(QStringLiteral("out"));
        for (QString& arg : args)
            arg = arg == QLatin1String("TOC")     ? dir.filePath(QStringLiteral("TOC.txt"))
                  : arg == QLatin1String("ATLAS") ? atlasDir
                  : arg == QLatin1String("OUT")   ? out
                                                  : arg;
        line.replace(QStringLiteral("ATLAS"), atlasDir).replace(QStringLiteral("OUT"), out);
        const Run run = Pack(args);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(line), qPrintable(run.out));
    }

    // check reads a page a batch of rows at a time: a page whose bitmap is
    // over the decode budget is decoded to its end, and its damage found.
    void checkDecodesPagesLargerThanTheBudget()
    {
        QTemporaryDir temp;
        std::vector<AtlasPage> pages = SoundPages();
        pages[2].jpeg = fixtures::ZeroedInside(pages[2].jpeg);
        // Making the pages decodes them, so this has to be done before the budget is lowered. Page
        // 3 is 50 x 70 and needs 14000 bytes as a bitmap, above the 9600 allowed.
        WriteAtlas(temp.path(), SoundRecords(), pages);
        jpeg::SetDecodeBudget(60 * 40 * 4); // the smallest page's bitmap, and not a byte more
        const auto budget = qScopeGuard([] { jpeg::SetDecodeBudget(0); });
        const CheckResult check = CheckAtlas(temp.path());
        // Page 2 needs 240000 bytes and is sound. One problem in all means that it was not refused
        // for its size.
        QCOMPARE(check.problems.size(), 1);
        QVERIFY2(check.problems[0].startsWith(
                     QStringLiteral("Kandrelo.DAT: page 3 of entry 3 “Pécs” is damaged: Corrupt JPEG data: ")),
                 qPrintable(check.problems[0]));
    }

    void progressText_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << "build" << 0 << 40 << qint64(400) << "build: 0/40 pages, 0:00 elapsed";
        // The time left is the time per page so far, times the pages to come: 7500 ms * 30 / 10 =
        // 22500 ms. Both times are cut to whole seconds and not rounded, which gives 0:07 and
        // 0:22.
        QTest::newRow("a quarter") << "build" << 10 << 40 << qint64(7500) << "build: 10/40 pages, 0:07 elapsed, 0:22 left";
        QTest::newRow("done") << "check" << 40 << 40 << qint64(65000) << "check: 40/40 pages, 1:05 elapsed";
        // From one hour on the hours are shown and the minutes get two digits. 3725 s is 1:02:05,
        // and two more pages at that rate take 7450 s, or 2:04:10.
        QTest::newRow("hours") << "extract" << 1 << 3 << qint64(3725000)
                               << "extract: 1/3 pages, 1:02:05 elapsed, 2:04:10 left";
        // Nothing done means no rate to calculate with, so there is no estimate and no division by
        // 0. At the end, as in the row with 40 of 40, the time left is omitted as well.
        QTest::newRow("no pages") << "build" << 0 << 0 << qint64(0) << "build: 0/0 pages, 0:00 elapsed";
        QTest::newRow("one page") << "check" << 1 << 1 << qint64(0) << "check: 1/1 page, 0:00 elapsed";
    }
    void progressText()
    {
        QFETCH(QString, command);
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        QCOMPARE(ProgressText(command, done, total, elapsedMs), text);
    }

    // On a terminal (script(1) gives the tool one) the progress line is drawn
    // in place; --quiet and a pipe get none of it.
    void showsProgressOnlyOnATerminal()
    {
        // The tool decides by whether its output is a terminal, and a QProcess pipe is none.
        // script runs a command on a pseudo-terminal and passes on what it writes.
        const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
        if (script.isEmpty())
            QSKIP("script (util-linux) is not installed");
        QTemporaryDir temp;
        const QDir dir(temp.path());
        fixtures::WriteFile(dir.filePath(QStringLiteral("a.jpg")), fixtures::PatternJpeg(300, 200));
        fixtures::WriteFile(dir.filePath(QStringLiteral("b.jpg")), fixtures::PatternJpeg(200, 300));
        fixtures::WriteFile(dir.filePath(QStringLiteral("TOC.txt")), "A\ta.jpg\nB\tb.jpg\nC\ta.jpg\n");
        auto onTerminal = [&](const QStringList& args) {
            QStringList quoted;
            // script hands the command to a shell as a single string, so the words are put in
            // single quotes to survive spaces. The paths used here contain no single quote
            // themselves.
            for (const QString& arg : QStringList{ToolsDir() + QStringLiteral("/kandrelo-pack")} + args)
                quoted << QLatin1Char('\'') + arg + QLatin1Char('\'');
            QProcess process;
            // Keeps the child from reading the standard input of the test run.
            process.setStandardInputFile(QProcess::nullDevice());
            process.start(script, {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-c"), quoted.join(QLatin1Char(' ')),
                                   QStringLiteral("/dev/null")});
            process.waitForFinished(-1);
            // On the pseudo-terminal both output streams of the tool arrive together, so the
            // progress and the summary are found in one text.
            return QString::fromUtf8(process.readAllStandardOutput());
        };
        const QString toc = dir.filePath(QStringLiteral("TOC.txt"));
        const QString shown = onTerminal({QStringLiteral("build"), toc, dir.filePath(QStringLiteral("one"))});
        // The carriage return goes back to the start of the line, so each state overwrites the one
        // before. The total is 2, as the third entry shows a.jpg again.
        QVERIFY2(shown.contains(QStringLiteral("\rbuild: 2/2 pages, 0:")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("3 entries (0 headings), 2 pages")), qPrintable(shown));
        const QString checked = onTerminal({QStringLiteral("check"), dir.filePath(QStringLiteral("one"))});
        QVERIFY2(checked.contains(QStringLiteral("\rcheck: 2/2 pages, 0:")), qPrintable(checked));

        const QString quiet = onTerminal({QStringLiteral("build"), QStringLiteral("--quiet"), toc, dir.filePath(QStringLiteral("two"))});
        QVERIFY2(quiet.contains(QStringLiteral("3 entries (0 headings), 2 pages")), qPrintable(quiet));
        // The page count followed by a time occurs in the progress line and not in the summary, so
        // this fragment tells the two apart.
        QVERIFY2(!quiet.contains(QStringLiteral("pages, 0:")), qPrintable(quiet));

        const Run piped = Pack({QStringLiteral("extract"), dir.filePath(QStringLiteral("one")), dir.filePath(QStringLiteral("three"))});
        QCOMPARE(piped.exitCode, 0);
        QCOMPARE(piped.err, QString());
    }

    void helpAndUsage_data()
    {
        // Help that was asked for is a result and ends with 0 on standard output. A wrong command
        // line ends with 2 and its usage text goes to standard error.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("tool help") << QStringList{"--help"} << 0 << "Usage: kandrelo-pack COMMAND";
        QTest::newRow("build help") << QStringList{"build", "--help"} << 0 << "leading tabs";
        QTest::newRow("check help") << QStringList{"check", "-h"} << 0 << "Usage: kandrelo-pack check DIR";
        // The argument before --help is no existing atlas. The request for help has to be noticed
        // before the folders are looked at or counted.
        QTest::newRow("extract help") << QStringList{"extract", "x", "--help"} << 0 << "page-NNNN.jpg";
        QTest::newRow("optimize help") << QStringList{"optimize", "--help"} << 0 << "Usage: kandrelo-pack optimize DIR";
        QTest::newRow("optimize without a folder") << QStringList{"optimize"} << 2 << "usage: kandrelo-pack optimize DIR";
        QTest::newRow("no command") << QStringList{} << 2 << "no command";
        QTest::newRow("unknown command") << QStringList{"pack"} << 2 << "unknown command “pack”";
        QTest::newRow("missing argument") << QStringList{"extract", "atlas"} << 2
                                          << "usage: kandrelo-pack extract DIR OUTDIR";
    }
    void helpAndUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, fragment);
        const Run run = Pack(args);
        QCOMPARE(run.exitCode, exitCode);
        // Looks in the stream that belongs to the exit status, so text that appears in the wrong
        // one is not found.
        const QString& text = exitCode == 0 ? run.out : run.err;
        QVERIFY2(text.contains(fragment), qPrintable(text));
    }
};

// The guiless variant makes a QCoreApplication, so the tests run without a display. The class is
// declared in a source file and not in a header, so its meta-object code has to be included after
// it.
QTEST_GUILESS_MAIN(TestPack)
#include "tst_pack.moc"
