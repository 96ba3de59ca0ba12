// A quick-view picture: decoded as stored and drawn at its own size into the
// 200 x 144 quick-view area, then copied back out as the magnifier does.
#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/stretchcopy.h"
#include "tests/fuzz/fuzz_common.h"

#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    jpeg::SetDecodeBudget(fuzzing::kDecodeBudget);
    if (size > 100000)
        return 0; // the archive reader hands on at most this much
    static QImage canvas(200, 144, QImage::Format_RGB32);
    try {
        const QImage picture = jpeg::Decode(data, qsizetype(size));
        StretchCopy(picture, {0, 0, picture.width(), picture.height()}, canvas,
                    {0, 0, picture.width(), picture.height()});
        const int w = picture.width();
        const int h = picture.height();
        StretchCopy(picture, {w / 3, h / 3, w / 3 + 400, h / 3 + 288}, canvas, {0, 0, 200, 144});
    } catch (const KandreloError&) {
    }
    return 0;
}
