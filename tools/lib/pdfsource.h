#pragma once

#include "tools/lib/pagesource.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

// PDF files as page sources and as contents. qpdf reads the structure (pages,
// outline, encryption, the raw stream of a page's image) and poppler renders
// the pages and reads their text layer. An encrypted PDF opens when its user
// password is empty, as PDF readers open it. Every function throws
// KandreloError with the reason (without the file's name).
namespace atlas {

// The pages of a PDF; a PDF that needs a password is refused.
int PdfPageCount(const QString& path);

using PdfOutlineItem = OutlineItem;
using PdfOutline = Outline;

// The outline (bookmarks) of a PDF, at most maxItems items. An item whose
// destination lies past the last page is refused.
PdfOutline ReadPdfOutline(const QString& path, int maxItems);

// Makes the process that starts the PDF pages' renderings now. Call it while
// this process runs nothing else: a fork beside busy threads copies the locks
// they hold (the allocator's among them), and the copy then waits on them for
// ever. Without the call it is made with the first PDF page.
void PreparePdfRendering();

// A page of a PDF. A page whose visible content is one image filling it
// (whatever invisible text, clipping paths and settings lie beside it) is
// taken at the image's own size: a DCT image as the bytes of its JPEG, a JPX
// image decoded by OpenJPEG, any other (CCITT, JBIG2, Flate, an image mask)
// rendered at exactly the resolution that gives its pixels; so is a DCT or JPX
// page with printable annotations, which are composed onto it (note says so).
// Other pages are rendered at dpi. The rendering runs in a child process held
// to limits; every read of the page keeps to them.
struct PdfPage {
    QByteArray jpeg;
    double dpiX = 0; // the image's pixels over the size the page places it at, in inches
    double dpiY = 0;
    std::unique_ptr<RowSource> rendered;
    std::vector<PageWord> words; // the text layer, in reading order, in the pixels of the page as taken
    QString note;               // what the build's summary says of the page, if anything
};
// Without words, the text layer is not read (a page taken as it is then
// needs no child process at all).
PdfPage OpenPdfPage(const QString& path, int page, int dpi, const SourceLimits& limits = {}, bool words = true);

// The PDFs of one build, each read by qpdf once and shared by the page jobs
// (qpdf reads a file's structure in many small reads: once a page would cost
// more than the page). OpenPage does what OpenPdfPage does, on any thread.
class PdfShelf {
public:
    PdfShelf();
    ~PdfShelf();
    PdfShelf(const PdfShelf&) = delete;
    PdfShelf& operator=(const PdfShelf&) = delete;

    PdfPage OpenPage(const QString& path, int page, int dpi, const SourceLimits& limits = {}, bool words = true);

private:
    struct Open;
    std::mutex mutex_;
    std::map<QString, std::unique_ptr<Open>> open_;
};

} // namespace atlas
