// DjVu input: one input read as the build reads a DjVu document (its pages,
// its outline, a page's rows and the words of its text layer), within small
// limits, so that no input runs for long or grows large.
#include "platform/core/errors.h"
#include "tools/lib/djvusource.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("source.djvu"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QByteArray head(reinterpret_cast<const char*>(data), qsizetype(std::min<size_t>(size, 1024)));
    if (atlas::SniffSource(head) != atlas::SourceKind::Djvu)
        return 0;
    const atlas::SourceLimits limits{qint64(64) << 20, 3};
    try {
        atlas::ReadDjvuOutline(path, 1000);
    } catch (const KandreloError&) {
    }
    try {
        const int page = size > 0 ? 1 + data[size - 1] % 3 : 1;
        const atlas::DjvuPage opened = atlas::OpenDjvuPage(path, page, limits);
        const atlas::SourceFacts& facts = opened.rows->facts();
        const qsizetype stride = qsizetype(facts.width) * (facts.grey ? 1 : 3);
        const int band = opened.rows->BandRows();
        std::vector<unsigned char> rows(size_t(stride) * size_t(band));
        for (int y = 0; y < facts.height; y += band)
            opened.rows->ReadRows(rows.data(), stride, std::min(band, facts.height - y));
    } catch (const KandreloError&) {
    }
    return 0;
}
