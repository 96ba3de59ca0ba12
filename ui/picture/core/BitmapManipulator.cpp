#include "ui/picture/core/BitmapManipulator.h"

#include <QImage>

void GrayBitmap(QImage& Bitmap)
{
    const QImage::Format format = Bitmap.format();
    int bytesPerPixel = 0;
    if (format == QImage::Format_RGB888 || format == QImage::Format_BGR888)
        bytesPerPixel = 3;
    else if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32)
        bytesPerPixel = 4;
    else
        return;
    for (int y = 0; y < Bitmap.height(); ++y) {
        uchar* pixel = Bitmap.scanLine(y);
        for (int x = 0; x < Bitmap.width(); ++x, pixel += bytesPerPixel) {
            const auto g = uchar((pixel[0] + pixel[1] + pixel[2]) / 3);
            pixel[0] = pixel[1] = pixel[2] = g;
            if (bytesPerPixel == 4)
                pixel[3] = 0;
        }
    }
}
