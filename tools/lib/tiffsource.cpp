// TIFF pages through libtiff: strips a scanline at a time, tiles a row of
// tiles at a time, converted to 8-bit grey or RGB as they come. Layouts the
// rows cannot be read from (old-style JPEG, CIELab, YCbCr, separate colour
// planes) go through libtiff's RGBA reading, a strip or a row of tiles at a
// time. A page stored turned (Orientation) is turned upright on the way.
#include "tools/lib/pagesource.h"

#include "app/core/atlasformat.h"
#include "platform/core/errors.h"

#include <QFile>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <tiffio.h>

namespace atlas {

namespace {

// No single allocation of libtiff's, nor a band of ours, goes past this.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t(256) << 20;

// The text of the first error libtiff reports on one handle, empty until then; the code that
// throws tests text[0] and puts its own words in when nothing was reported. libtiff keeps a
// pointer to it, so it must outlive the handle.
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
    // Nonzero tells libtiff the error is dealt with, so its global handler does not print it as
    // well.
    return 1;
}

// Swallows warnings: the page is still read, and nothing reaches stderr.
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens the file with libtiff's messages sent to errors and its single allocations capped at the
// smaller of memoryBytes and kMaxTiffAllocation. Throws KandreloError rather than return an empty
// handle.
TiffHandle OpenTiff(const QString& path, TiffErrors& errors, qint64 memoryBytes = kMaxTiffAllocation)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(std::min<qint64>(kMaxTiffAllocation, memoryBytes)));
    // "m": read, never mapped: a mapped file of gigabytes would stay resident as it is read.
    TiffHandle tiff(TIFFOpenExt(QFile::encodeName(path).constData(), "rm", options));
    // libtiff has taken over the settings by now, so the options go before the handle is tested
    // and the throw below cannot leak them.
    TIFFOpenOptionsFree(options);
    if (!tiff)
        throw KandreloError(QStringLiteral("TIFF error: %1").arg(QString::fromUtf8(errors.text[0] ? errors.text : "cannot open")));
    return tiff;
}

// The directories that are pages, in order: a reduced-resolution one (a
// pyramid's overview, a thumbnail) is another view of a page, not one.
std::vector<tdir_t> PageDirectories(TIFF* tiff, TiffErrors& errors)
{
    const tdir_t count = TIFFNumberOfDirectories(tiff);
    if (count == 0)
        throw KandreloError(QStringLiteral("TIFF error: %1").arg(QString::fromUtf8(errors.text[0] ? errors.text : "no page")));
    // A first bound, before any directory is visited: twice the page limit leaves room for one
    // reduced picture beside each page. The exact limit is tested on the pages themselves at the
    // end.
    if (count > tdir_t(2 * kMaxPages))
        throw KandreloError(QStringLiteral("the TIFF holds more than %1 pages").arg(kMaxPages));
    std::vector<tdir_t> pages;
    for (tdir_t d = 0; d < count; ++d) {
        // A directory that cannot be read ends the list; the pages found before it are kept.
        if (!TIFFSetDirectory(tiff, d))
            break;
        // The newer tag is a set of bits, so one bit is tested; the older one is a plain value, so
        // it is compared whole.
        uint32_t subfile = 0;
        uint16_t oldSubfile = 0;
        const bool reduced = (TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &subfile) && (subfile & FILETYPE_REDUCEDIMAGE)) ||
                             (TIFFGetField(tiff, TIFFTAG_OSUBFILETYPE, &oldSubfile) && oldSubfile == OFILETYPE_REDUCEDIMAGE);
        if (!reduced)
            pages.push_back(d);
    }
    if (pages.empty())
        throw KandreloError(QStringLiteral("the TIFF holds only reduced-resolution pictures, no full page"));
    if (pages.size() > size_t(kMaxPages))
        throw KandreloError(QStringLiteral("the TIFF holds more than %1 pages").arg(kMaxPages));
    return pages;
}

