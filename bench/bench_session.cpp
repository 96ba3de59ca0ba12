// The reader's memory: going back to the page before, the session written
// after a change, and start-up with a restored session.
#include "app/adatok.h"
#include "bench/baredecoder.h"
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "bench/probes.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/main/session.h"
#include "ui/picture/history.h"
#include "ui/picture/kep.h"

#include <QFile>
#include <QMap>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {
namespace {

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BackToPreviousPage(benchmark::State& state)
{
    Viewer& viewer = SharedViewer(Catalogue::Reading);
    TPictureForm& picture = viewer.Picture();
    SetClient(picture, 1920, 1080);
    const QByteArray plain = BigPageJpeg();
    BareDecoder bare;
    bare.Decode(plain);
    std::vector<double> backs, bares;
    for (auto _ : state) {
        LibraryForm->PicLoad(1); // the big page, looked at until it is all in
        picture.WholePage();
        LibraryForm->PicLoad(3); // a small page: Back leads to the big one
        ProcessEvents();
        {
            Stopwatch watch;
            GoBack(picture);
            backs.push_back(watch.Elapsed().wallMs);
        }
        if (picture.Image1.Bitmap.width() != kBigWidth)
            throw std::runtime_error("Back did not bring the big page");
        ProcessEvents();
        StopDecodeAhead(); // nothing runs beside the bare decoder
        Stopwatch watch;
        bare.Decode(plain);
        bares.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(backs.back() / 1000);
    }
    const double back = Median(backs);
    const double limit = Median(bares);
    VersusBare("back_to_previous_page", back, limit, 0.1);
}

void StateWrite(benchmark::State& state)
{
    constexpr int kWindows = 20;
    // The session goes to a folder of the benchmark's own, not the user's.
    QTemporaryDir stateDir;
    const QByteArray userState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(stateDir.path()));
    Viewer& viewer = SharedViewer(Catalogue::Reading);
    TMainForm& frame = viewer.Frame();
    std::vector<TPictureForm*> added;
    while (int(frame.ChildrenOf<TPictureForm>().size()) < kWindows) {
        added.push_back(new TPictureForm(&frame));
        LibraryForm->PicLoad(3);
    }
    // Each window with a full history.
    for (TPictureForm* window : frame.ChildrenOf<TPictureForm>())
        for (int i = 0; i < ViewHistory::kCap; ++i)
            HistoryOf(*window).Leave({i % 2 + 2, 1, 100 + i, i, i});
    ProcessEvents();
    TPictureForm& front = *frame.FrontPictureForm();
    std::vector<double> writes;
    for (auto _ : state) {
        front.OriginX = front.OriginX == 0 ? 1 : 0; // a change, as a drag makes one
        Stopwatch watch;
        session::WriteChangeOnWorker();
        writes.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(writes.back() / 1000);
        ProcessEvents();
    }
    for (TPictureForm* window : added)
        window->SubWindow()->close();
    ProcessEvents();
    session::WriteNow(); // waits for a write under way before the folder goes
    if (userState.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", userState);
    const double write = Median(writes);
    Figure("state_write_ui_thread_20_windows", write, "ms");
    Target("state_write_ui_thread_20_windows", write, 2, "ms");
}

// Start-up with a session whose front window shows the big page, zoomed in,
// against start-up with --fresh on the same atlas and state folder: the time
// until every row of the part on show has been painted.
void RestoredStartUp(benchmark::State& state)
{
    const QString atlasDir = AtlasDir(Catalogue::Nested);
    QTemporaryDir dir;
    RunProbe({QStringLiteral("keep")}, atlasDir, dir);
    std::vector<double> restored, fresh;
    for (auto _ : state) {
        for (const bool isFresh : {false, true}) {
            const long long launched = NowNs();
            const QMap<QByteArray, long long> values =
                RunProbe(isFresh ? QStringList{QStringLiteral("startup"), QStringLiteral("fresh")}
                                 : QStringList{QStringLiteral("startup")},
                         atlasDir, dir);
            if (values.value("page_width") != kBigWidth || values.value("zoom") != (isFresh ? 100 : 50))
                throw std::runtime_error("the start-up did not show the big page as expected");
            (isFresh ? fresh : restored).push_back(double(values.value("shown") - launched) / 1e6);
        }
        state.SetIterationTime(restored.back() / 1000);
    }
    Figure("startup_restored_session", Median(restored), "ms");
    Figure("startup_fresh", Median(fresh), "ms");
    Figure("startup_restored_vs_fresh", Median(restored) / Median(fresh), "");
    Target("startup_restored_vs_fresh", Median(restored) / Median(fresh), 1.05, "");
}

} // namespace

void RegisterSessionBenchmarks()
{
    Register("back_to_previous_page", BackToPreviousPage, 9);
    Register("state_write", StateWrite, 30);
    Register("startup_restored", RestoredStartUp, 9);
}

} // namespace bench
