// The reader's memory on the running viewer: the session written and brought
// back, hostile state files at start, Back and Forward in picture windows,
// bookmarks, and the start-up options --fresh, --page and --entry.
#include "app/adatok.h"
#include "app/commandline.h"
#include "app/core/statefiles.h"
#include "app/preferences.h"
#include "program/startup.h"
#include "platform/application.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/navigation.h"
#include "ui/main/bookmarkdialog.h"
#include "ui/main/bookmarks.h"
#include "ui/main/main.h"
#include "ui/main/session.h"
#include "ui/picture/history.h"
#include "ui/picture/kep.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include <optional>
#include <algorithm>
#include <atomic>
#include <thread>

#include <csignal>

#include <sys/stat.h>

using readerstate::Session;

namespace {

// Each entry is a name, its page and the number of the heading above it, counted from 1, with 0
// for none. Eger has page 0 and so no picture of its own; Vár gives 3 as its heading, the third
// entry, Eger. OpenEntry takes the same numbers from 1, while DataBase is indexed from 0, so entry
// 4 is DataBase[3].
const std::vector<fixtures::Entry> kEntries = {{QStringLiteral("Győr"), 1, 0},
                                               {QStringLiteral("Pécs"), 2, 0},
                                               {QStringLiteral("Eger"), 0, 0},
                                               {QStringLiteral("Vár"), 3, 3}};

// The pictures of pages 1, 2 and 3 in that order. They differ in size and, for the last two, in a
// colour given outright. The count matters to the tests: page 3 is the last that exists, and page
// 4 serves as the page past the end.
std::vector<QByteArray> Pages()
{
    return {fixtures::PatternJpeg(800, 600), fixtures::PatternJpeg(640, 480, qRgb(200, 40, 40)),
            fixtures::PatternJpeg(900, 700, qRgb(40, 200, 40))};
}

// One atlas and one set of XDG folders, shared by the viewers a test starts in turn.
class WindowRect {
public:
    // The atlas is written before a viewer can look for it. The XDG folders lie inside the same
    // temporary folder, so what one viewer writes there is found by the next one started from this
    // object, and it all goes when the object does.
    WindowRect()
    {
        fixtures::WriteAtlas(dir_.path(), kEntries, Pages());
        xdg_ = std::make_unique<fixtures::XdgFolders>(dir_.path() + QStringLiteral("/xdg"));
        cwd_ = std::make_unique<fixtures::WorkingDirectory>(dir_.path());
    }

    // Starts the viewer as the program does, shown and first activated.
    std::unique_ptr<TProgram> Start(const StartOptions& options = {})
    {
        // Done again for each start, since a test may call Start several times in one process.
        SetUpUserInterface();
        // The result is null when the program does not start; the caller has to check it before
        // using MainForm.
        std::unique_ptr<TProgram> program = StartProgram(QString(), options);
        if (!program)
            return nullptr;
        TMainForm& frame = *program->MainForm;
        frame.resize(1024, 768);
        frame.show();
        // FirstActivation is cleared from the event loop, so the loop has to run here until it is.
        // The size set above is only a beginning: restoresWhatWasLeft leaves a frame of 700 by 500
        // and expects to find that one after Start, not 1024 by 768. Giving up after the wait's
        // time limit returns null and destroys the program.
        if (!QTest::qWaitFor([&frame] { return !frame.FirstActivation; }))
            return nullptr;
        return program;
    }

    QString dir() const { return dir_.path(); }

private:
    // Declared first so that it is destroyed last: the working directory and the XDG folders,
    // which both lie in it, are put away before the folder itself is removed.
    QTemporaryDir dir_;
    std::unique_ptr<fixtures::XdgFolders> xdg_;
    std::unique_ptr<fixtures::WorkingDirectory> cwd_;
};

// Gives the front picture window as a reference, so there is no null to hand back, and QVERIFY
// cannot be used in a function that returns a value. A missing window therefore ends the whole
// test program through qFatal.
TPictureForm& Front(TMainForm& frame)
{
    TPictureForm* front = frame.FrontPictureForm();
    if (!front)
        qFatal("no picture window");
    return *front;
}

// The windows as kind and page, bottom first.
QStringList Windows(const Session& state)
{
    // Gives one string for each window, so two equal lists also mean equally many windows. A
    // viewer with one picture on page 2 can give contents, quickview, picture:2. Other kinds stand
    // under their own name, without a page.
    QStringList windows;
    for (const readerstate::Window& window : state.windows)
        windows << (window.kind == readerstate::kPicture ? QStringLiteral("picture:%1").arg(window.view.page) : window.kind);
    return windows;
}

// The offscreen platform's warning on every window says nothing about the viewer.
QtMessageHandler PreviousHandler = nullptr;
// Drops the one warning and passes the rest on to the handler that was there before.
// PreviousHandler is null until initTestCase has stored it, and a message arriving by then is
// dropped instead of calling through null.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!message.contains(QLatin1String("propagateSizeHints")) && PreviousHandler)
        PreviousHandler(type, context, message);
}

// The viewer as a program of its own; empty when it is not built here.
QString ViewerProgram()
{
    // The tools folder comes from the environment or, failing that, is taken as a sibling of the
    // folder the test program runs from. The viewer is looked for one level above the tools
    // folder.
    QString tools = qEnvironmentVariable("KANDRELO_TOOLS_DIR");
    if (tools.isEmpty())
        tools = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools");
    const QString program = tools + QStringLiteral("/../kandrelo");
    // The thread sanitizer's build makes only the test programs it runs.
    return QFileInfo::exists(program) ? program : QString();
}

// Whether process pid has a handler of its own for SIGTERM now.
bool CatchesTermination(qint64 pid)
{
    // The kernel lists the caught signals in the SigCgt line as a hexadecimal mask, where signal n
    // is bit n - 1. SIGTERM is 15, so bit 14 is tested: a mask of 0000000000004000 shifted right
    // by 14 leaves 1, which is true. A process that has gone has no status file and gives false,
    // as does a line that is not a number.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Finds an action by its object name at any depth below the frame, so the tests trigger the same
// action a menu would. An unknown name ends the test program at once, naming the action.
QAction& ActionNamed(TMainForm& frame, const QString& name)
{
    auto* action = frame.findChild<QAction*>(name);
    if (!action)
        qFatal("no action %s", qPrintable(name));
    return *action;
}

} // namespace

