// PNM pages (binary PBM, PGM and PPM: P4, P5, P6), a row at a time.
#include "tools/lib/pagesource.h"

#include "platform/core/errors.h"
#include "tools/lib/progress.h"

#include <QFile>

#include <vector>

namespace atlas {

namespace {

// The constructor parses and checks the whole header and leaves the file at the first pixel byte.
// ReadRows then reads on from there, so bands come strictly in order, and Convert turns each
// stored row into 8-bit grey or RGB.
class PnmSource final : public RowSource {
public:
    PnmSource(const QString& path, const SourceLimits& limits) : file_(path), deadline_(limits)
    {
        if (!file_.open(QIODevice::ReadOnly))
            throw KandreloError(QStringLiteral("cannot open the file: %1").arg(file_.errorString()));
        char magic[2] = {};
        // Kinds 1 to 3 pass here so that they get their own message below.
        if (file_.read(magic, 2) != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
            throw KandreloError(QStringLiteral("not a PNM file"));
        kind_ = magic[1] - '0';
        if (kind_ < 4)
            throw KandreloError(QStringLiteral("plain (text) PNM is not supported; save it as binary PNM"));
        const qint64 width = Number();
        const qint64 height = Number();
        // A PBM header has no largest value; reading one would eat into the pixels.
        maxValue_ = kind_ == 4 ? 1 : Number();
        if (width < 1 || height < 1 || width > kMaxPageSide || height > kMaxPageSide)
            throw KandreloError(QStringLiteral("the picture is %1 × %2 pixels; a page is at most %3 on a side")
                                    .arg(width).arg(height).arg(kMaxPageSide));
        if (maxValue_ < 1 || maxValue_ > 65535)
            throw KandreloError(QStringLiteral("the PNM's largest value %1 is not in 1 … 65535").arg(maxValue_));
        char white = 0;
        // Exactly one byte is taken, because a pixel byte may itself be 10 or 32 and look like
        // white space.
        if (!file_.getChar(&white)) // one white-space character ends the header
            throw KandreloError(QStringLiteral("the PNM ends in its header"));
        facts_.width = int(width);
        facts_.height = int(height);
        facts_.grey = kind_ != 6;
        const qint64 samples = kind_ == 6 ? 3 * width : width;
        // PBM packs eight pixels to a byte and pads each row, so a width of 10 takes 2 bytes.
        // Samples above 255 take two bytes each: a PPM 100 wide with largest value 1023 has rows
        // of 600 bytes.
        rowBytes_ = kind_ == 4 ? (width + 7) / 8 : samples * (maxValue_ > 255 ? 2 : 1);
        // Refuses a short file before any row is read; extra bytes after the last row are allowed.
        if (file_.size() - file_.pos() < rowBytes_ * height)
            throw KandreloError(QStringLiteral("the PNM file is truncated: it cannot hold %1 of %2")
                                    .arg(Counted(height, "row", "rows"), Counted(rowBytes_, "byte", "bytes")));
        row_.resize(size_t(rowBytes_));
    }

    int BandRows() const override { return 16; }

    void ReadRows(unsigned char* out, qsizetype stride, int count) override
    {
        deadline_.Check();
        for (int i = 0; i < count; ++i) {
            if (file_.read(reinterpret_cast<char*>(row_.data()), rowBytes_) != rowBytes_)
                throw KandreloError(QStringLiteral("cannot read the PNM: %1").arg(file_.errorString()));
            Convert(out + i * stride);
        }
    }

private:
    // A header number, after white space and comments.
    qint64 Number()
    {
        char c = 0;
        for (;;) {
            if (!file_.getChar(&c))
                throw KandreloError(QStringLiteral("the PNM ends in its header"));
            if (c == '#') {
                // Skips to the end of the line. If the file ends inside the comment, the next
                // getChar above fails and reports it.
                while (c != '\n' && file_.getChar(&c)) {
                }
            } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                break;
            }
        }
        qint64 value = 0;
        if (c < '0' || c > '9')
            throw KandreloError(QStringLiteral("the PNM header holds something other than a number"));
        while (c >= '0' && c <= '9') {
            // The cap keeps a long run of digits from overflowing; as a largest value, the capped
            // number is still refused.
            value = std::min<qint64>(value * 10 + (c - '0'), 1 << 30);
            // Peeking leaves the character after the number unread, which the constructor relies
            // on for the single byte that ends the header.
            if (!file_.peek(&c, 1))
                break;
            if (c >= '0' && c <= '9')
                file_.getChar(&c);
        }
        return value;
    }

    void Convert(unsigned char* out) const
    {
        const int samples = kind_ == 6 ? 3 * facts_.width : facts_.width;
        if (kind_ == 4) {
            // The leftmost pixel is the highest bit: x = 9 is bit 6 of the second byte.
            for (int x = 0; x < facts_.width; ++x)
                out[x] = (row_[size_t(x / 8)] >> (7 - x % 8)) & 1 ? 0 : 255; // 1 is black
            return;
        }
        for (int i = 0; i < samples; ++i) {
            // Two-byte samples are stored high byte first: 2 and 0 make 512.
            const unsigned value = maxValue_ > 255 ? unsigned(row_[size_t(2 * i)]) << 8 | row_[size_t(2 * i + 1)] : row_[size_t(i)];
            // Scales to 0 … 255, rounding to nearest: 512 of 1023 gives (130560 + 511) / 1023 =
            // 128. A sample above the largest value is clamped first; otherwise 20 of 15 would
            // give 340 and wrap to 84.
            out[i] = static_cast<unsigned char>((std::min<unsigned>(value, unsigned(maxValue_)) * 255u + unsigned(maxValue_) / 2) /
                                                unsigned(maxValue_));
        }
    }

    QFile file_;
    PageDeadline deadline_;
    int kind_ = 0;
    qint64 maxValue_ = 255;
    qint64 rowBytes_ = 0;
    std::vector<unsigned char> row_;
};

} // namespace

std::unique_ptr<RowSource> OpenPnmSource(const QString& path, const SourceLimits& limits)
{
    return std::make_unique<PnmSource>(path, limits); // a row at a time: only the time needs bounding
}

} // namespace atlas
