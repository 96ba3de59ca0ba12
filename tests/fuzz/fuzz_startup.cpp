// The start-up from a catalogue and an archive given as two byte strings: the
// reading, the taking into the shared state and the catalogue view the
// windows walk, then every read a page or quick-view picture can make of that
// archive. Nothing in the files may size an allocation unchecked.
#include "app/adatok.h"
#include "app/core/atlasformat.h"
#include "app/core/catalogueview.h"
#include "tests/fuzz/fuzz_common.h"

#include <QCoreApplication>

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The shared state's workers belong to the application object.
    static int argc = 1;
    static char name[] = "fuzz_startup";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    auto [catalogueBytes, archiveBytes] = fuzzing::SplitInTwo(data, size);
    atlas::MemorySource catalogue(catalogueBytes);
    atlas::MemorySource archive(archiveBytes);
    DataFilesRead read = ReadDataFiles(catalogue, archive);
    // A file that cannot be loaded ends the start with a message: no state is taken.
    if (!read.Complete())
        return 0;
    if (!ApplyDataFiles(std::move(read)))
        std::abort();
    const CatalogueView& view = Catalogue();
    for (int32_t entry = 0; entry <= DataBaseCount; ++entry) {
        (void)view.Children(entry);
        (void)view.Row(entry);
        const int32_t page = entry > 0 ? DataBase[size_t(entry - 1)].Page : 0;
        (void)view.FirstEntryOf(page);
        (void)view.NextPageAfter(page);
    }
    (void)FirstEntryPage();

    static std::array<uchar, atlas::kBlockSize> block;
    static std::array<uchar, atlas::kMaxQuickSize> quick;
    for (int32_t p = 0; p < PageCount && p < 64; ++p) {
        QByteArray page;
        atlas::ReadPage(archive, {PageOffset[size_t(p)], PageSize[size_t(p)]}, block.data(), page);
        (void)atlas::ReadQuick(archive, {QuickOffset[size_t(p)], QuickSize[size_t(p)]}, quick.data());
    }
    return 0;
}
