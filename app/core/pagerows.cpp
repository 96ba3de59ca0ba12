#include "app/core/pagerows.h"

#include "app/core/bandresidency.h"
#include "app/core/pagecache.h"
#include "platform/core/errors.h"
#include "platform/core/memory.h"

#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/pagebitmap.h"
#include "platform/core/workers.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

// About this many rows a band after the rows on show: few enough bands that
// their context rows cost little, enough that a band moved to comes soon.
constexpr int kBandRows = 1024;
// Rows decoded front to back between two notes to the user-interface thread.
constexpr int kNoteEveryRows = 256;
// The rows of one block of the front-to-back decode's readiness.
constexpr int kBlockRows = 16;
// Without markers, a view that starts this far down has its rows decoded by a
// decode of their own that passes over the rows above (reading their entropy
// data without making their pixels) while another decodes those rows; a view
// nearer the top waits for the front-to-back decode.
constexpr int kLowerFrom = 512;
// The rows above the lower part that its decode still makes, as context for
// the upsampling of its first rows: whole iMCU rows of the tallest kind.
constexpr int kContextRows = 32;

// What RowsIn's ready says of rows whose band failed for good.
constexpr uint8_t kRowsFailed = 2;

// A page whose decode cannot have a thread fails with this.
const char* const kNoThreadText = "A lap betöltése nem indulhatott el: nincs szabad szál.";

qint64 PartialFromPixels = 4 * 1000 * 1000;
qint64 HeldFromBytes = 0; // 0: a quarter of the default page cache budget
// About this many bytes a band of a page held in bands: small enough that a
// view holds few more rows than it shows, big enough that a band's context
// rows cost little.
constexpr qint64 kHeldBandBytes = qint64(8) << 20;
// The bytes of a stream read at a time by a page's reader: about ten of the
// giant page's restart intervals, and little time between two looks at the
// rows wanted.
constexpr qsizetype kReadBytes = qsizetype(640) << 10;
// The decodes ahead of a view of a page held in bands run on this many
// workers at most: a few keep ahead of any pan, and more on a machine of many
// cores only crowd the paint's memory traffic (the pan step across the
// giant page on 15 cores took 0.9-1.1 ms beside 14 of them, 0.54-0.61 ms
// beside 3).
constexpr int kAheadJobs = 3;


} // namespace

// What the workers share with the user-interface thread. The stream and the
// layout do not change once the workers start, but for a stream still being
// read: its reader then writes the bytes and the layout's places past the
// intervals known to be in, and says so under mutex; the rest is under mutex.
struct PageRows::Shared {
    QByteArray stream;
    std::optional<jpeg::BandLayout> layout; // none: decoded front to back
    jpeg::BandTarget whole;                 // the page's pixels (at whole.scale)
    std::atomic<bool> cancel{false};
    std::atomic<bool> failedFlag{false};    // a band failed: the others stop

    mutable std::mutex mutex;
    std::condition_variable changed;
    struct Band {
        int first = 0; // intervals [first, last)
        int last = 0;
    };
    std::vector<Band> pending;
    std::vector<uint8_t> ready; // per interval
    int rowsDone = 0;           // front to back: rows [0, rowsDone) are in
    // Without markers: the rows [lowerFrom, height) are decoded apart, and
    // [lowerFrom, lowerDone) of them are in; lowerFrom is the height when not.
    int lowerFrom = 0;
    int lowerDone = 0;
    bool upperHeld = false; // the decode of the rows above lowerFrom waits for Resume
    bool lowerHeld = false; // the decode of the rows from lowerFrom waits for Resume
    int wantFirst = 0;
    int wantLast = 0;
    int arrivedFirst = INT_MAX; // rows in since the last note to the user-interface thread
    int arrivedLast = 0;
    bool failed = false;
    bool holding = false; // only the bands wanted are decoded, until Resume
    // A stream still being read: only the intervals [0, known) are in.
    bool reading = false;
    int known = 0;
    bool readAll = false;          // something waits for the whole stream
    bool badStream = false;        // the stream turned out not to be one for bands, or not to read
    std::exception_ptr readError;  // what reading it threw
    std::exception_ptr startError; // a job or the reader could not be started: the page fails with it
    int jobs = 0;  // jobs not yet at their end
    int decoding = 0; // bands being decoded, by jobs or by the user-interface thread
    int alive = 0; // jobs started and not yet left
    int shownJobs = 0; // jobs at the user-interface thread's priority, for the bands on show only
    bool finished = false;
    bool finishing = false; // TakeFinish has said so: Finish runs, or has run
    Outcome outcome;

    // A page held in bands: its bands are the intervals [b * step, (b + 1) * step).
    // Failed: the band's data does not decode; its rows stay the background for good.
    enum BandState : uint8_t { Idle, Queued, Decoding, In, Failed };
    bool held = false;
    bool wantAll = false;          // every band of the held page is wanted
    int step = 1;
    std::vector<uint8_t> state;    // per band
    std::vector<uint64_t> used;    // per band: when it last met the rows wanted (BandResidency's clock)
    int firstKept = 0;             // the bands [firstKept, lastKept) are kept for the view
    int lastKept = 0;
    int lastWantFirst = 0;         // the rows wanted before, for the direction of travel
    qint64 inBytes = 0;            // the bytes of the bands in
    int failedFirst = INT_MAX;     // the rows of bands failed since the last note to the user-interface thread
    int failedLast = 0;

