#pragma once
// What the process holds in memory, for checks that closing gives it back.
// The C library's allocator keeps freed pages in each thread's arena for
// later, resident until it trims them: resident memory read without a trim
// counts pages the program has given back, and moves with which thread
// freed last. Both figures here count only what the program holds.
#include <QFile>
#include <QtGlobal>
#include <malloc.h>

namespace testsupport {

// Bytes the allocator has handed out and not had back, in every arena:
// small blocks and the large ones it maps on their own.
inline qint64 heldBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// Resident memory of the process in bytes, read after the allocator has
// returned the free pages of every arena to the system.
inline qint64 residentBytes()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

} // namespace testsupport
