// The main frame: tool bar sets, activation order, first activation, hints, exit.
#include "app/adatok.h"
#include "controls/ColorAlignedListBox.h"
#include "controls/ShadowLabel.h"
#include "platform/core/volume.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/thumbnail.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"
#include "ui/statistics/statisztika.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using fixtures::Viewer;

namespace {

// The controls that stand at the start of the row in every set, in their order from left to right.
// Rows are compared as lists, so a control in the wrong place fails just like a missing one.
const QStringList kCommon = {"ssep", "CloseButton", "AblakRendezoButton", "sepn2"};

// Entries 1 and 3 have pages 1 and 2; entry 2 is a heading without a page and the parent of entry
// 3.
std::vector<fixtures::Entry> TwoPages()
{
    return {{QStringLiteral("Első"), 1, 0}, {QStringLiteral("Fejezet"), 0, 0}, {QStringLiteral("Második"), 2, 2}};
}

// The two pages differ in size, so the size of a loaded bitmap tells which page it is: 320 x 240
// can only be the first.
std::vector<QByteArray> TwoJpegs()
{
    return {fixtures::PatternJpeg(320, 240), fixtures::PatternJpeg(200, 100, qRgb(250, 0, 0))};
}

// Lists the children in the order MDIChildren gives them, the most recently active first, as
// "name:caption".
QStringList ChildNames(const TMainForm& frame)
{
    QStringList names;
    for (int i = 0; i < frame.MDIChildCount(); ++i)
        names.append(frame.MDIChildren(i)->objectName() + ":" + frame.MDIChildren(i)->Caption());
    return names;
}

} // namespace

