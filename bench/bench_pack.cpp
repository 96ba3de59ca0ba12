// kandrelo-pack build of an atlas of real size (40 pages of 6000 x 8000): one
// thread on one processor against two threads on two, in turn within one run.
#include "bench/baredecoder.h"
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "platform/core/jpegcodec.h"
#include "tools/lib/pack.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include <openjpeg.h>
#include <tiffio.h>

extern char** environ;

namespace bench {

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The whole process on the first n processors it may use while the object
// lives: every thread it has, and so every thread those start. Qt scales
// images on threads of its own; on one processor they cannot help either.
class OnProcessors {
public:
    explicit OnProcessors(int n)
    {
        if (sched_getaffinity(0, sizeof(all_), &all_) != 0)
            throw std::runtime_error("cannot read the processors this process may use");
        cpu_set_t some;
        CPU_ZERO(&some);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
            if (CPU_ISSET(cpu, &all_)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        }
        if (taken < n)
            throw std::runtime_error("this machine has fewer processors than the benchmark compares");
        SetAll(some);
    }
    ~OnProcessors() { SetAll(all_); }
    OnProcessors(const OnProcessors&) = delete;
    OnProcessors& operator=(const OnProcessors&) = delete;

private:
    static void SetAll(const cpu_set_t& set)
    {
        const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& thread : threads)
            sched_setaffinity(thread.toInt(), sizeof(set), &set);
    }

    cpu_set_t all_;
};

// Wall-clock and processor time of one build, in seconds.
struct BuildTime {
    double wall = 0;
    double cpu = 0;
};

BuildTime Build(const QString& toc, const QString& out, int threads,
                atlas::PageWriting writing = atlas::PageWriting::ForBands)
{
    const OnProcessors processors(threads);
    const double cpu = ProcessCpuSeconds();
    Stopwatch watch;
    const atlas::BuildResult result = atlas::BuildAtlas(toc, out, {threads, {}}, writing);
    const BuildTime time{watch.Elapsed().wallMs / 1000, ProcessCpuSeconds() - cpu};
    if (result.pages != kPackPages)
        throw std::runtime_error("the benchmark atlas has the wrong number of pages");
    return time;
}

void PackBuild(benchmark::State& state)
{
    const QString toc = PackToc();
    QTemporaryDir out;
    if (!out.isValid())
        throw std::runtime_error("cannot create a folder for the atlases");
    const QString one = out.filePath(QStringLiteral("one"));
    const QString two = out.filePath(QStringLiteral("two"));
    const QString asIs = out.filePath(QStringLiteral("as-is"));
    std::vector<double> oneCore, twoCores, oneCoreCpu, twoCoresCpu, asIsCore;
    for (auto _ : state) {
        asIsCore.push_back(Build(toc, asIs, 1, atlas::PageWriting::AsIs).wall);
        const BuildTime first = Build(toc, one, 1);
        const BuildTime second = Build(toc, two, 2);
        oneCore.push_back(first.wall);
        oneCoreCpu.push_back(first.cpu);
        twoCores.push_back(second.wall);
        twoCoresCpu.push_back(second.cpu);
        state.SetIterationTime(second.wall);
    }
    for (const char* name : {"/Kandrelo.LBR", "/Kandrelo.DAT"})
        if (ReadAll(one + QLatin1String(name)) != ReadAll(two + QLatin1String(name)))
            throw std::runtime_error("the two-thread build differs from the one-thread build");
    const double ratio = Median(twoCores) / Median(oneCore);
    Figure("pack_build_1_core", Median(oneCore), "s");
    Figure("pack_build_2_cores", Median(twoCores), "s");
    // Processor time of all threads: on a machine others keep busy it tells
    // what free processors would give.
    Figure("pack_build_1_core_cpu", Median(oneCoreCpu), "s");
    Figure("pack_build_2_cores_cpu", Median(twoCoresCpu), "s");
    Figure("pack_build_2_vs_1_cores", ratio, "");
    Target("pack_build_2_vs_1_cores", ratio, 0.6, "");
    // The rewrite for the band decode against storing the pages as they are.
    Figure("pack_build_as_is_1_core", Median(asIsCore), "s");
    Target("pack_build_vs_as_is", Median(oneCore) / Median(asIsCore), 1.5, "");
}

