#include "ui/main/session.h"

#include "app/adatok.h"
#include "app/core/atlasformat.h"
#include "app/core/datafiles.h"
#include "platform/core/userfile.h"
#include "platform/core/workers.h"
#include "ui/contents/core/findmatch.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/navigation.h"
#include "ui/contents/thumbnail.h"
#include "ui/main/main.h"
#include "ui/picture/history.h"
#include "ui/picture/kep.h"
#include "ui/statistics/statisztika.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSaveFile>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QSlider>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace session {
namespace {

// How often the frame is looked at for a change: a crash loses at most this much.
constexpr int kPollMs = 500;

void Warn(const QString& text)
{
    std::fprintf(stderr, "Kandrelo: %s\n", qPrintable(text));
}

// The key of the atlas now loaded, computed once.
QByteArray KeyOfLoadedAtlas()
{
    static QString keyedPath;
    static QByteArray key;
    if (keyedPath != DataPath || key.isEmpty()) {
        QFile catalogue(atlas::ResolveDataFile(DataPath, atlas::kCatalogueName));
        const QByteArray bytes = catalogue.open(QIODevice::ReadOnly) ? catalogue.readAll() : QByteArray();
        key = readerstate::AtlasKey(bytes, QFileInfo(atlas::ResolveDataFile(DataPath, atlas::kArchiveReadName)).size());
        keyedPath = DataPath;
    }
    return key;
}

// Writes on a worker must never overtake a newer write: each carries its
// generation and writes only while it is still the newest.
std::mutex WriteMutex;
std::atomic<uint64_t> WriteGeneration{0};

void WriteIfNewest(uint64_t generation, const QString& path, const readerstate::Session& state, const QByteArray& key)
{
    const std::lock_guard lock(WriteMutex);
    if (generation != WriteGeneration.load())
        return;
    WriteStateFile(path, readerstate::WriteSession(state, key));
}

StartOptions Options;
std::optional<readerstate::Session> Pending;

// The entry the --entry text finds, in tree order, as the find bar matches; 0 for none.
int32_t EntryMatching(const QString& text)
{
    const auto count = size_t(std::max(DataBaseCount, 0));
    std::vector<QString> titles(count);
    std::vector<int32_t> parents(count);
    for (size_t i = 0; i < count; ++i) {
        titles[i] = DataBase[i].Title;
        parents[i] = DataBase[i].Parent;
    }
    const findmatch::Index index = findmatch::MakeIndex(titles, parents);
    const std::vector<findmatch::Shown> shown = findmatch::Filter(index, findmatch::Words(text));
    for (int32_t entry : index.order)
        if (entry >= 1 && size_t(entry) < shown.size() && shown[size_t(entry)] == findmatch::Shown::Match)
            return entry;
    return 0;
}

// Each window of a session must have its place: one contents window and one
// quick-view window at most, as the frame makes them.
QString KindProblem(const readerstate::Session& state)
{
    int contents = 0;
    int quick = 0;
    for (const readerstate::Window& window : state.windows) {
        contents += window.kind == readerstate::kContents;
        quick += window.kind == readerstate::kQuickView;
    }
    return contents > 1 || quick > 1 ? QStringLiteral("damaged (more windows of one kind than the frame has)") : QString();
}

// The page the front window of a session shows: the active picture window's,
// else the topmost picture window's.
int32_t FrontPage(const readerstate::Session& state)
{
    if (state.active >= 0 && state.windows[size_t(state.active)].kind == readerstate::kPicture)
        return state.windows[size_t(state.active)].view.page;
    for (auto window = state.windows.rbegin(); window != state.windows.rend(); ++window)
        if (window->kind == readerstate::kPicture)
            return window->view.page;
    return 0;
}

// Keeps the session of one frame: looks for changes and writes them.
class Keeper : public QObject {
public:
    Keeper(TMainForm& frame, TLibraryForm& library) : QObject(&frame), frame_(frame), library_(library)
    {
        for (int32_t i = 1; i <= DataBaseCount; ++i)
            if (QTreeWidgetItem* node = DataBase[size_t(i - 1)].Node)
                entries_.insert(node, i);
        // Expanded entries are followed as they change, so collecting them costs nothing.
        connect(library.TreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
            if (const int32_t entry = entries_.value(item))
                expanded_.insert(entry);
        });
        connect(library.TreeView1, &QTreeWidget::itemCollapsed, this,
                [this](QTreeWidgetItem* item) { expanded_.remove(entries_.value(item)); });
        poll_.setInterval(kPollMs);
        connect(&poll_, &QTimer::timeout, this, &Keeper::Poll);
        connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { WriteChange(false, true); });
    }

    ~Keeper() override
    {
        // A write still queued is dropped, one under way finished: none outlives the frame.
        ++WriteGeneration;
        const std::lock_guard lock(WriteMutex);
    }

    // From now on a change is written. A fresh start first gives the frame a
    // look's time to settle (a window manager maximising it is no change).
    void Start(bool fresh)
    {
        last_ = Collect();
        fresh_ = fresh;
        baselinePending_ = fresh;
        poll_.start();
    }

    readerstate::Session Collect() const
    {
        readerstate::Session state;
        state.frame = frame_.normalGeometry();
        state.frameMaximised = frame_.isMaximized();
        QMdiArea& area = *frame_.MdiArea();
        for (QMdiSubWindow* sub : area.subWindowList(QMdiArea::StackingOrder)) {
            readerstate::Window window;
            QWidget* form = sub->widget();
            if (qobject_cast<TLibraryForm*>(form))
                window.kind = readerstate::kContents;
            else if (qobject_cast<TThumbnailForm*>(form))
                window.kind = readerstate::kQuickView;
            else if (qobject_cast<TStatisticsForm*>(form))
                window.kind = readerstate::kStatistics;
            else if (auto* picture = qobject_cast<TPictureForm*>(form)) {
                window.kind = readerstate::kPicture;
                window.view = ViewOf(*picture);
                window.history = HistoryOf(*picture);
            } else
                continue;
            window.geometry = sub->geometry();
            window.minimised = sub->isMinimized();
            window.maximised = sub->isMaximized();
            if (sub == area.activeSubWindow())
                state.active = int(state.windows.size());
            state.windows.push_back(std::move(window));
        }
        state.expanded.assign(expanded_.begin(), expanded_.end());
        std::sort(state.expanded.begin(), state.expanded.end());
        state.currentEntry = entries_.value(library_.TreeView1->currentItem());
        state.treeScroll = library_.TreeView1->verticalScrollBar()->value();
        state.trackBar1 = frame_.TrackBar1->value();
        state.trackBar2 = frame_.TrackBar2->value();
        return state;
    }

    // Writes the session when it differs from the last one written: on a
    // worker for the changes found while reading, here when the run ends.
    void WriteChange(bool onWorker, bool ending = false)
    {
        readerstate::Session state = Collect();
        // The run's end writes the session whole even when unchanged, unless
        // the saved one is to be left alone until a change.
        if (state == last_ && !(ending && !fresh_))
            return;
        last_ = state;
        const uint64_t generation = ++WriteGeneration;
        const QString path = SessionPath();
        const QByteArray key = KeyOfLoadedAtlas();
        if (onWorker)
            workers::Run([generation, path, state = std::move(state), key] { WriteIfNewest(generation, path, state, key); });
        else
            WriteIfNewest(generation, path, state, key);
    }

    void Poll()
    {
        if (std::exchange(baselinePending_, false))
            last_ = Collect();
        else
            WriteChange(true);
    }

    QSet<int32_t>& Expanded() { return expanded_; }

