#pragma once

#include "app/core/datafiles.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class PageLevels;
class PageRows;

// The rows [first, last) of a page of width x height pixels that a view shows.
using RowsOfPage = std::function<std::pair<int, int>(int width, int height)>;

// A page opened for a view: what is known of it, its pixels (a whole bitmap,
// or the bitmap its rows still come into) and, held in bands, its levels. A
// page started ahead of its click is such a handle too, handed over as it is.
class PageHandle {
public:
    // How the page came to be open.
    enum class From {
        None,    // not opened: no page, or its archive could not be read
        Kept,    // a page kept from before, or decoded ahead of the click
        Started, // started before it was shown (the first page, a big page ahead or on its click)
        InPart,  // read now and shown as soon as its rows on show are in
        Whole,   // read and decoded whole now
        Unshown, // read for no window: nothing decoded
    };

    PageHandle();
    PageHandle(PageHandle&&) noexcept;
    PageHandle& operator=(PageHandle&&) noexcept;
    ~PageHandle();

    From from = From::None;
    int32_t page = 0;
    atlas::FileIdentity archive;
    // The page's bitmap: whole, or the one rows decodes into.
    QImage bitmap;
    // While the page's rows still come in; null for a page held whole.
    std::unique_ptr<PageRows> rows;
    // A page held in bands: the smaller pictures made from rows's page.
    // Declared after rows, so that they go first.
    std::unique_ptr<PageLevels> levels;

    // What the opening found, for the status bar: the first damage of a
    // page decoded whole, a stream cut short, and a page larger than its
    // share opened whole because it has no restart markers.
    std::string damage;
    bool endedEarly = false;
    bool bigWithoutMarkers = false;

    bool Open() const { return from != From::None; }
};

// The view a page is opened for: the rows a paint of a page of that size
// reads, and the level a page held in bands is painted from (0 for its own
// rows). A view with neither is no window: the page is looked for and read
// (PageHandle::From::Unshown), and nothing is decoded.
struct PageViewRows {
    RowsOfPage rowsShown;
    std::function<int(int width, int height)> levelOf;

    bool Shown() const { return bool(rowsShown) && bool(levelOf); }
    // The rows a page of that size is decoded first for: none for a view painted from its levels.
    std::pair<int, int> FirstRows(int width, int height) const;
};

// Where the pages come from: the recent pages and decode ahead, the page
// started before it is shown, and the archive.
struct PageSources {
    // The page kept or decoded ahead (waited for); null when neither has it.
    std::function<QImage(int32_t page)> kept;
    // The page started before it was shown; not open when there is none.
    std::function<PageHandle(int32_t page)> started;
    // Starts a page larger than its share before its stream is read; false when it is not one for that.
    std::function<bool(int32_t page, const RowsOfPage& firstRows)> startBig;
    // The page's stream and the archive it was read from; false when the archive could not be read.
    std::function<bool(int32_t page, QByteArray& stream, atlas::FileIdentity& archive)> read;
    // Keeps a page decoded whole for a return.
    std::function<void(int32_t page, const QImage& image, const atlas::FileIdentity& archive)> keep;
    // The cores a page decoded whole now may use.
    int cores = 1;
};

// Opens page for view, choosing how: kept, started (ahead, at start-up, or
// now for a big page), in part from its stream, or whole. A handle with rows
// has the rows view shows in already; the rest comes in on the workers.
PageHandle OpenPage(int32_t page, const PageViewRows& view, const PageSources& sources);
