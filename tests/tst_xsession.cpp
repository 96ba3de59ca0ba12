// Quitting and starting again on a real X display (run under Xvfb with the
// xcb platform, with no window manager and under openbox and xfwm4): every
// window comes back where it was, and the picture windows show the same
// pages, in the same views, on screen as before the quit.
#include "program/startup.h"
#include "platform/application.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/navigation.h"
#include "ui/main/main.h"
#include "ui/picture/history.h"
#include "ui/picture/kep.h"

#include <QAction>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// One picture window at one moment. The test compares the three parts separately, so a failure
// tells whether the view, the position or the painting differs.
struct Shown {
    PageView view;
    QRect place; // global
    QImage pixels;
};

// Grabs from the screen (window id 0) and not from the widget, so whatever covers the window is in
// the image too. The place must be in global coordinates.
QImage OnScreen(const QRect& place)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, place.x(), place.y(), place.width(), place.height()).toImage();
}

// Each picture window's view and what the screen shows of it, front first.
std::vector<Shown> PictureWindows(TMainForm& frame)
{
    std::vector<Shown> shown;
    for (TPictureForm* window : frame.ChildrenOf<TPictureForm>()) {
        const QRect place(window->mapToGlobal(QPoint(0, 0)), window->size());
        shown.push_back({ViewOf(*window), place, OnScreen(place)});
    }
    return shown;
}


} // namespace

class TestXSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        QVERIFY2(fixtures::WindowManagerReady(), "the window manager did not come");
    }

    void quitAndStartAgain()
    {
        QTemporaryDir dir;
        fixtures::WriteAtlas(dir.path(),
                             {{QStringLiteral("Győr"), 1, 0}, {QStringLiteral("Pécs"), 2, 0}, {QStringLiteral("Vár"), 3, 0}},
                             // Pages larger than the windows, which they fill: what a window
                             // showed outside its page before the quit is no part of its view.
                             {fixtures::PatternJpeg(2000, 1500), fixtures::PatternJpeg(1900, 1400, qRgb(200, 60, 40)),
                              fixtures::PatternJpeg(1800, 2000, qRgb(40, 200, 60))});
        fixtures::XdgFolders xdg(dir.path() + QStringLiteral("/xdg"));
        fixtures::WorkingDirectory cwd(dir.path());

        std::vector<Shown> before;
        QStringList windowsBefore;
        {
            auto program = fixtures::StartPlaced();
            QVERIFY(program);
            TMainForm& frame = *program->MainForm;
            OpenEntry(*LibraryForm, 2, true);
            OpenEntry(*LibraryForm, 3, true);
            frame.Ablakokelrendezse1Click(); // side by side, each wholly in view
            ApplyView(*frame.FrontPictureForm(), {3, 1, 60, 100, 150});
            QTest::qWait(50);
            before = PictureWindows(frame);
            QCOMPARE(before.size(), size_t(3));
            windowsBefore = fixtures::WindowPlaces(frame);
            QCOMPARE(windowsBefore.size(), 5); // the contents, the quick view and the three pictures
            // Quit as the reader does: Kilépés, and yes.
            fixtures::MessageRecorder yes(0);
            frame.Kilps1->trigger();
            QCOMPARE(yes.count(), 1);
            QTRY_VERIFY(!frame.isVisible());
        }

        auto program = fixtures::StartPlaced();
        QVERIFY(program);
        TMainForm& frame = *program->MainForm;
        QTRY_COMPARE(PictureWindows(frame).size(), before.size());
        QCOMPARE(fixtures::WindowPlaces(frame), windowsBefore);
        for (size_t i = 0; i < before.size(); ++i) {
            QCOMPARE(PictureWindows(frame)[i].view, before[i].view);
            QCOMPARE(PictureWindows(frame)[i].place, before[i].place);
            QTRY_VERIFY2(PictureWindows(frame)[i].pixels == before[i].pixels, qPrintable(QString::number(i)));
        }
    }
};

QTEST_MAIN(TestXSession)
#include "tst_xsession.moc"
