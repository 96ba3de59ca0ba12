// kandrelo-pack text on the demo atlas: what it finds against the names the
// demo drew (labels-truth.txt), its time on two processors against the
// Tesseract command line on one reading the same pages at the same angles,
// and its peak memory on a sheet of 588 megapixels.
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "platform/core/jpegcodec.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QTransform>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <ctime>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace bench {

namespace {

struct Label {
    int page = 0;
    QRect box;
    int angle = 0;
    double points = 0; // the truth's type size; 0 for what was found
    QString text;
};

// The names the demo drew: its labels-truth.txt.
std::vector<Label> ReadTruth(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    std::vector<Label> labels;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split('\t');
        if (f.size() == 8)
            labels.push_back({f[0].toInt(), QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt()), f[5].toInt(),
                              f[6].toDouble(), QString::fromUtf8(f[7])});
    }
    return labels;
}

// What kandrelo-pack text wrote: Kandrelo.TXT.
std::vector<Label> ReadFound(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    std::vector<Label> labels;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#') || line.startsWith("KANDRELO"))
            continue;
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 8)
            continue;
        // The text is what follows the seventh space.
        qsizetype at = 0;
        for (int k = 0; k < 7; ++k)
            at = line.indexOf(' ', at) + 1;
        labels.push_back({f[0].toInt(), QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt()), f[5].toInt(), 0,
                          QString::fromUtf8(line.mid(at))});
    }
    return labels;
}

qint64 Area(const QRect& r)
{
    return qint64(r.width()) * r.height();
}

// Whether at least half of of lies inside other, on the same page.
bool HalfInside(const Label& of, const Label& other)
{
    const QRect common = of.box.intersected(other.box);
    return of.page == other.page && !common.isEmpty() && 2 * Area(common) >= Area(of.box);
}

QString DemoFolder()
{
    const QString dir = QStringLiteral(KANDRELO_BENCH_CACHE "/text-demo-v1");
    if (!QFile::exists(dir + QStringLiteral("/atlas/Kandrelo.DAT"))) {
        QDir(dir).removeRecursively();
        QProcess demo;
        demo.setStandardOutputFile(QProcess::nullDevice());
        demo.start(QStringLiteral(KANDRELO_BENCH_DEMO), {dir + QStringLiteral("/src"), dir + QStringLiteral("/atlas")});
        if (!demo.waitForFinished(-1) || demo.exitCode() != 0)
            throw std::runtime_error("kandrelo-demo failed");
    }
    return dir;
}

// The wall-clock seconds of a program run to its end; throws when it fails.
double Run(const QString& program, const QStringList& args, const QStringList& environment = {})
{
    Stopwatch watch;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " " + args.join(QLatin1Char(' ')).toStdString() +
                                 " failed (is tesseract-ocr installed?)");
    return watch.Elapsed().wallMs / 1000;
}

// The demo atlas read by kandrelo-pack text on processors 0 and 1, against
// the names the demo drew: found with the same text and at least half of the
// true box covered; the command line reads every page, turned as the tool
// turns it, one after another on processor 0.
void TextDemo(benchmark::State& state)
{
    const QString demo = DemoFolder();
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error("cannot create a folder for the benchmark");
    const QString atlas = work.filePath(QStringLiteral("atlas"));
    QDir().mkpath(atlas);
    for (const char* name : {"/Kandrelo.LBR", "/Kandrelo.DAT"})
        QFile::link(demo + QStringLiteral("/atlas") + QLatin1String(name), atlas + QLatin1String(name));

    // The pages as the command line reads them: each turned as the tool turns its tiles.
    QStringList pictures;
    const QStringList pages = QDir(demo + QStringLiteral("/src")).entryList({QStringLiteral("lap-*.jpg")}, QDir::Files, QDir::Name);
    for (const QString& page : pages) {
        const QString path = demo + QStringLiteral("/src/") + page;
        pictures << path;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path.toStdString());
        // The big page is past what QImage's own reader takes.
        const QImage picture = jpeg::Decode(file.readAll());
        for (const int turn : {90, -90}) {
            const QString turned = work.filePath(QStringLiteral("%1-%2.png").arg(page).arg(turn));
            if (!picture.transformed(QTransform().rotate(turn)).convertToFormat(QImage::Format_Grayscale8).save(turned))
                throw std::runtime_error("cannot write " + turned.toStdString());
            pictures << turned;
        }
    }

    std::vector<double> tool, cli;
    for (auto _ : state) {
        QFile::remove(atlas + QStringLiteral("/Kandrelo.TXT"));
        tool.push_back(Run(QStringLiteral("taskset"), {QStringLiteral("-c"), QStringLiteral("0,1"), QStringLiteral(KANDRELO_BENCH_PACK),
                                                       QStringLiteral("text"), QStringLiteral("--quiet"), atlas}));
        state.SetIterationTime(tool.back());
        double seconds = 0;
        for (const QString& picture : pictures)
            seconds += Run(QStringLiteral("taskset"),
                           {QStringLiteral("-c"), QStringLiteral("0"), QStringLiteral("tesseract"), picture, QStringLiteral("-"),
                            QStringLiteral("-l"), QStringLiteral("hun+eng"), QStringLiteral("--psm"), QStringLiteral("11")},
                           {QStringLiteral("OMP_THREAD_LIMIT=1")});
        cli.push_back(seconds);
    }

    const std::vector<Label> truth = ReadTruth(demo + QStringLiteral("/src/labels-truth.txt"));
    const std::vector<Label> found = ReadFound(atlas + QStringLiteral("/Kandrelo.TXT"));
    int level = 0, levelFound = 0, turned = 0, turnedFound = 0;
    for (const Label& t : truth) {
        const bool hit = std::any_of(found.begin(), found.end(), [&](const Label& f) { return f.text == t.text && HalfInside(t, f); });
        if (t.angle == 0 && t.points >= 8) {
            ++level;
            levelFound += hit ? 1 : 0;
        } else if (t.angle != 0) {
            ++turned;
            turnedFound += hit ? 1 : 0;
        }
    }
    const auto stray = std::count_if(found.begin(), found.end(), [&](const Label& f) {
        return std::none_of(truth.begin(), truth.end(), [&](const Label& t) { return HalfInside(f, t); });
    });
    Figure("text_demo_labels_true", double(truth.size()), "");
    Figure("text_demo_labels_found", double(found.size()), "");
    Figure("text_demo_tool_2_cores", Median(tool), "s");
    Figure("text_demo_tesseract_cli_1_core", Median(cli), "s");
    // The goals are shares found; the targets are met at or below their goal, so they are the shares missed.
    Figure("text_demo_level_found", 100.0 * levelFound / std::max(level, 1), "%");
    Figure("text_demo_turned_found", 100.0 * turnedFound / std::max(turned, 1), "%");
    Target("text_demo_level_missed", 100.0 - 100.0 * levelFound / std::max(level, 1), 5, "%");
    Target("text_demo_turned_missed", 100.0 - 100.0 * turnedFound / std::max(turned, 1), 15, "%");
    Target("text_demo_not_in_the_list", 100.0 * double(stray) / double(std::max<size_t>(found.size(), 1)), 5, "%");
    Target("text_demo_vs_tesseract_cli", Median(tool) / Median(cli), 0.6, "");
}

