#include "platform/core/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <utility>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace workers {

namespace {

// How far behind the user-interface thread the jobs' threads run: the cores
// go to a paint first, and to the decodes ahead of it in what is left.
constexpr int kJobNice = 5;

class Pool {
public:
    Pool(int threads, int nice)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this, nice] {
                if (nice != 0)
                    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), nice); // only advice
                Loop();
            });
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

    bool Run(std::function<void()> job)
    {
        try {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        } catch (...) {
            return false; // no memory left for the queue
        }
        wake_.notify_one();
        return true;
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

// Threads for jobs that wait on a file or on others, started at the
// caller's priority as they are needed and kept once idle, so that such a
// job never waits in the pool's queue, nor holds a pool thread while it waits.
class OwnThreads {
public:
    OwnThreads() = default;
    ~OwnThreads()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    OwnThreads(const OwnThreads&) = delete;
    OwnThreads& operator=(const OwnThreads&) = delete;

    bool Run(std::function<void()> job)
    {
        try {
            std::lock_guard lock(mutex_);
            // One thread a job: a new one unless an idle one is left for it.
            if (jobs_.size() >= idle_)
                threads_.emplace_back([this] { Loop(); });
            jobs_.push_back(std::move(job));
        } catch (...) {
            return false; // no thread or no memory could be had
        }
        wake_.notify_one();
        return true;
    }

private:
    void Loop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty())
                return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr; // what it holds goes before the thread waits again
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The calls still to refuse, for the tests.
std::atomic<int> Refusals{0};

bool Refused()
{
    int left = Refusals.load();
    while (left > 0)
        if (Refusals.compare_exchange_weak(left, left - 1))
            return true;
    return false;
}

// The processors this process may run on: a container or taskset may give it
// fewer than the machine has, and more threads than those only take turns,
// the user-interface thread's among them.
int Cores()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
        return std::max(CPU_COUNT(&allowed), 1);
    return int(std::max(std::thread::hardware_concurrency(), 1u));
}

// The threads that share the bands of one call with its caller, and run the
// urgent jobs: threads of their own, at the caller's priority, so that the
// rows of a paint never wait in the queue behind a band decode, nor share a
// core with one as equals.
Pool& Helpers()
{
    static Pool helpers(std::max(Cores() - 1, 1), 0);
    return helpers;
}

Pool& ThePool()
{
    // Made after the helpers, so that it ends before them: its last jobs may still share their bands.
    Helpers();
    // Ends with the program's static objects, after every job left has run.
    static Pool pool(Cores(), kJobNice);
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
    std::exception_ptr failure; // under mutex: the first a band threw

    void Work()
    {
        int ran = 0;
        std::exception_ptr thrown;
        for (int band = next.fetch_add(1); band < bands; band = next.fetch_add(1)) {
            const long long first = (long long)(count) * band / bands;
            const long long last = (long long)(count) * (band + 1) / bands;
            // Caught, so that the caller never returns while a band of its call is under way.
            try {
                (*rows)(int(first), int(last));
            } catch (...) {
                if (!thrown)
                    thrown = std::current_exception();
            }
            ++ran;
        }
        if (ran == 0)
            return;
        std::lock_guard lock(mutex);
        if (thrown && !failure)
            failure = thrown;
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

int HelperCount()
{
    return Helpers().Count();
}

bool Run(std::function<void()> job)
{
    return !Refused() && ThePool().Run(std::move(job));
}

bool RunUrgent(std::function<void()> job)
{
    return !Refused() && Helpers().Run(std::move(job));
}

bool RunOwn(std::function<void()> job)
{
    // Made after the pools, so that it ends before them: its jobs may still start theirs.
    ThePool();
    static OwnThreads own;
    return !Refused() && own.Run(std::move(job));
}

void RefuseJobs(int count)
{
    Refusals = std::max(count, 0);
}

namespace {

void RunBands(int count, int bands, int helpers, const std::function<void(int first, int last)>& rows)
{
    auto shared = std::make_shared<Bands>();
    shared->count = count;
    shared->bands = bands;
    shared->rows = &rows;
    // A helper that cannot be had leaves its bands to the caller.
    for (int i = 0; i < helpers; ++i)
        if (!Helpers().Run([shared] { shared->Work(); }))
            break;
    shared->Work();
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == shared->bands; });
    // A helper that starts from now on finds no band left and never touches rows.
    // Taken out, so that a helper dropping the last share of the bands never
    // frees the exception while the caller still handles it.
    if (std::exception_ptr failure = std::exchange(shared->failure, nullptr))
        std::rethrow_exception(failure);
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
