#pragma once

#include "tools/lib/pagesource.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// DjVu documents (one page, bundled or indirect) as page sources and as
// contents, read with DjVuLibre. Every reader opens the document in a DjVuLibre
// context of its own, and DjVuLibre is worked on one thread at a time; readers
// may be used on any thread. Every function throws KandreloError with the
// reason (without the file's name).
namespace atlas {

// The pages of a DjVu document, checked to be at most kMaxPages.
int DjvuPageCount(const QString& path);

// The files of an indirect document's pages, which its index names (paths
// as the index's own path gives its folder); none for any other DjVu.
QStringList DjvuIndirectFiles(const QString& path);

using DjvuOutlineItem = OutlineItem;
using DjvuOutline = Outline;

// The outline (bookmarks) of a DjVu document, at most maxItems items. An item
// naming a page past the last, or a page the document does not hold, is refused.
DjvuOutline ReadDjvuOutline(const QString& path, int maxItems);

// Page `page` (from 1) at its own size and density, rendered a band of rows
// at a time within limits, with the words of its hidden text layer.
struct DjvuPage {
    std::unique_ptr<RowSource> rows;
    std::vector<PageWord> words; // in the order the text layer gives them
};
DjvuPage OpenDjvuPage(const QString& path, int page, const SourceLimits& limits = {});

// A layer of a DjVu page as its chunks declare it: its first chunk's name
// ("BG44", "FG44", "Sjbz", "BGjp", …), its size, and for a wavelet layer
// whether it is in colour.
struct DjvuLayer {
    QByteArray chunk;
    int width = 0;
    int height = 0;
    bool colour = false;
};

// The layers of each page in a DjVu file, read from its chunks without
// DjVuLibre: one list a page, a bundled document's pages in the file's order.
std::vector<std::vector<DjvuLayer>> DjvuLayersOf(const QString& path);

// What DjVuLibre holds at the most of decoded pages of these layers: a
// wavelet layer's coefficients (2 bytes a sample, 3 samples in colour), a
// byte a pixel for a bitonal layer, 3 for a JPEG layer.
qint64 DjvuDecodedBytes(const std::vector<DjvuLayer>& layers);

// A box of DjVu's text layer (x0, y0 the lower left corner, x1, y1 the upper
// right, y counted up from the bottom of a page of width × height as stored)
// in pixels of the page as shown: y down from the top, and the page turned
// counter-clockwise by `turns` quarter turns.
QRect DjvuBoxOnPage(int x0, int y0, int x1, int y1, int width, int height, int turns);

} // namespace atlas
