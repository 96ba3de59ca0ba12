/*
 * Keeps decoded pages in a list ordered by use, with a map from page number to list node, and both
 * must change together. bytes_ is the sum of the images and pyramids in the list; every insertion
 * or removal adjusts it, and Trim drops entries from the back until it fits. Find and Put first
 * compare the archive identity and empty the cache when it differs, while the const lookups and
 * PutPyramid just decline.
 */
#include "app/core/pagecache.h"

#include "platform/core/pyramid.h"

#include <algorithm>

namespace {

qint64 BytesOf(const QImage& image)
{
    return image.sizeInBytes();
}

qint64 PyramidBytes(const std::shared_ptr<const PagePyramid>& pyramid)
{
    return pyramid ? pyramid->Bytes() : 0;
}

} // namespace

void PageCache::CheckArchive(const atlas::FileIdentity& archive)
{
    if (archive == archive_)
        return;
    Clear();
    archive_ = archive;
}

QImage PageCache::Find(int32_t page, const atlas::FileIdentity& archive)
{
    CheckArchive(archive);
    const auto found = index_.find(page);
    if (found == index_.end())
        return QImage();
    // splice relinks the node without copying it, so the iterator held in index_ stays valid.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->image;
}

bool PageCache::Contains(int32_t page, const atlas::FileIdentity& archive) const
{
    return archive == archive_ && !archive.Empty() && index_.contains(page);
}

void PageCache::Put(int32_t page, const QImage& image, const atlas::FileIdentity& archive)
{
    CheckArchive(archive);
    // Tested after CheckArchive, so an empty identity still clears the old pages, but nothing is
    // ever stored under it.
    if (archive.Empty() || image.isNull())
        return;
    std::shared_ptr<const PagePyramid> pyramid;
    if (const auto found = index_.find(page); found != index_.end()) {
        // The same picture again keeps what was made from it.
        if (found->second->pyramid && found->second->pyramid->sourceKey == image.cacheKey())
            pyramid = found->second->pyramid;
        // The old copy leaves the total before room is made, or its bytes would count twice and
        // push out other pages needlessly. It is gone even when the new image turns out too large
        // to keep.
        bytes_ -= BytesOf(found->second->image) + PyramidBytes(found->second->pyramid);
        entries_.erase(found->second);
        index_.erase(found);
    }
    const qint64 size = BytesOf(image) + PyramidBytes(pyramid);
    if (size > budget_)
        return;
    // Room is made before inserting: with a budget of 100, 90 in use and a page of 30, trimming
    // goes down to 70 or less.
    Trim(budget_ - size);
    entries_.push_front({page, image, pyramid});
    index_[page] = entries_.begin();
    bytes_ += size;
}

void PageCache::PutPyramid(int32_t page, std::shared_ptr<const PagePyramid> pyramid,
                           const atlas::FileIdentity& archive)
{
    if (!pyramid || archive.Empty() || archive != archive_)
        return;
    const auto found = index_.find(page);
    // The cache key tells whether the page was replaced while its pyramid was being made; a
    // pyramid already kept stays.
    if (found == index_.end() || found->second->image.cacheKey() != pyramid->sourceKey || found->second->pyramid)
        return;
    const auto entry = found->second;
    const qint64 size = BytesOf(entry->image) + pyramid->Bytes();
    if (size > budget_)
        return;
    // The page with its pyramid goes first, so the room is made among the others.
    entries_.splice(entries_.begin(), entries_, entry);
    bytes_ += pyramid->Bytes();
    entry->pyramid = std::move(pyramid);
    // Page and pyramid together fit the budget, so trimming from the back stops before it reaches
    // this entry at the front.
    Trim(budget_);
}

std::shared_ptr<const PagePyramid> PageCache::FindPyramid(int32_t page, const QImage& image,
                                                          const atlas::FileIdentity& archive) const
{
    if (archive != archive_ || archive.Empty())
        return nullptr;
    const auto found = index_.find(page);
    if (found == index_.end() || !found->second->pyramid || found->second->pyramid->sourceKey != image.cacheKey())
        return nullptr;
    return found->second->pyramid;
}

void PageCache::Clear()
{
    entries_.clear();
    index_.clear();
    bytes_ = 0;
}

void PageCache::SetBudget(qint64 budget)
{
    budget_ = std::max<qint64>(budget, 0);
    Trim(budget_);
}

void PageCache::Trim(qint64 budget)
{
    while (bytes_ > budget && !entries_.empty()) {
        bytes_ -= BytesOf(entries_.back().image) + PyramidBytes(entries_.back().pyramid);
        index_.erase(entries_.back().page);
        entries_.pop_back();
    }
}

qint64 DefaultPageCacheBudget(qint64 physicalMemory)
{
    // 2 GiB of memory gives 256 MiB; from 4 GiB on the 512 MiB limit holds.
    return std::min<qint64>(qint64(512) << 20, physicalMemory / 8);
}

