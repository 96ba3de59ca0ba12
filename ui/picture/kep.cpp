#include "ui/picture/kep.h"

#include "app/adatok.h"
#include "app/core/pagehandle.h"
#include "app/core/pagelevels.h"
#include "app/core/pagerows.h"
#include "app/core/pyramidbuilder.h"
#include "platform/application.h"
#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/pyramid.h"
#include "platform/core/stretchcopy.h"
#include "platform/core/userfile.h"
#include "platform/savedialog.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/thumbnail.h"
#include "ui/main/core/arrangement.h"
#include "ui/main/main.h"
#include "ui/picture/core/BitmapManipulator.h"
#include "ui/picture/core/overviewgeometry.h"
#include "ui/picture/core/viewgeometry.h"
#include "ui/picture/core/viewinput.h"
#include "ui/picture/findmarks.h"
#include "ui/picture/jpegtulaj.h"
#include "ui/picture/measuring.h"
#include "ui/picture/pictureinput.h"

#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// What the status bar says of the rows [first, last) of a page that do not decode.
std::string FailedRowsNote(int first, int last)
{
    return QStringLiteral("nem dekódolható sorok: %1–%2, ott a háttér látszik").arg(first + 1).arg(last).toStdString();
}

// Fills the rows [first, last) of page with colour.
void FillRows(QImage& page, int first, int last, QRgb colour)
{
    first = std::max(first, 0);
    last = std::min(last, page.height());
    for (int y = first; y < last; ++y) {
        uchar* row = page.scanLine(y);
        if (page.format() == QImage::Format_Grayscale8)
            std::memset(row, qGray(colour), size_t(page.width()));
        else
            std::fill_n(reinterpret_cast<QRgb*>(row), page.width(), colour | 0xFF000000u);
    }
}


const QString kHintMode1 = QStringLiteral("<Bal egérgomb> Kép mozgatása. <Jobb egérgomb> Kép nagyítása/kicsinyítése.");
const QString kHintMode2 = QStringLiteral("<Bal egérgomb> Kép mozgatása.");

} // namespace

TImage::TImage() = default;
TImage::~TImage() = default;

void TImage::Release()
{
    // The levels, made from the page's rows, go first; then the rows still
    // coming are stopped: their workers write into Bitmap.
    Levels.reset();
    Rows.reset();
    Bitmap = QImage();
    Page = 0;
    Pyramid.reset();
}

TPictureForm::TPictureForm(TMainForm* frame) : TMdiChild(frame)
{
    setObjectName(QStringLiteral("PictureForm"));
    SetCaption(QStringLiteral("Kép"));
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    // Takes the focus, for the keys that turn, pan and zoom the page.
    setFocusPolicy(Qt::StrongFocus);
    new TPictureInput(this);
    new TMeasuring(this);
    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->Title = QStringLiteral("JPG kép mentése");
    SaveDialog1->FilterName = QStringLiteral("JPG");
    SaveDialog1->FilterPattern = QStringLiteral("*.jpg");
    UseCanvas();
    arrivalsPaint_.setSingleShot(true);
    connect(&arrivalsPaint_, &QTimer::timeout, this, [this] {
        lastArrivalsPaint_.start();
        // Drawn now, shown with the next paint of the window: arrivals meanwhile join it.
        SetMergingPaints(true);
        const auto merged = qScopeGuard([this] { SetMergingPaints(false); });
        Guarded([this] { FormPaint(); });
    });
    connect(&PyramidWorker(), &PyramidBuilder::Built, this,
            [this](int32_t, const std::shared_ptr<const PagePyramid>& pyramid) { PyramidReady(pyramid); });
    // Those who follow the picture windows listen before the window is first shown and activated.
    if (frame)
        emit frame->PictureFormMade(this);
    ShowChild();
    FormCreate();
}

TPictureForm::~TPictureForm()
{
    emit Going();
    FormDestroy();
}

