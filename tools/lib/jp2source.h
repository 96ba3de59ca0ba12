#pragma once

#include "tools/lib/sourcelimits.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

typedef void* opj_stream_t;

// JPEG 2000 pages (.jp2, .jpx, .j2k) through OpenJPEG, a band of rows at a
// time: a tiled file a row of tiles at a time, one tile of any size a
// window of rows at a time; never the whole page's samples.
namespace atlas {

class RowSource;

enum class Jp2Format { Jp2, Codestream };

// The format a file's first bytes say, if JPEG 2000 at all.
bool SniffJp2(const QByteArray& head, Jp2Format* format = nullptr);

// The density in dots per inch a JP2 file's resolution box gives (capture,
// else display), 0 for none; bytes are the file's first bytes, up to the
// codestream.
struct Jp2Density {
    double dpiX = 0;
    double dpiY = 0;
};
Jp2Density Jp2ResolutionBox(const QByteArray& bytes);

// A JPEG 2000 image read a band at a time from the streams stream() makes,
// each a fresh OpenJPEG stream over the same bytes (a file's, or a PDF
// image's in memory): the rows come out as RowSource's, 8-bit grey or RGB.
// Throws KandreloError with the reason when the image cannot be read or
// would take more memory than limits allow; streamBytes, the size of the
// stream where it is not in memory already, counts against them when
// OpenJPEG must hold it whole (a codestream of one tile).
std::unique_ptr<RowSource> OpenJp2Rows(const std::function<opj_stream_t*()>& stream, Jp2Format format,
                                       const SourceLimits& limits, Jp2Density density = {}, qint64 streamBytes = 0);

// A JPEG 2000 file as a page, with the density its resolution box names.
std::unique_ptr<RowSource> OpenJp2Source(const QString& path, const SourceLimits& limits = {});

} // namespace atlas
