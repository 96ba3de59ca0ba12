#include "ui/picture/measuring.h"

#include "app/preferences.h"
#include "platform/application.h"
#include "platform/savedialog.h"
#include "ui/main/main.h"
#include "ui/picture/core/mapscale.h"
#include "ui/picture/core/viewgeometry.h"
#include "ui/picture/kep.h"
#include "ui/picture/pagescale.h"
#include "ui/picture/scaledialog.h"

#include <QAction>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>

namespace {

const QString kScaleBarKey = QStringLiteral("measure/scaleBar");
// How near the first point a click closes the line, in window pixels.
constexpr double kCloseReach = 6;
// A press and release this far apart draw a segment, as two clicks do.
constexpr double kDragReach = 5;

// Magenta, since maps are drawn in reds, blues, greens, browns and black and
// keep it for little or nothing, so a line in it is told from the map at once.
const QColor kLineColour(220, 0, 220);
// White, four fifths opaque: light on dark and on light ground, with the map still seen through it.
const QColor kHaloColour(255, 255, 255, 200);
// A closed area is tinted in the line's colour, faintly, so that the map shows through.
const QColor kAreaColour(220, 0, 220, 50);

// One switch for all picture windows; it is written by SetToolOn and reset when a frame's menu is
// built.
bool ToolIsOn = false;
// "Méretvonal" for this run: read from the preferences on first use.
std::optional<bool> ScaleBarShown;
// Guarded pointer: it turns null by itself when the menu that owns the action is destroyed, so
// SetToolOn tests it before use.
QPointer<QAction> ToolAction;
QPointer<QLabel> StatusLabel;

// Where a paint puts the page: page pixels from are copied onto window pixels to.
struct Placement {
    QRectF from;
    QRectF to;
    bool Valid() const { return from.width() > 0 && from.height() > 0 && to.width() > 0 && to.height() > 0; }
    // Takes the offset within the target, scales it by source size over target size, and adds the
    // source's corner. With from at (100, 50) sized 400 x 300 and to at (0, 0) sized 800 x 600,
    // window point (200, 100) gives page point (200, 100). It divides by the target's size, so
    // Valid() must hold first.
    QPointF ToPage(QPointF at) const
    {
        return {from.x() + (at.x() - to.x()) * from.width() / to.width(),
                from.y() + (at.y() - to.y()) * from.height() / to.height()};
    }
    // The inverse of ToPage, dividing by the source's size instead. Points outside the visible
    // part give window positions outside the target, which PaintOver clips away.
    QPointF ToWindow(QPointF at) const
    {
        return {to.x() + (at.x() - from.x()) * to.width() / from.width(),
                to.y() + (at.y() - from.y()) * to.height() / from.height()};
    }
};

// Page decides, not the bitmap: with Page 0 the size is empty whatever Bitmap holds. Callers use
// isEmpty() on the result as their test for having a page.
QSize PageSizeOf(const TPictureForm& window)
{
    return window.Image1.Page == 0 ? QSize() : window.Image1.Bitmap.size();
}

Placement PlacementOf(const TPictureForm& window)
{
    // As the last paint put the page, which every change of the view makes.
    const QSize size = PageSizeOf(window);
    const view::Placement& shown = window.ShownPlacement();
    if (size.isEmpty() || shown.page.PW != size.width() || shown.page.PH != size.height())
        return {};
    return {QRectF(AsQRect(shown.from)), QRectF(AsQRect(shown.to))};
}

// How far the drawing of a line reaches beside its points, in window pixels.
int PaintReach(const TPictureForm& window)
{
    const double ratio = window.Canvas().devicePixelRatio();
    return int(std::ceil(measuring::LookAt(ratio).reach / ratio));
}

// The marks of the points as small pictures in device pixels, made once for
// a ratio and copied to each point: a thousand points cost a thousand
// copies, not a thousand discs filled.
struct MarkStamps {
    double ratio = 0;
    int size = 0; // each is a square of this side, the point at its centre
    QImage halo;
    QImage point;
    QImage first; // hollow: where a click closes the line into an area
};

const MarkStamps& StampsFor(double ratio)
{
    static MarkStamps stamps;
    if (stamps.ratio == ratio)
        return stamps;
    const measuring::LineLook look = measuring::LookAt(ratio);
    stamps.ratio = ratio;
    stamps.size = 2 * (look.markHaloRadius + 1);
    const QPointF centre(stamps.size / 2.0, stamps.size / 2.0);
    const auto discs = [&](std::initializer_list<std::pair<QColor, int>> colourAndRadius) {
        QImage image(stamps.size, stamps.size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (const auto& [colour, radius] : colourAndRadius) {
            painter.setBrush(colour);
            painter.drawEllipse(centre, radius, radius);
        }
        return image;
    };
    stamps.halo = discs({{kHaloColour, look.markHaloRadius}});
    stamps.point = discs({{kLineColour, look.markRadius}});
    stamps.first = discs({{kLineColour, look.markRadius}, {Qt::white, look.markRadius - look.line}});
    return stamps;
}

// Makes the label on first use, as a child of the status bar. When that bar goes, the guarded
// pointer becomes null and a later call makes a new label; without a main form the result is null.
QLabel* Status()
{
    if (!StatusLabel && MainForm) {
        StatusLabel = new QLabel(MainForm->StatusBar1);
        StatusLabel->setObjectName(QStringLiteral("MeresAllapot"));
        MainForm->StatusBar1->addPermanentWidget(StatusLabel);
        StatusLabel->hide();
    }
    return StatusLabel;
}

void ShowStatus(const QString& text)
{
    if (QLabel* label = Status()) {
        label->setText(text);
        // The label hides when the tool is off, even if text is given, so callers need not check
        // the switch themselves.
        label->setVisible(ToolIsOn && !text.isEmpty());
    }
}

// Draws nothing for a page without a known scale, or when no bar of at least one pixel comes out.
void DrawScaleBar(QPainter& painter, const TPictureForm& window, const Placement& placement)
{
    const int64_t scale = pagescale::Of(window.Image1.Page);
    if (scale <= 0)
        return;
    const int dpi = pagescale::Dpi(window.Image1.Page);
    const mapscale::Ground ground = mapscale::GroundPerPixel(scale, dpi, dpi);
    // Page pixels per window pixel: 400 page pixels drawn across 800 window pixels give 0.5.
    // Multiplied by the ground one page pixel covers, this gives the ground one window pixel
    // covers.
    const double acrossPerPixel = placement.from.width() / placement.to.width();
    const double downPerPixel = placement.from.height() / placement.to.height();
    // A third of the window's width, at most 200 pixels: a window 450 wide allows 150, one 900
    // wide allows 200.
    const double longest = std::min(200.0, window.ClientWidth() / 3.0);
    const mapscale::Bar bar = mapscale::ScaleBar(ground.x * acrossPerPixel, longest);
    if (bar.metres <= 0 || bar.length < 1)
        return;
    QString label = bar.label;
    // Stretched to the window, the page may be drawn wider than high: the bar holds across only.
    if (std::abs(acrossPerPixel / downPerPixel - 1) > 0.01)
        label += QStringLiteral(" (vízszintesen)");

    const QFontMetrics metrics(painter.font());
    const double margin = 10;
    const double height = 6;
    const double left = margin + 6;
    const double base = window.ClientHeight() - margin - 6;
    const double textWidth = metrics.horizontalAdvance(label);
    // The box leaves 6 pixels on either side of the bar or its label, whichever is wider, and ends
    // 10 pixels above the window's bottom edge.
    const QRectF box(margin, base - height - metrics.height() - 8, std::max(bar.length, textWidth) + 12,
                     height + metrics.height() + 14);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(box, QColor(255, 255, 255, 210));
    const QRectF barRect(left, base - height, bar.length, height);
    painter.fillRect(QRectF(left, base - height, bar.length / 2, height), Qt::black);
    painter.fillRect(QRectF(left + bar.length / 2, base - height, bar.length / 2, height), Qt::white);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(barRect);
    painter.drawText(QPointF(left, base - height - 4), label);
    painter.restore();
}

} // namespace

// The window is the parent and so owns this object, which is also what lets Of find it among the
// window's direct children.
TMeasuring::TMeasuring(TPictureForm* window) : QObject(window), window_(window)
{
    setObjectName(QStringLiteral("Measuring"));
    window->installEventFilter(this);
}

TMeasuring* TMeasuring::Of(const TPictureForm& window)
{
    return window.findChild<TMeasuring*>(QString(), Qt::FindDirectChildrenOnly);
}

// Only the front window takes input while the tool is on, and only with a page; in other windows
// the events pass through untouched.
bool TMeasuring::Active() const
{
    return ToolIsOn && MainForm && MainForm->FrontPictureForm() == window_ && !PageSizeOf(*window_).isEmpty();
}

// Drops the line when the window has moved to another page, since its points are pixels of the old
// one. It must run before the points are used; PaintOver calls it in the middle of a paint, so it
// updates the status text but asks for no repaint.
void TMeasuring::Sync()
{
    if (page_ == window_->Image1.Page)
        return;
    page_ = window_->Image1.Page;
    const bool hadLine = !points_.empty();
    points_.clear();
    closed_ = false;
    finished_ = false;
    pointerOn_ = false;
    if (hadLine && MainForm && MainForm->FrontPictureForm() == window_)
        ShowStatus(Text());
}

void TMeasuring::Clear()
{
    points_.clear();
    closed_ = false;
    finished_ = false;
    pointerOn_ = false;
    Changed();
}

// A null area repaints the whole window. EndArea returns a null one when it has no placement or no
// points, so that case falls back to a full repaint.
void TMeasuring::Changed(const QRect& area)
{
    if (area.isNull())
        window_->update();
    else
        window_->update(area);
    if (MainForm && MainForm->FrontPictureForm() == window_)
        ShowStatus(Text());
}

QRect TMeasuring::EndArea() const
{
    const Placement placement = PlacementOf(*window_);
    if (!placement.Valid() || points_.empty())
        return {};
    QPolygonF end;
    end << placement.ToWindow(points_.back());
    if (points_.size() > 1)
        end << placement.ToWindow(points_[points_.size() - 2]);
    if (pointerOn_)
        end << placement.ToWindow(pointer_);
    // With the halo and the marks around them.
    const int reach = PaintReach(*window_);
    return end.boundingRect().toAlignedRect().adjusted(-reach, -reach, reach, reach);
}

QString TMeasuring::Text() const
{
    if (points_.empty())
        return ToolIsOn ? QStringLiteral("Mérés: kattints a lapra.") : QString();
    std::vector<QPointF> line = points_;
    const bool drawing = !finished_ && !closed_;
    if (drawing && pointerOn_ && pointer_ != points_.back())
        line.push_back(pointer_);
    return mapscale::MeasureText(line, closed_, drawing, pagescale::Of(page_), pagescale::Dpi(page_));
}

// Adds a point, closes the line, or starts a new one after a finished line. True also means the
// click was absorbed without a new point, by closing or by repeating the last point; false means
// it fell beside the page or the line is full.
bool TMeasuring::AddAt(QPointF windowPoint)
{
    Sync();
    const Placement placement = PlacementOf(*window_);
    if (!placement.Valid() || !placement.to.contains(windowPoint))
        return false;
    const QSize page = PageSizeOf(*window_);
    const QPointF at = placement.ToPage(windowPoint);
    if (at.x() < 0 || at.y() < 0 || at.x() > page.width() || at.y() > page.height())
        return false; // beside the page, where mode 1 leaves the window empty
    if (finished_ || closed_) {
        points_.clear();
        closed_ = false;
        finished_ = false;
    }
    // Closing needs at least three points. The distance is taken in window pixels, so the reach is
    // the same at each zoom. This comes before the limit on points, so a full line can still be
    // closed.
    if (points_.size() > 2 && QLineF(placement.ToWindow(points_.front()), windowPoint).length() <= kCloseReach) {
        closed_ = true;
        finished_ = true;
        Changed();
        return true;
    }
    // The second press of a double click lands where the first one did.
    if (!points_.empty() && QLineF(placement.ToWindow(points_.back()), windowPoint).length() < 1)
        return true;
    if (points_.size() >= kMaxPoints) {
        if (MainForm)
            MainForm->Tipp(QStringLiteral("Egy vonal legfeljebb %1 pontból állhat.")
                               .arg(mapscale::FormatNumber(double(kMaxPoints), 0)));
        return false;
    }
    const QRect before = EndArea();
    points_.push_back(at);
    pointer_ = at;
    pointerOn_ = true;
    // Only the end of the line changes on screen: the rest is not drawn again.
    Changed(points_.size() == 1 ? QRect() : before.united(EndArea()));
    return true;
}

// The press counts as handled even when no point was added, so a click beside the page does not
// reach the window's own mouse handling. pressAdded_ tells the release whether a drag may add its
// end point.
bool TMeasuring::Press(QPointF at)
{
    pressAt_ = at;
    pressAdded_ = AddAt(at);
    return true;
}

// Returns false when a key has nothing to act on, so that it goes on to the window.
bool TMeasuring::Key(int key)
{
    switch (key) {
    case Qt::Key_Backspace:
        if (points_.empty())
            return false;
        if (closed_)
            closed_ = false; // the area opens into its line again
        else
            points_.pop_back();
        // Taking back a step also reopens a finished line, which then follows the pointer again.
        finished_ = false;
        Changed();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (points_.empty() || finished_)
            return false;
        finished_ = true;
        Changed();
        return true;
    case Qt::Key_Escape:
        if (points_.empty())
            return false;
        Clear();
        return true;
    default:
        return false;
    }
}

// Returning true keeps the event from the window. Left button events are taken, other buttons and
// moves are passed on, and keys are taken only when Key used them.
bool TMeasuring::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_ || !Active())
        return false;
    bool taken = false;
    Guarded([&] {
        Sync();
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                taken = Press(mouse->position());
            break;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            // Taken whether or not a point is added, since the window never saw the press that
            // belongs to it.
            taken = true;
            // A drag draws its segment from the press to here.
            if (pressAdded_ && !finished_ && QLineF(pressAt_, mouse->position()).length() > kDragReach)
                AddAt(mouse->position());
            pressAdded_ = false;
            break;
        }
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            taken = true;
            // The point double-clicked is the line's last; its first press has added it already.
            if (!points_.empty() && !finished_) {
                // Usually adds nothing, as the point is less than a pixel from the last. If the
                // pointer moved between the presses, a new point is added, or the line closes when
                // it is near the first.
                AddAt(mouse->position());
                finished_ = true;
                Changed();
            }
            break;
        }
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const Placement placement = PlacementOf(*window_);
            if (placement.Valid() && !points_.empty() && !finished_) {
                const QRect before = EndArea();
                pointer_ = placement.ToPage(mouse->position());
                pointerOn_ = true;
                Changed(before.united(EndArea()));
            }
            break; // the magnifier follows the pointer as ever
        }
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Shift and the keypad flag are not in the mask, so the keypad's Enter still finishes
            // a line, while shortcuts with Ctrl, Alt or Meta pass by.
            if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
                taken = Key(key->key());
            break;
        }
        default:
            break;
        }
    });
    return taken;
}

