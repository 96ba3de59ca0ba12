/*
 * Decodes JPEG data with libjpeg into Qt bitmaps, whole, scaled, in batches of rows or one band at
 * a time, compares decodes, and encodes bitmaps back. Decompressor and Compressor each own a
 * libjpeg object together with its ErrorManager, which turns a libjpeg failure into a jump and
 * gathers warnings for DecodeNotes. The steps keep one order: read the header, choose the output
 * colours and scale, start, read rows, finish. Each step that can fail sits in a small function
 * that arms the jump again, and its caller turns a failed result into an exception, false or a
 * BandResult. The decode budget, the batch hook and the count of bands are shared by the whole
 * process.
 */
#include "platform/core/jpegcodec.h"

#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "platform/core/pagebitmap.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace jpeg {

// Stands both for a picture over the decode budget and for a bitmap that could not be allocated,
// so the user reads the same words in either case.
const char* const kOutOfMemoryText = "Nincs elég memória a kép betöltéséhez!";

namespace {

// libjpeg reports errors through error_exit, which must not return: it jumps
// back to the setjmp of the small function that made the failing call, and
// that function's caller throws. Only plain data lives between the two.
struct ErrorManager {
    // Has to stay the first member: libjpeg hands back a pointer to this part, and OnError and
    // OnMessage cast it to the whole ErrorManager.
    jpeg_error_mgr pub;
    // Good only while the function that called setjmp on it is still running, so a libjpeg call
    // that can fail must not be made outside such a function.
    std::jmp_buf jump;
    int code = 0;
    int parameter = 0;             // the message's first number (a marker, a precision)
    char message[JMSG_LENGTH_MAX]; // libjpeg's own text for the failure
    bool endedEarly = false;
    bool otherWarning = false; // a warning other than the stream's early end
    int damageCount = 0;       // warnings that the data is corrupt
    char damage[kDamageKept][JMSG_LENGTH_MAX]; // the first of them in libjpeg's words
};

// Code, number and text are copied here, before the jump, so that Failure can build the exception
// once the failing function has returned. The number has a meaning only for codes whose message
// takes one.
void OnError(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    manager->code = info->err->msg_code;
    manager->parameter = info->err->msg_parm.i[0];
    info->err->format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}

JpegError Failure(const ErrorManager& manager)
{
    return JpegError(manager.code, manager.message, manager.parameter);
}

// The warnings libjpeg gives for entropy data or markers it found damaged
// and decoded on from.
bool IsDamage(int code)
{
    switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

// Warnings are collected, never printed. A stream that ends before its last
// scanline is decoded on: libjpeg supplies an end marker and fills the rest
// itself, and the caller learns of it through DecodeNotes, as of damaged data.
void OnMessage(j_common_ptr info, int level)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    // Negative levels are warnings; zero and above are trace messages, which are dropped.
    if (level < 0) {
        ++info->err->num_warnings;
        if (info->err->msg_code == JWRN_JPEG_EOF) {
            manager->endedEarly = true;
            return;
        }
        manager->otherWarning = true;
        if (IsDamage(info->err->msg_code)) {
            if (manager->damageCount < kDamageKept)
                info->err->format_message(info, manager->damage[manager->damageCount]);
            // Counts on past kDamageKept, so the total is right even when the texts of the later
            // warnings are not kept.
            ++manager->damageCount;
        }
    }
}

DecodeNotes NotesOf(const ErrorManager& manager)
{
    DecodeNotes notes;
    notes.endedEarly = manager.endedEarly;
    notes.damageCount = manager.damageCount;
    // damageCount may be larger than the array, so the loop stops at whichever is smaller.
    for (int i = 0; i < std::min(manager.damageCount, kDamageKept); ++i)
        notes.damage.emplace_back(manager.damage[i]);
    return notes;
}

// jpeg_std_error fills in the whole table of handlers, so it must run before the two replacements
// or it would overwrite them.
void InstallErrorManager(ErrorManager& manager)
{
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = OnError;
    manager.message[0] = '\0';
    manager.pub.emit_message = OnMessage;
}

class Decompressor {
public:
    Decompressor()
    {
        InstallErrorManager(errors_);
        // Must be set before Create: jpeg_create_decompress keeps this pointer and already reports
        // its own failures through it.
        info_.err = &errors_.pub;
        if (!Create(info_, errors_))
            throw Failure(errors_);
        created_ = true;
    }
    ~Decompressor()
    {
        if (created_)
            jpeg_destroy_decompress(&info_);
    }
    // A copy would keep an err pointer into the other object's errors_ and would destroy the same
    // libjpeg memory a second time.
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct& info() { return info_; }
    ErrorManager& errors() { return errors_; }

private:
    static bool Create(jpeg_decompress_struct& info, ErrorManager& errors)
    {
        if (setjmp(errors.jump))
            return false;
        jpeg_create_decompress(&info);
        return true;
    }

