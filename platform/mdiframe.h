#pragma once

#include <QMainWindow>

#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QVBoxLayout;
class TMdiChild;

// An MDI frame: a main window whose MDI area holds the child forms. It keeps
// its children in order of most recent activation (the active child first),
// followed by the children never activated, oldest first.
class TMdiFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit TMdiFrame(QWidget* parent = nullptr);
    ~TMdiFrame() override;

    QMdiArea* MdiArea() const { return mdiArea_; }
    int MDIChildCount() const { return int(children_.size()); }
    TMdiChild* MDIChildren(int i) const { return children_.at(size_t(i)); }
    TMdiChild* ActiveMDIChild() const { return active_; }
    // The children of one kind, in the frame's order.
    template <typename Form>
    std::vector<Form*> ChildrenOf() const
    {
        std::vector<Form*> forms;
        for (TMdiChild* child : children_)
            if (auto* form = qobject_cast<Form*>(child))
                forms.push_back(form);
        return forms;
    }

    // The area below the menu bar: tool bar, MDI area and status bar.
    int ClientWidth() const;
    int ClientHeight() const;

    // Makes the buffer the frame is painted into for its present size ahead
    // of the paint that needs it, unless it has that size already (it may
    // hold a paint then). The buffer is advised for huge pages before anything
    // touches it; with touch its memory is touched now, for a caller that has
    // time to spare before the paint (the fresh memory of a full-screen buffer
    // costs several milliseconds). On X the display then also makes its side
    // of the buffer before the first paint asks it anything.
    void PreparePaintBuffer(bool touch);

protected:
    // The buffer is made for the new size here, not by the next paint, so
    // that it can be advised for huge pages before the paint touches it.
    void resizeEvent(QResizeEvent* event) override;
    // The layout above the MDI area, where the frame puts its tool bar.
    QVBoxLayout* CentralLayout() const { return centralLayout_; }

private:
    friend class TMdiChild;
    void AddChild(TMdiChild* child);
    void RemoveChild(TMdiChild* child);
    void ChildClosing(TMdiChild* child);
    void ChildActivated(QMdiSubWindow* window);
    // The child that follows child in the order of most recent activation, shown and still here.
    TMdiChild* NextChild(const TMdiChild* child) const;

    QMdiArea* mdiArea_;
    QVBoxLayout* centralLayout_;
    std::vector<TMdiChild*> children_;
    // How many children at the front of children_ have ever been activated.
    size_t activatedCount_ = 0;
    TMdiChild* active_ = nullptr;
};
