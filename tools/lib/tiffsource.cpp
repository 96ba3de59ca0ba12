// TIFF pages through libtiff: strips a scanline at a time, tiles a row of
// tiles at a time, converted to 8-bit grey or RGB as they come.
#include "tools/lib/pagesource.h"

#include "app/core/atlasformat.h"
#include "platform/core/errors.h"

#include <QFile>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <tiffio.h>

namespace atlas {

namespace {

// No single allocation of libtiff's, nor a band of ours, goes past this.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t(256) << 20;

struct TiffErrors {
    char text[200] = {};
};

int OnTiffError(TIFF*, void* data, const char* module, const char* format, va_list args)
{
    auto* errors = static_cast<TiffErrors*>(data);
    if (errors->text[0] == 0) { // the first error says what went wrong; later ones follow from it
        char message[160];
        std::vsnprintf(message, sizeof message, format, args);
        std::snprintf(errors->text, sizeof errors->text, "%s%s%s", module ? module : "", module ? ": " : "", message);
    }
    return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle OpenTiff(const QString& path, TiffErrors& errors)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
    // "m": read, never mapped: a mapped file of gigabytes would stay resident as it is read.
    TiffHandle tiff(TIFFOpenExt(QFile::encodeName(path).constData(), "rm", options));
    TIFFOpenOptionsFree(options);
    if (!tiff)
        throw KandreloError(QStringLiteral("TIFF error: %1").arg(QString::fromUtf8(errors.text[0] ? errors.text : "cannot open")));
    return tiff;
}

int PageCount(TIFF* tiff, TiffErrors& errors)
{
    const tdir_t count = TIFFNumberOfDirectories(tiff);
    if (count == 0)
        throw KandreloError(QStringLiteral("TIFF error: %1").arg(QString::fromUtf8(errors.text[0] ? errors.text : "no page")));
    if (count > tdir_t(kMaxPages))
        throw KandreloError(QStringLiteral("the TIFF holds more than %1 pages").arg(kMaxPages));
    return int(count);
}

class TiffSource final : public RowSource {
public:
    TiffSource(const QString& path, int page) : tiff_(OpenTiff(path, errors_))
    {
        TIFF* t = tiff_.get();
        const int pages = PageCount(t, errors_);
        if (page < 1 || page > pages)
            throw KandreloError(QStringLiteral("page %1 is past the end: the TIFF has %2").arg(page).arg(pages));
        if (!TIFFSetDirectory(t, tdir_t(page - 1)))
            Fail();

        uint32_t width = 0;
        uint32_t height = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
        if (width == 0 || height == 0 || width > uint32_t(kMaxPageSide) || height > uint32_t(kMaxPageSide))
            throw KandreloError(QStringLiteral("the picture is %1 × %2 pixels; a page is at most %3 on a side")
                                    .arg(width).arg(height).arg(kMaxPageSide));
        facts_.width = int(width);
        facts_.height = int(height);

        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
        if (!TIFFIsCODECConfigured(compression))
            throw KandreloError(QStringLiteral("the TIFF's compression (%1) is one this libtiff cannot read").arg(compression));
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits_);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples_);
        uint16_t format = SAMPLEFORMAT_UINT;
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
        uint16_t planar = PLANARCONFIG_CONTIG;
        TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
        if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric_))
            photometric_ = samples_ >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        if (photometric_ == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); // libjpeg gives RGB
            photometric_ = PHOTOMETRIC_RGB;
        }
        if (format != SAMPLEFORMAT_UINT)
            Unsupported(QStringLiteral("samples other than unsigned integers"));
        if (planar != PLANARCONFIG_CONTIG && samples_ > 1)
            Unsupported(QStringLiteral("separate colour planes"));
        CheckLayout();

        uint16_t extraCount = 0;
        uint16_t* extra = nullptr;
        if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra)
            alpha_ = extra[0] == EXTRASAMPLE_ASSOCALPHA ? Alpha::Associated
                     : extra[0] == EXTRASAMPLE_UNASSALPHA ? Alpha::Unassociated
                                                          : Alpha::None;
        if (photometric_ == PHOTOMETRIC_PALETTE) {
            uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
            if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue))
                throw KandreloError(QStringLiteral("the TIFF's palette is missing"));
            for (int i = 0; i < (1 << bits_); ++i)
                palette_.push_back({To8Bits(red[i]), To8Bits(green[i]), To8Bits(blue[i])});
        }
        facts_.grey = photometric_ == PHOTOMETRIC_MINISBLACK || photometric_ == PHOTOMETRIC_MINISWHITE;

        float resX = 0;
        float resY = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        if (unit != RESUNIT_NONE && TIFFGetField(t, TIFFTAG_XRESOLUTION, &resX) && resX > 0) {
            if (!TIFFGetField(t, TIFFTAG_YRESOLUTION, &resY) || !(resY > 0))
                resY = resX;
            const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
            facts_.dpiX = resX * perInch;
            facts_.dpiY = resY * perInch;
        }
        uint32_t iccSize = 0;
        void* icc = nullptr;
        // A CMYK page's profile describes inks, not the RGB it becomes: it stays behind.
        if (photometric_ != PHOTOMETRIC_SEPARATED && TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize > 0)
            facts_.icc = QByteArray(static_cast<const char*>(icc), qsizetype(iccSize));

        tiled_ = TIFFIsTiled(t);
        const uint64_t lineBytes = TIFFScanlineSize64(t);
        const uint64_t needed = (uint64_t(width) * samples_ * bits_ + 7) / 8;
        if (lineBytes < needed || lineBytes > uint64_t(kMaxTiffAllocation))
            Fail();
        lineBytes_ = tmsize_t(lineBytes);
        if (tiled_) {
            TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth_);
            TIFFGetField(t, TIFFTAG_TILELENGTH, &tileLength_);
            const uint64_t tileBytes = TIFFTileSize64(t);
            const uint64_t tileRow = tileWidth_ ? (uint64_t(tileWidth_) * samples_ * bits_ + 7) / 8 : 0;
            if (tileWidth_ == 0 || tileLength_ == 0 || tileWidth_ % 8 != 0 || tileBytes < tileRow * tileLength_ ||
                tileBytes > uint64_t(kMaxTiffAllocation) || uint64_t(lineBytes_) * tileLength_ > uint64_t(kMaxTiffAllocation))
                Fail();
            tile_.resize(size_t(tileBytes));
            band_.resize(size_t(lineBytes_) * tileLength_);
            bandFirst_ = -1;
        } else {
            band_.resize(size_t(lineBytes_));
        }
    }

    int BandRows() const override { return tiled_ ? int(tileLength_) : 16; }

    void ReadRows(unsigned char* out, qsizetype stride, int count) override
    {
        for (int i = 0; i < count; ++i, ++next_)
            Convert(Row(next_), out + i * stride);
    }

