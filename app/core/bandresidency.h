#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// The memory of the pages held in bands, kept to one budget across them:
// when together they hold more than their total, the band wanted least
// recently on any of them goes back first, one at a time, as long as it is
// not one a view keeps. A page started ahead is held on the thread that
// starts it while the user-interface thread pans another, so every call is
// made under one lock of its own; a page's own lock is taken inside it (by
// the holder's calls), never the other way round.
class BandResidency {
public:
    // A page held in bands, as the budget sees it. Both calls take the
    // page's own lock, and are made only under the budget's.
    class Holder {
    public:
        virtual ~Holder() = default;
        struct Standing {
            qint64 bytes = 0;               // the bytes of its bands in
            std::optional<uint64_t> oldest; // when its band wanted least recently that may go was wanted
        };
        virtual Standing Stand() const = 0;
        // Gives back that band, its memory too.
        virtual void GiveBackOldest() = 0;
    };

    // The one budget of the process.
    static BandResidency& Shared();

    void Add(Holder* holder);
    // Returns once no call gives back bands of holder.
    void Remove(Holder* holder);
    // A new moment of the clock the bands are marked with when they are wanted.
    uint64_t Tick() { return ++clock_; }
    // Gives back bands, those wanted least recently first, until the holders
    // together hold at most total bytes or none of theirs may go.
    void KeepTo(qint64 total);

private:
    std::mutex mutex_;
    std::vector<Holder*> holders_; // under mutex_
    std::atomic<uint64_t> clock_{0};
};
