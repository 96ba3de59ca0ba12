/*
 * Paints the program's small pictures in code instead of loading image files. Each public function
 * hands a paint routine to Draw, which supplies a transparent pixmap of the right density; Greyed
 * instead works on the pixels of a finished picture. Shapes painted later cover earlier ones, so
 * the order of the calls inside a routine is part of the picture.
 */
#include "ui/main/icons.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace icons {

namespace {

// Drawn at the screens' highest device pixel ratio, in logical coordinates,
// so the pictures stay sharp where a logical pixel is several device pixels.
QPixmap Draw(void (*paint)(QPainter&), int width = 16, int height = 16)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1;
    // At a ratio of 1.5 a 16 x 16 picture gets 24 x 24 device pixels, while the paint routine
    // still draws in 0 to 15.
    QPixmap picture((QSizeF(width, height) * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined until filled.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paint(painter);
    return picture;
}

void Lens(QPainter& p)
{
    p.setPen(QPen(QColor(40, 40, 40), 2));
    // The handle goes first, so that the glass covers its inner end.
    p.drawLine(10, 10, 14, 14);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(190, 225, 255));
    p.drawEllipse(1, 1, 10, 10);
}

void Page(QPainter& p, const QColor& paper, const QColor& ink)
{
    p.setPen(ink);
    p.setBrush(paper);
    // An outlined rectangle reaches one pixel beyond its size: this one spans x 3 to 13 and y 1 to
    // 14.
    p.drawRect(3, 1, 10, 13);
    p.drawLine(5, 4, 11, 4);
    p.drawLine(5, 7, 11, 7);
    p.drawLine(5, 10, 9, 10);
}

void Heading(QPainter& p, const QColor& cover)
{
    p.setPen(Qt::black);
    p.setBrush(cover);
    p.drawRect(2, 2, 12, 11);
    p.setPen(QColor(255, 255, 255));
    // A white line near the left edge marks the spine of the cover.
    p.drawLine(4, 4, 4, 11);
}

} // namespace

QPixmap ExportJpeg()
{
    return Draw([](QPainter& p) {
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(0, 0, 7, 9);
        p.setBrush(QColor(30, 30, 140)); // floppy
        p.drawRect(7, 7, 8, 8);
        p.setBrush(QColor(220, 220, 220));
        p.drawRect(9, 7, 4, 3);
        // The arrow comes last, to lie over both the page and the disk.
        p.setPen(QPen(Qt::red, 2));
        p.drawLine(3, 4, 9, 10);
        p.drawLine(9, 10, 9, 7);
        p.drawLine(9, 10, 6, 10);
    });
}

QPixmap Magnifier()
{
    return Draw(Lens);
}

QPixmap Magnifier100()
{
    return Draw([](QPainter& p) {
        Lens(p);
        QFont font = p.font();
        // Sized in pixels, not points, so that the text fits the glass whatever the screen's dots
        // per inch.
        font.setPixelSize(6);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(1, 3, 11, 6), Qt::AlignCenter, QStringLiteral("100"));
    });
}

QPixmap MagnifierCrossed()
{
    return Draw([](QPainter& p) {
        Lens(p);
        p.setPen(QPen(Qt::red, 2));
        p.drawLine(1, 1, 14, 14);
        p.drawLine(14, 1, 1, 14);
    });
}

QPixmap PointerTrail()
{
    return Draw([](QPainter& p) {
        p.setPen(QPen(Qt::red, 1, Qt::DotLine));
        p.drawLine(0, 15, 7, 8);
        QPainterPath arrow;
        arrow.moveTo(7, 1);
        arrow.lineTo(7, 13);
        arrow.lineTo(10, 10);
        arrow.lineTo(12, 15);
        arrow.lineTo(14, 14);
        arrow.lineTo(12, 9);
        arrow.lineTo(15, 9);
        // Joins (15, 9) back to the tip at (7, 1), which gives the outline its slanted right side.
        arrow.closeSubpath();
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawPath(arrow);
    });
}

