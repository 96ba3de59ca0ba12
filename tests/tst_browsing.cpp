// Browsing with the pointer: hovering and clicking the contents tree, the view
// commands of the frame, panning, zoom drag and the magnifier.
#include "app/adatok.h"
#include "platform/core/jpegcodec.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/thumbnail.h"
#include "ui/main/main.h"
#include "ui/picture/history.h"
#include "ui/picture/kep.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using fixtures::Viewer;

namespace {

const QString kTreeHint =
    QStringLiteral("<Bal egérgomb> Oldal megtekintése. <Shift>+<Bal egérgomb> Oldal megtekintése új ablakban.");

// Entries: 1 "Első" page 1; 2 "Fejezet" heading; 3 "Második" page 2 under 2; 4 "Ugyanaz" page 1 again.
std::unique_ptr<Viewer> Atlas()
{
    return std::make_unique<Viewer>(
        std::vector<fixtures::Entry>{{QStringLiteral("Első"), 1, 0},
                                     {QStringLiteral("Fejezet"), 0, 0},
                                     {QStringLiteral("Második"), 2, 2},
                                     {QStringLiteral("Ugyanaz"), 1, 0}},
        std::vector<QByteArray>{fixtures::PatternJpeg(300, 200), fixtures::PatternJpeg(150, 400, qRgb(250, 0, 0))},
        QSize(1200, 900));
}

QWidget* TreeViewport()
{
    return LibraryForm->TreeView1->viewport();
}

// Moves the pointer over the tree; two steps, since a move to where the pointer already is never arrives.
void Hover(QPoint at)
{
    QTest::mouseMove(TreeViewport(), at + QPoint(1, 0));
    QTest::mouseMove(TreeViewport(), at);
}

QRect RowOf(int entry)
{
    return LibraryForm->TreeView1->visualItemRect(DataBase[size_t(entry - 1)].Node);
}

// A picture window of client 800 x 600 holding a 2000 x 2800 page, active.
TPictureForm* BigPage(TMainForm& frame, QImage* page = nullptr)
{
    TPictureForm* picture = frame.FrontPictureForm();
    picture->SetClientWidth(800);
    picture->SetClientHeight(600);
    picture->Image1.Bitmap = fixtures::PatternImage(2000, 2800);
    if (page)
        *page = picture->Image1.Bitmap;
    frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
    return picture;
}

} // namespace

class TestBrowsing : public QObject {
    Q_OBJECT
private slots:
    void hoverShowsTheQuickViewAcrossTheWholeRow_data()
    {
        QTest::addColumn<int>("x");
        QTest::newRow("indent") << 2;
        QTest::newRow("icon") << 8;
        QTest::newRow("text") << 40;
        QTest::newRow("right of the text") << -3; // from the right edge
    }
    void hoverShowsTheQuickViewAcrossTheWholeRow()
    {
        QFETCH(int, x);
        auto viewer = Atlas();
        const QRect row = RowOf(1);
        const int at = x < 0 ? TreeViewport()->width() + x : x;
        const int opens = ArchiveOpenCount;
        Hover(QPoint(at, row.center().y()));
        QCOMPARE(ThumbnailForm->ShownPage(), 1);
        QCOMPARE(ThumbnailForm->Caption(), QStringLiteral("Gyorskép - Első"));
        QCOMPARE(viewer->frame().StatusBar1->currentMessage(), kTreeHint);
        QCOMPARE(ArchiveOpenCount, opens + 1);
        // The quick-view picture (scaled to 200 x 133) is drawn at the top left.
        QVERIFY(ThumbnailForm->Canvas().pixel(5, 5) != ThumbnailForm->ButtonFace().rgb());
    }