// Most tests build a Viewer, which has already been through the first activation, and then call
// the frame's methods or send it real events. The tool bar is checked by its row of names, since
// ToolbarActivater moves controls between the bar and the hidden BufferPanel without making new
// ones.
class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void toolbarSets_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<QStringList>("row");
        QTest::newRow("none") << ToolbarNone << kCommon;
        QTest::newRow("picture") << ToolbarPicture
                                 << kCommon + QStringList{"Nyomtatas", "sep1", "Szabadmeretezes", "Teljesmeret",
                                                          "Teljesmeret2", "TrackBar1", "sep2", "Nyomkovetes",
                                                          "TrackBar2"};
        QTest::newRow("library") << ToolbarLibrary << kCommon + QStringList{"gykep"};
        QTest::newRow("quick view") << ToolbarQuickView << kCommon + QStringList{"gykep", "Nyomkovetes", "TrackBar2"};
        // A value that names no set leaves the common controls alone on the bar.
        QTest::newRow("other value") << 7 << kCommon;
    }
    void toolbarSets()
    {
        QFETCH(int, set);
        QFETCH(QStringList, row);
        Viewer viewer(TwoPages(), TwoJpegs());
        TMainForm& frame = viewer.frame();
        frame.ToolbarActivater(ToolbarPicture); // from a full row, so that every control must move back
        frame.ToolbarActivater(set);
        QCOMPARE(fixtures::ToolbarNames(frame), row);
        // The other half of the check: a control is either in the row or in the hidden panel, so
        // nothing left in the panel may carry a name from the row. Direct children are enough, as
        // the controls are moved whole.
        for (QWidget* control : frame.BufferPanel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY(!row.contains(control->objectName()));
        // This separator is part of no set, so it has to be in the panel whichever set is chosen.
        QVERIFY(frame.findChild<QWidget*>("sepn1")->parent() == frame.BufferPanel);
    }

    void controlStateSurvivesSetChanges()
    {
        Viewer viewer(TwoPages(), TwoJpegs());
        TMainForm& frame = viewer.frame();
        frame.ToolbarActivater(ToolbarPicture);
        // The state is changed while the controls are on the bar, then read in the panel and again
        // after they come back. It survives because the same widgets move; building them anew for
        // each set would lose it.
        frame.TrackBar1->setValue(4);
        frame.Teljesmeret2->setChecked(true);
        frame.Nyomkovetes->setChecked(false);
        frame.TrackBar1->setEnabled(false);
        frame.ToolbarActivater(ToolbarLibrary);
        QCOMPARE(fixtures::ToolbarNames(frame), kCommon + QStringList{"gykep"});
        QCOMPARE(frame.TrackBar1->parent(), frame.BufferPanel);
        QCOMPARE(frame.TrackBar1->value(), 4);
        frame.ToolbarActivater(ToolbarPicture);
        QCOMPARE(frame.TrackBar1->value(), 4);
        QVERIFY(frame.Teljesmeret2->isChecked());
        // Not cleared by hand above: checking Teljesmeret2 released this button, and the moves
        // between the parents must not check it again.
        QVERIFY(!frame.Szabadmeretezes->isChecked());
        QVERIFY(!frame.Nyomkovetes->isChecked());
        QVERIFY(!frame.TrackBar1->isEnabled());
    }

    // The frame makes its paint buffer for a new size ahead of Qt's paint: after
    // a resize larger or smaller, the window shows a whole fresh paint, with
    // nothing stale or black left over.
    void resizedFrameShowsAWholeFreshPaint_data()
    {
        // The frame starts at 1024 x 768, so the rows grow both sides, shrink both sides, and grow
        // one while shrinking the other.
        QTest::addColumn<QSize>("to");
        QTest::newRow("larger") << QSize(1200, 900);
        QTest::newRow("smaller") << QSize(700, 500);
        QTest::newRow("wider, lower") << QSize(1100, 600);
    }
    void resizedFrameShowsAWholeFreshPaint()
    {
        QFETCH(QSize, to);
        Viewer viewer(TwoPages(), TwoJpegs(), QSize(1024, 768));
        TMainForm& frame = viewer.frame();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // The window must already agree with a fresh paint before the resize, otherwise a
        // difference found afterwards could not be put down to the new size.
        QTRY_COMPARE(fixtures::PixelsUnlikeAFreshPaint(frame), 0);
        frame.resize(to);
        QTRY_COMPARE(frame.size(), to);
        QTRY_COMPARE(fixtures::PixelsUnlikeAFreshPaint(frame), 0);
    }

    void firstActivationCreatesTheWindowsAndShowsTheFirstPage()
    {
        QStringList lines;
        Viewer viewer(TwoPages(), TwoJpegs());
        TMainForm& frame = viewer.frame();
        // Each child became active as it was shown, so the last one created leads.
        QCOMPARE(ChildNames(frame), (QStringList{"PictureForm:Kép", "ThumbnailForm:Gyorskép",
                                                 "LibraryForm:Tartalomjegyzék"}));
        auto* picture = qobject_cast<TPictureForm*>(frame.MDIChildren(0));
        QCOMPARE(picture->Image1.Bitmap.size(), QSize(320, 240));
        QCOMPARE(frame.ActiveMDIChild(), picture);
        // The four common controls and the nine of the picture set, so the picture window's set is
        // on the bar.
        QCOMPARE(fixtures::ToolbarNames(frame).size(), 13);
        // Arranged: the one picture window fills the grid area.
        QCOMPARE(picture->Left(), 209);
        QCOMPARE(picture->Top(), 0);
        // With its left edge at 209 and this width, the window ends five pixels before the right
        // edge of the client area: 209 + (W - 214) = W - 5.
        QCOMPARE(picture->Width(), frame.ClientWidth() - 214);
        QCOMPARE(picture->Height(), frame.ClientHeight() - (frame.StatusBarHeight() + 33));

        // A second activation creates nothing and loads nothing.
        const int opens = ArchiveOpenCount;
        // With the flag false, FormActivate has to take this as a later activation, so neither the
        // number of children nor the count of archive openings may change.
        frame.FirstActivation = false;
        frame.FormActivate();
        QCOMPARE(frame.MDIChildCount(), 3);
        QCOMPARE(ArchiveOpenCount, opens);
    }

    void firstActivationHandsOnTheVolumeLines()
    {
        QTemporaryDir dir;
        // The steps a Viewer would do are made by hand here, because the signal spy must be
        // connected before FormActivate sends the lines. The atlas is written and made the working
        // directory before the shared state is set up, and the frame comes after that.
        fixtures::WriteAtlas(dir.path(), TwoPages(), TwoJpegs());
        fixtures::WorkingDirectory cwd(dir.path());
        QVERIFY(InitializeSharedState());
        TMainForm frame;
        QSignalSpy lines(&frame, &TMainForm::StatLine);
        frame.FormActivate();
        QStringList volume;
        // Loading the first page sends a line of its own, which is left out by its beginning. The
        // remaining lines must be those of the volume, in the same order.
        for (const QList<QVariant>& line : lines)
            if (!line.at(0).toString().startsWith(QStringLiteral("§C5SB1§TLibraryForm.PicLoad[1]")))
                volume.append(line.at(0).toString());
        QCOMPARE(volume, VolumeLines(QueryVolume(dir.path())));
        QCOMPARE(volume.size(), 3);
    }

    void emptyCatalogueLoadsNothingButMakesTheWindows()
    {
        // The count is a global that runs on through the tests, so the value before the viewer is
        // built is the one to compare with.
        const int before = ArchiveOpenCount;
        Viewer viewer({}, {fixtures::PatternJpeg(10, 10)});
        QCOMPARE(viewer.frame().MDIChildCount(), 3);
        // A JPEG is there, but no entry points to it, so the archive is not opened and the picture
        // window stays without a bitmap.
        QCOMPARE(ArchiveOpenCount, before);
        QVERIFY(viewer.frame().FrontPictureForm()->Image1.Bitmap.isNull());
    }

    void activationOrderFollowsTheUser()
    {
        Viewer viewer(TwoPages(), TwoJpegs());
        TMainForm& frame = viewer.frame();
        auto* second = new TPictureForm(&frame);
        second->setObjectName("Second");
        // A new window becomes active as it is made, so it is at the front without being clicked.
        QCOMPARE(frame.MDIChildren(0), second);
        QCOMPARE(frame.FrontPictureForm(), second);
        frame.MdiArea()->setActiveSubWindow(LibraryForm->SubWindow());
        QCOMPARE(frame.MDIChildren(0), LibraryForm);
        QCOMPARE(frame.FrontPictureForm(), second); // the picture window used last
        QCOMPARE(fixtures::ToolbarNames(frame), kCommon + QStringList{"gykep"});
        second->SubWindow()->close();
        // The closed child goes away through the event loop and not within close(), so the count
        // is waited for.
        QTRY_COMPARE(frame.MDIChildCount(), 3);
        QCOMPARE(fixtures::ToolbarNames(frame), kCommon + QStringList{"gykep"}); // the active child's set again
        // With the last used picture window gone, the one used before it takes its place, although
        // the contents window is active.
        QCOMPARE(frame.FrontPictureForm()->objectName(), QStringLiteral("PictureForm"));
    }

    // After a close the next child in the order of most recent activation is
    // active and its set is on the tool bar, whatever order the windows were made in.
    void closingHandsTheActivationOnInTheFramesOrder_data()
    {
        QTest::addColumn<QStringList>("steps"); // a name activates that window, "close NAME" closes it
        QTest::addColumn<QString>("active");
        QTest::addColumn<QStringList>("row");
        const QStringList picture = kCommon + QStringList{"Nyomtatas", "sep1", "Szabadmeretezes", "Teljesmeret",
                                                          "Teljesmeret2", "TrackBar1", "sep2", "Nyomkovetes",
                                                          "TrackBar2"};
        // After the steps the order is Second, PictureForm, LibraryForm, ThumbnailForm. Closing
        // Second therefore leads to PictureForm, the one used just before it.
        QTest::newRow("the active one") << QStringList{"LibraryForm", "PictureForm", "Second", "close Second"}
                                        << "PictureForm" << picture;
        // Closing a window behind the active one must change neither the active window nor its set
        // on the bar.
        QTest::newRow("a non-active one") << QStringList{"PictureForm", "ThumbnailForm", "close PictureForm"}
                                          << "ThumbnailForm" << kCommon + QStringList{"gykep", "Nyomkovetes", "TrackBar2"};
        // No picture window is left at the end, so the activation goes to another kind of window:
        // ThumbnailForm, used after LibraryForm.
        QTest::newRow("the last picture window")
            << QStringList{"close Second", "LibraryForm", "ThumbnailForm", "PictureForm", "close PictureForm"}
            << "ThumbnailForm" << kCommon + QStringList{"gykep", "Nyomkovetes", "TrackBar2"};
    }
    void closingHandsTheActivationOnInTheFramesOrder()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, active);
        QFETCH(QStringList, row);
        Viewer viewer(TwoPages(), TwoJpegs());
        TMainForm& frame = viewer.frame();
        (new TPictureForm(&frame))->setObjectName("Second");
        for (const QString& step : steps) {
            const bool closes = step.startsWith("close ");
            // "close " has six characters, so mid(6) leaves the name: "close Second" gives
            // "Second".
            auto* child = frame.findChild<TMdiChild*>(closes ? step.mid(6) : step);
            QVERIFY2(child, qPrintable(step));
            if (!closes) {
                frame.MdiArea()->setActiveSubWindow(child->SubWindow());
                continue;
            }
            // A QPointer turns null when its object is deleted. Waiting for that below makes sure
            // the next step, or the checks at the end, find the window really gone.
            QPointer<TMdiChild> gone(child);
            child->SubWindow()->close();
            QTRY_VERIFY(gone.isNull());
        }
        QVERIFY(frame.ActiveMDIChild());
        QCOMPARE(frame.ActiveMDIChild()->objectName(), active);
        // Qt's own active window and the frame's order must agree, otherwise commands and tool bar
        // would belong to different windows.
        QCOMPARE(frame.MdiArea()->activeSubWindow(), frame.ActiveMDIChild()->SubWindow());
        QCOMPARE(frame.MDIChildren(0), frame.ActiveMDIChild());
        QCOMPARE(fixtures::ToolbarNames(frame), row);
    }

    void hintsShowAndClear()
    {
        Viewer viewer(TwoPages(), TwoJpegs());
        TMainForm& frame = viewer.frame();
        frame.Tipp(QStringLiteral("próba"));
        QCOMPARE(frame.StatusBar1->currentMessage(), QStringLiteral("próba"));
        QVERIFY(frame.Timer1->isActive());
        QCOMPARE(frame.Timer1->interval(), 2000);
        // Called directly in place of waiting out the two seconds. It has to clear the text and
        // stop the timer, so that a hint is cleared once and not again and again.
        frame.Timer1Timer();
        QCOMPARE(frame.StatusBar1->currentMessage(), QString());
        QVERIFY(!frame.Timer1->isActive());

        frame.ToolbarActivater(ToolbarPicture);
        QTest::mouseMove(frame.Teljesmeret2, QPoint(5, 5));
        QCOMPARE(frame.StatusBar1->currentMessage(), QStringLiteral("A kép az ablak méretéhez torzítottá állítása."));
        QTest::mouseMove(frame.CloseButton, QPoint(5, 6));
        QCOMPARE(frame.StatusBar1->currentMessage(), QStringLiteral("Kilépés a programból."));
        // The small hint beside the pointer is a text of its own, shorter than the one for the
        // status bar.
        QCOMPARE(frame.Nyomtatas->toolTip(), QStringLiteral("JPG kimentés"));
    }

    // Every button with a hint puts its own text in the status bar; a control
    // without one (the track bar) leaves the status bar alone.
    void everyButtonHasItsStatusText_data()
    {
        QTest::addColumn<QString>("button");
        // The set that puts the button on the tool bar. A control waiting in the hidden panel
        // could not be hovered.
        QTest::addColumn<int>("set");
        QTest::addColumn<QString>("text");
        QTest::newRow("Nyomtatas") << "Nyomtatas" << ToolbarPicture << "A kép kimentése JPG formátumban.";
        QTest::newRow("Szabadmeretezes") << "Szabadmeretezes" << ToolbarPicture
                                         << "A kép szabadon méretezhetővé, mozgathatóvá állítása.";
        QTest::newRow("Teljesmeret") << "Teljesmeret" << ToolbarPicture
                                     << "A kép valódi nagyságban szabadon mozgathatóvá állítása.";
        QTest::newRow("Teljesmeret2") << "Teljesmeret2" << ToolbarPicture << "A kép az ablak méretéhez torzítottá állítása.";
        QTest::newRow("CloseButton") << "CloseButton" << ToolbarNone << "Kilépés a programból.";
        QTest::newRow("Nyomkovetes") << "Nyomkovetes" << ToolbarQuickView
                                     << "A kurzor követése a képen, és a kurzor körüli képrészlet megjelenítése.";
        QTest::newRow("AblakRendezoButton") << "AblakRendezoButton" << ToolbarLibrary << "Az ablakok elrendezése.";
        QTest::newRow("gykep") << "gykep" << ToolbarLibrary << "Kis kép megjelenítése.";
        QTest::newRow("TrackBar1, no text") << "TrackBar1" << ToolbarPicture << "";
    }
    void everyButtonHasItsStatusText()
    {
        QFETCH(QString, button);
        QFETCH(int, set);
        QFETCH(QString, text);
        Viewer viewer(TwoPages(), TwoJpegs());
        TMainForm& frame = viewer.frame();
        frame.ToolbarActivater(set);
        // Clears a hint left by an earlier pointer position and stops its timer. The row without a
        // text needs this, as it expects an empty status bar and a timer at rest.
        frame.Timer1Timer();
        auto* control = frame.findChild<QWidget*>(button);
        QVERIFY(control && control->isVisible());
        // Two moves, since a move to where the pointer already is never arrives.
        QTest::mouseMove(control, QPoint(4, 5));
        QTest::mouseMove(control, QPoint(5, 5));
        QCOMPARE(frame.StatusBar1->currentMessage(), text);
        QCOMPARE(frame.Timer1->isActive(), !text.isEmpty());
    }

    // The real dialog: title, icon, text, "&Igen" then "&Nem", Enter for
    // "&Igen", Esc and the close box for "&Nem".
    void exitDialogAsksWithIgenAsDefault_data()
    {
        // "Enter", "Esc" and "close" are keys and the close box; anything else is taken as the
        // text of the button to click.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Enter") << "Enter" << true;
        QTest::newRow("Esc") << "Esc" << false;
        QTest::newRow("click Igen") << "&Igen" << true;
        QTest::newRow("click Nem") << "&Nem" << false;
        QTest::newRow("close box") << "close" << false;
    }
    void exitDialogAsksWithIgenAsDefault()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        Viewer viewer(TwoPages(), TwoJpegs());
        TMainForm& frame = viewer.frame();
        QString seen;
        bool leftOpen = false;
        // Queued before frame.close(), because that call does not return until the dialog is
        // answered. The lambda runs inside the dialog's own event loop and answers it from there.
        QTimer::singleShot(0, [&] {
            QMessageBox* box = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* candidate = qobject_cast<QMessageBox*>(widget); candidate && candidate->isVisible())
                    box = candidate;
            // Without a visible message box nothing is answered and seen stays empty, so the
            // comparison after the close fails.
            if (!box)
                return;
            QList<QAbstractButton*> buttons = box->buttons();
            // The list of buttons need not follow their places on the screen, so they are sorted
            // by x to check that "&Igen" stands left of "&Nem".
            std::sort(buttons.begin(), buttons.end(),
                      [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
            QStringList texts;
            for (QAbstractButton* button : buttons)
                texts.append(button->text());
            seen = QStringList{box->windowTitle(), box->text(), QString::number(int(box->icon())), texts.join('|'),
                               box->defaultButton() ? box->defaultButton()->text() : QString()}
                       .join(" / ");
            if (answer == "Enter")
                QTest::keyClick(box, Qt::Key_Return);
            else if (answer == "Esc")
                QTest::keyClick(box, Qt::Key_Escape);
            else if (answer == "close")
                box->close();
            else
                for (QAbstractButton* button : buttons)
                    if (button->text() == answer)
                        button->click();
            // Whatever did not close the dialog fails the test instead of hanging it.
            if (box->isVisible()) {
                leftOpen = true;
                // Ends the dialog by force so that frame.close() can return; leftOpen keeps the
                // fact for the check below.
                box->done(0);
            }
        });
        frame.close();
        QCOMPARE(seen, QStringLiteral("Kérdés / Biztosan ki szeretnél lépni? / %1 / &Igen|&Nem / &Igen")
                           .arg(int(QMessageBox::Question)));
        QVERIFY(!leftOpen);
        QCOMPARE(frame.isVisible(), !closes);
        // Closing the frame hides it but does not delete its child windows, so the count is the
        // same after either answer.
        QCOMPARE(frame.MDIChildCount(), 3);
    }

    void exitAsksFirst_data()
    {
        // The number of the button from the left: 0 is "Igen", 1 is "Nem". MessageRecorder gives
        // it as the answer to the question.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Igen") << 0 << true;
        QTest::newRow("Nem") << 1 << false;
    }
    void exitAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        Viewer viewer(TwoPages(), TwoJpegs());
        TMainForm& frame = viewer.frame();
        fixtures::MessageRecorder messages(answer);
        // Three ways out: the menu command, the tool bar button and closing the window itself.
        // They must ask the same question and obey the answer alike.
        for (auto close : {std::function<void()>([&] { frame.Kilps1Click(); }),
                           std::function<void()>([&] { frame.CloseButton->click(); }),
                           std::function<void()>([&] { frame.close(); })}) {
            // After "Igen" the previous round has hidden the frame, so it is shown again before
            // the next way is tried.
            frame.show();
            close();
            QCOMPARE(frame.isVisible(), !closes);
            QCOMPARE(frame.MDIChildCount(), 3);
        }
        // Three texts for three rounds: each way asks exactly once. A command that asked by itself
        // and then closed the window through the same question would give more.
        QCOMPARE(messages.texts(), QStringList(3, QStringLiteral("Biztosan ki szeretnél lépni?")));
        QCOMPARE(messages.captions().first(), QStringLiteral("Kérdés"));
    }

    void ctrlShiftSOpensAStatisticsWindowThatGetsTheLines()
    {
        Viewer viewer(TwoPages(), TwoJpegs());
        TMainForm& frame = viewer.frame();
        QVERIFY(TStatisticsForm::Instances().empty());
        // Sent while no statistics window exists, so it has no receiver and must do no harm.
        frame.SendStat(QStringLiteral("lost"));
        QTest::keyClick(&frame, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(TStatisticsForm::Instances().size(), size_t(1));
        TStatisticsForm* statistics = TStatisticsForm::Instances().front();
        // Counted after the window has opened, since it may already hold lines by then. The next
        // line sent must land at this index, with its § codes kept as they were sent.
        const int before = statistics->ColorAlignedListBox1->Items().Count();
        frame.SendStat(QStringLiteral("§C2§egy sor"));
        QCOMPARE(statistics->ColorAlignedListBox1->Items().Count(), before + 1);
        QCOMPARE(statistics->ColorAlignedListBox1->Items().Strings(before), QStringLiteral("§C2§egy sor"));
        // With the statistics window active, the view commands find no picture window.
        QCOMPARE(frame.ActiveMDIChild(), nullptr);
        // The row still has the thirteen controls of the picture set that was on the bar before.
        QCOMPARE(fixtures::ToolbarNames(frame).size(), 13); // it sets no tool bar of its own
    }

    void shadowLabelWaitsInTheHiddenPanel()
    {
        Viewer viewer(TwoPages(), TwoJpegs());
        TMainForm& frame = viewer.frame();
        // The label belongs to no set, so it has to stay in the panel through all four of them.
        for (int set : {ToolbarNone, ToolbarPicture, ToolbarLibrary, ToolbarQuickView}) {
            frame.ToolbarActivater(set);
            QCOMPARE(frame.ShadowLabel1->parent(), frame.BufferPanel);
        }
        QCOMPARE(frame.ShadowLabel1->size(), QSize(176, 17));
        QCOMPARE(frame.ShadowLabel1->Caption(), QStringLiteral("Kandrelo v1.0"));
    }

    void followMenuItemsStayCheckedAndDoNothing()
    {
        Viewer viewer(TwoPages(), TwoJpegs());
        TMainForm& frame = viewer.frame();
        fixtures::MessageRecorder messages;
        // Triggering a checkable action flips it unless an exclusive group holds it, so the checks
        // below show that the items are kept checked. No message may come up either.
        frame.Gyorskp1->trigger();
        frame.Nyomlvets1->trigger();
        QVERIFY(frame.Gyorskp1->isChecked());
        QVERIFY(frame.Nyomlvets1->isChecked());
        QVERIFY(frame.isVisible());
        QCOMPARE(messages.count(), 0);
        QVERIFY(frame.Nyomtats1->menuAction()->isVisible()); // printing is offered
        QCOMPARE(frame.Szabad1->shortcut(), QKeySequence(Qt::Key_F1));
        QCOMPARE(frame.Teljeskp1->shortcut(), QKeySequence(Qt::Key_F3));
    }
};

QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
