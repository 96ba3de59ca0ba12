#pragma once

#include <QSize>
#include <QString>

#include <memory>
#include <vector>

class TMainForm;
struct TProgram;
class TPictureForm;

namespace bench {

// Wall-clock time and the thread's user and system CPU time of one piece of work.
struct Sample {
    double wallMs = 0;
    double userMs = 0;
    double systemMs = 0;
};

class Stopwatch {
public:
    Stopwatch();
    Sample Elapsed() const;

private:
    long long wallNs_;
    long long userUs_;
    long long systemUs_;
};

double Median(std::vector<double> values);
// The median of each part on its own.
Sample Median(const std::vector<Sample>& samples);

// Lets the event loop deliver what is pending (deferred paints, timers).
void ProcessEvents();

// A running viewer over an atlas folder: the working directory moved there,
// the shared state loaded, the main frame shown and its first activation done.
class Viewer {
public:
    Viewer(const QString& atlasDir, QSize frameSize);
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    TMainForm& Frame() const;
    // The picture window pages load into.
    TPictureForm& Picture() const;

private:
    QString previousDir_;
    std::unique_ptr<TProgram> program_;
};

// Gives the picture window a client area of width x height.
void SetClient(TPictureForm& picture, int width, int height);

} // namespace bench
