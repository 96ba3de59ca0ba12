#include "app/core/pyramidbuilder.h"

#include "platform/core/pyramid.h"
#include "platform/core/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

// One build under way, shared with the worker that runs it.
struct PyramidBuilder::Running {
    Job job;
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false; // under mutex: pyramid is set
    bool left = false;     // under mutex: the worker no longer touches the builder
    std::shared_ptr<const PagePyramid> pyramid; // under mutex

    bool Finished()
    {
        std::lock_guard lock(mutex);
        return finished;
    }
    void WaitUntilLeft()
    {
        std::unique_lock lock(mutex);
        ended.wait(lock, [this] { return left; });
    }
};

PyramidBuilder::PyramidBuilder(QObject* parent) : QObject(parent)
{
    connect(this, &PyramidBuilder::JobEnded, this, &PyramidBuilder::Drain, Qt::QueuedConnection);
}

PyramidBuilder::~PyramidBuilder()
{
    CancelAll();
}

void PyramidBuilder::Request(int32_t page, const QImage& image, const atlas::FileIdentity& archive)
{
    if (image.isNull())
        return;
    const qint64 key = image.cacheKey();
    if (running_ && !running_->cancel && running_->job.image.cacheKey() == key)
        return;
    if (std::any_of(waiting_.begin(), waiting_.end(), [key](const Job& job) { return job.image.cacheKey() == key; }))
        return;
    if (!running_) {
        Start({page, image, archive});
        return;
    }
    if (waiting_.size() >= kMostWaiting)
        waiting_.pop_front();
    waiting_.push_back({page, image, archive});
}

void PyramidBuilder::Start(Job job)
{
    auto running = std::make_shared<Running>();
    running->job = std::move(job);
    running_ = running;
    workers::Run([this, running] {
        std::shared_ptr<const PagePyramid> pyramid;
        try {
            pyramid = pyramid::Build(running->job.image, &running->cancel);
        } catch (const std::exception&) {
            pyramid = nullptr; // without a pyramid the paint keeps its plain copy
        }
        {
            std::lock_guard lock(running->mutex);
            running->pyramid = std::move(pyramid);
            running->finished = true;
        }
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

void PyramidBuilder::Drain()
{
    // A call posted by a build that was cancelled since finds another one, or none.
    if (!running_ || !running_->Finished())
        return;
    // The result is taken only once the worker has left; the wait is the few
    // instructions between its post and its leaving.
    running_->WaitUntilLeft();
    const std::shared_ptr<Running> running = std::move(running_);
    std::shared_ptr<const PagePyramid> pyramid;
    {
        std::lock_guard lock(running->mutex);
        pyramid = std::move(running->pyramid);
    }
    while (!waiting_.empty()) {
        Job next = std::move(waiting_.front());
        waiting_.pop_front();
        // A page that only this queue still holds is shown and kept nowhere:
        // its pyramid would help nobody, and dropping it frees its memory.
        if (next.image.isDetached())
            continue;
        Start(std::move(next));
        break;
    }
    if (!running->cancel && pyramid)
        emit Built(running->job.page, pyramid, running->job.archive);
}

void PyramidBuilder::CancelAll()
{
    waiting_.clear();
    if (!running_)
        return;
    const std::shared_ptr<Running> running = std::move(running_);
    running->cancel = true;
    running->WaitUntilLeft();
}