    void hoverReadsOncePerPage()
    {
        auto viewer = Atlas();
        LibraryForm->TreeView1->expandAll();
        const int opens = ArchiveOpenCount;
        for (int x = 10; x < 60; x += 7)
            Hover(QPoint(x, RowOf(1).center().y()));
        QCOMPARE(ArchiveOpenCount, opens + 1);
        // Another entry of the same page reads nothing and keeps the caption.
        Hover(QPoint(20, RowOf(4).center().y()));
        QCOMPARE(ArchiveOpenCount, opens + 1);
        QCOMPARE(ThumbnailForm->Caption(), QStringLiteral("Gyorskép - Első"));
        // A heading or the space below the last row reads nothing.
        Hover(QPoint(20, RowOf(2).center().y()));
        Hover(QPoint(20, TreeViewport()->height() - 2));
        QCOMPARE(ArchiveOpenCount, opens + 1);
        QCOMPARE(ThumbnailForm->ShownPage(), 1);
        Hover(QPoint(30, RowOf(3).center().y()));
        QCOMPARE(ThumbnailForm->ShownPage(), 2);
        QCOMPARE(ArchiveOpenCount, opens + 2);
        // The portrait picture (54 x 144) leaves nothing of the one before beside it.
        QVERIFY(ThumbnailForm->Canvas().pixel(20, 20) != ThumbnailForm->ButtonFace().rgb());
        QCOMPARE(ThumbnailForm->Canvas().pixel(150, 20), ThumbnailForm->ButtonFace().rgb());
    }

    void quickViewOffShowsOnlyTheHint()
    {
        auto viewer = Atlas();
        QuickViewOn = false;
        const int opens = ArchiveOpenCount;
        Hover(QPoint(20, RowOf(1).center().y()));
        QuickViewOn = true;
        QCOMPARE(ArchiveOpenCount, opens);
        QCOMPARE(ThumbnailForm->ShownPage(), 0);
        QCOMPARE(viewer->frame().StatusBar1->currentMessage(), kTreeHint);
    }

    void magnifierMakesTheNextHoverFetchAgain()
    {
        auto viewer = Atlas();
        Hover(QPoint(20, RowOf(1).center().y()));
        QImage page;
        TPictureForm* picture = BigPage(viewer->frame(), &page);
        QTest::mouseMove(picture, QPoint(150, 50));
        QCOMPARE(ThumbnailForm->ShownPage(), 0);
        QCOMPARE(ThumbnailForm->Caption(), QStringLiteral("Nyomkövető"));
        // Mode 1, scale 1, zoom 100: the page rectangle (50, 0)-(250, 144) one to one.
        QCOMPARE(ThumbnailForm->Canvas().pixel(0, 0), page.pixel(50, 0));
        QCOMPARE(ThumbnailForm->Canvas().pixel(199, 143), page.pixel(249, 143));
        const int opens = ArchiveOpenCount;
        Hover(QPoint(20, RowOf(1).center().y()));
        QCOMPARE(ArchiveOpenCount, opens + 1);
        QCOMPARE(ThumbnailForm->ShownPage(), 1);
        // The quick-view picture (200 x 133) leaves no row of the magnifier below it.
        QCOMPARE(ThumbnailForm->Canvas().pixel(100, 140), ThumbnailForm->ButtonFace().rgb());
    }

