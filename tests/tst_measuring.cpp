// The "Mérés" menu in a running viewer: the measuring tool through real mouse
// and key events, its line kept in page pixels through pans, zooms and mode 3
// and drawn over the canvas (never into it), the scale dialog with its
// calibration, the scale bar, and the scale files read as hostile input.
#include "app/adatok.h"
#include "app/core/statefiles.h"
#include "app/preferences.h"
#include "platform/application.h"
#include "platform/core/jpegcodec.h"
#include "platform/savedialog.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/main/session.h"
#include "ui/picture/core/viewgeometry.h"
#include "ui/picture/kep.h"
#include "ui/picture/measuring.h"
#include "ui/picture/pagescale.h"
#include "ui/picture/scaledialog.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

#include <cmath>

using fixtures::Viewer;

namespace {

// A plain page of grey ground, so that the line drawn over it stands out.
QByteArray PlainJpeg(int width, int height, int dpi = 0, int ground = 200)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(ground, ground, ground));
    QByteArray stream = jpeg::Encode(image, 95);
    if (dpi > 0) { // the JFIF density, in dots per inch
        stream[13] = 1;
        stream[14] = char(dpi >> 8);
        stream[15] = char(dpi & 0xFF);
        stream[16] = char(dpi >> 8);
        stream[17] = char(dpi & 0xFF);
    }
    return stream;
}

// The line's magenta, or mostly it.
bool OnTheLine(QRgb pixel)
{
    return qRed(pixel) > 150 && qGreen(pixel) < 90 && qBlue(pixel) > 150;
}

const QRgb kMagenta = qRgb(220, 0, 220);

// The halo, white four fifths opaque, over a grey ground pixel.
bool HaloOver(QRgb ground, QRgb pixel)
{
    const int expected = qRed(ground) + (255 - qRed(ground)) * 200 / 255;
    return std::abs(qRed(pixel) - expected) <= 2 && qGreen(pixel) == qRed(pixel) && qBlue(pixel) == qRed(pixel);
}

// A viewer of a 3000 × 2000 page at 300 dpi on 1 : 50 000 (4.2333 m a page
// pixel), shown at actual size from its corner, so that a window pixel is a
// page pixel; page 2 has no scale.
struct MeasureViewer {
    Viewer viewer;
    TMainForm& frame = viewer.frame();
    TPictureForm* picture = frame.FrontPictureForm();
    TMeasuring* tool = TMeasuring::Of(*picture);
    fixtures::MessageRecorder messages;