void TMeasuring::PaintOver(QPainter& painter, const QRect& area)
{
    Sync();
    const Placement placement = PlacementOf(*window_);
    if (!placement.Valid())
        return;
    if (ToolIsOn && !points_.empty())
        PaintLine(painter, area);
    if (measuring::ScaleBarOn())
        DrawScaleBar(painter, *window_, placement);
}

void TMeasuring::PaintLine(QPainter& painter, const QRect& area) const
{
    const Placement placement = PlacementOf(*window_);
    const double ratio = painter.device()->devicePixelRatio();
    const measuring::LineLook look = measuring::LookAt(ratio);
    // Drawn in device pixels, each point on the nearest corner of one, so
    // that a line along the pixels is as sharp as the screen can show it.
    const auto onDevice = [&placement, ratio](QPointF page) {
        const QPointF at = placement.ToWindow(page) * ratio;
        return QPointF(std::round(at.x()), std::round(at.y()));
    };
    QPolygonF line;
    line.reserve(qsizetype(points_.size()) + 2);
    for (const QPointF& point : points_)
        line.append(onDevice(point));
    const qsizetype pointCount = line.size();
    const bool drawing = !finished_ && !closed_;
    if (drawing && pointerOn_ && MainForm && MainForm->FrontPictureForm() == window_)
        line.append(onDevice(pointer_));
    if (closed_)
        line.append(line.front());
    // Only the segments and marks that reach the area painted are drawn, each
    // segment on its own: a long line stroked whole costs far more than its
    // short pieces.
    const QRectF painted(area.intersected(placement.to.toAlignedRect()));
    const QRectF reach = QRectF(painted.topLeft() * ratio, painted.size() * ratio)
                             .adjusted(-look.reach, -look.reach, look.reach, look.reach);
    QList<QLineF> segments;
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QPointF a = line[i - 1];
        const QPointF b = line[i];
        if (std::max(a.x(), b.x()) >= reach.left() && std::min(a.x(), b.x()) <= reach.right() &&
            std::max(a.y(), b.y()) >= reach.top() && std::min(a.y(), b.y()) <= reach.bottom())
            segments.append(QLineF(a, b));
    }
    const MarkStamps& stamps = StampsFor(ratio);
    const QPointF stampCorner(stamps.size / 2.0, stamps.size / 2.0);
    const auto stamp = [&](const QImage& image, qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            if (reach.contains(line[i]))
                painter.drawImage(line[i] - stampCorner, image);
    };

    painter.save();
    painter.setClipRect(placement.to);
    painter.scale(1 / ratio, 1 / ratio);
    if (closed_) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kAreaColour);
        painter.drawPolygon(line);
    }
    // Flat ends, since a wide pen with round ones goes through the outline
    // stroker (some 50 µs a segment); the marks round the joints. The halo is
    // aliased: a light, translucent band loses nothing by it, and it blends
    // several times faster than antialiased.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(kHaloColour, look.halo, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(segments);
    stamp(stamps.halo, 0, pointCount);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kLineColour, look.line, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(segments);
    stamp(stamps.first, 0, 1);
    stamp(stamps.point, 1, pointCount);
    painter.restore();
}

