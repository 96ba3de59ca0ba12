#pragma once

#include <QJsonValue>
#include <QString>

// The user's choices that outlive a run (shown windows, print choices, ...):
// one small JSON object in $XDG_CONFIG_HOME/kandrelo/preferences.json. The file
// is written whole or not at all and read back as hostile input: whatever it
// holds, a value of the wrong type or a damaged file reads as the fallback.
namespace preferences {

// The folder of the file, $XDG_CONFIG_HOME/kandrelo (by default ~/.config/kandrelo).
QString Folder();

// The stored value of key, or an undefined value when there is none.
QJsonValue Value(const QString& key);

bool Bool(const QString& key, bool fallback);
int Int(const QString& key, int fallback);
QString String(const QString& key, const QString& fallback);

// Stores value under key and writes the file at once. A file that cannot be
// written is named on standard error; the value still holds for this run.
void Set(const QString& key, const QJsonValue& value);

// Forgets what this run has read, so that the file is read again (for tests
// that change the folder between viewers).
void Reload();

} // namespace preferences