    void clicksOpenPages()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        LibraryForm->TreeView1->expandAll();
        TPictureForm* first = frame.FrontPictureForm();
        // Plain click: the page goes to the window used last; none is created.
        QTest::mouseClick(TreeViewport(), Qt::LeftButton, {}, QPoint(40, RowOf(3).center().y()));
        QCOMPARE(frame.MDIChildCount(), 3);
        QCOMPARE(first->Image1.Bitmap.size(), QSize(150, 400));
        // Shift-click: a new window with the page; the old one keeps its own.
        QTest::mouseClick(TreeViewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(40, RowOf(1).center().y()));
        QCOMPARE(frame.MDIChildCount(), 4);
        TPictureForm* second = frame.FrontPictureForm();
        QVERIFY(second != first);
        QCOMPARE(second->Image1.Bitmap.size(), QSize(300, 200));
        QCOMPARE(first->Image1.Bitmap.size(), QSize(150, 400));
        // The right button opens like the left one.
        QTest::mouseClick(TreeViewport(), Qt::RightButton, {}, QPoint(40, RowOf(3).center().y()));
        QCOMPARE(second->Image1.Bitmap.size(), QSize(150, 400));
        // Shift-click on a heading: a new, empty window.
        QTest::mouseClick(TreeViewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(40, RowOf(2).center().y()));
        QCOMPARE(frame.MDIChildCount(), 5);
        QVERIFY(frame.FrontPictureForm()->Image1.Bitmap.isNull());
    }

    void clickOnTheExpandButtonOpensThePage()
    {
        Viewer viewer({{QStringLiteral("Szülő"), 2, 0}, {QStringLiteral("Gyerek"), 1, 1}},
                      {fixtures::PatternJpeg(30, 30), fixtures::PatternJpeg(40, 40)});
        TPictureForm* picture = viewer.frame().FrontPictureForm();
        picture->Image1.Release();
        QTest::mouseClick(TreeViewport(), Qt::LeftButton, {}, QPoint(9, RowOf(1).center().y()));
        QCOMPARE(picture->Image1.Bitmap.size(), QSize(40, 40));
    }

    void damagedPicturesAreReportedAndChangeNothingElse()
    {
        Viewer viewer({{QStringLiteral("Jó"), 1, 0}, {QStringLiteral("Sérült"), 2, 0}},
                      {fixtures::PatternJpeg(30, 30), QByteArray("not a jpeg at all")});
        TMainForm& frame = viewer.frame();
        Hover(QPoint(20, RowOf(1).center().y()));
        fixtures::MessageRecorder messages;
        Hover(QPoint(20, RowOf(2).center().y()));
        // Every move over the damaged entry tries again, and reports again.
        QVERIFY(messages.count() >= 1);
        for (const QString& text : messages.texts())
            QVERIFY(text.startsWith(QStringLiteral("JPEG error #")));
        QCOMPARE(messages.captions().first(), QStringLiteral("Kandrelo"));
        QCOMPARE(ThumbnailForm->ShownPage(), 1);
        QCOMPARE(ThumbnailForm->Caption(), QStringLiteral("Gyorskép - Jó"));

        QuickViewOn = false;
        messages.clear();
        QTest::mouseClick(TreeViewport(), Qt::LeftButton, {}, QPoint(20, RowOf(2).center().y()));
        QCOMPARE(messages.count(), 1);
        QVERIFY(frame.FrontPictureForm()->Image1.Bitmap.isNull());
        QTest::mouseClick(TreeViewport(), Qt::LeftButton, {}, QPoint(20, RowOf(1).center().y()));
        QuickViewOn = true;
        QCOMPARE(frame.FrontPictureForm()->Image1.Bitmap.size(), QSize(30, 30));
        QCOMPARE(messages.count(), 1);
    }

    // Back and Forward to a page that does not load: the error is shown once,
    // the window is left empty as after any failed load, and the history
    // stays as it was, so the same step can be tried again; later loads push
    // the views they leave as always.
    void failedBackOrForwardKeepsTheHistory_data()
    {
        QTest::addColumn<bool>("back");
        QTest::newRow("back") << true;
        QTest::newRow("forward") << false;
    }
    void failedBackOrForwardKeepsTheHistory()
    {
        QFETCH(bool, back);
        Viewer viewer({{QStringLiteral("Jó"), 1, 0}, {QStringLiteral("Sérült"), 2, 0}},
                      {fixtures::PatternJpeg(300, 200), QByteArray("not a jpeg at all")});
        TMainForm& frame = viewer.frame();
        TPictureForm* window = frame.FrontPictureForm();
        QCOMPARE(window->Image1.Page, 1);
        const PageView damaged{2, 1, 50, 10, 20};
        const PageView earlier{1, 1, 100, 0, 0};
        const std::vector<PageView> behind = back ? std::vector{earlier, damaged} : std::vector{earlier};
        const std::vector<PageView> ahead = back ? std::vector<PageView>{} : std::vector{damaged};
        HistoryOf(*window).Assign(behind, ahead);

        fixtures::MessageRecorder messages;
        frame.findChild<QAction*>(back ? QStringLiteral("Vissza1") : QStringLiteral("Elore1"))->trigger();
        QCOMPARE(messages.count(), 1);
        QVERIFY(messages.texts().first().startsWith(QStringLiteral("JPEG error #")));
        QCOMPARE(window->Image1.Page, 0);
        QCOMPARE(HistoryOf(*window).BackViews(), behind);
        QCOMPARE(HistoryOf(*window).ForwardViews(), ahead);

        // The next loads go on as always: each pushes the view it leaves.
        LibraryForm->PicLoad(1);
        ApplyView(*window, {1, 1, 50, 0, 0});
        LibraryForm->PicLoad(1);
        QCOMPARE(HistoryOf(*window).BackViews().back(), (PageView{1, 1, 50, 0, 0}));
        QVERIFY(!HistoryOf(*window).CanGoForward());
    }

    // Streams cut short are shown as far as they decode, with one line each on
    // standard error and no message; streams the decoder refuses are above.
    void streamsThatEndEarlyShowAsFarAsTheyDecode()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        LibraryForm->TreeView1->expandAll();
        // The index now claims less than is stored: both streams stop in their picture data.
        PageSize[1] = PageSize[1] * 3 / 4;
        QuickSize[1] = QuickSize[1] * 3 / 4;
        fixtures::MessageRecorder messages;
        fixtures::StderrCapture errors;
        const QPoint at(20, RowOf(3).center().y());
        Hover(at);
        QCOMPARE(ThumbnailForm->ShownPage(), 2);
        QTest::mouseClick(TreeViewport(), Qt::LeftButton, {}, at);

        const QImage& page = frame.FrontPictureForm()->Image1.Bitmap;
        QCOMPARE(page.size(), QSize(150, 400));
        const QImage whole = jpeg::Decode(fixtures::PatternJpeg(150, 400, qRgb(250, 0, 0)));
        QCOMPARE(page.copy(0, 0, 150, 16), whole.copy(0, 0, 150, 16));
        QCOMPARE(page.pixel(75, 399), qRgb(128, 128, 128));
        QCOMPARE(messages.count(), 0);
        QCOMPARE(errors.lines("Kandrelo:"),
                 (QStringList{"Kandrelo: quick-view picture of page 2: JPEG stream ends early; shown as far as it decodes",
                              "Kandrelo: page 2: JPEG stream ends early; shown as far as it decodes"}));
    }

    void modeCommands()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* picture = BigPage(frame);
        frame.N1001->trigger(); // F2
        QCOMPARE(picture->ViewMode, 2);
        QCOMPARE(picture->ZoomPercent, 100);
        QVERIFY(frame.Teljesmeret->isChecked());
        QVERIFY(!frame.TrackBar1->isEnabled());
        frame.Teljesmeret2->click();
        QCOMPARE(picture->ViewMode, 3);
        QVERIFY(!frame.TrackBar1->isEnabled());
        frame.Szabad1->trigger(); // F1
        QCOMPARE(picture->ViewMode, 1);
        QVERIFY(frame.TrackBar1->isEnabled());
        QCOMPARE(picture->ZoomPercent, 100);

        // Clicking the button that is down repaints: mode 1 clears first, which
        // shows right of a small page; the last column stays as it was.
        picture->Image1.Bitmap = fixtures::PatternImage(600, 400);
        picture->Canvas().fill(Qt::magenta);
        frame.Szabadmeretezes->click();
        QVERIFY(frame.Szabadmeretezes->isChecked());
        QCOMPARE(picture->Canvas().pixel(700, 300), picture->ButtonFace().rgb());
        QCOMPARE(picture->Canvas().pixel(798, 300), qRgb(0, 0, 0));
        QCOMPARE(picture->Canvas().pixel(799, 300), QColor(Qt::magenta).rgb());
        QCOMPARE(picture->Canvas().pixel(5, 5), picture->Image1.Bitmap.pixel(5, 5));
    }

    // The function keys as the user presses them, each from another mode.
    void functionKeysSwitchTheMode_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("button");
        QTest::newRow("F1 from mode 2") << 2 << int(Qt::Key_F1) << 1 << "Szabadmeretezes";
        QTest::newRow("F1 from mode 3") << 3 << int(Qt::Key_F1) << 1 << "Szabadmeretezes";
        QTest::newRow("F2 from mode 1") << 1 << int(Qt::Key_F2) << 2 << "Teljesmeret";
        QTest::newRow("F3 from mode 1") << 1 << int(Qt::Key_F3) << 3 << "Teljesmeret2";
        QTest::newRow("F3 from mode 2") << 2 << int(Qt::Key_F3) << 3 << "Teljesmeret2";
    }
    void functionKeysSwitchTheMode()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, mode);
        QFETCH(QString, button);
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* picture = BigPage(frame);
        QAction* const commands[] = {frame.Szabad1, frame.N1001, frame.Teljeskp1};
        commands[from - 1]->trigger();
        QCOMPARE(picture->ViewMode, from);
        picture->ZoomPercent = 250;
        picture->Canvas().fill(Qt::magenta);

        QTest::keyClick(&frame, Qt::Key(key));
        QCOMPARE(picture->ViewMode, mode);
        QVERIFY(frame.findChild<QToolButton*>(button)->isChecked());
        QCOMPARE(frame.TrackBar1->isEnabled(), mode == 1);
        QCOMPARE(picture->ZoomPercent, mode == 2 ? 100 : 250);
        // Repainted: window pixel (5, 5) shows the page point of the new mode.
        const QPoint source = mode == 1 ? QPoint(12, 12) : mode == 2 ? QPoint(5, 5) : QPoint(12, 23);
        QCOMPARE(picture->Canvas().pixel(5, 5), picture->Image1.Bitmap.pixel(source));
    }

    void functionKeysDoNothingWhileTheContentsWindowIsActive()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* picture = BigPage(frame);
        frame.MdiArea()->setActiveSubWindow(LibraryForm->SubWindow());
        picture->Canvas().fill(Qt::magenta);
        for (Qt::Key key : {Qt::Key_F2, Qt::Key_F3, Qt::Key_F1}) {
            QTest::keyClick(&frame, key);
            QCOMPARE(picture->ViewMode, 1);
            QVERIFY(frame.Szabadmeretezes->isChecked());
            QCOMPARE(picture->Canvas().pixel(5, 5), QColor(Qt::magenta).rgb());
        }
        // The same key reaches the picture window once it is active again.
        frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
        QTest::keyClick(&frame, Qt::Key_F2);
        QCOMPARE(picture->ViewMode, 2);
    }

    void commandsWhileTheContentsWindowIsActive()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* picture = BigPage(frame);
        frame.MdiArea()->setActiveSubWindow(LibraryForm->SubWindow());
        picture->Canvas().fill(Qt::magenta);
        frame.N1001->trigger();
        QVERIFY(frame.Szabadmeretezes->isChecked());
        QCOMPARE(picture->ViewMode, 1);
        QCOMPARE(picture->Canvas().pixel(5, 5), QColor(Qt::magenta).rgb());
        frame.gykep->click();
        QVERIFY(!QuickViewOn);
        frame.gykep->click();
        QVERIFY(QuickViewOn);
        frame.Nyomkovetes->click();
        QVERIFY(!TrackingOn);
        frame.Nyomkovetes->click();
        QVERIFY(TrackingOn);
    }

    void trackBars()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* picture = BigPage(frame);
        frame.TrackBar1->setValue(3);
        QCOMPARE(frame.TrackBar1->toolTip(), QStringLiteral("Méretezés - 100%"));
        QCOMPARE(picture->ZoomPercent, 100);
        frame.TrackBar1->setValue(4);
        QCOMPARE(frame.TrackBar1->toolTip(), QStringLiteral("Méretezés - 150%"));
        QCOMPARE(picture->ZoomPercent, 150);
        frame.TrackBar1->setValue(10);
        QCOMPARE(picture->ZoomPercent, 250); // fitted to the page's width
        for (int position : {0, 1, 2}) {
            frame.TrackBar2->setValue(position);
            QCOMPARE(TrackerScale, position + 1);
        }
        frame.TrackBar2->setValue(0);
    }

    void panMovesTheOrigin()
    {
        auto viewer = Atlas();
        TPictureForm* picture = BigPage(viewer->frame());
        picture->ZoomPercent = 200;
        QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(300, 300));
        QVERIFY(picture->LeftDown);
        QTest::mouseMove(picture, QPoint(290, 300));
        QCOMPARE(picture->OriginX, 20);
        picture->ZoomPercent = 50;
        picture->DragX = 300;
        QTest::mouseMove(picture, QPoint(299, 300));
        QCOMPARE(picture->OriginX, 20); // 1 x 50 div 100 = 0
        QCOMPARE(picture->DragX, 299);
        QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(299, 300));
        QVERIFY(!picture->LeftDown);

        picture->ZoomPercent = 100;
        picture->OriginX = 1190;
        picture->OriginY = 2190;
        QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(400, 300));
        QTest::mouseMove(picture, QPoint(370, 260));
        QCOMPARE(QPoint(picture->OriginX, picture->OriginY), QPoint(1200, 2200)); // clamped at the edges
        QCOMPARE(picture->Canvas().pixel(0, 0), picture->Image1.Bitmap.pixel(1200, 2200));
        QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(370, 260));
    }

    void zoomDragKeepsTheAnchor()
    {
        auto viewer = Atlas();
        TPictureForm* picture = BigPage(viewer->frame());
        picture->OriginX = 1000;
        QTest::mousePress(picture, Qt::RightButton, {}, QPoint(400, 100));
        QVERIFY(picture->RightDown);
        QTest::mouseMove(picture, QPoint(450, 100));
        QCOMPARE(picture->ZoomPercent, 50);
        QCOMPARE(picture->OriginX, 1200);
        QTest::mouseMove(picture, QPoint(799, 100));
        QCOMPARE(picture->ZoomPercent, 10);
        QTest::mouseMove(picture, QPoint(0, 100));
        QCOMPARE(picture->ZoomPercent, 250); // the zoom fit
        // A left press during the zoom drag replaces it with a pan.
        QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(picture->LeftDown);
        QVERIFY(!picture->RightDown);
        QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(picture, Qt::RightButton, {}, QPoint(10, 10));
    }

    void pressTestInActualSize()
    {
        auto viewer = Atlas();
        TPictureForm* picture = BigPage(viewer->frame());
        picture->Image1.Bitmap = fixtures::PatternImage(600, 400);
        picture->ViewMode = 2;
        QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(650, 10));
        QVERIFY(!picture->LeftDown);
        QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(650, 10));
        QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(600, 10));
        QVERIFY(picture->LeftDown);
        QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(600, 10));
    }

    void magnifierFollowsTheModeAndScale()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        QImage page;
        TPictureForm* picture = BigPage(frame, &page);
        picture->ViewMode = 3;
        frame.TrackBar2->setValue(1);
        QTest::mouseMove(picture, QPoint(400, 300));
        // The pointer's page point (1000, 1400) lands at (50, 36), at half size.
        QCOMPARE(ThumbnailForm->Canvas().pixel(50, 36), page.pixel(1000, 1400));
        QCOMPARE(frame.StatusBar1->currentMessage(), QString()); // no hint in mode 3
        frame.TrackBar2->setValue(0);

        // No magnifier in mode 2, with a button held, or with tracking off.
        ThumbnailForm->Canvas().fill(Qt::magenta);
        picture->ViewMode = 2;
        QTest::mouseMove(picture, QPoint(100, 100));
        QCOMPARE(frame.StatusBar1->currentMessage(), QStringLiteral("<Bal egérgomb> Kép mozgatása."));
        picture->ViewMode = 1;
        TrackingOn = false;
        QTest::mouseMove(picture, QPoint(120, 100));
        TrackingOn = true;
        QCOMPARE(ThumbnailForm->Canvas().pixel(5, 5), QColor(Qt::magenta).rgb());
        QCOMPARE(frame.StatusBar1->currentMessage(),
                 QStringLiteral("<Bal egérgomb> Kép mozgatása. <Jobb egérgomb> Kép nagyítása/kicsinyítése."));
        // Near the far corner the whole area still comes from inside the page.
        picture->OriginX = 1200;
        picture->OriginY = 2200;
        QTest::mouseMove(picture, QPoint(797, 597));
        QCOMPARE(ThumbnailForm->Canvas().pixel(199, 143), page.pixel(1999, 2799));
    }
};

QTEST_MAIN(TestBrowsing)
#include "tst_browsing.moc"