namespace measuring {

LineLook LookAt(double devicePixelRatio)
{
    // A ratio out of all reason is drawn as on an ordinary screen.
    const double ratio = devicePixelRatio >= 0.5 && devicePixelRatio <= 16 ? devicePixelRatio : 1;
    const auto device = [ratio](double logical) { return std::max(1, int(std::lround(logical * ratio))); };
    LineLook look;
    look.line = device(2);
    const int rim = device(2);
    look.halo = look.line + 2 * rim;
    look.markRadius = std::max(device(4), look.line + 1);
    look.markHaloRadius = look.markRadius + rim;
    // One more for the point moved onto a pixel corner, and one to spare.
    look.reach = look.markHaloRadius + 2;
    return look;
}

bool ToolOn()
{
    return ToolIsOn;
}

void SetToolOn(bool on)
{
    ToolIsOn = on;
    if (ToolAction && ToolAction->isChecked() != on)
        ToolAction->setChecked(on);
    if (!MainForm)
        return;
    for (TPictureForm* window : MainForm->ChildrenOf<TPictureForm>()) {
        if (TMeasuring* tool = TMeasuring::Of(*window)) {
            tool->Clear(); // turning the tool on or off starts afresh
        }
    }
    ShowStatus(on ? QStringLiteral("Mérés: kattints a lapra.") : QString());
}

bool ScaleBarOn()
{
    if (!ScaleBarShown)
        ScaleBarShown = preferences::Bool(kScaleBarKey, false);
    return *ScaleBarShown;
}

// With remember false the change lasts for this run only, because ScaleBarOn reads the preference
// only while no value is held.
void SetScaleBarOn(bool on, bool remember)
{
    ScaleBarShown = on;
    if (remember)
        preferences::Set(kScaleBarKey, on);
    if (MainForm)
        for (TPictureForm* window : MainForm->ChildrenOf<TPictureForm>())
            window->update();
}

// False only when there is no page to set a scale for; a cancelled dialog still gives true.
bool AskScale()
{
    TPictureForm* front = MainForm ? MainForm->FrontPictureForm() : nullptr;
    if (!front || PageSizeOf(*front).isEmpty())
        return false;
    // Kept from before the dialog, so the scale goes to the page the user was asked about.
    const int32_t page = front->Image1.Page;
    bool known = false;
    const int dpi = pagescale::Dpi(page, &known);
    double line = 0;
    // A drawn line of two or more points gives its length in page pixels to the dialog; otherwise
    // 0 is passed.
    if (const TMeasuring* tool = TMeasuring::Of(*front))
        if (tool->Points().size() > 1)
            line = mapscale::PixelLength(tool->Points(), tool->Closed());
    TScaleDialog dialog(front, pagescale::Of(page), dpi, known, line);
    if (ExecModal(dialog) != QDialog::Accepted || dialog.Scale() <= 0)
        return true;
    pagescale::Set(page, dialog.Scale());
    // Several windows may show the same page, so each of them is repainted, and the front one's
    // measured text is worked out again with the new scale.
    for (TPictureForm* window : MainForm->ChildrenOf<TPictureForm>())
        if (window->Image1.Page == page) {
            window->update();
            if (TMeasuring* tool = TMeasuring::Of(*window))
                tool->Changed();
        }
    return true;
}

} // namespace measuring

