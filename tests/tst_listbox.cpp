// The colour-aligned list box: items, properties, selection, drag start and painting.
#include "controls/ColorAlignedListBox.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <memory>
#include <set>

// Builds real list boxes, changes them through their public calls and simulated mouse events, then
// checks the resulting state or the pixels they paint. Interaction tests start from a shown box
// with numbered items, so geometry such as item rectangles can be used for clicks and for sampling
// a grabbed image. Drawing tests mostly call the item or list painting directly on an image
// prefilled with magenta, which makes unpainted areas visible. Test functions with a twin ending
// in _data run once per row of that twin's table. Each test creates its own box, so they share no
// state and do not depend on order.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// A shown list box with the given number of items "item NN", each with the value 10 × NN.
std::unique_ptr<TColorAlignedListBox> MakeListBox(int count)
{
    // The two-digit numbers keep the texts in alphabetical order for up to 100 items, so sorting
    // such a list changes nothing. Item 7 is "item 07" with value 70, which lets a test detect a
    // text that lost its value.
    auto listBox = std::make_unique<TColorAlignedListBox>();
    for (int i = 0; i < count; ++i)
        listBox->Items().AddObject(QStringLiteral("item %1").arg(i, 2, 10, QLatin1Char('0')), i * 10);
    listBox->show();
    return listBox;
}

// Text drawn without anti-aliasing shows its exact colours in the pixels.
void UseCrispFont(QWidget& widget)
{
    // Smoothed glyph edges blend ink with background, so a check for one exact text colour could
    // fail with them. Call this before drawing or grabbing.
    QFont font = widget.font();
    font.setStyleStrategy(QFont::NoAntialias);
    widget.setFont(font);
}

// Rows come out in ascending order, so the result can be compared directly with a literal list.
QList<int> SelectedItems(const TColorAlignedListBox& listBox)
{
    QList<int> rows;
    for (int i = 0; i < listBox.Items().Count(); ++i) {
        if (listBox.Selected(i))
            rows << i;
    }
    return rows;
}

// The point is in viewport coordinates, so mouse events that use it must be sent to viewport() and
// not to the list box itself.
QPoint CentreOf(const TColorAlignedListBox& listBox, int index)
{
    return listBox.ItemRect(index).center();
}

// Calls the drawing handler directly, without a paint event, on an image exactly one item high.
// The caller chooses index and state freely, so a state can be drawn that the box is not in, and
// index -1 can be tried too. Magenta pixels left in the result are ones the handler did not paint.
QImage DrawOneItem(TColorAlignedListBox& listBox, int index, TOwnerDrawState state)
{
    QImage image(listBox.width(), listBox.ItemHeight(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    listBox.CNDrawItem(painter, index, image.rect(), state);
    return image;
}

// The mask removes the alpha byte, which an RGB32 image reports as 0xFF. Pure red is therefore
// stored as 0xFF0000, and values looked up in the set must be masked the same way.
std::set<QRgb> ColoursIn(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y) & 0xFFFFFF);
    return colours;
}

