#pragma once

#include <QtGlobal>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

class QByteArray;
class QImage;
class QRect;

// A baseline stream with a restart marker at the start of every n-th row of
// MCUs can be decoded in bands of rows, each on a core of its own. Each band
// becomes a stream of its own: the headers with the height of its rows, its
// entropy-coded segments with the restart markers renumbered from 0, and one
// restart interval above and below as context for the smooth upsampling of
// the chroma, decoded and dropped. The result is the one-thread decode's,
// pixel for pixel.
namespace jpeg {

struct DecodeNotes;

// Where a stream's restart intervals lie, from its markers alone.
struct BandLayout {
    int width = 0;
    int height = 0;
    int components = 0;
    int mcuHeight = 0;          // image rows in one row of MCUs
    int mcuRows = 0;            // rows of MCUs in the picture
    int rowsPerInterval = 0;    // rows of MCUs between two restart markers
    qsizetype headerSize = 0;   // SOI up to the end of the SOS header
    qsizetype heightOffset = 0; // the frame header's height field
    // Interval i's entropy-coded bytes are [start[i], end[i]); the last one
    // runs to the end of the stream, end marker and all.
    std::vector<qsizetype> start;
    std::vector<qsizetype> end;

    int Intervals() const { return int(start.size()); }
};

// The layout when the stream may be split: a single-scan Huffman sequential
// 8-bit frame, a restart interval of a whole number of MCU rows, every restart
// marker present, in order, and no other marker inside the scan. Anything else
// gives nothing, and the stream is decoded whole on one thread.
std::optional<BandLayout> FindBands(const uchar* data, qsizetype size);

// FindBands on a stream that is still coming in, so that its first intervals
// can be decoded before the rest is read. The bytes read so far are handed
// over again and again, growing, always from the stream's start.
class BandFinder {
public:
    // Goes on over the first size bytes of data, filling layout. False once
    // the stream turns out not to be one for bands.
    bool Read(BandLayout& layout, const uchar* data, qsizetype size);
    // The headers are in: layout has its frame, and start and end are sized
    // to every interval, set for those whole so far.
    bool HasHeaders() const { return intervals_ > 0; }
    // The intervals [0, Whole()) are in whole, their start and end set.
    int Whole() const { return found_; }
    // The stream ends at size: whether layout is now whole and sound.
    bool End(BandLayout& layout, const uchar* data, qsizetype size);

private:
    int intervals_ = 0;  // 0 until the headers are in
    int found_ = 0;      // restart markers found
    qsizetype pos_ = 0;  // where the search for markers goes on
    bool ended_ = false; // the end marker was found
    bool bad_ = false;
};

// The rows of a page one band decodes.
struct BandRows {
    int firstInterval = 0; // the band's own intervals [firstInterval, lastInterval)
    int lastInterval = 0;
    int contextAbove = 0;  // intervals decoded above and below and dropped
    int contextBelow = 0;
    int firstRow = 0;      // the page rows the band writes: [firstRow, firstRow + rows)
    int rows = 0;
    int skip = 0;          // output rows of the band's stream above firstRow
    int streamHeight = 0;  // the height in the band stream's frame header
};

// Band band of bands: the intervals shared out evenly, with their context.
BandRows RowsOfBand(const BandLayout& layout, int band, int bands);
// The band of the intervals [firstInterval, lastInterval), with its context.
BandRows RowsOfIntervals(const BandLayout& layout, int firstInterval, int lastInterval);
// The intervals that hold the page rows [firstRow, lastRow) (clamped to the page).
std::pair<int, int> IntervalsOfRows(const BandLayout& layout, int firstRow, int lastRow);

// The self-contained stream of one band.
QByteArray BandStream(const uchar* data, const BandLayout& layout, const BandRows& rows);

// The pixels of rect of the page data (of layout), as jpeg::Decode gives
// them: only the intervals that hold its rows are decoded, a batch of rows at
// a time, so the cost follows the rectangle, not the page. Clipped to the
// page; null when nothing is left. Throws KandreloError (JpegError).
QImage DecodeRect(const uchar* data, const BandLayout& layout, QRect rect);

// The pixels of each of rects, as DecodeRect gives them, from one decode of
// the rows they cover together: a row of a poster's sheets decoded once for
// all of them. notes gets what the decode had to make up for; a cancel flag
// set stops it between batches of rows (throws Cancelled).
std::vector<QImage> DecodeRects(const uchar* data, const BandLayout& layout, const std::vector<QRect>& rects,
                                DecodeNotes* notes = nullptr, const std::atomic<bool>* cancel = nullptr);

// Decodes the stream as jpeg::Decode does, in up to bands bands on the worker
// threads when its markers allow it: the same picture, notes and failures.
// A band that fails makes the whole stream be decoded again on one thread, so
// that a damaged page is reported as it always was and never shown mixed.
QImage DecodeInBands(const uchar* data, qsizetype size, int bands, DecodeNotes* notes = nullptr,
                     const std::atomic<bool>* cancel = nullptr);

} // namespace jpeg