// A scan-like picture: smooth colour, a grid of lines and a little grain.
void ScanRow(int y, int width, uchar* row)
{
    for (int x = 0; x < width; ++x) {
        const bool line = x % 250 < 3 || y % 250 < 3;
        const int grain = int((unsigned(x) * 2654435761u ^ unsigned(y) * 40503u) >> 28) - 8;
        row[3 * x] = uchar(line ? 30 : std::clamp(180 + int(60 * std::sin(x / 400.0)) + grain, 0, 255));
        row[3 * x + 1] = uchar(line ? 30 : std::clamp(170 + int(60 * std::sin(y / 500.0)) + grain, 0, 255));
        row[3 * x + 2] = uchar(line ? 30 : std::clamp(140 + int(40 * std::sin((x + y) / 700.0)) + grain, 0, 255));
    }
}

QImage ScanImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        ScanRow(y, width, image.scanLine(y));
    return image;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

double TimeBuild(const QString& source, const QString& out)
{
    Stopwatch watch;
    atlas::BuildAtlas(source, out, {}, atlas::BuildOptions());
    return watch.Elapsed().wallMs / 1000;
}

// A 6000 x 8000 PNG page built, against cjpeg of the same pixels at the same
// quality followed by a build of that JPEG (which rewrites it with markers).
void PackPngPage(benchmark::State& state)
{
    QTemporaryDir dir;
    const QImage image = ScanImage(kBigWidth, kBigHeight);
    const QString png = dir.filePath(QStringLiteral("page.png"));
    const QString ppm = dir.filePath(QStringLiteral("page.ppm"));
    const QString jpg = dir.filePath(QStringLiteral("page.jpg"));
    if (!image.save(png, "PNG", 50) || !image.save(ppm, "PPM"))
        throw std::runtime_error("cannot write the benchmark page");
    WriteFile(dir.filePath(QStringLiteral("png.txt")), "Lap\tpage.png\n");
    WriteFile(dir.filePath(QStringLiteral("jpg.txt")), "Lap\tpage.jpg\n");
    std::vector<double> built, cjpeg, rewritten;
    for (auto _ : state) {
        built.push_back(TimeBuild(dir.filePath(QStringLiteral("png.txt")), dir.filePath(QStringLiteral("a"))));
        Stopwatch watch;
        QProcess process;
        process.setStandardOutputFile(jpg);
        process.start(QStringLiteral("cjpeg"), {QStringLiteral("-quality"), QStringLiteral("90"), ppm});
        if (!process.waitForFinished(600000) || process.exitCode() != 0)
            throw std::runtime_error("cjpeg failed (is libjpeg-turbo-progs installed?)");
        cjpeg.push_back(watch.Elapsed().wallMs / 1000);
        rewritten.push_back(TimeBuild(dir.filePath(QStringLiteral("jpg.txt")), dir.filePath(QStringLiteral("b"))));
        state.SetIterationTime(built.back());
    }
    Figure("pack_png_page_built", Median(built), "s");
    Figure("pack_png_page_cjpeg", Median(cjpeg), "s");
    Figure("pack_png_page_cjpeg_built", Median(rewritten), "s");
    Target("pack_png_page_vs_cjpeg_and_build", Median(built) / (Median(cjpeg) + Median(rewritten)), 1.2, "");
}

