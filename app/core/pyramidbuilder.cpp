#include "app/core/pyramidbuilder.h"

#include "app/core/workerjob.h"
#include "platform/core/pyramid.h"

#include <algorithm>

PyramidBuilder::PyramidBuilder(QObject* parent) : QObject(parent), job_(new WorkerJob(this)) {}

PyramidBuilder::~PyramidBuilder()
{
    CancelAll();
}

bool PyramidBuilder::Idle() const
{
    return !job_->Busy() && waiting_.empty();
}

void PyramidBuilder::Request(int32_t page, const QImage& image, const atlas::FileIdentity& archive)
{
    if (image.isNull())
        return;
    const qint64 key = image.cacheKey();
    if (job_->Busy() && !job_->Stopping() && runningKey_ == key)
        return;
    if (std::any_of(waiting_.begin(), waiting_.end(), [key](const Job& job) { return job.image.cacheKey() == key; }))
        return;
    if (!job_->Busy()) {
        Start({page, image, archive});
        return;
    }
    if (waiting_.size() >= kMostWaiting)
        waiting_.pop_front();
    waiting_.push_back({page, image, archive});
}

namespace {

// What one build made; written on the worker before its work returns.
struct Made {
    std::shared_ptr<const PagePyramid> pyramid;
};

} // namespace

void PyramidBuilder::Start(Job job)
{
    runningKey_ = job.image.cacheKey();
    auto made = std::make_shared<Made>();
    // The worker reads the picture through its own copy, let go before the
    // hand-over; the one kept for the end is let go here, so that the picture
    // is never freed on the worker.
    job_->Start(
        [image = job.image, made](const std::atomic<bool>& stop) {
            try {
                made->pyramid = pyramid::Build(image, &stop);
            } catch (const std::exception&) {
                made->pyramid = nullptr; // without a pyramid the paint keeps its plain copy
            }
        },
        [this, page = job.page, archive = job.archive, image = job.image, made](bool stopped) {
            Q_UNUSED(image);
            StartNext();
            if (!stopped && made->pyramid)
                emit Built(page, made->pyramid, archive);
        });
}

void PyramidBuilder::StartNext()
{
    while (!waiting_.empty()) {
        Job next = std::move(waiting_.front());
        waiting_.pop_front();
        // A page that only this queue still holds is shown and kept nowhere:
        // its pyramid would help nobody, and dropping it frees its memory.
        if (next.image.isDetached())
            continue;
        Start(std::move(next));
        return;
    }
}

void PyramidBuilder::CancelAll()
{
    waiting_.clear();
    job_->Cancel();
}
