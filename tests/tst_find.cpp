// Finding a place in the contents: the matching ignores case and accents and
// takes words in any order; the find bar filters the tree, goes through the
// matches, opens them and gives the whole tree back on Esc.
#include "app/adatok.h"
#include "tests/fixtures.h"
#include "ui/contents/core/findmatch.h"
#include "ui/contents/findbar.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/thumbnail.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeWidget>

#include <set>
#include <stdexcept>

using fixtures::Viewer;
using findmatch::Shown;

// Lets a set of entry numbers be a column of a data table and be read back with QFETCH. It has to
// stand at global scope, before the first use.
Q_DECLARE_METATYPE(std::set<int32_t>)

namespace {

// Entry: parent, page. 9 lies in a cycle of its own and has no node.
//  1 Dunántúl            heading
//  2   Győr              page 1
//  3   Balaton           heading
//  4     Tihany          page 2
//  5     Balatonfüred    page 2
//  6 Alföld              heading
//  7   Székesfehérvár    page 3
//  8     Ödön utca       page 4
//  9 Körbe               page 4, its own parent
const std::vector<fixtures::Entry> kEntries = {
    {QStringLiteral("Dunántúl"), 0, 0},       {QStringLiteral("Győr"), 1, 1},
    {QStringLiteral("Balaton"), 0, 1},        {QStringLiteral("Tihany"), 2, 3},
    {QStringLiteral("Balatonfüred"), 2, 3},   {QStringLiteral("Alföld"), 0, 0},
    {QStringLiteral("Székesfehérvár"), 3, 6}, {QStringLiteral("Ödön utca"), 4, 7},
    {QStringLiteral("Körbe"), 4, 9},
};

// Entry numbers count from 1 while the vectors count from 0, so titles[0] belongs to entry 1. A
// parent of 0 puts an entry at the top level.
findmatch::Index CatalogueIndex()
{
    std::vector<QString> titles;
    std::vector<int32_t> parents;
    for (const fixtures::Entry& entry : kEntries) {
        titles.push_back(entry.title);
        parents.push_back(entry.parent);
    }
    return findmatch::MakeIndex(titles, parents);
}

// Four pages of different widths, one for each page number that kEntries uses. The helpers below
// read the globals DataBase and LibraryForm instead of taking the viewer, so the returned object
// has to be kept alive while they are called.
std::unique_ptr<Viewer> Atlas()
{
    return std::make_unique<Viewer>(kEntries,
                                    std::vector<QByteArray>{fixtures::PatternJpeg(110, 90), fixtures::PatternJpeg(120, 90),
                                                            fixtures::PatternJpeg(130, 90), fixtures::PatternJpeg(140, 90)},
                                    QSize(1200, 900));
}

// Turns an entry number into its tree node: entry 4 is DataBase[3]. The number must be from 1 to
// DataBaseCount, and the result is null for an entry without a node, here 9, so loops over all
// entries have to test it.
QTreeWidgetItem* NodeOf(int entry)
{
    return DataBase[size_t(entry - 1)].Node;
}

// The entries whose rows the tree shows: the node and every ancestor neither hidden nor collapsed.
std::set<int32_t> VisibleEntries()
{
    std::set<int32_t> visible;
    for (int32_t n = 1; n <= DataBaseCount; ++n) {
        bool shows = NodeOf(n) != nullptr;
        // Walks from the entry up to the top. The entry's own expansion does not matter, that of
        // its ancestors does: 4 shows when 4, 3 and 1 are not hidden and both 3 and 1 are
        // expanded.
        for (QTreeWidgetItem* node = NodeOf(n); shows && node; node = node->parent())
            shows = !node->isHidden() && (node == NodeOf(n) || node->isExpanded());
        if (shows)
            visible.insert(n);
    }
    return visible;
}

// Takes the expansion state alone, whether or not the node can be seen: an expanded heading inside
// a collapsed one counts. Comparing two of these sets shows what a search opened or closed.
std::set<int32_t> ExpandedEntries()
{
    std::set<int32_t> expanded;
    for (int32_t n = 1; n <= DataBaseCount; ++n)
        if (NodeOf(n) && NodeOf(n)->isExpanded())
            expanded.insert(n);
    return expanded;
}

int32_t CurrentEntry()
{
    return LibraryForm->SearchforNode(LibraryForm->TreeView1->currentItem());
}

QLineEdit* Edit()
{
    return LibraryForm->FindBar->FindEdit;
}

} // namespace

