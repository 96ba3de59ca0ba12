#pragma once

#include <memory>

namespace pagefind {
struct Index;
}

// The text of the atlas's pages (its side file Kandrelo.TXT) as the find bar
// looks in it: read and folded on a worker, once for each atlas, since a
// million labels take longer than a keystroke may.
namespace pagetextload {

// Starts reading the side file of the atlas on show, unless it has been for it.
void Start();

// The labels of the atlas on show, waiting for their reading (started here
// when it was not); null when the atlas has no side file, or none of it
// could be used. They stay as they are for whoever holds them while another
// atlas is read. A damaged line is named once, on stderr, at the reading.
std::shared_ptr<const pagefind::Index> Labels();

} // namespace pagetextload