    explicit MeasureViewer(const QByteArray& sideFile = "1 50000\n", int ground = 200)
        : viewer({{QStringLiteral("Térkép"), 1, 0}, {QStringLiteral("Másik"), 2, 0}},
                 {PlainJpeg(3000, 2000, 300, ground), PlainJpeg(800, 600)})
    {
        fixtures::WriteFile(QDir(viewer.dir()).filePath(QStringLiteral("Kandrelo.SCL")), sideFile);
        pagescale::Reload();
        frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
        ActualSize();
    }
    void ActualSize()
    {
        picture->ViewMode = ViewActualSize;
        picture->ZoomPercent = 100;
        picture->OriginX = 0;
        picture->OriginY = 0;
        picture->FormPaint();
    }
    QAction* action(const char* name) const { return frame.findChild<QAction*>(QLatin1String(name)); }
    QString status() const
    {
        const auto* label = frame.StatusBar1->findChild<QLabel*>(QStringLiteral("MeresAllapot"));
        return label && label->isVisible() ? label->text() : QString();
    }
    void click(QPoint at) const { QTest::mouseClick(picture, Qt::LeftButton, {}, at); }
    // The window as it is on screen: the canvas with what is drawn over it.
    QImage screen() const { return picture->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

} // namespace

class TestMeasuring : public QObject {
    Q_OBJECT
private slots:
    void menuComesAfterTheBookmarks()
    {
        MeasureViewer v;
        QStringList titles;
        for (QAction* menu : v.frame.menuBar()->actions())
            titles << menu->text();
        QCOMPARE(titles.indexOf(QStringLiteral("&Mérés")), titles.indexOf(QStringLiteral("&Könyvjelzők")) + 1);
        QCOMPARE(v.action("TavolsagMerese1")->text(), QStringLiteral("&Távolság mérése"));
        QCOMPARE(v.action("TavolsagMerese1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
        QVERIFY(v.action("TavolsagMerese1")->isCheckable() && !v.action("TavolsagMerese1")->isChecked());
        QCOMPARE(v.action("Meretarany1")->text(), QStringLiteral("&Méretarány…"));
        QCOMPARE(v.action("Meretvonal1")->text(), QStringLiteral("Méret&vonal"));
        QVERIFY(v.action("Meretvonal1")->isCheckable());
        // Without the tool a left press pans as ever and adds no point.
        v.picture->ViewMode = ViewFreeZoom;
        QTest::mousePress(v.picture, Qt::LeftButton, {}, QPoint(300, 300));
        QTest::mouseMove(v.picture, QPoint(200, 250));
        QTest::mouseRelease(v.picture, Qt::LeftButton, {}, QPoint(200, 250));
        QCOMPARE(QPoint(v.picture->OriginX, v.picture->OriginY), QPoint(100, 50));
        QVERIFY(v.tool->Points().empty());
    }

    void pointsBackspaceEnterEscape()
    {
        MeasureViewer v;
        v.action("TavolsagMerese1")->trigger();
        QVERIFY(measuring::ToolOn());
        // 300 px at 300 dpi on 1 : 50 000: 2.54 cm × 50 000 = 1270 m.
        v.click({100, 100});
        v.click({400, 100});
        QCOMPARE(v.tool->Points().size(), size_t(2));
        QCOMPARE(v.tool->Points()[1], QPointF(400, 100));
        QCOMPARE(v.status(), QStringLiteral("Távolság: 1,27 km"));
        // The rubber band to the pointer: 400 px more down, 1693.33 m.
        QTest::mouseMove(v.picture, QPoint(400, 500));
        QTRY_COMPARE(v.status(), QStringLiteral("Távolság: 2,96 km (utolsó szakasz: 1,69 km)"));
        // The left press took no pan.
        QCOMPARE(QPoint(v.picture->OriginX, v.picture->OriginY), QPoint(0, 0));

        QTest::keyClick(v.picture, Qt::Key_Backspace);
        QCOMPARE(v.tool->Points().size(), size_t(1));
        // From (100, 100) to the pointer at (400, 500): 500 px, 2116.67 m.
        QCOMPARE(v.status(), QStringLiteral("Távolság: 2,12 km"));

        v.click({400, 100});
        QTest::keyClick(v.picture, Qt::Key_Return);
        QVERIFY(v.tool->Finished());
        QCOMPARE(v.status(), QStringLiteral("Távolság: 1,27 km"));
        // An ended line no longer follows the pointer.
        QTest::mouseMove(v.picture, QPoint(700, 500));
        QCOMPARE(v.status(), QStringLiteral("Távolság: 1,27 km"));
        // The next click starts a new line.
        v.click({200, 200});
        QCOMPARE(v.tool->Points().size(), size_t(1));
        QTest::keyClick(v.picture, Qt::Key_Escape);
        QVERIFY(v.tool->Points().empty());

        // A double click ends the line where it is, with no point twice.
        v.click({100, 300});
        QTest::mouseDClick(v.picture, Qt::LeftButton, {}, QPoint(700, 300));
        QVERIFY(v.tool->Finished());
        QCOMPARE(v.tool->Points(), (std::vector<QPointF>{{100, 300}, {700, 300}}));
        // 600 px at 300 dpi on 1 : 50 000.
        QCOMPARE(v.status(), QStringLiteral("Távolság: 2,54 km"));

        // Turning the tool off clears the line and the status.
        v.action("TavolsagMerese1")->trigger();
        QVERIFY(v.tool->Points().empty());
        QCOMPARE(v.status(), QString());
    }

    void clickOnTheFirstPointClosesAnArea()
    {
        MeasureViewer v;
        v.action("TavolsagMerese1")->trigger();
        v.click({100, 100});
        v.click({400, 100});
        v.click({400, 400});
        v.click({103, 102}); // within reach of the first point
        QVERIFY(v.tool->Closed());
        QCOMPARE(v.tool->Points().size(), size_t(3));
        // 300 × 300 / 2 px² × 4.2333² m² = 806 450 m²; 1024.26 px around = 4336.05 m.
        QCOMPARE(v.status(), QStringLiteral("Terület: 806 450 m², kerület: 4,34 km"));
        // The area is drawn filled over the page, not into the canvas.
        const QImage screen = v.screen();
        QVERIFY(qRed(screen.pixel(350, 150)) > qGreen(screen.pixel(350, 150)) + 10);
        QCOMPARE(v.picture->Canvas().pixel(350, 150), v.picture->Canvas().pixel(150, 350));
        // Backspace opens the area into its line again.
        QTest::keyClick(v.picture, Qt::Key_Backspace);
        QVERIFY(!v.tool->Closed());
        QCOMPARE(v.tool->Points().size(), size_t(3));
    }

    // The paint records where it put the page, and a point is taken there:
    // on the page as the window shows it, even before the next paint of a
    // view just changed.
    void pointsAreTakenWhereThePaintPutThePage()
    {
        MeasureViewer v;
        v.picture->ViewMode = ViewFreeZoom;
        v.picture->OriginX = 100;
        v.picture->OriginY = 50;
        v.picture->ZoomIt(200);
        QCOMPARE(QPoint(v.picture->OriginX, v.picture->OriginY), QPoint(100, 50));
        const int cw = v.picture->ClientWidth();
        const int ch = v.picture->ClientHeight();
        const view::Placement& placed = v.picture->ShownPlacement();
        // Two page pixels a window pixel, from the origin on: 2 (CW - 1) x
        // 2 (CH - 1) page pixels from (100, 50) onto the window's CW - 1 x
        // CH - 1 from its corner (the last column and row are left).
        QCOMPARE(AsQRect(placed.from), QRect(100, 50, 2 * (cw - 1), 2 * (ch - 1)));
        QCOMPARE(AsQRect(placed.to), QRect(0, 0, cw - 1, ch - 1));
        QCOMPARE(QSize(placed.page.PW, placed.page.PH), QSize(3000, 2000));
        // Moved back to the corner, not painted yet: the window still shows
        // the page from (100, 50), and a click at (50, 20) is on its (200, 90).
        v.picture->OriginX = 0;
        v.picture->OriginY = 0;
        v.action("TavolsagMerese1")->trigger();
        v.click({50, 20});
        QCOMPARE(v.tool->Points().size(), qsizetype(1));
        QCOMPARE(v.tool->Points()[0], QPointF(200, 90));
    }

    void lineStaysOnThePageThroughPanZoomAndMode3()
    {
        MeasureViewer v;
        v.action("TavolsagMerese1")->trigger();
        v.click({100, 100});
        v.click({500, 100});
        QTest::keyClick(v.picture, Qt::Key_Return);
        QImage screen = v.screen();
        QVERIFY(OnTheLine(screen.pixel(300, 100)));
        QVERIFY(!OnTheLine(v.picture->Canvas().pixel(300, 100))); // the canvas holds only the page
        QVERIFY(!OnTheLine(screen.pixel(300, 140)));

        // Panned by a tenth of the window to the right and down: the line moves left and up with the page.
        QTest::keyClick(v.picture, Qt::Key_Right);
        QTest::keyClick(v.picture, Qt::Key_Down);
        const int dx = v.picture->ClientWidth() / 10;
        const int dy = v.picture->ClientHeight() / 10;
        QCOMPARE(QPoint(v.picture->OriginX, v.picture->OriginY), QPoint(dx, dy));
        screen = v.screen();
        QVERIFY(OnTheLine(screen.pixel(300 - dx, 100 - dy)));
        QVERIFY(!OnTheLine(screen.pixel(300, 100)));
        QCOMPARE(v.tool->Points()[0], QPointF(100, 100)); // in page pixels, as drawn

        // Zoomed out to 200 (two page pixels a window pixel) from the corner.
        v.picture->ViewMode = ViewFreeZoom;
        v.picture->OriginX = 0;
        v.picture->OriginY = 0;
        v.picture->ZoomIt(200);
        screen = v.screen();
        QVERIFY(OnTheLine(screen.pixel(150, 50)));
        QVERIFY(!OnTheLine(screen.pixel(300, 100)));

        // Mode 3 stretches the whole page onto the window.
        v.picture->ViewMode = ViewWholePicture;
        v.picture->FormPaint();
        screen = v.screen();
        const double across = (v.picture->ClientWidth() - 1) / 3000.0;
        const double down = (v.picture->ClientHeight() - 1) / 2000.0;
        QVERIFY(OnTheLine(screen.pixel(int(300 * across), int(std::lround(100 * down)))));
        // A click in mode 3 lands on its page point.
        QTest::keyClick(v.picture, Qt::Key_Escape);
        v.click({int(std::lround(1500 * across)), int(std::lround(1000 * down))});
        QVERIFY(std::abs(v.tool->Points()[0].x() - 1500) < 3 && std::abs(v.tool->Points()[0].y() - 1000) < 3);
    }

    void lookScalesWithTheDevicePixelRatio_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QList<int>>("look"); // line, halo, mark radius, its halo's radius, reach
        QTest::newRow("1") << 1.0 << QList<int>{2, 6, 4, 6, 8};
        QTest::newRow("2") << 2.0 << QList<int>{4, 12, 8, 12, 14};
        QTest::newRow("1.5") << 1.5 << QList<int>{3, 9, 6, 9, 11};
        // 2.5 and 5 device pixels, rounded away from zero.
        QTest::newRow("1.25") << 1.25 << QList<int>{3, 9, 5, 8, 10};
        QTest::newRow("0: as 1") << 0.0 << QList<int>{2, 6, 4, 6, 8};
        QTest::newRow("not a number: as 1") << std::nan("") << QList<int>{2, 6, 4, 6, 8};
        QTest::newRow("a million: as 1") << 1e6 << QList<int>{2, 6, 4, 6, 8};
    }
    void lookScalesWithTheDevicePixelRatio()
    {
        QFETCH(double, ratio);
        QFETCH(QList<int>, look);
        const measuring::LineLook got = measuring::LookAt(ratio);
        QCOMPARE((QList<int>{got.line, got.halo, got.markRadius, got.markHaloRadius, got.reach}), look);
    }

    // An L from (100, 100) to (500, 100) to (500, 400): the line two pixels
    // wide in magenta centred on its points, a light halo two pixels wide on
    // either side, and a disc of radius 4 at each point (the first hollow),
    // drawn over the page and gone with the measure.
    void lineIsSeenOnLightAndDarkGround_data()
    {
        QTest::addColumn<int>("ground");
        QTest::newRow("light") << 200;
        QTest::newRow("dark") << 40;
    }
    void lineIsSeenOnLightAndDarkGround()
    {
        QFETCH(int, ground);
        MeasureViewer v("1 50000\n", ground);
        const QImage canvas = v.picture->Canvas().copy();
        v.action("TavolsagMerese1")->trigger();
        v.click({100, 100});
        v.click({500, 100});
        v.click({500, 400});
        QTest::keyClick(v.picture, Qt::Key_Return);
        const QImage screen = v.screen();
        const QRgb page = canvas.pixel(300, 300);
        QCOMPARE(qGray(page), ground);
        // Across the line along the top at x 300 and down the side at y 250:
        // rows 99 and 100 and columns 499 and 500 are the line.
        for (int offset = -4; offset <= 3; ++offset) {
            for (const QRgb pixel : {screen.pixel(300, 100 + offset), screen.pixel(500 + offset, 250)}) {
                if (offset == -1 || offset == 0)
                    QCOMPARE(pixel, kMagenta);
                else if (offset == -4 || offset == 3)
                    QCOMPARE(pixel, page);
                else
                    QVERIFY2(HaloOver(page, pixel), qPrintable(QString::number(offset)));
            }
        }
        // The marks reach beyond the line's width, where the line has its halo.
        QCOMPARE(screen.pixel(500, 97), kMagenta); // the corner, above the top line
        QCOMPARE(screen.pixel(502, 100), kMagenta); // beside the side line, past the top line's end
        QCOMPARE(screen.pixel(497, 400), kMagenta); // the last point
        QCOMPARE(screen.pixel(502, 399), kMagenta);
        QCOMPARE(screen.pixel(100, 97), kMagenta); // the first point, a ring
        QCOMPARE(screen.pixel(97, 99), kMagenta);
        QCOMPARE(screen.pixel(99, 99), qRgb(255, 255, 255));
        QCOMPARE(screen.pixel(100, 100), qRgb(255, 255, 255));
        // Without a mark, beside the first point's ring: the halo.
        QVERIFY(HaloOver(page, screen.pixel(95, 100)));
        // The page's pixels are untouched, and once cleared the window shows them alone.
        QVERIFY(v.picture->Canvas() == canvas);
        QTest::keyClick(v.picture, Qt::Key_Escape);
        QVERIFY(v.tool->Points().empty());
        QVERIFY(v.screen() == canvas.convertToFormat(QImage::Format_RGB32));
        QVERIFY(v.picture->Canvas() == canvas);
    }

    // A point, the rubber band and Backspace repaint only a part of the
    // window: what they leave on screen is what a paint of all of it shows.
    void repaintsOfTheLinesEndLeaveNothingBehind()
    {
        MeasureViewer v;
        v.action("TavolsagMerese1")->trigger();
        QTRY_COMPARE(fixtures::PixelsUnlikeAFreshPaint(v.frame), 0);
        v.click({100, 100});
        QTRY_COMPARE(fixtures::PixelsUnlikeAFreshPaint(v.frame), 0);
        for (const QPoint to : {QPoint(300, 140), QPoint(310, 400), QPoint(120, 390), QPoint(400, 100)}) {
            QTest::mouseMove(v.picture, to);
            QTRY_COMPARE(fixtures::PixelsUnlikeAFreshPaint(v.frame), 0);
        }
        v.click({400, 100});
        QTest::mouseMove(v.picture, QPoint(400, 300));
        v.click({400, 300});
        QTest::mouseMove(v.picture, QPoint(700, 303));
        QTRY_COMPARE(fixtures::PixelsUnlikeAFreshPaint(v.frame), 0);
        QTest::keyClick(v.picture, Qt::Key_Backspace);
        QTest::mouseMove(v.picture, QPoint(405, 105));
        QTRY_COMPARE(fixtures::PixelsUnlikeAFreshPaint(v.frame), 0);
    }

    void anotherPageClearsTheLine()
    {
        MeasureViewer v;
        v.action("TavolsagMerese1")->trigger();
        v.click({100, 100});
        v.click({700, 100});
        LibraryForm->PicLoad(2);
        QCOMPARE(v.picture->Image1.Page, 2);
        v.picture->repaint();
        QVERIFY(v.tool->Points().empty());
        // Page 2 has no scale: pixels and paper (600 px at the default 300 dpi: 5.08 cm).
        v.ActualSize();
        v.click({100, 100});
        v.click({700, 100});
        QCOMPARE(v.status(), QStringLiteral("Távolság: 600 képpont (5,08 cm a papíron); a lapnak nincs méretaránya"));
    }

    void pageThatFailedToLoadTakesNoPoint()
    {
        Viewer viewer({{QStringLiteral("Jó"), 1, 0}, {QStringLiteral("Rossz"), 2, 0}},
                      {PlainJpeg(800, 600), QByteArray("\xFF\xD8 not a jpeg at all")});
        fixtures::MessageRecorder messages;
        TPictureForm* picture = viewer.frame().FrontPictureForm();
        TMeasuring* tool = TMeasuring::Of(*picture);
        viewer.frame().findChild<QAction*>(QStringLiteral("TavolsagMerese1"))->trigger();
        QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(tool->Points().size(), size_t(1));
        Guarded([] { LibraryForm->PicLoad(2); }); // as a click on its entry runs it
        QCOMPARE(messages.count(), 1);
        QCOMPARE(picture->Image1.Page, 0);
        for (const QPoint at : {QPoint(100, 100), QPoint(300, 100), QPoint(300, 300)})
            QTest::mouseClick(picture, Qt::LeftButton, {}, at);
        QTest::keyClick(picture, Qt::Key_Return);
        picture->repaint();
        QVERIFY(tool->Points().empty());
    }

    void pointsBeyondTheLimitAreRefused()
    {
        MeasureViewer v;
        v.action("TavolsagMerese1")->trigger();
        // The first point away from the rest, so that none closes the line.
        QVERIFY(v.tool->AddAt(QPointF(600, 400)));
        for (size_t i = 1; i < TMeasuring::kMaxPoints; ++i)
            QVERIFY(v.tool->AddAt(QPointF(10 + double(i % 100) * 4, 10 + double(i / 100) * 4)));
        QCOMPARE(v.tool->Points().size(), TMeasuring::kMaxPoints);
        QVERIFY(!v.tool->AddAt(QPointF(500, 300)));
        QCOMPARE(v.tool->Points().size(), TMeasuring::kMaxPoints);
        QCOMPARE(v.frame.StatusBar1->currentMessage(), QStringLiteral("Egy vonal legfeljebb 10 000 pontból állhat."));
        v.picture->repaint(); // draws all of them
    }

    void scaleDialogSetsAndKeepsTheScale()
    {
        MeasureViewer v;
        QCOMPARE(pagescale::Of(1), int64_t(50000)); // from Kandrelo.SCL
        QVERIFY(!pagescale::SetByReader(1));
        QString dpiText;
        SetModalAnswerer([&dpiText](QDialog& dialog) {
            auto& scale = static_cast<TScaleDialog&>(dialog);
            dpiText = scale.findChild<QLabel*>(QStringLiteral("DpiLabel"))->text();
            QCOMPARE(scale.ScaleEdit->text(), QStringLiteral("1 : 50 000"));
            // A refused form keeps the dialog open and says why.
            scale.ScaleEdit->setText(QStringLiteral("2 : 25 000"));
            scale.accept();
            QVERIFY(scale.result() != QDialog::Accepted);
            QVERIFY(!scale.ErrorLabel->isHidden());
            scale.ScaleEdit->setText(QStringLiteral("1 : 25 000"));
            scale.accept();
        });
        v.action("Meretarany1")->trigger();
        SetModalAnswerer({});
        QCOMPARE(dpiText, QStringLiteral("A lap felbontása: 300 dpi."));
        QCOMPARE(pagescale::Of(1), int64_t(25000));
        QVERIFY(pagescale::SetByReader(1));
        // Kept in the state folder beside the bookmarks, and read back after a restart.
        const QString path = statefiles::Folder() + QLatin1Char('/') + QString::fromLatin1(LoadedAtlasKey) +
                             QStringLiteral(".scales.json");
        QVERIFY(QFileInfo(StateFiles().BookmarksPath()).absolutePath() == QFileInfo(path).absolutePath());
        QVERIFY(fixtures::ReadFile(path).contains("\"scale\":25000"));
        pagescale::Reload();
        QCOMPARE(pagescale::Of(1), int64_t(25000));

        // A page without a density: the dialog says the default is used.
        LibraryForm->PicLoad(2);
        SetModalAnswerer([&dpiText](QDialog& dialog) {
            dpiText = dialog.findChild<QLabel*>(QStringLiteral("DpiLabel"))->text();
            dialog.reject();
        });
        v.action("Meretarany1")->trigger();
        SetModalAnswerer({});
        QCOMPARE(dpiText, QStringLiteral("A lap nem adja meg a felbontását: 300 dpi-vel számol."));
        QCOMPARE(pagescale::Of(2), int64_t(0));
    }

    void calibrationFromAMeasuredLine()
    {
        MeasureViewer v("");
        v.action("TavolsagMerese1")->trigger();
        v.click({100, 100});
        v.click({700, 100});
        QTest::keyClick(v.picture, Qt::Key_Return);
        // 600 px at 300 dpi over 2.54 km is 1 : 50 000.
        SetModalAnswerer([](QDialog& dialog) {
            auto& scale = static_cast<TScaleDialog&>(dialog);
            QVERIFY(scale.ScaleEdit->text().isEmpty());
            scale.LengthEdit->setText(QStringLiteral("2,54"));
            scale.UnitBox->setCurrentIndex(1); // km
            QVERIFY(scale.Calibrate());
            QCOMPARE(scale.ScaleEdit->text(), QStringLiteral("1 : 50 000"));
            // A length that makes no scale in range is refused.
            scale.UnitBox->setCurrentIndex(0);
            scale.LengthEdit->setText(QStringLiteral("0"));
            QVERIFY(!scale.Calibrate());
            QCOMPARE(scale.ScaleEdit->text(), QStringLiteral("1 : 50 000"));
            scale.accept();
        });
        v.action("Meretarany1")->trigger();
        SetModalAnswerer({});
        QCOMPARE(pagescale::Of(1), int64_t(50000));
        // The status bar follows the new scale at once.
        QCOMPARE(v.status(), QStringLiteral("Távolság: 2,54 km"));
    }

    void scaleBarIsDrawnOverThePictureAndRemembered()
    {
        MeasureViewer v;
        const QImage canvas = v.picture->Canvas().copy();
        const int bottom = v.picture->ClientHeight() - 19;
        QVERIFY(!measuring::ScaleBarOn());
        QCOMPARE(v.screen().pixel(20, bottom), canvas.pixel(20, bottom));
        v.action("Meretvonal1")->trigger();
        QVERIFY(measuring::ScaleBarOn());
        QCOMPARE(preferences::Value(QStringLiteral("measure/scaleBar")), QJsonValue(true));
        // At actual size a window pixel is 4.2333 m: the bar of 500 m is 118 px, its left half black.
        const QImage screen = v.screen();
        QCOMPARE(qGray(screen.pixel(30, bottom)), 0);
        QCOMPARE(qGray(screen.pixel(16 + 118 - 20, bottom)), 255);
        QVERIFY(qGray(screen.pixel(16 + 118 + 3, bottom)) > 200); // past the bar: the backdrop
        // The canvas, which copies and exports read, has no bar.
        QVERIFY(v.picture->Canvas() == canvas);
        // A page without a scale shows none.
        LibraryForm->PicLoad(2);
        v.ActualSize();
        QCOMPARE(v.screen().pixel(30, bottom), v.picture->Canvas().pixel(30, bottom));
    }

    void hostileScaleFilesAreNamedAndTheAtlasOpens()
    {
        fixtures::StderrCapture err;
        MeasureViewer v("1 50000\n9 100\n1 5\nrossz sor\n");
        QCOMPARE(pagescale::Of(1), int64_t(50000));
        const auto sideFileLines = [&err] {
            return err.lines(QStringLiteral("Kandrelo: ")).filter(QStringLiteral("Kandrelo.SCL"));
        };
        const QStringList lines = sideFileLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].contains(QStringLiteral("line 2: page 9 is not in the atlas")));
        QVERIFY(lines[1].contains(QStringLiteral("line 3: page 1 has a scale already")));
        QVERIFY(lines[2].contains(QStringLiteral("line 4: not a page number and a scale")));
        // Named once: asking again reads nothing again.
        pagescale::Of(2);
        QCOMPARE(sideFileLines().size(), 3);