// A PDF of 40 pages, each one JPEG filling the page (under an invisible text
// layer, as OCR leaves a scan, when textLayer), written into dir with the same
// JPEGs as files and a TOC.txt naming them.
void WriteJpegPdf(const QTemporaryDir& dir, bool textLayer)
{
    constexpr int kPages = kPackPages;
    constexpr int kWidth = 2480; // A4 at 300 dpi
    constexpr int kHeight = 3508;
    QByteArray toc;
    QByteArray pdf("%PDF-1.4\n");
    std::vector<qint64> offsets;
    auto object = [&](const QByteArray& body) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qulonglong(offsets.size())) + " 0 obj\n" + body + "\nendobj\n";
    };
    QByteArray kids;
    for (int p = 0; p < kPages; ++p)
        kids += QByteArray::number(4 + 3 * p) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(kPages) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const QImage image = ScanImage(kWidth, kHeight);
    for (int p = 0; p < kPages; ++p) {
        const QByteArray jpeg = jpeg::Encode(image.copy(p * 7, 0, kWidth - 7 * kPages, kHeight), 85);
        const QString name = QStringLiteral("p%1.jpg").arg(p + 1);
        WriteFile(dir.filePath(name), jpeg);
        toc += "Lap " + QByteArray::number(p + 1) + "\t" + name.toUtf8() + "\n";
        const int w = kWidth - 7 * kPages;
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(w * 72 / 300) + " " +
               QByteArray::number(kHeight * 72 / 300) + "] /Resources << /Font << /F1 3 0 R >> /XObject << /Im0 " +
               QByteArray::number(6 + 3 * p) + " 0 R >> >> /Contents " + QByteArray::number(5 + 3 * p) + " 0 R >>");
        QByteArray content = "q " + QByteArray::number(w * 72 / 300) + " 0 0 " + QByteArray::number(kHeight * 72 / 300) +
                             " 0 0 cm /Im0 Do Q";
        if (textLayer) { // 60 lines of 12 words, as a page of OCR holds them
            content += "\nBT 3 Tr /F1 10 Tf 40 800 Td 12 TL";
            for (int line = 0; line < 60; ++line) {
                content += "\n(";
                for (int word = 0; word < 12; ++word)
                    content += "Kandrelo" + QByteArray::number(line * 12 + word) + " ";
                content += ") Tj T*";
            }
            content += "\nET";
        }
        object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        object("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height " + QByteArray::number(kHeight) +
               " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " + QByteArray::number(jpeg.size()) +
               " >>\nstream\n" + jpeg + "\nendstream");
    }
    const qint64 xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(qulonglong(offsets.size() + 1)) + "\n0000000000 65535 f \n";
    for (qint64 offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(qulonglong(offsets.size() + 1)) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    WriteFile(dir.filePath(QStringLiteral("atlas.pdf")), pdf);
    WriteFile(dir.filePath(QStringLiteral("TOC.txt")), toc);
}

// The 40-page PDF built, against a build of the same JPEGs named in a TOC.txt.
void PackPdfAgainstJpegs(benchmark::State& state, bool textLayer, const char* name)
{
    QTemporaryDir dir;
    WriteJpegPdf(dir, textLayer);
    std::vector<double> fromPdf, fromJpegs;
    for (auto _ : state) {
        fromPdf.push_back(TimeBuild(dir.filePath(QStringLiteral("atlas.pdf")), dir.filePath(QStringLiteral("a"))));
        fromJpegs.push_back(TimeBuild(dir.filePath(QStringLiteral("TOC.txt")), dir.filePath(QStringLiteral("b"))));
        state.SetIterationTime(fromPdf.back());
    }
    const std::string prefix = name;
    Figure(prefix + "_40_pages_built", Median(fromPdf), "s");
    Figure(prefix + "_40_jpegs_built", Median(fromJpegs), "s");
    Target(prefix + "_vs_jpegs", Median(fromPdf) / Median(fromJpegs), 1.1, "");
}

void PackPdfPages(benchmark::State& state)
{
    PackPdfAgainstJpegs(state, false, "pack_pdf");
}

// The same with an invisible text layer on every page, as the archives' OCRed
// scans come: the pages are still taken as they are, and their words read.
void PackPdfTextPages(benchmark::State& state)
{
    PackPdfAgainstJpegs(state, true, "pack_pdf_text");
}

// The peak resident size, in MiB, of a program run to its end: the high-water
// mark of its own memory (VmHWM), read while it runs. (What wait4 reports
// would also count the pages of this process the child shared before exec.)
double PeakMiB(const QString& program, const QStringList& args, double* cpuSeconds = nullptr)
{
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& arg : args)
        bytes.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& arg : bytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + program.toStdString());
    const QString statusPath = QStringLiteral("/proc/%1/status").arg(pid);
    double peakKiB = 0;
    int status = 0;
    rusage usage{};
    for (;;) {
        QFile file(statusPath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            const qsizetype at = text.indexOf("VmHWM:");
            // Only once the program runs: before its exec the child is a copy of this process.
            if (at >= 0 && text.contains("Name:\tkandrelo-pack"))
                peakKiB = std::max(peakKiB, text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().split(' ')[0].toDouble());
        }
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0)
            throw std::runtime_error("cannot wait for " + program.toStdString());
        struct timespec pause {0, 5000000};
        nanosleep(&pause, nullptr);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program.toStdString() + " failed");
    if (cpuSeconds)
        *cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                      + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return peakKiB / 1024;
}

