/*
 * Ties an opened image file to the channel shown for it, and estimates beforehand whether a stack
 * fits in memory. The object owns the file and deletes it, which is why it cannot be copied.
 */
#include "bench/loadedstack.h"

#include <QFileInfo>

#include <algorithm>

LoadedStack::LoadedStack(ImageFile* f, int c)
    : file(f), channel(c)
{
}

LoadedStack::~LoadedStack()
{
    delete file;
}

ChannelStatistics& LoadedStack::statistics()
{
    return file->statistics(channel);
}

namespace {

constexpr double MiB = 1024.0 * 1024.0;
// The read's and the projection's own buffers and threads, whatever the
// stack.
constexpr double WorkingBytes = 32 * MiB;

} // namespace

double openingBytes(const StackAttributes& a)
{
    const double sample = a.bitDepth > 8 ? 2.0 : 1.0;
    // Computed in double, since the product can exceed an int. 100 slices of 512 x 512 with one
    // 8-bit channel need 25.25 MB for slices and projection, 0.5 for the statistics and 32 of
    // working space: 57.75 MB.
    const double plane = double(std::max(a.fileX, 0)) * double(std::max(a.fileY, 0)) * std::max(a.channels, 1) * sample;
    // One histogram of every possible value per channel.
    const double statistics = std::max(a.channels, 1) * 65536.0 * 8.0;
    return plane * double(std::max(a.fileZ, 0)) + plane + statistics + WorkingBytes;
}

QString openingRefusal(const QString& name, const StackAttributes& a, double available)
{
    const double need = openingBytes(a);
    if (need <= available)
        return QString();
    // The need is rounded up and the available memory down, so the first figure printed is the
    // larger one. All four values go in by one arg call, so a "%2" in the file name is not
    // replaced.
    return QStringLiteral("Not enough memory to open %1: its %2 slices need about %3 MB, but only %4 MB are "
                          "available.")
        .arg(QFileInfo(name).fileName(), QString::number(a.fileZ), QString::number(qint64((need + MiB - 1) / MiB)),
             QString::number(qint64(available / MiB)));
}
