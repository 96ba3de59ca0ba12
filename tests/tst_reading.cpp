// Reading without the tree: the order pages turn in, the page keys, the tree's
// Enter key, the wheel and the keys of a picture window, and the names a
// screen reader announces.
#include "app/adatok.h"
#include "tests/fixtures.h"
#include "app/core/catalogueview.h"
#include "app/core/pageorder.h"
#include "ui/contents/findbar.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/picture/core/viewinput.h"
#include "ui/picture/kep.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>

#include <optional>
#include <span>

#include <sys/resource.h>

using fixtures::Viewer;
using pageorder::Stop;
using pageorder::Turn;

// QTest::addColumn and QFETCH carry these types inside a QVariant, which needs them declared as
// metatypes. The macro has to stand at global scope, before the first addColumn that names the
// type.
Q_DECLARE_METATYPE(std::optional<Stop>)
Q_DECLARE_METATYPE(Turn)
Q_DECLARE_METATYPE(view::ZoomedView)

namespace {

// Entry: parent, page; the tree shows 1, 2, 8, 3, 4, 5, 6, 7 (8 comes after
// its parent 2 in the file), and 9 lies in a cycle of its own.
//  1 A heading   2 B page 1   8 H page 4 (under B)   3 C page 2
//  4 D heading   5 E page 2 (shared with C)   6 F page 3   7 G page 5
const std::vector<fixtures::Entry> kEntries = {
    {QStringLiteral("A"), 0, 0}, {QStringLiteral("B"), 1, 1}, {QStringLiteral("C"), 2, 1},
    {QStringLiteral("D"), 0, 0}, {QStringLiteral("E"), 2, 4}, {QStringLiteral("F"), 3, 4},
    {QStringLiteral("G"), 5, 0}, {QStringLiteral("H"), 4, 2}, {QStringLiteral("I"), 3, 9},
};

// Joins the tree order to the pages and leaves out entries with page 0. From 1, 2, 8, 3, 4, 5, 6,
// 7 the headings 1 and 4 drop out, so six stops remain: (2,1), (8,4), (3,2), (5,2), (6,3), (7,5).
// Entry 9 is unreachable from the root and does not appear.
std::vector<Stop> Order()
{
    // Parallel vectors: index i holds entry i + 1, because entry numbers start at 1 and 0 stands
    // for the root or for no page.
    std::vector<int32_t> parents, pages;
    for (const fixtures::Entry& entry : kEntries) {
        parents.push_back(entry.parent);
        pages.push_back(entry.page);
    }
    return pageorder::ReadingOrder(parents, pages);
}

// Page p is 100 + 10 p pixels wide, so a window tells which page it holds.
std::unique_ptr<Viewer> Atlas()
{
    // Five pages cover every page number in kEntries; element 0 of this vector is page 1.
    std::vector<QByteArray> pages;
    for (int p = 1; p <= 5; ++p)
        pages.push_back(fixtures::PatternJpeg(100 + 10 * p, 80));
    return std::make_unique<Viewer>(kEntries, pages, QSize(1200, 900));
}

// Gives the entry number, counted from 1, while DataBase is indexed from 0: DataBase[4].Node is
// entry 5.
int32_t CurrentEntry()
{
    return LibraryForm->SearchforNode(LibraryForm->TreeView1->currentItem());
}

// A picture window of client 800 x 600 holding a 2000 x 2800 page, active and focused.
TPictureForm* BigPage(TMainForm& frame)
{
    // The bitmap is assigned directly, without a page turn, so its size is free of the atlas
    // pages. With client and page fixed, the limits can be worked out by hand: at zoom 200 the
    // window spans 1600 x 1200 page pixels, which leaves origins up to (400, 1600).
    TPictureForm* picture = frame.FrontPictureForm();
    picture->SetClientWidth(800);
    picture->SetClientHeight(600);
    picture->Image1.Bitmap = fixtures::PatternImage(2000, 2800);
    frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
    picture->setFocus();
    return picture;
}

// Sends one wheel event straight to the widget. Null pixels stand for an ordinary mouse wheel,
// which reports only angles; a touchpad reports both.
void Wheel(QWidget* widget, QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers = {}, QPoint pixels = {})
{
    // The event can live on the stack, since sendEvent delivers it before returning and takes no
    // ownership. The caller can therefore check the result on the next line.
    QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), pixels, angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// The page point under window point (x, y) in mode 1.
QPoint PagePoint(const TPictureForm& picture, QPoint at)
{
    // ZoomPercent counts page pixels per 100 window pixels, so a larger value shows more of the
    // page, that is, zooms out. At zoom 75 with origin x 350, window x 200 gives 200 * 75 / 100 +
    // 350 = 500.
    return {at.x() * picture.ZoomPercent / 100 + picture.OriginX, at.y() * picture.ZoomPercent / 100 + picture.OriginY};
}

} // namespace

