// The viewer on a Wayland desktop: over the demo atlas under a headless Weston
// (tests/wayland-run), the frame comes up, the first page loads and shows, and
// everything closes cleanly; the first layout is made at the size the
// compositor gives the frame, and a session comes back with every window
// where it was. Skipped on any other platform.
#include "app/adatok.h"
#include "app/core/catalogueview.h"
#include "program/startup.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/navigation.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"

#include <QAction>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {


} // namespace

class TestWayland : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("wayland"))
            QSKIP("not on a Wayland compositor (run through tests/wayland-run)");
    }

    void theDemoAtlasShowsItsFirstPageAndCloses()
    {
        QTemporaryDir temp;
        const QString tools = qEnvironmentVariable("KANDRELO_TOOLS_DIR");
        const QString atlasDir = temp.filePath("atlas");
        QCOMPARE(QProcess::execute(tools + "/kandrelo-demo", {temp.filePath("src"), atlasDir}), 0);
        fixtures::XdgFolders xdg(temp.filePath("xdg"));
        fixtures::WorkingDirectory cwd(atlasDir);
        fixtures::MessageRecorder messages;
        QVERIFY(InitializeSharedState());
        {
            TMainForm frame;
            frame.resize(1024, 768);
            frame.show();
            QTRY_VERIFY(!frame.FirstActivation);
            QVERIFY(LibraryForm);
            TPictureForm* picture = frame.FrontPictureForm();
            QVERIFY(picture);
            // The frame's first activation shows the first entry's page; a
            // heading there leaves it to the first page of the reading order.
            int32_t first = FirstEntryPage();
            if (first == 0) {
                QVERIFY(!Catalogue().ReadingOrder().empty());
                first = Catalogue().ReadingOrder().front().Page;
                LibraryForm->PicLoad(first);
            }
            QTRY_COMPARE(picture->Image1.Page, first);
            QVERIFY(!picture->Image1.Bitmap.isNull());
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            QVERIFY2(messages.count() == 0, qPrintable(messages.captions().join('/') + ": " + messages.texts().join('/')));
            // Closing asks first; answered "Igen", the frame goes.
            frame.close();
            QVERIFY(!frame.isVisible());
            QCOMPARE(messages.texts(), QStringList{QStringLiteral("Biztosan ki szeretnél lépni?")});
        }
    }

    void theFirstLayoutAndASessionFollowTheCompositorsSize()
    {
        QTemporaryDir dir;
        fixtures::WriteAtlas(dir.path(),
                             {{QStringLiteral("Győr"), 1, 0}, {QStringLiteral("Pécs"), 2, 0}, {QStringLiteral("Vár"), 3, 0}},
                             {fixtures::PatternJpeg(900, 700), fixtures::PatternJpeg(800, 600, qRgb(200, 60, 40)),
                              fixtures::PatternJpeg(700, 900, qRgb(40, 200, 60))});
        fixtures::XdgFolders xdg(dir.path() + QStringLiteral("/xdg"));
        fixtures::WorkingDirectory cwd(dir.path());
        QStringList before;
        {
            auto program = fixtures::StartPlaced();
            QVERIFY(program);
            TMainForm& frame = *program->MainForm;
            // The frame's size came after its first activation: the layout is the arrangement at that size.
            QTRY_COMPARE(frame.FrontPictureForm()->Width(), frame.ClientWidth() - 214);
            const QStringList first = fixtures::WindowPlaces(frame);
            frame.Ablakokelrendezse1Click();
            QCOMPARE(fixtures::WindowPlaces(frame), first);

            OpenEntry(*LibraryForm, 2, true);
            OpenEntry(*LibraryForm, 3, true);
            frame.Ablakokelrendezse1Click();
            before = fixtures::WindowPlaces(frame);
            QCOMPARE(before.size(), 5);
            fixtures::MessageRecorder yes(0);
            frame.Kilps1->trigger();
            QTRY_VERIFY(!frame.isVisible());
        }
        auto program = fixtures::StartPlaced();
        QVERIFY(program);
        QTRY_COMPARE(fixtures::WindowPlaces(*program->MainForm), before);
    }
};

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
