#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// The marker segments of a JPEG stream that say what its pixels measure:
// the JFIF header, Adobe's APP14 and EXIF's resolution, read with every
// length checked; and the JFIF header written from its fields.
namespace atlas {

struct JfifHeader {
    quint8 versionMajor = 1;
    quint8 versionMinor = 1;
    quint8 unit = 0; // 0: an aspect ratio only, 1: dots per inch, 2: dots per centimetre
    quint16 x = 1;
    quint16 y = 1;
    quint8 thumbnailWidth = 0;
    quint8 thumbnailHeight = 0;
    QByteArray thumbnail; // thumbnailWidth × thumbnailHeight RGB pixels
};

// The APP0 segment of header, marker and length included; empty when its
// thumbnail is not the size it says or too large for a segment.
QByteArray JfifSegment(const JfifHeader& header);

struct JpegMarkers {
    std::optional<JfifHeader> jfif;
    qsizetype jfifAt = -1; // where the JFIF segment's marker starts
    qsizetype jfifSize = 0; // its bytes, marker and length included
    bool adobe = false;
    int adobeTransform = -1;
    int components = 0; // from the frame header, 0 when none was reached
    bool rgbComponentIds = false; // three components named 'R', 'G', 'B'
    // The resolution EXIF names, in dots per inch; 0 for none.
    double exifDpiX = 0;
    double exifDpiY = 0;
    bool exifAspectOnly = false; // EXIF names a resolution of unit "none"
};

// What the segments before the first scan say; a stream whose segments do
// not hold together gives what was read up to there.
JpegMarkers ReadJpegMarkers(const QByteArray& jpeg);

// Whether a JFIF header put into the stream leaves its colours as they are:
// libjpeg takes three components of a JFIF stream for YCbCr, which an Adobe
// RGB stream, or one naming its components R, G, B, is not.
bool JfifKeepsColours(const JpegMarkers& markers);

// The density a JPEG page has for the viewer (its JFIF header's), and what
// it could have from elsewhere in the stream.
struct JpegDensity {
    int dpiX = 0; // 0: none
    int dpiY = 0;
    bool fromExif = false; // taken from EXIF, to be written into a JFIF header
    QString note;          // why the page has no density, where that is worth telling
};
JpegDensity DensityOfJpeg(const QByteArray& jpeg);

} // namespace atlas
