// kandrelo-demo SRCDIR OUTDIR: draws a demo atlas of synthetic map pages,
// writes them with a TOC.txt into SRCDIR and packs them into OUTDIR with the
// same function as 'kandrelo-pack build'. The names it draws are written as
// the atlas's Kandrelo.TXT and, with their type size, as SRCDIR/labels-truth.txt,
// against which the tests and benchmarks measure what OCR reads.
#include "app/core/pagetext.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/userfile.h"
#include "tools/lib/pack.h"
#include "tools/lib/progress.h"
#include "tools/lib/toc.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <exception>
#include <random>
#include <vector>

namespace {

constexpr int kQuality = 85;
// Coordinates, type sizes and pen widths in Drawing are in these units, not pixels. A page 6000
// pixels wide has 3.75 pixels to the unit, one of 1200 pixels has 0.75.
constexpr double kLogicalWidth = 1600; // every page is drawn at this width and scaled
// The pages stand for a sheet scanned at this density: what their type measures in points.
constexpr double kDemoDpi = 150;

// A name drawn on a page, in the page's pixels, and its type's size in points.
struct DrawnLabel {
    pagetext::Label label;
    double points = 0;
};

// TurnedNames starts at (page * 5) % 16 and goes on from there, so page 1 gets Körös, Szamos,
// Zagyva. With 16 names here and at most 12 asked for, no river is repeated on a page.
const QStringList kRiverNames = {
    QStringLiteral("Duna"),   QStringLiteral("Tisza"),  QStringLiteral("Rába"),   QStringLiteral("Dráva"),
    QStringLiteral("Maros"),  QStringLiteral("Körös"),  QStringLiteral("Szamos"), QStringLiteral("Zagyva"),
    QStringLiteral("Sajó"),   QStringLiteral("Hernád"), QStringLiteral("Ipoly"),  QStringLiteral("Kapos"),
    QStringLiteral("Marcal"), QStringLiteral("Lajta"),  QStringLiteral("Zala"),   QStringLiteral("Bodrog"),
};

struct DemoPage {
    QString file;
    // This is not the title in the legend: that comes from the first entry that points at the
    // page, so the two can differ.
    QString name;  // shown large on the map
    int width = 1600;
    int height = 1200;
    bool scanned = false; // grain and dust of a scanner
};

struct DemoEntry {
    int depth;
    QString title;
    int page; // 1-based index into the pages, 0 for a heading
};

// Places shuffles a copy of these and starts again when it runs out: the scanned page asks for 60
// of the 30, so each name stands there twice.
const QStringList kPlaceNames = {
    QStringLiteral("Győr"),         QStringLiteral("Kőszeg"),        QStringLiteral("Fűzfő"),
    QStringLiteral("Őriszentpéter"), QStringLiteral("Hűvösvölgy"),   QStringLiteral("Mezőtúr"),
    QStringLiteral("Gödöllő"),       QStringLiteral("Üllő"),          QStringLiteral("Bőny"),
    QStringLiteral("Fűzesabony"),    QStringLiteral("Székesfehérvár"), QStringLiteral("Kisújszállás"),
    QStringLiteral("Nyíregyháza"),   QStringLiteral("Sümeg"),         QStringLiteral("Tűzkő"),
    QStringLiteral("Dunaújváros"),   QStringLiteral("Hódmezővásárhely"), QStringLiteral("Szőreg"),
    QStringLiteral("Békéscsaba"),    QStringLiteral("Zalaegerszeg"),  QStringLiteral("Pőcz-tanya"),
    QStringLiteral("Ősi"),           QStringLiteral("Kecskemét"),     QStringLiteral("Törökszentmiklós"),
    QStringLiteral("Bükkszentkereszt"), QStringLiteral("Szentendre"),  QStringLiteral("Tiszaújváros"),
    QStringLiteral("Őrbottyán"),     QStringLiteral("Répcelak"),      QStringLiteral("Csütörtökhely"),
};

const QColor kLandColours[] = {QColor(206, 226, 178), QColor(232, 222, 170), QColor(214, 200, 170),
                               QColor(190, 214, 170), QColor(240, 212, 180), QColor(222, 232, 196)};

// Draws one page and notes where its names came to stand. The methods share one painter and one
// random generator, so they paint over each other in call order, and adding, removing or moving a
// random draw changes everything drawn from that generator afterwards. Paper must come first,
// since it covers the whole page. TurnedNames must come after Places and Legend, whose boxes it
// keeps clear of.
class Drawing {
public:
    // The page number is also the seed, so a page comes out the same on every run of the same
    // build, whatever was drawn before it. The image and the label vector are used by reference
    // and must outlive this object.
    Drawing(QImage& image, int seed, std::vector<DrawnLabel>& labels)
        : painter_(&image), random_(unsigned(seed)), labels_(labels), page_(seed)
    {
        painter_.setRenderHint(QPainter::Antialiasing);
        painter_.setRenderHint(QPainter::TextAntialiasing);
        // For the 6000 × 8000 page the scale is 3.75 and the height 8000 / 3.75, about 2133 units;
        // a 1600 × 1200 page has scale 1 and height 1200. The width in units is the same for both,
        // so a larger page has finer detail, not more room across.
        const double scale = image.width() / kLogicalWidth;
        scale_ = scale;
        pageSize_ = image.size();
        painter_.scale(scale, scale);
        width_ = kLogicalWidth;
        height_ = image.height() / scale;
    }

    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    // The distribution includes both its ends, hence count - 1 for a valid index. The count must
    // be at least 1.
    int Index(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    // The braces fix the order of the two draws, x before y. The margin must stay below half of
    // the page's shorter side in units.
    QPointF Point(double margin) { return {Uniform(margin, width_ - margin), Uniform(margin, height_ - margin)}; }

    void Paper() { painter_.fillRect(QRectF(0, 0, width_, height_), QColor(246, 241, 226)); }

    void Regions(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QPointF centre = Point(0);
            const double radius = Uniform(150, 420);
            QPainterPath blob;
            constexpr int kCorners = 11;
            // Eleven corners lie around the centre at even angles, each at 0.7 to 1.2 times the
            // radius. The twelfth step comes back to angle 0 through the remainder, with a radius
            // of its own, and the fill joins the ends.
            for (int k = 0; k <= kCorners; ++k) {
                const double angle = 2 * std::numbers::pi * (k % kCorners) / kCorners;
                const double r = radius * Uniform(0.7, 1.2);
                const QPointF corner = centre + QPointF(r * std::cos(angle), r * std::sin(angle));
                if (k == 0)
                    blob.moveTo(corner);
                else
                    blob.lineTo(corner);
            }
            const QColor colour = kLandColours[Index(std::size(kLandColours))];
            painter_.setPen(QPen(colour.darker(130), 3, Qt::DashLine));
            painter_.setBrush(colour);
            painter_.drawPath(blob);
        }
    }

