// kandrelo-pack build of an atlas of real size (40 pages of 6000 x 8000): one
// thread on one processor against two threads on two, in turn within one run.
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "tools/lib/pack.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <sched.h>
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

} // namespace

void RegisterPackBenchmarks()
{
    Register("pack_build", PackBuild, 5);
}

} // namespace bench
