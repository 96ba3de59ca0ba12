/*
 * Decodes archive pages on a worker, one at a time, with at most one further request waiting.
 * Request keeps, starts or supersedes a job, and the finishing step given in Start delivers the
 * image before launching the waiting job. The worker leaves its image in a Result shared with this
 * object, which lets WaitFor pick it up ahead of that step.
 */
#include "app/core/pagedecoder.h"

#include "app/core/workerjob.h"

#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include <vector>

QImage DecodePage(const PageJob& job, const std::atomic<bool>& cancel)
{
    try {
        atlas::DataFile file(job.dir, atlas::kArchiveReadName);
        // The piece's offset and size mean something only in the archive state the job names.
        if (!file.IsOpen() || file.Identity() != job.archive)
            return QImage();
        std::vector<uchar> block(atlas::kBlockSize);
        QByteArray stream;
        atlas::ReadPageStream(file, job.piece, block.data(), stream);
        // Reading does not look at cancel, so it is checked here before the costly decode begins.
        if (cancel.load(std::memory_order_relaxed))
            throw jpeg::Cancelled();
        jpeg::DecodeNotes notes;
        QImage page = jpeg::DecodeInBands(reinterpret_cast<const uchar*>(stream.constData()), stream.size(), job.bands,
                                          &notes, &cancel);
        // A page that ends early or is damaged is left to the click, which says so when it shows it.
        return notes.endedEarly || notes.Damaged() ? QImage() : page;
    } catch (const jpeg::Cancelled&) {
        // Passed on ahead of the general handler, which would turn a cancellation into a null
        // image.
        throw;
    } catch (const std::exception&) {
        // A decode nobody has asked for yet fails silently; the click reports it.
        return QImage();
    }
}

// The decode of the running job; written on the worker before its work returns.
struct PageDecoder::Result {
    QImage image;
};

PageDecoder::PageDecoder(QObject* parent) : QObject(parent), job_(new WorkerJob(this)) {}

PageDecoder::~PageDecoder()
{
    CancelAll();
}

bool PageDecoder::Idle() const
{
    return !job_->Busy() && !waiting_;
}

void PageDecoder::Request(const PageJob& job)
{
    if (job_->Busy() && !job_->Stopping() && runningJob_.page == job.page && runningJob_.archive == job.archive) {
        waiting_.reset();
        return;
    }
    if (!job_->Busy()) {
        Start(job);
        return;
    }
    // With page 5 running, a request for 6 stops 5 and waits; asking for 5 again then replaces 6,
    // since a stopping decode no longer counts as a match.
    job_->Stop();
    waiting_ = job;
}

void PageDecoder::Start(const PageJob& job)
{
    // Both callbacks hold their own reference, so the worker can still write after CancelAll has
    // dropped result_.
    auto result = std::make_shared<Result>();
    runningJob_ = job;
    result_ = result;
    job_->Start(
        [job, result](const std::atomic<bool>& stop) {
            try {
                result->image = DecodePage(job, stop);
            } catch (const std::exception&) {
                result->image = QImage();
            }
        },
        [this, job, result](bool stopped) {
            result_.reset();
            if (!stopped && !result->image.isNull())
                emit Decoded(job.page, result->image, job.archive);
            if (waiting_) {
                // Copied out and cleared before starting, or the same job would start again when
                // it finishes.
                const PageJob next = *waiting_;
                waiting_.reset();
                Start(next);
            }
        });
}

void PageDecoder::CancelAll()
{
    waiting_.reset();
    job_->Cancel();
    result_.reset();
}

QImage PageDecoder::WaitFor(int32_t page, const atlas::FileIdentity& archive)
{
    if (!job_->Busy() || job_->Stopping() || runningJob_.page != page || runningJob_.archive != archive)
        return QImage();
    // Only the finishing step clears result_, so the image is read here before that step runs.
    job_->WaitUntilWorkDone();
    return result_->image;
}

void PageDecoder::ForgetWaiting(int32_t page)
{
    if (waiting_ && waiting_->page == page)
        waiting_.reset();
}
