#pragma once

#include <functional>

// The per-page work of kandrelo-pack (decoding, scaling, reading and writing
// pages) spread over the processor's cores, with results that do not depend
// on how many there are.
namespace atlas {

// Told how far a command got: the pages done and their number. Called on the
// calling thread, when a page is done and otherwise about once a second.
using Progress = std::function<void(int done, int total)>;

struct PageJobs {
    int threads = 0; // 0: one per core
    Progress progress;
};

// One thread per core this process may run on.
int DefaultThreads();

// The threads RunPageJobs runs count jobs on.
int JobThreads(int count, const PageJobs& jobs);
// The cores each of those jobs may take for work of its own while all run:
// one when the jobs take every core.
int CoresPerJob(int count, const PageJobs& jobs);

// Runs job(i) for i = 0 .. count - 1 on up to jobs.threads threads; job must
// only touch what belongs to its i. On the calling thread, inOrder(i) (when
// given) follows as soon as jobs 0 .. i have ended, in index order, and the
// progress is told. Jobs start in index order and run at most a few ahead of
// the next inOrder, so that what they leave for it stays bounded.
// A job or an inOrder that throws keeps higher indices from starting; once
// the running jobs have ended, the error of the lowest index is thrown again:
// the error a run on one thread would have given.
void RunPageJobs(int count, const PageJobs& jobs, const std::function<void(int)>& job,
                 const std::function<void(int)>& inOrder = {});

} // namespace atlas