    const uchar* Data() const { return reinterpret_cast<const uchar*>(stream.constData()); }
    // Without markers, whether every row of [first, last) is in. Under mutex.
    bool RowsIn(int first, int last) const
    {
        const int prefix = rowsDone >= lowerFrom ? std::max(rowsDone, lowerDone) : rowsDone;
        return last <= prefix || (first >= lowerFrom && last <= lowerDone);
    }
    // Bitmap rows in one restart interval: whole MCU rows, which every scale divides.
    int IntervalRows() const { return layout->rowsPerInterval * layout->mcuHeight / whole.scale; }
    // The intervals that hold the bitmap rows [first, last).
    std::pair<int, int> IntervalsOf(int first, int last) const
    {
        return jpeg::IntervalsOfRows(*layout, first * whole.scale, last * whole.scale);
    }
    int BandCount() const { return (layout->Intervals() + step - 1) / step; }
    Band GridBand(int b) const { return {b * step, std::min((b + 1) * step, layout->Intervals())}; }
    qint64 BandBytes(int b) const
    {
        const Band band = GridBand(b);
        const int rows = std::min(band.last * IntervalRows(), whole.height) - band.first * IntervalRows();
        return qint64(rows) * whole.bytesPerLine;
    }
    // The band in, not kept, wanted least recently; -1 when none is. Under mutex.
    int Oldest() const
    {
        int oldest = -1;
        for (int b = 0; b < BandCount(); ++b)
            if (state[size_t(b)] == In && (b < firstKept || b >= lastKept)
                && (oldest < 0 || used[size_t(b)] < used[size_t(oldest)]))
                oldest = b;
        return oldest;
    }
    // Marks band b not in, and returns the intervals whose memory may go back
    // with it: with the idle bands beside it, since memory goes back in whole
    // huge pages, and one that reaches into them is free once they are. Under mutex.
    Band GiveBack(int b)
    {
        const Band band = GridBand(b);
        std::fill(ready.begin() + band.first, ready.begin() + band.last, 0);
        state[size_t(b)] = Idle;
        inBytes -= BandBytes(b);
        int below = b, above = b + 1;
        while (below > 0 && state[size_t(below - 1)] == Idle)
            --below;
        while (above < BandCount() && state[size_t(above)] == Idle)
            ++above;
        return {GridBand(below).first, GridBand(above - 1).last};
    }
    // Whether the page is to be finished now, said once: no job under way or
    // to come, no band being decoded, the stream read, and the page failed or
    // complete. The one place that decides it; the caller then calls Finish.
    // Under mutex.
    bool TakeFinish()
    {
        if (finishing || jobs > 0 || decoding > 0 || reading || cancel)
            return false;
        if (!failed && !(pending.empty() && !upperHeld && !lowerHeld && Complete()))
            return false;
        finishing = true;
        return true;
    }
    // Every band is in, or failed for good: a page held in bands is complete only then. Under mutex.
    bool Complete() const
    {
        return !held || std::all_of(state.begin(), state.end(), [](uint8_t b) { return b == In || b == Failed; });
    }
    void Queue(int b) // under mutex
    {
        if (state[size_t(b)] != Idle)
            return;
        state[size_t(b)] = Queued;
        pending.push_back(GridBand(b));
    }
    // Whether band's intervals, and the one below as its context, are in. Under mutex.
    bool InNow(const Band& band) const { return std::min(band.last + 1, layout->Intervals()) <= known; }
    // Jobs for the bands waiting that can be decoded now, up to a job a core
    // (but one while the rest is held back, or for the view of a page held
    // in bands, which is painted while the bands ahead of it are decoded),
    // counted as under way. None while the bands on show have a job of their
    // own: it starts them as it leaves. Under mutex.
    int MoreJobs()
    {
        if (shownJobs > 0)
            return 0;
        const bool view = holding || (held && !wantAll);
        // Held back, the jobs decode the rows wanted themselves; shown, a
        // job of its own does (Job::Shown), and these only the bands ahead.
        const int cores = !view ? workers::Count()
                          : holding ? std::max(1, workers::Count() - 1)
                                    : std::clamp(workers::Count() - 1, 1, kAheadJobs);
        const int now = int(std::count_if(pending.begin(), pending.end(), [this](const Band& b) { return InNow(b); }));
        const int start = std::clamp(std::min(cores - jobs, now), 0, cores);
        jobs += start;
        return start;
    }
    // Whether the reader reads on: the whole stream, or while the rest is
    // held back, as far as the bands waiting for the rows wanted need. Under mutex.
    bool ReadOn() const
    {
        if (cancel || !holding || readAll || wantAll)
            return true;
        return std::any_of(pending.begin(), pending.end(),
                           [this](const Band& band) { return !InNow(band) && Meets(band, wantFirst, wantLast); });
    }
    void NoteArrived(int first, int last) // under mutex
    {
        arrivedFirst = std::min(arrivedFirst, first);
        arrivedLast = std::max(arrivedLast, last);
    }
    // Whether band holds any of the rows [first, last).
    bool Meets(const Band& band, int first, int last) const
    {
        const int rows = IntervalRows();
        return band.last * rows > first && band.first * rows < last;
    }
    // Whether a band that holds rows wanted waits, ready to be decoded. Under mutex.
    bool ShownWaiting() const
    {
        return std::any_of(pending.begin(), pending.end(),
                           [this](const Band& band) { return InNow(band) && Meets(band, wantFirst, wantLast); });
    }
    // The waiting band nearest to the rows wanted, taken out of the queue;
    // with only, among those that meet the rows [first, last). While a job
    // for the bands on show runs, the other jobs leave those to it. Under mutex.
    std::optional<Band> TakeNearest(bool only = false, int first = 0, int last = 0)
    {
        const int rows = IntervalRows();
        const auto distance = [&](const Band& band) {
            return RowsFromView(band.first * rows, band.last * rows, wantFirst, wantLast);
        };
        auto best = pending.end();
        for (auto band = pending.begin(); band != pending.end(); ++band) {
            if (!InNow(*band) || (only && !Meets(*band, first, last))
                || (!only && shownJobs > 0 && Meets(*band, wantFirst, wantLast)))
                continue;
            if (best == pending.end() || distance(*band) < distance(*best))
                best = band;
        }
        if (best == pending.end())
            return std::nullopt;
        const Band band = *best;
        pending.erase(best);
        if (held)
            state[size_t(band.first / step)] = Decoding;
        return band;
    }
};

