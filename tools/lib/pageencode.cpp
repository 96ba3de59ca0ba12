/*
 * Compresses a page, read band by band from a RowSource, into a JPEG and makes its quick-view
 * picture in the same pass. EncodePage hands each band first to the Shrinker, which averages it
 * down, and then to the Compressor, which has to be started before the first row and finished once
 * after the last. Errors inside libjpeg leave it by longjmp and become JpegError exceptions at the
 * Compressor's edge. Apart from that, WithJfifDensity writes a resolution into a finished JPEG by
 * editing its header bytes, with no decoding of the picture.
 */
#include "tools/lib/pageencode.h"

#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "tools/lib/atlaswriter.h"
#include "tools/lib/jpegmarkers.h"
#include "tools/lib/pagesource.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace atlas {

namespace {

// A band of rows read from the source holds at most this many bytes (but at
// least one of the source's own bands).
constexpr qsizetype kBandBytes = qsizetype(16) << 20;

// Huffman tables made for the page need its coefficients held whole; above
// this many bytes of them the standard tables are used and the page streams.
constexpr qint64 kMaxOptimizedCoefficients = qint64(64) << 20;

// The pub member has to stay first: libjpeg knows only its address, and OnError casts that back to
// the whole struct.
struct ErrorJump {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int code = 0;
    char message[JMSG_LENGTH_MAX] = {};
};

// libjpeg does not expect error_exit to return, and an exception must not unwind through its C
// frames, hence the jump. Code and message are stored before it, for Fail to throw afterwards.
void OnError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorJump*>(info->err);
    errors->code = info->err->msg_code;
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Drops warnings and trace messages, which the standard handler could print to stderr.
void OnMessage(j_common_ptr, int) {}

// A density of 0 means none is known. The icc pointer is borrowed, so the profile must live until
// Start has returned.
struct Settings {
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    bool grey = false;
    int quality = 90;
    int densityX = 0;
    int densityY = 0;
    bool optimize = false;
    const unsigned char* icc = nullptr;
    unsigned iccSize = 0;
};

// libjpeg's compressor, every call fenced by a setjmp of its own.
class Compressor {
public:
    Compressor()
    {
        // This fills in every handler, so the two of our own come after it; the error manager must
        // be in place before Create, which may already fail through it.
        jpeg_std_error(&errors_.pub);
        errors_.pub.error_exit = OnError;
        errors_.pub.emit_message = OnMessage;
        info_.err = &errors_.pub;
        if (!Create(info_, errors_))
            Fail();
        created_ = true;
    }
    ~Compressor()
    {
        // Also runs when reading a band throws midway: libjpeg's memory is released without the
        // stream being finished.
        if (created_)
            jpeg_destroy_compress(&info_);
    }
    // info_ points into errors_ of the same object, so a copy would report its errors to the
    // original.
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    void Start(const Settings& settings)
    {
        if (!StartCompress(info_, errors_, settings, out_))
            Fail();
    }
    void Write(JSAMPARRAY rows, JDIMENSION count)
    {
        if (!WriteRows(info_, errors_, rows, count))
            Fail();
    }
    QByteArray Finish()
    {
        if (!FinishCompress(info_, errors_))
            Fail();
        return std::move(out_);
    }

private:
    [[noreturn]] void Fail() const { throw JpegError(errors_.code, errors_.message); }

    static bool Create(jpeg_compress_struct& info, ErrorJump& errors)
    {
        // setjmp gives 0 at first and something else when OnError jumps back. The buffer is valid
        // only while this function runs, so each step sets it anew. No local here has a
        // destructor, because longjmp would not run it.
        if (setjmp(errors.jump))
            return false;
        jpeg_create_compress(&info);
        return true;
    }

