// What the user sees beyond the logic: captions that fit their controls in the
// user interface's font, Qt's dialogs in Hungarian, the save dialog's folder
// check, the tree's hot tracking and sideways scrolling, where new windows go.
#include "app/adatok.h"
#include "program/startup.h"
#include "controls/ShadowLabel.h"
#include "platform/application.h"
#include "platform/savedialog.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/picture/jpegtulaj.h"
#include "ui/picture/kep.h"
#include "ui/statistics/statisztika.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>

using fixtures::Viewer;

namespace {

// An atlas of two entries with one picture, shown in a window of fixed size. It is returned by
// pointer so that a test can close one viewer before it opens the next.
std::unique_ptr<Viewer> Atlas(const QString& longTitle = QStringLiteral("Második"))
{
    return std::make_unique<Viewer>(
        std::vector<fixtures::Entry>{{QStringLiteral("Első"), 1, 0}, {longTitle, 1, 0}},
        std::vector<QByteArray>{fixtures::PatternJpeg(300, 200)}, QSize(1200, 900));
}

// The width a control leaves for its caption, as its style lays it out.
int ContentWidth(const QWidget& control)
{
    // A check box loses the room of its indicator and a push button that of its frame, and only
    // the style knows how much. initFrom gives the option the control's size; without it the style
    // would lay out an empty rectangle. Other controls count with their contents rectangle.
    if (const auto* box = qobject_cast<const QCheckBox*>(&control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    }
    if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    }
    return control.contentsRect().width();
}

} // namespace

