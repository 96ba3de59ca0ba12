/*
 * Shows the front picture window alone on the whole screen and brings the frame back afterwards.
 * Enter records in Saved what it is about to change, hides the bars, strips the window of its
 * frame and leaves a Filler to keep it as large as the MDI area. Leave takes the record out of
 * Saved and puts things back from it. Whether Saved holds a value is the mark of being in full
 * screen. Both functions end by setting the menu item's check mark, and that switches the Esc
 * shortcut on or off.
 */
#include "ui/main/fullscreen.h"

#include "platform/windowsystem.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>

#include <optional>
#include <vector>

namespace fullscreen {
namespace {

const QString kItem = QStringLiteral("TeljesKepernyo1");

// What full screen changes, to be put back as it was.
struct Before {
    // Guarded, because the window may be closed during full screen; Leave then restores the frame
    // alone.
    QPointer<QMdiSubWindow> window;
    QRect windowGeometry;
    Qt::WindowFlags windowFlags;
    bool windowMaximised = false;
    bool frameMaximised = false;
    QRect frameGeometry; // the frame's normal geometry
    QFrame::Shape areaShape = QFrame::NoFrame;
    // The menus' shortcuts, given to the frame while its menu bar is hidden.
    std::vector<QPointer<QAction>> lent;
    // The Filler is a child of the window and goes with it, which leaves this pointer null.
    QPointer<QObject> filler;
};
std::optional<Before> Saved;

// Keeps the window filling the MDI area while the frame grows to the screen.
class Filler : public QObject {
public:
    Filler(QMdiArea& area, QMdiSubWindow& window) : QObject(&window), area_(area), window_(window)
    {
        area.viewport()->installEventFilter(this);
        Fill();
    }
    ~Filler() override { area_.viewport()->removeEventFilter(this); }
    void Fill() { window_.setGeometry(area_.viewport()->rect()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only watches: the base class's answer lets the viewport handle its own resize as well.
        if (event->type() == QEvent::Resize)
            Fill();
        return QObject::eventFilter(watched, event);
    }

private:
    QMdiArea& area_;
    QMdiSubWindow& window_;
};

// setChecked emits toggled but not triggered, so this cannot call Enter or Leave again.
void SetChecked(TMainForm& frame, bool on)
{
    if (auto* item = frame.findChild<QAction*>(kItem))
        item->setChecked(on);
}

} // namespace

bool Active()
{
    return Saved.has_value();
}

void Enter(TMainForm& frame)
{
    TPictureForm* front = frame.FrontPictureForm();
    // A click has already flipped the check mark, so a refused request sets it back to the true
    // state.
    if (Saved || !front || !front->SubWindow()) {
        SetChecked(frame, Saved.has_value());
        return;
    }
    QMdiSubWindow* window = front->SubWindow();
    QMdiArea& area = *frame.MdiArea();
    // A layout still kept for a window manager's late size would move the
    // windows at the full screen's size, and again at the frame's way back.
    frame.ReleaseLayout();
    Before before;
    before.window = window;
    before.windowMaximised = window->isMaximized();
    // Made normal first, so that the geometry recorded below is the one to restore and not the
    // maximised one.
    if (before.windowMaximised)
        window->showNormal();
    before.windowGeometry = window->geometry();
    before.windowFlags = window->windowFlags();
    before.frameMaximised = frame.isMaximized();
    before.frameGeometry = frame.normalGeometry();
    before.areaShape = area.frameShape();
    // Shortcuts of a hidden menu bar do not fire. Actions the frame already has are passed over,
    // so Leave will not take them away, and an action found in two menus is lent once.
    for (QMenu* menu : frame.menuBar()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (!action->shortcut().isEmpty() && !frame.actions().contains(action)) {
                frame.addAction(action);
                before.lent.emplace_back(action);
            }
    Saved = std::move(before);

    frame.menuBar()->hide();
    frame.ButtonToolBar->hide();
    frame.StatusBar1->hide();
    area.setFrameShape(QFrame::NoFrame);
    // Changing the window flags hides the widget, hence the show() that follows.
    window->setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    window->show();
    window->raise();
    area.setActiveSubWindow(window);
    Saved->filler = new Filler(area, *window);
    frame.showFullScreen();
    // Without a window manager nobody answers the request: the frame takes the screen itself.
    if (!windowsystem::MaximisesWindows())
        if (const QScreen* screen = frame.screen())
            frame.setGeometry(screen->geometry());
    front->setFocus();
    SetChecked(frame, true);
}

void Leave(TMainForm& frame)
{
    if (!Saved) {
        SetChecked(frame, false);
        return;
    }
    Before before = std::move(*Saved);
    // A moved-from optional still holds a value, so it is emptied explicitly.
    Saved.reset();
    for (const QPointer<QAction>& action : before.lent)
        if (action)
            frame.removeAction(action);
    QMdiArea& area = *frame.MdiArea();
    if (before.window) {
        // Deleted before the frame shrinks; otherwise a later resize would stretch the window over
        // the area again.
        delete before.filler;
        before.window->setWindowFlags(before.windowFlags);
    }
    frame.menuBar()->show();
    frame.ButtonToolBar->show();
    frame.StatusBar1->show();
    area.setFrameShape(before.areaShape);
    if (before.frameMaximised) {
        frame.ShowMaximizedFrame();
    } else {
        frame.showNormal();
        frame.setGeometry(before.frameGeometry);
    }
    if (before.window) {
        before.window->show();
        // Set once the frame has its bars back, and before maximising, so that it becomes the size
        // to return to.
        before.window->setGeometry(before.windowGeometry);
        if (before.windowMaximised)
            before.window->showMaximized();
        area.setActiveSubWindow(before.window);
    }
    SetChecked(frame, false);
}

void Forget()
{
    Saved.reset();
}

void AddMenuItem(TMainForm& frame, QMenu& menu)
{
    QAction* item = menu.addAction(QStringLiteral("&Teljes képernyő"));
    item->setObjectName(kItem);
    item->setCheckable(true);
    item->setShortcut(QKeySequence(Qt::Key_F11));
    QObject::connect(item, &QAction::triggered, &frame, [&frame](bool on) {
        if (on)
            Enter(frame);
        else
            Leave(frame);
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &frame);
    escape->setObjectName(QStringLiteral("TeljesKepernyoVege"));
    QObject::connect(escape, &QShortcut::activated, &frame, [&frame] { Leave(frame); });
    // Esc belongs to the picture window (measuring) except while it leaves full screen.
    escape->setEnabled(false);
    QObject::connect(item, &QAction::toggled, escape, &QShortcut::setEnabled);
}

} // namespace fullscreen
