#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The order in which a reader turns the pages of the atlas: the order the
// contents tree shows its entries. Entries are numbered from 1; parents[n - 1]
// and pages[n - 1] are the Parent and Page of entry n.
namespace pageorder {

// The entries below each entry in catalogue order, 0 standing for the top
// level: the children of p are entries[first[p]] up to entries[first[p + 1]].
// Entries whose parent is outside the catalogue are nobody's children.
struct ChildIndex {
    std::vector<int32_t> first;
    std::vector<int32_t> entries;
};
ChildIndex IndexChildren(std::span<const int32_t> parents);

// The entries the contents tree shows, in the order it shows them: depth first,
// siblings in catalogue order. Entries whose parents never lead to the top
// level (a missing parent, a cycle) are left out, as the tree leaves them out.
std::vector<int32_t> TreeOrder(std::span<const int32_t> parents);
std::vector<int32_t> TreeOrderOf(const ChildIndex& children);

// One place in the reading order: an entry with a page.
struct Stop {
    int32_t Entry = 0;
    int32_t Page = 0;
    bool operator==(const Stop&) const = default;
};

// The entries with a page, in tree order; headings are left out.
std::vector<Stop> ReadingOrder(std::span<const int32_t> parents, std::span<const int32_t> pages);
// The same from the tree order already made.
std::vector<Stop> ReadingOrderOf(std::span<const int32_t> treeOrder, std::span<const int32_t> pages);

enum class Turn { Next, Previous, First, Last };

// Where a window that shows page (opened from entry; 0 when not known) goes on
// a turn. Next and Previous pass over the entries that show the same page, so
// shared pages do not stall; a turn that would stay on the page, or run past
// either end, gives none. A window without a page starts at the first (Next,
// First) or the last (Previous, Last) stop.
std::optional<Stop> TurnPage(const std::vector<Stop>& order, int32_t entry, int32_t page, Turn turn);

// The page that follows page p in reading order, found from p's first entry;
// 0 when p is not in the order or nothing follows it.
int32_t NextPageAfter(const std::vector<Stop>& order, int32_t page);

} // namespace pageorder
