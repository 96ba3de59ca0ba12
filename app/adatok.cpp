#include "app/adatok.h"

#include "app/core/datafiles.h"
#include "app/core/pagecache.h"
#include "app/core/pagedecoder.h"
#include "app/core/pagelevels.h"
#include "app/core/pagerows.h"
#include "app/core/catalogueview.h"
#include "app/core/pyramidbuilder.h"
#include "app/core/statefiles.h"
#include "platform/application.h"
#include "platform/core/cp1250.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/memory.h"
#include "platform/core/workers.h"
#include "platform/messagedialog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <future>
#include <span>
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
bool SmoothZoomOutOn = false;
bool OverviewOn = false;
bool QuickViewOn = true;
int32_t TrackerScale = 1;
int ArchiveOpenCount = 0;
QByteArray LoadedAtlasKey;
QByteArray LoadedAtlasOldKey;

namespace {

const QString kCatalogueMessage = QStringLiteral("Nem tudom behívni a könyvtárfile-t!");
const QString kArchiveMessage = QStringLiteral("Nem tudom behívni az adatfile-t!");
const QString kReadMessage = QStringLiteral("Nem tudom megnyitni az adatfile-t!");

// The fixed block buffer through which every page image is read.
std::array<uchar, atlas::kBlockSize> PageBlock;

// The catalogue's tree and reading order, made when the catalogue is loaded.
CatalogueView View;

void ClearSharedState()
{
    StopDecodeAhead();
    View = CatalogueView();
    DataBase.fill(TDataBase{});
    DataBaseCount = 0;
    PageCount = 0;
    LoadedAtlasKey.clear();
    LoadedAtlasOldKey.clear();
    PageOffset.fill(0);
    PageSize.fill(0);
    QuickOffset.fill(0);
    QuickSize.fill(0);
}

void PrintLoadError(const QString& path, const char* what)
{
    std::fprintf(stderr, "Kandrelo: %s: %s\n", QFile::encodeName(path).constData(), what);
}

// Reads one opened data file into read, which keeps in outcome what it threw.
// The catalogue's bytes stay in catalogue for the keys.
void ReadOpened(atlas::ByteSource& file, bool isCatalogue, DataFilesRead& read, QByteArray& catalogue)
{
    DataFilesRead::Outcome& outcome = isCatalogue ? read.catalogue : read.archive;
    outcome.opened = true;
    try {
        if (isCatalogue) {
            catalogue = atlas::ReadCatalogueHead(file);
            read.records = atlas::ParseCatalogue(catalogue);
            read.titles.reserve(read.records.size());
            for (const atlas::CatalogueRecord& record : read.records)
                read.titles.push_back(cp1250::Decode(record.title));
            read.atlasKey = statefiles::AtlasKey(catalogue);
        } else {
            read.oldAtlasKey = statefiles::OldAtlasKey(catalogue, file.Size());
            read.index = atlas::ReadIndex(file);
        }
    } catch (...) {
        outcome.failure = std::current_exception();
    }
}

// Shows what went wrong with one data file, if anything; false then.
bool Loaded(const DataFilesRead::Outcome& outcome, const QString& message)
{
    if (!outcome.opened) {
        ShowErrorDialog(message);
        return false;
    }
    if (!outcome.failure)
        return true;
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const atlas::FormatError& error) {
        PrintLoadError(outcome.path, error.what());
        ShowErrorDialog(message);
    } catch (const std::exception& error) {
        PrintLoadError(outcome.path, error.what());
        ReportException(error);
    }
    return false;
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
    return InitializeSharedState(ReadDataFiles(DataPathFor(QDir::currentPath())));
}

bool InitializeSharedState(DataFilesRead read)
{
    DataPath = DataPathFor(QDir::currentPath());
    TrackingOn = true;
    QuickViewOn = true;
    TrackerScale = 1;
    return ApplyDataFiles(std::move(read));
}

void ShowCatalogueLoadError()
{
    ShowErrorDialog(kCatalogueMessage);
}

