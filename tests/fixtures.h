#pragma once

#include "app/core/atlasformat.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QWidget;

// Small atlases made by the atlas writer, for tests.
namespace fixtures {

// A page picture of the given size whose pixels tell their position.
QImage PatternImage(int width, int height, QRgb tint = qRgb(40, 120, 200));

// A white page with a black line one pixel wide in every fifth column: a copy
// at a quarter that takes every fourth column meets one line in four.
QImage LinePage(int width, int height);

// A JPEG of a pattern image, at quality 90.
QByteArray PatternJpeg(int width, int height, QRgb tint = qRgb(40, 120, 200));

// jpeg with the middle third of its entropy data (after its last start of
// scan) zeroed, as a disk or a copy damages a file: it still decodes to its
// last row, with libjpeg's "Corrupt JPEG data" warning.
QByteArray ZeroedInside(QByteArray jpeg);

struct Entry {
    QString title;
    int page = 0;
    int parent = 0;
};

// Writes Kandrelo.LBR and Kandrelo.DAT into dir; page i gets the JPEG pages[i - 1].
void WriteAtlas(const QString& dir, const std::vector<Entry>& entries, const std::vector<QByteArray>& pages);

void WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

// Records every message box and answers each with the given button (default 0).
class MessageRecorder {
public:
    explicit MessageRecorder(int answer = 0);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    QStringList texts() const;
    QStringList captions() const;
    int count() const { return int(texts_.size()); }
    void clear();
    void setAnswer(int answer) { answer_ = answer; }

private:
    QStringList texts_;
    QStringList captions_;
    int answer_;
};

// What a program run to its end returned and printed.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end; without a display when noDisplay, so that only a
// program that opens no window can succeed.
ProgramRun RunProgram(const QString& program, const QStringList& args, bool noDisplay = false);

// Runs open, which shows a modal dialog and waits for it; act gets the dialog
// as soon as it is up (and must close it).
void WithModal(const std::function<void()>& open, const std::function<void(QWidget&)>& act);

// Collects what the process writes to standard error while the object lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // The lines written so far that start with prefix.
    QStringList lines(const QString& prefix) const;

private:
    int saved_ = -1;
    int file_ = -1;
};

// Points the XDG folders (configuration, state, data, cache) into dir for the
// object's lifetime, so that what a viewer keeps for the user starts empty.
class XdgFolders {
public:
    explicit XdgFolders(const QString& dir);
    ~XdgFolders();
    XdgFolders(const XdgFolders&) = delete;
    XdgFolders& operator=(const XdgFolders&) = delete;

private:
    std::vector<std::pair<QByteArray, QByteArray>> previous_;
};

// Holds every worker thread and helper until released, so that the jobs asked for
// meanwhile wait: what a window shows then is what a user sees before they run.
class WorkersHeld {
public:
    WorkersHeld();
    ~WorkersHeld();
    WorkersHeld(const WorkersHeld&) = delete;
    WorkersHeld& operator=(const WorkersHeld&) = delete;
    void Release();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int holding_ = 0;
    bool released_ = false;
};

// Locks a folder against new files for the object's lifetime (or until
// Unlock): made immutable where the process may (as root), else read-only.
// Without a fork, so that a test under ThreadSanitizer may use it.
class LockedFolder {
public:
    explicit LockedFolder(const QString& path);
    ~LockedFolder() { Unlock(); }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    bool locked() const { return immutable_ || readOnly_; }
    void Unlock();

private:
    bool SetImmutable(bool on) const;

    QString path_;
    bool immutable_ = false;
    bool readOnly_ = false;
};

// Changes the working directory for the object's lifetime.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const QString& dir);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    QString previous_;
};

} // namespace fixtures

class TMainForm;
struct TProgram;

namespace fixtures {

// A running viewer over an atlas in a temporary folder, started as the program
// starts: the shared state loaded, the main frame and the options dialog made,
// the frame shown at frameSize and its first activation done.
class Viewer {
public:
    Viewer(const std::vector<Entry>& entries, const std::vector<QByteArray>& pages, QSize frameSize = QSize(1024, 768));
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    TMainForm& frame() const;
    QString dir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<XdgFolders> xdg_;
    std::unique_ptr<WorkingDirectory> cwd_;
    std::unique_ptr<TProgram> program_;
};

// The object names of the controls on the tool bar, left to right.
QStringList ToolbarNames(const TMainForm& frame);

// How many pixels of window, as the window system shows it (its screen's grab
// of the window), differ from a fresh paint of it; -1 when the sizes differ.
int PixelsUnlikeAFreshPaint(QWidget& window);

// Where KANDRELO_TEST_WM names a window manager (tests/wm-run), waits until
// one manages the screen; false when none comes. True where none is named.
bool WindowManagerReady();

// Every window of the frame by its title, with its place and whether it is
// on show, sorted: what a session brings back.
QStringList WindowPlaces(TMainForm& frame);

// Starts the program as its entry does: the frame shown maximised, its first
// activation done and its place given by the window system; none when that
// does not come.
std::unique_ptr<TProgram> StartPlaced();

// Whether the window system has given the frame the place it asks for:
// maximised, the frame with its decorations covers the screen's working
// area (on Wayland, maximised only). Always true where the frame has its
// size as soon as it is shown.
bool FramePlaced(const QWidget& frame);

} // namespace fixtures