    jpeg_decompress_struct info_{};
    ErrorManager errors_;
    bool created_ = false;
};

// libjpeg reads from data directly and copies nothing, so the bytes must outlive the last read
// from info. Empty input is an error in libjpeg and comes back as false, as does a stream that
// holds tables but no picture.
bool ReadHeaderFrom(jpeg_decompress_struct& info, ErrorManager& errors, const uchar* data, qsizetype size)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    return true;
}

// Chooses the output colour layout that lands straight in the page bitmap.
J_COLOR_SPACE OutputSpaceFor(J_COLOR_SPACE source)
{
    // libjpeg can turn YCCK into CMYK but neither of them into RGB, so both come out as CMYK and
    // CmykRowToRgb32 does the rest. The two EXT layouts give the byte order of a QRgb in memory on
    // each kind of machine.
    switch (source) {
    case JCS_GRAYSCALE:
        return JCS_GRAYSCALE;
    case JCS_CMYK:
    case JCS_YCCK:
        return JCS_CMYK;
    default:
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        return JCS_EXT_BGRX;
#else
        return JCS_EXT_XRGB;
#endif
    }
}

bool StartDecompress(jpeg_decompress_struct& info, ErrorManager& errors)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_start_decompress(&info);
    return true;
}

// Adobe writes CMYK inverted; each row is turned into RGB32 in place.
void CmykRowToRgb32(uchar* row, JDIMENSION width)
{
    // Works in place because a CMYK pixel and a QRgb both take four bytes, and a pixel's samples
    // are all read before its result is stored. As the values are inverted, 255 means no ink, and
    // a product with K gives the colour: a sample of 200 with K at 128 gives 200 * 128 / 255 =
    // 100.
    auto* out = reinterpret_cast<QRgb*>(row);
    for (JDIMENSION x = 0; x < width; ++x) {
        const uchar* p = row + 4 * x;
        const int k = p[3];
        out[x] = qRgb(p[0] * k / 255, p[1] * k / 255, p[2] * k / 255);
    }
}

enum class ScanResult { Done, Failed, Cancelled };

// Atomic because it may be set on one thread while decodes read it on others; null means no hook.
std::atomic<CancellableBatchHook> BatchHook{nullptr};

// Whether a decode given cancel is to stop now; the tests' hook is called first.
bool CancelledNow(const std::atomic<bool>* cancel)
{
    // Without a cancel flag the hook is not called either.
    if (!cancel)
        return false;
    if (const CancellableBatchHook hook = BatchHook.load())
        hook(*cancel);
    return cancel->load(std::memory_order_relaxed);
}

