#pragma once

#include <functional>

// The one small pool of worker threads, as many as the machine has cores. It
// runs every job the viewer does away from the user-interface thread: pages
// decoded ahead, the bands of a page being decoded, the pyramids and overview
// pictures, the session writes and the rows of a big paint. Jobs are handed
// over under a standard mutex, so ThreadSanitizer sees every hand-over.
namespace workers {

// How many threads the pool has.
int Count();

// Runs job on a pool thread once one is free, in the order asked.
void Run(std::function<void()> job);

// Calls rows(first, last) for consecutive bands that together cover [0, count),
// on the calling thread and on the pool's idle threads, and returns when every
// band is done. The caller takes bands itself, so a pool busy with a long job
// never holds it up: a band is only ever waited for while a worker runs it.
void ForEachRowBand(int count, const std::function<void(int first, int last)>& rows);

// Calls job(i) once for every i in [0, count), in the same way: on the calling
// thread and on the pool's idle threads, returning when every call is done.
// For a few large pieces of work, such as the bands of a page's decode.
void ForEach(int count, const std::function<void(int index)>& job);

} // namespace workers