QRgb Rgb(const QColor& colour)
{
    return colour.rgb() & 0xFFFFFF;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test, except those
// ending in _data, which fill the table for the slot of the same name. A new test only has to be
// added as a slot here.
class TestListBox : public QObject {
    Q_OBJECT
private slots:
    void defaults()
    {
        TColorAlignedListBox listBox;
        QCOMPARE(listBox.Style(), lbOwnerDrawFixed);
        QCOMPARE(listBox.ItemHeight(), 16);
        QCOMPARE(listBox.BorderStyle(), bsSingle);
        QVERIFY(listBox.ExtendedSelect());
        QVERIFY(!listBox.MultiSelect());
        QVERIFY(!listBox.Sorted());
        QVERIFY(!listBox.IntegralHeight());
        QCOMPARE(listBox.Columns(), 0);
        QCOMPARE(listBox.TabWidth(), 0);
        QCOMPARE(listBox.SpecialCharacter(), QChar(167));
        QCOMPARE(listBox.Color(), clWindow);
        QCOMPARE(listBox.DragMode(), dmManual);
        // Other tests build on this size and on the item height of 16: the column widths, the
        // seven rows painted from the top, and the pixel at x = 120 all change if these defaults
        // do.
        QCOMPARE(listBox.size(), QSize(121, 97));
        QCOMPARE(listBox.focusPolicy(), Qt::StrongFocus);
        QCOMPARE(listBox.ItemIndex(), -1);
    }

    // Each row is a key that the test matches against its chain of comparisons. A key without a
    // branch there would change no property and still pass, so add both together.
    void propertyChangeKeepsItems_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change : {"Style variable", "Style standard", "Sorted", "BorderStyle none", "MultiSelect",
                                   "ExtendedSelect off", "IntegralHeight", "TabWidth", "ItemHeight"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }
    // Changes one property on a scrolled list with a current item, then checks that texts, values,
    // top index and item index all survive. Top index 5 and item index 7 differ on purpose, so
    // neither can stand in for the other.
    void propertyChangeKeepsItems()
    {
        QFETCH(QString, change);
        auto listBox = MakeListBox(30);
        listBox->SetTopIndex(5);
        listBox->SetItemIndex(7);
        QCOMPARE(listBox->TopIndex(), 5);
        const QStringList texts = listBox->Items().Texts();

        if (change == "Style variable") listBox->SetStyle(lbOwnerDrawVariable);
        else if (change == "Style standard") listBox->SetStyle(lbStandard);
        else if (change == "Sorted") listBox->SetSorted(true);
        else if (change == "BorderStyle none") listBox->SetBorderStyle(bsNone);
        else if (change == "MultiSelect") listBox->SetMultiSelect(true);
        else if (change == "ExtendedSelect off") listBox->SetExtendedSelect(false);
        else if (change == "IntegralHeight") listBox->SetIntegralHeight(true);
        else if (change == "TabWidth") listBox->SetTabWidth(8);
        else if (change == "ItemHeight") listBox->SetItemHeight(20);

        QCOMPARE(listBox->Items().Texts(), texts);
        for (int i = 0; i < 30; ++i)
            QCOMPARE(listBox->Items().Objects(i).toInt(), i * 10);
        QCOMPARE(listBox->TopIndex(), 5);
        QCOMPARE(listBox->ItemIndex(), 7);
    }

    // A rejected value leaves the old one in place instead of being clamped: the tab width stays 0
    // after -4, and the item height stays 16 after 0 and after -3.
    void propertyValuesOutOfRangeAreIgnored()
    {
        TColorAlignedListBox listBox;
        listBox.SetTabWidth(-4);
        QCOMPARE(listBox.TabWidth(), 0);
        listBox.SetItemHeight(0);
        listBox.SetItemHeight(-3);
        QCOMPARE(listBox.ItemHeight(), 16);
    }

    void integralHeightShowsWholeItems()
    {
        auto listBox = MakeListBox(30);
        listBox->SetIntegralHeight(true);
        // The two checks together demand that the box shrinks to whole rows and does not grow.
        // Five rows of 16 take 80 pixels; six take 96, which leaves only one pixel of the 97 for a
        // frame.
        QCOMPARE(listBox->viewport()->height() % 16, 0);
        QVERIFY(listBox->height() <= 97);
    }

    void columnWidth_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("expected");
        // With several columns the expected widths are the full width divided with the remainder
        // dropped: 121 / 3 = 40 and 121 / 4 = 30. Dividing 119 by 4 would give 29, so the row for
        // four columns tells the two widths apart.
        QTest::newRow("three columns of 121") << 3 << 121 << 40;
        QTest::newRow("four columns of 121") << 4 << 121 << 30;
        // A single column is expected to be 119, two pixels less than the box, unlike the rows
        // with several columns.
        QTest::newRow("one column") << 1 << 121 << 119;
        QTest::newRow("no width: none set") << 3 << 0 << 0;
        QTest::newRow("no columns: none set") << 0 << 121 << 0;
    }
    void columnWidth()
    {
        QFETCH(int, columns);
        QFETCH(int, width);
        QFETCH(int, expected);
        TColorAlignedListBox listBox;
        listBox.resize(width, 97);
        listBox.SetColumns(columns);
        QCOMPARE(listBox.ColumnWidth(), expected);
    }

    // The column width must be worked out again both when the number of columns changes and when
    // the box is resized: 121 / 4 = 30 becomes 201 / 4 = 50, and the item rectangles must follow.
    void columnWidthFollowsSizeAndColumns()
    {
        auto listBox = MakeListBox(20);
        listBox->SetColumns(3);
        QCOMPARE(listBox->ColumnWidth(), 40);
        listBox->SetColumns(4);
        QCOMPARE(listBox->ColumnWidth(), 30);
        listBox->resize(201, 97);
        QCOMPARE(listBox->ColumnWidth(), 50);
        QCOMPARE(listBox->ItemRect(0).width(), 50);
        // Items run down the first column, then on into the next.
        QCOMPARE(listBox->ItemRect(1).left(), listBox->ItemRect(0).left());
        // A box 97 pixels high has room for at most six rows of 16 in a column, so the twentieth
        // item has to lie further right.
        QVERIFY(listBox->ItemRect(19).left() > listBox->ItemRect(0).left());
    }

    void itemAtPos_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<int>("expected");
        QTest::newRow("first item") << QPoint(5, 1) << true << 0;
        QTest::newRow("second item") << QPoint(5, 20) << true << 1;
        // With rows of 16, item 2 covers y = 32 to 47, so 47 is its last pixel row and guards
        // against an off-by-one error at the edge.
        QTest::newRow("last item's bottom row") << QPoint(5, 47) << false << 2;
        QTest::newRow("below the last, existing only") << QPoint(5, 60) << true << -1;
        // Inside the client area but past the items, the result is the item count, 3, when
        // existing is false, and -1 when it is true. Points outside the client area give -1 even
        // when existing is false.
        QTest::newRow("below the last") << QPoint(5, 60) << false << 3;
        QTest::newRow("outside the client area") << QPoint(-1, 5) << false << -1;
        QTest::newRow("far below the client area") << QPoint(5, 500) << false << -1;
    }
    void itemAtPos()
    {
        QFETCH(QPoint, point);
        QFETCH(bool, existing);
        QFETCH(int, expected);
        auto listBox = MakeListBox(3);
        QCOMPARE(listBox->ItemAtPos(point, existing), expected);
    }

    void itemAtPosCountsFromTheFirstVisibleItem()
    {
        auto listBox = MakeListBox(30);
        listBox->SetTopIndex(10);
        // y = 20 falls in the second visible row, since 20 / 16 = 1, and the top index of 10 is
        // added to give 11.
        QCOMPARE(listBox->ItemAtPos(QPoint(5, 20), true), 11);
    }

    void dragStart_data()
    {
        QTest::addColumn<int>("mode");
        // A custom type in a data column must be known to the Qt meta-type system, which is why
        // the modifiers are declared with Q_DECLARE_METATYPE at the top.
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("item");
        QTest::addColumn<bool>("dragging");
        QTest::addColumn<QList<int>>("selected");
        // When false, the listed items must be selected but others may be too. The shift row thus
        // requires 3 and 4 and leaves open whether 1 and 2 stay selected.
        QTest::addColumn<bool>("exactly");
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        QTest::newRow("press on a selected item keeps the selection")
            << int(dmAutomatic) << none << 2 << true << QList<int>{1, 2} << true;
        QTest::newRow("ctrl-press on a selected item drags too")
            << int(dmAutomatic) << Qt::KeyboardModifiers(Qt::ControlModifier) << 2 << true << QList<int>{1, 2} << true;
        QTest::newRow("shift-press extends and does not drag")
            << int(dmAutomatic) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 4 << false << QList<int>{3, 4} << false;
        QTest::newRow("ctrl-press on another item adds it, no drag")
            << int(dmAutomatic) << Qt::KeyboardModifiers(Qt::ControlModifier) << 4 << false << QList<int>{1, 2, 4} << true;
        QTest::newRow("press on another item selects it and drags")
            << int(dmAutomatic) << none << 4 << true << QList<int>{4} << true;
        QTest::newRow("manual mode never drags")
            << int(dmManual) << none << 2 << false << QList<int>{2} << false;
    }
    void dragStart()
    {
        QFETCH(int, mode);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, item);
        QFETCH(bool, dragging);
        QFETCH(QList<int>, selected);
        QFETCH(bool, exactly);
        auto listBox = MakeListBox(6);
        listBox->SetMultiSelect(true);
        listBox->SetDragMode(TDragMode(mode));
        // Every row starts with item 1 current and items 1 and 2 selected, so pressing item 2 hits
        // the selection and pressing item 4 lies outside it.
        listBox->SetItemIndex(1);
        listBox->SetSelected(1, true);
        listBox->SetSelected(2, true);

        QTest::mousePress(listBox->viewport(), Qt::LeftButton, modifiers, CentreOf(*listBox, item));
        // Dragging and the selection are read between press and release, because the release ends
        // the drag and can change the selection as well.
        QCOMPARE(listBox->Dragging(), dragging);
        const QList<int> after = SelectedItems(*listBox);
        if (exactly) {
            QCOMPARE(after, selected);
        } else {
            for (int row : selected)
                QVERIFY2(after.contains(row), qPrintable(QString::number(row)));
        }
        QTest::mouseRelease(listBox->viewport(), Qt::LeftButton, modifiers, CentreOf(*listBox, item));
        QVERIFY(!listBox->Dragging());
    }

    // A plain press on a selected item keeps the whole selection so that it could be dragged. Only
    // the release, with no movement in between, reduces {1, 2} to {2}, and the press and release
    // together count as one click.
    void releaseWithoutMovingSelectsTheItemAlone()
    {
        auto listBox = MakeListBox(6);
        listBox->SetMultiSelect(true);
        listBox->SetDragMode(dmAutomatic);
        listBox->SetSelected(1, true);
        listBox->SetSelected(2, true);
        int clicks = 0;
        listBox->OnClick = [&clicks](TColorAlignedListBox&) { ++clicks; };
        QTest::mouseClick(listBox->viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(*listBox, 2));
        QVERIFY(!listBox->Dragging());
        QCOMPARE(SelectedItems(*listBox), QList<int>{2});
        QCOMPARE(clicks, 1);
    }

    // Changing the index, adding or deleting from code must leave OnClick silent; only the
    // simulated mouse click raises it. The click count is not checked again after the double
    // click, so how many clicks that one reports is left open.
    void clickEventsComeFromTheUserOnly()
    {
        auto listBox = MakeListBox(5);
        int clicks = 0;
        int doubleClicks = 0;
        listBox->OnClick = [&clicks](TColorAlignedListBox&) { ++clicks; };
        listBox->OnDblClick = [&doubleClicks](TColorAlignedListBox&) { ++doubleClicks; };
        listBox->SetItemIndex(2);
        listBox->Items().Add(QStringLiteral("more"));
        listBox->Items().Delete(2);
        QCOMPARE(clicks, 0);
        QTest::mouseClick(listBox->viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(*listBox, 3));
        QCOMPARE(clicks, 1);
        QCOMPARE(listBox->ItemIndex(), 3);
        QTest::mouseDClick(listBox->viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(*listBox, 3));
        QCOMPARE(doubleClicks, 1);
    }

    void itemListOperations()
    {
        auto listBox = MakeListBox(3);
        TListBoxModStrings& items = listBox->Items();
        listBox->SetItemIndex(1);
        // Replacing a text must keep the item's value, 10, and the current index. An
        // implementation that deletes and inserts again has to restore both.
        items.Put(1, QStringLiteral("changed"));
        QCOMPARE(items.Strings(1), QStringLiteral("changed"));
        QCOMPARE(items.Objects(1).toInt(), 10);
        QCOMPARE(listBox->ItemIndex(), 1);
        // Reading just past the end or at -1 gives an empty text and no failure.
        QCOMPARE(items.Strings(3), QString());
        QCOMPARE(items.Strings(-1), QString());
        // Index -1 appends, 0 puts the text in front, and 9 is past the end of the five items by
        // then, so that call adds nothing.
        items.Insert(-1, QStringLiteral("last"));
        items.Insert(0, QStringLiteral("first"));
        items.Insert(9, QStringLiteral("nowhere"));
        QCOMPARE(items.Texts(), (QStringList{"first", "item 00", "changed", "item 02", "last"}));
        items.Delete(0);
        // Only the first Delete has an effect: five items become four, and index 17 is ignored.
        // "changed" moves back to index 1, where the copy is later checked for its value of 10.
        items.Delete(17);
        QCOMPARE(items.Count(), 4);

        // A text of over 20000 characters must come back whole, markup included. Add returns the
        // new item's index, which feeds straight into Strings.
        const QString longText = QStringLiteral("§C9§") + QString(20000, QLatin1Char('y'));
        QCOMPARE(items.Strings(items.Add(longText)), longText);

        TColorAlignedListBox copy;
        copy.SetItems(items);
        QCOMPARE(copy.Items().Texts(), items.Texts());
        QCOMPARE(copy.Items().Objects(1).toInt(), 10);
        items.Clear();
        QCOMPARE(items.Count(), 0);
    }

    // Add returns the position where the sorted list put the text, not the end. "C" landing after
    // "b" shows that case is ignored, since by character code a capital would come first.
    void sortedAddsInPlace()
    {
        TColorAlignedListBox listBox;
        listBox.SetSorted(true);
        QCOMPARE(listBox.Items().Add(QStringLiteral("b")), 0);
        QCOMPARE(listBox.Items().Add(QStringLiteral("a")), 0);
        QCOMPARE(listBox.Items().Add(QStringLiteral("C")), 2);
        QCOMPARE(listBox.Items().Texts(), (QStringList{"a", "b", "C"}));
    }

    void sortingAnUnsortedList()
    {
        auto listBox = MakeListBox(0);
        listBox->Items().Assign(QStringList{"pear", "Apple", "fig"});
        // The list is filled before sorting is switched on, so the setter itself has to reorder
        // items that already exist.
        listBox->SetSorted(true);
        QCOMPARE(listBox->Items().Texts(), (QStringList{"Apple", "fig", "pear"}));
    }

    void selectionAndFocusOnCanvasPixels()
    {
        auto listBox = MakeListBox(0);
        UseCrispFont(*listBox);
        listBox->Items().Add(QStringLiteral("§C9§WWWW"));
        listBox->Items().Add(QString());
        const QPalette& palette = listBox->palette();
        const QRgb window = Rgb(palette.color(QPalette::Active, QPalette::Base));
        const QRgb highlight = Rgb(palette.color(QPalette::Active, QPalette::Highlight));
        const QRgb highlightText = Rgb(palette.color(QPalette::Active, QPalette::HighlightedText));

        const QImage plain = DrawOneItem(*listBox, 0, {});
        // The pixel at x = 100 and half the item height lies to the right of the short text, so it
        // shows the item's background and no ink.
        QCOMPARE(plain.pixel(100, 8) & 0xFFFFFF, window);
        QVERIFY(ColoursIn(plain).count(qRgb(255, 0, 0) & 0xFFFFFF));

        // A selected item keeps its markup colours on the highlight.
        const QImage selected = DrawOneItem(*listBox, 0, odSelected);
        QCOMPARE(selected.pixel(100, 8) & 0xFFFFFF, highlight);
        QVERIFY(ColoursIn(selected).count(qRgb(255, 0, 0) & 0xFFFFFF));
        // The highlighted text colour must not replace the markup colour. The second condition
        // covers palettes where that colour equals the highlight, which the background would then
        // contain anyway.
        QVERIFY(!ColoursIn(selected).count(highlightText) || highlightText == highlight);
        // No magenta left means the handler covered the whole item rectangle, not just the area
        // behind the text.
        QVERIFY(!ColoursIn(selected).count(0xFF00FF));

        // This item has no text, so the highlight has to be the only colour in the image.
        const QImage emptySelected = DrawOneItem(*listBox, 1, odSelected);
        QCOMPARE(ColoursIn(emptySelected), std::set<QRgb>{highlight});

        // The style's focus rectangle shows on the item's edge.
        const QImage focused = DrawOneItem(*listBox, 1, odSelected | odFocused);
        QVERIFY(focused.pixel(0, 8) != emptySelected.pixel(0, 8));
        QVERIFY(focused.pixel(60, 0) != emptySelected.pixel(60, 0));

        // With no items the list asks for the focus alone, on the control's colour.
        QCOMPARE(ColoursIn(DrawOneItem(*listBox, -1, odSelected)), std::set<QRgb>{window});
        QVERIFY(DrawOneItem(*listBox, -1, odFocused).pixel(0, 8) != DrawOneItem(*listBox, -1, {}).pixel(0, 8));
    }

    void selectedRowInTheShownList()
    {
        auto listBox = MakeListBox(4);
        listBox->SetItemIndex(1);
        const QImage image = listBox->grab().toImage();
        // grab() on the list box includes its frame, while item rectangles are relative to the
        // viewport, so they are shifted by the viewport's position before pixels are read.
        const QPoint origin = listBox->viewport()->pos();
        const QPalette& palette = listBox->palette();
        const QRect row1 = listBox->ItemRect(1).translated(origin);
        const QRect row2 = listBox->ItemRect(2).translated(origin);
        QCOMPARE(Rgb(image.pixel(row1.right() - 5, row1.center().y())),
                 Rgb(palette.color(QPalette::Active, QPalette::Highlight)));
        QCOMPARE(Rgb(image.pixel(row2.right() - 5, row2.center().y())),
                 Rgb(palette.color(QPalette::Active, QPalette::Base)));
        // The left edge matching the background near the right end means that no focus rectangle
        // is drawn yet. Sampling 5 pixels in from the right avoids the edge where that rectangle
        // would appear.
        QCOMPARE(image.pixel(row1.left(), row1.center().y()), image.pixel(row1.right() - 5, row1.center().y()));

        // With the focus in the list the current item shows the focus rectangle.
        listBox->activateWindow();
        listBox->setFocus();
        // Window activation arrives through the event loop, so the test waits for the focus;
        // grabbing at once could still show the list without it.
        QTRY_VERIFY(listBox->hasFocus());
        const QImage focused = listBox->grab().toImage();
        QVERIFY(focused.pixel(row1.left(), row1.center().y()) != focused.pixel(row1.right() - 5, row1.center().y()));
        // The focus rectangle belongs to the current item alone, so row 2 stays even from edge to
        // edge.
        QCOMPARE(focused.pixel(row2.left(), row2.center().y()), focused.pixel(row2.right() - 5, row2.center().y()));
    }

    void standardStyleShowsTheMarkupAsCharacters()
    {
        auto listBox = MakeListBox(0);
        UseCrispFont(*listBox);
        listBox->Items().Add(QStringLiteral("§C9§WWWW"));
        listBox->SetStyle(lbStandard);
        const QRect row = listBox->ItemRect(0);
        // In the standard style the row height comes from the font, not from ItemHeight as in the
        // fixed owner-drawn style.
        QCOMPARE(row.height(), listBox->fontMetrics().height());
        // This grabs the viewport itself, so the item rectangle can be used as it is, without an
        // offset for the frame.
        const QImage image = listBox->viewport()->grab().toImage().copy(row);
        const std::set<QRgb> colours = ColoursIn(image);
        QVERIFY(!colours.count(0xFF0000));
        QVERIFY(colours.count(Rgb(listBox->palette().color(QPalette::Active, QPalette::Text))));
        // The codes are text here, so the ink runs much further than "WWWW" alone.
        int right = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != Rgb(listBox->palette().color(QPalette::Active, QPalette::Base)))
                    right = std::max(right, x);
        QVERIFY(right > listBox->fontMetrics().horizontalAdvance(QStringLiteral("WWWW")) + 10);
    }

    // Drawn as selected, yet the pixel right of the text is red and not the highlight: a fill
    // colour from the markup wins over the selection background.
    void fillColoursTheWholeItem()
    {
        auto listBox = MakeListBox(0);
        listBox->Items().Add(QStringLiteral("§F9§x§BO§y"));
        const QImage image = DrawOneItem(*listBox, 0, odSelected);
        QCOMPARE(image.pixel(100, 8) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF);
    }

    void paintingAnEmptyList()
    {
        auto listBox = MakeListBox(0);
        listBox->SetColor(clYellow);
        QImage image(listBox->size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        {
            // The inner block destroys the painter, which finishes the drawing before the pixels
            // are read.
            QPainter painter(&image);
            listBox->PaintTo(painter);
        }
        QCOMPARE(image.pixel(0, 0) & 0xFFFFFF, 0xFFFF00u);
        QCOMPARE(image.pixel(120, 15) & 0xFFFFFF, 0xFFFF00u);
        // With no items, exactly one item height is painted in the control's colour: rows 0 to 15
        // across all 121 pixels. Row 16 keeps the magenta it was filled with.
        QCOMPARE(image.pixel(0, 16) & 0xFFFFFF, 0xFF00FFu);
    }

    void paintingFromTheFirstVisibleItemDown()
    {
        auto listBox = MakeListBox(30);
        listBox->SetTopIndex(2);
        listBox->SetItemIndex(3);
        QStringList calls;
        // The handler records each call in place of drawing, so the test compares index,
        // rectangle, state and order of the calls as text.
        listBox->OnDrawItem = [&calls](TColorAlignedListBox&, int index, const QRect& rect, TOwnerDrawState state) {
            calls << QStringLiteral("%1 at %2,%3 %4x%5 state %6")
                         .arg(index).arg(rect.left()).arg(rect.top()).arg(rect.width()).arg(rect.height())
                         .arg(int(state));
        };
        QImage image(listBox->size(), QImage::Format_RGB32);
        QPainter painter(&image);
        listBox->PaintTo(painter);
        QStringList expected;
        // Rows start at multiples of 16, and the seventh starts at 96, inside the 97-pixel image
        // by a single pixel, so it is still painted. The indexes run from 2 to 8, and item 3 has
        // state 0 although it is the current item.
        for (int i = 0; i < 7; ++i)
            expected << QStringLiteral("%1 at 0,%2 121x16 state 0").arg(i + 2).arg(i * 16);
        QCOMPARE(calls, expected);
    }

    // In the variable style each item gets its own height: the markup item a font of at least 12
    // points plus 5 pixels, the item without text the default 16, and plain text the height of the
    // list's font.
    void variableHeights()
    {
        auto listBox = MakeListBox(0);
        listBox->Items().Assign(QStringList{"§T05I12§x", QString(), "plain"});
        listBox->SetStyle(lbOwnerDrawVariable);
        QFont big = listBox->font();
        big.setPointSize(std::max(12, big.pointSize()));
        QCOMPARE(listBox->ItemRect(0).height(), QFontMetrics(big).height() + 5);
        QCOMPARE(listBox->ItemRect(1).height(), 16);
        QCOMPARE(listBox->ItemRect(2).height(), listBox->fontMetrics().height());

        listBox->OnMeasureItem = [](TColorAlignedListBox&, int index, int& height) { height = 20 + index; };
        // Leaving the variable style and returning makes the heights be measured again, now with
        // the handler in place. Item 2 then gets 20 + 2 = 22.
        listBox->SetStyle(lbOwnerDrawFixed);
        listBox->SetStyle(lbOwnerDrawVariable);
        QCOMPARE(listBox->ItemRect(2).height(), 22);
    }

    // In the fixed style the height comes from ItemHeight alone, whatever sizes the markup asks
    // for, and changing it also applies to items already in the list.
    void fixedHeightsIgnoreMarkup()
    {
        auto listBox = MakeListBox(0);
        listBox->Items().Add(QStringLiteral("§T05I30§x"));
        QCOMPARE(listBox->ItemRect(0).height(), 16);
        listBox->SetItemHeight(24);
        QCOMPARE(listBox->ItemRect(0).height(), 24);
    }
};

// Supplies a main function that creates the application object, which widgets need before they can
// be built. The .moc include that follows is required because a class with Q_OBJECT is defined in
// a source file and not in a header.
QTEST_MAIN(TestListBox)
#include "tst_listbox.moc"
