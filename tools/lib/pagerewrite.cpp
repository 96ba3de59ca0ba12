#include "tools/lib/pagerewrite.h"

#include "platform/core/errors.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "tools/lib/pageencode.h"

#include <QImage>

#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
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

// The rows of a stream decoded on a thread of its own, a few batches ahead of
// the one who takes them; the batches taken are handed back for reuse.
class RowsAhead {
public:
    struct Batch {
        std::vector<uchar> rows;
        int count = 0; // 0: the stream's end
    };

    // reader is decoded from here on, on the thread alone.
    explicit RowsAhead(jpeg::RowReader& reader)
        : reader_(reader), rowBytes_(size_t(reader.Width()) * (reader.Grey() ? 1 : 4)),
          thread_([this] { Decode(); })
    {
    }
    ~RowsAhead()
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    RowsAhead(const RowsAhead&) = delete;
    RowsAhead& operator=(const RowsAhead&) = delete;

    size_t RowBytes() const { return rowBytes_; }

    // The next batch, or nothing when the decode failed.
    std::optional<Batch> Take()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty() || failed_; });
        if (ready_.empty())
            return std::nullopt;
        Batch batch = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        return batch;
    }
    void GiveBack(Batch batch)
    {
        const std::lock_guard lock(mutex_);
        spare_.push_back(std::move(batch));
    }

private:
    // Batches of this many rows at most, at most kAhead of them waiting.
    static constexpr int kRows = 64;
    static constexpr size_t kAhead = 3;

    void Decode()
    {
        try {
            for (;;) {
                Batch batch;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return ready_.size() < kAhead || stopped_; });
                    if (stopped_)
                        return;
                    if (!spare_.empty()) {
                        batch = std::move(spare_.back());
                        spare_.pop_back();
                    }
                }
                batch.rows.resize(rowBytes_ * kRows);
                batch.count = 0;
                for (int got = 0; batch.count < kRows && (got = reader_.Next()) > 0; batch.count += got)
                    for (int i = 0; i < got; ++i)
                        std::memcpy(batch.rows.data() + size_t(batch.count + i) * rowBytes_, reader_.Row(i), rowBytes_);
                const bool end = batch.count == 0;
                {
                    const std::lock_guard lock(mutex_);
                    ready_.push_back(std::move(batch));
                }
                changed_.notify_all();
                if (end)
                    return;
            }
        } catch (...) {
            {
                const std::lock_guard lock(mutex_);
                failed_ = true;
            }
            changed_.notify_all();
        }
    }

    jpeg::RowReader& reader_;
    const size_t rowBytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> ready_;
    std::vector<Batch> spare_;
    bool failed_ = false;
    bool stopped_ = false;
    std::jthread thread_; // last: it starts once everything above is there, and is joined first
};

} // namespace

bool SameDecodeOnTwoThreads(const QByteArray& first, const QByteArray& second)
{
    try {
        jpeg::RowReader one(first);
        jpeg::RowReader two(second);
        if (one.Width() != two.Width() || one.Height() != two.Height() || one.Grey() != two.Grey())
            return false;
        RowsAhead ahead(one);
        std::optional<RowsAhead::Batch> batch = ahead.Take();
        int used = 0; // rows of batch compared
        // The first stream's next row; null at its end or when it failed.
        const auto nextRow = [&]() -> const uchar* {
            if (batch && batch->count > 0 && used == batch->count) {
                ahead.GiveBack(std::move(*batch));
                batch = ahead.Take();
                used = 0;
            }
            if (!batch || batch->count == 0)
                return nullptr;
            return batch->rows.data() + size_t(used++) * ahead.RowBytes();
        };
        for (int got = two.Next(); got > 0; got = two.Next()) {
            for (int i = 0; i < got; ++i) {
                const uchar* row = nextRow();
                if (!row || std::memcmp(row, two.Row(i), ahead.RowBytes()) != 0)
                    return false;
            }
        }
        // The first stream must end, and end well, where the second did.
        if (nextRow() || !batch)
            return false;
        return !one.EndedEarly() && !two.EndedEarly();
    } catch (const std::exception&) {
        return false;
    }
}

RewrittenPage RewriteForBands(const QByteArray& original)
{
    return Rewrite(original, [&](const QByteArray& rewritten) { return SameDecodeOnTwoThreads(original, rewritten); });
}

bool DecodesInBands(const uchar* data, qsizetype size)
{
    const std::optional<jpeg::BandLayout> layout = jpeg::FindBands(data, size);
    return layout && layout->Intervals() > 1;
}

} // namespace atlas
