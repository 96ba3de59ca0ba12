#pragma once

#include <QString>
#include <QStringList>

// Facts about the file system that holds a folder, as the statistics lines give them.
struct VolumeInfo {
    bool ok = false;
    QString root;       // the mount point that holds the folder
    QString name;       // the file system's label, empty when it has none
    quint32 serial = 0; // 32 bits of the file system id
    QString fileSystem; // its type, e.g. "ext4"
    int error = 0;      // errno when the query failed
};

VolumeInfo QueryVolume(const QString& folder);

// Three lines (name, serial as 8 upper-case hex digits, file system) or, after
// a failure, two (the error number, the root).
QStringList VolumeLines(const VolumeInfo& volume);

// The mount point and type of the entry of a /proc/self/mountinfo text that holds path.
struct MountEntry {
    QString mountPoint;
    QString fileSystem;
    QString source;
};
MountEntry MountFor(const QString& path, const QString& mountInfo);
