// The text on the pages: Kandrelo.TXT read as hostile input and written back,
// the filter and the merging that make OCR's words into labels, the words
// table, check and extract, and Tesseract reading a small map drawn here.
#include "app/core/pagetext.h"
#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "tests/fixtures.h"
#include "tools/lib/atlaswriter.h"
#include "tools/lib/pack.h"
#include "tools/lib/pagewords.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QTest>

using namespace atlas;
using Words = std::vector<PageWord>;
// Lets QVariant carry the type, which the words column of mergesWords_data() and its QFETCH need.
// The macro specialises a Qt template, so it has to stand at global scope, before the anonymous
// namespace opens.
Q_DECLARE_METATYPE(Words)

namespace {

// The atlas the side file is read against. Page numbers start at 1, so page 1 is kPageSizes[0]
// (1000 × 800) and page 2 is kPageSizes[1] (500 × 500); pages 0 and 3 lie just outside it. The
// expected messages below quote these sizes.
const std::vector<QSize> kPageSizes = {QSize(1000, 800), QSize(500, 500)};

QByteArray Header()
{
    return QByteArray(pagetext::kHeader) + '\n';
}

// A label as "text|x,y,w,h|angle|confidence", for one-line comparisons.
QString Describe(const pagetext::Label& l)
{
    // The page is not among the fields: two labels alike on different pages describe the same. A
    // test to which the page matters has to look at it apart from this string.
    return QStringLiteral("%1|%2,%3,%4,%5|%6|%7").arg(l.text).arg(l.x).arg(l.y).arg(l.width).arg(l.height).arg(l.angle).arg(l.confidence);
}

// Keeps the order of the labels, so comparing two of these lists checks the order in which labels
// come out as well as what they hold.
QStringList Describe(const std::vector<pagetext::Label>& labels)
{
    QStringList lines;
    for (const pagetext::Label& label : labels)
        lines << Describe(label);
    return lines;
}

// The directory of kandrelo-pack and kandrelo-demo. The environment variable wins; unset and empty
// count alike and fall back to the tools directory beside that of the test program.
// applicationDirPath() needs the application object, so this cannot be called before main() has
// made it.
QString ToolsDir()
{
    const QString dir = qEnvironmentVariable("KANDRELO_TOOLS_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../tools") : dir;
}

// An atlas in dir/atlas of the given pages, one entry each.
QString BuildFrom(const QString& dir, const std::vector<QByteArray>& pages)
{
    QByteArray toc = "Lapok\n";
    // pages[i] becomes page i + 1. For two pages the contents list has the heading Lapok and under
    // it, indented by a tab, “1. lap” with p1.jpg and “2. lap” with p2.jpg; the name of the file
    // follows a second tab.
    for (size_t i = 0; i < pages.size(); ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i + 1);
        fixtures::WriteFile(QDir(dir).filePath(name), pages[i]);
        toc += "\t" + QByteArray::number(qulonglong(i + 1)) + ". lap\t" + name.toUtf8() + "\n";
    }
    fixtures::WriteFile(QDir(dir).filePath(QStringLiteral("TOC.txt")), toc);
    const QString out = QDir(dir).filePath(QStringLiteral("atlas"));
    BuildAtlas(QDir(dir).filePath(QStringLiteral("TOC.txt")), out);
    return out;
}

// A name drawn on the test map: where its ink is, in the page's pixels.
struct Drawn {
    // The box is upright in the page even for a turned name, so its width is then the height of
    // the type. The angle uses the values of a label: 0 level, 90 reading upwards, 270 reading
    // downwards. readsTheNamesOnASmallMap() fills these while drawing and then looks for a label
    // to match each.
    QString text;
    QRect box;
    int angle;
};

} // namespace

