// Measuring on a map page, as data: lengths and areas from a scale and a
// density, Hungarian numbers, the scale texts the reader types, the scale
// bar's round steps, calibration, and the two files that keep page scales
// (the atlas's Kandrelo.SCL and the reader's own in the state folder) read
// as hostile input.
#include "app/core/pagescales.h"
#include "app/core/readerstate.h"
#include "app/core/statefiles.h"
#include "ui/picture/core/mapscale.h"
#include "ui/picture/core/posterlayout.h"

#include <QFile>
#include <QLockFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <memory>

using mapscale::Ground;
using Points = std::vector<QPointF>;
// QTest carries table values in a QVariant, which needs the type known to Qt's meta-type system.
// The macro has to stand at global scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(Points)

namespace {

// A missing file and an empty one both give an empty array. Where the difference matters, ask
// QFile::exists, as the lock test does for the bookmarks.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The 5 is the page count that the state file rows rely on: page 6 is refused there, and six items
// are one more than the atlas can have. Change it and those rows have to change too.
const readerstate::Atlas kAtlas{statefiles::AtlasKey("catalogue"), 5, 8};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, whose body then runs once per row. The tests share no
// members; the lock seam set by the last two outlives a test and has to be put back.
class TestMapScale : public QObject {
    Q_OBJECT
private slots:
    // For a closed outline the expected length takes in the side back to the first point: the
    // small triangle is 3 + 4 + 5 = 12 m around. Open lines carry 0.0 as area, a filler that is
    // not compared.
    void measuresLinesAndAreas_data()
    {
        // A row has to stream its values in the order of the columns and in exactly their types.
        // That is why the rows say qint64(50000) and 0.0: a plain 50000 would be an int and Qt
        // Test would stop on it.
        QTest::addColumn<qint64>("scale");
        QTest::addColumn<double>("dpiX");
        QTest::addColumn<double>("dpiY");
        QTest::addColumn<Points>("points");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<double>("metres");     // the length
        QTest::addColumn<double>("area");       // square metres, closed lines only
        QTest::addColumn<QString>("text");      // the status bar's words, the line ended

        // 600 px / 300 dpi = 2 in = 5.08 cm; × 50 000 = 2540 m.
        QTest::newRow("600 px at 300 dpi on 1:50 000")
            << qint64(50000) << 300.0 << 300.0 << Points{{100, 100}, {700, 100}} << false << 2540.0 << 0.0
            << QStringLiteral("Távolság: 2,54 km");
        // 600 / 72 in = 21.1667 cm; × 50 000 = 10 583.33 m.
        QTest::newRow("the same at 72 dpi")
            << qint64(50000) << 72.0 << 72.0 << Points{{0, 0}, {600, 0}} << false << 10583.333 << 0.0
            << QStringLiteral("Távolság: 10,58 km");
        // A 300-400-500 triangle's long side: 500 / 300 in = 4.2333 cm; × 10 000 = 423.33 m.
        QTest::newRow("diagonal, metres")
            << qint64(10000) << 300.0 << 300.0 << Points{{0, 0}, {300, 400}} << false << 423.333 << 0.0
            << QStringLiteral("Távolság: 423 m");
        // Two segments: 300 px + 400 px down at 300 dpi, 1:50 000: 1270 m + 1693.33 m.
        QTest::newRow("two segments add up")
            << qint64(50000) << 300.0 << 300.0 << Points{{0, 0}, {300, 0}, {300, 400}} << false << 2963.333
            << 0.0 << QStringLiteral("Távolság: 2,96 km");
        // 10 / 300 in × 0.0254 m × 1000 = 0.8467 m.
        QTest::newRow("under 10 m, one decimal")
            << qint64(1000) << 300.0 << 300.0 << Points{{0, 0}, {10, 0}} << false << 0.84667 << 0.0
            << QStringLiteral("Távolság: 0,8 m");
        // 300 × 200 px with 300 dpi across and 150 down on 1:50 000: a pixel is
        // 4.2333 m × 8.4667 m, the rectangle 1270 m × 1693.33 m.
        QTest::newRow("area on unequal axes")
            << qint64(50000) << 300.0 << 150.0 << Points{{10, 10}, {310, 10}, {310, 210}, {10, 210}} << true
            << 5926.667 << 2150533.3 << QStringLiteral("Terület: 2,15 km², kerület: 5,93 km");
        // The same outline counter-clockwise: the area does not turn negative.
        QTest::newRow("area the other way round")
            << qint64(50000) << 300.0 << 150.0 << Points{{10, 210}, {310, 210}, {310, 10}, {10, 10}} << true
            << 5926.667 << 2150533.3 << QStringLiteral("Terület: 2,15 km², kerület: 5,93 km");
        // A right triangle of 30 × 40 px at 254 dpi, 1:1000: legs 3 m and 4 m, area 6 m².
        QTest::newRow("small triangle, square metres")
            << qint64(1000) << 254.0 << 254.0 << Points{{0, 0}, {30, 0}, {0, 40}} << true << 12.0 << 6.0
            << QStringLiteral("Terület: 6 m², kerület: 12 m");
        // Far out on a large page the area keeps its precision.
        QTest::newRow("far from the origin")
            << qint64(1000) << 254.0 << 254.0 << Points{{50000, 60000}, {50030, 60000}, {50000, 60040}} << true
            << 12.0 << 6.0 << QStringLiteral("Terület: 6 m², kerület: 12 m");
    }

