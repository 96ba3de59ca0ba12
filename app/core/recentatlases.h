#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The atlases opened last, newest first, as the "Legutóbbi atlaszok" menu
// lists them: one small JSON file of absolute folder paths. The reader takes
// the file as hostile input: whatever the bytes, a checked list or a one-line
// reason.
namespace recentatlases {

inline constexpr int kFormat = 1;
inline constexpr int kMaxAtlases = 9;
// A folder path longer than this is not one the viewer wrote (PATH_MAX).
inline constexpr int kMaxPathLength = 4096;
// Nine paths of kMaxPathLength, each \uXXXX-escaped at worst, and the frame around them.
inline constexpr qint64 kMaxFileBytes = qint64(kMaxAtlases) * (6 * kMaxPathLength + 8) + 1000;

struct Read {
    std::optional<std::vector<QString>> value;
    QString problem; // why there is no value
};

// Writes the first kMaxAtlases folders that are fit to be kept (absolute,
// not too long, no control characters), without repeats.
QByteArray Write(const std::vector<QString>& folders);
Read ReadList(const QByteArray& bytes);

// The list after folder was opened: folder first, its earlier place dropped,
// at most kMaxAtlases long.
std::vector<QString> Opened(std::vector<QString> list, const QString& folder);

// A folder fit for the list: absolute, at most kMaxPathLength long, no control characters.
bool Keepable(const QString& folder);

// The title an atlas is listed under: its folder's name, or the volume's label
// where the folder lies on a CD or DVD (fileSystem "iso9660" or "udf").
QString Title(const QString& folder, const QString& fileSystem, const QString& volumeLabel);

// The menu text of the atlas at index (0-based): "&1 Title — /path", with
// " (nem található)" after an atlas that is no longer there. An '&' of the
// title or the path stays a character, not a mnemonic.
QString MenuText(int index, const QString& title, const QString& folder, bool present);

} // namespace recentatlases
