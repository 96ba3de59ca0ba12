// The overview window and the smoothed zoom-out in the running viewer: the
// overview follows pans, zooms, page loads and activation, a click and a drag
// in it move the view, F4 shows and hides it, both choices are kept, and a
// smoothed paint keeps thin lines that the plain copy drops.
#include "app/adatok.h"
#include "app/core/pagecache.h"
#include "app/core/pyramidbuilder.h"
#include "app/preferences.h"
#include "platform/core/pyramid.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"
#include "ui/picture/overview.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSlider>
#include <QTest>

using fixtures::Viewer;

namespace {

std::unique_ptr<Viewer> Atlas()
{
    return std::make_unique<Viewer>(
        std::vector<fixtures::Entry>{{QStringLiteral("Első"), 1, 0}, {QStringLiteral("Második"), 2, 0}},
        std::vector<QByteArray>{fixtures::PatternJpeg(300, 200), fixtures::PatternJpeg(150, 400, qRgb(250, 0, 0))},
        QSize(1200, 900));
}

// A picture window of client 800 x 600 holding a 2000 x 2800 page, active.
TPictureForm* BigPage(TMainForm& frame)
{
    TPictureForm* picture = frame.FrontPictureForm();
    picture->SetClientWidth(800);
    picture->SetClientHeight(600);
    picture->Image1.Bitmap = fixtures::PatternImage(2000, 2800);
    frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
    return picture;
}

QAction* Item(TMainForm& frame, const char* name)
{
    return frame.Lap1->findChild<QAction*>(QString::fromLatin1(name));
}

// The overview's rectangle, right- and bottom-exclusive as it is drawn.
QRect Marked(const TOverviewForm& overview)
{
    return AsQRect(overview.Marked());
}

} // namespace

class TestOverview : public QObject {
    Q_OBJECT
private slots:
    void offByDefaultAndF4TogglesIt()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        QAction* item = Item(frame, "Attekinto1");
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Áttekintő"));
        QVERIFY(item->isCheckable());
        QVERIFY(!item->isChecked());
        QCOMPARE(item->shortcut(), QKeySequence(Qt::Key_F4));
        QVERIFY(!overview::Shown());
        const size_t pictures = frame.ChildrenOf<TPictureForm>().size();

        QTest::keyClick(&frame, Qt::Key_F4);
        TOverviewForm* shown = overview::Shown();
        QVERIFY(shown);
        QVERIFY(item->isChecked());
        QCOMPARE(shown->Caption(), QStringLiteral("Áttekintő"));
        QVERIFY(preferences::Bool(QStringLiteral("overviewShown"), false));
        // Not a picture window: pages do not load into it and the arrangement leaves it be.
        QCOMPARE(frame.ChildrenOf<TPictureForm>().size(), pictures);
        QVERIFY(frame.FrontPictureForm());
        const QRect place = shown->SubWindow()->geometry();
        frame.Ablakokelrendezse1Click();
        QCOMPARE(shown->SubWindow()->geometry(), place);