QPixmap SmallPicture()
{
    return Draw([](QPainter& p) {
        p.setPen(QColor(120, 70, 20));
        p.setBrush(QColor(160, 100, 40));
        p.drawRect(0, 2, 15, 12);
        p.setBrush(QColor(140, 200, 255));
        p.drawRect(2, 4, 11, 8);
        // Without a pen the hill gets no outline.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 150, 50));
        p.drawPolygon(QPolygon({QPoint(3, 12), QPoint(7, 7), QPoint(13, 12)}));
    });
}

QPixmap Door()
{
    return Draw([](QPainter& p) {
        p.setPen(Qt::black);
        p.setBrush(QColor(60, 60, 60));
        p.drawRect(3, 1, 9, 14); // the doorway
        p.setBrush(QColor(170, 110, 50));
        // The leaf hangs on the doorway's left side, and its slanted top and bottom make it look
        // half open.
        p.drawPolygon(QPolygon({QPoint(3, 1), QPoint(8, 3), QPoint(8, 15), QPoint(3, 15)}));
        p.drawPoint(7, 9);
    });
}

QPixmap TiledWindows()
{
    return Draw([](QPainter& p) {
        p.setPen(QColor(0, 0, 120));
        p.setBrush(Qt::white);
        p.drawRect(0, 0, 4, 7);
        p.drawRect(0, 8, 4, 7);
        p.drawRect(6, 0, 9, 7);
        p.drawRect(6, 8, 4, 7);
        p.drawRect(11, 8, 4, 7);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 160));
        // The title bars of the five windows above. Having no outline, each fills exactly its own
        // size, so 4 x 2 from x = 1 covers x 1 to 4.
        for (const QRect r : {QRect(1, 1, 4, 2), QRect(1, 9, 4, 2), QRect(7, 1, 9, 2), QRect(7, 9, 4, 2),
                              QRect(12, 9, 4, 2)})
            p.drawRect(r);
    });
}

QPixmap Printer()
{
    return Draw([](QPainter& p) {
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(4, 1, 8, 6);
        p.setBrush(QColor(180, 180, 180));
        p.drawRect(1, 6, 14, 6);
        p.setBrush(Qt::white);
        p.drawRect(4, 10, 8, 5);
    });
}

QPixmap RaisedBar()
{
    return Draw(
        [](QPainter& p) {
            // White on the left and grey on the right make the bar look raised under light from
            // the upper left.
            p.setPen(Qt::white);
            p.drawLine(2, 1, 2, 14);
            p.drawLine(2, 1, 3, 1);
            p.setPen(QColor(128, 128, 128));
            p.drawLine(4, 1, 4, 14);
            p.drawLine(2, 14, 4, 14);
        },
        6, 16);
}

QPixmap Greyed(const QPixmap& picture)
{
    // This format has four bytes a pixel, as the QRgb cast needs, and colours not multiplied by
    // alpha, so the grey can be set without regard to transparency.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Maps grey levels 0 to 255 onto 128 to 255: black becomes 128, white 128 + 127 = 255.
            // The alpha is kept, so the transparent ground stays transparent.
            const int g = 128 + qGray(line[x]) / 2;
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    return QPixmap::fromImage(image);
}

QPixmap TreePage()
{
    return Draw([](QPainter& p) { Page(p, Qt::white, Qt::black); });
}

QPixmap TreeHeading()
{
    return Draw([](QPainter& p) { Heading(p, QColor(200, 60, 40)); });
}

QPixmap TreePageSelected()
{
    return Draw([](QPainter& p) { Page(p, QColor(255, 250, 180), QColor(0, 0, 160)); });
}

QPixmap TreeHeadingSelected()
{
    return Draw([](QPainter& p) { Heading(p, QColor(240, 170, 30)); });
}

} // namespace icons
