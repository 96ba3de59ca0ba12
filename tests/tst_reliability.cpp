// The viewer under damaged and changing files, failing writes, many windows
// and a long session of pointer work: it reports, goes on and keeps no memory.
#include "app/adatok.h"
#include "app/core/pagecache.h"
#include "platform/savedialog.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/thumbnail.h"
#include "ui/main/main.h"
#include "ui/picture/jpegtulaj.h"
#include "ui/picture/kep.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <malloc.h>
#include <random>
#include <unistd.h>

using fixtures::Viewer;

namespace {

// The tests compare this text as a whole, so a new wording in the viewer must be taken over here.
// It is expected when the archive cannot be opened; an archive that opens but does not decode
// gives a text beginning "JPEG error #" instead.
const QString kReadMessage = QStringLiteral("Nem tudom megnyitni az adatfile-t!");

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuresMemory = false; // the sanitizer's quarantine keeps freed memory on purpose
#else
constexpr bool kMeasuresMemory = true;
#endif

// Resident memory in KiB, after handing free heap back to the system; 0 when
// /proc does not tell, which the memory checks refuse rather than compare.
long ResidentKiB()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The line looks like "VmRSS:   12345 kB": mid(6) drops the label, trimmed() the blanks around
    // the rest, and the first word, 12345, is the value in KiB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Qt delivers a tree's mouse events to its viewport, and visualItemRect() answers in the
// viewport's coordinates, so points from RowPoint() fit this widget and not the tree itself.
QWidget* TreeViewport()
{
    return LibraryForm->TreeView1->viewport();
}

// Entries count from 1 and DataBase from 0, hence the minus one. The tree is scrolled to the row
// before the point is measured, so a point holds until the next scroll: take it right before use,
// as another RowPoint() may move the rows.
QPoint RowPoint(int entry, int x = 30)
{
    QTreeWidgetItem* node = DataBase[size_t(entry - 1)].Node;
    LibraryForm->TreeView1->scrollToItem(node);
    return QPoint(x, LibraryForm->TreeView1->visualItemRect(node).center().y());
}

// A move to where the pointer already stands would change nothing. The first move goes one pixel
// aside, so that the second is a change of place even when the same point is hovered twice.
void Hover(QPoint at)
{
    QTest::mouseMove(TreeViewport(), at + QPoint(1, 0));
    QTest::mouseMove(TreeViewport(), at);
}

// A small tmpfs of its own, for a disk that fills up; unmounted when the guard goes.
class SmallDisk {
public:
    // The path must be an existing folder. Mounting is tried as root only: for other users the
    // check of geteuid() comes first and mount is not run. When either step fails, mounted() stays
    // false and the destructor has nothing to undo.
    explicit SmallDisk(const QString& path) : path_(path)
    {
        mounted_ = ::geteuid() == 0 &&
                   QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", path_}) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            QProcess::execute("umount", {path_});
    }
    bool mounted() const { return mounted_; }

private:
    QString path_;
    bool mounted_ = false;
};

// While an object of this type lives, the save dialog is answered with the given name and other
// modal dialogs by a function that does nothing. The destructor sets empty answerers, so that a
// later test does not inherit these.
struct ExportTo {
    explicit ExportTo(const QString& name)
    {
        // The name is captured by value, because the answerer is called after the constructor,
        // when the reference passed in may be gone.
        SetSaveDialogAnswerer([name](const TSaveDialog&) { return std::optional<QString>(name); });
        SetModalAnswerer([](QDialog&) {});
    }
    ~ExportTo()
    {
        SetSaveDialogAnswerer({});
        SetModalAnswerer({});
    }
};

} // namespace

