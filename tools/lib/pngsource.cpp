// PNG pages through libpng, a row at a time (an interlaced PNG, which cannot
// be read that way, is read whole when it is small enough).
#include "tools/lib/pagesource.h"

#include "platform/core/errors.h"
#include "tools/lib/progress.h"

#include <QFile>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

namespace atlas {

namespace {

// No chunk the page needs (its palette, transparency or ICC profile) comes
// near this; a larger one, as a hostile file claims, is refused before libpng
// makes room for it.
constexpr qint64 kMaxChunkBytes = qint64(64) << 20;

// Holds the last libpng message inside the source object, so the text is still there after the
// jump out of libpng has unwound the calls that produced it.
struct PngErrors {
    char text[160] = {};
};

// libpng requires that an error handler never returns. This one copies the message, cut to 159
// characters at most, and jumps to the setjmp armed last, which makes ReadHeader, ReadRow or
// ReadImage return false. The C++ exception is then thrown by Fail, outside libpng's C frames.
void OnPngError(png_structp png, png_const_charp message)
{
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->text, sizeof errors->text, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

// Warnings are dropped; with no handler set, libpng would print them to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The constructor reads the header, has libpng turn every picture into 8-bit samples of 1 to 4
// channels, and fills facts_. ReadRows then delivers rows from top to bottom, decoded one by one
// into row_ or, for an interlaced picture, taken from whole_, which the constructor has already
// filled. Each libpng read that can fail sits in a static helper with its own setjmp; the helpers
// keep no objects with destructors, since a longjmp would skip those.
class PngSource final : public RowSource {
public:
    PngSource(const QString& path, const SourceLimits& limits)
        : file_(std::fopen(QFile::encodeName(path).constData(), "rb")), deadline_(limits)
    {
        if (!file_)
            throw KandreloError(QStringLiteral("cannot open the file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        // libpng keeps the address of errors_ for its whole life, so the source must stay where it
        // was built.
        handle_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, OnPngError, OnPngWarning);
        if (handle_.png)
            handle_.info = png_create_info_struct(handle_.png);
        if (!handle_.png || !handle_.info)
            throw KandreloError("out of memory");
        png_ = handle_.png;
        info_ = handle_.info;
        // Text, and whatever else a page does not use, is skipped unread:
        // a text chunk may claim a gigabyte in a file of a few bytes.
        static const png_byte skipped[] = "tEXt\0zTXt\0iTXt\0eXIf\0sPLT\0hIST\0";
        // The list is made of five-byte entries, four letters and a NUL. With the literal's own
        // final NUL it is 31 bytes, and 31 / 5 gives the 6 names; a name added here is counted by
        // itself as long as it keeps its \0.
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, skipped, int(sizeof skipped / 5));
        png_set_chunk_malloc_max(png_, png_alloc_size_t(std::min(kMaxChunkBytes, limits.memoryBytes)));
        png_set_user_limits(png_, png_uint_32(kMaxPageSide), png_uint_32(kMaxPageSide));
        Header header;
        if (!ReadHeader(png_, info_, file_.get(), header))
            Fail();
        if (header.width > kMaxPageSide || header.height > kMaxPageSide || header.width == 0 || header.height == 0)
            throw KandreloError(QStringLiteral("the picture is %1 × %2 pixels; a page is at most %3 on a side")
                                    .arg(header.width).arg(header.height).arg(kMaxPageSide));
        // Counted after the transformations: 1 is grey, 2 grey with alpha, 3 RGB, 4 RGBA. A
        // palette picture thus arrives as 3 or 4 and is not grey, even if its colours are.
        channels_ = header.channels;
        facts_.width = int(header.width);
        facts_.height = int(header.height);
        facts_.grey = channels_ <= 2;
        if (header.dpiX > 0) {
            facts_.dpiX = header.dpiX;
            facts_.dpiY = header.dpiY;
        } else if (header.aspectOnly) {
            facts_.densityNote = QStringLiteral("its pHYs chunk is of unit “unknown”: an aspect ratio only, not a density");
        }
        // The profile's bytes belong to libpng's info struct, so they are copied to outlive it.
        if (header.iccSize > 0)
            facts_.icc = QByteArray(reinterpret_cast<const char*>(header.icc), qsizetype(header.iccSize));
        row_.resize(size_t(facts_.width) * size_t(channels_));
        if (header.interlaced) {
            // Computed in 64 bits, before anything is allocated. An RGB picture of 4000 × 5000
            // needs 60,000,000 bytes; the message rounds that up to 58 MiB, while the limit is
            // rounded down, so the two figures do not look equal when the picture is slightly too
            // large.
            const qint64 bytes = qint64(row_.size()) * facts_.height;
            if (bytes > limits.memoryBytes)
                throw KandreloError(QStringLiteral("an interlaced PNG of %1 × %2 pixels is read whole, which would take "
                                                   "%3 MiB, more than its limit of %4 MiB (--limit-memory); save it "
                                                   "without interlacing")
                                        .arg(facts_.width).arg(facts_.height)
                                        .arg((bytes + (1 << 20) - 1) >> 20)
                                        .arg(limits.memoryBytes >> 20));
            whole_.resize(size_t(bytes));
            // libpng wants a pointer to each row; these point into whole_, which must not be
            // resized until the image is read.
            std::vector<png_bytep> rows(size_t(facts_.height));
            for (int y = 0; y < facts_.height; ++y)
                rows[size_t(y)] = whole_.data() + size_t(y) * row_.size();
            if (!ReadImage(png_, rows.data()))
                Fail();
        }
    }

    int BandRows() const override { return 16; }

    void ReadRows(unsigned char* out, qsizetype stride, int count) override
    {
        // Checked once per call, so the time limit is noticed between bands and not within one.
        deadline_.Check();
        // next_ runs on across calls, so bands must be asked for in order, and in total for no
        // more than the height. It rises after a row is converted, so when a read fails it is the
        // number of complete rows, which Fail reports.
        for (int i = 0; i < count; ++i, ++next_) {
            const unsigned char* row = row_.data();
            if (!whole_.empty())
                row = whole_.data() + size_t(next_) * row_.size();
            else if (!ReadRow(png_, row_.data()))
                Fail();
            Convert(row, out + i * stride);
        }
    }

private:
    struct Header {
        png_uint_32 width = 0;
        png_uint_32 height = 0;
        int channels = 0;
        bool interlaced = false;
        double dpiX = 0;
        double dpiY = 0;
        bool aspectOnly = false; // a pHYs of unit "unknown"
        png_bytep icc = nullptr;
        png_uint_32 iccSize = 0;
    };

    static bool ReadHeader(png_structp png, png_infop info, std::FILE* file, Header& header)
    {
        // Control comes back here with a nonzero value when a libpng call below fails. The header
        // lives in the caller's frame, and its contents are not used after a false.
        if (setjmp(png_jmpbuf(png)))
            return false;
        png_init_io(png, file);
        png_read_info(png, info);
        header.width = png_get_image_width(png, info);
        header.height = png_get_image_height(png, info);
        header.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
        png_uint_32 resX = 0;
        png_uint_32 resY = 0;
        int unit = 0;
        // pHYs counts pixels per metre, and an inch is 0.0254 m: 11811 becomes 299.9994 dpi. A
        // metre value with a zero in it matches neither branch, leaving the density at 0 and no
        // note.
        if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER && resX > 0 && resY > 0) {
            header.dpiX = resX * 0.0254;
            header.dpiY = resY * 0.0254;
        } else if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_UNKNOWN) {
            header.aspectOnly = true;
        }
        png_charp name = nullptr;
        int compression = 0;
        // Without an iCCP chunk the outputs stay untouched, so iccSize remains 0 and no profile is
        // taken.
        png_get_iCCP(png, info, &name, &compression, &header.icc, &header.iccSize);
        png_set_expand(png);   // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
        png_set_scale_16(png); // 16-bit samples rounded to 8 bits
        // Makes libpng merge the passes into full rows. Like the other transformations it has to
        // be requested before png_read_update_info.
        if (header.interlaced)
            png_set_interlace_handling(png);
        // Applies the requested transformations to info. Asked before this call, png_get_channels
        // would give the file's channels, for example 1 for a palette picture, and row_ would be
        // too small for the expanded rows.
        png_read_update_info(png, info);
        header.channels = png_get_channels(png, info);
        return true;
    }

