#include "ui/picture/history.h"

#include "platform/application.h"
#include "ui/contents/navigation.h"
#include "ui/picture/core/viewgeometry.h"
#include "ui/picture/kep.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>

#include <utility>

namespace {

// True while a load moves through a history: that load pushes nothing.
bool MovingThroughHistory = false;

// A load into window is about to replace what it shows: pushed unless the
// load is a move through the history itself.
void LeavingView(TPictureForm& window);

// Keeps a picture window's history and takes its mouse's back and forward buttons.
class WindowHistory : public QObject {
public:
    explicit WindowHistory(TPictureForm& window) : QObject(&window), window_(window)
    {
        setObjectName(QStringLiteral("ViewHistory"));
        window.installEventFilter(this);
        connect(&window, &TPictureForm::ViewLeaving, this, [this] { LeavingView(window_); });
    }

    ViewHistory history;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &window_ || event->type() != QEvent::MouseButtonPress)
            return false;
        const auto button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::BackButton)
            Guarded([this] { GoBack(window_); });
        else if (button == Qt::ForwardButton)
            Guarded([this] { GoForward(window_); });
        else
            return false;
        return true;
    }

private:
    TPictureForm& window_;
};

WindowHistory& HolderOf(TPictureForm& window)
{
    if (auto* holder = window.findChild<WindowHistory*>(QStringLiteral("ViewHistory"), Qt::FindDirectChildrenOnly))
        return *holder;
    return *new WindowHistory(window);
}

} // namespace

ViewHistory& HistoryOf(TPictureForm& window)
{
    return HolderOf(window).history;
}

PageView ViewOf(const TPictureForm& window)
{
    return {window.Image1.Page, window.ViewMode, window.ZoomPercent, window.OriginX, window.OriginY};
}

void AttachViewHistory(TPictureForm& window)
{
    HolderOf(window);
}

namespace {

void LeavingView(TPictureForm& window)
{
    if (!MovingThroughHistory)
        HistoryOf(window).Leave(ViewOf(window));
}

} // namespace

void ApplyView(TPictureForm& window, const PageView& view, ViewBackground background)
{
    window.ViewMode = view.mode;
    window.ZoomPercent = view.zoom;
    window.OriginX = view.originX;
    window.OriginY = view.originY;
    if (background == ViewBackground::Cleared && (view.mode == ViewFreeZoom || view.mode == ViewActualSize))
        window.ClearBackground();
    window.FormPaint();
    // The tool bar's mode buttons follow the active window's mode.
    const QMdiSubWindow* sub = window.SubWindow();
    if (sub && sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub)
        window.FormActivate();
}

bool ShowView(TPictureForm& window, const PageView& view, bool quietly, ViewBackground background)
{
    {
        // Put back even when the load throws, so that later loads push again.
        const bool moving = std::exchange(MovingThroughHistory, quietly);
        const auto restore = qScopeGuard([moving] { MovingThroughHistory = moving; });
        // A big page decodes the rows of this view first, not those of the last one.
        window.ComingView = view;
        const auto shown = qScopeGuard([&window] { window.ComingView.reset(); });
        if (!LoadInto(window, view.page))
            return false;
    }
    ApplyView(window, view, background);
    return true;
}

namespace {

// Shows the view next to the one on show and only then moves the history
// there: a load that fails leaves both lists as they were.
bool Go(TPictureForm& window, bool back)
{
    ViewHistory& history = HistoryOf(window);
    const std::vector<PageView>& views = back ? history.BackViews() : history.ForwardViews();
    if (views.empty())
        return false;
    const PageView leaving = ViewOf(window);
    const PageView target = views.back();
    if (!ShowView(window, target, true))
        return false;
    if (back)
        history.Back(leaving);
    else
        history.Forward(leaving);
    return true;
}

} // namespace

bool GoBack(TPictureForm& window)
{
    return Go(window, true);
}

bool GoForward(TPictureForm& window)
{
    return Go(window, false);
}

void AddHistoryCommands(QMenu& menu, QWidget& frame, const std::function<TPictureForm*()>& front)
{
    auto command = [&](const QString& name, const QString& text, Qt::Key key, bool (*go)(TPictureForm&)) {
        QAction* action = menu.addAction(text);
        action->setObjectName(name);
        action->setShortcut(QKeySequence(Qt::ALT | key));
        QObject::connect(action, &QAction::triggered, &frame, [front, go] {
            if (TPictureForm* window = front())
                Guarded([window, go] { go(*window); });
        });
    };
    command(QStringLiteral("Vissza1"), QStringLiteral("Vissza"), Qt::Key_Left, &GoBack);
    command(QStringLiteral("Elore1"), QStringLiteral("Előre"), Qt::Key_Right, &GoForward);
}
