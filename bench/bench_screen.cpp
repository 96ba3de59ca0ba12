// The start-up as the user sees it: from launch to the finished frame on a
// real X display (a private Xvfb of 1920 x 1080 without a window manager),
// against the offscreen start-up measured in turn in the same run.
#include "bench/baredecoder.h"
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "bench/probes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A private X server of its own display number, ended with the benchmark.
// Xvfb picks a free number itself and writes it to a pipe once it accepts
// clients (-displayfd), so runs side by side never collide.
class XServer {
public:
    XServer()
    {
        const QByteArray program = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("Xvfb")));
        if (program.isEmpty())
            throw std::runtime_error("Xvfb is not installed (scripts/bootstrap installs it), "
                                     "so the start-up on a real X display is not measured");
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error("cannot make a pipe for Xvfb");
        const QByteArray fd = QByteArray::number(ends[1]);
        const QByteArray screen = QByteArray::number(kScreenWidth) + 'x' + QByteArray::number(kScreenHeight) + "x24";
        pid_ = fork();
        if (pid_ == 0) {
            close(ends[0]);
            // -br: a black root window, which no frame of the viewer looks like.
            execl(program.constData(), "Xvfb", "-displayfd", fd.constData(), "-screen", "0", screen.constData(),
                  "-nolisten", "tcp", "-br", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        if (pid_ < 0) {
            close(ends[0]);
            throw std::runtime_error("cannot start Xvfb");
        }
        display_ = ReadDisplay(ends[0]);
        close(ends[0]);
        if (display_.isEmpty()) {
            Stop();
            throw std::runtime_error("Xvfb did not start");
        }
    }
    ~XServer() { Stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // The DISPLAY value of the server, e.g. ":3".
    QString Display() const { return QLatin1Char(':') + QString::fromLatin1(display_); }

private:
    static QByteArray ReadDisplay(int fd)
    {
        QByteArray number;
        const long long deadline = NowNs() + 20'000'000'000LL;
        while (NowNs() < deadline) {
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0)
                continue;
            char text[32];
            const ssize_t got = read(fd, text, sizeof text);
            if (got <= 0)
                break;
            number.append(text, int(got));
            if (number.endsWith('\n'))
                return number.trimmed();
        }
        return {};
    }

    void Stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    QByteArray display_;
};

// Runs the screen probe in mode ("settle" or "measure") on the viewer, with
// fresh XDG folders in folder so that no session is brought back; its "name
// value" lines. Throws when it fails.
QMap<QByteArray, long long> RunScreenProbe(const char* mode, const XServer& server, const QString& atlasDir,
                                           const QString& reference, const QString& folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The benchmark itself runs offscreen; the viewer here takes the platform a desktop gives it.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), server.Display());
    for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(path);
        environment.insert(QLatin1String(name), path);
    }
    QProcess probe;
    probe.setWorkingDirectory(atlasDir);
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(KANDRELO_BENCH_SCREEN),
                {QLatin1String(mode), reference, QStringLiteral(KANDRELO_BENCH_VIEWER)});
    if (!probe.waitForFinished(120000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        throw std::runtime_error(std::string("the screen probe (") + mode + ") failed");
    QMap<QByteArray, long long> values;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            values.insert(parts[0], parts[1].toLongLong());
    }
    if (values.value("exit_code") != 0)
        throw std::runtime_error("the viewer did not end cleanly on SIGTERM");
    return values;
}

void StartUpOnScreen(benchmark::State& state, Catalogue catalogue, const std::string& name, bool againstBare)
{
    const XServer server;
    const QString atlasDir = AtlasDir(catalogue);
    QTemporaryDir dir;
    const QString reference = dir.filePath(QStringLiteral("screen.reference"));
    // The screen the viewer settles on is the one every measured start must reach.
    RunScreenProbe("settle", server, atlasDir, reference, dir.filePath(QStringLiteral("settle")));
    std::vector<double> onScreens, offscreens, ratios, bares;
    const QByteArray plain = BigPageJpeg();
    BareDecoder bare;
    bare.Decode(plain);
    long long framesBefore = 0;
    long long changesAfter = 0;
    int run = 0;
    for (auto _ : state) {
        const long long launched = NowNs();
        // The same screen, and the frame at its size from the start as on the bare X display.
        const QMap<QByteArray, long long> offscreen = RunProbe({QStringLiteral("startup"), QStringLiteral("screen")},
                                                               atlasDir, dir, {{kScreenWidth, kScreenHeight}, false});
        if (offscreen.value("page_width") != kBigWidth)
            throw std::runtime_error("the first page was not loaded at start-up");
        offscreens.push_back(double(offscreen.value("shown") - launched) / 1e6);

        const QMap<QByteArray, long long> screen = RunScreenProbe(
            "measure", server, atlasDir, reference, dir.filePath(QStringLiteral("run%1").arg(++run)));
        onScreens.push_back(double(screen.value("on_screen_ns") - screen.value("launched_ns")) / 1e6);
        ratios.push_back(onScreens.back() / offscreens.back());
        framesBefore = std::max(framesBefore, screen.value("states_before"));
        changesAfter = std::max(changesAfter, screen.value("changes_after"));
        if (againstBare) {
            Stopwatch watch;
            bare.Decode(plain);
            bares.push_back(watch.Elapsed().wallMs);
        }
        state.SetIterationTime(onScreens.back() / 1000);
    }
    const double onScreen = Median(onScreens);
    const double offscreen = Median(offscreens);
    Figure(name + "_on_screen", onScreen, "ms");
    Figure(name + "_offscreen_same_run", offscreen, "ms");
    // Before the finished frame: screens that differ from it (0 when the first frame shown is the finished one).
    Figure(name + "_on_screen_frames_before_page", double(framesBefore), "");
    Figure(name + "_on_screen_changes_after_page", double(changesAfter), "");
    // The median of the ratios of each pair measured back to back: a load that
    // comes and goes during the run then touches both sides of a ratio alike.
    Figure(name + "_on_screen_vs_offscreen", Median(ratios), "");
    if (!againstBare) {
        Target(name + "_on_screen_vs_offscreen", Median(ratios), 1.1, "");
        return;
    }
    const double limit = Median(bares);
    Figure(name + "_on_screen_bare_decode", limit, "ms");
    Figure(name + "_on_screen_vs_bare", onScreen / limit, "");
    Figure(name + "_offscreen_vs_bare", offscreen / limit, "");
}

void StartUpOnScreenPlain(benchmark::State& state)
{
    StartUpOnScreen(state, Catalogue::Nested, "startup", false);
}

// The big page as kandrelo-pack build writes it, against the bare decoder: figures only.
void StartUpOnScreenBands(benchmark::State& state)
{
    StartUpOnScreen(state, Catalogue::NestedForBands, "startup_bands", true);
}

} // namespace

void RegisterScreenBenchmarks()
{
    Register("startup_on_screen", StartUpOnScreenPlain, 9);
    Register("startup_bands_on_screen", StartUpOnScreenBands, 9);
}

} // namespace bench