// Decodes straight into the bitmap, up to 16 rows at a time, and looks at cancel before each
// batch. libjpeg may return fewer rows than asked for, so each round starts again from
// output_scanline and converts just the rows it got. On Cancelled the stream is left unfinished,
// and the Decompressor's destructor frees it.
ScanResult ReadScanlines(jpeg_decompress_struct& info, ErrorManager& errors, uchar* bits, qsizetype bytesPerLine,
                         bool cmyk, const std::atomic<bool>* cancel)
{
    if (setjmp(errors.jump))
        return ScanResult::Failed;
    while (info.output_scanline < info.output_height) {
        if (CancelledNow(cancel))
            return ScanResult::Cancelled;
        JSAMPROW rows[16];
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = bits + qsizetype(first + i) * bytesPerLine;
        const JDIMENSION got = jpeg_read_scanlines(&info, rows, count);
        if (cmyk)
            for (JDIMENSION i = 0; i < got; ++i)
                CmykRowToRgb32(rows[i], info.output_width);
    }
    // Reads on to the end marker and can still give warnings, which is why callers collect the
    // notes after this function has returned.
    jpeg_finish_decompress(&info);
    return ScanResult::Done;
}

} // namespace

namespace {
// Zero or less means no override, and DecodeBudget goes by the machine's memory.
qint64 BudgetOverride = 0;
} // namespace

void SetDecodeBudget(qint64 bytes)
{
    BudgetOverride = bytes;
}

qint64 DecodeBudget()
{
    if (BudgetOverride > 0)
        return BudgetOverride;
    const qint64 memory = PhysicalMemory();
    // When the amount of memory is unknown the budget is 2 GiB.
    if (memory <= 0)
        return qint64(1) << 31;
    // Half of the physical memory: a page larger than that would drive the
    // machine into swapping or the OOM killer before it could be shown.
    return memory / 2;
}

Header ReadHeader(const QByteArray& bytes)
{
    Decompressor d;
    if (!ReadHeaderFrom(d.info(), d.errors(), reinterpret_cast<const uchar*>(bytes.constData()), bytes.size()))
        throw Failure(d.errors());
    return {int(d.info().image_width), int(d.info().image_height), d.info().num_components};
}

// Returns a full-size bitmap, Grayscale8 for a grey stream and RGB32 for the others. notes is
// written only when the decode succeeds; a libjpeg failure, a lack of memory and a cancel each
// leave by an exception.
QImage Decode(const uchar* data, qsizetype size, DecodeNotes* notes, const std::atomic<bool>* cancel)
{
    Decompressor d;
    jpeg_decompress_struct& info = d.info();
    if (!ReadHeaderFrom(info, d.errors(), data, size))
        throw Failure(d.errors());

    info.out_color_space = OutputSpaceFor(info.jpeg_color_space);
    const bool grey = info.out_color_space == JCS_GRAYSCALE;
    const bool cmyk = info.out_color_space == JCS_CMYK;
    // Worked out in 64 bits from the header alone, before anything of that size is allocated:
    // 10000 x 10000 pixels in colour come to 400,000,000 bytes.
    const qint64 bytes = qint64(info.image_width) * info.image_height * (grey ? 1 : 4);
    if (bytes > DecodeBudget())
        throw KandreloError(kOutOfMemoryText);

    QImage image = NewPageBitmap(int(info.image_width), int(info.image_height),
                             grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (image.isNull())
        throw KandreloError(kOutOfMemoryText);

    if (!StartDecompress(info, d.errors()))
        throw Failure(d.errors());
    // The bitmap was sized from the header, while the rows are written at libjpeg's output size.
    // The two must agree, or ReadScanlines would write past the rows of the bitmap.
    if (info.output_width != JDIMENSION(image.width()) || info.output_height != JDIMENSION(image.height()))
        throw JpegError(JERR_IMAGE_TOO_BIG);
    switch (ReadScanlines(info, d.errors(), image.bits(), image.bytesPerLine(), cmyk, cancel)) {
    case ScanResult::Done:
        break;
    case ScanResult::Failed:
        throw Failure(d.errors());
    case ScanResult::Cancelled:
        throw Cancelled();
    }
    if (notes)
        *notes = NotesOf(d.errors());
    return image;
}

QImage Decode(const QByteArray& bytes, DecodeNotes* notes)
{
    return Decode(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), notes);
}

