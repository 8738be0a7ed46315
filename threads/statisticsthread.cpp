#include "threads/statisticsthread.h"

#include "app/gelkapp.h"
#include "app/statisticsdoneevent.h"
#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"

#include <algorithm>

// Statistics thread.
void StatisticsThread::run()
{
    VoxelArray* array = m_array;
    if (array == nullptr)
        return;
    const size_t channels = size_t(array->numberOfChannels());
    histograms.assign(channels, {});
    counts.assign(channels, 1);
    sums.assign(channels, 0);
    lowest.assign(channels, 65536);
    highest.assign(channels, 0);
    modes.assign(channels, 0);
    brightestPlanes.assign(channels, 0);

    const int t = array->currentTimePoint();
    ImageFile* file = t >= 0 && size_t(t) < array->files.size() ? array->files[size_t(t)].get() : nullptr;
    const int depth = array->bitDepth();
    if (file == nullptr || file->stack() == nullptr || depth < 1 || depth > 16) {
        m_array = nullptr;
        return;
    }
    const size_t bins = size_t(1) << depth;
    const StackAttributes& a = file->attributes();
    // The crop box, held within the file's sizes.
    const int x0 = std::max(array->cropBox[0], 0), x1 = std::min(array->cropBox[1], a.x - 1);
    const int y0 = std::max(array->cropBox[2], 0), y1 = std::min(array->cropBox[3], a.y - 1);
    const int z0 = std::max(array->cropBox[4], 0), z1 = std::min(array->cropBox[5], a.z - 1);
    const bool wide = a.bitDepth > 8;

    for (size_t c = 0; c < channels && running; ++c) {
        std::vector<quint64> h(bins, 0);
        size_t top = 0;
        const int lo = array->channels[c].thresholdMin;
        const int hi = array->channels[c].thresholdMax;
        for (int z = z0; z <= z1 && running; ++z) {
            for (int y = y0; y <= y1 && running; ++y) {
                for (int x = x0; x <= x1 && running; ++x) {
                    const qint64 i = file->voxelIndex(x, y, z, int(c));
                    const int v = wide ? reinterpret_cast<unsigned short*>(file->stack())[i] : file->stack()[i];
                    // A sample above the bit depth has no bin: not counted.
                    if (v >= lo && v <= hi && size_t(v) < bins)
                        ++h[size_t(v)];
                }
            }
            for (size_t b = bins - 1; b > top; --b) {
                if (h[b] != 0) {
                    top = b;
                    brightestPlanes[c] = z;
                    break;
                }
            }
        }
        if (!running)
            break;
        size_t low = 0;
        while (low < bins && h[low] == 0)
            ++low;
        size_t high = bins;
        while (high > 0 && h[high - 1] == 0)
            --high;
        quint64 count = 0, sum = 0, best = 0;
        int mode = 0;
        for (size_t b = low; high > 0 && b < high; ++b) {
            count += h[b];
            sum += quint64(b) * h[b];
            if (h[b] > best) {
                best = h[b];
                mode = int(b);
            }
        }
        if (low < bins)
            lowest[c] = int(low);
        if (high > 0)
            highest[c] = int(high - 1);
        modes[c] = mode;
        counts[c] = count;
        sums[c] = sum;
        histograms[c] = std::move(h);
    }
    m_array = nullptr;
    if (running)
        QCoreApplication::postEvent(application(), new StatisticsDoneEvent);
}
