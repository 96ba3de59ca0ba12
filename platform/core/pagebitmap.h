#pragma once

#include <QImage>

#include <cstddef>

// A bitmap whose pixels are not yet touched, for a page that is about to be
// decoded into it; null when the memory is not there. A bitmap of several
// megabytes gets a mapping of its own, advised for transparent huge pages.
QImage NewPageBitmap(int width, int height, QImage::Format format);

// Advises the whole 2 MiB pages inside a buffer that is about to be filled
// for transparent huge pages: a page's stream of several megabytes then
// costs a few page faults instead of thousands. Only advice, for memory not
// touched yet; a buffer smaller than two huge pages is left alone.
void AdviseHugePages(void* start, size_t length);
