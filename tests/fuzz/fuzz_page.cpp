// A stored page image: unscrambled block by block as the archive reader does,
// then decoded into a page bitmap, once whole and once in bands at its restart
// markers: the two give the same pixels and notes, or the same failure.
#include "app/core/atlasformat.h"
#include "platform/core/errors.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "tests/fuzz/fuzz_common.h"

#include <QImage>

#include <array>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    jpeg::SetDecodeBudget(fuzzing::kDecodeBudget);
    QByteArray archive(4, '\0');
    archive.append(reinterpret_cast<const char*>(data), qsizetype(size));
    atlas::MemorySource file(archive);
    static std::array<uchar, atlas::kBlockSize> block;
    QByteArray stream;
    atlas::ReadPage(file, {4, int32_t(size)}, block.data(), stream);
    QImage whole;
    jpeg::DecodeNotes wholeNotes;
    std::string wholeFailure;
    try {
        whole = jpeg::Decode(stream, &wholeNotes);
        if (whole.isNull() || (whole.format() != QImage::Format_RGB32 && whole.format() != QImage::Format_Grayscale8))
            __builtin_trap();
    } catch (const KandreloError& error) {
        wholeFailure = error.what();
    }
    for (const int bands : {2, 3}) {
        QImage split;
        jpeg::DecodeNotes splitNotes;
        std::string splitFailure;
        try {
            split = jpeg::DecodeInBands(reinterpret_cast<const uchar*>(stream.constData()), stream.size(), bands,
                                        &splitNotes);
        } catch (const KandreloError& error) {
            splitFailure = error.what();
        }
        if (splitFailure != wholeFailure || splitNotes.endedEarly != wholeNotes.endedEarly
            || split.size() != whole.size() || split.format() != whole.format())
            __builtin_trap();
        const size_t rowBytes = size_t(whole.width()) * size_t(whole.depth() / 8);
        for (int y = 0; y < whole.height(); ++y)
            if (std::memcmp(split.constScanLine(y), whole.constScanLine(y), rowBytes) != 0)
                __builtin_trap();
    }
    return 0;
}