void TPictureForm::FormCreate()
{
    ZoomPercent = 100;
    OriginX = 0;
    OriginY = 0;
    ViewMode = ViewFreeZoom;
    LeftDown = false;
    RightDown = false;
    if (!MainForm)
        return;
    const arrangement::WindowRect area =
        arrangement::PictureArea(MainForm->ClientWidth(), MainForm->ClientHeight(), MainForm->StatusBarHeight());
    SetLeft(area.Left);
    SetTop(area.Top);
    // A frame too small for the formula still leaves the window its own frame.
    const int frameWidth = Width() - ClientWidth();
    const int frameHeight = Height() - ClientHeight();
    SetWidth(std::max(area.Width, frameWidth));
    SetHeight(std::max(area.Height, frameHeight));
}

void TPictureForm::FormActivate()
{
    if (!MainForm)
        return;
    MainForm->ToolbarActivater(ToolbarPicture);
    QToolButton* button = ViewMode == ViewActualSize     ? MainForm->Teljesmeret
                          : ViewMode == ViewWholePicture ? MainForm->Teljesmeret2
                                                         : MainForm->Szabadmeretezes;
    button->setChecked(true);
    emit Activated();
}

void TPictureForm::FormDestroy()
{
    if (MainForm)
        MainForm->ToolbarActivater(ToolbarNone);
}

void TPictureForm::FormClose(TCloseAction& action)
{
    action = TCloseAction::Free;
}

void TPictureForm::FormResize()
{
    FormPaint();
}

void TPictureForm::FormPaint()
{
    ++canvasPaints_;
    const QImage& page = Image1.Bitmap;
    TRect covered;
    std::optional<view::RowSpan> wantAfter;
    placement_ = {};
    if (!page.isNull()) {
        const view::ClientSize client{ClientWidth(), ClientHeight()};
        if (ViewMode == ViewFreeZoom || ViewMode == ViewActualSize) {
            view::ClampOrigin(OriginX, OriginY, {page.width(), page.height()}, client, ZoomPercent);
        }
        const TRect from = view::PaintSource(ViewMode, OriginX, OriginY, {page.width(), page.height()}, client, ZoomPercent);
        placement_ = {from, view::PaintTarget(client), {page.width(), page.height()}};
        const TRect& to = placement_.to;
        // Smoothed, a page shown smaller than actual size is read from the
        // pyramid level that fits; until that is made, the plain copy stands in.
        const int wanted = SmoothZoomOutOn ? view::SmoothLevel(ViewMode, ZoomPercent, {page.width(), page.height()},
                                                               client, Canvas().devicePixelRatio())
                                           : 0;
        const std::shared_ptr<const PagePyramid> pyramid = wanted > 0 ? ShownPyramid() : nullptr;
        // A page whose rows are still coming in: the rows not in yet show the
        // background, and those on show are decoded next. A page held in
        // bands and shown smaller than actual size is painted from its levels.
        if (Image1.Rows) {
            const view::RowSpan shown = view::RowsShown(ViewMode, OriginX, OriginY, {page.width(), page.height()},
                                                        client, ZoomPercent, Canvas().devicePixelRatio());
            if (const int shift = LevelShown(); shift > 0) {
                covered = PaintFromLevels(shift, placement_, shown);
            } else {
                RowsIn rows = Image1.Rows->Rows();
                rows.background = ButtonFace().rgb();
                // Asked for once the frame is on the screen, so that the bands it starts do not take the cores
                // from the paint; before it when rows on show are missing, so that they come while it paints.
                const bool missing = !rows.Settled(shown.first) || !rows.Settled(std::max(shown.first, shown.last - 1));
                if (missing)
                    Image1.Rows->Want(shown.first, shown.last);
                else
                    wantAfter = shown;
                covered = StretchCopy(page, from, Canvas(), to, &rows);
            }
        } else {
            const int level = pyramid ? std::min(wanted, pyramid->LevelCount()) : 0;
            if (level > 0)
                covered = StretchCopyLevel(*pyramid->Level(level), level, page.size(), from, Canvas(), to);
            else
                covered = StretchCopy(page, from, Canvas(), to);
        }
    }
    // Where the page does not reach, the window shows its background, not an earlier page.
    EraseOutside(AsQRect(covered));
    ShownRect = covered;
    RepaintNow();
    if (wantAfter)
        Image1.Rows->Want(wantAfter->first, wantAfter->last);
    if (const qint64 shown = page.isNull() ? 0 : page.cacheKey(); shown != paintedPage_) {
        paintedPage_ = shown;
        emit PageChanged();
    }
    emit ViewChanged();
}

