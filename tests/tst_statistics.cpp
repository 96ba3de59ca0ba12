// The statistics window: its list, its size, closing, and delivery of lines.
#include "controls/ColorAlignedListBox.h"
#include "ui/statistics/statisztika.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>

#include <memory>
#include <set>

namespace {

// The digits in the C5, C2 and C4 codes select the three colours that linesShowInTheirColours
// looks for beside the base and text colours. The other codes must leave no visible colour of
// their own.
const QString kPageLoadLine =
    QStringLiteral("§C5SB1§TLibraryForm.PicLoad[12]§COSB0§ time : §C2§37/100 s§CO§ at §C4§14:05:09");

struct Frame {
    // The area is shown because a form inside a hidden area would fail the isVisible check. When a
    // test ends, the area destroys the subwindows still in it, which keeps one test's windows out
    // of the next test's Instances().
    Frame()
    {
        area.resize(900, 600);
        area.show();
    }
    QMdiArea area;
};

QMdiSubWindow* SubWindowOf(TStatisticsForm* form)
{
    // The subwindow is the form's direct parent. The cast gives null if the form sits in anything
    // else.
    return qobject_cast<QMdiSubWindow*>(form->parentWidget());
}

// Text drawn without anti-aliasing shows its exact colours in the pixels.
void UseCrispFont(QWidget& widget)
{
    QFont font = widget.font();
    font.setStyleStrategy(QFont::NoAntialias);
    widget.setFont(font);
}

// The colours in one item's row of the shown list box.
std::set<QRgb> RowColours(TColorAlignedListBox& listBox, int index)
{
    const QRect rect = listBox.ItemRect(index); // lays out the items added since the last paint
    const QImage image = listBox.viewport()->grab().toImage();
    // Alpha is masked off on insertion, so the entries compare directly with plain values such as
    // 0x800080.
    std::set<QRgb> colours;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            colours.insert(image.pixel(x, y) & 0xFFFFFF);
    return colours;
}

// The leftmost and rightmost columns of an item's row that differ from its background.
std::pair<int, int> InkExtent(TColorAlignedListBox& listBox, int index)
{
    const QRect rect = listBox.ItemRect(index); // lays out the items added since the last paint
    const QImage image = listBox.viewport()->grab().toImage();
    // The top right corner stands for the background, so the row's text must not reach that pixel.
    const QRgb background = image.pixel(rect.right(), rect.top());
    int left = -1;
    int right = -1;
    // Columns form the outer loop, so the first differing pixel fixes left and the last one met
    // leaves right at the far edge. A row without ink gives -1 for both.
    for (int x = rect.left(); x <= rect.right(); ++x)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            if (image.pixel(x, y) != background) {
                if (left < 0)
                    left = x;
                right = x;
            }
    return {left, right};
}

} // namespace

// Each test opens its windows in a Frame of its own and reads the list box directly. A window
// starts with three lines, so the first delivered line has index 3. Closing a subwindow only
// minimises it; deleting it is what ends the form and takes it out of Instances().
class TestStatistics : public QObject {
    Q_OBJECT
private slots:
    void newWindow()
    {
        Frame frame;
        TStatisticsForm* form = OpenStatisticsWindow(frame.area);
        QCOMPARE(form->objectName(), QStringLiteral("StatisticsForm"));
        QCOMPARE(form->windowTitle(), QStringLiteral("StatisticsForm"));
        QCOMPARE(form->font().pointSize(), 8);
        QCOMPARE(form->size(), QSize(200, 100));
        QCOMPARE(frame.area.activeSubWindow(), SubWindowOf(form));
        QVERIFY(form->isVisible());

        auto* listBox = form->findChild<TColorAlignedListBox*>(QStringLiteral("ColorAlignedListBox1"));
        QCOMPARE(listBox, form->ColorAlignedListBox1);
        QCOMPARE(listBox->geometry(), QRect(0, 0, 200, 100));
        QCOMPARE(listBox->ItemHeight(), 16);
        QVERIFY(!listBox->Sorted());
        QCOMPARE(listBox->font(), form->font());
        QCOMPARE(listBox->Items().Texts(), (QStringList{"§ACSB1§Kandrelo", "", ""}));
        // The form is a child of the subwindow and goes with it.
        delete SubWindowOf(form);
    }

    void delivery_data()
    {
        QTest::addColumn<int>("windows");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
    }
    void delivery()
    {
        QFETCH(int, windows);
        Frame frame;
        std::vector<TStatisticsForm*> forms;
        for (int i = 0; i < windows; ++i)
            forms.push_back(OpenStatisticsWindow(frame.area));
        // The count also proves that no window of an earlier test is still registered. With 0
        // windows the two deliveries below must simply do nothing.
        QCOMPARE(int(TStatisticsForm::Instances().size()), windows);

        DeliverToStatisticsWindows(QStringLiteral("0A1B2C3D"));
        DeliverToStatisticsWindows(kPageLoadLine);
        for (TStatisticsForm* form : forms)
            QCOMPARE(form->ColorAlignedListBox1->Items().Texts(),
                     (QStringList{"§ACSB1§Kandrelo", "", "", "0A1B2C3D", kPageLoadLine}));
    }

