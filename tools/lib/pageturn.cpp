/*
 * Turns a JPEG by a multiple of 90° with TurboJPEG's lossless transform and reports how many
 * pixels the turn cost. One handle serves the whole call: it reads the size before, does the
 * transform and reads the size of the result, and the dropped edges are the difference. Failures
 * are thrown as KandreloError, with the handle and TurboJPEG's buffer freed by their owners.
 */
#include "tools/lib/pageturn.h"

#include "platform/core/errors.h"

#include <QString>

#include <turbojpeg.h>

#include <memory>

namespace atlas {
namespace {

struct HandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

struct BufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

struct Size {
    int width = 0;
    int height = 0;
};

Size SizeOf(tjhandle handle, const unsigned char* jpeg, unsigned long size)
{
    Size read;
    int subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, jpeg, size, &read.width, &read.height, &subsampling, &colourspace) != 0)
        throw KandreloError(QStringLiteral("cannot turn the page: %1").arg(QString::fromUtf8(tjGetErrorStr2(handle))));
    return read;
}

} // namespace

TurnedPage TurnPage(const QByteArray& jpeg, int degrees)
{
    // Any other angle, 0 included, becomes -1 and is refused below.
    const int operation = degrees == 90 ? TJXOP_ROT90 : degrees == 180 ? TJXOP_ROT180 : degrees == 270 ? TJXOP_ROT270 : -1;
    if (operation < 0)
        throw KandreloError(QStringLiteral("cannot turn a page by %1°").arg(degrees));
    const Handle handle(tjInitTransform());
    if (!handle)
        throw KandreloError(QStringLiteral("cannot turn the page: %1").arg(QString::fromUtf8(tjGetErrorStr2(nullptr))));
    const auto* in = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const auto inSize = static_cast<unsigned long>(jpeg.size());
    const Size before = SizeOf(handle.get(), in, inSize);

    tjtransform transform{};
    transform.op = operation;
    transform.options = TJXOPT_TRIM;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int failed = tjTransform(handle.get(), in, inSize, 1, &out, &outSize, &transform, 0);
    // Owned before the result is checked, so that a buffer left by a failed transform is freed
    // when the error is thrown.
    const std::unique_ptr<unsigned char, BufferDeleter> owned(out);
    if (failed != 0 || !out)
        throw KandreloError(QStringLiteral("cannot turn the page: %1").arg(QString::fromUtf8(tjGetErrorStr2(handle.get()))));

    TurnedPage turned;
    turned.jpeg = QByteArray(reinterpret_cast<const char*>(out), qsizetype(outSize));
    const Size after = SizeOf(handle.get(), out, outSize);
    const bool across = degrees != 180;
    // A quarter turn makes the old height the new width. With MCUs of 8 pixels, a page of 600 ×
    // 805 turned by 90° comes out 800 wide, not 805: 5 columns dropped, no rows.
    turned.droppedColumns = (across ? before.height : before.width) - after.width;
    turned.droppedRows = (across ? before.width : before.height) - after.height;
    return turned;
}

} // namespace atlas