    static bool StartCompress(jpeg_compress_struct& info, ErrorJump& errors, const Settings& settings, QByteArray& out)
    {
        if (setjmp(errors.jump))
            return false;
        jpeg::WriteIntoByteArray(info, out);
        info.image_width = settings.width;
        info.image_height = settings.height;
        info.input_components = settings.grey ? 1 : 3;
        info.in_color_space = settings.grey ? JCS_GRAYSCALE : JCS_RGB;
        // Needs the input colour space set above, and resets quality, restart, Huffman and density
        // settings, so those must follow it.
        jpeg_set_defaults(&info); // colour: YCbCr 4:2:0
        jpeg_set_quality(&info, settings.quality, TRUE);
        // Puts a restart marker after each row of MCUs: every 16 pixel rows in 4:2:0 colour, every
        // 8 in grey.
        info.restart_in_rows = 1;
        info.optimize_coding = settings.optimize ? TRUE : FALSE;
        if (settings.densityX > 0 && settings.densityY > 0) {
            info.density_unit = 1; // dots per inch
            info.X_density = UINT16(settings.densityX);
            info.Y_density = UINT16(settings.densityY);
        }
        jpeg_start_compress(&info, TRUE);
        // The profile is made of marker segments, which libjpeg accepts only between the start and
        // the first row.
        if (settings.icc)
            jpeg_write_icc_profile(&info, settings.icc, settings.iccSize);
        return true;
    }

    static bool WriteRows(jpeg_compress_struct& info, ErrorJump& errors, JSAMPARRAY rows, JDIMENSION count)
    {
        if (setjmp(errors.jump))
            return false;
        // Changes after setjmp, so its value cannot be relied on after a jump back; the error
        // branch does not read it.
        JDIMENSION done = 0;
        while (done < count)
            done += jpeg_write_scanlines(&info, rows + done, count - done);
        return true;
    }

    static bool FinishCompress(jpeg_compress_struct& info, ErrorJump& errors)
    {
        if (setjmp(errors.jump))
            return false;
        jpeg_finish_compress(&info);
        return true;
    }

    ErrorJump errors_;
    jpeg_compress_struct info_{};
    bool created_ = false;
    QByteArray out_;
};

// Area-averages the rows as they pass by a whole factor, so that what is
// left is at least twice the quick-view picture's size and small.
class Shrinker {
public:
    // The members are initialised in the order of their declaration, each from those before it. A
    // page of 4005 by 3000 gives the factor max(1, 10, 10) = 10 and a picture of 401 by 300, the
    // last column averaging only 5 pixels.
    Shrinker(int width, int height, bool grey)
        : width_(width), channels_(grey ? 1 : 3),
          factor_(std::max({1, width / 400, height / 288})),
          image_((width + factor_ - 1) / factor_, (height + factor_ - 1) / factor_,
                 grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888),
          sums_(size_t(image_.width()) * size_t(channels_), 0)
    {
        if (image_.isNull())
            throw KandreloError("out of memory for the quick-view picture");
    }

    void Add(const unsigned char* row)
    {
        // Column by column of the result, with no division per pixel: this
        // runs over every pixel of the page.
        unsigned* sum = sums_.data();
        for (int x = 0; x < width_; x += factor_, sum += channels_) {
            const unsigned char* from = row + qsizetype(x) * channels_;
            const unsigned char* end = row + qsizetype(std::min(width_, x + factor_)) * channels_;
            if (channels_ == 3) {
                for (; from < end; from += 3) {
                    sum[0] += from[0];
                    sum[1] += from[1];
                    sum[2] += from[2];
                }
            } else {
                for (; from < end; ++from)
                    sum[0] += from[0];
            }
        }
        ++rows_;
        if (rows_ % factor_ == 0)
            Flush(factor_);
    }

    // Writes out the rows of an unfinished last line first. To be called once, after the last row:
    // a second call would put the emptied sums over that line.
    QImage Result()
    {
        if (rows_ % factor_ != 0)
            Flush(rows_ % factor_);
        return image_;
    }

private:
    void Flush(int rows)
    {
        uchar* out = image_.scanLine((rows_ - 1) / factor_);
        for (int x = 0; x < image_.width(); ++x) {
            const int columns = std::min(factor_, width_ - x * factor_);
            const unsigned area = unsigned(columns * rows);
            for (int c = 0; c < channels_; ++c) {
                unsigned& sum = sums_[size_t(x * channels_ + c)];
                // Half the area is added to round to the nearest value: a sum of 255 over 100
                // pixels gives 305 / 100 = 3.
                out[x * channels_ + c] = uchar((sum + area / 2) / area);
                sum = 0;
            }
        }
    }

    int width_;
    int channels_;
    int factor_;
    QImage image_;
    // At 65500 pixels, the longest side libjpeg takes, the factor is 227 and a sum at most 227 *
    // 227 * 255 = 13139895, which fits.
    std::vector<unsigned> sums_;
    int rows_ = 0;
};

} // namespace

