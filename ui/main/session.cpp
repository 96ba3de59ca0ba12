#include "ui/main/session.h"

#include "app/adatok.h"
#include "app/core/startoptions.h"
#include "app/core/statefiles.h"
#include "platform/core/workers.h"
#include "platform/terminationsignal.h"
#include "ui/contents/core/findmatch.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/navigation.h"
#include "ui/contents/thumbnail.h"
#include "ui/main/core/onscreen.h"
#include "ui/main/fullscreen.h"
#include "ui/main/main.h"
#include "ui/picture/history.h"
#include "ui/picture/kep.h"
#include "ui/statistics/statisztika.h"

#include <QApplication>
#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QSlider>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace session {
namespace {

// How often the frame is looked at for a change: a crash loses at most this much.
constexpr int kPollMs = 500;

void Warn(const QString& text)
{
    std::fprintf(stderr, "Kandrelo: %s\n", qPrintable(text));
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
    statefiles::WriteFile(path, readerstate::WriteSession(state, key));
}

StartOptions Options;
std::optional<readerstate::Session> Pending;
// Whether this run ends cleanly on SIGTERM once the session has begun.
bool CatchTermination = false;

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

// The page the front window of a session shows: the active picture window's,
// else the topmost picture window's.
// The picture window that comes back in front: the active one, or else the
// topmost; none when the session has no picture window.
const readerstate::Window* FrontPictureWindow(const readerstate::Session& state)
{
    if (state.active >= 0 && state.windows[size_t(state.active)].kind == readerstate::kPicture)
        return &state.windows[size_t(state.active)];
    for (auto window = state.windows.rbegin(); window != state.windows.rend(); ++window)
        if (window->kind == readerstate::kPicture)
            return &*window;
    return nullptr;
}

int32_t FrontPage(const readerstate::Session& state)
{
    const readerstate::Window* front = FrontPictureWindow(state);
    return front ? front->view.page : 0;
}

// Keeps the session of one frame: looks for changes and writes them.
class SessionSaver : public QObject {
public:
    SessionSaver(TMainForm& frame, TLibraryForm& library) : QObject(&frame), frame_(frame), library_(library)
    {
        // Expanded entries are followed as they change, so collecting them costs nothing.
        connect(library.TreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
            if (const int32_t entry = library_.SearchforNode(item))
                expanded_.insert(entry);
        });
        connect(library.TreeView1, &QTreeWidget::itemCollapsed, this,
                [this](QTreeWidgetItem* item) { expanded_.remove(library_.SearchforNode(item)); });
        poll_.setInterval(kPollMs);
        connect(&poll_, &QTimer::timeout, this, &SessionSaver::Poll);
        connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { WriteChange(false, true); });
    }

    ~SessionSaver() override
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
        state.currentEntry = library_.SearchforNode(library_.TreeView1->currentItem());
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
        const statefiles::AtlasFiles files = StateFiles();
        const QString path = files.SessionPath();
        // A copy of its own: the atlas key's data is shared with the
        // user-interface thread's copies, whose counts live inside Qt.
        const QByteArray key(files.atlas.key.constData(), files.atlas.key.size());
        // Written here when no worker can take it.
        if (!onWorker || !workers::Run([generation, path, state, key] { WriteIfNewest(generation, path, state, key); }))
            WriteIfNewest(generation, path, state, key);
    }

    void Poll()
    {
        // Full screen is no place of the windows to keep.
        if (fullscreen::Active())
            return;
        if (std::exchange(baselinePending_, false))
            last_ = Collect();
        else
            WriteChange(true);
    }

    QSet<int32_t>& Expanded() { return expanded_; }

private:
    TMainForm& frame_;
    TLibraryForm& library_;
    QSet<int32_t> expanded_;
    QTimer poll_;
    readerstate::Session last_;
    bool fresh_ = false;
    bool baselinePending_ = false;
};

QPointer<SessionSaver> Current;

// A window of the session and where it was.
struct Placed {
    QPointer<QMdiSubWindow> sub;
    QRect geometry;
};

void Place(QMdiArea& area, const Placed& window)
{
    if (!window.sub || window.sub->isMinimized() || window.sub->isMaximized())
        return;
    // Only a window whose title bar the MDI area does not show is moved.
    const QRect shown = area.viewport()->rect();
    window.sub->setGeometry(shown.contains(window.geometry.topLeft()) ? window.geometry
                                                                      : MovedOnto(window.geometry, shown));
}

