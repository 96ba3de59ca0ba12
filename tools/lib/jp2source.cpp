#include "tools/lib/jp2source.h"

#include "platform/core/errors.h"
#include "tools/lib/pagesource.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <openjpeg.h>

namespace atlas {

namespace {

// A window of decoded samples (4 bytes each) holds about this many bytes, or
// half the memory limit where that is less: a row of tiles is decoded a few
// tiles at a time into a band of 8-bit rows; one tile that takes more, a
// window of rows at a time.
constexpr qint64 kWindowBytes = qint64(16) << 20;

constexpr uchar kJp2Signature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

struct Jp2Errors {
    char text[200] = {};
};

void OnJp2Error(const char* message, void* data)
{
    auto* errors = static_cast<Jp2Errors*>(data);
    if (errors->text[0] == 0) { // the first says what went wrong
        std::snprintf(errors->text, sizeof errors->text, "%s", message ? message : "error");
        const size_t end = std::strlen(errors->text);
        if (end > 0 && errors->text[end - 1] == '\n')
            errors->text[end - 1] = 0;
    }
}

void OnJp2Message(const char*, void*) {}

struct CodecCloser {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamCloser {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageCloser {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

quint64 Big(const uchar* at, int width)
{
    quint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | at[i];
    return value;
}

// The boxes inside [from, end): each as its type and body, lengths checked.
template <typename Visit>
void ForEachBox(const uchar* from, const uchar* end, Visit visit)
{
    while (end - from >= 8) {
        quint64 length = Big(from, 4);
        const quint32 type = quint32(Big(from + 4, 4));
        qsizetype header = 8;
        if (length == 1) {
            if (end - from < 16)
                return;
            length = Big(from + 8, 8);
            header = 16;
        } else if (length == 0) {
            length = quint64(end - from); // to the end
        }
        if (length < quint64(header) || length > quint64(end - from))
            return;
        if (!visit(type, from + header, from + length))
            return;
        from += length;
    }
}

constexpr quint32 BoxType(const char (&name)[5])
{
    return quint32(uchar(name[0])) << 24 | quint32(uchar(name[1])) << 16 | quint32(uchar(name[2])) << 8 | uchar(name[3]);
}

// One of resc/resd: grid points per metre as N / D × 10^E, vertical first.
bool ReadResolution(const uchar* body, const uchar* end, Jp2Density& density)
{
    if (end - body < 10)
        return false;
    const double vn = double(Big(body, 2));
    const double vd = double(Big(body + 2, 2));
    const double hn = double(Big(body + 4, 2));
    const double hd = double(Big(body + 6, 2));
    const int ve = int(static_cast<signed char>(body[8]));
    const int he = int(static_cast<signed char>(body[9]));
    if (vn == 0 || vd == 0 || hn == 0 || hd == 0)
        return false;
    density.dpiY = vn / vd * std::pow(10.0, ve) * 0.0254;
    density.dpiX = hn / hd * std::pow(10.0, he) * 0.0254;
    return std::isfinite(density.dpiX) && std::isfinite(density.dpiY);
}

// The value of a sample of precision bits, signed or not, as 8 bits: from a
// table up to 16 bits.
class SampleScale {
public:
    explicit SampleScale(const opj_image_comp_t& component)
        : offset_(component.sgnd ? qint64(1) << (component.prec - 1) : 0), max_((qint64(1) << component.prec) - 1)
    {
        if (component.prec <= 16)
            for (qint64 v = 0; v <= max_; ++v)
                table_.push_back(Scaled(v));
    }
    unsigned char operator()(OPJ_INT32 value) const
    {
        const qint64 v = std::clamp<qint64>(qint64(value) + offset_, 0, max_);
        return table_.empty() ? Scaled(v) : table_[size_t(v)];
    }

private:
    unsigned char Scaled(qint64 v) const { return static_cast<unsigned char>((v * 255 + max_ / 2) / max_); }