    void measuresLinesAndAreas()
    {
        QFETCH(qint64, scale);
        QFETCH(double, dpiX);
        QFETCH(double, dpiY);
        QFETCH(Points, points);
        QFETCH(bool, closed);
        QFETCH(double, metres);
        QFETCH(double, area);
        QFETCH(QString, text);
        const Ground ground = mapscale::GroundPerPixel(scale, dpiX, dpiY);
        // With an unknown ground the lengths below would mean nothing, so the row ends here if the
        // scale or a density was not taken.
        QVERIFY(ground.Known());
        // The expected lengths are rounded to a millimetre or finer, for example 10583.333 for 10
        // 583.33…, so a centimetre of tolerance covers the rounding.
        QVERIFY2(std::abs(mapscale::Length(points, ground, closed) - metres) < 0.01,
                 qPrintable(QString::number(mapscale::Length(points, ground, closed))));
        if (closed)
            QVERIFY2(std::abs(mapscale::Area(points, ground) - area) < 0.5,
                     qPrintable(QString::number(mapscale::Area(points, ground))));
        // MeasureText takes a single density, so it cannot describe a page of 300 dpi across and
        // 150 down. For those rows the sentence is put together here from the two formatters. Both
        // rows are closed, which is why the other branch has no form for a plain distance.
        if (dpiX == dpiY)
            QCOMPARE(mapscale::MeasureText(points, closed, false, scale, dpiX), text);
        else
            QCOMPARE(QStringLiteral("Terület: %1, kerület: %2")
                         .arg(mapscale::FormatArea(mapscale::Area(points, ground)),
                              mapscale::FormatDistance(mapscale::Length(points, ground, true))),
                     text);
    }

    // The third argument of MeasureText says that the line is still being drawn, which adds the
    // last segment in brackets; the fourth is the scale, where 0 stands for a page without one.
    // The same three points serve as an open line of 700 px and, closed, as a right triangle.
    void statusTexts()
    {
        const Points route{{0, 0}, {300, 0}, {300, 400}};
        // While drawing, the last segment too (400 px at 300 dpi on 1:50 000 = 1693.33 m).
        QCOMPARE(mapscale::MeasureText(route, false, true, 50000, 300),
                 QStringLiteral("Távolság: 2,96 km (utolsó szakasz: 1,69 km)"));
        // Without a scale: page pixels and centimetres on paper (700 px / 300 dpi = 5.93 cm).
        QCOMPARE(mapscale::MeasureText(route, false, false, 0, 300),
                 QStringLiteral("Távolság: 700 képpont (5,93 cm a papíron); a lapnak nincs méretaránya"));
        // 300 × 400 / 2 px², at 100 dpi 0.0254² cm² each: 60 000 px², 38,71 cm².
        QCOMPARE(mapscale::MeasureText(route, true, false, 0, 100),
                 QStringLiteral("Terület: 60 000 képpont² (38,71 cm² a papíron); a lapnak nincs méretaránya"));
        // Without a point there is no text at all, even with a scale given and the line being
        // drawn.
        QCOMPARE(mapscale::MeasureText({}, false, true, 50000, 300), QString());
        // One point is no line yet.
        QCOMPARE(mapscale::MeasureText({{5, 5}}, false, true, 50000, 300), QStringLiteral("Távolság: 0,0 m"));
        // Ground is known only with both a scale and a density. A scale of 0 is the case in which
        // the texts above fall back to pixels and centimetres on paper.
        QVERIFY(!mapscale::GroundPerPixel(0, 300, 300).Known());
        QVERIFY(!mapscale::GroundPerPixel(50000, 0, 300).Known());
    }