int JfifDensity(double dpi)
{
    // Written as a negation so that NaN gives 0 too. From 65535.5 on, rounding would pass the 16
    // bits of the field.
    if (!(dpi >= 0.5) || dpi >= 65535.5)
        return 0;
    return int(std::lround(dpi));
}

QByteArray WithJfifDensity(const QByteArray& jpeg, int dpiX, int dpiY)
{
    if (dpiX <= 0 || dpiY <= 0 || dpiX > 0xFFFF || dpiY > 0xFFFF)
        return jpeg;
    const JpegMarkers markers = ReadJpegMarkers(jpeg);
    if (markers.jfif) {
        JfifHeader header = *markers.jfif;
        header.unit = 1;
        header.x = quint16(dpiX);
        header.y = quint16(dpiY);
        QByteArray segment = JfifSegment(header);
        if (segment.isEmpty()) { // a thumbnail not of the size it says is dropped
            header.thumbnailWidth = header.thumbnailHeight = 0;
            header.thumbnail.clear();
            segment = JfifSegment(header);
        }
        QByteArray out = jpeg;
        out.replace(markers.jfifAt, markers.jfifSize, segment);
        return out;
    }
    // Decoders take a JFIF marker as a sign of YCbCr or grey, so adding one to a stream with other
    // colours would change how it looks.
    if (!JfifKeepsColours(markers))
        return jpeg;
    JfifHeader header;
    header.unit = 1;
    header.x = quint16(dpiX);
    header.y = quint16(dpiY);
    QByteArray out = jpeg;
    // Offset 2 is just behind the two-byte SOI marker, where JFIF wants its segment.
    out.insert(2, JfifSegment(header));
    return out;
}

EncodedPage EncodePage(RowSource& source, int quality)
{
    const SourceFacts& facts = source.facts();
    const int channels = facts.grey ? 1 : 3;
    const qsizetype stride = qsizetype(facts.width) * channels;
    // Width and height must be at least 1 for the division and the clamp. A colour page 4000 wide
    // has a stride of 12000 and so gets 1398 rows, more if the source's own band is taller, but
    // never more than the page has.
    const int bandRows = std::clamp(std::max(source.BandRows(), int(kBandBytes / stride)), 1, facts.height);
    std::vector<unsigned char> band(size_t(stride) * size_t(bandRows));
    std::vector<JSAMPROW> rows(static_cast<size_t>(bandRows));
    for (int i = 0; i < bandRows; ++i)
        rows[size_t(i)] = band.data() + i * stride;

    Settings settings;
    settings.width = JDIMENSION(facts.width);
    settings.height = JDIMENSION(facts.height);
    settings.grey = facts.grey;
    settings.quality = std::clamp(quality, 1, 100);
    settings.densityX = JfifDensity(facts.dpiX);
    settings.densityY = JfifDensity(facts.dpiY);
    // A coefficient takes two bytes, and 4:2:0 keeps 1.5 samples per pixel, hence 3 bytes for
    // colour and 2 for grey. 5000 by 4000 in colour needs 60000000 bytes and is optimized; 6000 by
    // 4000 needs 72000000, over the limit of 67108864.
    settings.optimize = qint64(facts.width) * facts.height * (facts.grey ? 2 : 3) <= kMaxOptimizedCoefficients;
    if (!facts.icc.isEmpty()) {
        settings.icc = reinterpret_cast<const unsigned char*>(facts.icc.constData());
        settings.iccSize = unsigned(facts.icc.size());
    }

    Shrinker shrinker(facts.width, facts.height, facts.grey);
    Compressor compressor;
    compressor.Start(settings);
    for (int y = 0; y < facts.height; y += bandRows) {
        const int count = std::min(bandRows, facts.height - y);
        // Each round overwrites the same band, so the shrinker and the compressor must both have
        // taken its rows before the next read.
        source.ReadRows(band.data(), stride, count);
        for (int i = 0; i < count; ++i)
            shrinker.Add(rows[size_t(i)]);
        compressor.Write(rows.data(), JDIMENSION(count));
    }
    EncodedPage page;
    page.jpeg = compressor.Finish();
    page.quick = MakeQuickPicture(shrinker.Result());
    return page;
}

} // namespace atlas
