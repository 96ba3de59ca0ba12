// The band decode of the big page as kandrelo-pack build writes it, on one and
// two threads, against the bare decoder of the original stream; the page's
// size after the rewrite; and the serial part and per-band cost that tell how
// the split would scale on more cores.
#include "bench/baredecoder.h"
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "tools/lib/pagerewrite.h"

#include <QByteArray>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// The processor time of every thread of the process, the pool's included.
double ProcessCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void BandDecode(benchmark::State& state)
{
    const QByteArray original = BigPageJpeg();
    const QImage reference = jpeg::Decode(original);
    const atlas::RewrittenPage rewrite = atlas::RewriteForBands(original, reference);
    if (!rewrite.rewritten)
        throw std::runtime_error("the big page is not rewritten");
    const QByteArray marked = rewrite.jpeg;
    const auto* data = reinterpret_cast<const uchar*>(marked.constData());
    BareDecoder bare;
    bare.Decode(original);
    std::vector<double> two, one, bares, find, twoCpu, oneCpu;
    QImage page;
    for (auto _ : state) {
        page = QImage(); // the old page goes first, as in a page load
        {
            const double cpu = ProcessCpuMs();
            Stopwatch watch;
            page = jpeg::DecodeInBands(data, marked.size(), 2);
            two.push_back(watch.Elapsed().wallMs);
            twoCpu.push_back(ProcessCpuMs() - cpu);
        }
        page = QImage();
        {
            const double cpu = ProcessCpuMs();
            Stopwatch watch;
            page = jpeg::DecodeInBands(data, marked.size(), 1);
            one.push_back(watch.Elapsed().wallMs);
            oneCpu.push_back(ProcessCpuMs() - cpu);
        }
        {
            Stopwatch watch;
            bare.Decode(original);
            bares.push_back(watch.Elapsed().wallMs);
        }
        {
            Stopwatch watch;
            benchmark::DoNotOptimize(jpeg::FindBands(data, marked.size()));
            find.push_back(watch.Elapsed().wallMs);
        }
        state.SetIterationTime(two.back() / 1000);
    }
    page = jpeg::DecodeInBands(data, marked.size(), 2);
    for (int y = 0; y < reference.height(); ++y)
        if (std::memcmp(page.constScanLine(y), reference.constScanLine(y), size_t(reference.bytesPerLine())) != 0)
            throw std::runtime_error("the band decode differs from the whole decode");

    const double t2 = Median(two), t1 = Median(one), limit = Median(bares);
    Figure("band_decode_1_thread", t1, "ms");
    Figure("band_decode_2_threads", t2, "ms");
    Figure("band_bare_decode_original", limit, "ms");
    Figure("band_find_markers", Median(find), "ms");
    // On n idle cores: the serial part (finding the markers, on the calling
    // thread) and then n bands at once, each 1/n of the one-thread work plus
    // the context rows every further band adds (the processor time two bands
    // take beyond one). From processor time, which a busy machine does not bend.
    const double serial = Median(find);
    const double c1 = Median(oneCpu), c2 = Median(twoCpu);
    const double perExtraBand = std::max(0.0, c2 - c1);
    const auto expected = [&](int n) { return serial + (c1 - serial + (n - 1) * perExtraBand) / n; };
    Figure("band_decode_1_thread_cpu", c1, "ms");
    Figure("band_decode_2_threads_cpu", c2, "ms");
    Figure("band_cost_per_extra_band", perExtraBand, "ms");
    Figure("band_expected_2_cores", expected(2), "ms");
    Figure("band_expected_4_cores", expected(4), "ms");
    Figure("band_expected_8_cores", expected(8), "ms");
    Figure("page_size_built", double(marked.size()) / 1e6, "MB");
    Figure("page_size_original", double(original.size()) / 1e6, "MB");
    Target("band_decode_2_threads_vs_bare", t2 / limit, 0.6, "");
    Target("band_decode_1_thread_vs_bare", t1 / limit, 1.1, "");
    Target("page_size_built_vs_original", double(marked.size()) / double(original.size()), 1.0, "");
}

} // namespace

void RegisterBandBenchmarks()
{
    Register("band_decode", BandDecode, 9);
}

} // namespace bench
