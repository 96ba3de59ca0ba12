#pragma once

#include <QObject>
#include <QPointF>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;
class TMainForm;
class TPictureForm;

// The measuring tool and the scale bar of a picture window. The line is kept
// in page pixels and drawn over the window's canvas when the window paints,
// never into the canvas or the page, so copies and exports stay as they were.
// While the tool is on, the front picture window's left button adds points
// (a click on the first point closes the line into an area), Backspace takes
// the last one back, Enter or a double click ends the line and Esc clears it.
class TMeasuring : public QObject {
    Q_OBJECT
public:
    // The most points a line takes; more are refused with a status message.
    static constexpr size_t kMaxPoints = 10000;

    explicit TMeasuring(TPictureForm* window);

    // The tool of window (made with the window).
    static TMeasuring* Of(const TPictureForm& window);

    // Draws the line and the scale bar over the window where its paint
    // covers area (window pixels); the window's paint calls this.
    void PaintOver(QPainter& painter, const QRect& area);

    void Clear();
    const std::vector<QPointF>& Points() const { return points_; }
    bool Closed() const { return closed_; }
    bool Finished() const { return finished_; }
    // The measure as the status bar shows it.
    QString Text() const;

    // Adds a point at a window position, as a click does; false when refused.
    bool AddAt(QPointF windowPoint);
    // Repaints the line (within area, or all of it) and shows its measure
    // again, e.g. after a change of scale.
    void Changed(const QRect& area = QRect());

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Active() const;
    void PaintLine(QPainter& painter, const QRect& area) const;
    // The window pixels the line's last segment and rubber band cover.
    QRect EndArea() const;
    void Sync();
    bool Press(QPointF at);
    bool Key(int key);

    TPictureForm* window_;
    int32_t page_ = 0; // the page the line is on
    std::vector<QPointF> points_; // in page pixels
    bool closed_ = false;
    bool finished_ = false;
    QPointF pointer_; // in page pixels, for the rubber band
    bool pointerOn_ = false;
    QPointF pressAt_; // where the left button went down, in window pixels
    bool pressAdded_ = false;
};

namespace measuring {

// How the line is drawn on a canvas of a device pixel ratio, in device
// pixels, so that it keeps its size on any screen: the line, the light halo
// under it, the disc marking each point with its own halo, and how far all
// of it reaches from a point.
struct LineLook {
    int line = 0;
    int halo = 0; // across, the line's width within it
    int markRadius = 0;
    int markHaloRadius = 0;
    int reach = 0;
};
LineLook LookAt(double devicePixelRatio);

// "Távolság mérése" and "Méretvonal" (the latter remembered across runs).
bool ToolOn();
void SetToolOn(bool on);
bool ScaleBarOn();
// remember false keeps it for this run only, leaving the preferences as they are.
void SetScaleBarOn(bool on, bool remember = true);

// "&Méretarány…" for the front picture window's page: false when it shows none.
bool AskScale();

} // namespace measuring

// Adds the menu "&Mérés" after the frame's menus.
void AddMeasureMenu(TMainForm& frame);