// kandrelo-pack building one 20000 x 28000 TIFF page (LZW, strips of 16
// rows), in a process of its own: its peak resident size.
void PackTiffMemory(benchmark::State& state)
{
    constexpr int kWidth = 20000;
    constexpr int kHeight = 28000;
    const QString cache = QStringLiteral(KANDRELO_BENCH_CACHE "/tiff-20000x28000-v1");
    const QString tiffPath = cache + QStringLiteral("/scan.tif");
    if (!QFile::exists(tiffPath)) {
        QDir().mkpath(cache);
        const QString part = tiffPath + QStringLiteral(".part");
        TIFF* tiff = TIFFOpen(QFile::encodeName(part).constData(), "w8");
        if (!tiff)
            throw std::runtime_error("cannot write the benchmark TIFF");
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16u);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 400.0f);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 400.0f);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        std::vector<uchar> row(size_t(kWidth) * 3);
        for (int y = 0; y < kHeight; ++y) {
            ScanRow(y, kWidth, row.data());
            if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) < 0)
                throw std::runtime_error("cannot write the benchmark TIFF");
        }
        TIFFClose(tiff);
        QFile::rename(part, tiffPath);
    }
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("TOC.txt")), "Lap\t" + QFile::encodeName(tiffPath) + "\n");
    std::vector<double> peaks;
    for (auto _ : state) {
        Stopwatch watch;
        peaks.push_back(PeakMiB(QStringLiteral(KANDRELO_BENCH_PACK),
                                {QStringLiteral("build"), QStringLiteral("--quiet"), dir.filePath(QStringLiteral("TOC.txt")),
                                 dir.filePath(QStringLiteral("out"))}));
        state.SetIterationTime(watch.Elapsed().wallMs / 1000);
    }
    // One band: what the encoder reads from the source at a time (16 MiB of rows).
    constexpr double kBandMiB = 16;
    const double page = double(QFileInfo(dir.filePath(QStringLiteral("out/Kandrelo.DAT"))).size()) / (1 << 20);
    Figure("pack_tiff_20000x28000_peak", Median(peaks), "MiB");
    Figure("pack_tiff_20000x28000_archive", page, "MiB");
    Target("pack_tiff_20000x28000_peak", Median(peaks), 256 + kBandMiB, "MiB");
}

