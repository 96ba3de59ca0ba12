#include "platform/core/userfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace userfile {

Contents Read(const QString& path, qint64 maxBytes)
{
    Contents contents;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return contents;
    if (!info.isFile()) {
        contents.outcome = Contents::Outcome::NotAFile;
        return contents;
    }
    if (info.size() > maxBytes) {
        contents.outcome = Contents::Outcome::TooBig;
        return contents;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        contents.outcome = Contents::Outcome::Unreadable;
        contents.error = file.errorString();
        return contents;
    }
    // The file may have grown since its size was looked at.
    contents.bytes = file.read(maxBytes + 1);
    contents.outcome = contents.bytes.size() > maxBytes ? Contents::Outcome::TooBig : Contents::Outcome::Read;
    if (contents.outcome != Contents::Outcome::Read)
        contents.bytes.clear();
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
