// kandrelo-pack's page sources: PNG, TIFF, PNM, PDF and DjVu pages, and
// contents made from a folder tree or a PDF's or DjVu's outline.
#include "app/core/atlasformat.h"
#include "app/core/datafiles.h"
#include "platform/core/cp1250.h"
#include "platform/core/errors.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "app/core/pagetext.h"
#include "tests/fixtures.h"
#include "tests/libjpegwriter.h"
#include "tools/lib/djvusource.h"
#include "tools/lib/pack.h"
#include "tools/lib/pageencode.h"
#include "tools/lib/pagesource.h"
#include "tools/lib/pdfsource.h"
#include "tools/lib/tocsources.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTransform>
#include <QTest>

#include <cmath>
#include <functional>

#include <sys/resource.h>

#include <jpeglib.h>
#include <openjpeg.h>
#include <tiffio.h>

// qpdf's headers read this macro as they are included, so the define has to stand before the two
// qpdf includes. At 4 they leave out the library's old PointerHolder type, and shared objects are
// plain std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

using namespace atlas;

namespace {

// A little-endian number of width bytes at at, reading nothing past the end.
quint32 LittleEndian(const QByteArray& bytes, qsizetype at, int width)
{
    // The loop runs from the highest byte down, shifting what it has by 8 bits each time. The
    // bytes 2C 01 with width 2 give 0x01 first and then 0x012C, which is 300. A position before
    // the start or past the end counts as a zero byte, so a cut-off array gives a number and no
    // failed assertion.
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | uchar(at >= 0 && at + i < bytes.size() ? bytes.at(at + i) : 0);
    return value;
}

// Counterpart of LittleEndian, used to patch fields inside a finished file. Bytes that would fall
// outside the array are dropped, so the array keeps its length and the offsets after the field
// stay true. The value 65535 becomes FF FF at width 2 and FF FF 00 00 at width 4.
void SetLittleEndian(QByteArray& bytes, qsizetype at, int width, quint32 value)
{
    for (int i = 0; i < width; ++i)
        if (at >= 0 && at + i < bytes.size())
            bytes[at + i] = char(value >> (8 * i));
}

using Run = fixtures::ProgramRun;

// Runs the built tool as a process of its own, so that a test sees what a user would: the exit
// code, the text on standard error and, through ChildrenPeakMemory, the memory it took. Tests that
// need options or calls the command line does not show go to BuildAtlas in this process instead.
Run Pack(const QStringList& args)
{
    // The environment variable names the folder of the built tools. Without it the tool is looked
    // for in a tools folder beside the one holding this test's program, so a build laid out
    // differently has to set the variable.
    const QString dir = qEnvironmentVariable("KANDRELO_TOOLS_DIR");
    return fixtures::RunProgram((dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../tools") : dir) +
                                    QStringLiteral("/kandrelo-pack"),
                                args);
}

// The newline that ends the last message would otherwise give one more, empty part. With empty
// parts skipped, a size of 1 means that exactly one message line was printed, which is what the
// refusal tests check.
QStringList Lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A smooth picture (JPEG at quality 90 keeps it within 40 dB): a ramp across,
// a ramp down and a slow wave, so that a row or column out of place shows.
QRgb Smooth(int x, int y, int w, int h)
{
    // The ramp reaches exactly 255 in the last column: at a width of 101, x = 50 gives 50 × 255 /
    // 100 = 127 and x = 100 gives 255. The max keeps a picture one pixel wide or high from
    // dividing by zero.
    const int r = x * 255 / std::max(1, w - 1);
    const int g = y * 255 / std::max(1, h - 1);
    // The wave runs between 38 and 218, so it is never clipped at 0 or 255. Its phase mixes x and
    // 2y, which makes it run slantwise and differ when the two axes are exchanged.
    const int b = int(128 + 90 * std::sin((x + 2 * y) / 23.0));
    return qRgb(r, g, b);
}

// The picture is RGB888 even when grey is asked for; callers that need a one-channel image convert
// it themselves. The grey level is half the red ramp plus half the green one, from 0 up to 127 +
// 127 = 254, so it still grows along both axes and a turned or mirrored page does not match.
QImage SmoothImage(int w, int h, bool grey)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = Smooth(x, y, w, h);
            image.setPixel(x, y, grey ? qRgb(qRed(c) / 2 + qGreen(c) / 2, qRed(c) / 2 + qGreen(c) / 2, qRed(c) / 2 + qGreen(c) / 2) : c);
        }
    return image;
}

// Peak signal-to-noise ratio in dB over all colour samples, higher being closer. An error of 1 in
// each sample gives a mean square of 1 and so about 48 dB; the 40 dB many tests ask for is a mean
// square of about 6.5, or 2.5 levels.
double Psnr(const QImage& got, const QImage& expected)
{
    // Both pictures are brought to three bytes a pixel first, so that a one-channel page can be
    // compared with an expected picture held as RGB.
    const QImage a = got.convertToFormat(QImage::Format_RGB888);
    const QImage b = expected.convertToFormat(QImage::Format_RGB888);
    // Pictures of different sizes score 0, which fails whatever threshold the caller has, and the
    // loops below never run past the smaller one.
    if (a.size() != b.size())
        return 0;
    double sum = 0;
    // The inner loop covers 3 × width bytes of the row and not the whole scan line, since Qt pads
    // lines to a multiple of four bytes and the padding has no defined content.
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < 3 * a.width(); ++i) {
            const double d = double(a.constScanLine(y)[i]) - double(b.constScanLine(y)[i]);
            sum += d * d;
        }
    const double mse = sum / (3.0 * a.width() * a.height());
    // Identical pictures have a mean square of 0, which would divide by zero; they get 99 instead.
    // Rows that expect a JPEG kept as it was ask for that 99.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The ICC profile a stream carries (empty for none).
QByteArray Icc(const QByteArray& bytes)
{
    // libjpeg's standard error manager ends the whole process on a fatal error. The stream passed
    // in therefore has to be one libjpeg can read, and the caller decodes the page before asking
    // for its profile.
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    // libjpeg drops APP2 segments unless told to keep them, and it has to be told before
    // jpeg_read_header reads past them. The limit of 0xFFFF keeps a segment whole; a shorter one
    // would cut the profile.
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    JOCTET* data = nullptr;
    unsigned int size = 0;
    QByteArray icc;
    // A long profile is split over several APP2 segments, and this call joins them into one block
    // that it allocates with malloc. The bytes are copied into the array before the block is freed
    // below. Without a profile the call returns false, data stays null, and freeing null does
    // nothing.
    if (jpeg_read_icc_profile(&info, &data, &size))
        icc = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    std::free(data);
    jpeg_destroy_decompress(&info);
    return icc;
}

// Every DCT coefficient of a stream, component after component.
std::vector<JCOEF> Coefficients(const QByteArray& bytes)
{
    // Equal lists from two streams mean that one was rewritten from the other without decoding to
    // pixels and coding again. The quantisation tables are not part of the list, so several tests
    // compare the decoded pictures as well.
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // This undoes the entropy coding only: no dequantisation, no inverse transform, no colour
    // conversion. Restart markers and header segments leave no trace in the result, so a stream
    // rewritten with other markers still compares equal.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    std::vector<JCOEF> all;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        // The block counts are those that cover the component's own samples. The padding blocks
        // that fill up the last MCU of a row or column are left out, as they show nothing on the
        // page.
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            // The coefficients lie in libjpeg's virtual arrays, which hand out rows on request.
            // One row is asked for at a time, read only, and it is copied before the next request,
            // since the pointer is good just until then.
            JBLOCKARRAY blocks = info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), arrays[c], row, 1, FALSE);
            for (JDIMENSION b = 0; b < component.width_in_blocks; ++b)
                all.insert(all.end(), blocks[0][b], blocks[0][b] + DCTSIZE2);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return all;
}

// The stored page p of the atlas in dir, unscrambled.
QByteArray StoredPage(const QString& dir, int p)
{
    // The whole atlas is extracted into a folder of its own by a single job, and the one page
    // wanted is read from there. The bytes are in memory before the temporary folder is deleted on
    // return. Pages count from 1.
    QTemporaryDir out;
    ExtractAtlas(dir, out.path(), {1, {}});
    return fixtures::ReadFile(out.filePath(PageFileName(p)));
}

// Records as "page/parent/title|…".
QString Contents(const QString& dir)
{
    // A folder without a catalogue gives "(none)", which is what tests of a refused build compare
    // with. In "0/0/Térképek|1/1/Dunántúl" the first record is a heading with no page at the top
    // level, and the second shows page 1 under record 1: parents are record numbers from 1, with 0
    // for none.
    DataFile file(dir + QLatin1Char('/'), kCatalogueName);
    if (!file.IsOpen())
        return QStringLiteral("(none)");
    QStringList parts;
    for (const CatalogueRecord& record : ReadCatalogue(file))
        parts << QStringLiteral("%1/%2/%3").arg(record.page).arg(record.parent).arg(cp1250::Decode(record.title));
    return parts.join(QLatin1Char('|'));
}

// A TIFF written with libtiff: the pages given, each with its own layout.
struct TiffPage {
    // Tests fill this struct by position, as {picture, kind, bits, compression, tile, dpi, icc},
    // and set the later fields by name. A new field therefore belongs at the end; one put in the
    // middle would shift the values of the rows already written.
    QImage picture; // what the page shows, in RGB
    enum Kind { Rgb, Grey, MinIsWhite, Cmyk, RgbAlpha, Palette } kind = Rgb;
    int bits = 8;
    uint16_t compression = COMPRESSION_LZW;
    int tile = 0; // tile side, 0 for strips
    // With dpi at 0 no resolution tag is written at all, and then dpiY and unit have no effect
    // either.
    float dpi = 0;
    QByteArray icc;
    uint16_t orientation = 0; // 0: no tag; picture is what is stored, turned as the tag says
    bool planar = false;      // each colour in a plane of its own
    bool reduced = false;     // a reduced-resolution picture (NewSubfileType 1), an overview
    float dpiY = 0;           // 0: as dpi
    uint16_t unit = RESUNIT_INCH;
};

// The QVERIFY checks return from this function alone, not from the test that called it. A caller
// that goes on to use the file can ask QTest::currentTestFailed() first, so as not to pile later
// errors on the real one.
void WriteTiff(const QString& path, const std::vector<TiffPage>& pages)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    QVERIFY(tiff);
    for (const TiffPage& page : pages) {
        const int w = page.picture.width();
        const int h = page.picture.height();
        // CMYK and RGB with alpha take four samples a pixel, RGB three, and the grey, inverted
        // grey and palette kinds one. The row and tile buffers below are sized from this number.
        const int samples = page.kind == TiffPage::Cmyk || page.kind == TiffPage::RgbAlpha ? 4
                            : page.kind == TiffPage::Rgb                                   ? 3
                                                                                           : 1;
        // The tags that shape the data, such as size, depth, planes and compression, have to be
        // set before the first row or tile, because libtiff works out its buffers from them when
        // writing begins.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(w));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(h));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(page.bits));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, page.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, page.compression);
        if (page.orientation)
            TIFFSetField(tiff, TIFFTAG_ORIENTATION, page.orientation);
        const uint16_t photometric = page.kind == TiffPage::Cmyk      ? PHOTOMETRIC_SEPARATED
                                     : page.kind == TiffPage::Grey    ? PHOTOMETRIC_MINISBLACK
                                     : page.kind == TiffPage::MinIsWhite ? PHOTOMETRIC_MINISWHITE
                                     : page.kind == TiffPage::Palette ? PHOTOMETRIC_PALETTE
                                                                      : PHOTOMETRIC_RGB;
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
        // A fourth sample beside RGB means nothing by itself; this tag declares it to be alpha,
        // and unassociated, meaning that the colours are stored as they are and not multiplied by
        // the alpha already.
        if (page.kind == TiffPage::RgbAlpha) {
            const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        std::vector<uint16_t> map(256);
        if (page.kind == TiffPage::Palette) {
            // TIFF colour maps hold 16-bit values, and i × 257 spreads 0 to 255 over 0 to 65535
            // exactly. The same array serves for red, green and blue, so index 100 shows as grey
            // level 100 and a page of indices looks like the grey picture it was made from.
            for (int i = 0; i < 256; ++i)
                map[size_t(i)] = uint16_t(i * 257);
            TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
        }
        // The vertical resolution follows the horizontal one unless dpiY is given. Different
        // values on the two axes let a test see whether a page turned by a quarter has its
        // densities exchanged.
        if (page.dpi > 0) {
            TIFFSetField(tiff, TIFFTAG_XRESOLUTION, page.dpi);
            TIFFSetField(tiff, TIFFTAG_YRESOLUTION, page.dpiY > 0 ? page.dpiY : page.dpi);
            TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, page.unit);
        }
        if (!page.icc.isEmpty())
            TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(page.icc.size()), page.icc.constData());
        // A reduced picture is marked as one so that it can be told from a page. Ordinary pages
        // are marked as pages when the list holds more than one, and a file of a single full
        // picture gets no such tag.
        if (page.reduced)
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        else if (pages.size() > 1)
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        const int bytes = page.bits / 8;
        // Gives the 8-bit value of sample s at a pixel, in the terms of the page's kind. put below
        // widens it where the page has 16 bits.
        auto sample = [&](int x, int y, int s) -> unsigned {
            const QRgb c = page.picture.pixel(x, y);
            switch (page.kind) {
            case TiffPage::Grey:
            case TiffPage::Palette:
                return unsigned(qRed(c));
            case TiffPage::MinIsWhite:
                return 255u - unsigned(qRed(c));
            case TiffPage::Cmyk: // no black; the inks are the complements
                // Without black ink a colour is the complement of its inks: a red of 200 is stored
                // as 255 − 200 = 55 of cyan and comes back as 200. That is why the CMYK row can
                // expect the plain RGB picture.
                return s == 3 ? 0u : 255u - unsigned(s == 0 ? qRed(c) : s == 1 ? qGreen(c) : qBlue(c));
            case TiffPage::RgbAlpha: // half transparent
                if (s == 3)
                    return 128u;
                return unsigned(s == 0 ? qRed(c) : s == 1 ? qGreen(c) : qBlue(c));
            default:
                return unsigned(s == 0 ? qRed(c) : s == 1 ? qGreen(c) : qBlue(c));
            }
        };
        // Writes all samples of pixel (x, y) into out, side by side. The place is counted from
        // column x of the page, so out has to stand for the start of the page's row, and not for
        // the start of a tile.
        auto put = [&](uchar* out, int x, int y) {
            for (int s = 0; s < samples; ++s) {
                const unsigned v = sample(x, y, s);
                if (bytes == 2) {
                    // The extra 90 tells a reader that rounds from one that takes the high byte.
                    // For v = 200 the sample is 51490: divided by 257 it rounds to 200, while its
                    // high byte is 201. At 255 nothing is added, because 65535 is already the
                    // largest 16-bit value.
                    const uint16_t wide = uint16_t(v * 257 + (v < 255 ? 90 : 0)); // rounds back to v
                    std::memcpy(out + 2 * (x * samples + s), &wide, 2);
                } else {
                    out[x * samples + s] = uchar(v);
                }
            }
        };
        // With separate planes a tile holds one colour alone, so each plane is written as its own
        // full set of tiles, and the last argument of TIFFWriteTile says which plane the tile
        // belongs to.
        if (page.tile > 0 && page.planar) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(page.tile));
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(page.tile));
            std::vector<uchar> pixel(size_t(samples) * bytes);
            std::vector<uchar> tile(size_t(page.tile) * page.tile * bytes);
            for (int s = 0; s < samples; ++s)
                for (int ty = 0; ty < h; ty += page.tile)
                    for (int tx = 0; tx < w; tx += page.tile) {
                        // Tiles have their full size even where the page ends inside them. On a
                        // page 101 wide with tiles of 32, the fourth tile starts at column 96 and
                        // has 5 columns of picture; clearing it first gives the rest a fixed value
                        // in place of the previous tile's samples.
                        std::fill(tile.begin(), tile.end(), 0);
                        for (int y = ty; y < std::min(h, ty + page.tile); ++y)
                            for (int x = tx; x < std::min(w, tx + page.tile); ++x) {
                                put(pixel.data() - size_t(x) * samples * bytes, x, y);
                                std::memcpy(tile.data() + (size_t(y - ty) * page.tile + size_t(x - tx)) * bytes,
                                            pixel.data() + size_t(s) * bytes, size_t(bytes));
                            }
                        QVERIFY(TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(s)) >= 0);
                    }
        } else if (page.tile > 0) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(page.tile));
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(page.tile));
            // In the interleaved layout a tile holds all the samples of its pixels next to one
            // another, so it is samples times as large as a tile of one plane.
            std::vector<uchar> tile(size_t(page.tile) * page.tile * samples * bytes);
            for (int ty = 0; ty < h; ty += page.tile)
                for (int tx = 0; tx < w; tx += page.tile) {
                    // The buffer is used again for the next tile, so what the last one left is
                    // cleared before an edge tile fills only part of it.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = ty; y < std::min(h, ty + page.tile); ++y) {
                        uchar* row = tile.data() + size_t(y - ty) * page.tile * samples * bytes;
                        for (int x = tx; x < std::min(w, tx + page.tile); ++x)
                            put(row - size_t(tx) * samples * bytes, x, y);
                    }
                    QVERIFY(TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) >= 0);
                }
        } else if (page.planar) {
            // Strips of 7 rows do not divide the test pages evenly: 67 rows make nine full strips
            // and one of 4 rows. A reader thus meets both a strip border inside the page and a
            // short last strip.
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 7u);
            std::vector<uchar> row(size_t(w) * samples * bytes);
            std::vector<uchar> plane(size_t(w) * bytes);
            // The plane is the outer loop, so plane 0 is written from top to bottom before plane 1
            // begins. Compressed strips have to be written in order, and the planes' strips follow
            // one another in the file.
            for (int s = 0; s < samples; ++s)
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x)
                        put(row.data(), x, y);
                    // row holds the pixels interleaved, as put writes them; this picks sample s
                    // out of each pixel into a row of that one colour.
                    for (int x = 0; x < w; ++x)
                        std::memcpy(plane.data() + size_t(x) * bytes, row.data() + size_t(x * samples + s) * bytes, size_t(bytes));
                    QVERIFY(TIFFWriteScanline(tiff, plane.data(), uint32_t(y), uint16_t(s)) >= 0);
                }
        } else {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 7u);
            std::vector<uchar> row(size_t(w) * samples * bytes);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x)
                    put(row.data(), x, y);
                QVERIFY(TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) >= 0);
            }
        }
        // Ends the current page and starts an empty directory, so no tag carries over from one
        // page to the next and each page sets its own from the beginning.
        QVERIFY(TIFFWriteDirectory(tiff));
    }
    TIFFClose(tiff);
}

// What a TIFF stores for an upright picture with the orientation given:
// the picture turned back (6 is shown turned a quarter clockwise, so it is
// stored turned a quarter anticlockwise; 5 and 7 are those mirrored).
QImage StoredTurned(const QImage& upright, int orientation)
{
    // Qt's rotate(90) turns clockwise. For orientation 6 an upright 101 × 67 picture is stored as
    // 67 × 101, and the reader's clockwise turn brings it back. Orientations 2, 3 and 4 are their
    // own inverses, so the mirroring that shows the page also stores it; 5 and 7 are transposes
    // over the two diagonals and undo themselves too.
    switch (orientation) {
    case 2:
        return upright.mirrored(true, false);
    case 3:
        return upright.mirrored(true, true);
    case 4:
        return upright.mirrored(false, true);
    case 5:
        return upright.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return upright.transformed(QTransform().rotate(-90));
    case 7:
        return upright.transformed(QTransform().rotate(-90)).mirrored(true, false);
    case 8:
        return upright.transformed(QTransform().rotate(90));
    default:
        return upright;
    }
}

// A JPEG 2000 file written with OpenJPEG's encoder, losslessly: grey or RGB
// of 8 or 16 bits, in tiles of the side given (0: one tile), as a JP2 file
// (with a resolution box res, or a palette, when given) or a bare codestream.
struct Jp2File {
    // Filled by position like TiffPage, so the order of the fields matters to the rows of the
    // tests. A palette goes with grey = true, since the one component then carries the indices,
    // and with a file that has boxes: a bare codestream has nowhere to put a palette or a
    // resolution.
    QImage picture;
    bool grey = false;
    int bits = 8;
    int tile = 0;
    bool codestream = false;
    QByteArray res; // the body of a 'res ' box: its resc / resd boxes
    QList<QRgb> palette = {}; // the picture's grey levels as indices into these colours
};

// A box of a JP2 file: its length, its type and its body.
QByteArray Box(const char* type, const QByteArray& body)
{
    // The length counts the box's own 8 bytes of length and type as well as its body, and is
    // stored with the highest byte first: a body of 12 bytes gives 00 00 00 14.
    const quint32 length = quint32(8 + body.size());
    return QByteArray(1, char(length >> 24)) + char(length >> 16) + char(length >> 8) + char(length) + QByteArray(type, 4) +
           body;
}

