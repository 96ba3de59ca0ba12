// The start-up load from a catalogue and an archive given as two byte strings,
// then every read a page or quick-view picture can make of that archive.
#include "app/core/atlasformat.h"
#include "platform/core/cp1250.h"
#include "tests/fuzz/fuzz_common.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto [catalogueBytes, archiveBytes] = fuzzing::SplitInTwo(data, size);
    atlas::MemorySource catalogue(catalogueBytes);
    atlas::MemorySource archive(archiveBytes);
    try {
        for (const atlas::CatalogueRecord& record : atlas::ReadCatalogue(catalogue))
            (void)cp1250::Decode(record.title);
    } catch (const atlas::FormatError&) {
    }
    try {
        const atlas::ArchiveIndex index = atlas::ReadIndex(archive);
        static std::array<uchar, atlas::kBlockSize> block;
        static std::array<uchar, atlas::kMaxQuickSize> quick;
        for (size_t p = 0; p < index.pages.size() && p < 64; ++p) {
            QByteArray page;
            atlas::ReadPage(archive, index.pages[p], block.data(), page);
            (void)atlas::ReadQuick(archive, index.quicks[p], quick.data());
        }
    } catch (const atlas::FormatError&) {
    }
    return 0;
}
