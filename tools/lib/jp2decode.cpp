#include "tools/lib/jp2decode.h"

#include "platform/core/errors.h"
#include "tools/lib/jp2source.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>

namespace atlas {

namespace {

// The bytes as OpenJPEG reads them: a stream over memory that can seek.
struct Reader {
    const unsigned char* data = nullptr;
    OPJ_OFF_T size = 0;
    OPJ_OFF_T at = 0;
};

OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* reader = static_cast<Reader*>(user);
    const OPJ_OFF_T left = reader->size - reader->at;
    if (left <= 0)
        return OPJ_SIZE_T(-1); // OpenJPEG's end of stream
    const OPJ_SIZE_T n = std::min<OPJ_SIZE_T>(count, OPJ_SIZE_T(left));
    std::memcpy(buffer, reader->data + reader->at, n);
    reader->at += OPJ_OFF_T(n);
    return n;
}

OPJ_OFF_T Skip(OPJ_OFF_T count, void* user)
{
    auto* reader = static_cast<Reader*>(user);
    const OPJ_OFF_T to = std::clamp<OPJ_OFF_T>(reader->at + count, 0, reader->size);
    const OPJ_OFF_T skipped = to - reader->at;
    reader->at = to;
    return skipped;
}

OPJ_BOOL Seek(OPJ_OFF_T to, void* user)
{
    auto* reader = static_cast<Reader*>(user);
    if (to < 0 || to > reader->size)
        return OPJ_FALSE;
    reader->at = to;
    return OPJ_TRUE;
}

void FreeReader(void* user)
{
    delete static_cast<Reader*>(user);
}

// A fresh OpenJPEG stream over bytes, which outlive it.
opj_stream_t* StreamOver(const QByteArray& bytes)
{
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (!stream)
        return nullptr;
    auto* reader = new Reader{reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), 0};
    opj_stream_set_user_data(stream, reader, FreeReader);
    opj_stream_set_user_data_length(stream, OPJ_UINT64(reader->size));
    opj_stream_set_read_function(stream, Read);
    opj_stream_set_skip_function(stream, Skip);
    opj_stream_set_seek_function(stream, Seek);
    return stream;
}

} // namespace

std::unique_ptr<RowSource> OpenJp2Bytes(QByteArray bytes, const SourceLimits& limits)
{
    Jp2Format format = Jp2Format::Jp2;
    if (!SniffJp2(bytes, &format))
        throw KandreloError(QStringLiteral("not a JPEG 2000 file or codestream"));
    // The bytes are held by the stream maker, which the rows keep for their bands.
    return OpenJp2Rows([bytes = std::move(bytes)] { return StreamOver(bytes); }, format, limits);
}

} // namespace atlas