// box put at the end of a JP2 file's header box, whose length grows by as much.
void AddToHeaderBox(QByteArray& bytes, const QByteArray& box)
{
    // A box starts 4 bytes before its type, with its length. If the name is not found, indexOf
    // gives −1 and the position −5, which the check refuses. The length is read anew on each call,
    // so boxes added one after another end up in the order of the calls.
    const qsizetype header = bytes.indexOf("jp2h") - 4;
    QVERIFY(header > 0);
    const quint32 length = quint32(uchar(bytes[header])) << 24 | quint32(uchar(bytes[header + 1])) << 16 |
                           quint32(uchar(bytes[header + 2])) << 8 | uchar(bytes[header + 3]);
    bytes.insert(header + qsizetype(length), box);
    // The header box has to grow by the size of what was put into it. Otherwise a reader would
    // take the added box for one that follows the header, where a palette or a resolution does not
    // belong.
    const quint32 grown = length + quint32(box.size());
    for (int i = 0; i < 4; ++i)
        bytes[header + i] = char(grown >> (24 - 8 * i));
}

// OpenJPEG writes the picture, and what its encoder has no setting for here, the resolution and
// the palette, is patched into the finished file afterwards. As in WriteTiff, a failed check
// returns from this function only.
void WriteJp2(const QString& path, const Jp2File& file)
{
    const int w = file.picture.width();
    const int h = file.picture.height();
    const int components = file.grey ? 1 : 3;
    // One description per component. Steps of 1 in both directions mean that no component is
    // subsampled, so the three colours have one sample for each pixel, and the samples are
    // unsigned.
    std::vector<opj_image_cmptparm_t> parameters(static_cast<size_t>(components));
    for (opj_image_cmptparm_t& p : parameters) {
        p = {};
        p.dx = p.dy = 1;
        p.w = OPJ_UINT32(w);
        p.h = OPJ_UINT32(h);
        p.prec = OPJ_UINT32(file.bits);
        p.sgnd = 0;
    }
    opj_image_t* image = opj_image_create(OPJ_UINT32(components), parameters.data(), file.grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    QVERIFY(image);
    // The image area is given apart from the components' sizes. With its origin at 0 and steps of
    // 1, the far corner is just the width and the height.
    image->x1 = OPJ_UINT32(w);
    image->y1 = OPJ_UINT32(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = file.picture.pixel(x, y);
            const int values[3] = {qRed(c), qGreen(c), qBlue(c)};
            // The 16-bit samples are made as in WriteTiff: a level of 200 becomes 51490, which
            // rounds back to 200 but has 201 for its high byte. The encoder's buffers hold one int
            // a sample, whatever the depth.
            for (int k = 0; k < components; ++k)
                image->comps[k].data[y * w + x] = file.bits == 16 ? values[k] * 257 + (values[k] < 255 ? 90 : 0) : values[k];
        }
    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    settings.tcp_numlayers = 1;
    // One quality layer at rate 0 means that nothing is thrown away, so whatever a test finds lost
    // was lost in reading the page or in the JPEG made from it.
    settings.tcp_rates[0] = 0; // lossless
    settings.cp_disto_alloc = 1;
    // Three resolutions are two halvings, which keeps the smallest level of a small tile sensible:
    // a tile of 24 pixels goes to 12 and then 6.
    settings.numresolution = 3;
    if (file.tile > 0) {
        settings.tile_size_on = OPJ_TRUE;
        settings.cp_tdx = settings.cp_tdy = file.tile;
    }
    opj_codec_t* codec = opj_create_compress(file.codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    QVERIFY(opj_setup_encoder(codec, &settings, image));
    opj_stream_t* stream = opj_stream_create_default_file_stream(QFile::encodeName(path).constData(), OPJ_FALSE);
    QVERIFY(stream);
    // The three steps have to run in this order, and the && stops at the first one that fails.
    QVERIFY(opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream));
    // Destroying the stream flushes and closes the file. It has to come before ReadFile below, or
    // the bytes patched and written back could be missing their end.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    QByteArray bytes = fixtures::ReadFile(path);
    if (!file.res.isEmpty())
        AddToHeaderBox(bytes, Box("res ", file.res));
    if (!file.palette.isEmpty()) {
        // The colours are the palette's: sRGB (16) where OpenJPEG wrote grey (17).
        const qsizetype colr = bytes.indexOf("colr");
        QVERIFY(colr > 0);
        // After the type come three single bytes, for method, precedence and approximation, and
        // then the colour space as a 4-byte number. Its last byte is thus 4 + 6 past the start of
        // the type, and it is the only one to change between 17 and 16.
        bytes[colr + 4 + 6] = 16;
        // The palette box begins with the number of entries in two bytes, 01 00 for 256, and the
        // number of columns, 3. Each column's depth is stored less one, so 7 means 8 bits. The
        // entries follow as red, green and blue bytes.
        QByteArray pclr = QByteArray(1, char(file.palette.size() >> 8)) + char(file.palette.size()) + char(3) +
                          QByteArray("\x07\x07\x07", 3); // 256 entries of 3 colours, 8 bits each
        for (QRgb c : file.palette)
            pclr += QByteArray(1, char(qRed(c))) + char(qGreen(c)) + char(qBlue(c));
        AddToHeaderBox(bytes, Box("pclr", pclr));
        // Each colour from the one component through the palette's column of it.
        AddToHeaderBox(bytes, Box("cmap", QByteArray("\0\0\x01\0\0\0\x01\x01\0\0\x01\x02", 12)));
    }
    fixtures::WriteFile(path, bytes);
}

// A resc or resd box: vertical, then horizontal grid points per metre as N / D × 10^E.
QByteArray ResolutionBox(const char* type, quint16 n, quint16 d, qint8 e)
{
    // The length of 18 is made of 8 bytes for length and type, two fractions of 4 bytes, and two
    // exponents of 1 byte. 11811 / 1 × 10^0 is 11811 dots a metre, and × 0.0254 that is 300 dpi;
    // 7874 / 10 × 10^1 is 7874 a metre, or 200 dpi.
    QByteArray box = QByteArray("\0\0\0\x12", 4) + type; // 18 bytes long
    for (int i = 0; i < 2; ++i)
        box += QByteArray(1, char(n >> 8)) + char(n) + char(d >> 8) + char(d);
    box += char(e);
    box += char(e);
    return box;
}

// An old-style JPEG TIFF as scanners wrote them: one strip that is a whole
// JPEG stream, which JPEGInterchangeFormat names too. libtiff cannot write
// one: it is put together here, little-endian, around a stream libjpeg makes.
QByteArray OjpegTiff(const QImage& picture)
{
    // The JPEG is coded first, since the directory has to state its length. The file is then laid
    // out as header, directory, the three bit depths and the stream, with the offsets worked out
    // in advance.
    const int w = picture.width();
    const int h = picture.height();
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    fixtures::LibjpegWriter writer(w, h, 3, JCS_RGB);
    jpeg_set_quality(&writer.info(), 95, TRUE);
    const QByteArray jpeg = writer.Finish([&](int y) { return rgb.constScanLine(y); });
    struct Entry {
        quint16 tag, type;
        quint32 count, value;
    };
    // The header takes 8 bytes, the entry count 2, thirteen entries of 12 bytes 156, and the
    // offset of the next directory 4. So the bit depths begin at 170 and the JPEG 6 bytes later,
    // at 176. An entry added to the table has to be counted here as well.
    const quint32 entries = 13;
    const quint32 bitsAt = 8 + 2 + entries * 12 + 4;
    const quint32 jpegAt = bitsAt + 6;
    // Entries stand in rising order of tag, as TIFF asks. Three 16-bit depths do not fit the 4
    // bytes of an entry's value, so tag 258 holds an offset to them, while the two 16-bit numbers
    // of tag 530 do fit and are packed into one value. The strip (273, 279) and the interchange
    // stream (513, 514) are the same bytes.
    const Entry ifd[entries] = {
        {256, 4, 1, quint32(w)}, {257, 4, 1, quint32(h)}, {258, 3, 3, bitsAt}, {259, 3, 1, 6}, {262, 3, 1, 6},
        {273, 4, 1, jpegAt}, {277, 3, 1, 3}, {278, 4, 1, quint32(h)}, {279, 4, 1, quint32(jpeg.size())},
        {512, 3, 1, 1}, {513, 4, 1, jpegAt}, {514, 4, 1, quint32(jpeg.size())}, {530, 3, 2, 2 | 2 << 16}};
    QByteArray out("II*\0", 4);
    auto put = [&](quint32 value, int width) {
        for (int i = 0; i < width; ++i)
            out.append(char(value >> (8 * i)));
    };
    // The first directory starts right after the header, at byte 8.
    put(8, 4);
    put(entries, 2);
    for (const Entry& e : ifd) {
        put(e.tag, 2), put(e.type, 2), put(e.count, 4);
        // A single 16-bit value fills the first two bytes of the value field, and the other two
        // are padding. All other kinds here use the full four bytes, as a number, an offset or a
        // packed pair.
        if (e.type == 3 && e.count == 1)
            put(e.value, 2), put(0, 2);
        else
            put(e.value, 4);
    }
    // An offset of 0 for the next directory says that the file has one page. The three depths of 8
    // bits come next, at the place bitsAt names, and then the stream, where jpegAt points.
    put(0, 4);
    put(8, 2), put(8, 2), put(8, 2);
    return out + jpeg;
}

// The CRC of a PNG chunk (over its type and data).
quint32 PngCrc(const QByteArray& bytes)
{
    // The usual CRC-32, worked bit by bit with the polynomial in reflected form: the register
    // starts at all ones and is inverted at the end. For the four letters of an empty IEND chunk
    // it gives AE426082.
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

// The length is written as the caller states it and is not taken from the data. The CRC covers the
// type and the data but not the length, as PNG lays down.
QByteArray PngChunk(const char* type, const QByteArray& data, quint32 length)
{
    auto big = [](quint32 v) { return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v); };
    const QByteArray typed = QByteArray(type, 4) + data;
    return big(length) + typed + big(PngCrc(typed));
}

// A small PNG of grey 8-bit pixels with the chunks given between its header and its pixels.
QByteArray PngWith(const QByteArray& chunks, int w = 20, int h = 10)
{
    // PNG numbers are big-endian. The five bytes after the size are a depth of 8, colour type 0
    // for grey, and zeros for compression, filter method and no interlacing. The extra chunks go
    // before the pixel data, which is where a pHYs chunk has to be.
    auto big = [](quint32 v) { return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v); };
    QByteArray header = big(quint32(w)) + big(quint32(h)) + QByteArray("\x08\0\0\0\0", 5);
    QByteArray rows;
    for (int y = 0; y < h; ++y) {
        rows += char(0); // no filter
        for (int x = 0; x < w; ++x)
            rows += char(x * 10 + y);
    }
    const QByteArray packed = qCompress(rows).mid(4); // zlib's stream, without Qt's length before it
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header, 13) + chunks +
           PngChunk("IDAT", packed, quint32(packed.size())) + PngChunk("IEND", {}, 0);
}

