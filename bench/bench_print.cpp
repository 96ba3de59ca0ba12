// Printing the big page to PDF: fitted to A4 against exporting it as a JPEG,
// and as a poster at 300 dpi, where the first sheet must come out early.
#include "bench/benchatlas.h"
#include "bench/benchmarks.h"
#include "bench/figures.h"
#include "bench/harness.h"
#include "app/core/pagerows.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "ui/contents/konyvtar.h"
#include "ui/picture/kep.h"
#include "ui/picture/core/printjob.h"
#include "ui/picture/printing.h"

#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// A PDF printer on A4 with 10 mm margins, as a user's page setup gives it.
void ToPdf(QPrinter& printer, const QString& path)
{
    // These settings have to be made before painting starts, as QPrinter does not accept such
    // changes while it is active.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // A4 is 210 x 297 mm, so these margins leave 190 x 277 mm for the picture.
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
}

// Decodes the page while building the job, so callers that do this before their loop keep the
// decoding out of the print times. Fields not set here keep the defaults of Job.
printing::Job BigPageJob(printing::What what)
{
    printing::Job job;
    job.page = jpeg::Decode(BigPageJpeg());
    job.dpi = 300;
    job.choice.what = what;
    return job;
}

void PrintFitted(benchmark::State& state)
{
    const printing::Job job = BigPageJob(printing::What::WholePage);
    QTemporaryDir dir;
    std::vector<double> prints, exports;
    for (auto _ : state) {
        {
            Stopwatch watch;
            QPrinter printer(QPrinter::HighResolution);
            ToPdf(printer, dir.filePath(QStringLiteral("fitted.pdf")));
            if (printing::Render(printer, job, printing::PlanOf(job, printer)) != printing::Outcome::Printed)
                throw std::runtime_error("the fitted page does not print");
            prints.push_back(watch.Elapsed().wallMs);
        }
        {
            // The export's own work: a private 24-bit copy, encoded and written whole.
            Stopwatch watch;
            const QByteArray bytes = jpeg::Encode(job.page.convertToFormat(QImage::Format_RGB888), 90);
            SaveExport(dir.filePath(QStringLiteral("export.jpg")), bytes);
            exports.push_back(watch.Elapsed().wallMs);
        }
        state.SetIterationTime(prints.back() / 1000);
    }
    const double print = Median(prints);
    const double jpeg = Median(exports);
    Figure("print_fitted_a4_pdf", print, "ms");
    Figure("export_jpeg_q90", jpeg, "ms");
    Figure("print_fitted_vs_export", print / jpeg, "");
    Target("print_fitted_vs_export", print / jpeg, 1.5, "");
}

void PrintPoster(benchmark::State& state)
{
    const printing::Job job = BigPageJob(printing::What::Poster);
    QTemporaryDir dir;
    std::vector<double> firsts, wholes;
    int sheets = 0;
    for (auto _ : state) {
        Stopwatch watch;
        double first = 0;
        QPrinter printer(QPrinter::HighResolution);
        ToPdf(printer, dir.filePath(QStringLiteral("poster.pdf")));
        const auto outcome = printing::Render(printer, job, printing::PlanOf(job, printer), [&](int done, int total) {
            if (done == 1)
                first = watch.Elapsed().wallMs;
            sheets = total;
            return true;
        });
        if (outcome != printing::Outcome::Printed)
            throw std::runtime_error("the poster does not print");
        wholes.push_back(watch.Elapsed().wallMs);
        firsts.push_back(first);
        state.SetIterationTime(wholes.back() / 1000);
    }
    const double first = Median(firsts);
    const double whole = Median(wholes);
    Figure("poster_sheets", sheets, "");
    Figure("poster_first_sheet", first, "ms");
    Figure("poster_whole", whole, "ms");
    Figure("poster_first_vs_whole", first / whole, "");
    Target("poster_first_vs_whole", first / whole, 0.5, "");
}

