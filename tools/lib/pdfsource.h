#pragma once

#include "tools/lib/pagesource.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

// PDF files as page sources and as contents. qpdf reads the structure (pages,
// outline, encryption, the raw DCT stream of a page's image) and poppler
// renders the pages that are not one JPEG. Every function throws
// KandreloError with the reason (without the file's name).
namespace atlas {

// The pages of a PDF; an encrypted PDF is refused.
int PdfPageCount(const QString& path);

struct PdfOutlineItem {
    int depth = 0;
    QString title;
    int page = 0; // from 1; 0 for an item without a destination (a heading)
};

struct PdfOutline {
    int pages = 0;
    std::vector<PdfOutlineItem> items; // in reading order; empty without an outline
    QStringList notes;                 // what was left out of a damaged outline
};

// The outline (bookmarks) of a PDF, at most maxItems items. An item whose
// destination lies past the last page is refused.
PdfOutline ReadPdfOutline(const QString& path, int maxItems);

// A page of a PDF: the bytes of its JPEG when the page is one DCT image that
// fills it, otherwise the page rendered at dpi as a source of rows.
struct PdfPage {
    QByteArray jpeg;
    double dpiX = 0; // the JPEG's pixels over the page's size in inches
    double dpiY = 0;
    std::unique_ptr<RowSource> rendered;
};
PdfPage OpenPdfPage(const QString& path, int page, int dpi);

// The PDFs of one build, each read by qpdf once and shared by the page jobs
// (qpdf reads a file's structure in many small reads: once a page would cost
// more than the page). OpenPage does what OpenPdfPage does, on any thread.
class PdfShelf {
public:
    PdfShelf();
    ~PdfShelf();
    PdfShelf(const PdfShelf&) = delete;
    PdfShelf& operator=(const PdfShelf&) = delete;

    PdfPage OpenPage(const QString& path, int page, int dpi);

private:
    struct Open;
    std::mutex mutex_;
    std::map<QString, std::unique_ptr<Open>> open_;
};

} // namespace atlas
