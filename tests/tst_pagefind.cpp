// Finding the names printed on the pages: the labels of Kandrelo.TXT matched
// by the find bar's words, listed under the entries, opened centred on the
// label, marked over the picture and gone through with Ctrl+G.
#include "app/adatok.h"
#include "app/core/pagetext.h"
#include "tests/fixtures.h"
#include "ui/contents/core/findmatch.h"
#include "ui/contents/core/pagefind.h"
#include "ui/contents/findbar.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/picture/core/viewgeometry.h"
#include "ui/picture/kep.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

using fixtures::Viewer;

namespace {

// Takes the box as a QRect and hands it on as left, top, width and height, the order the side
// file's lines use as well. The 0 and 90 are the same in each label made here and in the lines
// written by hand in aDamagedSideFileHasItsBadLinesSkipped.
pagetext::Label LabelOf(int32_t page, QRect box, const QString& text)
{
    return {page, box.x(), box.y(), box.width(), box.height(), 0, 90, text};
}

// Entries: 1 Nyugat-Dunántúl page 1, 2 Balaton page 2, 3 Alföld page 3.
const std::vector<fixtures::Entry> kEntries = {
    {QStringLiteral("Nyugat-Dunántúl"), 1, 0},
    {QStringLiteral("Balaton"), 2, 0},
    {QStringLiteral("Alföld"), 3, 0},
};
// Named because the tests look under this box again. QRect::center() rounds down, so it gives
// (739, 559) here, while the centring check uses left plus half the width, 740, and top plus half
// the height, 560.
const QRect kGyor(700, 550, 80, 20);
const QRect kGyorujbarat(300, 200, 120, 20);
// Given out of page order on purpose. By page and then from the top down they are 0
// Mosonmagyaróvár, 1 Győr, 2 Győrság, 3 Győrújbarát, 4 Balatonfüred, 5 Tihany, 6 Győrköny; the row
// numbers and match bits expected below rest on this order.
const std::vector<pagetext::Label> kLabels = {
    LabelOf(2, QRect(800, 600, 150, 25), QStringLiteral("Balatonfüred")),
    LabelOf(1, kGyor, QStringLiteral("Győr")),
    LabelOf(1, QRect(100, 100, 200, 20), QStringLiteral("Mosonmagyaróvár")),
    LabelOf(2, kGyorujbarat, QStringLiteral("Győrújbarát")),
    LabelOf(3, QRect(10, 10, 50, 12), QStringLiteral("Tihany")),
    LabelOf(3, QRect(10, 40, 60, 12), QStringLiteral("Győrköny")),
    LabelOf(1, QRect(900, 1000, 90, 20), QStringLiteral("Győrság")),
};

// What "gyor" finds, page by page, top to bottom.
const QStringList kGyorRows = {
    QStringLiteral("Győr — Nyugat-Dunántúl, 1. oldal"),
    QStringLiteral("Győrság — Nyugat-Dunántúl, 1. oldal"),
    QStringLiteral("Győrújbarát — Balaton, 2. oldal"),
    QStringLiteral("Győrköny — Alföld, 3. oldal"),
};

// A null pageText leaves the atlas without a side file, while an empty one that is not null would
// still write a file. The file is written after the viewer is built, so the tests count on the
// program reading it later than that. Pages 1 and 2 are larger than the window, which leaves room
// to centre a label; page 3 is smaller.
std::unique_ptr<Viewer> Atlas(const QByteArray& pageText)
{
    auto viewer = std::make_unique<Viewer>(
        kEntries,
        std::vector<QByteArray>{fixtures::PatternJpeg(1600, 1200), fixtures::PatternJpeg(1600, 1200),
                                fixtures::PatternJpeg(200, 150)},
        QSize(1200, 900));
    if (!pageText.isNull())
        fixtures::WriteFile(viewer->dir() + QStringLiteral("/Kandrelo.TXT"), pageText);
    return viewer;
}

QLineEdit* Edit()
{
    return LibraryForm->FindBar->FindEdit;
}

QStringList HitRows()
{
    QStringList rows;
    for (int row = 0; row < LibraryForm->FindBar->PageList->count(); ++row)
        rows << LibraryForm->FindBar->PageList->item(row)->text();
    return rows;
}

// The shortcut goes to the frame but the letters go straight to the edit field, wherever the focus
// is. They are typed onto what the field holds, so a second call counts on the old text being gone
// or selected by then. Plain ASCII queries do, as the matching folds accents.
void Find(TMainForm& frame, const QString& text)
{
    QTest::keyClick(&frame, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(Edit(), text);
}

// The page pixel under a window pixel at 100 %, and that pixel as the window paints it.
struct Seen {
    QRgb page = 0;
    QRgb shown = 0;
};

// Works only at 100 %, where a page pixel and a window pixel differ by the origin alone, and only
// for a point inside the visible part of the page. The window's stored origin may lie outside the
// range that fits, so local copies are clamped first and the window's own fields stay untouched.
Seen SeenAt(TPictureForm& window, QPoint onPage)
{
    int originX = window.OriginX;
    int originY = window.OriginY;
    view::ClampOrigin(originX, originY, {window.Image1.Bitmap.width(), window.Image1.Bitmap.height()},
                      {window.ClientWidth(), window.ClientHeight()}, window.ZoomPercent);
    // grab() paints the window into a picture, so marks drawn over the page are in it, while
    // Image1.Bitmap gives the page's own pixel.
    const QImage shown = window.grab().toImage();
    return {window.Image1.Bitmap.pixel(onPage), shown.pixel(onPage - QPoint(originX, originY))};
}

// The marker's colour, orange at 110 of 255, over a channel of the page.
int Marked(int page, int marker)
{
    // Adding 127 before the division rounds to the nearest value. A green of 100 under the
    // marker's 190 gives (14500 + 20900 + 127) / 255 = 139.
    return (page * (255 - 110) + marker * 110 + 127) / 255;
}

} // namespace

// The first two cases call pagefind directly on labels in memory; the others build a viewer of
// their own and drive it with keys, then read the lists, the status bar and the painted pixels.
class TestPageFind : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a query with the labels it must find, in index order. A label's words are
    // parted by spaces, not hyphens.
    void labelsMatchWhenEveryWordStartsOneOfTheirs_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        const QStringList none;
        QTest::newRow("accents and case") << "GYOR" << QStringList{"Győr", "Győrszentiván"};
        QTest::newRow("inside a word is no start") << "szentivan" << none;
        // Nagygyőr is one word: "nagy" starts it, but "gyor" stands inside it and no other label
        // has both.
        QTest::newRow("the second word inside a word") << "nagy gyor" << none;
        QTest::newRow("a word's start only") << "nagy" << QStringList{"Nagygyőr"};
        QTest::newRow("words in any order") << "park bal" << QStringList{"Balaton-felvidéki Nemzeti Park"};
        QTest::newRow("past a hyphen is no start") << "felvideki" << none;
        QTest::newRow("every word must start one") << "nemzeti gyor" << none;
        // Both query words start Nemzeti, so one word of a label may answer for several words of
        // the query.
        QTest::newRow("two words, one of them") << "nemz nem" << QStringList{"Balaton-felvidéki Nemzeti Park"};
        QTest::newRow("longer than the word") << "gyorok" << none;
        // The letters after "gyor" count too: Győrszentiván stays and plain Győr drops out.
        QTest::newRow("past the first four") << "gyorsz" << QStringList{"Győrszentiván"};
        QTest::newRow("ö and ő fold alike") << "ÖDÖN" << QStringList{"Ödön utca"};
        // An empty query finds no label, rather than every one.
        QTest::newRow("nothing") << "" << none;
    }

    void labelsMatchWhenEveryWordStartsOneOfTheirs()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        const QStringList texts = {"Balaton-felvidéki Nemzeti Park", "Győr", "Győrszentiván", "Nagygyőr", "Ödön utca", "Gy"};
        std::vector<pagetext::Label> labels;
        // The boxes go down one page in steps of 10, so the index keeps the labels in the order of
        // texts, and the expected lists can be compared with no sorting.
        for (qsizetype i = 0; i < texts.size(); ++i)
            labels.push_back(LabelOf(1, QRect(0, int(i) * 10, 5, 5), texts[i]));
        const pagefind::Index index = pagefind::MakeIndex(labels);
        const pagefind::Hits hits = pagefind::Find(index, findmatch::Words(query), 100);
        QStringList got;
        // A hit's row is a position in index.labels, which MakeIndex puts in page order, not in
        // the vector it was given.
        for (const uint32_t row : hits.rows)
            got << index.labels[row].text;
        QCOMPARE(got, found);
        QCOMPARE(hits.labels, found.size());
    }

    void hitsAreInPageOrderCountedPastTheRowsShown()
    {
        // Three pages, the labels given out of order.
        const pagefind::Index index = pagefind::MakeIndex(kLabels);
        QCOMPARE(index.labels.front().text, QStringLiteral("Mosonmagyaróvár")); // page 1, at the top
        const pagefind::Hits all = pagefind::Find(index, {QStringLiteral("gy")}, 100);
        QCOMPARE(all.labels, 4);
        QCOMPARE(all.pages, 3);
        // The limit of 1 cuts only the rows; the counts and the match bits still cover every hit.
        const pagefind::Hits capped = pagefind::Find(index, {QStringLiteral("gy")}, 1);
        QCOMPARE(capped.rows.size(), size_t(1));
        QCOMPARE(index.labels[capped.rows.front()].text, QStringLiteral("Győr"));
        QCOMPARE(capped.labels, 4);
        QCOMPARE(capped.pages, 3);
        // Bit n stands for label n of the index: 2 + 4 + 8 + 64 for Győr, Győrság, Győrújbarát and
        // Győrköny. Seven labels fit in one 64-bit word.
        QCOMPARE(capped.matched, std::vector<uint64_t>{0b1001110}); // labels 1, 2, 3 and 6 in page order
        // A query of ten thousand characters finds nothing and takes no longer than its words.
        QCOMPARE(pagefind::Find(index, findmatch::Words(QString(10000, QLatin1Char('g'))), 100).labels, 0);
    }

    void pageHitsAreListedOpenedCentredAndMarked()
    {
        auto viewer = Atlas(pagetext::WriteSideFile(kLabels));
        TMainForm& frame = viewer->frame();
        Find(frame, QStringLiteral("gyor"));
        // No entry has a word starting with "gyor", so all that is found comes from the labels.
        QVERIFY(LibraryForm->FindBar->Matches().empty());
        QCOMPARE(HitRows(), kGyorRows);
        QCOMPARE(frame.StatusBar1->currentMessage(), QStringLiteral("A lapokon: 4 felirat 3 lapon"));
        QVERIFY(LibraryForm->FindBar->NoteLabel->isHidden());
        // The rows lie below the tree.
        const QWidget* panel = LibraryForm->FindBar->PageList->parentWidget();
        QVERIFY(panel->isVisible());
        // QRect::bottom() is the last row inside the tree, so one more is the panel's top when the
        // two touch without a gap.
        QCOMPARE(LibraryForm->TreeView1->geometry().bottom() + 1, panel->geometry().top());

        // Down goes into the rows past the entries (none here); Enter opens the first.
        QTest::keyClick(Edit(), Qt::Key_Down);
        QTest::keyClick(Edit(), Qt::Key_Return);
        // The reference is kept through the case, so that the first window can still be checked
        // once a second one is in front.
        TPictureForm& window = *frame.FrontPictureForm();
        QCOMPARE(window.Image1.Page, 1);
        QCOMPARE(window.ViewMode, ViewFreeZoom);
        QCOMPARE(window.ZoomPercent, 100);
        // The label's centre (740, 560) at the window's centre, as far as the page reaches.
        const int wantX = std::clamp(740 - (window.ClientWidth() - 1) / 2, 0, 1600 - window.ClientWidth());
        // With a client height of 601 this is 560 - 300 = 260, inside the allowed 0 to 599.
        const int wantY = std::clamp(560 - (window.ClientHeight() - 1) / 2, 0, 1200 - window.ClientHeight());
        // An origin held at 0 would equal that of a page never scrolled, and the comparison below
        // would then prove nothing about centring.
        QVERIFY(wantX > 0 && wantY > 0);
        int originX = window.OriginX;
        int originY = window.OriginY;
        view::ClampOrigin(originX, originY, {1600, 1200}, {window.ClientWidth(), window.ClientHeight()}, 100);
        QCOMPARE(QPoint(originX, originY), QPoint(wantX, wantY));

        // The label is marked over the picture, the page's own pixels as they were.
        const QImage before = window.Image1.Bitmap.copy();
        const Seen marked = SeenAt(window, kGyor.center());
        // The three channels are checked against the marker's 255, 190 and 0, with 2 levels to
        // spare for rounding in the painting.
        QVERIFY(qAbs(qRed(marked.shown) - Marked(qRed(marked.page), 255)) <= 2);
        QVERIFY(qAbs(qGreen(marked.shown) - Marked(qGreen(marked.page), 190)) <= 2);
        QVERIFY(qAbs(qBlue(marked.shown) - Marked(qBlue(marked.page), 0)) <= 2);
        // Beside the label the page shows as it is.
        const Seen beside = SeenAt(window, kGyor.topLeft() - QPoint(20, 20));
        // The point is (680, 530), left of and above the box that starts at (700, 550).
        QCOMPARE(beside.shown, beside.page);
        // The tint is painted in the window only. Were it drawn into the bitmap, Esc could not
        // bring the page back.
        QCOMPARE(window.Image1.Bitmap, before);

        // Shift+Enter: the next row's page in a new window, the first keeping its own.
        const int windows = frame.MDIChildCount();
        // The second row, Győrság, is on page 1 as well, so the page number cannot tell the
        // windows apart; the count and the pointer do.
        QTest::keyClick(Edit(), Qt::Key_Down);
        QTest::keyClick(Edit(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(frame.MDIChildCount(), windows + 1);
        QVERIFY(frame.FrontPictureForm() != &window);
        QCOMPARE(frame.FrontPictureForm()->Image1.Page, 1);
        QCOMPARE(window.Image1.Page, 1);

        // Esc takes the marks away.
        QTest::keyClick(Edit(), Qt::Key_Escape);
        const Seen cleared = SeenAt(window, kGyor.center());
        QCOMPARE(cleared.shown, cleared.page);
        QCOMPARE(window.Image1.Bitmap, before);
        QVERIFY(frame.StatusBar1->currentMessage().isEmpty());
        QVERIFY(!panel->isVisible());
    }

    // The four rows lie on pages 1, 1, 2 and 3. Each Ctrl+G moves one row on and shows its page in
    // the same window, going round from the last row to the first; with Shift it goes the other
    // way.
    void ctrlGGoesThroughTheHitsAcrossPages()
    {
        auto viewer = Atlas(pagetext::WriteSideFile(kLabels));
        TMainForm& frame = viewer->frame();
        Find(frame, QStringLiteral("gyor"));
        TPictureForm& window = *frame.FrontPictureForm();
        QTest::keyClick(&frame, Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(window.Image1.Page, 1);
        QCOMPARE(LibraryForm->FindBar->PageList->currentRow(), 0);
        QTest::keyClick(&frame, Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(window.Image1.Page, 1);
        // The page does not change between the first two hits, so only the row shows that the step
        // was taken.
        QCOMPARE(LibraryForm->FindBar->PageList->currentRow(), 1);
        QTest::keyClick(&frame, Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(window.Image1.Page, 2);
        QCOMPARE(LibraryForm->FindBar->PageList->currentRow(), 2);
        // The hit is marked where it stands on its page.
        const Seen marked = SeenAt(window, kGyorujbarat.center());
        QVERIFY(marked.shown != marked.page);
        QTest::keyClick(&frame, Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(window.Image1.Page, 3);
        // Round the atlas, and back.
        QTest::keyClick(&frame, Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(window.Image1.Page, 1);
        QCOMPARE(LibraryForm->FindBar->PageList->currentRow(), 0);
        QTest::keyClick(&frame, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window.Image1.Page, 3);
        QCOMPARE(LibraryForm->FindBar->PageList->currentRow(), 3);
        // The whole page stretched to the window: Győrköny's centre (40, 46) on the page of 200 x 150.
        window.ViewMode = ViewWholePicture;
        // The mode was set straight on the field, so the window is made to paint in it before it
        // is grabbed.
        window.FormPaint();
        // The page's 200 x 150 pixels are spread over the client size less one: at a client size
        // of 801 x 601 the label's centre falls on (160, 184).
        const QPoint centre(40 * (window.ClientWidth() - 1) / 200, 46 * (window.ClientHeight() - 1) / 150);
        // Taken while the label is marked. SeenAt does not serve a stretched page, so the same
        // window pixel is read again after Esc and used as the unmarked colour.
        const QRgb stretched = window.grab().toImage().pixel(centre);
        // An entry and a label both found: the label follows the entry.
        Edit()->setText(QStringLiteral("balaton"));
        QCOMPARE(LibraryForm->FindBar->Matches(), std::vector<int32_t>{2});
        QCOMPARE(HitRows(), QStringList{QStringLiteral("Balatonfüred — Balaton, 2. oldal")});
        // Typing has already chosen the Balaton entry, so a single Down passes from the tree into
        // the rows and Up returns to it. Neither key may open a page: the window must still show
        // page 3 for the two samples to compare.
        QTest::keyClick(Edit(), Qt::Key_Down);
        QCOMPARE(LibraryForm->FindBar->PageList->currentRow(), 0);
        QTest::keyClick(Edit(), Qt::Key_Up);
        QCOMPARE(LibraryForm->SearchforNode(LibraryForm->TreeView1->currentItem()), 2);
        QTest::keyClick(Edit(), Qt::Key_Escape);
        window.FormPaint();
        const QRgb plain = window.grab().toImage().pixel(centre);
        QVERIFY(qAbs(qGreen(stretched) - Marked(qGreen(plain), 190)) <= 2);
        QVERIFY(qAbs(qBlue(stretched) - Marked(qBlue(plain), 0)) <= 2);
    }

    void manyHitsOnAPageAreMarkedEachOnce()
    {
        // 10 x 10 boxes of 40 x 20 with 60 pixels between them, more than are filled one by one.
        std::vector<pagetext::Label> labels;
        // Label i stands in column i % 10 and row i / 10: number 33 has its corner at (300, 300),
        // and the last, 99, at (900, 900), still on the page.
        for (int i = 0; i < 100; ++i)
            labels.push_back(LabelOf(1, QRect(100 * (i % 10), 100 * (i / 10), 40, 20), QStringLiteral("Falu %1").arg(i)));
        labels.push_back(LabelOf(1, QRect(45, 5, 40, 20), QStringLiteral("Falu 0 ráadás"))); // over the first box's right half
        auto viewer = Atlas(pagetext::WriteSideFile(labels));
        TMainForm& frame = viewer->frame();
        Find(frame, QStringLiteral("falu"));
        QCOMPARE(frame.StatusBar1->currentMessage(), QStringLiteral("A lapokon: 101 felirat 1 lapon"));
        // The first hit is at the page's top left corner, which keeps the view there, with the
        // points sampled below inside the window.
        QTest::keyClick(&frame, Qt::Key_G, Qt::ControlModifier);
        TPictureForm& window = *frame.FrontPictureForm();
        QCOMPARE(window.Image1.Page, 1);
        for (const QPoint at : {QPoint(320, 310), QPoint(830, 710), QPoint(60, 15)}) {
            const Seen seen = SeenAt(window, at);
            // Where two boxes overlap the page is still tinted once.
            QVERIFY2(qAbs(qGreen(seen.shown) - Marked(qGreen(seen.page), 190)) <= 2, qPrintable(QString::number(at.x())));
            QVERIFY(qAbs(qBlue(seen.shown) - Marked(qBlue(seen.page), 0)) <= 2);
        }
        // Box 33 ends at (339, 319) and the next ones start at 400, so this point lies in the gap
        // and must keep the page's colour.
        const Seen between = SeenAt(window, QPoint(370, 350));
        QCOMPARE(between.shown, between.page);
    }

    // A missing side file takes away only the label hits: entries are found as before, the panel
    // of rows stays hidden and a note tells why.
    void anAtlasWithoutPageTextFindsEntriesAndSaysSoOnce()
    {
        auto viewer = Atlas(QByteArray());
        TMainForm& frame = viewer->frame();
        Find(frame, QStringLiteral("balaton"));
        QCOMPARE(LibraryForm->FindBar->Matches(), std::vector<int32_t>{2});
        QVERIFY(HitRows().isEmpty());
        QLabel* note = LibraryForm->FindBar->NoteLabel;
        QVERIFY(note->isVisible());
        QVERIFY(note->text().contains(QStringLiteral("nem olvastad be")));
        QVERIFY(note->text().contains(QStringLiteral("kandrelo-pack text")));
        QVERIFY(!LibraryForm->FindBar->PageList->parentWidget()->isVisible());
        QTest::keyClick(Edit(), Qt::Key_Escape);
        Find(frame, QStringLiteral("balaton"));
        QCOMPARE(LibraryForm->FindBar->Matches(), std::vector<int32_t>{2});
        // The note came with the first search; the second one in the same viewer finds the entry
        // again without it.
        QVERIFY(note->isHidden());
    }

    void aDamagedSideFileHasItsBadLinesSkipped()
    {
        // The good lines come first and the bad ones are added after them, so the test can ask for
        // exactly the rows of the undamaged file.
        QByteArray text = pagetext::WriteSideFile(kLabels);
        text += "9 10 10 20 20 0 90 Sehol\n";         // no page 9
        // Six numbers stand before the name instead of seven. The name starts with "gy", so a line
        // wrongly kept would show up as one more row.
        text += "1 10 10 20 0 90 Gyorsfalu\n";        // a field short
        // The bytes ff and fe occur nowhere in valid UTF-8.
        text += "1 10 10 20 20 0 90 Gy\xff\xfeor\n";  // not UTF-8
        // All the fields are there; only the missing line end tells that the line was cut off.
        text += "2 10 10 20 20 0 90 Győrladamér";     // cut off
        auto viewer = Atlas(text);
        TMainForm& frame = viewer->frame();
        Find(frame, QStringLiteral("gy"));
        QCOMPARE(HitRows(), kGyorRows);
        // A file with bad lines still counts as page text, so the note about missing text stays
        // away.
        QVERIFY(LibraryForm->FindBar->NoteLabel->isHidden());
    }
};

// The cases need widgets, key events and painting, so this main makes a full QApplication.
QTEST_MAIN(TestPageFind)
#include "tst_pagefind.moc"