// Qt Test runs the private slots in the order they stand here; a slot ending in _data fills the
// rows for the slot it is named after. A failing QVERIFY or QCOMPARE returns from its function,
// and the local objects then end the viewer and remove its folders. So each test makes its own
// WindowRect and leans on nothing an earlier one left on disk.
class TestSession : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. The handler that was installed until now is kept, because
    // QuietHandler hands the other messages on to it.
    void initTestCase() { PreviousHandler = qInstallMessageHandler(QuietHandler); }

    // Leaves a viewer in a state where as much as possible differs from a plain start, starts a
    // second one from the written session and compares the two states. The last step uses the
    // restored history, to show that it works and is not just equal data.
    void restoresWhatWasLeft()
    {
        WindowRect place;
        Session left;
        {
            // The block ends the first viewer before the second starts: both are reached through
            // the same globals, such as LibraryForm and DataBase.
            auto program = place.Start();
            QVERIFY(program);
            TMainForm& frame = *program->MainForm;
            QCOMPARE(Front(frame).Image1.Page, 1);
            // A frame the screen holds comes back where it was.
            frame.setGeometry(frame.screen()->availableGeometry().topLeft().x() + 40,
                              frame.screen()->availableGeometry().topLeft().y() + 50, 700, 500);
            OpenEntry(*LibraryForm, 2, true); // Pécs in a new window
            // The arranging on the next line works from the area's size, so this waits until the
            // viewport fills the whole height of the area after the change of the frame.
            QTRY_COMPARE(frame.MdiArea()->viewport()->height(), frame.MdiArea()->height());
            frame.Ablakokelrendezse1Click(); // the windows arranged in the frame's new size
            // This view, page 2 at 150 percent, is the one the front window leaves when the next
            // entry loads into it. It becomes the step back that the end of the test returns to.
            ApplyView(Front(frame), {2, 1, 150, 40, 30});
            OpenEntry(*LibraryForm, 4, false); // Vár: page 3 in the same window
            ApplyView(Front(frame), {3, 2, 100, 120, 90});
            // Loads page 1 into the same window, after which the way back is page 2, then page 3.
            // The GoBack that follows returns to page 3 and turns page 1 into the one view ahead,
            // so the session holds history in both directions.
            OpenEntry(*LibraryForm, 1, false);
            QVERIFY(GoBack(Front(frame))); // page 3 again, with page 1 ahead
            DataBase[2].Node->setExpanded(true);
            ShowInTree(*LibraryForm, 4);
            // A contents window of one line scrolls.
            LibraryForm->SubWindow()->resize(LibraryForm->SubWindow()->width(), 90);
            // A scroll bar keeps its value within its range. In a taller window the whole tree
            // would fit, the value would stay 0, and the check of treeScroll below would fail.
            LibraryForm->TreeView1->verticalScrollBar()->setValue(1);
            frame.TrackBar1->setValue(4);
            frame.TrackBar2->setValue(2);
            // Two picture windows are open now, on pages 1 and 3. The one on page 1 is minimised
            // first and the other made active afterwards, so that whatever minimising does to the
            // active window has no part in the result.
            for (TPictureForm* picture : frame.ChildrenOf<TPictureForm>())
                if (picture->Image1.Page == 1)
                    picture->SubWindow()->showMinimized();
            for (TPictureForm* picture : frame.ChildrenOf<TPictureForm>())
                if (picture->Image1.Page == 3)
                    frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
            // Collected just before the write and with nothing done in between, so this copy and
            // the file describe the same state.
            left = session::Collect(frame);
            session::WriteNow();
        }
        // These checks are on the first viewer's own state. If the scrolling, the view ahead or
        // the minimised window had not come about, the comparison with the second viewer would
        // still pass but prove nothing about them.
        QCOMPARE(left.treeScroll, 1);
        const auto third = std::find_if(left.windows.begin(), left.windows.end(), [](const auto& w) { return w.view.page == 3; });
        QVERIFY(third != left.windows.end());
        QCOMPARE(third->history.ForwardViews().size(), size_t(1));
        QCOMPARE(std::count_if(left.windows.begin(), left.windows.end(), [](const auto& w) { return w.minimised; }), 1);
        QCOMPARE(Windows(left).count(QStringLiteral("picture:3")), 1);
        QVERIFY(QFileInfo(StateFiles().SessionPath()).isFile());

        auto program = place.Start();
        QVERIFY(program);
        TMainForm& frame = *program->MainForm;
        const Session back = session::Collect(frame);
        // Compared first because the loops below index both lists by the length of the left one:
        // equal lists here mean that back has a window for each index. The order counts too, as it
        // is the stacking order.
        QCOMPARE(Windows(back), Windows(left));
        for (size_t i = 0; i < left.windows.size(); ++i) {
            QCOMPARE(back.windows[i].view, left.windows[i].view);
            QCOMPARE(back.windows[i].geometry, left.windows[i].geometry);
            QCOMPARE(back.windows[i].history.BackViews(), left.windows[i].history.BackViews());
        }
        QCOMPARE(back.frame, left.frame);
        QCOMPARE(back.frameMaximised, left.frameMaximised);
        QCOMPARE(back.active, left.active);
        QCOMPARE(back.expanded, left.expanded);
        QCOMPARE(back.currentEntry, 4);
        QCOMPARE(back.trackBar2, 2);
        // Slider position 2 goes with a TrackerScale of 3. Restoring has to carry the slider's
        // effect along, not merely put its handle in place.
        QCOMPARE(TrackerScale, 3);
        for (size_t i = 0; i < left.windows.size(); ++i) {
            QCOMPARE(back.windows[i].history.ForwardViews(), left.windows[i].history.ForwardViews());
            QCOMPARE(back.windows[i].minimised, left.windows[i].minimised);
            QCOMPARE(back.windows[i].maximised, left.windows[i].maximised);
        }
        QCOMPARE(back.treeScroll, left.treeScroll);
        QCOMPARE(back.trackBar1, left.trackBar1);
        // Compares the two sessions whole. The comparisons above come first because they name the
        // part that differs, where this one can only say that something does.
        QVERIFY(back == left);
        // The restored history goes back to the page the window left.
        QVERIFY(GoBack(Front(frame)));
        // Page 2 at 150 percent is the view set before Vár was loaded into the window, so the step
        // back brings the zoom along with the page.
        QCOMPARE(Front(frame).Image1.Page, 2);
        QCOMPARE(Front(frame).ZoomPercent, 150);
    }

    void badStateFileStartsAsAlways_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("damaged") << "damaged";
        QTest::newRow("random bytes") << "random";
        QTest::newRow("newer format") << "newer";
        QTest::newRow("another atlas") << "atlas";
        QTest::newRow("page past the end") << "page";
        QTest::newRow("folder") << "folder";
        QTest::newRow("named pipe") << "pipe";
        QTest::newRow("100 MB") << "huge";
    }

    // Writes a good session, puts something else in its place and starts again. The start has to
    // succeed with one line on standard error, no message box and a single picture window on page
    // 1.
    void badStateFileStartsAsAlways()
    {
        QFETCH(QString, what);
        WindowRect place;
        QString path;
        QByteArray good;
        {
            auto program = place.Start();
            QVERIFY(program);
            // Gives the good file a second picture window, on page 2. The row with the page past
            // the end needs it, as it changes that number in the file.
            OpenEntry(*LibraryForm, 2, true);
            path = StateFiles().SessionPath();
            session::WriteNow();
            good = fixtures::ReadFile(path);
        }
        QVERIFY(!good.isEmpty());
        // The name has to be free, since a folder or a pipe cannot be made where a file stands.
        // Each row then builds its own replacement: damaged loses its last ten bytes, newer claims
        // format 9, atlas carries a key with an x before it, and page turns page 2 into page 4 of
        // an atlas of three. Opening a pipe that has no writer for reading would normally block,
        // so that row would hang a start that simply opened the path.
        QFile::remove(path);
        if (what == QLatin1String("damaged"))
            fixtures::WriteFile(path, good.left(good.size() - 10));
        else if (what == QLatin1String("random"))
            fixtures::WriteFile(path, QByteArray("\x01\xff\x7b\x22garbage", 11));
        else if (what == QLatin1String("newer"))
            fixtures::WriteFile(path, QByteArray(good).replace("\"format\":1", "\"format\":9"));
        else if (what == QLatin1String("atlas"))
            fixtures::WriteFile(path, QByteArray(good).replace("\"atlas\":\"", "\"atlas\":\"x"));
        else if (what == QLatin1String("page"))
            fixtures::WriteFile(path, QByteArray(good).replace("\"page\":2", "\"page\":4"));
        else if (what == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (what == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (what == QLatin1String("huge")) {
            // Resizing gives the file its length, 100 times 2 to the 20th or 104857600 bytes,
            // without the test having to write them.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(qint64(100) << 20));
        }

        // Keeps the bytes for comparing with the file put aside. The folder and the pipe are not
        // regular files and cannot be read this way, and the huge file is not worth reading; for
        // these bad stays empty and the comparison is skipped.
        const QByteArray bad = QFileInfo(path).isFile() && what != QLatin1String("huge") ? fixtures::ReadFile(path) : QByteArray();
        // The recorder and the capture have to exist before Start, because the line is written
        // while the viewer starts.
        fixtures::MessageRecorder messages;
        fixtures::StderrCapture capture;
        auto program = place.Start();
        QVERIFY(program);
        TMainForm& frame = *program->MainForm;
        const QStringList lines = capture.lines(QStringLiteral("Kandrelo:"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(path), qPrintable(lines[0]));
        QCOMPARE(messages.count(), 0);
        // For most rows this is the plain start. In the page row the session itself is read: its
        // window on page 1 stays and the one asking for page 4 is left out, which again makes one
        // window on page 1.
        QCOMPARE(frame.ChildrenOf<TPictureForm>().size(), size_t(1));
        QCOMPARE(Front(frame).Image1.Page, 1);

        // What could not be read is kept aside, named in the line, and never written over.
        const QStringList aside = QDir(statefiles::Folder()).entryList({QStringLiteral("*.session.json.unread-*")},
                                                                       QDir::AllEntries | QDir::System);
        if (what == QLatin1String("page")) {
            QVERIFY(aside.isEmpty()); // read, with the window of the page gone left out
            return;
        }
        // The listing asks for QDir::System besides the ordinary entries because Qt leaves pipes
        // out without it, and the pipe row would then find nothing here.
        QCOMPARE(aside.size(), 1);
        QVERIFY2(lines[0].contains(aside[0]), qPrintable(lines[0]));
        if (!bad.isEmpty())
            QCOMPARE(fixtures::ReadFile(statefiles::Folder() + QLatin1Char('/') + aside[0]), bad);
        // With the unreadable thing moved away the name is free again, so a regular file can be
        // written there. The second listing shows that this write neither touched what was put
        // aside nor added another.
        session::WriteNow();
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(QDir(statefiles::Folder()).entryList({QStringLiteral("*.session.json.unread-*")}, QDir::AllEntries | QDir::System),
                 aside);
    }

    // The preferences file is read as a state file is: anything but a small
    // regular file holding a JSON object gives the defaults and one line.
    void badPreferencesFileGivesTheDefaults_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("good") << "good";
        QTest::newRow("damaged") << "damaged";
        QTest::newRow("not an object") << "array";
        QTest::newRow("folder") << "folder";
        QTest::newRow("named pipe") << "pipe";
        QTest::newRow("link to nothing") << "dangling";
        QTest::newRow("over 64 KiB") << "huge";
    }
    // Puts one kind of file in place, reads a number through it and then sets that number. Int is
    // asked with 7 as its default, so 42 means the file was read and 7 means it was refused.
    void badPreferencesFileGivesTheDefaults()
    {
        QFETCH(QString, what);
        QTemporaryDir dir;
        fixtures::XdgFolders xdg(dir.path());
        // Asked for after the XDG folders are set up, so that the file lies in the temporary
        // folder.
        const QString path = preferences::Folder() + QStringLiteral("/preferences.json");
        QVERIFY(QDir().mkpath(preferences::Folder()));
        // The good row is the control that shows 42 can be read at all. The huge row is valid JSON
        // with the same 42, and its 70000 bytes of padding take it over 65536; so its size alone
        // can be the reason for refusing it.
        if (what == QLatin1String("good"))
            fixtures::WriteFile(path, R"({"answer": 42})");
        else if (what == QLatin1String("damaged"))
            fixtures::WriteFile(path, R"({"answer": 4)");
        else if (what == QLatin1String("array"))
            fixtures::WriteFile(path, "[42]");
        else if (what == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (what == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (what == QLatin1String("dangling"))
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nothing")), path));
        else if (what == QLatin1String("huge"))
            fixtures::WriteFile(path, R"({"answer": 42, "pad": ")" + QByteArray(70000, 'x') + R"("})");
        // Forgets what was read before, so the next question goes to the file. The reading happens
        // at the first Int and not here, which is why the capture may begin after this line and
        // still catch the message.
        preferences::Reload();
        fixtures::StderrCapture capture;
        const bool good = what == QLatin1String("good");
        QCOMPARE(preferences::Int(QStringLiteral("answer"), 7), good ? 42 : 7);
        const QStringList lines = capture.lines(QStringLiteral("Kandrelo:"));
        QCOMPARE(lines.size(), good ? 0 : 1);
        if (!good)
            QVERIFY2(lines[0].contains(path) && lines[0].endsWith(QLatin1String("defaults used")), qPrintable(lines[0]));
        // A setting made afterwards replaces what stands there when it can,
        // whole, and says once where it cannot.
        preferences::Set(QStringLiteral("answer"), 43);
        // A folder is the one thing in these rows that a new file cannot replace. For the others
        // the preferences are read again first, so that 43 has to come from the file and not from
        // memory.
        if (what != QLatin1String("folder")) {
            preferences::Reload();
            QCOMPARE(preferences::Int(QStringLiteral("answer"), 7), 43);
        }
        // Leaves nothing of this test's settings in memory for the tests that follow, whose
        // folders are different ones.
        preferences::Reload();
    }

    void unwritableStateFolder()
    {
        WindowRect place;
        // A file where the folder should be: no one, not even root, can write there.
        fixtures::WriteFile(statefiles::Folder(), "not a folder");
        fixtures::StderrCapture capture;
        auto program = place.Start();
        QVERIFY(program);
        // Another page before each write gives each of them something new to keep. Both writes
        // fail, yet a single line is expected in all: the trouble is told once, not at each
        // attempt.
        OpenEntry(*LibraryForm, 2, false);
        session::WriteNow();
        OpenEntry(*LibraryForm, 4, false);
        session::WriteNow();
        const QStringList lines = capture.lines(QStringLiteral("Kandrelo:"));
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains(statefiles::Folder()));
        // The viewer goes on working without its state folder: Vár, page 3, was loaded after the
        // first failed write.
        QCOMPARE(Front(*program->MainForm).Image1.Page, 3);
    }

    // Two threads write two different sessions to one path while a third keeps reading it. Each
    // read has to give one of the two texts whole; a missing, cut or mixed file would match
    // neither.
    void twoViewersWritingAtOnceLeaveOneWholeFile()
    {
        WindowRect place;
        const auto program = place.Start();
        QVERIFY(program);
        const QString path = StateFiles().SessionPath();
        Session one = session::Collect(*program->MainForm);
        Session other = one;
        // The two sessions differ in a value and in the number of windows, so their texts differ
        // in length as well as in content, and a mixture of the two can be told from both.
        other.trackBar1 = 9;
        other.windows.resize(1);
        const QByteArray bytes[2] = {readerstate::WriteSession(one, LoadedAtlasKey),
                                     readerstate::WriteSession(other, LoadedAtlasKey)};
        // The file has to exist before the reader begins, or a read ahead of the first write would
        // count as a broken one.
        statefiles::WriteFile(path, bytes[0]);
        std::atomic<bool> done{false};
        auto writer = [&](int which) {
            for (int i = 0; i < 200; ++i)
                statefiles::WriteFile(path, bytes[which]);
        };
        std::thread first(writer, 0);
        std::thread second(writer, 1);
        int reads = 0;
        // The reader thread alone changes whole and reads, and the test looks at them after
        // joining it, so plain variables are enough. The flag done is shared while both sides run
        // and is atomic for that reason. The checks wait for the main thread, since a QVERIFY in
        // the lambda would only leave the lambda.
        bool whole = true;
        std::thread reader([&] {
            while (!done.load()) {
                const QByteArray read = fixtures::ReadFile(path);
                whole = whole && (read == bytes[0] || read == bytes[1]);
                ++reads;
            }
        });
        first.join();
        second.join();
        // Set after both writers have finished, so the reader stays at work through all 400
        // writes.
        done = true;
        reader.join();
        // Without a single read, whole would still be true and the test would pass having seen
        // nothing.
        QVERIFY(reads > 0);
        QVERIFY(whole);
    }

    // A start with fresh shows page 1 although the kept session has page 3. It leaves the file as
    // it is while nothing changes, and replaces it once the reader has done something.
    void freshLeavesTheSessionAlone()
    {
        WindowRect place;
        QByteArray kept;
        {
            auto program = place.Start();
            OpenEntry(*LibraryForm, 4, false);
            session::WriteNow();
            kept = fixtures::ReadFile(StateFiles().SessionPath());
        }
        StartOptions fresh;
        fresh.fresh = true;
        {
            auto program = place.Start(fresh);
            QVERIFY(program);
            QCOMPARE(Front(*program->MainForm).Image1.Page, 1);
            session::WriteNow(); // nothing changed
            // Compares bytes: an unchanged fresh viewer must not write its own plain state over
            // the session it passed by.
            QCOMPARE(fixtures::ReadFile(StateFiles().SessionPath()), kept);
            OpenEntry(*LibraryForm, 2, false);
            session::WriteNow();
            QVERIFY(fixtures::ReadFile(StateFiles().SessionPath()) != kept);
        }
    }

    void backAndForward()
    {
        WindowRect place;
        auto program = place.Start();
        QVERIFY(program);
        TMainForm& frame = *program->MainForm;
        // The reference stays good through the test because the entries below are opened with
        // false, which loads them into this same window.
        TPictureForm& window = Front(frame);
        // A view unlike a plain load of page 1, so that coming back to it shows that the zoom and
        // the position return along with the page.
        ApplyView(window, {1, 1, 50, 50, 60});
        OpenEntry(*LibraryForm, 2, false);
        OpenEntry(*LibraryForm, 4, false);
        QCOMPARE(window.Image1.Page, 3);

        // The window has gone through pages 1, 2 and 3. Two steps back lead over 2 to 1, and one
        // step forward to 2 again, leaving page 3 ahead for the mouse button below.
        ActionNamed(frame, QStringLiteral("Vissza1")).trigger();
        QCOMPARE(window.Image1.Page, 2);
        ActionNamed(frame, QStringLiteral("Vissza1")).trigger();
        QCOMPARE(ViewOf(window), (PageView{1, 1, 50, 50, 60}));
        ActionNamed(frame, QStringLiteral("Elore1")).trigger();
        QCOMPARE(window.Image1.Page, 2);
        // The mouse's buttons go the same ways.
        QTest::mousePress(&window, Qt::ForwardButton, {}, QPoint(10, 10));
        QCOMPARE(window.Image1.Page, 3);
        QTest::mousePress(&window, Qt::BackButton, {}, QPoint(10, 10));
        QCOMPARE(window.Image1.Page, 2);
        // A new load forgets the views ahead.
        OpenEntry(*LibraryForm, 1, false);
        // Before this load the window stood on page 2 with page 3 ahead. Loading page 1 as a new
        // step has to drop that page 3.
        QVERIFY(!HistoryOf(window).CanGoForward());
        QCOMPARE(ActionNamed(frame, QStringLiteral("Vissza1")).shortcut(), QKeySequence(Qt::ALT | Qt::Key_Left));
        QCOMPARE(ActionNamed(frame, QStringLiteral("Elore1")).shortcut(), QKeySequence(Qt::ALT | Qt::Key_Right));
        QCOMPARE(ActionNamed(frame, QStringLiteral("Vissza1")).parent(), frame.Lap1);
    }

    // Adds three bookmarks, edits them in the dialog and looks at them again in a second viewer,
    // where they are also opened, once in the same window and once in a new one.
    void bookmarks()
    {
        WindowRect place;
        {
            auto program = place.Start();
            QVERIFY(program);
            TMainForm& frame = *program->MainForm;
            QVERIFY(bookmarks::List().empty());
            // Set before the first bookmark is added, so that it has a zoom and a position to
            // keep. The second viewer checks for exactly these five values.
            ApplyView(Front(frame), {1, 1, 50, 20, 30});
            ActionNamed(frame, QStringLiteral("KonyvjelzoHozzaadasa1")).trigger();
            OpenEntry(*LibraryForm, 4, false);
            ActionNamed(frame, QStringLiteral("KonyvjelzoHozzaadasa1")).trigger();
            OpenEntry(*LibraryForm, 2, false);
            ActionNamed(frame, QStringLiteral("KonyvjelzoHozzaadasa1")).trigger();
            QCOMPARE(bookmarks::List().size(), size_t(3));
            // The name is the entry's own, taken over without asking. The list now reads Győr,
            // Vár, Pécs.
            QCOMPARE(bookmarks::List()[1].name, QStringLiteral("Vár"));

            // Rename the first, delete the second, move the last up.
            fixtures::WithModal([&] { ActionNamed(frame, QStringLiteral("KonyvjelzokKezelese1")).trigger(); },
                                [](QWidget& modal) {
                                    auto& dialog = static_cast<TBookmarksDialog&>(modal);
                                    // The list goes from Győr, Vár, Pécs to Kezdet, Vár, Pécs, and
                                    // deleting row 1 leaves Kezdet, Pécs. Row 1 is chosen again
                                    // before moving, so the test does not depend on which row is
                                    // current after a deletion. Moving it up gives Pécs, Kezdet.
                                    // The dialog must be closed at the end, or the action that
                                    // opened it would not return.
                                    dialog.List->item(0)->setText(QStringLiteral("Kezdet"));
                                    dialog.List->setCurrentRow(1);
                                    dialog.DeleteButton->click();
                                    dialog.List->setCurrentRow(1);
                                    dialog.UpButton->click();
                                    dialog.CloseButton->click();
                                });
            QCOMPARE(bookmarks::List().size(), size_t(2));
            QCOMPARE(bookmarks::List()[0].name, QStringLiteral("Pécs"));
            QCOMPARE(bookmarks::List()[1].name, QStringLiteral("Kezdet"));
        }
        auto program = place.Start();
        QVERIFY(program);
        TMainForm& frame = *program->MainForm;
        QCOMPARE(bookmarks::List().size(), size_t(2)); // kept across runs
        OpenEntry(*LibraryForm, 4, false);
        // The actions are numbered from 1, so this is the second bookmark, Kezdet, which was made
        // on page 1. bookmarks::Open further down counts from 0, and its 0 is Pécs.
        ActionNamed(frame, QStringLiteral("Konyvjelzo2")).trigger();
        QCOMPARE(ViewOf(Front(frame)), (PageView{1, 1, 50, 20, 30}));
        // Opening a bookmark also moves the tree to its entry. Vár was the entry opened just
        // before.
        QCOMPARE(LibraryForm->TreeView1->currentItem(), DataBase[0].Node);
        // A bookmark opened in a window is a step like any other load, so the way back leads to
        // Vár on page 3.
        QVERIFY(GoBack(Front(frame)));
        QCOMPARE(Front(frame).Image1.Page, 3);
        // With Shift: in a new window.
        bookmarks::Open(0, true);
        QCOMPARE(frame.ChildrenOf<TPictureForm>().size(), size_t(2));
        QCOMPARE(Front(frame).Image1.Page, 2);
    }

    // Fault: the bookmarks were written as this viewer listed them, losing
    // what another viewer had added since. An edit goes to the file as it is.
    void bookmarksOfAnotherViewerAreKept()
    {
        WindowRect place;
        auto program = place.Start();
        QVERIFY(program);
        TMainForm& frame = *program->MainForm;
        ActionNamed(frame, QStringLiteral("KonyvjelzoHozzaadasa1")).trigger();
        QCOMPARE(bookmarks::List().size(), size_t(1));
        // Another viewer of the atlas adds one.
        const statefiles::AtlasFiles files = StateFiles();
        // Plays the other viewer by changing the file directly, so that this viewer's own list
        // still has one bookmark while the file has two.
        std::vector<readerstate::Bookmark> theirs = statefiles::LoadBookmarks(files);
        theirs.push_back({QStringLiteral("Másik"), 0, {2, 1, 100, 0, 0}});
        statefiles::WriteFile(files.BookmarksPath(), readerstate::WriteBookmarks(theirs, files.atlas.key));

        OpenEntry(*LibraryForm, 4, false);
        ActionNamed(frame, QStringLiteral("KonyvjelzoHozzaadasa1")).trigger();
        QStringList names;
        for (const readerstate::Bookmark& bookmark : statefiles::LoadBookmarks(files))
            names << bookmark.name;
        // The order shows how the edit was made: the file's two bookmarks stand first, and the new
        // one was put after them.
        QCOMPARE(names, QStringList({QStringLiteral("Győr"), QStringLiteral("Másik"), QStringLiteral("Vár")}));
        // The viewer's own list now holds the other viewer's bookmark as well, not just the file.
        QCOMPARE(bookmarks::List().size(), size_t(3));
    }

    // Fault: the 1001st bookmark was written, and the next start found the
    // file damaged. A command past a limit says so and changes nothing.
    void bookmarkPastTheLimitIsRefused()
    {
        WindowRect place;
        auto program = place.Start();
        QVERIFY(program);
        TMainForm& frame = *program->MainForm;
        const statefiles::AtlasFiles files = StateFiles();
        // Fills the list to its limit by writing the file, which is far quicker than adding each
        // bookmark by command. The command still notices, as adding starts from what the file
        // holds.
        const std::vector<readerstate::Bookmark> full(size_t(readerstate::kMaxBookmarks),
                                                      readerstate::Bookmark{QStringLiteral("Győr"), 1, {1, 1, 100, 0, 0}});
        statefiles::WriteFile(files.BookmarksPath(), readerstate::WriteBookmarks(full, files.atlas.key));
        const QByteArray before = fixtures::ReadFile(files.BookmarksPath());
        fixtures::MessageRecorder messages;
        ActionNamed(frame, QStringLiteral("KonyvjelzoHozzaadasa1")).trigger();
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.texts()[0], QStringLiteral("Legfeljebb 1000 könyvjelző lehet. Az újat nem vettem fel."));
        QCOMPARE(fixtures::ReadFile(files.BookmarksPath()), before);
        // The file has to be readable at its fullest too: exactly the limit is still a good file.
        QCOMPARE(statefiles::LoadBookmarks(files).size(), full.size());
    }

    // Fault: Ctrl+D said nothing, and a bookmark that could not be written was
    // told only on standard error, in English. An added bookmark is named in
    // the status bar; one refused or not written says so in an error box only.
    void bookmarkSaysWhatItDid_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("added") << "added";
        QTest::newRow("list full") << "full";
        QTest::newRow("state folder locked") << "locked";
    }
    void bookmarkSaysWhatItDid()
    {
        QFETCH(QString, kind);
        WindowRect place;
        auto program = place.Start();
        QVERIFY(program);
        TMainForm& frame = *program->MainForm;
        const statefiles::AtlasFiles files = StateFiles();
        // Full here means kMaxBookmarks in the file, so the next one is refused before any
        // writing. The locked row instead gets as far as writing and fails there, with a message
        // of its own.
        if (kind == QLatin1String("full")) {
            const std::vector<readerstate::Bookmark> full(size_t(readerstate::kMaxBookmarks),
                                                          readerstate::Bookmark{QStringLiteral("Győr"), 1, {1, 1, 100, 0, 0}});
            statefiles::WriteFile(files.BookmarksPath(), readerstate::WriteBookmarks(full, files.atlas.key));
        }
        // The folder may not exist yet, as nothing has been written so far, and there would be
        // nothing to lock.
        QDir().mkpath(files.folder);
        const bool locked = kind == QLatin1String("locked");
        // Held in an optional so that the lock is taken in one row and can be let go before the
        // end of the test. Where locking has no effect the row is skipped, because the write would
        // succeed.
        std::optional<fixtures::LockedFolder> lock;
        if (locked && !lock.emplace(files.folder).locked())
            QSKIP("no way to lock a folder here");
        fixtures::MessageRecorder messages;
        // Empties the status bar, so that a text found there afterwards comes from the command.
        // The refused rows expect it to stay empty.
        frame.StatusBar1->clearMessage();
        ActionNamed(frame, QStringLiteral("KonyvjelzoHozzaadasa1")).trigger();
        // Let go as soon as the command has run; the checks below need only what it showed.
        lock.reset();
        QCOMPARE(frame.StatusBar1->currentMessage(),
                 kind == QLatin1String("added") ? QStringLiteral("Könyvjelző: Győr") : QString());
        if (kind == QLatin1String("added"))
            QCOMPARE(messages.count(), 0);
        else if (kind == QLatin1String("full"))
            QCOMPARE(messages.texts(), QStringList({QStringLiteral("Legfeljebb 1000 könyvjelző lehet. Az újat nem vettem fel.")}));
        else
            QCOMPARE(messages.texts(),
                     QStringList({QStringLiteral("Nem tudom létrehozni a fájlt: ") + files.BookmarksPath() +
                                  QStringLiteral("\nNincs hozzá írási jogod.\nA könyvjelzők változását nem tudom megőrizni.")}));
    }

    // A session keeps at most kMaxPictureWindows picture windows: a command
    // that would open one more says so and opens none.
    void pictureWindowPastTheLimitIsRefused()
    {
        // Opens empty picture windows up to the limit, then asks for one more through an entry. It
        // ends by writing and reading a session of that size, since the limit is of use only if a
        // full session can be read back.
        WindowRect place;
        auto program = place.Start();
        QVERIFY(program);
        TMainForm& frame = *program->MainForm;
        fixtures::MessageRecorder messages;
        // The check inside also keeps the loop finite: if a window did not open, the count would
        // stay the same for ever.
        while (frame.ChildrenOf<TPictureForm>().size() < size_t(readerstate::kMaxPictureWindows))
            QVERIFY(OpenPictureWindow());
        QCOMPARE(messages.count(), 0);
        OpenEntry(*LibraryForm, 2, true);
        QCOMPARE(messages.texts(), QStringList({QStringLiteral("Legfeljebb 497 képablak lehet nyitva. Újat nem nyitottam.")}));
        QCOMPARE(frame.ChildrenOf<TPictureForm>().size(), size_t(497));
        // The windows opened by the loop are empty and have page 0. A refused request for a new
        // window must not fall back to loading Pécs into one of them.
        QCOMPARE(Front(frame).Image1.Page, 0); // nothing was loaded into the front window either
        const Session written = session::Collect(frame);
        const auto read = readerstate::ReadSession(readerstate::WriteSession(written, LoadedAtlasKey), StateFiles().atlas);
        // The value is tested before it is looked into, and the reader's own account of the
        // problem is shown if the text was refused.
        QVERIFY2(read.value && *read.value == written, qPrintable(read.problem));
    }

    // Fault: the key took the archive's size in, so that an archive rewritten
    // (kandrelo-pack optimize) lost the session and the bookmarks.
    void readerFilesSurviveARewrittenArchive_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::newRow("same pages, another size") << "resized";
        QTest::newRow("fewer pages") << "fewer";
        QTest::newRow("files of the old key") << "old key";
    }

    // Leaves a session and one bookmark, changes the files of the atlas in one of three ways and
    // starts again. In each case the session path has to be the same as before and the bookmark
    // has to be found.
    void readerFilesSurviveARewrittenArchive()
    {
        QFETCH(QString, archive);
        WindowRect place;
        Session left;
        QString sessionPath;
        {
            auto program = place.Start();
            QVERIFY(program);
            // Opened in windows of their own beside the first, so that each of the three pages has
            // a window. The row with fewer pages needs one on page 3.
            OpenEntry(*LibraryForm, 2, true);
            OpenEntry(*LibraryForm, 4, true);
            ActionNamed(*program->MainForm, QStringLiteral("KonyvjelzoHozzaadasa1")).trigger();
            left = session::Collect(*program->MainForm);
            session::WriteNow();
            sessionPath = StateFiles().SessionPath();
        }
        QCOMPARE(Windows(left), QStringList({"contents", "quickview", "picture:1", "picture:2", "picture:3"}));
        const QString catalogue = place.dir() + QStringLiteral("/Kandrelo.LBR");
        const QString dat = place.dir() + QStringLiteral("/Kandrelo.DAT");
        if (archive == QLatin1String("resized")) {
            // Page 1 becomes 820 pixels wide instead of 800, which changes the archive. The
            // entries stay as they were, and the comparison makes sure that the catalogue did too,
            // as the row would otherwise test something else.
            const QByteArray before = fixtures::ReadFile(catalogue);
            std::vector<QByteArray> pages = Pages();
            pages[0] = fixtures::PatternJpeg(820, 600);
            fixtures::WriteAtlas(place.dir(), kEntries, pages);
            QCOMPARE(fixtures::ReadFile(catalogue), before);
        } else if (archive == QLatin1String("fewer")) {
            // The archive of a two-page atlas is put under the old catalogue, which still gives
            // Vár page 3. The old archive is removed first because QFile::copy does not write over
            // an existing file.
            QTemporaryDir other;
            fixtures::WriteAtlas(other.path(), {{QStringLiteral("a"), 1, 0}, {QStringLiteral("b"), 2, 0}},
                                 {Pages()[0], Pages()[1]});
            QFile::remove(dat);
            QVERIFY(QFile::copy(other.path() + QStringLiteral("/Kandrelo.DAT"), dat));
        } else {
            // As an earlier version kept them: named and marked by the catalogue and the archive's size.
            const QByteArray oldKey = statefiles::OldAtlasKey(fixtures::ReadFile(catalogue), QFileInfo(dat).size());
            const QString oldPath = statefiles::Folder() + QLatin1Char('/') + QString::fromLatin1(oldKey);
            fixtures::WriteFile(oldPath + QStringLiteral(".session.json"), readerstate::WriteSession(left, oldKey));
            fixtures::WriteFile(oldPath + QStringLiteral(".bookmarks.json"),
                                readerstate::WriteBookmarks({{QStringLiteral("Régi"), 1, {1, 1, 100, 0, 0}}}, oldKey));
            // With the files of the present key gone, what the second viewer shows can come only
            // from the two with the old key. The bookmarks file differs from the session file in
            // the ending alone, so its path is made from the other one.
            QFile::remove(sessionPath);
            QFile::remove(QString(sessionPath).replace(QStringLiteral(".session.json"), QStringLiteral(".bookmarks.json")));
        }
        fixtures::StderrCapture capture;
        auto program = place.Start();
        QVERIFY(program);
        const Session back = session::Collect(*program->MainForm);
        const QStringList lines = capture.lines(QStringLiteral("Kandrelo:"));
        QCOMPARE(StateFiles().SessionPath(), sessionPath);
        // Holds for the row with fewer pages as well: the bookmark was made on Vár, whose page 3
        // is gone, and it is kept although the window on that page is not.
        QCOMPARE(bookmarks::List().size(), size_t(1));
        if (archive == QLatin1String("fewer")) {
            // One window is left out and the rest of the session comes back. The line names the
            // file and the page, so the reader can tell what is missing.
            QCOMPARE(Windows(back), QStringList({"contents", "quickview", "picture:1", "picture:2"}));
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].contains(sessionPath) && lines[0].contains(QLatin1String("page 3")), qPrintable(lines[0]));
            return;
        }
        QCOMPARE(Windows(back), Windows(left));
        QCOMPARE(lines.size(), 0);
        if (archive == QLatin1String("old key")) {
            QCOMPARE(bookmarks::List()[0].name, QStringLiteral("Régi"));
            QCOMPARE(QDir(statefiles::Folder()).entryList(QDir::Files).size(), 2); // the new key's two, no more
        }
    }

    // Fault: --page asked for a page, but a session without a picture window left nowhere to show it.
    void pageOpensAWindowWhenTheSessionHasNone()
    {
        WindowRect place;
        {
            auto program = place.Start();
            QVERIFY(program);
            // Takes a real session and removes the picture windows from it, so that the rest of
            // the file is as the viewer writes it. With the windows gone the old index of the
            // active one could point past the end; -1 stands for none.
            Session none = session::Collect(*program->MainForm);
            none.windows.erase(std::remove_if(none.windows.begin(), none.windows.end(),
                                              [](const readerstate::Window& w) { return w.kind == readerstate::kPicture; }),
                               none.windows.end());
            none.active = -1;
            statefiles::WriteFile(StateFiles().SessionPath(), readerstate::WriteSession(none, LoadedAtlasKey));
        }
        StartOptions options;
        options.page = 3;
        auto program = place.Start(options);
        QVERIFY(program);
        QCOMPARE(program->MainForm->ChildrenOf<TPictureForm>().size(), size_t(1));
        QCOMPARE(Front(*program->MainForm).Image1.Page, 3);
    }

    // Fault: a session made on a larger screen put the frame and its windows
    // where no one could reach them.
    void restoredWindowsAreOnTheScreen()
    {
        WindowRect place;
        {
            auto program = place.Start();
            QVERIFY(program);
            TMainForm& frame = *program->MainForm;
            Session far = session::Collect(frame);
            far.frameMaximised = false;
            far.frame = {5000, 4000, 700, 500};
            // Neither minimised nor maximised, so that the far position itself decides where each
            // window goes.
            for (readerstate::Window& window : far.windows) {
                window.geometry = {3000, 2500, 200, 150};
                window.minimised = window.maximised = false;
            }
            statefiles::WriteFile(StateFiles().SessionPath(), readerstate::WriteSession(far, LoadedAtlasKey));
        }
        auto program = place.Start();
        QVERIFY(program);
        TMainForm& frame = *program->MainForm;
        QVERIFY(!frame.isMaximized());
        const QRect screen = frame.screen()->availableGeometry();
        // The whole frame has to lie on the screen, and the next check asks for 700 by 500 as
        // before: the frame is moved, not made smaller.
        QVERIFY2(screen.contains(frame.geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        QCOMPARE(frame.geometry().size(), QSize(700, 500));
        // For the inner windows it is enough that the top left corner lies in the visible area,
        // which leaves the title bar within reach.
        const QRect area = frame.MdiArea()->viewport()->rect();
        for (QMdiSubWindow* sub : frame.MdiArea()->subWindowList())
            QVERIFY2(area.contains(sub->geometry().topLeft()), qPrintable(sub->widget()->objectName()));
    }

    void startOptions_data()
    {
        // A page or an entry that the atlas does not have is no reason to stop: the viewer opens
        // on page 1 and writes one line. The two entry rows also show how the text is matched,
        // without regard to case or accents, and with the heading's name before the entry's: eger
        // var finds Vár under Eger.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("current"); // the entry selected in the tree; 0 for none asked
        QTest::addColumn<int>("lines");
        QTest::newRow("none") << QStringList{} << 1 << 0 << 0;
        QTest::newRow("page") << QStringList{"--page", "3"} << 3 << 0 << 0;
        QTest::newRow("page 0") << QStringList{"--page", "0"} << 1 << 0 << 1;
        QTest::newRow("page past the end") << QStringList{"--page", "4"} << 1 << 0 << 1;
        QTest::newRow("entry") << QStringList{"--entry", "pecs"} << 2 << 2 << 0;
        QTest::newRow("entry under its heading") << QStringList{"--entry", "eger var"} << 3 << 4 << 0;
        QTest::newRow("entry matching nothing") << QStringList{"--entry", "Budapest"} << 1 << 0 << 1;
        QTest::newRow("fresh") << QStringList{"--fresh"} << 1 << 0 << 0;
    }

    void startOptions()
    {
        QFETCH(QStringList, arguments);
        const CommandLine line = ParseCommandLine(QStringList{QStringLiteral("kandrelo")} + arguments);
        // The rows with page 0, page 4 and an unknown entry are accepted here as well. Whether
        // they exist can be told only with the atlas at hand, so the complaint comes during Start.
        QCOMPARE(line.action, CommandLine::Action::Open);
        WindowRect place;
        fixtures::StderrCapture capture;
        auto program = place.Start(line.start);
        QVERIFY(program);
        QTEST(Front(*program->MainForm).Image1.Page, "page");
        QTEST(int(capture.lines(QStringLiteral("Kandrelo:")).size()), "lines");
        // Rows that ask for no entry have 0 here and leave the tree unchecked. The others count
        // from 1, hence the step down for DataBase.
        QFETCH(int, current);
        if (current != 0)
            QCOMPARE(LibraryForm->TreeView1->currentItem(), DataBase[size_t(current - 1)].Node);
    }

    void wrongOptions_data()
    {
        // These are wrong whatever the atlas holds, so they are refused while parsing. A blank
        // counts as an empty entry, and a page together with an entry is refused in either order.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("page not a number") << QStringList{"--page", "x"};
        QTest::newRow("page without a value") << QStringList{"--page"};
        QTest::newRow("empty entry") << QStringList{"--entry", " "};
        QTest::newRow("page and entry") << QStringList{"--page", "2", "--entry", "pecs"};
        QTest::newRow("entry and page") << QStringList{"--entry", "pecs", "--page", "2"};
    }

    void wrongOptions()
    {
        QFETCH(QStringList, arguments);
        const CommandLine line = ParseCommandLine(QStringList{QStringLiteral("kandrelo")} + arguments);
        QCOMPARE(line.action, CommandLine::Action::Wrong);
        // Takes in what FinishCommandLine prints, so that it does not clutter the test's output.
        // The 2 below is the exit code the program ends with.
        fixtures::StderrCapture capture;
        QCOMPARE(FinishCommandLine(line), 2);
    }

    // SIGTERM, as a desktop session's end or a service manager sends it, ends
    // the run cleanly with the session written.
    void terminationSignalWritesTheSession()
    {
        WindowRect place;
        const QString program = ViewerProgram();
        if (program.isEmpty())
            QSKIP("the viewer is not built here");
        QProcess viewer;
        // Lets the viewer's own messages through to the test's output, where they help if it fails
        // to start or to end.
        viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child takes over this process's environment, so it uses the XDG folders set by
        // place, and its session can be looked for below under statefiles::Folder().
        viewer.start(program, {place.dir(), QStringLiteral("--page"), QStringLiteral("3")});
        QVERIFY(viewer.waitForStarted());
        // From the session's beginning on, SIGTERM is caught.
        QVERIFY(QTest::qWaitFor([&] { return CatchesTermination(viewer.processId()) || viewer.state() == QProcess::NotRunning; },
                                60000));
        QVERIFY(::kill(pid_t(viewer.processId()), SIGTERM) == 0);
        QVERIFY(viewer.waitForFinished(60000));
        // A normal exit with code 0 shows that the viewer caught the signal and ended through its
        // usual way out. A process killed by the signal would be reported as CrashExit.
        QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(viewer.exitCode(), 0);
        const QStringList written = QDir(statefiles::Folder()).entryList({QStringLiteral("*.session.json")}, QDir::Files);
        QCOMPARE(written.size(), 1);
        // What the viewer showed: its three windows, the page asked for in the picture window.
        const QByteArray catalogue = fixtures::ReadFile(place.dir() + QStringLiteral("/Kandrelo.LBR"));
        // Reckoned here from the catalogue alone, with the atlas's three pages and four entries,
        // because this process has not loaded the atlas. The file's name then has to agree with
        // that key.
        const readerstate::Atlas atlas{statefiles::AtlasKey(catalogue), 3, 4};
        QCOMPARE(written[0], QString::fromLatin1(atlas.key) + QStringLiteral(".session.json"));
        const readerstate::Read<Session> read =
            readerstate::ReadSession(fixtures::ReadFile(statefiles::Folder() + QLatin1Char('/') + written[0]), atlas);
        QVERIFY2(read.value, qPrintable(read.problem));
        QStringList windows = Windows(*read.value);
        // Sorted because the stacking order does not matter here, only which windows there are.
        windows.sort();
        QCOMPARE(windows, QStringList({"contents", "picture:3", "quickview"}));
        // The search may be dereferenced straight away, since the comparison above has found a
        // picture window in the list.
        const readerstate::Window& picture = *std::find_if(read.value->windows.begin(), read.value->windows.end(),
                                                           [](const auto& w) { return w.kind == readerstate::kPicture; });
        QCOMPARE(picture.view.zoom, 100);
        // The page asked for at the start is the window's first view, so there is no other page to
        // go back to.
        QVERIFY(picture.history.BackViews().empty());
        QCOMPARE(read.value->currentEntry, 4); // Vár, the entry of page 3
    }

    // Fault: a SIGTERM before the session had begun was kept until then, so a
    // viewer waiting on its start-up message outlived kill. With nothing to
    // keep yet, it ends at once as a killed program.
    void terminationSignalEndsAStartThatWaits()
    {
        const QString program = ViewerProgram();
        if (program.isEmpty())
            QSKIP("the viewer is not built here");
        QTemporaryDir dir;
        // A catalogue of five entries that holds none: the message box waits for its OK.
        fixtures::WriteFile(dir.filePath(QStringLiteral("Kandrelo.LBR")), QByteArray("\x05\x00\x00\x00", 4));
        QProcess viewer;
        viewer.start(program, {dir.path()});
        QVERIFY(viewer.waitForStarted());
        // Gathered over the rounds, because the output may arrive in pieces and the name could be
        // split between two of them.
        QByteArray err;
        // The file's line comes just before the box.
        QVERIFY(QTest::qWaitFor([&] {
            viewer.waitForReadyRead(50);
            err += viewer.readAllStandardError();
            return err.contains("Kandrelo.LBR") || viewer.state() == QProcess::NotRunning;
        }, 60000));
        QVERIFY2(err.contains("Kandrelo.LBR"), err.constData());
        // Tells a viewer that waits from one that has written its line and ended. The signal would
        // prove nothing about the second.
        QCOMPARE(viewer.state(), QProcess::Running);
        QVERIFY(::kill(pid_t(viewer.processId()), SIGTERM) == 0);
        QVERIFY2(viewer.waitForFinished(30000), "still running after SIGTERM");
        // On Unix, QProcess reports a process ended by a signal as CrashExit and gives the
        // signal's number as the exit code, here 15. A viewer that caught the signal and left by
        // itself would show NormalExit.
        QCOMPARE(viewer.exitStatus(), QProcess::CrashExit);
        QCOMPARE(viewer.exitCode(), SIGTERM);
    }

    void helpNamesTheOptions()
    {
        // Parsing alone gives the text, so no viewer has to start. The name of a missing option
        // doubles as the failure message.
        const QString help = ParseCommandLine({QStringLiteral("kandrelo"), QStringLiteral("--help")}).text;
        for (const char* option : {"--fresh", "--page <N>", "--entry <TEXT>"})
            QVERIFY2(help.contains(QLatin1String(option)), option);
    }
};

// Makes the application object and runs the slots of TestSession. The moc file included after it
// is needed because the class with Q_OBJECT stands in this source file and not in a header.
QTEST_MAIN(TestSession)
#include "tst_session.moc"
