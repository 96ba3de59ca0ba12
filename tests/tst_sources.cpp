// kandrelo-pack's page sources: PNG, TIFF, PNM, PDF and DjVu pages, and
// contents made from a folder tree or a PDF's or DjVu's outline.
#include "app/core/atlasformat.h"
#include "app/core/datafiles.h"
#include "platform/core/cp1250.h"
#include "platform/core/errors.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "tests/fixtures.h"
#include "tests/libjpegwriter.h"
#include "tools/lib/djvusource.h"
#include "tools/lib/pack.h"
#include "tools/lib/pageencode.h"
#include "tools/lib/pagesource.h"
#include "tools/lib/tocsources.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>

#include <jpeglib.h>
#include <tiffio.h>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

using namespace atlas;

namespace {

// A little-endian number of width bytes at at, reading nothing past the end.
quint32 LittleEndian(const QByteArray& bytes, qsizetype at, int width)
{
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | uchar(at >= 0 && at + i < bytes.size() ? bytes.at(at + i) : 0);
    return value;
}

void SetLittleEndian(QByteArray& bytes, qsizetype at, int width, quint32 value)
{
    for (int i = 0; i < width; ++i)
        if (at >= 0 && at + i < bytes.size())
            bytes[at + i] = char(value >> (8 * i));
}

using Run = fixtures::ProgramRun;

Run Pack(const QStringList& args)
{
    const QString dir = qEnvironmentVariable("KANDRELO_TOOLS_DIR");
    return fixtures::RunProgram((dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../tools") : dir) +
                                    QStringLiteral("/kandrelo-pack"),
                                args);
}

QStringList Lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A smooth picture (JPEG at quality 90 keeps it within 40 dB): a ramp across,
// a ramp down and a slow wave, so that a row or column out of place shows.
QRgb Smooth(int x, int y, int w, int h)
{
    const int r = x * 255 / std::max(1, w - 1);
    const int g = y * 255 / std::max(1, h - 1);
    const int b = int(128 + 90 * std::sin((x + 2 * y) / 23.0));
    return qRgb(r, g, b);
}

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

double Psnr(const QImage& got, const QImage& expected)
{
    const QImage a = got.convertToFormat(QImage::Format_RGB888);
    const QImage b = expected.convertToFormat(QImage::Format_RGB888);
    if (a.size() != b.size())
        return 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < 3 * a.width(); ++i) {
            const double d = double(a.constScanLine(y)[i]) - double(b.constScanLine(y)[i]);
            sum += d * d;
        }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The ICC profile a stream carries (empty for none).
QByteArray Icc(const QByteArray& bytes)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    JOCTET* data = nullptr;
    unsigned int size = 0;
    QByteArray icc;
    if (jpeg_read_icc_profile(&info, &data, &size))
        icc = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    std::free(data);
    jpeg_destroy_decompress(&info);
    return icc;
}

// Every DCT coefficient of a stream, component after component.
std::vector<JCOEF> Coefficients(const QByteArray& bytes)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    std::vector<JCOEF> all;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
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
    QTemporaryDir out;
    ExtractAtlas(dir, out.path(), {1, {}});
    return fixtures::ReadFile(out.filePath(PageFileName(p)));
}

// Records as "page/parent/title|…".
QString Contents(const QString& dir)
{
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
    QImage picture; // what the page shows, in RGB
    enum Kind { Rgb, Grey, MinIsWhite, Cmyk, RgbAlpha, Palette } kind = Rgb;
    int bits = 8;
    uint16_t compression = COMPRESSION_LZW;
    int tile = 0; // tile side, 0 for strips
    float dpi = 0;
    QByteArray icc;
};

