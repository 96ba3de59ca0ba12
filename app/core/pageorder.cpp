/*
 * Turns the parent and page of each catalogue entry into the sequence of pages a reader goes
 * through, and finds where a turn leads. Parents are first grouped into a child index, which a
 * depth-first walk flattens into tree order; dropping the entries without a page then leaves the
 * stops. A turn works on that finished vector alone, scanning from the window's place in it.
 * Nothing is kept between calls.
 */
#include "app/core/pageorder.h"

namespace pageorder {

namespace {

constexpr size_t kNowhere = size_t(-1);

// Where a window showing page, opened from entry, stands in the order: at that
// entry when it shows the page, else at the page's first entry.
size_t Position(const std::vector<Stop>& order, int32_t entry, int32_t page)
{
    if (page == 0)
        return kNowhere;
    size_t first = kNowhere;
    for (size_t k = 0; k < order.size(); ++k) {
        if (order[k].Page != page)
            continue;
        if (order[k].Entry == entry)
            return k;
        if (first == kNowhere)
            first = k;
    }
    return first;
}

std::optional<Stop> Unless(const Stop& stop, int32_t page)
{
    if (stop.Page == page)
        return std::nullopt;
    return stop;
}

} // namespace

ChildIndex IndexChildren(std::span<const int32_t> parents)
{
    const auto count = int32_t(parents.size());
    ChildIndex index;
    std::vector<int32_t>& first = index.first;
    // Parents run from 0 to count and each is tallied one slot past its own, so parent count needs
    // slot count + 1.
    first.assign(size_t(count) + 2, 0);
    for (const int32_t parent : parents)
        if (parent >= 0 && parent <= count)
            ++first[size_t(parent) + 1];
    // The running sum makes first[p] the start of p's children: for parents 0, 1, 0 the tallies 0
    // 2 1 0 0 become 0 2 3 3 3.
    for (size_t p = 1; p < first.size(); ++p)
        first[p] += first[p - 1];
    index.entries.resize(size_t(first.back()));
    // A copy to advance while filling, as first must keep the starts.
    std::vector<int32_t> next(first.begin(), first.end() - 1);
    for (int32_t n = 1; n <= count; ++n) {
        const int32_t parent = parents[size_t(n - 1)];
        if (parent >= 0 && parent <= count)
            index.entries[size_t(next[size_t(parent)]++)] = n;
    }
    return index;
}

std::vector<int32_t> TreeOrder(std::span<const int32_t> parents)
{
    return TreeOrderOf(IndexChildren(parents));
}

std::vector<int32_t> TreeOrderOf(const ChildIndex& index)
{
    const std::vector<int32_t>& first = index.first;
    const std::vector<int32_t>& children = index.entries;
    // Depth first without recursion: a chain of 10000 entries must not exhaust the stack.
    std::vector<int32_t> order;
    order.reserve(children.size());
    struct Frame {
        int32_t entry;
        int32_t next;
    };
    // Entry 0 is the top level and is not put in the order. A cycle is never reached from it, so
    // the walk ends.
    std::vector<Frame> stack{{0, first[0]}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == first[size_t(top.entry) + 1]) {
            stack.pop_back();
            continue;
        }
        const int32_t child = children[size_t(top.next++)];
        order.push_back(child);
        // The push may move the frames, so top must not be used after it.
        stack.push_back({child, first[size_t(child)]});
    }
    return order;
}

std::vector<Stop> ReadingOrder(std::span<const int32_t> parents, std::span<const int32_t> pages)
{
    return ReadingOrderOf(TreeOrder(parents), pages);
}

std::vector<Stop> ReadingOrderOf(std::span<const int32_t> treeOrder, std::span<const int32_t> pages)
{
    std::vector<Stop> stops;
    for (const int32_t n : treeOrder) {
        const int32_t page = size_t(n - 1) < pages.size() ? pages[size_t(n - 1)] : 0;
        if (page != 0)
            stops.push_back({n, page});
    }
    return stops;
}

std::optional<Stop> TurnPage(const std::vector<Stop>& order, int32_t entry, int32_t page, Turn turn)
{
    if (order.empty())
        return std::nullopt;
    const size_t at = Position(order, entry, page);
    if (at == kNowhere) {
        // Nothing on show that the order knows: start at one end.
        const bool forward = turn == Turn::Next || turn == Turn::First;
        return Unless(forward ? order.front() : order.back(), page);
    }
    switch (turn) {
    case Turn::First:
        return Unless(order.front(), page);
    case Turn::Last:
        return Unless(order.back(), page);
    case Turn::Next:
        // With pages 5, 5, 7 a turn from the first stop passes the second and gives 7.
        for (size_t k = at + 1; k < order.size(); ++k)
            if (order[k].Page != page)
                return order[k];
        return std::nullopt;
    case Turn::Previous:
        // Tested before the decrement, so the unsigned k stops at 0 without wrapping.
        for (size_t k = at; k-- > 0;)
            if (order[k].Page != page)
                return order[k];
        return std::nullopt;
    }
    return std::nullopt;
}

int32_t NextPageAfter(const std::vector<Stop>& order, int32_t page)
{
    // Without this check TurnPage would answer an unknown page with the first stop.
    if (Position(order, 0, page) == kNowhere)
        return 0;
    const std::optional<Stop> next = TurnPage(order, 0, page, Turn::Next);
    return next ? next->Page : 0;
}

} // namespace pageorder