// A 20000 x 28000 JPEG 2000 page as map libraries publish them: tiles of
// 256 x 256, five resolution levels, lossy at 20 : 1, with tile-length
// markers. Written tile by tile with OpenJPEG (a bitmap of the page would be
// 6.7 GB of samples); kept in the cache and made only when missing, which
// takes some minutes on one core.
QString GiantJp2(double* madeSeconds)
{
    constexpr int kWidth = 20000;
    constexpr int kHeight = 28000;
    constexpr int kTile = 256;
    const QString cache = QStringLiteral(KANDRELO_BENCH_CACHE "/jp2-20000x28000-v1");
    const QString path = cache + QStringLiteral("/scan.jp2");
    if (QFile::exists(path))
        return path;
    QDir().mkpath(cache);
    Stopwatch watch;
    const QString part = path + QStringLiteral(".part");
    std::vector<opj_image_cmptparm_t> components(3);
    for (opj_image_cmptparm_t& c : components) {
        c = {};
        c.dx = c.dy = 1;
        c.w = kWidth;
        c.h = kHeight;
        c.prec = 8;
    }
    opj_image_t* image = opj_image_tile_create(3, components.data(), OPJ_CLRSPC_SRGB);
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    if (!image || !codec)
        throw std::runtime_error("cannot make the benchmark JPEG 2000 encoder");
    image->x1 = kWidth;
    image->y1 = kHeight;
    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    settings.tcp_numlayers = 1;
    settings.tcp_rates[0] = 20;
    settings.cp_disto_alloc = 1;
    settings.irreversible = 1;
    settings.numresolution = 5;
    settings.tile_size_on = OPJ_TRUE;
    settings.cp_tdx = settings.cp_tdy = kTile;
    settings.tcp_mct = 1;
    const char* const extra[] = {"TLM=YES", nullptr};
    const QByteArray name = QFile::encodeName(part);
    opj_stream_t* stream = opj_stream_create_default_file_stream(name.constData(), OPJ_FALSE);
    if (!stream || !opj_setup_encoder(codec, &settings, image))
        throw std::runtime_error("cannot set up the benchmark JPEG 2000 encoder");
    opj_encoder_set_extra_options(codec, extra);
    opj_codec_set_threads(codec, 4);
    if (!opj_start_compress(codec, image, stream))
        throw std::runtime_error("cannot start the benchmark JPEG 2000 file");
    const int across = (kWidth + kTile - 1) / kTile;
    const int down = (kHeight + kTile - 1) / kTile;
    std::vector<uchar> row(size_t(kWidth) * 3);
    std::vector<uchar> band(size_t(kWidth) * 3 * kTile); // one row of tiles, as ScanRow makes it
    std::vector<uchar> tile(size_t(kTile) * kTile * 3);  // component after component
    for (int ty = 0; ty < down; ++ty) {
        const int rows = std::min(kTile, kHeight - ty * kTile);
        for (int y = 0; y < rows; ++y)
            ScanRow(ty * kTile + y, kWidth, band.data() + size_t(y) * kWidth * 3);
        for (int tx = 0; tx < across; ++tx) {
            const int columns = std::min(kTile, kWidth - tx * kTile);
            const size_t plane = size_t(columns) * size_t(rows);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x)
                    for (int c = 0; c < 3; ++c)
                        tile[size_t(c) * plane + size_t(y) * columns + x] =
                            band[(size_t(y) * kWidth + size_t(tx * kTile + x)) * 3 + c];
            if (!opj_write_tile(codec, OPJ_UINT32(ty * across + tx), tile.data(), OPJ_UINT32(plane * 3), stream))
                throw std::runtime_error("cannot write a tile of the benchmark JPEG 2000 file");
        }
    }
    if (!opj_end_compress(codec, stream))
        throw std::runtime_error("cannot end the benchmark JPEG 2000 file");
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!QFile::rename(part, path))
        throw std::runtime_error("cannot rename " + part.toStdString());
    *madeSeconds = watch.Elapsed().wallMs / 1000;
    return path;
}

// kandrelo-pack building that one page, in a process of its own: its peak
// resident size, held to the TIFF page's bound.
void PackJp2Memory(benchmark::State& state)
{
    double made = 0;
    const QString jp2 = GiantJp2(&made);
    if (made > 0)
        Figure("pack_jp2_20000x28000_made", made, "s");
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("TOC.txt")), "Lap\t" + QFile::encodeName(jp2) + "\n");
    std::vector<double> peaks, times;
    for (auto _ : state) {
        Stopwatch watch;
        peaks.push_back(PeakMiB(QStringLiteral(KANDRELO_BENCH_PACK),
                                {QStringLiteral("build"), QStringLiteral("--quiet"), dir.filePath(QStringLiteral("TOC.txt")),
                                 dir.filePath(QStringLiteral("out"))}));
        times.push_back(watch.Elapsed().wallMs / 1000);
        state.SetIterationTime(times.back());
    }
    // One band: what the encoder reads from the source at a time (16 MiB of rows).
    constexpr double kBandMiB = 16;
    Figure("pack_jp2_20000x28000_built", Median(times), "s");
    Figure("pack_jp2_20000x28000_peak", Median(peaks), "MiB");
    Target("pack_jp2_20000x28000_peak", Median(peaks), 256 + kBandMiB, "MiB");
}

// A sheet map of 21000 x 28000 as a scanner writes it: baseline JPEG at
// quality 85, 4:2:0, standard Huffman tables and no restart markers, the big
// page's picture repeated across and down. Encoded a row at a time, so that
// no bitmap of the sheet is ever made; kept in the cache and made only when
// missing.
QString GiantScan()
{
    const QString cache = QStringLiteral(KANDRELO_BENCH_CACHE "/giant-scan-v1");
    const QString path = cache + QStringLiteral("/scan.jpg");
    if (QFile::exists(path))
        return path;
    QDir().mkpath(cache);
    const QImage tile = jpeg::Decode(BigPageJpeg()).convertToFormat(QImage::Format_RGB888);
    std::vector<uchar> row(size_t(kGiantWidth) * 3);
    const QByteArray scan = jpeg::EncodeRows(kGiantWidth, kGiantHeight, 85, [&](int y) {
        const uchar* line = tile.constScanLine(y % tile.height());
        for (int x = 0; x < kGiantWidth; x += tile.width())
            std::memcpy(row.data() + size_t(x) * 3, line, size_t(std::min(tile.width(), kGiantWidth - x)) * 3);
        return row.data();
    });
    const QString part = path + QStringLiteral(".part");
    WriteFile(part, scan);
    if (!QFile::rename(part, path))
        throw std::runtime_error("cannot rename " + part.toStdString());
    return path;
}

