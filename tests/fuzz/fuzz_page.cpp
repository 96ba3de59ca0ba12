// A stored page image: unscrambled block by block as the archive reader does,
// then decoded into a page bitmap.
#include "app/core/atlasformat.h"
#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "tests/fuzz/fuzz_common.h"

#include <QImage>

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    jpeg::SetDecodeBudget(fuzzing::kDecodeBudget);
    QByteArray archive(4, '\0');
    archive.append(reinterpret_cast<const char*>(data), qsizetype(size));
    atlas::MemorySource file(archive);
    static std::array<uchar, atlas::kBlockSize> block;
    QByteArray stream;
    atlas::ReadPage(file, {4, int32_t(size)}, block.data(), stream);
    try {
        const QImage page = jpeg::Decode(stream);
        if (page.isNull() || (page.format() != QImage::Format_RGB32 && page.format() != QImage::Format_Grayscale8))
            __builtin_trap();
    } catch (const KandreloError&) {
    }
    return 0;
}
