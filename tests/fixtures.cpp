/*
 * Builds small atlases from generated JPEG pages and runs the viewer on them inside a test, with
 * helpers that bend the process around it. Viewer ties the parts together: it writes the atlas
 * into a temporary folder, redirects the XDG folders, changes the working directory, and only then
 * calls StartProgram, which finds the atlas there. Several helpers are guard objects that change
 * state of the whole process (environment, standard error, message answerer, worker threads) and
 * put it back or clear it in their destructors, so their lifetimes should nest. The rest run
 * programs, drive modal dialogs, or reduce windows to strings and pixel counts that a test can
 * compare.
 */
#include "tests/fixtures.h"

#include "platform/application.h"
#include "platform/core/cp1250.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/workers.h"
#include "platform/messagedialog.h"
#include "platform/windowsystem.h"
#include "app/adatok.h"
#include "app/preferences.h"
#include "program/startup.h"
#include "tools/lib/atlaswriter.h"
#include "ui/main/main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fixtures {

// Red follows the column, green the row and blue their sum, each wrapped to a byte by the mask.
// With the default tint, x = 10 and y = 4 give red 70 + 40 = 110, green 20 + 120 = 140 and blue 42
// + 200 = 242.
QImage PatternImage(int width, int height, QRgb tint)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 7 + qRed(tint)) & 0xFF, (y * 5 + qGreen(tint)) & 0xFF, ((x + y) * 3 + qBlue(tint)) & 0xFF);
    }
    return image;
}

// A width of 12 gets its lines at columns 0, 5 and 10.
QImage LinePage(int width, int height)
{
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    for (int x = 0; x < width; x += 5)
        for (int y = 0; y < height; ++y)
            page.setPixel(x, y, qRgb(0, 0, 0));
    return page;
}

QByteArray PatternJpeg(int width, int height, QRgb tint)
{
    return jpeg::Encode(PatternImage(width, height, tint), 90);
}

QByteArray ZeroedInside(QByteArray jpeg)
{
    const qsizetype sos = jpeg.lastIndexOf("\xFF\xDA");
    // Without a marker, or without room for the two length bytes after it, the input comes back
    // unchanged.
    if (sos < 0 || sos + 4 > jpeg.size())
        return jpeg;
    // The scan header's length is big-endian and counts its own two bytes but not the marker. A
    // marker at 600 with length 12 puts the entropy data at 614.
    const qsizetype start = sos + 2 + (uchar(jpeg[sos + 2]) << 8 | uchar(jpeg[sos + 3]));
    const qsizetype end = jpeg.size() - 2; // the end marker stays
    const qsizetype third = (end - start) / 3;
    // With 300 bytes of entropy data, bytes 100 to 199 of it are zeroed. A header length that
    // reaches past the end makes the third negative, and nothing is touched.
    if (third > 0)
        std::fill(jpeg.begin() + start + third, jpeg.begin() + start + 2 * third, '\0');
    return jpeg;
}

void WriteAtlas(const QString& dir, const std::vector<Entry>& entries, const std::vector<QByteArray>& pages)
{
    std::vector<atlas::CatalogueRecord> records;
    for (const Entry& entry : entries)
        records.push_back({entry.page, entry.parent, cp1250::Encode(entry.title).value()});
    std::vector<atlas::AtlasPage> atlasPages;
    for (const QByteArray& page : pages) {
        QByteArray quick;
        try {
            quick = atlas::MakeQuickPicture(jpeg::Decode(page));
        } catch (const std::exception&) {
            // A damaged page on purpose: its quick-view picture stays empty.
        }
        atlasPages.push_back({page, quick});
    }
    atlas::WriteAtlas(dir, records, atlasPages);
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed check marks the test as failed but returns from this helper only, so the caller
    // runs on unless it looks for the failure itself.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

MessageRecorder::MessageRecorder(int answer) : answer_(answer)
{
    // The answerer holds a pointer to this object, so the destructor has to take it out again. It
    // reads answer_ at the time of each message, so setAnswer counts from the next one on. The
    // destructor installs an empty answerer instead of an earlier one, so recorders do not nest.
    SetMessageAnswerer([this](const MessageRequest& request) {
        texts_.append(request.text);
        captions_.append(request.caption);
        return answer_;
    });
}

MessageRecorder::~MessageRecorder()
{
    SetMessageAnswerer({});
}

QStringList MessageRecorder::texts() const
{
    return texts_;
}

QStringList MessageRecorder::captions() const
{
    return captions_;
}

void MessageRecorder::clear()
{
    texts_.clear();
    captions_.clear();
}

// The flush sends text buffered earlier to the old destination. The file loses its name at once
// and lives on through its descriptors, so nothing is left in /tmp even when the test crashes.
StderrCapture::StderrCapture()
{
    std::fflush(stderr);
    char name[] = "/tmp/kandrelo-stderr-XXXXXX";
    file_ = ::mkstemp(name);
    if (file_ < 0)
        qFatal("no file for standard error");
    ::unlink(name);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    // Text still buffered belongs to the capture, so it is flushed before the old descriptor comes
    // back.
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(file_);
}

QStringList StderrCapture::lines(const QString& prefix) const
{
    std::fflush(stderr);
    QByteArray text;
    // The length collected so far serves as the file offset, so each call reads from the
    // beginning: 5000 bytes arrive as 4096 and 904, and the next read of 0 ends the loop.
    char buffer[4096];
    // pread leaves the offset the two descriptors share where the writes left it.
    for (ssize_t got = 0; (got = ::pread(file_, buffer, sizeof buffer, off_t(text.size()))) > 0;)
        text.append(buffer, qsizetype(got));
    QStringList found;
    for (const QString& line : QString::fromLocal8Bit(text).split(QLatin1Char('\n')))
        if (line.startsWith(prefix))
            found.append(line);
    return found;
}

XdgFolders::XdgFolders(const QString& dir)
{
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        previous_.emplace_back(name, qgetenv(name));
        const QString folder = dir + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(folder);
        qputenv(name, QFile::encodeName(folder));
    }
    // The preferences are read again only after the variables have changed, here and in the
    // destructor.
    preferences::Reload();
}

