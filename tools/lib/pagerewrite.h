#pragma once

#include <QByteArray>
#include <QString>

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
// The same, checked against the original's own decode, row by row beside the
// rewrite's (SameDecodeOnTwoThreads): neither page is held as a bitmap, and
// the coefficients are let go before the check, so a page costs its
// coefficients and its two streams.
RewrittenPage RewriteForBands(const QByteArray& original);

// What jpeg::SameDecode tells, the first stream decoded on a thread of its own
// a few batches of rows ahead of the second: a big page is checked in the
// time of one decode where a second core is free.
bool SameDecodeOnTwoThreads(const QByteArray& first, const QByteArray& second);

// Whether a stored page has the restart markers for a decode in bands.
bool DecodesInBands(const uchar* data, qsizetype size);

} // namespace atlas
