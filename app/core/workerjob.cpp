#include "app/core/workerjob.h"

#include "platform/core/workers.h"

#include <condition_variable>
#include <mutex>

// One job under way, shared with the worker that runs it.
struct WorkerJob::Running {
    Work work; // dropped on the worker before done, so that what it holds is let go before the hand-over
    Ended ended;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false; // under mutex: the work has returned
    bool left = false; // under mutex: the worker no longer touches the job or this object

    bool Done()
    {
        std::lock_guard lock(mutex);
        return done;
    }
    void WaitUntilDone()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return done; });
    }
    void WaitUntilLeft()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return left; });
    }
};

WorkerJob::WorkerJob(QObject* parent) : QObject(parent)
{
    connect(this, &WorkerJob::WorkDone, this, &WorkerJob::Drain, Qt::QueuedConnection);
}

WorkerJob::~WorkerJob()
{
    Cancel();
}

void WorkerJob::Start(Work work, Ended ended)
{
    Cancel();
    auto running = std::make_shared<Running>();
    running->work = std::move(work);
    running->ended = std::move(ended);
    running_ = running;
    const bool queued = workers::Run([this, running] {
        try {
            running->work(running->stop);
        } catch (...) {
            // The work keeps what it made; a failure it did not catch ends it all the same.
        }
        running->work = nullptr;
        {
            std::lock_guard lock(running->mutex);
            running->done = true;
        }
        running->changed.notify_all();
        // Posted while this object surely lives (Cancel waits until the
        // worker has left); a posted call whose object has gone is dropped.
        emit WorkDone();
        {
            std::lock_guard lock(running->mutex);
            running->left = true;
        }
        running->changed.notify_all();
    });
    if (!queued) {
        // Never to run: it ends as a stopped job, so that no one waits for it.
        running->work = nullptr;
        running->stop = true;
        {
            std::lock_guard lock(running->mutex);
            running->done = true;
            running->left = true;
        }
        emit WorkDone();
    }
}

void WorkerJob::Stop()
{
    if (running_)
        running_->stop = true;
}

bool WorkerJob::Stopping() const
{
    return running_ && running_->stop;
}

void WorkerJob::Cancel()
{
    if (!running_)
        return;
    const std::shared_ptr<Running> running = std::move(running_);
    running->stop = true;
    running->WaitUntilLeft();
}

void WorkerJob::WaitUntilWorkDone()
{
    if (running_)
        running_->WaitUntilDone();
}

void WorkerJob::Drain()
{
    // A call posted by a job cancelled since finds another one, or none.
    if (!running_ || !running_->Done())
        return;
    // Taken only once its worker has left, so that no worker outlives what
    // the destructor waits for; a finished worker only posts this call before
    // it leaves, so the wait is short.
    running_->WaitUntilLeft();
    const std::shared_ptr<Running> running = std::move(running_);
    if (running->ended)
        running->ended(running->stop.load());
}
