/*
 * Makes JPEG and EXIF bytes for tests and examines the headers of finished streams. The writer is
 * set up by its constructor, adjusted by the caller and run by one Finish, whose result can go to
 * either header check. One check asks libjpeg for the density, the other walks the segments
 * without libjpeg, so that a tolerant decoder cannot hide a malformed header.
 */
#include "tests/libjpegwriter.h"

#include <cstdlib>

namespace fixtures {

LibjpegWriter::LibjpegWriter(int width, int height, int components, J_COLOR_SPACE inputSpace)
{
    // The error manager has to be in place before the create call, which may already report
    // through it. The standard one ends the process on a fatal error.
    info_.err = jpeg_std_error(&errors_);
    jpeg_create_compress(&info_);
    // Starting from a null buffer, libjpeg allocates the memory itself; it keeps the addresses of
    // both members and updates them when the stream is finished.
    jpeg_mem_dest(&info_, &buffer_, &size_);
    info_.image_width = JDIMENSION(width);
    info_.image_height = JDIMENSION(height);
    info_.input_components = components;
    info_.in_color_space = inputSpace;
    // The defaults are derived from the input colour space, so that must be set first.
    jpeg_set_defaults(&info_);
}

LibjpegWriter::~LibjpegWriter()
{
    jpeg_destroy_compress(&info_);
    // Destroying the compressor does not release the output buffer, which came from malloc and
    // belongs to the caller.
    std::free(buffer_);
}

QByteArray LibjpegWriter::Finish(const std::function<const uchar*(int y)>& row,
                                 const std::function<void(jpeg_compress_struct&)>& started)
{
    jpeg_start_compress(&info_, TRUE);
    // Extra markers can be written only between the start of the compression and the first row.
    if (started)
        started(info_);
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
    // Without a JFIF header the density fields hold libjpeg's defaults, which would look like a
    // stored density.
    const QString density = info.saw_JFIF_marker ? QStringLiteral("%1 %2 %3").arg(info.density_unit).arg(info.X_density).arg(info.Y_density)
                                                 : QStringLiteral("none");
    jpeg_destroy_decompress(&info);
    return density;
}

QString SegmentFault(const QByteArray& jpeg)
{
    auto byte = [&](qsizetype at) { return unsigned(uchar(jpeg.at(at))); };
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return QStringLiteral("no start marker");
    qsizetype at = 2;
    while (true) {
        if (at + 4 > jpeg.size())
            return QStringLiteral("the stream ends in its headers");
        if (byte(at) != 0xFF)
            return QStringLiteral("a stray byte 0x%1 at %2 where a marker belongs").arg(byte(at), 2, 16, QLatin1Char('0')).arg(at);
        const unsigned marker = byte(at + 1);
        // A marker may be preceded by 0xFF fill bytes; one step on, the second 0xFF is tried as
        // the marker's start.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // The length counts its own two bytes but not the marker: 00 10 gives 16, a body of 14
        // bytes, and the next marker 18 bytes on.
        const qsizetype length = qsizetype(byte(at + 2) << 8 | byte(at + 3));
        if (length < 2 || at + 2 + length > jpeg.size())
            return QStringLiteral("the segment 0x%1 at %2 runs past the end").arg(marker, 2, 16).arg(at);
        const QByteArray body = jpeg.mid(at + 4, length - 2);
        if (marker == 0xE0 && body.startsWith(QByteArray("JFIF\0", 5))) {
            if (body.size() < 14)
                return QStringLiteral("a JFIF header of %1 bytes").arg(body.size());
            const unsigned unit = uchar(body[7]);
            const unsigned x = unsigned(uchar(body[8])) << 8 | uchar(body[9]);
            const unsigned y = unsigned(uchar(body[10])) << 8 | uchar(body[11]);
            // Three bytes a pixel: a 2 x 2 thumbnail takes 12, so the body must be 26 bytes long.
            const qsizetype thumbnail = qsizetype(uchar(body[12])) * uchar(body[13]) * 3;
            if (body.size() != 14 + thumbnail)
                return QStringLiteral("a JFIF header of length %1 with a thumbnail of %2 bytes").arg(length).arg(thumbnail);
            if (uchar(body[5]) != 1 || uchar(body[6]) > 2)
                return QStringLiteral("JFIF version %1.%2").arg(uchar(body[5])).arg(uchar(body[6]));
            if (unit > 2 || x == 0 || y == 0)
                return QStringLiteral("a JFIF density of unit %1, %2 : %3").arg(unit).arg(x).arg(y);
        }
        // Entropy-coded data follows the scan header and has no lengths to walk by.
        if (marker == 0xDA)
            return {};
        at += 2 + length;
    }
}

QByteArray ExifResolution(quint32 numerator, quint32 denominator, quint16 unit)
{
    QByteArray tiff("II*\0", 4);
    auto put = [&](quint32 value, int width) {
        for (int i = 0; i < width; ++i)
            tiff.append(char(value >> (8 * i)));
    };
    put(8, 4);            // IFD0 right after the header
    put(3, 2);            // three entries, then the next IFD's offset, then the two rationals
    // Offsets count from the TIFF header, not from the Exif prefix: 8 + 2 + 36 + 4 = 50, and the
    // second rational is at 58.
    const quint32 rationals = 8 + 2 + 3 * 12 + 4;
    put(0x011A, 2), put(5, 2), put(1, 4), put(rationals, 4);
    put(0x011B, 2), put(5, 2), put(1, 4), put(rationals + 8, 4);
    // A short fits in the entry's value field, low bytes first, while the eight-byte rationals
    // above are stored by offset.
    put(0x0128, 2), put(3, 2), put(1, 4), put(unit, 4);
    put(0, 4);
    put(numerator, 4), put(denominator, 4);
    put(numerator, 4), put(denominator, 4);
    return QByteArray("Exif\0\0", 6) + tiff;
}

} // namespace fixtures
