#pragma once

#include "app/core/pagehandle.h"
#include "app/core/viewhistory.h"
#include "platform/core/stretchcopy.h"
#include "ui/picture/core/viewgeometry.h"
#include "platform/mdichild.h"

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

class PageLevels;
class PageRows;
class TMainForm;
class TSaveDialog;
struct PagePyramid;
namespace atlas {
struct FileIdentity;
}

// The hidden image component that holds a picture window's page bitmap.
struct TImage {
    QImage Bitmap;
    int32_t Page = 0; // the atlas page Bitmap holds; 0 for none
    // The area-averaged pictures of Bitmap once made; a pyramid of another
    // picture (its sourceKey differs from Bitmap's cacheKey) is not used.
    std::shared_ptr<const PagePyramid> Pyramid;
    // While the page's rows are still coming in: which of Bitmap's rows may
    // be read (PageRows::Rows); null once the whole page is in.
    std::unique_ptr<PageRows> Rows;
    // A page held in bands: the smaller pictures a view smaller than actual
    // size is painted from; null for any other page. They are made from
    // Rows's page, and so go before it.
    std::unique_ptr<PageLevels> Levels;
    TImage();
    ~TImage();
    // Gives up the page's pixel memory, and stops its rows still to come; the
    // picture is empty afterwards.
    void Release();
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
    std::shared_ptr<const PagePyramid> ShownPyramid();

    // The rows a paint of a page of that size reads in the window's view (the coming view's, when there is one).
    view::RowSpan RowsShownOf(int width, int height);
    // Whether every row the window's view shows has come in: always for a page held whole.
    bool PartOnShowIn();
    // The level a page held in bands is painted from in the view: 0 for the
    // page's own bands (and for any other page), n for the page halved n times.
    int LevelShown();
    // The same for a page of that size held in bands, in the coming view, or
    // the view when there is none.
    int LevelOf(int width, int height);

    // The view a load is about to be shown at (the history, a bookmark, the
    // session): the rows it shows are decoded first. None for a plain load.
    std::optional<PageView> ComingView;

    // Shows page, opened for the window's view (OpenPage): a whole page at
    // once, one whose rows still come once the rows on show are in (as they
    // are, when it is opened), the rest filled in as it comes.
    void ShowPage(PageHandle page);
    // The window's view as a page is opened for it: the rows it shows of a
    // page of that size (the coming view's, when there is one), and its level.
    PageViewRows ViewRows();
    // The whole page on show, once every row of it is in: waits for the rows
    // still coming. Null when there is no page, or when the page failed: its
    // failure has then been reported, as a failed load reports it.
    const QImage& WholePage();
    // How many times the canvas has been drawn (FormPaint), for the benchmarks.
    int CanvasPaints() const { return canvasPaints_; }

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
    TRect ShownRect;
    // Where the last paint put the page and which of its pixels: what
    // measuring reads instead of working it out again.
    const view::Placement& ShownPlacement() const { return placement_; }

    // The contents entry the page on show was opened from; 0 when not known.
    int32_t ShownEntry = 0;

signals:
    // What the window shows changed: sent after every paint.
    void ViewChanged();
    // The window became the active child.
    void Activated();
    // A paint shows another page than the paint before (or none, or the first).
    void PageChanged();
    // A load is about to replace the view on show.
    void ViewLeaving();
    // The window is being destroyed: sent while it is still a picture window.
    void Going();

protected:
    // Rows of the page have come in: one repaint when the window shows them,
    // merged with those of every arrival until it is made (ArrivalsPaint).
    void RowsArrived(int firstRow, int lastRow);
    // Asks for the paint of rows come in: at most one a frame, and one for
    // every arrival meanwhile.
    void PaintArrivalsSoon();
    // The page's rows are all in, or the page has failed as a whole decode fails.
    void RowsEnded();
    // That paint, which asks for the rows it shows.
    TRect PaintFromLevels(int shift, const view::Placement& placed, view::RowSpan shown);
    // A pyramid made on the workers: taken when it is of the page on show.
    void PyramidReady(const std::shared_ptr<const PagePyramid>& pyramid);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The page bitmap the last paint showed (its cache key; 0 for none).
    qint64 paintedPage_ = 0;
    view::Placement placement_; // ShownPlacement
    QTimer arrivalsPaint_;           // the paint of rows come in, asked for
    QElapsedTimer lastArrivalsPaint_; // when the last such paint was made
    int canvasPaints_ = 0;
};

// Writes an exported picture to fileName as userfile::Replace does and says
// so in the status bar. Throws KandreloError with the user's own words.
void SaveExport(const QString& fileName, const QByteArray& bytes);
