#pragma once

#include "app/core/atlasformat.h"
#include "app/core/pagehandle.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CatalogueView;
class PageCache;
class PageDecoder;
class PageLevels;
class PageRows;
class PyramidBuilder;
struct PagePyramid;
class QByteArray;
class QImage;
class QTreeWidgetItem;
namespace atlas {
class ByteSource;
struct FileIdentity;
}
namespace statefiles {
struct AtlasFiles;
}

// One entry of the table of contents.
struct TDataBase {
    QString Title;
    int32_t Page = 0;   // page number in the archive, 1-based; 0 for a heading
    int32_t Parent = 0; // entry number of the parent, 1-based; 0 at the top level
    QTreeWidgetItem* Node = nullptr; // the contents tree's node, not owned
};

// The state every window shares, read once at start-up. Entries and pages
// are numbered from 1: entry n lies in DataBase[n - 1], page p in slot p - 1.
extern QString DataPath;
extern std::array<TDataBase, atlas::kMaxEntries> DataBase;
extern int32_t DataBaseCount;
extern int32_t PageCount;
extern std::array<int32_t, atlas::kMaxPages> PageOffset;
extern std::array<int32_t, atlas::kMaxPages> PageSize;
extern std::array<int32_t, atlas::kMaxPages> QuickOffset;
extern std::array<int32_t, atlas::kMaxPages> QuickSize;
extern bool TrackingOn;
extern bool QuickViewOn;
extern int32_t TrackerScale;

// The keys of the atlas loaded, under which its reader's files are kept
// (statefiles::AtlasKey, OldAtlasKey); empty before a load.
extern QByteArray LoadedAtlasKey;
extern QByteArray LoadedAtlasOldKey;
// The reader's files of the atlas loaded, in the state folder as it is now.
statefiles::AtlasFiles StateFiles();

// How often the archive has been opened for a page or a quick-view picture.
extern int ArchiveOpenCount;

using QuickPictureBuffer = std::array<uchar, atlas::kMaxQuickSize>;

// The two data files of one folder as read, before they become the shared
// state: each file's records, or how reading it failed.
struct DataFilesRead {
    struct Outcome {
        QString path;
        bool opened = false;
        std::exception_ptr failure; // what reading the opened file threw
    };
    Outcome catalogue;
    Outcome archive;
    std::vector<atlas::CatalogueRecord> records;
    std::vector<QString> titles; // the records' titles decoded
    atlas::ArchiveIndex index;
    // The atlas's keys (statefiles::AtlasKey and OldAtlasKey) from the bytes read.
    QByteArray atlasKey;
    QByteArray oldAtlasKey;

    // Both files were opened and read without a fault.
    bool Complete() const
    {
        return catalogue.opened && !catalogue.failure && archive.opened && !archive.failure;
    }
};

// Reads both data files of dataPath (a folder with its '/'). Shows nothing
// and touches no shared state, so it may run on a worker before the
// application object exists.
DataFilesRead ReadDataFiles(const QString& dataPath);
// The same from the two files' bytes as opened already.
DataFilesRead ReadDataFiles(atlas::ByteSource& catalogue, atlas::ByteSource& archive);

// Sets the data directory and the viewing settings and reads both data files.
// False when a file could not be loaded: the message has been shown and the
// program must end without creating a window.
bool InitializeSharedState();
// The same with the data files already read from the working directory.
bool InitializeSharedState(DataFilesRead read);

// The working directory with a '/' at its end, where the data files are looked for.
QString DataPathFor(const QString& workingDirectory);

// Shows the start-up message of a catalogue that cannot be loaded.
void ShowCatalogueLoadError();

// Shows the message of the first file of read that could not be loaded, as
// ApplyDataFiles would, and changes nothing.
void ShowDataFilesFailure(const DataFilesRead& read);

// Takes read into the shared state, or shows the message of the first file
// that could not be loaded and returns false, as LoadDataFiles does.
bool ApplyDataFiles(DataFilesRead read);

// Reads the catalogue and the archive's index. False after the message of
// the file that could not be loaded.
bool LoadDataFiles();

// Appends the unscrambled page image of page p to stream and sets archive,
// when given, to the archive it was read from. False when the archive could
// not be opened (the message has been shown; stream stays empty).
bool ReadPageImage(int32_t p, QByteArray& stream, atlas::FileIdentity* archive = nullptr);

