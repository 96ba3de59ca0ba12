#pragma once

#include "app/core/datafiles.h"

#include <QImage>

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

// Decoded pages kept for a quick return, least recently used first out,
// bounded in bytes. Every page belongs to one state of the archive: asked
// with another identity, the cache empties itself before it answers, so a
// page of an archive that has changed on disk is never handed out. The
// pages are shared with the windows that show them (implicit sharing).
struct PagePyramid;

class PageCache {
public:
    explicit PageCache(qint64 budget = 0) : budget_(budget) {}

    // The page, marked as the most recently used; null when it is not here
    // or when the archive is no longer the one it was decoded from.
    QImage Find(int32_t page, const atlas::FileIdentity& archive);
    bool Contains(int32_t page, const atlas::FileIdentity& archive) const;

    // Keeps image as page of archive, pushing out the least recently used
    // pages until it fits; a page larger than the whole budget is not kept.
    void Put(int32_t page, const QImage& image, const atlas::FileIdentity& archive);

    // Keeps pyramid with page when the page kept is the picture it was made
    // from, counted in the budget (pushing out older pages when it must).
    void PutPyramid(int32_t page, std::shared_ptr<const PagePyramid> pyramid, const atlas::FileIdentity& archive);
    // The pyramid kept with page when it was made from image; null otherwise.
    std::shared_ptr<const PagePyramid> FindPyramid(int32_t page, const QImage& image,
                                                   const atlas::FileIdentity& archive) const;

    void Clear();
    void SetBudget(qint64 budget);
    qint64 Budget() const { return budget_; }
    qint64 Bytes() const { return bytes_; }
    int Count() const { return int(entries_.size()); }

private:
    struct Entry {
        int32_t page;
        QImage image;
        std::shared_ptr<const PagePyramid> pyramid; // made from image, or null
    };
    void CheckArchive(const atlas::FileIdentity& archive);
    void Trim(qint64 budget);

    qint64 budget_;
    qint64 bytes_ = 0;
    atlas::FileIdentity archive_;
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<int32_t, std::list<Entry>::iterator> index_;
};

// The default budget: the smaller of 512 MiB and an eighth of the physical memory.
qint64 DefaultPageCacheBudget(qint64 physicalMemory);
