#pragma once

#include "platform/core/stretchcopy.h"
#include "platform/mdichild.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

class TMainForm;
class TSaveDialog;
struct PagePyramid;

// The hidden image component that holds a picture window's page bitmap.
struct TImage {
    QImage Bitmap;
    int32_t Page = 0; // the atlas page Bitmap holds; 0 for none
    // The area-averaged pictures of Bitmap once made; a pyramid of another
    // picture (its sourceKey differs from Bitmap's cacheKey) is not used.
    std::shared_ptr<const PagePyramid> Pyramid;
    // Gives up the page's pixel memory; the picture is empty afterwards.
    void Release()
    {
        Bitmap = QImage();
        Page = 0;
        Pyramid.reset();
    }
};

// A picture window: one atlas page, in free zoom (1), actual size (2) or
// stretched to the window (3). It paints synchronously into its canvas.
class TPictureForm : public TMdiChild {
    Q_OBJECT
public:
    explicit TPictureForm(TMainForm* frame);
    ~TPictureForm() override;

    void FormCreate();
    void FormActivate() override;
    void FormDestroy();
    void FormClose(TCloseAction& action) override;
    void FormResize() override;
    void FormPaint();
    void ZoomIt(int Value);
    void ClearBackground();
    void SavePic();

    // The pyramid of the page on show when it is made; otherwise null, and it
    // is asked for on the workers (the window repaints once it arrives).
    std::shared_ptr<const PagePyramid> PyramidOnShow();

    void FormMouseDown(Qt::MouseButton Button, int X, int Y);
    void FormMouseUp(Qt::MouseButton Button);
    void FormMouseMove(int X, int Y);

    TImage Image1;
    TSaveDialog* SaveDialog1;

    int32_t ZoomPercent = 100;
    int32_t DragZoom = 0;
    int32_t OriginX = 0;
    int32_t OriginY = 0;
    int32_t DragOriginX = 0;
    int32_t DragOriginY = 0;
    bool LeftDown = false;
    bool RightDown = false;
    int32_t ViewMode = 1;
    int32_t DragX = 0;
    int32_t DragY = 0;

    // Where the last paint drew the page, in the canvas's logical pixels.
    TRect PageOnShow;

    // The contents entry the page on show was opened from; 0 when not known.
    int32_t EntryOnShow = 0;

signals:
    // What the window shows changed: sent after every paint.
    void ViewChanged();
    // The window became the active child.
    void Activated();
    // A paint shows another page than the paint before (or none, or the first).
    void PageChanged();
    // A load is about to replace the view on show.
    void ViewLeaving();

protected:
    // A pyramid made on the workers: taken when it is of the page on show.
    void PyramidReady(const std::shared_ptr<const PagePyramid>& pyramid);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The page bitmap the last paint showed (its cache key; 0 for none).
    qint64 paintedPage_ = 0;
};

// Writes an exported picture to fileName: whole or not at all, except in a
// folder that takes no new file, where an existing writable file is written
// in place. Throws KandreloError.
void SaveExport(const QString& fileName, const QByteArray& bytes);