namespace {

// Decodes the rows a batch at a time into rows and compares each with picture's.
// Returns false at the first row that differs; a libjpeg error jumps back as Failed.
ScanResult CompareScanlines(jpeg_decompress_struct& info, ErrorManager& errors, const QImage& picture,
                            std::vector<uchar>& rows, qsizetype rowBytes, bool cmyk, bool& same)
{
    if (setjmp(errors.jump))
        return ScanResult::Failed;
    same = true;
    while (same && info.output_scanline < info.output_height) {
        JSAMPROW batch[16];
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            batch[i] = rows.data() + qsizetype(i) * rowBytes;
        const JDIMENSION got = jpeg_read_scanlines(&info, batch, count);
        for (JDIMENSION i = 0; i < got && same; ++i) {
            if (cmyk)
                CmykRowToRgb32(batch[i], info.output_width);
            same = std::memcmp(batch[i], picture.constScanLine(int(first + i)), size_t(rowBytes)) == 0;
        }
    }
    // After a difference there are rows left unread, and libjpeg treats finishing at that point as
    // an error, so the stream is just abandoned.
    if (same)
        jpeg_finish_decompress(&info);
    return ScanResult::Done;
}

} // namespace

// Tells whether bytes decode to exactly picture's pixels, holding 16 decoded rows at a time and
// not a second bitmap. A stream that cannot be decoded, ends early, or has another size or pixel
// format gives false, not an exception.
bool DecodesTo(const QByteArray& bytes, const QImage& picture)
{
    Decompressor d;
    jpeg_decompress_struct& info = d.info();
    if (!ReadHeaderFrom(info, d.errors(), reinterpret_cast<const uchar*>(bytes.constData()), bytes.size()))
        return false;
    info.out_color_space = OutputSpaceFor(info.jpeg_color_space);
    const bool grey = info.out_color_space == JCS_GRAYSCALE;
    const bool cmyk = info.out_color_space == JCS_CMYK;
    if (picture.format() != (grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32))
        return false;
    if (!StartDecompress(info, d.errors()))
        return false;
    if (info.output_width != JDIMENSION(picture.width()) || info.output_height != JDIMENSION(picture.height()))
        return false;
    const qsizetype rowBytes = qsizetype(picture.width()) * (grey ? 1 : 4);
    std::vector<uchar> rows(size_t(rowBytes) * 16);
    bool same = false;
    return CompareScanlines(info, d.errors(), picture, rows, rowBytes, cmyk, same) == ScanResult::Done && same
           && !d.errors().endedEarly;
}

namespace {

// Reads count rows into rows, and finishes the stream after its last row.
ScanResult ReadBatch(jpeg_decompress_struct& info, ErrorManager& errors, JSAMPROW* rows, JDIMENSION count,
                     JDIMENSION& got)
{
    if (setjmp(errors.jump))
        return ScanResult::Failed;
    got = 0;
    // count must not exceed the rows left in the picture: past the last row libjpeg returns 0 and
    // this loop would not end. Next keeps to that limit. With the source in memory, libjpeg never
    // stops to wait for more input, so each call makes progress.
    while (got < count)
        got += jpeg_read_scanlines(&info, rows + got, count - got);
    if (info.output_scanline == info.output_height)
        jpeg_finish_decompress(&info);
    return ScanResult::Done;
}

} // namespace

struct RowReader::State {
    Decompressor decompressor;
    QByteArray bytes; // shares the caller's data for as long as the reader reads it
    // Room for one batch of 16 rows, overwritten by each call of Next.
    std::vector<uchar> rows;
    qsizetype rowBytes = 0;
    bool grey = false;
    bool cmyk = false;
    int count = 0;
};

