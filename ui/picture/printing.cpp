#include "ui/picture/printing.h"

#include "app/adatok.h"
#include "app/core/pagerows.h"
#include "app/core/pagescales.h"
#include "app/preferences.h"
#include "platform/core/errors.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/userfile.h"
#include "platform/core/workers.h"
#include "platform/messagedialog.h"
#include "ui/main/main.h"
#include "ui/picture/core/BitmapManipulator.h"
#include "ui/picture/core/mapscale.h"
#include "ui/picture/core/posterlayout.h"
#include "ui/picture/core/printjob.h"
#include "ui/picture/kep.h"
#include "ui/picture/pagescale.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <utility>


namespace printing {

namespace {

constexpr double kMmPerInch = 25.4;
// A fitted picture is sent at no more than this many dots per inch of paper:
// more would only make the file bigger, not the print sharper.
constexpr int kFittedDpi = 300;
// The preview shows sheets at screen sharpness, so that it never holds a copy of the whole page.
constexpr int kPreviewDpi = 100;
// A fitted print of a page held in bands is made from it decoded smaller, to
// fit this many pixels each way: 50 cm at the fitted print's dots per inch.
constexpr int kFittedSide = 6000;

const QString kChoiceKey = QStringLiteral("print/what");
const QString kGreyKey = QStringLiteral("print/grey");
const QString kScaleKey = QStringLiteral("print/scale");
// The strip below a fitted picture that holds its scale, as a poster sheet's band does.
constexpr double kScaleBandMm = 6;
const QString kPaperKey = QStringLiteral("print/paper");
const QString kPaperSizeKey = QStringLiteral("print/paperSizeMm");
const QString kOrientationKey = QStringLiteral("print/orientation");
const QString kMarginsKey = QStringLiteral("print/marginsMm");
// The orientations users chose, atlas by atlas: [{"atlas": key, "orientation": n}, ...], the latest last.
const QString kChosenOrientationsKey = QStringLiteral("print/orientationByAtlas");
// The choices of so many atlases are kept; the oldest go first.
constexpr int kKeptChosenOrientations = 100;

// The page's own size, also when the job holds a picture of it made smaller.
QSize PageSizeOf(const Job& job)
{
    return job.pageSize.isEmpty() ? job.page.size() : job.pageSize;
}

// The pixels of a row of a poster's sheets, and what decoding them had to make up for.
struct RowPictures {
    std::vector<QImage> pictures;
    jpeg::DecodeNotes notes;
};

// The pixels of poster sheets of one row: copied from the page, or for a page
// held in bands decoded once for the whole row, off the user-interface thread:
// on the pool, or where it takes no job, on the caller's. cancel stops it.
std::future<RowPictures> SheetPictures(const Job& job, std::vector<QRect> sources,
                                       std::shared_ptr<std::atomic<bool>> cancel)
{
    auto task = std::make_shared<std::packaged_task<RowPictures()>>(
        [page = job.page, stream = job.stream, layout = job.layout, sources = std::move(sources), cancel] {
            RowPictures row;
            if (stream.isEmpty()) {
                for (const QRect& source : sources)
                    row.pictures.push_back(page.copy(source));
                return row;
            }
            if (!layout)
                throw KandreloError("JPEG stream has no band layout");
            row.pictures = jpeg::DecodeRects(reinterpret_cast<const uchar*>(stream.constData()), *layout, sources,
                                             &row.notes, cancel.get());
            return row;
        });
    std::future<RowPictures> answer = task->get_future();
    if (job.stream.isEmpty() || !workers::Run([task] { (*task)(); }))
        (*task)();
    return answer;
}

PrintDialogAnswerer& Answerer()
{
    static PrintDialogAnswerer answerer;
    return answerer;
}

double ToDevice(double mm, const QPrinter& printer)
{
    return mm * printer.resolution() / kMmPerInch;
}

QRectF ToDevice(const QRectF& mm, const QPrinter& printer)
{
    return {ToDevice(mm.x(), printer), ToDevice(mm.y(), printer), ToDevice(mm.width(), printer),
            ToDevice(mm.height(), printer)};
}

} // namespace

printjob::Job PlanOf(const Job& job, const QPrinter& printer)
{
    const QRectF printable = printer.pageRect(QPrinter::Millimeter);
    printjob::Request request;
    request.sheets = PrintsSheets(job);
    request.pageWidth = PageSizeOf(job).width();
    request.pageHeight = PageSizeOf(job).height();
    request.dpi = job.dpi;
    request.mapScale = job.mapScale;
    request.scale = job.choice.what == What::AtScale ? job.choice.scale : 0;
    request.printableWidthMm = printable.width();
    request.printableHeightMm = printable.height();
    return printjob::Make(request);
}

namespace {

// A picture made grey as the export makes it, in a copy.
QImage Greyed(QImage picture)
{
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_Grayscale8)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    GrayBitmap(picture);
    return picture;
}

// The preview paints into a recording, not onto paper.
bool Previewing(QPainter& painter)
{
    return painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Picture;
}

// Draws one picture at rect (device units), no sharper than maxDpi on paper.
void DrawPicture(QPainter& painter, const QRectF& rect, QImage picture, bool grey, int maxDpi, const QPrinter& printer)
{
    const double inchesWide = rect.width() / printer.resolution();
    const double inchesHigh = rect.height() / printer.resolution();
    const QSize most(std::max(1, int(inchesWide * maxDpi + 0.5)), std::max(1, int(inchesHigh * maxDpi + 0.5)));
    if (picture.width() > most.width() * 1.05 || picture.height() > most.height() * 1.05)
        picture = picture.scaled(most, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (grey)
        picture = Greyed(std::move(picture));
    picture.setDevicePixelRatio(1);
    painter.drawImage(rect, picture);
}

// The sheet's name below its picture and cut marks at the picture's corners,
// in the band around it.
void DrawSheetMarks(QPainter& painter, const poster::Sheet& sheet, const QPrinter& printer)
{
    const QRectF picture = ToDevice(sheet.target, printer);
    const double gap = ToDevice(1, printer);
    const double mark = ToDevice(4, printer);
    painter.save();
    painter.setPen(QPen(Qt::black, ToDevice(0.2, printer)));
    for (const QPointF corner : {picture.topLeft(), picture.topRight(), picture.bottomLeft(), picture.bottomRight()}) {
        const double dx = corner.x() == picture.left() ? -1 : 1;
        const double dy = corner.y() == picture.top() ? -1 : 1;
        painter.drawLine(QPointF(corner.x() + dx * gap, corner.y()), QPointF(corner.x() + dx * (gap + mark), corner.y()));
        painter.drawLine(QPointF(corner.x(), corner.y() + dy * gap), QPointF(corner.x(), corner.y() + dy * (gap + mark)));
    }
    QFont font = painter.font();
    font.setPointSizeF(8);
    painter.setFont(font);
    const QRectF below(picture.left() + gap + mark, picture.bottom() + gap, picture.width() - 2 * (gap + mark),
                       ToDevice(4, printer));
    painter.drawText(below, Qt::AlignLeft | Qt::AlignTop, sheet.label);
    painter.restore();
}

// A PDF that was written to its end: a full disk leaves it without its closing line.
bool CompletePdf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 16)
        return false;
    file.seek(file.size() - 16);
    return file.read(16).contains("%%EOF");
}