XdgFolders::~XdgFolders()
{
    for (const auto& [name, value] : previous_) {
        // qgetenv gives an empty value both for an unset variable and for one set to nothing; both
        // end up unset.
        if (value.isEmpty())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    preferences::Reload();
}

// Queues one blocking job per thread and returns only when all of them are waiting: with 4 workers
// and 2 helpers, holding_ must reach 6. The wait gives up the mutex, which lets the other jobs
// count themselves in.
WorkersHeld::WorkersHeld()
{
    const auto hold = [this] {
        std::unique_lock lock(mutex_);
        ++holding_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        --holding_;
        changed_.notify_all();
    };
    // The pool's threads and the helpers both.
    for (int i = 0; i < workers::Count(); ++i)
        if (!workers::Run(hold))
            qFatal("a worker refused the hold");
    for (int i = 0; i < workers::HelperCount(); ++i)
        if (!workers::RunUrgent(hold))
            qFatal("a helper refused the hold");
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return holding_ == workers::Count() + workers::HelperCount(); });
}

WorkersHeld::~WorkersHeld()
{
    // The jobs use this object's mutex and condition, so it must outlive them. They count
    // themselves out and notify under the lock, so the wait below cannot end before the last one
    // has let go of the mutex.
    Release();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return holding_ == 0; });
}

void WorkersHeld::Release()
{
    // The flag is never set back, so a second call, such as the destructor's after an explicit
    // release, changes nothing.
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

WorkingDirectory::WorkingDirectory(const QString& dir) : previous_(QDir::currentPath())
{
    QDir::setCurrent(dir);
}

WorkingDirectory::~WorkingDirectory()
{
    QDir::setCurrent(previous_);
}

namespace {

QtMessageHandler PreviousHandler = nullptr;

// The offscreen platform warns on every window whose layout sets a minimum
// size; the warning says nothing about the viewer, so the logs leave it out.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    if (PreviousHandler)
        PreviousHandler(type, context, message);
}

} // namespace

Viewer::Viewer(const std::vector<Entry>& entries, const std::vector<QByteArray>& pages, QSize frameSize)
{
    // Installed once per process: a second installation would record QuietHandler as its own
    // predecessor, and it would then call itself without end.
    if (!PreviousHandler)
        PreviousHandler = qInstallMessageHandler(QuietHandler);
    SetUpUserInterface(); // as the program's application object does
    if (!dir_.isValid())
        qFatal("no temporary folder for the test atlas");
    WriteAtlas(dir_.path(), entries, pages);
    // Must come before StartProgram, so that no session or preference of the real user reaches the
    // test.
    xdg_ = std::make_unique<XdgFolders>(dir_.path() + QStringLiteral("/xdg"));
    cwd_ = std::make_unique<WorkingDirectory>(dir_.path());
    program_ = StartProgram();
    if (!program_)
        qFatal("the test atlas does not load");
    TMainForm& mainForm = *program_->MainForm;
    mainForm.resize(frameSize);
    mainForm.show();
    if (!QTest::qWaitFor([&mainForm] { return !mainForm.FirstActivation; }))
        qFatal("the frame was never activated");
}

// The reverse of the construction: the program goes first, while the working directory and XDG
// folders still point into the temporary folder. That folder is the first member declared and so
// is removed last.
Viewer::~Viewer()
{
    program_.reset();
    cwd_.reset();
    xdg_.reset();
}

TMainForm& Viewer::frame() const
{
    return *program_->MainForm;
}

