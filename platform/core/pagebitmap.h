#pragma once

#include <QImage>

#include <cstddef>

// A bitmap whose pixels are not yet touched, for a page that is about to be
// decoded into it; null when the memory is not there. A bitmap of several
// megabytes gets a mapping of its own, advised for transparent huge pages.
QImage NewPageBitmap(int width, int height, QImage::Format format);

// A bitmap whose memory is only reserved, for a page held in bands: a row
// takes memory when it is written, and ReleaseRows gives it back, so that it
// holds only the rows written since. (The mapping of the last big bitmap
// given up, kept for a page shown whole, goes back to the system on a
// worker.) Null when the address space is not there.
QImage NewSparsePageBitmap(int width, int height, QImage::Format format);

// Gives the memory of the rows [first, last) of a bitmap made by
// NewSparsePageBitmap back to the system, in whole 2 MiB pages: those it
// shares with the rows around it stay. The rows given back read as zero
// until written again; nothing may read them meanwhile.
void ReleaseRows(const QImage& image, int first, int last);

// Advises the whole 2 MiB pages inside a buffer that is about to be filled
// for transparent huge pages: a page's stream of several megabytes then
// costs a few page faults instead of thousands. Only advice, for memory not
// touched yet; a buffer smaller than two huge pages is left alone.
void AdviseHugePages(void* start, size_t length);