void WriteTiff(const QString& path, const std::vector<TiffPage>& pages)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    QVERIFY(tiff);
    for (const TiffPage& page : pages) {
        const int w = page.picture.width();
        const int h = page.picture.height();
        const int samples = page.kind == TiffPage::Cmyk || page.kind == TiffPage::RgbAlpha ? 4
                            : page.kind == TiffPage::Rgb                                   ? 3
                                                                                           : 1;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(w));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(h));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(page.bits));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, page.compression);
        const uint16_t photometric = page.kind == TiffPage::Cmyk      ? PHOTOMETRIC_SEPARATED
                                     : page.kind == TiffPage::Grey    ? PHOTOMETRIC_MINISBLACK
                                     : page.kind == TiffPage::MinIsWhite ? PHOTOMETRIC_MINISWHITE
                                     : page.kind == TiffPage::Palette ? PHOTOMETRIC_PALETTE
                                                                      : PHOTOMETRIC_RGB;
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
        if (page.kind == TiffPage::RgbAlpha) {
            const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        std::vector<uint16_t> map(256);
        if (page.kind == TiffPage::Palette) {
            for (int i = 0; i < 256; ++i)
                map[size_t(i)] = uint16_t(i * 257);
            TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
        }
        if (page.dpi > 0) {
            TIFFSetField(tiff, TIFFTAG_XRESOLUTION, page.dpi);
            TIFFSetField(tiff, TIFFTAG_YRESOLUTION, page.dpi);
            TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        if (!page.icc.isEmpty())
            TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(page.icc.size()), page.icc.constData());
        if (pages.size() > 1)
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        const int bytes = page.bits / 8;
        auto sample = [&](int x, int y, int s) -> unsigned {
            const QRgb c = page.picture.pixel(x, y);
            switch (page.kind) {
            case TiffPage::Grey:
            case TiffPage::Palette:
                return unsigned(qRed(c));
            case TiffPage::MinIsWhite:
                return 255u - unsigned(qRed(c));
            case TiffPage::Cmyk: // no black; the inks are the complements
                return s == 3 ? 0u : 255u - unsigned(s == 0 ? qRed(c) : s == 1 ? qGreen(c) : qBlue(c));
            case TiffPage::RgbAlpha: // half transparent
                if (s == 3)
                    return 128u;
                return unsigned(s == 0 ? qRed(c) : s == 1 ? qGreen(c) : qBlue(c));
            default:
                return unsigned(s == 0 ? qRed(c) : s == 1 ? qGreen(c) : qBlue(c));
            }
        };
        auto put = [&](uchar* out, int x, int y) {
            for (int s = 0; s < samples; ++s) {
                const unsigned v = sample(x, y, s);
                if (bytes == 2) {
                    const uint16_t wide = uint16_t(v * 257 + (v < 255 ? 90 : 0)); // rounds back to v
                    std::memcpy(out + 2 * (x * samples + s), &wide, 2);
                } else {
                    out[x * samples + s] = uchar(v);
                }
            }
        };
        if (page.tile > 0) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(page.tile));
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(page.tile));
            std::vector<uchar> tile(size_t(page.tile) * page.tile * samples * bytes);
            for (int ty = 0; ty < h; ty += page.tile)
                for (int tx = 0; tx < w; tx += page.tile) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = ty; y < std::min(h, ty + page.tile); ++y) {
                        uchar* row = tile.data() + size_t(y - ty) * page.tile * samples * bytes;
                        for (int x = tx; x < std::min(w, tx + page.tile); ++x)
                            put(row - size_t(tx) * samples * bytes, x, y);
                    }
                    QVERIFY(TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) >= 0);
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
        QVERIFY(TIFFWriteDirectory(tiff));
    }
    TIFFClose(tiff);
}

