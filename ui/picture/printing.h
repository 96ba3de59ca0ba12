#pragma once

#include <QByteArray>
#include <QImage>
#include <QPageLayout>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QPrinter;
class QWidget;
class TPictureForm;
namespace jpeg {
struct BandLayout;
}
namespace printjob {
struct Job;
}

// Printing a picture window's page: fitted, the part on show, or at its own
// or a chosen scale across sheets.
namespace printing {

// What the print choice prints. AtScale is the poster enlarged or reduced to
// the scale chosen, for a page with a scale.
enum class What { WholePage = 0, ShownPart = 1, Poster = 2, AtScale = 3 };

// The choice shown with the preview, remembered across runs.
struct Choice {
    What what = What::WholePage;
    bool grey = false;
    int64_t scale = 0; // N of the scale 1 : N chosen for AtScale; 0: the page's own
};
Choice RememberedChoice();
void RememberChoice(const Choice& choice);

// The paper, orientation and margins of the page setup, remembered across
// runs. After a dialog that showed the printer with the orientation shown,
// an orientation the user changed there is theirs: it becomes the default
// and the choice for the atlas now loaded.
void ApplyRememberedPageLayout(QPrinter& printer);
void RememberPageLayout(const QPrinter& printer, QPageLayout::Orientation shown);
// The orientation the user chose for the atlas now loaded, if they chose one.
std::optional<QPageLayout::Orientation> ChosenOrientation();

// The paper a print proposes: the user's own choice for the atlas when there
// is one; else for the whole page fitted to the paper the page's own shape
// (landscape when wider than tall); else, and for a square page, fallback.
QPageLayout::Orientation ProposedOrientation(What what, QSize page,
                                             std::optional<QPageLayout::Orientation> chosen,
                                             QPageLayout::Orientation fallback);

// What a print takes from the window when it starts.
struct Job {
    QImage page;   // the whole page, or for a page held in bands that page made smaller
    QSize pageSize; // a page held in bands: its own size (empty: page's)
    QByteArray stream; // a page held in bands: its stream, which the sheets are decoded from
    std::shared_ptr<const jpeg::BandLayout> layout; // and where its bands lie, found once
    QImage shownPart; // the part on show, as the canvas holds it
    int dpi = 300; // the dots per inch the poster prints at: the page's own unless changed
    bool dpiFromHeader = false; // the page's header names its dots per inch
    Choice choice;
    int64_t mapScale = 0; // N of the page's scale 1 : N; 0 when it has none
};
Job JobOf(const TPictureForm& form, const Choice& choice);

// Whether the job prints across sheets (the poster, at its own or a chosen scale).
bool PrintsSheets(const Job& job);
// The print the job makes on the printer's paper, or why it makes none: made
// once for each change of the choice or the paper, and read by the choice
// row, the preview, the question before a big print and the print itself.
printjob::Job PlanOf(const Job& job, const QPrinter& printer);
// N of the scale 1 : N the print shows the map at; 0 for a page without a
// scale or a print of the part on show.
int64_t PrintedScale(const Job& job, const printjob::Job& plan, const QPrinter& printer);

enum class Outcome { Printed, Cancelled, Failed };

// Renders the job as planned onto the printer sheet by sheet; after each sheet
// sheetDone is told how many are done of how many, and returning false cancels.
// A refused plan renders nothing. damaged is set when the page's data was
// broken where a sheet was decoded.
Outcome Render(QPrinter& printer, const Job& job, const printjob::Job& plan,
               const std::function<bool(int, int)>& sheetDone = {}, bool* damaged = nullptr);

// "&Beállítások": Qt's page setup dialog; the choice is remembered.
void PageSetup(QWidget* parent);

// "&Nyomtatás": the preview with the choice and the poster's dots per inch,
// on the paper ProposedOrientation proposes, then Qt's print dialog, a
// question before a print of more than printjob::kAskAboveSheets sheets, then
// the sheets under a cancellable progress dialog. Failures and refusals are
// shown as one error box; a print made is told in the status bar.
void Print(TPictureForm& form);

// The part of the canvas that shows the page, at the canvas's device pixel ratio.
QImage ShownPart(const TPictureForm& form);
// A page's stream decoded smaller in the DCT domain, by the smallest of 2, 4
// and 8 that fits it into side x side (or by 8).
QImage SmallerPage(const QByteArray& stream, QSize page, int side);

// Tests answer Qt's print dialog through this instead of a real one: the
// answerer sets the printer's output and returns whether to print.
using PrintDialogAnswerer = std::function<bool(QPrinter&)>;
void SetPrintDialogAnswerer(PrintDialogAnswerer answerer);

} // namespace printing
