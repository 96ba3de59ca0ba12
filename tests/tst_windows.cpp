// The contents tree, the quick-view window, the picture window's painting and page loading.
#include "app/adatok.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/thumbnail.h"
#include "ui/main/icons.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"

#include <QFile>
#include <QMdiArea>
#include <QToolButton>
#include "platform/core/errors.h"
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <functional>

using fixtures::Viewer;

namespace {

// The width tells the pages apart: page 1 is 64 pixels wide, page 2 is 65. The red part, 30 * i,
// stays within a byte for up to nine pages.
std::vector<QByteArray> Pages(int count)
{
    std::vector<QByteArray> pages;
    for (int i = 0; i < count; ++i)
        pages.push_back(fixtures::PatternJpeg(64 + i, 48, qRgb(30 * i, 90, 200)));
    return pages;
}

// Both this and Image convert to ARGB32, because a difference in pixel format alone could make two
// equal pictures compare as different.
QImage IconOf(const QTreeWidgetItem* item, QIcon::Mode mode = QIcon::Normal)
{
    return item->icon(0).pixmap(16, 16, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage Image(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// A picture window of client size 800 x 600 holding a known page.
TPictureForm* PictureWith(TMainForm& frame, const QImage& page)
{
    // The bitmap is set directly, without PicLoad or the archive, so a test calls FormPaint or
    // ZoomIt itself to get the page onto the canvas. A picture window must already be open.
    TPictureForm* picture = frame.FrontPictureForm();
    picture->SetClientWidth(800);
    picture->SetClientHeight(600);
    picture->Image1.Bitmap = page;
    return picture;
}

QRgb Face(const TPictureForm* picture)
{
    // rgb() gives an opaque value, which compares directly with what QImage::pixel returns.
    return picture->ButtonFace().rgb();
}

} // namespace

// Each test builds a Viewer from catalogue entries and page data, which brings up the main frame,
// the contents and quick-view windows and one picture window with the first page loaded. The tests
// then call the forms' handlers directly and read the results from the canvas, the tree or the
// shared DataBase. Entries are numbered from 1, so entry n is DataBase[n - 1]. View modes 1, 2 and
// 3 are free zoom, actual size and whole picture.
class TestWindows : public QObject {
    Q_OBJECT
private slots:
    void treeFollowsTheCatalogue()
    {
        // Entry (Parent, Page): 1 (0, 0); 2 (1, 5); 3 (0, 0); 4 (1, 6); 5 (7, 1) before its parent 7;
        // 6 its own parent; 7 (3, 0); 8 and 9 a cycle.
        Viewer viewer({{"Egy", 0, 0}, {"Kettő", 5, 1}, {"Három", 0, 0}, {"Négy", 6, 1}, {"Öt", 1, 7},
                       {"Hat", 2, 6}, {"Hét", 0, 3}, {"Nyolc", 1, 9}, {"Kilenc", 1, 8}},
                      Pages(6));
        QTreeWidget* tree = LibraryForm->TreeView1;
        // Only entries 1 and 3 have parent 0. Entry 6 and the pair 8 and 9 are never reached from
        // there, so they do not appear.
        QCOMPARE(tree->topLevelItemCount(), 2);
        QTreeWidgetItem* one = tree->topLevelItem(0);
        QCOMPARE(one->text(0), QStringLiteral("Egy"));
        QCOMPARE(one->childCount(), 2);
        QCOMPARE(one->child(0)->text(0), QStringLiteral("Kettő"));
        QCOMPARE(one->child(1)->text(0), QStringLiteral("Négy"));
        QTreeWidgetItem* three = tree->topLevelItem(1);
        QCOMPARE(three->child(0)->text(0), QStringLiteral("Hét"));
        // Entry 5 comes before its parent 7 in the catalogue and must still end up beneath it.
        QCOMPARE(three->child(0)->child(0)->text(0), QStringLiteral("Öt"));
        QVERIFY(!one->isExpanded());

        // The icon follows the page number: page 0 gives the heading icon, any other the page
        // icon, each with a second picture for the selected state.
        QCOMPARE(IconOf(one), Image(icons::TreeHeading()));
        QCOMPARE(IconOf(one, QIcon::Selected), Image(icons::TreeHeadingSelected()));
        QCOMPARE(IconOf(one->child(0)), Image(icons::TreePage()));
        QCOMPARE(IconOf(one->child(0), QIcon::Selected), Image(icons::TreePageSelected()));

        // Entries that the tree leaves out keep a null Node.
        for (int entry : {6, 8, 9})
            QCOMPARE(DataBase[size_t(entry - 1)].Node, nullptr);
        // The result is the entry number counted from 1, which leaves 0 free to mean no entry.
        QCOMPARE(LibraryForm->SearchforNode(three->child(0)->child(0)), 5);
        QCOMPARE(LibraryForm->SearchforNode(nullptr), 0);
        QCOMPARE(tree->indentation(), 19);
        QCOMPARE(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    // A mixed-up catalogue: parents before and after their children, parents
    // outside the catalogue, self-parents and cycles. The tree must be the one
    // a scan of the whole catalogue per placed entry gives, node for node.
    void treeIsTheOnePerEntryScansGive()
    {
        const int count = 300;
        std::vector<fixtures::Entry> entries;
        uint32_t state = 12345;
        for (int n = 1; n <= count; ++n) {
            // The seed is fixed and unsigned arithmetic wraps in a defined way, so each run builds
            // the same catalogue.
            state = state * 1103515245u + 12345u;
            const int draw = int((state >> 8) % 10);
            // Draws 0 to 2 give a top-level entry, 9 gives a parent outside the catalogue, and the
            // rest give one from 1 to 300, possibly the entry itself. For n = 4 a draw of 9 gives
            // 300 + 1 + 1 = 302.
            const int parent = draw < 3 ? 0 : draw == 9 ? count + 1 + n % 3 : int((state >> 12) % count) + 1;
            entries.push_back({QStringLiteral("Bejegyzés %1").arg(n), int((state >> 20) % 2), parent});
        }
        Viewer viewer(entries, Pages(1));

        // Depth-first lines "depth title page-or-heading" in the order of the scan.
        QStringList expected;
        // One slot more than the count lets the entry number serve as the index; slot 0 stays
        // unused.
        std::vector<bool> placed(size_t(count) + 1, false);
        // This is the plain reference algorithm: for each level it goes through the whole
        // catalogue and descends into each match at once. It ends despite cycles, because an entry
        // has one parent and so no cycle can be reached from level 0.
        std::function<void(int, int)> scan = [&](int level, int depth) {
            for (int i = 1; i <= count; ++i)
                if (entries[size_t(i - 1)].parent == level) {
                    placed[size_t(i)] = true;
                    expected << QStringLiteral("%1 %2 %3").arg(depth).arg(entries[size_t(i - 1)].title).arg(entries[size_t(i - 1)].page);
                    scan(i, depth + 1);
                }
        };
        scan(0, 0);
        QStringList shown;
        // A failed check in here leaves only the current call of the lambda, but the test is
        // already marked as failed by then.
        std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* node, int depth) {
            for (int c = 0; c < node->childCount(); ++c) {
                const QTreeWidgetItem* child = node->child(c);
                const int entry = LibraryForm->SearchforNode(child);
                QVERIFY(entry >= 1);
                // The catalogue above uses only pages 0 and 1, so the 1 or 0 read from the icon
                // can stand in the line where the expected list has the page number.
                const bool page = IconOf(child) == Image(icons::TreePage());
                QCOMPARE(page, DataBase[size_t(entry - 1)].Page != 0);
                shown << QStringLiteral("%1 %2 %3").arg(depth).arg(child->text(0)).arg(page ? 1 : 0);
                walk(child, depth + 1);
            }
        };
        walk(LibraryForm->TreeView1->invisibleRootItem(), 0);
        QCOMPARE(shown, expected);
        QVERIFY(expected.size() > count / 2); // the draw places most entries
        // Node must be set for exactly the entries the scan reached, so those in cycles or under
        // missing parents stay null.
        for (int i = 1; i <= count; ++i)
            QCOMPARE(DataBase[size_t(i - 1)].Node != nullptr, bool(placed[size_t(i)]));
    }

    void contentsAndQuickViewStandInTheLeftColumnAndStayOpen()
    {
        Viewer viewer({{"Egy", 1, 0}}, Pages(1));
        TMainForm& frame = viewer.frame();
        const int H = frame.ClientHeight();
        const int S = frame.StatusBarHeight();
        QCOMPARE(LibraryForm->ClientWidth(), 200);
        QCOMPARE(QPoint(LibraryForm->Left(), LibraryForm->Top()), QPoint(0, 0));
        // The window's frame, Height less ClientHeight, is taken off in addition to the status bar
        // and the 177 pixels below.
        QCOMPARE(LibraryForm->Height(), H - (LibraryForm->Height() - LibraryForm->ClientHeight()) - (S + 177));
        QCOMPARE(LibraryForm->TreeView1->size(), LibraryForm->size());

        QCOMPARE(ThumbnailForm->Caption(), QStringLiteral("Gyorskép"));
        QCOMPARE(ThumbnailForm->ShownPage(), 0);
        QCOMPARE(ThumbnailForm->size(), QSize(200, 144));
        QCOMPARE(ThumbnailForm->Left(), 0);
        QCOMPARE(ThumbnailForm->Top() + ThumbnailForm->Height(), H - S - 33);

        LibraryForm->SubWindow()->close();
        ThumbnailForm->SubWindow()->close();
        // Pending events run first, so that a hide or similar effect queued by the close requests
        // would show in the checks.
        QCoreApplication::processEvents();
        QVERIFY(LibraryForm && LibraryForm->isVisible());
        QVERIFY(ThumbnailForm && ThumbnailForm->isVisible());

        // Moved away, the arrangement puts both back.
        ThumbnailForm->SetLeft(300);
        LibraryForm->SetTop(50);
        frame.Ablakokelrendezse1Click();
        QCOMPARE(ThumbnailForm->Left(), 0);
        QCOMPARE(LibraryForm->Top(), 0);
        LibraryForm->SubWindow()->resize(260, 300);
        // The tree must follow any later size of its window, not only the one the arrangement
        // gives.
        QCOMPARE(LibraryForm->TreeView1->size(), LibraryForm->size());
    }

    void arrangementPutsTheLastUsedPictureWindowTopLeft()
    {
        Viewer viewer({{"Egy", 1, 0}}, Pages(1), QSize(1024, 760));
        TMainForm& frame = viewer.frame();
        auto* second = new TPictureForm(&frame);
        auto* third = new TPictureForm(&frame);
        QCOMPARE(third->Left(), 209);
        QCOMPARE(third->Width(), frame.ClientWidth() - 214);
        // Three picture windows are open now, the Viewer's own and these two. Third was created
        // last, so activating second is what puts it first in the order of use.
        frame.MdiArea()->setActiveSubWindow(second->SubWindow());
        frame.Ablakokelrendezse1Click();
        const int W = frame.ClientWidth() - 214;
        const int H = frame.ClientHeight() - (frame.StatusBarHeight() + 33);
        // The window used last takes the full width of the upper half. The one used before it
        // takes the left half of the lower part.
        QCOMPARE(QRect(second->Left(), second->Top(), second->Width(), second->Height()), QRect(209, 0, W, H / 2));
        QCOMPARE(QRect(third->Left(), third->Top(), third->Width(), third->Height()),
                 QRect(209, H / 2, W / 2, H / 2));
        frame.Ablakokelrendezse1Click();
        QCOMPARE(second->Top(), 0); // the same layout again
    }

    void freeZoomClampsTheOriginAndCopiesOneToOne()
    {
        Viewer viewer({{"Egy", 1, 0}}, Pages(1), QSize(1200, 900));
        const QImage page = fixtures::PatternImage(2000, 2800);
        TPictureForm* picture = PictureWith(viewer.frame(), page);
        picture->OriginX = 1500;
        picture->FormPaint();
        // The page is 2000 wide and the window 800, so the origin can be at most 1200, and 1500 is
        // pulled back to that.
        QCOMPARE(picture->OriginX, 1200);
        // The canvas is held by reference, so the later fill and paint show through it.
        const QImage& canvas = picture->Canvas();
        QCOMPARE(canvas.pixel(0, 0), page.pixel(1200, 0));
        // At one to one, canvas column 798 shows page column 1200 + 798 = 1998.
        QCOMPARE(canvas.pixel(798, 598), page.pixel(1998, 598));
        // The last column and row are never painted.
        picture->Canvas().fill(Qt::magenta);
        picture->FormPaint();
        QCOMPARE(canvas.pixel(799, 10), QColor(Qt::magenta).rgb());
        QCOMPARE(canvas.pixel(10, 599), QColor(Qt::magenta).rgb());
    }

    void zoomItFitsAndPaints()
    {
        Viewer viewer({{"Egy", 1, 0}}, Pages(1), QSize(1200, 900));
        const QImage page = fixtures::PatternImage(2000, 2800);
        TPictureForm* picture = PictureWith(viewer.frame(), page);
        picture->ZoomIt(1000);
        // The zoom is limited to the smaller of the two fits: 2000 / 800 gives 250 and 2800 / 600
        // gives 466. The source spans follow from it: 799 * 250 / 100 = 1997 and 599 * 250 / 100 =
        // 1497. Canvas pixel (100, 40) therefore shows page pixel (249, 99).
        QCOMPARE(picture->ZoomPercent, 250);
        // The source rectangle (0, 0)-(1997, 1497) stretched onto (0, 0)-(799, 599).
        QCOMPARE(picture->Canvas().pixel(100, 40), page.pixel(100 * 1997 / 799, 40 * 1497 / 599));
        picture->ZoomIt(25);
        QCOMPARE(picture->ZoomPercent, 25);
        // At 25 the source spans are 199 and 149, so canvas pixel 7 maps to 7 * 199 / 799 = 1
        // across and 7 * 149 / 599 = 1 down.
        QCOMPARE(picture->Canvas().pixel(7, 7), page.pixel(1, 1));
    }

    // A page under a hundredth of the window fits at a zoom of 1, not 0: it is
    // still drawn, and the pointer handlers that divide by the zoom go on working.
    void tinyPageKeepsAZoomOfOne()
    {
        Viewer viewer({{"Egy", 1, 0}}, Pages(1), QSize(1200, 900));
        const QImage page = fixtures::PatternImage(5, 5);
        TPictureForm* picture = PictureWith(viewer.frame(), page);
        picture->Canvas().fill(Qt::magenta);
        picture->ZoomIt(25);
        // The fit is 5 * 100 / 800, which is 0 in whole numbers, so the lower limit of 1 applies
        // in place of the requested 25.
        QCOMPARE(picture->ZoomPercent, 1);
        // The source (0, 0)-(7, 5) stretched onto (0, 0)-(799, 599).
        const QImage& canvas = picture->Canvas();
        QCOMPARE(canvas.pixel(0, 0), page.pixel(0, 0));
        // 457 * 7 / 799 and 480 * 5 / 599 both come to 4, the page's last column and row. Column
        // 600 would need page column 5, which does not exist, so the fill stays there.
        QCOMPARE(canvas.pixel(457, 480), page.pixel(4, 4));
        QCOMPARE(canvas.pixel(600, 0), QColor(Qt::magenta).rgb()); // beyond the page's last column
        // A zoom drag to the right stops at the fit, 1, as well.
        picture->FormMouseDown(Qt::RightButton, 300, 2);
        QVERIFY(picture->RightDown);
        // The drag goes from x 300 to 700 with the right button held, which would raise the zoom
        // if the fit did not hold it.
        picture->FormMouseMove(700, 2);
        QCOMPARE(picture->ZoomPercent, 1);
        picture->FormMouseUp(Qt::RightButton);
        QCOMPARE(canvas.pixel(0, 0), page.pixel(0, 0));
    }

    void actualSizeOnASmallPageKeepsTheClearedBackground()
    {
        Viewer viewer({{"Egy", 1, 0}}, Pages(1), QSize(1200, 900));
        const QImage page = fixtures::PatternImage(600, 400);
        TPictureForm* picture = PictureWith(viewer.frame(), page);
        // The page is narrower than the window, so there is nothing to scroll and painting must
        // bring this origin back to 0.
        picture->OriginX = 50;
        picture->ViewMode = 2;
        picture->ZoomPercent = 100;
        // The background is cleared before the paint, because the area beside the small page must
        // show the button face afterwards.
        picture->ClearBackground();
        picture->FormPaint();
        const QImage& canvas = picture->Canvas();
        QCOMPARE(QPoint(picture->OriginX, picture->OriginY), QPoint(0, 0));
        QCOMPARE(canvas.pixel(599, 399), page.pixel(599, 399));
        const QRgb black = qRgb(0, 0, 0);
        // The page covers columns 0 to 599 and rows 0 to 399. Beyond it a black outline runs along
        // the edges of the painted area, whose last column is 798 and last row 598, and the inside
        // of that area keeps the button face.
        QCOMPARE(canvas.pixel(700, 0), black);   // row 0 right of the page
        QCOMPARE(canvas.pixel(798, 300), black); // column 798
        QCOMPARE(canvas.pixel(0, 500), black);   // column 0 below the page
        QCOMPARE(canvas.pixel(300, 598), black); // row 598
        QCOMPARE(canvas.pixel(700, 300), Face(picture));
        QCOMPARE(canvas.pixel(300, 500), Face(picture));
    }

    void wholePictureStretchesAndKeepsTheView()
    {
        Viewer viewer({{"Egy", 1, 0}}, Pages(1), QSize(1200, 900));
        const QImage page = fixtures::PatternImage(400, 300);
        TPictureForm* picture = PictureWith(viewer.frame(), page);
        picture->ViewMode = 3;
        // The zoom and the origin are set to odd values to show that this mode neither uses nor
        // changes them, so they are still there for another mode.
        picture->ZoomPercent = 75;
        picture->OriginX = 9;
        picture->Canvas().fill(Qt::magenta);
        picture->FormPaint();
        const QImage& canvas = picture->Canvas();
        QCOMPARE(canvas.pixel(0, 0), page.pixel(0, 0));
        // The whole page is stretched over the painted area: 798 * 400 / 799 = 399 and 598 * 300 /
        // 599 = 299, the page's last pixel.
        QCOMPARE(canvas.pixel(798, 598), page.pixel(399, 299));
        QCOMPARE(canvas.pixel(799, 0), QColor(Qt::magenta).rgb());
        QCOMPARE(picture->ZoomPercent, 75);
        QCOMPARE(picture->OriginX, 9);
    }

    void windowWithoutAPageShowsItsBackgroundAndTakesNoPress()
    {
        Viewer viewer({{"Egy", 1, 0}}, Pages(1));
        TPictureForm* picture = viewer.frame().FrontPictureForm();
        // Without a page on the canvas beforehand, finding the background later would prove
        // nothing.
        QVERIFY(picture->Canvas().pixel(10, 10) != Face(picture)); // the first page is on show
        PictureWith(viewer.frame(), QImage());
        picture->ZoomIt(500);
        // With no page there is no fit to limit the zoom, so the requested 500 stays.
        QCOMPARE(picture->ZoomPercent, 500);
        QCOMPARE(picture->Canvas().pixel(10, 10), Face(picture));
        picture->FormMouseDown(Qt::LeftButton, 5, 5);
        // The press is refused, so the move that follows finds no drag and leaves the canvas
        // alone.
        QVERIFY(!picture->LeftDown);
        picture->FormMouseMove(7, 7);
        QCOMPARE(picture->Canvas().pixel(10, 10), Face(picture));
    }

    // Where a new paint does not reach, the background shows, never the page before.
    void nothingOfAnEarlierPageStays_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QPoint>("inside");
        QTest::addColumn<QPoint>("outside");
        // The second page is 300 by 200. At zoom 100 it covers just that much of the canvas, so
        // (250, 150) is on it and (500, 300) is not.
        QTest::newRow("free zoom, span wider than the page") << 1 << 100 << QPoint(250, 150) << QPoint(500, 300);
        // At zoom 50 each page pixel takes two canvas pixels, so the page reaches 600 by 400,
        // between the two points.
        QTest::newRow("free zoom, magnified") << 1 << 50 << QPoint(550, 350) << QPoint(650, 450);
        // The outside point lies only ten columns beyond the page's last column, 299, at a height
        // where the page still has rows.
        QTest::newRow("actual size") << 2 << 100 << QPoint(250, 150) << QPoint(310, 100);
    }
    void nothingOfAnEarlierPageStays()
    {
        QFETCH(int, mode);
        QFETCH(int, zoom);
        QFETCH(QPoint, inside);
        QFETCH(QPoint, outside);
        Viewer viewer({{"Egy", 1, 0}}, Pages(1), QSize(1200, 900));
        // The large page is tinted blue and the small one red. The large one fills the painted
        // area first, so anything left of it would show at the outside points.
        TPictureForm* picture = PictureWith(viewer.frame(), fixtures::PatternImage(2000, 2800, qRgb(0, 0, 255)));
        picture->ViewMode = mode;
        picture->FormPaint();
        picture->Image1.Bitmap = fixtures::PatternImage(300, 200, qRgb(255, 0, 0));
        picture->ZoomPercent = zoom;
        picture->FormPaint();
        const QImage& canvas = picture->Canvas();
        QCOMPARE(canvas.pixel(0, 0), picture->Image1.Bitmap.pixel(0, 0));
        QVERIFY(canvas.pixel(inside) != Face(picture)); // still on the page
        QCOMPARE(canvas.pixel(outside), Face(picture));
        QCOMPARE(canvas.pixel(798, 598), Face(picture));
        // The last column and row, never painted, lose the earlier page too once it is gone.
        picture->Image1.Release();
        picture->FormPaint();
        QCOMPARE(canvas.pixel(inside), Face(picture));
    }

    void activationPressesTheModeButtonAndCloseFrees()
    {
        Viewer viewer({{"Egy", 1, 0}}, Pages(1));
        TMainForm& frame = viewer.frame();
        TPictureForm* first = frame.FrontPictureForm();
        first->ViewMode = 3;
        auto* second = new TPictureForm(&frame);
        // The new window is active and in free zoom. Setting ViewMode on the first window has not
        // touched the buttons; its activation below does.
        QVERIFY(frame.Szabadmeretezes->isChecked());
        frame.MdiArea()->setActiveSubWindow(first->SubWindow());
        QVERIFY(frame.Teljesmeret2->isChecked());
        QVERIFY(!frame.Szabadmeretezes->isChecked());
        QPointer<TPictureForm> gone(second);
        second->SubWindow()->close();
        // The form may be freed only once the event loop runs, so the pointer is polled.
        QTRY_VERIFY(gone.isNull());
    }

    void picLoadGoesToThePictureWindowUsedLast()
    {
        Viewer viewer({{"Egy", 1, 0}, {"Kettő", 2, 0}}, Pages(2));
        TMainForm& frame = viewer.frame();
        TPictureForm* first = frame.FrontPictureForm();
        auto* second = new TPictureForm(&frame);
        // With the contents window active, PicLoad cannot simply take the active window and has to
        // find the picture window used last.
        frame.MdiArea()->setActiveSubWindow(LibraryForm->SubWindow());
        LibraryForm->PicLoad(2);
        // Width 65 marks page 2; the first window still has page 1, 64 wide.
        QCOMPARE(second->Image1.Bitmap.size(), QSize(65, 48));
        QCOMPARE(first->Image1.Bitmap.size(), QSize(64, 48));
        // PicLoad paints as well as loads: no FormPaint is called here.
        QCOMPARE(second->Canvas().pixel(3, 3), second->Image1.Bitmap.pixel(3, 3));
    }

    void picLoadWithoutAPictureWindowCreatesNone()
    {
        Viewer viewer({{"Egy", 1, 0}, {"Kettő", 2, 0}}, Pages(2));
        TMainForm& frame = viewer.frame();
        frame.FrontPictureForm()->SubWindow()->close();
        // The contents and quick-view windows are the two that remain.
        QTRY_COMPARE(frame.MDIChildCount(), 2);
        fixtures::MessageRecorder messages;
        LibraryForm->PicLoad(2);
        QCOMPARE(frame.MDIChildCount(), 2);
        QCOMPARE(messages.count(), 0);
    }

    void archiveRemovedAfterStartUp()
    {
        Viewer viewer({{"Egy", 1, 0}, {"Kettő", 2, 0}}, Pages(2));
        TMainForm& frame = viewer.frame();
        QSignalSpy lines(&frame, &TMainForm::StatLine);
        // The Viewer has already loaded page 1 by now, so only the next PicLoad meets the missing
        // archive.
        QVERIFY(QFile::remove(viewer.dir() + "/Kandrelo.DAT"));
        TPictureForm* picture = frame.FrontPictureForm();
        QVERIFY(picture->Canvas().pixel(3, 3) != Face(picture));
        // The recorder has to exist before PicLoad, so that it catches the message box that the
        // failed load raises.
        fixtures::MessageRecorder messages;
        LibraryForm->PicLoad(2);
        QCOMPARE(messages.texts(), QStringList{QStringLiteral("Nem tudom megnyitni az adatfile-t!")});
        QVERIFY(picture->Image1.Bitmap.isNull());
        QCOMPARE(picture->Canvas().pixel(3, 3), Face(picture)); // the background, not the page before
        // A load that fails sends no statistics line.
        QCOMPARE(lines.count(), 0);
        QVERIFY(frame.isVisible());
    }

    void damagedPageIsReportedAndTheWindowStaysEmpty()
    {
        // Page 1 is valid so that start-up succeeds; only page 2 cannot be decoded.
        Viewer viewer({{"Egy", 1, 0}, {"Kettő", 2, 0}}, {fixtures::PatternJpeg(20, 20), QByteArray("not a jpeg")});
        TMainForm& frame = viewer.frame();
        QSignalSpy lines(&frame, &TMainForm::StatLine);
        fixtures::MessageRecorder messages;
        TPictureForm* picture = frame.FrontPictureForm();
        QVERIFY(picture->Canvas().pixel(3, 3) != Face(picture));
        // Unlike the missing archive, a bad page is reported by an exception that leaves PicLoad.
        // The old bitmap must be gone and the background painted by then, since nothing after the
        // throw would do it.
        QVERIFY_THROWS_EXCEPTION(JpegError, LibraryForm->PicLoad(2));
        QVERIFY(picture->Image1.Bitmap.isNull());
        QCOMPARE(picture->Canvas().pixel(3, 3), Face(picture));
        QCOMPARE(lines.count(), 0);
    }
};

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
