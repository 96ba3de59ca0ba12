/*
 * Cuts a Huffman sequential JPEG at its restart markers into smaller JPEG streams that can each be
 * decoded alone, so that a page can be decoded by several workers or only in part. BandFinder
 * reads the headers and notes where each restart interval's bytes start and end in a BandLayout;
 * this works only when every interval covers whole MCU rows. The row functions turn bands or pixel
 * rows into interval ranges, and BandStream joins the headers and those intervals into a stream of
 * their own. A layout holds offsets, not bytes, so it must be used with the data it was found in.
 * When a page cannot be decoded in bands, DecodeInBands falls back to the whole decode.
 */
#include "platform/core/jpegbands.h"

#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/pagebitmap.h"
#include "platform/core/workers.h"

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstring>

namespace jpeg {

namespace {

constexpr uchar kMarker = 0xFF;
constexpr int kSof0 = 0xC0, kSof1 = 0xC1, kDht = 0xC4, kJpg = 0xC8, kDac = 0xCC;
constexpr int kRst0 = 0xD0, kRst7 = 0xD7, kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDri = 0xDD;

// Big-endian, as JPEG stores its lengths and sizes: the bytes 0x03 0xE8 give 1000. The caller
// makes sure that two bytes are there.
int Word(const uchar* at)
{
    return at[0] << 8 | at[1];
}

// Frame headers other than the two Huffman sequential ones (progressive,
// lossless, hierarchical, arithmetic) are decoded whole.
bool OtherFrame(int marker)
{
    // Huffman and arithmetic table segments have codes inside the frame header range, so they are
    // taken out here and ReadHeaders skips them by their length. 0xC2, a progressive frame, gives
    // true.
    return marker >= kSof0 && marker <= 0xCF && marker != kSof0 && marker != kSof1 && marker != kDht
        && marker != kDac;
}

// What BandFinder::Read needs from the headers beyond the layout. The restart interval is counted
// in MCUs and stays 0 when no DRI segment sets it.
struct Scan {
    qsizetype entropyStart = 0;
    int restartInterval = 0;
    int mcusPerRow = 0;
};

// Reads the markers from SOI to the end of the SOS header.
std::optional<Scan> ReadHeaders(const uchar* d, qsizetype n, BandLayout& layout)
{
    if (n < 4 || d[0] != kMarker || d[1] != kSoi)
        return std::nullopt;
    qsizetype pos = 2;
    bool frame = false;
    Scan scan;
    // The largest sampling factors set the MCU's size in pixels; the sum of all the factors'
    // products is its number of 8x8 blocks.
    int hMax = 1, vMax = 1, blocksInMcu = 0;
    for (;;) {
        if (pos >= n || d[pos] != kMarker)
            return std::nullopt;
        // A marker may be preceded by any number of 0xFF fill bytes; the first other byte is its
        // code.
        while (pos < n && d[pos] == kMarker)
            ++pos;
        // The code and both length bytes must be in the data before they are read below.
        if (pos + 2 >= n)
            return std::nullopt;
        const int marker = d[pos++];
        // Before the scan every marker has a length; one without is a damaged stream.
        if (marker == 0 || marker == 0x01 || (marker >= kRst0 && marker <= kEoi))
            return std::nullopt;
        const int length = Word(d + pos);
        // The length counts its own two bytes but not the marker, so 2 is an empty segment. A
        // segment that runs past n also ends here, which is how a stream still arriving looks.
        if (length < 2 || pos + length > n)
            return std::nullopt;
        const uchar* body = d + pos + 2;
        const int bodySize = length - 2;
        if (marker == kSof0 || marker == kSof1) {
            if (frame || bodySize < 6)
                return std::nullopt;
            layout.height = Word(body + 1);
            layout.width = Word(body + 3);
            layout.components = body[5];
            // pos is at the length field: two bytes of length and one of precision come before the
            // height. BandStream overwrites the height at this offset.
            layout.heightOffset = pos + 3;
            if (body[0] != 8 || layout.height == 0 || layout.width == 0 || layout.components < 1
                || layout.components > 4 || bodySize != 6 + 3 * layout.components)
                return std::nullopt;
            for (int c = 0; c < layout.components; ++c) {
                const int h = body[7 + 3 * c] >> 4, v = body[7 + 3 * c] & 15;
                if (h < 1 || h > 4 || v < 1 || v > 4)
                    return std::nullopt;
                hMax = std::max(hMax, h);
                vMax = std::max(vMax, v);
                blocksInMcu += h * v;
            }
            // A lone component is scanned block by block; other sampling
            // factors would make an MCU row a part of libjpeg's row group.
            if (layout.components == 1 && (hMax != 1 || vMax != 1))
                return std::nullopt;
            // The JPEG standard allows at most 10 blocks in an interleaved MCU; the usual 2x2,
            // 1x1, 1x1 sampling has 4 + 1 + 1 = 6.
            if (blocksInMcu > 10)
                return std::nullopt;
            frame = true;
        } else if (OtherFrame(marker) || marker == kJpg) {
            return std::nullopt;
        } else if (marker == kDri) {
            if (bodySize != 2)
                return std::nullopt;
            scan.restartInterval = Word(body);
        } else if (marker == kSos) {
            // One scan of every component: a stream of several scans is decoded whole.
            if (!frame || bodySize < 1 || body[0] != layout.components || bodySize != 4 + 2 * layout.components)
                return std::nullopt;
            pos += length;
            break;
        }
        pos += length;
    }
    layout.headerSize = pos;
    scan.entropyStart = pos;
    layout.mcuHeight = 8 * vMax;
    const int mcuWidth = 8 * hMax;
    // Both divisions round up, since a partly covered MCU is coded in full. With 2x2 sampling, a
    // page 1000 pixels wide and high has 16-pixel MCUs, 63 to a row and 63 rows.
    scan.mcusPerRow = (layout.width + mcuWidth - 1) / mcuWidth;
    layout.mcuRows = (layout.height + layout.mcuHeight - 1) / layout.mcuHeight;
    return scan;
}

} // namespace

std::optional<BandLayout> FindBands(const uchar* d, qsizetype n)
{
    BandLayout layout;
    BandFinder finder;
    if (!finder.Read(layout, d, n) || !finder.End(layout, d, n))
        return std::nullopt;
    return layout;
}

// Can be called again as more of the stream arrives, each time with the data from its beginning
// and the same layout. False means that the stream can never be split, and later calls repeat that
// answer; true only means that nothing speaks against it yet.
bool BandFinder::Read(BandLayout& layout, const uchar* d, qsizetype n)
{
    if (bad_)
        return false;
    // No intervals means that the headers are not read yet: they are tried from the first byte on
    // each call until they are whole, and then not again.
    if (intervals_ == 0) {
        // Headers cut short read as none: whether they are is known only at the end.
        const std::optional<Scan> scan = ReadHeaders(d, n, layout);
        if (!scan)
            return true;
        // An interval must end where an MCU row ends, or a band would begin in the middle of a
        // row. With 63 MCUs in a row, an interval of 126 is two rows, while 100 is refused.
        if (scan->restartInterval == 0 || scan->restartInterval % scan->mcusPerRow != 0) {
            bad_ = true;
            return false;
        }
        layout.rowsPerInterval = scan->restartInterval / scan->mcusPerRow;
        intervals_ = (layout.mcuRows + layout.rowsPerInterval - 1) / layout.rowsPerInterval;
        // At most 65535 rows of 8: the frame header bounds these.
        layout.start.assign(size_t(intervals_), 0);
        layout.end.assign(size_t(intervals_), 0);
        layout.start[0] = scan->entropyStart;
        pos_ = scan->entropyStart;
    }
    // Every restart marker, in order, and nothing else but an end marker (or
    // the stream's end, where a cut stream decodes on as far as it goes).
    while (!ended_ && pos_ < n) {
        const void* found = std::memchr(d + pos_, kMarker, size_t(n - pos_));
        if (!found) {
            pos_ = n;
            break;
        }
        qsizetype code = static_cast<const uchar*>(found) - d + 1;
        while (code < n && d[code] == kMarker)
            ++code;
        if (code >= n) {
            // The marker's code is not in yet: it is read from its first 0xFF again.
            pos_ = static_cast<const uchar*>(found) - d;
            break;
        }
        const int marker = d[code];
        pos_ = code + 1;
        // In entropy-coded data 0xFF 0x00 stands for a data byte of 0xFF, not for a marker.
        if (marker == 0)
            continue;
        if (marker == kEoi) {
            ended_ = true;
            break;
        }
        // Restart codes count from 0 to 7 and start over, so after nine markers the next must be
        // 0xD1. N intervals have N - 1 markers between them; one more is refused, as is a wrong
        // code, which would put later rows in the wrong place.
        if (marker < kRst0 || marker > kRst7 || marker != kRst0 + found_ % 8 || found_ + 1 >= intervals_) {
            bad_ = true;
            return false;
        }
        // The segment keeps any fill bytes; the marker's own 0xFF is written anew.
        layout.end[size_t(found_)] = code - 1;
        layout.start[size_t(found_ + 1)] = code + 1;
        ++found_;
    }
    return true;
}

// To be called once the whole stream is there. It reads what is left and then requires every
// expected marker, as the last interval has no marker after it to give its end.
bool BandFinder::End(BandLayout& layout, const uchar* d, qsizetype n)
{
    if (!Read(layout, d, n) || intervals_ == 0 || found_ + 1 != intervals_)
        return false;
    // The last interval runs to the end of the data and so keeps the end marker if there is one;
    // BandStream relies on this.
    layout.end[size_t(found_)] = n;
    found_ = intervals_;
    return true;
}

BandRows RowsOfBand(const BandLayout& layout, int band, int bands)
{
    const int intervals = layout.Intervals();
    // Neighbouring bands share the same rounded boundary, so no interval is lost or doubled: 10
    // intervals in 4 bands give 0-2, 2-5, 5-7 and 7-10, the end not included. The 64-bit product
    // cannot overflow.
    return RowsOfIntervals(layout, int(qint64(intervals) * band / bands), int(qint64(intervals) * (band + 1) / bands));
}

// lastRow is exclusive, and so is the second number returned. With 32 rows to an interval, rows
// 100 to 300 give intervals 3 to 10, which cover rows 96 to 320. An empty range gives {0, 0}.
std::pair<int, int> IntervalsOfRows(const BandLayout& layout, int firstRow, int lastRow)
{
    const int intervalRows = layout.rowsPerInterval * layout.mcuHeight;
    const int intervals = layout.Intervals();
    if (intervalRows <= 0 || intervals <= 0)
        return {0, 0};
    firstRow = std::clamp(firstRow, 0, layout.height);
    lastRow = std::clamp(lastRow, firstRow, layout.height);
    if (firstRow == lastRow)
        return {0, 0};
    return {std::min(firstRow / intervalRows, intervals - 1),
            std::min((lastRow + intervalRows - 1) / intervalRows, intervals)};
}

// For intervals 3 to 10 of 32 rows, with neighbours on both sides, the stream starts at row 64 and
// is 288 rows high; its first 32 rows are skipped and the next 224 belong to the band.
BandRows RowsOfIntervals(const BandLayout& layout, int firstInterval, int lastInterval)
{
    const int intervals = layout.Intervals();
    const auto rowOf = [&](int interval) {
        // The last interval may reach below the page, so its end is cut to the page's height.
        return int(std::min<qint64>(qint64(interval) * layout.rowsPerInterval * layout.mcuHeight, layout.height));
    };
    BandRows rows;
    rows.firstInterval = firstInterval;
    rows.lastInterval = lastInterval;
    // libjpeg's smooth upsampling reads one chroma row above and below each
    // output row; an MCU row of real context keeps the band's edges exact.
    rows.contextAbove = rows.firstInterval > 0 ? 1 : 0;
    rows.contextBelow = rows.lastInterval < intervals ? 1 : 0;
    const int top = rowOf(rows.firstInterval - rows.contextAbove);
    rows.firstRow = rowOf(rows.firstInterval);
    rows.rows = rowOf(rows.lastInterval) - rows.firstRow;
    rows.skip = rows.firstRow - top;
    rows.streamHeight = rowOf(rows.lastInterval + rows.contextBelow) - top;
    return rows;
}

QByteArray BandStream(const uchar* data, const BandLayout& layout, const BandRows& rows)
{
    const int first = rows.firstInterval - rows.contextAbove;
    const int last = rows.lastInterval + rows.contextBelow;
    QByteArray stream;
    stream.reserve(layout.headerSize + (layout.end[last - 1] - layout.start[first]) + 2 * (last - first) + 2);
    stream.append(reinterpret_cast<const char*>(data), layout.headerSize);
    // The copied frame header still gives the page's height; the decoder must be told the height
    // of this piece instead.
    stream[layout.heightOffset] = char(rows.streamHeight >> 8);
    stream[layout.heightOffset + 1] = char(rows.streamHeight & 0xFF);
    for (int i = first; i < last; ++i) {
        stream.append(reinterpret_cast<const char*>(data + layout.start[i]), layout.end[i] - layout.start[i]);
        if (i + 1 < last) {
            stream.append(char(kMarker));
            // A decoder expects the restart codes to begin at 0xD0, so they are numbered from the
            // piece's first interval and not from the page's.
            stream.append(char(kRst0 + (i - first) % 8));
        }
    }
    // Only a piece that stops before the page's last interval needs an end marker added.
    if (last < layout.Intervals()) {
        stream.append(char(kMarker));
        stream.append(char(kEoi));
    }
    return stream;
}

QImage DecodeRect(const uchar* data, const BandLayout& layout, QRect rect)
{
    rect = rect.intersected(QRect(0, 0, layout.width, layout.height));
    if (rect.isEmpty())
        return QImage();
    // QRect's bottom is the last row inside it, hence the + 1 for the exclusive end.
    const auto [first, last] = IntervalsOfRows(layout, rect.top(), rect.bottom() + 1);
    const BandRows rows = RowsOfIntervals(layout, first, last);
    RowReader reader(BandStream(data, layout, rows));
    const int depth = reader.Grey() ? 1 : 4;
    QImage picture(rect.size(), reader.Grey() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (picture.isNull())
        throw KandreloError(kOutOfMemoryText);
    // The band stream's first row is the page's row rows.firstRow - rows.skip.
    int y = rows.firstRow - rows.skip;
    for (int got = reader.Next(); got > 0 && y <= rect.bottom(); got = reader.Next())
        for (int i = 0; i < got; ++i, ++y)
            if (y >= rect.top() && y <= rect.bottom())
                std::memcpy(picture.scanLine(y - rect.top()), reader.Row(i) + qsizetype(rect.left()) * depth,
                            size_t(rect.width()) * depth);
    return picture;
}

// Decodes once, over the intervals from the topmost row wanted to the lowest, and copies each row
// into every picture that contains it. Pictures keep the order of rects; one for a rectangle
// outside the page stays null.
std::vector<QImage> DecodeRects(const uchar* data, const BandLayout& layout, const std::vector<QRect>& rects,
                                DecodeNotes* notes, const std::atomic<bool>* cancel)
{
    std::vector<QRect> clipped;
    QRect rows;
    for (const QRect& rect : rects) {
        clipped.push_back(rect.intersected(QRect(0, 0, layout.width, layout.height)));
        rows |= clipped.back();
    }
    std::vector<QImage> pictures(clipped.size());
    if (rows.isEmpty())
        return pictures;
    const auto [first, last] = IntervalsOfRows(layout, rows.top(), rows.bottom() + 1);
    const BandRows intervals = RowsOfIntervals(layout, first, last);
    RowReader reader(BandStream(data, layout, intervals));
    const int depth = reader.Grey() ? 1 : 4;
    for (size_t i = 0; i < clipped.size(); ++i) {
        if (clipped[i].isEmpty())
            continue;
        pictures[i] = QImage(clipped[i].size(), reader.Grey() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        if (pictures[i].isNull())
            throw KandreloError(kOutOfMemoryText);
    }
    int y = intervals.firstRow - intervals.skip;
    for (int got = reader.Next(); got > 0 && y <= rows.bottom(); got = reader.Next()) {
        if (cancel && cancel->load())
            throw Cancelled();
        for (int i = 0; i < got; ++i, ++y)
            for (size_t r = 0; r < clipped.size(); ++r)
                if (y >= clipped[r].top() && y <= clipped[r].bottom())
                    std::memcpy(pictures[r].scanLine(y - clipped[r].top()),
                                reader.Row(i) + qsizetype(clipped[r].left()) * depth, size_t(clipped[r].width()) * depth);
    }
    if (notes)
        *notes = reader.Notes();
    return pictures;
}

QImage DecodeInBands(const uchar* data, qsizetype size, int bands, DecodeNotes* notes,
                     const std::atomic<bool>* cancel)
{
    const std::optional<BandLayout> layout = bands > 1 ? FindBands(data, size) : std::nullopt;
    if (!layout || layout->Intervals() < 2)
        return Decode(data, size, notes, cancel);
    // With no more bands than intervals, each band gets at least one.
    bands = std::min(bands, layout->Intervals());
    const bool grey = layout->components == 1;
    // Whatever the bands could not start with is left to the whole decode,
    // which meets it the same way it always did.
    if (qint64(layout->width) * layout->height * (grey ? 1 : 4) > DecodeBudget())
        return Decode(data, size, notes, cancel);
    QImage page = NewPageBitmap(layout->width, layout->height,
                                grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (page.isNull())
        return Decode(data, size, notes, cancel);

    BandTarget whole;
    // bits() may detach the image, so it is called once here, before the workers share the
    // pointer. Each band has its own range of rows in the page.
    whole.bits = page.bits();
    whole.bytesPerLine = page.bytesPerLine();
    whole.width = page.width();
    whole.height = page.height();
    whole.grey = grey;
    std::atomic<bool> stop{false};
    // Starting as Failed, a band counts as decoded only if it says so. Each worker writes just its
    // own element, so no lock is needed.
    std::vector<BandResult> results(size_t(bands), BandResult::Failed);
    DecodeNotes lastNotes;
    workers::ForEach(bands, [&](int band) {
        BandResult result = BandResult::Failed;
        try {
            const BandRows rows = RowsOfBand(*layout, band, bands);
            const QByteArray stream = BandStream(data, *layout, rows);
            BandTarget target = whole;
            target.firstRow = rows.firstRow;
            target.rows = rows.rows;
            target.skip = rows.skip;
            // Only the last band finishes the stream and gives notes, so lastNotes has a single
            // writer.
            target.finish = band == bands - 1;
            result = DecodeBand(reinterpret_cast<const uchar*>(stream.constData()), stream.size(), target,
                                target.finish ? &lastNotes : nullptr, cancel, &stop);
        } catch (...) {
            // Out of memory for a band's stream: the whole decode decides.
        }
        results[size_t(band)] = result;
        if (result != BandResult::Done)
            stop.store(true, std::memory_order_relaxed);
    });
    if (std::all_of(results.begin(), results.end(), [](BandResult r) { return r == BandResult::Done; })) {
        if (notes)
            *notes = lastNotes;
        return page;
    }
    // A cancelled band is not Done either; without this check a cancelled decode would start again
    // on the whole page.
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw Cancelled();
    // Lets go of the partly filled page before the whole decode needs memory for its own.
    page = QImage();
    return Decode(data, size, notes, cancel);
}

} // namespace jpeg
