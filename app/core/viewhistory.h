#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// What a picture window shows: its page and how it is viewed.
struct PageView {
    int32_t page = 0;
    int32_t mode = 1; // ViewMode
    int32_t zoom = 100;
    int32_t originX = 0;
    int32_t originY = 0;
    friend bool operator==(const PageView&, const PageView&) = default;
};

// Back and Forward of one picture window, as a web browser keeps them: a new
// load pushes the view it leaves and forgets the views ahead. At most kCap
// views are kept; the oldest go first.
class ViewHistory {
public:
    static constexpr int kCap = 100;

    // A load leaves current: it becomes the view Back returns to.
    void Leave(const PageView& current);
    // The view before current, which takes its place ahead; none at the start.
    std::optional<PageView> Back(const PageView& current);
    // The view after current, which goes behind it; none at the end.
    std::optional<PageView> Forward(const PageView& current);

    bool CanGoBack() const { return !back_.empty(); }
    bool CanGoForward() const { return !forward_.empty(); }

    // Oldest first; forward nearest last, so both are stacks.
    const std::vector<PageView>& BackViews() const { return back_; }
    const std::vector<PageView>& ForwardViews() const { return forward_; }
    // Sets both lists as read back, cut to the cap.
    void Assign(std::vector<PageView> back, std::vector<PageView> forward);

    friend bool operator==(const ViewHistory&, const ViewHistory&) = default;

private:
    void Trim();

    std::vector<PageView> back_;
    std::vector<PageView> forward_;
};
