/*
 * Keeps an atlas's session, bookmarks and page scales as JSON files named by its key, and moves a
 * file it cannot use aside under a dated name. A load takes the bytes from ReadFile and the value
 * from a readerstate reader; a problem from either step leads to SetAside. EditBookmarks and
 * EditScales share one lock file: each takes it, reads the file afresh, changes the value in
 * memory and writes it back through WriteFile. TakeOverOldFiles has to run before the first save
 * under the new key, because it fills only paths that are still free.
 */
#include "app/core/statefiles.h"

#include "platform/core/userfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

namespace statefiles {
namespace {

// SetAside builds names with this mark, and Age and KeepNewestUnread find and take them apart by
// it, so its form and the time format in SetAside must change together.
const QString kUnread = QStringLiteral(".unread-");

void Warn(const QString& text)
{
    std::fprintf(stderr, "Kandrelo: %s\n", qPrintable(text));
}

// Something stands at path: a file, a folder, a pipe or a link, even one to nothing.
bool Occupied(const QString& path)
{
    // exists() follows a link and is false for one to nothing, so isSymLink() is asked too;
    // otherwise a rename could replace such a link.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Where a set-aside file stands among the others of its atlas: its time, then
// its number within that minute (1 for the first).
std::pair<QString, int> Age(const QString& name)
{
    // For "k.session.json.unread-20240131-0905-2" the tail is "20240131-0905-2": the stamp is its
    // first 13 characters and the number, from position 14, is 2. The number is compared as an int
    // so that 10 comes after 9, which sorting by the name would get wrong.
    const QString tail = name.mid(name.lastIndexOf(kUnread) + kUnread.size());
    const QString stamp = tail.left(13); // YYYYMMDD-HHMM
    return {stamp, tail.size() > 14 ? tail.mid(14).toInt() : 1};
}

// Removes the oldest files set aside for the atlas whose file stood at path
// beyond kKeptUnread.
void KeepNewestUnread(const QString& path)
{
    const QFileInfo info(path);
    // The text before the first dot is the key, so the session, bookmarks and scales set aside for
    // one atlas share a single allowance of kKeptUnread.
    const QString key = info.fileName().section(QLatin1Char('.'), 0, 0);
    QDir folder(info.absolutePath());
    // SetAside moves whatever stood at the path, so pipes and links to nothing must be listed too;
    // QDir::System brings those in.
    QStringList names = folder.entryList({key + QStringLiteral(".*") + kUnread + QLatin1Char('*')},
                                         QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    if (names.size() <= kKeptUnread)
        return;
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return Age(a) < Age(b); });
    // With five names and kKeptUnread at 3, i takes 0 and 1 and the two oldest go.
    for (qsizetype i = 0; i + kKeptUnread < names.size(); ++i) {
        const QString old = folder.filePath(names[i]);
        const QFileInfo oldInfo(old);
        // isDir() is also true for a link to a folder. Such a link is removed as a file, since
        // removeRecursively would empty the folder it points to.
        if (oldInfo.isDir() && !oldInfo.isSymLink())
            QDir(old).removeRecursively();
        else
            QFile::remove(old);
    }
}

// Shared path of the session and bookmark loads: none comes back both for a missing file and for
// one that could not be used, but only the latter is moved aside.
template <typename Value, typename Reader>
std::optional<Value> Load(const QString& path, const readerstate::Atlas& atlas, Reader reader, const QString& consequence)
{
    QString problem;
    if (const std::optional<QByteArray> bytes = ReadFile(path, problem)) {
        readerstate::Read<Value> read = reader(*bytes, atlas);
        if (read.value)
            return std::move(read.value);
        problem = read.problem;
    }
    // ReadFile leaves problem empty when there is no file, so a first run passes here without a
    // message.
    if (!problem.isEmpty())
        SetAside(path, problem, consequence);
    return std::nullopt;
}

} // namespace

QString Folder()
{
    // Qt 6.4 knows no state location; the XDG rule is followed here.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value counts as unset; it would make the place of the files depend on the working
    // directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/kandrelo");
}

QByteArray AtlasKey(const QByteArray& catalogue)
{
    // SHA-1 gives 20 bytes, 40 hexadecimal digits, of which the first 32 are kept. A change here
    // renames every state file, and the saved ones are no longer found.
    return QCryptographicHash::hash(catalogue, QCryptographicHash::Sha1).toHex().left(32);
}

QByteArray OldAtlasKey(const QByteArray& catalogue, qint64 archiveSize)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The size is added as decimal digits right after the catalogue's bytes. Both the order and
    // the form must stay, or files saved under the old key cannot be found.
    hash.addData(catalogue);
    hash.addData(QByteArray::number(archiveSize));
    return hash.result().toHex().left(32);
}