private:
    TMainForm& frame_;
    TLibraryForm& library_;
    QHash<const QTreeWidgetItem*, int32_t> entries_;
    QSet<int32_t> expanded_;
    QTimer poll_;
    readerstate::Session last_;
    bool fresh_ = false;
    bool baselinePending_ = false;
};

QPointer<Keeper> Current;

void Restore(TMainForm& frame, TLibraryForm& library, const readerstate::Session& state)
{
    // The frame starts maximised; one the reader had left in its normal state comes back there.
    if (!state.frameMaximised && state.frame.isValid()) {
        frame.showNormal();
        frame.setGeometry(state.frame);
    }
    QMdiArea& area = *frame.MdiArea();
    std::vector<TPictureForm*> pictures = frame.ChildrenOf<TPictureForm>();
    size_t picturesUsed = 0;
    std::vector<QMdiSubWindow*> subs;
    for (const readerstate::Window& window : state.windows) {
        QMdiSubWindow* sub = nullptr;
        TPictureForm* picture = nullptr;
        if (window.kind == readerstate::kContents)
            sub = library.SubWindow();
        else if (window.kind == readerstate::kQuickView) {
            const std::vector<TThumbnailForm*> quick = frame.ChildrenOf<TThumbnailForm>();
            sub = quick.empty() ? nullptr : quick.front()->SubWindow();
        } else if (window.kind == readerstate::kStatistics) {
            TStatisticsForm* statistics = OpenStatisticsWindow(area);
            sub = statistics ? qobject_cast<QMdiSubWindow*>(statistics->parentWidget()) : nullptr;
        } else {
            picture = picturesUsed < pictures.size() ? pictures[picturesUsed] : new TPictureForm(&frame);
            ++picturesUsed;
            sub = picture->SubWindow();
        }
        subs.push_back(sub);
        if (!sub)
            continue;
        sub->showNormal();
        sub->setGeometry(window.geometry);
        if (picture) {
            HistoryOf(*picture) = window.history;
            if (window.view.page != 0)
                ShowView(*picture, window.view, true);
        }
        area.setActiveSubWindow(sub);
        if (window.minimised)
            sub->showMinimized();
        else if (window.maximised)
            sub->showMaximized();
    }
    // Picture windows the session did not have go, as the session had none there.
    for (size_t k = picturesUsed; k < pictures.size(); ++k)
        pictures[k]->SubWindow()->close();

    for (int32_t entry : state.expanded)
        if (QTreeWidgetItem* node = DataBase[size_t(entry - 1)].Node)
            node->setExpanded(true);
    if (state.currentEntry != 0)
        ShowInTree(library, state.currentEntry);
    library.TreeView1->doItemsLayout();
    library.TreeView1->verticalScrollBar()->setValue(state.treeScroll);
    {
        const QSignalBlocker blocker(frame.TrackBar1);
        frame.TrackBar1->setValue(state.trackBar1);
    }
    frame.TrackBar2->setValue(state.trackBar2);
    if (state.active >= 0 && subs[size_t(state.active)])
        area.setActiveSubWindow(subs[size_t(state.active)]);
}