// The scale has to be set after the header is read, which resets it, and before the start, which
// fixes the output size from it. A denominator other than 2, 4 or 8 means full size. Sizes round
// up: 1001 pixels at 1/8 give 126.
RowReader::RowReader(const QByteArray& bytes, int denominator) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.bytes = bytes;
    jpeg_decompress_struct& info = s.decompressor.info();
    if (!ReadHeaderFrom(info, s.decompressor.errors(), reinterpret_cast<const uchar*>(s.bytes.constData()),
                        s.bytes.size()))
        throw Failure(s.decompressor.errors());
    info.out_color_space = OutputSpaceFor(info.jpeg_color_space);
    info.scale_num = 1;
    info.scale_denom = unsigned(denominator == 2 || denominator == 4 || denominator == 8 ? denominator : 1);
    s.grey = info.out_color_space == JCS_GRAYSCALE;
    s.cmyk = info.out_color_space == JCS_CMYK;
    if (!StartDecompress(info, s.decompressor.errors()))
        throw Failure(s.decompressor.errors());
    s.rowBytes = qsizetype(info.output_width) * (s.grey ? 1 : 4);
    s.rows.resize(size_t(s.rowBytes) * 16);
}

// Defined here because State is a complete type only in this file, and unique_ptr needs that to
// delete it.
RowReader::~RowReader() = default;

int RowReader::Width() const
{
    return int(state_->decompressor.info().output_width);
}

int RowReader::Height() const
{
    return int(state_->decompressor.info().output_height);
}

bool RowReader::Grey() const
{
    return state_->grey;
}

// Gives the number of rows now ready for Row, up to 16, and 0 once the picture is through. The
// call that reads the last row also finishes the stream, so from then on Notes and EndedEarly are
// final. Further calls are allowed and give 0, since output_scanline keeps its value after the
// finish.
int RowReader::Next()
{
    State& s = *state_;
    jpeg_decompress_struct& info = s.decompressor.info();
    s.count = 0;
    if (info.output_scanline >= info.output_height)
        return 0;
    JSAMPROW batch[16];
    const JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - info.output_scanline);
    for (JDIMENSION i = 0; i < count; ++i)
        batch[i] = s.rows.data() + qsizetype(i) * s.rowBytes;
    JDIMENSION got = 0;
    if (ReadBatch(info, s.decompressor.errors(), batch, count, got) != ScanResult::Done)
        throw Failure(s.decompressor.errors());
    if (s.cmyk)
        for (JDIMENSION i = 0; i < got; ++i)
            CmykRowToRgb32(batch[i], info.output_width);
    s.count = int(got);
    return s.count;
}

// i must be below the number Next last returned, and the pointer's contents last until the
// following call of Next.
const uchar* RowReader::Row(int i) const
{
    return state_->rows.data() + qsizetype(i) * state_->rowBytes;
}

bool RowReader::EndedEarly() const
{
    return state_->decompressor.errors().endedEarly;
}

DecodeNotes RowReader::Notes() const
{
    return NotesOf(state_->decompressor.errors());
}

void SetCancellableBatchHook(CancellableBatchHook hook)
{
    BatchHook = hook;
}