// The rows of a TIFF page as stored, converted to 8-bit grey or RGB; read
// in order, and again from the top after Restart.
class TiffRows {
public:
    // Finds the page, checks its header, picks the way of reading and sizes the buffers, all
    // before any pixel is decoded. The order matters: the layout is checked before the sizes
    // computed from it, and StartRgba needs facts_ filled in. Pages count from 1 among the full
    // pages, so reduced pictures do not shift the numbers.
    TiffRows(const QString& path, int page, const SourceLimits& limits)
        : tiff_(OpenTiff(path, errors_, limits.memoryBytes)), limits_(limits)
    {
        TIFF* t = tiff_.get();
        const std::vector<tdir_t> pages = PageDirectories(t, errors_);
        if (page < 1 || page > int(pages.size()))
            throw KandreloError(QStringLiteral("page %1 is past the end: the TIFF has %2").arg(page).arg(pages.size()));
        // PageDirectories has left the last directory it visited current, so the wanted one is
        // selected again.
        if (!TIFFSetDirectory(t, pages[size_t(page - 1)]))
            Fail();

        uint32_t width = 0;
        uint32_t height = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
        // Past this test both sides fit an int, and the products below start from bounded values.
        if (width == 0 || height == 0 || width > uint32_t(kMaxPageSide) || height > uint32_t(kMaxPageSide))
            throw KandreloError(QStringLiteral("the picture is %1 × %2 pixels; a page is at most %3 on a side")
                                    .arg(width).arg(height).arg(kMaxPageSide));
        facts_.width = int(width);
        facts_.height = int(height);

        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
        // libtiff knows more compressions than a given build of it can decode; asking here gives a
        // clear message before any row is read.
        if (!TIFFIsCODECConfigured(compression))
            throw KandreloError(QStringLiteral("the TIFF's compression (%1) is one this libtiff cannot read").arg(compression));
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits_);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples_);
        uint16_t format = SAMPLEFORMAT_UINT;
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
        uint16_t planar = PLANARCONFIG_CONTIG;
        TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
        // Without the tag the meaning of the samples is taken from their number: three or more are
        // RGB, fewer are grey with 0 as black.
        if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric_))
            photometric_ = samples_ >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        // libjpeg's own conversion lets these pages take the ordinary row path. It has to be set
        // before the line and tile sizes are asked for, as those depend on the colour mode.
        if (photometric_ == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); // libjpeg gives RGB
            photometric_ = PHOTOMETRIC_RGB;
        }
        if (format != SAMPLEFORMAT_UINT)
            Unsupported(QStringLiteral("samples other than unsigned integers"));
        uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
        // A value outside 1 to 8 means nothing in TIFF and is taken as upright.
        orientation_ = orientation >= 1 && orientation <= 8 ? orientation : ORIENTATION_TOPLEFT;
        // Separate planes matter only with more than one sample; a single plane is laid out just
        // like contiguous data, so it stays on the direct path.
        rgba_ = compression == COMPRESSION_OJPEG || photometric_ == PHOTOMETRIC_CIELAB || photometric_ == PHOTOMETRIC_ICCLAB ||
                photometric_ == PHOTOMETRIC_ITULAB || photometric_ == PHOTOMETRIC_YCBCR ||
                (planar != PLANARCONFIG_CONTIG && samples_ > 1);
        if (!rgba_)
            CheckLayout();

        // Only the first extra sample can count as alpha. One of unspecified meaning leaves alpha_
        // at None, and Compose then ignores its value.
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
            // One entry for each value a sample can take, 16 for 4 bits, so that Convert can index
            // the palette without a test. TIFF stores the colours as 16-bit values.
            for (int i = 0; i < (1 << bits_); ++i)
                palette_.push_back({To8Bits(red[i]), To8Bits(green[i]), To8Bits(blue[i])});
        }
        facts_.grey = photometric_ == PHOTOMETRIC_MINISBLACK || photometric_ == PHOTOMETRIC_MINISWHITE;

        float resX = 0;
        float resY = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        // The horizontal value decides: without it both densities stay unset, and a missing
        // vertical one is taken to be equal. Written as !(resY > 0), the test turns away NaN too.
        // Per centimetre becomes per inch: 118.11 * 2.54 is about 300 dpi.
        if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &resX) && resX > 0) {
            if (!TIFFGetField(t, TIFFTAG_YRESOLUTION, &resY) || !(resY > 0))
                resY = resX;
            const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
            if (unit == RESUNIT_NONE) {
                facts_.densityNote = QStringLiteral("its resolution is of unit “none”: an aspect ratio only, not a density");
            } else {
                facts_.dpiX = resX * perInch;
                facts_.dpiY = resY * perInch;
            }
        }
        // icc will point at memory that libtiff owns, so the bytes are copied into facts_.
        uint32_t iccSize = 0;
        void* icc = nullptr;
        // A CMYK page's profile describes inks, not the RGB it becomes: it stays behind.
        if (photometric_ != PHOTOMETRIC_SEPARATED && TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize > 0)
            facts_.icc = QByteArray(static_cast<const char*>(icc), qsizetype(iccSize));
        // The RGBA path sizes its own buffers; the line and tile sizes below describe the raw
        // samples and do not apply to it.
        if (rgba_) {
            StartRgba();
            return;
        }

        tiled_ = TIFFIsTiled(t);
        const uint64_t lineBytes = TIFFScanlineSize64(t);
        // The bytes Convert will read from a row, rounded up: 10 pixels of 1 bit need (10 + 7) / 8
        // = 2. A shorter line from libtiff would let it read past the buffer.
        const uint64_t needed = (uint64_t(width) * samples_ * bits_ + 7) / 8;
        if (lineBytes < needed)
            Fail();
        // Cut to 2^40 before the cast, so that a huge unsigned size cannot turn negative and slip
        // under the limit; 2^40 is still far past kMaxTiffAllocation and is refused.
        CheckMemory(qint64(std::min<uint64_t>(lineBytes, uint64_t(1) << 40)));
        lineBytes_ = tmsize_t(lineBytes);
        if (tiled_) {
            TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth_);
            TIFFGetField(t, TIFFTAG_TILELENGTH, &tileLength_);
            const uint64_t tileBytes = TIFFTileSize64(t);
            const uint64_t tileRow = tileWidth_ ? (uint64_t(tileWidth_) * samples_ * bits_ + 7) / 8 : 0;
            // With a width that is a multiple of 8, a row of a tile ends on a whole byte at any
            // bit depth, which Row relies on when it places tiles side by side. The size test
            // makes sure the tile buffer holds each row that Row copies.
            if (tileWidth_ == 0 || tileLength_ == 0 || tileWidth_ % 8 != 0 || tileBytes < tileRow * tileLength_)
                Fail();
            // The tile and the band are held at the same time, so they are counted together.
            CheckMemory(qint64(tileBytes) + qint64(lineBytes_) * tileLength_);
            tile_.resize(size_t(tileBytes));
            band_.resize(size_t(lineBytes_) * tileLength_);
            bandFirst_ = -1;
        } else {
            band_.resize(size_t(lineBytes_));
        }
    }

    const SourceFacts& facts() const { return facts_; }
    int orientation() const { return orientation_; }
    // Tiles come a row of them at a time; an RGBA strip may be of any height, and is held apart.
    int BandRows() const { return tiled_ && !rgba_ ? int(tileLength_) : 16; }

    // The next stored row, converted, into out.
    void Next(unsigned char* out)
    {
        // out must have room for one byte per pixel when facts().grey is set and three otherwise.
        // Rows come strictly in stored order; only Restart goes back.
        if (rgba_)
            RgbaRow(next_, out);
        else
            Convert(Row(next_), out);
        ++next_;
    }
    int next() const { return next_; }
    // Goes back to the top. The band is marked as not held, so tiles are read afresh; for strips
    // the row number is enough, as libtiff decodes a strip again from its start when asked for an
    // earlier row.
    void Restart()
    {
        next_ = 0;
        bandFirst_ = -1;
    }