int RowsFromView(int top, int bottom, int first, int last)
{
    return bottom <= first ? first - bottom : top >= last ? top - last : 0;
}

// The page as the one budget of the pages held in bands sees it.
class PageRows::Share : public BandResidency::Holder {
public:
    explicit Share(PageRows& page) : page_(page) {}

    Standing Stand() const override
    {
        const Shared& s = *page_.shared_;
        std::lock_guard lock(s.mutex);
        Standing standing{s.inBytes, std::nullopt};
        if (s.finished || s.failed || s.cancel)
            return standing;
        if (const int b = s.Oldest(); b >= 0)
            standing.oldest = s.used[size_t(b)];
        return standing;
    }
    void GiveBackOldest() override
    {
        Shared& s = *page_.shared_;
        // Under the page's lock, so that no band queued again meanwhile is decoded into memory then given back.
        std::lock_guard lock(s.mutex);
        const int b = s.Oldest();
        if (b < 0)
            return;
        const Shared::Band given = s.GiveBack(b);
        const int rows = s.IntervalRows();
        ReleaseRows(page_.bitmap_, given.first * rows, given.last * rows);
    }

private:
    PageRows& page_;
};

PageRows::PageRows(QObject* parent) : QObject(parent)
{
    connect(this, &PageRows::Progress, this, &PageRows::Drain, Qt::QueuedConnection);
}

PageRows::~PageRows()
{
    // From here on no other page's hold gives back bands of this one.
    if (share_)
        BandResidency::Shared().Remove(share_.get());
    if (!shared_)
        return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->cancel = true;
    }
    shared_->changed.notify_all();
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [this] { return shared_->alive == 0; });
    // A job that starts from now on sees the cancel and touches nothing else;
    // what the page held is let go here, not on a worker.
    shared_->stream = QByteArray();
    shared_->outcome = Outcome{};
}

qint64 PageRows::PartialFrom()
{
    return PartialFromPixels;
}

void PageRows::SetPartialFrom(qint64 pixels)
{
    PartialFromPixels = pixels;
}

qint64 PageRows::HeldFrom()
{
    if (HeldFromBytes > 0)
        return HeldFromBytes;
    static const qint64 quarter = DefaultPageCacheBudget(PhysicalMemory()) / 4;
    return quarter;
}

void PageRows::SetHeldFrom(qint64 bytes)
{
    HeldFromBytes = bytes;
}

qint64 PageRows::BitmapBytes(const jpeg::Header& header)
{
    return qint64(header.width) * header.height * (header.components == 1 ? 1 : 4);
}

bool PageRows::Takes(const jpeg::Header& header)
{
    const qint64 pixels = qint64(header.width) * header.height;
    const qint64 bytes = BitmapBytes(header);
    // A page over the decode's budget is taken only to be held in bands (Start refuses it without markers).
    return header.width > 0 && header.height > 0 && pixels >= PartialFrom()
           && (bytes <= jpeg::DecodeBudget() || bytes > HeldFrom());
}

namespace {

// Decodes the intervals [first, last) of layout into target's page; Done or not.
bool DecodeIntervals(const uchar* data, const jpeg::BandLayout& layout, const jpeg::BandTarget& whole, int first,
                     int last, jpeg::DecodeNotes* notes, const std::atomic<bool>* cancel,
                     const std::atomic<bool>* stop)
{
    try {
        const jpeg::BandRows rows = jpeg::RowsOfIntervals(layout, first, last);
        const QByteArray stream = jpeg::BandStream(data, layout, rows);
        jpeg::BandTarget target = whole;
        // The band's rows at the bitmap's scale: its edges lie on MCU rows,
        // and only the page's last row can be a part of one.
        const int scale = whole.scale;
        target.firstRow = rows.firstRow / scale;
        target.rows = std::min((rows.firstRow + rows.rows + scale - 1) / scale, whole.height) - target.firstRow;
        target.skip = rows.skip / scale;
        target.finish = last == layout.Intervals();
        return jpeg::DecodeBand(reinterpret_cast<const uchar*>(stream.constData()), stream.size(), target,
                                target.finish ? notes : nullptr, cancel, stop)
               == jpeg::BandResult::Done;
    } catch (...) {
        return false; // out of memory for the band's stream: the whole decode decides
    }
}

} // namespace

bool PageRows::Start(const QByteArray& stream, int firstRow, int lastRow, bool holdRest)
{
    return Begin(stream, jpeg::FindBands(reinterpret_cast<const uchar*>(stream.constData()), stream.size()), -1,
                 firstRow, lastRow, holdRest, 1);
}