// The first slots call the order and view functions directly with numbers; the later ones drive
// real windows with keys, clicks and wheel events. A slot ending in _data supplies the rows for
// the slot of the same name without that ending, which runs once for each row.
class TestReading : public QObject {
    Q_OBJECT
private slots:
    void treeOrderIsDepthFirstInCatalogueOrder()
    {
        // Entry 8 has parent 2 and so comes between 2 and 3. Entry 9 names itself as parent, so no
        // walk from the root reaches it.
        const std::vector<int32_t> parents = {0, 1, 1, 0, 4, 4, 0, 2, 9};
        QCOMPARE(pageorder::TreeOrder(parents), (std::vector<int32_t>{1, 2, 8, 3, 4, 5, 6, 7}));
        // Page 2 stands here twice, under entries 3 and 5: the order keeps shared pages, and
        // passing over them is left to the turn.
        QCOMPARE(Order(), (std::vector<Stop>{{2, 1}, {8, 4}, {3, 2}, {5, 2}, {6, 3}, {7, 5}}));
        // A chain as long as a catalogue can be, and parents outside it.
        std::vector<int32_t> chain(10000);
        // Entry i + 1 gets parent i, so entry 1 is at the top and each later one hangs from the
        // one before it.
        for (size_t i = 0; i < chain.size(); ++i)
            chain[i] = int32_t(i);
        // Entry 6 now names a parent outside the catalogue. It and the entries hanging from it
        // lose their way to the root, which leaves entries 1 to 5.
        chain[5] = 20000;
        QCOMPARE(pageorder::TreeOrder(chain).size(), size_t(5));
        QVERIFY(pageorder::TreeOrder({}).empty());
    }

    // The one view the windows share gives what the separate functions give,
    // and each entry's children, its row among them and a page's first entry.
    void theCatalogueViewIsMadeOnce()
    {
        std::vector<int32_t> parents, pages;
        for (const fixtures::Entry& entry : kEntries) {
            parents.push_back(entry.parent);
            pages.push_back(entry.page);
        }
        const CatalogueView view(parents, pages);
        QCOMPARE(view.TreeOrder(), pageorder::TreeOrder(parents));
        QCOMPARE(view.ReadingOrder(), Order());
        // Children gives a span, which has no equality operator, so the entries are copied to a
        // vector for QCOMPARE.
        const auto children = [&view](int32_t entry) {
            const std::span<const int32_t> found = view.Children(entry);
            return std::vector<int32_t>(found.begin(), found.end());
        };
        // Entry 0 is the root, so its children are the top entries.
        QCOMPARE(children(0), (std::vector<int32_t>{1, 4, 7}));
        QCOMPARE(children(1), (std::vector<int32_t>{2, 3}));
        QCOMPARE(children(2), (std::vector<int32_t>{8}));
        // The entry that is its own parent is also its own child, though the tree order leaves it
        // out. A recursive walk over Children that starts at 9 would not end.
        QCOMPARE(children(9), (std::vector<int32_t>{9}));
        // Numbers past the last entry or below zero give an empty span.
        QVERIFY(children(10).empty());
        QVERIFY(children(-1).empty());
        // Rows count from 0 among the siblings: 7 is the third of 1, 4, 7.
        QCOMPARE(view.Row(7), 2);
        QCOMPARE(view.Row(3), 1);
        QCOMPARE(view.Row(8), 0);
        // Entries 3 and 5 share page 2, and 3 comes first. A page that no entry has gives 0.
        QCOMPARE(view.FirstEntryOf(2), 3);
        QCOMPARE(view.FirstEntryOf(5), 7);
        QCOMPARE(view.FirstEntryOf(6), 0);
        // Page 4 belongs to entry 8, the child that follows entry 2 in the tree, so it comes
        // before page 2. After the last page the answer is 0.
        QCOMPARE(view.NextPageAfter(1), 4);
        QCOMPARE(view.NextPageAfter(5), 0);
        QVERIFY(CatalogueView().TreeOrder().empty());
        QVERIFY(CatalogueView().Children(0).empty());
    }