private:
    enum class Alpha { None, Associated, Unassociated };

    struct Rgb {
        unsigned char r, g, b;
    };

    [[noreturn]] void Fail() const
    {
        throw KandreloError(QStringLiteral("TIFF error: %1").arg(QString::fromUtf8(errors_.text[0] ? errors_.text : "the file is damaged")));
    }

    [[noreturn]] void Unsupported(const QString& what) const
    {
        throw KandreloError(QStringLiteral("the TIFF has %1, which are not supported").arg(what));
    }

    void CheckLayout() const
    {
        switch (photometric_) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            if (samples_ < 1 || samples_ > 2 || !(bits_ == 1 || bits_ == 2 || bits_ == 4 || bits_ == 8 || bits_ == 16))
                Unsupported(QStringLiteral("grey samples of %1 × %2 bits").arg(samples_).arg(bits_));
            return;
        case PHOTOMETRIC_PALETTE:
            if (samples_ != 1 || !(bits_ == 1 || bits_ == 2 || bits_ == 4 || bits_ == 8))
                Unsupported(QStringLiteral("palette samples of %1 × %2 bits").arg(samples_).arg(bits_));
            return;
        case PHOTOMETRIC_RGB:
            if (samples_ < 3 || samples_ > 4 || !(bits_ == 8 || bits_ == 16))
                Unsupported(QStringLiteral("RGB samples of %1 × %2 bits").arg(samples_).arg(bits_));
            return;
        case PHOTOMETRIC_SEPARATED: {
            uint16_t inks = INKSET_CMYK;
            TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_INKSET, &inks);
            if (inks != INKSET_CMYK || samples_ < 4 || samples_ > 5 || !(bits_ == 8 || bits_ == 16))
                Unsupported(QStringLiteral("separated samples other than CMYK of 8 or 16 bits"));
            return;
        }
        default:
            Unsupported(QStringLiteral("colours of photometric interpretation %1").arg(photometric_));
        }
    }

    // Row y as libtiff gives it, the rows read in order.
    const unsigned char* Row(int y)
    {
        TIFF* t = tiff_.get();
        if (!tiled_) {
            if (TIFFReadScanline(t, band_.data(), uint32_t(y), 0) < 0)
                Fail();
            return band_.data();
        }
        const int first = y - y % int(tileLength_);
        if (first != bandFirst_) {
            const size_t tileRow = size_t(tileWidth_) * samples_ * bits_ / 8;
            for (uint32_t x = 0; x < uint32_t(facts_.width); x += tileWidth_) {
                if (TIFFReadTile(t, tile_.data(), x, uint32_t(first), 0, 0) < 0)
                    Fail();
                const size_t offset = size_t(x) * samples_ * bits_ / 8;
                const size_t bytes = std::min(tileRow, size_t(lineBytes_) - offset);
                for (uint32_t r = 0; r < tileLength_; ++r)
                    std::memcpy(band_.data() + r * size_t(lineBytes_) + offset, tile_.data() + r * tileRow, bytes);
            }
            bandFirst_ = first;
        }
        return band_.data() + size_t(y - first) * size_t(lineBytes_);
    }

    // Sample i of a row, as 8 bits.
    unsigned Sample(const unsigned char* row, size_t i) const
    {
        switch (bits_) {
        case 16: {
            uint16_t value;
            std::memcpy(&value, row + 2 * i, 2);
            return To8Bits(value);
        }
        case 8:
            return row[i];
        default: {
            const size_t bit = i * bits_;
            const unsigned value = (row[bit / 8] >> (8 - bits_ - bit % 8)) & ((1u << bits_) - 1);
            return photometric_ == PHOTOMETRIC_PALETTE ? value : value * 255u / ((1u << bits_) - 1);
        }
        }
    }

    unsigned char Compose(unsigned value, unsigned alpha) const
    {
        switch (alpha_) {
        case Alpha::None:
            return static_cast<unsigned char>(value);
        case Alpha::Associated:
            return static_cast<unsigned char>(std::min(255u, value + 255u - alpha));
        case Alpha::Unassociated:
            break;
        }
        return OverWhite(value, alpha);
    }

    void Convert(const unsigned char* in, unsigned char* out) const
    {
        const int w = facts_.width;
        const size_t n = samples_;
        switch (photometric_) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            for (int x = 0; x < w; ++x) {
                unsigned v = Sample(in, x * n);
                if (photometric_ == PHOTOMETRIC_MINISWHITE)
                    v = 255 - v;
                out[x] = n == 2 ? Compose(v, Sample(in, x * n + 1)) : static_cast<unsigned char>(v);
            }
            break;
        case PHOTOMETRIC_PALETTE:
            for (int x = 0; x < w; ++x) {
                const Rgb& c = palette_[Sample(in, size_t(x))];
                out[3 * x] = c.r;
                out[3 * x + 1] = c.g;
                out[3 * x + 2] = c.b;
            }
            break;
        case PHOTOMETRIC_RGB:
            for (int x = 0; x < w; ++x) {
                const unsigned a = n == 4 ? Sample(in, x * n + 3) : 255;
                for (size_t c = 0; c < 3; ++c)
                    out[3 * x + c] = n == 4 ? Compose(Sample(in, x * n + c), a) : static_cast<unsigned char>(Sample(in, x * n + c));
            }
            break;
        default: // CMYK, converted as the viewer converts a CMYK JPEG
            for (int x = 0; x < w; ++x) {
                const unsigned k = Sample(in, x * n + 3);
                const unsigned a = n == 5 ? Sample(in, x * n + 4) : 255;
                for (size_t c = 0; c < 3; ++c) {
                    const unsigned v = CmykToRgb(Sample(in, x * n + c), k);
                    out[3 * x + c] = n == 5 ? Compose(v, a) : static_cast<unsigned char>(v);
                }
            }
            break;
        }
    }

    TiffErrors errors_;
    TiffHandle tiff_;
    uint16_t bits_ = 1;
    uint16_t samples_ = 1;
    uint16_t photometric_ = PHOTOMETRIC_MINISBLACK;
    Alpha alpha_ = Alpha::None;
    std::vector<Rgb> palette_;
    bool tiled_ = false;
    uint32_t tileWidth_ = 0;
    uint32_t tileLength_ = 0;
    tmsize_t lineBytes_ = 0;
    std::vector<unsigned char> tile_;
    std::vector<unsigned char> band_;
    int bandFirst_ = -1;
    int next_ = 0;
};

} // namespace

std::unique_ptr<RowSource> OpenTiffSource(const QString& path, int page, const SourceLimits& limits)
{
    Q_UNUSED(limits); // bounded by the sizes it checks
    return std::make_unique<TiffSource>(path, page);
}

int TiffPageCount(const QString& path)
{
    TiffErrors errors;
    const TiffHandle tiff = OpenTiff(path, errors);
    return PageCount(tiff.get(), errors);
}

} // namespace atlas
