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
#include "ui/picture/core/overviewgeometry.h"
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

// The rectangle the overview should show for picture now.
QRect Expected(const TOverviewForm& overview, const TPictureForm& picture)
{
    const QImage& page = picture.Image1.Bitmap;
    return AsQRect(view::OverviewRect(picture.ViewMode, picture.ZoomPercent, picture.OriginX, picture.OriginY,
                                      {page.width(), page.height()}, {picture.ClientWidth(), picture.ClientHeight()},
                                      overview.Canvas().width(), overview.Canvas().height()));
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
        QCOMPARE(QRect(AsQRect(shown->Marked())), Expected(*shown, *picture));

        QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(400, 300));
        QTest::mouseMove(picture, QPoint(300, 200));
        QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(300, 200));
        QCOMPARE(QPoint(picture->OriginX, picture->OriginY), QPoint(100, 100));
        QCOMPARE(QRect(AsQRect(shown->Marked())), Expected(*shown, *picture));

        QTest::mousePress(picture, Qt::RightButton, {}, QPoint(400, 100));
        QTest::mouseMove(picture, QPoint(300, 100));
        QTest::mouseRelease(picture, Qt::RightButton, {}, QPoint(300, 100));
        QCOMPARE(picture->ZoomPercent, 200);
        QCOMPARE(QRect(AsQRect(shown->Marked())), Expected(*shown, *picture));

        frame.TrackBar1->setValue(6); // 300 %
        QCOMPARE(picture->ZoomPercent, 250); // fitted to the page's width
        QCOMPARE(QRect(AsQRect(shown->Marked())), Expected(*shown, *picture));

        frame.Teljeskp1->trigger(); // mode 3: the whole page
        QCOMPARE(picture->ViewMode, 3);
        const view::OverviewPlace place = view::FitOverview({2000, 2800}, shown->Canvas().width(), shown->Canvas().height());
        QCOMPARE(QRect(AsQRect(shown->Marked())), QRect(place.Left, place.Top, place.Width, place.Height));
    }

    void showsThePagePictureOnceMadeAndFollowsPageLoads()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        overview::SetShown(frame, true);
        TOverviewForm* shown = overview::Shown();
        TPictureForm* picture = frame.FrontPictureForm();
        LibraryForm->PicLoad(2);
        QCOMPARE(shown->Target(), picture);
        // 150 x 400 in the overview: its middle shows the page once its picture is made.
        const QPoint middle(shown->Canvas().width() / 2, shown->Canvas().height() / 2);
        QTRY_VERIFY(shown->Canvas().pixel(middle) != shown->ButtonFace().rgb());
        QVERIFY(shown->Canvas().pixel(middle) != qRgb(255, 0, 0));
        QCOMPARE(QRect(AsQRect(shown->Marked())), Expected(*shown, *picture));
        QVERIFY(picture->Image1.Pyramid);
        // The pyramid is kept with the page among the recent pages.
        QVERIFY(RecentPages().FindPyramid(2, picture->Image1.Bitmap,
                                          atlas::IdentityOf(atlas::ResolveDataFile(DataPath, atlas::kArchiveReadName))));

        LibraryForm->PicLoad(1);
        QCOMPARE(picture->Image1.Page, 1);
        QCOMPARE(QRect(AsQRect(shown->Marked())), Expected(*shown, *picture));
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

    void clickCentresAndDragMovesTheView()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* picture = BigPage(frame);
        overview::SetShown(frame, true);
        TOverviewForm* shown = overview::Shown();
        picture->FormPaint();
        const QPoint click(shown->ClientWidth() / 2, shown->ClientHeight() / 2);
        int x = picture->OriginX;
        int y = picture->OriginY;
        view::CentreOn(click.x(), click.y(), shown->ClientWidth(), shown->ClientHeight(), 1, 100, {2000, 2800},
                       {800, 600}, x, y);
        QTest::mousePress(shown, Qt::LeftButton, {}, click);
        QCOMPARE(QPoint(picture->OriginX, picture->OriginY), QPoint(x, y));
        QVERIFY(x > 0 && y > 0);
        QCOMPARE(picture->Canvas().pixel(0, 0), picture->Image1.Bitmap.pixel(x, y)); // repainted as a pan
        QCOMPARE(QRect(AsQRect(shown->Marked())), Expected(*shown, *picture));
        // A drag far down and right: the clamp stops it at the page's corner.
        QTest::mouseMove(shown, click + QPoint(400, 400));
        QCOMPARE(QPoint(picture->OriginX, picture->OriginY), QPoint(1200, 2200));
        QTest::mouseRelease(shown, Qt::LeftButton, {}, click + QPoint(400, 400));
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
