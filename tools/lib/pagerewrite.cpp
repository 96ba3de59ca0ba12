#include "tools/lib/pagerewrite.h"

#include "platform/core/errors.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "tools/lib/pageencode.h"

#include <QHashFunctions>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace atlas {

namespace {

// One error manager for both structs: the coefficients the writer reads
// belong to the reader, so an error of either jumps to the same place.
struct ErrorJump {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int code = 0;
};

void OnError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorJump*>(info->err);
    errors->code = info->err->msg_code;
    std::longjmp(errors->jump, 1);
}

void OnMessage(j_common_ptr, int) {}

// The markers that travel with the coefficients. The JFIF segment (APP0) and
// Adobe (APP14) are written anew by libjpeg from what it read, so they are not
// copied twice; every other APP0 segment (a JFXX extension) is copied.
bool Travels(int marker)
{
    return marker == JPEG_COM || (marker >= JPEG_APP0 && marker <= JPEG_APP0 + 15 && marker != JPEG_APP0 + 14);
}

bool IsJfif(const jpeg_saved_marker_ptr marker)
{
    return marker->marker == JPEG_APP0 && marker->data_length >= 5 && std::memcmp(marker->data, "JFIF\0", 5) == 0;
}

class Transcoder {
public:
    Transcoder()
    {
        jpeg_std_error(&errors_.pub);
        errors_.pub.error_exit = OnError;
        errors_.pub.emit_message = OnMessage;
        source_.err = &errors_.pub;
        target_.err = &errors_.pub;
    }
    ~Transcoder()
    {
        if (targetMade_)
            jpeg_destroy_compress(&target_);
        if (sourceMade_)
            jpeg_destroy_decompress(&source_);
    }
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;

    enum class Outcome { Written, NotBaseline, Failed };

    Outcome Run(const QByteArray& original)
    {
        if (setjmp(errors_.jump))
            return Outcome::Failed;
        jpeg_create_decompress(&source_);
        sourceMade_ = true;
        jpeg_create_compress(&target_);
        targetMade_ = true;
        jpeg_mem_src(&source_, reinterpret_cast<const unsigned char*>(original.constData()),
                     static_cast<unsigned long>(original.size()));
        jpeg_save_markers(&source_, JPEG_COM, 0xFFFF);
        for (int m = 0; m < 16; ++m)
            if (Travels(JPEG_APP0 + m))
                jpeg_save_markers(&source_, JPEG_APP0 + m, 0xFFFF);
        jpeg_read_header(&source_, TRUE);
        if (source_.progressive_mode || source_.arith_code)
            return Outcome::NotBaseline;
        jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&source_);
        jpeg_copy_critical_parameters(&source_, &target_);
        target_.optimize_coding = TRUE;
        target_.restart_in_rows = 1;
        jpeg::WriteIntoByteArray(target_, out_);
        jpeg_write_coefficients(&target_, coefficients);
        for (jpeg_saved_marker_ptr marker = source_.marker_list; marker; marker = marker->next)
            if (Travels(marker->marker) && !IsJfif(marker))
                jpeg_write_marker(&target_, marker->marker, marker->data, marker->data_length);
        jpeg_finish_compress(&target_);
        jpeg_finish_decompress(&source_);
        return Outcome::Written;
    }

    int code() const { return errors_.code; }
    // The rewritten stream, handed over without a copy.
    QByteArray TakeResult() { return std::move(out_); }

private:
    ErrorJump errors_;
    jpeg_decompress_struct source_{};
    jpeg_compress_struct target_{};
    bool sourceMade_ = false;
    bool targetMade_ = false;
    QByteArray out_;
};

} // namespace

namespace {

// Rewrites original and checks the result with same; the coefficients are let
// go before the check runs.
template <typename Check>
RewrittenPage Rewrite(const QByteArray& original, const Check& same)
{
    RewrittenPage page;
    page.jpeg = original;
    QByteArray rewritten;
    {
        Transcoder transcoder;
        switch (transcoder.Run(original)) {
        case Transcoder::Outcome::NotBaseline:
            return page;
        case Transcoder::Outcome::Failed:
            page.note = QStringLiteral("kept as it is: it cannot be rewritten (%1)")
                            .arg(QString::fromUtf8(JpegError(transcoder.code()).what()));
            return page;
        case Transcoder::Outcome::Written:
            break;
        }
        rewritten = transcoder.TakeResult();
    }
    if (!same(rewritten)) {
        page.note = QStringLiteral("kept as it is: rewritten it does not decode to the same pixels");
        return page;
    }
    page.jpeg = rewritten;
    page.rewritten = true;
    return page;
}

} // namespace

