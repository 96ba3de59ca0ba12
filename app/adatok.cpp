#include "app/adatok.h"

#include "app/core/datafiles.h"
#include "platform/application.h"
#include "platform/core/cp1250.h"
#include "platform/messagedialog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>

QString DataPath;
std::array<TDataBase, atlas::kMaxEntries> DataBase;
int32_t DataBaseCount = 0;
int32_t PageCount = 0;
std::array<int32_t, atlas::kMaxPages> PageOffset{};
std::array<int32_t, atlas::kMaxPages> PageSize{};
std::array<int32_t, atlas::kMaxPages> QuickOffset{};
std::array<int32_t, atlas::kMaxPages> QuickSize{};
bool TrackingOn = true;
bool QuickViewOn = true;
int32_t TrackerScale = 1;
int ArchiveOpenCount = 0;

namespace {

const QString kCatalogueMessage = QStringLiteral("Nem tudom behívni a könyvtárfile-t!");
const QString kArchiveMessage = QStringLiteral("Nem tudom behívni az adatfile-t!");
const QString kReadMessage = QStringLiteral("Nem tudom megnyitni az adatfile-t!");

// The fixed block buffer through which every page image is read.
std::array<uchar, atlas::kBlockSize> PageBlock;

void ClearSharedState()
{
    DataBase.fill(TDataBase{});
    DataBaseCount = 0;
    PageCount = 0;
    PageOffset.fill(0);
    PageSize.fill(0);
    QuickOffset.fill(0);
    QuickSize.fill(0);
}

void PrintLoadError(const atlas::DataFile& file, const char* what)
{
    std::fprintf(stderr, "Kandrelo: %s: %s\n", QFile::encodeName(file.Path()).constData(), what);
}

// Reads one data file with read; on failure shows message and returns false.
template <typename Read>
bool LoadFile(const QString& name, const QString& message, Read read)
{
    atlas::DataFile file(DataPath, name);
    if (!file.IsOpen()) {
        ShowErrorDialog(message);
        return false;
    }
    try {
        read(file);
    } catch (const atlas::FormatError& error) {
        PrintLoadError(file, error.what());
        ShowErrorDialog(message);
        return false;
    } catch (const std::exception& error) {
        PrintLoadError(file, error.what());
        ReportException(error);
        return false;
    }
    return true;
}

// The archive opened for one read, or none after the read message.
bool OpenArchive(atlas::DataFile& file)
{
    ++ArchiveOpenCount;
    if (file.IsOpen())
        return true;
    ShowErrorDialog(kReadMessage);
    return false;
}

bool IsPage(int32_t p)
{
    return p >= 1 && p <= PageCount;
}

} // namespace

QString DataPathFor(const QString& workingDirectory)
{
    return workingDirectory.endsWith(QLatin1Char('/')) ? workingDirectory : workingDirectory + QLatin1Char('/');
}

bool InitializeSharedState()
{
    DataPath = DataPathFor(QDir::currentPath());
    TrackingOn = true;
    QuickViewOn = true;
    TrackerScale = 1;
    return LoadDataFiles();
}

void ShowCatalogueLoadError()
{
    ShowErrorDialog(kCatalogueMessage);
}

bool LoadDataFiles()
{
    ClearSharedState();
    const bool catalogueLoaded = LoadFile(atlas::kCatalogueName, kCatalogueMessage, [](atlas::DataFile& file) {
        const std::vector<atlas::CatalogueRecord> records = atlas::ReadCatalogue(file);
        for (size_t i = 0; i < records.size(); ++i) {
            DataBase[i].Page = records[i].page;
            DataBase[i].Parent = records[i].parent;
            DataBase[i].Title = cp1250::Decode(records[i].title);
        }
        DataBaseCount = int32_t(records.size());
    });
    if (!catalogueLoaded)
        return false;
    return LoadFile(atlas::kArchiveName, kArchiveMessage, [](atlas::DataFile& file) {
        const atlas::ArchiveIndex index = atlas::ReadIndex(file);
        for (size_t i = 0; i < index.pages.size(); ++i) {
            PageOffset[i] = index.pages[i].offset;
            PageSize[i] = index.pages[i].size;
            QuickOffset[i] = index.quicks[i].offset;
            QuickSize[i] = index.quicks[i].size;
        }
        PageCount = int32_t(index.pages.size());
    });
}

bool ReadPageImage(int32_t p, QByteArray& stream)
{
    atlas::DataFile file(DataPath, atlas::kArchiveReadName);
    if (!OpenArchive(file))
        return false;
    if (IsPage(p))
        atlas::ReadPage(file, {PageOffset[p - 1], PageSize[p - 1]}, PageBlock.data(), stream);
    return true;
}

bool ReadQuickPicture(int32_t p, QuickPictureBuffer& buffer, qint64& got)
{
    got = 0;
    atlas::DataFile file(DataPath, atlas::kArchiveReadName);
    if (!OpenArchive(file))
        return false;
    if (IsPage(p))
        got = atlas::ReadQuick(file, {QuickOffset[p - 1], QuickSize[p - 1]}, buffer.data());
    return true;
}
