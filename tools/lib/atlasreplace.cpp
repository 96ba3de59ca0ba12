#include "tools/lib/atlasreplace.h"

#include "platform/core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace atlas {

namespace {

std::function<bool(ReplaceStep, int)>& Fault()
{
    static std::function<bool(ReplaceStep, int)> fault;
    return fault;
}

bool Injected(ReplaceStep step, int file)
{
    if (Fault() && Fault()(step, file)) {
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
QString KeepOld(const QString& target, int file)
{
    const QFileInfo info(target);
    for (int n = 0; n < 100; ++n) {
        const QString kept = info.dir().filePath(
            QStringLiteral(".%1.%2-%3.old").arg(info.fileName()).arg(::getpid()).arg(n));
        if (Injected(ReplaceStep::KeepOld, file))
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

} // namespace

void SetReplaceFaultForTest(std::function<bool(ReplaceStep, int)> fault)
{
    Fault() = std::move(fault);
}

void ReplaceFiles(std::span<const Replacement> files)
{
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
        kept[i] = KeepOld(files[i].target, int(i));
        if (kept[i].isEmpty()) {
            const QString why = SystemError();
            dropKept();
            throw KandreloError(QStringLiteral("cannot keep the old %1 while it is replaced: %2").arg(files[i].target, why));
        }
    }

    std::vector<Placed> placed;
    for (size_t i = 0; i < files.size(); ++i) {
        const bool moved = !Injected(ReplaceStep::PutNew, int(i))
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
