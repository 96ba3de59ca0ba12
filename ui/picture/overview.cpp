#include "ui/picture/overview.h"

#include "app/adatok.h"
#include "app/preferences.h"
#include "platform/core/pyramid.h"
#include "platform/mdiframe.h"
#include "ui/main/main.h"
#include "ui/picture/core/overviewgeometry.h"
#include "ui/picture/kep.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace {

const QString kShownKey = QStringLiteral("overviewShown");
const QString kSmoothKey = QStringLiteral("smoothZoomOut");
const QString kOverviewItem = QStringLiteral("Attekinto1");
const QString kSmoothItem = QStringLiteral("Simitottkicsinyites1");

// The client size of a new overview.
constexpr int kClientWidth = 240;
constexpr int kClientHeight = 200;

TOverviewForm* shownOverview = nullptr;

bool HasOrigin(int viewMode)
{
    return viewMode == ViewFreeZoom || viewMode == ViewActualSize;
}

} // namespace

TOverviewForm::TOverviewForm(TMainForm* frame) : TMdiChild(frame)
{
    setObjectName(QStringLiteral("OverviewForm"));
    SetCaption(QStringLiteral("Áttekintő"));
    setCursor(Qt::PointingHandCursor);
    UseCanvas();
    shownOverview = this;
    target_ = frame->FrontPictureForm();
    // Shown without taking the activation from the picture window it follows.
    QMdiSubWindow* active = frame->MdiArea()->activeSubWindow();
    // Kept above the picture windows it lies over, as a tool window is.
    ShowChild(Qt::SubWindow | Qt::WindowStaysOnTopHint);
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);
    // At the bottom right of the frame's area, clear of the windows the arrangement places.
    const QSize area = frame->MdiArea()->viewport()->size();
    SetLeft(std::max(0, area.width() - Width()));
    SetTop(std::max(0, area.height() - Height()));
    if (active)
        frame->MdiArea()->setActiveSubWindow(active);
    FormPaint();
}

TOverviewForm::~TOverviewForm()
{
    if (shownOverview == this)
        shownOverview = nullptr;
}

void TOverviewForm::FormClose(TCloseAction& action)
{
    action = TCloseAction::Free;
    if (shownOverview == this)
        shownOverview = nullptr;
    // Closed by its own frame button: the menu item and the kept choice follow.
    OverviewOn = false;
    if (MainForm)
        if (auto* item = MainForm->findChild<QAction*>(kOverviewItem))
            item->setChecked(false);
    preferences::Set(kShownKey, false);
}

void TOverviewForm::FormResize()
{
    FormPaint();
}

const QImage& TOverviewForm::Scaled(const QImage& overview, qint64 key, QSize size)
{
    if (scaledKey_ != key || scaled_.size() != size)
        scaled_ = overview.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaledKey_ = key;
    return scaled_;
}

void TOverviewForm::FormPaint()
{
    QImage& canvas = Canvas();
    if (canvas.isNull())
        return;
    const int width = canvas.width(); // device pixels: the picture and the rectangle are drawn sharp
    const int height = canvas.height();
    QPainter painter(&canvas);
    painter.scale(1 / canvas.devicePixelRatio(), 1 / canvas.devicePixelRatio());
    painter.fillRect(0, 0, width, height, ButtonFace());
    marked_ = {};
    TPictureForm* window = target_;
    const QImage& page = window ? window->Image1.Bitmap : QImage();
    if (!page.isNull()) {
        const view::PageSize size{page.width(), page.height()};
        const view::OverviewPlace place = view::FitOverview(size, width, height);
        if (const std::shared_ptr<const PagePyramid> pyramid = window->ShownPyramid())
            painter.drawImage(place.Left, place.Top,
                              Scaled(pyramid->overview, pyramid->sourceKey, QSize(place.Width, place.Height)));
        marked_ = view::OverviewRect(window->ViewMode, window->ZoomPercent, window->OriginX, window->OriginY, size,
                                     {window->ClientWidth(), window->ClientHeight()}, width, height);
        const QRect mark = AsQRect(marked_);
        // A red frame two device pixels wide, inside the rectangle where it has room.
        const int pen = std::min({2, mark.width(), mark.height()});
        painter.fillRect(mark.left(), mark.top(), mark.width(), pen, Qt::red);
        painter.fillRect(mark.left(), mark.bottom() + 1 - pen, mark.width(), pen, Qt::red);
        painter.fillRect(mark.left(), mark.top(), pen, mark.height(), Qt::red);
        painter.fillRect(mark.right() + 1 - pen, mark.top(), pen, mark.height(), Qt::red);
    }
    painter.end();
    // Drawn with the next turn of the event loop, so a pan is never held up by it.
    update();
}

void TOverviewForm::SetTarget(TPictureForm* window)
{
    target_ = window;
    dragging_ = false;
    FormPaint();
}

void TOverviewForm::Follow(TPictureForm* window)
{
    if (window != target_)
        return;
    FormPaint();
}

void TOverviewForm::mousePressEvent(QMouseEvent* event)
{
    TPictureForm* window = target_;
    if (event->button() != Qt::LeftButton || !window || window->Image1.Bitmap.isNull() || !HasOrigin(window->ViewMode))
        return;
    // Nothing moves yet: a release here centres the view, a move first drags it.
    dragging_ = true;
    moved_ = false;
    pressAt_ = event->position().toPoint();
    pressOriginX_ = window->OriginX;
    pressOriginY_ = window->OriginY;
}

