#pragma once

#include <QByteArray>
#include <QMap>
#include <QSize>
#include <QStringList>

class QTemporaryDir;

// Start-up and memory are measured in fresh probe processes.
namespace bench {

// How the probe's offscreen screen looks: its size, and whether windows get a
// frame around them (a window manager's) or not (a bare X display).
struct ProbeScreen {
    QSize size{1920, 1200};
    bool frames = true;
};

// Runs the probe with arguments in the atlas folder, on an offscreen screen
// and with a state folder of its own, both kept in dir; its "name value"
// lines. Throws when the probe fails.
QMap<QByteArray, long long> RunProbe(const QStringList& arguments, const QString& atlasDir, const QTemporaryDir& dir,
                                     const ProbeScreen& screen = {});

// The peak resident size above the idle viewer's, in MiB, of a memory probe.
// Throws when the probe could not reset the peak, which would make it a
// figure of the whole run.
double PeakAboveIdleMiB(const QMap<QByteArray, long long>& values);

// A value of the probe given in bytes, in MiB.
double MiB(const QMap<QByteArray, long long>& values, const char* name);

} // namespace bench
