/*
 * Turns a catalogue's parent and page lists into lookup tables in the constructor; the other
 * methods only read them. The child index yields the tree order, which together with the pages
 * yields the reading order, so these members must stay declared in that sequence. rows_ and
 * firstEntry_ are then filled from them.
 */
#include "app/core/catalogueview.h"

#include <algorithm>

CatalogueView::CatalogueView(std::span<const int32_t> parents, std::span<const int32_t> pages)
    : children_(pageorder::IndexChildren(parents)), treeOrder_(pageorder::TreeOrderOf(children_)),
      reading_(pageorder::ReadingOrderOf(treeOrder_, pages))
{
    // A row is the distance from the start of the parent's run: with first beginning 0, 2, 3 and
    // entries 1, 3, 2, entry 3 gets row 1 and entry 2 row 0.
    rows_.assign(parents.size() + 1, 0);
    for (size_t under = 0; under + 1 < children_.first.size(); ++under)
        for (int32_t k = children_.first[under]; k < children_.first[under + 1]; ++k)
            rows_[size_t(children_.entries[size_t(k)])] = int(k - children_.first[under]);
    // Sized by the entries, never by a page number the catalogue names: one
    // entry naming page 2147483647 is one stop like any other.
    firstEntry_.reserve(reading_.size());
    for (const pageorder::Stop& stop : reading_)
        if (stop.Page > 0)
            firstEntry_.push_back(stop);
    // By page, the first in reading order first among a page's entries.
    std::stable_sort(firstEntry_.begin(), firstEntry_.end(),
                     [](const pageorder::Stop& a, const pageorder::Stop& b) { return a.Page < b.Page; });
    // unique keeps the head of each run, so stops 5/entry 2, 3/entry 7, 5/entry 4 end as 3/entry
    // 7, 5/entry 2.
    firstEntry_.erase(std::unique(firstEntry_.begin(), firstEntry_.end(),
                                  [](const pageorder::Stop& a, const pageorder::Stop& b) { return a.Page == b.Page; }),
                      firstEntry_.end());
}

std::span<const int32_t> CatalogueView::Children(int32_t entry) const
{
    if (entry < 0 || size_t(entry) + 1 >= children_.first.size())
        return {};
    const auto begin = size_t(children_.first[size_t(entry)]);
    const auto end = size_t(children_.first[size_t(entry) + 1]);
    return std::span<const int32_t>(children_.entries).subspan(begin, end - begin);
}

int CatalogueView::Row(int32_t entry) const
{
    return entry > 0 && size_t(entry) < rows_.size() ? rows_[size_t(entry)] : 0;
}

int32_t CatalogueView::FirstEntryOf(int32_t page) const
{
    const auto found = std::lower_bound(firstEntry_.begin(), firstEntry_.end(), page,
                                        [](const pageorder::Stop& stop, int32_t p) { return stop.Page < p; });
    // The search may land on a larger page: with pages 3 and 5 kept, asking for 4 finds 5 and must
    // give 0.
    return page > 0 && found != firstEntry_.end() && found->Page == page ? found->Entry : 0;
}

int32_t CatalogueView::NextPageAfter(int32_t page) const
{
    return pageorder::NextPageAfter(reading_, page);
}