    void formatsHungarianNumbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("thousands and decimals") << 1234.567 << 2 << QStringLiteral("1 234,57");
        QTest::newRow("zero") << 0.0 << 0 << QStringLiteral("0");
        // Rounding has to come before grouping: 999999.5 first becomes 1000000 and then splits
        // into 1, 000 and 000. Grouped first, the carry would have no group to go into.
        QTest::newRow("rounds up into a new group") << 999999.5 << 0 << QStringLiteral("1 000 000");
        QTest::newRow("negative") << -1234.5 << 1 << QStringLiteral("-1 234,5");
        // The sign depends on the rounded value: -0.001 at two decimals is zero, and a minus
        // before 0,00 would be wrong.
        QTest::newRow("negative that rounds to zero") << -0.001 << 2 << QStringLiteral("0,00");
        // The fraction is 5 hundredths and has to be padded to two digits; without the zero, 3.05
        // would read as 3,5.
        QTest::newRow("leading zeros of the fraction") << 3.05 << 2 << QStringLiteral("3,05");
        QTest::newRow("billions") << 1234567890.0 << 0 << QStringLiteral("1 234 567 890");
        QTest::newRow("three digits, no space") << 999.0 << 0 << QStringLiteral("999");
    }

    void formatsHungarianNumbers()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(mapscale::FormatNumber(value, decimals), text);
    }

    void formatsDistancesAndAreas_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("area");
        QTest::addColumn<QString>("text");
        QTest::newRow("metres") << 999.4 << false << QStringLiteral("999 m");
        // The unit is chosen by the rounded value. 999.6 would round to 1000 m and is shown as
        // kilometres, while 999.4 in the row above rounds down and stays in metres.
        QTest::newRow("steps to km at 1000 m") << 999.6 << false << QStringLiteral("1,00 km");
        QTest::newRow("km") << 2540.0 << false << QStringLiteral("2,54 km");
        QTest::newRow("many km") << 12345678.0 << false << QStringLiteral("12 345,68 km");
        QTest::newRow("a few metres") << 8.46 << false << QStringLiteral("8,5 m");
        // Areas change unit much later than lengths, since a square kilometre is a million square
        // metres: one short of that is still written in m².
        QTest::newRow("square metres") << 999999.0 << true << QStringLiteral("999 999 m²");
        QTest::newRow("square km") << 1230000.0 << true << QStringLiteral("1,23 km²");
    }

    void formatsDistancesAndAreas()
    {
        QFETCH(double, value);
        QFETCH(bool, area);
        QFETCH(QString, text);
        QCOMPARE(area ? mapscale::FormatArea(value) : mapscale::FormatDistance(value), text);
    }

    // Accepted is N alone or 1:N, with N from 1 to 100 000 000, written as plain digits or in
    // groups of three parted by one space. The refused rows each break one of these rules, so a
    // looser parser fails on the row that names what it let through.
    void parsesScaleTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("scale"); // 0: refused
        QTest::newRow("digits") << QStringLiteral("50000") << qint64(50000);
        QTest::newRow("grouped") << QStringLiteral("50 000") << qint64(50000);
        QTest::newRow("1:N") << QStringLiteral("1:50000") << qint64(50000);
        QTest::newRow("1 : N grouped") << QStringLiteral("1 : 50 000") << qint64(50000);
        QTest::newRow("white space around") << QStringLiteral("  1:25000 ") << qint64(25000);
        QTest::newRow("no-break spaces") << QStringLiteral("1\u00A0:\u00A050\u00A0000") << qint64(50000);
        QTest::newRow("the least") << QStringLiteral("1") << qint64(1);
        QTest::newRow("the most") << QStringLiteral("1 : 100 000 000") << qint64(100000000);
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("blank") << QStringLiteral("   ") << qint64(0);
        QTest::newRow("zero") << QStringLiteral("0") << qint64(0);
        QTest::newRow("1:0") << QStringLiteral("1:0") << qint64(0);
        QTest::newRow("one too many") << QStringLiteral("100000001") << qint64(0);
        QTest::newRow("one too many, grouped") << QStringLiteral("1 : 100 000 001") << qint64(0);
        // This number does not fit in 64 bits. It has to be refused as such, not wrapped round to
        // some value that might lie in the range.
        QTest::newRow("huge") << QStringLiteral("99999999999999999999999") << qint64(0);
        QTest::newRow("negative") << QStringLiteral("-50000") << qint64(0);
        QTest::newRow("plus sign") << QStringLiteral("+50000") << qint64(0);
        QTest::newRow("not 1 on the left") << QStringLiteral("2:50000") << qint64(0);
        QTest::newRow("nothing on the right") << QStringLiteral("1:") << qint64(0);
        QTest::newRow("nothing on the left") << QStringLiteral(":50000") << qint64(0);
        QTest::newRow("two colons") << QStringLiteral("1::50000") << qint64(0);
        QTest::newRow("three parts") << QStringLiteral("1 : 50 000 : 2") << qint64(0);
        // 50.000 is fifty to one reader and fifty thousand to another, and the same goes for the
        // comma. Both are refused, not read one way.
        QTest::newRow("dot between thousands") << QStringLiteral("50.000") << qint64(0);
        QTest::newRow("comma between thousands") << QStringLiteral("50,000") << qint64(0);
        QTest::newRow("fraction") << QStringLiteral("50000.5") << qint64(0);
        QTest::newRow("exponent") << QStringLiteral("1:5e4") << qint64(0);
        // A space may stand only before exactly three digits, and the first group has one to
        // three. This row breaks the first half of the rule, the next one the second.
        QTest::newRow("groups not of three") << QStringLiteral("5 0000") << qint64(0);
        QTest::newRow("first group of four") << QStringLiteral("5000 000") << qint64(0);
        QTest::newRow("two spaces") << QStringLiteral("50  000") << qint64(0);
        QTest::newRow("a unit") << QStringLiteral("1:50000 m") << qint64(0);
        QTest::newRow("words") << QStringLiteral("ötvenezer") << qint64(0);
    }

    void parsesScaleTexts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, scale);
        const std::optional<int64_t> parsed = pagescales::ParseScale(text);
        // A refusal is folded into 0 here. That cannot hide a wrong answer, because the least
        // scale accepted is 1.
        QCOMPARE(parsed.value_or(0), scale);
        // What is accepted is shown in the form that reads back the same.
        if (parsed)
            QCOMPARE(pagescales::ParseScale(pagescales::ScaleText(*parsed)).value_or(0), scale);
    }

    // The bar is the longest of the steps 1, 2 and 5 times a power of ten that still fits. At zoom
    // 100 the 150 px cover 4.2333 × 150 = 635 m, so the step is 500 m and its length 500 / 4.2333
    // = 118.11 px. At zoom 25 they cover 158.75 m, which leaves 100 m and 94.49 px.
    void scaleBarSteps_data()
    {
        QTest::addColumn<double>("metresPerUnit");
        QTest::addColumn<double>("most");
        QTest::addColumn<double>("metres");
        QTest::addColumn<double>("length");
        QTest::addColumn<QString>("label");
        // 300 dpi on 1:50 000 is 4.2333 m a page pixel; at zoom Z a window
        // pixel shows Z / 100 page pixels. The bar is at most 150 px.
        QTest::newRow("zoom 100") << 4.2333333 << 150.0 << 500.0 << 118.11 << QStringLiteral("500 m");
        QTest::newRow("zoom 400") << 16.933333 << 150.0 << 2000.0 << 118.11 << QStringLiteral("2 km");
        QTest::newRow("zoom 25") << 1.0583333 << 150.0 << 100.0 << 94.49 << QStringLiteral("100 m");
        QTest::newRow("zoom 1000") << 42.333333 << 150.0 << 5000.0 << 118.11 << QStringLiteral("5 km");
        QTest::newRow("zoom 10") << 0.4233333 << 150.0 << 50.0 << 118.11 << QStringLiteral("50 m");
        // The room is exactly 10 × 100 = 1000 m and the bar may fill it. A power of ten computed a
        // hair too low or too high would fall back to 500 m here.
        QTest::newRow("exactly a power of ten") << 10.0 << 100.0 << 1000.0 << 100.0 << QStringLiteral("1 km");
        // Steps go on below a metre: 0.001 × 150 = 0.15 m leaves 0.1 m, and the label then has a
        // decimal.
        QTest::newRow("below a metre") << 0.001 << 150.0 << 0.1 << 100.0 << QStringLiteral("0,1 m");
        // On paper: 1:25 000 is 25 m a millimetre; at most 40 mm.
        QTest::newRow("print at 1:25 000") << 25.0 << 40.0 << 1000.0 << 40.0 << QStringLiteral("1 km");
        // The whole room is 0.0002 m of ground. The answer is then an empty bar, with zero metres,
        // zero length and no label, the same as for a page without a scale.
        QTest::newRow("too fine for a bar") << 0.000002 << 100.0 << 0.0 << 0.0 << QString();
        QTest::newRow("no scale") << 0.0 << 100.0 << 0.0 << 0.0 << QString();
    }

    void scaleBarSteps()
    {
        QFETCH(double, metresPerUnit);
        QFETCH(double, most);
        QFETCH(double, metres);
        QFETCH(double, length);
        QFETCH(QString, label);
        const mapscale::Bar bar = mapscale::ScaleBar(metresPerUnit, most);
        // The tolerance grows with the value, so 5000 m may be off by 0.000005 m. Below one metre
        // it stays at 1e-9, so that it does not shrink along with the value.
        QVERIFY2(std::abs(bar.metres - metres) < 1e-9 * std::max(1.0, metres), qPrintable(QString::number(bar.metres)));
        QVERIFY2(std::abs(bar.length - length) < 0.01, qPrintable(QString::number(bar.length)));
        // No tolerance here: a bar that fills its room, as in the rows with 100 of 100 and 40 of
        // 40, must not come out even slightly longer.
        QVERIFY(bar.length <= most);
        QCOMPARE(bar.label, label);
    }

    void calibratesAndPrintsAtScale()
    {
        // 600 px at 300 dpi over 2.54 km of ground is 1:50 000.
        QCOMPARE(mapscale::Calibrate(600, 300, 2540), int64_t(50000));
        // 100 px at 72 dpi is 3.5278 cm; over 1 km: 1:28 346.
        QCOMPARE(mapscale::Calibrate(100, 72, 1000), int64_t(28346));
        // One pixel at 300 dpi is 0.0847 mm on paper; 1000 km over it would make about 1 : 11 800
        // 000 000.
        QCOMPARE(mapscale::Calibrate(1, 300, 1e6), int64_t(0)); // beyond 1:100 000 000
        // A line without length would mean a division by zero, and ground of 0 would make a scale
        // of 0. Both answer 0, which stands for no scale, as does a result out of range.
        QCOMPARE(mapscale::Calibrate(0, 300, 1000), int64_t(0));
        QCOMPARE(mapscale::Calibrate(600, 300, 0), int64_t(0));
        // A 100 dpi page printed at 50 dots per inch of paper is twice as large.
        QCOMPARE(mapscale::PrintScale(50000, 100, 50), int64_t(25000));
        // The printed scale is the page's scale times the print density over the page's density:
        // 50 000 × 200 / 100 = 100 000. More dots to the inch make a smaller print, so N grows.
        QCOMPARE(mapscale::PrintScale(50000, 100, 200), int64_t(100000));
        QCOMPARE(mapscale::PrintScale(0, 100, 200), int64_t(0));
    }

    void densityWithoutFallback()
    {
        // No JPEG at all, and a JFIF segment without units: no density of its own.
        QVERIFY(!poster::HeaderDensity(QByteArray("not a jpeg")).has_value());
        // The length is given because the bytes contain zeros, and without it the constructor
        // would stop at the first one.
        QByteArray jfif("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x48\x00\x48\x00\x00\xFF\xDA", 22);
        QVERIFY(!poster::HeaderDensity(jfif).has_value());
        // The two functions differ in this case: HeaderDensity shows that the page has no density
        // of its own, while JpegDensity puts the default in its place.
        QCOMPARE(poster::JpegDensity(jfif), poster::kDefaultDpi);
        jfif[13] = 1; // dots per inch: 72
        QCOMPARE(poster::HeaderDensity(jfif).value_or(0), 72);
    }

    // A bad line costs only itself: it adds one entry to the list and the lines after it are still
    // read, as page 1 is after page 4 in the row beyond the atlas. Comments and blank lines are
    // not errors. If a page comes twice, the first line wins.
    void readsTheSideFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QByteArray>("kept"); // the scales read, as the writer writes them
        QTest::addColumn<int>("bad");
        QTest::newRow("two pages") << QByteArray("1 50000\n3 25000\n") << 3 << QByteArray("1 50000\n3 25000\n") << 0;
        QTest::newRow("empty") << QByteArray() << 3 << QByteArray() << 0;
        QTest::newRow("comments, blanks, tabs, CR LF")
            << QByteArray("# scales\n\n2\t100\r\n") << 3 << QByteArray("2 100\n") << 0;
        QTest::newRow("page beyond the atlas") << QByteArray("4 50000\n1 10\n") << 3 << QByteArray("1 10\n") << 1;
        QTest::newRow("page 0") << QByteArray("0 50000\n") << 3 << QByteArray() << 1;
        QTest::newRow("negative page") << QByteArray("-1 50000\n") << 3 << QByteArray() << 1;
        QTest::newRow("N of 0") << QByteArray("1 0\n") << 3 << QByteArray() << 1;
        QTest::newRow("N beyond the range") << QByteArray("1 100000001\n") << 3 << QByteArray() << 1;
        QTest::newRow("N beyond 64 bits") << QByteArray("1 99999999999999999999999\n") << 3 << QByteArray() << 1;
        QTest::newRow("a page twice") << QByteArray("1 50000\n1 25000\n") << 3 << QByteArray("1 50000\n") << 1;
        QTest::newRow("three fields") << QByteArray("1 50000 7\n") << 3 << QByteArray() << 1;
        QTest::newRow("plus sign") << QByteArray("+1 50000\n") << 3 << QByteArray() << 1;
        QTest::newRow("words") << QByteArray("egy ötvenezer\n2 5\n") << 3 << QByteArray("2 5\n") << 1;
        QTest::newRow("binary") << QByteArray("\xFF\x00\x12\x80", 4) << 3 << QByteArray() << 1;
        // 25 bad lines give 11 entries, ten named and one more, so a file full of rubbish cannot
        // flood the report.
        QByteArray many;
        for (int i = 0; i < 25; ++i)
            many += "9 9\n";
        QTest::newRow("many bad lines, named up to ten") << many << 3 << QByteArray() << 11;
        // The bytes are nothing but line ends, which would pass as blank lines without complaint.
        // The one entry can thus only come from the size, one byte over the limit.
        QTest::newRow("too big") << QByteArray(int(pagescales::kMaxFileBytes) + 1, '\n') << 3 << QByteArray() << 1;
        QTest::newRow("an atlas without pages") << QByteArray("1 50000\n") << 0 << QByteArray() << 1;
    }

    void readsTheSideFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, pages);
        QFETCH(QByteArray, kept);
        QFETCH(int, bad);
        const pagescales::SideFile read = pagescales::ReadSideFile(bytes, pages);
        // Comparing through the writer sets aside how the input was spelled: a tab and CR LF come
        // out as one space and a plain line end.
        QCOMPARE(pagescales::WriteSideFile(read.scales), kept);
        QCOMPARE(read.bad.size(), bad);
    }

    void sideFileRoundTrip()
    {
        // These are the edges of what is accepted: the scales 1 and 100 000 000, and page 300,
        // which is also the page count given when reading back.
        const pagescales::Scales scales{{1, 50000}, {12, 1}, {300, 100000000}};
        const QByteArray bytes = pagescales::WriteSideFile(scales);
        QCOMPARE(bytes, QByteArray("1 50000\n12 1\n300 100000000\n"));
        const pagescales::SideFile read = pagescales::ReadSideFile(bytes, 300);
        QVERIFY(read.bad.isEmpty());
        QVERIFY(read.scales == scales);
        // The bad line is named by its number and what is wrong with it.
        QCOMPARE(pagescales::ReadSideFile("1 5\n\n7 5\n", 3).bad,
                 QStringList{QStringLiteral("line 3: page 7 is not in the atlas")});
    }

    // The file names its atlas by key, so it has to be written with the key of the atlas it is
    // read for. Page 5 is the last one kAtlas has.
    void readsTheReadersScales()
    {
        const pagescales::Scales scales{{1, 50000}, {5, 25000}};
        const QByteArray bytes = readerstate::WriteScales(scales, kAtlas.key);
        QStringList bad;
        const readerstate::Read<pagescales::Scales> read = readerstate::ReadScales(bytes, kAtlas, bad);
        QVERIFY(read.value && *read.value == scales);
        QVERIFY(bad.isEmpty());
        // Writing what was read gives the same bytes, so a read and a write without a change
        // between them leave the file as it was.
        QCOMPARE(readerstate::WriteScales(*read.value, kAtlas.key), bytes);
    }

    // There are two kinds of refusal. If the envelope is wrong (format, atlas key, no list, too
    // many items, broken JSON), the whole file is refused with no bad items counted. If only an
    // item is wrong, that item is dropped and counted and the rest is kept.
    void hostileStateFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("read");   // whether the file is taken as ours
        QTest::addColumn<QByteArray>("kept"); // the scales kept, as the side file writes them
        QTest::addColumn<int>("bad");
        const QByteArray head = "{\"format\":1,\"atlas\":\"" + kAtlas.key + "\",\"scales\":";
        // The lambda closes the object that head opens, so a row gives just the value of "scales".
        // That value need not be a list: the row after the next passes an object.
        auto file = [&head](const QByteArray& scales) { return head + scales + "}"; };
        QTest::newRow("fine") << file("[{\"page\":2,\"scale\":1000}]") << true << QByteArray("2 1000\n") << 0;
        QTest::newRow("no list") << file("{}") << false << QByteArray() << 0;
        QTest::newRow("more items than pages")
            << file("[{\"page\":1,\"scale\":1},{\"page\":2,\"scale\":1},{\"page\":3,\"scale\":1},"
                    "{\"page\":4,\"scale\":1},{\"page\":5,\"scale\":1},{\"page\":1,\"scale\":1}]")
            << false << QByteArray() << 0;
        QTest::newRow("page beyond the atlas")
            << file("[{\"page\":6,\"scale\":1000},{\"page\":1,\"scale\":7}]") << true << QByteArray("1 7\n") << 1;
        QTest::newRow("page 0") << file("[{\"page\":0,\"scale\":1000}]") << true << QByteArray() << 1;
        QTest::newRow("scale 0") << file("[{\"page\":1,\"scale\":0}]") << true << QByteArray() << 1;
        // 1e9 is a whole number in JSON, so it is the range that refuses it; 1.5 in the next row
        // is in range and fails for not being whole.
        QTest::newRow("scale beyond the range") << file("[{\"page\":1,\"scale\":1e9}]") << true << QByteArray() << 1;
        QTest::newRow("fractional scale") << file("[{\"page\":1,\"scale\":1.5}]") << true << QByteArray() << 1;
        QTest::newRow("scale as text") << file("[{\"page\":1,\"scale\":\"50000\"}]") << true << QByteArray() << 1;
        QTest::newRow("page twice")
            << file("[{\"page\":1,\"scale\":10},{\"page\":1,\"scale\":20}]") << true << QByteArray("1 10\n") << 1;
        QTest::newRow("an item not an object") << file("[7]") << true << QByteArray() << 1;
        QTest::newRow("another atlas")
            << QByteArray("{\"format\":1,\"atlas\":\"00\",\"scales\":[]}") << false << QByteArray() << 0;
        QTest::newRow("newer format")
            << QByteArray("{\"format\":2,\"atlas\":\"" + kAtlas.key + "\",\"scales\":[]}") << false << QByteArray() << 0;
        QTest::newRow("damaged") << QByteArray("{\"format\":1,\"atl") << false << QByteArray() << 0;
        QTest::newRow("not JSON") << QByteArray("\x00\xFF\x10", 3) << false << QByteArray() << 0;
    }

    void hostileStateFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, read);
        QFETCH(QByteArray, kept);
        QFETCH(int, bad);
        QStringList badItems;
        const readerstate::Read<pagescales::Scales> result = readerstate::ReadScales(bytes, kAtlas, badItems);
        // Exactly one of the two is set: a file taken has a value and no problem, a file refused
        // has a problem and no value. The value may therefore be read only where the row expects
        // the file to be taken.
        QCOMPARE(result.value.has_value(), read);
        QCOMPARE(result.problem.isEmpty(), read);
        if (read)
            QCOMPARE(pagescales::WriteSideFile(*result.value), kept);
        QCOMPARE(badItems.size(), bad);
    }

    // Fault: two viewers of one atlas setting two pages' scales at once lost
    // one, each writing back what it had read. The second viewer asks for the
    // lock while the first has read the file and not yet written it.
    void twoViewersKeepEachOthersScales()
    {
        QTemporaryDir dir;
        const statefiles::AtlasFiles files{dir.path(), kAtlas, {}};
        // Both hooks below run in whichever thread is editing. This pointer lets them tell the
        // first viewer from the second.
        QThread* const first = QThread::currentThread();
        std::unique_ptr<QThread> second;
        QSemaphore secondAsking;
        statefiles::LockSeam seam;
        // The hook has to run before the lock is taken. The first viewer holds the lock while it
        // waits for this signal, so a hook called after locking would leave both waiting for ever.
        seam.asking = [&] {
            if (QThread::currentThread() != first)
                secondAsking.release();
        };
        // Runs while the lock is held. The thread is compared first, so the second viewer returns
        // without touching the pointer that the first one sets; the check of the pointer keeps the
        // first from starting another thread.
        seam.holding = [&] {
            if (QThread::currentThread() != first || second)
                return;
            // The second viewer edits another page, so both scales can survive. With the same page
            // the later write would rightly win and show nothing.
            second.reset(QThread::create([&files] { statefiles::EditScales(files, 2, 25000); }));
            second->start();
            // Holds the first viewer back until the second has asked for the lock, so that the
            // overlap happens on every run and does not hang on timing.
            secondAsking.acquire();
        };
        statefiles::SetLockSeam(seam);
        const statefiles::EditedScales edited = statefiles::EditScales(files, 1, 50000);
        QVERIFY(second);
        // The thread uses the hooks and files of this function, so it has to end before they are
        // reset or go out of scope. Its scale is in the file only after this.
        second->wait();
        statefiles::SetLockSeam({});
        QVERIFY(!edited.busy);
        const pagescales::Scales kept = statefiles::LoadScales(files, false);
        // Two entries mean that the second viewer read the file after the first had written it.
        // Had it read before, one page would be missing.
        QCOMPARE(kept.size(), size_t(2));
        QCOMPARE(kept.at(1), int64_t(50000));
        QCOMPARE(kept.at(2), int64_t(25000));
    }

    // Fault: a change went ahead without the lock when another viewer held it.
    // Now it is refused and nothing is written, for the scales as for the bookmarks.
    void lockHeldElsewhereRefusesTheChange()
    {
        QTemporaryDir dir;
        const statefiles::AtlasFiles files{dir.path(), kAtlas, {}};
        // Writes a first scale while the lock is free, so that there is a file to compare with
        // after the refusal.
        QCOMPARE(statefiles::EditScales(files, 1, 50000).busy, false);
        const QByteArray scalesBefore = ReadBytes(files.ScalesPath());
        // Scales and bookmarks share one lock, named after the bookmarks file. A second QLockFile
        // on the same path counts as another holder even within one process, so no other viewer is
        // needed.
        QLockFile other(files.BookmarksPath() + QStringLiteral(".lock"));
        QVERIFY(other.tryLock(0));
        statefiles::LockSeam seam;
        // Without a wait the edits give up at once, and the test does not sit through the usual
        // time-out.
        seam.waitMs = 0;
        statefiles::SetLockSeam(seam);
        const statefiles::EditedScales scales = statefiles::EditScales(files, 1, 25000);
        readerstate::BookmarkEdit add;
        add.bookmark = {QStringLiteral("a"), 0, {1, 1, 100, 0, 0}};
        const statefiles::Edited bookmarks = statefiles::EditBookmarks(files, add);
        // Reset before the checks: a failed QVERIFY returns from the function, and the seam would
        // then stay set for whatever runs next.
        statefiles::SetLockSeam({});
        QVERIFY(scales.busy);
        QVERIFY(bookmarks.busy);
        QCOMPARE(ReadBytes(files.ScalesPath()), scalesBefore);
        // No bookmarks had been written before, so a refused edit must not even leave an empty
        // file behind.
        QVERIFY(!QFile::exists(files.BookmarksPath()));
        other.unlock();
        // The same edit goes through once the lock is free, which shows that the refusal came from
        // the lock and not from the bookmark.
        QVERIFY(!statefiles::EditBookmarks(files, add).busy);
        QVERIFY(QFile::exists(files.BookmarksPath()));
    }
};


// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// moc's output, which a class with Q_OBJECT declared in a .cpp file needs in order to link.
QTEST_GUILESS_MAIN(TestMapScale)
#include "tst_mapscale.moc"
