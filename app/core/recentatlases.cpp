/*
 * Keeps a short list of folder paths, newest first, as JSON, and makes the titles and menu texts
 * it is shown with. One test decides which paths may enter the list, and the writer, the reader
 * and the update on opening all apply it. The writer quietly skips what does not fit, while the
 * reader refuses the whole file over a single bad item.
 */
#include "app/core/recentatlases.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace recentatlases {
namespace {

const QString kKind = QStringLiteral("kandrelo-recent-atlases");

// Doubles each ampersand, which a menu then shows as one: "A & B" becomes "A && B".
QString Mnemonic(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

bool Keepable(const QString& folder)
{
    // Length is counted in UTF-16 code units, as the file size limit assumes with its six bytes
    // for each.
    if (folder.isEmpty() || folder.size() > kMaxPathLength || !folder.startsWith(QLatin1Char('/')))
        return false;
    return std::none_of(folder.begin(), folder.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QByteArray Write(const std::vector<QString>& folders)
{
    QJsonArray atlases;
    std::vector<QString> written;
    for (const QString& folder : folders) {
        // The limit counts folders kept, not folders looked at, so a skipped one does not take a
        // place from a later one.
        if (int(written.size()) == kMaxAtlases)
            break;
        // Repeats must go, since ReadList refuses a file that holds one.
        if (!Keepable(folder) || std::find(written.begin(), written.end(), folder) != written.end())
            continue;
        written.push_back(folder);
        atlases.append(folder);
    }
    const QJsonObject object{{QStringLiteral("format"), kFormat},
                             {QStringLiteral("kind"), kKind},
                             {QStringLiteral("atlases"), atlases}};
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

Read ReadList(const QByteArray& bytes)
{
    // Tested before parsing, so the parser never gets more than kMaxFileBytes, which works out at
    // 222256 bytes.
    if (bytes.size() > kMaxFileBytes)
        return {std::nullopt, QStringLiteral("too big")};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return {std::nullopt, QStringLiteral("damaged (%1 at byte %2)").arg(error.errorString()).arg(error.offset)};
    if (!document.isObject())
        return {std::nullopt, QStringLiteral("not a list of atlases")};
    const QJsonObject object = document.object();
    // A missing kind gives an undefined value, which equals no string, so it is refused too.
    if (object.value(QStringLiteral("kind")) != kKind)
        return {std::nullopt, QStringLiteral("not a list of atlases")};
    const QJsonValue format = object.value(QStringLiteral("format"));
    // Compared as a double, so that 1.5 is not cut down to 1 and accepted.
    if (!format.isDouble() || format.toDouble() != kFormat)
        return {std::nullopt, QStringLiteral("a format this version does not read")};
    const QJsonValue atlases = object.value(QStringLiteral("atlases"));
    if (!atlases.isArray())
        return {std::nullopt, QStringLiteral("no list of atlases in it")};
    const QJsonArray array = atlases.toArray();
    if (array.size() > kMaxAtlases)
        return {std::nullopt, QStringLiteral("%1 atlases, more than %2").arg(array.size()).arg(kMaxAtlases)};
    std::vector<QString> folders;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue item = array.at(i);
        if (!item.isString() || !Keepable(item.toString()))
            return {std::nullopt, QStringLiteral("item %1 is not an atlas folder").arg(i + 1)};
        if (std::find(folders.begin(), folders.end(), item.toString()) != folders.end())
            return {std::nullopt, QStringLiteral("item %1 repeats an earlier one").arg(i + 1)};
        folders.push_back(item.toString());
    }
    return {std::move(folders), QString()};
}

std::vector<QString> Opened(std::vector<QString> list, const QString& folder)
{
    if (!Keepable(folder))
        return list;
    // Removing before inserting keeps the list free of repeats: opening C in A, B, C gives C, A,
    // B. A new folder in a full list makes ten, and the resize drops the oldest.
    list.erase(std::remove(list.begin(), list.end(), folder), list.end());
    list.insert(list.begin(), folder);
    if (list.size() > size_t(kMaxAtlases))
        list.resize(size_t(kMaxAtlases));
    return list;
}

QString Title(const QString& folder, const QString& fileSystem, const QString& volumeLabel)
{
    const bool disc = fileSystem == QLatin1String("iso9660") || fileSystem == QLatin1String("udf");
    if (disc && !volumeLabel.isEmpty())
        return volumeLabel;
    // The root folder has no name of its own, so its path serves as the title. A disc without a
    // label is named by its folder like any other.
    const QString name = QDir(folder).dirName();
    return name.isEmpty() || name == QLatin1String(".") ? folder : name;
}

QString MenuText(int index, const QString& title, const QString& folder, bool present)
{
    // Title and folder go into one arg call, which fills both places at once; in chained calls a
    // "%3" inside the title would be taken for a place to fill. Index 0 gives "&1", and with at
    // most nine atlases the number stays a single digit.
    QString text = QStringLiteral("&%1 %2 — %3").arg(index + 1).arg(Mnemonic(title), Mnemonic(folder));
    if (!present)
        text += QStringLiteral(" (nem található)");
    return text;
}

} // namespace recentatlases