    qint64 offset_;
    qint64 max_;
    std::vector<unsigned char> table_;
};

// Rows of the image's components decoded for a window, as 8-bit grey or RGB.
class Jp2Rows final : public RowSource {
public:
    Jp2Rows(std::function<opj_stream_t*()> stream, Jp2Format format, const SourceLimits& limits, Jp2Density density,
            qint64 streamBytes)
        : makeStream_(std::move(stream)), format_(format), limits_(limits), deadline_(limits)
    {
        facts_.dpiX = density.dpiX;
        facts_.dpiY = density.dpiY;
        Open();
        const opj_image_t& image = *image_;
        // The decode sets the image's bounds to the window decoded: the page's are kept.
        x0_ = image.x0;
        y0_ = image.y0;
        x1_ = image.x1;
        width_ = qint64(image.x1) - image.x0;
        const qint64 height = qint64(image.y1) - image.y0;
        if (width_ <= 0 || height <= 0 || width_ > kMaxPageSide || height > kMaxPageSide)
            throw KandreloError(QStringLiteral("the picture is %1 × %2 pixels; a page is at most %3 on a side")
                                    .arg(width_).arg(height).arg(kMaxPageSide));
        CheckComponents(image);
        facts_.width = int(width_);
        facts_.height = int(height);

        // Bands follow the rows of tiles, as long as one holds few enough samples.
        opj_codestream_info_v2_t* info = opj_get_cstr_info(codec_.get());
        if (info) {
            tileLeft_ = qint64(info->tx0);
            tileTop_ = qint64(info->ty0);
            tileWidth_ = qint64(info->tdx);
            tileHeight_ = qint64(info->tdy);
            singleTile_ = info->tw * info->th == 1;
            opj_destroy_cstr_info(&info);
        }
        // OpenJPEG holds a tile's coded bytes whole while it decodes any of it: one tile is the whole stream.
        if (singleTile_ && streamBytes > limits_.memoryBytes)
            RefuseMemory(streamBytes, limits_);
        Probe();
        const qint64 sampleBytes = qint64(components_) * 4;
        const qint64 window = std::min(kWindowBytes, limits_.memoryBytes / 2);
        tiled_ = !singleTile_ && tileWidth_ > 0 && tileHeight_ > 0 && tileWidth_ * tileHeight_ * sampleBytes <= window;
        if (tiled_) {
            bandRows_ = int(std::min<qint64>(height, tileHeight_));
            windowWidth_ = std::min(width_, std::max<qint64>(1, window / (tileWidth_ * tileHeight_ * sampleBytes)) * tileWidth_);
        } else {
            bandRows_ = int(std::clamp<qint64>(window / (width_ * sampleBytes), 1, height));
            windowWidth_ = width_;
        }
        const qint64 wanted = windowWidth_ * bandRows_ * sampleBytes + width_ * bandRows_ * (facts_.grey ? 1 : 3);
        if (wanted > limits_.memoryBytes)
            RefuseMemory(wanted, limits_);
        band_.resize(size_t(width_) * size_t(bandRows_) * (facts_.grey ? 1 : 3));
    }

    int BandRows() const override { return bandRows_; }

    void ReadRows(unsigned char* out, qsizetype stride, int count) override
    {
        for (int i = 0; i < count; ++i, ++next_) {
            if (next_ >= decodedFirst_ + decodedRows_)
                Decode(next_);
            const size_t bytes = size_t(width_) * (facts_.grey ? 1 : 3);
            std::memcpy(out + i * stride, band_.data() + size_t(next_ - decodedFirst_) * bytes, bytes);
        }
    }

private:
    enum class Colours { Grey, GreyAlpha, Rgb, RgbAlpha, Ycc, Cmyk };

    static Colours ColoursOf(const opj_image_t& image)
    {
        const OPJ_UINT32 n = image.numcomps;
        if (n >= 4 && image.color_space == OPJ_CLRSPC_CMYK)
            return Colours::Cmyk;
        if (n >= 3 && image.color_space == OPJ_CLRSPC_EYCC)
            throw KandreloError(QStringLiteral("the JPEG 2000 image's colours are e-sYCC, which are not supported"));
        if (n >= 3 && image.color_space == OPJ_CLRSPC_SYCC)
            return Colours::Ycc;
        if (n >= 3)
            return n >= 4 && image.comps[3].alpha ? Colours::RgbAlpha : Colours::Rgb;
        return n == 2 ? Colours::GreyAlpha : Colours::Grey;
    }

