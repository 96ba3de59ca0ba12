#include "tools/lib/jp2decode.h"

#include "platform/core/errors.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace atlas {

namespace {

// A band of the decoder's samples (4 bytes each) holds about this much.
constexpr qint64 kBandSampleBytes = qint64(16) << 20;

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

void KeepError(const char* message, void* user)
{
    auto* last = static_cast<std::string*>(user);
    if (last->empty())
        *last = message;
    while (!last->empty() && (last->back() == '\n' || last->back() == ' '))
        last->pop_back();
}

void Ignore(const char*, void*) {}

struct CodecFree {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamFree {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageFree {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// One codec reading the bytes from their start, its header read.
class Session {
public:
    Session(const QByteArray& bytes, OPJ_CODEC_FORMAT format)
    {
        reader_.data = reinterpret_cast<const unsigned char*>(bytes.constData());
        reader_.size = bytes.size();
        stream_.reset(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
        codec_.reset(opj_create_decompress(format));
        if (!stream_ || !codec_)
            throw KandreloError(QStringLiteral("out of memory for the JPEG 2000 decoder"));
        opj_stream_set_user_data(stream_.get(), &reader_, nullptr);
        opj_stream_set_user_data_length(stream_.get(), OPJ_UINT64(reader_.size));
        opj_stream_set_read_function(stream_.get(), Read);
        opj_stream_set_skip_function(stream_.get(), Skip);
        opj_stream_set_seek_function(stream_.get(), Seek);
        opj_set_error_handler(codec_.get(), KeepError, &error_);
        opj_set_warning_handler(codec_.get(), Ignore, nullptr);
        opj_set_info_handler(codec_.get(), Ignore, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        opj_image_t* image = nullptr;
        const bool read = opj_setup_decoder(codec_.get(), &parameters) && opj_read_header(stream_.get(), codec_.get(), &image);
        image_.reset(image);
        if (!read || !image_)
            Fail("the JPEG 2000 header cannot be read");
    }

    Session(const Session&) = delete; // the stream reads through a pointer to reader_
    Session& operator=(const Session&) = delete;

    opj_image_t& image() { return *image_; }

    // Tiles across and down, and a tile's height on the reference grid.
    void Tiles(int& across, int& down, int& tileHeight)
    {
        opj_codestream_info_v2_t* info = opj_get_cstr_info(codec_.get());
        if (!info)
            Fail("the JPEG 2000 header cannot be read");
        across = int(info->tw);
        down = int(info->th);
        tileHeight = int(std::min<OPJ_UINT32>(info->tdy, INT32_MAX));
        opj_destroy_cstr_info(&info);
    }

    // Decodes the rows from y0 to y1 (reference grid) across the whole width.
    void Decode(OPJ_INT32 y0, OPJ_INT32 y1)
    {
        if (!opj_set_decode_area(codec_.get(), image_.get(), OPJ_INT32(image_->x0), y0, OPJ_INT32(image_->x1), y1) ||
            !opj_decode(codec_.get(), stream_.get(), image_.get()))
            Fail("the JPEG 2000 data cannot be decoded");
    }

private:
    [[noreturn]] void Fail(const char* what)
    {
        throw KandreloError(error_.empty() ? QString::fromLatin1(what)
                                           : QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromStdString(error_)));
    }

    // Declared in the order they are made: the image goes first, the stream last.
    Reader reader_;
    std::string error_;
    std::unique_ptr<opj_stream_t, StreamFree> stream_;
    std::unique_ptr<opj_codec_t, CodecFree> codec_;
    std::unique_ptr<opj_image_t, ImageFree> image_;
};

OPJ_CODEC_FORMAT FormatOf(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12)))
        return OPJ_CODEC_JP2;
    if (bytes.startsWith("\xFF\x4F\xFF\x51"))
        return OPJ_CODEC_J2K;
    throw KandreloError(QStringLiteral("not a JPEG 2000 file or codestream"));
}

class Jp2Rows final : public RowSource {
public:
    Jp2Rows(QByteArray bytes, const SourceLimits& limits)
        : bytes_(std::move(bytes)), format_(FormatOf(bytes_)), limits_(limits), deadline_(limits)
    {
        session_ = std::make_unique<Session>(bytes_, format_);
        const opj_image_t& image = session_->image();
        const qint64 width = qint64(image.x1) - image.x0;
        const qint64 height = qint64(image.y1) - image.y0;
        if (!(width >= 1 && height >= 1 && width <= kMaxPageSide && height <= kMaxPageSide))
            throw KandreloError(QStringLiteral("the JPEG 2000 picture is %1 × %2 pixels; a page is at most %3 on a side")
                                    .arg(width).arg(height).arg(kMaxPageSide));
        if (image.numcomps < 1 || image.numcomps > 5)
            throw KandreloError(QStringLiteral("the JPEG 2000 picture has %1 components").arg(image.numcomps));
        int colours = 0;
        for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
            const opj_image_comp_t& comp = image.comps[c];
            if (comp.dx < 1 || comp.dy < 1 || comp.dx > 4 || comp.dy > 4 || comp.prec < 1 || comp.prec > 16)
                throw KandreloError(QStringLiteral("the JPEG 2000 component %1 is of a kind not taken (%2-bit, subsampled %3 × %4)")
                                        .arg(c + 1).arg(comp.prec).arg(comp.dx).arg(comp.dy));
            if (comp.alpha)
                alpha_ = int(c);
            else
                channel_[colours < 4 ? colours++ : 3] = int(c);
        }
        if (colours == 2) // grey with a second sample that is not marked as alpha
            colours = 1;
        if (colours != 1 && colours != 3 && colours != 4)
            throw KandreloError(QStringLiteral("the JPEG 2000 picture has %1 colour components").arg(colours));
        colours_ = colours;
        ycc_ = colours == 3 && (image.color_space == OPJ_CLRSPC_SYCC || image.color_space == OPJ_CLRSPC_EYCC);
        facts_.width = int(width);
        facts_.height = int(height);
        facts_.grey = colours == 1;
        if (image.icc_profile_buf && image.icc_profile_len > 0 && image.icc_profile_len < (1u << 24) && colours != 4)
            facts_.icc = QByteArray(reinterpret_cast<const char*>(image.icc_profile_buf), qsizetype(image.icc_profile_len));