// Builds the scaled picture from RowReader's batches: 40 rows arrive as 16, 16 and 8, then a 0
// ends the loop. The budget is checked against the scaled size, so a page too large to decode
// whole may still fit at a smaller scale.
QImage DecodeScaled(const QByteArray& bytes, int denominator, DecodeNotes* notes, const std::atomic<bool>* cancel)
{
    RowReader reader(bytes, denominator);
    const qint64 size = qint64(reader.Width()) * reader.Height() * (reader.Grey() ? 1 : 4);
    if (size > DecodeBudget())
        throw KandreloError(kOutOfMemoryText);
    QImage image(reader.Width(), reader.Height(), reader.Grey() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (image.isNull())
        throw KandreloError(kOutOfMemoryText);
    const size_t rowBytes = size_t(reader.Width()) * (reader.Grey() ? 1 : 4);
    int y = 0;
    // A cancel gives -1, which ends the loop as the 0 at the end of the picture does, without
    // decoding another batch.
    for (int got = CancelledNow(cancel) ? -1 : reader.Next(); got > 0; got = CancelledNow(cancel) ? -1 : reader.Next())
        for (int i = 0; i < got; ++i, ++y)
            std::memcpy(image.scanLine(y), reader.Row(i), rowBytes);
    // Tells the two endings apart by reading the flag again. A flag set after the last row also
    // throws, and the finished picture is dropped.
    if (cancel && cancel->load())
        throw Cancelled();
    if (notes)
        *notes = reader.Notes();
    return image;
}

// Reads both streams in step, one batch of each in memory at a time, and stops at the first row
// that differs. A stream that fails to decode or ends early gives false, even against itself.
bool SameDecode(const QByteArray& first, const QByteArray& second)
{
    try {
        RowReader one(first);
        RowReader two(second);
        if (one.Width() != two.Width() || one.Height() != two.Height() || one.Grey() != two.Grey())
            return false;
        const size_t rowBytes = size_t(one.Width()) * (one.Grey() ? 1 : 4);
        for (;;) {
            const int got = one.Next();
            if (two.Next() != got)
                return false;
            if (got == 0)
                return !one.EndedEarly() && !two.EndedEarly();
            for (int i = 0; i < got; ++i)
                if (std::memcmp(one.Row(i), two.Row(i), rowBytes) != 0)
                    return false;
        }
    } catch (const std::exception&) {
        return false;
    }
}

namespace {
// Counts the bands decoded to the end on all threads. Nothing else depends on its order, so
// relaxed access is enough.
std::atomic<int> BandsDone{0};

// The band's rows: context rows above the kept ones all go to one scratch row.
ScanResult ReadBandScanlines(jpeg_decompress_struct& info, ErrorManager& errors, const BandTarget& target,
                             uchar* scratch, bool cmyk, const std::atomic<bool>* cancel,
                             const std::atomic<bool>* stop)
{
    if (setjmp(errors.jump))
        return ScanResult::Failed;
    // Rows are counted in the band's own stream here. With skip 8, rows 32 and firstRow 100,
    // reading ends at row 40; row 8 goes to page row 100 and row 39 to page row 131. Context rows
    // below are not read.
    const JDIMENSION end = JDIMENSION(target.skip + target.rows);
    // Rows passed over this way are not written out at all. The limit at skip keeps a larger
    // fastSkip from swallowing rows the band has to deliver.
    if (target.fastSkip > 0)
        jpeg_skip_scanlines(&info, JDIMENSION(std::min(target.fastSkip, target.skip)));
    while (info.output_scanline < end) {
        if ((cancel && cancel->load(std::memory_order_relaxed)) || (stop && stop->load(std::memory_order_relaxed)))
            return ScanResult::Cancelled;
        JSAMPROW rows[16];
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, end - first);
        for (JDIMENSION i = 0; i < count; ++i) {
            const int row = int(first + i);
            // A batch may straddle the border: with skip 8, its first eight pointers share the
            // scratch row and the next eight point into the page.
            rows[i] = row < target.skip ? scratch : target.bits + qsizetype(target.firstRow + row - target.skip) * target.bytesPerLine;
        }
        const JDIMENSION got = jpeg_read_scanlines(&info, rows, count);
        if (cmyk)
            for (JDIMENSION i = 0; i < got; ++i)
                if (int(first + i) >= target.skip)
                    CmykRowToRgb32(rows[i], info.output_width);
        // Passes the page row just below the last one written: with firstRow 100 and skip 8, a
        // first batch of 16 rows reports 108. It comes after the colour conversion, so the rows
        // above that are in their final form.
        if (target.progress && int(first + got) > target.skip)
            target.progress(target.firstRow + int(first + got) - target.skip);
    }
    // libjpeg fails a finish while output rows remain, so finish is for a band whose stream ends
    // with its last kept row.
    if (target.finish)
        jpeg_finish_decompress(&info);
    return ScanResult::Done;
}

} // namespace

