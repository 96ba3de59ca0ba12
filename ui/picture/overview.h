#pragma once

#include "platform/core/stretchcopy.h"
#include "platform/mdichild.h"

#include <QImage>
#include <QPointer>

class TMainForm;
class TPictureForm;

// The overview ("Áttekintő"): the whole page of the front picture window,
// fitted and smoothly scaled, with a rectangle over the part on show. A click
// without movement centres the picture window's view there, wherever it
// lands; a drag moves the view by as much. It is not a picture window: the
// arrangement leaves it where it is.
class TOverviewForm : public TMdiChild {
    Q_OBJECT
public:
    explicit TOverviewForm(TMainForm* frame);
    ~TOverviewForm() override;

    void FormClose(TCloseAction& action) override;
    void FormResize() override;
    void FormPaint();

    // Shows window's page and view (when it is the window followed).
    void Follow(TPictureForm* window);
    // Follows window (null: none, the background is shown).
    void SetTarget(TPictureForm* window);
    // The picture window followed; null for none.
    TPictureForm* Target() const { return target_; }
    // The rectangle last drawn, in the canvas's device pixels; empty when none.
    TRect Marked() const { return marked_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The overview picture scaled to the place of the page, made again only
    // when the picture or the place changes.
    const QImage& Scaled(const QImage& overview, qint64 key, QSize size);

    QPointer<TPictureForm> target_;
    TRect marked_;
    QImage scaled_;
    qint64 scaledKey_ = 0;
    bool dragging_ = false;
    bool moved_ = false; // the pointer moved since the press: a drag, not a click
    QPoint pressAt_;
    int pressOriginX_ = 0;
    int pressOriginY_ = 0;
};

namespace overview {

// The overview on show, or null.
TOverviewForm* Shown();

// Lets the overview follow window through its signals: what it shows after
// every paint, its activation, and its end.
void Watch(TPictureForm& window);

// Adds "Áttekintő" (F4) and "Simított kicsinyítés" to the frame's "&Lap" menu,
// both checkable and set as they were left last time.
void AddMenuItems(TMainForm& frame);
// Shows the overview when it was shown when the program last ran.
void RestoreShown(TMainForm& frame);
// Shows or closes the overview and remembers the choice.
void SetShown(TMainForm& frame, bool shown);
// Turns the smoothed zoom-out on or off, remembers it and repaints the pictures.
void SetSmoothing(TMainForm& frame, bool on);

} // namespace overview
