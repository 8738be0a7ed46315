/*
 * Turns glibc's count of allocated heap bytes into the status bar text; 0 bytes gives 17000 >> 10,
 * so "Memory: 16MB".
 */
#include "ui/main/memoryfigure.h"

#include <malloc.h>

quint64 MemoryFigure::allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return quint64(info.uordblks) + quint64(info.hblkhd);
}

quint64 MemoryFigure::megabytes(quint64 totalBytes)
{
    return ((totalBytes >> 10) + 17000) >> 10;
}

QString MemoryFigure::text(quint64 totalBytes)
{
    return QStringLiteral("Memory: ") + QString::number(megabytes(totalBytes)) + QStringLiteral("MB");
}