// Decodes one band's stream into its rows of a bitmap the caller owns, and reports by BandResult
// where libjpeg fails instead of throwing its error. A band that is Failed or Stopped may already
// have written some of its rows. notes is set on Done alone.
BandResult DecodeBand(const uchar* data, qsizetype size, const BandTarget& target, DecodeNotes* notes,
                      const std::atomic<bool>* cancel, const std::atomic<bool>* stop)
{
    Decompressor d;
    jpeg_decompress_struct& info = d.info();
    if (!ReadHeaderFrom(info, d.errors(), data, size))
        return BandResult::Failed;
    info.out_color_space = OutputSpaceFor(info.jpeg_color_space);
    const bool grey = info.out_color_space == JCS_GRAYSCALE;
    const bool cmyk = info.out_color_space == JCS_CMYK;
    if (grey != target.grey || (target.scale != 1 && target.scale != 2 && target.scale != 4 && target.scale != 8))
        return BandResult::Failed;
    info.scale_num = 1;
    info.scale_denom = unsigned(target.scale);
    if (!StartDecompress(info, d.errors()))
        return BandResult::Failed;
    // skip, rows and width count scaled output pixels, as libjpeg's output size does after the
    // start. These checks keep the writes inside the target: the widths must match, the stream
    // must hold all the rows asked for, and the rows must fit the target's height.
    if (info.output_width != JDIMENSION(target.width) || info.output_height < JDIMENSION(target.skip + target.rows)
        || target.firstRow + target.rows > target.height)
        return BandResult::Failed;
    std::vector<uchar> scratch(size_t(info.output_width) * (grey ? 1 : 4));
    switch (ReadBandScanlines(info, d.errors(), target, scratch.data(), cmyk, cancel, stop)) {
    case ScanResult::Done:
        break;
    case ScanResult::Failed:
        return BandResult::Failed;
    case ScanResult::Cancelled:
        return BandResult::Stopped;
    }
    // Any warning but an early end fails the band. The notes of a band that is Done can therefore
    // say that it ended early, but hold no damage.
    if (d.errors().otherWarning)
        return BandResult::Failed;
    if (notes)
        *notes = NotesOf(d.errors());
    BandsDone.fetch_add(1, std::memory_order_relaxed);
    return BandResult::Done;
}

int BandsDecoded()
{
    return BandsDone.load(std::memory_order_relaxed);
}

namespace {

// The destination WriteIntoByteArray sets up, in libjpeg's permanent pool.
struct ByteArrayDestination {
    // First member, so that libjpeg's dest pointer can be cast back to the whole struct.
    jpeg_destination_mgr pub;
    QByteArray* out;
};

bool Grow(j_compress_ptr info, qsizetype size)
{
    auto* destination = reinterpret_cast<ByteArrayDestination*>(info->dest);
    // An exception must not pass through libjpeg's C functions, which call this indirectly. It
    // becomes false here, and the caller raises a libjpeg error instead.
    try {
        destination->out->resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void StartDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<ByteArrayDestination*>(info->dest);
    if (!Grow(info, qsizetype(1) << 16))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    destination->pub.next_output_byte = reinterpret_cast<JOCTET*>(destination->out->data());
    destination->pub.free_in_buffer = size_t(destination->out->size());
}

// libjpeg calls this when the whole buffer is full, so all of its size counts as used. Doubling
// turns 65536 bytes into 131072, with writing going on at offset 65536. The pointer is fetched
// anew because resize may have moved the bytes.
boolean EmptyDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<ByteArrayDestination*>(info->dest);
    const qsizetype used = destination->out->size();
    if (used > std::numeric_limits<qsizetype>::max() / 2 || !Grow(info, 2 * used))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
    destination->pub.next_output_byte = reinterpret_cast<JOCTET*>(destination->out->data() + used);
    destination->pub.free_in_buffer = size_t(destination->out->size() - used);
    return TRUE;
}

// Cuts off the part not written: 131072 bytes with 31072 still free leave 100000.
void EndDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<ByteArrayDestination*>(info->dest);
    destination->out->resize(destination->out->size() - qsizetype(destination->pub.free_in_buffer));
}

} // namespace

