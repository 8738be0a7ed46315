#pragma once
// What tells one file from another, or from itself after a change: the file
// system's identity of the file (device and inode where there are such), its
// size, its modification time and the time its inode last changed (which
// every write sets and no tool sets back, so that a file rewritten in place
// at the same size with its modification time put back is still told
// apart). A reader notes it when it describes a
// file and compares it before each later read, so that samples read after
// the file was replaced, rewritten or cut are never put together with what
// was read before.
#include <QFile>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <memory>
#include <vector>

struct FileIdentity
{
    bool known = false;  // false: the file could not be looked at
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0; // modification time in nanoseconds since 1970
    qint64 changedNs = 0;  // inode change time in nanoseconds since 1970 (0 where there is none)

    bool operator==(const FileIdentity& other) const
    {
        return known && other.known && device == other.device && inode == other.inode && size == other.size
               && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of the file that file has open (its handle, not its name, so
// that a file replaced under the name is told apart); of the file at its
// name when it is not open. Not known when neither can be looked at.
FileIdentity fileIdentity(const QFile& file);

// The position of the first of files that is no longer the file noted in
// identities at the same position (open ones by their handle), or -1 when
// every one still is.
int firstChangedFile(const std::vector<std::unique_ptr<QFile>>& files, const QVector<FileIdentity>& identities);

// What a read is refused with when the file named fileName (without
// directory) is no longer the one its reader described.
QString changedOnDiskMessage(const QString& fileName);