        // A damaged file of the reader's is moved aside, never written over.
        const QString path = statefiles::Folder() + QLatin1Char('/') + QString::fromLatin1(LoadedAtlasKey) +
                             QStringLiteral(".scales.json");
        QVERIFY(QDir().mkpath(statefiles::Folder()));
        fixtures::WriteFile(path, "{\"format\":1, damaged");
        pagescale::Reload();
        QCOMPARE(pagescale::Of(1), int64_t(50000));
        QVERIFY(!QFileInfo::exists(path));
        const QStringList aside = QDir(statefiles::Folder()).entryList({QStringLiteral("*.scales.json.unread-*")});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fixtures::ReadFile(statefiles::Folder() + QLatin1Char('/') + aside[0]), QByteArray("{\"format\":1, damaged"));
        pagescale::Set(1, 1000);
        QCOMPARE(pagescale::Of(1), int64_t(1000));
    }

    // Fault: the tool and the scale dialog spoke to the user formally
    // ("kattintson", "Mérjen meg", "Adja meg"), unlike the rest of the program.
    void textsSpeakToTheUserFamiliarly()
    {
        MeasureViewer v("");
        v.action("TavolsagMerese1")->trigger();
        QCOMPARE(v.status(), QStringLiteral("Mérés: kattints a lapra."));
        QString hint;
        SetModalAnswerer([&hint](QDialog& dialog) {
            auto& scale = static_cast<TScaleDialog&>(dialog);
            for (const QLabel* label : scale.findChildren<QLabel*>())
                if (label->wordWrap() && label != scale.ErrorLabel)
                    hint = label->text();
            scale.reject();
        });
        v.action("Meretarany1")->trigger();
        QCOMPARE(hint, QStringLiteral("Mérj meg a „Távolság mérése” eszközzel egy ismert hosszúságú vonalat (a térkép "
                                      "méretvonalát vagy egy rácsnégyzet oldalát), majd nyisd meg újra ezt az ablakot."));
        v.click({100, 100});
        v.click({700, 100});
        QTest::keyClick(v.picture, Qt::Key_Return);
        QString error;
        SetModalAnswerer([&error](QDialog& dialog) {
            auto& scale = static_cast<TScaleDialog&>(dialog);
            scale.LengthEdit->clear();
            QVERIFY(!scale.Calibrate());
            error = scale.ErrorLabel->text();
            scale.reject();
        });
        v.action("Meretarany1")->trigger();
        SetModalAnswerer({});
        QCOMPARE(error, QStringLiteral("Add meg a mért vonal valódi hosszát, például 1 km."));
    }

    // Fault: a scale that could not be kept was told only on standard error.
    void scaleThatCannotBeKeptIsTold()
    {
        MeasureViewer v;
        const QString folder = statefiles::Folder();
        QVERIFY(QDir().mkpath(folder));
        fixtures::LockedFolder lock(folder);
        if (!lock.locked())
            QSKIP("no way to lock a folder here");
        pagescale::Set(1, 1000);
        lock.Unlock();
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(LoadedAtlasKey) + QStringLiteral(".scales.json");
        QCOMPARE(v.messages.texts(), QStringList({QStringLiteral("Nem tudom létrehozni a fájlt: ") + path +
                                                  QStringLiteral("\nNincs hozzá írási jogod.\n"
                                                                 "A méretarány a következő indításkor nem lesz meg.")}));
    }
};

QTEST_MAIN(TestMeasuring)
#include "tst_measuring.moc"
