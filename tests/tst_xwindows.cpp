// What the window system shows of the program on a real X display (run under
// Xvfb with the xcb platform): the exact titles of the top-level windows and
// the frame's geometry. The offscreen platform shows neither.
#include "app/adatok.h"
#include "program/startup.h"
#include "platform/application.h"
#include "platform/messagedialog.h"
#include "platform/savedialog.h"
#include "platform/windowsystem.h"
#include "tests/fixtures.h"
#include "ui/main/main.h"
#include "ui/picture/jpegtulaj.h"
#include "ui/picture/kep.h"

#include <QDialog>
#include <QGuiApplication>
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

} // namespace

class TestXWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        QVERIFY(dir_.isValid());
        fixtures::WriteAtlas(dir_.path(), {{QStringLiteral("Első"), 1, 0}}, {fixtures::PatternJpeg(300, 200)});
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
