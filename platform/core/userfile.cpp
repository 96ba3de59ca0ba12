#include "platform/core/userfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace userfile {
namespace {

// A file descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

Contents Read(const QString& path, qint64 maxBytes)
{
    Contents contents;
    // Opened without waiting (a named pipe would block an open for reading),
    // and then the opened file itself is looked at: what is read is what was
    // checked, whatever is renamed into place meanwhile.
    const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        const int error = errno;
        const QFileInfo info(path);
        // Nothing there, or a file where a folder of the path should be.
        if ((error == ENOENT && !info.isSymLink()) || error == ENOTDIR)
            return contents;
        // A link that leads nowhere, or to a loop, is no file.
        if (error == ENOENT || error == ELOOP) {
            contents.outcome = Contents::Outcome::NotAFile;
            return contents;
        }
        contents.outcome = Contents::Outcome::Unreadable;
        contents.error = QString::fromLocal8Bit(std::strerror(error));
        return contents;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        contents.outcome = Contents::Outcome::NotAFile;
        return contents;
    }
    if (info.st_size > maxBytes) {
        contents.outcome = Contents::Outcome::TooBig;
        return contents;
    }
    // The file may have grown since its size was looked at.
    QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxBytes) {
                contents.outcome = Contents::Outcome::TooBig;
                return contents;
            }
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, qsizetype(maxBytes) + 1));
        }
        const ssize_t n = ::read(file.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            contents.outcome = Contents::Outcome::Unreadable;
            contents.error = QString::fromLocal8Bit(std::strerror(errno));
            return contents;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    contents.bytes = std::move(bytes);
    contents.outcome = Contents::Outcome::Read;
    return contents;
}

QString Write(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("the folder cannot be made");
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return QString();
}

} // namespace userfile