// The first four tests call the findmatch functions without a window, on the index of kEntries or
// on plain strings. The last three build an Atlas(), send keys to the find bar and read the result
// back from the tree, so they cover the way from a keystroke through the filter to the rows shown.
class TestFind : public QObject {
    Q_OBJECT
private slots:
    void foldDropsCaseAndAccentsKeepingPositions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("ő") << QStringLiteral("Győr") << QStringLiteral("gyor");
        QTest::newRow("é, á") << QStringLiteral("Székesfehérvár") << QStringLiteral("szekesfehervar");
        QTest::newRow("Ö, ö") << QStringLiteral("Ödön") << QStringLiteral("odon");
        QTest::newRow("every Hungarian accent") << QStringLiteral("ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP")
                                                << QStringLiteral("arvizturo tukorfurogep");
        // Č, á, ó and ź lose their accents, but the stroke of Ł is not a separate accent in
        // Unicode, so the letter is only put in lower case. The dash stays as it is.
        QTest::newRow("other letters of the code page") << QStringLiteral("Čáslav–Łódź") << QStringLiteral("caslav–łodz");
    }
    void foldDropsCaseAndAccentsKeepingPositions()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        // Expected text and source have the same number of characters in each row. That is what
        // lets a position found in a folded title be used in the title as written.
        QCOMPARE(findmatch::Fold(text), folded);
        // Words gets the unfolded text with blanks around it, so it has to fold by itself and drop
        // the blanks. The row with two words comes back whole when they are joined by one blank.
        QCOMPARE(findmatch::Words(QStringLiteral("  %1 ").arg(text)).join(QLatin1Char(' ')), folded);
    }

    void filterKeepsAncestorsAndTakesWordsInAnyOrder_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<std::set<int32_t>>("matches");
        QTest::addColumn<std::set<int32_t>>("ancestors");
        QTest::newRow("gyor") << "gyor" << std::set<int32_t>{2} << std::set<int32_t>{1};
        QTest::newRow("GYŐR") << "GYŐR" << std::set<int32_t>{2} << std::set<int32_t>{1};
        QTest::newRow("szekesfehervar") << "szekesfehervar" << std::set<int32_t>{7} << std::set<int32_t>{6};
        // Entry 8 lies below 7, which lies below 6, so both are kept as the way to the match
        // although neither contains the word.
        QTest::newRow("ODON") << "ODON" << std::set<int32_t>{8} << std::set<int32_t>{6, 7};
        QTest::newRow("a part of a title") << "fehér" << std::set<int32_t>{7} << std::set<int32_t>{6};
        // A word in an ancestor counts only with a word in the entry's own title.
        QTest::newRow("balaton") << "balaton" << std::set<int32_t>{3, 5} << std::set<int32_t>{1};
        // Entry 4 has "tihany" in its own title and takes "balaton" from its parent 3. Entry 3
        // lacks "tihany", so it drops from match to ancestor, and entry 5 disappears for the same
        // reason.
        QTest::newRow("balaton tihany") << "balaton tihany" << std::set<int32_t>{4} << std::set<int32_t>{1, 3};
        QTest::newRow("tihany balaton") << " tihany   balaton " << std::set<int32_t>{4} << std::set<int32_t>{1, 3};
        // "dunantul" comes from entry 1, two levels above the match. Entry 3 between them holds
        // neither word and is still kept as an ancestor.
        QTest::newRow("words across two levels up") << "dunantul tihany" << std::set<int32_t>{4}
                                                    << std::set<int32_t>{1, 3};
        // Both words exist, but in entries 2 and 4, which lie on different branches, so no single
        // path from the top holds the two.
        QTest::newRow("a word nowhere on the path") << "gyor tihany" << std::set<int32_t>{} << std::set<int32_t>{};
        // The title of entry 9 fits, but the entry is its own parent and cannot be reached from
        // the top of the tree, so it must not be reported.
        QTest::newRow("an entry outside the tree") << "korbe" << std::set<int32_t>{} << std::set<int32_t>{};
        QTest::newRow("only blanks") << "   " << std::set<int32_t>{} << std::set<int32_t>{};
    }
    void filterKeepsAncestorsAndTakesWordsInAnyOrder()
    {
        QFETCH(QString, query);
        QFETCH(std::set<int32_t>, matches);
        QFETCH(std::set<int32_t>, ancestors);
        const std::vector<Shown> shown = findmatch::Filter(CatalogueIndex(), findmatch::Words(query));
        // The result is indexed by entry number and slot 0 belongs to no entry, which makes ten
        // values for the nine entries. The loop below therefore starts at 1.
        QCOMPARE(shown.size(), kEntries.size() + 1);
        std::set<int32_t> gotMatches, gotAncestors;
        for (int32_t n = 1; n < int32_t(shown.size()); ++n) {
            // An entry has one value, and being a match goes before being an ancestor: for
            // "balaton", entry 3 matches and is also the parent of match 5, yet it is expected
            // among the matches alone.
            if (shown[size_t(n)] == Shown::Match)
                gotMatches.insert(n);
            else if (shown[size_t(n)] == Shown::Ancestor)
                gotAncestors.insert(n);
        }
        QCOMPARE(gotMatches, matches);
        QCOMPARE(gotAncestors, ancestors);
    }

    // One bit per word: the filter takes kMaxWords words and refuses more, and
    // Words never gives more.
    void filterTakesAtMostMaxWords_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("refused");
        QTest::newRow("one word") << QStringList{"gyor"} << false;
        // Repeated words are counted one by one: the same word kMaxWords times just fits, and one
        // more copy is refused.
        QTest::newRow("kMaxWords words") << QStringList(findmatch::kMaxWords, QStringLiteral("gyor")) << false;
        QTest::newRow("kMaxWords + 1 words") << QStringList(findmatch::kMaxWords + 1, QStringLiteral("gyor")) << true;
        QTest::newRow("200 words") << QStringList(200, QStringLiteral("gyor")) << true;
        QStringList query;
        for (int n = 0; n < 100; ++n)
            query << QStringLiteral("gy%1").arg(n);
        // 101 different words, of which "gy0" to "gy99" occur in no title. Words has to shorten
        // the list to what Filter accepts, so this long query gives no exception.
        query << QStringLiteral("gyor");
        QTest::newRow("a query of 101 words, as Words gives it")
            << findmatch::Words(query.join(QLatin1Char(' '))) << false;
    }
    void filterTakesAtMostMaxWords()
    {
        QFETCH(QStringList, words);
        QFETCH(bool, refused);
        QVERIFY(findmatch::Words(words.join(QLatin1Char(' '))).size() <= findmatch::kMaxWords);
        if (refused) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, findmatch::Filter(CatalogueIndex(), words));
            return;
        }
        const std::vector<Shown> shown = findmatch::Filter(CatalogueIndex(), words);
        // With "gyor" as the single repeated word, entry 2 matches and its parent 1 is kept. With
        // other words in the list no path holds them all, and both are hidden.
        const bool allGyor = words.count(QStringLiteral("gyor")) == words.size();
        QCOMPARE(int(shown[2]), int(allGyor ? Shown::Match : Shown::Hidden));
        QCOMPARE(int(shown[1]), int(allGyor ? Shown::Ancestor : Shown::Hidden));
    }

    void occurrencesAreJoinedAndInOrder()
    {
        using Ranges = std::vector<std::pair<int, int>>;
        const QString title = findmatch::Fold(QStringLiteral("Balatonfüred és Balaton"));
        // A range is a start and a length. "bal" lies inside "balaton" and adds no range of its
        // own; the second "balaton" starts at 16, after twelve letters, a blank, two letters and a
        // blank.
        QCOMPARE(findmatch::Occurrences(title, {QStringLiteral("balaton"), QStringLiteral("bal")}),
                 (Ranges{{0, 7}, {16, 7}}));
        // "fured" and "es" stand next to each other but with a blank between them, so a word must
        // not be found across it.
        QCOMPARE(findmatch::Occurrences(title, {QStringLiteral("furedes")}), Ranges{});
        // "lat" covers 2 to 4 and "onf" covers 5 to 7. They touch, so they become one range of six
        // from 2, although "onf" was given first. The later "lat" at 18 stands alone.
        QCOMPARE(findmatch::Occurrences(title, {QStringLiteral("onf"), QStringLiteral("lat")}), (Ranges{{2, 6}, {18, 3}}));
    }

    void ctrlFOpensTheBarAboveTheTreeFromAnyWindow()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        QTreeWidget* tree = LibraryForm->TreeView1;
        QVERIFY(LibraryForm->FindBar->isHidden());
        QCOMPARE(tree->geometry(), QRect(0, 0, LibraryForm->ClientWidth(), LibraryForm->ClientHeight()));
        TPictureForm* picture = frame.FrontPictureForm();
        frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
        // The key goes to the picture window, not to the contents, so the shortcut has to work
        // from another child and make the contents window active.
        QTest::keyClick(picture, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(LibraryForm->FindBar->IsOpen());
        QCOMPARE(frame.ActiveMDIChild(), LibraryForm);
        QTRY_VERIFY(Edit()->hasFocus());
        const int top = LibraryForm->FindBar->height();
        QVERIFY(top > 0);
        // The tree starts where the bar ends and loses exactly the bar's height, so together they
        // fill the client area without overlapping.
        QCOMPARE(tree->geometry(), QRect(0, top, LibraryForm->ClientWidth(), LibraryForm->ClientHeight() - top));
        // The window keeps the bar above the tree as it is resized.
        LibraryForm->SetClientWidth(260);
        QCOMPARE(LibraryForm->FindBar->width(), 260);
        QCOMPARE(tree->geometry(), QRect(0, top, 260, LibraryForm->ClientHeight() - top));
    }

    void typingFiltersTheTreeAndEnterOpensTheMatch()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        QTest::keyClick(&frame, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(Edit(), QStringLiteral("balaton"));
        QCOMPARE(LibraryForm->FindBar->Matches(), (std::vector<int32_t>{3, 5}));
        QCOMPARE(VisibleEntries(), (std::set<int32_t>{1, 3, 5}));
        // The first match becomes the current entry while typing, so Enter has something to open
        // without an arrow key.
        QCOMPARE(CurrentEntry(), 3);
        // The next word narrows at once, in any order of the words.
        QTest::keyClicks(Edit(), QStringLiteral(" tih"));
        QCOMPARE(VisibleEntries(), (std::set<int32_t>{1, 3, 4}));
        QCOMPARE(CurrentEntry(), 4);
        QCOMPARE(LibraryForm->FindBar->ShownOf(NodeOf(3)), Shown::Ancestor);
        // Hovering a match shows its quick view as ever.
        const QPoint row = LibraryForm->TreeView1->visualItemRect(NodeOf(4)).center();
        QTest::mouseMove(LibraryForm->TreeView1->viewport(), row + QPoint(1, 0));
        // The second move ends on the row's centre. The first lies one pixel beside it, so the
        // pointer really moves even if it was already at the centre.
        QTest::mouseMove(LibraryForm->TreeView1->viewport(), row);
        QCOMPARE(ThumbnailForm->ShownPage(), 2);
        QCOMPARE(ThumbnailForm->Caption(), QStringLiteral("Gyorskép - Tihany"));

        Edit()->setText(QStringLiteral("a"));
        const std::vector<int32_t> all = LibraryForm->FindBar->Matches();
        // Accents are folded, so "á" counts as "a". Entry 2 is the one entry in the tree without
        // the letter; 9 has no node.
        QCOMPARE(all, (std::vector<int32_t>{1, 3, 4, 5, 6, 7, 8}));
        QTest::keyClick(Edit(), Qt::Key_Down);
        QTest::keyClick(Edit(), Qt::Key_Down);
        // New text puts the current entry back on the first match, 1, so two steps down go over 3
        // to 4. The arrows follow the list of matches and pass over entry 2.
        QCOMPARE(CurrentEntry(), 4);
        QTest::keyClick(Edit(), Qt::Key_Up);
        QCOMPARE(CurrentEntry(), 3);
        QTest::keyClick(Edit(), Qt::Key_Up);
        QTest::keyClick(Edit(), Qt::Key_Up);
        QCOMPARE(CurrentEntry(), 1); // stays at the first match
        // Enter on a heading opens nothing, as a click on it does.
        TPictureForm* first = frame.FrontPictureForm();
        QTest::keyClick(Edit(), Qt::Key_Return);
        QCOMPARE(first->Image1.Page, 0);

        QTest::keyClick(Edit(), Qt::Key_Down);
        QTest::keyClick(Edit(), Qt::Key_Down);
        QTest::keyClick(Edit(), Qt::Key_Return);
        QCOMPARE(first->Image1.Page, 2);
        // Entries 4 and 5 share page 2, so the page number alone would not tell which of them was
        // opened.
        QCOMPARE(first->ShownEntry, 4);
        QCOMPARE(frame.MDIChildCount(), 3);
        // Shift+Enter: a new window with the page; the old one keeps its own.
        QTest::keyClick(Edit(), Qt::Key_Down);
        QTest::keyClick(Edit(), Qt::Key_Down);
        QTest::keyClick(Edit(), Qt::Key_Down);
        // Three steps down from 4 lead over 5 and 6 to 7, which is on page 3. Key_Enter is the key
        // of the number pad and therefore comes with its own modifier.
        QTest::keyClick(Edit(), Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
        QCOMPARE(frame.MDIChildCount(), 4);
        QVERIFY(frame.FrontPictureForm() != first);
        QCOMPARE(frame.FrontPictureForm()->Image1.Page, 3);
        QCOMPARE(first->Image1.Page, 2);

        // Text that finds nothing shows no entry; emptying the line shows them all again.
        Edit()->setText(QStringLiteral("xyz"));
        QVERIFY(VisibleEntries().empty());
        Edit()->clear();
        // Only the two top headings are checked, because whether the rows below them show depends
        // on what is expanded at this point.
        QVERIFY(VisibleEntries().count(1) && VisibleEntries().count(6));
        QVERIFY(LibraryForm->FindBar->IsOpen());
    }

    void escGivesBackTheWholeTreeWithTheOpenedEntryInView()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        QTreeWidget* tree = LibraryForm->TreeView1;
        // Sets up a state that differs from what the search will make: 6 open, 1 closed, and 7
        // current. Each part of it is compared again after Esc.
        NodeOf(6)->setExpanded(true);
        tree->setCurrentItem(NodeOf(7));
        // Compared by address after Esc, so a delegate put on the tree for the time of the search
        // has to be taken off again.
        const QAbstractItemDelegate* delegate = tree->itemDelegate();
        const std::set<int32_t> expanded = ExpandedEntries();
        QCOMPARE(expanded, std::set<int32_t>{6});

        // Searching without opening anything: the tree comes back exactly as it was.
        QTest::keyClick(&frame, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(Edit(), QStringLiteral("tihany"));
        QCOMPARE(VisibleEntries(), (std::set<int32_t>{1, 3, 4}));
        QTest::keyClick(Edit(), Qt::Key_Escape);
        QVERIFY(LibraryForm->FindBar->isHidden());
        QCOMPARE(Edit()->text(), QString());
        QCOMPARE(ExpandedEntries(), expanded);
        // 1 is closed again although the search had opened it to show 4, and 6 is open as before,
        // which brings back 7 but not 8 below it.
        QCOMPARE(VisibleEntries(), (std::set<int32_t>{1, 6, 7}));
        QCOMPARE(CurrentEntry(), 7);
        QCOMPARE(tree->geometry().top(), 0);
        QCOMPARE(tree->itemDelegate(), delegate);

        // Opening a match: Esc selects it and opens the way to it, nothing else changes.
        QTest::keyClick(&frame, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(Edit(), QStringLiteral("Tihany"));
        QTest::keyClick(Edit(), Qt::Key_Return);
        QCOMPARE(frame.FrontPictureForm()->Image1.Page, 2);
        QTest::keyClick(Edit(), Qt::Key_Escape);
        QCOMPARE(CurrentEntry(), 4);
        // 1 and 3 are the ancestors of the opened entry 4 and stay open; 6 was open before. Entry
        // 8 alone is missing from the visible rows, since 7 is still collapsed.
        QCOMPARE(ExpandedEntries(), (std::set<int32_t>{1, 3, 6}));
        QCOMPARE(VisibleEntries(), (std::set<int32_t>{1, 2, 3, 4, 5, 6, 7}));
        QVERIFY(tree->viewport()->rect().contains(tree->visualItemRect(NodeOf(4)).center()));
        QTRY_VERIFY(tree->hasFocus());

        // A tree without a current entry gets none back.
        tree->setCurrentItem(nullptr);
        QTest::keyClick(&frame, Qt::Key_F, Qt::ControlModifier);
        Edit()->setText(QStringLiteral("ÖDÖN"));
        QCOMPARE(CurrentEntry(), 8);
        QTest::keyClick(Edit(), Qt::Key_Escape);
        // Entry 8 was current only because the search selected it and it was not opened, so Esc
        // leaves no current entry and closes 7 again.
        QCOMPARE(tree->currentItem(), nullptr);
        QCOMPARE(ExpandedEntries(), (std::set<int32_t>{1, 3, 6}));
    }
};

QTEST_MAIN(TestFind)
#include "tst_find.moc"