QString Shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

bool IsOrientation(int value)
{
    return value == int(QPageLayout::Portrait) || value == int(QPageLayout::Landscape);
}

} // namespace

Choice RememberedChoice()
{
    Choice choice;
    choice.what = What(std::clamp(preferences::Int(kChoiceKey, 0), 0, 3));
    choice.grey = preferences::Bool(kGreyKey, false);
    const int scale = preferences::Int(kScaleKey, 0);
    choice.scale = scale >= pagescales::kMinScale && scale <= pagescales::kMaxScale ? scale : 0;
    return choice;
}

void RememberChoice(const Choice& choice)
{
    if (RememberedChoice().what != choice.what)
        preferences::Set(kChoiceKey, int(choice.what));
    if (RememberedChoice().grey != choice.grey)
        preferences::Set(kGreyKey, choice.grey);
    if (choice.scale > 0 && RememberedChoice().scale != choice.scale)
        preferences::Set(kScaleKey, double(choice.scale));
}

void ApplyRememberedPageLayout(QPrinter& printer)
{
    const int id = preferences::Int(kPaperKey, -1);
    if (id >= 0 && id < int(QPageSize::LastPageSize) && id != int(QPageSize::Custom)) {
        printer.setPageSize(QPageSize(QPageSize::PageSizeId(id)));
    } else if (id == int(QPageSize::Custom)) {
        const QJsonArray size = preferences::Value(kPaperSizeKey).toArray();
        const double width = size.at(0).toDouble();
        const double height = size.at(1).toDouble();
        if (width >= 10 && width <= 10000 && height >= 10 && height <= 10000)
            printer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Millimeter));
    }
    const int orientation = preferences::Int(kOrientationKey, -1);
    if (IsOrientation(orientation))
        printer.setPageOrientation(QPageLayout::Orientation(orientation));
    const QJsonArray margins = preferences::Value(kMarginsKey).toArray();
    if (margins.size() == 4) {
        QMarginsF mm;
        mm.setLeft(margins.at(0).toDouble(-1));
        mm.setTop(margins.at(1).toDouble(-1));
        mm.setRight(margins.at(2).toDouble(-1));
        mm.setBottom(margins.at(3).toDouble(-1));
        const bool sane = std::min({mm.left(), mm.top(), mm.right(), mm.bottom()}) >= 0 &&
                          std::max({mm.left(), mm.top(), mm.right(), mm.bottom()}) <= 200;
        // Margins the paper cannot hold are left as the printer has them.
        if (sane)
            printer.setPageMargins(mm, QPageLayout::Millimeter);
    }
}

