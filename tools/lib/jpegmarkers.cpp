/*
 * Works out the resolution of a JPEG stream from the segments ahead of its image data, and builds
 * a JFIF header segment from given fields. ReadJpegMarkers walks the stream once, stops at the
 * frame header or first scan, and gathers its findings in one JpegMarkers, with ReadExifResolution
 * adding what an EXIF block gives. DensityOfJpeg runs that walk and ranks the results: a JFIF
 * density with a unit first, then EXIF's, else a note saying why there is none. An EXIF density is
 * passed on only if JfifKeepsColours agrees, since using it means adding a JFIF header.
 */
#include "tools/lib/jpegmarkers.h"

#include "tools/lib/pageencode.h"

#include <cmath>
#include <cstring>

namespace atlas {

namespace {

// Reads width bytes, at most 4, most significant first: 01 2C gives 300. It checks no bounds, so
// the caller must have made sure the bytes are there.
quint32 Big(const uchar* at, int width)
{
    quint32 value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | at[i];
    return value;
}

// A TIFF-structured block (EXIF's): numbers in its own byte order, every
// offset checked against its size.
class TiffBlock {
public:
    TiffBlock(const uchar* data, qsizetype size) : data_(data), size_(size)
    {
        if (size >= 8 && data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0)
            little_ = true, valid_ = true;
        else if (size >= 8 && data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)
            valid_ = true;
    }
    bool valid() const { return valid_; }
    // Compares with size_ - bytes rather than adding at + bytes, so a huge offset from the file
    // cannot overflow the sum.
    bool Has(qsizetype at, qsizetype bytes) const { return at >= 0 && bytes >= 0 && at <= size_ - bytes; }
    quint32 Number(qsizetype at, int width) const
    {
        // Reading outside the block gives 0, so a bad IFD offset yields no entries and a bad
        // rational a zero denominator, which the caller passes over.
        if (!Has(at, width))
            return 0;
        quint32 value = 0;
        // The bytes 01 2C are 300 in an "MM" block and 11265 (0x2C01) in an "II" one.
        for (int i = 0; i < width; ++i)
            value |= quint32(data_[at + i]) << (8 * (little_ ? i : width - 1 - i));
        return value;
    }

private:
    // Borrowed, not copied: the stream's bytes must outlive the block.
    const uchar* data_;
    qsizetype size_;
    bool little_ = false;
    bool valid_ = false;
};

// EXIF's XResolution, YResolution and ResolutionUnit from IFD0 of an APP1 body.
void ReadExifResolution(const uchar* body, qsizetype size, JpegMarkers& markers)
{
    if (size < 6 || std::memcmp(body, "Exif\0\0", 6) != 0)
        return;
    const TiffBlock tiff(body + 6, size - 6);
    if (!tiff.valid())
        return;
    // Offsets count from the byte order mark, which is why the block starts after the six bytes of
    // "Exif\0\0".
    const qsizetype ifd = tiff.Number(4, 4);
    const int entries = int(tiff.Number(ifd, 2));
    if (!tiff.Has(ifd + 2, qsizetype(entries) * 12))
        return;
    double resolution[2] = {0, 0};
    int unit = 2; // inches when not named
    for (int e = 0; e < entries; ++e) {
        const qsizetype entry = ifd + 2 + 12 * qsizetype(e);
        const quint32 tag = tiff.Number(entry, 2);
        const quint32 type = tiff.Number(entry + 2, 2);
        const quint32 count = tiff.Number(entry + 4, 4);
        if ((tag == 0x011A || tag == 0x011B) && type == 5 && count == 1) { // RATIONAL
            // A rational's 8 bytes do not fit the entry's 4-byte value field, so the field holds
            // their offset; the unit, a SHORT, stands in the field itself.
            const qsizetype at = tiff.Number(entry + 8, 4);
            const quint32 numerator = tiff.Number(at, 4);
            const quint32 denominator = tiff.Number(at + 4, 4);
            if (tiff.Has(at, 8) && denominator != 0)
                resolution[tag - 0x011A] = double(numerator) / double(denominator);
        } else if (tag == 0x0128 && type == 3 && count == 1) { // SHORT
            unit = int(tiff.Number(entry + 8, 2));
        }
    }
    // Both axes are needed; with one alone markers stays untouched, and a later APP1 segment may
    // still supply them.
    if (!(resolution[0] > 0) || !(resolution[1] > 0))
        return;
    if (unit == 1) {
        markers.exifAspectOnly = true;
        return;
    }
    if (unit != 2 && unit != 3)
        return;
    // Unit 3 is per centimetre: 11811/100 = 118.11 becomes 118.11 × 2.54, about 300 dpi.
    const double perInch = unit == 3 ? 2.54 : 1.0;
    markers.exifDpiX = resolution[0] * perInch;
    markers.exifDpiY = resolution[1] * perInch;
}

} // namespace

QByteArray JfifSegment(const JfifHeader& header)
{
    const qsizetype thumbnailBytes = qsizetype(header.thumbnailWidth) * header.thumbnailHeight * 3;
    // The 16 bytes are the length field itself (2), "JFIF" and its zero (5), version (2), unit
    // (1), densities (4) and thumbnail sides (2). The marker is not counted, hence 2 + length in
    // all. A thumbnail of 147 × 148 still fits the 16-bit length; 148 × 148 makes 65728 and is
    // refused.
    const qsizetype length = 16 + thumbnailBytes;
    if (header.thumbnail.size() != thumbnailBytes || length > 0xFFFF)
        return {};
    QByteArray segment;
    segment.reserve(2 + length);
    auto byte = [&](unsigned value) { segment.append(char(uchar(value))); };
    auto word = [&](unsigned value) { byte(value >> 8), byte(value); };
    byte(0xFF), byte(0xE0);
    word(unsigned(length));
    segment.append("JFIF", 4);
    byte(0);
    byte(header.versionMajor), byte(header.versionMinor);
    byte(header.unit);
    word(header.x), word(header.y);
    byte(header.thumbnailWidth), byte(header.thumbnailHeight);
    segment.append(header.thumbnail);
    return segment;
}

JpegMarkers ReadJpegMarkers(const QByteArray& jpeg)
{
    JpegMarkers markers;
    const auto* data = reinterpret_cast<const uchar*>(jpeg.constData());
    const qsizetype size = jpeg.size();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return markers;
    qsizetype at = 2;
    while (at + 4 <= size && data[at] == 0xFF) {
        const uchar marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const qsizetype length = Big(data + at + 2, 2);
        // The length counts its own two bytes, so less than 2 is malformed; this check also keeps
        // every body read below inside the stream.
        if (length < 2 || at + 2 + length > size)
            break;
        const uchar* body = data + at + 4;
        const qsizetype bodySize = length - 2;
        if (marker == 0xE0 && !markers.jfif && bodySize >= 14 && std::memcmp(body, "JFIF\0", 5) == 0) {
            JfifHeader header;
            header.versionMajor = body[5];
            header.versionMinor = body[6];
            header.unit = body[7];
            header.x = quint16(Big(body + 8, 2));
            header.y = quint16(Big(body + 10, 2));
            header.thumbnailWidth = body[12];
            header.thumbnailHeight = body[13];
            // Takes all the rest of the segment, whatever the sides say; JfifSegment returns
            // nothing for a header where the two disagree.
            header.thumbnail = QByteArray(reinterpret_cast<const char*>(body + 14), bodySize - 14);
            markers.jfif = header;
            markers.jfifAt = at;
            markers.jfifSize = 2 + length;
        } else if (marker == 0xEE && bodySize >= 12 && std::memcmp(body, "Adobe", 5) == 0) {
            markers.adobe = true;
            markers.adobeTransform = body[11];
        } else if (marker == 0xE1 && markers.exifDpiX == 0 && !markers.exifAspectOnly) {
            ReadExifResolution(body, bodySize, markers);
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // The frame header: precision, height, width, components, then 3 bytes a component.
            if (bodySize >= 6) {
                markers.components = body[5];
                if (markers.components == 3 && bodySize >= 6 + 9)
                    markers.rgbComponentIds = body[6] == 'R' && body[9] == 'G' && body[12] == 'B';
            }
            break;
        } else if (marker == 0xDA) {
            break;
        }
        at += 2 + length;
    }
    return markers;
}

bool JfifKeepsColours(const JpegMarkers& markers)
{
    if (markers.components != 3)
        return markers.components != 0;
    // Adobe's transform outweighs the component names: 0 means untransformed RGB, while 1 means
    // YCbCr even if the components are named R, G, B.
    return markers.adobe ? markers.adobeTransform != 0 : !markers.rgbComponentIds;
}

JpegDensity DensityOfJpeg(const QByteArray& jpeg)
{
    const JpegMarkers markers = ReadJpegMarkers(jpeg);
    JpegDensity density;
    if (markers.jfif && (markers.jfif->unit == 1 || markers.jfif->unit == 2)) {
        const double perInch = markers.jfif->unit == 2 ? 2.54 : 1.0;
        density.dpiX = JfifDensity(markers.jfif->x * perInch);
        density.dpiY = JfifDensity(markers.jfif->y * perInch);
        return density;
    }
    if (markers.exifDpiX > 0 && markers.exifDpiY > 0) {
        density.dpiX = JfifDensity(markers.exifDpiX);
        density.dpiY = JfifDensity(markers.exifDpiY);
        density.fromExif = density.dpiX > 0 && density.dpiY > 0;
        if (density.fromExif && !JfifKeepsColours(markers)) {
            density.note = QStringLiteral("its EXIF resolution (%1 × %2 dpi) cannot go into the JFIF header an RGB "
                                          "JPEG stream has no room for")
                               .arg(density.dpiX)
                               .arg(density.dpiY);
            // The note was worded from the densities, so they are cleared only now; BuildAtlas
            // then writes no header and reports the note.
            density = {0, 0, false, density.note};
        }
        if (density.fromExif || !density.note.isEmpty())
            return density;
    }
    // Equal values, such as 1 : 1, only say that the pixels are square, so they earn no note here.
    if (markers.jfif && markers.jfif->unit == 0 && markers.jfif->x != markers.jfif->y)
        density.note = QStringLiteral("its JFIF header gives an aspect ratio only (%1 : %2), not a density")
                           .arg(markers.jfif->x)
                           .arg(markers.jfif->y);
    else if (markers.exifAspectOnly)
        density.note = QStringLiteral("its EXIF resolution has no unit: an aspect ratio only, not a density");
    else if (markers.adobe && !markers.jfif)
        density.note = QStringLiteral("its Adobe segment names no density, and it has no JFIF header or EXIF resolution");
    return density;
}

} // namespace atlas