DataFilesRead ReadDataFiles(const QString& dataPath)
{
    DataFilesRead read;
    QByteArray catalogue;
    atlas::DataFile catalogueFile(dataPath, atlas::kCatalogueName);
    read.catalogue.path = catalogueFile.Path();
    if (catalogueFile.IsOpen())
        ReadOpened(catalogueFile, true, read, catalogue);
    if (read.catalogue.opened && !read.catalogue.failure) {
        atlas::DataFile archiveFile(dataPath, atlas::kArchiveName);
        read.archive.path = archiveFile.Path();
        if (archiveFile.IsOpen())
            ReadOpened(archiveFile, false, read, catalogue);
    }
    return read;
}

DataFilesRead ReadDataFiles(atlas::ByteSource& catalogueFile, atlas::ByteSource& archiveFile)
{
    DataFilesRead read;
    QByteArray catalogue;
    ReadOpened(catalogueFile, true, read, catalogue);
    if (!read.catalogue.failure)
        ReadOpened(archiveFile, false, read, catalogue);
    return read;
}

void ShowDataFilesFailure(const DataFilesRead& read)
{
    if (Loaded(read.catalogue, kCatalogueMessage))
        Loaded(read.archive, kArchiveMessage);
}

bool ApplyDataFiles(DataFilesRead read)
{
    ClearSharedState();
    if (!Loaded(read.catalogue, kCatalogueMessage))
        return false;
    const std::vector<atlas::CatalogueRecord>& records = read.records;
    std::vector<int32_t> parents(records.size()), pages(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        DataBase[i].Page = records[i].page;
        DataBase[i].Parent = records[i].parent;
        DataBase[i].Title = std::move(read.titles[i]);
        parents[i] = records[i].parent;
        pages[i] = records[i].page;
    }
    DataBaseCount = int32_t(records.size());
    View = CatalogueView(parents, pages);
    if (!Loaded(read.archive, kArchiveMessage))
        return false;
    const atlas::ArchiveIndex& index = read.index;
    for (size_t i = 0; i < index.pages.size(); ++i) {
        PageOffset[i] = index.pages[i].offset;
        PageSize[i] = index.pages[i].size;
        QuickOffset[i] = index.quicks[i].offset;
        QuickSize[i] = index.quicks[i].size;
    }
    PageCount = int32_t(index.pages.size());
    LoadedAtlasKey = std::move(read.atlasKey);
    LoadedAtlasOldKey = std::move(read.oldAtlasKey);
    return true;
}

bool LoadDataFiles()
{
    return ApplyDataFiles(ReadDataFiles(DataPath));
}

bool ReadPageImage(int32_t p, QByteArray& stream, atlas::FileIdentity* archive)
{
    atlas::DataFile file(DataPath, atlas::kArchiveReadName);
    if (archive)
        *archive = file.Identity();
    if (!OpenArchive(file))
        return false;
    if (IsPage(p))
        atlas::ReadPageStream(file, {PageOffset[p - 1], PageSize[p - 1]}, PageBlock.data(), stream);
    return true;
}

QByteArray ReadPageHead(int32_t p)
{
    QByteArray head;
    if (!IsPage(p))
        return head;
    atlas::DataFile file(DataPath, atlas::kArchiveReadName);
    if (!file.IsOpen())
        return head;
    const int32_t size = std::min<int32_t>(PageSize[p - 1], atlas::kBlockSize);
    std::array<uchar, atlas::kBlockSize> block;
    atlas::ReadPage(file, {PageOffset[p - 1], size}, block.data(), head);
    return head;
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
    // The application owns it, so that it is deleted (and its decode waited
    // for) while the worker pool still runs.
    static QPointer<PageDecoder> worker;
    if (!worker) {
        worker = new PageDecoder(QCoreApplication::instance());
        QObject::connect(worker, &PageDecoder::Decoded, worker,
                         [](int32_t page, const QImage& image, const atlas::FileIdentity& archive) {
                             RecentPages().Put(page, image, archive);
                             // A page decoded ahead has its pyramid made right after, ready for its click.
                             if (PyramidsWanted())
                                 PyramidWorker().Request(page, image, archive);
                         });
    }
    return *worker;
}

