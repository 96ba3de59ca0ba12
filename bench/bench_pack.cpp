// kandrelo-pack build of an atlas of real size (40 pages of 6000 x 8000) on one
// thread and on two, in turn within one run.
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "tools/lib/pack.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <stdexcept>
#include <vector>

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

// Wall-clock and processor time of one build, in seconds. The processor time
// of all threads tells, on a machine others keep busy, what two free cores would do.
struct BuildTime {
    double wall = 0;
    double cpu = 0;
};

BuildTime Build(const QString& toc, const QString& out, int threads)
{
    const double cpu = ProcessCpuSeconds();
    Stopwatch watch;
    const atlas::BuildResult result = atlas::BuildAtlas(toc, out, {threads, {}});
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
    std::vector<double> oneThread, twoThreads, oneThreadCpu, twoThreadsCpu;
    for (auto _ : state) {
        const BuildTime first = Build(toc, one, 1);
        const BuildTime second = Build(toc, two, 2);
        oneThread.push_back(first.wall);
        oneThreadCpu.push_back(first.cpu);
        twoThreads.push_back(second.wall);
        twoThreadsCpu.push_back(second.cpu);
        state.SetIterationTime(second.wall);
    }
    for (const char* name : {"/Kandrelo.LBR", "/Kandrelo.DAT"})
        if (ReadAll(one + QLatin1String(name)) != ReadAll(two + QLatin1String(name)))
            throw std::runtime_error("the two-thread build differs from the one-thread build");
    const double ratio = Median(twoThreads) / Median(oneThread);
    Figure("pack_build_1_thread", Median(oneThread), "s");
    Figure("pack_build_2_threads", Median(twoThreads), "s");
    Figure("pack_build_1_thread_cpu", Median(oneThreadCpu), "s");
    Figure("pack_build_2_threads_cpu", Median(twoThreadsCpu), "s");
    Figure("pack_build_2_vs_1", ratio, "");
    Target("pack_build_2_vs_1", ratio, 0.6, "");
}

} // namespace

void RegisterPackBenchmarks()
{
    Register("pack_build", PackBuild, 3);
}

} // namespace bench