std::optional<QPageLayout::Orientation> ChosenOrientation()
{
    if (LoadedAtlasKey.isEmpty())
        return std::nullopt;
    const QString atlas = QString::fromLatin1(LoadedAtlasKey);
    for (const QJsonValue item : preferences::Value(kChosenOrientationsKey).toArray()) {
        const QJsonObject choice = item.toObject();
        const QJsonValue orientation = choice.value(QStringLiteral("orientation"));
        if (choice.value(QStringLiteral("atlas")).toString() == atlas && orientation.isDouble() &&
            IsOrientation(orientation.toInt(-1)))
            return QPageLayout::Orientation(orientation.toInt());
    }
    return std::nullopt;
}

namespace {

void RememberChosenOrientation(QPageLayout::Orientation orientation)
{
    if (LoadedAtlasKey.isEmpty())
        return;
    const QString atlas = QString::fromLatin1(LoadedAtlasKey);
    QJsonArray kept;
    for (const QJsonValue item : preferences::Value(kChosenOrientationsKey).toArray())
        if (item.toObject().value(QStringLiteral("atlas")).toString() != atlas)
            kept.append(item);
    while (kept.size() >= kKeptChosenOrientations)
        kept.removeFirst();
    kept.append(QJsonObject{{QStringLiteral("atlas"), atlas}, {QStringLiteral("orientation"), int(orientation)}});
    preferences::Set(kChosenOrientationsKey, kept);
}

} // namespace

void RememberPageLayout(const QPrinter& printer, QPageLayout::Orientation shown)
{
    const QPageLayout layout = printer.pageLayout();
    preferences::Set(kPaperKey, int(layout.pageSize().id()));
    const QSizeF size = layout.pageSize().size(QPageSize::Millimeter);
    preferences::Set(kPaperSizeKey, QJsonArray{size.width(), size.height()});
    // An orientation proposed and left as it was is no choice of the user's.
    if (layout.orientation() != shown) {
        preferences::Set(kOrientationKey, int(layout.orientation()));
        RememberChosenOrientation(layout.orientation());
    }
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    preferences::Set(kMarginsKey, QJsonArray{margins.left(), margins.top(), margins.right(), margins.bottom()});
}

QPageLayout::Orientation ProposedOrientation(What what, QSize page, std::optional<QPageLayout::Orientation> chosen,
                                             QPageLayout::Orientation fallback)
{
    if (chosen)
        return *chosen;
    if (what != What::WholePage || page.width() == page.height())
        return fallback;
    return page.width() > page.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
}

namespace {

// The scale of the print and a scale bar of a round ground distance, at the
// right of the band below the picture (rect, device units).
void DrawScaleMarks(QPainter& painter, const QRectF& picture, int64_t printScale, const QPrinter& printer)
{
    // Ground metres in a millimetre of paper; the bar at most 40 mm long.
    const mapscale::Bar bar = mapscale::ScaleBar(double(printScale) / 1000, 40);
    if (printScale <= 0 || bar.metres <= 0)
        return;
    const double gap = ToDevice(1, printer);
    const double mark = ToDevice(4, printer);
    const double length = ToDevice(bar.length, printer);
    const double right = picture.right() - gap - mark;
    const QRectF barRect(right - length, picture.bottom() + gap + ToDevice(1, printer), length, ToDevice(1.5, printer));
    painter.save();
    painter.fillRect(barRect, Qt::black);
    QFont font = painter.font();
    font.setPointSizeF(8);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QRectF text(picture.left(), picture.bottom() + gap, barRect.left() - ToDevice(2, printer) - picture.left(),
                      ToDevice(4, printer));
    painter.drawText(text, Qt::AlignRight | Qt::AlignTop,
                     QStringLiteral("%1    %2").arg(pagescales::ScaleText(printScale), bar.label));
    painter.restore();
}

} // namespace

bool PrintsSheets(const Job& job)
{
    return job.choice.what == What::Poster || (job.choice.what == What::AtScale && job.mapScale > 0);
}