// QTest runs each private slot as a test, and once for each row where a slot of the same name
// ending in _data exists. Each test builds a viewer and files of its own, so none depends on what
// an earlier one left open.
class TestReliability : public QObject {
    Q_OBJECT
private slots:
    void filesChangingUnderTheViewer_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("readMessage"); // else the decoder's error
        QTest::newRow("removed") << "removed" << true;
        QTest::newRow("a folder in its place") << "folder" << true;
        QTest::newRow("replaced by a shorter one") << "shorter" << false;
        QTest::newRow("replaced by random bytes") << "random" << false;
    }
    void filesChangingUnderTheViewer()
    {
        QFETCH(QString, change);
        QFETCH(bool, readMessage);
        Viewer viewer({{QStringLiteral("Egy"), 1, 0}, {QStringLiteral("Kettő"), 2, 0}},
                      {fixtures::PatternJpeg(40, 30), fixtures::PatternJpeg(50, 20)});
        const QString archive = viewer.dir() + "/Kandrelo.DAT";
        const QByteArray good = fixtures::ReadFile(archive);
        QVERIFY(QFile::remove(archive));
        // "removed" matches no branch and leaves the gap. "shorter" keeps the first 200 bytes.
        // "random" keeps the old size with every byte 0x5A, so that the contents alone are wrong
        // and a check of the size would not notice.
        if (change == "folder")
            QVERIFY(QDir().mkdir(archive));
        else if (change == "shorter")
            fixtures::WriteFile(archive, good.left(200));
        else if (change == "random")
            fixtures::WriteFile(archive, QByteArray(good.size(), '\x5A'));

        fixtures::MessageRecorder messages;
        Hover(RowPoint(2));     // between hovers
        // The count is kept so that the click below must add a message of its own: a failure
        // reported on hover does not silence the same failure on load.
        const int afterHover = messages.count();
        QVERIFY(afterHover >= 1);
        QCOMPARE(ThumbnailForm->ShownPage(), 0);
        QTest::mouseClick(TreeViewport(), Qt::LeftButton, {}, RowPoint(2)); // between loads
        QVERIFY(messages.count() > afterHover);
        for (const QString& text : messages.texts())
            QVERIFY2(readMessage ? text == kReadMessage : text.startsWith(QStringLiteral("JPEG error #")),
                     qPrintable(text));
        // The failed load leaves the window empty, not with a picture that could pass for page 2.
        QVERIFY(viewer.frame().FrontPictureForm()->Image1.Bitmap.isNull());
        QVERIFY(viewer.frame().isVisible());

        // Put back, the atlas works again.
        QDir(archive).removeRecursively();
        // Of these two removals one does the work: the first clears the folder row, the second the
        // rows with a file. In the "removed" row neither finds anything, so their results are not
        // checked.
        QFile::remove(archive);
        fixtures::WriteFile(archive, good);
        messages.clear();
        QTest::mouseClick(TreeViewport(), Qt::LeftButton, {}, RowPoint(2));
        // 50 by 20 is the size of the second picture only, so this tells that page 2 was loaded
        // and not the 40 by 30 of page 1.
        QCOMPARE(viewer.frame().FrontPictureForm()->Image1.Bitmap.size(), QSize(50, 20));
        QCOMPARE(messages.count(), 0);
    }

    void exportOnAFullDiskKeepsTheOldFile()
    {
        QTemporaryDir dir;
        // Declared after dir, the mount is destroyed before it: the disk is unmounted first and
        // the folder under it removed afterwards. The old file is written after the mount, so that
        // it lies on the small disk.
        SmallDisk disk(dir.path());
        if (!disk.mounted())
            QSKIP("no small file system can be mounted here");
        fixtures::WriteFile(dir.filePath("regi.jpg"), "old contents");
        Viewer viewer({{QStringLiteral("Egy"), 1, 0}}, {fixtures::PatternJpeg(20, 20)});
        TPictureForm* picture = viewer.frame().FrontPictureForm();
        picture->Image1.Bitmap = fixtures::PatternImage(1200, 900); // far more than 64 KiB as JPEG
        TJpegSetForm options;
        ExportTo target(dir.filePath("regi.jpg"));
        fixtures::MessageRecorder messages;
        viewer.frame().Nyomtatas->click();
        QCOMPARE(messages.count(), 1);
        QVERIFY(messages.texts().first().contains(dir.filePath("regi.jpg")));
        QCOMPARE(fixtures::ReadFile(dir.filePath("regi.jpg")), QByteArray("old contents"));
        // Hidden files are listed too, so a half-written temporary file left beside the old one
        // would fail the test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"regi.jpg"});
    }

    // The disk has room here and the encoder is what fails. JPEG keeps the width in 16 bits, at
    // most 65535, so 70000 does not fit; a height of one row keeps the picture small in memory.
    void encoderFailureKeepsTheOldFile()
    {
        QTemporaryDir dir;
        fixtures::WriteFile(dir.filePath("regi.jpg"), "old contents");
        Viewer viewer({{QStringLiteral("Egy"), 1, 0}}, {fixtures::PatternJpeg(20, 20)});
        TPictureForm* picture = viewer.frame().FrontPictureForm();
        // Wider than any JPEG can be: libjpeg refuses it.
        picture->Image1.Bitmap = QImage(70000, 1, QImage::Format_RGB32);
        // A QImage made from a size has undefined pixels until it is filled.
        picture->Image1.Bitmap.fill(Qt::white);
        TJpegSetForm options;
        ExportTo target(dir.filePath("regi.jpg"));
        fixtures::MessageRecorder messages;
        viewer.frame().Nyomtatas->click();
        QCOMPARE(messages.count(), 1);
        QVERIFY(messages.texts().first().startsWith(QStringLiteral("JPEG error #")));
        QCOMPARE(fixtures::ReadFile(dir.filePath("regi.jpg")), QByteArray("old contents"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"regi.jpg"});
    }

    void manyWindowsComeAndGoWithoutKeepingMemory()
    {
        Viewer viewer({{QStringLiteral("Egy"), 1, 0}, {QStringLiteral("Kettő"), 2, 0}},
                      {fixtures::PatternJpeg(120, 90), fixtures::PatternJpeg(90, 120)}, QSize(640, 480));
        TMainForm& frame = viewer.frame();
        // One round opens count windows by Shift and click, arranges them, loads a page into one
        // and closes every picture window. The frame must end with the two children that are not
        // picture windows, so each round starts from the same state.
        auto openAndClose = [&](int count) {
            // Clicks move along the row, so that no two make a double click.
            const int before = frame.MDIChildCount();
            // The row alternates between entries 1 and 2, and x runs from 20 to 92 in steps of 8.
            // For i = 13 that is entry 2 at x = 44.
            for (int i = 0; i < count; ++i)
                QTest::mouseClick(TreeViewport(), Qt::LeftButton, Qt::ShiftModifier,
                                  RowPoint(1 + i % 2, 20 + i % 10 * 8));
            QCOMPARE(frame.MDIChildCount(), before + count);
            frame.Ablakokelrendezse1Click();
            LibraryForm->PicLoad(2); // into the window used last
            // The windows are collected before the first is closed, because closing changes the
            // frame's list of children while it would be walked by index.
            std::vector<TPictureForm*> pictures;
            for (int i = 0; i < frame.MDIChildCount(); ++i)
                if (auto* picture = qobject_cast<TPictureForm*>(frame.MDIChildren(i)))
                    pictures.push_back(picture);
            for (TPictureForm* picture : pictures)
                picture->SubWindow()->close();
            QTRY_COMPARE(frame.MDIChildCount(), 2);
        };
        // The first round fills what Qt keeps at its peak (pixmap cache, heap arenas).
        openAndClose(300);
        // A failed QCOMPARE inside the lambda returns from the lambda only. Without this check the
        // test would go on and measure a round that broke off.
        if (QTest::currentTestFailed())
            return;
        const long before = ResidentKiB();
        openAndClose(300);
        if (QTest::currentTestFailed())
            return;
        const long after = ResidentKiB();
        qDebug("resident memory before %ld KiB, after 300 windows %ld KiB", before, after);
        if (kMeasuresMemory) {
            QVERIFY2(before > 0 && after > 0, "no resident memory in /proc/self/status");
            // The limit is 10240 KiB for 300 windows, about 34 KiB each. A 120 by 90 bitmap at
            // four bytes a pixel is some 42 KiB, so keeping one for each closed window would add
            // over 12000 KiB and fail.
            QVERIFY2(after - before < 10 * 1024, qPrintable(QString::number(after - before)));
        }
    }

    // The demo atlas is made by a tool found through KANDRELO_TOOLS_DIR, which must be set. The
    // shared state has to be initialised in the atlas folder before the frame is made.
    void longSessionOverTheDemoAtlas()
    {
        QTemporaryDir temp;
        const QString tools = qEnvironmentVariable("KANDRELO_TOOLS_DIR");
        const QString atlasDir = temp.filePath("atlas");
        QCOMPARE(QProcess::execute(tools + "/kandrelo-demo", {temp.filePath("src"), atlasDir}), 0);
        fixtures::WorkingDirectory cwd(atlasDir);
        QVERIFY(InitializeSharedState());
        TMainForm frame;
        frame.resize(1100, 800);
        frame.show();
        QTRY_VERIFY(!frame.FirstActivation);
        // Rows under a closed heading have no rectangle on screen, so RowPoint() needs the whole
        // tree open.
        LibraryForm->TreeView1->expandAll();

        // The largest page is loaded once; the session's clicks keep to the others (page
        // turning may reach it, and the page cache then keeps it).
        int largest = 1;
        for (int p = 1; p <= PageCount; ++p)
            if (PageSize[size_t(p - 1)] > PageSize[size_t(largest - 1)])
                largest = p;
        std::vector<int> entries;
        std::vector<int> clickable;
        for (int i = 1; i <= DataBaseCount; ++i) {
            entries.push_back(i);
            if (DataBase[size_t(i - 1)].Page != 0 && DataBase[size_t(i - 1)].Page != largest)
                clickable.push_back(i);
        }
        LibraryForm->PicLoad(largest);
        QCOMPARE(frame.FrontPictureForm()->Image1.Bitmap.width() >= 6000, true);

        fixtures::MessageRecorder messages;
        // The fixed seed makes a failing session repeatable. An added or removed call of random()
        // changes all the steps after it.
        std::mt19937 random(7);
        auto pick = [&](const std::vector<int>& from) { return from[random() % from.size()]; };
        auto picture = [&] { return frame.FrontPictureForm(); };
        auto step = [&](int round) {
            // Of 23 values, 10 hover, 2 click, 3 drag, 2 move the magnifier, 2 change the view, 3
            // turn pages and 1 closes. Without a picture window the values 12 to 16 fall through
            // to the view commands, and 19 to 21 to the closing branch.
            const int what = int(random() % 23);
            if (what < 10) { // hover
                Hover(RowPoint(pick(entries), 20 + int(random() % 60)));
            } else if (what < 12) { // click, now and then into a new window
                const bool shift = random() % 4 == 0 && frame.MDIChildCount() < 8;
                QTest::mouseClick(TreeViewport(), Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier,
                                  RowPoint(pick(clickable)));
            } else if (what < 15 && picture()) { // pan or zoom drag
                TPictureForm* p = picture();
                frame.MdiArea()->setActiveSubWindow(p->SubWindow());
                const Qt::MouseButton button = random() % 2 ? Qt::LeftButton : Qt::RightButton;
                const QPoint start(5 + int(random() % 200), 5 + int(random() % 200));
                QTest::mousePress(p, button, {}, start);
                // The offset grows with m: up to 20 pixels either way on the first move and up to
                // 60 on the third.
                for (int m = 1; m <= 3; ++m)
                    QTest::mouseMove(p, start + QPoint(int(random() % 41) - 20, int(random() % 41) - 20) * m);
                QTest::mouseRelease(p, button, {}, start);
            } else if (what < 17 && picture()) { // the magnifier
                frame.MdiArea()->setActiveSubWindow(picture()->SubWindow());
                QTest::mouseMove(picture(), QPoint(int(random() % 300), int(random() % 300)));
            } else if (what < 19) { // view commands
                QAction* modes[] = {frame.Szabad1, frame.N1001, frame.Teljeskp1};
                modes[random() % 3]->trigger();
                frame.TrackBar1->setValue(int(random() % 11));
                frame.TrackBar2->setValue(int(random() % 3));
            } else if (what < 22 && picture()) { // turn pages with the keys
                TPictureForm* p = picture();
                frame.MdiArea()->setActiveSubWindow(p->SubWindow());
                const Qt::Key keys[] = {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Home};
                QTest::keyClick(p, keys[random() % 4]);
            } else if (frame.MDIChildCount() > 3) { // close the window used last
                // With more than three children at least two are picture windows, so the session
                // keeps one to work on.
                picture()->SubWindow()->close();
                QCoreApplication::processEvents();
            }
            Q_UNUSED(round);
        };

        QElapsedTimer clock;
        clock.start();
        for (int round = 0; round < 1500; ++round)
            step(round);
        qDebug("1500 steps in %lld ms", clock.elapsed());
        // The same page is loaded before both measurements, so that the front window holds a
        // picture of the same size each time and the difference is not that of two pages.
        LibraryForm->PicLoad(DataBase[size_t(clickable.front() - 1)].Page);
        const long middle = ResidentKiB();
        for (int round = 0; round < 1500; ++round)
            step(round);
        LibraryForm->PicLoad(DataBase[size_t(clickable.front() - 1)].Page);
        const long end = ResidentKiB();
        qDebug("resident memory after 1500 steps %ld KiB, after 3000 steps %ld KiB", middle, end);
        QCOMPARE(messages.count(), 0);
        // Pages kept for later may grow to the page cache's budget, and no further.
        const long allowed = long(RecentPages().Budget() / 1024) + 10 * 1024;
        if (kMeasuresMemory) {
            QVERIFY2(middle > 0 && end > 0, "no resident memory in /proc/self/status");
            QVERIFY2(end - middle < allowed, qPrintable(QString::number(end - middle)));
        }
        frame.hide();
    }
};

QTEST_MAIN(TestReliability)
#include "tst_reliability.moc"
