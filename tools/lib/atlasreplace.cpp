#include "tools/lib/atlasreplace.h"

#include "platform/core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace atlas {

namespace {

std::function<bool(ReplaceStep, const QString&)>& Fault()
{
    static std::function<bool(ReplaceStep, const QString&)> fault;
    return fault;
}

bool Injected(ReplaceStep step, const QString& target)
{
    if (Fault() && Fault()(step, target)) {
        errno = EIO;
        return true;
    }
    return false;
}

QString SystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// Writes the file's data to the disk, so that a rename never puts a name on a
// file whose contents a power cut could still lose.
void Sync(const QString& path, int flags)
{
    const int fd = ::open(Native(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Gives the old file a second, hidden name beside it, or (on a file system
// without hard links) a copy; the target keeps its own name throughout.
// Returns the second name, empty (errno set) when it cannot be made.
QString KeepOld(const QString& target)
{
    const QFileInfo info(target);
    for (int n = 0; n < 100; ++n) {
        const QString kept = info.dir().filePath(
            QStringLiteral(".%1.%2-%3.old").arg(info.fileName()).arg(::getpid()).arg(n));
        if (Injected(ReplaceStep::KeepOld, target))
            return {};
        if (::link(Native(target).constData(), Native(kept).constData()) == 0)
            return kept;
        if (errno == EEXIST)
            continue;
        if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK)
            return {};
        if (QFileInfo::exists(kept))
            continue;
        if (QFile::copy(target, kept))
            return kept;
        QFile::remove(kept);
        errno = EIO;
        return {};
    }
    errno = EEXIST;
    return {};
}

struct Placed {
    QString target;
    QString kept; // empty when the target had no file before
};

// Puts the old files back and takes away the new ones that had nothing to
// replace. Returns the ones that could not be restored.
QStringList RollBack(const std::vector<Placed>& placed)
{
    QStringList lost;
    for (auto p = placed.rbegin(); p != placed.rend(); ++p) {
        const bool restored = p->kept.isEmpty()
                                  ? ::unlink(Native(p->target).constData()) == 0 || errno == ENOENT
                                  : ::rename(Native(p->kept).constData(), Native(p->target).constData()) == 0;
        if (!restored)
            lost << QStringLiteral("%1 (the old file is %2)").arg(p->target, p->kept);
    }
    return lost;
}

bool SameFile(const QString& a, const QString& b)
{
    struct stat one{};
    struct stat two{};
    return ::lstat(Native(a).constData(), &one) == 0 && ::lstat(Native(b).constData(), &two) == 0
           && one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

bool StillRunning(qint64 pid)
{
    return pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Settles what a killed replacement left beside the targets, and says so.
void SettleBeside(std::span<const Replacement> files)
{
    QStringList folders;
    for (const Replacement& file : files) {
        const QString folder = QFileInfo(file.target).absolutePath();
        if (!folders.contains(folder))
            folders << folder;
    }
    for (const QString& folder : folders)
        for (const QString& line : SettleInterruptedReplace(folder))
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

} // namespace

void SetReplaceFaultForTest(std::function<bool(ReplaceStep, const QString&)> fault)
{
    Fault() = std::move(fault);
}

QStringList SettleInterruptedReplace(const QString& folder)
{
    // The hidden names that KeepOld gives: ".<target name>.<pid>-<n>.old".
    static const QRegularExpression hidden(QStringLiteral("^\\.(.+)\\.(\\d{1,9})-\\d{1,3}\\.old$"));
    struct Kept {
        QString kept;
        QString target;
    };
    std::map<qint64, std::vector<Kept>> runs;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = hidden.match(name);
        if (!match.hasMatch())
            continue;
        const qint64 pid = match.captured(2).toLongLong();
        if (pid > 0 && !StillRunning(pid))
            runs[pid].push_back({dir.filePath(name), dir.filePath(match.captured(1))});
    }
    QStringList lines;
    for (const auto& [pid, kept] : runs) {
        // A link that is still its target's own file was made before that
        // target was replaced: the run stopped half way, so every old file goes back.
        const bool halfWay =
            std::any_of(kept.begin(), kept.end(), [](const Kept& k) { return SameFile(k.kept, k.target); });
        const bool putBack = halfWay || kept.size() > 1;
        for (const Kept& k : kept) {
            if (SameFile(k.kept, k.target)) {
                ::unlink(Native(k.kept).constData());
                continue;
            }
            if (putBack && ::rename(Native(k.kept).constData(), Native(k.target).constData()) == 0) {
                lines << QStringLiteral("%1: put back as it was before a replacement that was interrupted").arg(k.target);
                continue;
            }
            lines << QStringLiteral("%1: the file %2 had before a replacement that was interrupted; "
                                    "remove it once %2 is as it should be")
                         .arg(k.kept, k.target);
        }
    }
    return lines;
}

void ReplaceFile(const Replacement& file)
{
    SettleBeside(std::span(&file, 1));
    Sync(file.fresh, O_RDONLY);
    if (Injected(ReplaceStep::PutNew, file.target)
        || ::rename(Native(file.fresh).constData(), Native(file.target).constData()) != 0)
        throw KandreloError(QStringLiteral("cannot rename %1 to %2: %3").arg(file.fresh, file.target, SystemError()));
    Sync(QFileInfo(file.target).absolutePath(), O_RDONLY | O_DIRECTORY);
}

void ReplaceFiles(std::span<const Replacement> files)
{
    SettleBeside(files);
    std::vector<QString> kept(files.size());
    const auto dropKept = [&] {
        for (const QString& k : kept)
            if (!k.isEmpty())
                ::unlink(Native(k).constData());
    };

    for (size_t i = 0; i < files.size(); ++i) {
        Sync(files[i].fresh, O_RDONLY);
        if (!QFileInfo::exists(files[i].target))
            continue;
        kept[i] = KeepOld(files[i].target);
        if (kept[i].isEmpty()) {
            const QString why = SystemError();
            dropKept();
            throw KandreloError(QStringLiteral("cannot keep the old %1 while it is replaced: %2").arg(files[i].target, why));
        }
    }

    std::vector<Placed> placed;
    for (size_t i = 0; i < files.size(); ++i) {
        const bool moved = !Injected(ReplaceStep::PutNew, files[i].target)
                           && ::rename(Native(files[i].fresh).constData(), Native(files[i].target).constData()) == 0;
        if (!moved) {
            QString text = QStringLiteral("cannot rename %1 to %2: %3").arg(files[i].fresh, files[i].target, SystemError());
            const QStringList lost = RollBack(placed);
            if (lost.isEmpty())
                dropKept();
            else
                text += QStringLiteral("; and cannot put back %1").arg(lost.join(QStringLiteral(", ")));
            throw KandreloError(text);
        }
        placed.push_back({files[i].target, kept[i]});
    }
    dropKept();
    for (const Replacement& file : files)
        Sync(QFileInfo(file.target).absolutePath(), O_RDONLY | O_DIRECTORY);
}

} // namespace atlas