QString AtlasFiles::SessionPath() const
{
    return folder + QLatin1Char('/') + QString::fromLatin1(atlas.key) + QStringLiteral(".session.json");
}

QString AtlasFiles::BookmarksPath() const
{
    return folder + QLatin1Char('/') + QString::fromLatin1(atlas.key) + QStringLiteral(".bookmarks.json");
}

QString AtlasFiles::ScalesPath() const
{
    return folder + QLatin1Char('/') + QString::fromLatin1(atlas.key) + QStringLiteral(".scales.json");
}

std::optional<QByteArray> ReadFile(const QString& path, QString& problem)
{
    userfile::Contents contents = userfile::Read(path, readerstate::kMaxFileBytes);
    using Outcome = userfile::Contents::Outcome;
    // Missing is the one listed outcome that leaves problem untouched; callers rely on that to
    // tell an absent file from a bad one.
    switch (contents.outcome) {
    case Outcome::Read:
        return std::move(contents.bytes);
    case Outcome::Missing:
        return std::nullopt;
    case Outcome::NotAFile:
        problem = QStringLiteral("not a file");
        return std::nullopt;
    case Outcome::TooBig:
        problem = QStringLiteral("too big");
        return std::nullopt;
    case Outcome::Unreadable:
        problem = contents.error;
        return std::nullopt;
    }
    return std::nullopt;
}

userfile::Failure WriteFile(const QString& path, const QByteArray& bytes)
{
    // One line a run for each file: a folder that cannot be written stays so.
    static std::mutex warnedMutex;
    // Lives as long as the process and is shared by all threads, hence the mutex. Later failures
    // for the same path are still returned, just not printed again.
    static QSet<QString> warned;
    const userfile::Failure failure = userfile::Write(path, bytes);
    if (!failure.Failed())
        return failure;
    const std::lock_guard lock(warnedMutex);
    if (!warned.contains(path)) {
        warned.insert(path);
        Warn(QStringLiteral("%1: %2; not kept").arg(path, failure.system));
    }
    return failure;
}