// The most memory any program this test ran has taken, in bytes.
qint64 ChildrenPeakMemory()
{
    // On Linux ru_maxrss is in kilobytes, hence the factor. For child processes it is the peak of
    // the largest one that has ended and been waited for, not a sum, and it never goes down: a
    // program run by an earlier test counts as well.
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// A PDF written by hand: objects numbered from 1 in the order given, the
// cross-reference table worked out from where each one lands.
QByteArray Pdf(const std::vector<QByteArray>& objects, const QByteArray& trailerExtra = {})
{
    // The second line is a comment of bytes above 127, the customary sign to transfer programs
    // that the file is binary.
    QByteArray out("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is noted before the object is added, so it points at the object's number.
        // Numbers start at 1 while the vector starts at 0, so the object at index 2 is the one
        // others refer to as "3 0 R".
        offsets.push_back(out.size());
        out += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The table has one entry more than there are objects, since entry 0 heads the list of free
    // ones. An entry is exactly 20 bytes long: ten digits, a space, five digits, a space, a
    // letter, a space and a newline. Readers jump to an entry by multiplying, so the padding
    // matters.
    out += "xref\n0 " + QByteArray::number(qulonglong(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // The trailer names object 1 as the root, so the first object a caller gives has to be the
    // catalogue.
    out += "trailer\n<< /Size " + QByteArray::number(qulonglong(objects.size() + 1)) + " /Root 1 0 R " + trailerExtra +
           " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// The length counts the data alone, without the newline put before endstream. The dictionary is
// given without its brackets, and a caller can add a filter there; the data then has to be already
// coded for it.
QByteArray Stream(const QByteArray& dict, const QByteArray& data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A page object (parent 2) of size w × h points drawing what content says.
QByteArray PageObject(int w, int h, int contents, const QByteArray& resources = "<< >>")
{
    // The page's parent is object 2 and its content the object whose number is given, so callers
    // have to put the page tree second and keep count of where the content lands.
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(w) + " " + QByteArray::number(h) +
           "] /Resources " + resources + " /Contents " + QByteArray::number(contents) + " 0 R >>";
}

// A PDF of pages plain pages (objects 3 …) whose outline is the objects given
// after them; outline(first) names the first top item.
// A PDF of one page of 144 × 96 points (2 × 1⅓ inches) that is one DCT image
// of 300 × 200 pixels filling it: 150 dpi.
QByteArray OneImagePdf(const QByteArray& jpeg)
{
    // The picture's size is fixed in the dictionary, so the JPEG passed in has to be 300 × 200
    // pixels. Page, content and image are objects 3, 4 and 5, and the matrix in the content
    // stretches the unit square of the image over the whole page.
    const QByteArray image = Stream("/Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceRGB "
                                    "/BitsPerComponent 8 /Filter /DCTDecode",
                                    jpeg);
    return Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                PageObject(144, 96, 4, "<< /XObject << /Im0 5 0 R >> >>"), Stream("", "q 144 0 0 96 0 0 cm /Im0 Do Q"),
                image});
}

// The objects come in a fixed order that the tests' outline items rely on: catalogue 1, page tree
// 2, page p (from 0) at 3 + 2p with its content right after it, then the outline's root at 3 + 2 ×
// pages and the items. With three pages the root is 9 and the first item 10; with one page they
// are 5 and 6.
QByteArray PdfWithOutline(int pages, const std::vector<QByteArray>& outlineItems, int firstItem, int lastItem)
{
    std::vector<QByteArray> objects;
    const int outlineRoot = 3 + 2 * pages;
    // With no items the catalogue has no /Outlines entry at all, which is the case of a PDF
    // without an outline, and the numbers of the first and last item are not used.
    objects.push_back("<< /Type /Catalog /Pages 2 0 R" +
                      (outlineItems.empty() ? QByteArray() : " /Outlines " + QByteArray::number(outlineRoot) + " 0 R") + " >>");
    QByteArray kids;
    for (int p = 0; p < pages; ++p)
        kids += QByteArray::number(3 + 2 * p) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    for (int p = 0; p < pages; ++p) {
        objects.push_back(PageObject(72, 72, 4 + 2 * p));
        objects.push_back(Stream("", "0 0 1 rg 0 0 36 36 re f"));
    }
    if (!outlineItems.empty()) {
        // firstItem and lastItem are object numbers, not places in the list. Items on lower levels
        // are in the same list, and their own /Parent, /First and /Next entries tie them together.
        objects.push_back("<< /Type /Outlines /First " + QByteArray::number(firstItem) + " 0 R /Last " +
                          QByteArray::number(lastItem) + " 0 R >>");
        for (const QByteArray& item : outlineItems)
            objects.push_back(item);
    }
    return Pdf(objects);
}

// A PDF string in UTF-16BE with its byte-order mark.
QByteArray PdfText(const QString& text)
{
    // The string is written in hexadecimal, so no character needs escaping. Each UTF-16 unit gives
    // four digits, ő (U+0151) for instance 0151, and FEFF at the start tells a reader that UTF-16
    // follows and not a single-byte encoding.
    QByteArray out("<FEFF");
    for (QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + ">";
}

// A number as a PDF writes it.
QByteArray Num(double value)
{
    // Fixed notation, because PDF has no exponents: a very small or large number in the general
    // format could come out as 1e-05. 38.4 is written 38.4000.
    return QByteArray::number(value, 'f', 4);
}

// A one-page PDF: a page of w × h points with the resources and content
// given, the objects after the page's content (objects 5 …) as given.
QByteArray OnePagePdf(double w, double h, const QByteArray& resources, const QByteArray& content,
                      const std::vector<QByteArray>& more, const QByteArray& pageExtra = {})
{
    // The first four objects are fixed, so the caller's first further object is number 5 and the
    // next 6. The resources and the page's extra entries name them by those numbers.
    std::vector<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(w) + " " + Num(h) + "] /Resources " +
                                           resources + " /Contents 4 0 R " + pageExtra + " >>",
                                       Stream("", content)};
    objects.insert(objects.end(), more.begin(), more.end());
    return Pdf(objects);
}

// A bilevel picture of squares 16 pixels a side on the JPEG's own blocks,
// with a bar of 3 pixels that a page taken at another size loses.
QImage Bilevel(int w, int h)
{
    // The square in the top left corner is black, and the bar covers rows 40 to 42 over the full
    // width, through white squares and black ones. Borders on multiples of 16 fall on the edges of
    // 8 × 8 JPEG blocks, so coding loses little there and a high PSNR can be asked for.
    QImage image(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, ((x / 16 + y / 16) % 2 == 0 || (y >= 40 && y < 43)) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

// The bits of a bilevel picture, a row a whole number of bytes, 1 for white
// (as a PDF's DeviceGray image of 1 bit holds it) unless blackIsOne.
QByteArray Bits(const QImage& image, bool blackIsOne)
{
    // The first pixel of a byte is its highest bit. Bits past the right edge stay 0 for either
    // meaning of the bits, so a picture 12 pixels wide takes two bytes a row and the last four
    // bits are clear.
    QByteArray bits;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); x += 8) {
            uchar byte = 0;
            for (int i = 0; i < 8; ++i) {
                const bool white = x + i < image.width() && qRed(image.pixel(x + i, y)) > 127;
                if (white != blackIsOne && x + i < image.width())
                    byte |= uchar(0x80 >> i);
            }
            bits += char(byte);
        }
    return bits;
}

// A bilevel picture coded as CCITT Group 4, by libtiff (one strip, black is 1).
QByteArray G4(const QImage& image)
{
    // libtiff serves as the coder: the picture is written as a one-strip TIFF, and the coded strip
    // is then read back undecoded. What a PDF or a JBIG2 segment needs is that strip without any
    // of the TIFF around it.
    QTemporaryDir temp;
    const QByteArray name = QFile::encodeName(temp.filePath(QStringLiteral("g4.tif")));
    TIFF* tiff = TIFFOpen(name.constData(), "w");
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // In this photometric kind 0 is white, which fits the bits made below with 1 for black.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // One strip for the whole picture. Each strip is a Group 4 stream by itself, so with several
    // of them no single one would hold the page.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(image.height()));
    const QByteArray bits = Bits(image, true);
    // The same rounding up to whole bytes as in Bits, so that row y starts at y × rowBytes.
    const int rowBytes = (image.width() + 7) / 8;
    for (int y = 0; y < image.height(); ++y)
        TIFFWriteScanline(tiff, const_cast<char*>(bits.constData() + y * rowBytes), uint32_t(y), 0);
    TIFFClose(tiff);
    // The file has to be closed after writing and opened again, because the strip is complete on
    // disk only after TIFFClose.
    tiff = TIFFOpen(name.constData(), "r");
    if (!tiff)
        return {};
    QByteArray raw(qsizetype(TIFFRawStripSize(tiff, 0)), '\0');
    // TIFFReadRawStrip returns the number of bytes read, or −1 on an error. The max turns the
    // error into an empty result, and the resize drops the part of the buffer that was not filled.
    raw.resize(qsizetype(std::max<tmsize_t>(0, TIFFReadRawStrip(tiff, 0, raw.data(), raw.size()))));
    TIFFClose(tiff);
    return raw;
}

// A big-endian 32-bit number.
QByteArray BigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

// A bilevel picture as a PDF's JBIG2 stream holds it: a page information
// segment and an immediate lossless generic region coded with MMR, which is
// Group 4 (T.6) coding of the bitmap, black 1, as libtiff writes it.
QByteArray Jbig2Mmr(const QImage& image)
{
    // Each segment is a header and its data: a segment number, a type byte, a byte for segments
    // referred to, the page it belongs to and the length. 0x30 is type 48, the page's information,
    // and 0x27 is type 39, the lossless region. The 19 bytes of information are four numbers, a
    // flag byte and two bytes for striping.
    const quint32 w = quint32(image.width());
    const quint32 h = quint32(image.height());
    const QByteArray info = BigEndian(w) + BigEndian(h) + BigEndian(0) + BigEndian(0) + QByteArray(3, '\0');
    const QByteArray region = BigEndian(w) + BigEndian(h) + BigEndian(0) + BigEndian(0) + QByteArray(1, '\0') +
                              QByteArray(1, '\x01') + G4(image); // combination OR; generic region flags: MMR
    return BigEndian(0) + QByteArray("\x30\x00\x01", 3) + BigEndian(quint32(info.size())) + info + BigEndian(1) +
           QByteArray("\x27\x00\x01", 3) + BigEndian(quint32(region.size())) + region;
}

// A picture coded as JPEG 2000 by OpenJPEG's own opj_compress (lossless):
// a J2K codestream, or a JP2 file for suffix "jp2". 16-bit for a grey picture
// when wide.
QByteArray Jpeg2000(const QImage& image, const QString& suffix, bool wide = false)
{
    // The picture goes to the coder as a PGM or PPM file. The format decides which: only a
    // Grayscale8 image counts as grey, so a grey picture held as RGB888 has to be converted by the
    // caller or it is coded with three components.
    QTemporaryDir temp;
    const bool grey = image.format() == QImage::Format_Grayscale8;
    QByteArray pnm = (grey ? "P5\n" : "P6\n") + QByteArray::number(image.width()) + " " + QByteArray::number(image.height()) +
                     (wide ? "\n65535\n" : "\n255\n");
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            for (int v : grey ? std::vector<int>{qRed(c)} : std::vector<int>{qRed(c), qGreen(c), qBlue(c)}) {
                if (wide) {
                    // A 16-bit PNM sample has its high byte first. The value is made as in
                    // WriteTiff, so that 200 becomes 51490 and a reader has to round, not cut, to
                    // get 200 back.
                    const int sample = v * 257 + (v < 255 ? 90 : 0); // rounds back to v
                    pnm += char(sample >> 8);
                    pnm += char(sample & 0xFF);
                } else {
                    pnm += char(v);
                }
            }
        }
    const QString in = temp.filePath(grey ? QStringLiteral("in.pgm") : QStringLiteral("in.ppm"));
    const QString out = temp.filePath(QStringLiteral("out.") + suffix);
    fixtures::WriteFile(in, pnm);
    // The program is named without a path, so it has to be found on the system's search path for
    // these tests to run. A failed run puts the coder's own message into the test's output.
    const Run run = fixtures::RunProgram(QStringLiteral("opj_compress"), {QStringLiteral("-i"), in, QStringLiteral("-o"), out});
    if (run.exitCode != 0)
        qWarning("opj_compress: %s", qPrintable(run.err));
    return fixtures::ReadFile(out);
}

// A PDF's content that draws image Im0 over a w × h page under a clipping
// path, and then words in the invisible render mode 3, as OCR writes them.
QByteArray ScanContent(double w, double h, const QByteArray& words = {})
{
    // The clip is set inside the outer q and the image's matrix inside the inner one. Both are
    // undone by the two Q at the end, so the words are placed in plain page points and are not
    // clipped.
    return "q 0 0 " + Num(w) + " " + Num(h) + " re W n q " + Num(w) + " 0 0 " + Num(h) + " 0 0 cm /Im0 Do Q Q" +
           (words.isEmpty() ? QByteArray() : "\nBT 3 Tr " + words + " ET");
}

// No font file is embedded and no widths are given: Helvetica is one of the standard fonts a
// reader has to know. The encoding is what makes the byte \351 in a content stream an é.
const QByteArray kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// The pixels of a page's JPEG as libjpeg decodes them (the viewer's decode).
QImage Decoded(const QByteArray& jpeg)
{
    return jpeg::Decode(jpeg);
}

// A PDF encrypted with an empty user password (and an owner password), by qpdf.
QByteArray EncryptedWithoutUserPassword(const QByteArray& plainPdf)
{
    // With an empty user password a reader opens the file without asking, yet its strings and
    // streams are encrypted all the same. It is the counterpart of the file with a real user
    // password that the refusal test uses.
    QTemporaryDir temp;
    const QString plain = temp.filePath(QStringLiteral("plain.pdf"));
    const QString locked = temp.filePath(QStringLiteral("locked.pdf"));
    fixtures::WriteFile(plain, plainPdf);
    // The encoded names are kept in variables because qpdf holds on to the pointer it is given. A
    // temporary array would be gone while the reader and the writer still refer to it.
    const QByteArray plainName = QFile::encodeName(plain);
    const QByteArray lockedName = QFile::encodeName(locked);
    QPDF pdf;
    pdf.processFile(plainName.constData());
    QPDFWriter writer(pdf, lockedName.constData());
    writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    return fixtures::ReadFile(locked);
}

// Runs one of DjVuLibre's tools (djvulibre-bin), which must succeed.
void DjvuTool(const QString& program, const QStringList& args)
{
    // A failed tool fails the current test but returns from here alone. Tests that go on to use
    // the file ask QTest::currentTestFailed() first. The tools are found on the system's search
    // path.
    const Run run = fixtures::RunProgram(program, args);
    QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("%1 %2: %3").arg(program, args.join(QLatin1Char(' ')), run.err)));
}

// A bitonal picture: black squares of 8 × 8 in a checkerboard, and black
// wherever ink says.
QImage Checkerboard(int w, int h, const QRect& ink = {})
{
    // A default-made rectangle contains no point, so without ink the picture is the plain
    // checkerboard, with a black square in the top left corner.
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, (x / 8 + y / 8) % 2 == 0 || ink.contains(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

// One DjVu page written with c44 (colour or grey photo) or cjb2 (bitonal).
enum class DjvuKind { Colour, Grey, Bitonal };
// The page is written as a PNM file beside the target, coded by the matching tool, and the PNM is
// then removed, so that the folder holds just the DjVu. The dpi goes into the page itself, which
// is where the tests expect it to be found again.
void WriteDjvuPage(const QString& path, const QImage& picture, DjvuKind layer, int dpi)
{
    QByteArray pnm;
    const int w = picture.width();
    const int h = picture.height();
    if (layer == DjvuKind::Bitonal) {
        pnm = "P4\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 8) {
                uchar bits = 0;
                // A PBM row is filled up to whole bytes with the highest bit first. The loop stops
                // at the right edge, so the bits left over are 0, which is white.
                for (int b = 0; b < 8 && x + b < w; ++b)
                    bits |= qRed(picture.pixel(x + b, y)) < 128 ? uchar(0x80 >> b) : 0; // 1 is black
                pnm += char(bits);
            }
    } else {
        pnm = (layer == DjvuKind::Grey ? "P5\n" : "P6\n") + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = picture.pixel(x, y);
                if (layer == DjvuKind::Grey)
                    pnm += char(qRed(c));
                else
                    pnm += QByteArray(1, char(qRed(c))) + char(qGreen(c)) + char(qBlue(c));
            }
    }
    const QString in = path + (layer == DjvuKind::Bitonal ? QStringLiteral(".pbm") : QStringLiteral(".pnm"));
    fixtures::WriteFile(in, pnm);
    DjvuTool(layer == DjvuKind::Bitonal ? QStringLiteral("cjb2") : QStringLiteral("c44"),
             {QStringLiteral("-dpi"), QString::number(dpi), in, path});
    QFile::remove(in);
}

// The word of the text layers below: "Győr" over the box of 20 × 20 whose
// top left corner is (10, 7) on a page of 101 × 67, in DjVu's coordinates
// (y up from the bottom); and "Pécs" at (35, 9), 25 × 16.
const QRect kGyorBox(10, 7, 20, 20);
// DjVu counts y from the bottom of the page, so a box whose top is at 7 and whose height is 20 on
// a page 67 high runs from 67 − 27 = 40 to 67 − 7 = 60. In the same way Pécs, at 9 and 16 high,
// runs from 42 to 58.
const QByteArray kTextLayer = "(page 0 0 101 67 (line 10 40 60 60 (word 10 40 30 60 \"Győr\") (word 35 42 60 58 \"Pécs\")))";

// A bundled DjVu of three pages of 101 × 67 in dir: a colour photo at 150
// dpi, a grey one at 100 dpi and a bitonal page at 400 dpi, black over
// kGyorBox and with kTextLayer; the outline given, if any. The djvused
// commands given are run on it last.
QString WriteDjvuDocument(const QDir& dir, const QByteArray& outline = {}, const QString& commands = {})
{
    // The three pages are coded as files of their own and then bundled in this order. The bundle
    // keeps their file names as the names of its components, so an outline can point at a page as
    // #szurke.djvu as well as by its number.
    const QStringList pages = {dir.filePath(QStringLiteral("szines.djvu")), dir.filePath(QStringLiteral("szurke.djvu")),
                               dir.filePath(QStringLiteral("vonalas.djvu"))};
    WriteDjvuPage(pages[0], SmoothImage(101, 67, false), DjvuKind::Colour, 150);
    WriteDjvuPage(pages[1], SmoothImage(101, 67, true), DjvuKind::Grey, 100);
    WriteDjvuPage(pages[2], Checkerboard(101, 67, kGyorBox), DjvuKind::Bitonal, 400);
    const QString doc = dir.filePath(QStringLiteral("atlasz.djvu"));
    DjvuTool(QStringLiteral("djvm"), QStringList{QStringLiteral("-c"), doc} + pages);
    // With the single pages removed, the document is the only DjVu in the folder. The test that
    // builds an atlas from the folder would otherwise find them as entries too.
    for (const QString& page : pages)
        QFile::remove(page);
    fixtures::WriteFile(dir.filePath(QStringLiteral("text.sexp")), kTextLayer);
    // The text is set on page 3 alone, because djvused applies set-txt to the page selected. A
    // caller's commands run after this with page 3 still selected, so they select a page of their
    // own first.
    QString script = QStringLiteral("select 3; set-txt %1;").arg(dir.filePath(QStringLiteral("text.sexp")));
    if (!outline.isEmpty()) {
        fixtures::WriteFile(dir.filePath(QStringLiteral("outline.sexp")), outline);
        script += QStringLiteral(" set-outline %1;").arg(dir.filePath(QStringLiteral("outline.sexp")));
    }
    // The -s at the end saves the changes into the document itself; without it djvused would drop
    // them.
    DjvuTool(QStringLiteral("djvused"), {doc, QStringLiteral("-e"), script + commands, QStringLiteral("-s")});
    return doc;
}

// DjVuLibre's own render of a page at its full size (ddjvu to PNM).
QImage DdjvuPage(const QString& doc, int page)
{
    // This is the reference the tool's pages are measured against. The picture is loaded into
    // memory before the temporary folder goes away on return.
    QTemporaryDir temp;
    const QString out = temp.filePath(QStringLiteral("page.pnm"));
    DjvuTool(QStringLiteral("ddjvu"), {QStringLiteral("-format=pnm"), QStringLiteral("-page=%1").arg(page), doc, out});
    return QImage(out);
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds. Most
// tests take one path: write a source into a temporary folder, with a TOC.txt naming it where
// needed, run Pack, and read the atlas back with StoredPage and Contents. Refusals are checked by
// exit code, by the message and by the output folder not existing. As folders are made afresh in
// each run, the rows do not depend on one another.
class TestSources : public QObject {
    Q_OBJECT
private slots:
    // A row gives the page's name as the TOC.txt writes it, a function that makes the file, the
    // picture to expect and the facts of the stored JPEG. The density is unit, x and y as libjpeg
    // reads them: "1 300 300" is 300 dpi, and "0 1 1" is a header that names none.
    void rasterSourcesShowAsTheirSource_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::function<void(const QString&)>>("write");
        QTest::addColumn<QImage>("expected");
        QTest::addColumn<QString>("density");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<QByteArray>("icc");

        const int w = 101; // odd sizes: partial blocks, tiles and strips at the edges
        const int h = 67;
        const QImage colour = SmoothImage(w, h, false);
        const QImage grey = SmoothImage(w, h, true);
        // The bytes of this profile are put into some sources and compared with those in the
        // stored page, so they have to come through unchanged.
        const QByteArray profile = QColorSpace(QColorSpace::SRgb).iccProfile();
        // Qt writes 96 dpi into a PNG whose density it was not told.
        auto png = [](QImage image, int dotsPerMetre, bool withProfile = false) {
            // The lambda is mutable because it sets the density and colour space on its own copy
            // of the picture. Everything is captured by value, since the function runs later,
            // after the _data slot and its variables are gone.
            return std::function<void(const QString&)>([=](const QString& path) mutable {
                // Qt keeps densities in dots a metre: 11811 × 0.0254 is 300 dpi when rounded, and
                // 5906 is 150.
                if (dotsPerMetre) {
                    image.setDotsPerMeterX(dotsPerMetre);
                    image.setDotsPerMeterY(dotsPerMetre);
                }
                if (withProfile)
                    image.setColorSpace(QColorSpace::SRgb);
                QVERIFY(image.save(path, "PNG"));
            });
        };
        auto tiff = [](std::vector<TiffPage> pages) {
            return std::function<void(const QString&)>([=](const QString& path) { WriteTiff(path, pages); });
        };
        QTest::newRow("PNG RGB 8-bit, 300 dpi, sRGB profile")
            << "page.png" << png(colour, 11811, true) << colour << "1 300 300" << false << profile;
        QTest::newRow("PNG RGB 16-bit") << "page.png" << png(colour.convertToFormat(QImage::Format_RGBX64), 0) << colour
                                        << "1 96 96" << false << QByteArray();
        QTest::newRow("PNG grey 8-bit, 150 dpi") << "page.png" << png(grey.convertToFormat(QImage::Format_Grayscale8), 5906)
                                                 << grey << "1 150 150" << true << QByteArray();
        QTest::newRow("PNG grey 16-bit") << "page.png" << png(grey.convertToFormat(QImage::Format_Grayscale16), 0) << grey
                                         << "1 96 96" << true << QByteArray();
        // A smooth palette of colours, the index running across the page.
        QImage palette(w, h, QImage::Format_Indexed8);
        // Neighbouring entries differ by one level at most in each colour. The index grows by 2 or
        // 3 from column to column, so the page stays smooth enough for 40 dB; a palette of jumping
        // colours would not survive the JPEG.
        QList<QRgb> colours;
        for (int i = 0; i < 256; ++i)
            colours << qRgb(i, 255 - i, 128 + i / 4);
        palette.setColorTable(colours);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                palette.setPixel(x, y, uint(x * 255 / (w - 1)));
        QTest::newRow("PNG palette") << "page.png" << png(palette, 0) << palette.convertToFormat(QImage::Format_RGB888)
                                     << "1 96 96" << false << QByteArray();
        // Half-transparent black over white is mid grey: 128 of 255 over 255.
        QImage alpha(w, h, QImage::Format_ARGB32);
        // The expected picture is worked out here and not taken from Qt, so it is a second opinion
        // on the blending.
        QImage overWhite(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = colour.pixel(x, y);
                const int a = 64 + 191 * x / (w - 1);
                alpha.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), a));
                // Blending over white with rounding: a level of 100 at alpha 64 gives (6400 + 255
                // × 191 + 127) / 255 = 216. The alpha runs from 64 at the left edge to 255 at the
                // right one, where the colour is unchanged.
                auto over = [&](int v) { return (v * a + 255 * (255 - a) + 127) / 255; };
                overWhite.setPixel(x, y, qRgb(over(qRed(c)), over(qGreen(c)), over(qBlue(c))));
            }
        QTest::newRow("PNG alpha over white") << "page.png" << png(alpha, 0) << overWhite << "1 96 96" << false << QByteArray();

        TiffPage strips{colour, TiffPage::Rgb, 8, COMPRESSION_LZW, 0, 200, profile};
        QTest::newRow("TIFF strips LZW, 200 dpi, profile") << "scan.tif" << tiff({strips}) << colour << "1 200 200" << false << profile;
        TiffPage tiles{colour, TiffPage::Rgb, 8, COMPRESSION_ADOBE_DEFLATE, 32, 0, {}};
        QTest::newRow("TIFF tiles Deflate") << "scan.tif" << tiff({tiles}) << colour << "0 1 1" << false << QByteArray();
        TiffPage wide{colour, TiffPage::Rgb, 16, COMPRESSION_ADOBE_DEFLATE, 16, 600, {}};
        QTest::newRow("TIFF 16-bit tiles") << "scan.tif" << tiff({wide}) << colour << "1 600 600" << false << QByteArray();
        TiffPage greyStrips{grey, TiffPage::Grey, 16, COMPRESSION_LZW, 0, 0, {}};
        QTest::newRow("TIFF grey 16-bit") << "scan.tif" << tiff({greyStrips}) << grey << "0 1 1" << true << QByteArray();
        TiffPage whiteIsZero{grey, TiffPage::MinIsWhite, 8, COMPRESSION_NONE, 0, 0, {}};
        QTest::newRow("TIFF grey, 0 is white") << "scan.tif" << tiff({whiteIsZero}) << grey << "0 1 1" << true << QByteArray();
        // A CMYK page's profile describes inks; the page becomes RGB without it.
        TiffPage cmyk{colour, TiffPage::Cmyk, 8, COMPRESSION_LZW, 0, 300, profile};
        QTest::newRow("TIFF CMYK") << "scan.tif" << tiff({cmyk}) << colour << "1 300 300" << false << QByteArray();
        TiffPage withAlpha{colour, TiffPage::RgbAlpha, 8, COMPRESSION_LZW, 0, 0, {}};
        QImage halfOverWhite(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = colour.pixel(x, y);
                // The fixed alpha of 128 that WriteTiff puts in: black becomes (0 + 32385 + 127) /
                // 255 = 127. Rounding is the same as in the PNG row above.
                auto over = [](int v) { return (v * 128 + 255 * 127 + 127) / 255; };
                halfOverWhite.setPixel(x, y, qRgb(over(qRed(c)), over(qGreen(c)), over(qBlue(c))));
            }
        QTest::newRow("TIFF alpha") << "scan.tif" << tiff({withAlpha}) << halfOverWhite << "0 1 1" << false << QByteArray();
        TiffPage paletteTiff{grey, TiffPage::Palette, 8, COMPRESSION_PACKBITS, 0, 0, {}};
        QTest::newRow("TIFF palette") << "scan.tif" << tiff({paletteTiff}) << grey << "0 1 1" << false << QByteArray();
        // Page 1 is smaller than page 2, and grey, so a build that took the first directory in
        // place of the one asked for would fail on the size at once.
        TiffPage first{SmoothImage(40, 30, true), TiffPage::Grey, 8, COMPRESSION_LZW, 0, 0, {}};
        QTest::newRow("TIFF multi-page, page 2") << "scan.tif#2" << tiff({first, strips, tiles}) << colour << "1 200 200"
                                                  << false << profile;
        // 78.74 dots a centimetre × 2.54 is 200 dpi, so the unit has to be honoured: read as
        // inches, the density would be 79.
        TiffPage centimetres{colour, TiffPage::Rgb, 8, COMPRESSION_LZW, 0, 78.74f, {}};
        centimetres.unit = RESUNIT_CENTIMETER;
        QTest::newRow("TIFF 78.74 dots a centimetre") << "scan.tif" << tiff({centimetres}) << colour << "1 200 200" << false
                                                       << QByteArray();
        // Stored turned back, shown upright; 200 dpi across and 100 down as stored, which a quarter turn swaps.
        for (int o = 1; o <= 8; ++o) {
            // The loop starts at 1, where the picture is stored as it is, and takes in all eight
            // values. The picture shown is the same in each row, while the one stored is 67 × 101
            // from 5 on.
            TiffPage turned{StoredTurned(colour, o), TiffPage::Rgb, 8, COMPRESSION_LZW, 0, 200, {}};
            turned.orientation = uint16_t(o);
            turned.dpiY = 100;
            QTest::newRow(qPrintable(QStringLiteral("TIFF orientation %1").arg(o)))
                << "scan.tif" << tiff({turned}) << colour << (o >= 5 ? "1 100 200" : "1 200 100") << false << QByteArray();
        }
        // Turning, 16-bit samples and tiles together: the rows shown run across the stored tiles,
        // and each sample is two bytes that have to stay together.
        TiffPage turnedTiles{StoredTurned(grey, 6), TiffPage::Grey, 16, COMPRESSION_ADOBE_DEFLATE, 16, 0, {}};
        turnedTiles.orientation = 6;
        QTest::newRow("TIFF orientation 6, grey 16-bit tiles") << "scan.tif" << tiff({turnedTiles}) << grey << "0 1 1" << true
                                                               << QByteArray();
        TiffPage planar{colour, TiffPage::Rgb, 8, COMPRESSION_LZW, 0, 0, {}};
        planar.planar = true;
        QTest::newRow("TIFF separate planes") << "scan.tif" << tiff({planar}) << colour << "0 1 1" << false << QByteArray();
        TiffPage planarTurned{StoredTurned(colour, 8), TiffPage::Rgb, 16, COMPRESSION_ADOBE_DEFLATE, 0, 300, {}};
        planarTurned.planar = true;
        planarTurned.orientation = 8;
        QTest::newRow("TIFF separate planes, 16-bit, orientation 8")
            << "scan.tif" << tiff({planarTurned}) << colour << "1 300 300" << false << QByteArray();
        TiffPage planarTiles{StoredTurned(colour, 3), TiffPage::Rgb, 8, COMPRESSION_ADOBE_DEFLATE, 32, 0, {}};
        planarTiles.planar = true;
        planarTiles.orientation = 3;
        QTest::newRow("TIFF separate planes in tiles, orientation 3")
            << "scan.tif" << tiff({planarTiles}) << colour << "0 1 1" << false << QByteArray();
        QTest::newRow("TIFF old-style JPEG") << "scan.tif" << std::function<void(const QString&)>([=](const QString& path) {
            fixtures::WriteFile(path, OjpegTiff(colour));
        }) << colour << "0 1 1" << false << QByteArray();
        // Overviews (a cloud-optimised GeoTIFF's) are no pages: page 2 is the second full picture.
        TiffPage overview{SmoothImage(50, 33, false), TiffPage::Rgb, 8, COMPRESSION_LZW, 16, 0, {}};
        // The file's directories are page, overview, overview, page, overview, so page 2 is the
        // fourth directory. Counting directories would give the first overview, which is 50 × 33.
        overview.reduced = true;
        QTest::newRow("TIFF with overviews, page 2") << "scan.tif#2" << tiff({first, overview, overview, strips, overview})
                                                     << colour << "1 200 200" << false << profile;

        auto jp2 = [](Jp2File file) {
            return std::function<void(const QString&)>([=](const QString& path) { WriteJp2(path, file); });
        };
        QTest::newRow("JP2 colour, tiles, 300 dpi captured")
            << "page.jp2" << jp2({colour, false, 8, 32, false, ResolutionBox("resc", 11811, 1, 0)}) << colour << "1 300 300"
            << false << QByteArray();
        QTest::newRow("JP2 grey, 200 dpi for display")
            << "page.jp2" << jp2({grey, true, 8, 0, false, ResolutionBox("resd", 7874, 10, 1)}) << grey << "1 200 200" << true
            << QByteArray();
        // The grey level of a pixel is its index, by the same formula as in the PNG palette
        // picture. That is why the PNG's picture, converted to RGB, is the expected one here too.
        QImage indices(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                indices.setPixel(x, y, qRgb(x * 255 / (w - 1), x * 255 / (w - 1), x * 255 / (w - 1)));
        QTest::newRow("JP2 palette") << "page.jp2" << jp2({indices, true, 8, 0, false, {}, colours})
                                     << palette.convertToFormat(QImage::Format_RGB888) << "0 1 1" << false << QByteArray();
        QTest::newRow("JP2 colour 16-bit") << "page.jpx" << jp2({colour, false, 16, 0, false, {}}) << colour << "0 1 1" << false
                                           << QByteArray();
        QTest::newRow("JPEG 2000 codestream, grey 16-bit tiles")
            << "page.j2k" << jp2({grey, true, 16, 24, true, {}}) << grey << "0 1 1" << true << QByteArray();

        // Besides the pixels this puts a comment line after the magic number, which a PNM reader
        // has to skip.
        auto pnm = [=](const QByteArray& magic, int maxValue, bool isGrey) {
            return std::function<void(const QString&)>([=](const QString& path) {
                QByteArray bytes = magic + "\n# a comment\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n" +
                                   QByteArray::number(maxValue) + "\n";
                const QImage& source = isGrey ? grey : colour;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const QRgb c = source.pixel(x, y);
                        for (int v : isGrey ? std::vector<int>{qRed(c)} : std::vector<int>{qRed(c), qGreen(c), qBlue(c)}) {
                            // Scales a level to the file's largest value with rounding. With 65535
                            // it gives exactly v × 257, and with 255 it leaves v alone. Above 255
                            // a sample takes two bytes, the high one first.
                            const int scaled = (v * maxValue + 127) / 255;
                            if (maxValue > 255)
                                bytes += char(scaled >> 8);
                            bytes += char(scaled & 0xFF);
                        }
                    }
                fixtures::WriteFile(path, bytes);
            });
        };
        QTest::newRow("PPM") << "page.ppm" << pnm("P6", 255, false) << colour << "0 1 1" << false << QByteArray();
        QTest::newRow("PGM 16-bit") << "page.pgm" << pnm("P5", 65535, true) << grey << "0 1 1" << true << QByteArray();
    }
    // The checks go from the page as shown to the parts of its file: size, colour or grey,
    // closeness, density, sound segments, profile, bands, and at the end the small picture stored
    // beside it.
    void rasterSourcesShowAsTheirSource()
    {
        QFETCH(QString, name);
        QFETCH(std::function<void(const QString&)>, write);
        QFETCH(QImage, expected);
        QFETCH(QString, density);
        QFETCH(bool, grey);
        QFETCH(QByteArray, icc);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        // The name up to the # is the file to write; the rest, where there is any, is the page
        // number, which stays in the TOC.txt's line.
        write(dir.filePath(name.section(QLatin1Char('#'), 0, 0)));
        // A writer that fails its own check has returned here quietly. Going on would report a
        // missing or unfinished file as a fault of the tool.
        if (QTest::currentTestFailed())
            return;
        fixtures::WriteFile(dir.filePath(QStringLiteral("TOC.txt")), "Lap\t" + name.toUtf8() + "\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), QStringLiteral("--quality"), QStringLiteral("90"),
                              dir.filePath(QStringLiteral("TOC.txt")), out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QByteArray page = StoredPage(out, 1);
        const QImage shown = jpeg::Decode(page); // as the viewer decodes it
        QCOMPARE(shown.size(), expected.size());
        // A grey source has to be stored as a JPEG of one component, and a colour one must not be;
        // libjpeg's decode gives a Grayscale8 picture for the first alone.
        QCOMPARE(shown.format() == QImage::Format_Grayscale8, grey);
        const double psnr = Psnr(shown, expected);
        QVERIFY2(psnr >= 40, qPrintable(QStringLiteral("PSNR %1 dB").arg(psnr)));
        QCOMPARE(fixtures::LibjpegDensity(page), density);
        QCOMPARE(fixtures::SegmentFault(page), QString());
        QCOMPARE(Icc(page), icc);
        // A restart marker at every row of blocks, as the band decode wants.
        const std::optional<jpeg::BandLayout> bands = jpeg::FindBands(reinterpret_cast<const uchar*>(page.constData()), page.size());
        QVERIFY(bands);
        // A band is one row of MCUs: 16 pixels high in the colour pages and 8 in the grey ones. At
        // 67 rows that is (67 + 15) / 16 = 5 bands for colour and (67 + 7) / 8 = 9 for grey, the
        // last one partly filled.
        QCOMPARE(bands->Intervals(), (expected.height() + (grey ? 7 : 15)) / (grey ? 8 : 16));
        // The quick-view picture shows the same page.
        QTemporaryDir extracted;
        ExtractAtlas(out, extracted.path(), {1, {}});
        const QImage quick = jpeg::Decode(fixtures::ReadFile(extracted.filePath(QuickFileName(1))));
        // The quick picture fills a frame of 200 × 144 with its proportions kept, and a small page
        // is enlarged to do so: 101 × 67 becomes 200 × 132.
        QCOMPARE(quick.size(), expected.size().scaled(200, 144, Qt::KeepAspectRatio));
        // The limit is low on purpose, as the tool's scaling and its JPEG quality need not be
        // those of Qt's smooth scaling. It still tells the right page from another or a turned
        // one.
        QVERIFY(Psnr(quick, expected.scaled(quick.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)) > 25);
    }

    // A page that is nothing but a JPEG need not be rendered and coded again. The test shows that
    // its coefficients go into the atlas untouched, with just the headers and the restart markers
    // new, and that a PDF without an outline gets a page number for a title.
    void pdfPageThatIsOneJpegIsTakenAsItIs()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        const QByteArray jpeg = jpeg::Encode(SmoothImage(300, 200, false), 75);
        fixtures::WriteFile(dir.filePath(QStringLiteral("atlas.pdf")), OneImagePdf(jpeg)); // 150 dpi
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), dir.filePath(QStringLiteral("atlas.pdf")), out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(Contents(out), QStringLiteral("1/0/1. oldal"));
        const QByteArray page = StoredPage(out, 1);
        QVERIFY(page != jpeg); // rewritten with restart markers …
        QCOMPARE(Coefficients(page), Coefficients(jpeg)); // … from the very same coefficients
        QCOMPARE(fixtures::LibjpegDensity(page), QStringLiteral("1 150 150"));
        const std::optional<jpeg::BandLayout> bands = jpeg::FindBands(reinterpret_cast<const uchar*>(page.constData()), page.size());
        // More than one interval shows that restart markers were added, so the page can be decoded
        // in bands.
        QVERIFY(bands && bands->Intervals() > 1);
    }

    // The JFIF header WithJfifDensity writes, read by the tests' own reader
    // and by libjpeg, before anything else rewrites the stream.
    void jfifDensityIsWrittenWhole_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<QString>("density"); // as libjpeg reads it after 150 × 300 dpi is set

        // The picture is tiny because only headers matter here. It is converted to RGB888 so that
        // a scan line can be handed to libjpeg as it is.
        const QImage picture = SmoothImage(24, 16, false).convertToFormat(QImage::Format_RGB888);
        auto jpeg = [&](bool jfif, bool adobe, J_COLOR_SPACE space, int thumbnail = 0) {
            fixtures::LibjpegWriter writer(picture.width(), picture.height(), 3, JCS_RGB);
            // Setting the colour space also resets which of the two headers libjpeg writes, so it
            // has to come before the two flags below; in the other order the flags would be lost.
            jpeg_set_colorspace(&writer.info(), space);
            // libjpeg cannot write a thumbnail into its JFIF header. For that case its own header
            // is switched off, and the whole segment is written by hand once compression has
            // started.
            writer.info().write_JFIF_header = jfif && !thumbnail ? TRUE : FALSE;
            writer.info().write_Adobe_marker = adobe ? TRUE : FALSE;
            return writer.Finish([&](int row) { return picture.constScanLine(row); }, [&](jpeg_compress_struct& info) {
                // Markers can be written only between the start of compression and the first row,
                // which is when this callback has to run. The hand-made body for two pixels is 12
                // + 2 + 6 = 20 bytes long.
                if (!thumbnail)
                    return;
                // A JFIF header with a thumbnail of thumbnail × 1 RGB pixels.
                QByteArray body = QByteArray("JFIF\0\x01\x02\0\0\x01\0\x01", 12) + char(thumbnail) + char(1) +
                                  QByteArray(3 * thumbnail, '\x7F');
                jpeg_write_marker(&info, JPEG_APP0, reinterpret_cast<const JOCTET*>(body.constData()), unsigned(body.size()));
            });
        };
        QTest::newRow("JFIF") << jpeg(true, false, JCS_YCbCr) << "1 150 300";
        QTest::newRow("JFIF with a thumbnail") << jpeg(true, false, JCS_YCbCr, 2) << "1 150 300";
        QTest::newRow("neither JFIF nor Adobe") << jpeg(false, false, JCS_YCbCr) << "1 150 300";
        QTest::newRow("Adobe, YCbCr") << jpeg(false, true, JCS_YCbCr) << "1 150 300";
        // A JFIF header implies YCbCr, so giving one to an RGB stream would change its colours.
        // The density is therefore left out, and libjpeg finds none.
        QTest::newRow("Adobe, RGB: left as it is") << jpeg(false, true, JCS_RGB) << "none";
    }
    // WithJfifDensity is called directly here, with different values across and down so that an
    // exchange of the two would show. The pixels and coefficients have to be the same as before,
    // and input that is no JPEG comes back as it was.
    void jfifDensityIsWrittenWhole()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(QString, density);
        const QByteArray written = WithJfifDensity(jpeg, 150, 300);
        QCOMPARE(fixtures::SegmentFault(written), QString());
        QCOMPARE(fixtures::LibjpegDensity(written), density);
        QCOMPARE(Coefficients(written), Coefficients(jpeg));
        QCOMPARE(jpeg::Decode(written), jpeg::Decode(jpeg));
        // Only the header changed: the stream from the first frame on is the same.
        const qsizetype frame = jpeg.indexOf("\xFF\xDB");
        QVERIFY(written.endsWith(jpeg.mid(frame)));
        QCOMPARE(WithJfifDensity(QByteArray("not a JPEG"), 150, 300), QByteArray("not a JPEG"));
    }

    // The density a JPEG page shows is its JFIF header's; where it has none,
    // EXIF's resolution goes there (the colours untouched); where neither
    // names one, the build says the page has none.
    void jpegPageDensityFromItsSegments_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<QString>("density"); // as libjpeg reads the page stored
        QTest::addColumn<QString>("note");    // on standard error, empty for none

        const QImage picture = SmoothImage(48, 32, false).convertToFormat(QImage::Format_RGB888);
        enum Header { Jfif, Adobe, AdobeRgb, Neither };
        // Makes a JPEG with the header chosen and, if exif is not empty, an APP1 segment after it.
        // The unit and the densities reach the file only through a JFIF header, so rows with
        // another header leave them at their defaults.
        auto jpeg = [&](Header header, const QByteArray& exif, int jfifUnit = 0, int x = 1, int y = 1) {
            fixtures::LibjpegWriter writer(picture.width(), picture.height(), 3, JCS_RGB);
            jpeg_compress_struct& info = writer.info();
            // This comes before the flags below because jpeg_set_colorspace resets both of them.
            if (header == AdobeRgb)
                jpeg_set_colorspace(&info, JCS_RGB); // Adobe, transform 0
            info.write_JFIF_header = header == Jfif ? TRUE : FALSE;
            info.write_Adobe_marker = header == Adobe || header == AdobeRgb ? TRUE : FALSE;
            info.density_unit = UINT8(jfifUnit);
            info.X_density = UINT16(x);
            info.Y_density = UINT16(y);
            return writer.Finish([&](int row) { return picture.constScanLine(row); }, [&](jpeg_compress_struct& started) {
                if (!exif.isEmpty())
                    jpeg_write_marker(&started, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()),
                                      unsigned(exif.size()));
            });
        };
        // The beginning common to the notes; each row adds the reason after a colon.
        const QString none = QStringLiteral("the page has no density");
        // The arguments are numerator, denominator and unit, 2 being the inch and 3 the
        // centimetre. The next row's 7874 / 100 is 78.74 dots a centimetre, which is 200 dpi
        // again.
        QTest::newRow("Adobe and EXIF 200 dpi") << jpeg(Adobe, fixtures::ExifResolution(200, 1, 2)) << "1 200 200" << "";
        QTest::newRow("Adobe and EXIF 78.74 a centimetre")
            << jpeg(Adobe, fixtures::ExifResolution(7874, 100, 3)) << "1 200 200" << "";
        QTest::newRow("neither JFIF nor Adobe, EXIF 150 dpi") << jpeg(Neither, fixtures::ExifResolution(150, 1, 2))
                                                                   << "1 150 150" << "";
        QTest::newRow("JFIF 300 dpi before EXIF 72") << jpeg(Jfif, fixtures::ExifResolution(72, 1, 2), 1, 300, 300)
                                                     << "1 300 300" << "";
        QTest::newRow("JFIF without density, as libjpeg writes it") << jpeg(Jfif, {}) << "0 1 1" << "";
        QTest::newRow("JFIF without density, EXIF 400 dpi") << jpeg(Jfif, fixtures::ExifResolution(400, 1, 2)) << "1 400 400"
                                                            << "";
        // Rewritten for bands, a YCbCr stream gets libjpeg's JFIF header, of no density.
        QTest::newRow("Adobe alone") << jpeg(Adobe, {}) << "0 1 1" << none + ": its Adobe segment names no density";
        QTest::newRow("JFIF aspect 2 : 1") << jpeg(Jfif, {}, 0, 2, 1) << "0 2 1" << none + ": its JFIF header gives an aspect ratio only";
        QTest::newRow("EXIF of no unit") << jpeg(Adobe, fixtures::ExifResolution(3, 1, 1)) << "0 1 1"
                                         << none + ": its EXIF resolution has no unit";
        QTest::newRow("Adobe RGB with EXIF") << jpeg(AdobeRgb, fixtures::ExifResolution(200, 1, 2)) << "none"
                                             << none + ": its EXIF resolution (200 × 200 dpi) cannot go into the JFIF header";
    }
    // The stored page is checked for its density and for unchanged coefficients and colours, and
    // standard error for the note. A row without a note demands an empty standard error, so a
    // needless warning fails as well.
    void jpegPageDensityFromItsSegments()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(QString, density);
        QFETCH(QString, note);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        fixtures::WriteFile(dir.filePath(QStringLiteral("page.jpg")), jpeg);
        fixtures::WriteFile(dir.filePath(QStringLiteral("TOC.txt")), "Lap\tpage.jpg\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), dir.filePath(QStringLiteral("TOC.txt")), out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QByteArray page = StoredPage(out, 1);
        QCOMPARE(fixtures::SegmentFault(page), QString());
        QCOMPARE(fixtures::LibjpegDensity(page), density);
        QCOMPARE(Coefficients(page), Coefficients(jpeg));
        QCOMPARE(jpeg::Decode(page), jpeg::Decode(jpeg)); // the same colours
        if (note.isEmpty()) {
            QCOMPARE(run.err, QString());
        } else {
            // One line is expected, beginning with the TOC.txt's path, the number of the line at
            // fault and the page's name.
            QCOMPARE(Lines(run.err).size(), 1);
            QVERIFY2(run.err.startsWith(QStringLiteral("kandrelo-pack: %1:1: page.jpg: %2").arg(dir.filePath(QStringLiteral("TOC.txt")), note)),
                     qPrintable(run.err));
        }
    }

    // A PDF page that is one DCT image gets the density at which the page
    // places it, in a JFIF header made whole, whatever headers the stream
    // has: a PDF's DCT stream may have neither JFIF nor Adobe's.
    void pdfJpegGetsThePlacedDensity_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<QString>("density");

        const QImage picture = SmoothImage(300, 200, false).convertToFormat(QImage::Format_RGB888);
        // As in the earlier tests, the colour space is set before the two header flags, since
        // setting it resets them.
        auto jpeg = [&](bool jfif, bool adobe, J_COLOR_SPACE space) {
            fixtures::LibjpegWriter writer(picture.width(), picture.height(), 3, JCS_RGB);
            jpeg_set_colorspace(&writer.info(), space);
            writer.info().write_JFIF_header = jfif ? TRUE : FALSE;
            writer.info().write_Adobe_marker = adobe ? TRUE : FALSE;
            return writer.Finish([&](int row) { return picture.constScanLine(row); });
        };
        QTest::newRow("JFIF") << jpeg(true, false, JCS_YCbCr) << "1 150 150";
        QTest::newRow("neither JFIF nor Adobe") << jpeg(false, false, JCS_YCbCr) << "1 150 150";
        QTest::newRow("Adobe, YCbCr") << jpeg(false, true, JCS_YCbCr) << "1 150 150";
        // A JFIF header would make libjpeg read its RGB as YCbCr.
        QTest::newRow("Adobe, RGB") << jpeg(false, true, JCS_RGB) << "none";
    }
    // The density comes from the page's geometry and not from the stream: 300 pixels over 144
    // points, or 2 inches, is 150 dpi. Headers in the JPEG itself, if there are any, do not decide
    // it.
    void pdfJpegGetsThePlacedDensity()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(QString, density);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        fixtures::WriteFile(dir.filePath(QStringLiteral("atlas.pdf")), OneImagePdf(jpeg)); // 150 dpi
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), dir.filePath(QStringLiteral("atlas.pdf")), out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QByteArray page = StoredPage(out, 1);
        QCOMPARE(fixtures::SegmentFault(page), QString());
        QCOMPARE(fixtures::LibjpegDensity(page), density);
        QCOMPARE(Coefficients(page), Coefficients(jpeg));
        QCOMPARE(jpeg::Decode(page), jpeg::Decode(jpeg));
    }

    // A density of an aspect ratio only is none: the page is stored without
    // one, and the build says so.
    void aspectOnlyDensityIsTold_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<std::function<void(const QString&)>>("write");
        QTest::addColumn<QString>("why");

        QTest::newRow("PNG pHYs of unit unknown") << "page.png" << std::function<void(const QString&)>([](const QString& path) {
            // Two across to one down, with the unit byte 0 for unknown. The chunk is 9 bytes long:
            // two 4-byte numbers and the unit.
            fixtures::WriteFile(path, PngWith(PngChunk("pHYs", QByteArray("\0\0\0\x02\0\0\0\x01\0", 9), 9)));
        }) << "its pHYs chunk is of unit “unknown”: an aspect ratio only, not a density";
        QTest::newRow("TIFF resolution of unit none") << "scan.tif" << std::function<void(const QString&)>([](const QString& path) {
            // The same ratio of 2 : 1 in a TIFF, with a resolution of 2 across and 1 down and the
            // unit set to none.
            TiffPage page{SmoothImage(30, 20, false), TiffPage::Rgb, 8, COMPRESSION_LZW, 0, 2, {}};
            page.unit = RESUNIT_NONE;
            page.dpiY = 1;
            WriteTiff(path, {page});
        }) << "its resolution is of unit “none”: an aspect ratio only, not a density";
    }
    // The page still builds, with a JFIF header that names no density. The whole of standard error
    // is compared, so the note has to be the only output.
    void aspectOnlyDensityIsTold()
    {
        QFETCH(QString, file);
        QFETCH(std::function<void(const QString&)>, write);
        QFETCH(QString, why);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        write(dir.filePath(file));
        const QString toc = dir.filePath(QStringLiteral("TOC.txt"));
        fixtures::WriteFile(toc, "Lap\t" + file.toUtf8() + "\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), toc, out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(fixtures::LibjpegDensity(StoredPage(out, 1)), QStringLiteral("0 1 1"));
        QCOMPARE(run.err, QStringLiteral("kandrelo-pack: %1:1: %2: the page has no density: %3; the viewer takes it for 300 dpi\n")
                              .arg(toc, file, why));
    }

    // A 57-byte PNG whose text chunk claims a gigabyte is refused as cut
    // short, without making room for the chunk.
    void pngWithAHugeTextChunkStaysSmall()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        // The first 33 bytes are the 8 of the signature and the 25 of the header chunk: length,
        // type, 13 bytes of data and CRC. The 8 that open the text chunk and 16 of its data make
        // the 57.
        QByteArray png = PngWith({}).left(33); // the signature and the header
        // The chunk's length is 0x40000000, one gigabyte, of which 16 bytes follow. A reader that
        // reserved room by the stated length would take the gigabyte before finding the file at an
        // end.
        png += QByteArray("\x40\0\0\0iTXt", 8) + QByteArray("k\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
        QCOMPARE(png.size(), 57);
        fixtures::WriteFile(dir.filePath(QStringLiteral("text.png")), png);
        const QString toc = dir.filePath(QStringLiteral("TOC.txt"));
        fixtures::WriteFile(toc, "Lap\ttext.png\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), toc, out});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringLiteral("kandrelo-pack: %1:1: text.png: the PNG file is cut short: it ends in its header\n").arg(toc));
        QVERIFY(!QFileInfo::exists(out));
        // Every program this test has run built small pages: a gigabyte would be this one's.
        QVERIFY2(ChildrenPeakMemory() < (qint64(512) << 20), qPrintable(QString::number(ChildrenPeakMemory() >> 20)));
    }

    // A turned page larger than half the memory limit is gathered in passes
    // over the stored page, each within the limit, and comes out whole.
    void turnedTiffPastTheMemoryLimitIsReadInPasses_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::newRow("a quarter turn (6)") << 6;
        QTest::newRow("upside down (3)") << 3;
    }
    // Under a small limit the tool cannot hold the whole turned page, so the test is about the
    // seams: the size and 40 dB over the full picture would fail if a pass repeated or skipped
    // rows.
    void turnedTiffPastTheMemoryLimitIsReadInPasses()
    {
        QFETCH(int, orientation);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        // 2100 × 1500 RGB is 9.45 MB: more than half of a 16 MiB limit, so two passes.
        const QImage upright = SmoothImage(2100, 1500, false);
        TiffPage page{StoredTurned(upright, orientation), TiffPage::Rgb, 8, COMPRESSION_LZW, 0, 0, {}};
        page.orientation = uint16_t(orientation);
        WriteTiff(dir.filePath(QStringLiteral("scan.tif")), {page});
        const QString toc = dir.filePath(QStringLiteral("TOC.txt"));
        fixtures::WriteFile(toc, "Lap\tscan.tif\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), QStringLiteral("--limit-memory"), QStringLiteral("16"), toc, out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QImage shown = jpeg::Decode(StoredPage(out, 1));
        QCOMPARE(shown.size(), upright.size());
        QVERIFY2(Psnr(shown, upright) >= 40, qPrintable(QString::number(Psnr(shown, upright))));
    }

    // A page whose reading would take more than --limit-memory is refused by
    // name, and nothing is written.
    void pagePastItsMemoryLimitIsRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<std::function<void(const QString&)>>("write");
        QTest::addColumn<QString>("message");

        // One tile of 4096 × 4096 RGB is 48 MiB, read whole.
        QTest::newRow("TIFF tile") << "big.tif" << std::function<void(const QString&)>([](const QString& path) {
            // The tile is written here with libtiff directly, because the page is one tile of a
            // single colour and needs no picture in memory. Deflate makes the file small, so the
            // limit cannot be judged by the file's size.
            TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
            QVERIFY(tiff);
            TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4096u);
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4096u);
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 4096u);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, 4096u);
            std::vector<uchar> tile(size_t(4096) * 4096 * 3, 200);
            QVERIFY(TIFFWriteTile(tiff, tile.data(), 0, 0, 0, 0) >= 0);
            TIFFClose(tiff);
        }) << "big.tif: reading the page would take 96 MiB, more than its limit of 16 MiB (--limit-memory)";
        // An interlaced PNG is read whole: 2600 × 2200 RGB is 16.4 MiB.
        QTest::newRow("interlaced PNG") << "big.png" << std::function<void(const QString&)>([](const QString& path) {
            QImage image(2600, 2200, QImage::Format_RGB888);
            image.fill(qRgb(30, 60, 90));
            // Qt writes no interlaced PNG: the header's interlace byte is set, which is read before any row.
            QVERIFY(image.save(path, "PNG"));
            QByteArray bytes = fixtures::ReadFile(path);
            // The signature takes 8 bytes, and the header chunk's length and type 8 more, so the
            // data starts at 16. Width and height take 8, and then depth, colour type, compression
            // and filter stand at 24 to 27, which puts the interlace byte at 28.
            bytes[28] = 1; // IHDR's interlace method, after width, height, depth, colour, compression, filter
            bytes.replace(29, 4, QByteArray()); // the CRC is put back below
            // The CRC covers the chunk's type and its 13 bytes of data, which are the 17 bytes
            // from position 12. It is worked out after the change, as a header whose CRC does not
            // match would be refused for that and not for its size.
            const QByteArray typed = bytes.mid(12, 17);
            const quint32 crc = PngCrc(typed);
            bytes.insert(29, QByteArray(1, char(crc >> 24)) + char(crc >> 16) + char(crc >> 8) + char(crc));
            fixtures::WriteFile(path, bytes);
        }) << "big.png: an interlaced PNG of 2600 × 2200 pixels is read whole, which would take 17 MiB, more than its "
              "limit of 16 MiB (--limit-memory); save it without interlacing";
        // OpenJPEG holds the coded bytes of a tile whole: a file of one tile, over 16 MiB with a box after its codestream.
        QTest::newRow("JPEG 2000 of one tile") << "big.jp2" << std::function<void(const QString&)>([](const QString& path) {
            WriteJp2(path, {SmoothImage(64, 64, false), false, 8, 0, false, {}});
            // The added box states a length of 0x01000008, which is 16 MiB and its own 8 bytes, so
            // the file's boxes still add up. The picture itself is just 64 × 64 pixels.
            fixtures::WriteFile(path, fixtures::ReadFile(path) + QByteArray("\x01\0\0\x08free", 8) + QByteArray(16 << 20, '\0'));
        }) << "big.jp2: reading the page would take 17 MiB, more than its limit of 16 MiB (--limit-memory)";
    }
    // Each message is compared whole, with the sizes in it. These are rounded up, so an interlaced
    // page of 16.4 MiB is said to take 17, and it is plain why a limit of 16 is not enough.
    void pagePastItsMemoryLimitIsRefused()
    {
        QFETCH(QString, file);
        QFETCH(std::function<void(const QString&)>, write);
        QFETCH(QString, message);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        write(dir.filePath(file));
        if (QTest::currentTestFailed())
            return;
        const QString toc = dir.filePath(QStringLiteral("TOC.txt"));
        fixtures::WriteFile(toc, "Lap\t" + file.toUtf8() + "\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), QStringLiteral("--limit-memory"), QStringLiteral("16"), toc, out});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringLiteral("kandrelo-pack: %1:1: %2\n").arg(toc, message));
        QVERIFY(!QFileInfo::exists(out));
    }

    // A tiled JPEG 2000 page is decoded a row of tiles at a time, a few tiles
    // at a time: under a 16 MiB limit a window of decoded samples is 8 MiB,
    // ten tiles of 256 × 256 RGB, so a page 3000 wide takes two windows a row.
    void jp2WiderThanItsWindowIsDecodedInPieces()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        // 3000 pixels take twelve tiles of 256 across, the last one 184 wide, and 300 rows take
        // two rows of tiles. So both the seam between two windows and the partly filled tiles at
        // the right and lower edges are in the picture compared.
        const QImage picture = SmoothImage(3000, 300, false);
        WriteJp2(dir.filePath(QStringLiteral("wide.jp2")), {picture, false, 8, 256, false, {}});
        const QString toc = dir.filePath(QStringLiteral("TOC.txt"));
        fixtures::WriteFile(toc, "Lap\twide.jp2\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), QStringLiteral("--limit-memory"), QStringLiteral("16"), toc, out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QImage shown = jpeg::Decode(StoredPage(out, 1));
        QCOMPARE(shown.size(), picture.size());
        QVERIFY2(Psnr(shown, picture) >= 40, qPrintable(QString::number(Psnr(shown, picture))));
    }

    // CIELab through libtiff's RGBA reading: L* 0, 50 and 100 with a* = b* = 0
    // are black, mid grey and white. libtiff's display is a pure power of 2.4:
    // L* 50.2 is Y = ((50.2 + 16) / 116)³ = 0.186, shown as 255 × 0.186^(1 / 2.4) = 126.
    void cielabTiffShowsItsLightness()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        const QString path = dir.filePath(QStringLiteral("lab.tif"));
        // Three fields of 16 columns each, one for each lightness. With the field borders on
        // multiples of 16, the JPEG blocks do not mix two fields.
        const int w = 48;
        const int h = 16;
        TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
        QVERIFY(tiff);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(w));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(h));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CIELAB);
        float d65[2] = {0.3127f, 0.3290f}; // the display's own white: a* = b* = 0 is neutral there
        TIFFSetField(tiff, TIFFTAG_WHITEPOINT, d65);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4u);
        std::vector<uchar> row(size_t(w) * 3, 0);
        // L* is stored over the whole byte, so 128 stands for 128 × 100 / 255 = 50.2 and 255 for
        // 100. The a* and b* bytes stay at 0, which is neutral.
        for (int x = 0; x < w; ++x)
            row[size_t(x) * 3] = uchar(x < 16 ? 0 : x < 32 ? 128 : 255); // L* × 255 / 100
        for (int y = 0; y < h; ++y)
            QVERIFY(TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) >= 0);
        TIFFClose(tiff);
        fixtures::WriteFile(dir.filePath(QStringLiteral("TOC.txt")), "Lap\tlab.tif\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), QStringLiteral("--quality"), QStringLiteral("95"),
                              dir.filePath(QStringLiteral("TOC.txt")), out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QImage shown = jpeg::Decode(StoredPage(out, 1));
        QCOMPARE(shown.size(), QSize(w, h));
        // One pixel from the middle of each field, at x = 8, 24 and 40 and halfway down. Each of
        // the three colours is checked by itself, so a tint would fail as well as a wrong
        // lightness, and 8 levels are allowed for the JPEG and for rounding.
        for (const auto& [x, level] : {std::pair{8, 0}, std::pair{24, 126}, std::pair{40, 255}}) {
            const QRgb c = shown.pixel(x, 8);
            for (int v : {qRed(c), qGreen(c), qBlue(c)})
                QVERIFY2(std::abs(v - level) <= 8, qPrintable(QStringLiteral("%1 at %2, not %3").arg(v).arg(x).arg(level)));
        }
    }

    // A folder's TIFF whose directories are a page and its overviews is one
    // entry; one of two pages with overviews is two.
    void tiffOverviewsAreNoEntries()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        const QString src = dir.filePath(QStringLiteral("src"));
        QVERIFY(QDir().mkpath(src));
        const QImage full = SmoothImage(64, 48, false);
        TiffPage page{full, TiffPage::Rgb, 8, COMPRESSION_LZW, 16, 0, {}};
        TiffPage half{full.scaled(32, 24), TiffPage::Rgb, 8, COMPRESSION_LZW, 16, 0, {}};
        half.reduced = true;
        TiffPage quarter{full.scaled(16, 12), TiffPage::Rgb, 8, COMPRESSION_LZW, 16, 0, {}};
        quarter.reduced = true;
        WriteTiff(QDir(src).filePath(QStringLiteral("cog.tif")), {page, half, quarter});
        // The overviews follow different pages here, so the second page is the third directory.
        // The count has to skip what is marked as reduced wherever it stands.
        WriteTiff(QDir(src).filePath(QStringLiteral("pair.tif")), {page, half, page, quarter});
        QCOMPARE(TiffPageCount(QDir(src).filePath(QStringLiteral("cog.tif"))), 1);
        QCOMPARE(TiffPageCount(QDir(src).filePath(QStringLiteral("pair.tif"))), 2);
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), src, out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // A file of one page is listed under its own name, while one with several gets a number
        // after the name for each page.
        QCOMPARE(Contents(out), QStringLiteral("1/0/cog|2/0/pair – 1|3/0/pair – 2"));
        // All three pages have the full size, so no overview was taken for a page.
        for (int p = 1; p <= 3; ++p)
            QCOMPARE(jpeg::Decode(StoredPage(out, p)).size(), QSize(64, 48));
    }

    // Pages of every raster kind, built on 1, 2 and 15 threads: the same archive.
    void rasterSourcesBuildTheSameOnAnyNumberOfThreads()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        const QImage colour = SmoothImage(150, 110, false);
        TiffPage turned{StoredTurned(colour, 5), TiffPage::Rgb, 8, COMPRESSION_LZW, 0, 0, {}};
        turned.orientation = 5;
        TiffPage planar{colour, TiffPage::Rgb, 8, COMPRESSION_LZW, 0, 0, {}};
        planar.planar = true;
        WriteTiff(dir.filePath(QStringLiteral("turned.tif")), {turned, planar});
        fixtures::WriteFile(dir.filePath(QStringLiteral("old.tif")), OjpegTiff(colour));
        WriteJp2(dir.filePath(QStringLiteral("tiles.jp2")), {colour, false, 8, 32, false, {}});
        // With grey set, WriteJp2 takes the red channel of the colour picture for its one
        // component.
        WriteJp2(dir.filePath(QStringLiteral("grey.j2k")), {colour, true, 16, 0, true, {}});
        QVERIFY(colour.save(dir.filePath(QStringLiteral("page.png")), "PNG"));
        QByteArray toc;
        // The six pages are repeated three times, which gives 18 entries: more than the 15 threads
        // of the last run, so the threads have to take turns and pages can finish out of order.
        for (int round = 0; round < 3; ++round)
            for (const char* page : {"turned.tif#1", "turned.tif#2", "old.tif", "tiles.jp2", "grey.j2k", "page.png"})
                toc += "Lap\t" + QByteArray(page) + "\n";
        const QString tocPath = dir.filePath(QStringLiteral("TOC.txt"));
        fixtures::WriteFile(tocPath, toc);
        QByteArray first;
        for (const int threads : {1, 2, 15}) {
            const QString out = dir.filePath(QStringLiteral("atlas-%1").arg(threads));
            // The builder is called in this process, as the number of threads is what the test
            // varies. The first number is the threads.
            BuildAtlas(tocPath, out, {threads, {}});
            // Both files of the archive are joined and compared as one, so a page stored at
            // another place shows as much as one with other bytes.
            const QByteArray files = fixtures::ReadFile(out + QStringLiteral("/Kandrelo.LBR")) +
                                     fixtures::ReadFile(out + QStringLiteral("/Kandrelo.DAT"));
            QVERIFY(!files.isEmpty());
            if (threads == 1)
                first = files;
            else
                QVERIFY2(files == first, qPrintable(QStringLiteral("%1 threads").arg(threads)));
        }
    }

    // A page that is not a single image has to be rendered, and then --dpi sets its size: 72
    // points at 100 dpi are 100 pixels.
    void pdfPageIsRenderedAtTheDpiGiven()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        // 72 × 36 points, the left half red: 100 × 50 pixels at 100 dpi. The
        // image drawn over half the page makes it no page of one image.
        const QByteArray jpeg = jpeg::Encode(SmoothImage(8, 8, false), 75);
        fixtures::WriteFile(dir.filePath(QStringLiteral("atlas.pdf")),
                            Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 PageObject(72, 36, 4, "<< /XObject << /Im0 5 0 R >> >>"),
                                 Stream("", "1 0 0 rg 0 0 36 36 re f q 18 0 0 18 54 0 cm /Im0 Do Q"),
                                 Stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                                        "/BitsPerComponent 8 /Filter /DCTDecode",
                                        jpeg)}));
        fixtures::WriteFile(dir.filePath(QStringLiteral("TOC.txt")), "Lap\tatlas.pdf#1\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), QStringLiteral("--dpi"), QStringLiteral("100"),
                              dir.filePath(QStringLiteral("TOC.txt")), out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QByteArray page = StoredPage(out, 1);
        QCOMPARE(fixtures::LibjpegDensity(page), QStringLiteral("1 100 100"));
        const QImage shown = jpeg::Decode(page);
        QCOMPARE(shown.size(), QSize(100, 50));
        // A tolerance of 12 levels in each colour, for what the JPEG changes.
        auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) < 12 && std::abs(qGreen(a) - qGreen(b)) < 12 && std::abs(qBlue(a) - qBlue(b)) < 12;
        };
        // The red rectangle covers the left 50 of the 100 columns. The second point is right of it
        // and above the image, which lies in the lower right corner from column 75 and row 25 on,
        // so bare paper has to be white.
        QVERIFY(near(shown.pixel(20, 25), qRgb(255, 0, 0)));
        QVERIFY(near(shown.pixel(60, 10), qRgb(255, 255, 255)));
    }

    // A scanned page, one image filling the page with what OCR and scanners'
    // PDF writers put beside it, goes in at the image's own size and density:
    // a JPEG as its very coefficients, the rest decoded pixel for pixel.
    void pdfScanIsTakenAtItsOwnSize_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QImage>("expected"); // what the page shows, at its own size
        QTest::addColumn<QByteArray>("jpeg"); // the JPEG whose coefficients the page keeps, if any
        QTest::addColumn<QString>("density");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<double>("psnr");   // the least, in dB
        QTest::addColumn<QString>("note"); // a fragment of the build's summary, if any

        // The word begins 36 points from the left and 48 from the bottom, in 12-point type. It is
        // in the invisible mode, so none of it shows in the expected pictures.
        const QByteArray words = "/F1 12 Tf 36 48 Td (Szeged) Tj";
        // The names fix the order of the objects that follow the content: the image is 5 and the
        // font 6, in all the rows that use these resources.
        const QByteArray fontAndImage = "<< /Font << /F1 6 0 R >> /XObject << /Im0 5 0 R >> >>";
        // 300 × 200 pixels on 144 × 96 points: 150 dpi.
        const QImage colour = SmoothImage(300, 200, false);
        const QByteArray jpeg = jpeg::Encode(colour, 75);
        const QByteArray dct = Stream("/Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceRGB "
                                      "/BitsPerComponent 8 /Filter /DCTDecode",
                                      jpeg);
        const QByteArray ocr = OnePagePdf(144, 96, fontAndImage, ScanContent(144, 96, words), {dct, kHelvetica});
        QTest::newRow("DCT under a text layer and a clip, 150 dpi")
            << ocr << Decoded(jpeg) << jpeg << "1 150 150" << false << 99.0 << QString();
        QTest::newRow("DCT, encrypted with an empty user password")
            << EncryptedWithoutUserPassword(ocr) << Decoded(jpeg) << jpeg << "1 150 150" << false << 99.0 << QString();

        // As Adobe's writers make it: an APP14 segment and no JFIF header.
        fixtures::LibjpegWriter adobeWriter(300, 200, 3, JCS_RGB);
        // Here the page's own JPEG has no JFIF header to carry a density, so the tool has to add
        // one while it keeps the coefficients.
        adobeWriter.info().write_JFIF_header = FALSE;
        adobeWriter.info().write_Adobe_marker = TRUE;
        const QImage rgb = colour.convertToFormat(QImage::Format_RGB888);
        const QByteArray adobe = adobeWriter.Finish([&](int y) { return rgb.constScanLine(y); });
        const QByteArray adobeDct = Stream("/Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceRGB "
                                           "/BitsPerComponent 8 /Filter /DCTDecode",
                                           adobe);
        QTest::newRow("DCT with an Adobe segment and no JFIF, 150 dpi")
            << OnePagePdf(144, 96, fontAndImage, ScanContent(144, 96, words), {adobeDct, kHelvetica}) << Decoded(adobe) << adobe
            << "1 150 150" << false << 99.0 << QString();

        // A stamp in the top left corner, 128 × 80 pixels of the page, on block boundaries.
        const QByteArray stamp = "<< /Type /Annot /Subtype /Square /Rect [0 57.6 61.44 96] /F 4 /AP << /N 7 0 R >> >>";
        const QByteArray appearance = Stream("/Type /XObject /Subtype /Form /BBox [0 0 61.44 38.4]", "1 0 0 rg 0 0 61.44 38.4 re f");
        // The stamp is painted into the decoded picture by hand: 61.44 points at 150 dpi are 128
        // pixels, and 38.4 points are 80. Its rectangle starts 57.6 points up a page of 96, so it
        // reaches the top edge. The JPEG is coded anew in this case, so the row has no
        // coefficients to compare and asks for 36 dB.
        QImage stamped = Decoded(jpeg).convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 128; ++x)
                stamped.setPixel(x, y, qRgb(255, 0, 0));
        QTest::newRow("DCT with a printable stamp")
            << OnePagePdf(144, 96, fontAndImage, ScanContent(144, 96, words), {dct, kHelvetica, appearance, stamp},
                          "/Annots [8 0 R]")
            << stamped << QByteArray() << "1 150 150" << false << 36.0 << "1 printable annotation composed onto the page";

        // 200 × 150 pixels on 150 × 112.5 points: 96 dpi.
        const QImage small = SmoothImage(200, 150, false);
        // The image's dictionary names no colour space, which a PDF may do for JPEG 2000: it is
        // then taken from the coded data.
        const QByteArray jpx = Stream("/Type /XObject /Subtype /Image /Width 200 /Height 150 /BitsPerComponent 8 "
                                      "/Filter /JPXDecode",
                                      Jpeg2000(small, QStringLiteral("j2k")));
        QTest::newRow("JPX codestream under a text layer, 96 dpi")
            << OnePagePdf(150, 112.5, fontAndImage, ScanContent(150, 112.5, words), {jpx, kHelvetica}) << small << QByteArray()
            << "1 96 96" << false << 40.0 << QString();
        // 100 × 80 pixels on 72 × 57.6 points: 100 dpi; 16-bit grey in a JP2 file.
        const QImage greyJp2 = SmoothImage(100, 80, true).convertToFormat(QImage::Format_Grayscale8);
        const QByteArray jp2 = Stream("/Type /XObject /Subtype /Image /Width 100 /Height 80 /ColorSpace /DeviceGray "
                                      "/BitsPerComponent 16 /Filter /JPXDecode",
                                      Jpeg2000(greyJp2, QStringLiteral("jp2"), true));
        QTest::newRow("JPX in a JP2, grey 16-bit, 100 dpi")
            << OnePagePdf(72, 57.6, "<< /XObject << /Im0 5 0 R >> >>", ScanContent(72, 57.6), {jp2}) << greyJp2 << QByteArray()
            << "1 100 100" << true << 40.0 << QString();

        // 320 × 240 pixels on 38.4 × 28.8 points: 600 dpi.
        const QImage bilevel = Bilevel(320, 240);
        // A K of −1 is what says Group 4. The number of columns has to be given, because the
        // filter would otherwise assume 1728.
        const QByteArray g4 = Stream("/Type /XObject /Subtype /Image /Width 320 /Height 240 /ColorSpace /DeviceGray "
                                     "/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 320 /Rows 240 >>",
                                     G4(bilevel));
        QTest::newRow("CCITT G4 under a text layer, 600 dpi")
            << OnePagePdf(38.4, 28.8, fontAndImage, ScanContent(38.4, 28.8, "/F1 4 Tf 2 10 Td (Szeged) Tj"), {g4, kHelvetica})
            << bilevel << QByteArray() << "1 600 600" << true << 40.0 << QString();
        // The same picture as JBIG2 on 57.6 × 43.2 points: 400 dpi.
        const QByteArray jbig2 = Stream("/Type /XObject /Subtype /Image /Width 320 /Height 240 /ColorSpace /DeviceGray "
                                        "/BitsPerComponent 1 /Filter /JBIG2Decode",
                                        Jbig2Mmr(bilevel));
        QTest::newRow("JBIG2 under a text layer, 400 dpi")
            << OnePagePdf(57.6, 43.2, fontAndImage, ScanContent(57.6, 43.2, "/F1 6 Tf 4 20 Td (Szeged) Tj"), {jbig2, kHelvetica})
            << bilevel << QByteArray() << "1 400 400" << true << 40.0 << QString();
        // 160 × 96 pixels on 57.6 × 34.56 points: 200 dpi; a stencil painted black.
        const QImage maskPicture = Bilevel(160, 96);
        // A stencil has no colours of its own; its 0 bits are painted in the current fill colour.
        // The content therefore sets black before drawing it, and white shows where the bits are
        // 1.
        const QByteArray mask = Stream("/Type /XObject /Subtype /Image /Width 160 /Height 96 /ImageMask true "
                                       "/BitsPerComponent 1",
                                       Bits(maskPicture, false)); // 0 paints: white is 1
        QTest::newRow("image mask under a clip, 200 dpi")
            << OnePagePdf(57.6, 34.56, "<< /XObject << /Im0 5 0 R >> >>", "0 g " + ScanContent(57.6, 34.56), {mask})
            << maskPicture << QByteArray() << "1 200 200" << true << 40.0 << QString();
    }
    // The coefficients are compared only where a row names a JPEG to keep. The size is checked
    // against the image's own pixels, so a page rendered at some default dpi would fail even if it
    // looked right.
    void pdfScanIsTakenAtItsOwnSize()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QImage, expected);
        QFETCH(QByteArray, jpeg);
        QFETCH(QString, density);
        QFETCH(bool, grey);
        QFETCH(double, psnr);
        QFETCH(QString, note);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        fixtures::WriteFile(dir.filePath(QStringLiteral("scan.pdf")), pdf);
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), dir.filePath(QStringLiteral("scan.pdf")), out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QByteArray page = StoredPage(out, 1);
        if (!jpeg.isEmpty())
            QCOMPARE(Coefficients(page), Coefficients(jpeg));
        const QImage shown = jpeg::Decode(page); // as the viewer decodes it
        QCOMPARE(shown.size(), expected.size());
        QCOMPARE(shown.format() == QImage::Format_Grayscale8, grey);
        const double got = Psnr(shown, expected);
        QVERIFY2(got >= psnr, qPrintable(QStringLiteral("PSNR %1 dB").arg(got)));
        QCOMPARE(fixtures::LibjpegDensity(page), density);
        if (note.isEmpty())
            QCOMPARE(run.err, QString());
        else
            QVERIFY2(run.err.contains(QStringLiteral("scan.pdf, page 1: ") + note), qPrintable(run.err));
    }

    // Built with the pages' text, a scan's text layer becomes its labels as it
    // stands, with no OCR (which would be less than sure of a reading).
    void pdfTextLayerBecomesTheLabels()
    {
        // The same resources as in the tests of scans: the image is object 5 and the font object
        // 6, so the two have to be passed in that order.
        const QByteArray fontAndImage = "<< /Font << /F1 6 0 R >> /XObject << /Im0 5 0 R >> >>";
        const QByteArray dct = Stream("/Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceRGB "
                                      "/BitsPerComponent 8 /Filter /DCTDecode",
                                      jpeg::Encode(SmoothImage(300, 200, false), 75));
        QTemporaryDir temp;
        const QString pdf = temp.filePath(QStringLiteral("scan.pdf"));
        fixtures::WriteFile(pdf, OnePagePdf(144, 96, fontAndImage, ScanContent(144, 96, "/F1 12 Tf 36 48 Td (Szeged) Tj"),
                                            {dct, kHelvetica}));
        // The reading of labels is switched on by an option of the builder. A language is given as
        // well, though the page's text layer is expected to be used and not read off the picture.
        BuildOptions options;
        options.text = true;
        options.textOptions.languages = QStringLiteral("eng");
        const QString atlasDir = temp.filePath(QStringLiteral("atlas"));
        BuildAtlas(pdf, atlasDir, PageJobs{}, options);
        const std::optional<pagetext::SideFile> text = ReadAtlasLabels(atlasDir);
        QVERIFY(text);
        QCOMPARE(text->bad, QStringList());
        QCOMPARE(text->labels.size(), size_t(1));
        const pagetext::Label& label = text->labels.front();
        QCOMPARE(label.text, QStringLiteral("Szeged"));
        QCOMPARE(label.page, 1);
        // Full confidence is the sign that the word was taken from the text layer.
        QCOMPARE(label.confidence, 100);
        // 150 dpi: the word starts 36 points in (75 pixels), its baseline 100 pixels down.
        QVERIFY2(std::abs(label.x - 75) <= 1, qPrintable(QString::number(label.x)));
        // The baseline at row 100 has to pass through the box: the letters stand above it and the
        // tails of the two g hang below.
        QVERIFY(label.y < 100 && label.y + label.height > 100);
    }

    // The words of a page's text layer come with the page, boxed in its pixels.
    void pdfTextLayerComesWithThePage_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QRectF>("box"); // left, baseline, width (height unchecked), in pixels
        const QByteArray fontAndImage = "<< /Font << /F1 6 0 R >> /XObject << /Im0 5 0 R >> >>";
        const QByteArray dct = Stream("/Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceRGB "
                                      "/BitsPerComponent 8 /Filter /DCTDecode",
                                      jpeg::Encode(SmoothImage(300, 200, false), 75));
        // Helvetica's widths: S 667, z 500, e 556, g 556, e 556, d 556: 3.391 em.
        // 150 dpi: 36 points in is 75 pixels, the baseline 48 points up a page of 96 is 100 pixels down.
        QTest::newRow("DCT page, 150 dpi")
            << OnePagePdf(144, 96, fontAndImage, ScanContent(144, 96, "/F1 12 Tf 36 48 Td (Szeged) Tj"), {dct, kHelvetica})
            << "Szeged" << QRectF(75, 100, 3.391 * 12 * 150 / 72, 0);
        // The page is 38.4 × 28.8 points for 320 × 240 pixels, which is 600 dpi. The small size of
        // type and the density together test that the boxes are scaled by the image's density and
        // not by a fixed one.
        const QByteArray g4 = Stream("/Type /XObject /Subtype /Image /Width 320 /Height 240 /ColorSpace /DeviceGray "
                                     "/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 320 /Rows 240 >>",
                                     G4(Bilevel(320, 240)));
        // P 667, é 556, c 500, s 500: 2.223 em. 600 dpi: 2 points is 16.67 pixels, 18.8 points down 156.67.
        QTest::newRow("G4 page, 600 dpi")
            << OnePagePdf(38.4, 28.8, fontAndImage, ScanContent(38.4, 28.8, "/F1 4 Tf 2 10 Td (P\\351cs) Tj"), {g4, kHelvetica})
            << "Pécs" << QRectF(2 * 600 / 72.0, 18.8 * 600 / 72.0, 2.223 * 4 * 600 / 72, 0);
    }
    // The page is opened directly, without building an atlas, because the words are part of what
    // OpenPdfPage returns.
    void pdfTextLayerComesWithThePage()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QString, word);
        QFETCH(QRectF, box);
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("scan.pdf"));
        fixtures::WriteFile(path, pdf);
        // The 300 is the dpi for pages that have to be rendered. The expected boxes are in pixels
        // at 150 and 600 dpi, so they show that a scan's own density is used in its place.
        const PdfPage page = OpenPdfPage(path, 1, 300);
        QCOMPARE(int(page.words.size()), 1);
        QCOMPARE(page.words[0].text, word);
        const QRectF got = page.words[0].box;
        QVERIFY2(std::abs(got.left() - box.left()) < 1, qPrintable(QStringLiteral("left %1").arg(got.left())));
        // The width is allowed 2 percent, since the advance widths come from whatever font stands
        // in for Helvetica. The baseline only has to lie between the box's top and bottom.
        QVERIFY2(std::abs(got.width() - box.width()) < 0.02 * box.width(), qPrintable(QStringLiteral("width %1").arg(got.width())));
        QVERIFY2(got.top() < box.top() && got.bottom() > box.top(), qPrintable(QStringLiteral("%1 to %2").arg(got.top()).arg(got.bottom())));
    }

    // The same PDF gives the same atlas byte for byte on one thread or many,
    // and from any folder: pages with Type3 fonts, a font poppler finds on
    // the system, and transparency, each rendered where the others are too.
    void pdfBuildIsTheSameOnAnyNumberOfThreads()
    {
        // Object 2, the page tree, lists all the pages and so can be written only after the loop.
        // An empty place is kept for it here, because the numbers of the objects after it depend
        // on it.
        std::vector<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", QByteArray()};
        QByteArray kids;
        const int pages = 24;
        for (int p = 0; p < pages; ++p) {
            // Gives the number of the object that will be added next. It has to be asked for just
            // before the push_back it belongs to; another object added in between would make the
            // reference point at that one.
            auto next = [&] { return QByteArray::number(qulonglong(objects.size() + 1)); };
            QByteArray procs;
            for (int g = 0; g < 3; ++g) {
                // The shape changes with the glyph and with the page, so no two pages near each
                // other share the same characters. If one page's glyphs were taken for another's,
                // the atlas would change.
                const QByteArray glyph = "1000 0 0 0 1000 1000 d1 " + QByteArray::number(g * 40 + p * 7 % 200) +
                                         " 100 600 600 re f 100 100 m 900 " + QByteArray::number(200 + 100 * g) + " l 500 900 l h f";
                procs += "/g" + QByteArray::number(g) + " " + next() + " 0 R ";
                objects.push_back(Stream("", glyph));
            }
            const QByteArray type3 = next();
            objects.push_back("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                              "/CharProcs << " + procs + ">> /Encoding << /Type /Encoding /Differences [65 /g0 /g1 /g2] >> "
                              "/FirstChar 65 /LastChar 67 /Widths [1000 1000 1000] /Resources << >> >>");
            const QByteArray state = next();
            objects.push_back("<< /Type /ExtGState /CA 0.5 /ca 0.4 /BM /Multiply >>");
            const QByteArray group = next();
            // A transparency group drawn through the graphics state above, with reduced opacity
            // and the multiply mode, so that the page needs blending and not plain painting.
            objects.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Group << /S /Transparency /K true >> "
                                     "/Resources << >>",
                                     "0 0 1 rg 10 10 200 150 re f 0 1 0 rg 60 40 100 160 re f"));
            const QByteArray times = next();
            objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>");
            const QByteArray content = next();
            objects.push_back(Stream("", "q /GS0 gs /Fm0 Do Q BT /F1 36 Tf 20 200 Td (ABCABC) Tj ET q /GS0 gs BT /F1 48 Tf "
                                         "3 0.2 -0.2 3 30 30 Tm (CBA) Tj ET Q BT /F2 14 Tf 10 10 Td (Lap " +
                                         QByteArray::number(p) + ") Tj ET"));
            kids += next() + " 0 R ";
            objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 250] /Resources << /Font << /F1 " + type3 +
                              " 0 R /F2 " + times + " 0 R >> /ExtGState << /GS0 " + state + " 0 R >> /XObject << /Fm0 " +
                              group + " 0 R >> >> /Contents " + content + " 0 R >>");
        }
        objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
        const QByteArray pdf = Pdf(objects);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        QByteArray first;
        // The first entry is the one-thread build the others are compared with. Each build uses a
        // folder of its own, at different depths, and 15 threads come twice, so that two parallel
        // runs are compared as well.
        for (const auto& [threads, folder] : std::vector<std::pair<int, QString>>{
                 {1, QStringLiteral("a")}, {15, QStringLiteral("b/c")}, {2, QStringLiteral("d")}, {15, QStringLiteral("e")}}) {
            QVERIFY(dir.mkpath(folder));
            const QString source = dir.filePath(folder + QStringLiteral("/atlas.pdf"));
            fixtures::WriteFile(source, pdf);
            const QString out = dir.filePath(folder + QStringLiteral("/out"));
            BuildOptions options;
            options.dpi = 150;
            BuildAtlas(source, out, PageJobs{threads, {}}, options);
            const QByteArray atlas = fixtures::ReadFile(out + QStringLiteral("/Kandrelo.LBR")) +
                                     fixtures::ReadFile(out + QStringLiteral("/Kandrelo.DAT"));
            if (first.isEmpty())
                first = atlas;
            QVERIFY2(atlas == first, qPrintable(QStringLiteral("%1 threads in %2").arg(threads).arg(folder)));
        }
    }

    // A PDF page that would take more than its limits is refused by name,
    // soon, and nothing is written.
    void pdfBombIsRefusedWithinItsLimits_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        // A JBIG2 page of w × h: its page information segment, then an
        // immediate generic region (arithmetic, template 0) the page's size,
        // with one byte of data that the decoder runs past for every pixel.
        auto jbig2 = [](quint32 w, quint32 h, quint32 saysW = 0, quint32 saysH = 0) { // the PDF may say another size
            // A short name for the helper, since the segments below are mostly big-endian numbers.
            const auto be = BigEndian;
            const QByteArray info = be(w) + be(h) + be(0) + be(0) + QByteArray(1, '\0') + QByteArray(2, '\0');
            // The region is the size of the page and uses arithmetic coding, so its flags are
            // followed by the four pairs of template positions, 8 bytes, and then by one byte of
            // coded data. Type 0x26 is 38, an immediate generic region.
            const QByteArray region = be(w) + be(h) + be(0) + be(0) + QByteArray(1, '\0') + QByteArray(1, '\0') +
                                      QByteArray("\x03\xFF\xFD\xFF\x02\xFE\xFE\xFE", 8) + QByteArray("\x00", 1);
            const QByteArray data = be(0) + QByteArray("\x30\x00\x01", 3) + be(quint32(info.size())) + info + be(1) +
                                    QByteArray("\x26\x00\x01", 3) + be(quint32(region.size())) + region;
            // The image's dictionary normally repeats the size in the stream. When another is
            // given, the two disagree, and the limit has to be judged by the larger one inside the
            // stream.
            const QByteArray size = "/Width " + QByteArray::number(saysW ? saysW : w) + " /Height " + QByteArray::number(saysH ? saysH : h);
            return OnePagePdf(72, 72, "<< /XObject << /Im0 5 0 R >> >>", "q 72 0 0 72 0 0 cm /Im0 Do Q",
                              {Stream("/Type /XObject /Subtype /Image " + size + " /ColorSpace /DeviceGray /BitsPerComponent 1 "
                                      "/Filter /JBIG2Decode",
                                      data)});
        };
        // 60000 × 60000 is 450 000 000 bytes a bitmap, the page's and the region's: 859 MiB.
        QTest::newRow("JBIG2 of 60000 × 60000, 64 MiB")
            << jbig2(60000, 60000) << QStringList{QStringLiteral("--limit-memory"), QStringLiteral("64")}
            << "reading the page would take 859 MiB, more than its limit of 64 MiB (--limit-memory)";
        // The stream's own page and region sizes count, not the 100 × 100 the PDF claims: 2 × 200 000 000 bytes.
        QTest::newRow("JBIG2 of 40000 × 40000 said to be 100 × 100, 64 MiB")
            << jbig2(40000, 40000, 100, 100) << QStringList{QStringLiteral("--limit-memory"), QStringLiteral("64")}
            << "reading the page would take 382 MiB, more than its limit of 64 MiB (--limit-memory)";
        // 40000 × 40000 pixels decoded one by one take minutes on any machine.
        QTest::newRow("JBIG2 of 40000 × 40000, 1 s")
            << jbig2(40000, 40000) << QStringList{QStringLiteral("--limit-time"), QStringLiteral("1")}
            << "reading the page took longer than its limit of 1 s (--limit-time)";
        // 40 MiB of spaces inflated from a few kilobytes.
        QTest::newRow("content stream of 40 MiB, 16 MiB")
            << [] {
                   // The spaces mean nothing to a PDF and shrink to almost nothing under deflate,
                   // while the drawing at the end keeps the content valid. The limit has to act as
                   // the stream is inflated, because the file's size gives no hint.
                   QByteArray spaces(40 << 20, ' ');
                   spaces += "0 0 1 rg 0 0 10 10 re f";
                   const QByteArray deflated = qCompress(spaces).mid(4); // zlib's stream after Qt's length
                   return Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               PageObject(72, 72, 4), Stream("/Filter /FlateDecode", deflated)});
               }()
            << QStringList{QStringLiteral("--limit-memory"), QStringLiteral("16")} << "the page's content is larger than 16 MiB";
    }
    // The message is compared whole, and no output folder may be left. The row with the time limit
    // relies on the decoding being stopped, so a tool that checked the time only at the end would
    // keep the test waiting.
    void pdfBombIsRefusedWithinItsLimits()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        fixtures::WriteFile(dir.filePath(QStringLiteral("bomb.pdf")), pdf);
        fixtures::WriteFile(dir.filePath(QStringLiteral("TOC.txt")), "Lap\tbomb.pdf#1\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack(QStringList{QStringLiteral("build")} + options + QStringList{dir.filePath(QStringLiteral("TOC.txt")), out});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringLiteral("kandrelo-pack: %1:1: bomb.pdf#1: %2\n").arg(dir.filePath(QStringLiteral("TOC.txt")), message));
        QVERIFY(!QFileInfo::exists(out));
    }

    // A PDF without its "%PDF-" header, which PDF readers read from its first
    // object, is a PDF in every form of build: as a page of a TOC.txt, given
    // itself, and in a folder.
    void headerlessPdfIsAPdfInEveryForm_data()
    {
        QTest::addColumn<QString>("source"); // what build is given, in the folder holding x.pdf and TOC.txt
        QTest::addColumn<QString>("contents");
        // The three rows give the same file in three ways, and the titles tell them apart: the
        // TOC.txt's own title, page numbers for a PDF by itself, and the file's name with a number
        // for a folder.
        QTest::newRow("a TOC.txt's line") << "TOC.txt" << "1/0/Lap";
        QTest::newRow("the PDF") << "x.pdf" << "1/0/1. oldal|2/0/2. oldal";
        QTest::newRow("its folder") << "." << "1/0/x – 1|2/0/x – 2";
    }
    void headerlessPdfIsAPdfInEveryForm()
    {
        QFETCH(QString, source);
        QFETCH(QString, contents);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        QVERIFY(dir.mkdir(QStringLiteral("src")));
        // With no outline items, the last two numbers are not used.
        QByteArray pdf = PdfWithOutline(2, {}, 0, 0);
        const qsizetype first = pdf.indexOf("1 0 obj");
        pdf.replace(0, first, QByteArray(first, ' ')); // the header gone, every offset where it was
        fixtures::WriteFile(dir.filePath(QStringLiteral("src/x.pdf")), pdf);
        fixtures::WriteFile(dir.filePath(QStringLiteral("src/TOC.txt")), "Lap\tx.pdf#1\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        // The last row gives "." for the source, and cleaning the path turns src/. into plain src,
        // so the tool is given the folder as a user would type it.
        const Run run = Pack({QStringLiteral("build"), QDir::cleanPath(dir.filePath(QStringLiteral("src/") + source)), out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(Contents(out), contents);
    }

    void pdfOutlineGivesTheContents_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QString>("message"); // a fragment of standard error

        // Pages are objects 3, 5, 7; the outline's root is 3 + 2 × pages.
        const QByteArray page1 = "/Dest [3 0 R /Fit]";
        const QByteArray page2 = "/A << /S /GoTo /D [5 0 R /XYZ 0 0 0] >>";
        const QByteArray page3 = "/Dest [7 0 R /Fit]";
        // Root 9; Térképek (10, heading) > Dunántúl (11, page 1) > Győr (12, page 2), Pécs (13, page 3); Index (14, page 3).
        const std::vector<QByteArray> threeLevels = {
            "<< /Title " + PdfText(QStringLiteral("Térképek")) + " /Parent 9 0 R /First 11 0 R /Last 11 0 R /Next 14 0 R >>",
            "<< /Title " + PdfText(QStringLiteral("Dunántúl")) + " /Parent 10 0 R /First 12 0 R /Last 13 0 R " + page1 + " >>",
            "<< /Title " + PdfText(QStringLiteral("Győr")) + " /Parent 11 0 R /Next 13 0 R " + page2 + " >>",
            "<< /Title " + PdfText(QStringLiteral("Pécs")) + " /Parent 11 0 R /Prev 12 0 R " + page3 + " >>",
            "<< /Title (Index) /Parent 9 0 R /Prev 10 0 R " + page3 + " >>"};
        // The heading has no destination, so its record shows page 0. Its children refer to
        // records and not to pages: Győr and Pécs have parent 2, which is Dunántúl, the second
        // record.
        QTest::newRow("three levels with a heading")
            << PdfWithOutline(3, threeLevels, 10, 14) << QStringList() << 0
            << "0/0/Térképek|1/1/Dunántúl|2/2/Győr|3/2/Pécs|3/0/Index" << QString();
        QTest::newRow("no outline") << PdfWithOutline(3, {}, 0, 0) << QStringList() << 0
                                    << "1/0/1. oldal|2/0/2. oldal|3/0/3. oldal" << QString();
        // The second item's destination gives the page as a number counted from 0, so 7 is page 8
        // of a PDF that has one page.
        QTest::newRow("an item past the end")
            << PdfWithOutline(1, {"<< /Title (Lap) /Parent 5 0 R /Next 7 0 R /Dest [3 0 R /Fit] >>",
                                  "<< /Title (Messze) /Parent 5 0 R /Dest [7 /Fit] >>"},
                              6, 7)
            << QStringList() << 1 << "(none)" << "“Messze” points at page 8, past the end: the PDF has 1";
        // Győr's next is Dunántúl again.
        const std::vector<QByteArray> loop = {
            "<< /Title " + PdfText(QStringLiteral("Dunántúl")) + " /Parent 9 0 R /First 11 0 R /Last 11 0 R " + page1 + " >>",
            "<< /Title (Gyor) /Parent 10 0 R /Next 10 0 R " + page2 + " >>"};
        // The build goes through: the items met before the loop are kept, and the loop is told on
        // standard error.
        QTest::newRow("a loop in the outline") << PdfWithOutline(3, loop, 10, 10) << QStringList() << 0
                                               << "1/0/Dunántúl|2/1/Gyor" << "loops back on itself";
        const std::vector<QByteArray> unsupported = {"<< /Title " + PdfText(QStringLiteral("Лап ✓")) + " /Parent 5 0 R " + "/Dest [3 0 R /Fit] >>"};
        QTest::newRow("a title Windows-1250 lacks") << PdfWithOutline(1, unsupported, 6, 6) << QStringList() << 1 << "(none)"
                                                    << ", page 1 (the outline item “Лап ✓”): the title holds “Л” "
                                                       "(U+041B), which Windows-1250 cannot store; use --replace-unsupported";
        // Each character Windows-1250 lacks becomes one question mark: three letters, the space
        // that is kept, and the tick.
        QTest::newRow("a title Windows-1250 lacks, replaced")
            << PdfWithOutline(1, unsupported, 6, 6) << QStringList{QStringLiteral("--replace-unsupported")} << 0
            << "1/0/??? ?" << QString();
    }
    // A refused build has to print one line and leave no folder, while one that succeeds may still
    // print a warning. Where a message is expected, it has to name the PDF.
    void pdfOutlineGivesTheContents()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, contents);
        QFETCH(QString, message);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        const QString pdfPath = dir.filePath(QStringLiteral("atlas.pdf"));
        fixtures::WriteFile(pdfPath, pdf);
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack(QStringList{QStringLiteral("build")} + options + QStringList{pdfPath, out});
        // Both outcomes are checked here against the row's exit code; Contents then gives "(none)"
        // for a folder that was never made.
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
        QCOMPARE(Contents(out), contents);
        if (exitCode != 0) {
            QCOMPARE(Lines(run.err).size(), 1);
            QVERIFY(!QFileInfo::exists(out));
        }
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        if (!message.isEmpty())
            QVERIFY2(run.err.contains(pdfPath), qPrintable(run.err));
    }

    void folderGivesTheContents()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        const QString src = dir.filePath(QStringLiteral("szkennek"));
        // The names are chosen for the order: b-10 and b-9 sort differently as text and as
        // numbers, and one folder is left empty.
        for (const QString& folder : {QStringLiteral("Északi part/Belső"), QStringLiteral("Üres"), QStringLiteral("b-10"),
                                      QStringLiteral("b-9")})
            QVERIFY(QDir(src).mkpath(folder));
        const QImage small = SmoothImage(30, 20, false);
        for (const QString& file : {QStringLiteral("lap-10.png"), QStringLiteral("lap-2.png"), QStringLiteral("Lap-1.png"),
                                    QStringLiteral("b-9/x.png"), QStringLiteral("b-10/y.png"),
                                    QStringLiteral("Északi part/Őrség.png"), QStringLiteral("Északi part/Belső/ábra.png")})
            QVERIFY(small.save(QDir(src).filePath(file), "PNG"));
        // A file that is no picture has to be passed over without a message, as a folder of scans
        // may well hold notes.
        fixtures::WriteFile(QDir(src).filePath(QStringLiteral("olvass.txt")), "not a picture");
        WriteTiff(QDir(src).filePath(QStringLiteral("Északi part/kötet.tif")),
                  {{small, TiffPage::Rgb, 8, COMPRESSION_LZW, 0, 0, {}}, {small, TiffPage::Rgb, 8, COMPRESSION_LZW, 0, 0, {}}});
        // The TOC.txt is written into a folder beside the scans and not above them, so its paths
        // have to climb out with ../ to be found.
        const QString tocOut = dir.filePath(QStringLiteral("made/TOC.txt"));
        QVERIFY(dir.mkdir(QStringLiteral("made")));
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), QStringLiteral("--toc-out"), tocOut, src, out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Files and folders are sorted together in natural order with case ignored: b-9 before
        // b-10, then Északi part, then the three sheets. A folder is a heading with page 0, and
        // what is in it refers to the heading's record: Északi part is record 5, so Belső has
        // parent 5 and ábra, inside Belső, parent 6. The empty folder and the text file leave no
        // trace.
        QCOMPARE(Contents(out), QStringLiteral("0/0/b-9|1/1/x|0/0/b-10|2/3/y|0/0/Északi part|0/5/Belső|3/6/ábra|4/5/kötet – 1|"
                                               "5/5/kötet – 2|6/5/Őrség|7/0/Lap-1|8/0/lap-2|9/0/lap-10"));
        // The TOC.txt used, its paths relative to where it was written; built again, the same atlas.
        const QByteArray toc = fixtures::ReadFile(tocOut);
        QVERIFY2(toc.contains("\n\tkötet – 2\t../szkennek/Északi part/kötet.tif#2\n"), toc.constData());
        const QString again = dir.filePath(QStringLiteral("again"));
        // Building from the written TOC.txt closes the circle: it has to give the same catalogue
        // and pages as the folder did.
        QCOMPARE(Pack({QStringLiteral("build"), tocOut, again}).exitCode, 0);
        QCOMPARE(fixtures::ReadFile(again + QStringLiteral("/Kandrelo.DAT")), fixtures::ReadFile(out + QStringLiteral("/Kandrelo.DAT")));

        // A name Windows-1250 lacks is refused by name, or given '?' in its place.
        QVERIFY(small.save(QDir(src).filePath(QStringLiteral("Лап.png")), "PNG"));
        // The same output path serves for both builds below. The first must not create it, which
        // is checked, and then the second, with replacement, is free to.
        const QString refused = dir.filePath(QStringLiteral("refused"));
        const Run bad = Pack({QStringLiteral("build"), src, refused});
        QCOMPARE(bad.exitCode, 1);
        QCOMPARE(Lines(bad.err).size(), 1);
        QVERIFY2(bad.err.contains(QStringLiteral("U+041B")), qPrintable(bad.err));
        QVERIFY(!QFileInfo::exists(refused));
        QCOMPARE(Pack({QStringLiteral("build"), QStringLiteral("--replace-unsupported"), src, refused}).exitCode, 0);
        // The new picture sorts last, after the Latin names, so it is page 10 at the top level
        // with its three letters replaced.
        QVERIFY(Contents(refused).endsWith(QStringLiteral("|10/0/???")));
    }

    // A build from a folder names the file at fault as the user knows it,
    // never a line of the contents made from the folder.
    void folderBuildNamesTheFile_data()
    {
        QTest::addColumn<QString>("file"); // in the folder SRC
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // the whole line, SRC standing for the folder
        // The picture is coded in memory once and then cut or damaged by the rows. The inner block
        // ends the buffer's hold on the array before the rows read it.
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            SmoothImage(200, 150, false).save(&buffer, "PNG");
        }
        // Half the file leaves the header whole and the pixel data broken off, while the next
        // row's 20 bytes stop inside the header itself. The two have messages of their own.
        QTest::newRow("truncated PNG") << "lap.png" << png.left(png.size() / 2)
                                       << "SRC/lap.png: the PNG file is cut short: 0 of its 150 rows could be read";
        QTest::newRow("PNG cut in its header") << "lap.png" << png.left(20)
                                               << "SRC/lap.png: the PNG file is cut short: it ends in its header";
        QTest::newRow("JPEG that does not decode")
            << "lap.jpg" << QByteArray("\xFF\xD8\xFF\xE0 broken")
            << "SRC/lap.jpg does not decode: JPEG error #";
        QTest::newRow("PNG signature damaged") << "lap.png" << QByteArray(png).replace(0, 1, "\x88")
                                               << "SRC/lap.png: a PNG file whose signature is damaged";
        QTest::newRow("JPEG 2000 cut in its header")
            << "lap.jp2" << QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12) << "SRC/lap.jp2: the JPEG 2000 file is damaged: ";
        QTest::newRow("file name Windows-1250 lacks")
            << "Tromsø.png" << png
            << "SRC/Tromsø.png: the title holds “ø” (U+00F8), which Windows-1250 cannot store; rename it or use "
               "--replace-unsupported";
        QTest::newRow("folder name Windows-1250 lacks")
            << "Tromsø/lap.png" << png
            << "SRC/Tromsø: the title holds “ø” (U+00F8), which Windows-1250 cannot store; rename it or use "
               "--replace-unsupported";
    }
    // Messages are compared by their beginning, since some end in text from a decoder. The
    // placeholder SRC is replaced by the folder's real path, which differs in each run.
    void folderBuildNamesTheFile()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        const QString src = dir.filePath(QStringLiteral("szkennek"));
        // For a plain file name the path part is ".", which makes the source folder alone; for the
        // name with a folder in it, that folder is made too.
        QVERIFY(QDir(src).mkpath(QFileInfo(file).path()));
        fixtures::WriteFile(QDir(src).filePath(file), bytes);
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), src, out});
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = Lines(run.err);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("kandrelo-pack: ") + QString(message).replace(QStringLiteral("SRC"), src)),
                 qPrintable(lines[0]));
        QVERIFY(!QFileInfo::exists(out));
    }

    // A picture, or a page of a PDF or a TIFF, given where a TOC.txt, a folder
    // or a PDF goes, is told what it is, by its bytes, and the command that
    // builds from it; nothing is written.
    void pictureArgumentIsToldTheCommand_data()
    {
        QTest::addColumn<QString>("file"); // written in the folder DIR
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("message"); // DIR and OUT stand for the folder and the atlas's folder
        // As in the test before, the inner block closes the buffer before its array is used.
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            SmoothImage(20, 10, false).save(&buffer, "PNG");
        }
        // The advice common to the pictures. DIR and OUT are replaced in the test by the real
        // folders, so the command quoted is one that could be run as it stands.
        const QString folder = QStringLiteral("“kandrelo-pack build DIR OUT” makes an atlas of the pictures in its folder, "
                                              "and a TOC.txt names the pictures one by one");
        QTest::newRow("PNG") << "scan.png" << png << "scan.png"
                             << "DIR/scan.png: this is a PNG picture, not a TOC.txt; " + folder;
        // The name says TOC.txt and the bytes are a JPEG, so the answer has to come from the
        // content and not from the name.
        QTest::newRow("JPEG named as a TOC") << "TOC.txt" << fixtures::PatternJpeg(20, 10) << "TOC.txt"
                                             << "DIR/TOC.txt: this is a JPEG picture, not a TOC.txt; " + folder;
        QTest::newRow("PNM") << "scan.ppm" << QByteArray("P6\n1 1\n255\nabc") << "scan.ppm"
                             << "DIR/scan.ppm: this is a PNM picture, not a TOC.txt; " + folder;
        QTest::newRow("JPEG 2000") << "scan.jp2" << QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12) + QByteArray(100, '\0')
                                   << "scan.jp2" << "DIR/scan.jp2: this is a JPEG 2000 picture, not a TOC.txt; " + folder;
        QTest::newRow("PFM") << "scan.pfm" << QByteArray("Pf\n1 1\n-1.0\nabcd") << "scan.pfm"
                             << "DIR/scan.pfm: a PFM (floating-point) picture, which kandrelo-pack does not read, not a TOC.txt";
        // A bare TIFF signature with zeros after it is enough, because the file only has to be
        // recognised and not read.
        QTest::newRow("TIFF page") << "scan.tif" << QByteArray("II*\0", 4) + QByteArray(100, '\0') << "scan.tif#2"
                                   << "DIR/scan.tif#2: this is page 2 of a TIFF picture, not a TOC.txt; " + folder;
        QTest::newRow("PDF page") << "atlas.pdf" << PdfWithOutline(2, {}, 0, 0) << "atlas.pdf#2"
                                  << "DIR/atlas.pdf#2: this is page 2 of a PDF, not a TOC.txt; “kandrelo-pack build "
                                     "DIR/atlas.pdf OUT” makes an atlas of the whole PDF, and a line “title<TAB>"
                                     "DIR/atlas.pdf#2” of a TOC.txt takes this page alone";
        // The folder has to outlive the call that reads the document back. The bytes are then kept
        // in the row, and the test writes them out under its own name.
        QTemporaryDir made;
        QTest::newRow("DjVu page") << "atlas.djvu" << fixtures::ReadFile(WriteDjvuDocument(QDir(made.path()))) << "atlas.djvu#2"
                                   << "DIR/atlas.djvu#2: this is page 2 of a DjVu, not a TOC.txt; “kandrelo-pack build "
                                      "DIR/atlas.djvu OUT” makes an atlas of the whole DjVu, and a line “title<TAB>"
                                      "DIR/atlas.djvu#2” of a TOC.txt takes this page alone";
    }
    // The argument can carry a page number while the file is written without one. The message is
    // compared whole, and no atlas may be begun.
    void pictureArgumentIsToldTheCommand()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, argument);
        QFETCH(QString, message);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        fixtures::WriteFile(dir.filePath(file), bytes);
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), dir.filePath(argument), out});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringLiteral("kandrelo-pack: %1\n")
                              .arg(QString(message).replace(QStringLiteral("DIR"), dir.path()).replace(QStringLiteral("OUT"), out)));
        QVERIFY(!QFileInfo::exists(out));
    }

    // In each row a has to come before b. Compared as plain text, several of the pairs would go
    // the other way: "lap-10" before "lap-2", and "08" before "7".
    void naturalOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("numbers by value") << "lap-2" << "lap-10";
        QTest::newRow("case ignored") << "alma" << "Barack";
        QTest::newRow("accents with their letter") << "Ábra" << "Bors";
        QTest::newRow("leading zeros") << "7" << "08";
    }
    // Both directions are tried, because a comparison that said yes both ways would pass the first
    // check and yet upset a sort.
    void naturalOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QVERIFY(NaturalLess(a, b));
        QVERIFY(!NaturalLess(b, a));
    }


    // Each page of a DjVu at its own size and density, as DjVuLibre renders
    // it, from a bundled or an indirect document, turned as the page says.
    void djvuPagesShowAsDjvuLibreRendersThem_data()
    {
        QTest::addColumn<QString>("commands"); // for djvused, after the document is made
        QTest::addColumn<bool>("indirect");
        QTest::addColumn<int>("page");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("density");
        QTest::addColumn<bool>("grey");
        QTest::newRow("colour photo") << QString() << false << 1 << QSize(101, 67) << "1 150 150" << false;
        QTest::newRow("grey photo") << QString() << false << 2 << QSize(101, 67) << "1 100 100" << true;
        QTest::newRow("bitonal") << QString() << false << 3 << QSize(101, 67) << "1 400 400" << true;
        QTest::newRow("indirect, colour") << QString() << true << 1 << QSize(101, 67) << "1 150 150" << false;
        QTest::newRow("indirect, bitonal") << QString() << true << 3 << QSize(101, 67) << "1 400 400" << true;
        QTest::newRow("turned a quarter") << "select 1; set-rotation 1" << false << 1 << QSize(67, 101) << "1 150 150" << false;
    }
    // The expected picture is not the one the document was made from but DjVuLibre's own
    // rendering, since the wavelet coding has already changed it. What is measured is thus the
    // tool's part alone.
    void djvuPagesShowAsDjvuLibreRendersThem()
    {
        QFETCH(QString, commands);
        QFETCH(bool, indirect);
        QFETCH(int, page);
        QFETCH(QSize, size);
        QFETCH(QString, density);
        QFETCH(bool, grey);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        QString doc = WriteDjvuDocument(dir, {}, commands);
        if (QTest::currentTestFailed())
            return;
        // An indirect document is an index file with its pages in separate files beside it. It is
        // converted from the bundle, so both forms hold the same pages.
        if (indirect) {
            QVERIFY(dir.mkdir(QStringLiteral("indirect")));
            DjvuTool(QStringLiteral("djvmcvt"), {QStringLiteral("-i"), doc, dir.filePath(QStringLiteral("indirect")),
                                                 QStringLiteral("index.djvu")});
            doc = dir.filePath(QStringLiteral("indirect/index.djvu"));
        }
        const QImage expected = DdjvuPage(doc, page);
        QCOMPARE(expected.size(), size);
        // The path in the TOC.txt is relative to the TOC.txt's folder, and it is taken from doc,
        // which by now may be the index in the subfolder.
        fixtures::WriteFile(dir.filePath(QStringLiteral("TOC.txt")),
                            "Lap\t" + QFile::encodeName(dir.relativeFilePath(doc)) + "#" + QByteArray::number(page) + "\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), dir.filePath(QStringLiteral("TOC.txt")), out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QByteArray stored = StoredPage(out, 1);
        const QImage shown = jpeg::Decode(stored); // as the viewer decodes it
        QCOMPARE(shown.size(), size);
        QCOMPARE(shown.format() == QImage::Format_Grayscale8, grey);
        const double psnr = Psnr(shown, expected);
        QVERIFY2(psnr >= 40, qPrintable(QStringLiteral("PSNR %1 dB").arg(psnr)));
        QCOMPARE(fixtures::LibjpegDensity(stored), density);
    }

    // The whole document built, its outline the contents; the same archive
    // on one thread as on several.
    void djvuOutlineGivesTheContents_data()
    {
        QTest::addColumn<QByteArray>("outline");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QString>("message"); // a fragment of standard error, after the document's name

        // A heading over two pages, one by its number and one by its name;
        // an item linking out of the document is a heading too.
        QTest::newRow("two levels with headings")
            << QByteArray("(bookmarks (\"Térképek\" \"\" (\"Színes\" \"#1\") (\"Szürke\" \"#szurke.djvu\"))"
                          " (\"Vonalas\" \"#3\") (\"Honlap\" \"http://example.org/\"))")
            << QStringList() << 0 << "0/0/Térképek|1/1/Színes|2/1/Szürke|3/0/Vonalas|0/0/Honlap" << QString();
        QTest::newRow("no outline") << QByteArray() << QStringList() << 0 << "1/0/1. oldal|2/0/2. oldal|3/0/3. oldal"
                                    << QString();
        QTest::newRow("an item past the end") << QByteArray("(bookmarks (\"Lap\" \"#1\") (\"Messze\" \"#9\"))")
                                              << QStringList() << 1 << "(none)"
                                              << ": the outline item “Messze” points at page 9, past the end: the DjVu has 3";
        QTest::newRow("an item naming no page of it") << QByteArray("(bookmarks (\"Sehol\" \"#nincs.djvu\"))") << QStringList()
                                                      << 1 << "(none)"
                                                      << ": the outline item “Sehol” points at a page that is not in the DjVu";
        QTest::newRow("a title Windows-1250 lacks")
            << QByteArray("(bookmarks (\"Лап ✓\" \"#1\"))") << QStringList() << 1 << "(none)"
            << ", page 1 (the outline item “Лап ✓”): the title holds “Л” (U+041B), which Windows-1250 cannot store; use "
               "--replace-unsupported";
        QTest::newRow("a title Windows-1250 lacks, replaced") << QByteArray("(bookmarks (\"Лап ✓\" \"#1\"))")
                                                               << QStringList{QStringLiteral("--replace-unsupported")} << 0
                                                               << "1/0/??? ?" << QString();
    }
    // The command line comes first, for the exit code, the contents and the message. A row that is
    // refused ends there; for the rest the builder is run in this process on 1, 2 and 15 threads
    // and has to give the same catalogue file.
    void djvuOutlineGivesTheContents()
    {
        QFETCH(QByteArray, outline);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, contents);
        QFETCH(QString, message);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        const QString doc = WriteDjvuDocument(dir, outline);
        if (QTest::currentTestFailed())
            return;
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack(QStringList{QStringLiteral("build")} + options + QStringList{doc, out});
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
        QCOMPARE(Contents(out), contents);
        if (exitCode != 0) {
            QCOMPARE(Lines(run.err).size(), 1);
            QVERIFY2(run.err.startsWith(QStringLiteral("kandrelo-pack: %1%2").arg(doc, message)), qPrintable(run.err));
            QVERIFY(!QFileInfo::exists(out));
            return;
        }
        BuildOptions buildOptions;
        // The only option the rows use is the one that replaces characters, so a list that is not
        // empty stands for it.
        buildOptions.replaceUnsupported = !options.isEmpty();
        for (int threads : {1, 2, 15}) {
            const QString again = dir.filePath(QStringLiteral("threads-%1").arg(threads));
            BuildAtlas(doc, again, {threads, {}}, buildOptions);
            QCOMPARE(fixtures::ReadFile(again + QStringLiteral("/Kandrelo.DAT")), fixtures::ReadFile(out + QStringLiteral("/Kandrelo.DAT")));
        }
    }

    // What a page will take, from the layers its chunks declare.
    void djvuDecodedBytes_data()
    {
        QTest::addColumn<std::vector<DjvuLayer>>("layers");
        QTest::addColumn<qint64>("bytes");
        // The rows fix the cost of a pixel by kind of layer: 6 bytes for a colour wavelet layer, 2
        // for a grey one, 1 for a bitonal mask and 3 for a JPEG background. 3000 × 2000 pixels in
        // colour are thus 36 000 000 bytes.
        QTest::newRow("colour photo") << std::vector<DjvuLayer>{{"BG44", 3000, 2000, true}} << qint64(36000000);
        QTest::newRow("grey photo") << std::vector<DjvuLayer>{{"BG44", 3000, 2000, false}} << qint64(12000000);
        QTest::newRow("bitonal") << std::vector<DjvuLayer>{{"Sjbz", 3000, 2000, true}} << qint64(6000000);
        // A mask at full size over a colour background and foreground at a third and a twelfth.
        QTest::newRow("compound") << std::vector<DjvuLayer>{{"Sjbz", 3000, 2000, true}, {"FG44", 250, 167, true},
                                                            {"BG44", 1000, 667, true}}
                                  << qint64(6000000 + 250 * 167 * 6 + 1000 * 667 * 6);
        QTest::newRow("JPEG background") << std::vector<DjvuLayer>{{"BGjp", 3000, 2000, true}} << qint64(18000000);
        // Each side is capped at 65500 before multiplying, so sizes made up in a chunk cannot
        // overflow the 64-bit product.
        QTest::newRow("a layer claiming more than a page can be")
            << std::vector<DjvuLayer>{{"BG44", 999999999, 70000, true}} << qint64(65500) * 65500 * 6;
    }
    void djvuDecodedBytes()
    {
        QFETCH(std::vector<DjvuLayer>, layers);
        QFETCH(qint64, bytes);
        QCOMPARE(DjvuDecodedBytes(layers), bytes);
    }

    // The layers read from a document's own chunks, page by page.
    void djvuLayersOfADocument()
    {
        QTemporaryDir temp;
        const QString doc = WriteDjvuDocument(QDir(temp.path()));
        if (QTest::currentTestFailed())
            return;
        const std::vector<std::vector<DjvuLayer>> pages = DjvuLayersOf(doc);
        QCOMPARE(pages.size(), size_t(3));
        // Writes the layers as one line, so that a failed comparison prints what was read and not
        // just that it differs.
        auto describe = [](const std::vector<DjvuLayer>& layers) {
            QStringList parts;
            for (const DjvuLayer& layer : layers)
                parts << QStringLiteral("%1 %2x%3%4").arg(QString::fromLatin1(layer.chunk)).arg(layer.width).arg(layer.height)
                             .arg(layer.colour ? QStringLiteral(" colour") : QString());
            return parts.join(QStringLiteral(", "));
        };
        QCOMPARE(describe(pages[0]), QStringLiteral("BG44 101x67 colour"));
        QCOMPARE(describe(pages[1]), QStringLiteral("BG44 101x67"));
        // The mask counts as colour here although it is bitonal; the test of decoded bytes above
        // gives the same flag to its mask layers, where it makes no difference to the cost.
        QCOMPARE(describe(pages[2]), QStringLiteral("Sjbz 101x67 colour"));
    }

    // The hidden text layer's words, on the page as it is shown: y down from
    // the top, and turned with the page. The words lie over black ink.
    void djvuTextLayerGivesTheWords_data()
    {
        QTest::addColumn<int>("turns");
        QTest::addColumn<QRect>("gyor");
        QTest::addColumn<QRect>("pecs");
        QTest::newRow("as stored") << 0 << QRect(10, 7, 20, 20) << QRect(35, 9, 25, 16);
        // A quarter turn counter-clockwise: the page is 67 × 101, its right edge on top.
        QTest::newRow("a quarter turn") << 1 << QRect(7, 71, 20, 20) << QRect(9, 41, 16, 25);
        QTest::newRow("a half turn") << 2 << QRect(71, 40, 20, 20) << QRect(41, 42, 25, 16);
        QTest::newRow("three quarters") << 3 << QRect(40, 10, 20, 20) << QRect(42, 35, 16, 25);
    }
    // The boxes are checked twice: against the numbers of the row, and against the page as
    // DjVuLibre draws it, where Győr has a black square under it. A mistake shared by the row and
    // the reader would show in the second check.
    void djvuTextLayerGivesTheWords()
    {
        QFETCH(int, turns);
        QFETCH(QRect, gyor);
        QFETCH(QRect, pecs);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        // The turn is set after the text, so the layer itself stays in the page's unturned
        // coordinates and the reader has to turn it.
        const QString doc = WriteDjvuDocument(dir, {}, QStringLiteral("select 3; set-rotation %1").arg(turns));
        if (QTest::currentTestFailed())
            return;
        const DjvuPage page = OpenDjvuPage(doc, 3);
        QCOMPARE(page.words.size(), size_t(2));
        QCOMPARE(page.words[0].text, QStringLiteral("Győr"));
        QCOMPARE(page.words[0].box, gyor);
        QCOMPARE(page.words[1].text, QStringLiteral("Pécs"));
        QCOMPARE(page.words[1].box, pecs);
        // "Győr" stands where the page is black, all of it, and none beside it.
        const QImage shown = DdjvuPage(doc, 3).convertToFormat(QImage::Format_Grayscale8);
        QCOMPARE(shown.size(), turns % 2 ? QSize(67, 101) : QSize(101, 67));
        int inkInside = 0;
        int inkAround = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const bool ink = shown.constScanLine(y)[x] < 128;
                inkInside += gyor.contains(x, y) && ink ? 1 : 0;
                // Counts ink in the ring one pixel wide around the box. Its 84 pixels cannot all
                // be white, as the checkerboard goes on there, so the limit below is 80 and not 0:
                // it fails if the black area reached past the box on all sides.
                inkAround += !gyor.contains(x, y) && gyor.adjusted(-1, -1, 1, 1).contains(x, y) && ink ? 1 : 0;
            }
        QCOMPARE(inkInside, gyor.width() * gyor.height());
        QVERIFY2(inkAround < 2 * (gyor.width() + gyor.height()), qPrintable(QString::number(inkAround)));
        QVERIFY(OpenDjvuPage(doc, 1).words.empty()); // a page without a text layer
    }

    // A page past its memory limit is refused, by name, before DjVuLibre
    // decodes it; a page read past its time is refused on its next band.
    void djvuPageKeepsToItsLimits()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        // A colour layer of 1800 × 1800 at 6 bytes a pixel: 18.5 MiB, more than 16.
        const QString page = dir.filePath(QStringLiteral("nagy.djvu"));
        // The layer is 1800 × 1800 × 6 = 19 440 000 bytes, or 18.5 MiB, which the message rounds
        // up to 19. The build further down, with a limit of 19, shows that the same page passes
        // once the limit covers it.
        WriteDjvuPage(page, SmoothImage(1800, 1800, false), DjvuKind::Colour, 300);
        if (QTest::currentTestFailed())
            return;
        fixtures::WriteFile(dir.filePath(QStringLiteral("TOC.txt")), "Nagy\tnagy.djvu\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run refused = Pack({QStringLiteral("build"), QStringLiteral("--limit-memory"), QStringLiteral("16"),
                                  dir.filePath(QStringLiteral("TOC.txt")), out});
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.err, QStringLiteral("kandrelo-pack: %1:1: nagy.djvu: reading the page would take 19 MiB, more than its "
                                             "limit of 16 MiB (--limit-memory)\n")
                                  .arg(dir.filePath(QStringLiteral("TOC.txt"))));
        QVERIFY(!QFileInfo::exists(out));
        QCOMPARE(Pack({QStringLiteral("build"), QStringLiteral("--limit-memory"), QStringLiteral("19"),
                       dir.filePath(QStringLiteral("TOC.txt")), out})
                     .exitCode,
                 0);

        // The page is opened directly with a gigabyte of memory and no seconds at all. Opening it
        // has to work and the first read to throw, so the time is checked as rows are read.
        // Reaching QFAIL means that no error came.
        try {
            const DjvuPage opened = OpenDjvuPage(page, 1, SourceLimits{qint64(1) << 30, 0});
            // Room for one row at three bytes a pixel, the layout of a colour page.
            std::vector<uchar> rows(size_t(opened.rows->facts().width) * 3);
            opened.rows->ReadRows(rows.data(), qsizetype(rows.size()), 1);
            QFAIL("a page with no time left was read");
        } catch (const KandreloError& error) {
            QVERIFY2(QString::fromUtf8(error.what()).endsWith(QStringLiteral("(--limit-time)")), error.what());
        }
    }

    // A folder takes a DjVu as it takes a PDF, an entry a page; an indirect
    // document through its index, never its pages' files beside it.
    void djvuInAFolder()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        // The document has an outline, but in a folder the contents come from the files' names, so
        // its one item must not appear.
        const QString doc = WriteDjvuDocument(dir, "(bookmarks (\"Nem kell\" \"#1\"))");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(dir.mkdir(QStringLiteral("kotet")));
        // The conversion puts the index and the pages' own files into the subfolder. The pages
        // have to be counted through the index, or each would be listed twice.
        DjvuTool(QStringLiteral("djvmcvt"), {QStringLiteral("-i"), doc, dir.filePath(QStringLiteral("kotet")), QStringLiteral("index.djvu")});
        QVERIFY(SmoothImage(30, 20, false).save(dir.filePath(QStringLiteral("borito.png")), "PNG"));
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), dir.path(), out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The subfolder is the fifth record, a heading, and the three pages under it carry its
        // number as their parent. Its name sorts after those of the two files, so it comes last.
        QCOMPARE(Contents(out), QStringLiteral("1/0/atlasz – 1|2/0/atlasz – 2|3/0/atlasz – 3|4/0/borito|0/0/kotet|5/5/index – 1|"
                                               "6/5/index – 2|7/5/index – 3"));
    }

    // The bytes are given as functions, so a row's file is made only when the row runs. The path
    // can hold a page number and is what the message has to begin with after the TOC.txt's line.
    void hostileSourcesAreRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<std::function<QByteArray()>>("bytes");
        QTest::addColumn<QString>("path"); // as TOC.txt names the page
        QTest::addColumn<QString>("message");

        const QImage picture = SmoothImage(200, 150, false);
        // Codes a picture in memory; the buffer goes out of scope after the return value is taken.
        auto encoded = [](const QImage& image, const char* format) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, format);
            return bytes;
        };
        const QByteArray png = encoded(picture, "PNG");
        QTest::newRow("truncated PNG") << "p.png" << std::function<QByteArray()>([=] { return png.left(png.size() / 2); })
                                       << "p.png" << "the PNG file is cut short: 0 of its 150 rows could be read";
        // libtiff writes to a file, so the page goes through a temporary folder and is read back
        // before the folder is deleted.
        auto tiffBytes = [=](std::vector<TiffPage> pages) {
            QTemporaryDir temp;
            const QString path = temp.filePath(QStringLiteral("t.tif"));
            WriteTiff(path, pages);
            return fixtures::ReadFile(path);
        };
        // Uncompressed, so that half the file really lacks pixel rows, and with a known directory
        // for the rows that patch it.
        const QByteArray tiff = tiffBytes({{picture, TiffPage::Rgb, 8, COMPRESSION_NONE, 0, 0, {}}});
        QTest::newRow("truncated TIFF") << "t.tif" << std::function<QByteArray()>([=] { return tiff.left(tiff.size() / 2); })
                                        << "t.tif" << "TIFF error";
        QTest::newRow("TIFF page past the end") << "t.tif" << std::function<QByteArray()>([=] { return tiff; }) << "t.tif#2"
                                                << "page 2 is past the end: the TIFF has 1";
        // A header claiming 65535 × 65535 16-bit RGB in a few hundred bytes.
        QTest::newRow("TIFF claiming 65535 × 65535 × 16-bit") << "t.tif" << std::function<QByteArray()>([=] {
            TiffPage page{SmoothImage(4, 4, false), TiffPage::Rgb, 16, COMPRESSION_NONE, 0, 0, {}};
            QByteArray bytes = tiffBytes({page});
            // Little-endian: find the width and length entries (tags 256, 257, type SHORT or LONG) and make them 65535.
            const qsizetype ifd = LittleEndian(bytes, 4, 4);
            // A TIFF's header has the offset of the first directory at byte 4. The directory opens
            // with the number of entries in 2 bytes, and each entry has 12: tag, type, count and,
            // from byte 8 on, the value.
            const int entries = int(LittleEndian(bytes, ifd, 2));
            for (int e = 0; e < entries; ++e) {
                const qsizetype entry = ifd + 2 + 12 * e;
                const quint32 tag = LittleEndian(bytes, entry, 2);
                if (tag == 256 || tag == 257)
                    SetLittleEndian(bytes, entry + 8, LittleEndian(bytes, entry + 2, 2) == 3 ? 2 : 4, 65535);
            }
            return bytes;
        }) << "t.tif" << "65535 × 65535 pixels";
        // A compression this libtiff has no codec for (JPEG 2000, 34712).
        QTest::newRow("TIFF compression libtiff cannot read") << "t.tif" << std::function<QByteArray()>([=] {
            QByteArray bytes = tiff;
            const qsizetype ifd = LittleEndian(bytes, 4, 4);
            const int entries = int(LittleEndian(bytes, ifd, 2));
            for (int e = 0; e < entries; ++e) {
                const qsizetype entry = ifd + 2 + 12 * e;
                // Tag 259 is the compression, a 16-bit value. Only that number changes, and the
                // data stays as it was, so the refusal has to come from the directory.
                if (LittleEndian(bytes, entry, 2) == 259)
                    SetLittleEndian(bytes, entry + 8, 2, 34712);
            }
            return bytes;
        }) << "t.tif" << "compression (34712) is one this libtiff cannot read";
        QTest::newRow("PDF page past the end") << "a.pdf" << std::function<QByteArray()>([] { return PdfWithOutline(2, {}, 0, 0); })
                                               << "a.pdf#3" << "page 3 is past the end: the PDF has 2";
        QTest::newRow("PDF with a user password") << "a.pdf" << std::function<QByteArray()>([] {
            QTemporaryDir temp;
            const QString plain = temp.filePath(QStringLiteral("plain.pdf"));
            const QString locked = temp.filePath(QStringLiteral("locked.pdf"));
            fixtures::WriteFile(plain, PdfWithOutline(1, {}, 0, 0));
            // qpdf keeps the names it is given: they live as long as it does.
            const QByteArray plainName = QFile::encodeName(plain);
            const QByteArray lockedName = QFile::encodeName(locked);
            QPDF pdf;
            pdf.processFile(plainName.constData());
            QPDFWriter writer(pdf, lockedName.constData());
            writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
            writer.write();
            return fixtures::ReadFile(locked);
        }) << "a.pdf#1" << "the PDF is encrypted with a user password";
        QTest::newRow("PNM cut short") << "p.ppm" << std::function<QByteArray()>([] { return QByteArray("P6\n100 100\n255\nabc"); })
                                       << "p.ppm" << "the PNM file is truncated";
        QTest::newRow("PNG signature damaged") << "scan.png" << std::function<QByteArray()>([=] {
            QByteArray bytes = png;
            // The signature is 89 50 4E 47 0D 0A 1A 0A, and positions 4 and 5 are its carriage
            // return and newline. Dropping one byte moves all that follows, which is the damage
            // the signature was designed to reveal.
            bytes.replace(4, 2, "\n"); // "\r\n" made "\n", as a text transfer does
            return bytes;
        }) << "scan.png" << "scan.png: a PNG file whose signature is damaged";
        QTest::newRow("PFM") << "x.pfm" << std::function<QByteArray()>([] { return QByteArray("PF\n2 2\n-1.0\n") + QByteArray(48, '\0'); })
                             << "x.pfm" << "x.pfm: a PFM (floating-point) picture, which kandrelo-pack does not read";
        QTest::newRow("JPEG 2000 codestream cut short") << "p.j2k" << std::function<QByteArray()>([] {
            QTemporaryDir temp;
            const QString path = temp.filePath(QStringLiteral("p.j2k"));
            // A bare codestream, as the second flag asks. Half of it keeps the header and loses
            // coded data.
            WriteJp2(path, {SmoothImage(64, 64, false), false, 8, 0, true, {}});
            const QByteArray bytes = fixtures::ReadFile(path);
            return bytes.left(bytes.size() / 2);
        }) << "p.j2k" << "p.j2k: the JPEG 2000 file is damaged: ";
        QTest::newRow("JPEG page number 2") << "p.jpg" << std::function<QByteArray()>([] { return fixtures::PatternJpeg(20, 20); })
                                            << "p.jpg#2" << "page 2 is past the end: the file holds one page";
        auto djvu = [] {
            QTemporaryDir temp;
            return fixtures::ReadFile(WriteDjvuDocument(QDir(temp.path())));
        };
        QTest::newRow("DjVu page past the end") << "d.djvu" << std::function<QByteArray()>(djvu) << "d.djvu#4"
                                                << "page 4 is past the end: the DjVu has 3";
        QTest::newRow("truncated DjVu") << "d.djvu" << std::function<QByteArray()>([=] {
            // The cut takes away the last third, and the row asks for page 3, which is the last
            // one in the bundle.
            const QByteArray bytes = djvu();
            return bytes.left(bytes.size() * 2 / 3);
        }) << "d.djvu#3" << "DjVu error";
        QTest::newRow("DjVu of garbage after its header") << "d.djvu" << std::function<QByteArray()>([] {
            // A correct opening of a single-page document, after which the chunks make no sense.
            // The filling is worked out from the index, so it is the same in every run.
            QByteArray bytes("AT&TFORM\0\0\x10\0DJVU", 16);
            for (int i = 0; i < 4096; ++i)
                bytes += char(i * 2654435761u >> 24);
            return bytes;
        }) << "d.djvu#1" << "DjVu error";
        // The first page's INFO chunk and its wavelet layer (past its serial
        // number, slices and version) made to say 65000 × 65000: 6 bytes a
        // pixel for the colour layer, far past the memory limit.
        QTest::newRow("DjVu page declaring 65000 × 65000") << "d.djvu" << std::function<QByteArray()>([=] {
            QByteArray bytes = djvu();
            // A chunk has 4 bytes of name and 4 of length before its data. INFO begins with width
            // and height in two bytes each, while the wavelet layer has four bytes of its own
            // header before them, hence the further 4.
            const qsizetype info = bytes.indexOf("INFO") + 8;
            const qsizetype layer = bytes.indexOf("BG44") + 8 + 4;
            for (qsizetype at : {info, info + 2, layer, layer + 2}) {
                // These numbers have the high byte first, and 65000 is FD E8. With both chunks
                // agreeing, the size is believed, and 65000 × 65000 × 6 bytes are 24176 MiB when
                // rounded up.
                bytes[at] = char(65000 >> 8);
                bytes[at + 1] = char(65000 & 0xFF);
            }
            return bytes;
        }) << "d.djvu#1" << "reading the page would take 24176 MiB, more than its limit of 1024 MiB (--limit-memory)";
    }
    void hostileSourcesAreRefused()
    {
        QFETCH(QString, file);
        QFETCH(std::function<QByteArray()>, bytes);
        QFETCH(QString, path);
        QFETCH(QString, message);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        fixtures::WriteFile(dir.filePath(file), bytes());
        fixtures::WriteFile(dir.filePath(QStringLiteral("good.jpg")), fixtures::PatternJpeg(30, 20));
        const QString toc = dir.filePath(QStringLiteral("TOC.txt"));
        fixtures::WriteFile(toc, "Jó\tgood.jpg\nRossz\t" + path.toUtf8() + "\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), toc, out});
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = Lines(run.err);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("kandrelo-pack: %1:2: %2").arg(toc, path)), qPrintable(lines[0]));
        // The fragment is looked for anywhere in the line, since some rows can only name the
        // library that failed and not its exact words.
        QVERIFY2(lines[0].contains(message), qPrintable(lines[0]));
        QVERIFY(!QFileInfo::exists(out));
    }
};

// The guiless form starts a QCoreApplication, so the tests run without a display; QImage does not
// need one. The moc file has to be included after the class, because the class with its Q_OBJECT
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSources)
#include "tst_sources.moc"
