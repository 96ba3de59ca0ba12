/*
 * Greys pictures and re-encodes a page as JPEG a few rows at a time. GrayBitmap edits a decoded
 * image in place, while ExportStream couples a row reader to a row encoder: the encoder asks for
 * rows, and the callback fetches a new batch once the last one is used up. Both take the same
 * truncated mean of three bytes.
 */
#include "ui/picture/core/BitmapManipulator.h"

#include "platform/core/jpegcodec.h"

#include <QByteArray>
#include <QImage>

#include <stdexcept>
#include <vector>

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
        // scanLine detaches a shared QImage first, so other copies of the image keep their
        // colours.
        uchar* pixel = Bitmap.scanLine(y);
        for (int x = 0; x < Bitmap.width(); ++x, pixel += bytesPerPixel) {
            // The sum is an int, so it cannot wrap at 255; 10, 20 and 31 give 61 / 3 = 20.
            const auto g = uchar((pixel[0] + pixel[1] + pixel[2]) / 3);
            pixel[0] = pixel[1] = pixel[2] = g;
            if (bytesPerPixel == 4)
                pixel[3] = 0;
        }
    }
}

QByteArray ExportStream(const QByteArray& stream, bool grey, int quality)
{
    jpeg::RowReader reader(stream);
    const int width = reader.Width();
    std::vector<uchar> rgb(size_t(width) * 3);
    int batch = 0; // rows in the reader's last batch
    int next = 0;  // the next of them to encode
    // The row number is ignored, so the encoder must ask for each row once, from the top down.
    return jpeg::EncodeRows(width, reader.Height(), quality, [&](int) {
        if (next == batch) {
            batch = reader.Next();
            next = 0;
            if (batch == 0)
                throw std::runtime_error("the page gave fewer rows than its header names");
        }
        const uchar* in = reader.Row(next++);
        uchar* out = rgb.data();
        if (reader.Grey()) {
            for (int x = 0; x < width; ++x, out += 3)
                out[0] = out[1] = out[2] = in[x];
        } else {
            // RGB32 words in memory order: blue, green, red, alpha.
            for (int x = 0; x < width; ++x, in += 4, out += 3) {
                if (grey) {
                    out[0] = out[1] = out[2] = uchar((in[0] + in[1] + in[2]) / 3);
                } else {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
            }
        }
        // One buffer serves every row: the encoder must finish with a row before asking for the
        // next.
        return rgb.data();
    });
}
