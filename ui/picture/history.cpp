#include "ui/picture/history.h"

#include "app/adatok.h"
#include "platform/application.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/navigation.h"
#include "ui/main/main.h"
#include "ui/picture/core/viewgeometry.h"
#include "ui/picture/kep.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

namespace {

// True while a load moves through a history: that load pushes nothing.
bool MovingThroughHistory = false;

// Keeps a picture window's history and takes its mouse's back and forward buttons.
class WindowHistory : public QObject {
public:
    explicit WindowHistory(TPictureForm& window) : QObject(&window), window_(window)
    {
        setObjectName(QStringLiteral("ViewHistory"));
        window.installEventFilter(this);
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

void LeavingView(TPictureForm& window)
{
    if (!MovingThroughHistory)
        HistoryOf(window).Leave(ViewOf(window));
}

void ApplyView(TPictureForm& window, const PageView& view)
{
    window.ViewMode = view.mode;
    window.ZoomPercent = view.zoom;
    window.OriginX = view.originX;
    window.OriginY = view.originY;
    if (view.mode == ViewFreeZoom || view.mode == ViewActualSize)
        window.ClearBackground();
    window.FormPaint();
    // The tool bar's mode buttons follow the active window's mode.
    if (MainForm && MainForm->ActiveMDIChild() == &window)
        window.FormActivate();
}

void ShowView(TPictureForm& window, const PageView& view, bool quietly)
{
    if (!LibraryForm || !MainForm)
        return;
    if (MainForm->FrontPictureForm() != &window && window.SubWindow())
        MainForm->MdiArea()->setActiveSubWindow(window.SubWindow());
    if (MainForm->FrontPictureForm() != &window)
        return;
    const bool moving = std::exchange(MovingThroughHistory, quietly);
    LibraryForm->PicLoad(view.page);
    MovingThroughHistory = moving;
    if (window.Image1.Page != view.page)
        return;
    ApplyView(window, view);
    ShowInTree(*LibraryForm, EntryOnShow(window));
}

bool GoBack(TPictureForm& window)
{
    const std::optional<PageView> view = HistoryOf(window).Back(ViewOf(window));
    if (view)
        ShowView(window, *view, true);
    return view.has_value();
}

bool GoForward(TPictureForm& window)
{
    const std::optional<PageView> view = HistoryOf(window).Forward(ViewOf(window));
    if (view)
        ShowView(window, *view, true);
    return view.has_value();
}

void AddHistoryCommands(QMenu& menu, QWidget& frame)
{
    auto command = [&](const QString& name, const QString& text, Qt::Key key, bool (*go)(TPictureForm&)) {
        QAction* action = menu.addAction(text);
        action->setObjectName(name);
        action->setShortcut(QKeySequence(Qt::ALT | key));
        QObject::connect(action, &QAction::triggered, &frame, [go] {
            if (TPictureForm* front = MainForm ? MainForm->FrontPictureForm() : nullptr)
                Guarded([front, go] { go(*front); });
        });
    };
    command(QStringLiteral("Vissza1"), QStringLiteral("Vissza"), Qt::Key_Left, &GoBack);
    command(QStringLiteral("Elore1"), QStringLiteral("Előre"), Qt::Key_Right, &GoForward);
}
