#include "app/adatok.h"

#include "app/core/datafiles.h"
#include "app/core/pagecache.h"
#include "app/core/pagedecoder.h"
#include "ui/contents/core/pageorder.h"
#include "platform/application.h"
#include "platform/core/cp1250.h"
#include "platform/messagedialog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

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

// The archive as ReadPageImage last found it open: the page read belongs to it.
atlas::FileIdentity LastPageArchive;

// The reading order, made from the catalogue when first asked for.
std::optional<std::vector<pageorder::Stop>> ReadingOrder;

void ClearSharedState()
{
    StopDecodeAhead();
    ReadingOrder.reset();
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
    LastPageArchive = file.Identity();
    if (!OpenArchive(file))
        return false;
    if (IsPage(p))
        atlas::ReadPageStream(file, {PageOffset[p - 1], PageSize[p - 1]}, PageBlock.data(), stream);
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

PageCache& RecentPages()
{
    static PageCache cache(DefaultPageCacheBudget(PhysicalMemory()));
    return cache;
}

PageDecoder& DecodeAheadWorker()
{
    static PageDecoder* worker = [] {
        auto* made = new PageDecoder();
        QObject::connect(made, &PageDecoder::Decoded, made,
                         [](int32_t page, const QImage& image, const atlas::FileIdentity& archive) {
                             RecentPages().Put(page, image, archive);
                         });
        return made;
    }();
    return *worker;
}

namespace {

atlas::FileIdentity ArchiveNow()
{
    return atlas::IdentityOf(atlas::ResolveDataFile(DataPath, atlas::kArchiveReadName));
}

} // namespace

QImage RecentPage(int32_t p)
{
    const atlas::FileIdentity archive = ArchiveNow();
    const QImage kept = RecentPages().Find(p, archive);
    if (!kept.isNull() || archive.Empty())
        return kept;
    QImage decoded = DecodeAheadWorker().WaitFor(p, archive);
    // The caller decodes a page that is not under way itself, so a request
    // for it still waiting would only decode it a second time.
    if (decoded.isNull())
        DecodeAheadWorker().ForgetWaiting(p);
    return decoded;
}

void KeepPage(int32_t p, const QImage& page)
{
    RecentPages().Put(p, page, LastPageArchive);
}

void DecodeAhead(int32_t p, int bands)
{
    if (!IsPage(p) || RecentPages().Budget() <= 0)
        return;
    const atlas::FileIdentity archive = ArchiveNow();
    if (archive.Empty() || RecentPages().Contains(p, archive))
        return;
    DecodeAheadWorker().Request({p, DataPath, {PageOffset[size_t(p - 1)], PageSize[size_t(p - 1)]}, archive, bands});
}

int32_t FirstEntryPage()
{
    for (int32_t i = 0; i < DataBaseCount; ++i)
        if (DataBase[size_t(i)].Parent == 0)
            return DataBase[size_t(i)].Page;
    return 0;
}

int32_t NextPageInOrder(int32_t p)
{
    if (!ReadingOrder) {
        const auto count = size_t(std::max(DataBaseCount, 0));
        std::vector<int32_t> parents(count), pages(count);
        for (size_t i = 0; i < count; ++i) {
            parents[i] = DataBase[i].Parent;
            pages[i] = DataBase[i].Page;
        }
        ReadingOrder = pageorder::ReadingOrder(parents, pages);
    }
    return pageorder::NextPageAfter(*ReadingOrder, p);
}

void StopDecodeAhead()
{
    DecodeAheadWorker().CancelAll();
    RecentPages().Clear();
}