int TerminationPipe[2] = {-1, -1};
// A SIGTERM that came before the frame's first activation ends the run once it is done.
bool EndWhenBegun = false;

void OnTermination(int)
{
    const char byte = 1;
    // Only what is safe in a signal handler: one byte down the pipe.
    [[maybe_unused]] const ssize_t written = ::write(TerminationPipe[1], &byte, 1);
}

} // namespace

QString Folder()
{
    // Qt 6.4 knows no state location; the XDG rule is followed here.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/kandrelo");
}

QString SessionPath()
{
    return Folder() + QLatin1Char('/') + QString::fromLatin1(KeyOfLoadedAtlas()) + QStringLiteral(".session.json");
}

QString BookmarksPath()
{
    return Folder() + QLatin1Char('/') + QString::fromLatin1(KeyOfLoadedAtlas()) + QStringLiteral(".bookmarks.json");
}

readerstate::Atlas LoadedAtlas()
{
    return {KeyOfLoadedAtlas(), PageCount, DataBaseCount};
}

bool ReadStateFile(const QString& path, QByteArray& bytes, QString& problem)
{
    userfile::Contents contents = userfile::Read(path, readerstate::kMaxFileBytes);
    using Outcome = userfile::Contents::Outcome;
    switch (contents.outcome) {
    case Outcome::Read:
        bytes = std::move(contents.bytes);
        return true;
    case Outcome::Missing:
        return false;
    case Outcome::NotAFile:
        problem = QStringLiteral("not a file");
        return false;
    case Outcome::TooBig:
        problem = QStringLiteral("too big");
        return false;
    case Outcome::Unreadable:
        problem = contents.error;
        return false;
    }
    return false;
}

