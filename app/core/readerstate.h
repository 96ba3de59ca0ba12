#pragma once

#include "app/core/pagescales.h"
#include "app/core/viewhistory.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// What the viewer remembers of an atlas between runs, as plain data: the
// session (frame, windows, views, histories, tree, track bars) and the
// bookmarks, each one JSON file. The readers take the files as hostile input:
// whatever the bytes, they give a checked value or a one-line reason.
namespace readerstate {

inline constexpr int kFormat = 1;
// The limits the writers keep to and the readers check, one set for both: a
// file the viewer wrote, it reads back. A command that would pass one says so
// and changes nothing.
inline constexpr int kMaxWindows = 500;
// Picture windows: the others are the contents, quick-view and statistics windows.
inline constexpr int kMaxPictureWindows = kMaxWindows - 3;
inline constexpr int kMaxBookmarks = 1000;
inline constexpr int kMaxNameLength = 1000; // UTF-16 code units, as QString counts
// Coordinates, zooms and scrolling far beyond any screen or page are not a view of ours.
inline constexpr int kMaxCoordinate = 1000000;
inline constexpr int kMaxZoom = 100000;
inline constexpr int kMaxScroll = 100000000;
// A state file beyond this is not one of ours and is not parsed at all. The
// largest file within the limits above fits: a bookmark's name takes at most
// 6 bytes a code unit (\uXXXX), a bookmark at most 200 bytes besides, a
// window at most 400 bytes besides its history of 100 bytes a view, an
// expanded entry at most 12.
inline constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
static_assert(qint64(kMaxBookmarks) * (6 * kMaxNameLength + 200) + 1000 <= kMaxFileBytes);
static_assert(qint64(kMaxWindows) * (400 + ViewHistory::kCap * 100) + 10000 * 12 + 1000 <= kMaxFileBytes);

// The kinds of MDI child a session brings back.
inline const QString kContents = QStringLiteral("contents");
inline const QString kQuickView = QStringLiteral("quickview");
inline const QString kPicture = QStringLiteral("picture");
inline const QString kStatistics = QStringLiteral("statistics");

struct Window {
    QString kind;
    QRect geometry; // the sub-window's frame in the MDI area
    bool minimised = false;
    bool maximised = false;
    // Picture windows only.
    PageView view;
    ViewHistory history;
    friend bool operator==(const Window&, const Window&) = default;
};

struct Session {
    QRect frame; // the frame's restored (normal) geometry
    bool frameMaximised = false;
    std::vector<Window> windows; // in stacking order, the bottom one first
    int active = -1;             // index into windows; -1 for none
    std::vector<int32_t> expanded;
    int32_t currentEntry = 0;
    int treeScroll = 0;
    int trackBar1 = 0;
    int trackBar2 = 0;
    friend bool operator==(const Session&, const Session&) = default;
};

struct Bookmark {
    QString name;
    int32_t entry = 0; // the entry it was opened from; 0 when not known
    PageView view;
    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

// What the values read back must lie within: the atlas they belong to. Page
// numbers are read up to the format's limit, not the archive's count: a
// rebuilt archive may have fewer pages, and LeaveOutMissingPages then drops
// only the views it lacks.
struct Atlas {
    QByteArray key; // statefiles::AtlasKey of the atlas
    int32_t pages = 0;
    int32_t entries = 0;
};

// The writers keep to the limits: a session's bottom windows beyond
// kMaxWindows, bookmarks beyond kMaxBookmarks and names' ends beyond
// kMaxNameLength are left out, and numbers are held within their ranges.
QByteArray WriteSession(const Session& session, const QByteArray& atlasKey);
QByteArray WriteBookmarks(const std::vector<Bookmark>& bookmarks, const QByteArray& atlasKey);
// The scales the reader set, page by page.
QByteArray WriteScales(const pagescales::Scales& scales, const QByteArray& atlasKey);

template <typename Value>
struct Read {
    std::optional<Value> value;
    QString problem; // why there is no value
};
Read<Session> ReadSession(const QByteArray& bytes, const Atlas& atlas);
Read<std::vector<Bookmark>> ReadBookmarks(const QByteArray& bytes, const Atlas& atlas);
// A file that is not ours gives no value; in one that is, an item naming a
// page outside the atlas or a scale out of range is left out and described
// in badItems (the first pagescales::kMaxNamedBadLines of them).
Read<pagescales::Scales> ReadScales(const QByteArray& bytes, const Atlas& atlas, QStringList& badItems);

// Drops from session the views of pages past pages (the archive's count now):
// a picture window showing one goes, with its history, and such views leave
// the other windows' histories. Returns their pages, ascending.
std::vector<int32_t> LeaveOutMissingPages(Session& session, int32_t pages);

// One change to the bookmarks, applied to the list as it is on disk when the
// change is written, so that viewers sharing the file keep each other's.
struct BookmarkEdit {
    enum class Kind { Add, Rename, Remove, Move };
    Kind kind = Kind::Add;
    Bookmark bookmark; // the one added, or the one changed as the viewer listed it
    QString name;      // Rename's new name
    int step = 0;      // Move's places: -1 up, +1 down
};
enum class EditOutcome {
    Done,
    Gone,        // the bookmark is no longer in the list
    Full,        // an Add past kMaxBookmarks
    NameTooLong, // a name past kMaxNameLength
};
// Applies edit to bookmarks; anything but Done leaves them as they were.
EditOutcome Apply(std::vector<Bookmark>& bookmarks, const BookmarkEdit& edit);

// The bookmark list's edits; an index out of range changes nothing.
void Rename(std::vector<Bookmark>& bookmarks, int index, const QString& name);
void Remove(std::vector<Bookmark>& bookmarks, int index);
// Moves the bookmark at index by step places (-1 up, +1 down), within the list.
void Move(std::vector<Bookmark>& bookmarks, int index, int step);

} // namespace readerstate
