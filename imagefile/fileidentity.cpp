/*
 * Takes a snapshot of what identifies a file on disk and compares later snapshots with it to find
 * the first file that has changed. On Unix the snapshot comes from stat data, elsewhere from
 * QFileInfo.
 */
#include "imagefile/fileidentity.h"

#include <QDateTime>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace {

#ifdef Q_OS_UNIX
FileIdentity fromStat(const struct stat& s)
{
    FileIdentity id;
    id.known = true;
    id.device = quint64(s.st_dev);
    id.inode = quint64(s.st_ino);
    id.size = qint64(s.st_size);
#if defined(Q_OS_MACOS)
    id.modifiedNs = qint64(s.st_mtimespec.tv_sec) * 1000000000 + s.st_mtimespec.tv_nsec;
    id.changedNs = qint64(s.st_ctimespec.tv_sec) * 1000000000 + s.st_ctimespec.tv_nsec;
#else
    // Whole seconds are widened to 64 bits before scaling: 2 s and 5 ns become 2000000005.
    id.modifiedNs = qint64(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
    id.changedNs = qint64(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec;
#endif
    return id;
}
#endif

} // namespace

FileIdentity fileIdentity(const QFile& file)
{
#ifdef Q_OS_UNIX
    struct stat s;
    if (file.isOpen() && file.handle() >= 0) {
        if (::fstat(file.handle(), &s) == 0)
            return fromStat(s);
        // No fallback to the name, which may by now lead to another file than the open one.
        return FileIdentity();
    }
    const QByteArray path = QFile::encodeName(file.fileName());
    if (::stat(path.constData(), &s) == 0)
        return fromStat(s);
    return FileIdentity();
#else
    const QFileInfo info(file.fileName());
    // Device, inode and change time keep their defaults here, so comparisons rest on size and
    // modification time.
    FileIdentity id;
    if (!info.exists())
        return id;
    id.known = true;
    id.size = info.size();
    id.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    return id;
#endif
}

int firstChangedFile(const std::vector<std::unique_ptr<QFile>>& files, const QVector<FileIdentity>& identities)
{
    // value() yields an unknown identity past the end of identities, and an unknown identity
    // equals nothing, so a file without a noted identity counts as changed.
    for (size_t f = 0; f < files.size(); ++f)
        if (fileIdentity(*files[f]) != identities.value(int(f)))
            return int(f);
    return -1;
}

QString changedOnDiskMessage(const QString& fileName)
{
    return QStringLiteral("%1 changed on disk after it was opened; open it again to read what it holds now")
        .arg(fileName);
}
