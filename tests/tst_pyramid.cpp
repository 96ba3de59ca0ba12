// The area-averaged pictures of a page and what uses them: the halving
// pyramid against a reference mean, the overview picture, the level a
// smoothed paint takes, the overview's rectangle and its click and drag,
// the legibility of thin lines, the page cache's count and the worker.
#include "app/core/pagecache.h"
#include "app/core/pyramidbuilder.h"
#include "platform/core/pyramid.h"
#include "platform/core/stretchcopy.h"
#include "tests/fixtures.h"
#include "ui/picture/core/overviewgeometry.h"

#include <QRandomGenerator>
#include <QTest>
#include <QThread>

// Checks the averaging code against results worked out a second way, and the view arithmetic
// against figures worked out by hand. Seeded noise goes through pyramid::Halve and AreaAverage and
// is compared with ReferenceMean pixel by pixel; Build is then checked against those two. The view
// functions take plain numbers from tables, so no window is needed. The last tests pass finished
// pyramids to the page cache and the builder, where a picture's cacheKey ties a pyramid to the
// picture it was made from. The two declarations here let test columns carry these types.
Q_DECLARE_METATYPE(QImage::Format)
Q_DECLARE_METATYPE(TRect)

namespace {

// The same seed gives the same bytes on every run, so a failing pixel can be reproduced. Different
// seeds give the pictures in one test different contents.
QImage Noise(int width, int height, QImage::Format format, quint32 seed)
{
    QImage image(width, height, format);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        // Runs to bytesPerLine, not width, so the padding is noise too. A grey row of 7 pixels
        // takes 8 bytes, and an average that read the eighth would miss the reference mean.
        for (int x = 0; x < image.bytesPerLine(); ++x)
            row[x] = uchar(random.bounded(256));
        // QRgb comparisons include the alpha byte. ReferenceMean returns qRgb values, whose alpha
        // is 255, so random alpha bytes in the source must not remain.
        if (format == QImage::Format_RGB32)
            for (int x = 0; x < width; ++x)
                reinterpret_cast<QRgb*>(row)[x] |= 0xFF000000u;
    }
    return image;
}

// The rounded mean of the pixels of source in [x0, x1) x [y0, y1), channel by channel.
QRgb ReferenceMean(const QImage& source, int x0, int y0, int x1, int y1)
{
    // Cutting the box to the picture before n is computed makes an edge box average just the
    // pixels it has: in a picture 9 wide, the box from 8 to 10 becomes one column. The caller must
    // start the box inside the picture, or n would not be positive.
    x1 = std::min(x1, source.width());
    y1 = std::min(y1, source.height());
    const int n = (x1 - x0) * (y1 - y0);
    int r = 0, g = 0, b = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const QRgb p = source.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    // Adding n / 2 before the division rounds to nearest, halves upwards: a sum of 10 over 4
    // pixels gives (10 + 2) / 4 = 3, a sum of 9 gives 11 / 4 = 2.
    return qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
}

// One fixed identity for all cache and builder calls here, so entries differ by page number and
// picture alone and a miss cannot come from the archive.
atlas::FileIdentity Archive()
{
    atlas::FileIdentity identity;
    identity.device = 1;
    identity.inode = 2;
    identity.size = 3;
    return identity;
}

} // namespace

