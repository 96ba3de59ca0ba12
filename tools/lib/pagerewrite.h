#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

class QImage;

// A page image rewritten for the viewer's band decode: the same DCT
// coefficients, written again with a restart marker at the start of every
// row of MCUs and Huffman tables made for the page. No pixel changes.
namespace atlas {

struct RewrittenPage {
    QByteArray jpeg;        // what to store: the rewritten stream, or the original
    bool rewritten = false; // false: the original is kept
    QString note;           // why a baseline page was kept as it was, one line; empty otherwise
};

// original is the page as read and picture its decode by jpeg::Decode.
// Progressive and arithmetic-coded pages are kept as they are, without a
// note; a rewrite that fails or does not decode to exactly picture keeps the
// original with a note. The density (JFIF), Adobe, ICC, EXIF, JFXX and every
// other application marker and comment go along.
RewrittenPage RewriteForBands(const QByteArray& original, const QImage& picture);
// The same, checked against the original's own decode, row by row: the
// original is decoded on a thread of its own beside the rewrite, after first
// (when given: a job that only reads original, whose exception is thrown
// again once the rewrite is done), and the rewrite in its bands on up to
// threads threads, as the viewer decodes it (whole, on this thread, for 1).
// Neither page is held as a bitmap, and the coefficients are let go before
// the rewrite is decoded, so a page costs its coefficients and its two streams.
RewrittenPage RewriteForBands(const QByteArray& original, int threads, const std::function<void()>& first = {});

// A stream's decode, a hash of each row of its pixels (as jpeg::RowReader
// gives them): two streams with equal hashes decode to the same pixels, as
// jpeg::SameDecode tells, unless a 64-bit hash of a row collides.
struct RowHashes {
    int width = 0;
    int height = 0;
    bool grey = false;
    std::vector<size_t> rows;

    bool operator==(const RowHashes&) const = default;
};
// Of the whole decode, front to back on this thread. Nothing when the stream
// fails, ends early, or a stop is asked for before its end.
std::optional<RowHashes> HashRows(const QByteArray& stream, std::stop_token stop = {});
// The same, the stream decoded in bands of kCheckBandIntervals restart
// intervals on up to threads threads where its restart markers allow it and
// there are two threads or more.
std::optional<RowHashes> HashRowsInBands(const QByteArray& stream, int threads);
// Each band decodes one interval above and below its own as context: a band
// of 16 decodes an eighth more than its rows.
constexpr int kCheckBandIntervals = 16;

// Whether a stored page has the restart markers for a decode in bands.
bool DecodesInBands(const uchar* data, qsizetype size);

} // namespace atlas
