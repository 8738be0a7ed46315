/*
 * Builds an intensity histogram per channel over the crop box of the current time point and
 * derives the other figures from its bins. setArray() stores the stack and raises m_running;
 * handle() calls measure() on the worker thread and, unless stopped, posts a StatisticsDoneEvent
 * with the failure text, empty when there is none. measure() takes the held samples or a copy and
 * has countBox() count them. The result vectors have no lock, so they must be read only when no
 * run is writing them.
 */
#include "threads/statisticsthread.h"

#include "app/gelkapp.h"
#include "app/statisticsdoneevent.h"
#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"
#include "threads/timepointcopy.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Counts the samples of one channel inside the box (inclusive bounds) and
// within [lo, hi] into h; samples with no bin are left out. After each
// plane, a new highest value records the plane in brightest.
template <typename Sample>
void countBox(const Sample* samples, const StackAttributes& a, int c, const int box[6], int lo, int hi,
              std::vector<quint64>& h, int& top, int& brightest, const std::atomic<bool>& running)
{
    const qint64 bins = qint64(h.size());
    const int C = a.channels;
    const qint64 rowStride = qint64(a.x) * C;
    const qint64 planeStride = rowStride * a.y;
    // Samples outside the thresholds or without a bin are never counted.
    const qint64 first = std::max(lo, 0);
    // A value may exceed the declared bit depth: with 12 bits there are 4096 bins, and a stored
    // 5000 is skipped instead of being written past the end of h.
    const qint64 last = std::min<qint64>(hi, bins - 1);
    quint64* bin = h.data();
    // The stop flag is tested per plane and per row, not per sample, which keeps the inner loop
    // short.
    for (int z = box[4]; z <= box[5] && running; ++z) {
        int planeTop = -1;
        for (int y = box[2]; y <= box[3] && running; ++y) {
            const Sample* p = samples + z * planeStride + y * rowStride + qint64(box[0]) * C + c;
            const Sample* end = p + qint64(box[1] - box[0] + 1) * C;
            for (; p < end; p += C) {
                const qint64 v = *p;
                if (v >= first && v <= last) {
                    ++bin[v];
                    if (v > planeTop)
                        planeTop = int(v);
                }
            }
        }
        // Strictly greater, so the first of several equally bright planes is kept. A plane without
        // counted samples has planeTop -1 and never wins; if only zeros are counted, brightest
        // keeps its initial value.
        if (planeTop > top) {
            top = planeTop;
            brightest = z;
        }
    }
}

} // namespace

StatisticsThread::~StatisticsThread()
{
    // stop() comes first so that finish() waits only until the next check, not for the whole
    // count. Both must happen here, before the vectors that handle() fills are destroyed.
    stop();
    finish();
}

double StatisticsThread::mean(int channel) const
{
    // Before the first run counts is empty, so any channel gives 0.
    if (channel < 0 || size_t(channel) >= counts.size() || counts[size_t(channel)] == 0)
        return 0.0;
    return double(sums[size_t(channel)]) / double(counts[size_t(channel)]);
}

void StatisticsThread::clearResults(size_t channels, quint64 count, int low)
{
    histograms.assign(channels, {});
    counts.assign(channels, count);
    sums.assign(channels, 0);
    lowest.assign(channels, low);
    highest.assign(channels, 0);
    modes.assign(channels, 0);
    brightestPlanes.assign(channels, 0);
}

