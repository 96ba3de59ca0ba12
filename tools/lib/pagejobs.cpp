#include "tools/lib/pagejobs.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace atlas {

namespace {

// What the threads share, guarded by mutex.
struct Shared {
    explicit Shared(int count, int ahead) : ended(size_t(count), 0), failed(count), ahead(ahead) {}

    std::mutex mutex;
    std::condition_variable jobEnded; // the calling thread waits on it
    std::condition_variable taken;    // workers wait on it for room ahead
    std::vector<char> ended;          // per job
    int next = 0;    // the next job to start
    int done = 0;    // jobs ended, with or without an error
    int inOrder = 0; // jobs handed to inOrder
    int running = 0; // workers not yet finished
    int failed;      // the lowest index that failed; count while none has
    std::exception_ptr error;
    const int ahead; // how far jobs may start beyond inOrder

    void Fail(int i, std::exception_ptr thrown)
    {
        if (i < failed) {
            failed = i;
            error = std::move(thrown);
        }
        taken.notify_all();
    }
};

void Work(Shared& shared, const std::function<void(int)>& job)
{
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.taken.wait(lock, [&] { return shared.next >= shared.failed || shared.next < shared.inOrder + shared.ahead; });
        if (shared.next >= shared.failed)
            break;
        const int i = shared.next++;
        lock.unlock();
        std::exception_ptr thrown;
        try {
            job(i);
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        shared.ended[size_t(i)] = 1;
        ++shared.done;
        if (thrown)
            shared.Fail(i, std::move(thrown));
        shared.jobEnded.notify_one();
    }
    --shared.running;
    shared.jobEnded.notify_one();
}

} // namespace

int DefaultThreads()
{
    return std::max(1, QThread::idealThreadCount());
}

int JobThreads(int count, const PageJobs& jobs)
{
    return std::clamp(jobs.threads > 0 ? jobs.threads : DefaultThreads(), 1, std::max(count, 1));
}

int CoresPerJob(int count, const PageJobs& jobs)
{
    return std::max(1, DefaultThreads() / JobThreads(count, jobs));
}

void RunPageJobs(int count, const PageJobs& jobs, const std::function<void(int)>& job,
                 const std::function<void(int)>& inOrder)
{
    auto report = [&](int done) {
        if (jobs.progress)
            jobs.progress(done, count);
    };
    const int threads = JobThreads(count, jobs);
    report(0);
    if (threads == 1) {
        for (int i = 0; i < count; ++i) {
            job(i);
            if (inOrder)
                inOrder(i);
            report(i + 1);
        }
        return;
    }

    Shared shared(count, 2 * threads);
    int reported = 0;
    {
        std::vector<std::jthread> workers;
        workers.reserve(size_t(threads));
        std::unique_lock lock(shared.mutex);
        for (int t = 0; t < threads; ++t) {
            try {
                workers.emplace_back(Work, std::ref(shared), std::cref(job));
                ++shared.running;
            } catch (...) {
                // A thread that cannot start leaves its share to those that did.
                if (workers.empty())
                    throw;
                break;
            }
        }
        // Runs work without the lock; what it throws stops the jobs as a
        // failure at index i, so that no worker waits for room forever.
        auto unlocked = [&](int i, auto&& work) {
            lock.unlock();
            std::exception_ptr thrown;
            try {
                work();
            } catch (...) {
                thrown = std::current_exception();
            }
            lock.lock();
            if (thrown)
                shared.Fail(i, std::move(thrown));
            return !thrown;
        };
        auto nextEnded = [&] { return shared.inOrder < shared.failed && shared.ended[size_t(shared.inOrder)]; };
        for (;;) {
            while (nextEnded()) {
                const int i = shared.inOrder;
                if (!unlocked(i, [&] {
                        if (inOrder)
                            inOrder(i);
                    }))
                    break;
                ++shared.inOrder;
                shared.taken.notify_all();
            }
            if (shared.running == 0 && !nextEnded())
                break;
            const int seen = shared.done; // every job ended so far has been looked at
            if (!shared.error) {
                reported = seen;
                unlocked(shared.inOrder, [&] { report(reported); });
            }
            shared.jobEnded.wait_for(lock, std::chrono::seconds(1),
                                     [&] { return shared.done != seen || shared.running == 0 || nextEnded(); });
        }
    } // the lock is released, then the workers are joined
    if (shared.error)
        std::rethrow_exception(shared.error);
    if (reported != count)
        report(count);
}

} // namespace atlas
