#pragma once

#include <QByteArray>

class QImage;
struct jpeg_compress_struct;

// A page from a source of rows, encoded as the atlas stores it: baseline
// JPEG with a restart marker at the start of every row of MCUs (as the
// viewer's band decode wants), colour 4:2:0 and grey as grey, the source's
// density in the JFIF header and its ICC profile along; the rows are taken a
// band at a time, and the quick-view picture is made from them on the way.
namespace atlas {

class RowSource;

struct EncodedPage {
    QByteArray jpeg;
    QByteArray quick; // the quick-view picture (MakeQuickPicture)
};

// Throws KandreloError when the source fails or libjpeg does ("JPEG error #N").
EncodedPage EncodePage(RowSource& source, int quality);

// The JFIF density in dots per inch that a density in dots per inch becomes:
// rounded, and 0 (none) when outside 1 … 65535.
int JfifDensity(double dpi);

// jpeg with its JFIF density set to dpiX × dpiY dots per inch: the JFIF
// header's fields changed, or one put after the start marker where there is
// none (but not where a JFIF header would change how its colours are read,
// see JfifKeepsColours). Nothing else changes; with a density of 0, or a
// stream that is no JPEG, the stream comes back as it is.
QByteArray WithJfifDensity(const QByteArray& jpeg, int dpiX, int dpiY);

} // namespace atlas