QString StatisticsThread::measure(VoxelArray* array)
{
    const size_t channels = size_t(std::max(array->numberOfChannels(), 0));
    // lowest starts at 65536, above every 16-bit value, and highest at 0. A channel without
    // counted samples keeps both, so the loop from lowest to highest below is empty and its count
    // becomes 0.
    clearResults(channels, 1, 65536);
    const int bits = std::min(std::max(array->bitDepth(), 1), 16);
    const size_t bins = size_t(1) << bits;

    // The current time point as shown; a stack that dropped its samples is
    // read again into a copy of its own.
    const int t = array->currentTimePoint();
    if (t < 0 || size_t(t) >= array->files.size() || array->files[size_t(t)] == nullptr)
        return QString();
    ImageFile* file = array->files[size_t(t)].get();
    std::unique_ptr<ImageFile> copy;
    if (file->stack() == nullptr) {
        QString why, unread;
        // No box is passed: the whole time point is copied, and the crop box is applied while
        // counting, as for samples in memory.
        copy = copyTimePoint(*array, t, nullptr, &why, &unread);
        if (!copy && !why.isEmpty()) {
            // Samples other than those shown are not measured.
            clearResults(channels, 0, 0);
            return QStringLiteral("The statistics of %1 could not be measured: %2.").arg(array->name(), why);
        }
        if (!copy && !unread.isEmpty()) {
            clearResults(channels, 0, 0);
            return QStringLiteral("The statistics of %1 could not be measured: the samples of time point %2 could not "
                                  "be read again: %3.")
                .arg(array->name(), timePointNumber(t), unread);
        }
        if (!copy)
            return QString();
        file = copy.get();
    }
    const StackAttributes& a = file->attributes();
    if (a.x <= 0 || a.y <= 0 || a.z <= 0 || a.channels <= 0)
        return QString();
    // The crop box, kept inside the samples.
    int box[6];
    const int size[3] = {a.x, a.y, a.z};
    // A box reaching to 600 in a width of 512 is cut to 511. A box wholly outside ends with its
    // minimum above its maximum, and nothing is counted.
    for (int i = 0; i < 3; ++i) {
        box[2 * i] = std::max(array->cropBox[2 * i], 0);
        box[2 * i + 1] = std::min(array->cropBox[2 * i + 1], size[i] - 1);
    }

    for (size_t c = 0; c < channels && m_running; ++c) {
        std::vector<quint64> h(bins, 0);
        int top = 0;
        const Channel& channel = array->channels[c];
        // A channel the file does not have gets a histogram of zeros.
        if (int(c) < a.channels) {
            if (a.bitDepth > 8)
                countBox(reinterpret_cast<const unsigned short*>(file->stack()), a, int(c), box,
                         channel.thresholdMin, channel.thresholdMax, h, top, brightestPlanes[c], m_running);
            else
                countBox(file->stack(), a, int(c), box, channel.thresholdMin, channel.thresholdMax, h, top,
                         brightestPlanes[c], m_running);
        }
        for (size_t v = 0; v < bins && m_running; ++v)
            if (h[v] != 0) {
                lowest[c] = int(v);
                break;
            }
        // The decrement inside the condition visits bins - 1 down to 0 and ends without the
        // unsigned index wrapping in the body.
        for (size_t v = bins; v-- > 0 && m_running;)
            if (h[v] != 0) {
                highest[c] = int(v);
                break;
            }
        quint64 count = 0;
        quint64 sum = 0;
        int mode = 0;
        quint64 modeCount = 0;
        for (int v = lowest[c]; v <= highest[c] && m_running; ++v) {
            // On a tie the lower value stays the mode: five samples each at 3 and 7 give 3.
            if (h[size_t(v)] > modeCount) {
                modeCount = h[size_t(v)];
                mode = v;
            }
            count += h[size_t(v)];
            sum += quint64(v) * h[size_t(v)];
        }
        modes[c] = mode;
        counts[c] = count;
        sums[c] = sum;
        // Moved last, because the loops above still read h.
        histograms[c] = std::move(h);
    }
    return QString();
}

void StatisticsThread::handle()
{
    // Null when the thread was started without a new setArray(), since each run clears the pointer
    // below.
    VoxelArray* array = m_array;
    if (array == nullptr)
        return;
    QString failure;
    try {
        failure = measure(array);
    } catch (const std::bad_alloc&) {
        // Whatever the run had counted is dropped: no channel has results.
        clearResults(size_t(std::max(array->numberOfChannels(), 0)), 0, 0);
        failure = QStringLiteral("Could not allocate memory for the statistics of %1.").arg(array->name());
        qWarning().noquote() << failure;
    }
    m_array = nullptr;
    // Posted before handle() returns, so the event is already queued when wait() sees the request
    // as done.
    if (m_running)
        if (QCoreApplication* receiver = QCoreApplication::instance())
            QCoreApplication::postEvent(receiver, new StatisticsDoneEvent(failure));
}
