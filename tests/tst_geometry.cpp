// The pure arithmetic of the windows: arrangement grid, view geometry,
// stretched copies, the load report and the volume facts.
#include "platform/core/stretchcopy.h"
#include "platform/core/volume.h"
#include "tests/fixtures.h"
#include "ui/contents/core/loadreport.h"
#include "ui/main/core/arrangement.h"
#include "ui/main/core/onscreen.h"
#include "ui/picture/core/viewgeometry.h"

#include <QTest>
#include <QTime>

using arrangement::WindowRect;

// Checks layout, view, copy, report and volume functions against results worked out by hand or
// recomputed in the test. Qt Test calls each slot ending in _data first, then runs the slot of the
// same name once per table row, where QFETCH reads the columns by name. Column types must
// therefore agree between the two slots, and the vector and rectangle types need the metatype
// declarations here to travel through the table. Most cases share a 2000 x 2800 page in an 800 x
// 600 client, so their numbers can be compared from test to test.
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(arrangement::WindowRect)
Q_DECLARE_METATYPE(std::vector<WindowRect>)

class TestGeometry : public QObject {
    Q_OBJECT
private slots:
    // For n windows the grid has k x k cells, k being the smallest number whose square holds n.
    // The k * k - n cells left over widen the first windows, each up to a full row. For n = 5, k
    // is 3 and 4 cells are spare: the first two windows take 2 each, giving spans 3, 3, 1, 1, 1.
    void gridGivesSpareCellsToTheFirstWindows_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<std::vector<int>>("rows");  // the row of each window
        QTest::addColumn<std::vector<int>>("spans"); // the cells each window takes
        QTest::newRow("1") << 1 << std::vector<int>{0} << std::vector<int>{1};
        QTest::newRow("2") << 2 << std::vector<int>{0, 1} << std::vector<int>{2, 2};
        QTest::newRow("3") << 3 << std::vector<int>{0, 1, 1} << std::vector<int>{2, 1, 1};
        QTest::newRow("4") << 4 << std::vector<int>{0, 0, 1, 1} << std::vector<int>{1, 1, 1, 1};
        QTest::newRow("5") << 5 << std::vector<int>{0, 1, 2, 2, 2} << std::vector<int>{3, 3, 1, 1, 1};
        QTest::newRow("6") << 6 << std::vector<int>{0, 1, 1, 2, 2, 2} << std::vector<int>{3, 2, 1, 1, 1, 1};
        QTest::newRow("7") << 7 << std::vector<int>{0, 1, 1, 1, 2, 2, 2} << std::vector<int>{3, 1, 1, 1, 1, 1, 1};
        QTest::newRow("8") << 8 << std::vector<int>{0, 0, 1, 1, 1, 2, 2, 2} << std::vector<int>{2, 1, 1, 1, 1, 1, 1, 1};
        // The parentheses matter: this is nine ones, while braces would make a vector of the two
        // numbers 9 and 1.
        QTest::newRow("9") << 9 << std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2} << std::vector<int>(9, 1);
    }
    void gridGivesSpareCellsToTheFirstWindows()
    {
        QFETCH(int, n);
        QFETCH(std::vector<int>, rows);
        QFETCH(std::vector<int>, spans);
        // 214 + 900 wide and 52 + 900 high: cells of 900 / k, exact for k = 1, 2, 3.
        const std::vector<WindowRect> places = arrangement::PictureGrid(n, 1114, 952, 19);
        QCOMPARE(int(places.size()), n);
        // Enough only for the table's n up to 9; a row with 10 or more windows would need a larger
        // k here.
        const int k = n == 1 ? 1 : n <= 4 ? 2 : 3;
        const int cell = 900 / k;
        int col = 0;
        for (int m = 0; m < n; ++m) {
            // A new row starts again at the left edge. Within a row the column advances by the
            // spans already placed, so n = 6 puts its third window at column 2, after a span of 2.
            if (m > 0 && rows[size_t(m)] != rows[size_t(m - 1)])
                col = 0;
            QCOMPARE(places[size_t(m)], (WindowRect{209 + col * cell, rows[size_t(m)] * cell, spans[size_t(m)] * cell, cell}));
            col += spans[size_t(m)];
        }
    }

    void gridMatchesTheWorkedExample()
    {
        // The area is 1024 - 214 = 810 by 700 - 19 - 33 = 648, so k = 2 gives cells of 405 x 324.
        // The single spare cell goes to the first window, which fills the top row.
        const std::vector<WindowRect> places = arrangement::PictureGrid(3, 1024, 700, 19);
        QCOMPARE(places, (std::vector<WindowRect>{{209, 0, 810, 324}, {209, 324, 405, 324}, {614, 324, 405, 324}}));
    }

    // Cells that are not whole pixels: each place is the product truncated
    // (toward zero), not the truncated cell multiplied, nor a rounding.
    void gridTruncatesEachProduct_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<std::vector<WindowRect>>("places");
        // The third column starts at 209 + 533 = 742, as 2 * 800 / 3 = 533.33. Multiplying a
        // truncated cell would give 532, and rounding would turn 266.67 into 267.
        QTest::newRow("cells of 266.67") << 6 << QSize(1014, 852)
                                         << std::vector<WindowRect>{{209, 0, 800, 266},   {209, 266, 533, 266},
                                                               {742, 266, 266, 266}, {209, 533, 266, 266},
                                                               {475, 533, 266, 266}, {742, 533, 266, 266}};
        QTest::newRow("cells of 400.5 x 300.5")
            << 3 << QSize(1015, 653) << std::vector<WindowRect>{{209, 0, 801, 300}, {209, 300, 400, 300}, {609, 300, 400, 300}};
        // The area is 99 - 214 = -115 by 41 - 52 = -11. One row of -5.5 becomes -5 by truncation
        // toward zero, where rounding down would give -6; two columns of -57.5 make exactly -115.
        QTest::newRow("negative cells of -57.5 x -5.5")
            << 2 << QSize(99, 41) << std::vector<WindowRect>{{209, 0, -115, -5}, {209, -5, -115, -5}};
    }
    void gridTruncatesEachProduct()
    {
        QFETCH(int, n);
        QFETCH(QSize, client);
        QFETCH(std::vector<WindowRect>, places);
        QCOMPARE(arrangement::PictureGrid(n, client.width(), client.height(), 19), places);
    }

    void gridPlacesEveryWindowAndNoneForZero()
    {
        QVERIFY(arrangement::PictureGrid(0, 1024, 700, 19).empty());
        // Far above the nine windows of the table, only the count is checked: each window must get
        // a place, whatever its size.
        QCOMPARE(arrangement::PictureGrid(300, 1024, 700, 19).size(), size_t(300));
        // A frame too small gives negative sizes; the grid does not guard them.
        QVERIFY(arrangement::PictureGrid(1, 100, 40, 19)[0].Width < 0);
    }

    // The frame's layout: the picture area and where the left column splits.
    void layoutPlaces_data()
    {
        QTest::addColumn<int>("clientWidth");
        QTest::addColumn<int>("clientHeight");
        QTest::addColumn<int>("statusHeight");
        QTest::addColumn<int>("windowFrame");
        QTest::addColumn<WindowRect>("area");
        QTest::addColumn<int>("split");
        // The area is 1024 - 214 = 810 wide and 700 - 19 - 33 = 648 high. The split leaves room
        // below it for the window frame and the quick view: 648 - 25 - 144 = 479.
        QTest::newRow("1024 x 700") << 1024 << 700 << 19 << 25 << WindowRect{209, 0, 810, 648} << 479;
        QTest::newRow("restored frame") << 782 << 375 << 19 << 30 << WindowRect{209, 0, 568, 323} << 149;
        // Nothing is clamped in a small frame: the width is 100 - 214 = -114 and the split is 48 -
        // 25 - 144 = -121. Callers must expect negative values from both functions.
        QTest::newRow("too small") << 100 << 100 << 19 << 25 << WindowRect{209, 0, -114, 48} << -121;
    }
    void layoutPlaces()
    {
        QFETCH(int, clientWidth);
        QFETCH(int, clientHeight);
        QFETCH(int, statusHeight);
        QFETCH(int, windowFrame);
        QFETCH(WindowRect, area);
        QFETCH(int, split);
        QCOMPARE(arrangement::PictureArea(clientWidth, clientHeight, statusHeight), area);
        QCOMPARE(arrangement::ColumnSplit(clientHeight, statusHeight, windowFrame), split);
        // The quick view standing on the split ends S + 33 above the frame's bottom, as the picture area does.
        QCOMPARE(split + windowFrame + arrangement::kQuickViewHeight,
                 clientHeight - statusHeight - arrangement::kPictureHeightLess);
    }

    // A window of a session made on other screens, brought onto this one.
    void movedOnto_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("moved");
        // QRect takes width and height here, so the area ends at x = 1280 and y = 1024, both
        // exclusive. A window 400 wide that is too far right thus moves to 1280 - 400 = 880, and
        // one 300 high that is too low moves to 1024 - 300 = 724.
        const QRect area(0, 30, 1280, 994); // below a top panel
        QTest::newRow("inside stays") << QRect(100, 100, 400, 300) << area << QRect(100, 100, 400, 300);
        QTest::newRow("on a screen to the right") << QRect(2000, 100, 400, 300) << area << QRect(880, 100, 400, 300);
        QTest::newRow("above and left") << QRect(-500, -40, 400, 300) << area << QRect(0, 30, 400, 300);
        QTest::newRow("below, partly") << QRect(100, 900, 400, 300) << area << QRect(100, 724, 400, 300);
        // A window is moved but not resized. When it cannot fit in one direction, its left or top
        // edge goes to the area's edge, so the start of the window stays in view and the excess
        // runs out at the right or bottom.
        QTest::newRow("wider than the area") << QRect(300, 100, 1600, 300) << area << QRect(0, 100, 1600, 300);
        QTest::newRow("taller, far below") << QRect(100, 5000, 400, 1200) << area << QRect(100, 30, 400, 1200);
        QTest::newRow("area of a second screen") << QRect(0, 0, 400, 300) << QRect(1280, 0, 1920, 1080)
                                                 << QRect(1280, 0, 400, 300);
        // An empty area leaves the window where it was, so a missing screen does not pull it to
        // the origin.
        QTest::newRow("no area") << QRect(5000, 0, 400, 300) << QRect() << QRect(5000, 0, 400, 300);
    }

    void movedOnto()
    {
        QFETCH(QRect, window);
        QFETCH(QRect, area);
        QTEST(MovedOnto(window, area), "moved");
    }

    void originClamp_data()
    {
        QTest::addColumn<int>("originX");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("clampedX");
        // Zoom is the number of page pixels shown per 100 client pixels, so a larger zoom shows
        // more of the page. At 100 the client spans 800 of 2000 columns and the last origin is
        // 1200; at 50 it spans 400 and the last origin is 1600.
        QTest::newRow("past the right edge") << 1500 << 100 << 1200;
        QTest::newRow("exactly at the edge") << 1200 << 100 << 1200;
        QTest::newRow("negative") << -30 << 100 << 0;
        // The span is 800 * 300 / 100 = 2400, more than the page's 2000. The limit would be -400,
        // so the origin must end at 0 and not at a negative value.
        QTest::newRow("span wider than the page") << 500 << 300 << 0;
        QTest::newRow("zoomed in") << 1900 << 50 << 1600;
    }
    void originClamp()
    {
        QFETCH(int, originX);
        QFETCH(int, zoom);
        QFETCH(int, clampedX);
        int y = 0;
        // Both origins are passed by reference and changed in place, which is why the fetched
        // value itself is compared afterwards.
        view::ClampOrigin(originX, y, {2000, 2800}, {800, 600}, zoom);
        QCOMPARE(originX, clampedX);
    }

    void zoomFit_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("fitted");
        // The limit is the smaller of 2000 * 100 / 800 = 250 and 2800 * 100 / 600 = 466. A zoom at
        // or below it is returned unchanged.
        QTest::newRow("1000 stops at the width") << 1000 << 250;
        QTest::newRow("25 keeps") << 25 << 25;
        QTest::newRow("250 keeps") << 250 << 250;
    }
    void zoomFit()
    {
        QFETCH(int, zoom);
        QFETCH(int, fitted);
        QCOMPARE(view::FitZoom(zoom, {2000, 2800}, {800, 600}), fitted);
    }

    void zoomFitTakesTheHeightLimitAndLeavesAnEmptyPage()
    {
        // Here the height decides: 600 * 100 / 600 = 100 is below the width's 250. An empty page
        // or an empty client gives no usable limit, so the zoom comes back as it was.
        QCOMPARE(view::FitZoom(1000, {2000, 600}, {800, 600}), 100);
        QCOMPARE(view::FitZoom(1000, {0, 0}, {800, 600}), 1000);
        QCOMPARE(view::FitZoom(1000, {2000, 2800}, {0, 0}), 1000);
    }

    void zoomFitStaysAtLeastOne_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("fitted");
        // The whole-number limit 5 * 100 / 800 is 0, and a zoom of 0 would show no page at all, so
        // the result is raised to 1. A width of 16 gives 1600 / 800 = 2 and needs no raising.
        QTest::newRow("5 x 5 page") << 5 << 5 << 1;
        QTest::newRow("narrower than a hundredth") << 7 << 2800 << 1;
        QTest::newRow("a hundredth wide") << 8 << 2800 << 1;
        QTest::newRow("two hundredths") << 16 << 2800 << 2;
    }
    void zoomFitStaysAtLeastOne()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, fitted);
        QCOMPARE(view::FitZoom(25, {width, height}, {800, 600}), fitted);
    }

    void paintSource_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QRect>("expected"); // left, top, right, bottom
        // The origin (300, 400), a 2000 x 2800 page in a client of 800 x 600.
        QTest::newRow("mode 1 at zoom 300") << 1 << 300 << QRect(QPoint(300, 400), QPoint(2697, 2197));
        // Spans are truncated: 799 * 25 / 100 = 199 and 599 * 25 / 100 = 149, added to the origin
        // (300, 400).
        QTest::newRow("mode 1 at zoom 25") << 1 << 25 << QRect(QPoint(300, 400), QPoint(499, 549));
        QTest::newRow("mode 2") << 2 << 100 << QRect(QPoint(300, 400), QPoint(1099, 999));
        QTest::newRow("mode 3: the whole page, wherever the origin") << 3 << 300 << QRect(QPoint(0, 0), QPoint(2000, 2800));
    }
    void paintSource()
    {
        QFETCH(int, mode);
        QFETCH(int, zoom);
        QFETCH(QRect, expected);
        const TRect r = view::PaintSource(mode, 300, 400, {2000, 2800}, {800, 600}, zoom);
        // The QRect serves only to carry four edges. Both sides are built from the same corner
        // points, so its inclusive right and bottom do not disturb the comparison.
        QCOMPARE(QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)), expected);
    }

    void rowsShownAreTheRowsThePaintReads_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last"); // exclusive
        // A 2000 x 2800 page in a client of 800 x 600: the paint covers 799 x 599.
        QTest::newRow("mode 1 at zoom 100") << 1 << 100 << QPoint(300, 400) << 1.0 << 400 << 999;
        // 598 * 1797 / 599 = 1794: the last two rows of the source rectangle are not read.
        QTest::newRow("mode 1 at zoom 300") << 1 << 300 << QPoint(300, 400) << 1.0 << 400 << 2195;
        QTest::newRow("mode 1 at zoom 25") << 1 << 25 << QPoint(300, 400) << 1.0 << 400 << 549;
        // RowsShown gets the unclamped origin and has to clamp it itself: 2500 becomes 2800 - 600
        // = 2200, and 599 rows from there end at 2799.
        QTest::newRow("mode 2, the origin clamped to the bottom") << 2 << 100 << QPoint(0, 2500) << 1.0 << 2200 << 2799;
        QTest::newRow("mode 1, a negative origin clamped") << 1 << 100 << QPoint(-50, -70) << 1.0 << 0 << 599;
        // 598 * 2800 / 599 = 2795.
        QTest::newRow("mode 3") << 3 << 100 << QPoint(300, 400) << 1.0 << 0 << 2796;
        // 1197 device rows over 599 page rows: 1197 * 599 / 1198 = 598.
        QTest::newRow("mode 1 at zoom 100, ratio 2") << 1 << 100 << QPoint(300, 400) << 2.0 << 400 << 999;
        // 899 device rows (599 * 1.5 rounded): 898 * 2800 / 899 = 2796.
        QTest::newRow("mode 3, ratio 1.5") << 3 << 100 << QPoint(0, 0) << 1.5 << 0 << 2797;
    }
    void rowsShownAreTheRowsThePaintReads()
    {
        QFETCH(int, mode);
        QFETCH(int, zoom);
        QFETCH(QPoint, origin);
        QFETCH(qreal, ratio);
        QFETCH(int, first);
        QFETCH(int, last);
        const view::PageSize size{2000, 2800};
        const view::ClientSize client{800, 600};
        // The result is a first row and an exclusive last row. Rows in between may be skipped when
        // the page is shrunk, so the span bounds the rows read and does not say that each of them
        // is.
        const view::RowSpan rows = view::RowsShown(mode, origin.x(), origin.y(), size, client, zoom, ratio);
        QCOMPARE(rows.first, first);
        QCOMPARE(rows.last, last);

        // The rows a paint of that view reads, from a page whose every row tells its number.
        QImage page(size.PW, size.PH, QImage::Format_RGB32);
        // Red holds the low byte of the row number and green the high byte, with blue left at 0.
        // Row 2194, for example, is stored as red 146 and green 8, since 8 * 256 + 146 = 2194.
        for (int y = 0; y < page.height(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(page.scanLine(y)), page.width(), qRgb(y & 0xFF, y >> 8, 0));
        // The canvas is sized in device pixels while PaintTarget is given the client's logical
        // size. Setting the ratio on the image is what lets the copy relate the two.
        QImage canvas(qRound(client.CW * ratio), qRound(client.CH * ratio), QImage::Format_RGB32);
        canvas.setDevicePixelRatio(ratio);
        // Full blue cannot occur in the page, whose blue is 0 throughout, so it marks the canvas
        // rows that the paint did not reach.
        canvas.fill(qRgb(0, 0, 255));
        int x = origin.x(), y = origin.y();
        // PaintSource takes the origin as given, so it must be clamped first, as RowsShown does
        // internally. Mode 3 shows the whole page and ignores the origin.
        if (mode != 3)
            view::ClampOrigin(x, y, size, client, zoom);
        StretchCopy(page, view::PaintSource(mode, x, y, size, client, zoom), canvas, view::PaintTarget(client));
        // The start values are reversed so that the first painted row sets both. If nothing were
        // painted they would stay at 2800 and -1 and the comparisons would fail.
        int least = size.PH, most = -1;
        for (int row = 0; row < canvas.height(); ++row) {
            // One column is enough, because every pixel of a page row has the same colour.
            const QRgb pixel = canvas.pixel(0, row);
            if (qBlue(pixel) != 0)
                continue;
            least = std::min(least, qRed(pixel) + 256 * qGreen(pixel));
            most = std::max(most, qRed(pixel) + 256 * qGreen(pixel));
        }
        QCOMPARE(least, rows.first);
        QCOMPARE(most + 1, rows.last);
    }

    void stretchCopyShowsRowsNotInAsBackground()
    {
        const QImage page = fixtures::PatternImage(4, 8);
        QImage target(4, 8, QImage::Format_RGB32);
        target.fill(Qt::magenta);
        RowsIn rows;
        rows.blockRows = 2;
        // There is one entry for each block of blockRows rows, so row y belongs to entry y / 2.
        // Entry 1 is 0 and covers rows 2 and 3.
        rows.ready = {1, 0, 1, 1}; // rows 2 and 3 are not in
        rows.background = qRgb(10, 20, 30);
        const TRect covered = StretchCopy(page, {0, 0, 4, 8}, target, {0, 0, 4, 8}, &rows);
        // The rows not in count as covered: their background is what the window shows there.
        QCOMPARE(AsQRect(covered), QRect(0, 0, 4, 8));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 4; ++x)
                QCOMPARE(target.pixel(x, y), y == 2 || y == 3 ? qRgb(10, 20, 30) : page.pixel(x, y));
    }

    void pressTest()
    {
        // An x equal to the page width of 600 still counts as on the page, while 650 does not.
        // With a last argument of 0 no press counts, even one well inside.
        QVERIFY(view::PressOnPage(600, 10, {600, 400}, 100));
        QVERIFY(!view::PressOnPage(650, 10, {600, 400}, 100));
        QVERIFY(!view::PressOnPage(10, 10, {600, 400}, 0));
    }

    void magnifierSource_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QRect>("expected"); // left, top, right, bottom
        // The pointer maps to page point (400 * 2000 / 800, 300 * 2800 / 600) = (1000, 1400). The
        // rectangle starts 100 and 72 before it and measures 200 x 144 times the scale, here 400 x
        // 288.
        QTest::newRow("mode 3, scale 2") << 3 << QPoint(400, 300) << 2 << QRect(QPoint(900, 1328), QPoint(1300, 1616));
        // The top would be 50 - 72 = -22. It is moved to 0 and the height of 144 is kept, so the
        // rectangle shifts and does not shrink.
        QTest::newRow("mode 1, scale 1, clamped top") << 1 << QPoint(150, 50) << 1 << QRect(QPoint(50, 0), QPoint(250, 144));
        // With its origin the pointer is at (1999, 2799). A rectangle of 600 x 432 has to stay on
        // the page, so it is pushed back to start at 2000 - 600 = 1400 and 2800 - 432 = 2368.
        QTest::newRow("mode 1 at the far corner") << 1 << QPoint(799, 599) << 3 << QRect(QPoint(1400, 2368), QPoint(2000, 2800));
    }
    void magnifierSource()
    {
        QFETCH(int, mode);
        QFETCH(QPoint, pointer);
        QFETCH(int, scale);
        QFETCH(QRect, expected);
        // Mode 1 with zoom 100 and the origin at (0, 0) except at the far corner, where it is (1200, 2200).
        const bool corner = pointer == QPoint(799, 599);
        const TRect r = view::MagnifierSource(mode, pointer.x(), pointer.y(), 100, corner ? 1200 : 0, corner ? 2200 : 0,
                                              {2000, 2800}, {800, 600}, scale);
        QCOMPARE(QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)), expected);
    }

    void stretchCopyIsNearestNeighbourAndLeavesTheRest()
    {
        const QImage page = fixtures::PatternImage(4, 2);
        QImage target(9, 5, QImage::Format_RGB32);
        target.fill(Qt::magenta);
        // Twice the size, the source running one column past the page.
        StretchCopy(page, {2, 0, 5, 2}, target, {0, 0, 6, 4});
        QCOMPARE(target.pixel(0, 0), page.pixel(2, 0));
        QCOMPARE(target.pixel(1, 1), page.pixel(2, 0));
        // Target x = 3 reads column 2 + 3 * 3 / 6 = 3 and y = 3 reads row 3 * 2 / 4 = 1, both
        // truncated. Target x = 4 would read column 4, one past the last, and keeps its old
        // colour.
        QCOMPARE(target.pixel(3, 3), page.pixel(3, 1));
        QCOMPARE(target.pixel(4, 0), QColor(Qt::magenta).rgb()); // source column 4 lies outside the page
        QCOMPARE(target.pixel(6, 0), QColor(Qt::magenta).rgb()); // outside the target rectangle
        QCOMPARE(target.pixel(0, 4), QColor(Qt::magenta).rgb());

        QImage grey(2, 1, QImage::Format_Grayscale8);
        grey.scanLine(0)[0] = 10;
        grey.scanLine(0)[1] = 200;
        StretchCopy(grey, {0, 0, 2, 1}, target, {0, 0, 2, 1});
        QCOMPARE(target.pixel(1, 0), qRgb(200, 200, 200));

        // A source of another format is converted first; a target that is not
        // 32 bits a pixel is left alone.
        const QImage rgb888 = grey.convertToFormat(QImage::Format_RGB888);
        StretchCopy(rgb888, {0, 0, 2, 1}, target, {2, 0, 4, 1});
        QCOMPARE(target.pixel(2, 0), qRgb(10, 10, 10));
        QImage narrow(2, 1, QImage::Format_RGB888);
        narrow.fill(Qt::magenta);
        // The empty rectangle returned tells the caller that nothing was covered, and the pixel
        // below confirms that the target kept its fill.
        QCOMPARE(AsQRect(StretchCopy(grey, {0, 0, 2, 1}, narrow, {0, 0, 2, 1})), QRect());
        QCOMPARE(narrow.pixel(1, 0), QColor(Qt::magenta).rgb());
    }

    // Every target pixel against the copy's definition, in the cases its fast
    // paths take: straight runs, repeated rows, gathers, edges of both pictures.
    void stretchCopyMatchesItsDefinition_data()
    {
        QTest::addColumn<bool>("grey");
        QTest::addColumn<QRect>("from"); // left, top, right, bottom, exclusive
        QTest::addColumn<QRect>("to");
        auto r = [](int l, int t, int rt, int b) { return QRect(QPoint(l, t), QPoint(rt, b)); };
        QTest::newRow("one to one") << false << r(3, 2, 40, 30) << r(0, 0, 37, 28);
        QTest::newRow("one to one past the right and bottom") << false << r(30, 20, 70, 50) << r(0, 0, 40, 30);
        QTest::newRow("one to one from left of the source") << false << r(-5, -3, 20, 10) << r(0, 0, 25, 13);
        QTest::newRow("four times larger") << false << r(5, 5, 15, 12) << r(0, 0, 40, 28);
        QTest::newRow("three times smaller") << false << r(0, 0, 60, 45) << r(0, 0, 20, 15);
        QTest::newRow("uneven both ways") << false << r(1, 2, 58, 37) << r(0, 0, 41, 29);
        QTest::newRow("target partly outside") << false << r(0, 0, 50, 40) << r(-7, -4, 45, 35);
        QTest::newRow("grey one to one") << true << r(2, 1, 40, 30) << r(0, 0, 38, 29);
        QTest::newRow("grey larger") << true << r(0, 0, 9, 7) << r(0, 0, 40, 30);
        QTest::newRow("grey smaller") << true << r(0, 0, 60, 45) << r(0, 0, 17, 13);
    }
    void stretchCopyMatchesItsDefinition()
    {
        QFETCH(bool, grey);
        QFETCH(QRect, from);
        QFETCH(QRect, to);
        const QImage colour = fixtures::PatternImage(60, 45);
        const QImage source = grey ? colour.convertToFormat(QImage::Format_Grayscale8) : colour;
        const QRgb untouched = qRgb(255, 0, 255);
        QImage target(40, 30, QImage::Format_RGB32);
        target.fill(untouched);
        const TRect f{from.left(), from.top(), from.right() + 1, from.bottom() + 1};
        const TRect t{to.left(), to.top(), to.right() + 1, to.bottom() + 1};
        StretchCopy(source, f, target, t);

        // The product is formed before the whole-number division, so the fraction is dropped only
        // once. With a span of 3 stretched over 6, target offset 3 reads source offset 9 / 6 = 1.
        // Positions before the target's start also pass through here, but the copied test discards
        // them.
        auto sourceOf = [](int at, int toStart, int toSpan, int fromStart, int fromSpan) {
            return fromStart + (at - toStart) * fromSpan / toSpan;
        };
        for (int y = 0; y < target.height(); ++y)
            for (int x = 0; x < target.width(); ++x) {
                const int sx = sourceOf(x, t.Left, t.Right - t.Left, f.Left, f.Right - f.Left);
                const int sy = sourceOf(y, t.Top, t.Bottom - t.Top, f.Top, f.Bottom - f.Top);
                const bool copied = x >= t.Left && x < t.Right && y >= t.Top && y < t.Bottom && sx >= 0 &&
                                    sx < source.width() && sy >= 0 && sy < source.height();
                const QRgb expected = copied ? source.pixel(sx, sy) : untouched; // grey reads as r = g = b
                // QFAIL leaves the slot at once, so the message names the first differing pixel,
                // going row by row from the top.
                if (target.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
            }
    }

    void hundredthsRoundHalvesToEven_data()
    {
        QTest::addColumn<qint64>("nanoseconds");
        QTest::addColumn<qint64>("hundredths");
        // The casts are required: a table value must have exactly the column's type, and a plain
        // number would be an int.
        QTest::newRow("0.004 s") << qint64(4000000) << qint64(0);
        // This is 0.5 hundredths, which goes to the even 0. Likewise 1.5 goes up to 2 and 2.5 goes
        // down to 2; only exact halves follow this rule, so 0.6 becomes 1.
        QTest::newRow("0.005 s") << qint64(5000000) << qint64(0);
        QTest::newRow("0.006 s") << qint64(6000000) << qint64(1);
        QTest::newRow("0.015 s") << qint64(15000000) << qint64(2);
        QTest::newRow("0.025 s") << qint64(25000000) << qint64(2);
        QTest::newRow("0.37 s") << qint64(370000000) << qint64(37);
    }
    void hundredthsRoundHalvesToEven()
    {
        QFETCH(qint64, nanoseconds);
        QFETCH(qint64, hundredths);
        QCOMPARE(loadreport::Hundredths(nanoseconds), hundredths);
    }

    void pageLoadLineMatchesTheWorkedExample()
    {
        // The whole text is compared, the § codes included. The page number stands in the
        // brackets, the hundredths are printed unscaled before /100, and the time has two digits
        // in each part, so 9 seconds gives 09.
        QCOMPARE(loadreport::PageLoadLine(12, 37, QTime(14, 5, 9)),
                 QStringLiteral("§C5SB1§TLibraryForm.PicLoad[12]§COSB0§ time : §C2§37/100 s§CO§ at §C4§14:05:09"));
    }

    void volumeLines()
    {
        // In mountinfo text a space in a path is written as the octal escape \040, so the mount
        // point must be decoded before it is compared. The file system type is the first field
        // after the lone hyphen.
        const QString mountInfo = QStringLiteral(
            "22 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
            "30 22 0:25 / /srv/my\\040maps rw - xfs /dev/sdb1 rw\n"
            "31 22 0:26 / /srv/mymaps rw - tmpfs tmpfs rw\n");
        // Both / and /srv/my maps contain this path, and the deeper one must win. A path that no
        // other entry contains, such as /home/x, falls back to the root.
        const MountEntry mount = MountFor(QStringLiteral("/srv/my maps/atlas"), mountInfo);
        QCOMPARE(mount.mountPoint, QStringLiteral("/srv/my maps"));
        QCOMPARE(mount.fileSystem, QStringLiteral("xfs"));
        QCOMPARE(MountFor(QStringLiteral("/home/x"), mountInfo).mountPoint, QStringLiteral("/"));

        VolumeInfo ok;
        ok.ok = true;
        ok.name = QStringLiteral("ATLASZ");
        // The serial is printed as eight upper-case hexadecimal digits, so the leading zero has to
        // survive.
        ok.serial = 0x0A1B2C3D;
        ok.fileSystem = QStringLiteral("ext4");
        QCOMPARE(VolumeLines(ok), (QStringList{"ATLASZ", "0A1B2C3D", "ext4"}));
        VolumeInfo failed;
        // A failed query gives two lines, the error number and the root, in place of name, serial
        // and file system.
        failed.error = 2;
        failed.root = QStringLiteral("/srv");
        QCOMPARE(VolumeLines(failed), (QStringList{"2", "/srv"}));
        // This asks the machine the test runs on, whose name, serial and file system cannot be
        // known beforehand, so just the success is checked.
        QVERIFY(QueryVolume(QDir::currentPath()).ok);
    }
};

// A QCoreApplication is enough, since the pictures are QImage objects and no window is opened. The
// moc include has to follow because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestGeometry)
#include "tst_geometry.moc"
