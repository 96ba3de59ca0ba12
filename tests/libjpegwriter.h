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

} // namespace fixtures