        QTest::keyClick(&frame, Qt::Key_F4);
        QTRY_VERIFY(!overview::Shown());
        QVERIFY(!item->isChecked());
        QVERIFY(!preferences::Bool(QStringLiteral("overviewShown"), true));
        preferences::Reload();
        QVERIFY(!preferences::Bool(QStringLiteral("overviewShown"), true));
    }

    void shownAgainWhenItWasLeftShown()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        QVERIFY(!overview::Shown());
        preferences::Set(QStringLiteral("overviewShown"), true);
        preferences::Reload(); // as the next run reads it
        overview::RestoreShown(frame);
        QVERIFY(overview::Shown());
        QVERIFY(Item(frame, "Attekinto1")->isChecked());
        // Its own close button hides it for good, too.
        overview::Shown()->SubWindow()->close();
        QTRY_VERIFY(!overview::Shown());
        QVERIFY(!Item(frame, "Attekinto1")->isChecked());
        QVERIFY(!preferences::Bool(QStringLiteral("overviewShown"), true));
    }

    void followsPanZoomAndTrackBar()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* picture = BigPage(frame);
        overview::SetShown(frame, true);
        TOverviewForm* shown = overview::Shown();
        QCOMPARE(shown->Target(), picture);
        // Showing it leaves the picture window active.
        QCOMPARE(frame.MdiArea()->activeSubWindow(), picture->SubWindow());
        picture->FormPaint();
        // The overview is 240 x 200: the page fits it as 142 x 200 from x 49, so a
        // page pixel is 142/2000 across and 200/2800 down. The window shows page
        // pixels 0-799 x 0-599.
        QCOMPARE(shown->Canvas().size(), QSize(240, 200));
        QCOMPARE(Marked(*shown), QRect(QPoint(49, 0), QPoint(104, 41))); // 49 + 799 * 142 / 2000 = 105, 599 / 14 = 42

        QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(400, 300));
        QTest::mouseMove(picture, QPoint(300, 200));
        QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(300, 200));
        QCOMPARE(QPoint(picture->OriginX, picture->OriginY), QPoint(100, 100));
        QCOMPARE(Marked(*shown), QRect(QPoint(56, 7), QPoint(111, 48))); // page pixels 100-899 x 100-699

        QTest::mousePress(picture, Qt::RightButton, {}, QPoint(400, 100));
        QTest::mouseMove(picture, QPoint(300, 100));
        QTest::mouseRelease(picture, Qt::RightButton, {}, QPoint(300, 100));
        QCOMPARE(picture->ZoomPercent, 200);
        // The page point under the press stays: the origin would be -300 across, clamped to 0.
        QCOMPARE(QPoint(picture->OriginX, picture->OriginY), QPoint(0, 0));
        QCOMPARE(Marked(*shown), QRect(QPoint(49, 0), QPoint(161, 84))); // page pixels 0-1598 x 0-1198

        frame.TrackBar1->setValue(6); // 300 %
        QCOMPARE(picture->ZoomPercent, 250); // fitted to the page's width
        QCOMPARE(Marked(*shown), QRect(QPoint(49, 0), QPoint(189, 105))); // page pixels 0-1997 x 0-1497

        frame.Teljeskp1->trigger(); // mode 3: the whole page
        QCOMPARE(picture->ViewMode, 3);
        QCOMPARE(Marked(*shown), QRect(49, 0, 142, 200));
    }

    void showsThePagePictureOnceMadeAndFollowsPageLoads()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        overview::SetShown(frame, true);
        TOverviewForm* shown = overview::Shown();
        TPictureForm* picture = frame.FrontPictureForm();
        picture->SetClientWidth(800);
        picture->SetClientHeight(600);
        LibraryForm->PicLoad(2);
        QCOMPARE(shown->Target(), picture);
        // 150 x 400 in the overview: its middle shows the page once its picture is made.
        const QPoint middle(shown->Canvas().width() / 2, shown->Canvas().height() / 2);
        QTRY_VERIFY(shown->Canvas().pixel(middle) != shown->ButtonFace().rgb());
        QVERIFY(shown->Canvas().pixel(middle) != qRgb(255, 0, 0));
        // The whole 150 x 400 page is on show; fitted into 240 x 200 it is 75 x 200 from x 82.
        QCOMPARE(Marked(*shown), QRect(82, 0, 75, 200));
        QVERIFY(picture->Image1.Pyramid);
        // The pyramid is kept with the page among the recent pages.
        QVERIFY(RecentPages().FindPyramid(2, picture->Image1.Bitmap,
                                          atlas::IdentityOf(atlas::ResolveDataFile(DataPath, atlas::kArchiveReadName))));

        LibraryForm->PicLoad(1);
        QCOMPARE(picture->Image1.Page, 1);
        QCOMPARE(Marked(*shown), QRect(0, 20, 240, 160)); // 300 x 200, fitted to the width
        QTRY_VERIFY(PyramidWorker().Idle());

        // A window without a page: only the background.
        picture->Image1.Release();
        picture->FormPaint();
        QCOMPARE(QRect(AsQRect(shown->Marked())), QRect());
        QCOMPARE(shown->Canvas().pixel(middle), shown->ButtonFace().rgb());
    }

    void followsTheActivatedPictureWindow()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* first = BigPage(frame);
        overview::SetShown(frame, true);
        TOverviewForm* shown = overview::Shown();
        auto* second = new TPictureForm(&frame);
        second->Image1.Bitmap = fixtures::PatternImage(400, 300);
        QCOMPARE(shown->Target(), second);
        frame.MdiArea()->setActiveSubWindow(first->SubWindow());
        QCOMPARE(shown->Target(), first);
        // Activating the overview itself keeps the window it follows.
        frame.MdiArea()->setActiveSubWindow(shown->SubWindow());
        QCOMPARE(shown->Target(), first);
        first->SubWindow()->close();
        QTRY_COMPARE(shown->Target(), second);
        second->SubWindow()->close();
        QTRY_VERIFY(frame.ChildrenOf<TPictureForm>().empty());
        QVERIFY(!shown->Target());
        QCOMPARE(QRect(AsQRect(shown->Marked())), QRect());
    }

    // The overview is 240 x 200 and shows the 2000 x 2800 page as 142 x 200
    // from x 49; the window shows 800 x 600 page pixels at Z 100.
    void clickCentresAndDragMovesTheView()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* picture = BigPage(frame);
        overview::SetShown(frame, true);
        TOverviewForm* shown = overview::Shown();
        picture->FormPaint();
        QCOMPARE(shown->Canvas().size(), QSize(240, 200));
        const auto origin = [picture] { return QPoint(picture->OriginX, picture->OriginY); };

        // A click in the middle, outside the rectangle: page point (71 * 2000 / 142,
        // 100 * 14) = (1000, 1400) comes to the window's middle.
        QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(120, 100));
        QCOMPARE(origin(), QPoint(600, 1100));
        QCOMPARE(picture->Canvas().pixel(0, 0), picture->Image1.Bitmap.pixel(600, 1100)); // repainted as a pan
        QCOMPARE(Marked(*shown), QRect(QPoint(91, 78), QPoint(147, 120))); // page pixels 600-1399 x 1100-1699

        // A click inside the rectangle centres there too: page point (51 * 2000 / 142, 90 * 14) = (718, 1260).
        QVERIFY(Marked(*shown).contains(QPoint(100, 90)));
        QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(100, 90));
        QCOMPARE(origin(), QPoint(318, 960));

        // A drag moves the view by as many page pixels as the pointer went, from where it was.
        QTest::mousePress(shown, Qt::LeftButton, {}, QPoint(120, 100));
        QCOMPARE(origin(), QPoint(318, 960)); // a press alone moves nothing
        QTest::mouseMove(shown, QPoint(130, 110));
        QCOMPARE(origin(), QPoint(318 + 140, 960 + 140)); // 10 * 2000 / 142, 10 * 14
        QTest::mouseRelease(shown, Qt::LeftButton, {}, QPoint(130, 110));
        QCOMPARE(origin(), QPoint(458, 1100)); // the release after a drag does not centre
        // A drag that ends where it began leaves the view where it started.
        QTest::mousePress(shown, Qt::LeftButton, {}, QPoint(60, 20));
        QTest::mouseMove(shown, QPoint(70, 30));
        QTest::mouseMove(shown, QPoint(60, 20));
        QTest::mouseRelease(shown, Qt::LeftButton, {}, QPoint(60, 20));
        QCOMPARE(origin(), QPoint(458, 1100));
        // A drag far down and right: the clamp stops it at the page's corner.
        QTest::mousePress(shown, Qt::LeftButton, {}, QPoint(120, 100));
        QTest::mouseMove(shown, QPoint(520, 500));
        QCOMPARE(origin(), QPoint(1200, 2200));
        QTest::mouseRelease(shown, Qt::LeftButton, {}, QPoint(520, 500));
        QCOMPARE(origin(), QPoint(1200, 2200));
    }

    void smoothingIsOffByDefaultAndKept()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        QAction* item = Item(frame, "Simitottkicsinyites1");
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Simított kicsinyítés"));
        QVERIFY(item->isCheckable());
        QVERIFY(!item->isChecked());
        QVERIFY(!SmoothZoomOutOn);
        item->trigger();
        QVERIFY(SmoothZoomOutOn);
        QVERIFY(preferences::Bool(QStringLiteral("smoothZoomOut"), false));
        item->trigger();
        QVERIFY(!SmoothZoomOutOn);
        preferences::Reload();
        QVERIFY(!preferences::Bool(QStringLiteral("smoothZoomOut"), true));
    }

    // The legibility row in the window: at Z 400 the plain paint keeps one
    // line in four; smoothed, once the pyramid is made, every line shows grey.
    void smoothedPaintKeepsThinLines()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* picture = frame.FrontPictureForm();
        picture->SetClientWidth(801);
        picture->SetClientHeight(601);
        picture->Image1.Bitmap = fixtures::LinePage(4000, 2800);
        picture->ZoomIt(400);
        QCOMPARE(picture->ZoomPercent, 400);
        const auto visibleLines = [picture] {
            int lines = 0;
            for (int x = 0; x < 800 * 4; x += 5)
                lines += qRed(picture->Canvas().pixel(x / 4, 300)) < 255 ? 1 : 0;
            return lines;
        };
        QCOMPARE(visibleLines(), 160); // 640 lines on show, one in four kept
        Item(frame, "Simitottkicsinyites1")->trigger();
        // Until the pyramid is made the plain paint stands in; then it repaints once.
        QTRY_COMPARE(visibleLines(), 640);
        QCOMPARE(qRed(picture->Canvas().pixel(1, 300)), 192); // a quarter of a black line, rounded twice
        // At actual size and above, smoothing paints as the plain copy does.
        picture->ZoomIt(100);
        QCOMPARE(picture->Canvas().pixel(5, 300), qRgb(0, 0, 0));
        QCOMPARE(picture->Canvas().pixel(6, 300), qRgb(255, 255, 255));
        Item(frame, "Simitottkicsinyites1")->trigger();
        picture->ZoomIt(400);
        QCOMPARE(visibleLines(), 160);
    }
};

QTEST_MAIN(TestOverview)
#include "tst_overview.moc"
