// kandrelo_bench_probe startup [fresh|screen]|open OTHER|keep|memory|cache: one measurement in a fresh process,
// printed as "name value" lines. Run with the atlas folder as working directory.
//
// startup: the program's own start (as app/main.cpp does it) up to the end of
// the frame's first activation, which has painted the first page; prints the
// steady-clock times at entry to main, when the page is painted, and when
// every row of the front window's view has come in and been painted.
// startup screen: the same with the frame given the screen's working area
// before it is shown, as the program does on an X display without a window
// manager: the windows are then arranged and painted at the size they have
// there, not at the frame's restored size that the offscreen maximise replaces later.
// memory: the resident memory of the idle viewer, then the peak while a big
// page loads into the picture window that holds another big page.
// cache: the resident memory of the idle viewer over the reading atlas, then
// the peak while its four big pages load in turn, twice over, so that the
// kept pages fill their budget and push each other out.
// cache_smooth: the same with the smoothed zoom-out and the overview on, each
// page shown at Z 300 and its pyramid made before the next load.
#include "app/adatok.h"
#include "app/core/pagecache.h"
#include "app/core/pagerows.h"
#include "app/core/pyramidbuilder.h"
#include "program/startup.h"
#include "bench/harness.h"
#include "platform/application.h"
#include "platform/core/memory.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/atlasopening.h"
#include "ui/main/main.h"
#include "ui/main/session.h"
#include "ui/picture/history.h"
#include "ui/picture/jpegtulaj.h"
#include "ui/picture/core/BitmapManipulator.h"
#include "ui/picture/core/posterlayout.h"
#include "ui/picture/kep.h"
#include "ui/picture/overview.h"
#include "ui/picture/core/printjob.h"
#include "ui/picture/printing.h"

