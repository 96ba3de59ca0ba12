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
// A state file beyond this is not one of ours and is not parsed at all.
inline constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
inline constexpr int kMaxWindows = 100;
inline constexpr int kMaxBookmarks = 1000;
inline constexpr int kMaxNameLength = 1000;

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

// What the values read back must lie within: the atlas they belong to.
struct Atlas {
    QByteArray key; // AtlasKey of the atlas
    int32_t pages = 0;
    int32_t entries = 0;
};

// The atlas's identity, whatever folder it is in: its catalogue's bytes
// hashed, with its archive's size; a short hexadecimal text.
QByteArray AtlasKey(const QByteArray& catalogue, qint64 archiveSize);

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

// The bookmark list's edits; an index out of range changes nothing.
void Rename(std::vector<Bookmark>& bookmarks, int index, const QString& name);
void Remove(std::vector<Bookmark>& bookmarks, int index);
// Moves the bookmark at index by step places (-1 up, +1 down), within the list.
void Move(std::vector<Bookmark>& bookmarks, int index, int step);

} // namespace readerstate