    // Fault: the view sized a table by the largest page number in the
    // catalogue, so that one entry naming page 2147483647 asked for 8 GiB.
    // With the address space bounded to 1 GiB more than is in use, such an
    // allocation fails.
    void aPageNumberFromTheFileSizesNothing()
    {
        // The tree order is 1, 3, 2, and entries 1 and 3 share the largest page an int32_t can
        // hold.
        const std::vector<int32_t> parents{0, 0, 1};
        const std::vector<int32_t> pages{2147483647, 3, 2147483647};
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_AS, &before), 0);
        QFile status(QStringLiteral("/proc/self/status"));
        QVERIFY(status.open(QIODevice::ReadOnly));
        // The VmSize line gives the address space in kB after a label of 7 characters; the factor
        // 1024 turns it into the bytes setrlimit takes.
        rlim_t inUse = 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmSize:"))
                inUse = rlim_t(line.mid(7).trimmed().split(' ').value(0).toULongLong()) * 1024;
        // Without a reading, the limit below would be 1 GiB in all and not 1 GiB above what is in
        // use.
        QVERIFY(inUse > 0);
        rlimit bounded = before;
        // Just the soft limit is lowered, and not above the hard one, which setrlimit would
        // refuse. As the hard limit stays, the old soft limit can be put back without privileges.
        bounded.rlim_cur = std::min(before.rlim_max, inUse + (rlim_t(1) << 30));
        QCOMPARE(::setrlimit(RLIMIT_AS, &bounded), 0);
        // Optional, so that the view is built inside the try block and can still be used after it.
        std::optional<CatalogueView> view;
        // The outcome is noted and judged later: a failing QVERIFY returns from the slot at once
        // and would leave the lowered limit in force for the slots after it.
        bool refused = false;
        try {
            view.emplace(parents, pages);
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        ::setrlimit(RLIMIT_AS, &before);
        // On refusal the optional is empty; this check returns before the lines below read it.
        QVERIFY2(!refused, "the catalogue view asked for more than 1 GiB");
        QCOMPARE(view->FirstEntryOf(2147483647), 1);
        QCOMPARE(view->FirstEntryOf(3), 2);
        QCOMPARE(view->FirstEntryOf(4), 0);
        // Entry 3 follows entry 1 but has the same page, so the next page is that of entry 2.
        QCOMPARE(view->NextPageAfter(2147483647), 3);
    }

    void turnsSkipHeadingsAndSharedPagesAndStopAtTheEnds_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("page");
        QTest::addColumn<Turn>("turn");
        // An empty optional means that the turn leads nowhere and the window stays as it is.
        QTest::addColumn<std::optional<Stop>>("to");
        using S = std::optional<Stop>;
        QTest::newRow("into a child") << 2 << 1 << Turn::Next << S(Stop{8, 4});
        QTest::newRow("out of a child") << 8 << 4 << Turn::Next << S(Stop{3, 2});
        // The next stop, (5,2), has the page already shown, so the turn goes on to (6,3). The
        // heading, entry 4, is no stop at all.
        QTest::newRow("over a heading and a shared page") << 3 << 2 << Turn::Next << S(Stop{6, 3});
        QTest::newRow("back over a shared page") << 5 << 2 << Turn::Previous << S(Stop{8, 4});
        QTest::newRow("past the last") << 7 << 5 << Turn::Next << S();
        QTest::newRow("before the first") << 2 << 1 << Turn::Previous << S();
        QTest::newRow("first") << 6 << 3 << Turn::First << S(Stop{2, 1});
        QTest::newRow("last") << 6 << 3 << Turn::Last << S(Stop{7, 5});
        // First and Last also give nothing when the window is already on that stop.
        QTest::newRow("first while on it") << 2 << 1 << Turn::First << S();
        QTest::newRow("last while on it") << 7 << 5 << Turn::Last << S();
        // Entry 0 falls back on the first stop with page 2, which is (3,2); from there (5,2) is
        // passed over and (6,3) is reached.
        QTest::newRow("entry not known: the page's first") << 0 << 2 << Turn::Next << S(Stop{6, 3});
        // Entry 2 has page 1, not the page shown, so the page decides: the search starts at (3,2),
        // and the stop before it is (8,4).
        QTest::newRow("entry of another page") << 2 << 2 << Turn::Previous << S(Stop{8, 4});
        // With no page shown, Next enters the order at its start and Previous at its end.
        QTest::newRow("no page: the first") << 0 << 0 << Turn::Next << S(Stop{2, 1});
        QTest::newRow("no page: the last") << 0 << 0 << Turn::Previous << S(Stop{7, 5});
    }
    void turnsSkipHeadingsAndSharedPagesAndStopAtTheEnds()
    {
        QFETCH(int, entry);
        QFETCH(int, page);
        QFETCH(Turn, turn);
        QFETCH(std::optional<Stop>, to);
        QCOMPARE(pageorder::TurnPage(Order(), entry, page, turn), to);
    }

    // Here the place is given by page alone. Page 2 leads to 3, past its second stop; the last
    // page, a page outside the order and page 0 all give 0.
    void nextPageAfterAPage()
    {
        const std::vector<Stop> order = Order();
        QCOMPARE(pageorder::NextPageAfter(order, 1), 4);
        QCOMPARE(pageorder::NextPageAfter(order, 2), 3);
        QCOMPARE(pageorder::NextPageAfter(order, 5), 0);
        QCOMPARE(pageorder::NextPageAfter(order, 9), 0);
        QCOMPARE(pageorder::NextPageAfter(order, 0), 0);
        // In an empty order even First has no stop to give.
        QVERIFY(!pageorder::TurnPage({}, 0, 0, Turn::First));
    }

    // The step is an index into the zoom table, and -1 means there is none further that way.
    // Zooming in goes to a smaller percentage, so from 100 step 2 lies inward and step 4 outward.
    void zoomSteps_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<bool>("in");
        QTest::addColumn<int>("step");
        QTest::newRow("100 in") << 100 << true << 2;
        QTest::newRow("100 out") << 100 << false << 4;
        // A zoom between two steps, such as the 250 that the fit can give, goes to the
        // neighbouring step on the side asked for.
        QTest::newRow("between steps in") << 250 << true << 5;
        QTest::newRow("between steps out") << 250 << false << 6;
        QTest::newRow("at the nearest") << 25 << true << -1;
        QTest::newRow("at the farthest") << 1000 << false << -1;
        // Zoom 10 lies under the smallest step, so going out reaches step 0.
        QTest::newRow("below the table") << 10 << false << 0;
    }
    void zoomSteps()
    {
        QFETCH(int, zoom);
        QFETCH(bool, in);
        QFETCH(int, step);
        QCOMPARE(view::NextZoomStep(zoom, in), step);
    }

    void zoomAroundKeepsThePagePointUnderThePointer_data()
    {
        // Page 2000 x 2800, client 800 x 600, zoom 100, origin (300, 400), pointer (200, 150): page point (500, 550).
        QTest::addColumn<int>("value");
        QTest::addColumn<view::ZoomedView>("view");
        // The origin is the page point less the pointer's scaled offset: x is 500 - 200 * 75 / 100
        // = 350, y is 550 - 112 = 438, as 112.5 is cut to 112.
        QTest::newRow("in") << 75 << view::ZoomedView{75, 350, 438};
        QTest::newRow("out") << 150 << view::ZoomedView{150, 200, 325};
        // The page is 2000 wide and the client 800, so at 250 the whole width fits and the zoom
        // stops there. The origin follows from the limited value: 500 - 500 = 0 and 550 - 375 =
        // 175.
        QTest::newRow("past the fit") << 1000 << view::ZoomedView{250, 0, 175};
        // A value under 10 is raised to 10, and the origin is again worked out from the raised
        // value.
        QTest::newRow("below the floor") << 5 << view::ZoomedView{10, 480, 535};
    }
    void zoomAroundKeepsThePagePointUnderThePointer()
    {
        QFETCH(int, value);
        QFETCH(view::ZoomedView, view);
        const view::ZoomedView got = view::ZoomAround(value, 200, 150, 100, 300, 400, {2000, 2800}, {800, 600});
        QCOMPARE(got, view);
        // Uses the same integer division as the expected origins, so the page point comes out
        // exact in spite of the cut half pixel.
        QCOMPARE(200 * got.zoom / 100 + got.originX, 500);
        QCOMPARE(150 * got.zoom / 100 + got.originY, 550);
        // At the page's edge the clamp wins over the point.
        QCOMPARE(view::ZoomAround(150, 0, 0, 100, 0, 0, {2000, 2800}, {800, 600}), (view::ZoomedView{150, 0, 0}));
    }

    // The pan is in window pixels. A notch of 120 angle units moves a tenth of the client: 60 of
    // its height 600, or 80 of its width 800.
    void wheelPans_data()
    {
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<QPoint>("pixels");
        QTest::addColumn<bool>("sideways");
        QTest::addColumn<QPoint>("pan");
        QTest::newRow("notch towards the reader") << QPoint(0, -120) << QPoint() << false << QPoint(0, 60);
        QTest::newRow("notch away") << QPoint(0, 120) << QPoint() << false << QPoint(0, -60);
        QTest::newRow("half a notch") << QPoint(0, -60) << QPoint() << false << QPoint(0, 30);
        // Sideways turns the vertical angle into a pan across, measured by the client's width and
        // not its height.
        QTest::newRow("Shift: across") << QPoint(0, -120) << QPoint() << true << QPoint(80, 0);
        QTest::newRow("tilted wheel") << QPoint(-120, 0) << QPoint() << false << QPoint(80, 0);
        // Pixel deltas win over angles when both are present: the angle -24 alone would give 12,
        // but the pan is the pixel delta with its sign turned.
        QTest::newRow("touchpad") << QPoint(0, -24) << QPoint(3, -7) << false << QPoint(-3, 7);
        QTest::newRow("touchpad, Shift") << QPoint(0, -24) << QPoint(0, -7) << true << QPoint(7, 0);
    }
    void wheelPans()
    {
        QFETCH(QPoint, angle);
        QFETCH(QPoint, pixels);
        QFETCH(bool, sideways);
        QFETCH(QPoint, pan);
        QCOMPARE(view::WheelPan(angle, pixels, sideways, {800, 600}), pan);
    }

    // Turns window pixels into page pixels: 10 at zoom 200 is 20. At zoom 25, 3 pixels make 0.75,
    // which plain integer division would lose; the result is 1, or -1 the other way, so a small
    // movement still shows.
    void panPagePixels()
    {
        QCOMPARE(view::PanPagePixels(10, 200), 20);
        QCOMPARE(view::PanPagePixels(3, 25), 1);
        QCOMPARE(view::PanPagePixels(-3, 25), -1);
        QCOMPARE(view::PanPagePixels(0, 25), 0);
    }

    void pageKeysTurnThePagesOfTheFocusedWindow()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* picture = frame.FrontPictureForm();
        // The first entry is a heading, so the window starts empty.
        QCOMPARE(picture->Image1.Page, 0);
        frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
        // Each step starts where the one before it ended, so their order matters. Page 2 is
        // reached at entry 3 going forward and at entry 5 going back. A second Page Down on the
        // last page and a Page Up on the first change nothing.
        const struct {
            Qt::Key key;
            int entry;
            int page;
        } steps[] = {
            {Qt::Key_PageDown, 2, 1}, {Qt::Key_PageDown, 8, 4}, {Qt::Key_PageDown, 3, 2},
            {Qt::Key_PageDown, 6, 3}, {Qt::Key_PageDown, 7, 5}, {Qt::Key_PageDown, 7, 5},
            {Qt::Key_PageUp, 6, 3},   {Qt::Key_PageUp, 5, 2},   {Qt::Key_Home, 2, 1},
            {Qt::Key_PageUp, 2, 1},   {Qt::Key_End, 7, 5},
        };
        // The bitmap's width shows that the picture itself changed and not just the page number;
        // the tree's current item has to follow as well.
        for (const auto& step : steps) {
            QTest::keyClick(picture, step.key);
            QCOMPARE(picture->Image1.Page, step.page);
            QCOMPARE(picture->Image1.Bitmap.width(), 100 + 10 * step.page);
            QCOMPARE(picture->ShownEntry, step.entry);
            QCOMPARE(CurrentEntry(), step.entry);
        }
        // The tree scrolled to the entry and opened the way to it.
        QVERIFY(DataBase[7].Node->parent()->isExpanded());

        // A page opened from the tree turns on from where the tree put it.
        LibraryForm->TreeView1->expandAll();
        // An item under a closed parent has an empty rectangle, hence the expandAll before this.
        // The rectangle is in viewport coordinates, so the click goes to the viewport.
        const QRect row = LibraryForm->TreeView1->visualItemRect(DataBase[4].Node); // E, page 2
        QTest::mouseClick(LibraryForm->TreeView1->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(picture->Image1.Page, 2);
        frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
        QTest::keyClick(picture, Qt::Key_PageUp);
        // Entry 3 also has page 2 and is passed over, so Page Up from entry 5 lands on 8.
        QCOMPARE(picture->ShownEntry, 8);
    }

    void keysOfTheOtherWindowsStayTheirs()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* picture = frame.FrontPictureForm();
        QTreeWidget* tree = LibraryForm->TreeView1;
        // Starts on entry 1, a heading, so that any move in the tree can be seen while the picture
        // window stays without a page.
        tree->setCurrentItem(DataBase[0].Node);
        // Page Down in the tree moves in the tree; in the find bar it does nothing.
        QTest::keyClick(tree, Qt::Key_PageDown);
        QCOMPARE(picture->Image1.Page, 0);
        QVERIFY(CurrentEntry() != 1);
        // Opens the find bar, so that its edit has the keys sent next.
        QTest::keyClick(&frame, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClick(LibraryForm->FindBar->FindEdit, Qt::Key_PageDown);
        QTest::keyClick(LibraryForm->FindBar->FindEdit, Qt::Key_End);
        QCOMPARE(picture->Image1.Page, 0);

        // The frame's function keys still reach it from a focused picture window.
        frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
        picture->setFocus();
        // The view mode and the checked button are both compared, as the key has to change the
        // window and the frame together.
        QTest::keyClick(picture, Qt::Key_F3);
        QCOMPARE(picture->ViewMode, 3);
        QVERIFY(frame.Teljesmeret2->isChecked());
        QTest::keyClick(picture, Qt::Key_F1);
        QCOMPARE(picture->ViewMode, 1);
    }

    void enterInTheTreeOpensAsAClickDoes()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* first = frame.FrontPictureForm();
        QTreeWidget* tree = LibraryForm->TreeView1;
        // With A open, the arrow goes to its child B; closed, it would go on to D.
        DataBase[0].Node->setExpanded(true);
        tree->setCurrentItem(DataBase[0].Node);
        QTest::keyClick(tree, Qt::Key_Down); // the arrow keys move as ever: to B
        QCOMPARE(CurrentEntry(), 2);
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(first->Image1.Page, 1);
        QCOMPARE(frame.MDIChildCount(), 3);
        // G, page 5. Shift+Enter raises the window count from 3 to 4 and puts the page in the new
        // front window, while the first window keeps page 1.
        tree->setCurrentItem(DataBase[6].Node);
        QTest::keyClick(tree, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(frame.MDIChildCount(), 4);
        QCOMPARE(frame.FrontPictureForm()->Image1.Page, 5);
        QCOMPARE(first->Image1.Page, 1);
        // On a heading Shift+Enter opens an empty window, as Shift-click does.
        tree->setCurrentItem(DataBase[3].Node);
        // The keypad's Enter is another key code and brings the keypad modifier along, so Shift
        // has to be recognised among other modifiers.
        QTest::keyClick(tree, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
        QCOMPARE(frame.MDIChildCount(), 5);
        QCOMPARE(frame.FrontPictureForm()->Image1.Page, 0);
    }

    void ctrlWheelZoomsAroundThePointerByTheTrackBarSteps()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* picture = BigPage(frame);
        // The same origin and pointer as in the zoomAround rows, so the page point is again (500,
        // 550).
        picture->OriginX = 300;
        picture->OriginY = 400;
        const QPoint at(200, 150);
        Wheel(picture, at, QPoint(0, 120), Qt::ControlModifier);
        QCOMPARE(picture->ZoomPercent, 75);
        QCOMPARE(PagePoint(*picture, at), QPoint(500, 550));
        // The track bar holds the step index and not the percentage: 75 is step 2.
        QCOMPARE(frame.TrackBar1->value(), 2);
        QCOMPARE(frame.TrackBar1->toolTip(), QStringLiteral("Méretezés - 75%"));
        // Two notches out in one turn, then a fine wheel's eighth of a notch does nothing yet.
        Wheel(picture, at, QPoint(0, -240), Qt::ControlModifier);
        // Two notches go two steps, from 75 over 100 to 150.
        QCOMPARE(picture->ZoomPercent, 150);
        QCOMPARE(PagePoint(*picture, at), QPoint(500, 550));
        QCOMPARE(frame.TrackBar1->value(), 4);
        Wheel(picture, at, QPoint(0, -15), Qt::ControlModifier);
        QCOMPARE(picture->ZoomPercent, 150);
        // Further out the zoom fit stops it at 250; the track bar shows the step it came from.
        for (int i = 0; i < 8; ++i)
            Wheel(picture, at, QPoint(0, -120), Qt::ControlModifier);
        QCOMPARE(picture->ZoomPercent, 250);
        // The first notch reaches 200, the next picks step 6, and the fit holds the zoom at 250.
        // From 250 the next step outward is 6 again, so further notches change nothing.
        QCOMPARE(frame.TrackBar1->value(), 6);
        QCOMPARE(picture->OriginX, 0);
        // The paint shows the new view.
        QCOMPARE(picture->Canvas().pixel(0, 0), picture->Image1.Bitmap.pixel(0, picture->OriginY));

        // Only in free zoom.
        picture->ViewMode = 2;
        // Set back to 100, where a notch inward would give 75 if mode 2 allowed it.
        picture->ZoomPercent = 100;
        Wheel(picture, at, QPoint(0, 120), Qt::ControlModifier);
        QCOMPARE(picture->ZoomPercent, 100);
    }

    void wheelAndKeysPanWithinThePage()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TPictureForm* picture = BigPage(frame);
        // At zoom 200 a pan of one window pixel moves the origin by two page pixels, so a notch of
        // 60 gives 120 and one across of 80 gives 160.
        picture->ZoomPercent = 200;
        Wheel(picture, QPoint(10, 10), QPoint(0, -120));
        QCOMPARE(QPoint(picture->OriginX, picture->OriginY), QPoint(0, 120));
        Wheel(picture, QPoint(10, 10), QPoint(0, -120), Qt::ShiftModifier);
        QCOMPARE(QPoint(picture->OriginX, picture->OriginY), QPoint(160, 120));
        // The touchpad's 9 pixels count and not the angle: 120 - 18 = 102.
        Wheel(picture, QPoint(10, 10), QPoint(0, 24), {}, QPoint(0, 9));
        QCOMPARE(picture->OriginY, 102);
        QTest::keyClick(picture, Qt::Key_Right);
        QCOMPARE(picture->OriginX, 320);
        // An arrow key moves as far as a notch does. Up would give 102 - 120, and the clamp makes
        // it 0.
        QTest::keyClick(picture, Qt::Key_Up);
        QCOMPARE(picture->OriginY, 0);
        // The origin clamp holds: the span at zoom 200 is 1600 x 1200.
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(picture, Qt::Key_Right);
        // The page is 2000 wide and the span 1600, so the origin stops at 400; downward it stops
        // at 2800 - 1200 = 1600.
        QCOMPARE(picture->OriginX, 400);
        for (int i = 0; i < 40; ++i)
            Wheel(picture, QPoint(10, 10), QPoint(0, -120));
        QCOMPARE(picture->OriginY, 1600);
        // The canvas shows the page from the new origin.
        QCOMPARE(picture->Canvas().pixel(0, 0), picture->Image1.Bitmap.pixel(400, 1600));

        // + and - zoom one step around the centre (400, 300), here page point (1100, 1600).
        picture->OriginX = 300;
        // The centre is at 400 * 2 + 300 = 1100 and 300 * 2 + 1000 = 1600. Zoom 150 needs origin
        // (500, 1150) to keep it there, and the step back restores (300, 1000), which the last
        // check relies on.
        picture->OriginY = 1000;
        QTest::keyClick(picture, Qt::Key_Plus);
        QCOMPARE(picture->ZoomPercent, 150);
        QCOMPARE(PagePoint(*picture, QPoint(400, 300)), QPoint(1100, 1600));
        QTest::keyClick(picture, Qt::Key_Minus);
        QCOMPARE(picture->ZoomPercent, 200);
        QCOMPARE(PagePoint(*picture, QPoint(400, 300)), QPoint(1100, 1600));

        // Mode 3 has nothing to pan.
        picture->ViewMode = 3;
        QTest::keyClick(picture, Qt::Key_Left);
        Wheel(picture, QPoint(10, 10), QPoint(0, 120));
        QCOMPARE(QPoint(picture->OriginX, picture->OriginY), QPoint(300, 1000));
    }

    // The controls are looked up by object name. The track bar's accessible name leaves out the
    // percentage that its tooltip carries, and a gap in the toolbar has neither name nor
    // description.
    void toolbarControlsHaveAccessibleNames_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("Nyomtatas") << "Nyomtatas" << "JPG kimentés" << "A kép kimentése JPG formátumban.";
        QTest::newRow("gykep") << "gykep" << "Gyorskép" << "Kis kép megjelenítése.";
        QTest::newRow("TrackBar1") << "TrackBar1" << "Méretezés" << "Méretezés";
        QTest::newRow("TrackBar2") << "TrackBar2" << "Nyomkövető méretezése" << "Nyomkövető méretezése";
        QTest::newRow("a gap") << "sep1" << "" << "";
    }
    void toolbarControlsHaveAccessibleNames()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(QString, description);
        TMainForm frame;
        const auto* widget = frame.findChild<QWidget*>(control);
        // findChild gives null for a name it does not find; this stops the row before the pointer
        // is used.
        QVERIFY(widget);
        QCOMPARE(widget->accessibleName(), name);
        QCOMPARE(widget->accessibleDescription(), description);
    }
};

// Makes the QApplication the windows need and runs the slots. The moc file is included after the
// class because Q_OBJECT stands in a source file and not in a header.
QTEST_MAIN(TestReading)
#include "tst_reading.moc"
