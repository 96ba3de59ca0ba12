#include "platform/core/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace workers {

namespace {

class Pool {
public:
    explicit Pool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Loop(); });
    }
    ~Pool()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    int Count() const { return int(threads_.size()); }

    void Run(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void Loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

Pool& ThePool()
{
    // Ends with the program's static objects, after every job left has run.
    static Pool pool(int(std::max(std::thread::hardware_concurrency(), 1u)));
    return pool;
}

// The bands of one call, shared with the helpers, which may start after it returned.
struct Bands {
    int count = 0;
    int bands = 0;
    const std::function<void(int, int)>* rows = nullptr;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0; // under mutex

    void Work()
    {
        int ran = 0;
        for (int band = next.fetch_add(1); band < bands; band = next.fetch_add(1)) {
            const long long first = (long long)(count) * band / bands;
            const long long last = (long long)(count) * (band + 1) / bands;
            (*rows)(int(first), int(last));
            ++ran;
        }
        if (ran == 0)
            return;
        std::lock_guard lock(mutex);
        done += ran;
        if (done == bands)
            finished.notify_all();
    }
};

} // namespace

int Count()
{
    return ThePool().Count();
}

void Run(std::function<void()> job)
{
    ThePool().Run(std::move(job));
}

namespace {

void RunBands(int count, int bands, int helpers, const std::function<void(int first, int last)>& rows)
{
    auto shared = std::make_shared<Bands>();
    shared->count = count;
    shared->bands = bands;
    shared->rows = &rows;
    for (int i = 0; i < helpers; ++i)
        Run([shared] { shared->Work(); });
    shared->Work();
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == shared->bands; });
    // A helper that starts from now on finds no band left and never touches rows.
}

} // namespace

void ForEachRowBand(int count, const std::function<void(int first, int last)>& rows)
{
    if (count <= 0)
        return;
    const int helpers = Count() - 1;
    if (helpers <= 0 || count < 64) {
        rows(0, count);
        return;
    }
    // A few bands per thread, so that a helper that starts late still takes a share.
    RunBands(count, std::min(count / 16, (helpers + 1) * 4), helpers, rows);
}

void ForEach(int count, const std::function<void(int index)>& job)
{
    if (count <= 0)
        return;
    const int helpers = std::min(Count() - 1, count - 1);
    if (helpers <= 0) {
        for (int i = 0; i < count; ++i)
            job(i);
        return;
    }
    RunBands(count, count, helpers, [&job](int first, int) { job(first); });
}

} // namespace workers
