#include "app/core/pagedecoder.h"

#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/workers.h"

#include <condition_variable>
#include <mutex>
#include <vector>

QImage DecodePage(const PageJob& job, const std::atomic<bool>& cancel)
{
    try {
        atlas::DataFile file(job.dir, atlas::kArchiveReadName);
        if (!file.IsOpen() || file.Identity() != job.archive)
            return QImage();
        std::vector<uchar> block(atlas::kBlockSize);
        QByteArray stream;
        atlas::ReadPageStream(file, job.piece, block.data(), stream);
        if (cancel.load(std::memory_order_relaxed))
            throw jpeg::Cancelled();
        jpeg::DecodeNotes notes;
        QImage page = jpeg::DecodeInBands(reinterpret_cast<const uchar*>(stream.constData()), stream.size(), job.bands,
                                          &notes, &cancel);
        // A page that ends early is left to the click, which says so when it shows it.
        return notes.endedEarly ? QImage() : page;
    } catch (const jpeg::Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // A decode nobody has asked for yet fails silently; the click reports it.
        return QImage();
    }
}

// One decode under way, shared with the worker that runs it.
struct PageDecoder::Running {
    PageJob job;
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false; // under mutex: image is set
    bool left = false;     // under mutex: the worker no longer touches the decoder
    QImage image;          // under mutex

    bool Finished()
    {
        std::lock_guard lock(mutex);
        return finished;
    }
    QImage Wait()
    {
        std::unique_lock lock(mutex);
        ended.wait(lock, [this] { return finished; });
        return image;
    }
    void WaitUntilLeft()
    {
        std::unique_lock lock(mutex);
        ended.wait(lock, [this] { return left; });
    }
};

PageDecoder::PageDecoder(QObject* parent) : QObject(parent)
{
    connect(this, &PageDecoder::JobEnded, this, &PageDecoder::Drain, Qt::QueuedConnection);
}

PageDecoder::~PageDecoder()
{
    CancelAll();
}

void PageDecoder::Request(const PageJob& job)
{
    if (running_ && !running_->cancel && running_->job.page == job.page && running_->job.archive == job.archive) {
        waiting_.reset();
        return;
    }
    if (!running_) {
        Start(job);
        return;
    }
    running_->cancel = true;
    waiting_ = job;
}

void PageDecoder::Start(const PageJob& job)
{
    auto running = std::make_shared<Running>();
    running->job = job;
    running_ = running;
    workers::Run([this, running] {
        QImage image;
        try {
            image = DecodePage(running->job, running->cancel);
        } catch (const std::exception&) {
            image = QImage();
        }
        {
            std::lock_guard lock(running->mutex);
            running->image = std::move(image);
            running->finished = true;
        }
        running->ended.notify_all();
        // Posted while this object surely lives (CancelAll waits until the
        // worker has left); a posted call whose object has gone is dropped.
        emit JobEnded();
        {
            std::lock_guard lock(running->mutex);
            running->left = true;
        }
        running->ended.notify_all();
    });
}

void PageDecoder::Drain()
{
    // A call posted by a decode that was cancelled since finds another one, or none.
    if (!running_ || !running_->Finished())
        return;
    // Taken only once its worker has left, so that no worker outlives what
    // the destructor waits for. A finished worker only posts this call before
    // it leaves, so the wait is short.
    running_->WaitUntilLeft();
    const std::shared_ptr<Running> running = std::move(running_);
    const QImage image = running->Wait();
    if (!running->cancel && !image.isNull())
        emit Decoded(running->job.page, image, running->job.archive);
    if (waiting_) {
        const PageJob next = *waiting_;
        waiting_.reset();
        Start(next);
    }
}

void PageDecoder::CancelAll()
{
    waiting_.reset();
    if (!running_)
        return;
    const std::shared_ptr<Running> running = std::move(running_);
    running->cancel = true;
    running->WaitUntilLeft();
}

QImage PageDecoder::WaitFor(int32_t page, const atlas::FileIdentity& archive)
{
    if (!running_ || running_->cancel || running_->job.page != page || running_->job.archive != archive)
        return QImage();
    return running_->Wait();
}

void PageDecoder::ForgetWaiting(int32_t page)
{
    if (waiting_ && waiting_->page == page)
        waiting_.reset();
}
