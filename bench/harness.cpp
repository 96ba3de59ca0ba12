/*
 * Times work on the calling thread and runs the viewer inside the benchmark's own process. A
 * Stopwatch takes its readings when built and Elapsed subtracts them from fresh ones, so it can be
 * read repeatedly. Viewer starts the program in the atlas folder and pumps events until the frame
 * is activated; Picture and SetClient build on that. The working directory belongs to the whole
 * process, so viewers that overlap must end in reverse order.
 */
#include "bench/harness.h"

#include "app/adatok.h"
#include "program/startup.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <sys/resource.h>

namespace bench {

namespace {

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long Microseconds(const timeval& t)
{
    return (long long)t.tv_sec * 1000000 + t.tv_usec;
}

} // namespace

Stopwatch::Stopwatch()
{
    rusage usage{};
    // Counts the calling thread alone: work on other threads shows in the wall time but not here,
    // and Elapsed must run on the same thread.
    getrusage(RUSAGE_THREAD, &usage);
    userUs_ = Microseconds(usage.ru_utime);
    systemUs_ = Microseconds(usage.ru_stime);
    wallNs_ = NowNs();
}

Sample Stopwatch::Elapsed() const
{
    // Read first here and last in the constructor, which keeps both getrusage calls out of the
    // wall time.
    const long long wall = NowNs();
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {double(wall - wallNs_) / 1e6, double(Microseconds(usage.ru_utime) - userUs_) / 1e3,
            double(Microseconds(usage.ru_stime) - systemUs_) / 1e3};
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count averages the two middle values: 1, 2, 4, 9 gives 3.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Sample Median(const std::vector<Sample>& samples)
{
    std::vector<double> wall, user, system;
    for (const Sample& s : samples) {
        wall.push_back(s.wallMs);
        user.push_back(s.userMs);
        system.push_back(s.systemMs);
    }
    return {Median(wall), Median(user), Median(system)};
}

void ProcessEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
}

Viewer::Viewer(const QString& atlasDir, QSize frameSize) : previousDir_(QDir::currentPath())
{
    QDir::setCurrent(atlasDir);
    program_ = StartProgram();
    if (!program_)
        throw std::runtime_error("the benchmark atlas does not load");
    TMainForm* frame = program_->MainForm.get();
    frame->resize(frameSize);
    frame->show();
    QElapsedTimer waited;
    waited.start();
    // Each round handles events for about 50 ms at most, so a steady stream of them cannot hold
    // off the 60 s limit.
    while (frame->FirstActivation && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (frame->FirstActivation)
        throw std::runtime_error("the frame was never activated");
    ProcessEvents();
}

Viewer::~Viewer()
{
    // The program is torn down while the atlas folder is still current; only then does the
    // directory go back.
    program_.reset();
    QDir::setCurrent(previousDir_);
}

TMainForm& Viewer::Frame() const
{
    return *program_->MainForm;
}

TPictureForm& Viewer::Picture() const
{
    TPictureForm* picture = Frame().FrontPictureForm();
    if (!picture)
        throw std::runtime_error("the viewer has no picture window");
    return *picture;
}

void SetClient(TPictureForm& picture, int width, int height)
{
    picture.SetClientWidth(width);
    picture.SetClientHeight(height);
    ProcessEvents();
    if (picture.ClientWidth() != width || picture.ClientHeight() != height)
        throw std::runtime_error("the picture window did not take the client size");
}

} // namespace bench