void Restore(TMainForm& frame, TLibraryForm& library, const readerstate::Session& state)
{
    // The frame starts maximised; one the reader had left in its normal state
    // comes back there, on a screen of this run.
    if (!state.frameMaximised && state.frame.isValid()) {
        frame.showNormal();
        const QScreen* screen = QGuiApplication::screenAt(state.frame.center());
        if (!screen)
            screen = frame.screen();
        frame.setGeometry(screen ? MovedOnto(state.frame, screen->availableGeometry()) : state.frame);
    }
    QMdiArea& area = *frame.MdiArea();
    std::vector<TPictureForm*> pictures = frame.ChildrenOf<TPictureForm>();
    size_t picturesUsed = 0;
    std::vector<QMdiSubWindow*> subs;
    std::vector<Placed> placed;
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
        placed.push_back({sub, window.geometry});
        Place(area, placed.back());
        if (picture) {
            HistoryOf(*picture) = window.history;
            if (window.view.page != 0)
                ShowView(*picture, window.view, true, ViewBackground::Fresh);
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
    // Placed again at the frame's final size, where a window manager gives it later.
    frame.KeepLayout([&area, placed] {
        for (const Placed& window : placed)
            Place(area, window);
    });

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

} // namespace

int32_t Prepare(const StartOptions& options)
{
    Options = options;
    Pending.reset();
    const statefiles::AtlasFiles files = StateFiles();
    statefiles::TakeOverOldFiles(files);
    if (!options.fresh)
        Pending = statefiles::LoadSession(files);
    if (Pending) {
        // The archive may have been rebuilt with fewer pages: their views stay out.
        const std::vector<int32_t> missing = readerstate::LeaveOutMissingPages(*Pending, PageCount);
        if (!missing.empty()) {
            QStringList pages;
            for (int32_t page : missing)
                pages << QString::number(page);
            Warn(QStringLiteral("%1: %2 %3 not in the atlas; left out of the session")
                     .arg(files.SessionPath(), pages.size() == 1 ? QStringLiteral("page") : QStringLiteral("pages"),
                          pages.join(QStringLiteral(", "))));
        }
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

std::optional<readerstate::Window> FrontWindow()
{
    if (Options.page || !Options.entry.isEmpty() || !Pending)
        return std::nullopt;
    const readerstate::Window* front = FrontPictureWindow(*Pending);
    return front ? std::optional(*front) : std::nullopt;
}

bool ReplacesFirstLoad()
{
    return Pending.has_value() || Options.page.has_value() || !Options.entry.isEmpty();
}

void Begin(TMainForm& frame, TLibraryForm& library)
{
    auto* saver = new SessionSaver(frame, library);
    Current = saver;
    const std::optional<readerstate::Session> restored = std::exchange(Pending, std::nullopt);
    if (restored)
        Restore(frame, library, *restored);
    if (Options.page) {
        // A session without a picture window gets one for the page asked for
        // (the frame's first one is closing then).
        const bool noPicture = restored && std::none_of(restored->windows.begin(), restored->windows.end(),
                                                         [](const readerstate::Window& window) {
                                                             return window.kind == readerstate::kPicture;
                                                         });
        TPictureForm* front = noPicture ? new TPictureForm(&frame) : frame.FrontPictureForm();
        if (front)
            ShowView(*front, {int32_t(*Options.page), front->ViewMode, front->ZoomPercent, 0, 0}, false);
    } else if (!Options.entry.isEmpty()) {
        const int32_t entry = EntryMatching(Options.entry);
        OpenEntry(library, entry, false);
        ShowInTree(library, entry);
    }
    const bool fresh = Options.fresh;
    Options = {};
    saver->Start(fresh);
    if (CatchTermination)
        terminationsignal::CatchTerminationSignal([] {
            // After the frame has gone there is nothing left to keep.
            if (!Current)
                terminationsignal::EndAsKilled();
            WriteNow();
            // exit(), not quit(): the frame would ask whether to quit.
            QCoreApplication::exit(0);
        });
}

void End()
{
    delete Current;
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

void EndCleanlyOnTermination()
{
    CatchTermination = true;
}

} // namespace session
