#pragma once

#include "app/core/pageorder.h"

#include <cstdint>
#include <span>
#include <vector>

// The catalogue as the windows walk it, made once when the data files are
// loaded: the tree's order, each entry's children and its row among them,
// and the reading order of the pages. Entries are numbered from 1; parents[n - 1]
// and pages[n - 1] are the Parent and Page of entry n.
class CatalogueView {
public:
    CatalogueView() = default;
    CatalogueView(std::span<const int32_t> parents, std::span<const int32_t> pages);

    // The entries the contents tree shows, in the order it shows them.
    const std::vector<int32_t>& TreeOrder() const { return treeOrder_; }
    // The entries below entry in catalogue order (0: the top level); none for
    // an entry outside the catalogue.
    std::span<const int32_t> Children(int32_t entry) const;
    // The row of entry among its parent's children; 0 outside the catalogue.
    int Row(int32_t entry) const;
    // The entries with a page, in tree order.
    const std::vector<pageorder::Stop>& ReadingOrder() const { return reading_; }
    // The first entry of page in reading order; 0 when no entry the tree shows has it.
    int32_t FirstEntryOf(int32_t page) const;
    // The page that follows page in reading order; 0 for none.
    int32_t NextPageAfter(int32_t page) const;

private:
    pageorder::ChildIndex children_;
    std::vector<int32_t> treeOrder_;
    std::vector<int> rows_;              // entry n at [n]
    std::vector<pageorder::Stop> reading_;
    std::vector<pageorder::Stop> firstEntry_; // each page's first stop, by page
};
