#pragma once

#include <QObject>

class QKeyEvent;
class QPoint;
class QWheelEvent;
class TPictureForm;

// The wheel and the keys of a picture window. The wheel pans the page in
// modes 1 and 2 (Shift: across) and Ctrl+wheel zooms it around the pointer
// in mode 1, by the zoom track bar's steps. With the focus in the window,
// Page Down / Page Up / Home / End turn the pages in the order of the
// contents, the arrow keys pan by a tenth of the window and + and - zoom
// around its centre. Anything else goes on to the window's own handling.
class TPictureInput : public QObject {
    Q_OBJECT
public:
    explicit TPictureInput(TPictureForm* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Wheel(const QWheelEvent& event);
    bool Key(const QKeyEvent& event);
    void PanBy(QPoint windowPixels);
    void ZoomStep(bool in, QPoint around);

    TPictureForm* window_;
    // Ctrl+wheel turns short of a whole notch, as fine-stepped wheels send them.
    int zoomTurn_ = 0;
};