#include <QCoreApplication>
#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A field of /proc/self/status in KiB, e.g. "VmRSS".
long long StatusKib(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Sets the peak resident size back to the current one; false where the kernel does not allow it.
bool ResetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

// Starts as the program does and returns once the frame's first activation is
// done; null when the atlas does not load.
std::unique_ptr<TProgram> StartShown(OpeningAtlas& atlas, bool fresh, bool screenSized = false)
{
    StartOptions options;
    options.fresh = fresh;
    std::unique_ptr<TProgram> program = StartProgram(atlas, options);
    if (!program)
        return nullptr;
    TMainForm* mainForm = program->MainForm.get();
    if (screenSized)
        if (const QScreen* screen = mainForm->screen())
            mainForm->setGeometry(screen->availableGeometry());
    mainForm->ShowMaximizedFrame();
    while (mainForm->FirstActivation)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return program;
}

int StartUp(int argc, char** argv, long long entered, bool fresh, bool screenSized)
{
    // As main does: the data files are read while the application object is made.
    OpeningAtlas atlas{QString()};
    TApplication application(argc, argv);
    const std::unique_ptr<TProgram> program = StartShown(atlas, fresh, screenSized);
    if (!program)
        return 1;
    TMainForm* mainForm = program->MainForm.get();
    const long long painted = NowNs();
    TPictureForm* picture = mainForm->FrontPictureForm();
    // A view whose rows were not decoded first (a session brought back) is
    // painted again as they come in.
    while (picture && !picture->PartOnShowIn())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    const long long shown = NowNs();
    std::printf("entered %lld\npainted %lld\nshown %lld\npage_width %d\nclient_width %d\nclient_height %d\nzoom %d\n",
                entered, painted, shown, picture ? picture->Image1.Bitmap.width() : 0,
                picture ? picture->ClientWidth() : 0, picture ? picture->ClientHeight() : 0,
                picture ? picture->ZoomPercent : 0);
    return 0;
}

// open OTHER: starts on the working directory's atlas as the program does,
// its first page on show, then opens the atlas OTHER in place, as Atlasz ›
// Megnyitás… does; prints the steady-clock times when the open was asked
// for and when every row of the new front window's view has been painted.
int OpenInPlace(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    OpeningAtlas atlas{QString()};
    TApplication application(argc, argv);
    const std::unique_ptr<TProgram> program = StartShown(atlas, true);
    if (!program)
        return 1;
    TMainForm* mainForm = program->MainForm.get();
    for (TPictureForm* picture = mainForm->FrontPictureForm(); picture && !picture->PartOnShowIn();)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    const long long asked = NowNs();
    if (!atlasopening::OpenAtlas(*mainForm, QString::fromLocal8Bit(argv[2])))
        return 1;
    TPictureForm* picture = mainForm->FrontPictureForm();
    while (picture && !picture->PartOnShowIn())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    const long long shown = NowNs();
    std::printf("asked %lld\nshown %lld\npage_width %d\n", asked, shown, picture ? picture->Image1.Bitmap.width() : 0);
    return 0;
}

// Starts as the program does, zooms the front window in on its page and
// keeps the session, for the start-ups that bring it back.
int Keep(int argc, char** argv)
{
    OpeningAtlas atlas{QString()};
    TApplication application(argc, argv);
    const std::unique_ptr<TProgram> program = StartShown(atlas, true);
    if (!program)
        return 1;
    TPictureForm* picture = program->MainForm->FrontPictureForm();
    if (!picture)
        return 1;
    ApplyView(*picture, {picture->Image1.Page, 1, 50, 2000, 3000});
    session::WriteNow();
    return 0;
}

// The viewer's front picture window at 1920 x 1080, as every memory probe starts.
TPictureForm& ProbeWindow(bench::Viewer& viewer)
{
    TPictureForm& picture = viewer.Picture();
    bench::SetClient(picture, 1920, 1080);
    return picture;
}

int Memory(int argc, char** argv)
{
    TApplication application(argc, argv);
    bench::Viewer viewer(QStringLiteral("."), QSize(2400, 1500));
    TPictureForm& picture = ProbeWindow(viewer);
    const long long idle = StatusKib("VmRSS");
    // Each load measured with the whole page in, not only its part on show.
    LibraryForm->PicLoad(1);
    picture.WholePage();
    bench::ProcessEvents();
    const long long holding = StatusKib("VmRSS");
    const bool reset = ResetPeak();
    LibraryForm->PicLoad(1);
    picture.WholePage();
    bench::ProcessEvents();
    std::printf("idle_kib %lld\nholding_kib %lld\npeak_kib %lld\npeak_reset %d\nbitmap_bytes %lld\n", idle, holding,
                StatusKib("VmHWM"), reset ? 1 : 0, (long long)picture.Image1.Bitmap.sizeInBytes());
    return 0;
}

int CacheFull(int argc, char** argv, bool smooth)
{
    TApplication application(argc, argv);
    bench::Viewer viewer(QStringLiteral("."), QSize(2400, 1500));
    TPictureForm& picture = ProbeWindow(viewer);
    if (smooth) {
        SmoothZoomOutOn = true;
        OverviewOn = true;
        new TOverviewForm(&viewer.Frame());
        picture.ZoomPercent = 300;
    }
    const long long idle = StatusKib("VmRSS");
    const bool reset = ResetPeak();
    for (int round = 0; round < 2; ++round)
        for (const int page : {1, 4, 5, 6}) {
            LibraryForm->PicLoad(page);
            picture.WholePage();
            bench::ProcessEvents();
            while (smooth && !PyramidWorker().Idle())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    std::printf("idle_kib %lld\npeak_kib %lld\npeak_reset %d\nbitmap_bytes %lld\nbudget_bytes %lld\nkept_bytes %lld\n",
                idle, StatusKib("VmHWM"), reset ? 1 : 0, (long long)picture.Image1.Bitmap.sizeInBytes(),
                (long long)RecentPages().Budget(), (long long)RecentPages().Bytes());
    return 0;
}

// The resident memory of the idle viewer over the flat atlas, then the peak
// while the big page it holds prints as a 300 dpi poster on A4 to PDF.
// printer set to write file as PDF, on A4 with margins of 10 mm.
void PdfOnA4(QPrinter& printer, const QString& file)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
}

int PosterPrint(int argc, char** argv)
{
    TApplication application(argc, argv);
    bench::Viewer viewer(QStringLiteral("."), QSize(2400, 1500));
    TPictureForm& picture = ProbeWindow(viewer);
    const long long idle = StatusKib("VmRSS");
    LibraryForm->PicLoad(1);
    picture.WholePage();
    bench::ProcessEvents();
    const bool reset = ResetPeak();
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    PdfOnA4(printer, dir.filePath(QStringLiteral("poster.pdf")));
    const printing::Job job = printing::JobOf(picture, {printing::What::Poster, false});
    if (printing::Render(printer, job, printing::PlanOf(job, printer)) != printing::Outcome::Printed)
        return 1;
    const poster::Layout layout = printing::PlanOf(job, printer).layout;
    long long sheetBytes = 0;
    for (const poster::Sheet& sheet : layout.sheets)
        sheetBytes = std::max(sheetBytes, 4LL * sheet.source.width() * sheet.source.height());
    std::printf("idle_kib %lld\npeak_kib %lld\npeak_reset %d\nbitmap_bytes %lld\nsheet_bytes %lld\nsheets %d\n",
                idle, StatusKib("VmHWM"), reset ? 1 : 0, (long long)picture.Image1.Bitmap.sizeInBytes(), sheetBytes,
                layout.count());
    return 0;
}

// The giant page held in bands through what a user does with it: opened at
// 100 %, panned corner to corner, shown whole (mode 3), back at 100 %,
// exported, and printed as a poster (its first two sheets) to PDF.
int GiantSequence(int argc, char** argv)
{
    TApplication application(argc, argv);
    bench::Viewer viewer(QStringLiteral("."), QSize(2400, 1500));
    TPictureForm& picture = ProbeWindow(viewer);
    const long long idle = StatusKib("VmRSS");
    const bool reset = ResetPeak();
    const auto settle = [&picture] {
        while (!picture.PartOnShowIn())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        picture.FormPaint();
        bench::ProcessEvents();
    };
    LibraryForm->PicLoad(1);
    if (!picture.Image1.Rows || !picture.Image1.Rows->Held())
        return 1;
    const QSize page = picture.Image1.Bitmap.size();
    constexpr int kSteps = 40;
    for (int i = 0; i <= kSteps; ++i) {
        picture.OriginX = (page.width() - picture.ClientWidth()) * i / kSteps;
        picture.OriginY = (page.height() - picture.ClientHeight()) * i / kSteps;
        picture.FormPaint();
        settle();
    }
    picture.ViewMode = ViewWholePicture;
    picture.FormPaint();
    settle();
    picture.ViewMode = ViewFreeZoom;
    picture.ZoomPercent = 100;
    picture.FormPaint();
    settle();
    const QByteArray exported = ExportStream(picture.Image1.Rows->Stream(), false, 80);
    if (exported.isEmpty())
        return 1;
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    PdfOnA4(printer, dir.filePath(QStringLiteral("poster.pdf")));
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(1, 2);
    const printing::Job job = printing::JobOf(picture, {printing::What::Poster, false});
    if (printing::Render(printer, job, printing::PlanOf(job, printer)) != printing::Outcome::Printed)
        return 1;
    std::printf("idle_kib %lld\npeak_kib %lld\npeak_reset %d\nbudget_bytes %lld\nheld %d\n", idle,
                StatusKib("VmHWM"), reset ? 1 : 0, (long long)DefaultPageCacheBudget(PhysicalMemory()),
                picture.Image1.Rows && picture.Image1.Rows->Held() ? 1 : 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const long long entered = NowNs();
    if (argc < 2) {
        std::fprintf(stderr, "usage: kandrelo_bench_probe startup [fresh|screen]|keep|memory|cache\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (std::strcmp(argv[1], "startup") == 0)
        return StartUp(argc, argv, entered, argc > 2 && std::strcmp(argv[2], "fresh") == 0,
                       argc > 2 && std::strcmp(argv[2], "screen") == 0);
    if (std::strcmp(argv[1], "keep") == 0)
        return Keep(argc, argv);
    if (std::strcmp(argv[1], "open") == 0)
        return OpenInPlace(argc, argv);
    if (std::strcmp(argv[1], "memory") == 0)
        return Memory(argc, argv);
    if (std::strcmp(argv[1], "cache") == 0)
        return CacheFull(argc, argv, false);
    if (std::strcmp(argv[1], "cache_smooth") == 0)
        return CacheFull(argc, argv, true);
    if (std::strcmp(argv[1], "poster") == 0)
        return PosterPrint(argc, argv);
    if (std::strcmp(argv[1], "giant") == 0)
        return GiantSequence(argc, argv);
    std::fprintf(stderr, "unknown probe %s\n", argv[1]);
    return 2;
}
