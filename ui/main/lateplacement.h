#pragma once

#include <QObject>

#include <functional>

class TMdiFrame;

// Under a window manager the frame gets its final size after it is shown,
// often after its first activation has laid out the windows. The layout kept
// here is made at once and again at every new size of the frame, until the
// user first acts on the program or a window comes or goes; from then on the
// windows stay where they are. Where the frame has its size when it is shown
// (no window manager) the layout is made once, as before.
class LatePlacement : public QObject {
public:
    explicit LatePlacement(TMdiFrame& frame);

    // Makes layout now and keeps it, in place of any layout kept before.
    void Keep(std::function<void()> layout);
    // The frame has a new size.
    void FrameResized();
    bool Keeping() const { return bool(layout_); }
    // The windows are placed otherwise from now on (full screen): the layout is no longer made.
    void Release() { Drop(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Drop();

    TMdiFrame& frame_;
    std::function<void()> layout_;
    // The windows the layout was made for: one more or one less ends it.
    int children_ = 0;
};
