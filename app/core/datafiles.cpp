/*
 * Finds an atlas file in a directory, opens it read-only and reads it by position. Size and
 * identity are taken once, from the same descriptor the later reads use, so they describe the
 * opened file even if its path is given to another one. IdentityOf asks the path instead, so
 * comparing the two shows whether the file has been replaced or changed since.
 */
#include "app/core/datafiles.h"

#include "platform/core/errors.h"
#include "platform/core/pagebitmap.h"
#include "platform/core/userfile.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atlas {

namespace {

FileIdentity IdentityFrom(const struct stat& info)
{
    if (!S_ISREG(info.st_mode))
        return {};
    // Seconds and nanoseconds are joined into one count: 2 s and 5 ns give 2000000005. The change
    // time is included because a program can set the modification time back, but not this one.
    return {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec, quint64(info.st_ino),
            quint64(info.st_dev)};
}

} // namespace

FileIdentity IdentityOf(const QString& path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return IdentityFrom(info);
}

QString ResolveDataFile(const QString& dir, const QString& name)
{
    const QString exact = dir + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir + entry;
    return {};
}

DataFile::DataFile(const QString& dir, const QString& name)
{
    path_ = ResolveDataFile(dir, name);
    if (path_.isEmpty())
        return;
    // Opened without waiting: a named pipe in the file's place would otherwise
    // block here until a writer came. Only a regular file is an atlas file.
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        return;
    struct stat info {};
    // The descriptor is examined rather than the path, so the file checked is the file opened.
    // Setting the flags to 0 drops O_NONBLOCK, which only the open needed.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd_, F_SETFL, 0) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = info.st_size;
    identity_ = IdentityFrom(info);
}

DataFile::~DataFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

qint64 DataFile::ReadAt(qint64 pos, void* buffer, qint64 count)
{
    qint64 done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        // A read may return less than asked: if 4096 of 10000 bytes arrive, the next call asks for
        // 5904 at pos + 4096.
        const ssize_t got = ::pread(fd_, out + done, size_t(count - done), off_t(pos + done));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw KandreloError(
                QStringLiteral("Olvasási hiba (%1): %2").arg(QFileInfo(path_).fileName(), userfile::ErrorNumberText(errno)));
        }
        done += got;
    }
    return done;
}

void ReadPageStream(ByteSource& file, IndexPair piece, uchar* block, QByteArray& stream)
{
    // The check comes before the reservation, so a size that does not fit the file never claims
    // memory.
    if (PieceInside(piece, file.Size())) {
        stream.reserve(stream.size() + piece.size);
        AdviseHugePages(stream.data() + stream.size(), size_t(piece.size));
    }
    ReadPage(file, piece, block, stream);
}

} // namespace atlas
