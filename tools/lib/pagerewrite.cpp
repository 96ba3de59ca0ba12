#include "tools/lib/pagerewrite.h"

#include "platform/core/errors.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"

#include <QImage>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
        std::free(buffer_);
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
        jpeg_mem_dest(&target_, &buffer_, &size_);
        jpeg_write_coefficients(&target_, coefficients);
        for (jpeg_saved_marker_ptr marker = source_.marker_list; marker; marker = marker->next)
            if (Travels(marker->marker) && !IsJfif(marker))
                jpeg_write_marker(&target_, marker->marker, marker->data, marker->data_length);
        jpeg_finish_compress(&target_);
        jpeg_finish_decompress(&source_);
        return Outcome::Written;
    }

    int code() const { return errors_.code; }
    QByteArray Result() const { return QByteArray(reinterpret_cast<const char*>(buffer_), qsizetype(size_)); }

private:
    ErrorJump errors_;
    jpeg_decompress_struct source_{};
    jpeg_compress_struct target_{};
    bool sourceMade_ = false;
    bool targetMade_ = false;
    unsigned char* buffer_ = nullptr;
    unsigned long size_ = 0;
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
        rewritten = transcoder.Result();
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

RewrittenPage RewriteForBands(const QByteArray& original)
{
    return Rewrite(original, [&](const QByteArray& rewritten) { return jpeg::SameDecode(original, rewritten); });
}

bool DecodesInBands(const uchar* data, qsizetype size)
{
    const std::optional<jpeg::BandLayout> layout = jpeg::FindBands(data, size);
    return layout && layout->Intervals() > 1;
}

} // namespace atlas