    static void CheckComponents(const opj_image_t& image)
    {
        if (image.numcomps == 0 || image.numcomps > 16)
            throw KandreloError(QStringLiteral("the JPEG 2000 image has %1 components").arg(image.numcomps));
        for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
            const opj_image_comp_t& component = image.comps[c];
            if (component.prec < 1 || component.prec > 31 || component.dx < 1 || component.dy < 1 ||
                component.dx > 255 || component.dy > 255)
                throw KandreloError(QStringLiteral("the JPEG 2000 image's component %1 is of %2 bits, sampled %3 × %4")
                                        .arg(c + 1).arg(component.prec).arg(component.dx).arg(component.dy));
        }
    }

    // What the decode gives (a palette made colours, the channels the file
    // names, its ICC profile) is known once something is decoded: the
    // page's first pixel is, before the page's bands.
    void Probe()
    {
        if (!opj_set_decode_area(codec_.get(), image_.get(), OPJ_INT32(x0_), OPJ_INT32(y0_), OPJ_INT32(x0_ + 1),
                                 OPJ_INT32(y0_ + 1)) ||
            !opj_decode(codec_.get(), stream_.get(), image_.get()))
            Fail("the image does not decode");
        const opj_image_t& image = *image_;
        CheckComponents(image);
        components_ = image.numcomps;
        colours_ = ColoursOf(image);
        facts_.grey = colours_ == Colours::Grey || colours_ == Colours::GreyAlpha;
        if (image.icc_profile_buf && image.icc_profile_len > 0 && colours_ != Colours::Cmyk && colours_ != Colours::Ycc)
            facts_.icc = QByteArray(reinterpret_cast<const char*>(image.icc_profile_buf), qsizetype(image.icc_profile_len));
        used_ = std::min<OPJ_UINT32>(image.numcomps, 4);
        for (OPJ_UINT32 c = 0; c < used_; ++c)
            scales_.emplace_back(image.comps[c]);
        Open();
    }

    [[noreturn]] void Fail(const char* what) const
    {
        throw KandreloError(QStringLiteral("the JPEG 2000 file is damaged: %1")
                                .arg(QString::fromUtf8(errors_.text[0] ? errors_.text : what)));
    }

