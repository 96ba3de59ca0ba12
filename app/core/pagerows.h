#pragma once

#include "app/core/datafiles.h"
#include "platform/core/stretchcopy.h"

#include <QByteArray>
#include <QImage>
#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace jpeg {
class BandFinder;
struct BandLayout;
struct Header;
}

// How far the rows [top, bottom) of a band lie from the rows [first, last) a
// view wants: 0 when they meet. The band nearest to them is decoded next, so
// the bands on show come first, then those around them, then those ahead.
int RowsFromView(int top, int bottom, int first, int last);

// A page whose rows arrive while it is on show: a source of rows, not a
// finished bitmap. The rows a window shows are decoded first (WaitForRows),
// the rest of the page on the workers: a page with restart markers in bands,
// those nearest to the rows wanted first; a page without them front to back
// on one worker, except that rows wanted further down get a decode of their
// own that passes over the rows above them. Until the page is finished only the rows Rows() names may be
// read. Whatever fails makes the page be decoded whole on one thread, as a
// page the user waits for always was, and the outcome is that decode's
// picture or failure; but a page held in bands is never decoded whole: a
// band of it that fails is settled as rows that do not come (RowsFailed),
// and the rest of the page goes on.
//
// A page with markers whose bitmap is larger than HeldFrom() is held in
// bands: its bitmap is only reserved, the bands near the rows wanted are
// decoded as they are wanted, and once the bands in take more than
// HeldFrom() those wanted least recently are given back (and decoded again
// when wanted again). Such a page is finished only once every band is in at
// the same time: when a view shows all of it, or WaitUntilFinished.
class PageRows : public QObject {
    Q_OBJECT
public:
    explicit PageRows(QObject* parent = nullptr);
    // Stops the rows still to come and returns once no worker touches the page.
    ~PageRows() override;

    // The page this decode is for, and the archive its stream came from.
    int32_t page = 0;
    atlas::FileIdentity archive;

    // Starts decoding stream, a page's JPEG, on the workers, the rows
    // [firstRow, lastRow) first. False, with nothing started, when the page is
    // not one for this: fewer pixels than PartialFrom(), a header that does
    // not read, or a bitmap that cannot be had (the caller decodes the page
    // whole, as before, and meets any failure there).
    // With holdRest, a page decodes only as far as the rows wanted until
    // Resume: with markers, the bands that hold them; without, front to back
    // down to them (at start-up the windows are still being made then, and
    // the rest would take the cores from them; ahead of a click, the page
    // may never be shown).
    bool Start(const QByteArray& stream, int firstRow, int lastRow, bool holdRest = false);
    // Reads the next bytes of a page's stream into out, at most count of
    // them; 0 at its end. Throws when the stream cannot be read. Called in
    // turn: on the caller's thread, then a copy of it, taken after those
    // calls, on the reader's.
    using StreamReader = std::function<qsizetype(uchar* out, qsizetype count)>;
    // Start for a stream of size bytes that read still has to read: a page
    // with markers is started once its headers are in, the bands that hold
    // the rows wanted are decoded as soon as their bytes are, and the rest of
    // the stream is read on a thread of its own (with holdRest, only as far
    // as the rows wanted until Resume). What needs the whole stream (Stream,
    // StartScaled) waits for it. A stream that turns out not to be one for
    // bands once begun, or that cannot be read to its end, fails the page as
    // a band does. Other pages are read whole first and given to Start.
    bool StartReading(qsizetype size, const StreamReader& read, int firstRow, int lastRow, bool holdRest = false);
    // The same for page's page made smaller by scale (2, 4 or 8) in the DCT
    // domain, in bands: rows and bitmap are the smaller picture's. False for
    // a page without markers. Held in bands as a page is, by its own size.
    bool StartScaled(const PageRows& page, int scale, int firstRow, int lastRow);
    // Goes on with what Start held back.
    void Resume();
    // Waits until the rows [firstRow, lastRow) are in, decoding the bands
    // that hold them on this thread too. False when the page failed before:
    // the caller decodes it whole, as before.
    bool WaitForRows(int firstRow, int lastRow);
    // The page's bitmap (null before Start); rows not in yet are not to be read.
    const QImage& Bitmap() const { return bitmap_; }
    // The page's stream (empty before Start); waits until it is all read.
    QByteArray Stream() const;