        int across = 1, down = 1, tileHeight = facts_.height;
        session_->Tiles(across, down, tileHeight);
        singleTile_ = across == 1 && down == 1;
        const qint64 rowBytes = 4 * width * image.numcomps;
        qint64 rows = std::max<qint64>(64, kBandSampleBytes / rowBytes);
        if (!singleTile_) // whole rows of tiles, so that each tile is decoded once
            rows = std::max<qint64>(1, rows / tileHeight) * tileHeight;
        bandRows_ = int(std::min<qint64>(rows, height));
        // Each band of a tiled picture decodes whole tiles: at least a tile's rows.
        const qint64 decoded = rowBytes * std::max<qint64>(bandRows_, singleTile_ ? 0 : tileHeight);
        if (decoded > limits_.memoryBytes)
            RefuseMemory(decoded, limits_);
    }

    int BandRows() const override { return bandRows_; }

    void ReadRows(unsigned char* out, qsizetype stride, int count) override
    {
        while (count > 0) {
            if (next_ < bandFirst_ || next_ >= bandFirst_ + bandHave_)
                DecodeBand();
            Convert(next_ - bandFirst_, out);
            out += stride;
            ++next_;
            --count;
        }
    }

private:
    void DecodeBand()
    {
        deadline_.Check();
        if (!singleTile_ || !session_) // a codec decodes one area of a tiled picture
            session_ = std::make_unique<Session>(bytes_, format_);
        const opj_image_t& image = session_->image();
        const int rows = std::min(bandRows_, facts_.height - next_);
        const OPJ_INT32 y0 = OPJ_INT32(image.y0) + next_;
        session_->Decode(y0, y0 + rows);
        for (OPJ_UINT32 c = 0; c < image.numcomps; ++c)
            if (!image.comps[c].data || image.comps[c].w < 1 || image.comps[c].h < 1)
                throw KandreloError(QStringLiteral("the JPEG 2000 data cannot be decoded"));
        bandFirst_ = next_;
        bandHave_ = rows;
        deadline_.Check();
    }

    // Sample of component c at pixel x of the band's row, scaled to 8 bits.
    unsigned Sample(int c, int x, int row) const
    {
        const opj_image_comp_t& comp = session_->image().comps[c];
        const opj_image_t& image = session_->image();
        const qint64 gridX = qint64(image.x0) + x;
        const qint64 gridY = qint64(image.y0) + bandFirst_ + row;
        const qint64 cx = std::clamp<qint64>(gridX / comp.dx - comp.x0, 0, comp.w - 1);
        const qint64 cy = std::clamp<qint64>(gridY / comp.dy - comp.y0, 0, comp.h - 1);
        qint64 v = comp.data[cy * comp.w + cx];
        const qint64 top = (qint64(1) << comp.prec) - 1;
        if (comp.sgnd)
            v += qint64(1) << (comp.prec - 1);
        v = std::clamp<qint64>(v, 0, top);
        return unsigned((v * 255 + top / 2) / top);
    }

    void Convert(int row, unsigned char* out) const
    {
        for (int x = 0; x < facts_.width; ++x) {
            unsigned rgb[3];
            if (colours_ == 1) {
                rgb[0] = Sample(channel_[0], x, row);
            } else if (colours_ == 4) {
                const unsigned k = Sample(channel_[3], x, row);
                for (int i = 0; i < 3; ++i)
                    rgb[i] = CmykToRgb(Sample(channel_[i], x, row), k);
            } else {
                for (int i = 0; i < 3; ++i)
                    rgb[i] = Sample(channel_[i], x, row);
                if (ycc_) {
                    const double y = rgb[0], cb = double(rgb[1]) - 128, cr = double(rgb[2]) - 128;
                    rgb[0] = unsigned(std::clamp(y + 1.402 * cr + 0.5, 0.0, 255.0));
                    rgb[1] = unsigned(std::clamp(y - 0.344136 * cb - 0.714136 * cr + 0.5, 0.0, 255.0));
                    rgb[2] = unsigned(std::clamp(y + 1.772 * cb + 0.5, 0.0, 255.0));
                }
            }
            const int n = colours_ == 1 ? 1 : 3;
            const unsigned a = alpha_ >= 0 ? Sample(alpha_, x, row) : 255u;
            for (int i = 0; i < n; ++i)
                out[n * x + i] = a == 255u ? uchar(rgb[i]) : OverWhite(rgb[i], a);
        }
    }

    QByteArray bytes_;
    OPJ_CODEC_FORMAT format_;
    SourceLimits limits_;
    PageDeadline deadline_;
    std::unique_ptr<Session> session_;
    bool singleTile_ = true;
    bool ycc_ = false;
    int colours_ = 1;
    int channel_[4] = {0, 0, 0, 0};
    int alpha_ = -1;
    int bandRows_ = 1;
    int bandFirst_ = 0;
    int bandHave_ = 0;
    int next_ = 0;
};

} // namespace

std::unique_ptr<RowSource> OpenJp2Bytes(QByteArray bytes, const SourceLimits& limits)
{
    return std::make_unique<Jp2Rows>(std::move(bytes), limits);
}

} // namespace atlas
