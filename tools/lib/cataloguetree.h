#pragma once

#include "app/core/atlasformat.h"

#include <QString>

#include <vector>

namespace atlas {

// The contents tree as the viewer builds it from a catalogue: the children of
// an entry in catalogue order, each subtree right after its entry.
struct CatalogueTree {
    struct Placed {
        int entry = 0; // 1-based
        int depth = 0;
    };
    // An entry whose parents never lead to the top level, so it gets no node.
    struct Unplaced {
        int entry = 0;
        QString reason;
    };
    std::vector<Placed> order;
    std::vector<Unplaced> unplaced; // in entry order
};

CatalogueTree ArrangeCatalogue(const std::vector<CatalogueRecord>& records);

} // namespace atlas
