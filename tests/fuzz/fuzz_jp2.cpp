// JPEG 2000 input: the bytes read as a JP2 file or a bare codestream through
// the band reader, from memory (as a PDF's image would be), every row of a
// bounded page read; and the resolution box read from the same bytes.
#include "platform/core/errors.h"
#include "tests/fuzz/fuzz_common.h"
#include "tools/lib/jp2source.h"
#include "tools/lib/pagesource.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <openjpeg.h>

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    auto* in = static_cast<Bytes*>(user);
    const size_t count = std::min<size_t>(bytes, in->size - in->at);
    if (count == 0)
        return OPJ_SIZE_T(-1);
    std::memcpy(buffer, in->data + in->at, count);
    in->at += count;
    return count;
}

OPJ_OFF_T Skip(OPJ_OFF_T bytes, void* user)
{
    auto* in = static_cast<Bytes*>(user);
    const OPJ_OFF_T room = bytes < 0 ? -OPJ_OFF_T(in->at) : OPJ_OFF_T(in->size - in->at);
    const OPJ_OFF_T step = bytes < 0 ? std::max(bytes, room) : std::min(bytes, room);
    in->at = size_t(OPJ_OFF_T(in->at) + step);
    return step;
}

OPJ_BOOL Seek(OPJ_OFF_T to, void* user)
{
    auto* in = static_cast<Bytes*>(user);
    if (to < 0 || size_t(to) > in->size)
        return OPJ_FALSE;
    in->at = size_t(to);
    return OPJ_TRUE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    atlas::Jp2ResolutionBox(bytes);
    atlas::Jp2Format format = atlas::Jp2Format::Codestream;
    if (!atlas::SniffJp2(bytes, &format))
        return 0;
    // Each band's stream starts over at the first byte.
    std::vector<std::unique_ptr<Bytes>> streams;
    const auto makeStream = [&]() -> opj_stream_t* {
        streams.push_back(std::make_unique<Bytes>(Bytes{data, size}));
        opj_stream_t* stream = opj_stream_create(4096, OPJ_TRUE);
        if (!stream)
            return nullptr;
        opj_stream_set_user_data(stream, streams.back().get(), nullptr);
        opj_stream_set_user_data_length(stream, size);
        opj_stream_set_read_function(stream, Read);
        opj_stream_set_skip_function(stream, Skip);
        opj_stream_set_seek_function(stream, Seek);
        return stream;
    };
    try {
        atlas::SourceLimits limits;
        limits.memoryBytes = qint64(256) << 20;
        const std::unique_ptr<atlas::RowSource> source = atlas::OpenJp2Rows(makeStream, format, limits);
        fuzzing::ReadSomeRows(*source, qint64(16) << 20);
    } catch (const KandreloError&) {
    }
    return 0;
}
