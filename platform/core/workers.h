#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

// The one small pool of worker threads, as many as the machine has cores. It
// runs every job the viewer does away from the user-interface thread: pages
// decoded ahead, the bands of a page being decoded, the pyramids and overview
// pictures and the session writes; its threads run behind the user-interface
// thread. Beside it, as many threads less one at the user-interface thread's
// priority share the rows of a big paint and run the urgent jobs. Jobs are
// handed over under a standard mutex, so ThreadSanitizer sees every hand-over.
namespace workers {

// How many threads the pool has, and how many helpers there are.
int Count();
int HelperCount();

// Runs job on a pool thread once one is free, in the order asked. False,
// with job dropped unrun, when it cannot be queued: the caller then ends
// what it waits for itself, so that nothing waits for a job never run.
[[nodiscard]] bool Run(std::function<void()> job);

// Runs job at the user-interface thread's priority, for work the user waits
// for, once a helper is free, in the order asked. False as Run.
[[nodiscard]] bool RunUrgent(std::function<void()> job);

// Runs job at once on a thread of its own at the caller's priority, for a job
// that waits on a file or on others (a page's reader, the files read at
// start-up): a thread left idle by an earlier one, or a new one. False, with
// job dropped unrun, when no thread can be had.
[[nodiscard]] bool RunOwn(std::function<void()> job);

// RunOwn for a job with an answer: the answer to come, or no future at all
// (valid() false) when no thread can be had, and the caller then does the job itself.
template <class Job>
std::future<std::invoke_result_t<Job>> RunOwnFor(Job job)
{
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Job>()>>(std::move(job));
    std::future<std::invoke_result_t<Job>> answer = task->get_future();
    if (!RunOwn([task] { (*task)(); }))
        return {};
    return answer;
}

// For the tests: the next count calls of Run, RunUrgent and RunOwn refuse
// their job, as when no memory or thread is left (0 ends it).
void RefuseJobs(int count);

// Calls rows(first, last) for consecutive bands that together cover [0, count),
// on the calling thread and on the helpers, and returns when every band is
// done. The caller takes bands itself, so a helper busy with an urgent job
// never holds it up: a band is only ever waited for while a helper runs it.
void ForEachRowBand(int count, const std::function<void(int first, int last)>& rows);

// Calls job(i) once for every i in [0, count), in the same way: on the calling
// thread and on the helpers, returning when every call is done.
// For a few large pieces of work, such as the bands of a page's decode.
void ForEach(int count, const std::function<void(int index)>& job);

} // namespace workers
