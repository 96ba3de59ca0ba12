/*
 * Holds a list of page holders and, on request, makes them release bands until their summed bytes
 * fit a total, with one mutex serialising joining, leaving and trimming.
 */
#include "app/core/bandresidency.h"

#include <algorithm>

BandResidency& BandResidency::Shared()
{
    static BandResidency residency;
    return residency;
}

void BandResidency::Add(Holder* holder)
{
    std::lock_guard lock(mutex_);
    holders_.push_back(holder);
}

void BandResidency::Remove(Holder* holder)
{
    std::lock_guard lock(mutex_);
    std::erase(holders_, holder);
}

void BandResidency::KeepTo(qint64 total)
{
    std::lock_guard lock(mutex_);
    // Every round asks all holders afresh, because a release changes both the sum and that
    // holder's oldest mark. With holders at 60 and 50 bytes and a total of 100, releasing one band
    // of 10 ends the loop.
    for (;;) {
        qint64 held = 0;
        Holder* owner = nullptr;
        uint64_t when = UINT64_MAX;
        for (Holder* holder : holders_) {
            const Holder::Standing standing = holder->Stand();
            held += standing.bytes;
            if (standing.oldest && *standing.oldest < when) {
                owner = holder;
                when = *standing.oldest;
            }
        }
        if (held <= total || !owner)
            return;
        owner->GiveBackOldest();
    }
}
