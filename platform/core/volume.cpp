/*
 * Finds the mounted file system that holds a folder and turns its facts into text lines.
 * QueryVolume has MountFor pick the folder's entry from the kernel's mount table, asks statvfs for
 * the id, and looks up the entry's source among the disk labels. A failed query sets only root and
 * error, so VolumeLines checks ok before it uses the rest.
 */
#include "platform/core/volume.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/statvfs.h>

namespace {

// mountinfo writes blanks, tabs, new lines and backslashes as octal escapes.
QString Unescape(const QString& field)
{
    // "\040" is read as octal 40, code 32, a blank; i += 3 and the loop's own step pass its four
    // characters. A backslash that starts no such number is kept.
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// udev writes unusual characters of a label as \xHH.
QString UnescapeHex(const QString& name)
{
    // Collected as bytes and decoded at the end, since one character may span several escapes:
    // "\xc3\xa9" is a single é.
    QByteArray out;
    const QByteArray in = name.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        bool ok = false;
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            const int code = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += in[i];
    }
    return QString::fromUtf8(out);
}

bool Holds(const QString& mountPoint, const QString& path)
{
    // The root already ends in a slash. Other mount points get one added, so that /home does not
    // hold /homework.
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

// The label under which /dev/disk/by-label names the device, if any.
QString LabelOf(const QString& source)
{
    if (!source.startsWith(QLatin1String("/dev/")))
        return {};
    const QString device = QFileInfo(source).canonicalFilePath();
    // The labels are links to device nodes, which QDir::Files alone would leave out.
    QDirIterator labels(QStringLiteral("/dev/disk/by-label"), QDir::Files | QDir::System);
    while (labels.hasNext()) {
        const QString link = labels.next();
        if (QFileInfo(link).canonicalFilePath() == device)
            return UnescapeHex(QFileInfo(link).fileName());
    }
    return {};
}

} // namespace

MountEntry MountFor(const QString& path, const QString& mountInfo)
{
    MountEntry best;
    const QStringList lines = mountInfo.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '));
        // A varying number of optional fields stands before the lone dash, so type and source are
        // counted from it, while the mount point is always field 4.
        const qsizetype dash = fields.indexOf(QStringLiteral("-"));
        if (fields.size() < 5 || dash < 0 || dash + 2 >= fields.size())
            continue;
        const QString mountPoint = Unescape(fields[4]);
        // The longest mount point that holds the path wins; a later equal one covers an earlier.
        if (Holds(mountPoint, path) && mountPoint.size() >= best.mountPoint.size())
            best = {mountPoint, fields[dash + 1], Unescape(fields[dash + 2])};
    }
    return best;
}

VolumeInfo QueryVolume(const QString& folder)
{
    VolumeInfo volume;
    // Links are resolved first, because a link's target may lie on another mount than the link. A
    // path that cannot be resolved is used as given.
    const QString path = QFileInfo(folder).canonicalFilePath().isEmpty() ? folder : QFileInfo(folder).canonicalFilePath();
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    MountEntry mount;
    if (mounts.open(QIODevice::ReadOnly))
        mount = MountFor(path, QString::fromLocal8Bit(mounts.readAll()));
    volume.root = mount.mountPoint.isEmpty() ? QStringLiteral("/") : mount.mountPoint;

    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0 || mount.mountPoint.isEmpty()) {
        volume.error = mount.mountPoint.isEmpty() ? ENOENT : errno;
        return volume;
    }
    volume.ok = true;
    volume.serial = quint32(info.f_fsid);
    volume.fileSystem = mount.fileSystem;
    volume.name = LabelOf(mount.source);
    return volume;
}

QStringList VolumeLines(const VolumeInfo& volume)
{
    if (!volume.ok)
        return {QString::number(volume.error), volume.root};
    // A serial of 0xbeef gives "0000BEEF".
    return {volume.name, QStringLiteral("%1").arg(volume.serial, 8, 16, QLatin1Char('0')).toUpper(), volume.fileSystem};
}
