#pragma once

#include <QtGlobal>

#include <chrono>

// What reading one page of a source may take: memory beyond the page's own
// band of rows, and time. A page past either is refused, by name, and the
// build writes nothing.
namespace atlas {

struct SourceLimits {
    qint64 memoryBytes = qint64(1) << 30; // 1 GiB
    int seconds = 600;                    // 10 minutes
};

// The end of one page's time, from when the page's reading begins.
class PageDeadline {
public:
    explicit PageDeadline(const SourceLimits& limits)
        : end_(std::chrono::steady_clock::now() + std::chrono::seconds(limits.seconds)), seconds_(limits.seconds)
    {
    }
    bool Passed() const { return std::chrono::steady_clock::now() >= end_; }
    // Throws KandreloError saying the page took longer than its limit, once it has.
    void Check() const;

private:
    std::chrono::steady_clock::time_point end_;
    int seconds_;
};

// The KandreloError of a page past its memory limit: what it would need.
[[noreturn]] void RefuseMemory(qint64 wanted, const SourceLimits& limits);

} // namespace atlas
