// Reading and decoding a page without windows: the unscrambling against a
// plain copy and the page load against the bare decoder.
#include "app/adatok.h"
#include "app/core/atlasformat.h"
#include "bench/baredecoder.h"
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "platform/core/jpegcodec.h"

#include <QByteArray>
#include <QDir>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// An archive whose reads leave the block buffer as it is (holding a stored
// block): ReadPage with the file read taken out.
class NoReadSource final : public atlas::ByteSource {
public:
    // The size must be the length of the stored stream that ReadPage is asked for, since it alone
    // decides how many bytes the source reports.
    explicit NoReadSource(qint64 size) : size_(size) {}
    qint64 Size() const override { return size_; }
    // Reports a read without touching the buffer, so the caller unscrambles whatever the block
    // already holds. The count is cut at the end: with a size of 100, a request for 64 bytes at 64
    // returns 36.
    qint64 ReadAt(qint64 pos, void*, qint64 count) override { return std::min(count, size_ - pos); }

private:
    qint64 size_;
};

// The shared state of an atlas folder, loaded as at start-up.
class SharedStateOf {
public:
    // The old directory is saved before the change. InitializeSharedState takes no path, so the
    // current directory has to be the atlas folder by the time it runs.
    explicit SharedStateOf(const QString& dir) : previous_(QDir::currentPath())
    {
        QDir::setCurrent(dir);
        if (!InitializeSharedState())
            throw std::runtime_error("the benchmark atlas does not load");
    }
    // Puts back only the working directory; the loaded shared state is left as it is.
    ~SharedStateOf() { QDir::setCurrent(previous_); }
    SharedStateOf(const SharedStateOf&) = delete;
    SharedStateOf& operator=(const SharedStateOf&) = delete;

private:
    QString previous_;
};

// Times unscrambling and copying in the same pass, so both medians come from the same stretch of
// machine load.
void Unscramble(benchmark::State& state)
{
    const QByteArray stored = atlas::Scramble(BigPageJpeg());
    const qsizetype size = stored.size();
    NoReadSource source(size);
    std::array<uchar, atlas::kBlockSize> block{};
    // Fills the whole block once, before timing. This needs a stored stream of at least kBlockSize
    // bytes.
    std::memcpy(block.data(), stored.constData(), block.size());
    std::vector<double> unscramble, copy;
    for (auto _ : state) {
        {
            Stopwatch watch;
            // The result array is created inside the watch, so its allocation counts, as it does
            // for the plain copy below.
            QByteArray stream;
            atlas::ReadPage(source, {0, int32_t(size)}, block.data(), stream);
            benchmark::DoNotOptimize(stream.data());
            unscramble.push_back(watch.Elapsed().wallMs);
        }
        {
            Stopwatch watch;
            // Left uninitialized so that the copy is not charged for zeroing memory it overwrites
            // at once.
            QByteArray plain(size, Qt::Uninitialized);
            std::memcpy(plain.data(), stored.constData(), size_t(size));
            benchmark::DoNotOptimize(plain.data());
            copy.push_back(watch.Elapsed().wallMs);
        }
        state.SetIterationTime(unscramble.back() / 1000);
    }
    // The timed passes unscramble one block's content over and over, so their output cannot be
    // compared with the JPEG. This untimed read goes through a source that delivers the real
    // bytes.
    atlas::MemorySource file(stored);
    QByteArray check;
    atlas::ReadPage(file, {0, int32_t(size)}, block.data(), check);
    if (check != BigPageJpeg())
        throw std::runtime_error("the page does not unscramble to its JPEG");
    const double u = Median(unscramble);
    const double c = Median(copy);
    Figure("unscramble_page", u, "ms");
    Figure("memcpy_page", c, "ms");
    // Bytes per millisecond divided by 1e6 gives GB/s: 20,000,000 bytes in 2 ms are 10 GB/s.
    Figure("unscramble_throughput", double(size) / u / 1e6, "GB/s");
    Figure("memcpy_throughput", double(size) / c / 1e6, "GB/s");
    Figure("unscramble_vs_memcpy", u / c, "");
    Target("unscramble_vs_memcpy", u / c, 1.5, "");
}

void PageLoad(benchmark::State& state)
{
    // Must outlive the loop, because ReadPageImage gets only a page number and a buffer, with no
    // folder.
    SharedStateOf shared(AtlasDir(Catalogue::Nested));
    const QByteArray plain = BigPageJpeg();
    BareDecoder bare;
    // One decode before the loop keeps first-use costs out of the samples.
    bare.Decode(plain);
    std::vector<Sample> loads, bares;
    QImage page;
    for (auto _ : state) {
        page = QImage(); // the old page goes before the new one is read, as in a page load
        {
            Stopwatch watch;
            QByteArray stream;
            if (!ReadPageImage(1, stream))
                throw std::runtime_error("the archive does not open");
            page = jpeg::Decode(stream);
            loads.push_back(watch.Elapsed());
        }
        {
            Stopwatch watch;
            bare.Decode(plain);
            bares.push_back(watch.Elapsed());
        }
        state.SetIterationTime(loads.back().wallMs / 1000);
    }
    // Checks the image left by the last pass. A failed decode that gives a null QImage is caught
    // too, as its width and height are 0.
    if (page.width() != kBigWidth || page.height() != kBigHeight)
        throw std::runtime_error("the big page decodes to the wrong size");
    const Sample load = Median(loads);
    const Sample limit = Median(bares);
    Figure("bare_decode", limit.wallMs, "ms");
    Figure("bare_decode_user", limit.userMs, "ms");
    Figure("bare_decode_system", limit.systemMs, "ms");
    Figure("page_load", load.wallMs, "ms");
    Figure("page_load_user", load.userMs, "ms");
    Figure("page_load_system", load.systemMs, "ms");
    Figure("page_load_vs_bare", load.wallMs / limit.wallMs, "");
    Target("page_load_vs_bare", load.wallMs / limit.wallMs, 1.3, "");
}

} // namespace

// The benchmark functions have internal linkage, so this is how they are reached from outside.
void RegisterPageBenchmarks()
{
    Register("unscramble", Unscramble, 101);
    Register("page_load", PageLoad, 9);
}

} // namespace bench
