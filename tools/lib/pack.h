#pragma once

#include "app/core/pagetext.h"
#include "tools/lib/pagejobs.h"
#include "tools/lib/pagewords.h"
#include "tools/lib/sourcelimits.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The three commands of kandrelo-pack as library functions, so that the demo
// maker and the tests use exactly what the tool does. Each throws
// KandreloError with one line of text when it cannot do its work at all.
namespace atlas {

struct BuildResult {
    int entries = 0;
    int headings = 0;
    int pages = 0;
    int rewritten = 0;  // pages written again for the viewer's band decode
    QStringList notes;  // baseline pages kept as they were, one line each, in page order
    int labels = 0;     // written to Kandrelo.TXT, with BuildOptions::text
    QStringList textFailures; // the pages whose text could not be read; no Kandrelo.TXT then
};

// How the text of the pages is read (ReadAtlasText).
struct TextOptions {
    QString languages = QStringLiteral("hun+eng"); // Tesseract's languages, joined by '+'
    bool ocr = false; // read by OCR also the pages whose source gave their words
    int minConfidence = kMinWordConfidence;
};

// How build stores the pages: rewritten losslessly with a restart marker at
// every row of MCUs and optimised Huffman tables, or byte for byte.
enum class PageWriting { ForBands, AsIs };

struct BuildOptions {
    PageWriting writing = PageWriting::ForBands;
    int quality = 90;                // for the pages that are not JPEG
    int dpi = 300;                   // for the PDF pages that are rendered
    bool replaceUnsupported = false; // titles made from names: '?' for what Windows-1250 lacks
    QString tocOut;                  // where to write the TOC.txt used; empty for nowhere
    SourceLimits limits;             // what one page's source may take
    bool text = false;               // read the pages' text into Kandrelo.TXT too (ReadAtlasText)
    TextOptions textOptions;
};

// Builds from a TOC.txt as below, from a folder tree or from a PDF's outline
// (tocsources.h). Pages may be JPEG, PNG, TIFF ("scan.tif#3"), PNM or a
// PDF's page ("atlas.pdf#12"); what is not JPEG is encoded as the band decode
// wants it (pageencode.h), and a PDF page that is one JPEG is taken as it is.
// The TOC.txt made from a folder or a PDF is written to options.tocOut (whole,
// before the pages are read, so that a title the build refuses can be mended
// there); its paths are then relative to that file's folder. Given a TOC.txt,
// options.tocOut is refused.
BuildResult BuildAtlas(const QString& source, const QString& outDir, const PageJobs& jobs,
                       const BuildOptions& options);

// Reads tocPath (see toc.h), reads and decodes every page JPEG it names, makes
// the quick-view pictures and writes outDir/Kandrelo.LBR and
// outDir/Kandrelo.DAT. On any error nothing is written; the error names the
// TOC file and line. The pages are worked on as jobs says; the files written
// and the error reported are the same for any number of threads.
BuildResult BuildAtlas(const QString& tocPath, const QString& outDir, const PageJobs& jobs = {},
                       PageWriting writing = PageWriting::ForBands);

struct CheckResult {
    QStringList problems; // one line each; empty when the atlas is sound
    QString summary;      // what the atlas holds, one line
    QList<int> inBands;   // the pages (from 1) whose markers let the viewer decode them in bands
    // The pages larger than the viewer holds in bands (PageRows::HeldFrom())
    // that have no markers: the viewer decodes them whole before it shows them.
    QList<int> openedWhole;
};

// Reads the atlas in dir with the viewer's readers and lists every problem:
// files that cannot be read, limits, truncation, pieces outside the archive,
// pictures that do not decode, quick-view pictures over the limit, pages
// outside the index and entries that never reach the top level.
// The pages are decoded as jobs says; the lines are the same for any number of threads.
CheckResult CheckAtlas(const QString& dir, const PageJobs& jobs = {});

struct ExtractResult {
    int pages = 0;
    int quicks = 0;
    int entries = 0;
    int labels = -1;      // written to OUTDIR/Kandrelo.TXT; -1 for an atlas without one
    QStringList warnings; // what could not be written out, one line each
};

// Writes outDir/page-NNNN.jpg (the page images as they were packed),
// outDir/quick-NNNN.jpg and outDir/TOC.txt, from which BuildAtlas makes the
// same contents tree again. What a TOC cannot hold (entries that never reach
// the top level, titles that cannot stand on a line) is left out with a warning.
// The pages are read and written as jobs says; the files and warnings are the
// same for any number of threads.
ExtractResult ExtractAtlas(const QString& dir, const QString& outDir, const PageJobs& jobs = {});

struct OptimizeResult {
    int pages = 0;
    int rewritten = 0; // pages written again for the viewer's band decode
    QStringList notes; // pages kept as they were, one line each, in page order
};

// Rewrites the pages of the atlas in dir as BuildAtlas does (PageWriting::ForBands);
// the catalogue, the quick-view pictures and the page order stay. The new
// archive is written beside the old one and put in its place only when it is
// complete, with one rename; the catalogue file is not touched. On any
// failure the old atlas is there byte for byte and the error is thrown.
OptimizeResult OptimizeAtlas(const QString& dir, const PageJobs& jobs = {});

struct TextResult {
    int pages = 0;
    int labels = 0;          // written to Kandrelo.TXT
    int readByOcr = 0;       // pages read by Tesseract
    int fromTheirWords = 0;  // pages whose labels came from the words their source gave
    QStringList failures;    // one line a page that could not be read; nothing is written then
};

// Reads the text of every page of the atlas in dir and writes dir/Kandrelo.TXT
// whole (the catalogue and archive stay as they are). A page with words of
// its own in pageWords (from a PDF's or DjVu's text layer, indexed from page
// 1 at 0) takes them as they stand, unless options.ocr; the others are read
// by Tesseract (pageocr.h), one engine per thread. A page that fails is named
// in failures and the others go on; with any failure nothing is written.
// Throws KandreloError when the atlas cannot be read or a language file is
// missing, before any page is read.
TextResult ReadAtlasText(const QString& dir, const PageJobs& jobs = {}, const TextOptions& options = {},
                         const std::vector<std::vector<PageWord>>& pageWords = {});

// The pages' sizes in pixels, from their JPEG headers; a page whose header
// cannot be read is 0 x 0 (no label fits it). Throws KandreloError when the
// archive cannot be read.
std::vector<QSize> AtlasPageSizes(const QString& dir);

// The atlas's Kandrelo.TXT read as the viewer reads it, or nothing when the
// atlas has none. A file that cannot be read is one bad line.
std::optional<pagetext::SideFile> ReadAtlasLabels(const QString& dir);

// The labels as kandrelo-pack words prints them: a heading line, then one
// tab-separated line a label (page, x, y, width, height, angle, confidence, text).
QByteArray WordsTable(const std::vector<pagetext::Label>& labels);

// The names ExtractAtlas gives page p's files.
QString PageFileName(int page);
QString QuickFileName(int page);

} // namespace atlas
