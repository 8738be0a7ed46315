#pragma once
// The memory figure of the main window's status bar: the bytes the process
// has allocated (busy heap blocks with their bookkeeping), turned into the
// indicator's megabytes. The total is kept in 64 bits, so processes above
// 4 GiB show their real size.

#include <QString>
#include <QtGlobal>

class MemoryFigure
{
public:
    // Bytes now allocated by the process's heap: blocks in the arenas plus
    // blocks mapped on their own.
    static quint64 allocatedBytes();
    // The indicator's figure: whole kilobytes plus 17000, in whole megabytes.
    static quint64 megabytes(quint64 totalBytes);
    // "Memory: " + megabytes + "MB".
    static QString text(quint64 totalBytes);
};
