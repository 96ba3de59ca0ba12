/*
 * Keeps the folders of recently opened atlases in a JSON file beside the preferences and caches
 * nothing: each query reads the file again. Opened and Clear read the list first and write only
 * when it would change. Parsing, ordering and titles come from recentatlases, while writing and
 * setting aside come from statefiles.
 */
#include "app/recentlist.h"

#include "app/core/atlasformat.h"
#include "app/core/datafiles.h"
#include "app/core/recentatlases.h"
#include "app/core/statefiles.h"
#include "app/preferences.h"
#include "platform/core/userfile.h"
#include "platform/core/volume.h"

#include <QDir>

namespace recentlist {
namespace {

void Write(const std::vector<QString>& folders)
{
    // The folder may not exist before the first write. Failures need no handling here, as
    // WriteFile names them on standard error.
    QDir().mkpath(preferences::Folder());
    statefiles::WriteFile(FilePath(), recentatlases::Write(folders));
}

} // namespace

QString FilePath()
{
    return preferences::Folder() + QStringLiteral("/recent-atlases.json");
}

std::vector<QString> Folders()
{
    const QString path = FilePath();
    const userfile::Contents contents = userfile::Read(path, recentatlases::kMaxFileBytes);
    using Outcome = userfile::Contents::Outcome;
    QString problem;
    // A missing file is simply an empty list and returns at once; the cases that break out carry a
    // problem to SetAside below.
    switch (contents.outcome) {
    case Outcome::Missing:
        return {};
    case Outcome::Read: {
        recentatlases::Read read = recentatlases::ReadList(contents.bytes);
        if (read.value)
            return std::move(*read.value);
        problem = read.problem;
        break;
    }
    case Outcome::NotAFile:
        problem = QStringLiteral("not a file");
        break;
    case Outcome::TooBig:
        problem = QStringLiteral("too big");
        break;
    case Outcome::Unreadable:
        problem = contents.error;
        break;
    }
    statefiles::SetAside(path, problem, QStringLiteral("the list of recent atlases starts empty"));
    return {};
}

void Opened(const QString& folder)
{
    // Made absolute so that the entry does not depend on the working directory of a later run.
    const QString absolute = QDir(folder).absolutePath();
    std::vector<QString> folders = Folders();
    std::vector<QString> now = recentatlases::Opened(folders, absolute);
    if (now != folders)
        Write(now);
}

void Clear()
{
    // An unreadable file also ends up here as an empty list, already moved aside by Folders(), so
    // nothing is written then.
    if (!Folders().empty())
        Write({});
}

bool HoldsAtlas(const QString& folder)
{
    // The name is looked up with the folder as a prefix, so "/a" is passed as "/a/".
    return !atlas::ResolveDataFile(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'),
                                   atlas::kCatalogueName)
                .isEmpty();
}

// Goes by list order and skips folders without a catalogue, such as those on a drive not mounted
// now; they stay in the list.
QString NewestPresent()
{
    for (const QString& folder : Folders())
        if (HoldsAtlas(folder))
            return folder;
    return QString();
}

QString TitleOf(const QString& folder)
{
    return TitleOf(folder, QueryVolume(folder));
}

QString TitleOf(const QString& folder, const VolumeInfo& volume)
{
    // When the volume could not be queried, its fields are not used and the title is made with
    // empty texts in their place.
    return recentatlases::Title(folder, volume.ok ? volume.fileSystem : QString(), volume.ok ? volume.name : QString());
}

} // namespace recentlist
