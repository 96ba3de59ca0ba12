/*
 * Holds the preferences as one JSON object in memory, read from the file at the first access and
 * served from there until Reload. The typed getters check the JSON type and give the fallback when
 * it does not fit, while Set changes the object and writes the whole file. No lock guards the
 * object, so calls belong on one thread.
 */
#include "app/preferences.h"

#include "platform/core/userfile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cstdio>
#include <optional>

namespace preferences {
namespace {

// A preferences file is a handful of keys; anything bigger is not ours.
constexpr qint64 kMaxBytes = 64 * 1024;

// Empty means not read yet. A missing or damaged file sets it to an empty object, so the file is
// not read and warned about again on every call.
std::optional<QJsonObject> Loaded;

QString FilePath()
{
    return Folder() + QStringLiteral("/preferences.json");
}

void Warn(const QString& text)
{
    std::fprintf(stderr, "Kandrelo: %s\n", qPrintable(text));
}

QJsonObject ReadFile()
{
    const QString path = FilePath();
    const userfile::Contents contents = userfile::Read(path, kMaxBytes);
    using Outcome = userfile::Contents::Outcome;
    switch (contents.outcome) {
    case Outcome::Read:
        break;
    case Outcome::Missing:
        return {};
    case Outcome::NotAFile:
    case Outcome::TooBig:
        Warn(QStringLiteral("%1: not a preferences file; defaults used").arg(path));
        return {};
    case Outcome::Unreadable:
        Warn(QStringLiteral("%1: %2; defaults used").arg(path, contents.error));
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(contents.bytes, &error);
    // Valid JSON whose top level is an array counts as damaged too.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        Warn(QStringLiteral("%1: damaged; defaults used").arg(path));
        return {};
    }
    return document.object();
}

QJsonObject& Object()
{
    if (!Loaded)
        Loaded = ReadFile();
    return *Loaded;
}

} // namespace

QString Folder()
{
    // The generic location does not depend on the application name, which Qt would add to the
    // application's own one.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kandrelo");
}

QJsonValue Value(const QString& key)
{
    return Object().value(key);
}

bool Bool(const QString& key, bool fallback)
{
    const QJsonValue value = Value(key);
    return value.isBool() ? value.toBool() : fallback;
}

int Int(const QString& key, int fallback)
{
    const QJsonValue value = Value(key);
    if (!value.isDouble())
        return fallback;
    // Checked before the cast, since converting a double outside int's range is undefined.
    // 3000000000 gives the fallback; 2.9 is cut to 2.
    const double number = value.toDouble();
    // NaN fails both comparisons too.
    if (!(number >= -2147483648.0 && number <= 2147483647.0))
        return fallback;
    return int(number);
}

QString String(const QString& key, const QString& fallback)
{
    const QJsonValue value = Value(key);
    return value.isString() ? value.toString() : fallback;
}

void Set(const QString& key, const QJsonValue& value)
{
    QJsonObject& object = Object();
    // An absent key reads as undefined, which differs from null, so storing null under a new key
    // is still written.
    if (object.value(key) == value)
        return;
    object.insert(key, value);
    if (const userfile::Failure failure = userfile::Write(FilePath(), QJsonDocument(object).toJson()); failure.Failed())
        Warn(QStringLiteral("%1: %2; preferences not kept").arg(FilePath(), failure.system));
}

void Reload()
{
    Loaded.reset();
}

} // namespace preferences
