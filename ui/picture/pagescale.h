#pragma once

#include <cstdint>

// The scales of the pages of the atlas now loaded: the reader's own, kept in
// the state folder beside the bookmarks, over those the atlas brings in its
// side file Kandrelo.SCL. Both are read on first use for each atlas.
namespace pagescale {

// 1 : N of page p, or 0 when it has none.
int64_t Of(int32_t page);
// Whether page p's scale is the reader's own (not the atlas's).
bool SetByReader(int32_t page);

// Keeps the reader's scale of page p, written at once to the file as it is on
// disk now with this page changed; a file that cannot be written is told in
// a message.
void Set(int32_t page, int64_t scale);

// The page's dots per inch from its JPEG header; known is false when the
// header names none and the default is used.
int Dpi(int32_t page, bool* known = nullptr);

// Forgets what was read, so that the files are read again (tests).
void Reload();

} // namespace pagescale
