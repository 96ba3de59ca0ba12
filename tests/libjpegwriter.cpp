/*
 * Compresses rows into a memory buffer with libjpeg and reads the density back out of a finished
 * stream. The constructor fixes the input format and the defaults, Finish runs the one
 * compression, and the destructor releases the compressor and the buffer. Errors go to libjpeg's
 * standard handler, which exits the process, so a stream it cannot read ends the test run.
 */
#include "tests/libjpegwriter.h"

#include <cstdlib>

namespace fixtures {

LibjpegWriter::LibjpegWriter(int width, int height, int components, J_COLOR_SPACE inputSpace)
{
    info_.err = jpeg_std_error(&errors_);
    jpeg_create_compress(&info_);
    // buffer_ starts null, so libjpeg allocates the output with malloc; the destructor therefore
    // uses free, not delete.
    jpeg_mem_dest(&info_, &buffer_, &size_);
    info_.image_width = JDIMENSION(width);
    info_.image_height = JDIMENSION(height);
    info_.input_components = components;
    info_.in_color_space = inputSpace;
    jpeg_set_defaults(&info_);
}

LibjpegWriter::~LibjpegWriter()
{
    jpeg_destroy_compress(&info_);
    std::free(buffer_);
}

QByteArray LibjpegWriter::Finish(const std::function<const uchar*(int y)>& row,
                                 const std::function<void(jpeg_compress_struct&)>& started)
{
    jpeg_start_compress(&info_, TRUE);
    if (started)
        started(info_);
    // jpeg_write_scanlines advances next_scanline itself, so the loop needs no counter.
    while (info_.next_scanline < info_.image_height) {
        JSAMPROW rows = const_cast<uchar*>(row(int(info_.next_scanline)));
        jpeg_write_scanlines(&info_, &rows, 1);
    }
    jpeg_finish_compress(&info_);
    return QByteArray(reinterpret_cast<const char*>(buffer_), qsizetype(size_));
}

QString LibjpegDensity(const QByteArray& bytes)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    const QString density = info.saw_JFIF_marker ? QStringLiteral("%1 %2 %3").arg(info.density_unit).arg(info.X_density).arg(info.Y_density)
                                                 : QStringLiteral("none");
    jpeg_destroy_decompress(&info);
    return density;
}

} // namespace fixtures
