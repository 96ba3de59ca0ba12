#pragma once

#include "app/core/atlasformat.h"

#include <QString>

#include <array>
#include <cstdint>

class QByteArray;
class QTreeWidgetItem;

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

// How often the archive has been opened for a page or a quick-view picture.
extern int ArchiveOpenCount;

using QuickPictureBuffer = std::array<uchar, atlas::kMaxQuickSize>;

// Sets the data directory and the viewing settings and reads both data files.
// False when a file could not be loaded: the message has been shown and the
// program must end without creating a window.
bool InitializeSharedState();

// The working directory with a '/' at its end, where the data files are looked for.
QString DataPathFor(const QString& workingDirectory);

// Shows the start-up message of a catalogue that cannot be loaded.
void ShowCatalogueLoadError();

// Reads the catalogue and the archive's index. False after the message of
// the file that could not be loaded.
bool LoadDataFiles();

// Appends the unscrambled page image of page p to stream. False when the
// archive could not be opened (the message has been shown; stream stays empty).
bool ReadPageImage(int32_t p, QByteArray& stream);

// Fills buffer with the quick-view picture of page p and sets got to its size.
// False when the archive could not be opened (the message has been shown).
bool ReadQuickPicture(int32_t p, QuickPictureBuffer& buffer, qint64& got);
