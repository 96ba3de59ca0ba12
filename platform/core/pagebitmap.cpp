#include "platform/core/pagebitmap.h"

#include "platform/core/workers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <sys/mman.h>

namespace {

// A bitmap of several megabytes gets a mapping of its own, aligned to and
// advised for transparent huge pages: touched first in 4 KiB pages, a fresh
// page bitmap costs more in page faults than its decode.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kOwnMappingFrom = 2 * kHugePage;

constexpr uintptr_t HugePageDown(uintptr_t at)
{
    return at & ~uintptr_t(kHugePage - 1);
}

constexpr uintptr_t HugePageUp(uintptr_t at)
{
    return HugePageDown(at + kHugePage - 1);
}

struct Mapping {
    void* start;
    size_t length;
};

// The last big bitmap given up, kept for the next one of the same length: the
// pages of a fresh mapping cost their first touch (tens of milliseconds for a
// big page), a reused one is already there. Bitmaps are made and given up on
// the worker threads too.
std::mutex SpareMutex;
Mapping* Spare = nullptr; // under SpareMutex

void Unmap(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    {
        std::lock_guard lock(SpareMutex);
        std::swap(mapping, Spare);
    }
    if (mapping) {
        munmap(mapping->start, mapping->length);
        delete mapping;
    }
}

// The spare mapping when it has exactly length bytes; none otherwise (and the
// spare, of another length, is given back to the system).
Mapping* TakeSpare(size_t length)
{
    Mapping* spare = nullptr;
    {
        std::lock_guard lock(SpareMutex);
        std::swap(spare, Spare);
    }
    if (spare && spare->length != length) {
        munmap(spare->start, spare->length);
        delete spare;
        spare = nullptr;
    }
    return spare;
}

size_t BytesPerLine(int width, QImage::Format format)
{
    return (size_t(width) * (format == QImage::Format_Grayscale8 ? 1 : 4) + 3) & ~size_t(3);
}

// A fresh mapping of length bytes starting on a 2 MiB boundary, advised for
// transparent huge pages; null when the memory (or, with flags
// MAP_NORESERVE, the address space) is not there.
Mapping* NewMapping(size_t length, int flags)
{
    // One spare huge page, so that the part kept can start on a 2 MiB boundary.
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto base = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = HugePageUp(base);
    if (start > base)
        munmap(raw, start - base);
    munmap(reinterpret_cast<void*>(start + length), base + kHugePage - start);
    auto* mapping = new (std::nothrow) Mapping{reinterpret_cast<void*>(start), length};
    if (!mapping) {
        munmap(reinterpret_cast<void*>(start), length);
        return nullptr;
    }
    madvise(mapping->start, length, MADV_HUGEPAGE); // only advice: without it the pages are small
    return mapping;
}

// Gives a mapping back to the system on a worker: the pages of a big
// bitmap take milliseconds to free, which a click does not wait for.
void UnmapSoon(Mapping* mapping)
{
    if (!workers::Run([mapping] {
            munmap(mapping->start, mapping->length);
            delete mapping;
        })) {
        munmap(mapping->start, mapping->length);
        delete mapping;
    }
}

// A bitmap over its own mapping: the spare one when it has that length, a
// fresh one otherwise. A sparse bitmap never takes the spare, whose memory
// is all in: it gets a fresh mapping, which holds only what is written into
// it, and the spare goes back to the system on a worker.
QImage MappedBitmap(int width, int height, QImage::Format format, int flags)
{
    const size_t bytesPerLine = BytesPerLine(width, format);
    const size_t length = HugePageUp(bytesPerLine * size_t(height));
    Mapping* mapping = TakeSpare(length);
    if (mapping && (flags & MAP_NORESERVE)) {
        UnmapSoon(mapping);
        mapping = nullptr;
    }
    if (!mapping)
        mapping = NewMapping(length, flags);
    if (!mapping)
        return QImage();
    QImage image(static_cast<uchar*>(mapping->start), width, height, qsizetype(bytesPerLine), format, Unmap, mapping);
    if (image.isNull())
        Unmap(mapping);
    return image;
}

} // namespace

QImage NewSparsePageBitmap(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return QImage();
    // Reserved, not committed: only the rows written take memory.
    return MappedBitmap(width, height, format, MAP_NORESERVE);
}

void ReleaseRows(const QImage& image, int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, image.height());
    if (image.isNull() || last <= first)
        return;
    // The rows are written only through the band decode's own pointers, never through the image.
    const auto base = reinterpret_cast<uintptr_t>(image.constBits());
    // Whole huge pages only: giving back part of one splits it, and the rows
    // decoded there again would come back in small pages, each a fault and a
    // TLB entry of its own.
    const uintptr_t begin = HugePageUp(base + size_t(first) * size_t(image.bytesPerLine()));
    const uintptr_t end = HugePageDown(base + size_t(last) * size_t(image.bytesPerLine()));
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

QImage NewPageBitmap(int width, int height, QImage::Format format)
{
    const size_t bytes = BytesPerLine(width, format) * size_t(height);
    if (bytes < kOwnMappingFrom)
        return QImage(width, height, format);
    return MappedBitmap(width, height, format, 0);
}

void AdviseHugePages(void* start, size_t length)
{
    if (length < kOwnMappingFrom)
        return;
    const auto begin = reinterpret_cast<uintptr_t>(start);
    const uintptr_t first = HugePageUp(begin);
    const uintptr_t last = HugePageDown(begin + length);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