// The first tests call the functions on values in memory: reading lines, filtering, merging,
// choosing between readings, printing. The later ones build atlases in temporary directories and
// read, check and extract them. Some of those start kandrelo-pack or kandrelo-demo, so the
// programs must be in ToolsDir(), and those that read drawn text need a working Tesseract with its
// language files. A slot ending in _data gives the rows for the slot of the same name.
class TestPageText : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the bytes of a file, the labels that must come out and the complaints, in
    // order. A bad line costs that line alone: several rows put a good line before or after bad
    // ones and expect its label all the same. A wrong first line or too great a size refuses the
    // whole file.
    void readsTheSideFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("bad");
        // Page 1, a box of 100 × 30 at (10, 20), angle 0, confidence 90, and the rest of the line
        // as text.
        const QByteArray good = "1 10 20 100 30 0 90 Győr\n";
        const QString gyor = QStringLiteral("Győr|10,20,100,30|0|90");
        // The second label fills page 2 exactly (0 + 500 = 500), which is still inside. Its text
        // keeps its spaces, and the carriage return before the line break does not become part of
        // it.
        QTest::newRow("good lines, comments, blank lines and CRLF")
            << Header() + "# page x y width height angle confidence text\n\n" + good +
                   "2 0 0 500 500 270 100 Balaton-felvidéki Nemzeti Park\r\n"
            << QStringList{gyor, QStringLiteral("Balaton-felvidéki Nemzeti Park|0,0,500,500|270|100")} << QStringList{};
        // Without the right first line nothing is read, though the line that follows would be good
        // by itself, and there is one complaint for the file instead of one for each line. The
        // next two rows expect the same of another version number and of no bytes at all.
        QTest::newRow("no header") << good << QStringList{}
                                   << QStringList{QStringLiteral("the first line is not “KANDRELO-TXT 1”; not read")};
        QTest::newRow("another version") << "KANDRELO-TXT 2\n" + good << QStringList{}
                                         << QStringList{QStringLiteral("the first line is not “KANDRELO-TXT 1”; not read")};
        QTest::newRow("empty") << QByteArray() << QStringList{}
                               << QStringList{QStringLiteral("the first line is not “KANDRELO-TXT 1”; not read")};
        // The last line has all its fields, but with no line break after it nobody can tell
        // whether “Sop” is the whole text or the start of a longer name. So it is refused, and the
        // complete line before it is kept.
        QTest::newRow("truncated") << Header() + good + "1 10 20 100 30 0 90 Sop" << QStringList{gyor}
                                   << QStringList{QStringLiteral("line 3: cut off before its line break (the file is truncated)")};
        QTest::newRow("page not in the atlas") << Header() + "3 1 1 5 5 0 50 Győr\n0 1 1 5 5 0 50 Győr\n" + good
                                               << QStringList{gyor}
                                               << QStringList{QStringLiteral("line 2: page 3 is not in the atlas"),
                                                              QStringLiteral("line 3: page 0 is not in the atlas")};
        // One pixel too far is enough: 400 + 101 = 501 and 491 + 10 = 501, both over the 500 of
        // page 2. A box without width is refused with the same message, though its corner lies on
        // the page.
        QTest::newRow("box outside the page")
            << Header() + "2 400 0 101 10 0 50 Duna\n2 0 491 10 10 0 50 Duna\n1 5 5 0 10 0 50 Duna\n" + good
            << QStringList{gyor}
            << QStringList{QStringLiteral("line 2: the box 400 0 101 10 is not inside page 2 (500 × 500)"),
                           QStringLiteral("line 3: the box 0 491 10 10 is not inside page 2 (500 × 500)"),
                           QStringLiteral("line 4: the box 5 5 0 10 is not inside page 1 (1000 × 800)")};
        // The confidence is one above the highest allowed. The first line fails on its angle
        // although its box and confidence are good.
        QTest::newRow("angle and confidence") << Header() + "1 1 1 5 5 45 50 Duna\n1 1 1 5 5 0 101 Duna\n"
                                              << QStringList{}
                                              << QStringList{QStringLiteral("line 2: the angle 45 is not 0, 90 or 270"),
                                                             QStringLiteral("line 3: the confidence 101 is not from 0 to 100")};
        // One message serves for all that does not parse as the seven numbers and a text. In turn:
        // a minus sign, a number too large for 32 bits, a missing field (so “Duna” stands where
        // the confidence should), two spaces between fields, and a plus sign. Fields are plain
        // digits with a single space between them.
        const QString fields = QStringLiteral("not a page, a box, an angle, a confidence and a text");
        QTest::newRow("not numbers") << Header() + "1 -1 1 5 5 0 50 Duna\n1 9999999999 1 5 5 0 50 Duna\n1 1 1 5 5 0 Duna\n"
                                            "1  1 1 5 5 0 50 Duna\n+1 1 1 5 5 0 50 Duna\n"
                                     << QStringList{}
                                     << QStringList{QStringLiteral("line 2: ") + fields, QStringLiteral("line 3: ") + fields,
                                                    QStringLiteral("line 4: ") + fields, QStringLiteral("line 5: ") + fields,
                                                    QStringLiteral("line 6: ") + fields};
        // The byte F5 cannot occur in UTF-8; it is ő in ISO 8859-2. The text starts after exactly
        // one space, so the second space before “Duna” in the last line belongs to the text and
        // makes it start with white space, where two spaces between numbers spoil the fields
        // instead.
        QTest::newRow("text not UTF-8, with a control character, empty")
            << Header() + "1 1 1 5 5 0 50 Gy\xf5r\n1 1 1 5 5 0 50 a\tb\n1 1 1 5 5 0 50 \n1 1 1 5 5 0 50  Duna\n"
            << QStringList{}
            << QStringList{QStringLiteral("line 2: the text is not UTF-8"),
                           QStringLiteral("line 3: the text holds a control character"),
                           QStringLiteral("line 4: the text is empty or starts or ends with white space"),
                           QStringLiteral("line 5: the text is empty or starts or ends with white space")};
        // The header comes on top of kMaxFileBytes, so the file is over the limit by the length of
        // that line. It also lacks a last line break, but the size alone is reported: it is judged
        // before any line is.
        QTest::newRow("too big") << Header() + QByteArray(int(pagetext::kMaxFileBytes), '#') << QStringList{}
                                 << QStringList{QStringLiteral("too big (more than 134217728 bytes); not read")};
        QByteArray many = Header();
        for (int i = 0; i < 25; ++i)
            many += "7 1 1 1 1 0 1 x\n";
        QStringList manyBad;
        for (int i = 0; i < 20; ++i)
            manyBad << QStringLiteral("line %1: page 7 is not in the atlas").arg(i + 2);
        manyBad << QStringLiteral("5 more bad lines");
        QTest::newRow("bad lines named up to a count") << many << QStringList{} << manyBad;
    }
    void readsTheSideFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, bad);
        const pagetext::SideFile read = pagetext::ReadSideFile(bytes, kPageSizes);
        QCOMPARE(read.bad, bad);
        QCOMPARE(Describe(read.labels), labels);
        // What is read must survive being written: every label goes through WriteSideFile() alone
        // and has to come back equal, read against the same pages.
        for (const pagetext::Label& label : read.labels)
            QCOMPARE(pagetext::ReadSideFile(pagetext::WriteSideFile({label}), kPageSizes).labels.front(), label);
    }

    // A page holds no more labels than a map prints: the lines past that are left out.
    void boundsTheLabelsOfAPage()
    {
        QByteArray bytes = Header();
        for (int i = 0; i <= pagetext::kMaxLabelsPerPage; ++i)
            bytes += "2 1 1 4 4 0 80 Duna\n";
        const pagetext::SideFile read = pagetext::ReadSideFile(bytes, kPageSizes);
        QCOMPARE(int(read.labels.size()), pagetext::kMaxLabelsPerPage);
        QCOMPARE(read.bad, QStringList{QStringLiteral("line 20002: page 2 has more than 20000 labels")});
    }

    // IsWord() judges one reading by itself, before any merging. The confidence must be at least
    // 45, but a high one does not save a reading that is not made of letters: a lone letter, a
    // number or a sign fails at 95. “Ős” passes here, while tellsNamesFromTexture() refuses it as
    // a whole label.
    void filtersReadings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("confidence");
        QTest::addColumn<bool>("word");
        QTest::newRow("a name") << QStringLiteral("Győr") << 90 << true;
        QTest::newRow("a name with a hyphen") << QStringLiteral("Balaton-felvidéki") << 61 << true;
        QTest::newRow("two letters") << QStringLiteral("Ős") << 90 << true;
        QTest::newRow("a name at the confidence") << QStringLiteral("Győr") << 45 << true;
        QTest::newRow("a name under the confidence") << QStringLiteral("Győr") << 44 << false;
        QTest::newRow("a dot read as e") << QStringLiteral("e") << 95 << false;
        QTest::newRow("a dot read as a euro sign") << QStringLiteral("€") << 95 << false;
        QTest::newRow("a dot read as 6") << QStringLiteral("6") << 95 << false;
        // A sign stuck to a good name spoils the whole reading; it is not cut off to save the four
        // letters after it.
        QTest::newRow("a sign beside a name") << QStringLiteral("©Győr") << 90 << false;
        QTest::newRow("a number") << QStringLiteral("1250") << 95 << false;
        QTest::newRow("a road number") << QStringLiteral("M7") << 95 << false;
        QTest::newRow("mostly punctuation") << QStringLiteral("a.b.-,") << 95 << false;
    }
    void filtersReadings()
    {
        QFETCH(QString, text);
        QFETCH(int, confidence);
        QFETCH(bool, word);
        // The box and the angle are the same for all rows, so the verdict can differ by text and
        // confidence alone.
        QCOMPARE(IsWord({QRect(0, 0, 10, 10), 0, confidence, text}), word);
    }

    void mergesWords_data()
    {
        QTest::addColumn<Words>("words");
        QTest::addColumn<QStringList>("labels");
        // The gaps are 10 pixels (280 to 290, 370 to 380) beside type 24 high, and tops of 200 and
        // 202 still make one line. The joined box runs from 100 to 430, hence the width of 330.
        // The confidence is weighted by letters, and the hyphen is not one: “Balaton-felvidéki”
        // has 17 characters but counts as 16.
        QTest::newRow("one label of three words, given out of order")
            << Words{{QRect(380, 200, 50, 24), 0, 70, QStringLiteral("Park")},
                     {QRect(100, 200, 180, 24), 0, 90, QStringLiteral("Balaton-felvidéki")},
                     {QRect(290, 202, 80, 22), 0, 80, QStringLiteral("Nemzeti")}}
            // (16 · 90 + 7 · 80 + 4 · 70) / 27 letters = 84.4
            << QStringList{QStringLiteral("Balaton-felvidéki Nemzeti Park|100,200,330,24|0|84")};
        // The gap is 300 - 160 = 140 pixels, almost six times the height of the type, so these are
        // two names.
        QTest::newRow("two names far apart on one line")
            << Words{{QRect(100, 200, 60, 24), 0, 90, QStringLiteral("Győr")}, {QRect(300, 200, 80, 24), 0, 80, QStringLiteral("Sopron")}}
            << QStringList{QStringLiteral("Győr|100,200,60,24|0|90"), QStringLiteral("Sopron|300,200,80,24|0|80")};
        // Only 4 pixels lie between the lines (224 to 228), less than the gap that joins words on
        // one line above. Nearness across the reading direction does not join words.
        QTest::newRow("two lines one above the other")
            << Words{{QRect(100, 200, 60, 24), 0, 90, QStringLiteral("Felső")}, {QRect(100, 228, 60, 24), 0, 90, QStringLiteral("Alsó")}}
            << QStringList{QStringLiteral("Felső|100,200,60,24|0|90"), QStringLiteral("Alsó|100,228,60,24|0|90")};
        // The gap is just 5 pixels and the two overlap in height, but 60 against 20 is three times
        // the size of type, and that keeps them apart.
        QTest::newRow("a big name beside small type")
            << Words{{QRect(100, 200, 200, 60), 0, 90, QStringLiteral("Magyarország")},
                     {QRect(305, 230, 40, 20), 0, 90, QStringLiteral("tanya")}}
            << QStringList{QStringLiteral("Magyarország|100,200,200,60|0|90"), QStringLiteral("tanya|305,230,40,20|0|90")};
        // At angle 90 the text runs from the bottom up, so “Tisza” (300 to 380) comes before
        // “folyó” (200 to 290). The joined box is 380 - 200 = 180 high, and the confidence is (5 ·
        // 90 + 5 · 80) / 10 = 85.
        QTest::newRow("turned, reading upwards: the lower word first")
            << Words{{QRect(500, 200, 24, 90), 90, 80, QStringLiteral("folyó")}, {QRect(500, 300, 24, 80), 90, 90, QStringLiteral("Tisza")}}
            << QStringList{QStringLiteral("Tisza folyó|500,200,24,180|90|85")};
        // At angle 270 the order is the other way round: “Rába” (100 to 180) comes before “völgye”
        // (190 to 290), and the box is 290 - 100 = 190 high.
        QTest::newRow("turned, reading downwards: the upper word first")
            << Words{{QRect(700, 190, 24, 100), 270, 90, QStringLiteral("völgye")}, {QRect(700, 100, 24, 80), 270, 90, QStringLiteral("Rába")}}
            << QStringList{QStringLiteral("Rába völgye|700,100,24,190|270|90")};
        // The same top and a gap of 5 pixels would join them if both were level; the angles
        // differ. The order is part of what is expected, and here the turned label comes first.
        QTest::newRow("level and turned words are not joined")
            << Words{{QRect(100, 100, 60, 24), 0, 90, QStringLiteral("Duna")}, {QRect(165, 100, 24, 60), 90, 90, QStringLiteral("Tisza")}}
            << QStringList{QStringLiteral("Tisza|165,100,24,60|90|90"), QStringLiteral("Duna|100,100,60,24|0|90")};
    }
    void mergesWords()
    {
        QFETCH(Words, words);
        QFETCH(QStringList, labels);
        QCOMPARE(Describe(MergeWords(words, 1)), labels);
    }

    // LooksLikeAName() judges a finished label, more strictly than IsWord() does a word. Two
    // letters are too few at any confidence tried here. Text all in lower case, or three capitals,
    // needs 85: the rows at 84 and 85 mark both sides of that limit. Four capitals, or a word with
    // a capital first, pass at 50.
    void tellsNamesFromTexture_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("confidence");
        QTest::addColumn<bool>("name");
        QTest::newRow("a name") << QStringLiteral("Győr") << 50 << true;
        QTest::newRow("a short name") << QStringLiteral("Ősi") << 50 << true;
        QTest::newRow("a name of words") << QStringLiteral("Balaton-felvidéki Nemzeti Park") << 50 << true;
        QTest::newRow("two letters") << QStringLiteral("Ős") << 99 << false;
        QTest::newRow("lower case, doubtful") << QStringLiteral("feos") << 84 << false;
        QTest::newRow("lower case, sure") << QStringLiteral("tanya") << 85 << true;
        QTest::newRow("short capitals, doubtful") << QStringLiteral("EHE") << 84 << false;
        QTest::newRow("short capitals, sure") << QStringLiteral("MÁV") << 85 << true;
        QTest::newRow("long capitals") << QStringLiteral("DUNA") << 50 << true;
        QTest::newRow("a number before a name") << QStringLiteral("12 Győr") << 50 << true;
    }
    void tellsNamesFromTexture()
    {
        QFETCH(QString, text);
        QFETCH(int, confidence);
        QFETCH(bool, name);
        QCOMPARE(LooksLikeAName({1, 0, 0, 10, 10, 0, confidence, text}), name);
    }

    // Of the readings of one place (a level name also read, as garbage, turned),
    // the surest is kept; the short readings and the dots go.
    void keepsTheBestReadingOfAPlace()
    {
        // “Ueq” lies on “Kecskemét” with 65 against 90 and goes. The second “Kecskemét” has the
        // very same box and must vanish too, not be joined on as another word of the same line.
        // The “e” fails as a word; “Ős” passes as one but is too short to stand as a label. “Duna”
        // overlaps nothing and stays, turned as it is.
        const Words words{{QRect(100, 100, 80, 24), 0, 90, QStringLiteral("Kecskemét")},
                          {QRect(102, 98, 78, 26), 90, 65, QStringLiteral("Ueq")},
                          {QRect(100, 100, 80, 24), 0, 85, QStringLiteral("Kecskemét")}, // the same word from the next tile
                          {QRect(80, 104, 12, 12), 0, 95, QStringLiteral("e")},
                          {QRect(400, 100, 24, 24), 0, 95, QStringLiteral("Ős")},
                          {QRect(600, 300, 24, 70), 270, 88, QStringLiteral("Duna")}};
        QCOMPARE(Describe(LabelsOf(words, 4)),
                 (QStringList{QStringLiteral("Kecskemét|100,100,80,24|0|90"), QStringLiteral("Duna|600,300,24,70|270|88")}));
    }

    void printsTheWordsTable()
    {
        // The second text has a space in it. It stays one field because the columns are parted by
        // tabs, and a label read from a side file cannot hold a tab: the reader refuses control
        // characters.
        const std::vector<pagetext::Label> labels{{1, 10, 20, 100, 30, 0, 90, QStringLiteral("Győr")},
                                                  {2, 0, 5, 24, 80, 270, 77, QStringLiteral("Duna part")}};
        QCOMPARE(WordsTable(labels), QByteArray("page\tx\ty\twidth\theight\tangle\tconfidence\ttext\n"
                                                "1\t10\t20\t100\t30\t0\t90\tGyőr\n"
                                                "2\t0\t5\t24\t80\t270\t77\tDuna part\n"));
    }

    // The words a page's source gives (a PDF's text layer) become its labels
    // as they stand: no Tesseract, so not even its languages are needed; --ocr reads the page again.
    void takesTheWordsOfThePageSource()
    {
        QTemporaryDir temp;
        const QString atlasDir = BuildFrom(temp.path(), {fixtures::PatternJpeg(400, 300), fixtures::PatternJpeg(300, 200)});
        TextOptions options;
        // A language that does not exist is the proof that Tesseract is not asked: the first call
        // succeeds with it, and the same call with ocr set fails on it.
        options.languages = QStringLiteral("nosuch");
        // One entry for each page, in page order. On page 1 the two words are 5 pixels apart (70
        // to 75) and are merged as OCR's words would be, into one label from 10 to 125, so 115
        // wide.
        const std::vector<Words> words{
            {{QRect(10, 10, 60, 20), 0, 100, QStringLiteral("Balaton-felvidéki")}, {QRect(75, 10, 50, 20), 0, 100, QStringLiteral("Park")}},
            {{QRect(5, 5, 40, 18), 0, 100, QStringLiteral("Győr")}}};
        const TextResult result = ReadAtlasText(atlasDir, {}, options, words);
        QCOMPARE(result.failures, QStringList{});
        QCOMPARE(result.readByOcr, 0);
        QCOMPARE(result.fromTheirWords, 2);
        const pagetext::SideFile read = ReadAtlasLabels(atlasDir).value();
        QCOMPARE(read.bad, QStringList{});
        QCOMPARE(Describe(read.labels), (QStringList{QStringLiteral("Balaton-felvidéki Park|10,10,115,20|0|100"),
                                                     QStringLiteral("Győr|5,5,40,18|0|100")}));

        // The language file that OCR would need is missing: named with its package, nothing written.
        QVERIFY(QFile::remove(atlasDir + QStringLiteral("/Kandrelo.TXT")));
        // Now the given words are set aside and the pages have to go through OCR. The side file
        // was removed just before, so finding none afterwards shows that the failed call wrote
        // nothing.
        options.ocr = true;
        try {
            ReadAtlasText(atlasDir, {}, options, words);
            QFAIL("a missing language was not named");
        } catch (const KandreloError& error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("the Debian package tesseract-ocr-nosuch brings it")),
                     error.what());
        }
        QVERIFY(!QFile::exists(atlasDir + QStringLiteral("/Kandrelo.TXT")));
        // The same from the command line. The languages are joined by a plus sign, and one that is
        // missing is enough to stop the run with exit code 1 and its package named.
        const fixtures::ProgramRun run = fixtures::RunProgram(ToolsDir() + QStringLiteral("/kandrelo-pack"),
                                                              {QStringLiteral("text"), QStringLiteral("--lang"),
                                                               QStringLiteral("hun+nosuch"), atlasDir});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("tesseract-ocr-nosuch")), qPrintable(run.err));
        QVERIFY(!QFile::exists(atlasDir + QStringLiteral("/Kandrelo.TXT")));
    }

    // build --text reads the pages once the atlas is written; a build without
    // it leaves no Kandrelo.TXT of the atlas built there before.
    void buildReadsTheTextToo()
    {
        QTemporaryDir temp;
        QImage page(300, 120, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            // The painter lives in a block of its own so that it has finished with the image
            // before the page is encoded.
            QPainter painter(&page);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(30);
            painter.setFont(font);
            painter.drawText(QPointF(20, 70), QStringLiteral("Szentendre"));
        }
        fixtures::WriteFile(temp.filePath(QStringLiteral("p1.jpg")), jpeg::Encode(page, 92));
        fixtures::WriteFile(temp.filePath(QStringLiteral("TOC.txt")), "Lap\tp1.jpg\n");
        const QString out = temp.filePath(QStringLiteral("atlas"));
        BuildOptions options;
        options.text = true;
        const BuildResult built = BuildAtlas(temp.filePath(QStringLiteral("TOC.txt")), out, {}, options);
        QCOMPARE(built.textFailures, QStringList{});
        QCOMPARE(built.labels, 1);
        const std::vector<pagetext::Label> labels = ReadAtlasLabels(out).value().labels;
        QCOMPARE(labels.size(), size_t(1));
        QCOMPARE(labels.front().text, QStringLiteral("Szentendre"));

        // Built again into the same directory, without text. Labels left from the first build
        // would be taken for those of the new pages, so the file has to go.
        BuildAtlas(temp.filePath(QStringLiteral("TOC.txt")), out, {}, BuildOptions{});
        QVERIFY(!QFile::exists(out + QStringLiteral("/Kandrelo.TXT")));
    }

    // A page that cannot be read is named, the others are read all the same,
    // and nothing is written.
    void namesAPageThatCannotBeRead()
    {
        QTemporaryDir temp;
        const QByteArray good = fixtures::PatternJpeg(200, 100);
        const QByteArray quick = MakeQuickPicture(jpeg::Decode(good));
        // The quick picture of page 2 is a good one; its own stream alone is broken. The bad page
        // stands between two good ones, so the count of 2 below shows that reading went on after
        // the failure.
        WriteAtlas(temp.path(), {{1, 0, "Jó lap"}, {2, 0, "Rossz lap"}, {3, 0, "Jó lap"}},
                   {{good, quick}, {"no JPEG at all", quick}, {good, quick}});
        PageJobs jobs;
        jobs.threads = 1;
        const TextResult result = ReadAtlasText(temp.path(), jobs);
        QCOMPARE(result.failures.size(), qsizetype(1));
        QVERIFY2(result.failures.front().startsWith(QStringLiteral("page 2: cannot read its text: ")), qPrintable(result.failures.front()));
        // Counts the pages OCR got through, not the labels found. Even with two of three read no
        // side file is written, so an atlas does not end up with labels for some of its pages that
        // look complete.
        QCOMPARE(result.readByOcr, 2);
        QVERIFY(!QFile::exists(temp.filePath(QStringLiteral("Kandrelo.TXT"))));
    }

    // check names the bad lines of Kandrelo.TXT; extract and words give the good ones back.
    void checkExtractAndWordsTakeTheFile()
    {
        QTemporaryDir temp;
        const QString atlasDir = BuildFrom(temp.path(), {fixtures::PatternJpeg(400, 300), fixtures::PatternJpeg(300, 200)});
        // Holds the comment line with the names of the fields as well, because the file that
        // extract writes is compared with these bytes one for one.
        const QByteArray good = Header() + "# page x y width height angle confidence text\n"
                                           "1 10 20 100 30 0 90 Győr\n2 0 0 24 80 90 70 Duna\n";
        fixtures::WriteFile(atlasDir + QStringLiteral("/Kandrelo.TXT"), good);
        QCOMPARE(CheckAtlas(atlasDir).problems, QStringList{});

        const QString out = temp.filePath(QStringLiteral("out"));
        const ExtractResult extracted = ExtractAtlas(atlasDir, out);
        QCOMPARE(extracted.labels, 2);
        QCOMPARE(fixtures::ReadFile(out + QStringLiteral("/Kandrelo.TXT")), good);

        const fixtures::ProgramRun words =
            fixtures::RunProgram(ToolsDir() + QStringLiteral("/kandrelo-pack"), {QStringLiteral("words"), atlasDir});
        QCOMPARE(words.exitCode, 0);
        QCOMPARE(words.out, QStringLiteral("page\tx\ty\twidth\theight\tangle\tconfidence\ttext\n"
                                           "1\t10\t20\t100\t30\t0\t90\tGyőr\n2\t0\t0\t24\t80\t90\t70\tDuna\n"));

        // 290 + 20 = 310 is outside the 300 pixels of page 2. The bad line is number 5, since the
        // header and the comment line are counted too.
        fixtures::WriteFile(atlasDir + QStringLiteral("/Kandrelo.TXT"), good + "2 290 0 20 10 0 70 Rába\n");
        QCOMPARE(CheckAtlas(atlasDir).problems,
                 QStringList{QStringLiteral("Kandrelo.TXT: line 5: the box 290 0 20 10 is not inside page 2 (300 × 200)")});
        const fixtures::ProgramRun check =
            fixtures::RunProgram(ToolsDir() + QStringLiteral("/kandrelo-pack"), {QStringLiteral("check"), atlasDir});
        QCOMPARE(check.exitCode, 1);
        // Extracts into the directory already filled above. The bad line is a warning here, not a
        // failure, and the file written holds the good lines alone, so it equals the one from
        // before the line was added.
        QCOMPARE(ExtractAtlas(atlasDir, out).warnings,
                 QStringList{QStringLiteral("Kandrelo.TXT: line 5: the box 290 0 20 10 is not inside page 2 (300 × 200); left out")});
        QCOMPARE(fixtures::ReadFile(out + QStringLiteral("/Kandrelo.TXT")), good);
    }

    // The demo knows the names it draws: its Kandrelo.TXT reads clean against
    // its atlas, and labels-truth.txt lists the same names with their type size.
    void demoWritesTheNamesItDraws()
    {
        QTemporaryDir temp;
        const QString src = temp.filePath(QStringLiteral("src"));
        const QString atlasDir = temp.filePath(QStringLiteral("demo"));
        const fixtures::ProgramRun run = fixtures::RunProgram(ToolsDir() + QStringLiteral("/kandrelo-demo"), {src, atlasDir});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const pagetext::SideFile read = ReadAtlasLabels(atlasDir).value();
        QCOMPARE(read.bad, QStringList{});
        const QList<QByteArray> truth = fixtures::ReadFile(src + QStringLiteral("/labels-truth.txt")).split('\n');
        QCOMPARE(truth.front(), QByteArray("page\tx\ty\twidth\theight\tangle\tpoints\ttext"));
        // The file ends in a line break, so split() gives an empty last piece. With the heading
        // that makes two pieces more than there are labels.
        QCOMPARE(truth.size() - 2, qsizetype(read.labels.size())); // the heading, and nothing after the last line break
        int up = 0, down = 0;
        for (qsizetype i = 0; i < qsizetype(read.labels.size()); ++i) {
            const pagetext::Label& label = read.labels[size_t(i)];
            // The heading is piece 0, so label i stands in piece i + 1; both files must list the
            // names in the same order. Of the eight fields number 5 is the angle and number 7 the
            // text; number 6 is the type size, where the side file has the confidence.
            const QList<QByteArray> fields = truth[i + 1].split('\t');
            QCOMPARE(fields.size(), 8);
            QCOMPARE(QString::fromUtf8(fields[7]), label.text);
            QCOMPARE(fields[5].toInt(), label.angle);
            up += label.angle == 90 ? 1 : 0;
            down += label.angle == 270 ? 1 : 0;
        }
        // Makes sure that the demo really draws names turned both ways, so that the comparison of
        // angles above is not passed by level names alone.
        QVERIFY(up >= 10 && down >= 10);
        // The overview map's name, drawn large to the right of its capital's dot in the middle (800, 600).
        QVERIFY(std::any_of(read.labels.begin(), read.labels.end(), [](const pagetext::Label& l) {
            // The name starts within 50 pixels to the right of the dot, and its box reaches from
            // above the height of the dot to below it.
            return l.page == 1 && l.text == QStringLiteral("Magyarország") && l.x > 800 && l.x < 850 && l.y < 600 &&
                   l.y + l.height > 600;
        }));
    }

    // Tesseract on a small map drawn here: level names, one over a river, one
    // beside a town's dot, and names turned along the river both ways.
    void readsTheNamesOnASmallMap()
    {
        QImage map(900, 640, QImage::Format_RGB32);
        map.fill(QColor(232, 238, 210));
        std::vector<Drawn> drawn;
        {
            QPainter painter(&map);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(90, 150, 210), 12));
            painter.drawLine(QPointF(450, 0), QPointF(450, 640)); // the river
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(30);
            painter.setFont(font);
            const QFontMetricsF metrics(font);
            // Draws a level name and records its ink. The point is the start of the baseline, and
            // tightBoundingRect() measures from there, so moving it by the same point gives the
            // box on the page; toAlignedRect() rounds outwards to whole pixels.
            auto level = [&](const QString& text, QPointF at) {
                painter.setPen(QColor(20, 20, 20));
                painter.drawText(at, text);
                drawn.push_back({text, metrics.tightBoundingRect(text).translated(at).toAlignedRect(), 0});
            };
            // Draws a name turned about the start of its baseline. A negative rotation is
            // anticlockwise in Qt, so angle 90 reads upwards. save() and restore() keep the turn
            // from reaching the names drawn later.
            auto turned = [&](const QString& text, QPointF at, int angle) {
                painter.save();
                painter.translate(at);
                painter.rotate(angle == 90 ? -90 : 90);
                painter.setPen(QColor(30, 60, 140));
                painter.drawText(QPointF(0, 0), text);
                painter.restore();
                const QRectF ink = metrics.tightBoundingRect(text);
                // The ink box turned by hand. Upwards, a point (x, y) of the text lands at (y,
                // -x), so the ink's top gives the left edge and its right end the top edge.
                // Downwards it lands at (-y, x), so the bottom gives the left edge. Ink 70 wide
                // and 22 high on the baseline, at (430, 260) reading upwards, would fill (408,
                // 190) with 22 × 70.
                const QRectF box = angle == 90 ? QRectF(at.x() + ink.top(), at.y() - ink.right(), ink.height(), ink.width())
                                               : QRectF(at.x() - ink.bottom(), at.y() + ink.left(), ink.height(), ink.width());
                drawn.push_back({text, box.toAlignedRect(), angle});
            };
            painter.setPen(Qt::black);
            painter.setBrush(QColor(30, 30, 30));
            painter.drawEllipse(QPointF(70, 90), 9, 9); // the town's dot
            level(QStringLiteral("Kecskemét"), QPointF(90, 100));
            level(QStringLiteral("Hódmezővásárhely"), QPointF(330, 330)); // over the river
            level(QStringLiteral("Nemzeti Park"), QPointF(560, 560));
            // The river is 12 wide around x = 450, so it covers 444 to 456. This name stands to
            // the left of its baseline at 430 and the next to the right of its own at 480, so both
            // run beside the water without touching it.
            turned(QStringLiteral("Tisza"), QPointF(430, 260), 90);
            turned(QStringLiteral("Szamos"), QPointF(480, 380), 270);
        }
        QTemporaryDir temp;
        const QString atlasDir = BuildFrom(temp.path(), {jpeg::Encode(map, 92)});
        PageJobs jobs;
        jobs.threads = 1;
        const TextResult result = ReadAtlasText(atlasDir, jobs);
        QCOMPARE(result.failures, QStringList{});
        QCOMPARE(result.readByOcr, 1);
        const std::vector<pagetext::Label> labels = ReadAtlasLabels(atlasDir).value().labels;
        for (const Drawn& name : drawn) {
            // A name counts as found when text and angle are exact and the label covers at least
            // half of the ink drawn, so OCR's box may be somewhat larger, smaller or shifted. Ink
            // of 70 × 22 = 1540 pixels needs 770 in common. Where the boxes do not meet the common
            // part is empty and the test fails.
            const auto found = std::find_if(labels.begin(), labels.end(), [&](const pagetext::Label& l) {
                const QRect common = QRect(l.x, l.y, l.width, l.height).intersected(name.box);
                return l.text == name.text && l.angle == name.angle &&
                       2 * qint64(common.width()) * common.height() >= qint64(name.box.width()) * name.box.height();
            });
            QVERIFY2(found != labels.end(), qPrintable(QStringLiteral("%1 not found: %2").arg(name.text, Describe(labels).join(QStringLiteral("; ")))));
        }
        QCOMPARE(labels.size(), drawn.size()); // nothing else: not the dot, nor a reading of the river
    }
};

// The pages here are drawn with QPainter in a real font, which needs a GUI application object; the
// guiless main would not do.
QTEST_MAIN(TestPageText)
#include "tst_pagetext.moc"
