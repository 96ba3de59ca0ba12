#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <jpeglib.h>

namespace fixtures {

// libjpeg's own compressor writing into memory, for pages written as other
// programs write them: made with the size, the components and the colour
// space of the input and libjpeg's defaults; a test sets what it needs in
// info() before Finish starts the compression.
class LibjpegWriter {
public:
    LibjpegWriter(int width, int height, int components, J_COLOR_SPACE inputSpace);
    ~LibjpegWriter();
    LibjpegWriter(const LibjpegWriter&) = delete;
    LibjpegWriter& operator=(const LibjpegWriter&) = delete;

    jpeg_compress_struct& info() { return info_; }
    // Starts the compression, calls started (for markers), writes each row
    // that row(y) gives and returns the stream.
    QByteArray Finish(const std::function<const uchar*(int y)>& row,
                      const std::function<void(jpeg_compress_struct&)>& started = {});

private:
    jpeg_compress_struct info_{};
    jpeg_error_mgr errors_{};
    unsigned char* buffer_ = nullptr;
    unsigned long size_ = 0;
};

// The JFIF density libjpeg reads from a stream, "unit x y", or "none".
QString LibjpegDensity(const QByteArray& bytes);

// What is wrong with the marker segments of a stream up to its first scan,
// read here on their own: a byte between segments that is no marker, a
// length past the end, a JFIF header whose length, version, unit or density
// does not hold. Empty when they are sound.
QString SegmentFault(const QByteArray& jpeg);

// An EXIF APP1 body (little-endian) naming XResolution, YResolution (as
// numerator / denominator) and ResolutionUnit (1 none, 2 inch, 3 cm).
QByteArray ExifResolution(quint32 numerator, quint32 denominator, quint16 unit);

} // namespace fixtures