    // A fresh codec and stream at the image's header.
    void Open()
    {
        image_.reset();
        codec_.reset(opj_create_decompress(format_ == Jp2Format::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
        stream_.reset(makeStream_());
        if (!codec_ || !stream_)
            throw KandreloError(QStringLiteral("cannot open the file"));
        opj_set_error_handler(codec_.get(), OnJp2Error, &errors_);
        opj_set_warning_handler(codec_.get(), OnJp2Message, nullptr);
        opj_set_info_handler(codec_.get(), OnJp2Message, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        if (!opj_setup_decoder(codec_.get(), &parameters))
            Fail("cannot set up the decoder");
        opj_image_t* image = nullptr;
        if (!opj_read_header(stream_.get(), codec_.get(), &image) || !image)
            Fail("the header cannot be read");
        image_.reset(image);
    }

    // The band of rows from y: the rows to the next row of tiles, a few tiles
    // at a time, or a window of rows the width of the page.
    void Decode(int y)
    {
        deadline_.Check();
        int rows = bandRows_;
        if (tiled_) {
            const qint64 top = qint64(y0_) + y;
            rows = int(tileHeight_ - (top - tileTop_) % tileHeight_);
        }
        rows = std::min(rows, facts_.height - y);
        decodedFirst_ = y;
        decodedRows_ = 0;
        // The first window ends at a tile's edge, the others a whole number of tiles on.
        qint64 x = 0;
        while (x < width_) {
            qint64 end = width_;
            if (tiled_) {
                const qint64 left = qint64(x0_) + x;
                end = std::min(width_, x + windowWidth_ - (left - tileLeft_) % tileWidth_);
            }
            DecodeWindow(x, end, y, rows);
            x = end;
        }
        decodedRows_ = rows;
    }

    // Columns [from, to) of rows [y, y + rows) decoded and turned into the band's 8-bit rows.
    void DecodeWindow(qint64 from, qint64 to, int y, int rows)
    {
        // Several windows of one tile may come from one codec; a tiled
        // codestream takes a codec a window (the first is the header's).
        if (!singleTile_ && opened_)
            Open();
        opened_ = true;
        const qint64 wanted = (to - from) * rows * components_ * 4;
        if (wanted > limits_.memoryBytes)
            RefuseMemory(wanted, limits_);
        const OPJ_INT32 top = OPJ_INT32(y0_) + y;
        if (!opj_set_decode_area(codec_.get(), image_.get(), OPJ_INT32(x0_ + from), top, OPJ_INT32(x0_ + to), top + rows) ||
            !opj_decode(codec_.get(), stream_.get(), image_.get()))
            Fail("the image does not decode");
        if (image_->numcomps != components_)
            Fail("its components change from window to window");
        columns_.assign(used_, {});
        for (OPJ_UINT32 c = 0; c < used_; ++c) {
            const opj_image_comp_t& component = image_->comps[c];
            if (!component.data || component.w == 0 || component.h == 0)
                Fail("a component does not decode");
            // Where each pixel's sample lies in the window's row of the component.
            for (qint64 px = from; px < to; ++px)
                columns_[c].push_back(std::clamp<qint64>((qint64(x0_) + px) / component.dx - component.x0, 0,
                                                         qint64(component.w) - 1));
        }
        const int channels = facts_.grey ? 1 : 3;
        for (int row = 0; row < rows; ++row)
            Convert(y, row, from, to,
                    band_.data() + (size_t(row) * size_t(width_) + size_t(from)) * size_t(channels));
        deadline_.Check();
    }

    // Row row of the window decoded from page row first, pixels [from, to), into out.
    void Convert(int first, int row, qint64 from, qint64 to, unsigned char* out) const
    {
        const OPJ_INT32* lines[4] = {};
        for (OPJ_UINT32 c = 0; c < used_; ++c) {
            const opj_image_comp_t& component = image_->comps[c];
            const qint64 y = (qint64(y0_) + first + row) / component.dy - component.y0;
            lines[c] = component.data + std::clamp<qint64>(y, 0, qint64(component.h) - 1) * component.w;
        }
        for (qint64 x = 0; x < to - from; ++x) {
            auto value = [&](OPJ_UINT32 c) { return unsigned(scales_[c](lines[c][columns_[c][size_t(x)]])); };
            switch (colours_) {
            case Colours::Grey:
                out[x] = uchar(value(0));
                break;
            case Colours::GreyAlpha:
                out[x] = OverWhite(value(0), value(1));
                break;
            case Colours::Rgb:
                for (OPJ_UINT32 c = 0; c < 3; ++c)
                    out[3 * x + c] = uchar(value(c));
                break;
            case Colours::RgbAlpha:
                for (OPJ_UINT32 c = 0; c < 3; ++c)
                    out[3 * x + c] = OverWhite(value(c), value(3));
                break;
            case Colours::Ycc: {
                const double luma = value(0);
                const double cb = double(value(1)) - 128;
                const double cr = double(value(2)) - 128;
                const double rgb[3] = {luma + 1.402 * cr, luma - 0.344136 * cb - 0.714136 * cr, luma + 1.772 * cb};
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] = uchar(std::clamp(std::lround(rgb[c]), 0L, 255L));
                break;
            }
            case Colours::Cmyk:
                for (OPJ_UINT32 c = 0; c < 3; ++c)
                    out[3 * x + c] = CmykToRgb(value(c), value(3));
                break;
            }
        }
    }

    std::function<opj_stream_t*()> makeStream_;
    Jp2Format format_;
    SourceLimits limits_;
    PageDeadline deadline_;
    Jp2Errors errors_;
    std::unique_ptr<opj_codec_t, CodecCloser> codec_;
    std::unique_ptr<opj_stream_t, StreamCloser> stream_;
    std::unique_ptr<opj_image_t, ImageCloser> image_;
    OPJ_UINT32 x0_ = 0;
    OPJ_UINT32 y0_ = 0;
    OPJ_UINT32 x1_ = 0;
    qint64 width_ = 0;
    Colours colours_ = Colours::Grey;
    OPJ_UINT32 components_ = 0; // as decoded
    OPJ_UINT32 used_ = 0; // the components read: the colours and an alpha
    std::vector<SampleScale> scales_;
    std::vector<std::vector<qint64>> columns_;
    bool singleTile_ = false; // one tile: several windows from one codec
    bool tiled_ = false; // bands follow the rows of tiles, each decoded a window of whole tiles at a time
    bool opened_ = false; // the codec has decoded a window
    qint64 tileLeft_ = 0;
    qint64 tileTop_ = 0;
    qint64 tileWidth_ = 0;
    qint64 tileHeight_ = 0;
    qint64 windowWidth_ = 0;
    int bandRows_ = 1;
    std::vector<unsigned char> band_; // the rows decoded, as 8-bit grey or RGB
    int decodedFirst_ = 0;
    int decodedRows_ = 0;
    int next_ = 0;
};

} // namespace

bool SniffJp2(const QByteArray& head, Jp2Format* format)
{
    Jp2Format found;
    if (head.startsWith(QByteArray(reinterpret_cast<const char*>(kJp2Signature), sizeof kJp2Signature)))
        found = Jp2Format::Jp2;
    else if (head.startsWith("\xFF\x4F\xFF\x51")) // SOC, then SIZ
        found = Jp2Format::Codestream;
    else
        return false;
    if (format)
        *format = found;
    return true;
}

Jp2Density Jp2ResolutionBox(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    Jp2Density density;
    bool found = false;
    ForEachBox(data, data + bytes.size(), [&](quint32 type, const uchar* body, const uchar* end) {
        if (type == BoxType("jp2c"))
            return false; // the codestream: the header boxes are all before it
        if (type != BoxType("jp2h"))
            return true;
        ForEachBox(body, end, [&](quint32 inner, const uchar* innerBody, const uchar* innerEnd) {
            if (inner != BoxType("res "))
                return true;
            Jp2Density capture, display;
            bool hasCapture = false, hasDisplay = false;
            ForEachBox(innerBody, innerEnd, [&](quint32 kind, const uchar* resBody, const uchar* resEnd) {
                if (kind == BoxType("resc"))
                    hasCapture = ReadResolution(resBody, resEnd, capture);
                else if (kind == BoxType("resd"))
                    hasDisplay = ReadResolution(resBody, resEnd, display);
                return true;
            });
            if (hasCapture || hasDisplay) {
                density = hasCapture ? capture : display;
                found = true;
            }
            return false;
        });
        return false;
    });
    return found ? density : Jp2Density{};
}

std::unique_ptr<RowSource> OpenJp2Rows(const std::function<opj_stream_t*()>& stream, Jp2Format format,
                                       const SourceLimits& limits, Jp2Density density, qint64 streamBytes)
{
    return std::make_unique<Jp2Rows>(stream, format, limits, density, streamBytes);
}

std::unique_ptr<RowSource> OpenJp2Source(const QString& path, const SourceLimits& limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw KandreloError(QStringLiteral("cannot open the file: %1").arg(file.errorString()));
    // The header boxes come before the codestream, within the file's first few kilobytes
    // (an ICC profile may make them longer).
    const QByteArray head = file.read(1 << 20);
    Jp2Format format = Jp2Format::Jp2;
    if (!SniffJp2(head, &format))
        throw KandreloError(QStringLiteral("not a JPEG 2000 file"));
    const QByteArray name = QFile::encodeName(path);
    return OpenJp2Rows([name] { return opj_stream_create_default_file_stream(name.constData(), OPJ_TRUE); }, format,
                       limits, format == Jp2Format::Jp2 ? Jp2ResolutionBox(head) : Jp2Density{}, file.size());
}

} // namespace atlas