PyramidBuilder& PyramidWorker()
{
    // Owned by the application, as the decode ahead worker is.
    static QPointer<PyramidBuilder> worker;
    if (!worker) {
        worker = new PyramidBuilder(QCoreApplication::instance());
        QObject::connect(worker, &PyramidBuilder::Built, worker,
                         [](int32_t page, const std::shared_ptr<const PagePyramid>& pyramid,
                            const atlas::FileIdentity& archive) { RecentPages().PutPyramid(page, pyramid, archive); });
    }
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

std::shared_ptr<const PagePyramid> PagePyramidFor(int32_t p, const QImage& image)
{
    if (image.isNull())
        return nullptr;
    const atlas::FileIdentity archive = ArchiveNow();
    if (auto kept = RecentPages().FindPyramid(p, image, archive))
        return kept;
    if (PyramidsWanted())
        PyramidWorker().Request(p, image, archive);
    return nullptr;
}

void KeepPage(int32_t p, const QImage& page, const atlas::FileIdentity& archive)
{
    RecentPages().Put(p, page, archive);
}

namespace {

// Why a page is started before it is shown: the first page at start-up, a
// click on a page larger than its share, or such a page ahead of its click.
enum class StartFor { FirstPage, BigPageClick, BigPageAhead };

bool StartPage(int32_t p, const RowsOfPage& rowsShown, StartFor why);

} // namespace

void DecodeAhead(int32_t p, int bands, const RowsOfPage& firstView)
{
    if (!IsPage(p) || RecentPages().Budget() <= 0)
        return;
    const atlas::FileIdentity archive = ArchiveNow();
    if (archive.Empty() || RecentPages().Contains(p, archive))
        return;
    // The first block tells the page's size; a header that does not fit there is left to the decode.
    jpeg::Header header;
    try {
        header = jpeg::ReadHeader(ReadPageHead(p));
    } catch (const std::exception&) {
    }
    if (PageRows::BitmapBytes(header) > PageRows::HeldFrom()) {
        if (firstView)
            StartPage(p, firstView, StartFor::BigPageAhead);
        return;
    }
    DecodeAheadWorker().Request({p, DataPath, {PageOffset[size_t(p - 1)], PageSize[size_t(p - 1)]}, archive, bands});
}

int32_t FirstEntryPage()
{
    const std::span<const int32_t> top = View.Children(0);
    return top.empty() ? 0 : DataBase[size_t(top.front() - 1)].Page;
}

int32_t NextPageInOrder(int32_t p)
{
    return View.NextPageAfter(p);
}

statefiles::AtlasFiles StateFiles()
{
    return {statefiles::Folder(), {LoadedAtlasKey, PageCount, DataBaseCount}, LoadedAtlasOldKey};
}

const CatalogueView& Catalogue()
{
    return View;
}

namespace {

// The page whose decode was started before it is shown: the first page,
// started before the windows, a page too big to decode ahead whole, started
// ahead of its click, or such a page begun for its click before its stream
// is read. Owned by the application, so that it ends while the worker pool
// still runs. Its stream is read and its decode started on a thread of its
// own (workers::RunOwn), while the user-interface thread makes the windows; StartedReady holds
// Start's answer and is waited for before Started is used or deleted. Its
// levels, once made, are the rows' child, so that they go with them; both are
// handed over as one page (TakeStartedPage).
QPointer<PageRows> Started;
QPointer<PageLevels> StartedLevels;
std::future<bool> StartedReady;

void DropStartedPage()
{
    if (StartedReady.valid())
        StartedReady.wait();
    StartedReady = {};
    delete Started;
}

// Starts the eighth of rows, the started page held in bands, as levels of
// its own that are handed over with the page.
void PrepareLevels(PageRows& rows)
{
    if (Started != &rows)
        return;
    StartedReady.wait(); // its start has returned already: only its answer is still to be set
    StartedLevels = new PageLevels(rows, &rows);
    StartedLevels->Level(3);
}

// Starts page p as the started page, the rows rowsShown gives first; for a
// big page, only one larger than its share; ahead, only its rows on show
// until it is shown, its stream read whole first.
bool StartPage(int32_t p, const RowsOfPage& rowsShown, StartFor why)
{
    const bool ahead = why == StartFor::BigPageAhead;
    DropStartedPage();
    if (!IsPage(p))
        return false;
    // The first block of the page tells whether it is one for rows; a page whose
    // header does not fit there is decoded ahead whole, as any other.
    jpeg::Header header;
    try {
        header = jpeg::ReadHeader(ReadPageHead(p));
    } catch (const std::exception&) {
        return false;
    }
    if (!PageRows::Takes(header) || (why != StartFor::FirstPage && PageRows::BitmapBytes(header) <= PageRows::HeldFrom()))
        return false;
    const std::pair<int, int> shown = rowsShown(header.width, header.height);
    auto* rows = new PageRows(QCoreApplication::instance());
    rows->page = p;
    Started = rows;
    StartedReady = workers::RunOwnFor([rows, ahead, firstRow = shown.first, lastRow = shown.second, path = DataPath,
                                                   piece = atlas::IndexPair{PageOffset[size_t(p - 1)],
                                                                            PageSize[size_t(p - 1)]}] {
        auto file = std::make_shared<atlas::DataFile>(path, atlas::kArchiveReadName);
        if (!file->IsOpen() || !atlas::PieceInside(piece, file->Size()))
            return false;
        rows->archive = file->Identity();
        if (!ahead) {
            // The page is begun as soon as its rows on show are read, the rest read on meanwhile.
            std::vector<uchar> block(static_cast<size_t>(atlas::kBlockSize));
            qint64 done = 0;
            const PageRows::StreamReader read = [file, piece, block, done](uchar* out, qsizetype count) mutable {
                const qint64 got = atlas::ReadPagePart(*file, piece, done, count, block.data(), out);
                done += got;
                return qsizetype(got);
            };
            try {
                return rows->StartReading(piece.size, read, firstRow, lastRow, true);
            } catch (const std::exception&) {
                return false; // the frame's first load reads it again and reports
            }
        }
        QByteArray stream;
        try {
            std::vector<uchar> block(static_cast<size_t>(atlas::kBlockSize));
            atlas::ReadPageStream(*file, piece, block.data(), stream);
        } catch (const std::exception&) {
            return false;
        }
        if (!rows->Start(stream, firstRow, lastRow, true))
            return false;
        // Its eighth as well, which the overview and every view smaller than
        // actual size are painted from: made on the user-interface thread,
        // where the levels live, once this start is done. Dropped with the page.
        if (rows->Held())
            QMetaObject::invokeMethod(rows, [rows] { PrepareLevels(*rows); }, Qt::QueuedConnection);
        return true;
    });
    // No thread for it: no page is started, and the caller loads it as any other.
    if (!StartedReady.valid()) {
        DropStartedPage();
        return false;
    }
    return true;
}

} // namespace

bool StartFirstPage(int32_t p, const RowsOfPage& rowsShown)
{
    return StartPage(p, rowsShown, StartFor::FirstPage);
}

bool StartBigPage(int32_t p, const RowsOfPage& rowsShown)
{
    return StartPage(p, rowsShown, StartFor::BigPageClick);
}

PageHandle TakeStartedPage(int32_t p)
{
    if (!Started)
        return {};
    const bool began = StartedReady.valid() && StartedReady.get();
    StartedReady = {};
    PageHandle started;
    started.from = PageHandle::From::Started;
    started.page = p;
    if (StartedLevels) {
        StartedLevels->setParent(nullptr);
        started.levels.reset(StartedLevels.data());
    }
    started.rows.reset(Started.data());
    Started = nullptr;
    started.rows->setParent(nullptr);
    if (!began || started.rows->page != p || started.rows->archive != ArchiveNow())
        return {};
    started.archive = started.rows->archive;
    started.bitmap = started.rows->Bitmap();
    return started;
}

const PageLevels* LevelsMadeAhead(int32_t p)
{
    return Started && Started->page == p ? StartedLevels.data() : nullptr;
}

PageHandle OpenPage(int32_t p, const PageViewRows& view)
{
    const PageSources sources{
        RecentPage,
        TakeStartedPage,
        StartBigPage,
        [](int32_t page, QByteArray& stream, atlas::FileIdentity& archive) {
            return ReadPageImage(page, stream, &archive);
        },
        KeepPage,
        workers::Count(),
    };
    return OpenPage(p, view, sources);
}

void StopDecodeAhead()
{
    DropStartedPage();
    DecodeAheadWorker().CancelAll();
    PyramidWorker().CancelAll();
    RecentPages().Clear();
}