void TOverviewForm::mouseMoveEvent(QMouseEvent* event)
{
    TPictureForm* window = target_;
    if (!dragging_ || !window || window->Image1.Bitmap.isNull())
        return;
    const QPoint at = event->position().toPoint();
    if (at == pressAt_ && !moved_)
        return;
    moved_ = true;
    const QImage& page = window->Image1.Bitmap;
    view::DragBy(at.x() - pressAt_.x(), at.y() - pressAt_.y(), ClientWidth(), ClientHeight(), window->ViewMode,
                 window->ZoomPercent, {page.width(), page.height()}, {window->ClientWidth(), window->ClientHeight()},
                 pressOriginX_, pressOriginY_, window->OriginX, window->OriginY);
    window->FormPaint();
}

void TOverviewForm::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !std::exchange(dragging_, false))
        return;
    TPictureForm* window = target_;
    const QPoint at = event->position().toPoint();
    if (moved_ || at != pressAt_ || !window || window->Image1.Bitmap.isNull() || !HasOrigin(window->ViewMode))
        return;
    // A click without movement centres the view there, inside the rectangle too.
    const QImage& page = window->Image1.Bitmap;
    view::CentreOn(at.x(), at.y(), ClientWidth(), ClientHeight(), window->ViewMode, window->ZoomPercent,
                   {page.width(), page.height()}, {window->ClientWidth(), window->ClientHeight()}, window->OriginX,
                   window->OriginY);
    window->FormPaint();
}

namespace overview {

TOverviewForm* Shown()
{
    return shownOverview;
}

namespace {

void NoteView(TPictureForm* window)
{
    if (shownOverview)
        shownOverview->Follow(window);
}

void NoteActivated(TPictureForm* window)
{
    // The overview follows the picture window activated last: the one pages load into.
    if (shownOverview && shownOverview->Target() != window)
        shownOverview->SetTarget(window);
}

void NoteGone(TPictureForm* window)
{
    // Told while the window is being destroyed: its guard may have let go of it already.
    if (!shownOverview || (shownOverview->Target() && shownOverview->Target() != window))
        return;
    shownOverview->SetTarget(nullptr);
    // Once the window has gone, the front picture window left (if any) is followed.
    QMetaObject::invokeMethod(
        shownOverview,
        [] {
            if (shownOverview && !shownOverview->Target() && MainForm)
                shownOverview->SetTarget(MainForm->FrontPictureForm());
        },
        Qt::QueuedConnection);
}

} // namespace

void Watch(TPictureForm& window)
{
    TPictureForm* watched = &window;
    QObject::connect(watched, &TPictureForm::ViewChanged, watched, [watched] { NoteView(watched); });
    QObject::connect(watched, &TPictureForm::Activated, watched, [watched] { NoteActivated(watched); });
    // Received by the application, since the window itself is going; sent
    // while it is still a picture window, so that guards of it may be read.
    QObject::connect(watched, &TPictureForm::Going, qApp, [watched] { NoteGone(watched); });
}

void AddMenuItems(TMainForm& frame)
{
    OverviewOn = preferences::Bool(kShownKey, false);
    SmoothZoomOutOn = preferences::Bool(kSmoothKey, false);
    QAction* overviewItem = frame.Lap1->addAction(QStringLiteral("Áttekintő"));
    overviewItem->setObjectName(kOverviewItem);
    overviewItem->setCheckable(true);
    overviewItem->setChecked(OverviewOn);
    overviewItem->setShortcut(QKeySequence(Qt::Key_F4));
    QObject::connect(overviewItem, &QAction::triggered, &frame, [&frame](bool checked) { SetShown(frame, checked); });
    QAction* smoothItem = frame.Lap1->addAction(QStringLiteral("Simított kicsinyítés"));
    smoothItem->setObjectName(kSmoothItem);
    smoothItem->setCheckable(true);
    smoothItem->setChecked(SmoothZoomOutOn);
    QObject::connect(smoothItem, &QAction::triggered, &frame, [&frame](bool checked) { SetSmoothing(frame, checked); });
}

void RestoreShown(TMainForm& frame)
{
    if (preferences::Bool(kShownKey, false) && !shownOverview)
        SetShown(frame, true);
}

void SetShown(TMainForm& frame, bool shown)
{
    OverviewOn = shown;
    if (auto* item = frame.findChild<QAction*>(kOverviewItem))
        item->setChecked(shown);
    preferences::Set(kShownKey, shown);
    if (shown && !shownOverview)
        new TOverviewForm(&frame);
    else if (!shown && shownOverview)
        shownOverview->SubWindow()->close();
}

void SetSmoothing(TMainForm& frame, bool on)
{
    SmoothZoomOutOn = on;
    if (auto* item = frame.findChild<QAction*>(kSmoothItem))
        item->setChecked(on);
    preferences::Set(kSmoothKey, on);
    for (TPictureForm* picture : frame.ChildrenOf<TPictureForm>())
        picture->FormPaint();
}

} // namespace overview