private:
    // Associated colours are already multiplied by their alpha, unassociated ones are not, so
    // Compose blends them differently.
    enum class Alpha { None, Associated, Unassociated };

    struct Rgb {
        unsigned char r, g, b;
    };

    // Throws with libtiff's first message, or a general one when a check here failed without
    // libtiff having complained.
    [[noreturn]] void Fail() const
    {
        throw KandreloError(QStringLiteral("TIFF error: %1").arg(QString::fromUtf8(errors_.text[0] ? errors_.text : "the file is damaged")));
    }

    // Called with the full need before a buffer is resized, so an oversized page is refused rather
    // than allocated. Both the caller's limit and the fixed ceiling apply.
    void CheckMemory(qint64 bytes) const
    {
        if (bytes > limits_.memoryBytes || bytes > qint64(kMaxTiffAllocation))
            RefuseMemory(bytes, limits_);
    }

    // libtiff's RGBA reading, a strip or a tile row at a time. Its rasters
    // come bottom row first and turned as the file says: the file is told
    // it is upright, and the turn is made on the way out as for any page.
    void StartRgba()
    {
        TIFF* t = tiff_.get();
        char message[1024] = {};
        if (!TIFFRGBAImageOK(t, message))
            throw KandreloError(QStringLiteral("TIFF error: %1").arg(QString::fromUtf8(message)));
        // orientation_ was read before this, so the page's real orientation is not lost; the
        // change is to libtiff's view in memory, not to the file.
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        // libtiff's rasters are colour whatever the file holds, so three channels come out even
        // for grey samples.
        facts_.grey = false;
        tiled_ = TIFFIsTiled(t);
        if (tiled_) {
            TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth_);
            TIFFGetField(t, TIFFTAG_TILELENGTH, &tileLength_);
        } else {
            // A strip is handled as a tile as wide as the page. The tag's default is the largest
            // 32-bit number, meaning a single strip, and the clamp brings it down to the page's
            // height.
            uint32_t rows = uint32_t(facts_.height);
            TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows);
            tileWidth_ = uint32_t(facts_.width);
            tileLength_ = std::clamp<uint32_t>(rows, 1, uint32_t(facts_.height));
        }
        if (tileWidth_ == 0 || tileLength_ == 0 || tileWidth_ > uint32_t(kMaxPageSide) || tileLength_ > uint32_t(kMaxPageSide))
            Fail();
        // The raster takes 4 bytes a pixel for one tile or strip, the band 3 bytes a pixel for a
        // full row of them.
        const qint64 pixels = qint64(tileWidth_) * tileLength_;
        const qint64 bandPixels = qint64(facts_.width) * tileLength_;
        CheckMemory(pixels * 4 + bandPixels * 3);
        raster_.resize(size_t(pixels));
        band_.resize(size_t(bandPixels) * 3);
        bandFirst_ = -1;
    }

    // Gives row y from the band that holds it, reading that band first if it is another one. With
    // 64 rows to a band and a page 100 high, row 70 lies in the band from row 64, which has 36
    // rows of page.
    void RgbaRow(int y, unsigned char* out)
    {
        TIFF* t = tiff_.get();
        const int first = y - y % int(tileLength_);
        const int rows = std::min(int(tileLength_), facts_.height - first);
        const size_t stride = size_t(facts_.width) * 3;
        if (first != bandFirst_) {
            // Runs once for a strip, since tileWidth_ is then the page's width.
            for (uint32_t x = 0; x < uint32_t(facts_.width); x += tileWidth_) {
                const bool read = tiled_ ? TIFFReadRGBATileExt(t, x, uint32_t(first), raster_.data(), 0)
                                         : TIFFReadRGBAStripExt(t, uint32_t(first), raster_.data(), 0);
                if (!read)
                    Fail();
                // A tile comes whole, a strip with as many rows as it holds.
                const int held = tiled_ ? int(tileLength_) : rows;
                // The last tile may stick out past the right edge; only the columns on the page
                // are taken.
                const uint32_t columns = std::min(tileWidth_, uint32_t(facts_.width) - x);
                for (int r = 0; r < rows; ++r) {
                    // Undoes the bottom-up order: in a tile of 64 rows, page row 0 of the band is
                    // raster row 63. For a last strip of 36 rows it is raster row 35.
                    const uint32_t* from = raster_.data() + size_t(held - 1 - r) * tileWidth_;
                    unsigned char* to = band_.data() + size_t(r) * stride + size_t(x) * 3;
                    for (uint32_t c = 0; c < columns; ++c) {
                        const uint32_t p = from[c];
                        const unsigned a = TIFFGetA(p);
                        to[3 * c] = a == 255 ? uchar(TIFFGetR(p)) : Compose(TIFFGetR(p), a);
                        to[3 * c + 1] = a == 255 ? uchar(TIFFGetG(p)) : Compose(TIFFGetG(p), a);
                        to[3 * c + 2] = a == 255 ? uchar(TIFFGetB(p)) : Compose(TIFFGetB(p), a);
                    }
                }
            }
            bandFirst_ = first;
        }
        std::memcpy(out, band_.data() + size_t(y - first) * stride, stride);
    }

    [[noreturn]] void Unsupported(const QString& what) const
    {
        throw KandreloError(QStringLiteral("the TIFF has %1, which are not supported").arg(what));
    }

    // Lets through only what Sample and Convert can read, by throwing on anything else. Depths of
    // 1, 2, 4, 8 and 16 bits mean that no small sample straddles two bytes, and the sample counts
    // allow for at most one extra beside the colours.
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
            // The tag is optional and defaults to CMYK, so a file without it is accepted.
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
        // Strips need no band: libtiff decodes a single line into band_. The pointer returned
        // holds good only until the next call.
        if (!tiled_) {
            if (TIFFReadScanline(t, band_.data(), uint32_t(y), 0) < 0)
                Fail();
            return band_.data();
        }
        // With tiles 256 rows high, row 300 lies in the band from row 256, as its row 44. The band
        // is filled once and then serves 256 calls.
        const int first = y - y % int(tileLength_);
        if (first != bandFirst_) {
            const size_t tileRow = size_t(tileWidth_) * samples_ * bits_ / 8;
            for (uint32_t x = 0; x < uint32_t(facts_.width); x += tileWidth_) {
                if (TIFFReadTile(t, tile_.data(), x, uint32_t(first), 0, 0) < 0)
                    Fail();
                const size_t offset = size_t(x) * samples_ * bits_ / 8;
                // Cuts the last tile at the end of the line: at 8-bit grey, 600 pixels wide with
                // tiles of 256, the third tile starts at byte 512 and gives 88 bytes.
                const size_t bytes = std::min(tileRow, size_t(lineBytes_) - offset);
                // All rows of the tile are copied, also those below the page's last row; band_ is
                // sized for whole tiles, so they fit and are never asked for.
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
            // Copied out bytewise because a row need not be aligned for 16-bit access. libtiff has
            // already put the bytes in the machine's order.
            uint16_t value;
            std::memcpy(&value, row + 2 * i, 2);
            return To8Bits(value);
        }
        case 8:
            return row[i];
        default: {
            // Samples are packed from the high bit down. For 4 bits, sample 3 starts at bit 12:
            // byte 1, shifted by 8 - 4 - 4 = 0, so its low half. A grey value is stretched to the
            // full range, 2 of 3 becoming 170, while a palette value must stay an index.
            const size_t bit = i * bits_;
            const unsigned value = (row[bit / 8] >> (8 - bits_ - bit % 8)) & ((1u << bits_) - 1);
            return photometric_ == PHOTOMETRIC_PALETTE ? value : value * 255u / ((1u << bits_) - 1);
        }
        }
    }

    // Lays one colour value over white paper. An associated value just gains the white that shows
    // through: 64 at alpha 128 becomes 64 + 127 = 191, and the minimum catches a value larger than
    // its alpha. The RGBA case comes first because alpha_ describes the file's samples, not
    // libtiff's raster.
    unsigned char Compose(unsigned value, unsigned alpha) const
    {
        if (rgba_) // libtiff's RGBA is associated
            return static_cast<unsigned char>(std::min(255u, value + 255u - alpha));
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

    // Turns one raw row into output pixels, one byte each for the two grey kinds and three for the
    // rest, which must agree with facts_.grey as the callers size their rows by it.
    void Convert(const unsigned char* in, unsigned char* out) const
    {
        const int w = facts_.width;
        const size_t n = samples_;
        switch (photometric_) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            for (int x = 0; x < w; ++x) {
                unsigned v = Sample(in, x * n);
                // Inverted before blending, so that Compose gets a value where 255 is white; the
                // alpha itself is not inverted.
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
                // A fourth sample not declared as alpha still passes through Compose, which
                // returns the colour unchanged.
                const unsigned a = n == 4 ? Sample(in, x * n + 3) : 255;
                for (size_t c = 0; c < 3; ++c)
                    out[3 * x + c] = n == 4 ? Compose(Sample(in, x * n + c), a) : static_cast<unsigned char>(Sample(in, x * n + c));
            }
            break;
        default: // CMYK, converted as the viewer converts a CMYK JPEG
            for (int x = 0; x < w; ++x) {
                // Black is shared by the three colours, so it is read once per pixel and applied
                // to each of them.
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

    // Declared before tiff_ so that it is built first and destroyed last: libtiff writes to it
    // from the opening on and may still do so while closing.
    TiffErrors errors_;
    TiffHandle tiff_;
    SourceLimits limits_;
    SourceFacts facts_;
    int orientation_ = ORIENTATION_TOPLEFT;
    bool rgba_ = false;
    std::vector<uint32_t> raster_;
    uint16_t bits_ = 1;
    uint16_t samples_ = 1;
    uint16_t photometric_ = PHOTOMETRIC_MINISBLACK;
    Alpha alpha_ = Alpha::None;
    std::vector<Rgb> palette_;
    bool tiled_ = false;
    // On the RGBA path these also describe strips: the page's width and the rows of a strip.
    uint32_t tileWidth_ = 0;
    uint32_t tileLength_ = 0;
    // Bytes from one row to the next in band_ on the direct path; libtiff's figure, which may be
    // more than the samples need.
    tmsize_t lineBytes_ = 0;
    std::vector<unsigned char> tile_;
    // One line for strips, one row of tiles when tiled, and on the RGBA path a row of tiles or a
    // strip already converted to RGB.
    std::vector<unsigned char> band_;
    // The stored row at the top of band_, or -1 when it holds nothing usable.
    int bandFirst_ = -1;
    int next_ = 0;
};

// A TIFF page turned upright. Rows stored upright, or only mirrored, pass
// as they are read; for the other orientations one pass over the stored
// page gathers as many upright rows as half the memory limit holds (the
// whole page when it fits), and the next pass the next ones.
class TiffSource final : public RowSource {
public:
    // rows_ is declared before deadline_, so the page's time starts once the file is open and its
    // header checked.
    TiffSource(const QString& path, int page, const SourceLimits& limits) : rows_(path, page, limits), deadline_(limits)
    {
        const SourceFacts& stored = rows_.facts();
        facts_ = stored;
        orientation_ = rows_.orientation();
        if (orientation_ >= ORIENTATION_LEFTTOP) { // rows and columns change places
            std::swap(facts_.width, facts_.height);
            std::swap(facts_.dpiX, facts_.dpiY);
        }
        channels_ = facts_.grey ? 1 : 3;
        // Sized by the stored width, which differs from facts_.width once the sides are swapped.
        storedRow_.resize(size_t(stored.width) * size_t(channels_));
        if (orientation_ > ORIENTATION_TOPRIGHT) {
            const qint64 stride = qint64(facts_.width) * channels_;
            // At a 1 GiB limit, half is 536,870,912 bytes; with 30,000 bytes a row that is 17,895
            // rows, so a page 10,000 rows high is gathered in one pass. At least one row is kept,
            // so each pass gets further however small the limit.
            cacheRows_ = int(std::clamp<qint64>(limits.memoryBytes / 2 / stride, 1, facts_.height));
            cache_.resize(size_t(stride) * size_t(cacheRows_));
        }
    }

    int BandRows() const override { return rows_.BandRows(); }

    // Writes the next count upright rows, stride bytes apart, and remembers where it stopped. The
    // rows asked for over all calls must stay within the page's height.
    void ReadRows(unsigned char* out, qsizetype stride, int count) override
    {
        deadline_.Check();
        const size_t bytes = size_t(facts_.width) * size_t(channels_);
        for (int i = 0; i < count; ++i, ++next_) {
            unsigned char* to = out + i * stride;
            if (orientation_ == ORIENTATION_TOPLEFT) {
                rows_.Next(to);
            } else if (orientation_ == ORIENTATION_TOPRIGHT) {
                rows_.Next(storedRow_.data());
                Mirror(storedRow_.data(), to);
            } else {
                // Rows are asked for in order, so leaving the cache means its end was reached, and
                // the next stretch is gathered from here. At the start cacheHeld_ is 0, so the
                // first row always gathers.
                if (next_ < cacheFirst_ || next_ >= cacheFirst_ + cacheHeld_)
                    Gather(next_);
                std::memcpy(to, cache_.data() + size_t(next_ - cacheFirst_) * bytes, bytes);
            }
        }
    }

private:
    // Reverses whole pixels, not bytes, so red, green and blue keep their order. in and out must
    // not overlap.
    void Mirror(const unsigned char* in, unsigned char* out) const
    {
        const int w = facts_.width;
        for (int x = 0; x < w; ++x)
            std::memcpy(out + size_t(x) * channels_, in + size_t(w - 1 - x) * channels_, size_t(channels_));
    }

    // Upright rows first … from one pass over the stored rows.
    void Gather(int first)
    {
        const int storedWidth = rows_.facts().width;
        const int storedHeight = rows_.facts().height;
        const size_t bytes = size_t(facts_.width) * size_t(channels_);
        cacheFirst_ = first;
        cacheHeld_ = std::min(cacheRows_, facts_.height - first);
        // Stored rows can only be read forwards, so each pass starts again from the top.
        rows_.Restart();
        const bool swapped = orientation_ >= ORIENTATION_LEFTTOP;
        // Flipped top to bottom, the stored rows past the last one needed are not read.
        const int last = swapped ? storedHeight - 1 : storedHeight - 1 - first;
        // For a flipped page 100 rows high with first at 40, the last row read is 59, which lands
        // on upright row 40. With the sides swapped each stored row is one column of the result,
        // so all of them are needed before any upright row is complete.
        for (int y = 0; y <= last; ++y) {
            // One pass may decode the whole page within a single ReadRows call, so the time is
            // checked along the way too.
            if (y % 256 == 0)
                deadline_.Check();
            // Read even if it turns out not to be needed, since that is how rows_ moves on.
            rows_.Next(storedRow_.data());
            if (!swapped) {
                const int upright = storedHeight - 1 - y; // ORIENTATION_BOTRIGHT and BOTLEFT
                if (upright < first || upright >= first + cacheHeld_)
                    continue;
                unsigned char* to = cache_.data() + size_t(upright - first) * bytes;
                if (orientation_ == ORIENTATION_BOTRIGHT)
                    Mirror(storedRow_.data(), to);
                else
                    std::memcpy(to, storedRow_.data(), bytes);
                continue;
            }
            // Stored row y is upright column x; stored column c is upright row c, or its mirror.
            const int x = orientation_ == ORIENTATION_LEFTTOP || orientation_ == ORIENTATION_LEFTBOT ? y : storedHeight - 1 - y;
            // A page stored 300 wide and 200 high as ORIENTATION_RIGHTTOP comes out 200 wide and
            // 300 high: stored row 0 becomes upright column 199, and its first pixel goes to
            // upright row 0. As ORIENTATION_LEFTBOT, stored row 0 is column 0 and its first pixel
            // goes to row 299.
            const bool mirrored = orientation_ == ORIENTATION_RIGHTBOT || orientation_ == ORIENTATION_LEFTBOT;
            for (int row = first; row < first + cacheHeld_; ++row) {
                const int column = mirrored ? storedWidth - 1 - row : row;
                std::memcpy(cache_.data() + size_t(row - first) * bytes + size_t(x) * channels_,
                            storedRow_.data() + size_t(column) * channels_, size_t(channels_));
            }
        }
    }

    TiffRows rows_;
    PageDeadline deadline_;
    int orientation_ = ORIENTATION_TOPLEFT;
    int channels_ = 1;
    std::vector<unsigned char> storedRow_;
    std::vector<unsigned char> cache_;
    // The room in cache_, in rows. cacheHeld_ says how many are filled, which is fewer for the
    // last stretch of a page.
    int cacheRows_ = 0;
    int cacheFirst_ = 0;
    int cacheHeld_ = 0;
    // The next upright row to hand out, not a stored one; rows_ counts those itself.
    int next_ = 0;
};

} // namespace

// Throws KandreloError when the file, the page number or the layout cannot be used, so a source
// that is returned has passed the header checks.
std::unique_ptr<RowSource> OpenTiffSource(const QString& path, int page, const SourceLimits& limits)
{
    return std::make_unique<TiffSource>(path, page, limits);
}

// Counts with the same PageDirectories that TiffRows picks from, so the numbers 1 to this count
// are the ones OpenTiffSource finds. No pixels are read.
int TiffPageCount(const QString& path)
{
    TiffErrors errors;
    const TiffHandle tiff = OpenTiff(path, errors);
    return int(PageDirectories(tiff.get(), errors).size());
}

} // namespace atlas
