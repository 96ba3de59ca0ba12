#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QByteArray;
class QImage;
struct jpeg_compress_struct;

// JPEG decoding and encoding over libjpeg with the system's fixed settings:
// full-size decode with the accurate integer method and smooth upsampling;
// encode with jpeg_set_defaults and jpeg_set_quality(q, TRUE).
// Failures throw JpegError ("JPEG error #N"); a picture too large for this
// machine throws KandreloError with a Hungarian out-of-memory text. A stream
// that ends early is no failure: it decodes as far as it goes (DecodeNotes).
namespace jpeg {

// What a decode made up for instead of refusing the stream.
struct DecodeNotes {
    // The stream stopped before its last scanline: the picture holds what was
    // there and, below it, what libjpeg fills in (grey for a sequential stream).
    bool endedEarly = false;
    // libjpeg's words for damaged data it decoded on from ("Corrupt JPEG data:
    // 974602 extraneous bytes before marker 0xd9"), the first few in stream
    // order: the picture shows made-up pixels where they are.
    std::vector<std::string> damage;
    int damageCount = 0; // every such warning, of which damage holds the first
    bool Damaged() const { return damageCount > 0; }
};
// How many of a stream's damage warnings DecodeNotes keeps in words.
inline constexpr int kDamageKept = 5;

// Colour streams give Format_RGB32, grey-scale streams Format_Grayscale8.
// notes, when given, tells what the decoder had to make up for. A decode given
// a cancel flag looks at it between batches of scanlines and throws Cancelled
// once it is set.
QImage Decode(const uchar* data, qsizetype size, DecodeNotes* notes = nullptr,
              const std::atomic<bool>* cancel = nullptr);
QImage Decode(const QByteArray& bytes, DecodeNotes* notes = nullptr);

// Whether bytes decode, as Decode would decode them, to exactly picture's
// pixels, to their last row and without ending early. The rows are decoded a
// batch at a time and compared as they come, without a bitmap of their own.
// False for any failure.
bool DecodesTo(const QByteArray& bytes, const QImage& picture);

// A stream decoded a batch of rows at a time, as Decode decodes it, or made
// smaller by 2, 4 or 8 in the DCT domain; only one batch of rows is held, so a
// page of any size is read within a few of its rows.
class RowReader {
public:
    // Throws JpegError when the header cannot be read or the decode started.
    RowReader(const QByteArray& bytes, int denominator = 1);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    int Width() const;
    int Height() const;
    bool Grey() const;
    // Decodes the next batch of rows and returns how many there are; 0 once
    // every row is read and the stream finished. Throws JpegError.
    int Next();
    // Row i of the last batch: RGB32 words, or grey bytes for a grey stream.
    const uchar* Row(int i) const;
    // Whether the stream stopped before its last row (what DecodeNotes says).
    bool EndedEarly() const;
    // What the rows read so far had to make up for.
    DecodeNotes Notes() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The picture made smaller by denominator (1, 2, 4 or 8) in the DCT domain,
// read through a RowReader: a fraction of a whole decode's time and memory.
// Given a cancel flag, it looks at it between batches of rows and throws
// Cancelled once it is set.
QImage DecodeScaled(const QByteArray& bytes, int denominator, DecodeNotes* notes = nullptr,
                    const std::atomic<bool>* cancel = nullptr);

// For the tests: called between two batches of rows of every decode given a
// cancel flag (Decode, DecodeScaled), with that flag, before it is looked at;
// a hook that waits for the flag holds the decode until it is cancelled.
// Null ends it.
using CancellableBatchHook = void (*)(const std::atomic<bool>& cancel);
void SetCancellableBatchHook(CancellableBatchHook hook);

// Whether two streams decode to the same pixels, as DecodesTo compares them,
// with neither picture held whole. False for any failure of either.
bool SameDecode(const QByteArray& first, const QByteArray& second);

// One band of a page split at its restart markers (platform/core/jpegbands):
// a stream of its own whose output rows [skip, skip + rows) land in the page
// from row firstRow on; the context rows above skip are decoded and dropped.
// The page's pixels are given as a pointer taken once, before the bands
// start: the threads then never touch the QImage itself.
struct BandTarget {
    uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    int width = 0;
    int height = 0;
    bool grey = false;
    // The page made smaller by this (1, 2, 4 or 8) in the DCT domain: width,
    // height and every row count are then the smaller picture's.
    int scale = 1;
    int firstRow = 0;
    int rows = 0;
    int skip = 0;
    // Of the skip rows, this many at the stream's start are passed over with
    // jpeg_skip_scanlines: their entropy data is read, their pixels are not
    // made. The rest of skip is decoded, as context for the rows after it.
    int fastSkip = 0;
    // The last band reads the stream to its end, as the whole decode does, so
    // that a missing end marker is noted the same way.
    bool finish = false;
    // Called on the decoding thread after each batch of rows with the page
    // rows written so far: [firstRow, the number given).
    std::function<void(int)> progress;
};
enum class BandResult { Done, Failed, Stopped };
// Stopped when cancel or stop was set between batches of scanlines; Failed
// for any libjpeg error, and for any warning but the end of a stream cut
// short (damaged data that libjpeg decodes on from): the whole decode then
// decides what the page shows. Never throws for a damaged stream.
BandResult DecodeBand(const uchar* data, qsizetype size, const BandTarget& target, DecodeNotes* notes,
                      const std::atomic<bool>* cancel, const std::atomic<bool>* stop);
// How many bands DecodeBand has decoded to their end in this process: the
// tests see from it whether a page went the band way.
int BandsDecoded();

// The picture's width and height from its header alone, without decoding.
struct Header {
    int width = 0;
    int height = 0;
    int components = 0;
};
Header ReadHeader(const QByteArray& bytes);

// Encodes the image as a 24-bit RGB picture (converted first when it has another format).
QByteArray Encode(const QImage& image, int quality);
// Points info's output at out, which grows by doubling (in place, for a big
// one) and is cut to what was written when the compression ends, so that a
// big stream is never held twice. out must outlive the compression. Call it
// where a libjpeg error is caught: it may fail as any libjpeg call does.
void WriteIntoByteArray(jpeg_compress_struct& info, QByteArray& out);
// Encodes width x height rows of 24-bit RGB, row(y) giving row y from the top
// down, as Encode encodes a picture of those rows: a page of any size is
// encoded without a bitmap of its own. An exception row throws ends the encode.
QByteArray EncodeRows(int width, int height, int quality, const std::function<const uchar*(int y)>& row);

// A decode stopped early because its result was no longer wanted.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("decode cancelled") {}
};

// The largest number of bytes a decoded page may take on this machine.
qint64 DecodeBudget();
// Lowers the budget below the machine's (0 gives the machine's back); the
// fuzzers use it to stay inside their memory limit.
void SetDecodeBudget(qint64 bytes);

// A failure as the atlas tool words it: what() of any failure; for a
// JpegError "JPEG error #N", then libjpeg's own
// text, and what this libjpeg cannot decode named as such, for example
// "JPEG error #60: Unsupported JPEG process: SOF type 0xc3 (lossless JPEG is
// not supported)". The viewer shows "JPEG error #N" alone.
std::string Explain(const std::exception& failure);

// The text shown when a page would not fit in memory.
extern const char* const kOutOfMemoryText;

} // namespace jpeg
