#include "app/core/pagelevels.h"

#include "app/core/pagerows.h"
#include "platform/core/pyramid.h"

PageLevels::PageLevels(const PageRows& page, QObject* parent) : QObject(parent), page_(page) {}

PageLevels::~PageLevels() = default;

PageRows* PageLevels::Level(int shift)
{
    if (shift < 1 || shift > 3)
        return nullptr;
    const size_t i = size_t(shift - 1);
    if (levels_[i] || failed_[i])
        return levels_[i].get();
    auto level = std::make_unique<PageRows>();
    // The top of the level first; the view that asks says which rows it wants.
    if (!level->StartScaled(page_, 1 << shift, 0, 0)) {
        failed_[i] = true;
        return nullptr;
    }
    connect(level.get(), &PageRows::Arrived, this, &PageLevels::Arrived);
    if (shift == 3)
        connect(level.get(), &PageRows::Ended, this, &PageLevels::EighthEnded);
    levels_[i] = std::move(level);
    return levels_[i].get();
}

void PageLevels::KeepOnly(int shift)
{
    for (int finer = 1; finer <= 2; ++finer)
        if (finer != shift)
            levels_[size_t(finer - 1)].reset();
}

void PageLevels::EighthEnded()
{
    PageRows* eighth = levels_[2].get();
    if (!eighth || !eighth->Finished() || pyramid_)
        return;
    // A band that failed made the eighth be decoded again whole; what fails
    // then leaves the view to the page's own bands.
    PageRows::Outcome outcome = eighth->TakeOutcome();
    if (outcome.failure) {
        levels_[2].reset();
        failed_[2] = true;
        return;
    }
    const QImage& picture = outcome.replacement.isNull() ? eighth->Bitmap() : outcome.replacement;
    pyramid_ = pyramid::BuildFromLevel(picture, 3, page_.Bitmap().size(), page_.Bitmap().cacheKey());
    emit Arrived();
}
