/*
 * Turns movie settings into names and numbers: format indices into extensions and file names, a
 * flash rate into a frame interval, and a movie length into the sorted list of frames to write. No
 * state is kept between calls; stepChannels alone changes its argument. In the batch layout a pass
 * shows the stacks in turn and padding follows each pass; batchFrameNumbers combines batchStart
 * and batchPaddingStarts to list it.
 */
#include "ui/movie/movieframes.h"
#include "render/volume/channel.h"

#include <algorithm>
#include <cmath>

namespace {
const char* const extensions[] = {".avi", ".png", ".mov", ".raw", ".tif"};
}

QString MovieFrames::extension(int format)
{
    if (format < 0 || format > 4)
        return QString();
    return QString::fromLatin1(extensions[format]);
}

QString MovieFrames::filter(int format)
{
    switch (format) {
    case Avi: return QStringLiteral("AVI (*.avi)");
    case Png: return QStringLiteral("PNG (*.png)");
    case QuicktimeVR: return QStringLiteral("Quicktime (*.mov)");
    case Raw: return QStringLiteral("RAW (*.raw);; All files (*)");
    case Tiff: return QStringLiteral("tif (*.tif)");
    default: return QString();
    }
}

QString MovieFrames::normalisedName(const QString& name, int format)
{
    QString n = name.trimmed();
    if (n.isEmpty())
        return n;
    // One extension is cut at most, and case counts: "film.avi" as Png gives "film.png", while
    // "film.AVI" gives "film.AVI.png".
    for (const char* e : extensions)
        if (n.endsWith(QLatin1String(e))) {
            n.chop(4);
            break;
        }
    return n + extension(format);
}

QString MovieFrames::saveName(const QString& name, int format)
{
    const QString n = normalisedName(name, format);
    return n.isEmpty() ? QStringLiteral("gelk0000") + extension(format) : n;
}

QString MovieFrames::frameFileName(const QString& name, int frame, int format)
{
    QString base = name.trimmed();
    // The last four characters go unchecked, so the name must already carry its extension:
    // "film.png" with frame 7 as Png becomes "film0007.png".
    base.chop(std::min(4, int(base.size())));
    return base + QString::asprintf("%.4d", frame) + extension(format);
}

int MovieFrames::flashStep(int flashRateMs)
{
    // Rounds to the nearest frame: 500 ms is 7.5 frames and gives 8.
    const int s = int(std::floor(flashRateMs / 1000.0 * 15.0 + 0.5));
    return std::max(1, s);
}

void MovieFrames::stepChannels(std::vector<Channel>& channels)
{
    int last = -1;
    for (size_t c = 0; c < channels.size(); ++c) {
        signed char& st = channels[c].state;
        if (st == Flash)
            st = FlashHidden;
        else if (st == FlashHidden)
            st = Flash;
        else if (st == Cycle) {
            st = CycleHidden;
            last = int(c);
        }
    }
    if (last < 0)
        return;
    for (size_t c = size_t(last) + 1; c < channels.size(); ++c)
        if (channels[c].state == CycleHidden) {
            channels[c].state = Cycle;
            return;
        }
    // Wraps round to the front. A lone cycling channel, just hidden above, is found here and stays
    // shown.
    for (size_t c = 0; c < channels.size(); ++c)
        if (channels[c].state == CycleHidden) {
            channels[c].state = Cycle;
            return;
        }
}

std::vector<int> MovieFrames::regularFrameNumbers(int n, int timePoints, int framesPerPoint, int padding,
                                                  int startTimePoint)
{
    std::vector<int> frames;
    const int T = std::max(1, timePoints);
    const int N = std::max(1, framesPerPoint);
    const int P = std::max(0, padding);
    int tp = T > 0 ? ((startTimePoint % T) + T) % T : 0;
    int i = 0;
    while (i < n) {
        frames.push_back(i);
        ++i;
        if (T > 1 && i % N == 0)
            tp = (tp + 1) % T;
        // Padding needs the time point back at 0 and i past the T * N shown frames of the period:
        // n = 6, T = 2, N = 3, P = 2 from time point 0 gives 0 to 7.
        if (T > 1 && tp == 0 && P > 0 && i % (T * N + P) >= T * N) {
            for (int k = 0; k < P; ++k)
                frames.push_back(i + k);
            i += P;
        }
    }
    return frames;
}

long long MovieFrames::batchStart(int pass, int stack, int stacks, int framesPerPoint, int padding)
{
    // Pass 1, stack 2 of 3, with 4 frames each and padding 5, starts at (3 + 2) * 4 + 5 = 25.
    return (static_cast<long long>(pass) * stacks + stack) * framesPerPoint + static_cast<long long>(pass) * padding;
}

std::vector<int> MovieFrames::batchPaddingStarts(int n, int stacks, int framesPerPoint, int padding)
{
    std::vector<int> starts;
    const long long perPass = static_cast<long long>(stacks) * framesPerPoint;
    if (padding <= 0 || perPass + padding <= 0 || perPass < 0)
        return starts;
    for (long long p = perPass; p < n; p += perPass + padding)
        starts.push_back(int(p));
    return starts;
}

std::vector<int> MovieFrames::batchFrameNumbers(int n, int stacks, int framesPerPoint, int padding)
{
    std::vector<int> frames;
    // With no stacks or frames, start need not grow and the pass loop might not end.
    if (stacks <= 0 || framesPerPoint <= 0)
        return frames;
    for (int t = 0; t < stacks; ++t)
        for (int r = 0;; ++r) {
            const long long start = batchStart(r, t, stacks, framesPerPoint, padding);
            if (start >= n)
                break;
            for (long long f = start; f < start + framesPerPoint && f < n; ++f)
                frames.push_back(int(f));
        }
    for (int p : batchPaddingStarts(n, stacks, framesPerPoint, padding))
        for (int k = 0; k < padding; ++k)
            frames.push_back(p + k);
    std::sort(frames.begin(), frames.end());
    return frames;
}
