#pragma once

#include <QString>

#include <vector>

struct VolumeInfo;

// The list of atlases opened last, kept in $XDG_CONFIG_HOME/kandrelo/recent-atlases.json
// (app/core/recentatlases): read afresh each time, so that two viewers keep
// each other's, and written whole. A file that cannot be read is moved aside
// and named on standard error, and the list starts empty.
namespace recentlist {

QString FilePath();

// The folders, newest first.
std::vector<QString> Folders();
// folder (absolute) was opened: it goes to the top of the list, which is written.
void Opened(const QString& folder);
// Empties the list ("Lista törlése").
void Clear();

// Whether folder holds an atlas's catalogue now.
bool HoldsAtlas(const QString& folder);
// The newest folder of the list that holds an atlas now; empty when none does.
QString NewestPresent();

// The title the menu lists folder under (recentatlases::Title with its volume).
QString TitleOf(const QString& folder);
// The same with the volume that holds folder asked already.
QString TitleOf(const QString& folder, const VolumeInfo& volume);

} // namespace recentlist
