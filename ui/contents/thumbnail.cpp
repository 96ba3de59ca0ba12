/*
 * Keeps one fixed-size canvas that shows either a quick-view picture or the magnifier, whichever
 * was drawn last. Both drawing methods fill the canvas, erase what the picture did not cover,
 * repaint, and then record in ShownPage_ which page, if any, is on show.
 */
#include "ui/contents/thumbnail.h"

#include "platform/core/stretchcopy.h"
#include "ui/main/core/arrangement.h"
#include "ui/main/main.h"

#include <QImage>
#include <QMdiSubWindow>
#include <QPainter>
#include <QString>

TThumbnailForm* ThumbnailForm = nullptr;

TThumbnailForm::TThumbnailForm(TMainForm* frame) : TMdiChild(frame)
{
    // The first window made owns the global pointer, and the destructor clears it only for that
    // one.
    if (!ThumbnailForm)
        ThumbnailForm = this;
    setObjectName(QStringLiteral("ThumbnailForm"));
    SetCaption(QStringLiteral("Gyorskép"));
    setFixedSize(arrangement::kQuickViewWidth, arrangement::kQuickViewHeight);
    UseCanvas();
    ShowChild(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    // Comes after ShowChild because FormPos uses SubWindow() without a null test.
    FormCreate();
}

TThumbnailForm::~TThumbnailForm()
{
    FormDestroy();
    if (ThumbnailForm == this)
        ThumbnailForm = nullptr;
}

void TThumbnailForm::FormCreate()
{
    FormPos();
    ShownPage_ = 0;
}

void TThumbnailForm::FormPos()
{
    if (!MainForm)
        return;
    if (SubWindow()->isMinimized())
        SubWindow()->showNormal();
    const int H = MainForm->ClientHeight();
    const int S = MainForm->StatusBarHeight();
    const int nc = Height() - ClientHeight();
    // With H = 600, S = 19 and nc = 30 the top is 600 - 30 - (19 + 177) = 374.
    SetTop(arrangement::ColumnSplit(H, S, nc));
    SetLeft(0);
    SetClientHeight(arrangement::kQuickViewHeight);
    SetClientWidth(arrangement::kQuickViewWidth);
}

void TThumbnailForm::FormActivate()
{
    if (MainForm)
        MainForm->ToolbarActivater(ToolbarQuickView);
}

void TThumbnailForm::FormDestroy()
{
    if (MainForm)
        MainForm->ToolbarActivater(ToolbarNone);
}

void TThumbnailForm::FormClose(TCloseAction& action)
{
    // Refuses the close, so the window stays for as long as the frame does.
    action = TCloseAction::None;
}

void TThumbnailForm::ShowQuickPicture(int32_t page, const QString& title, const QImage& picture)
{
    QPainter painter(&Canvas());
    painter.drawImage(0, 0, picture);
    // A paint device takes one active painter at a time, so this one ends before the canvas is
    // used again.
    painter.end();
    // A picture smaller than the window leaves the rest to the background, not to what was there.
    EraseOutside(QRect(QPoint(0, 0), picture.size()));
    RepaintNow();
    ShownPage_ = page;
    SetCaption(QStringLiteral("Gyorskép - ") + title);
}

void TThumbnailForm::ShowMagnifier(const QImage& page, const TRect& from, const RowsIn* rows)
{
    const TRect covered =
        StretchCopy(page, from, Canvas(), {0, 0, arrangement::kQuickViewWidth, arrangement::kQuickViewHeight}, rows);
    EraseOutside(AsQRect(covered));
    RepaintNow();
    ShownPage_ = 0;
    SetCaption(QStringLiteral("Nyomkövető"));
}