int TPictureForm::LevelShown()
{
    const QImage& page = Image1.Bitmap;
    if (!Image1.Levels || page.isNull())
        return 0;
    // Always smoothed: a plain copy would read every row the view spans.
    return view::HeldLevel(ViewMode, ZoomPercent, {page.width(), page.height()}, {ClientWidth(), ClientHeight()},
                           Canvas().devicePixelRatio());
}

int TPictureForm::LevelOf(int width, int height)
{
    const PageView shown = ComingView.value_or(PageView{Image1.Page, ViewMode, ZoomPercent, OriginX, OriginY});
    return view::HeldLevel(shown.mode, shown.zoom, {width, height}, {ClientWidth(), ClientHeight()},
                           Canvas().devicePixelRatio());
}

TRect TPictureForm::PaintFromLevels(int shift, const view::Placement& placed, view::RowSpan shown)
{
    PageLevels& levels = *Image1.Levels;
    const QSize page = Image1.Bitmap.size();
    const TRect& from = placed.from;
    const TRect& to = placed.to;
    const std::shared_ptr<const PagePyramid> pyramid = levels.Pyramid();
    if (pyramid && shift >= pyramid->firstLevel) {
        const int level = std::min(shift, pyramid->LevelCount());
        levels.KeepOnly(0);
        return StretchCopyLevel(*pyramid->Level(level), level, page, from, Canvas(), to);
    }
    // The eighth as far as it has come, and over it the finer level's rows
    // that are in; the rows of neither show the background.
    TRect covered;
    bool under = false;
    if (pyramid) {
        covered = StretchCopyLevel(*pyramid->Level(pyramid->firstLevel), pyramid->firstLevel, page, from, Canvas(), to);
        under = true;
    } else if (PageRows* eighth = levels.Level(3)) {
        RowsIn rows = eighth->Rows();
        rows.background = ButtonFace().rgb();
        covered = StretchCopyLevel(eighth->Bitmap(), 3, page, from, Canvas(), to, &rows);
        const view::RowSpan wanted = shown.Halved(3);
        eighth->Want(wanted.first, wanted.last);
        under = true;
    }
    levels.KeepOnly(shift);
    if (shift < 3) {
        if (PageRows* finer = levels.Level(shift)) {
            RowsIn rows = finer->Rows();
            rows.background = ButtonFace().rgb();
            rows.keepMissing = under;
            const TRect drawn = StretchCopyLevel(finer->Bitmap(), shift, page, from, Canvas(), to, &rows);
            if (!under)
                covered = drawn;
            const view::RowSpan wanted = shown.Halved(shift);
            finer->Want(wanted.first, wanted.last);
        }
    }
    return covered;
}

std::shared_ptr<const PagePyramid> TPictureForm::ShownPyramid()
{
    const QImage& page = Image1.Bitmap;
    // A page held in bands has the pyramid of its eighth, made without reading the page whole.
    if (Image1.Levels) {
        Image1.Levels->Level(3);
        return Image1.Levels->Pyramid();
    }
    // A pyramid reads the whole page: it is asked for once every row is in.
    if (page.isNull() || Image1.Rows)
        return nullptr;
    if (!Image1.Pyramid || Image1.Pyramid->sourceKey != page.cacheKey())
        Image1.Pyramid = PagePyramidFor(Image1.Page, page);
    return Image1.Pyramid;
}

void TPictureForm::PyramidReady(const std::shared_ptr<const PagePyramid>& pyramid)
{
    if (!pyramid || Image1.Bitmap.isNull() || pyramid->sourceKey != Image1.Bitmap.cacheKey() ||
        Image1.Pyramid == pyramid)
        return;
    Image1.Pyramid = pyramid;
    const view::ClientSize client{ClientWidth(), ClientHeight()};
    const bool smoothed =
        SmoothZoomOutOn && view::SmoothLevel(ViewMode, ZoomPercent, {Image1.Bitmap.width(), Image1.Bitmap.height()},
                                             client, Canvas().devicePixelRatio()) > 0;
    // The one repaint that replaces the plain stand-in; otherwise only the overview has news.
    if (smoothed)
        FormPaint();
    else
        emit ViewChanged();
}