QString SetAside(const QString& path, const QString& problem, const QString& consequence, const QDateTime& now)
{
    // rename replaces an existing file without asking, so a free name is looked for first. Within
    // one minute the first file gets the bare stamp, the next "-2", then "-3".
    const QString stem = path + kUnread + now.toString(QStringLiteral("yyyyMMdd-HHmm"));
    QString aside = stem;
    for (int n = 2; Occupied(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    // rename(2) moves a folder, a pipe or a link as it moves a file.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        Warn(QStringLiteral("%1: %2; it cannot be moved aside and is left as it is; %3").arg(path, problem, consequence));
        return QString();
    }
    Warn(QStringLiteral("%1: %2; moved aside as %3; %4").arg(path, problem, QFileInfo(aside).fileName(), consequence));
    // Done only after a successful move, so the file just moved is counted among those kept.
    KeepNewestUnread(path);
    return aside;
}

std::optional<readerstate::Session> LoadSession(const AtlasFiles& files)
{
    return Load<readerstate::Session>(files.SessionPath(), files.atlas, readerstate::ReadSession,
                                      QStringLiteral("the session is not restored"));
}

std::vector<readerstate::Bookmark> LoadBookmarks(const AtlasFiles& files)
{
    return Load<std::vector<readerstate::Bookmark>>(files.BookmarksPath(), files.atlas, readerstate::ReadBookmarks,
                                                    QStringLiteral("no bookmarks read"))
        .value_or(std::vector<readerstate::Bookmark>());
}

namespace {

// One seam for the whole process, handed out by reference so that SetLockSeam changes what later
// locks use.
LockSeam& Seam()
{
    static LockSeam seam;
    return seam;
}

void Run(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

// Holds the lock beside the bookmarks that every change of the atlas's shared
// files is made under. Without it (a folder that cannot be written) a change
// still goes ahead and its write fails and says so; only another viewer's
// lock, held past the wait, makes it Busy.
class SharedLock {
public:
    explicit SharedLock(const AtlasFiles& files) : lock_(files.BookmarksPath() + QStringLiteral(".lock"))
    {
        // The folder must exist before tryLock, which creates its file there.
        QDir().mkpath(files.folder);
        Run(Seam().asking);
        // LockFailedError means that someone else holds the lock. Other errors, such as a missing
        // permission, leave busy_ false, so the edit goes on to a write that reports its own
        // failure.
        busy_ = !lock_.tryLock(Seam().waitMs) && lock_.error() == QLockFile::LockFailedError;
    }
    bool Busy() const { return busy_; }

private:
    // Released by its destructor, so the lock lasts until the edit function that declared the
    // SharedLock returns.
    QLockFile lock_;
    bool busy_ = false;
};

} // namespace

void SetLockSeam(LockSeam seam)
{
    Seam() = std::move(seam);
}

// The lock is taken before the load, so no other viewer's edit can fall between read and write.
// When busy, the list as read is still returned and outcome keeps its default Done, so callers
// must look at busy first. After a failed write the returned list holds the edit although the file
// does not.
Edited EditBookmarks(const AtlasFiles& files, const readerstate::BookmarkEdit& edit)
{
    const QString path = files.BookmarksPath();
    const SharedLock lock(files);
    Edited edited;
    edited.bookmarks = LoadBookmarks(files);
    if (lock.Busy()) {
        edited.busy = true;
        return edited;
    }
    edited.outcome = readerstate::Apply(edited.bookmarks, edit);
    Run(Seam().holding);
    if (edited.outcome == readerstate::EditOutcome::Done)
        edited.written = WriteFile(path, readerstate::WriteBookmarks(edited.bookmarks, files.atlas.key));
    return edited;
}

// Does not go through Load because this reader also lists single bad items. Those are left out
// while the rest of the file counts; only a problem with the file as a whole moves it aside.
pagescales::Scales LoadScales(const AtlasFiles& files, bool warnBadItems)
{
    const QString path = files.ScalesPath();
    QString problem;
    if (const std::optional<QByteArray> bytes = ReadFile(path, problem)) {
        QStringList bad;
        readerstate::Read<pagescales::Scales> read = readerstate::ReadScales(*bytes, files.atlas, bad);
        if (read.value) {
            if (warnBadItems)
                for (const QString& line : bad)
                    Warn(QStringLiteral("%1: %2; left out").arg(path, line));
            return std::move(*read.value);
        }
        problem = read.problem;
    }
    if (!problem.isEmpty())
        SetAside(path, problem, QStringLiteral("the reader's scales start empty"));
    return {};
}

EditedScales EditScales(const AtlasFiles& files, int32_t page, int64_t scale)
{
    const SharedLock lock(files);
    EditedScales edited;
    // Another viewer of the same atlas may have set scales since this one read them.
    edited.scales = LoadScales(files, false);
    if (lock.Busy()) {
        edited.busy = true;
        return edited;
    }
    // Unlike a bookmark edit this has no outcome to check: once the lock is not busy, the file is
    // written even if the scale is the same as before.
    edited.scales[page] = scale;
    Run(Seam().holding);
    edited.written = WriteFile(files.ScalesPath(), readerstate::WriteScales(edited.scales, files.atlas.key));
    return edited;
}

void TakeOverOldFiles(const AtlasFiles& files)
{
    // With equal keys the old and new paths would be the same file.
    if (files.oldKey.isEmpty() || files.oldKey == files.atlas.key)
        return;
    // A copy that differs only in its key yields the old paths and also the atlas the readers
    // check the old files against.
    AtlasFiles old = files;
    old.atlas.key = files.oldKey;
    const std::pair<QString, QString> moves[] = {{old.SessionPath(), files.SessionPath()},
                                                 {old.BookmarksPath(), files.BookmarksPath()}};
    for (const auto& [from, to] : moves) {
        // A file already under the new key wins, and the old one stays where it is.
        if (!Occupied(from) || Occupied(to))
            continue;
        // The file names its atlas by the old key inside: it is read with
        // that key and written with the new one.
        QString problem;
        QByteArray rewritten;
        if (const std::optional<QByteArray> bytes = ReadFile(from, problem)) {
            if (from == old.SessionPath()) {
                const readerstate::Read<readerstate::Session> read = readerstate::ReadSession(*bytes, old.atlas);
                if (read.value)
                    rewritten = readerstate::WriteSession(*read.value, files.atlas.key);
                problem = read.problem;
            } else {
                const auto read = readerstate::ReadBookmarks(*bytes, old.atlas);
                if (read.value)
                    rewritten = readerstate::WriteBookmarks(*read.value, files.atlas.key);
                problem = read.problem;
            }
        }
        // Empty covers both failures, bytes that could not be read and contents the reader
        // refused; problem says which.
        if (rewritten.isEmpty()) {
            SetAside(from, problem, QStringLiteral("not taken over"));
            continue;
        }
        // The new file is written before the old one is removed, so a failed write loses nothing
        // and the next start tries again. userfile::Write is called directly because the message
        // here names both paths.
        const userfile::Failure failed = userfile::Write(to, rewritten);
        if (!failed.Failed())
            QFile::remove(from);
        else
            Warn(QStringLiteral("%1: %2; %3 not taken over").arg(to, failed.system, from));
    }
}

} // namespace statefiles