    void Water()
    {
        QPainterPath river(QPointF(Uniform(0, width_), 0));
        river.cubicTo(Point(100), Point(100), QPointF(Uniform(0, width_), height_));
        // drawPath also fills an open path, and the brush still holds the last region's colour.
        // Without this the river would become a filled shape between its curve and the line
        // joining its ends.
        painter_.setBrush(Qt::NoBrush);
        painter_.setPen(QPen(QColor(90, 150, 210), 14, Qt::SolidLine, Qt::RoundCap));
        painter_.drawPath(river);
        painter_.setPen(QPen(QColor(70, 120, 190), 2));
        painter_.setBrush(QColor(150, 195, 235));
        painter_.drawEllipse(Point(200), Uniform(80, 200), Uniform(40, 90));
    }

    // Each road wanders from a random point in a few short legs.
    void Roads(int count)
    {
        // Clears the lake's brush left by Water, which would otherwise fill the bend of each road.
        painter_.setBrush(Qt::NoBrush);
        for (int i = 0; i < count; ++i) {
            QPointF at = Point(0);
            double heading = Uniform(0, 2 * std::numbers::pi);
            QPainterPath road(at);
            for (int k = 0; k < 6; ++k) {
                // A leg turns by at most 0.6 radians, about 34 degrees, from the one before, so
                // the road bends without doubling back sharply. Six legs of 120 to 260 units make
                // 720 to 1560 in all, and a road may run off the page, where the painter clips it.
                heading += Uniform(-0.6, 0.6);
                at += QPointF(std::cos(heading), std::sin(heading)) * Uniform(120, 260);
                road.lineTo(at);
            }
            // The same path is drawn twice: the brown line, 9 wide, shows 2 units on either side
            // of the orange one, 5 wide.
            painter_.setPen(QPen(QColor(120, 70, 40), 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter_.drawPath(road);
            painter_.setPen(QPen(QColor(240, 170, 60), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter_.drawPath(road);
        }
    }

    // Small houses along the page, for a page meant to be looked at closely.
    void Houses(int count)
    {
        painter_.setPen(QPen(QColor(90, 60, 50), 0.6));
        painter_.setBrush(QColor(200, 120, 100));
        for (int i = 0; i < count; ++i)
            painter_.drawRect(QRectF(Point(20), QSizeF(Uniform(4, 10), Uniform(4, 10))));
    }

    // Letters run along the top and numbers down the left side, each set about half a step before
    // its line: with a step of 200, the A stands at 200 - 100 - 6 = 94. They are not passed to
    // Record, so neither the truth table nor the atlas's text lists them.
    void Grid(double step)
    {
        painter_.setPen(QPen(QColor(60, 90, 140, 150), 1.5));
        painter_.setFont(Font(20, false));
        int column = 0;
        for (double x = step; x < width_; x += step, ++column) {
            painter_.drawLine(QPointF(x, 0), QPointF(x, height_));
            painter_.drawText(QPointF(x - step / 2 - 6, 24), QString(QChar(u'A' + column % 26)));
        }
        int row = 1;
        for (double y = step; y < height_; y += step, ++row) {
            painter_.drawLine(QPointF(0, y), QPointF(width_, y));
            painter_.drawText(QPointF(8, y - step / 2 + 8), QString::number(row));
        }
    }

    void Places(const QString& main, int count, int size)
    {
        QStringList names = kPlaceNames;
        std::shuffle(names.begin(), names.end(), random_);
        for (int i = 0; i < count; ++i)
            WindowRect(Point(120), names[i % names.size()], size, false);
        // The page's own name goes in last and at twice the size, so it lies over any other name
        // at the centre. It may also be among the shuffled names, as Győr can be on its own page;
        // both are then recorded.
        WindowRect(QPointF(width_ / 2, height_ / 2), main, size * 2, true);
    }

    void Legend(const QString& title, int page)
    {
        const QString subtitle = QStringLiteral("Kandrelo demó atlasz · méretarány 1 : 50 000");
        // The box must hold the wider of the two lines, each measured in the font it is drawn
        // with. The frame adds 20 units on either side: it starts at 40, the text at 60.
        const double textWidth = std::max(QFontMetricsF(Font(34, true)).horizontalAdvance(title),
                                          QFontMetricsF(Font(20, false)).horizontalAdvance(subtitle));
        painter_.setPen(QPen(QColor(40, 40, 40), 3));
        painter_.setBrush(QColor(255, 255, 250, 230));
        painter_.drawRect(QRectF(40, 40, textWidth + 40, 110));
        painter_.setPen(Qt::black);
        painter_.setFont(Font(34, true));
        painter_.drawText(QRectF(60, 48, textWidth, 50), Qt::AlignLeft | Qt::AlignVCenter, title);
        // The rectangle and font must be the same as in the drawText call above, because the
        // recorded box is worked out from them and not from what was painted.
        Record(title, Font(34, true), LineStart(QRectF(60, 48, textWidth, 50), Font(34, true)), 0);
        painter_.setFont(Font(20, false));
        painter_.drawText(QRectF(60, 100, textWidth, 36), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
        // The subtitle's words as OCR keeps them: its dot and scale are no label.
        const QPointF line = LineStart(QRectF(60, 100, textWidth, 36), Font(20, false));
        // The second name starts as far right of the line's start as the text before it is wide,
        // separator included. The offset follows from the subtitle itself, so the wording before
        // it may change.
        const QFontMetricsF metrics(Font(20, false));
        Record(subtitle.section(QStringLiteral(" · "), 0, 0), Font(20, false), line, 0);
        Record(QStringLiteral("méretarány"), Font(20, false),
               line + QPointF(metrics.horizontalAdvance(subtitle.left(subtitle.indexOf(QStringLiteral("méretarány")))), 0), 0);
        // Kept for TurnedNames, which must avoid the whole frame and not just the words recorded
        // in it.
        legend_ = QRectF(40, 40, textWidth + 40, 110);

        // The page number is large and half transparent in the lower right corner. It is not
        // recorded as a name; TurnedNames leaves the strip it stands in free.
        painter_.setFont(Font(220, true));
        painter_.setPen(QColor(150, 30, 30, 170));
        painter_.drawText(QRectF(0, height_ - 300, width_ - 50, 280), Qt::AlignRight | Qt::AlignBottom,
                          QString::number(page));
        painter_.setPen(QPen(QColor(40, 40, 40), 8));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawRect(QRectF(4, 4, width_ - 8, height_ - 8));
    }

    // Names of rivers turned along the page, reading upwards or downwards,
    // each where it covers no other name. They come last, from a generator of
    // their own, so that everything drawn before stays as it was.
    void TurnedNames(int count, int size)
    {
        std::mt19937 random(unsigned(page_) * 7919u + 13u);
        auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
        const QFont font = Font(size, false);
        const QFontMetricsF metrics(font);
        // i counts names placed and tries counts positions tried. A position that fails leaves i
        // alone, so the same name is tried again elsewhere with the same angle. After 200 tries
        // the loop gives up, and a crowded page can end with fewer names than asked for.
        for (int i = 0, tries = 0; i < count && tries < 200; ++tries) {
            const QString name = kRiverNames[(page_ * 5 + i) % kRiverNames.size()];
            const int angle = i % 2 == 0 ? 90 : 270;
            const QPointF at(uniform(80, width_ - 80), uniform(80, height_ - 80));
            const QRectF ink = metrics.tightBoundingRect(name);
            // Turns the ink box as the painter will turn the text. Reading upwards, a text point
            // (x, y) lands at (at.x + y, at.y - x); reading downwards, at (at.x - y, at.y + x).
            // With ink from (1, -17) to (61, 1) and at = (500, 600), the upward box starts at
            // (483, 539) and the downward one at (499, 601), both 18 wide and 60 high.
            const QRectF box = angle == 90 ? QRectF(at.x() + ink.top(), at.y() - ink.right(), ink.height(), ink.width())
                                           : QRectF(at.x() - ink.bottom(), at.y() + ink.left(), ink.height(), ink.width());
            // The box grows by one type size on each side, so that a turned name keeps that
            // distance from other names and the legend. It must also stay 20 units inside the page
            // and 320 above its bottom, where the page number stands.
            const QRectF room = box.adjusted(-size, -size, size, size);
            if (room.left() < 20 || room.top() < 20 || room.right() > width_ - 20 || room.bottom() > height_ - 320 ||
                room.intersects(legend_) ||
                std::any_of(taken_.begin(), taken_.end(), [&](const QRectF& other) { return room.intersects(other); }))
                continue;
            // The shift and turn belong to this one name. Without the matching restore, the next
            // name would be placed in already turned coordinates.
            painter_.save();
            painter_.translate(at);
            painter_.rotate(angle == 90 ? -90 : 90);
            QPainterPath outline;
            outline.addText(QPointF(0, 0), font, name);
            painter_.setPen(QPen(QColor(255, 255, 240), size / 5.0));
            painter_.setBrush(Qt::NoBrush);
            painter_.drawPath(outline);
            painter_.setPen(QColor(30, 60, 140));
            painter_.setFont(font);
            painter_.drawText(QPointF(0, 0), name);
            painter_.restore();
            // Calls Add directly because the box is already turned; Record would measure the text
            // as level. Add also puts the box in taken_, so the next river name avoids this one.
            Add(name, box, angle, size);
            ++i;
        }
    }

private:
    // Where a line of text set AlignLeft | AlignVCenter in rect has its baseline.
    static QPointF LineStart(const QRectF& rect, const QFont& font)
    {
        const QFontMetricsF metrics(font);
        // Repeats how Qt centres a line: half the spare height goes above it, and the baseline
        // lies one ascent below its top. In a rectangle from 48, 50 high, with type 40 high and an
        // ascent of 32, the baseline is at 48 + 5 + 32 = 85.
        return {rect.left(), rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent()};
    }

    // A level name drawn from baseline point at.
    void Record(const QString& text, const QFont& font, QPointF at, int)
    {
        // The tight box is relative to the baseline's start, hence the shift to at. The font needs
        // a size set in pixels, as Font does; for one set in points pixelSize() gives -1.
        Add(text, QFontMetricsF(font).tightBoundingRect(text).translated(at), 0, font.pixelSize());
    }

    // A name's ink box (drawing units) in the page's pixels, rounded outwards.
    void Add(const QString& text, const QRectF& box, int angle, int pixelSize)
    {
        taken_.push_back(box);
        // At scale 0.75 a box from 101, 50 wide, covers 75.75 to 113.25 and becomes pixels 75 up
        // to 114, width 39. Names may run past the page's edge, so the box is cut to the page;
        // taken_ keeps the uncut one.
        const QRect pixels = QRectF(box.x() * scale_, box.y() * scale_, box.width() * scale_, box.height() * scale_)
                                 .toAlignedRect()
                                 .intersected(QRect(QPoint(0, 0), pageSize_));
        // The type size is in drawing units and becomes points through the page's scale: 22 units
        // are 22 * 72 / 150 = 10.56 points at scale 1, and 39.6 at 3.75.
        labels_.push_back({{page_, pixels.x(), pixels.y(), pixels.width(), pixels.height(), angle, 100, text},
                           pixelSize * scale_ * 72 / kDemoDpi});
    }

    static QFont Font(int pixels, bool bold)
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        // Set in pixels, the size counts in drawing units and does not depend on the screen's
        // density. A point size would tie the layout to the platform the program runs on.
        font.setPixelSize(pixels);
        font.setBold(bold);
        return font;
    }

    void WindowRect(QPointF at, const QString& name, int size, bool capital)
    {
        painter_.setPen(QPen(Qt::black, 2));
        painter_.setBrush(capital ? QColor(200, 30, 30) : QColor(30, 30, 30));
        painter_.drawEllipse(at, size / 3.0, size / 3.0);
        // For size 22 the dot has a radius of 7.3, and the name starts 15 units to the right of
        // its centre with the baseline 7.3 below it.
        painter_.setFont(Font(size, capital));
        // A light halo keeps the name readable over any colour.
        const QPointF text = at + QPointF(size / 2.0 + 4, size / 3.0);
        QPainterPath outline;
        outline.addText(text, painter_.font(), name);
        painter_.setPen(QPen(QColor(255, 255, 240), size / 5.0));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawPath(outline);
        painter_.setPen(QColor(20, 20, 20));
        painter_.drawText(text, name);
        Record(name, painter_.font(), text, 0);
    }

    QPainter painter_;
    std::mt19937 random_;
    // Shared by all the pages: each Drawing appends to the caller's vector, so the labels stand in
    // page order.
    std::vector<DrawnLabel>& labels_;
    int page_;
    double scale_ = 1;
    QSize pageSize_;
    // Empty until Legend has run, and an empty rectangle intersects nothing, so TurnedNames called
    // earlier would not see the legend.
    QRectF legend_;
    std::vector<QRectF> taken_; // the boxes of the names drawn, in drawing units
    double width_ = 0;
    double height_ = 0;
};

// Grain and dust as a scanner leaves them; a cheap generator keeps 48 million pixels fast.
void AddScanNoise(QImage& image, unsigned seed)
{
    // The shifts below can never leave a state of 0, and the added 1 keeps a seed of 0 from giving
    // it. The multiplication wraps around, which is well defined for unsigned numbers.
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int y = 0; y < image.height(); ++y) {
        // The cast relies on four bytes to a pixel, as in the Format_RGB32 image DrawPage makes.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t r = next();
            // The low three bits give a grain of -3 to 4. The speck test uses the bits above the
            // lowest eight, so it does not depend on the grain; one pixel in 4000 makes about
            // 12,000 specks on the 48 million pixel page.
            int grain = int(r & 7) - 3;
            if ((r >> 8) % 4000 == 0)
                grain = -90; // a speck of dust
            const QRgb p = line[x];
            // One grain goes to all three channels, so the noise changes brightness and not hue.
            // Unclamped values would wrap, turning a near-black pixel under a speck bright.
            line[x] = qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                           std::clamp(qBlue(p) + grain, 0, 255));
        }
    }
}

// The scale every demo map is drawn at, as its legend says.
constexpr int64_t kDemoScale = 50000;

QByteArray DrawPage(const DemoPage& page, const QString& title, int number, std::vector<DrawnLabel>& labels)
{
    // The new image's pixels are uninitialised; Paper, called first below, fills every one of
    // them.
    QImage image(page.width, page.height, QImage::Format_RGB32);
    {
        // The block ends the painter's life before the noise and the encoder touch the image,
        // since Drawing holds an active painter on it.
        Drawing drawing(image, number, labels);
        drawing.Paper();
        drawing.Regions(page.scanned ? 24 : 9);
        drawing.Water();
        drawing.Roads(page.scanned ? 14 : 5);
        if (page.scanned)
            drawing.Houses(6000);
        drawing.Grid(page.scanned ? 100 : 200);
        drawing.Places(page.name, page.scanned ? 60 : 12, 22);
        drawing.Legend(title, number);
        drawing.TurnedNames(page.scanned ? 12 : 3, 22);
    }
    if (page.scanned)
        AddScanNoise(image, unsigned(number));
    return jpeg::Encode(image, kQuality);
}

struct DemoAtlas {
    std::vector<DemoPage> pages;
    std::vector<DemoEntry> entries;
};

DemoAtlas Contents()
{
    DemoAtlas atlas;
    // Returns the new page's 1-based number, which is what an entry stores; the file name is made
    // from the same number, so the first is lap-01.jpg. The number is also the page's seed: a page
    // inserted in the middle renames and redraws all the pages after it.
    auto page = [&atlas](const QString& name, int width = 1600, int height = 1200, bool scanned = false) {
        atlas.pages.push_back({QStringLiteral("lap-%1.jpg").arg(atlas.pages.size() + 1, 2, 10, QLatin1Char('0')), name,
                               width, height, scanned});
        return int(atlas.pages.size());
    };
    auto entry = [&atlas](int depth, const QString& title, int number = 0) {
        atlas.entries.push_back({depth, title, number});
    };
    auto town = [&](int depth, const QString& name) { entry(depth, name, page(name)); };

    entry(0, QStringLiteral("Áttekintő térkép"), page(QStringLiteral("Magyarország")));
    entry(0, QStringLiteral("Magyarország"));
    entry(1, QStringLiteral("Dunántúl"));
    entry(2, QStringLiteral("Győr-Moson-Sopron"));
    town(3, QStringLiteral("Győr"));
    town(3, QStringLiteral("Sopron"));
    town(3, QStringLiteral("Mosonmagyaróvár"));
    entry(2, QStringLiteral("Vas"));
    town(3, QStringLiteral("Szombathely"));
    town(3, QStringLiteral("Kőszeg"));
    town(3, QStringLiteral("Őriszentpéter"));
    entry(2, QStringLiteral("Balaton"));
    // This is page 8, made once and referred to by three entries. Its legend shows "Balatonfüred",
    // the title of the first of them.
    const int north = page(QStringLiteral("Balaton-felvidék"));
    entry(3, QStringLiteral("Balatonfüred"), north);
    entry(3, QStringLiteral("Tihany"), north); // two entries, one page
    town(3, QStringLiteral("Balatonfűzfő"));
    town(3, QStringLiteral("Siófok"));
    entry(2, QStringLiteral("Baranya"));
    town(3, QStringLiteral("Pécs"));
    town(3, QStringLiteral("Mohács"));
    entry(1, QStringLiteral("Alföld"));
    entry(2, QStringLiteral("Hajdú-Bihar"));
    town(3, QStringLiteral("Debrecen"));
    town(3, QStringLiteral("Hajdúszoboszló"));
    entry(2, QStringLiteral("Csongrád-Csanád"));
    entry(3, QStringLiteral("Szeged – részletes lap (6000 × 8000)"),
          page(QStringLiteral("Szeged"), 6000, 8000, true));
    town(3, QStringLiteral("Hódmezővásárhely"));
    entry(2, QStringLiteral("Bács-Kiskun"));
    town(3, QStringLiteral("Kecskemét"));
    town(3, QStringLiteral("Kiskunfélegyháza"));
    entry(1, QStringLiteral("Észak-Magyarország"));
    town(2, QStringLiteral("Eger"));
    town(2, QStringLiteral("Miskolc"));
    town(2, QStringLiteral("Tokaj"));
    town(2, QStringLiteral("Sárospatak"));
    entry(0, QStringLiteral("Budapest"));
    entry(1, QStringLiteral("Budai oldal"));
    town(2, QStringLiteral("Hűvösvölgy"));
    town(2, QStringLiteral("Gellérthegy"));
    town(2, QStringLiteral("Óbuda"));
    entry(1, QStringLiteral("Pesti oldal"));
    town(2, QStringLiteral("Belváros"));
    town(2, QStringLiteral("Zugló"));
    town(2, QStringLiteral("Újpest"));
    entry(0, QStringLiteral("Duna-kanyar"));
    town(1, QStringLiteral("Szentendre"));
    town(1, QStringLiteral("Visegrád"));
    town(1, QStringLiteral("Esztergom"));
    entry(0, QStringLiteral("Függelék"));
    entry(1, QStringLiteral("Jelmagyarázat"), page(QStringLiteral("Jelmagyarázat"), 1200, 1600));
    entry(1, QStringLiteral("Tihany és környéke"), north); // the shared page once more, elsewhere in the tree
    return atlas;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The flush is part of the check because writes are buffered: a full disk may show up only
    // there, and the destructor could not report it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

// The names drawn, as the truth OCR is measured against: a heading line, then
// page, x, y, width, height, angle, type size in points and text, tab-separated.
QByteArray TruthTable(const std::vector<DrawnLabel>& labels)
{
    QByteArray table = "page\tx\ty\twidth\theight\tangle\tpoints\ttext\n";
    for (const DrawnLabel& drawn : labels) {
        const pagetext::Label& l = drawn.label;
        // The order must match the heading line above. Texts are written as they are, so a name
        // must not contain a tab or a line break.
        for (const int32_t number : {l.page, l.x, l.y, l.width, l.height, l.angle})
            table += QByteArray::number(number) + '\t';
        table += QByteArray::number(drawn.points, 'f', 1) + '\t' + l.text.toUtf8() + '\n';
    }
    return table;
}

// Writes the page JPEGs, TOC.txt and labels-truth.txt; returns the TOC's path.
QString WriteSource(const QString& srcDir, std::vector<DrawnLabel>& labels)
{
    if (!QDir().mkpath(srcDir))
        throw std::runtime_error("cannot create the folder " + srcDir.toStdString());
    const QDir dir(srcDir);
    const DemoAtlas atlas = Contents();
    // A page takes its legend title from the first entry that names it; later entries for the same
    // page change nothing.
    std::vector<QString> titles(atlas.pages.size());
    for (const DemoEntry& entry : atlas.entries)
        if (entry.page > 0 && titles[size_t(entry.page - 1)].isEmpty())
            titles[size_t(entry.page - 1)] = entry.title;

    QByteArray toc = "# A Kandrelo demó atlasz tartalomjegyzéke: tabulátorok a mélységhez, tabulátor a lap fájlja előtt,\n"
                     "# utána tabulátor és a térkép méretaránya.\n";
    for (const DemoEntry& entry : atlas.entries) {
        // A blank line goes before each top-level entry but the first. The first is recognised by
        // its address, so the loop variable must stay a reference.
        if (entry.depth == 0 && &entry != &atlas.entries.front())
            toc += '\n';
        // Every page is a map that says "méretarány 1 : 50 000" on its face.
        toc += atlas::TocLine(entry.depth, entry.title, entry.page ? atlas.pages[size_t(entry.page - 1)].file : QString(),
                              entry.page ? kDemoScale : 0);
    }
    for (size_t i = 0; i < atlas.pages.size(); ++i)
        WriteFile(dir.filePath(atlas.pages[i].file), DrawPage(atlas.pages[i], titles[i], int(i) + 1, labels));
    // Must follow the loop above, in which DrawPage fills labels.
    WriteFile(dir.filePath(QStringLiteral("labels-truth.txt")), TruthTable(labels));
    const QString tocPath = dir.filePath(QStringLiteral("TOC.txt"));
    WriteFile(tocPath, toc);
    return tocPath;
}

void Print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
}

} // namespace

int main(int argc, char** argv)
{
    // The pages are drawn without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Even without a screen, Qt needs an application object before fonts can be measured and
    // drawn, and it reads the platform variable while being constructed, so the variable is set
    // first.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString usage = QStringLiteral("Usage: kandrelo-demo SRCDIR OUTDIR\n"
                                         "Draws the demo atlas's pages and TOC.txt into SRCDIR and packs them into OUTDIR.\n");
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        Print(stdout, usage);
        return 0;
    }
    if (args.size() != 2) {
        Print(stderr, usage);
        return 2;
    }
    try {
        std::vector<DrawnLabel> drawn;
        const QString tocPath = WriteSource(args[0], drawn);
        const atlas::BuildResult result = atlas::BuildAtlas(tocPath, args[1]);
        // The atlas knows the names on its pages at once, as if kandrelo-pack text had read them.
        std::vector<pagetext::Label> labels;
        // The side file takes the labels without their type sizes; those go only into
        // labels-truth.txt.
        for (const DrawnLabel& label : drawn)
            labels.push_back(label.label);
        const QString textPath = QDir(args[1]).filePath(pagetext::kSideFileName);
        // A failed write is thrown, so it ends in the handler below with exit code 1, like a
        // failure in drawing or packing. Wrong arguments give 2 instead.
        if (const userfile::Failure failure = userfile::Write(textPath, pagetext::WriteSideFile(labels)); failure.Failed())
            throw std::runtime_error("cannot write " + textPath.toStdString() + ": " + failure.system.toStdString());
        // One call to arg with all four texts replaces the markers in a single pass, so a folder
        // name that contains something like %2 is printed as it is.
        Print(stdout, QStringLiteral("%1: demo atlas of %2 (%3), %4\n")
                          .arg(args[1], atlas::Counted(result.entries, "entry", "entries"),
                               atlas::Counted(result.headings, "heading", "headings"),
                               atlas::Counted(result.pages, "page", "pages")));
        return 0;
    } catch (const std::exception& error) {
        Print(stderr, QStringLiteral("kandrelo-demo: %1\n").arg(QString::fromUtf8(error.what())));
        return 1;
    }
}
