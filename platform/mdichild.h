#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>

class QMdiSubWindow;
class TMdiFrame;

// What a form does when it is asked to close.
enum class TCloseAction { None, Hide, Free, Minimize };

// A form that lives in the frame's MDI area. Its outer geometry is the
// sub-window's frame in MDI-area coordinates; its client area is the form itself.
// A form that others draw into keeps a persistent canvas of its client size.
class TMdiChild : public QWidget {
    Q_OBJECT
public:
    explicit TMdiChild(TMdiFrame* frame);
    ~TMdiChild() override;

    QMdiSubWindow* SubWindow() const { return subWindow_; }

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    void SetLeft(int left);
    void SetTop(int top);
    void SetWidth(int width);
    void SetHeight(int height);
    void SetClientWidth(int width);
    void SetClientHeight(int height);
    void SetCaption(const QString& caption);
    QString Caption() const;

    // The picture the form shows; drawing into it is shown by RepaintNow():
    // at once, or with the next paint while the form resizes or merges paints.
    QImage& Canvas() { return canvas_; }
    const QImage& Canvas() const { return canvas_; }
    void RepaintNow();

    // The platform's button-face colour.
    QColor ButtonFace() const;

    virtual void FormActivate() {}
    virtual void FormClose(TCloseAction& action) { Q_UNUSED(action); }
    virtual void FormResize() {}

protected:
    // Shows the sub-window and makes it the active child; the form's class calls
    // it once its parts exist, so that its activation handler sees them.
    void ShowChild(Qt::WindowFlags flags = Qt::SubWindow);
    // The canvas covers the whole form, so nothing beneath it needs painting first.
    void UseCanvas()
    {
        usesCanvas_ = true;
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // The platform's erase for a form that paints only part of its canvas: what
    // its earlier paints drew outside covered returns to the button face, so no
    // pixel of an earlier picture stays on show.
    void EraseOutside(const QRect& covered);
    // A form's own fill of rect with its background: nothing is left there to erase.
    void MarkCleared(const QRect& rect) { painted_ -= rect; }

    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    TMdiFrame* Frame() const { return frame_; }
    // While set, RepaintNow asks for a paint (update()) instead of painting,
    // so that the paints asked for meanwhile are one.
    void SetMergingPaints(bool merging) { merging_ = merging; }

private:
    friend class TMdiFrame;
    QRect LogicalCanvasRect() const;

    TMdiFrame* frame_;
    QMdiSubWindow* subWindow_ = nullptr;
    QImage canvas_;
    // Where paints since the last fresh background have drawn.
    QRegion painted_;
    bool usesCanvas_ = false;
    bool resizing_ = false;
    bool merging_ = false;
};