// QTest runs each private slot as a test. A slot whose name ends in _data fills the table for the
// slot of the same name without that ending, which then runs once for each row and reads it with
// QFETCH; column names and types must agree between the two.
class TestPyramid : public QObject {
    Q_OBJECT
private slots:
    void halveIsTheRoundedMeanOfEachBlock_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QImage::Format>("format");
        // Both formats go through the same sizes because their pixels have different widths in
        // memory, four bytes against one, and only the grey rows can have padding.
        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_Grayscale8}) {
            const char* name = format == QImage::Format_RGB32 ? "rgb" : "grey";
            QTest::addRow("%s even", name) << QSize(8, 6) << format;
            QTest::addRow("%s odd width", name) << QSize(7, 4) << format;
            QTest::addRow("%s odd height", name) << QSize(6, 5) << format;
            QTest::addRow("%s odd both", name) << QSize(9, 7) << format;
            QTest::addRow("%s one column", name) << QSize(1, 5) << format;
            QTest::addRow("%s one pixel", name) << QSize(1, 1) << format;
        }
    }
    void halveIsTheRoundedMeanOfEachBlock()
    {
        QFETCH(QSize, size);
        QFETCH(QImage::Format, format);
        const QImage source = Noise(size.width(), size.height(), format, 7);
        const QImage half = pyramid::Halve(source);
        // An odd size rounds up: the last column or row averages the pixels it has.
        QCOMPARE(half.size(), QSize((size.width() + 1) / 2, (size.height() + 1) / 2));
        QCOMPARE(half.format(), format);
        // Pixel (x, y) stands for the block starting at (2x, 2y). For 9 x 7 the half is 5 x 4, and
        // its last pixel, (4, 3), covers source pixel (8, 6) alone.
        for (int y = 0; y < half.height(); ++y)
            for (int x = 0; x < half.width(); ++x)
                QCOMPARE(half.pixel(x, y), ReferenceMean(source, 2 * x, 2 * y, 2 * x + 2, 2 * y + 2));
    }

    void areaAverageIsTheMeanOfEachBox_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("3 x 2 boxes") << QSize(6, 4) << QSize(2, 2);
        // Sizes that do not divide evenly: 5 columns into 2 give boxes [0, 2) and [2, 5), and 7
        // rows into 3 give [0, 2), [2, 4) and [4, 7).
        QTest::newRow("uneven boxes") << QSize(5, 7) << QSize(2, 3);
        QTest::newRow("one box") << QSize(9, 5) << QSize(1, 1);
        QTest::newRow("same size") << QSize(4, 3) << QSize(4, 3);
    }
    void areaAverageIsTheMeanOfEachBox()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        const QImage source = Noise(from.width(), from.height(), QImage::Format_RGB32, 11);
        const QImage shrunk = pyramid::AreaAverage(source, to);
        QCOMPARE(shrunk.size(), to);
        // Both edges of a box use the same truncating division, so the right edge of one box is
        // the left edge of the next: no source pixel is skipped or counted twice.
        for (int y = 0; y < to.height(); ++y)
            for (int x = 0; x < to.width(); ++x)
                QCOMPARE(shrunk.pixel(x, y),
                         ReferenceMean(source, x * from.width() / to.width(), y * from.height() / to.height(),
                                       (x + 1) * from.width() / to.width(), (y + 1) * from.height() / to.height()));
        // One column wider than the source is enough for a null result: the function shrinks or
        // keeps a size and does not enlarge.
        QVERIFY(pyramid::AreaAverage(source, from + QSize(1, 0)).isNull());
    }

    void buildMakesEveryLevelAndTheOverview()
    {
        const QImage page = Noise(1000, 370, QImage::Format_RGB32, 3);
        const auto made = pyramid::Build(page);
        QVERIFY(made);
        // cacheKey identifies the picture's data, so a holder of the pyramid can later tell
        // whether it still belongs to the picture at hand.
        QCOMPARE(made->sourceKey, page.cacheKey());
        // 500, 250, 125, 63, 32, 16: halved until the longer side is at most 16.
        QCOMPARE(made->LevelCount(), 6);
        QCOMPARE(made->Level(1)->size(), QSize(500, 185));
        QCOMPARE(made->Level(6)->size(), QSize(16, 6));
        // Levels are numbered from 1; level 0 would be the page itself, which the pyramid does not
        // hold. Numbers outside 1 to 6 give null, so a caller must test the result before using
        // it.
        QVERIFY(!made->Level(0));
        QVERIFY(!made->Level(7));
        QCOMPARE(*made->Level(3), pyramid::Halve(*made->Level(2)));
        // The overview is averaged from the smallest level at least its size (500 x 185).
        QCOMPARE(made->overview.size(), QSize(400, 148));
        QCOMPARE(made->overview, pyramid::AreaAverage(*made->Level(1), QSize(400, 148)));
        // Four bytes a pixel, over the six levels and the overview. Odd sides round up at each
        // step, as in 185, 93, 47, 24, 12, 6.
        QCOMPARE(made->Bytes(), qint64(500 * 185 + 250 * 93 + 125 * 47 + 63 * 24 + 32 * 12 + 16 * 6 + 400 * 148) * 4);

        std::atomic<bool> cancel{true};
        // The flag is set before the call, so the build has to notice it and return nothing rather
        // than a partly made pyramid. A null picture gives nothing as well.
        QVERIFY(!pyramid::Build(page, &cancel));
        QVERIFY(!pyramid::Build(QImage()));
    }

    // The longer side is brought to 400 and the other follows in proportion: 8000 x 2000 shrinks
    // by 20 to 400 x 100. A page already within 400 keeps its size. In the last row 3 x 400 /
    // 10000 is below one, and the result is held at 1 so that the picture does not become empty.
    void overviewSize_data()
    {
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QSize>("overview");
        QTest::newRow("tall") << QSize(6000, 8000) << QSize(300, 400);
        QTest::newRow("wide") << QSize(8000, 2000) << QSize(400, 100);
        QTest::newRow("small page as it is") << QSize(300, 200) << QSize(300, 200);
        QTest::newRow("a thread") << QSize(10000, 3) << QSize(400, 1);
    }
    void overviewSize()
    {
        QFETCH(QSize, page);
        QFETCH(QSize, overview);
        QCOMPARE(pyramid::OverviewSize(page), overview);
    }

    // The expected level is the smallest n for which 2 to the power n is at least the reduction,
    // zoom / (100 x ratio). Z 300 reduces by 3 and takes 2, since 2 is too small and 4 is enough;
    // at ratio 1.5 it reduces by 2 and takes 1. A reduction of 1 or less takes 0, the page itself.
    void smoothLevel_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("level");
        // One more than 1920 x 1080 each way, because the picture is drawn one pixel short of the
        // client on both axes.
        const QSize client(1921, 1081);
        QTest::newRow("actual size") << 1 << 100 << client << 1.0 << 0;
        QTest::newRow("magnified") << 1 << 50 << client << 1.0 << 0;
        QTest::newRow("Z 101") << 1 << 101 << client << 1.0 << 1;
        QTest::newRow("Z 200") << 1 << 200 << client << 1.0 << 1;
        QTest::newRow("Z 300") << 1 << 300 << client << 1.0 << 2;
        QTest::newRow("Z 400") << 1 << 400 << client << 1.0 << 2;
        QTest::newRow("Z 401") << 1 << 401 << client << 1.0 << 3;
        QTest::newRow("mode 2") << 2 << 100 << client << 1.0 << 0;
        QTest::newRow("mode 2 zoomed out") << 2 << 300 << client << 1.0 << 2;
        QTest::newRow("HiDPI Z 200") << 1 << 200 << client << 2.0 << 0;
        QTest::newRow("HiDPI Z 400") << 1 << 400 << client << 2.0 << 1;
        QTest::newRow("ratio 1.5 Z 300") << 1 << 300 << client << 1.5 << 1;
        // 6000 / 1920 = 3.1 across takes 2; 8000 / 1080 = 7.4 down would take 3.
        QTest::newRow("mode 3") << 3 << 100 << client << 1.0 << 2;
        // The ratio divides the mode 3 reduction as well: 3.1 / 2 is about 1.6, which takes level
        // 1.
        QTest::newRow("mode 3 HiDPI") << 3 << 100 << client << 2.0 << 1;
        QTest::newRow("mode 3 magnified") << 3 << 100 << QSize(7000, 9000) << 1.0 << 0;
        // One pixel short of a 1 x 1 client leaves nothing to draw into; the answer must be 0,
        // with no division by that zero.
        QTest::newRow("mode 3 no client") << 3 << 100 << QSize(1, 1) << 1.0 << 0;
    }
    void smoothLevel()
    {
        QFETCH(int, mode);
        QFETCH(int, zoom);
        QFETCH(QSize, client);
        QFETCH(double, ratio);
        QFETCH(int, level);
        QCOMPARE(view::SmoothLevel(mode, zoom, {6000, 8000}, {client.width(), client.height()}, ratio), level);
        // Repeats every row with an empty page, for which the level must be 0 whatever the mode,
        // zoom and ratio.
        QCOMPARE(view::SmoothLevel(mode, zoom, {0, 0}, {client.width(), client.height()}, ratio), 0);
    }

    void overviewRect_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QSize>("overview");
        QTest::addColumn<TRect>("rect");
        // Page 2000 x 2800 in a client of 800 x 600: the source runs to 799 x Z div 100.
        QTest::newRow("actual size") << 1 << 100 << QPoint(0, 0) << QSize(200, 280) << TRect{0, 0, 79, 59};
        // The source runs to 1000 + 799 x 2 = 2598 across, which is cut to the page's 2000 and so
        // to 200 on the overview. Down it runs to 1000 + 1198 = 2198, which gives 219.
        QTest::newRow("zoomed out, clipped") << 1 << 200 << QPoint(1000, 1000) << QSize(200, 280)
                                             << TRect{100, 100, 200, 219};
        // A page of 2000 x 2800 fits into 300 x 280 as 200 x 280, centred with 50 free on each
        // side. Left is 50 + 1000 / 10 = 150 and right is 50 + 1799 / 10 = 229.
        QTest::newRow("letterboxed") << 1 << 100 << QPoint(1000, 0) << QSize(300, 280) << TRect{150, 0, 229, 59};
        QTest::newRow("HiDPI device pixels") << 1 << 100 << QPoint(0, 0) << QSize(400, 560) << TRect{0, 0, 159, 119};
        QTest::newRow("mode 2") << 2 << 100 << QPoint(1200, 2200) << QSize(200, 280) << TRect{120, 220, 199, 279};
        QTest::newRow("mode 3 whole page") << 3 << 100 << QPoint(500, 500) << QSize(200, 280) << TRect{0, 0, 200, 280};
        // At Z 1 the source is 7 x 5 page pixels, which is 0 x 0 on the overview after truncation.
        // The rectangle is widened to one pixel so that it stays visible.
        QTest::newRow("at least a pixel") << 1 << 1 << QPoint(0, 0) << QSize(200, 280) << TRect{0, 0, 1, 1};
    }
    void overviewRect()
    {
        QFETCH(int, mode);
        QFETCH(int, zoom);
        QFETCH(QPoint, origin);
        QFETCH(QSize, overview);
        QFETCH(TRect, rect);
        const TRect got = view::OverviewRect(mode, zoom, origin.x(), origin.y(), {2000, 2800}, {800, 600},
                                             overview.width(), overview.height());
        QCOMPARE(QRect(AsQRect(got)), QRect(AsQRect(rect)));
    }

    // Middle row: the click at (100, 140) is page point (1000, 1400), and taking off half the
    // client, 400 x 300, gives origin (600, 1100). The drag (5, -3) then adds (50, -30). At Z 200
    // the client shows 1600 x 1200 page pixels, so the origin can go no further than (400, 1600).
    void clickCentresAndDragMoves_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<QPoint>("centred");
        QTest::addColumn<QPoint>("drag");
        QTest::addColumn<QPoint>("dragged");
        // Overview 200 x 280 of a 2000 x 2800 page: 10 page pixels to an overview pixel.
        QTest::newRow("middle") << 1 << 100 << QPoint(100, 140) << QPoint(600, 1100) << QPoint(5, -3)
                                << QPoint(650, 1070);
        QTest::newRow("clamped at the top left") << 1 << 100 << QPoint(2, 3) << QPoint(0, 0) << QPoint(-9, -9)
                                                 << QPoint(0, 0);
        QTest::newRow("clamped at the bottom right") << 1 << 200 << QPoint(199, 279) << QPoint(400, 1600)
                                                     << QPoint(50, 50) << QPoint(400, 1600);
        QTest::newRow("outside the page") << 2 << 100 << QPoint(500, 900) << QPoint(1200, 2200) << QPoint(-20, 0)
                                          << QPoint(1000, 2200);
        QTest::newRow("mode 3 keeps the origin") << 3 << 100 << QPoint(100, 140) << QPoint(7, 9) << QPoint(10, 10)
                                                 << QPoint(7, 9);
    }
    void clickCentresAndDragMoves()
    {
        QFETCH(int, mode);
        QFETCH(int, zoom);
        QFETCH(QPoint, click);
        QFETCH(QPoint, centred);
        QFETCH(QPoint, drag);
        QFETCH(QPoint, dragged);
        const view::PageSize page{2000, 2800};
        const view::ClientSize client{800, 600};
        // The starting origin matters for the mode 3 row, which expects 7 and 9 to come through
        // both calls unchanged.
        int x = 7;
        int y = 9;
        view::CentreOn(click.x(), click.y(), 200, 280, mode, zoom, page, client, x, y);
        QCOMPARE(QPoint(x, y), centred);
        // The drag starts from the origin CentreOn left and writes back to the same variables, so
        // the dragged column depends on the centred one.
        view::DragBy(drag.x(), drag.y(), 200, 280, mode, zoom, page, client, x, y, x, y);
        QCOMPARE(QPoint(x, y), dragged);
    }

    // The legibility row: at Z 400 every one-pixel line shows as grey when
    // smoothed; the plain copy keeps one line in four.
    void thinLinesStayVisibleWhenSmoothed()
    {
        const QImage page = fixtures::LinePage(1000, 40);
        const auto made = pyramid::Build(page);
        // One more than the 250 x 10 pictures below, again because the last client column and row
        // are not drawn. At Z 400 these take in the whole 1000 x 40 page.
        const view::ClientSize client{251, 11};
        const TRect from = view::SourceRect(0, 0, client, 400);
        // Two halvings make the page 250 x 10, so at this level each window pixel has one level
        // pixel of its own, the mean of 4 x 4 page pixels.
        const int level = view::SmoothLevel(ViewFreeZoom, 400, {1000, 40}, client, 1.0);
        QCOMPARE(level, 2);
        QImage plain(250, 10, QImage::Format_RGB32);
        QImage smooth = plain;
        const TRect covered = StretchCopy(page, from, plain, view::PaintTarget(client));
        const TRect smoothCovered =
            StretchCopyLevel(*made->Level(level), level, page.size(), from, smooth, view::PaintTarget(client));
        QCOMPARE(QRect(AsQRect(smoothCovered)), QRect(AsQRect(covered)));
        int plainLines = 0;
        int lines = 0;
        // Lines stand on every fifth column, while a window pixel covers four. A window pixel
        // therefore holds at most one line and its mean cannot be fully black; over successive
        // lines x % 4 runs through 0, 1, 2, 3, so a copy taking one column of four meets every
        // fourth line.
        for (int x = 0; x < 1000; x += 5) {
            ++lines;
            const int shown = x / 4; // the window column that shows page column x
            if (qRed(plain.pixel(shown, 5)) == 0)
                ++plainLines;
            const int grey = qRed(smooth.pixel(shown, 5));
            QVERIFY2(grey > 0 && grey < 255, qPrintable(QStringLiteral("line at %1 shows %2").arg(x).arg(grey)));
        }
        QCOMPARE(plainLines * 4, lines);
    }

    void levelCopyCoversWhatThePlainCopyCovers_data()
    {
        QTest::addColumn<TRect>("from");
        QTest::addColumn<int>("shift");
        QTest::newRow("inside") << TRect{100, 50, 700, 350} << 1;
        QTest::newRow("past the right and bottom") << TRect{900, 500, 1500, 800} << 2;
        // The sides 1001 and 601 round up to 126 x 76 at level 3, and 126 x 8 = 1008 is more than
        // the page has. Coverage must therefore come from the page's size, which is why
        // StretchCopyLevel is given it as well as the level.
        QTest::newRow("odd page edge") << TRect{0, 0, 1001, 601} << 3;
    }
    void levelCopyCoversWhatThePlainCopyCovers()
    {
        QFETCH(TRect, from);
        // The test dereferences levels shift and shift + 1 unchecked. This page has six levels
        // (501, 251, 126, 63, 32 and 16 wide), so a new row may use a shift of 5 at most.
        QFETCH(int, shift);
        const QImage page = Noise(1001, 601, QImage::Format_RGB32, 5);
        const auto made = pyramid::Build(page);
        QImage plain(200, 100, QImage::Format_RGB32);
        // Blue marks what has not been written. Filling before the copy is made gives both targets
        // the same background.
        plain.fill(Qt::blue);
        QImage smooth = plain;
        const TRect covered = StretchCopy(page, from, plain, {0, 0, 200, 100});
        const TRect smoothCovered = StretchCopyLevel(*made->Level(shift), shift, page.size(), from, smooth, {0, 0, 200, 100});
        QCOMPARE(QRect(AsQRect(smoothCovered)), QRect(AsQRect(covered)));
        // Outside what is covered both leave the target as it was.
        const QRect inside = AsQRect(covered);
        for (int y = 0; y < 100; y += 7)
            for (int x = 0; x < 200; x += 7)
                if (!inside.contains(x, y))
                    QCOMPARE(smooth.pixel(x, y), QColor(Qt::blue).rgb());
        // A level that does not fit the page is refused.
        QCOMPARE(QRect(AsQRect(StretchCopyLevel(*made->Level(shift + 1), shift, page.size(), from, smooth,
                                                 {0, 0, 200, 100}))),
                 QRect());
    }

    void cacheCountsThePyramidWithItsPage()
    {
        const QImage page = Noise(64, 64, QImage::Format_RGB32, 1);
        const QImage other = Noise(64, 64, QImage::Format_RGB32, 2);
        const auto made = pyramid::Build(page);
        // A page is 64 x 64 x 4 = 16384 bytes and the limit is four of them. By the sizes tested
        // above, the pyramid is (32 x 32 + 16 x 16 + 64 x 64) x 4 = 21504 bytes, more than one
        // page, so three pages and the pyramid no longer fit together.
        PageCache cache(4 * page.sizeInBytes());
        cache.Put(1, page, Archive());
        cache.Put(2, other, Archive());
        QCOMPARE(cache.Bytes(), 2 * page.sizeInBytes());
        cache.PutPyramid(2, made, Archive()); // made from another picture
        // The pyramid carries the cacheKey of page, not of other, so it must not be found for
        // entry 2. The byte count at the next check shows that it was not counted either.
        QVERIFY(!cache.FindPyramid(2, other, Archive()));
        cache.PutPyramid(1, made, Archive());
        QCOMPARE(cache.Bytes(), 2 * page.sizeInBytes() + made->Bytes());
        QCOMPARE(cache.FindPyramid(1, page, Archive()), made);
        QVERIFY(!cache.FindPyramid(1, other, Archive()));
        // The same picture put again keeps its pyramid; another one drops it.
        cache.Put(1, page, Archive());
        // These uses of page 1 also leave page 2 as the least recently used, which the eviction
        // below relies on.
        QCOMPARE(cache.FindPyramid(1, page, Archive()), made);
        // A third page pushes out the least recently used one, with what it counts.
        cache.Put(3, Noise(64, 64, QImage::Format_RGB32, 3), Archive());
        QCOMPARE(cache.Count(), 2);
        QVERIFY(!cache.Contains(2, Archive()));
        QCOMPARE(cache.Bytes(), 2 * page.sizeInBytes() + made->Bytes());
        // Another picture under the same number takes the old pyramid's bytes away with it, which
        // leaves two plain pages.
        cache.Put(1, other, Archive());
        QVERIFY(!cache.FindPyramid(1, other, Archive()));
        QCOMPARE(cache.Bytes(), 2 * page.sizeInBytes());
    }

    void builderDeliversOnTheUserInterfaceThread()
    {
        PyramidBuilder builder;
        std::vector<std::pair<int32_t, std::shared_ptr<const PagePyramid>>> built;
        std::vector<QThread*> threads;
        // A direct connection: the slot runs on whatever thread emits.
        connect(
            &builder, &PyramidBuilder::Built, this,
            [&built, &threads](int32_t page, const std::shared_ptr<const PagePyramid>& made) {
                built.emplace_back(page, made);
                threads.push_back(QThread::currentThread());
            },
            Qt::DirectConnection);
        const QImage first = Noise(300, 200, QImage::Format_RGB32, 1);
        const QImage second = Noise(200, 300, QImage::Format_Grayscale8, 2);
        builder.Request(1, first, Archive());
        builder.Request(1, first, Archive()); // asked twice, made once
        builder.Request(2, second, Archive());
        // Waits in the event loop, which lets results from the worker arrive on this thread. A
        // plain blocking wait here would keep them from being delivered.
        QTRY_VERIFY(builder.Idle());
        QCOMPARE(built.size(), size_t(2));
        QCOMPARE(built[0].first, 1);
        QCOMPARE(built[0].second->sourceKey, first.cacheKey());
        QCOMPARE(built[1].first, 2);
        QCOMPARE(built[1].second->LevelCount(), 5); // 100 x 150 down to 7 x 10

        // A waiting picture that nobody holds any more is dropped unmade.
        QImage held = Noise(1000, 1000, QImage::Format_RGB32, 4);
        builder.Request(4, held, Archive());
        // The picture is a temporary that is gone when the statement ends, so the request is left
        // without an owner while it waits behind the much larger page 4.
        builder.Request(5, Noise(50, 50, QImage::Format_RGB32, 5), Archive());
        // Held in a variable until the end of the test, so this request, unlike the one before it,
        // still has an owner when its turn comes.
        QImage kept = Noise(60, 60, QImage::Format_RGB32, 6);
        builder.Request(6, kept, Archive());
        held = QImage(); // the running build keeps its own reference
        QTRY_VERIFY(builder.Idle());
        QCOMPARE(built.size(), size_t(4));
        QCOMPARE(built[2].first, 4);
        QCOMPARE(built[3].first, 6);
        for (QThread* thread : threads)
            QCOMPARE(thread, QThread::currentThread());

        builder.Request(3, Noise(2000, 2000, QImage::Format_RGB32, 3), Archive());
        // The builder must be idle at once, without waiting for the large build. The event loop
        // then gets a turn, in which a result already on its way would show up as a fifth entry.
        builder.CancelAll();
        QVERIFY(builder.Idle());
        QTest::qWait(0);
        QCOMPARE(built.size(), size_t(4));
    }
};

// Runs without a GUI application object: QImage needs none, and the core application supplies the
// event loop for the builder test. The moc file is included because a Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestPyramid)
#include "tst_pyramid.moc"
