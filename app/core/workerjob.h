#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

// One job at a time on the worker pool, handed back to the user-interface
// thread once its worker has left. The work sees a stop flag; its end is
// reported through Ended on the thread that owns this object, and never after
// Cancel or the destructor, which return only once the worker has left. The
// owner keeps its own queue and starts the next job from its Ended callback.
class WorkerJob : public QObject {
    Q_OBJECT
public:
    // Runs on a worker; looks at stop between pieces of its work.
    using Work = std::function<void(const std::atomic<bool>& stop)>;
    // Runs on the owning thread once the worker has left; stopped when Stop
    // was called while the job ran.
    using Ended = std::function<void(bool stopped)>;

    explicit WorkerJob(QObject* parent = nullptr);
    ~WorkerJob() override;

    // Starts work; a job under way is cancelled first (its Ended is dropped).
    void Start(Work work, Ended ended);
    // A job is under way: started, and its Ended not yet called.
    bool Busy() const { return bool(running_); }
    // Asks the running job to stop; its Ended still comes, with stopped set.
    void Stop();
    bool Stopping() const;
    // Stops the running job and returns once its worker has left; its Ended
    // never comes.
    void Cancel();
    // Waits until the running job's work has returned (its worker may not
    // have left yet); what the work wrote before it returned is then visible.
    void WaitUntilWorkDone();

signals:
    // Emitted on the worker once the work has returned; queued to Drain. A
    // signal, not a posted functor, so that Qt makes the queued call inside
    // its own library from the connection made here.
    void WorkDone();

private slots:
    // Hands the running job's end to its owner once its worker has left.
    void Drain();

private:
    struct Running;
    std::shared_ptr<Running> running_;
};
