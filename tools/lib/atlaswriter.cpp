#include "tools/lib/atlaswriter.h"

#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <limits>

namespace atlas {

namespace {

constexpr int kQuickWidth = 200;
constexpr int kQuickHeight = 144;

// A file written under a temporary name; removed again unless committed.
class PendingFile {
public:
    PendingFile(const QString& dir, const QString& name)
        : final_(QDir(dir).filePath(name)), temporary_(QDir(dir).filePath(QStringLiteral(".%1.part").arg(name)))
    {
    }
    ~PendingFile()
    {
        if (!committed_)
            QFile::remove(temporary_);
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void Write(const QByteArray& bytes)
    {
        QFile file(temporary_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw KandreloError(QStringLiteral("cannot create %1: %2").arg(temporary_, file.errorString()));
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw KandreloError(QStringLiteral("cannot write %1: %2").arg(temporary_, file.errorString()));
        file.close();
        if (file.error() != QFileDevice::NoError)
            throw KandreloError(QStringLiteral("cannot write %1: %2").arg(temporary_, file.errorString()));
    }

    void Commit()
    {
        QFile::remove(final_);
        if (!QFile::rename(temporary_, final_))
            throw KandreloError(QStringLiteral("cannot rename %1 to %2").arg(temporary_, final_));
        committed_ = true;
    }

private:
    QString final_;
    QString temporary_;
    bool committed_ = false;
};

} // namespace

void WriteAtlas(const QString& outDir, const std::vector<CatalogueRecord>& records,
                const std::vector<AtlasPage>& pages)
{
    if (records.size() > size_t(kMaxEntries))
        throw KandreloError(QStringLiteral("%1 entries are more than %2").arg(records.size()).arg(kMaxEntries));
    if (pages.size() > size_t(kMaxPages))
        throw KandreloError(QStringLiteral("%1 pages are more than %2").arg(pages.size()).arg(kMaxPages));
    qint64 archiveSize = 4 + 4 + 16 * qint64(pages.size());
    for (const AtlasPage& page : pages) {
        if (page.quick.size() > kMaxQuickSize)
            throw KandreloError(QStringLiteral("a quick-view picture of %1 bytes is over %2")
                                    .arg(page.quick.size())
                                    .arg(kMaxQuickSize));
        archiveSize += page.jpeg.size() + page.quick.size();
    }
    if (archiveSize > std::numeric_limits<int32_t>::max())
        throw KandreloError(QStringLiteral("the archive would need %1 bytes; offsets end at 2 GiB").arg(archiveSize));
    for (const CatalogueRecord& record : records)
        if (record.title.size() > kMaxTitleLength)
            throw KandreloError(QStringLiteral("a title of %1 bytes is over %2").arg(record.title.size()).arg(kMaxTitleLength));

    if (!QDir().mkpath(outDir))
        throw KandreloError(QStringLiteral("cannot create the folder %1").arg(outDir));
    PendingFile catalogue(outDir, kCatalogueName);
    PendingFile archive(outDir, kArchiveName);
    catalogue.Write(CatalogueBytes(records));
    archive.Write(ArchiveBytes(pages));
    archive.Commit();
    catalogue.Commit();
}

QByteArray MakeQuickPicture(const QImage& page)
{
    const QImage small = page.scaled(kQuickWidth, kQuickHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    for (int quality = 85; quality > 5; quality -= 10) {
        QByteArray bytes = jpeg::Encode(small, quality);
        if (bytes.size() <= kMaxQuickSize)
            return bytes;
    }
    return jpeg::Encode(small, 5);
}

} // namespace atlas