bool PageRows::StartReading(qsizetype size, const StreamReader& read, int firstRow, int lastRow, bool holdRest)
{
    QByteArray stream;
    stream.reserve(size);
    AdviseHugePages(stream.data(), size_t(size));
    stream.resize(size);
    auto* out = reinterpret_cast<uchar*>(stream.data());
    jpeg::BandLayout layout;
    jpeg::BandFinder finder;
    qsizetype have = 0;
    bool sound = true;
    const auto readOn = [&] {
        const qsizetype got = read(out + have, std::min(kReadBytes, size - have));
        have += got;
        return got > 0;
    };
    while (sound && !finder.HasHeaders() && have < size && readOn())
        sound = finder.Read(layout, out, have);
    // Begun only with a second interval to come: anything else is read whole and started as before.
    if (!sound || !finder.HasHeaders() || layout.Intervals() < 2 || have == size) {
        while (have < size && readOn()) {
        }
        stream.truncate(have);
        return Start(stream, firstRow, lastRow, holdRest);
    }
    // Moved, so that the stream has no other holder while it is read.
    if (!Begin(std::move(stream), layout, finder.Whole(), firstRow, lastRow, holdRest, 1))
        return false;
    Shared& s = *shared_;
    {
        std::lock_guard lock(s.mutex);
        ++s.alive; // the reader, waited for as a job is
    }
    const bool started = workers::RunOwn([this, kept = shared_, read, out, have, finder] {
        ReadRest(read, out, have, finder);
        std::lock_guard lock(kept->mutex);
        --kept->alive;
        kept->changed.notify_all();
    });
    if (!started) {
        // No reader: the page fails with the reason, and nothing waits for the rest of its stream.
        bool finish = false;
        {
            std::lock_guard lock(s.mutex);
            --s.alive;
            s.reading = false;
            s.badStream = true;
            s.failed = true;
            s.failedFlag = true;
            s.startError = std::make_exception_ptr(KandreloError(kNoThreadText));
            finish = s.TakeFinish();
        }
        if (finish)
            Finish(s);
        s.changed.notify_all();
        emit Progress();
    }
    return true;
}

void PageRows::ReadRest(StreamReader read, uchar* out, qsizetype have, jpeg::BandFinder finder)
{
    Shared& s = *shared_;
    const qsizetype size = s.stream.size();
    std::exception_ptr error;
    bool sound = true;
    // A stream found bad is still read to its end, for the whole decode.
    while (have < size) {
        {
            std::unique_lock lock(s.mutex);
            s.changed.wait(lock, [&s, sound] { return !sound || s.ReadOn(); });
            if (s.cancel)
                return;
        }
        qsizetype got = 0;
        try {
            got = read(out + have, std::min(kReadBytes, size - have));
        } catch (...) {
            error = std::current_exception();
            break;
        }
        if (got <= 0)
            break;
        have += got;
        sound = sound && finder.Read(*s.layout, out, have);
        int start = 0;
        {
            std::lock_guard lock(s.mutex);
            if (sound && finder.Whole() > s.known) {
                s.known = finder.Whole();
                start = s.MoreJobs();
            }
        }
        s.changed.notify_all();
        if (start > 0)
            RunJobs(start, Job::Bands);
    }
    sound = sound && !error && finder.End(*s.layout, out, have);
    int start = 0;
    bool finish = false;
    {
        std::lock_guard lock(s.mutex);
        s.reading = false;
        // In place: nothing else holds the stream while it is read.
        s.stream.truncate(have);
        if (sound) {
            s.known = s.layout->Intervals();
            start = s.MoreJobs();
        } else {
            s.badStream = true;
            s.readError = error;
            s.failed = true;
            s.failedFlag = true;
        }
        // With no job left to end, the reader ends the page.
        finish = s.TakeFinish();
    }
    s.changed.notify_all();
    if (finish)
        Finish(s);
    if (start > 0)
        RunJobs(start, Job::Bands);
    emit Progress();
}

void PageRows::WaitForStream() const
{
    if (!shared_)
        return;
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    if (!s.reading)
        return;
    s.readAll = true;
    s.changed.notify_all();
    s.changed.wait(lock, [&s] { return !s.reading; });
}

bool PageRows::StartScaled(const PageRows& page, int scale, int firstRow, int lastRow)
{
    if ((scale != 2 && scale != 4 && scale != 8) || !page.shared_ || !page.shared_->layout)
        return false;
    page.WaitForStream();
    {
        std::lock_guard lock(page.shared_->mutex);
        if (page.shared_->badStream)
            return false;
    }
    // The page's layout, found once: the stream is not read for its markers again.
    return Begin(page.shared_->stream, *page.shared_->layout, -1, firstRow, lastRow, false, scale);
}