void WriteStateFile(const QString& path, const QByteArray& bytes)
{
    // One line a run for each file: a folder that cannot be written stays so.
    static std::mutex warnedMutex;
    static QSet<QString> warned;
    const QString problem = userfile::Write(path, bytes);
    if (problem.isEmpty())
        return;
    const std::lock_guard lock(warnedMutex);
    if (!warned.contains(path)) {
        warned.insert(path);
        Warn(QStringLiteral("%1: %2; not kept").arg(path, problem));
    }
}

int32_t Prepare(const StartOptions& options)
{
    Options = options;
    Pending.reset();
    if (!options.fresh) {
        const QString path = SessionPath();
        QByteArray bytes;
        QString problem;
        if (ReadStateFile(path, bytes, problem)) {
            readerstate::Read<readerstate::Session> read = readerstate::ReadSession(bytes, LoadedAtlas());
            problem = read.value ? KindProblem(*read.value) : read.problem;
            if (problem.isEmpty())
                Pending = std::move(read.value);
        }
        if (!problem.isEmpty())
            Warn(QStringLiteral("%1: %2; the session is not restored").arg(path, problem));
    }
    if (Options.page && (*Options.page < 1 || *Options.page > PageCount)) {
        Warn(QStringLiteral("--page %1: the atlas has pages 1 to %2; not opened").arg(*Options.page).arg(PageCount));
        Options.page.reset();
    }
    if (!Options.entry.isEmpty() && EntryMatching(Options.entry) == 0) {
        Warn(QStringLiteral("--entry %1: no entry matches; not opened").arg(Options.entry));
        Options.entry.clear();
    }
    if (Options.page)
        return int32_t(*Options.page);
    if (!Options.entry.isEmpty())
        return DataBase[size_t(EntryMatching(Options.entry) - 1)].Page;
    return Pending ? FrontPage(*Pending) : 0;
}

bool ReplacesFirstLoad()
{
    return Pending.has_value() || Options.page.has_value() || !Options.entry.isEmpty();
}

void Begin(TMainForm& frame, TLibraryForm& library)
{
    auto* keeper = new Keeper(frame, library);
    Current = keeper;
    const std::optional<readerstate::Session> restored = std::exchange(Pending, std::nullopt);
    if (restored)
        Restore(frame, library, *restored);
    TPictureForm* front = frame.FrontPictureForm();
    if (front && Options.page) {
        ShowView(*front, {int32_t(*Options.page), front->ViewMode, front->ZoomPercent, 0, 0}, false);
    } else if (!Options.entry.isEmpty()) {
        const int32_t entry = EntryMatching(Options.entry);
        OpenEntry(library, entry, false);
        ShowInTree(library, entry);
    }
    const bool fresh = Options.fresh;
    Options = {};
    keeper->Start(fresh);
    if (std::exchange(EndWhenBegun, false)) {
        WriteNow();
        // exit(), not quit(): the frame would ask whether to quit.
        QCoreApplication::exit(0);
    }
}

void WriteNow()
{
    if (Current)
        Current->WriteChange(false, true);
}

void WriteChangeOnWorker()
{
    if (Current)
        Current->WriteChange(true);
}

readerstate::Session Collect(TMainForm& frame)
{
    if (Current && Current->parent() == &frame)
        return Current->Collect();
    return {};
}

void HandleTerminationSignal()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, TerminationPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(TerminationPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(TerminationPipe[0], &byte, 1);
        if (!Current) {
            EndWhenBegun = true;
            return;
        }
        WriteNow();
        // exit(), not quit(): the frame would ask whether to quit.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = OnTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace session
