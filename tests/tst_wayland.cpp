// The viewer on a Wayland desktop: over the demo atlas under a headless Weston
// (tests/wayland-run), the frame comes up, the first page loads and shows, and
// everything closes cleanly. Skipped on any other platform.
#include "app/adatok.h"
#include "app/core/catalogueview.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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
};

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
