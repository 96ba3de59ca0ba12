// What the window system shows of the program on a real X display (run under
// Xvfb with the xcb platform, with no window manager and under openbox and
// xfwm4): the exact titles of the top-level windows, the frame's geometry,
// the first layout at the frame's final size, and the screen after resizes.
// The offscreen platform shows none of these.
#include "app/adatok.h"
#include "program/startup.h"
#include "platform/application.h"
#include "platform/messagedialog.h"
#include "platform/savedialog.h"
#include "platform/windowsystem.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/picture/jpegtulaj.h"
#include "ui/picture/kep.h"

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <stdexcept>

namespace {

// Runs open, which shows a modal dialog and waits for it; returns the title the
// window system shows for that dialog, which is then closed.
QString ShownTitleOfModal(const std::function<void()>& open)
{
    QString title;
    fixtures::WithModal(open, [&title](QWidget& modal) {
        title = windowsystem::ShownTitle(modal);
        modal.close();
    });
    return title;
}

// Where every window of the frame stands, in the MDI area's order.
std::vector<QRect> Places(TMainForm& frame)
{
    std::vector<QRect> places;
    for (const QMdiSubWindow* sub : frame.MdiArea()->subWindowList())
        places.push_back(sub->geometry());
    return places;
}

// How many canvas pixels of the window a paint now would change: none, when
// the last paint was made at the window's present size and view.
int PixelsUnlikeAPaintNow(TPictureForm& window)
{
    const QImage before = window.Canvas().copy();
    window.FormPaint();
    const QImage& now = window.Canvas();
    if (before.size() != now.size())
        return -1;
    int unlike = 0;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x)
            unlike += before.pixel(x, y) != now.pixel(x, y) ? 1 : 0;
    return unlike;
}

} // namespace

class TestXWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        QVERIFY(dir_.isValid());
        QVERIFY2(fixtures::WindowManagerReady(), "the window manager did not come");
        fixtures::WriteAtlas(dir_.path(), {{QStringLiteral("Első"), 1, 0}, {QStringLiteral("Nagy"), 2, 0}},
                             {fixtures::PatternJpeg(300, 200), fixtures::PatternJpeg(2400, 1800)});
        cwd_ = std::make_unique<fixtures::WorkingDirectory>(dir_.path());
        program_ = StartProgram();
        QVERIFY(program_);
        program_->MainForm->ShowMaximizedFrame();
        QVERIFY(QTest::qWaitFor([this] { return !program_->MainForm->FirstActivation; }));
    }

    void cleanupTestCase()
    {
        program_.reset();
        cwd_.reset();
    }

    // A window manager gives the maximised frame its size after the first
    // activation has laid out the windows: the layout then follows that size.
    void firstLayoutIsTheArrangementAtTheFinalSize()
    {
        TMainForm& frame = *program_->MainForm;
        QTRY_VERIFY(fixtures::FramePlaced(frame));
        QCOMPARE(frame.MdiArea()->subWindowList().size(), 3);
        const std::vector<QRect> first = Places(frame);
        frame.Ablakokelrendezse1Click();
        QCOMPARE(Places(frame), first);
        // The one picture window fills the grid: the frame's width less the left column and the gap.
        QCOMPARE(frame.FrontPictureForm()->Width(), frame.ClientWidth() - 214);
    }

    // Whoever resizes a picture window, the screen then shows a paint made at
    // its final size: the part a window's growth uncovers is not left grey.
    void everyResizeEndsInAPaintAtTheFinalSize_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("free zoom") << int(ViewFreeZoom);
        QTest::newRow("whole picture") << int(ViewWholePicture);
    }
    void everyResizeEndsInAPaintAtTheFinalSize()
    {
        QFETCH(int, mode);
        TMainForm& frame = *program_->MainForm;
        QTRY_VERIFY(fixtures::FramePlaced(frame));
        TPictureForm& window = *frame.FrontPictureForm();
        LibraryForm->PicLoad(2);
        QTRY_COMPARE(window.Image1.Page, 2);
        window.ViewMode = mode;
        window.FormPaint();

        // Made small, then grown by the arrangement, as the reader sees it after "Ablakok elrendezése".
        window.SetWidth(400);
        window.SetHeight(300);
        QTRY_COMPARE(fixtures::PixelsUnlikeAFreshPaint(frame), 0);
        frame.Ablakokelrendezse1Click();
        QVERIFY(window.ClientHeight() > 600);
        QTRY_COMPARE(fixtures::PixelsUnlikeAFreshPaint(frame), 0);
        QCOMPARE(PixelsUnlikeAPaintNow(window), 0);

        // Then at random places and sizes, edge by edge as the arrangement
        // sets them, or all at once as a drag of the frame's edge does.
        QRandomGenerator random(37);
        const QSize area = frame.MdiArea()->viewport()->size();
        for (int i = 0; i < 50; ++i) {
            const int width = random.bounded(120, area.width() - 209);
            const int height = random.bounded(90, area.height());
            const QRect to(random.bounded(209, area.width() - width + 1), random.bounded(0, area.height() - height + 1),
                           width, height);
            if (i % 2 == 0) {
                window.SetLeft(to.left());
                window.SetTop(to.top());
                window.SetWidth(to.width());
                window.SetHeight(to.height());
            } else {
                window.SubWindow()->setGeometry(to);
            }
            QTRY_COMPARE_WITH_TIMEOUT(fixtures::PixelsUnlikeAFreshPaint(frame), 0, 10000);
            QVERIFY2(PixelsUnlikeAPaintNow(window) == 0, qPrintable(QString::number(i)));
        }
        window.ViewMode = ViewFreeZoom;
        frame.Ablakokelrendezse1Click();
    }

    void titlesAreExactlyTheForms()
    {
        TMainForm& frame = *program_->MainForm;
        QCOMPARE(windowsystem::ShownTitle(frame), QStringLiteral("Térképtári Műhely : Kandrelo"));
        QCOMPARE(ShownTitleOfModal([&] { frame.close(); }), QStringLiteral("Kérdés"));
        QVERIFY(frame.isVisible()); // closing the question is "Nem"
        QCOMPARE(ShownTitleOfModal([] { ShowErrorDialog(QStringLiteral("x")); }), QStringLiteral("Hiba!"));
        QCOMPARE(ShownTitleOfModal([] { ReportException(std::runtime_error("x")); }), QStringLiteral("Kandrelo"));
        QCOMPARE(ShownTitleOfModal([&] { ExecModal(*program_->JpegSetForm); }),
                 QStringLiteral("JPG kép tulajdonságai"));
        QCOMPARE(ShownTitleOfModal([&] { frame.FrontPictureForm()->SaveDialog1->Execute(); }),
                 QStringLiteral("JPG kép mentése"));
    }

    void frameFillsTheScreenWithoutAWindowManager()
    {
        // Xvfb runs no window manager: the frame takes the working area itself.
        if (windowsystem::MaximisesWindows())
            QSKIP("a window manager runs on this display");
        const TMainForm& frame = *program_->MainForm;
        QTRY_COMPARE(frame.geometry().size(), frame.screen()->availableGeometry().size());
    }

    // The frame makes its paint buffer for a new size ahead of Qt's paint: after
    // a resize larger or smaller, the display shows a whole fresh paint of the
    // frame, with nothing stale or black left over.
    void resizedFrameShowsAWholeFreshPaint_data()
    {
        QTest::addColumn<QSize>("to");
        QTest::newRow("larger") << QSize(1200, 900);
        QTest::newRow("smaller") << QSize(700, 500);
        QTest::newRow("wider, lower") << QSize(1100, 600);
    }
    void resizedFrameShowsAWholeFreshPaint()
    {
        QFETCH(QSize, to);
        TMainForm& frame = *program_->MainForm;
        frame.showNormal();
        frame.resize(1024, 768);
        QTRY_COMPARE(frame.size(), QSize(1024, 768));
        QTRY_COMPARE(fixtures::PixelsUnlikeAFreshPaint(frame), 0);
        frame.resize(to);
        QTRY_COMPARE(frame.size(), to);
        QTRY_COMPARE(fixtures::PixelsUnlikeAFreshPaint(frame), 0);
    }

    // Full screen on a real display, with and without a window manager: the
    // front picture window alone covers the whole screen, as the screen shows
    // it, and the frame comes back where it was, every window in its place.
    // Last: full screen ends the layout kept for the window manager's late
    // size, which the tests before it rely on.
    void fullScreenCoversTheScreenAndGivesTheFrameBack()
    {
        TMainForm& frame = *program_->MainForm;
        QTRY_COMPARE(fixtures::PixelsUnlikeAFreshPaint(frame), 0);
        const QRect before = frame.geometry();
        const std::vector<QRect> places = Places(frame);
        TPictureForm& front = *frame.FrontPictureForm();
        auto* item = frame.findChild<QAction*>(QStringLiteral("TeljesKepernyo1"));
        QVERIFY(item);
        item->trigger();
        const QRect screen = frame.screen()->geometry();
        QTRY_COMPARE(frame.geometry(), screen);
        QTRY_COMPARE(front.SubWindow()->geometry(), QRect(QPoint(), screen.size()));
        QCOMPARE(front.size(), screen.size());
        QTRY_COMPARE(fixtures::PixelsUnlikeAFreshPaint(frame), 0);
        item->trigger();
        QTRY_COMPARE(frame.geometry(), before);
        QTRY_COMPARE(Places(frame), places);
        QTRY_COMPARE(fixtures::PixelsUnlikeAFreshPaint(frame), 0);
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<fixtures::WorkingDirectory> cwd_;
    std::unique_ptr<TProgram> program_;
};

int main(int argc, char** argv)
{
    // The program's own application object, so that everything it sets up applies.
    TApplication application(argc, argv);
    TestXWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xwindows.moc"