    // Which rows may be read now; taken on the user-interface thread.
    RowsIn Rows() const;
    // Every row is in, or the page has failed (see TakeOutcome).
    bool Finished() const;
    // The rows a paint now wants: the bands that hold them are decoded next.
    void Want(int firstRow, int lastRow);
    // A page held in bands: every band is wanted from now on, none given
    // back, so that the page comes to be finished. Nothing for another page.
    void WantWhole();
    // Waits until Finished (wanting the whole page first, and going on with
    // what Start held back).
    void WaitUntilFinished();
    // How many bands wait for a worker, and whether none waits or is under way.
    int BandsWaiting() const;
    bool Idle() const;
    // The rows of one band of a page held in bands (0 for another page).
    int HeldBandRows() const;
    // Whether the page is held in bands, and the bytes of its bands in now.
    bool Held() const;
    // Whether the page is decoded in bands, by its restart markers.
    bool Banded() const;
    qint64 HeldBytes() const;

    // What the page ended as, once Finished.
    struct Outcome {
        QImage replacement;           // the one-thread decode's picture, when the page was decoded again
        std::exception_ptr failure;   // what that decode threw
        bool endedEarly = false;      // the stream ended before its last row
        std::string damage;           // libjpeg's first warning of damaged data it decoded on from
        // A page held in bands: the rows [first, last) of bands that failed,
        // left as they were in the bitmap (never written).
        std::vector<std::pair<int, int>> failedRows;
    };
    Outcome TakeOutcome();

    // Whether Start takes a page of this header: enough pixels, and a bitmap
    // within the decode's budget.
    static bool Takes(const jpeg::Header& header);
    // Pages of fewer pixels than this are decoded whole, as before: for them
    // the split would cost more than it saves. Tests lower it.
    static qint64 PartialFrom();
    static void SetPartialFrom(qint64 pixels);
    // Pages with markers whose bitmap takes more bytes than this are held in
    // bands: a quarter of the page cache's default budget, unless set (0
    // sets it back to that).
    static qint64 HeldFrom();
    static void SetHeldFrom(qint64 bytes);
    // What the pages held in bands hold together at most, besides the bands
    // their views keep: twice HeldFrom(), half the page cache's budget.
    static qint64 HeldTotal();
    // The bytes of the bitmap of a page of that header: 4 a pixel, 1 for grey.
    static qint64 BitmapBytes(const jpeg::Header& header);

signals:
    // Rows [firstRow, lastRow) have come in since the last call (on the
    // user-interface thread).
    void Arrived(int firstRow, int lastRow);
    // The page is finished (Finished()); emitted once.
    void Ended();
    // Bands of a page held in bands have failed since the last call: their
    // rows [firstRow, lastRow) will never come, and Rows() names them as
    // settled (RowsIn::Settled) but not in. Before the Arrived of the same call.
    void RowsFailed(int firstRow, int lastRow);
    // Emitted on a worker when rows have come in or the work has ended;
    // queued to Drain (a signal, so that Qt makes the queued call).
    void Progress();

private slots:
    void Drain();

private:
    struct Shared;
    enum class Job { Bands, Upper, Lower, Shown };
    // whole: the intervals of layout whose bytes are in, while the rest of
    // the stream is still read; -1 when the stream is whole.
    bool Begin(QByteArray stream, std::optional<jpeg::BandLayout> layout, int whole, int firstRow, int lastRow,
               bool holdRest, int scale);
    // Reads the stream on from have bytes on the reader thread, its layout
    // found as it comes in.
    void ReadRest(StreamReader read, uchar* out, qsizetype have, jpeg::BandFinder finder);
    // Waits until the stream is read to its end, reading it on if it is held back.
    void WaitForStream() const;
    // Starts jobs on the workers, all counted as under way before any runs:
    // the last upperJobs of them Upper, the rest of that kind.
    void StartWorkers(int jobs, Job job, int upperJobs = 0);
    // The same for jobs counted already.
    void RunJobs(int jobs, Job job);
    // jobs of those counted could not be started: the page fails.
    void JobsRefused(int jobs, Job job);
    // Decodes waiting bands until none is left (or, with only, none of those
    // that meet the rows [first, last); shown, none of those of the rows wanted).
    static void BandJob(PageRows* self, Shared* s, bool only = false, int first = 0, int last = 0, bool shown = false);
    // Without markers: decodes the rows above lowerFrom, or (lower) those from
    // there to the page's end, front to back.
    static void FrontToBackJob(PageRows* self, Shared* s, bool lower);
    static void Finish(Shared& shared);
    // A page held in bands: queues the bands near the rows wanted, gives back
    // those wanted least recently beyond HeldFrom() (on this thread, the only
    // one that reads the page), and starts workers for the bands queued.
    void Hold(int firstRow, int lastRow);
    // The page in the one budget of the pages held in bands (BandResidency),
    // which gives back its bands, those wanted least recently first, until
    // together they keep to HeldTotal().
    class Share;

    // Shared with the jobs, so that a job the pool starts after this object
    // has gone finds the cancel and nothing else.
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Share> share_; // a page held in bands only
    QImage bitmap_;       // the page's bitmap; the workers write through plain pointers into it
    bool ended_ = false;  // Ended has been emitted
};