bool PageRows::Begin(QByteArray stream, std::optional<jpeg::BandLayout> layout, int whole, int firstRow, int lastRow,
                     bool holdRest, int scale)
{
    auto shared = std::make_shared<Shared>();
    shared->stream = std::move(stream);
    Shared& s = *shared;
    if (layout && layout->Intervals() < 2)
        layout.reset();
    jpeg::Header header;
    if (layout) {
        header = {layout->width, layout->height, layout->components};
    } else if (scale > 1) {
        return false; // a smaller picture is made only in bands
    } else {
        try {
            header = jpeg::ReadHeader(s.stream);
        } catch (...) {
            return false;
        }
    }
    const bool grey = header.components == 1;
    if (scale == 1 && !Takes(header))
        return false;
    // From here on the bitmap's own size, at its scale (as libjpeg rounds it).
    header.width = (header.width + scale - 1) / scale;
    header.height = (header.height + scale - 1) / scale;
    firstRow = std::clamp(firstRow, 0, header.height);
    lastRow = std::clamp(lastRow, firstRow, header.height);
    const qint64 bytes = BitmapBytes(header);
    s.held = layout && bytes > HeldFrom();
    if (!s.held && bytes > jpeg::DecodeBudget())
        return false;
    const QImage::Format format = grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    QImage bitmap = s.held ? NewSparsePageBitmap(header.width, header.height, format)
                           : NewPageBitmap(header.width, header.height, format);
    if (bitmap.isNull())
        return false;
    // Taken while this is the bitmap's only reference, so that nothing is copied.
    s.whole.bits = bitmap.bits();
    s.whole.bytesPerLine = bitmap.bytesPerLine();
    s.whole.width = header.width;
    s.whole.height = header.height;
    s.whole.grey = grey;
    s.whole.scale = scale;
    s.wantFirst = firstRow;
    s.wantLast = lastRow;
    s.layout = std::move(layout);
    bitmap_ = std::move(bitmap);
    shared_ = std::move(shared);
    s.holding = holdRest;
    if (!s.layout) {
        // Front to back on one worker; a view further down has a decode of its own.
        const int lowerFrom = firstRow / kBlockRows * kBlockRows;
        if (lowerFrom >= kLowerFrom) {
            s.lowerFrom = s.lowerDone = lowerFrom;
            s.upperHeld = holdRest;
            // Both counted before either runs: a lower part that ends first
            // must not take the page for finished.
            StartWorkers(holdRest ? 1 : 2, Job::Lower, holdRest ? 0 : 1);
        } else {
            // Held back, only down to the rows wanted; the rest from there once shown.
            const int restFrom = (lastRow + kBlockRows - 1) / kBlockRows * kBlockRows;
            const bool rest = holdRest && restFrom < header.height;
            s.lowerFrom = s.lowerDone = rest ? restFrom : header.height;
            s.lowerHeld = rest;
            StartWorkers(1, Job::Upper);
        }
        return true;
    }
    s.ready.assign(size_t(s.layout->Intervals()), 0);
    s.reading = whole >= 0;
    s.known = whole >= 0 ? whole : s.layout->Intervals();
    if (s.held) {
        // An eighth of what the page may hold, so that several views' bands fit.
        const qint64 bandBytes = std::min(kHeldBandBytes, HeldFrom() / 8);
        s.step = int(std::clamp<qint64>(bandBytes / (qint64(s.IntervalRows()) * s.whole.bytesPerLine), 1,
                                        s.layout->Intervals()));
        s.state.assign(size_t(s.BandCount()), Shared::Idle);
        s.used.assign(size_t(s.BandCount()), 0);
        s.lastWantFirst = firstRow;
        share_ = std::make_unique<Share>(*this);
        BandResidency::Shared().Add(share_.get());
        Hold(firstRow, lastRow);
        return true;
    }
    // The rows wanted in one band per core, then the rest in bands of about kBandRows rows.
    const auto [first, last] = s.IntervalsOf(firstRow, lastRow);
    const int cores = std::max(1, std::min(workers::Count(), last - first));
    for (int band = 0; band < cores && first < last; ++band)
        s.pending.push_back({first + int(qint64(last - first) * band / cores),
                             first + int(qint64(last - first) * (band + 1) / cores)});
    // A smaller picture's intervals hold few rows: its bands are cut so that
    // each core gets several, and none waits long on the last.
    const int step = std::max(1, std::min(kBandRows / s.IntervalRows(),
                                          scale > 1 ? s.layout->Intervals() / (4 * workers::Count()) : INT_MAX));
    for (int i = 0; i < first; i += step)
        s.pending.push_back({i, std::min(i + step, first)});
    for (int i = std::max(last, 0); i < s.layout->Intervals(); i += step)
        s.pending.push_back({i, std::min(i + step, s.layout->Intervals())});
    // Held back, the windows are still being made: the user-interface thread
    // keeps a core to itself, and takes the bands on show no worker has taken
    // yet when it comes to wait for them.
    const int jobs = holdRest ? std::max(1, workers::Count() - 1) : workers::Count();
    StartWorkers(std::min(jobs, int(s.pending.size())), Job::Bands);
    return true;
}

void PageRows::Resume()
{
    if (!shared_)
        return;
    if (!shared_->layout) {
        bool upper = false, lower = false;
        {
            // Counted with the same lock that lets it go: the other decode,
            // ending meanwhile, must not take the page for finished.
            std::lock_guard lock(shared_->mutex);
            shared_->holding = false;
            // A page that failed meanwhile is decoded whole already.
            upper = std::exchange(shared_->upperHeld, false) && !shared_->failed;
            lower = std::exchange(shared_->lowerHeld, false) && !shared_->failed;
            if (upper || lower)
                ++shared_->jobs;
        }
        if (upper || lower)
            RunJobs(1, upper ? Job::Upper : Job::Lower);
        return;
    }
    int jobs = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->holding)
            return;
        shared_->holding = false;
        jobs = std::min(workers::Count(), int(shared_->pending.size()));
    }
    shared_->changed.notify_all(); // the reader reads on
    if (jobs > 0)
        StartWorkers(jobs, Job::Bands);
}