// The time of a program run to its end, in seconds; throws when it fails.
double RunSeconds(const QString& program, const QStringList& args)
{
    Stopwatch watch;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed (are libjpeg-turbo-progs and djvulibre-bin installed?)");
    return watch.Elapsed().wallMs / 1000;
}

// kandrelo-pack build of that one sheet, and optimize of an atlas holding it
// as it is, each in a process of its own: peak resident size and time.
// The time is set against the bare work any build of the sheet must do, done
// by libjpeg-turbo alone in the same run: the lossless transcode with a
// restart marker at every row of MCUs and optimised Huffman tables, written to
// a file (jpegtran), and one full decode of the stream (the one-thread bare
// decoder), without which nothing tells that the viewer can show the page.
// The build does more (the quick-view picture's decode, the check of the
// rewrite against the original's decode, the archive): it may take the second
// core for it.
void PackGiantBuild(benchmark::State& state)
{
    const QString scan = GiantScan();
    const QByteArray stream = ReadAll(scan);
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("cannot create a folder for the atlases");
    const QString toc = dir.filePath(QStringLiteral("TOC.txt"));
    WriteFile(toc, "Óriás lap\t" + QFile::encodeName(scan) + "\n");
    const QString pack = QStringLiteral(KANDRELO_BENCH_PACK);
    const QString built = dir.filePath(QStringLiteral("built"));
    const QString asIs = dir.filePath(QStringLiteral("as-is"));
    std::vector<double> buildPeaks, buildWall, buildCpu, optimizePeaks, optimizeWall, transcode, decode;
    for (auto _ : state) {
        transcode.push_back(RunSeconds(QStringLiteral("jpegtran"),
                                       {QStringLiteral("-optimize"), QStringLiteral("-restart"), QStringLiteral("1"),
                                        QStringLiteral("-copy"), QStringLiteral("all"), QStringLiteral("-outfile"),
                                        dir.filePath(QStringLiteral("transcoded.jpg")), scan}));
        BareDecoder bare;
        Stopwatch watch;
        bare.Decode(stream);
        decode.push_back(watch.Elapsed().wallMs / 1000);

        double cpu = 0;
        Stopwatch build;
        buildPeaks.push_back(PeakMiB(pack, {QStringLiteral("build"), QStringLiteral("--quiet"), toc, built}, &cpu));
        buildWall.push_back(build.Elapsed().wallMs / 1000);
        buildCpu.push_back(cpu);
        state.SetIterationTime(buildWall.back());

        PeakMiB(pack, {QStringLiteral("build"), QStringLiteral("--quiet"), QStringLiteral("--as-is"), toc, asIs});
        Stopwatch optimize;
        optimizePeaks.push_back(PeakMiB(pack, {QStringLiteral("optimize"), QStringLiteral("--quiet"), asIs}));
        optimizeWall.push_back(optimize.Elapsed().wallMs / 1000);
    }
    if (ReadAll(built + QStringLiteral("/Kandrelo.DAT")) != ReadAll(asIs + QStringLiteral("/Kandrelo.DAT")))
        throw std::runtime_error("optimize of the sheet stored as it is differs from its build");
    const double bare = Median(transcode) + Median(decode);
    // The bound of the tool: the sheet's DCT coefficients (1.5 of them a pixel
    // at 4:2:0, 2 bytes each) and 256 MiB.
    const double coefficientsMiB = double(kGiantWidth) * kGiantHeight * 3 / (1 << 20);
    Figure("pack_giant_scan", double(stream.size()) / (1 << 20), "MiB");
    Figure("pack_giant_build", Median(buildWall), "s");
    Figure("pack_giant_build_cpu", Median(buildCpu), "s");
    Figure("pack_giant_build_peak", Median(buildPeaks), "MiB");
    Figure("pack_giant_bare_transcode", Median(transcode), "s");
    Figure("pack_giant_bare_decode", Median(decode), "s");
    Figure("pack_giant_optimize", Median(optimizeWall), "s");
    Figure("pack_giant_optimize_peak", Median(optimizePeaks), "MiB");
    Target("pack_giant_build_peak", Median(buildPeaks) * (1 << 20) / 1e9, 2.1, "GB");
    Target("pack_giant_build_peak_vs_coefficients", Median(buildPeaks), coefficientsMiB + 256, "MiB");
    Target("pack_giant_optimize_peak_vs_coefficients", Median(optimizePeaks), coefficientsMiB + 256, "MiB");
    Target("pack_giant_build_vs_bare", Median(buildWall) / bare, 1.0, "");
}