// The start of page p's unscrambled image (its first block, which holds the
// JPEG header); empty when the archive cannot be read. Shows no message.
QByteArray ReadPageHead(int32_t p);

// Fills buffer with the quick-view picture of page p and sets got to its size.
// False when the archive could not be opened (the message has been shown).
bool ReadQuickPicture(int32_t p, QuickPictureBuffer& buffer, qint64& got);

// Decoded pages kept for a quick return, beside the index they depend on, and
// the worker that decodes pages ahead of the click into it.
PageCache& RecentPages();
PageDecoder& DecodeAheadWorker();

// Page p from the recent pages, or from a decode ahead of it that is under
// way (waited for); null when neither has it for the archive now on disk,
// and then a decode ahead of p that has not started yet is dropped, because
// the caller loads the page itself.
QImage RecentPage(int32_t p);
// Keeps page p, just read by ReadPageImage from archive, for a return.
void KeepPage(int32_t p, const QImage& page, const atlas::FileIdentity& archive);
// Starts decoding page p in the background unless it is kept already; a
// newer request replaces an older one. Nothing when p is not a page.
// bands > 1 lets a page with restart markers use that many cores, for a page
// the user is waiting for; decode ahead keeps to one worker.
// A page whose bitmap is larger than PageRows::HeldFrom() is never decoded
// ahead whole: the rows firstView gives are decoded as the started page
// (TakeStartedPage), in bands with restart markers, front to back down to
// them without, and the rest only once it is shown. A page held in bands has
// its eighth made too, as levels handed over with it (TakeStartedPage).
void DecodeAhead(int32_t p, int bands = 1, const RowsOfPage& firstView = {});
// Starts decoding page p, the first page shown, on the workers before the
// windows exist, the rows rowsShown gives first (PageRows): a page with
// markers is begun once its headers are read, its stream read as far as the
// rows on show need, and the rest once it is shown (PageRows::StartReading).
// False when the page is not one for that, as its first block tells;
// nothing is shown either way.
bool StartFirstPage(int32_t p, const RowsOfPage& rowsShown);
// The same for a click on page p, only when the page is larger than its
// share (PageRows::HeldFrom()): a big page is begun before its stream is read.
bool StartBigPage(int32_t p, const RowsOfPage& rowsShown);
// The page StartFirstPage or StartBigPage started for page p from the
// archive now on disk, with the levels made for it ahead; not open when there
// is none (one for another page is dropped).
PageHandle TakeStartedPage(int32_t p);
// The levels made ahead for the started page p (see DecodeAhead); null when
// there are none.
const PageLevels* LevelsMadeAhead(int32_t p);
// Opens page p for view from the recent pages, decode ahead, the page
// started before it is shown, or the archive (app/core/pagehandle.h).
PageHandle OpenPage(int32_t p, const PageViewRows& view);
// The page of the contents tree's first entry, the one the frame's first
// activation shows (0 when that entry is a heading or there is none).
int32_t FirstEntryPage();
// The page after page p in the contents tree's order (0 for none).
int32_t NextPageInOrder(int32_t p);
// The catalogue's tree order, children and reading order, made when the
// catalogue is read; empty before that and after a catalogue that failed (an
// archive that fails after it leaves the catalogue's view in place).
const CatalogueView& Catalogue();
// Stops every decode ahead and forgets the recent pages.
void StopDecodeAhead();

// Whether the smoothed zoom-out and the overview are on: while neither is,
// no pyramid is made, and paints and memory are as without them.
extern bool SmoothZoomOutOn;
extern bool OverviewOn;
inline bool PyramidsWanted()
{
    return SmoothZoomOutOn || OverviewOn;
}
// The worker that makes the pyramids and overview pictures of decoded pages;
// what it makes is kept with the page among the recent pages.
PyramidBuilder& PyramidWorker();
// The pyramid made from image, page p on show: from the recent pages when
// kept there; otherwise null, and it is asked for on the workers (announced
// by PyramidWorker().Built) while PyramidsWanted().
std::shared_ptr<const PagePyramid> PagePyramidFor(int32_t p, const QImage& image);