view::RowSpan TPictureForm::RowsShownOf(int width, int height)
{
    const PageView shown = ComingView.value_or(PageView{Image1.Page, ViewMode, ZoomPercent, OriginX, OriginY});
    return view::RowsShown(shown.mode, shown.originX, shown.originY, {width, height}, {ClientWidth(), ClientHeight()},
                           shown.zoom, Canvas().devicePixelRatio());
}

bool TPictureForm::PartOnShowIn()
{
    if (!Image1.Rows)
        return true;
    const QImage& page = Image1.Bitmap;
    view::RowSpan shown = view::RowsShown(ViewMode, OriginX, OriginY, {page.width(), page.height()},
                                          {ClientWidth(), ClientHeight()}, ZoomPercent, Canvas().devicePixelRatio());
    // Painted from a level: the level's rows on show.
    const PageRows* rows = Image1.Rows.get();
    if (const int shift = LevelShown(); shift > 0) {
        const std::shared_ptr<const PagePyramid> pyramid = Image1.Levels->Pyramid();
        if (pyramid && shift >= pyramid->firstLevel)
            return true;
        // Below the eighth the paint is from the pyramid, which comes once the eighth is whole.
        rows = shift <= 3 ? Image1.Levels->Level(shift) : nullptr;
        if (!rows)
            return false;
        shown = shown.Halved(shift);
    }
    const RowsIn in = rows->Rows();
    for (int y = shown.first; y < shown.last; ++y)
        if (!in.Settled(y))
            return false;
    return true;
}

PageViewRows TPictureForm::ViewRows()
{
    return {[this](int width, int height) {
                const view::RowSpan rows = RowsShownOf(width, height);
                return std::pair<int, int>{rows.first, rows.last};
            },
            [this](int width, int height) { return LevelOf(width, height); }};
}

void TPictureForm::ShowPage(PageHandle page)
{
    if (!page.rows) {
        // Whole: shown as it is.
        Image1.Bitmap = std::move(page.bitmap);
        Image1.Page = page.page;
        FormPaint();
        return;
    }
    PageRows& rows = *page.rows;
    connect(&rows, &PageRows::Arrived, this, [this](int first, int last) { Guarded([&] { RowsArrived(first, last); }); });
    connect(&rows, &PageRows::Ended, this, [this] { Guarded([&] { RowsEnded(); }); });
    connect(&rows, &PageRows::RowsFailed, this, [shown = page.page](int first, int last) {
        if (LibraryForm)
            LibraryForm->NotePageDamage(shown, FailedRowsNote(first, last));
    });
    Image1.Release();
    Image1.Bitmap = std::move(page.bitmap);
    Image1.Page = page.page;
    if (page.levels) {
        connect(page.levels.get(), &PageLevels::Arrived, this, [this] {
            Guarded([this] {
                if (LevelShown() > 0)
                    PaintArrivalsSoon();
                else
                    emit ViewChanged(); // the overview's picture
            });
        });
    }
    // The levels, made from the rows, are taken after them, so that they go first.
    Image1.Rows = std::move(page.rows);
    Image1.Levels = std::move(page.levels);
    FormPaint();
    Image1.Rows->Resume();
    // A page whose rows were all in at once ends here.
    if (Image1.Rows && Image1.Rows->Finished())
        RowsEnded();
}

void TPictureForm::RowsArrived(int firstRow, int lastRow)
{
    const QImage& page = Image1.Bitmap;
    if (!Image1.Rows || page.isNull())
        return;
    const view::RowSpan shown = RowsShownOf(page.width(), page.height());
    if (firstRow < shown.last && lastRow > shown.first)
        PaintArrivalsSoon();
}

void TPictureForm::PaintArrivalsSoon()
{
    // About a frame of the screen: arrivals closer together than this are painted as one.
    constexpr qint64 kFrameMs = 16;
    if (arrivalsPaint_.isActive())
        return;
    const qint64 since = lastArrivalsPaint_.isValid() ? lastArrivalsPaint_.elapsed() : kFrameMs;
    arrivalsPaint_.start(int(std::max<qint64>(0, kFrameMs - since)));
}

