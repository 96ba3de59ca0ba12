#pragma once

#include "app/core/atlasformat.h"

class QString;

namespace atlas {

// What tells one state of a file from another: a file replaced, rewritten,
// grown, shrunk or re-permissioned gets another identity. A path that holds no
// regular file has the empty identity.
struct FileIdentity {
    qint64 size = -1;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const FileIdentity&) const = default;
    bool Empty() const { return size < 0; }
};

// The identity of the file at path now (stat, no open).
FileIdentity IdentityOf(const QString& path);

// The file of that name in dir: the exact name when it exists, otherwise the
// one entry whose name matches ignoring case (the first in name order when
// several do). Empty when there is none.
QString ResolveDataFile(const QString& dir, const QString& name);

// An atlas file opened for reading only; closed when the object goes.
class DataFile final : public ByteSource {
public:
    // Opens dir + name as ResolveDataFile finds it, never waiting; IsOpen() tells
    // whether it worked, and is false for anything but a regular file (a folder,
    // a named pipe, a device).
    DataFile(const QString& dir, const QString& name);
    ~DataFile() override;
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    const QString& Path() const { return path_; }
    // The identity of the file as it was opened.
    const FileIdentity& Identity() const { return identity_; }
    // The size when the file was opened.
    qint64 Size() const override { return size_; }
    qint64 ReadAt(qint64 pos, void* buffer, qint64 count) override;

private:
    QString path_;
    int fd_ = -1;
    qint64 size_ = 0;
    FileIdentity identity_;
};

// ReadPage into memory made ready for a big page first: fresh memory costs
// more in page faults than reading and unscrambling the page into it.
void ReadPageStream(ByteSource& file, IndexPair piece, uchar* block, QByteArray& stream);

} // namespace atlas