bool PageRows::WaitForRows(int firstRow, int lastRow)
{
    if (!shared_)
        return false;
    Shared& s = *shared_;
    firstRow = std::clamp(firstRow, 0, s.whole.height);
    lastRow = std::clamp(lastRow, firstRow, s.whole.height);
    Want(firstRow, lastRow);
    if (!s.layout) {
        bool rest = false;
        {
            std::lock_guard lock(s.mutex);
            rest = (s.upperHeld && firstRow < s.lowerFrom) || (s.lowerHeld && lastRow > s.lowerFrom);
        }
        // Rows the part decoded so far does not reach: the part held back is not waited for, it is decoded.
        if (rest)
            Resume();
    }
    const auto in = [&s, firstRow, lastRow] { // under mutex
        if (!s.layout)
            return s.RowsIn(firstRow, lastRow);
        const auto [first, last] = s.IntervalsOf(firstRow, lastRow);
        return std::all_of(s.ready.begin() + first, s.ready.begin() + last, [](uint8_t r) { return r != 0; });
    };
    const auto failed = [&s] { // under mutex
        return s.failed || (s.finished && (s.outcome.failure || !s.outcome.replacement.isNull()));
    };
    for (;;) {
        // The bands on show that no worker has taken yet are decoded here too,
        // as the bytes of a stream still read come in.
        if (s.layout)
            BandJob(this, &s, true, firstRow, lastRow);
        std::unique_lock lock(s.mutex);
        const int known = s.known;
        s.changed.wait(lock, [&] { return in() || failed() || s.finished || s.known > known; });
        if (in() || failed() || s.finished)
            return in() && !failed();
    }
}

void PageRows::StartWorkers(int jobs, Job job, int upperJobs)
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->jobs += jobs;
    }
    RunJobs(jobs - upperJobs, job);
    if (upperJobs > 0)
        RunJobs(upperJobs, Job::Upper);
}

void PageRows::RunJobs(int jobs, Job job)
{
    const std::shared_ptr<Shared> kept = shared_;
    for (int i = 0; i < jobs; ++i) {
        const bool queued = (job == Job::Shown ? workers::RunUrgent : workers::Run)([this, kept, job] {
            Shared* s = kept.get();
            {
                std::lock_guard lock(s->mutex);
                if (s->cancel)
                    return;
                ++s->alive;
            }
            if (job == Job::Bands || job == Job::Shown)
                BandJob(this, s, false, 0, 0, job == Job::Shown);
            else
                FrontToBackJob(this, s, job == Job::Lower);
            // The last job to end decides, unless a band decoded on the
            // user-interface thread is still under way: that one then ends it.
            bool finish = false;
            {
                std::lock_guard lock(s->mutex);
                --s->jobs;
                finish = s->TakeFinish();
            }
            if (finish)
                Finish(*s);
            emit Progress();
            std::lock_guard lock(s->mutex);
            --s->alive;
            s->changed.notify_all();
        });
        if (!queued) {
            JobsRefused(jobs - i, job);
            return;
        }
    }
}

void PageRows::JobsRefused(int jobs, Job job)
{
    // The jobs never to run fail the page with the reason, so that no one
    // waits for them; no decode of it is tried again.
    Shared& s = *shared_;
    bool finish = false;
    {
        std::lock_guard lock(s.mutex);
        s.jobs -= jobs;
        if (job == Job::Shown)
            s.shownJobs -= jobs;
        if (!s.cancel) {
            s.failed = true;
            s.failedFlag = true;
            if (!s.startError)
                s.startError = std::make_exception_ptr(KandreloError(kNoThreadText));
        }
        finish = s.TakeFinish();
    }
    if (finish)
        Finish(s);
    s.changed.notify_all();
    emit Progress();
}

void PageRows::BandJob(PageRows* self, Shared* s, bool only, int first, int last, bool shown)
{
    for (;;) {
        Shared::Band band;
        int start = -1; // once no band is left: the jobs to start as this one leaves
        {
            std::lock_guard lock(s->mutex);
            // While the rest is held back, a worker takes only the bands wanted.
            const bool held = !only && s->holding;
            const bool wanted = held || shown;
            const std::optional<Shared::Band> next =
                s->cancel || s->failed
                    ? std::nullopt
                    : s->TakeNearest(only || wanted, wanted ? s->wantFirst : first, wanted ? s->wantLast : last);
            if (next) {
                band = *next;
                ++s->decoding;
            } else if (shown) {
                // Under the lock that found no band: the other jobs take the
                // bands on show from now on, and those the view needs next start.
                --s->shownJobs;
                --s->jobs; // its own place is free as it leaves
                start = s->cancel || s->failed ? 0 : s->MoreJobs();
                ++s->jobs;
            } else {
                start = 0;
            }
        }
        if (start >= 0) {
            if (start > 0)
                self->RunJobs(start, Job::Bands);
            return;
        }
        jpeg::DecodeNotes notes;
        bool finish = false;
        const bool done =
            DecodeIntervals(s->Data(), *s->layout, s->whole, band.first, band.last, &notes, &s->cancel, &s->failedFlag);
        {
            std::lock_guard lock(s->mutex);
            if (done) {
                std::fill(s->ready.begin() + band.first, s->ready.begin() + band.last, 1);
                s->NoteArrived(band.first * s->IntervalRows(), std::min(band.last * s->IntervalRows(), s->whole.height));
                if (band.last == s->layout->Intervals())
                    s->outcome.endedEarly = notes.endedEarly;
                if (s->held) {
                    s->state[size_t(band.first / s->step)] = Shared::In;
                    s->inBytes += s->BandBytes(band.first / s->step);
                }
            } else if (!s->cancel && s->held) {
                // A page held in bands is never decoded whole: the band's
                // rows are settled as not there, and show the background.
                const int b = band.first / s->step;
                s->state[size_t(b)] = Shared::Failed;
                std::fill(s->ready.begin() + band.first, s->ready.begin() + band.last, kRowsFailed);
                const int first = band.first * s->IntervalRows();
                const int last = std::min(band.last * s->IntervalRows(), s->whole.height);
                s->NoteArrived(first, last);
                s->failedFirst = std::min(s->failedFirst, first);
                s->failedLast = std::max(s->failedLast, last);
                s->outcome.failedRows.emplace_back(first, last);
            } else if (!s->cancel) {
                s->failed = true;
                s->failedFlag = true;
            }
            --s->decoding;
            // A band decoded on the user-interface thread, no job left: the
            // page is finished here when it is complete. Failed, its caller
            // decodes it whole itself.
            finish = !s->failed && s->TakeFinish();
        }
        if (finish)
            Finish(*s);
        s->changed.notify_all();
        emit self->Progress();
    }
}