// Call it after jpeg_create_compress, whose allocator it uses, and before jpeg_start_compress,
// which calls StartDestination. The allocation can fail through error_exit, so the caller's jump
// must be armed. out is overwritten from its start and must stay alive and untouched until the
// compression is finished, as libjpeg holds a raw pointer into it.
void WriteIntoByteArray(jpeg_compress_struct& info, QByteArray& out)
{
    auto* destination = static_cast<ByteArrayDestination*>(
        (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(ByteArrayDestination)));
    destination->pub.init_destination = StartDestination;
    destination->pub.empty_output_buffer = EmptyDestination;
    destination->pub.term_destination = EndDestination;
    destination->out = &out;
    info.dest = &destination->pub;
}

namespace {

class Compressor {
public:
    Compressor()
    {
        InstallErrorManager(errors_);
        info_.err = &errors_.pub;
        if (!Create(info_, errors_))
            throw Failure(errors_);
        created_ = true;
    }
    ~Compressor()
    {
        if (created_)
            jpeg_destroy_compress(&info_);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    bool Run(int width, int height, int quality, const std::function<const uchar*(int)>& row)
    {
        return Compress(info_, errors_, width, height, quality, row, out_);
    }
    const ErrorManager& errors() const { return errors_; }
    QByteArray Result() const { return out_; }

private:
    static bool Create(jpeg_compress_struct& info, ErrorManager& errors)
    {
        if (setjmp(errors.jump))
            return false;
        jpeg_create_compress(&info);
        return true;
    }

    static bool Compress(jpeg_compress_struct& info, ErrorManager& errors, int width, int height, int quality,
                         const std::function<const uchar*(int)>& rgbRow, QByteArray& out)
    {
        if (setjmp(errors.jump))
            return false;
        WriteIntoByteArray(info, out);
        info.image_width = JDIMENSION(width);
        info.image_height = JDIMENSION(height);
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // Needs the input colour space and component count set above, and resets the quality, so
        // it goes between them and jpeg_set_quality.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            // The row is used up by the write that follows, so the callback may return the same
            // buffer each time. It is called from this loop and not from inside libjpeg, so an
            // exception it throws crosses no C function.
            JSAMPROW row = const_cast<uchar*>(rgbRow(int(info.next_scanline)));
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        return true;
    }

    jpeg_compress_struct info_{};
    ErrorManager errors_;
    // Ours, not libjpeg's, so that a compression given up midway leaves nothing to free twice.
    QByteArray out_;
    bool created_ = false;
};

} // namespace

QByteArray Encode(const QImage& image, int quality)
{
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    // A null result from an image that was not null means the conversion found no memory. An image
    // that was null already goes on with size 0 x 0, which libjpeg refuses as empty, so it ends in
    // a JpegError.
    if (rgb.isNull() && !image.isNull())
        throw KandreloError(kOutOfMemoryText);
    return EncodeRows(rgb.width(), rgb.height(), quality, [&rgb](int y) { return rgb.constScanLine(y); });
}

// Row y must give width pixels of three bytes, red, green, blue. Rows are asked for once each,
// from the top down, so a picture can be encoded without being in memory whole.
QByteArray EncodeRows(int width, int height, int quality, const std::function<const uchar*(int y)>& row)
{
    Compressor c;
    if (!c.Run(width, height, quality, row))
        throw Failure(c.errors());
    return c.Result();
}

std::string Explain(const std::exception& failure)
{
    std::string text = failure.what();
    const auto* jpegError = dynamic_cast<const JpegError*>(&failure);
    // Failures that do not come from libjpeg, or carry no text of its own, keep their message
    // unchanged.
    if (!jpegError || jpegError->libjpegText().empty())
        return text;
    const JpegError& error = *jpegError;
    text += ": " + error.libjpegText();
    // What this number is depends on the code: the frame marker for JERR_SOF_UNSUPPORTED, the bits
    // per sample for JERR_BAD_PRECISION. Hence the code is tested together with it.
    const int marker = error.parameter();
    if (error.code() == JERR_SOF_UNSUPPORTED && (marker == 0xc3 || marker == 0xc7 || marker == 0xcb || marker == 0xcf))
        text += " (lossless JPEG is not supported)";
    else if (error.code() == JERR_BAD_PRECISION && marker == 12)
        text += " (12-bit JPEG is not supported)";
    return text;
}

} // namespace jpeg