void TPictureForm::RowsEnded()
{
    if (!Image1.Rows || !Image1.Rows->Finished())
        return;
    std::unique_ptr<PageRows> rows = std::move(Image1.Rows);
    // Whole now, the page is painted as any other.
    Image1.Levels.reset();
    PageRows::Outcome outcome = rows->TakeOutcome();
    if (outcome.failure) {
        // Failed as the whole decode fails: nothing of the page stays on show.
        Image1.Release();
        FormPaint();
        std::rethrow_exception(outcome.failure);
    }
    if (!outcome.replacement.isNull())
        Image1.Bitmap = std::move(outcome.replacement);
    if (outcome.endedEarly)
        std::fprintf(stderr, "Kandrelo: page %d: JPEG stream ends early; shown as far as it decodes\n", int(rows->page));
    if (LibraryForm)
        LibraryForm->NotePageDamage(rows->page, outcome.damage);
    const int32_t page = rows->page;
    const atlas::FileIdentity archive = rows->archive;
    if (!outcome.failedRows.empty()) {
        // The bands that failed were never written: they show the background
        // as they did while the rows came in. Filled once the rows have let
        // go of the bitmap, so that it is not copied.
        rows.reset();
        const QRgb background = ButtonFace().rgb();
        for (const auto& [first, last] : outcome.failedRows)
            FillRows(Image1.Bitmap, first, last, background);
    }
    KeepPage(page, Image1.Bitmap, archive);
    FormPaint();
}

const QImage& TPictureForm::WholePage()
{
    if (Image1.Rows) {
        Image1.Rows->WaitUntilFinished();
        Guarded([this] { RowsEnded(); });
    }
    return Image1.Bitmap;
}

void TPictureForm::ZoomIt(int Value)
{
    ZoomPercent = Value;
    ZoomPercent = view::FitZoom(ZoomPercent, {Image1.Bitmap.width(), Image1.Bitmap.height()},
                                {ClientWidth(), ClientHeight()});
    FormPaint();
}

void TPictureForm::ClearBackground()
{
    const int right = ClientWidth() - 1;   // exclusive, as the platform's rectangle takes it
    const int bottom = ClientHeight() - 1;
    if (right <= 0 || bottom <= 0)
        return;
    QPainter painter(&Canvas());
    painter.fillRect(0, 0, right, bottom, ButtonFace());
    // The one-pixel outline as rectangles, which cover whole logical pixels at any device pixel ratio.
    painter.fillRect(0, 0, right, 1, Qt::black);
    painter.fillRect(0, bottom - 1, right, 1, Qt::black);
    painter.fillRect(0, 0, 1, bottom, Qt::black);
    painter.fillRect(right - 1, 0, 1, bottom, Qt::black);
    painter.end();
    MarkCleared(QRect(0, 0, right, bottom));
    RepaintNow();
}

void TPictureForm::SavePic()
{
    // A page held in bands is exported from its stream, never made whole.
    const bool streamed = Image1.Rows && Image1.Rows->Held();
    // A window without a page has nothing to export.
    if ((streamed ? Image1.Bitmap : WholePage()).isNull())
        return;
    if (!SaveDialog1->Execute())
        return;
    if (JpegSetForm)
        ExecModal(*JpegSetForm);
    const bool grey = JpegSetForm && JpegSetForm->Grey();
    const int quality = JpegSetForm ? JpegSetForm->Quality() : 95;
    if (streamed) {
        SaveExport(SaveDialog1->FileName, ExportStream(Image1.Rows->Stream(), grey, quality));
        return;
    }

    QImage bitmap = Image1.Bitmap; // a private copy: the page on screen stays as it is
    if (grey)
        GrayBitmap(bitmap);
    bitmap = bitmap.convertToFormat(QImage::Format_RGB888);
    if (bitmap.isNull())
        throw KandreloError(jpeg::kOutOfMemoryText);
    const QByteArray bytes = jpeg::Encode(bitmap, quality);
    bitmap = QImage();
    SaveExport(SaveDialog1->FileName, bytes);
}

