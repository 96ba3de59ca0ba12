#include "app/core/catalogueview.h"

CatalogueView::CatalogueView(std::span<const int32_t> parents, std::span<const int32_t> pages)
    : children_(pageorder::IndexChildren(parents)), treeOrder_(pageorder::TreeOrderOf(children_)),
      reading_(pageorder::ReadingOrderOf(treeOrder_, pages))
{
    rows_.assign(parents.size() + 1, 0);
    for (size_t under = 0; under + 1 < children_.first.size(); ++under)
        for (int32_t k = children_.first[under]; k < children_.first[under + 1]; ++k)
            rows_[size_t(children_.entries[size_t(k)])] = int(k - children_.first[under]);
    for (const pageorder::Stop& stop : reading_) {
        if (stop.Page <= 0)
            continue;
        if (size_t(stop.Page) >= firstEntry_.size())
            firstEntry_.resize(size_t(stop.Page) + 1, 0);
        if (firstEntry_[size_t(stop.Page)] == 0)
            firstEntry_[size_t(stop.Page)] = stop.Entry;
    }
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
    return page > 0 && size_t(page) < firstEntry_.size() ? firstEntry_[size_t(page)] : 0;
}

int32_t CatalogueView::NextPageAfter(int32_t page) const
{
    return pageorder::NextPageAfter(reading_, page);
}