    void aClosedWindowGetsNoMore()
    {
        Frame frame;
        TStatisticsForm* first = OpenStatisticsWindow(frame.area);
        TStatisticsForm* second = OpenStatisticsWindow(frame.area);
        // The subwindow is deleted, not closed, because close() would leave the form registered
        // and still receiving lines.
        delete SubWindowOf(first);
        QCOMPARE(TStatisticsForm::Instances(), std::vector<TStatisticsForm*>{second});
        DeliverToStatisticsWindows(QStringLiteral("NTFS"));
        // The three starting lines and the one delivered make 4.
        QCOMPARE(second->ColorAlignedListBox1->Items().Count(), 4);
    }

    void closingMinimises()
    {
        Frame frame;
        // The QPointer turns null if closing destroys the form, which is what the check after
        // close() relies on.
        QPointer<TStatisticsForm> form = OpenStatisticsWindow(frame.area);
        QMdiSubWindow* subWindow = SubWindowOf(form);
        // close() returns false because the form turns the close into a minimise and the subwindow
        // stays.
        QVERIFY(!subWindow->close());
        QVERIFY(form);
        QVERIFY(subWindow->isMinimized());

        DeliverToStatisticsWindows(QStringLiteral("while minimised"));
        subWindow->showNormal();
        QCOMPARE(form->size(), QSize(200, 100));
        QCOMPARE(form->ColorAlignedListBox1->Items().Count(), 4);
        QCOMPARE(form->ColorAlignedListBox1->Items().Strings(3), QStringLiteral("while minimised"));
    }

    void headerStaysCentredWhenWidened_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("as created") << 200;
        QTest::newRow("widened") << 420;
    }
    void headerStaysCentredWhenWidened()
    {
        QFETCH(int, width);
        Frame frame;
        TStatisticsForm* form = OpenStatisticsWindow(frame.area);
        UseCrispFont(*form);
        QMdiSubWindow* subWindow = SubWindowOf(form);
        // The form is created 200 wide, so only the difference is added to the subwindow, whose
        // own size includes its frame: 420 adds 220, and 200 adds nothing.
        subWindow->resize(subWindow->size() + QSize(width - 200, 0));
        QCOMPARE(form->width(), width);
        TColorAlignedListBox* listBox = form->ColorAlignedListBox1;
        QCOMPARE(listBox->width(), width);

        // Centred by the regular width of the text, drawn in bold from there.
        const int itemWidth = listBox->ItemRect(0).width();
        QFont bold = listBox->font();
        bold.setBold(true);
        // The start comes from the regular font and the end from the bold one, so the bold text is
        // not centred by its own, usually larger, width.
        const int left = (itemWidth - listBox->fontMetrics().horizontalAdvance(QStringLiteral("Kandrelo"))) / 2;
        const int right = left + QFontMetrics(bold).horizontalAdvance(QStringLiteral("Kandrelo"));
        const auto [inkLeft, inkRight] = InkExtent(*listBox, 0);
        // Glyph ink may begin a little inside the advance width and end a little before it, hence
        // the margins of 3 and 4 pixels.
        QVERIFY2(inkLeft >= left && inkLeft <= left + 3, qPrintable(QStringLiteral("%1 vs %2").arg(inkLeft).arg(left)));
        QVERIFY2(inkRight <= right && inkRight >= right - 4, qPrintable(QStringLiteral("%1 vs %2").arg(inkRight).arg(right)));
        delete subWindow;
    }

    void linesShowInTheirColours()
    {
        Frame frame;
        TStatisticsForm* form = OpenStatisticsWindow(frame.area);
        UseCrispFont(*form);
        QMdiSubWindow* subWindow = SubWindowOf(form);
        // This makes the form 500 wide, to give the long page load line room for its coloured
        // parts.
        subWindow->resize(subWindow->size() + QSize(300, 0));
        DeliverToStatisticsWindows(kPageLoadLine);
        DeliverToStatisticsWindows(QStringLiteral("0A1B2C3D"));

        TColorAlignedListBox* listBox = form->ColorAlignedListBox1;
        const QRgb text = listBox->palette().color(QPalette::Active, QPalette::Text).rgb() & 0xFFFFFF;
        const QRgb base = listBox->palette().color(QPalette::Active, QPalette::Base).rgb() & 0xFFFFFF;
        const std::set<QRgb> pageLoad = RowColours(*listBox, 3);
        // The sets must match exactly, which works only with the crisp font: anti-aliased edges
        // would add blended colours.
        QCOMPARE(pageLoad, (std::set<QRgb>{base, text, 0x800080, 0x008000, 0x000080}));
        QCOMPARE(RowColours(*listBox, 4), (std::set<QRgb>{base, text}));
        // A line without alignment codes starts at the left, with its first ink in columns 1 to 3.
        QCOMPARE(InkExtent(*listBox, 4).first >= 1, true);
        QVERIFY(InkExtent(*listBox, 4).first <= 3);
        delete subWindow;
    }
};

QTEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
