// A screen with two device pixels to the logical pixel: the canvases hold a
// pixel for each device pixel, the page is sampled per device pixel, the
// 16 x 16 pictures and the measuring line are drawn at the ratio, and all
// geometry stays logical.
#include "tests/fixtures.h"
#include "ui/contents/thumbnail.h"
#include "ui/main/icons.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"
#include "ui/picture/measuring.h"
#include "ui/picture/overview.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using fixtures::Viewer;

namespace {

std::unique_ptr<Viewer> Atlas()
{
    return std::make_unique<Viewer>(std::vector<fixtures::Entry>{{QStringLiteral("Lap"), 1, 0}},
                                    std::vector<QByteArray>{fixtures::PatternJpeg(300, 200)}, QSize(1200, 900));
}

// A picture window of client 800 x 600 holding a 2000 x 2800 page, active.
TPictureForm* BigPage(TMainForm& frame, QImage& page)
{
    TPictureForm* picture = frame.FrontPictureForm();
    picture->SetClientWidth(800);
    picture->SetClientHeight(600);
    picture->Image1.Bitmap = page = fixtures::PatternImage(2000, 2800);
    frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
    return picture;
}

} // namespace

class TestHiDpi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
    }

    void pageIsSampledPerDevicePixel_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("zoom");
        QTest::newRow("mode 1 zoomed out") << 1 << 200;
        QTest::newRow("mode 1 zoomed in") << 1 << 50;
        QTest::newRow("mode 3") << 3 << 100;
    }
    void pageIsSampledPerDevicePixel()
    {
        QFETCH(int, mode);
        QFETCH(int, zoom);
        auto viewer = Atlas();
        QImage page;
        TPictureForm* picture = BigPage(viewer->frame(), page);
        picture->ViewMode = mode;
        picture->ZoomPercent = zoom;
        picture->FormPaint();
        // The geometry is logical; the canvas has twice the pixels each way.
        QCOMPARE(picture->ClientWidth(), 800);
        QCOMPARE(picture->Canvas().size(), QSize(1600, 1200));
        QCOMPARE(picture->Canvas().devicePixelRatio(), 2.0);
        // The copy covers all but the last logical column and row: device 0 to 1597 and 0 to 1197.
        const QImage& canvas = picture->Canvas();
        const int pw = mode == 3 ? 2000 : 799 * zoom / 100;
        const int ph = mode == 3 ? 2800 : 599 * zoom / 100;
        for (const QPoint device : {QPoint(0, 0), QPoint(301, 201), QPoint(1597, 1197), QPoint(1001, 3)})
            QCOMPARE(canvas.pixel(device), page.pixel(device.x() * pw / 1598, device.y() * ph / 1198));
        QCOMPARE(canvas.pixel(1598, 600), picture->ButtonFace().rgb());
    }

    void zoomedOutPagesShowTwiceTheDetail()
    {
        auto viewer = Atlas();
        QImage page;
        TPictureForm* picture = BigPage(viewer->frame(), page);
        picture->ZoomPercent = 200;
        picture->FormPaint();
        // At ratio 1 a logical pixel shows every second page column; here the odd ones show too.
        QCOMPARE(picture->Canvas().pixel(301, 201), page.pixel(301, 201));
        QVERIFY(page.pixel(301, 201) != page.pixel(300, 200));
    }

    void clearedOutlineCoversWholeLogicalPixels()
    {
        auto viewer = Atlas();
        QImage page;
        TPictureForm* picture = BigPage(viewer->frame(), page);
        picture->Image1.Bitmap = page = fixtures::PatternImage(600, 400);
        picture->ViewMode = 2;
        picture->ClearBackground();
        picture->FormPaint();
        const QImage& canvas = picture->Canvas();
        const QRgb black = qRgb(0, 0, 0);
        const QRgb face = picture->ButtonFace().rgb();
        // Column 798 and row 598 are device columns 1596-1597 and rows 1196-1197.
        QCOMPARE(canvas.pixel(1595, 900), face);
        QCOMPARE(canvas.pixel(1596, 900), black);
        QCOMPARE(canvas.pixel(1597, 900), black);
        QCOMPARE(canvas.pixel(1400, 1195), face);
        QCOMPARE(canvas.pixel(1400, 1197), black);
        QCOMPARE(canvas.pixel(1400, 0), black);
        QCOMPARE(canvas.pixel(1400, 1), black);
        QCOMPARE(canvas.pixel(1400, 2), face);
        QCOMPARE(canvas.pixel(1199, 799), page.pixel(599, 399));
    }

    void magnifierFillsTheQuickViewAtDeviceResolution()
    {
        auto viewer = Atlas();
        QImage page;
        TPictureForm* picture = BigPage(viewer->frame(), page);
        viewer->frame().TrackBar2->setValue(1); // scale 2: 400 x 288 page pixels
        // Sent straight to the window: the test library's pointer moves do not
        // reach a window of the offscreen platform at a scale factor.
        QMouseEvent move(QEvent::MouseMove, QPointF(400, 300), picture->mapToGlobal(QPointF(400, 300)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(picture, &move);
        viewer->frame().TrackBar2->setValue(0);
        const QImage& quick = ThumbnailForm->Canvas();
        QCOMPARE(ThumbnailForm->ClientWidth(), 200);
        QCOMPARE(quick.size(), QSize(400, 288));
        // Page point (400, 300) minus (200, 144): the rectangle starts at (200, 156), one to one.
        QCOMPARE(quick.pixel(0, 0), page.pixel(200, 156));
        QCOMPARE(quick.pixel(399, 287), page.pixel(599, 443));
    }

    void picturesAreDrawnAtTheRatio()
    {
        const QPixmap lens = icons::Magnifier();
        QCOMPARE(lens.size(), QSize(32, 32));
        QCOMPARE(lens.devicePixelRatio(), 2.0);
        QCOMPARE(lens.deviceIndependentSize(), QSizeF(16, 16));
        QCOMPARE(icons::RaisedBar().size(), QSize(12, 32));
        QCOMPARE(icons::Greyed(lens).devicePixelRatio(), 2.0);
        TMainForm frame;
        QCOMPARE(frame.Szabadmeretezes->iconSize(), QSize(16, 16));
        QCOMPARE(frame.Szabadmeretezes->icon().pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32));
    }

    // The line from logical (100, 100) to (500, 100) to (500, 400) falls on
    // device (200, 200), (1000, 200) and (1000, 800), twice as wide as on an
    // ordinary screen: 4 device pixels of magenta, 4 of halo on either side,
    // and a disc of radius 8 at each point.
    void measuringLineIsDrawnAtTheRatio()
    {
        auto viewer = Atlas();
        QImage page;
        TPictureForm* picture = BigPage(viewer->frame(), page);
        page = QImage(2000, 2800, QImage::Format_RGB32);
        page.fill(qRgb(40, 40, 40));
        picture->Image1.Bitmap = page;
        picture->ViewMode = ViewActualSize;
        picture->FormPaint();
        viewer->frame().findChild<QAction*>(QStringLiteral("TavolsagMerese1"))->trigger();
        TMeasuring* tool = TMeasuring::Of(*picture);
        for (const QPointF at : {QPointF(100, 100), QPointF(500, 100), QPointF(500, 400)})
            QVERIFY(tool->AddAt(at));
        const QImage screen = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(screen.size(), QSize(1600, 1200));
        const QRgb magenta = qRgb(220, 0, 220);
        const QRgb ground = qRgb(40, 40, 40);
        // White four fifths opaque over 40: 40 + 215 × 200 / 255 = 208.6.
        const auto halo = [](QRgb pixel) { return std::abs(qRed(pixel) - 209) <= 2 && qGray(pixel) == qRed(pixel); };
        for (int y = 192; y <= 207; ++y) {
            const QRgb across = screen.pixel(600, y);
            const QRgb down = screen.pixel(y + 800, 500); // the same offsets across the side line
            for (const QRgb pixel : {across, down}) {
                if (y >= 198 && y <= 201)
                    QCOMPARE(pixel, magenta);
                else if (y >= 194 && y <= 205)
                    QVERIFY2(halo(pixel), qPrintable(QString::number(y)));
                else
                    QCOMPARE(pixel, ground);
            }
        }
        // The marks, beyond the line's width at each point.
        QCOMPARE(screen.pixel(1000, 194), magenta);
        QCOMPARE(screen.pixel(994, 800), magenta);
        QCOMPARE(screen.pixel(200, 194), magenta);
        QCOMPARE(screen.pixel(199, 199), qRgb(255, 255, 255)); // the first point's ring is hollow
        QVERIFY(halo(screen.pixel(200, 190)));
        measuring::SetToolOn(false);
    }

    // Smoothed at Z 400 on this screen a device pixel shows two page pixels, so
    // the half-size level is read and every one-pixel line shows as grey; the
    // overview draws its rectangle in device pixels.
    void smoothedPaintAndOverviewAtTheRatio()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* picture = frame.FrontPictureForm();
        picture->SetClientWidth(801);
        picture->SetClientHeight(601);
        QImage page(4000, 2800, QImage::Format_RGB32);
        page.fill(Qt::white);
        for (int x = 0; x < page.width(); x += 5)
            for (int y = 0; y < page.height(); ++y)
                page.setPixel(x, y, qRgb(0, 0, 0));
        picture->Image1.Bitmap = page;
        frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
        picture->ZoomIt(400);
        overview::SetShown(frame, true);
        overview::SetSmoothing(frame, true);
        QTRY_VERIFY(picture->Image1.Pyramid);
        for (int x = 0; x < 3200; x += 5)
            QCOMPARE(qRed(picture->Canvas().pixel(x / 2, 600)), 128);
        const TOverviewForm* shown = overview::Shown();
        QCOMPARE(shown->Canvas().size(), QSize(shown->ClientWidth(), shown->ClientHeight()) * 2);
        // The 480 x 400 device pixels hold the page as 480 x 336 from y 32 (a page
        // pixel is 0.12 of one); the window shows page pixels 0-3200 x 0-2400.
        QCOMPARE(QRect(AsQRect(shown->Marked())), QRect(0, 32, 384, 288));
        overview::SetSmoothing(frame, false);
        overview::SetShown(frame, false);
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    TestHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpi.moc"