// A change of the scale in the choice row plans the print again: for the
// giant page of 1 : 50 000 at 300 dpi on A4, at scales from the absurd to
// the plain, the slowest plan of each run.
void PrintPlanScales(benchmark::State& state)
{
    const std::vector<int64_t> scales = {1, 100, 1000, 5000, 10000, 25000, 50000, 100000, 1000000, 100000000};
    std::vector<double> slowest;
    int64_t most = 0;
    for (auto _ : state) {
        double worst = 0;
        for (const int64_t scale : scales) {
            printjob::Request request;
            request.sheets = true;
            request.pageWidth = kGiantWidth;
            request.pageHeight = kGiantHeight;
            request.dpi = 300;
            request.mapScale = 50000;
            request.scale = scale;
            request.printableWidthMm = 190;
            request.printableHeightMm = 277;
            Stopwatch watch;
            const printjob::Job job = printjob::Make(request);
            worst = std::max(worst, watch.Elapsed().wallMs);
            most = std::max<int64_t>(most, int64_t(job.layout.sheets.size()));
        }
        slowest.push_back(worst);
        state.SetIterationTime(worst / 1000);
    }
    const double worst = *std::max_element(slowest.begin(), slowest.end());
    Figure("print_plan_most_sheets_laid_out", double(most), "");
    Figure("print_plan_slowest_scale", worst, "ms");
    Target("print_plan_slowest_scale", worst, 5, "ms");
}

// The poster of the giant page, held in bands, on A4 at 300 dpi: its
// sheets' pixels, each row of sheets decoded once and cut (what the print
// does, the printer's own output left out), against one decode of the whole
// page's rows on one thread.
void PrintGiantPoster(benchmark::State& state)
{
    CloseSharedViewer(); // its frame would take the loads
    Viewer viewer(AtlasDir(Catalogue::Giant), QSize(2400, 1500));
    TPictureForm& picture = viewer.Picture();
    LibraryForm->PicLoad(1);
    if (!picture.Image1.Rows || !picture.Image1.Rows->Held())
        throw std::runtime_error("the giant page is not held in bands");
    const printing::Job job = printing::JobOf(picture, {printing::What::Poster, false});
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    ToPdf(printer, dir.filePath(QStringLiteral("giant.pdf")));
    const printjob::Job plan = printing::PlanOf(job, printer);
    if (plan.Refused() || !job.layout)
        throw std::runtime_error("the giant poster is not planned");
    const auto* data = reinterpret_cast<const uchar*>(job.stream.constData());
    std::vector<double> wholes, posters;
    for (auto _ : state) {
        {
            Stopwatch watch;
            jpeg::RowReader reader(job.stream);
            while (reader.Next() > 0) {
            }
            wholes.push_back(watch.Elapsed().wallMs);
        }
        Stopwatch watch;
        for (size_t i = 0; i < plan.layout.sheets.size();) {
            std::vector<QRect> row;
            const int at = plan.layout.sheets[i].row;
            for (; i < plan.layout.sheets.size() && plan.layout.sheets[i].row == at; ++i)
                row.push_back(plan.layout.sheets[i].source);
            benchmark::DoNotOptimize(jpeg::DecodeRects(data, *job.layout, row));
        }
        posters.push_back(watch.Elapsed().wallMs);
        state.SetIterationTime(posters.back() / 1000);
    }
    const double whole = Median(wholes);
    const double poster = Median(posters);
    Figure("giant_poster_sheets", double(plan.count), "");
    Figure("giant_decode_whole", whole, "ms");
    Figure("giant_poster_decode_and_cut", poster, "ms");
    Figure("giant_poster_vs_whole_decode", poster / whole, "");
    Target("giant_poster_vs_whole_decode", poster / whole, 1.3, "");
}

} // namespace

void RegisterPrintBenchmarks()
{
    Register("print_giant_poster", PrintGiantPoster, 1);
    Register("print_plan_scales", PrintPlanScales, 5);
    Register("print_fitted", PrintFitted, 3);
    Register("print_poster", PrintPoster, 3);
}

} // namespace bench