void SaveExport(const QString& fileName, const QByteArray& bytes)
{
    // The export's failure is the platform's file error the picture window has always reported.
    if (const userfile::Failure failure = userfile::Replace(fileName, bytes); failure.Failed())
        throw KandreloError((failure.step == userfile::Failure::Step::Create ? QStringLiteral("Cannot create file %1")
                                                                             : QStringLiteral("Cannot write file %1"))
                                .arg(QDir::toNativeSeparators(fileName)));
    if (MainForm)
        MainForm->Tipp(QStringLiteral("Mentve: %1").arg(QDir::toNativeSeparators(fileName)));
}

void TPictureForm::FormMouseDown(Qt::MouseButton Button, int X, int Y)
{
    const view::PageSize page{Image1.Bitmap.width(), Image1.Bitmap.height()};
    // A window without a page takes no press.
    if (page.Empty() || !view::PressOnPage(X, Y, page, ZoomPercent))
        return;
    LeftDown = Button == Qt::LeftButton;
    RightDown = Button == Qt::RightButton;
    DragX = X;
    DragY = Y;
    DragZoom = ZoomPercent;
    DragOriginX = OriginX;
    DragOriginY = OriginY;
}

void TPictureForm::FormMouseUp(Qt::MouseButton Button)
{
    if (Button == Qt::LeftButton)
        LeftDown = false;
    else if (Button == Qt::RightButton)
        RightDown = false;
}

void TPictureForm::FormMouseMove(int X, int Y)
{
    if (MainForm) {
        if (ViewMode == ViewFreeZoom)
            MainForm->Tipp(kHintMode1);
        else if (ViewMode == ViewActualSize)
            MainForm->Tipp(kHintMode2);
    }
    const view::PageSize page{Image1.Bitmap.width(), Image1.Bitmap.height()};
    const view::ClientSize client{ClientWidth(), ClientHeight()};
    if (LeftDown && (ViewMode == ViewFreeZoom || ViewMode == ViewActualSize)) {
        OriginX += (DragX - X) * ZoomPercent / 100;
        OriginY += (DragY - Y) * ZoomPercent / 100;
        DragX = X;
        DragY = Y;
    }
    if (RightDown && ViewMode == ViewFreeZoom) {
        // The page point under the press stays under it.
        const view::ZoomedView zoomed =
            view::ZoomAround(DragX - X + DragZoom, DragX, DragY, DragZoom, DragOriginX, DragOriginY, page, client);
        ZoomPercent = zoomed.zoom;
        OriginX = zoomed.originX;
        OriginY = zoomed.originY;
    }
    view::ClampOrigin(OriginX, OriginY, page, client, ZoomPercent);

    if (TrackingOn && ViewMode != ViewActualSize && !LeftDown && !RightDown && !page.Empty() && MainForm) {
        const int s = TrackerScale;
        const TRect from = view::MagnifierSource(ViewMode, X, Y, ZoomPercent, OriginX, OriginY, page, client, s);
        RowsIn rows;
        if (Image1.Rows) {
            rows = Image1.Rows->Rows();
            rows.background = ButtonFace().rgb();
        }
        for (TThumbnailForm* quick : MainForm->ChildrenOf<TThumbnailForm>())
            quick->ShowMagnifier(Image1.Bitmap, from, Image1.Rows ? &rows : nullptr);
    }
    if (RightDown || LeftDown)
        FormPaint();
}

void TPictureForm::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    Guarded([&] { FormMouseDown(event->button(), at.x(), at.y()); });
}

void TPictureForm::mouseReleaseEvent(QMouseEvent* event)
{
    Guarded([&] { FormMouseUp(event->button()); });
}

void TPictureForm::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    Guarded([&] { FormMouseMove(at.x(), at.y()); });
}

void TPictureForm::paintEvent(QPaintEvent* event)
{
    TMdiChild::paintEvent(event);
    QPainter painter(this);
    findmarks::PaintOver(*this, painter, event->rect());
    if (TMeasuring* measuring = TMeasuring::Of(*this))
        measuring->PaintOver(painter, event->rect());
}
