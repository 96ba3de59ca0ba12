#pragma once

#include <QObject>

#include <array>
#include <memory>

class PageRows;
struct PagePyramid;

// The smaller pictures of a page held in bands (PageRows::Held), which a view
// of it smaller than actual size is painted from, since that view would read
// more of the page than it may hold: the page made 2, 4 and 8 times smaller
// in the DCT domain, each decoded in bands from the page's stream and held in
// bands by its own size, and, once the eighth is whole, the halving pyramid
// below it and the overview. No bitmap of the whole page is made for them.
class PageLevels : public QObject {
    Q_OBJECT
public:
    // page is the page held in bands, which outlives the levels.
    explicit PageLevels(const PageRows& page, QObject* parent = nullptr);
    ~PageLevels() override;

    // The level shift (1, 2 or 3: the page halved that many times), started
    // when first asked for; null when it cannot be made, or has failed.
    PageRows* Level(int shift);
    // The pyramid from the eighth down, with the overview; null until the
    // eighth is whole.
    std::shared_ptr<const PagePyramid> Pyramid() const { return pyramid_; }
    // Of the levels finer than the eighth, only that of shift is kept: a
    // view shows one level at a time.
    void KeepOnly(int shift);

signals:
    // Rows of a level have come in, or the pyramid has been made.
    void Arrived();

private:
    void EighthEnded();

    const PageRows& page_;
    std::array<std::unique_ptr<PageRows>, 3> levels_; // shifts 1, 2, 3
    std::array<bool, 3> failed_{};
    std::shared_ptr<const PagePyramid> pyramid_;
};