namespace {

// Where a fitted print puts the picture: across the printable area, at its
// top, leaving the scale's band below it for a page with a scale.
QRectF FittedTarget(const Job& job, const QImage& picture, const QPrinter& printer)
{
    QRectF area(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
    if (job.mapScale > 0 && job.choice.what == What::WholePage)
        area.setHeight(std::max(1.0, area.height() - ToDevice(kScaleBandMm, printer)));
    const QSizeF size = QSizeF(picture.size()).scaled(area.size(), Qt::KeepAspectRatio);
    return {area.left() + (area.width() - size.width()) / 2, area.top(), size.width(), size.height()};
}

} // namespace

int64_t PrintedScale(const Job& job, const printjob::Job& plan, const QPrinter& printer)
{
    if (job.mapScale <= 0 || job.page.isNull() || plan.Refused())
        return 0;
    if (job.choice.what == What::Poster)
        return job.mapScale;
    if (job.choice.what == What::AtScale)
        return mapscale::PrintScale(job.mapScale, job.dpi, plan.dpi);
    if (job.choice.what == What::WholePage) {
        const QRectF target = FittedTarget(job, job.page, printer);
        return mapscale::PrintScale(job.mapScale, job.dpi,
                                    PageSizeOf(job).width() * printer.resolution() / target.width());
    }
    return 0;
}

// A page's stream decoded smaller in the DCT domain, by the smallest of 2, 4
// and 8 that fits it into side x side (or by 8).
QImage SmallerPage(const QByteArray& stream, QSize page, int side)
{
    int denominator = 2;
    while (denominator < 8 && ((page.width() + denominator - 1) / denominator > side ||
                               (page.height() + denominator - 1) / denominator > side))
        denominator *= 2;
    return jpeg::DecodeScaled(stream, denominator);
}

QImage ShownPart(const TPictureForm& form)
{
    const QImage& canvas = form.Canvas();
    const QRect logical = AsQRect(form.ShownRect);
    if (logical.isEmpty())
        return canvas;
    const qreal ratio = canvas.devicePixelRatio();
    const QRect device(int(logical.x() * ratio), int(logical.y() * ratio), int(logical.width() * ratio),
                       int(logical.height() * ratio));
    QImage part = canvas.copy(device.intersected(canvas.rect()));
    part.setDevicePixelRatio(ratio);
    return part;
}

Job JobOf(const TPictureForm& form, const Choice& choice)
{
    Job job;
    job.page = form.Image1.Bitmap;
    job.choice = choice;
    // A page held in bands is never made whole: a fitted print is made from
    // the page decoded smaller, and each sheet from the bands it covers.
    if (form.Image1.Rows && form.Image1.Rows->Held()) {
        job.stream = form.Image1.Rows->Stream();
        if (std::optional<jpeg::BandLayout> layout =
                jpeg::FindBands(reinterpret_cast<const uchar*>(job.stream.constData()), job.stream.size()))
            job.layout = std::make_shared<const jpeg::BandLayout>(std::move(*layout));
        job.pageSize = job.page.size();
        job.page = SmallerPage(job.stream, job.pageSize, kFittedSide);
    }
    if (choice.what == What::ShownPart)
        job.shownPart = ShownPart(form);
    if (form.Image1.Page != 0) {
        const std::optional<int> named = poster::HeaderDensity(ReadPageHead(form.Image1.Page));
        job.dpi = named.value_or(poster::kDefaultDpi);
        job.dpiFromHeader = named.has_value();
        job.mapScale = pagescale::Of(form.Image1.Page);
    }
    // A page without a scale has no scale to print at: it prints whole, fitted.
    if (job.choice.what == What::AtScale && job.mapScale <= 0)
        job.choice.what = What::WholePage;
    return job;
}

Outcome Render(QPrinter& printer, const Job& job, const printjob::Job& plan,
               const std::function<bool(int, int)>& sheetDone, bool* damaged)
{
    if (job.page.isNull() || plan.Refused())
        return Outcome::Failed;
    QPainter painter;
    if (!painter.begin(&printer))
        return Outcome::Failed;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool preview = Previewing(painter);
    const auto cancelled = [&printer, &painter] {
        printer.abort();
        painter.end();
        return Outcome::Cancelled;
    };

    const int64_t printScale = PrintedScale(job, plan, printer);
    if (!PrintsSheets(job)) {
        const QImage& picture = job.choice.what == What::ShownPart && !job.shownPart.isNull() ? job.shownPart : job.page;
        const QRectF target = FittedTarget(job, picture, printer);
        DrawPicture(painter, target, picture, job.choice.grey, preview ? kPreviewDpi : kFittedDpi, printer);
        DrawScaleMarks(painter, target, printScale, printer);
        if (sheetDone && !sheetDone(1, 1))
            return cancelled();
    } else {
        const poster::Layout& layout = plan.layout;
        // The sheets chosen in the print dialog (a sheet spoilt on paper is printed again alone).
        int first = 1;
        int last = layout.count();
        if (!preview && printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
            first = std::max(first, printer.fromPage());
            last = std::min(last, printer.toPage() > 0 ? printer.toPage() : last);
        }
        const int count = std::max(0, last - first + 1);
        // The sheets of a row are decoded together, the next row while this one is drawn.
        const auto cancel = std::make_shared<std::atomic<bool>>(false);
        const auto rowAt = [&](int i) {
            std::vector<QRect> sources;
            for (int at = i; at < count && layout.sheets[size_t(first - 1 + at)].row ==
                                               layout.sheets[size_t(first - 1 + i)].row;
                 ++at)
                sources.push_back(layout.sheets[size_t(first - 1 + at)].source);
            return SheetPictures(job, std::move(sources), cancel);
        };
        struct StopDecoding {
            std::shared_ptr<std::atomic<bool>> cancel;
            ~StopDecoding() { cancel->store(true); }
        } stopDecoding{cancel};
        std::future<RowPictures> next = rowAt(0);
        RowPictures row;
        int rowStart = 0;
        for (int i = 0; i < count; ++i) {
            const poster::Sheet& sheet = layout.sheets[size_t(first - 1 + i)];
            if (i > 0 && !printer.newPage())
                return painter.end(), Outcome::Failed;
            if (i == 0 || sheet.row != layout.sheets[size_t(first - 2 + i)].row) {
                // While the row is decoded the progress dialog is kept alive, and its "Mégse" heard.
                while (sheetDone && next.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                    if (!sheetDone(i, count))
                        return cancelled();
                try {
                    row = next.get();
                } catch (const std::exception&) {
                    return painter.end(), Outcome::Failed; // a band that does not decode
                }
                if (row.notes.Damaged() && damaged)
                    *damaged = true;
                rowStart = i;
                int after = i;
                while (after < count && layout.sheets[size_t(first - 1 + after)].row == sheet.row)
                    ++after;
                if (after < count)
                    next = rowAt(after);
            }
            DrawPicture(painter, ToDevice(sheet.target, printer), std::move(row.pictures[size_t(i - rowStart)]),
                        job.choice.grey, preview ? kPreviewDpi : plan.dpi, printer);
            DrawSheetMarks(painter, sheet, printer);
            DrawScaleMarks(painter, ToDevice(sheet.target, printer), printScale, printer);
            if (sheetDone && !sheetDone(i + 1, count))
                return cancelled();
        }
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted)
        return Outcome::Failed;
    return Outcome::Printed;
}

void PageSetup(QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    ApplyRememberedPageLayout(printer);
    const QPageLayout::Orientation shown = printer.pageLayout().orientation();
    QPageSetupDialog dialog(&printer, parent);
    if (dialog.exec() == QDialog::Accepted)
        RememberPageLayout(printer, shown);
}

namespace {

// The choice row above the preview: what to print, grey, and the sheet count.
class ChoiceRow : public QWidget {
public:
    ChoiceRow(const Job& job, QWidget* parent) : QWidget(parent), job_(job)
    {
        setObjectName(QStringLiteral("PrintChoice"));
        auto* row = new QHBoxLayout(this);
        const std::array<std::pair<QString, QString>, 4> texts = {{
            {QStringLiteral("printWholePage"), QStringLiteral("Az egész lap, a papírhoz igazítva")},
            {QStringLiteral("printOnShow"), QStringLiteral("A látható rész")},
            {QStringLiteral("printPoster"), QStringLiteral("Eredeti méretarányban (poszter)")},
            {QStringLiteral("printAtScale"), QStringLiteral("A választott méretarányban")},
        }};
        for (size_t i = 0; i < texts.size(); ++i) {
            auto* button = new QRadioButton(texts[i].second, this);
            button->setObjectName(texts[i].first);
            group_.addButton(button, int(i));
            row->addWidget(button);
        }
        pageDpi_ = job.dpi;
        // The poster enlarged or reduced to a scale of the reader's, for a page with a scale.
        scale_ = new QLineEdit(this);
        scale_->setObjectName(QStringLiteral("printScale"));
        scale_->setText(pagescales::ScaleText(job.choice.scale > 0 ? job.choice.scale : job.mapScale));
        scale_->setFixedWidth(scale_->fontMetrics().horizontalAdvance(QStringLiteral("1 : 100 000 000")) + 12);
        row->addWidget(scale_);
        const bool hasScale = job.mapScale > 0;
        group_.button(int(What::AtScale))->setEnabled(hasScale);
        scale_->setEnabled(hasScale);
        if (!hasScale)
            scale_->clear();
        group_.button(int(job.choice.what == What::AtScale && !hasScale ? What::WholePage : job.choice.what))
            ->setChecked(true);
        grey_ = new QCheckBox(QStringLiteral("Szürke"), this);
        grey_->setObjectName(QStringLiteral("printGrey"));
        grey_->setChecked(job.choice.grey);
        row->addWidget(grey_);
        // The poster's dots per inch: the page's own, and where they come from, until the user changes them.
        dpi_ = new QSpinBox(this);
        dpi_->setObjectName(QStringLiteral("printDpi"));
        dpi_->setRange(poster::kLeastDpi, poster::kMostDpi);
        dpi_->setSuffix(QStringLiteral(" dpi"));
        dpi_->setValue(job.dpi);
        // Typing changes the poster when the number is complete, not at every digit.
        dpi_->setKeyboardTracking(false);
        row->addWidget(dpi_);
        dpiSource_ = new QLabel(this);
        dpiSource_->setObjectName(QStringLiteral("printDpiSource"));
        row->addWidget(dpiSource_);
        row->addStretch();
        sheets_ = new QLabel(this);
        sheets_->setObjectName(QStringLiteral("printSheets"));
        row->addWidget(sheets_);
    }

    Choice Chosen() const
    {
        return {What(std::max(0, group_.checkedId())), grey_->isChecked(),
                pagescales::ParseScale(scale_->text()).value_or(0)};
    }
    int Dpi() const { return dpi_->value(); }
    void Changed(const std::function<void()>& changed)
    {
        connect(&group_, &QButtonGroup::idClicked, this, changed);
        connect(grey_, &QCheckBox::toggled, this, changed);
        connect(dpi_, &QSpinBox::valueChanged, this, changed);
        connect(scale_, &QLineEdit::editingFinished, this, changed);
    }
    // The poster's dots per inch and where they come from, and how many sheets
    // the print takes, or why it is refused: all read from the plan of job.
    void ShowDpiAndSheets(const Job& job, const printjob::Job& plan, const QPrinter& printer)
    {
        const bool poster = job.choice.what == What::Poster;
        dpi_->setEnabled(poster);
        dpiSource_->setEnabled(poster);
        dpiSource_->setText(job.dpi != pageDpi_    ? QStringLiteral("%1 dpi, kézzel megadva").arg(job.dpi)
                            : job_.dpiFromHeader ? QStringLiteral("%1 dpi, a lap fejlécéből").arg(job.dpi)
                                                 : QStringLiteral("%1 dpi, a lap nem adja meg").arg(job.dpi));
        if (plan.Refused()) {
            sheets_->setText(plan.refusal);
            return;
        }
        if (job.choice.what == What::AtScale && PrintsSheets(job)) {
            sheets_->setText(job.choice.scale <= 0
                                 ? QStringLiteral("A méretarány 1 : N alakú, például 1 : 25 000.")
                                 : QStringLiteral("%1 lapra nyomtat (%2 sor × %3 oszlop, %4 dpi, %5).")
                                       .arg(plan.count)
                                       .arg(plan.layout.rows)
                                       .arg(plan.layout.columns)
                                       .arg(plan.dpi)
                                       .arg(pagescales::ScaleText(PrintedScale(job, plan, printer))));
            return;
        }
        sheets_->setText(plan.count == 1 ? QStringLiteral("1 lapra nyomtat.")
                                         : QStringLiteral("%1 lapra nyomtat (%2 sor × %3 oszlop, %4 dpi).")
                                               .arg(plan.count)
                                               .arg(plan.layout.rows)
                                               .arg(plan.layout.columns)
                                               .arg(job.dpi));
    }

private:
    const Job& job_;
    QButtonGroup group_;
    QCheckBox* grey_;
    QLineEdit* scale_;
    QSpinBox* dpi_;
    QLabel* dpiSource_;
    int pageDpi_ = poster::kDefaultDpi;
    QLabel* sheets_;
};

// Prints through a new file beside a PDF target, put in its place when
// complete, so that a failed or cancelled print leaves an earlier file as it was.
class PdfTarget {
public:
    explicit PdfTarget(QPrinter& printer) : printer_(printer)
    {
        if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty())
            return;
        target_ = QFileInfo(printer.outputFileName()).absoluteFilePath();
        made_ = userfile::CreateBeside(target_, QStringLiteral(".pdf"), failure_);
        if (!made_.isEmpty())
            printer.setOutputFileName(made_);
    }
    ~PdfTarget()
    {
        if (!target_.isEmpty())
            printer_.setOutputFileName(target_);
        if (!made_.isEmpty())
            QFile::remove(made_);
    }
    PdfTarget(const PdfTarget&) = delete;
    PdfTarget& operator=(const PdfTarget&) = delete;

    // The file could not even be started.
    bool Failed() const { return failure_.Failed(); }
    const QString& Target() const { return target_; }
    // Why the file could not be started or put in place, where that is known.
    const userfile::Failure& Failure() const { return failure_; }

    // Puts the complete file in place of the target.
    bool Commit()
    {
        if (target_.isEmpty())
            return true;
        failure_.step = userfile::Failure::Step::Write;
        if (!CompletePdf(made_)) {
            failure_.kind = QFileDevice::WriteError;
            return false;
        }
        failure_ = userfile::PutInPlace(made_, target_);
        if (failure_.Failed())
            return false;
        made_.clear();
        return true;
    }

private:
    QPrinter& printer_;
    QString target_;
    QString made_; // removed at the end unless put in place
    userfile::Failure failure_;
};

bool AskPrinter(QPrinter& printer, int sheets, QWidget* parent)
{
    printer.setPrintRange(QPrinter::AllPages);
    printer.setFromTo(0, 0);
    if (Answerer())
        return Answerer()(printer);
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, sheets);
    return dialog.exec() == QDialog::Accepted;
}

// Renders the sheets under a cancellable progress dialog and puts the file in place.
void PrintSheets(QPrinter& printer, const Job& job, const printjob::Job& plan, QWidget* parent)
{
    if (plan.Refused()) {
        ShowErrorDialog(plan.refusal);
        return;
    }
    PdfTarget pdf(printer);
    // What a failed print says: the file it was to write and, where it is
    // known, why that could not be written.
    const auto failure = [&pdf] {
        if (pdf.Target().isEmpty())
            return QStringLiteral("A nyomtatás nem sikerült.");
        if (pdf.Failure().Failed())
            return QStringLiteral("A nyomtatás nem sikerült.\n") + userfile::FailureText(pdf.Target(), pdf.Failure());
        return QStringLiteral("A nyomtatás nem sikerült: a fájl nem írható.\n%1").arg(Shown(pdf.Target()));
    };
    if (pdf.Failed()) {
        ShowErrorDialog(failure());
        return;
    }
    QProgressDialog progress(QStringLiteral("Nyomtatás..."), QStringLiteral("Mégse"), 0, int(plan.count), parent);
    progress.setObjectName(QStringLiteral("PrintProgress"));
    progress.setWindowTitle(QStringLiteral("Nyomtatás"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    bool damaged = false;
    const Outcome outcome = Render(
        printer, job, plan,
        [&progress](int done, int total) {
            progress.setMaximum(total);
            progress.setLabelText(QStringLiteral("Nyomtatás: %1 / %2 lap").arg(done).arg(total));
            progress.setValue(done);
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        },
        &damaged);
    progress.hide();
    if (outcome == Outcome::Printed && pdf.Commit()) {
        // A damaged page prints what the decode made up where its data is
        // broken, as the window shows it: the print says so.
        const QString made = pdf.Target().isEmpty() ? QStringLiteral("Nyomtatásra elküldve.")
                                                    : QStringLiteral("Mentve: %1").arg(Shown(pdf.Target()));
        if (MainForm)
            MainForm->Tipp(damaged ? made + QStringLiteral(" A lap adatai sérültek: a nyomat hibás részeket is mutat.")
                                   : made);
        return;
    }
    if (outcome != Outcome::Cancelled)
        ShowErrorDialog(failure());
}

// Whether the printer is the preview's: it records the sheets instead of printing them.
bool PreviewPrinter(QPrinter& printer)
{
    return printer.paintEngine() && printer.paintEngine()->type() == QPaintEngine::Picture;
}

// The preview's print button, found by what it does (it triggers the preview's
// own print), not by its text, which each translation and Qt version words
// its own way; it is disconnected from that print. Null when there is none.
QAction* PreviewPrintAction(QPrintPreviewDialog& preview)
{
    if (preview.metaObject()->indexOfSlot("_q_print()") < 0)
        return nullptr;
    for (QAction* action : preview.findChildren<QAction*>())
        if (QObject::disconnect(action, SIGNAL(triggered(bool)), &preview, SLOT(_q_print())))
            return action;
    return nullptr;
}

// Lays the preview's paper as orientation through its own buttons, so that
// they show it; without them, through the preview itself.
void TurnPreviewPaper(QPrintPreviewDialog& preview, QPrintPreviewWidget* widget, QPageLayout::Orientation orientation)
{
    const QString text = QCoreApplication::translate(
        "QPrintPreviewDialog", orientation == QPageLayout::Portrait ? "Portrait" : "Landscape");
    for (QAction* action : preview.findChildren<QAction*>())
        if (action->isCheckable() && action->text() == text) {
            action->trigger();
            return;
        }
    if (widget)
        widget->setOrientation(orientation);
}

// How many sheets the print makes: the poster's sheets chosen in the print dialog.
int SheetsToPrint(const Job& job, const printjob::Job& plan, const QPrinter& printer)
{
    const int count = int(plan.count);
    if (!PrintsSheets(job) || printer.printRange() != QPrinter::PageRange || printer.fromPage() <= 0)
        return count;
    const int last = printer.toPage() > 0 ? std::min(count, printer.toPage()) : count;
    return std::max(0, last - printer.fromPage() + 1);
}

// A poster of many sheets, at the page's scale or a chosen one, is printed
// only when the user says so.
bool ConfirmBigPoster(const Job& job, const printjob::Job& plan, const QPrinter& printer)
{
    const int sheets = SheetsToPrint(job, plan, printer);
    if (!PrintsSheets(job) || plan.Refused() || sheets <= printjob::kAskAboveSheets)
        return true;
    return ShowMessage({QStringLiteral("Kérdés"),
                        QStringLiteral("A poszter %1 lapra nyomtat (%2 dpi). Biztosan kinyomtatod?")
                            .arg(sheets)
                            .arg(plan.dpi),
                        MessageRequest::Icon::Question,
                        {QStringLiteral("&Igen"), QStringLiteral("&Nem")},
                        1,
                        1}) == 0;
}

} // namespace

void Print(TPictureForm& form)
{
    // A window without a page has nothing to print; a page still coming in
    // is waited for, unless it is held in bands.
    const bool held = form.Image1.Rows && form.Image1.Rows->Held();
    if (held ? form.Image1.Bitmap.isNull() : form.WholePage().isNull())
        return;
    QPrinter printer(QPrinter::HighResolution);
    ApplyRememberedPageLayout(printer);
    printer.setDocName(QStringLiteral("Kandrelo %1").arg(form.Image1.Page));
    Job job = JobOf(form, RememberedChoice());
    job.shownPart = ShownPart(form);
    const QPageLayout::Orientation remembered = printer.pageLayout().orientation();
    QPageLayout::Orientation proposed =
        ProposedOrientation(job.choice.what, PageSizeOf(job), ChosenOrientation(), remembered);
    printer.setPageOrientation(proposed);

    QPrintPreviewDialog preview(&printer, &form);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    preview.resize(form.window()->size() * 0.8);
    auto* row = new ChoiceRow(job, &preview);
    if (auto* layout = qobject_cast<QBoxLayout*>(preview.layout()))
        layout->insertWidget(0, row);
    auto* widget = preview.findChild<QPrintPreviewWidget*>();
    row->Changed([row, widget, &job, &printer, &proposed, &preview, remembered] {
        job.choice = row->Chosen();
        job.dpi = row->Dpi();
        RememberChoice(job.choice);
        // The paper follows what is printed until the user turns it.
        if (printer.pageLayout().orientation() == proposed) {
            proposed = ProposedOrientation(job.choice.what, PageSizeOf(job), ChosenOrientation(), remembered);
            if (printer.pageLayout().orientation() != proposed)
                TurnPreviewPaper(preview, widget, proposed);
        }
        if (widget)
            widget->updatePreview();
    });
    // The preview's print button closes the preview; the print dialog and the
    // sheets follow here, where a failure or a cancel can be handled.
    bool printChosen = false;
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, row, [&](QPrinter* on) {
        // Where the button was not taken over, the preview prints by itself after
        // its own print dialog: that print is not made there but here, below.
        if (!PreviewPrinter(*on)) {
            printChosen = true;
            preview.accept();
            return;
        }
        const printjob::Job plan = PlanOf(job, *on);
        row->ShowDpiAndSheets(job, plan, *on);
        Render(*on, job, plan);
    });
    if (QAction* print = PreviewPrintAction(preview))
        QObject::connect(print, &QAction::triggered, &preview, [&preview, &printChosen] {
            printChosen = true;
            preview.accept();
        });
    const int result = preview.exec();
    RememberPageLayout(printer, proposed);
    if (result != QDialog::Accepted || !printChosen)
        return;
    const QPageLayout::Orientation previewed = printer.pageLayout().orientation();
    if (!AskPrinter(printer, std::max<int>(1, int(std::min<int64_t>(PlanOf(job, printer).count, printjob::kMostSheets))),
                    &form))
        return;
    RememberPageLayout(printer, previewed);
    // The print dialog may have changed the paper: the print is planned for what it chose.
    const printjob::Job plan = PlanOf(job, printer);
    if (!ConfirmBigPoster(job, plan, printer))
        return;
    PrintSheets(printer, job, plan, &form);
}

void SetPrintDialogAnswerer(PrintDialogAnswerer answerer)
{
    Answerer() = std::move(answerer);
}

} // namespace printing