void PageRows::FrontToBackJob(PageRows* self, Shared* s, bool lower)
{
    // The rows above lowerFrom, or (lower) those from there to the end.
    jpeg::BandTarget target = s->whole;
    target.firstRow = lower ? s->lowerFrom : 0;
    target.rows = lower ? s->whole.height - s->lowerFrom : s->lowerFrom;
    target.skip = lower ? s->lowerFrom : 0;
    target.fastSkip = lower ? std::max(0, s->lowerFrom - kContextRows) : 0;
    target.finish = lower || s->lowerFrom == s->whole.height;
    int noted = target.firstRow;
    target.progress = [self, s, lower, &noted](int rows) {
        {
            std::lock_guard lock(s->mutex);
            (lower ? s->lowerDone : s->rowsDone) = rows;
            s->NoteArrived(noted, rows);
        }
        s->changed.notify_all();
        if (rows - noted >= kNoteEveryRows) {
            noted = rows;
            emit self->Progress();
        }
    };
    jpeg::DecodeNotes notes;
    const jpeg::BandResult result =
        jpeg::DecodeBand(s->Data(), s->stream.size(), target, &notes, &s->cancel, &s->failedFlag);
    std::lock_guard lock(s->mutex);
    // The stream ending above the lower part is left to the whole decode,
    // which then meets it where it always did.
    if (result == jpeg::BandResult::Done && (target.finish || !notes.endedEarly)) {
        if (target.finish)
            s->outcome.endedEarly = notes.endedEarly;
    } else if (!s->cancel) {
        s->failed = true;
        s->failedFlag = true;
    }
}

void PageRows::Finish(Shared& s)
{
    bool failed = false;
    {
        std::lock_guard lock(s.mutex);
        failed = s.failed;
    }
    if (failed) {
        // As a page the user waits for was always decoded: whole, on one thread.
        Outcome outcome;
        try {
            if (s.startError)
                std::rethrow_exception(s.startError);
            if (s.readError)
                std::rethrow_exception(s.readError);
            jpeg::DecodeNotes notes;
            outcome.replacement = s.whole.scale == 1 ? jpeg::Decode(s.Data(), s.stream.size(), &notes, &s.cancel)
                                                     : jpeg::DecodeScaled(s.stream, s.whole.scale, &notes, &s.cancel);
            outcome.endedEarly = notes.endedEarly;
            if (notes.Damaged())
                outcome.damage = notes.damage.front();
        } catch (const jpeg::Cancelled&) {
            return;
        } catch (...) {
            outcome.failure = std::current_exception();
            outcome.replacement = QImage();
        }
        std::lock_guard lock(s.mutex);
        s.outcome = std::move(outcome);
    }
    std::lock_guard lock(s.mutex);
    s.finished = true;
    s.changed.notify_all();
}

void PageRows::Drain()
{
    if (!shared_)
        return;
    int first = 0, last = 0, failedFirst = 0, failedLast = 0;
    bool finished = false;
    {
        std::lock_guard lock(shared_->mutex);
        first = std::exchange(shared_->arrivedFirst, INT_MAX);
        last = std::exchange(shared_->arrivedLast, 0);
        failedFirst = std::exchange(shared_->failedFirst, INT_MAX);
        failedLast = std::exchange(shared_->failedLast, 0);
        finished = shared_->finished;
    }
    if (failedLast > failedFirst)
        emit RowsFailed(failedFirst, failedLast);
    if (last > first)
        emit Arrived(first, last);
    if (finished && !ended_) {
        ended_ = true;
        emit Ended();
    }
}

RowsIn PageRows::Rows() const
{
    RowsIn rows;
    if (!shared_)
        return rows;
    const Shared& s = *shared_;
    std::lock_guard lock(s.mutex);
    if (s.layout) {
        rows.blockRows = s.IntervalRows();
        rows.ready = s.ready;
    } else {
        rows.blockRows = kBlockRows;
        rows.ready.resize(size_t((s.whole.height + kBlockRows - 1) / kBlockRows));
        for (size_t i = 0; i < rows.ready.size(); ++i)
            rows.ready[i] = s.RowsIn(int(i) * kBlockRows, std::min(int(i + 1) * kBlockRows, s.whole.height));
    }
    return rows;
}

bool PageRows::Finished() const
{
    if (!shared_)
        return true;
    std::lock_guard lock(shared_->mutex);
    return shared_->finished;
}