// The high-water mark of a program's own memory (VmHWM) in MiB, read while it
// runs; a run still going after limitSeconds is ended there, its peak so far taken.
double PeakMiB(const QStringList& args, double limitSeconds)
{
    std::vector<QByteArray> bytes{QFile::encodeName(QStringLiteral(KANDRELO_BENCH_PACK))};
    for (const QString& arg : args)
        bytes.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& arg : bytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // What it prints would mix into the benchmark's own lines.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (started != 0)
        throw std::runtime_error("cannot start kandrelo-pack");
    Stopwatch watch;
    double peakKiB = 0;
    for (bool ended = false;;) {
        QFile file(QStringLiteral("/proc/%1/status").arg(pid));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            const qsizetype at = text.indexOf("VmHWM:");
            if (at >= 0 && text.contains("Name:\tkandrelo-pack"))
                peakKiB = std::max(peakKiB, text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().split(' ')[0].toDouble());
        }
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (!ended && watch.Elapsed().wallMs / 1000 > limitSeconds) {
            ::kill(pid, SIGTERM);
            ended = true;
        }
        struct timespec pause {0, 20000000};
        nanosleep(&pause, nullptr);
    }
    return peakKiB / 1024;
}

// kandrelo-pack text of the giant sheet (21000 x 28000) on every core: its
// peak memory above the tool's idle memory. The first tiles show the peak;
// the rest of the sheet only repeats them, so the run is ended after a
// bounded time (KANDRELO_BENCH_TEXT_SECONDS, 600 s by default).
void TextGiantMemory(benchmark::State& state)
{
    const QString giant = AtlasDir(Catalogue::Giant);
    QTemporaryDir work;
    for (const char* name : {"/Kandrelo.LBR", "/Kandrelo.DAT"})
        QFile::link(giant + QLatin1String(name), work.path() + QLatin1String(name));
    const double limit = qEnvironmentVariableIntValue("KANDRELO_BENCH_TEXT_SECONDS") > 0
                             ? qEnvironmentVariableIntValue("KANDRELO_BENCH_TEXT_SECONDS")
                             : 600;
    std::vector<double> peaks;
    double idle = 0;
    for (auto _ : state) {
        idle = PeakMiB({QStringLiteral("text"), QStringLiteral("--help")}, limit);
        Stopwatch watch;
        peaks.push_back(PeakMiB({QStringLiteral("text"), QStringLiteral("--quiet"), work.path()}, limit));
        state.SetIterationTime(watch.Elapsed().wallMs / 1000);
    }
    Figure("text_giant_idle", idle, "MiB");
    Figure("text_giant_peak", Median(peaks), "MiB");
    Target("text_giant_above_idle", Median(peaks) - idle, 512, "MiB");
}

} // namespace

void RegisterTextBenchmarks()
{
    Register("text_demo", TextDemo, 1);
    Register("text_giant_memory", TextGiantMemory, 1);
}

} // namespace bench
