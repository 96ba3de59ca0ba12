/*
 * Runs the probe program as a child process and turns its output into a map of numbers, from which
 * the two small helpers work out sizes in MiB. RunProbe blocks until the child ends, and the
 * screen configuration it writes stays in dir for later runs.
 */
#include "bench/probes.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>
#include <string>

namespace bench {

namespace {

QString ScreenConfig(const QTemporaryDir& dir, const ProbeScreen& screen)
{
    // The name carries every setting that varies, so a file already there can be reused: 1920 x
    // 1200 gives screen1920x1200.json with frames and screen1920x1200bare.json without.
    const QString path = dir.filePath(QStringLiteral("screen%1x%2%3.json")
                                          .arg(screen.size.width())
                                          .arg(screen.size.height())
                                          .arg(screen.frames ? "" : "bare"));
    if (QFile::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the screen configuration");
    file.write(QStringLiteral(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": %1,
  "screens": [{"name": "Bench", "x": 0, "y": 0, "width": %2, "height": %3,
               "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(screen.frames ? "true" : "false")
                   .arg(screen.size.width())
                   .arg(screen.size.height())
                   .toUtf8());
    return path;
}

} // namespace

QMap<QByteArray, long long> RunProbe(const QStringList& arguments, const QString& atlasDir, const QTemporaryDir& dir,
                                     const ProbeScreen& screen)
{
    QProcess probe;
    probe.setWorkingDirectory(atlasDir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + ScreenConfig(dir, screen));
    // Runs given the same dir share this state folder; a run that must start without earlier state
    // needs another dir.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    probe.setProcessEnvironment(environment);
    // Errors go straight to the benchmark's own error output, so only standard output is parsed
    // below.
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(KANDRELO_BENCH_PROBE), arguments);
    // A probe that could not be started also makes waitForFinished return false, as does one still
    // running after 120 s.
    if (!probe.waitForFinished(120000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        throw std::runtime_error("the " + arguments.join(QLatin1Char(' ')).toStdString() + " probe failed");
    QMap<QByteArray, long long> values;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // Skips the empty piece after the last newline; a repeated name keeps its last value.
        if (parts.size() == 2)
            values.insert(parts[0], parts[1].toLongLong());
    }
    return values;
}

double PeakAboveIdleMiB(const QMap<QByteArray, long long>& values)
{
    // A missing name reads as 0, so output without peak_reset throws too.
    if (values.value("peak_reset") != 1)
        throw std::runtime_error("the peak resident size could not be reset");
    // Both values are in KiB: a peak of 307200 over an idle 102400 gives 200.
    return double(values.value("peak_kib") - values.value("idle_kib")) / 1024;
}

double MiB(const QMap<QByteArray, long long>& values, const char* name)
{
    return double(values.value(name)) / (1024 * 1024);
}

} // namespace bench
