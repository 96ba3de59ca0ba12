/*
 * Keeps two stacks of views around the one on screen, which the caller holds and passes in. Back
 * and Forward pop a view from one stack and push the caller's onto the other, while Leave pushes
 * it behind and drops what lay ahead. A view with page 0 is not pushed by any of them.
 */
#include "app/core/viewhistory.h"

#include <algorithm>

void ViewHistory::Leave(const PageView& current)
{
    forward_.clear();
    if (current.page == 0 || (!back_.empty() && back_.back() == current))
        return;
    back_.push_back(current);
    Trim();
}

std::optional<PageView> ViewHistory::Back(const PageView& current)
{
    if (back_.empty())
        return std::nullopt;
    const PageView previous = back_.back();
    back_.pop_back();
    if (current.page != 0)
        forward_.push_back(current);
    return previous;
}

std::optional<PageView> ViewHistory::Forward(const PageView& current)
{
    if (forward_.empty())
        return std::nullopt;
    const PageView next = forward_.back();
    forward_.pop_back();
    if (current.page != 0)
        back_.push_back(current);
    Trim();
    return next;
}

void ViewHistory::Assign(std::vector<PageView> back, std::vector<PageView> forward)
{
    back_ = std::move(back);
    forward_ = std::move(forward);
    Trim();
}

void ViewHistory::Trim()
{
    // The window keeps kCap views in all: the oldest behind go first, then the farthest ahead.
    while (!back_.empty() && back_.size() + forward_.size() > size_t(kCap))
        back_.erase(back_.begin());
    // Reached with too many only when none are left behind: of 120 ahead the first 20 go, as the
    // nearest are at the end.
    if (forward_.size() > size_t(kCap))
        forward_.erase(forward_.begin(), forward_.end() - kCap);
}