void AddMeasureMenu(TMainForm& frame)
{
    ToolIsOn = false; // each frame starts without the tool
    // Forgets the held value, so the check mark below is set from the preference.
    ScaleBarShown.reset();
    QMenu* menu = frame.menuBar()->addMenu(QStringLiteral("&Mérés"));
    menu->setObjectName(QStringLiteral("Meres1"));
    QAction* tool = menu->addAction(QStringLiteral("&Távolság mérése"));
    tool->setObjectName(QStringLiteral("TavolsagMerese1"));
    tool->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    tool->setCheckable(true);
    tool->setChecked(ToolIsOn);
    ToolAction = tool;
    // Connected after setChecked, so setting the initial state does not run the handler. The menu
    // is the context object, which ends the connection when the menu is destroyed.
    QObject::connect(tool, &QAction::toggled, menu, [](bool on) { Guarded([on] { measuring::SetToolOn(on); }); });
    QAction* scale = menu->addAction(QStringLiteral("&Méretarány…"));
    scale->setObjectName(QStringLiteral("Meretarany1"));
    QObject::connect(scale, &QAction::triggered, menu, [] { Guarded([] { measuring::AskScale(); }); });
    QAction* bar = menu->addAction(QStringLiteral("Méret&vonal"));
    bar->setObjectName(QStringLiteral("Meretvonal1"));
    bar->setCheckable(true);
    bar->setChecked(measuring::ScaleBarOn());
    QObject::connect(bar, &QAction::toggled, menu, [](bool on) { Guarded([on] { measuring::SetScaleBarOn(on); }); });
    // Checked each time the menu opens, as the front window and its page change in between.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [scale] {
        const TPictureForm* front = MainForm ? MainForm->FrontPictureForm() : nullptr;
        scale->setEnabled(front && !PageSizeOf(*front).isEmpty());
    });
}