RewrittenPage RewriteForBands(const QByteArray& original, const QImage& picture)
{
    return Rewrite(original, [&](const QByteArray& rewritten) { return jpeg::DecodesTo(rewritten, picture); });
}

namespace {

// One seed for every hash of a run, so that rows hashed on any thread compare.
constexpr size_t kRowSeed = 0x9e3779b97f4a7c15ULL;

size_t HashRow(const uchar* row, size_t bytes)
{
    return qHashBits(row, bytes, kRowSeed);
}

// The rows of a band stream, from the band's first row on, as hashes into
// hashes; false when the band fails or ends early.
bool HashBand(const QByteArray& stream, const jpeg::BandRows& rows, size_t rowBytes, size_t* hashes)
{
    jpeg::RowReader reader(stream);
    int y = -rows.skip; // the band's rows start at 0
    for (int got = reader.Next(); got > 0; got = reader.Next())
        for (int i = 0; i < got; ++i, ++y)
            if (y >= 0 && y < rows.rows)
                hashes[y] = HashRow(reader.Row(i), rowBytes);
    return y >= rows.rows && !reader.EndedEarly();
}

} // namespace

std::optional<RowHashes> HashRows(const QByteArray& stream, std::stop_token stop)
{
    try {
        jpeg::RowReader reader(stream);
        RowHashes hashes{reader.Width(), reader.Height(), reader.Grey(), {}};
        hashes.rows.reserve(size_t(hashes.height));
        const size_t rowBytes = size_t(hashes.width) * (hashes.grey ? 1 : 4);
        for (int got = reader.Next(); got > 0; got = reader.Next()) {
            if (stop.stop_requested())
                return std::nullopt;
            for (int i = 0; i < got; ++i)
                hashes.rows.push_back(HashRow(reader.Row(i), rowBytes));
        }
        if (reader.EndedEarly() || hashes.rows.size() != size_t(hashes.height))
            return std::nullopt;
        return hashes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<RowHashes> HashRowsInBands(const QByteArray& stream, int threads)
{
    const auto* data = reinterpret_cast<const uchar*>(stream.constData());
    const std::optional<jpeg::BandLayout> layout = jpeg::FindBands(data, stream.size());
    const int bands = layout && threads > 1 ? (layout->Intervals() + kCheckBandIntervals - 1) / kCheckBandIntervals : 0;
    if (bands < 2)
        return HashRows(stream);
    RowHashes hashes{layout->width, layout->height, layout->components == 1, {}};
    hashes.rows.resize(size_t(hashes.height));
    const size_t rowBytes = size_t(hashes.width) * (hashes.grey ? 1 : 4);
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (int band = next++; band < bands && !failed; band = next++) {
            const int first = band * kCheckBandIntervals;
            const jpeg::BandRows rows =
                jpeg::RowsOfIntervals(*layout, first, std::min(layout->Intervals(), first + kCheckBandIntervals));
            try {
                if (!HashBand(jpeg::BandStream(data, *layout, rows), rows, rowBytes, hashes.rows.data() + rows.firstRow))
                    failed = true;
            } catch (const std::exception&) {
                failed = true;
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (int i = 1; i < std::min(threads, bands); ++i)
            helpers.emplace_back(work);
        work();
    }
    if (failed)
        return std::nullopt;
    return hashes;
}

RewrittenPage RewriteForBands(const QByteArray& original, int threads, const std::function<void()>& first)
{
    std::exception_ptr failure;
    std::optional<RowHashes> originalRows;
    RewrittenPage page;
    {
        // The original's hashes are made beside the rewrite, on a thread of
        // its own: the rewrite takes one core for most of its time, and the
        // decode of the original only reads it. Whatever way the rewrite
        // ends, the thread is stopped and joined when it leaves.
        std::jthread beside([&](std::stop_token stop) {
            try {
                if (first)
                    first();
            } catch (...) {
                failure = std::current_exception();
                return;
            }
            originalRows = HashRows(original, stop);
        });
        page = Rewrite(original, [&](const QByteArray& rewritten) {
            // The rewrite is decoded in its bands, as the viewer decodes it.
            const std::optional<RowHashes> rewrittenRows = HashRowsInBands(rewritten, threads);
            if (!rewrittenRows)
                beside.request_stop();
            beside.join();
            return originalRows && rewrittenRows && *originalRows == *rewrittenRows;
        });
    }
    if (failure)
        std::rethrow_exception(failure);
    return page;
}

bool DecodesInBands(const uchar* data, qsizetype size)
{
    const std::optional<jpeg::BandLayout> layout = jpeg::FindBands(data, size);
    return layout && layout->Intervals() > 1;
}

} // namespace atlas
