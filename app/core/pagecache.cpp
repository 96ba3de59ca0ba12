#include "app/core/pagecache.h"

#include <algorithm>

namespace {

qint64 BytesOf(const QImage& image)
{
    return image.sizeInBytes();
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
    if (archive.Empty() || image.isNull())
        return;
    if (const auto found = index_.find(page); found != index_.end()) {
        bytes_ -= BytesOf(found->second->image);
        entries_.erase(found->second);
        index_.erase(found);
    }
    const qint64 size = BytesOf(image);
    if (size > budget_)
        return;
    Trim(budget_ - size);
    entries_.push_front({page, image});
    index_[page] = entries_.begin();
    bytes_ += size;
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
        bytes_ -= BytesOf(entries_.back().image);
        index_.erase(entries_.back().page);
        entries_.pop_back();
    }
}

qint64 DefaultPageCacheBudget(qint64 physicalMemory)
{
    return std::min<qint64>(qint64(512) << 20, physicalMemory / 8);
}

