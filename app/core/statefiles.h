#pragma once

#include "app/core/readerstate.h"
#include "platform/core/userfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The files the viewer keeps for the reader of an atlas, in the XDG state
// folder, named by the atlas's key: the session and the bookmarks. A file that
// cannot be read is moved aside under a name that says when, never written
// over; the bookmarks are changed by edits applied to the file as it is on
// disk, so that two viewers of one atlas keep each other's.
namespace statefiles {

// Files moved aside that are kept for each atlas; the oldest go first.
inline constexpr int kKeptUnread = 3;

// $XDG_STATE_HOME/kandrelo (by default ~/.local/state/kandrelo).
QString Folder();

// The atlas's identity, whatever folder it is in and however its archive is
// laid out: its catalogue's bytes hashed; a short hexadecimal text.
QByteArray AtlasKey(const QByteArray& catalogue);
// The identity earlier versions gave it: the catalogue's bytes and the
// archive's size. Its files are taken over by TakeOverOldFiles.
QByteArray OldAtlasKey(const QByteArray& catalogue, qint64 archiveSize);

// The state files of one atlas.
struct AtlasFiles {
    QString folder;
    readerstate::Atlas atlas;
    QByteArray oldKey; // empty when there is none to take over

    QString SessionPath() const;
    QString BookmarksPath() const;
    QString ScalesPath() const;
};

// Reads a state file as hostile input: its bytes, or none with a reason
// (none either when there is no file at all).
std::optional<QByteArray> ReadFile(const QString& path, QString& problem);
// Writes a state file whole or not at all; a failure is named on standard
// error once a run for each path, and returned for the user's own words.
userfile::Failure WriteFile(const QString& path, const QByteArray& bytes);

// Moves the file (or whatever stands) at path aside as
// "<name>.unread-YYYYMMDD-HHMM" of now, and names it on standard error in one
// line with problem and what follows for the reader (consequence). Beyond
// kKeptUnread such files of the atlas, the oldest are removed. Returns the new
// path; empty when it could not be moved (the line says so).
QString SetAside(const QString& path, const QString& problem, const QString& consequence,
                 const QDateTime& now = QDateTime::currentDateTime());

// The session saved for the atlas; none when there is none or it cannot be
// read (then it has been set aside).
std::optional<readerstate::Session> LoadSession(const AtlasFiles& files);
// The bookmarks saved for the atlas, read as LoadSession reads the session.
std::vector<readerstate::Bookmark> LoadBookmarks(const AtlasFiles& files);

// How long a change of the bookmarks or the scales waits for another
// viewer's lock on them before it is refused.
inline constexpr int kLockWaitMs = 5000;

// Applies edit to the bookmarks as they are on disk now and writes them back,
// while holding a lock file beside them so that another viewer's change is
// not lost between the read and the write. The list as it stands afterwards.
// When another viewer holds the lock for kLockWaitMs, nothing is changed or
// written and busy says so.
struct Edited {
    std::vector<readerstate::Bookmark> bookmarks;
    readerstate::EditOutcome outcome = readerstate::EditOutcome::Done;
    userfile::Failure written; // why a Done edit could not be written
    bool busy = false;
};
Edited EditBookmarks(const AtlasFiles& files, const readerstate::BookmarkEdit& edit);

// The reader's own page scales, read as LoadSession reads the session; items
// that cannot be read are named on standard error when warnBadItems.
pagescales::Scales LoadScales(const AtlasFiles& files, bool warnBadItems);
// Sets page's scale in the reader's scales as they are on disk now and writes
// them back, under the bookmarks' lock, as EditBookmarks does.
struct EditedScales {
    pagescales::Scales scales; // as they stand afterwards
    userfile::Failure written;
    bool busy = false;
};
EditedScales EditScales(const AtlasFiles& files, int32_t page, int64_t scale);

// For tests: how long a change waits for the lock, and what runs on the
// changing thread just before it asks for the lock and, holding it, between
// its read and its write.
struct LockSeam {
    int waitMs = kLockWaitMs;
    std::function<void()> asking;
    std::function<void()> holding;
};
void SetLockSeam(LockSeam seam);

// Once, at start: the files of the old key become the files of the key when
// the old ones are there and the new ones are not. Names each on standard error.
void TakeOverOldFiles(const AtlasFiles& files);

} // namespace statefiles
