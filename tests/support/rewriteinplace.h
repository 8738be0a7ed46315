#pragma once
// Writes bytes over the start of a file in place (the same file, not cut)
// and puts its access and modification times back to what they were, to the
// nanosecond, as `touch -r` does: to anything that compares the file's size
// and modification time it looks unchanged. Only its inode change time,
// which no tool sets back, tells. The kernel's clock for that time moves in
// ticks: the write is made again until the change time differs from before,
// up to a bound. False when the file could not be written or its times not
// put back.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

inline bool rewriteInPlace(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before;
    if (::stat(name.constData(), &before) != 0)
        return false;
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const int fd = ::open(name.constData(), O_WRONLY);
        if (fd < 0)
            return false;
        const bool written = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
        ::close(fd);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        if (!written || ::utimensat(AT_FDCWD, name.constData(), times, 0) != 0)
            return false;
        struct stat after;
        if (::stat(name.constData(), &after) != 0 || after.st_ino != before.st_ino || after.st_size != before.st_size
            || after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
            return false;
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            return true;
        ::sched_yield();
    }
    return false;
}

} // namespace testsupport
