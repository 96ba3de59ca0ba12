// Copying a picture window's page to the clipboard, read back by another
// program on a real X display (run under Xvfb with the xcb platform).
#include "tests/fixtures.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"
#include "ui/picture/printing.h"

#include <QAction>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// The clipboard's picture as another program on the display receives it.
QImage ClipboardSeenByXclip()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-o")});
    // The event loop turns meanwhile: this program serves the clipboard.
    if (!QTest::qWaitFor([&xclip] { return xclip.state() == QProcess::NotRunning; }, 20000))
        return {};
    return QImage::fromData(xclip.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestClipboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("needs xclip");
    }

    void copiesWhatIsOnShowAndTheWholePage()
    {
        fixtures::Viewer viewer({{QStringLiteral("Egy"), 1, 0}}, {fixtures::PatternJpeg(900, 700)});
        TMainForm& frame = viewer.frame();
        TPictureForm* picture = frame.FrontPictureForm();
        frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
        picture->ZoomIt(50);
        picture->OriginX = 100;
        picture->OriginY = 60;
        picture->FormPaint();
        QCOMPARE(frame.Masolas1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
        QCOMPARE(frame.Egeszlapmasolasa1->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));

        frame.Masolas1->trigger();
        const QImage onShow = printing::ShownPart(*picture).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!onShow.isNull());
        // Pixel for pixel as on screen: the canvas at its device pixel ratio.
        QCOMPARE(onShow.size(), (QSizeF(picture->ClientWidth() - 1, picture->ClientHeight() - 1) *
                                 picture->Canvas().devicePixelRatio()).toSize());
        QImage got = ClipboardSeenByXclip();
        QCOMPARE(got.size(), onShow.size());
        QVERIFY(got == onShow.copy()); // compared without the ratio

        frame.Egeszlapmasolasa1->trigger();
        got = ClipboardSeenByXclip();
        QCOMPARE(got.size(), QSize(900, 700));
        QVERIFY(got == picture->Image1.Bitmap.convertToFormat(QImage::Format_RGB32));
    }
};

QTEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