// The tests drive the program's real forms. LibraryForm and DataBase are globals, used here only
// after a Viewer has been built.
class TestLook : public QObject {
    Q_OBJECT
private slots:
    void captionsFitTheirControls()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        TJpegSetForm options;
        // The widths below mean something only in the intended font. The first check sees the font
        // asked for, the second the one really used, which would be a substitute if the font
        // weren't installed.
        QCOMPARE(QApplication::font().family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("Liberation Sans")); // installed
        // Pairs a control with the text to measure, which for the button and the shadow label is
        // written out here and not read from the control.
        struct Caption {
            const QWidget* control;
            QString text;
        };
        const std::vector<Caption> captions = {
            {options.CheckBox1, options.CheckBox1->text()},
            {options.CheckBox3, options.CheckBox3->text()},
            {options.Button1, QStringLiteral("Ok")},
            {options.GroupBox1, options.GroupBox1->title()},
            {options.GroupBox2, options.GroupBox2->title()},
            {frame.ShadowLabel1, QStringLiteral("Kandrelo v1.0")},
        };
        for (const Caption& caption : captions) {
            // Measured with the control's own font, which need not be the application's.
            const int width = caption.control->fontMetrics().horizontalAdvance(caption.text);
            QVERIFY2(width <= ContentWidth(*caption.control),
                     qPrintable(QStringLiteral("%1: %2 > %3").arg(caption.text).arg(width).arg(ContentWidth(*caption.control))));
        }
        // Every status text fits the status bar of the frame's restored width.
        const QStringList hints = {
            QStringLiteral("A kép kimentése JPG formátumban."),
            QStringLiteral("A kép szabadon méretezhetővé, mozgathatóvá állítása."),
            QStringLiteral("A kép valódi nagyságban szabadon mozgathatóvá állítása."),
            QStringLiteral("A kép az ablak méretéhez torzítottá állítása."),
            QStringLiteral("Kilépés a programból."),
            QStringLiteral("A kurzor követése a képen, és a kurzor körüli képrészlet megjelenítése."),
            QStringLiteral("Az ablakok elrendezése."),
            QStringLiteral("Kis kép megjelenítése."),
            QStringLiteral("<Bal egérgomb> Oldal megtekintése. <Shift>+<Bal egérgomb> Oldal megtekintése új ablakban."),
            QStringLiteral("<Bal egérgomb> Kép mozgatása. <Jobb egérgomb> Kép nagyítása/kicsinyítése."),
        };
        // 782 is the width the frame returns to when restored, as frameRestoresToItsDesignedPlace
        // checks, which leaves 774 pixels for a text. The frame of this test can be wider, so its
        // real width would let too long a text pass.
        for (const QString& hint : hints)
            QVERIFY2(frame.StatusBar1->fontMetrics().horizontalAdvance(hint) <= 782 - 8, qPrintable(hint));
        QVERIFY(frame.StatusBar1->fontMetrics().height() <= frame.StatusBar1->height());
    }

    void qtDialogsSpeakHungarian()
    {
        QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        // The ampersand only marks the shortcut letter and may stand anywhere in the caption. It
        // is removed from a copy, not from the button.
        QCOMPARE(buttons.button(QDialogButtonBox::Save)->text().remove('&'), QStringLiteral("Mentés"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove('&'), QStringLiteral("Mégse"));
    }

    void saveDialogWantsAnExistingFolder()
    {
        auto viewer = Atlas();
        QTemporaryDir dir;
        TSaveDialog& save = *viewer->frame().FrontPictureForm()->SaveDialog1;
        // In place before the dialog opens, since the message about the folder comes up while
        // Execute is still running.
        fixtures::MessageRecorder messages;
        bool stayedOpen = false;
        const QString missing = dir.filePath(QStringLiteral("nincs/kep.jpg"));
        const QString good = dir.filePath(QStringLiteral("kep.jpg"));
        bool chosen = false;
        // Execute doesn't return until the dialog closes, so the second function works on the open
        // dialog and leaves what it saw in the captured variables for the checks afterwards.
        fixtures::WithModal([&] { chosen = save.Execute(); },
                  [&](QWidget& modal) {
                      auto* dialog = qobject_cast<QFileDialog*>(&modal);
                      // Inside the lambda a failed check leaves only the lambda, not the test.
                      QVERIFY(dialog);
                      // Typed into the name field, as a user does: selectFile
                      // leaves the field alone while it has the focus.
                      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                      QVERIFY(name);
                      name->setText(missing);
                      // accept is protected in QFileDialog, so it is called by name through the
                      // meta-object.
                      QMetaObject::invokeMethod(dialog, "accept");
                      // Read between the two attempts: the first must be refused with the dialog
                      // still open, the second closes it.
                      stayedOpen = dialog->isVisible();
                      name->setText(good);
                      QMetaObject::invokeMethod(dialog, "accept");
                  });
        QVERIFY(stayedOpen);
        // Exactly one message: the missing folder gives one, the good path none. The check also
        // makes sure that there is a first text to look at below.
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.captions(), QStringList{QStringLiteral("JPG kép mentése")});
        QVERIFY(messages.texts().constFirst().contains(QStringLiteral("A mappa nem létezik.")));
        QVERIFY(chosen);
        QCOMPARE(save.FileName, good);
    }

    void treeHighlightsTheEntryUnderThePointer()
    {
        auto viewer = Atlas();
        QWidget* viewport = LibraryForm->TreeView1->viewport();
        const QRect row = LibraryForm->TreeView1->visualItemRect(DataBase[0].Node);
        const QImage plain = viewport->grab(row).toImage();
        // Two moves a pixel apart, so that at least one is a real change of place wherever the
        // pointer was before.
        QTest::mouseMove(viewport, row.center() + QPoint(1, 0));
        QTest::mouseMove(viewport, row.center());
        QVERIFY(viewport->grab(row).toImage() != plain);
        // Near the bottom of the view, below the two entries. The row must then look exactly as
        // before, so no highlight is left behind.
        QTest::mouseMove(viewport, QPoint(5, viewport->height() - 3));
        QCOMPARE(viewport->grab(row).toImage(), plain);
    }

    void longTitlesScrollSideways()
    {
        const QString title = QString(300, QChar(u'é'));
        auto viewer = Atlas(title);
        QTreeWidget* tree = LibraryForm->TreeView1;
        // The scroll range may be set only once events have been handled, so the test waits for
        // it.
        QTRY_VERIFY(tree->horizontalScrollBar()->maximum() > 0);
        QVERIFY(tree->columnWidth(0) >= tree->fontMetrics().horizontalAdvance(title));
        // The first viewer goes before the second is built, as both are reached through the same
        // LibraryForm. From here on tree must not be used.
        viewer.reset();
        // Short titles: the column spans the view, so the whole row still counts.
        auto shortOnly = Atlas();
        QTreeWidget* shortTree = LibraryForm->TreeView1;
        QCOMPARE(shortTree->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(shortTree->columnWidth(0), shortTree->viewport()->width());
    }

    void newStatisticsWindowsOpenInView()
    {
        auto viewer = Atlas();
        TMainForm& frame = viewer->frame();
        // In the coordinates of the viewport, which is the parent of the sub-windows, so their
        // geometry can be compared with it directly.
        const QRect visible = frame.MdiArea()->viewport()->rect();
        // The windows stay open, so twelve pile up. If each were simply placed further along than
        // the last, a later one could leave the view.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(&frame, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
            QMdiSubWindow* window = frame.MdiArea()->activeSubWindow();
            QVERIFY(window && qobject_cast<TStatisticsForm*>(window->widget()));
            QVERIFY2(visible.contains(window->geometry()), qPrintable(QString::number(i)));
            // The stacking order ends with the topmost window, so the new one must be in front as
            // well as active.
            QCOMPARE(frame.MdiArea()->subWindowList(QMdiArea::StackingOrder).constLast(), window);
        }
    }

    void frameRestoresToItsDesignedPlace()
    {
        QTemporaryDir dir;
        fixtures::WriteAtlas(dir.path(), {{QStringLiteral("Első"), 1, 0}}, {fixtures::PatternJpeg(30, 20)});
        // StartProgram takes no path, so the atlas has to be written and its folder made current
        // first. Being declared last, the program is also destroyed before the folder is removed.
        fixtures::WorkingDirectory cwd(dir.path());
        const std::unique_ptr<TProgram> program = StartProgram();
        QVERIFY(program);
        TMainForm& frame = *program->MainForm;
        frame.ShowMaximizedFrame();
        // The first activation arrives through the event loop, so the flag is waited for before
        // the size is looked at.
        QTRY_VERIFY(!frame.FirstActivation);
        QVERIFY(frame.isMaximized());
        // The maximized frame must be larger than the restored one, or the check after showNormal
        // would prove nothing.
        QVERIFY(frame.width() > 782 && frame.height() > 375);
        frame.showNormal();
        // The window system may apply the new geometry late, hence the repeated comparison.
        QTRY_COMPARE(frame.geometry(), QRect(210, 252, 782, 375));
    }
};

// These tests show real widgets, so they need a full QApplication.
QTEST_MAIN(TestLook)
#include "tst_look.moc"
