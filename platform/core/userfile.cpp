#include "platform/core/userfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

namespace {

// What went wrong with file at step; error is the system's error number as
// it was read at once after the call that failed.
Failure FailureOf(const QFileDevice& file, Failure::Step step, int error)
{
    Failure failure;
    failure.step = step;
    failure.error = error;
    failure.kind = file.error() != QFileDevice::NoError ? file.error()
                   : step == Failure::Step::Create     ? QFileDevice::OpenError
                                                       : QFileDevice::WriteError;
    failure.system = file.errorString();
    return failure;
}

// Writes bytes beside path under a temporary name, renamed over it only when
// complete, so that a failure never leaves a partial file or destroys an old one.
Failure WriteWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        const int error = errno;
        // Qt refuses a folder in the file's place before asking the system.
        return FailureOf(file, Failure::Step::Create, error == 0 && QFileInfo(path).isDir() ? EISDIR : error);
    }
    if (file.write(bytes) != bytes.size() || !file.commit())
        return FailureOf(file, Failure::Step::Write, errno);
    return {};
}

// Whether the folder of path refuses this process a new file (so no
// temporary file can go beside the target) while the file itself exists and
// may be written.
bool OnlyTheFileIsWritable(const QString& path)
{
    const QFileInfo target(path);
    if (!target.isFile())
        return false;
    if (::access(QFile::encodeName(target.absolutePath()).constData(), W_OK) == 0 ||
        (errno != EACCES && errno != EPERM))
        return false;
    return ::access(QFile::encodeName(target.absoluteFilePath()).constData(), W_OK) == 0;
}

Failure WriteInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return FailureOf(file, Failure::Step::Create, errno);
    if (file.write(bytes) != bytes.size() || !file.flush())
        return FailureOf(file, Failure::Step::Write, errno);
    return {};
}

} // namespace

Failure Write(const QString& path, const QByteArray& bytes)
{
    errno = 0;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        Failure failure;
        failure.kind = QFileDevice::OpenError;
        failure.error = errno;
        failure.system = QStringLiteral("the folder cannot be made");
        return failure;
    }
    return WriteWhole(path, bytes);
}

QString CreateBeside(const QString& path, const QString& suffix, Failure& failure)
{
    const QString folder = QFileInfo(path).absolutePath();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = folder + QStringLiteral("/.kandrelo-") +
                             QString::number(QRandomGenerator::global()->bounded(1u << 30), 36) + suffix;
        // Created as any program creates a file: 0666, less what the umask takes.
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) {
            failure.step = Failure::Step::Create;
            failure.error = errno;
            failure.kind = QFileDevice::OpenError;
            failure.system = QString::fromLocal8Bit(std::strerror(errno));
            return QString();
        }
    }
    failure.step = Failure::Step::Create;
    failure.kind = QFileDevice::OpenError;
    return QString();
}

Failure PutInPlace(const QString& made, const QString& path)
{
    Failure failure;
    failure.step = Failure::Step::Write;
    const QByteArray from = QFile::encodeName(made);
    const QByteArray to = QFile::encodeName(path);
    struct stat earlier {};
    if (::stat(to.constData(), &earlier) == 0 && S_ISREG(earlier.st_mode) &&
        ::chmod(from.constData(), earlier.st_mode & 07777) != 0) {
        failure.error = errno;
        failure.kind = QFileDevice::PermissionsError;
    } else if (::rename(from.constData(), to.constData()) != 0) {
        failure.error = errno;
        failure.kind = QFileDevice::RenameError;
    }
    if (failure.Failed())
        failure.system = QString::fromLocal8Bit(std::strerror(failure.error));
    return failure;
}

Failure Replace(const QString& path, const QByteArray& bytes)
{
    // Where only the file may be written, it is written in place: replacing it
    // is what the user asked for, and no other way is open. (Qt's own fallback
    // for this reacts to EACCES only, not to the EPERM of an immutable folder.)
    return OnlyTheFileIsWritable(path) ? WriteInPlace(path, bytes) : WriteWhole(path, bytes);
}

QString ErrorNumberText(int error)
{
    switch (error) {
    case 0:
        return QString();
    case EACCES:
    case EPERM:
        return QStringLiteral("Nincs hozzá írási jogod.");
    case EROFS:
        return QStringLiteral("A lemez csak olvasható.");
    case ENOENT:
        return QStringLiteral("A mappája nem létezik.");
    case ENOTDIR:
        return QStringLiteral("Az elérési út egy része nem mappa.");
    case EISDIR:
        return QStringLiteral("Ezen a néven egy mappa van.");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Nincs elég hely a lemezen.");
    case ENAMETOOLONG:
        return QStringLiteral("A neve túl hosszú.");
    case EINVAL:
    case EILSEQ:
        return QStringLiteral("Ilyen nevű fájl ezen a lemezen nem lehet.");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Túl sok fájl van nyitva.");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("A fájlt most más használja.");
    case EIO:
        return QStringLiteral("A lemez hibát jelzett.");
    default:
        return QStringLiteral("A rendszer hibakódja: %1.").arg(error);
    }
}

namespace {

// Why, in a sentence of the user's own language, from the system's error
// number where there is one, else from Qt's kind of error.
QString Reason(const Failure& failure)
{
    if (failure.error != 0)
        return ErrorNumberText(failure.error);
    switch (failure.kind) {
    case QFileDevice::ResourceError: // Qt's word for a full disk, when writing
        return QStringLiteral("Nincs elég hely a lemezen, vagy más erőforrás fogyott el.");
    case QFileDevice::RenameError:
        return QStringLiteral("A kész fájlt nem tudtam a helyére tenni.");
    case QFileDevice::PermissionsError:
        return QStringLiteral("Nincs hozzá írási jogod.");
    case QFileDevice::WriteError:
        return QStringLiteral("Írás közben hiba történt.");
    default:
        return QString();
    }
}

} // namespace

QString FailureText(const QString& path, const Failure& failure)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString what = failure.step == Failure::Step::Create ? QStringLiteral("Nem tudom létrehozni a fájlt: %1").arg(shown)
                                                               : QStringLiteral("Nem tudom kiírni a fájlt: %1").arg(shown);
    const QString reason = Reason(failure);
    return reason.isEmpty() ? what : what + QLatin1Char('\n') + reason;
}

} // namespace userfile
