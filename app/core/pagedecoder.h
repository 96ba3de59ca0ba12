#pragma once

#include "app/core/atlasformat.h"
#include "app/core/datafiles.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class WorkerJob;

// What a decode away from the user-interface thread needs, as plain data: the
// page, where it lies, and the archive as it was when the page was asked for.
struct PageJob {
    int32_t page = 0;
    QString dir;          // the data directory; the archive is looked for there by its read name
    atlas::IndexPair piece;
    atlas::FileIdentity archive;
    // A page with restart markers is decoded in up to this many bands on the
    // pool (jpeg::DecodeInBands); 1 keeps the decode on its own worker.
    int bands = 1;
};

// Reads, unscrambles and decodes the page of job in the calling thread. Null
// when the archive cannot be opened or is no longer the one the job names,
// or when the page cannot be decoded; throws jpeg::Cancelled once cancel is set.
QImage DecodePage(const PageJob& job, const std::atomic<bool>& cancel);

// Decodes one page at a time on the worker pool. A newer request replaces one
// still waiting and stops the running decode; a finished decode is handed to
// the user-interface thread by Decoded, and only while it is still wanted.
class PageDecoder : public QObject {
    Q_OBJECT
public:
    explicit PageDecoder(QObject* parent = nullptr);
    ~PageDecoder() override;

    void Request(const PageJob& job);
    // Stops the running decode and forgets the waiting one; returns once no
    // decode of this object runs any more. Nothing is delivered afterwards.
    void CancelAll();
    // No decode runs or waits, and every result has been handed over.
    bool Idle() const;
    // Waits for the running decode of page from archive and returns its
    // page; null when there is none or it failed.
    QImage WaitFor(int32_t page, const atlas::FileIdentity& archive);
    // A request for page that has not started yet is dropped: its caller
    // decodes the page itself.
    void ForgetWaiting(int32_t page);

signals:
    void Decoded(int32_t page, const QImage& image, const atlas::FileIdentity& archive);

private:
    struct Result;
    void Start(const PageJob& job);

    WorkerJob* job_;
    PageJob runningJob_;                 // the job job_ runs, while it is busy
    std::shared_ptr<Result> result_;     // what it decodes
    std::optional<PageJob> waiting_;
};