ProgramRun RunProgram(const QString& program, const QStringList& args, bool noDisplay)
{
    QProcess process;
    // QT_QPA_PLATFORM goes too, or an offscreen setting inherited from the test run would let a
    // program that opens windows succeed.
    if (noDisplay) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(environment);
    }
    process.start(program, args);
    ProgramRun run;
    // There is no time limit. When the program cannot start or crashes, exitCode stays -1 and err
    // holds the reason instead of the program's output.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        run.err = QStringLiteral("%1 did not run to its end: %2").arg(program, process.errorString());
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The timer has to run before open is called, because open blocks in the dialog's own event loop,
// and that loop delivers the ticks. If open returns without having shown a dialog, act is never
// called.
void WithModal(const std::function<void()>& open, const std::function<void(QWidget&)>& act)
{
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopped before act, which may run an event loop itself and would otherwise be entered
        // again.
        poll.stop();
        // Becomes null if act deletes the dialog, so the check afterwards does not touch a dead
        // object.
        QPointer<QWidget> shown = modal;
        act(*modal);
        // A check that failed inside act leaves the dialog up: close it, so
        // that the test ends with its failure instead of waiting for ever.
        if (shown && shown->isVisible())
            QTimer::singleShot(0, shown, &QWidget::close);
    });
    poll.start();
    open();
}

QStringList ToolbarNames(const TMainForm& frame)
{
    QStringList names;
    QLayout* row = frame.ButtonToolBar->layout();
    // Spacers and nested layouts have no widget and are skipped.
    for (int i = 0; i < row->count(); ++i)
        if (QWidget* control = row->itemAt(i)->widget())
            names.append(control->objectName());
    return names;
}

int PixelsUnlikeAFreshPaint(QWidget& window)
{
    // Both pictures are brought to one format, so that whole rows can be compared as bytes and
    // only unlike rows pixel by pixel.
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != fresh.size())
        return -1;
    int unlike = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
        if (std::memcmp(a, b, size_t(shown.width()) * sizeof(QRgb)) == 0)
            continue;
        for (int x = 0; x < shown.width(); ++x)
            unlike += a[x] != b[x] ? 1 : 0;
    }
    return unlike;
}

LockedFolder::LockedFolder(const QString& path) : path_(path)
{
    // Fails without the needed privilege or on a file system without this flag. For root no
    // fallback follows, since permissions would not stop it; locked() is then false.
    immutable_ = SetImmutable(true);
    // Read-only keeps out a user who is not root only.
    if (!immutable_ && ::geteuid() != 0)
        readOnly_ = QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner);
}

void LockedFolder::Unlock()
{
    if (immutable_)
        SetImmutable(false);
    if (readOnly_)
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Clearing both makes a later call, such as the destructor's, do nothing.
    immutable_ = readOnly_ = false;
}

bool LockedFolder::SetImmutable(bool on) const
{
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first, so that only the immutable bit changes and the folder's
    // other attributes survive.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

bool WindowManagerReady()
{
    if (qEnvironmentVariableIsEmpty("KANDRELO_TEST_WM"))
        return true;
    return QTest::qWaitFor([] { return windowsystem::MaximisesWindows(); }, 20000);
}

QStringList WindowPlaces(TMainForm& frame)
{
    QStringList windows;
    for (const QMdiSubWindow* sub : frame.MdiArea()->subWindowList()) {
        const QRect place = sub->geometry();
        windows << QStringLiteral("%1 %2,%3 %4x%5%6")
                       .arg(sub->windowTitle())
                       .arg(place.x())
                       .arg(place.y())
                       .arg(place.width())
                       .arg(place.height())
                       .arg(sub->isVisible() ? QString() : QStringLiteral(" hidden"));
    }
    // Sorted, so that two lists compare equal whatever order the windows were made in.
    windows.sort();
    return windows;
}

std::unique_ptr<TProgram> StartPlaced()
{
    std::unique_ptr<TProgram> program = StartProgram();
    if (!program)
        return nullptr;
    program->MainForm->ShowMaximizedFrame();
    // The conditions are awaited in this order, and the first to time out destroys the program and
    // gives none. The caller must have set the working directory, since StartProgram gets no atlas
    // path.
    if (!QTest::qWaitFor([&program] { return !program->MainForm->FirstActivation; }) ||
        !QTest::qWaitForWindowExposed(program->MainForm.get()) ||
        !QTest::qWaitFor([&program] { return FramePlaced(*program->MainForm); }))
        return nullptr;
    return program;
}

bool FramePlaced(const QWidget& frame)
{
    if (!windowsystem::PlacesFramesLate())
        return true;
    // A Wayland client is not told where its frame lies: maximised is all it knows.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return frame.isMaximized();
    return frame.isMaximized() && frame.screen() && frame.frameGeometry() == frame.screen()->availableGeometry();
}

} // namespace fixtures