void PageRows::Want(int firstRow, int lastRow)
{
    if (!shared_)
        return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->wantFirst = firstRow;
        shared_->wantLast = lastRow;
    }
    shared_->changed.notify_all(); // a stream held back is read as far as these rows
    if (shared_->held)
        Hold(firstRow, lastRow);
}

void PageRows::Hold(int firstRow, int lastRow)
{
    Shared& s = *shared_;
    int start = 0;
    bool shown = false;
    {
        std::lock_guard lock(s.mutex);
        if (s.failed || s.finished || s.cancel)
            return;
        const int bandRows = s.step * s.IntervalRows();
        const int bands = s.BandCount();
        const auto bandOf = [bandRows, bands](int row) { return std::clamp(row / bandRows, 0, bands); };
        const auto bandAfter = [bandRows, bands](int row) {
            return std::clamp(int((qint64(row) + bandRows - 1) / bandRows), 0, bands);
        };
        // Kept: the bands of the rows wanted, one band around them, and a
        // view's height more the way the view moves; all of them for the whole page.
        const int span = std::max(lastRow - firstRow, bandRows);
        int keepFirst = std::max(0, firstRow - bandRows);
        int keepLast = lastRow + bandRows;
        if (firstRow > s.lastWantFirst)
            keepLast = lastRow + span;
        else if (firstRow < s.lastWantFirst)
            keepFirst = std::max(0, firstRow - span);
        s.lastWantFirst = firstRow;
        // No rows wanted (a view painted from the levels): nothing is kept for it.
        const bool none = lastRow <= firstRow && !s.wantAll;
        const int firstKept = s.wantAll ? 0 : none ? 0 : bandOf(keepFirst);
        const int lastKept = s.wantAll ? bands : none ? 0 : bandAfter(keepLast);
        s.firstKept = firstKept;
        s.lastKept = lastKept;
        const uint64_t now = BandResidency::Shared().Tick();
        for (int b = bandOf(firstRow); b < bandAfter(lastRow); ++b)
            s.used[size_t(b)] = now;
        // Bands queued for a view that has moved on are dropped.
        s.pending.erase(std::remove_if(s.pending.begin(), s.pending.end(),
                                       [&](const Shared::Band& band) {
                                           const int b = band.first / s.step;
                                           if (b >= firstKept && b < lastKept)
                                               return false;
                                           s.state[size_t(b)] = Shared::Idle;
                                           return true;
                                       }),
                        s.pending.end());
        for (int b = firstKept; b < lastKept; ++b)
            s.Queue(b);
        // Beyond the page's share, the bands wanted least recently go; never
        // those kept. Their memory goes back under the lock, so that no band
        // queued again meanwhile is decoded into memory then given back.
        const int rows = s.IntervalRows();
        while (s.inBytes > HeldFrom()) {
            const int oldest = s.Oldest();
            if (oldest < 0)
                break;
            const Shared::Band given = s.GiveBack(oldest);
            ReleaseRows(bitmap_, given.first * rows, given.last * rows);
        }
        // The bands on show are decoded at this thread's priority, ahead of the decodes the view may need next.
        if (s.shownJobs == 0 && s.ShownWaiting()) {
            ++s.shownJobs;
            ++s.jobs;
            shown = true;
        }
        start = s.MoreJobs();
    }
    BandResidency::Shared().KeepTo(HeldTotal());
    if (shown)
        RunJobs(1, Job::Shown);
    if (start > 0)
        RunJobs(start, Job::Bands);
}

qint64 PageRows::HeldTotal()
{
    return 2 * HeldFrom();
}

int PageRows::BandsWaiting() const
{
    if (!shared_)
        return 0;
    std::lock_guard lock(shared_->mutex);
    return int(shared_->pending.size());
}

bool PageRows::Idle() const
{
    if (!shared_)
        return true;
    std::lock_guard lock(shared_->mutex);
    return shared_->pending.empty() && shared_->decoding == 0;
}

int PageRows::HeldBandRows() const
{
    return shared_ && shared_->held ? shared_->step * shared_->IntervalRows() : 0;
}

QByteArray PageRows::Stream() const
{
    // Set before the workers start and never changed while they run, once read.
    WaitForStream();
    return shared_ ? shared_->stream : QByteArray();
}

bool PageRows::Held() const
{
    return shared_ && shared_->held;
}

bool PageRows::Banded() const
{
    // Set before the workers start and never changed.
    return shared_ && shared_->layout;
}

qint64 PageRows::HeldBytes() const
{
    if (!shared_)
        return 0;
    std::lock_guard lock(shared_->mutex);
    return shared_->inBytes;
}

void PageRows::WantWhole()
{
    if (!shared_)
        return;
    // The whole page is wanted: nothing of it is held back any longer.
    Resume();
    Shared& s = *shared_;
    int first = 0, last = 0;
    {
        std::lock_guard lock(s.mutex);
        if (!s.held || s.wantAll || s.finished || s.failed)
            return;
        s.wantAll = true;
        first = s.wantFirst;
        last = s.wantLast;
    }
    Hold(first, last);
    bool finish = false;
    {
        // Every band in already: no job is left to say so.
        std::lock_guard lock(s.mutex);
        finish = s.TakeFinish();
    }
    if (finish) {
        Finish(s);
        emit Progress();
    }
}

void PageRows::WaitUntilFinished()
{
    if (!shared_)
        return;
    WantWhole();
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [this] { return shared_->finished; });
}

PageRows::Outcome PageRows::TakeOutcome()
{
    if (!shared_)
        return {};
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->outcome, Outcome{});
}
