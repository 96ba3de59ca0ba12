/*
 * Decodes a whole JPEG from memory into a small reused row buffer, discarding the pixels, and
 * turns libjpeg's fatal errors into a C++ exception.
 */
#include "bench/baredecoder.h"

#include <QByteArray>

#include <csetjmp>
#include <cstdio>
#include <stdexcept>

#include <jpeglib.h>

namespace bench {

namespace {

struct Errors {
    // Must stay first: OnError casts the pointer to pub back to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

// Only plain data lives in this function, so the jump skips no destructor.
bool Run(const QByteArray& jpeg, std::vector<uchar>& rows)
{
    jpeg_decompress_struct info{};
    Errors errors;
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = OnError;
    // Armed before the first call that can fail; the zeroed info lets destroy cope with a
    // half-made decoder.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    const size_t stride = size_t(info.output_width) * 4;
    // Grows but never shrinks: a 6000-pixel width needs 24000 * 16 = 384000 bytes.
    if (rows.size() < stride * 16)
        rows.resize(stride * 16);
    JSAMPROW pointers[16];
    for (int i = 0; i < 16; ++i)
        pointers[i] = rows.data() + stride * size_t(i);
    // A call may return fewer than 16 rows, so libjpeg's own output_scanline decides the end.
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, pointers, 16);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

void BareDecoder::Decode(const QByteArray& jpeg)
{
    if (!Run(jpeg, rows_))
        throw std::runtime_error("the bare decoder rejects the stream");
}

} // namespace bench
