#include "app/core/pagehandle.h"

#include "app/core/pagelevels.h"
#include "app/core/pagerows.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"

#include <exception>

PageHandle::PageHandle() = default;
PageHandle::PageHandle(PageHandle&&) noexcept = default;
PageHandle& PageHandle::operator=(PageHandle&& other) noexcept
{
    // The levels, made from the rows, go before them; the rows before the bitmap their workers write.
    levels = std::move(other.levels);
    rows = std::move(other.rows);
    from = other.from;
    page = other.page;
    archive = std::move(other.archive);
    bitmap = std::move(other.bitmap);
    damage = std::move(other.damage);
    endedEarly = other.endedEarly;
    bigWithoutMarkers = other.bigWithoutMarkers;
    return *this;
}
PageHandle::~PageHandle()
{
    levels.reset();
    rows.reset();
}

std::pair<int, int> PageViewRows::FirstRows(int width, int height) const
{
    if (levelOf(width, height) > 0)
        return {0, 0};
    return rowsShown(width, height);
}

namespace {

jpeg::Header HeaderOf(const QByteArray& stream)
{
    try {
        return jpeg::ReadHeader(stream);
    } catch (const std::exception&) {
        return {}; // the decode reports it
    }
}

bool BigWithoutMarkers(const QByteArray& stream)
{
    const jpeg::Header header = HeaderOf(stream);
    return PageRows::BitmapBytes(header) > PageRows::HeldFrom()
           && !jpeg::FindBands(reinterpret_cast<const uchar*>(stream.constData()), stream.size()).has_value();
}

// Takes rows into handle once the rows view shows are in; false when they failed first.
bool TakeRows(PageHandle& handle, std::unique_ptr<PageRows> rows, const PageViewRows& view)
{
    const QImage& page = rows->Bitmap();
    // Shown from its levels, a page held in bands is shown at once, and its levels fill in.
    const std::pair<int, int> shown = rows->Held() && view.levelOf(page.width(), page.height()) > 0
                                          ? std::pair<int, int>{}
                                          : view.rowsShown(page.width(), page.height());
    if (!rows->WaitForRows(shown.first, shown.second)) {
        handle.levels.reset(); // made from rows, they go first
        return false;
    }
    handle.page = rows->page;
    handle.archive = rows->archive;
    handle.bitmap = rows->Bitmap();
    if (rows->Held() && !handle.levels)
        handle.levels = std::make_unique<PageLevels>(*rows);
    if (!rows->Held())
        handle.levels.reset();
    handle.rows = std::move(rows);
    return true;
}

// The page started before it was shown, handed over with the levels made for it.
bool TakeStarted(PageHandle& handle, PageHandle started, const PageViewRows& view)
{
    if (!started.rows)
        return false;
    handle.levels = std::move(started.levels);
    if (!TakeRows(handle, std::move(started.rows), view))
        return false;
    handle.from = PageHandle::From::Started;
    // Started without markers, a page larger than its share is decoded front to back.
    if (!handle.rows->Banded()) {
        const QImage& bitmap = handle.rows->Bitmap();
        const jpeg::Header header{bitmap.width(), bitmap.height(),
                                  bitmap.format() == QImage::Format_Grayscale8 ? 1 : 3};
        handle.bigWithoutMarkers = PageRows::BitmapBytes(header) > PageRows::HeldFrom();
    }
    return true;
}

// The page from its stream, shown as soon as the rows view shows are decoded;
// false when it is not one for that (small, or wholly on show and not one to
// hold in bands), or its rows on show cannot be decoded so.
bool OpenInPart(PageHandle& handle, const QByteArray& stream, const PageViewRows& view)
{
    const jpeg::Header header = HeaderOf(stream);
    if (qint64(header.width) * header.height < PageRows::PartialFrom())
        return false;
    const std::pair<int, int> shown = view.rowsShown(header.width, header.height);
    // A view that shows more of a page to hold in bands than it may hold is
    // painted from its levels, and wants none of its own rows.
    const bool whole = shown.first == 0 && shown.second >= header.height;
    const bool big = PageRows::BitmapBytes(header) > PageRows::HeldFrom();
    if (shown.first >= shown.second || (whole && !big))
        return false;
    const bool level = big && view.levelOf(header.width, header.height) > 0;
    auto rows = std::make_unique<PageRows>();
    if (!rows->Start(stream, level ? 0 : shown.first, level ? 0 : shown.second) || (whole && !rows->Held()))
        return false;
    rows->page = handle.page;
    rows->archive = handle.archive;
    if (!TakeRows(handle, std::move(rows), view))
        return false;
    handle.from = PageHandle::From::InPart;
    handle.bigWithoutMarkers = !handle.rows->Held() && BigWithoutMarkers(stream);
    return true;
}

} // namespace

PageHandle OpenPage(int32_t page, const PageViewRows& view, const PageSources& sources)
{
    PageHandle handle;
    handle.page = page;
    if (QImage kept = sources.kept(page); !kept.isNull()) {
        handle.from = PageHandle::From::Kept;
        handle.bitmap = std::move(kept);
        return handle;
    }
    // The first page, begun before the windows were made, a big page started
    // ahead, or one begun now before its stream is read.
    if (view.Shown()) {
        if (TakeStarted(handle, sources.started(page), view))
            return handle;
        const RowsOfPage firstRows = [&view](int width, int height) { return view.FirstRows(width, height); };
        if (sources.startBig(page, firstRows) && TakeStarted(handle, sources.started(page), view))
            return handle;
    }
    QByteArray stream;
    if (!sources.read(page, stream, handle.archive))
        return PageHandle();
    if (!view.Shown()) {
        handle.from = PageHandle::From::Unshown;
        return handle;
    }
    // The stream is decoded straight into the page's bitmap; the user waits
    // for it, so a page with restart markers is decoded on every core.
    if (OpenInPart(handle, stream, view))
        return handle;
    jpeg::DecodeNotes notes;
    handle.bitmap = jpeg::DecodeInBands(reinterpret_cast<const uchar*>(stream.constData()), stream.size(),
                                        sources.cores, &notes);
    if (notes.Damaged())
        handle.damage = notes.damage.front();
    else
        handle.bigWithoutMarkers = BigWithoutMarkers(stream);
    handle.endedEarly = notes.endedEarly;
    stream = QByteArray();
    handle.from = PageHandle::From::Whole;
    sources.keep(page, handle.bitmap, handle.archive);
    return handle;
}