// A PDF written by hand: objects numbered from 1 in the order given, the
// cross-reference table worked out from where each one lands.
QByteArray Pdf(const std::vector<QByteArray>& objects, const QByteArray& trailerExtra = {})
{
    QByteArray out("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(qulonglong(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(qulonglong(objects.size() + 1)) + " /Root 1 0 R " + trailerExtra +
           " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray Stream(const QByteArray& dict, const QByteArray& data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A page object (parent 2) of size w × h points drawing what content says.
QByteArray PageObject(int w, int h, int contents, const QByteArray& resources = "<< >>")
{
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(w) + " " + QByteArray::number(h) +
           "] /Resources " + resources + " /Contents " + QByteArray::number(contents) + " 0 R >>";
}

// A PDF of pages plain pages (objects 3 …) whose outline is the objects given
// after them; outline(first) names the first top item.
QByteArray PdfWithOutline(int pages, const std::vector<QByteArray>& outlineItems, int firstItem, int lastItem)
{
    std::vector<QByteArray> objects;
    const int outlineRoot = 3 + 2 * pages;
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
    QByteArray out("<FEFF");
    for (QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + ">";
}

// Runs one of DjVuLibre's tools (djvulibre-bin), which must succeed.
void DjvuTool(const QString& program, const QStringList& args)
{
    const Run run = fixtures::RunProgram(program, args);
    QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("%1 %2: %3").arg(program, args.join(QLatin1Char(' ')), run.err)));
}

// A bitonal picture: black squares of 8 × 8 in a checkerboard, and black
// wherever ink says.
QImage Checkerboard(int w, int h, const QRect& ink = {})
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, (x / 8 + y / 8) % 2 == 0 || ink.contains(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

// One DjVu page written with c44 (colour or grey photo) or cjb2 (bitonal).
enum class DjvuKind { Colour, Grey, Bitonal };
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
const QByteArray kTextLayer = "(page 0 0 101 67 (line 10 40 60 60 (word 10 40 30 60 \"Győr\") (word 35 42 60 58 \"Pécs\")))";

// A bundled DjVu of three pages of 101 × 67 in dir: a colour photo at 150
// dpi, a grey one at 100 dpi and a bitonal page at 400 dpi, black over
// kGyorBox and with kTextLayer; the outline given, if any. The djvused
// commands given are run on it last.
QString WriteDjvuDocument(const QDir& dir, const QByteArray& outline = {}, const QString& commands = {})
{
    const QStringList pages = {dir.filePath(QStringLiteral("szines.djvu")), dir.filePath(QStringLiteral("szurke.djvu")),
                               dir.filePath(QStringLiteral("vonalas.djvu"))};
    WriteDjvuPage(pages[0], SmoothImage(101, 67, false), DjvuKind::Colour, 150);
    WriteDjvuPage(pages[1], SmoothImage(101, 67, true), DjvuKind::Grey, 100);
    WriteDjvuPage(pages[2], Checkerboard(101, 67, kGyorBox), DjvuKind::Bitonal, 400);
    const QString doc = dir.filePath(QStringLiteral("atlasz.djvu"));
    DjvuTool(QStringLiteral("djvm"), QStringList{QStringLiteral("-c"), doc} + pages);
    for (const QString& page : pages)
        QFile::remove(page);
    fixtures::WriteFile(dir.filePath(QStringLiteral("text.sexp")), kTextLayer);
    QString script = QStringLiteral("select 3; set-txt %1;").arg(dir.filePath(QStringLiteral("text.sexp")));
    if (!outline.isEmpty()) {
        fixtures::WriteFile(dir.filePath(QStringLiteral("outline.sexp")), outline);
        script += QStringLiteral(" set-outline %1;").arg(dir.filePath(QStringLiteral("outline.sexp")));
    }
    DjvuTool(QStringLiteral("djvused"), {doc, QStringLiteral("-e"), script + commands, QStringLiteral("-s")});
    return doc;
}

// DjVuLibre's own render of a page at its full size (ddjvu to PNM).
QImage DdjvuPage(const QString& doc, int page)
{
    QTemporaryDir temp;
    const QString out = temp.filePath(QStringLiteral("page.pnm"));
    DjvuTool(QStringLiteral("ddjvu"), {QStringLiteral("-format=pnm"), QStringLiteral("-page=%1").arg(page), doc, out});
    return QImage(out);
}

} // namespace

class TestSources : public QObject {
    Q_OBJECT
private slots:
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
        const QByteArray profile = QColorSpace(QColorSpace::SRgb).iccProfile();
        // Qt writes 96 dpi into a PNG whose density it was not told.
        auto png = [](QImage image, int dotsPerMetre, bool withProfile = false) {
            return std::function<void(const QString&)>([=](const QString& path) mutable {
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
        QImage overWhite(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = colour.pixel(x, y);
                const int a = 64 + 191 * x / (w - 1);
                alpha.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), a));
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
                auto over = [](int v) { return (v * 128 + 255 * 127 + 127) / 255; };
                halfOverWhite.setPixel(x, y, qRgb(over(qRed(c)), over(qGreen(c)), over(qBlue(c))));
            }
        QTest::newRow("TIFF alpha") << "scan.tif" << tiff({withAlpha}) << halfOverWhite << "0 1 1" << false << QByteArray();
        TiffPage paletteTiff{grey, TiffPage::Palette, 8, COMPRESSION_PACKBITS, 0, 0, {}};
        QTest::newRow("TIFF palette") << "scan.tif" << tiff({paletteTiff}) << grey << "0 1 1" << false << QByteArray();
        TiffPage first{SmoothImage(40, 30, true), TiffPage::Grey, 8, COMPRESSION_LZW, 0, 0, {}};
        QTest::newRow("TIFF multi-page, page 2") << "scan.tif#2" << tiff({first, strips, tiles}) << colour << "1 200 200"
                                                  << false << profile;

        auto pnm = [=](const QByteArray& magic, int maxValue, bool isGrey) {
            return std::function<void(const QString&)>([=](const QString& path) {
                QByteArray bytes = magic + "\n# a comment\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n" +
                                   QByteArray::number(maxValue) + "\n";
                const QImage& source = isGrey ? grey : colour;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const QRgb c = source.pixel(x, y);
                        for (int v : isGrey ? std::vector<int>{qRed(c)} : std::vector<int>{qRed(c), qGreen(c), qBlue(c)}) {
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
        write(dir.filePath(name.section(QLatin1Char('#'), 0, 0)));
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
        QCOMPARE(shown.format() == QImage::Format_Grayscale8, grey);
        const double psnr = Psnr(shown, expected);
        QVERIFY2(psnr >= 40, qPrintable(QStringLiteral("PSNR %1 dB").arg(psnr)));
        QCOMPARE(fixtures::LibjpegDensity(page), density);
        QCOMPARE(Icc(page), icc);
        // A restart marker at every row of blocks, as the band decode wants.
        const std::optional<jpeg::BandLayout> bands = jpeg::FindBands(reinterpret_cast<const uchar*>(page.constData()), page.size());
        QVERIFY(bands);
        QCOMPARE(bands->Intervals(), (expected.height() + (grey ? 7 : 15)) / (grey ? 8 : 16));
        // The quick-view picture shows the same page.
        QTemporaryDir extracted;
        ExtractAtlas(out, extracted.path(), {1, {}});
        const QImage quick = jpeg::Decode(fixtures::ReadFile(extracted.filePath(QuickFileName(1))));
        QCOMPARE(quick.size(), expected.size().scaled(200, 144, Qt::KeepAspectRatio));
        QVERIFY(Psnr(quick, expected.scaled(quick.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)) > 25);
    }

    void pdfPageThatIsOneJpegIsTakenAsItIs()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        // 300 × 200 pixels on a page of 144 × 96 points (2 × 1⅓ inches): 150 dpi.
        const QByteArray jpeg = jpeg::Encode(SmoothImage(300, 200, false), 75);
        const QByteArray image = Stream("/Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceRGB "
                                        "/BitsPerComponent 8 /Filter /DCTDecode",
                                        jpeg);
        fixtures::WriteFile(dir.filePath(QStringLiteral("atlas.pdf")),
                            Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 PageObject(144, 96, 4, "<< /XObject << /Im0 5 0 R >> >>"),
                                 Stream("", "q 144 0 0 96 0 0 cm /Im0 Do Q"), image}));
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), dir.filePath(QStringLiteral("atlas.pdf")), out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(Contents(out), QStringLiteral("1/0/1. oldal"));
        const QByteArray page = StoredPage(out, 1);
        QVERIFY(page != jpeg); // rewritten with restart markers …
        QCOMPARE(Coefficients(page), Coefficients(jpeg)); // … from the very same coefficients
        QCOMPARE(fixtures::LibjpegDensity(page), QStringLiteral("1 150 150"));
        const std::optional<jpeg::BandLayout> bands = jpeg::FindBands(reinterpret_cast<const uchar*>(page.constData()), page.size());
        QVERIFY(bands && bands->Intervals() > 1);
    }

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
        auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) < 12 && std::abs(qGreen(a) - qGreen(b)) < 12 && std::abs(qBlue(a) - qBlue(b)) < 12;
        };
        QVERIFY(near(shown.pixel(20, 25), qRgb(255, 0, 0)));
        QVERIFY(near(shown.pixel(60, 10), qRgb(255, 255, 255)));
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
        QTest::newRow("three levels with a heading")
            << PdfWithOutline(3, threeLevels, 10, 14) << QStringList() << 0
            << "0/0/Térképek|1/1/Dunántúl|2/2/Győr|3/2/Pécs|3/0/Index" << QString();
        QTest::newRow("no outline") << PdfWithOutline(3, {}, 0, 0) << QStringList() << 0
                                    << "1/0/1. oldal|2/0/2. oldal|3/0/3. oldal" << QString();
        QTest::newRow("an item past the end")
            << PdfWithOutline(1, {"<< /Title (Lap) /Parent 5 0 R /Next 7 0 R /Dest [3 0 R /Fit] >>",
                                  "<< /Title (Messze) /Parent 5 0 R /Dest [7 /Fit] >>"},
                              6, 7)
            << QStringList() << 1 << "(none)" << "“Messze” points at page 8, past the end: the PDF has 1";
        // Győr's next is Dunántúl again.
        const std::vector<QByteArray> loop = {
            "<< /Title " + PdfText(QStringLiteral("Dunántúl")) + " /Parent 9 0 R /First 11 0 R /Last 11 0 R " + page1 + " >>",
            "<< /Title (Gyor) /Parent 10 0 R /Next 10 0 R " + page2 + " >>"};
        QTest::newRow("a loop in the outline") << PdfWithOutline(3, loop, 10, 10) << QStringList() << 0
                                               << "1/0/Dunántúl|2/1/Gyor" << "loops back on itself";
        const std::vector<QByteArray> unsupported = {"<< /Title " + PdfText(QStringLiteral("Лап ✓")) + " /Parent 5 0 R " + "/Dest [3 0 R /Fit] >>"};
        QTest::newRow("a title Windows-1250 lacks") << PdfWithOutline(1, unsupported, 6, 6) << QStringList() << 1 << "(none)"
                                                    << ", page 1 (the outline item “Лап ✓”): the title holds “Л” "
                                                       "(U+041B), which Windows-1250 cannot store; use --replace-unsupported";
        QTest::newRow("a title Windows-1250 lacks, replaced")
            << PdfWithOutline(1, unsupported, 6, 6) << QStringList{QStringLiteral("--replace-unsupported")} << 0
            << "1/0/??? ?" << QString();
    }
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
        for (const QString& folder : {QStringLiteral("Északi part/Belső"), QStringLiteral("Üres"), QStringLiteral("b-10"),
                                      QStringLiteral("b-9")})
            QVERIFY(QDir(src).mkpath(folder));
        const QImage small = SmoothImage(30, 20, false);
        for (const QString& file : {QStringLiteral("lap-10.png"), QStringLiteral("lap-2.png"), QStringLiteral("Lap-1.png"),
                                    QStringLiteral("b-9/x.png"), QStringLiteral("b-10/y.png"),
                                    QStringLiteral("Északi part/Őrség.png"), QStringLiteral("Északi part/Belső/ábra.png")})
            QVERIFY(small.save(QDir(src).filePath(file), "PNG"));
        fixtures::WriteFile(QDir(src).filePath(QStringLiteral("olvass.txt")), "not a picture");
        WriteTiff(QDir(src).filePath(QStringLiteral("Északi part/kötet.tif")),
                  {{small, TiffPage::Rgb, 8, COMPRESSION_LZW, 0, 0, {}}, {small, TiffPage::Rgb, 8, COMPRESSION_LZW, 0, 0, {}}});
        const QString tocOut = dir.filePath(QStringLiteral("made/TOC.txt"));
        QVERIFY(dir.mkdir(QStringLiteral("made")));
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), QStringLiteral("--toc-out"), tocOut, src, out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(Contents(out), QStringLiteral("0/0/b-9|1/1/x|0/0/b-10|2/3/y|0/0/Északi part|0/5/Belső|3/6/ábra|4/5/kötet – 1|"
                                               "5/5/kötet – 2|6/5/Őrség|7/0/Lap-1|8/0/lap-2|9/0/lap-10"));
        // The TOC.txt used, its paths relative to where it was written; built again, the same atlas.
        const QByteArray toc = fixtures::ReadFile(tocOut);
        QVERIFY2(toc.contains("\n\tkötet – 2\t../szkennek/Északi part/kötet.tif#2\n"), toc.constData());
        const QString again = dir.filePath(QStringLiteral("again"));
        QCOMPARE(Pack({QStringLiteral("build"), tocOut, again}).exitCode, 0);
        QCOMPARE(fixtures::ReadFile(again + QStringLiteral("/Kandrelo.DAT")), fixtures::ReadFile(out + QStringLiteral("/Kandrelo.DAT")));

        // A name Windows-1250 lacks is refused by name, or given '?' in its place.
        QVERIFY(small.save(QDir(src).filePath(QStringLiteral("Лап.png")), "PNG"));
        const QString refused = dir.filePath(QStringLiteral("refused"));
        const Run bad = Pack({QStringLiteral("build"), src, refused});
        QCOMPARE(bad.exitCode, 1);
        QCOMPARE(Lines(bad.err).size(), 1);
        QVERIFY2(bad.err.contains(QStringLiteral("U+041B")), qPrintable(bad.err));
        QVERIFY(!QFileInfo::exists(refused));
        QCOMPARE(Pack({QStringLiteral("build"), QStringLiteral("--replace-unsupported"), src, refused}).exitCode, 0);
        QVERIFY(Contents(refused).endsWith(QStringLiteral("|10/0/???")));
    }

    // A build from a folder names the file at fault as the user knows it,
    // never a line of the contents made from the folder.
    void folderBuildNamesTheFile_data()
    {
        QTest::addColumn<QString>("file"); // in the folder SRC
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // the whole line, SRC standing for the folder
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            SmoothImage(200, 150, false).save(&buffer, "PNG");
        }
        QTest::newRow("truncated PNG") << "lap.png" << png.left(png.size() / 2)
                                       << "SRC/lap.png: the PNG file is cut short: 0 of its 150 rows could be read";
        QTest::newRow("PNG cut in its header") << "lap.png" << png.left(20)
                                               << "SRC/lap.png: the PNG file is cut short: it ends in its header";
        QTest::newRow("JPEG that does not decode")
            << "lap.jpg" << QByteArray("\xFF\xD8\xFF\xE0 broken")
            << "SRC/lap.jpg does not decode: JPEG error #";
        QTest::newRow("file name Windows-1250 lacks")
            << "Tromsø.png" << png
            << "SRC/Tromsø.png: the title holds “ø” (U+00F8), which Windows-1250 cannot store; rename it or use "
               "--replace-unsupported";
        QTest::newRow("folder name Windows-1250 lacks")
            << "Tromsø/lap.png" << png
            << "SRC/Tromsø: the title holds “ø” (U+00F8), which Windows-1250 cannot store; rename it or use "
               "--replace-unsupported";
    }
    void folderBuildNamesTheFile()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir temp;
        const QDir dir(temp.path());
        const QString src = dir.filePath(QStringLiteral("szkennek"));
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
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            SmoothImage(20, 10, false).save(&buffer, "PNG");
        }
        const QString folder = QStringLiteral("“kandrelo-pack build DIR OUT” makes an atlas of the pictures in its folder, "
                                              "and a TOC.txt names the pictures one by one");
        QTest::newRow("PNG") << "scan.png" << png << "scan.png"
                             << "DIR/scan.png: this is a PNG picture, not a TOC.txt; " + folder;
        QTest::newRow("JPEG named as a TOC") << "TOC.txt" << fixtures::PatternJpeg(20, 10) << "TOC.txt"
                                             << "DIR/TOC.txt: this is a JPEG picture, not a TOC.txt; " + folder;
        QTest::newRow("PNM") << "scan.ppm" << QByteArray("P6\n1 1\n255\nabc") << "scan.ppm"
                             << "DIR/scan.ppm: this is a PNM picture, not a TOC.txt; " + folder;
        QTest::newRow("TIFF page") << "scan.tif" << QByteArray("II*\0", 4) + QByteArray(100, '\0') << "scan.tif#2"
                                   << "DIR/scan.tif#2: this is page 2 of a TIFF picture, not a TOC.txt; " + folder;
        QTest::newRow("PDF page") << "atlas.pdf" << PdfWithOutline(2, {}, 0, 0) << "atlas.pdf#2"
                                  << "DIR/atlas.pdf#2: this is page 2 of a PDF, not a TOC.txt; “kandrelo-pack build "
                                     "DIR/atlas.pdf OUT” makes an atlas of the whole PDF, and a line “title<TAB>"
                                     "DIR/atlas.pdf#2” of a TOC.txt takes this page alone";
        QTemporaryDir made;
        QTest::newRow("DjVu page") << "atlas.djvu" << fixtures::ReadFile(WriteDjvuDocument(QDir(made.path()))) << "atlas.djvu#2"
                                   << "DIR/atlas.djvu#2: this is page 2 of a DjVu, not a TOC.txt; “kandrelo-pack build "
                                      "DIR/atlas.djvu OUT” makes an atlas of the whole DjVu, and a line “title<TAB>"
                                      "DIR/atlas.djvu#2” of a TOC.txt takes this page alone";
    }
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

    void naturalOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("numbers by value") << "lap-2" << "lap-10";
        QTest::newRow("case ignored") << "alma" << "Barack";
        QTest::newRow("accents with their letter") << "Ábra" << "Bors";
        QTest::newRow("leading zeros") << "7" << "08";
    }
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
        if (indirect) {
            QVERIFY(dir.mkdir(QStringLiteral("indirect")));
            DjvuTool(QStringLiteral("djvmcvt"), {QStringLiteral("-i"), doc, dir.filePath(QStringLiteral("indirect")),
                                                 QStringLiteral("index.djvu")});
            doc = dir.filePath(QStringLiteral("indirect/index.djvu"));
        }
        const QImage expected = DdjvuPage(doc, page);
        QCOMPARE(expected.size(), size);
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
        QTest::newRow("colour photo") << std::vector<DjvuLayer>{{"BG44", 3000, 2000, true}} << qint64(36000000);
        QTest::newRow("grey photo") << std::vector<DjvuLayer>{{"BG44", 3000, 2000, false}} << qint64(12000000);
        QTest::newRow("bitonal") << std::vector<DjvuLayer>{{"Sjbz", 3000, 2000, true}} << qint64(6000000);
        // A mask at full size over a colour background and foreground at a third and a twelfth.
        QTest::newRow("compound") << std::vector<DjvuLayer>{{"Sjbz", 3000, 2000, true}, {"FG44", 250, 167, true},
                                                            {"BG44", 1000, 667, true}}
                                  << qint64(6000000 + 250 * 167 * 6 + 1000 * 667 * 6);
        QTest::newRow("JPEG background") << std::vector<DjvuLayer>{{"BGjp", 3000, 2000, true}} << qint64(18000000);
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
        auto describe = [](const std::vector<DjvuLayer>& layers) {
            QStringList parts;
            for (const DjvuLayer& layer : layers)
                parts << QStringLiteral("%1 %2x%3%4").arg(QString::fromLatin1(layer.chunk)).arg(layer.width).arg(layer.height)
                             .arg(layer.colour ? QStringLiteral(" colour") : QString());
            return parts.join(QStringLiteral(", "));
        };
        QCOMPARE(describe(pages[0]), QStringLiteral("BG44 101x67 colour"));
        QCOMPARE(describe(pages[1]), QStringLiteral("BG44 101x67"));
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
    void djvuTextLayerGivesTheWords()
    {
        QFETCH(int, turns);
        QFETCH(QRect, gyor);
        QFETCH(QRect, pecs);
        QTemporaryDir temp;
        const QDir dir(temp.path());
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

        try {
            const DjvuPage opened = OpenDjvuPage(page, 1, SourceLimits{qint64(1) << 30, 0});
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
        const QString doc = WriteDjvuDocument(dir, "(bookmarks (\"Nem kell\" \"#1\"))");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(dir.mkdir(QStringLiteral("kotet")));
        DjvuTool(QStringLiteral("djvmcvt"), {QStringLiteral("-i"), doc, dir.filePath(QStringLiteral("kotet")), QStringLiteral("index.djvu")});
        QVERIFY(SmoothImage(30, 20, false).save(dir.filePath(QStringLiteral("borito.png")), "PNG"));
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run run = Pack({QStringLiteral("build"), dir.path(), out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(Contents(out), QStringLiteral("1/0/atlasz – 1|2/0/atlasz – 2|3/0/atlasz – 3|4/0/borito|0/0/kotet|5/5/index – 1|"
                                               "6/5/index – 2|7/5/index – 3"));
    }

    void hostileSourcesAreRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<std::function<QByteArray()>>("bytes");
        QTest::addColumn<QString>("path"); // as TOC.txt names the page
        QTest::addColumn<QString>("message");

        const QImage picture = SmoothImage(200, 150, false);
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
        auto tiffBytes = [=](std::vector<TiffPage> pages) {
            QTemporaryDir temp;
            const QString path = temp.filePath(QStringLiteral("t.tif"));
            WriteTiff(path, pages);
            return fixtures::ReadFile(path);
        };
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
                if (LittleEndian(bytes, entry, 2) == 259)
                    SetLittleEndian(bytes, entry + 8, 2, 34712);
            }
            return bytes;
        }) << "t.tif" << "compression (34712) is one this libtiff cannot read";
        QTest::newRow("PDF page past the end") << "a.pdf" << std::function<QByteArray()>([] { return PdfWithOutline(2, {}, 0, 0); })
                                               << "a.pdf#3" << "page 3 is past the end: the PDF has 2";
        QTest::newRow("encrypted PDF") << "a.pdf" << std::function<QByteArray()>([] {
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
            writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
            writer.write();
            return fixtures::ReadFile(locked);
        }) << "a.pdf#1" << "the PDF is encrypted";
        QTest::newRow("PNM cut short") << "p.ppm" << std::function<QByteArray()>([] { return QByteArray("P6\n100 100\n255\nabc"); })
                                       << "p.ppm" << "the PNM file is truncated";
        QTest::newRow("JPEG page number 2") << "p.jpg" << std::function<QByteArray()>([] { return fixtures::PatternJpeg(20, 20); })
                                            << "p.jpg#2" << "page 2 is past the end: the file holds one page";
        auto djvu = [] {
            QTemporaryDir temp;
            return fixtures::ReadFile(WriteDjvuDocument(QDir(temp.path())));
        };
        QTest::newRow("DjVu page past the end") << "d.djvu" << std::function<QByteArray()>(djvu) << "d.djvu#4"
                                                << "page 4 is past the end: the DjVu has 3";
        QTest::newRow("truncated DjVu") << "d.djvu" << std::function<QByteArray()>([=] {
            const QByteArray bytes = djvu();
            return bytes.left(bytes.size() * 2 / 3);
        }) << "d.djvu#3" << "DjVu error";
        QTest::newRow("DjVu of garbage after its header") << "d.djvu" << std::function<QByteArray()>([] {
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
            const qsizetype info = bytes.indexOf("INFO") + 8;
            const qsizetype layer = bytes.indexOf("BG44") + 8 + 4;
            for (qsizetype at : {info, info + 2, layer, layer + 2}) {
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
        QVERIFY2(lines[0].contains(message), qPrintable(lines[0]));
        QVERIFY(!QFileInfo::exists(out));
    }
};

QTEST_GUILESS_MAIN(TestSources)
#include "tst_sources.moc"
