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

// What the workers share, guarded by mutex.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int next = 0;     // the next index to start
    int done = 0;     // jobs ended, with or without an error
    int running = 0;  // workers not yet finished
    int failed = 0;   // the lowest index that failed; count while none has
    std::exception_ptr error;
};

void Work(Shared& shared, const std::function<void(int)>& job)
{
    for (;;) {
        int i = 0;
        {
            const std::lock_guard lock(shared.mutex);
            if (shared.next >= shared.failed)
                break;
            i = shared.next++;
        }
        std::exception_ptr error;
        try {
            job(i);
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard lock(shared.mutex);
            ++shared.done;
            if (error && i < shared.failed) {
                shared.failed = i;
                shared.error = error;
            }
        }
        shared.changed.notify_one();
    }
    {
        const std::lock_guard lock(shared.mutex);
        --shared.running;
    }
    shared.changed.notify_one();
}

} // namespace

int DefaultThreads()
{
    return std::max(1, QThread::idealThreadCount());
}

void RunPageJobs(int count, const PageJobs& jobs, const std::function<void(int)>& job)
{
    auto report = [&](int done) {
        if (jobs.progress)
            jobs.progress(done, count);
    };
    const int threads = std::clamp(jobs.threads > 0 ? jobs.threads : DefaultThreads(), 1, std::max(count, 1));
    report(0);
    if (threads == 1) {
        for (int i = 0; i < count; ++i) {
            job(i);
            report(i + 1);
        }
        return;
    }

    Shared shared;
    shared.failed = count;
    int reported = 0;
    {
        std::vector<std::jthread> workers;
        workers.reserve(size_t(threads));
        for (int t = 0; t < threads; ++t) {
            {
                const std::lock_guard lock(shared.mutex);
                ++shared.running;
            }
            try {
                workers.emplace_back(Work, std::ref(shared), std::cref(job));
            } catch (...) {
                // A thread that cannot start leaves its share to those that did.
                const std::lock_guard lock(shared.mutex);
                --shared.running;
                if (workers.empty())
                    throw;
                break;
            }
        }
        std::unique_lock lock(shared.mutex);
        while (shared.running > 0) {
            shared.changed.wait_for(lock, std::chrono::seconds(1));
            if (shared.error)
                continue; // the work ends in an error: there is no more progress to tell
            reported = shared.done;
            lock.unlock();
            report(reported);
            lock.lock();
        }
    } // the workers are joined here
    if (shared.error)
        std::rethrow_exception(shared.error);
    if (reported != count)
        report(count);
}

} // namespace atlas
