#pragma once

#include <QImage>

// A bitmap whose pixels are not yet touched, for a page that is about to be
// decoded into it; null when the memory is not there. A bitmap of several
// megabytes gets a mapping of its own, advised for transparent huge pages.
QImage NewPageBitmap(int width, int height, QImage::Format format);