// A DjVu of 40 colour pages (A4 at 300 dpi, made with c44 and djvm once, in
// the fixture folder) built, against DjVuLibre's own ddjvu rendering the same
// pages to PPM files followed by a build of those.
void PackDjvuPages(benchmark::State& state)
{
    constexpr int kPages = kPackPages;
    constexpr int kWidth = 2480;
    constexpr int kHeight = 3508;
    const QString cache = QStringLiteral(KANDRELO_BENCH_CACHE "/djvu-40-pages-v1");
    const QString doc = cache + QStringLiteral("/atlas.djvu");
    if (!QFile::exists(doc)) {
        QTemporaryDir pages;
        const QImage image = ScanImage(kWidth, kHeight);
        QStringList files;
        for (int p = 0; p < kPages; ++p) {
            const QString ppm = pages.filePath(QStringLiteral("p%1.ppm").arg(p + 1));
            files << pages.filePath(QStringLiteral("p%1.djvu").arg(p + 1));
            if (!image.copy(p * 7, 0, kWidth - 7 * kPages, kHeight).save(ppm, "PPM"))
                throw std::runtime_error("cannot write the benchmark page");
            RunSeconds(QStringLiteral("c44"), {QStringLiteral("-dpi"), QStringLiteral("300"), ppm, files.back()});
        }
        QDir().mkpath(cache);
        const QString part = cache + QStringLiteral("/atlas.part");
        RunSeconds(QStringLiteral("djvm"), QStringList{QStringLiteral("-c"), part} + files);
        if (!QFile::rename(part, doc))
            throw std::runtime_error("cannot rename " + part.toStdString());
    }
    QTemporaryDir dir;
    QByteArray toc;
    for (int p = 1; p <= kPages; ++p)
        toc += "Lap " + QByteArray::number(p) + "\tp" + QByteArray::number(p) + ".ppm\n";
    WriteFile(dir.filePath(QStringLiteral("TOC.txt")), toc);
    std::vector<double> fromDjvu, ddjvu, fromPpms;
    for (auto _ : state) {
        fromDjvu.push_back(TimeBuild(doc, dir.filePath(QStringLiteral("a"))));
        ddjvu.push_back(RunSeconds(QStringLiteral("ddjvu"), {QStringLiteral("-format=ppm"), QStringLiteral("-eachpage"), doc,
                                                             dir.filePath(QStringLiteral("p%d.ppm"))}));
        fromPpms.push_back(TimeBuild(dir.filePath(QStringLiteral("TOC.txt")), dir.filePath(QStringLiteral("b"))));
        state.SetIterationTime(fromDjvu.back());
    }
    Figure("pack_djvu_40_pages_built", Median(fromDjvu), "s");
    Figure("pack_djvu_40_pages_ddjvu", Median(ddjvu), "s");
    Figure("pack_djvu_40_ppms_built", Median(fromPpms), "s");
    Target("pack_djvu_vs_ddjvu_and_build", Median(fromDjvu) / (Median(ddjvu) + Median(fromPpms)), 1.0, "");
}

} // namespace

void RegisterPackBenchmarks()
{
    Register("pack_build", PackBuild, 5);
    Register("pack_png_page", PackPngPage, 3);
    Register("pack_pdf_pages", PackPdfPages, 3);
    Register("pack_pdf_text_pages", PackPdfTextPages, 3);
    Register("pack_tiff_memory", PackTiffMemory, 1);
    Register("pack_jp2_memory", PackJp2Memory, 1);
    Register("pack_giant_build", PackGiantBuild, 3);
    Register("pack_djvu_pages", PackDjvuPages, 3);
}

} // namespace bench
