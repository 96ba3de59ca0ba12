#pragma once

#include "app/core/datafiles.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <deque>
#include <memory>

struct PagePyramid;
class WorkerJob;

// Makes the pyramids and overview pictures of decoded pages on the worker
// pool, one page at a time, oldest request first; the user-interface thread
// only hands pages over and receives what was made, through Built.
class PyramidBuilder : public QObject {
    Q_OBJECT
public:
    explicit PyramidBuilder(QObject* parent = nullptr);
    ~PyramidBuilder() override;

    // Asks for the pyramid of image, page of archive. A picture already asked
    // for is not asked for twice; beyond a few waiting, the oldest is dropped,
    // and so is a waiting picture that nobody else holds any more.
    void Request(int32_t page, const QImage& image, const atlas::FileIdentity& archive);
    // Stops the running build and forgets the waiting ones; returns once no
    // build of this object runs. Nothing is delivered afterwards.
    void CancelAll();
    // No build runs or waits, and every result has been handed over.
    bool Idle() const;

    // How many builds may wait behind the running one.
    static constexpr size_t kMostWaiting = 4;

signals:
    // pyramid was made from the picture whose cacheKey() is pyramid->sourceKey.
    void Built(int32_t page, const std::shared_ptr<const PagePyramid>& pyramid, const atlas::FileIdentity& archive);

private:
    struct Job {
        int32_t page = 0;
        QImage image;
        atlas::FileIdentity archive;
    };
    void Start(Job job);
    // Starts the oldest waiting build that someone still holds a picture for.
    void StartNext();

    WorkerJob* job_;
    qint64 runningKey_ = 0; // the cacheKey() of the picture job_ builds from, while it is busy
    std::deque<Job> waiting_;
};