    static bool ReadRow(png_structp png, png_bytep row)
    {
        if (setjmp(png_jmpbuf(png)))
            return false;
        png_read_row(png, row, nullptr);
        return true;
    }

    static bool ReadImage(png_structp png, png_bytepp rows)
    {
        if (setjmp(png_jmpbuf(png)))
            return false;
        png_read_image(png, rows);
        return true;
    }

    void Convert(const unsigned char* in, unsigned char* out) const
    {
        const int w = facts_.width;
        // Writes one byte per pixel for grey and three for colour, in line with facts_.grey. Alpha
        // never reaches the output: it is blended away by OverWhite.
        switch (channels_) {
        case 1:
            std::memcpy(out, in, size_t(w));
            break;
        case 2:
            for (int x = 0; x < w; ++x)
                out[x] = OverWhite(in[2 * x], in[2 * x + 1]);
            break;
        case 3:
            std::memcpy(out, in, size_t(w) * 3);
            break;
        default:
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] = OverWhite(in[4 * x + c], in[4 * x + 3]);
            break;
        }
    }

    // libpng words a file cut short "Read Error"; it is told as what it is.
    [[noreturn]] void Fail() const
    {
        // The stream's end-of-file flag tells a short file from a damaged one. The state then
        // tells how far reading came: facts_.height is set after ReadHeader succeeds, and whole_
        // is sized just before ReadImage.
        if (std::feof(file_.get())) {
            if (facts_.height == 0)
                throw KandreloError(QStringLiteral("the PNG file is cut short: it ends in its header"));
            if (!whole_.empty()) // an interlaced picture's rows come in passes
                throw KandreloError(QStringLiteral("the PNG file is cut short: it ends before its last row"));
            throw KandreloError(QStringLiteral("the PNG file is cut short: %1 of its %2 could be read")
                                    .arg(next_)
                                    .arg(Counted(facts_.height, "row", "rows")));
        }
        throw KandreloError(QStringLiteral("the PNG file is damaged: %1").arg(QString::fromUtf8(errors_.text)));
    }

    // Destroyed after the source's last use, also when its constructor throws.
    struct Handle {
        png_structp png = nullptr;
        png_infop info = nullptr;
        Handle() = default;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        // Also handles a half-made pair: with png null libpng does nothing, and a missing info is
        // passed as null.
        ~Handle() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    };

    std::unique_ptr<std::FILE, FileCloser> file_;
    PageDeadline deadline_;
    // Declared before handle_, so it is destroyed after it and libpng's error pointer stays valid
    // during the clean-up.
    PngErrors errors_;
    Handle handle_;
    // Plain copies of the pointers in handle_, which owns them.
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    int channels_ = 0;
    int next_ = 0;
    std::vector<unsigned char> row_;
    // Empty unless the picture is interlaced; ReadRows and Fail use that to tell the two ways of
    // reading apart.
    std::vector<unsigned char> whole_;
};

} // namespace

std::unique_ptr<RowSource> OpenPngSource(const QString& path, const SourceLimits& limits)
{
    return std::make_unique<PngSource>(path, limits);
}

} // namespace atlas
