#pragma once

#include <QImage>

#include <functional>

class QPrinter;
class QWidget;
class TPictureForm;
namespace poster {
struct Layout;
}

// Printing a picture window's page (fitted, the part on show, or at its own
// scale across sheets) and copying it to the clipboard.
namespace printing {

// What the print choice prints.
enum class What { WholePage = 0, OnShow = 1, Poster = 2 };

// The choice shown with the preview, remembered across runs.
struct Choice {
    What what = What::WholePage;
    bool grey = false;
};
Choice RememberedChoice();
void RememberChoice(const Choice& choice);

// The paper, orientation and margins of the page setup, remembered across runs.
void ApplyRememberedPageLayout(QPrinter& printer);
void RememberPageLayout(const QPrinter& printer);

// What a print takes from the window when it starts.
struct Job {
    QImage page;   // the whole page
    QImage onShow; // the part on show, as the canvas holds it
    int dpi = 300; // the page's own dots per inch
    Choice choice;
};
Job JobOf(const TPictureForm& form, const Choice& choice);

// How many sheets the job takes on the printer's paper.
int SheetCount(const Job& job, const QPrinter& printer);
// The sheets of the job as a poster on the printer's paper.
poster::Layout PosterLayout(const Job& job, const QPrinter& printer);

enum class Outcome { Printed, Cancelled, Failed };

// Renders the job onto the printer sheet by sheet; after each sheet sheetDone
// is told how many are done of how many, and returning false cancels.
Outcome Render(QPrinter& printer, const Job& job, const std::function<bool(int, int)>& sheetDone = {});

// "&Beállítások": Qt's page setup dialog; the choice is remembered.
void PageSetup(QWidget* parent);

// "&Nyomtatás": the preview with the choice, then Qt's print dialog, then the
// sheets under a cancellable progress dialog. Failures are shown as one error box.
void Print(TPictureForm& form);

// The part on show, pixel for pixel as on screen, and the whole page, to the clipboard.
void CopyOnShow(const TPictureForm& form);
void CopyPage(TPictureForm& form);

// The part of the canvas that shows the page, at the canvas's device pixel ratio.
QImage PartOnShow(const TPictureForm& form);

// Tests answer Qt's print dialog through this instead of a real one: the
// answerer sets the printer's output and returns whether to print.
using PrintDialogAnswerer = std::function<bool(QPrinter&)>;
void SetPrintDialogAnswerer(PrintDialogAnswerer answerer);

} // namespace printing
