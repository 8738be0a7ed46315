// The statistics thread: histograms over the crop box compared with a count
// made here (and with numpy when it is there), the edge values, samples
// without a bin, stacks without samples, and stopping.
#include "app/gelkapp.h"
#include "app/statisticsdoneevent.h"
#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"
#include "threads/statisticsthread.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Measures synthetic stacks with the statistics thread and checks its results per channel.
// makeArray fills an array from a formula, so a test can work out the expected numbers from that
// formula without reading voxels back. The first three tests call measure() directly after
// setArray(); the last starts the real thread, and DoneCounter catches the event it posts to the
// application. The tests own the arrays and pass raw pointers, so an array has to outlive its
// measuring.
std::unique_ptr<VoxelArray> makeArray(int X, int Y, int Z, int C, int bits, int (*value)(int, int, int, int))
{
    auto a = std::make_unique<VoxelArray>(X, Y, Z, false);
    a->setNumberOfChannels(C);
    a->setNumberOfTimePoints(1);
    a->attributes->channels = C;
    a->attributes->bitDepth = bits;
    auto f = std::make_unique<ImageFile>(X, Y, Z, C, bits);
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x)
                for (int c = 0; c < C; ++c) {
                    // The depth selects the accessor because samples above 8 bits take two bytes:
                    // the 5000 of the 12-bit case would become 136 in a byte.
                    if (bits > 8)
                        *f->shortVoxel(x, y, z, c) = quint16(value(x, y, z, c));
                    else
                        *f->byteVoxel(x, y, z, c) = quint8(value(x, y, z, c));
                }
    a->files.push_back(std::move(f));
    for (Channel& c : a->channels) {
        // These limits let through all samples of either width, so thresholds leave nothing out
        // until a test narrows them.
        c.thresholdMin = 0;
        c.thresholdMax = 65535;
    }
    return a;
}

// The remainder keeps values within 0 to 250, so they fit a byte unchanged. At (3, 2, 1) channel 0
// holds 21 + 26 + 5 = 52 and channel 1 holds 142.
int mixed(int x, int y, int z, int c) { return (x * 7 + y * 13 + z * z * 5 + c * 90) % 251; }

class DoneCounter : public QObject
{
public:
    DoneCounter() { qApp->installEventFilter(this); }
    ~DoneCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == qApp && e->type() == StatisticsDoneEvent::Type) {
            ++count;
            // Returning true ends delivery here, so the event is counted and goes no further.
            return true;
        }
        return false;
    }
};

} // namespace

TEST(StatisticsThread, CropBoxHistogramMatchesACountOfTheSameVoxels)
{
    auto array = makeArray(20, 16, 9, 2, 8, mixed);
    // First and last index in x, y and z, both included: 15 x 10 x 7 = 1050 voxels per channel
    // before thresholds.
    const int box[6] = {3, 17, 2, 11, 1, 7};
    std::copy(box, box + 6, array->cropBox);
    // Both limits are inclusive: 100 and 200 are counted in channel 1, 99 and 201 are not.
    array->channels[1].thresholdMin = 100;
    array->channels[1].thresholdMax = 200;
    StatisticsThread thread;
    thread.setArray(array.get());
    thread.measure(array.get());

    QByteArray voxels; // channel 0 of the box, for numpy
    for (int c = 0; c < 2; ++c) {
        std::map<int, quint64> h;
        quint64 count = 0, sum = 0;
        int brightest = 0, top = 0;
        for (int z = box[4]; z <= box[5]; ++z)
            for (int y = box[2]; y <= box[3]; ++y)
                for (int x = box[0]; x <= box[1]; ++x) {
                    const int v = mixed(x, y, z, c);
                    // Collected ahead of the threshold test, which suits numpy only while channel
                    // 0 keeps its open limits.
                    if (c == 0)
                        voxels.append(char(v));
                    if (v < array->channels[c].thresholdMin || v > array->channels[c].thresholdMax)
                        continue;
                    ++h[v];
                    ++count;
                    sum += v;
                    // Strictly greater, so the first plane that reaches the maximum is expected,
                    // numbered from the start of the stack and not of the box.
                    if (v > top) {
                        top = v;
                        brightest = z;
                    }
                }
        int mode = 0;
        quint64 best = 0;
        // The map runs in ascending order and only a larger count replaces the mode, so a tie
        // keeps the lowest value.
        for (auto& [v, n] : h)
            if (n > best) {
                best = n;
                mode = v;
            }
        EXPECT_EQ(thread.counts[c], count) << c;
        EXPECT_EQ(thread.sums[c], sum) << c;
        EXPECT_EQ(thread.lowest[c], h.begin()->first) << c;
        EXPECT_EQ(thread.highest[c], h.rbegin()->first) << c;
        EXPECT_EQ(thread.modes[c], mode) << c;
        EXPECT_EQ(thread.brightestPlanes[c], brightest) << c;
        ASSERT_EQ(thread.histograms[c].size(), 256u);
        for (auto& [v, n] : h)
            EXPECT_EQ(thread.histograms[c][size_t(v)], n);
    }
    EXPECT_DOUBLE_EQ(thread.mean(0), double(thread.sums[0]) / double(thread.counts[0]));

    // numpy on the same voxels.
    QTemporaryDir dir;
    QFile raw(dir.filePath("voxels.raw"));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(voxels);
    // Closing flushes buffered bytes, so the other process reads the whole file.
    raw.close();
    QProcess py;
    // Prints size, sum, minimum, maximum and mode in the order compared below. argmax returns the
    // first of equal maxima, the same tie rule as the loop above. Without numpy the script still
    // exits with 0, which tells that case from a failing interpreter.
    py.start(GELK_PYTHON, {"-c", "import sys\ntry:\n import numpy as np\nexcept ImportError:\n print('skip'); sys.exit(0)\n"
                                  "v = np.fromfile(sys.argv[1], dtype=np.uint8)\nb = np.bincount(v, minlength=256)\n"
                                  "print(v.size, int(v.astype(np.uint64).sum()), int(v.min()), int(v.max()), int(b.argmax()))",
                             raw.fileName()});
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        GTEST_SKIP() << "no python";
    const QString out = QString::fromUtf8(py.readAllStandardOutput()).trimmed();
    if (out == "skip")
        GTEST_SKIP() << "no numpy";
    EXPECT_EQ(out, QString("%1 %2 %3 %4 %5").arg(thread.counts[0]).arg(thread.sums[0]).arg(thread.lowest[0])
                       .arg(thread.highest[0]).arg(thread.modes[0]));
}

TEST(StatisticsThread, EdgeValues)
{
    // Every voxel outside the thresholds: nothing counted, mean 0.
    auto array = makeArray(4, 4, 2, 1, 8, [](int, int, int, int) { return 50; });
    array->channels[0].thresholdMin = 60;
    StatisticsThread thread;
    thread.setArray(array.get());
    thread.measure(array.get());
    EXPECT_EQ(thread.counts[0], 0u);
    EXPECT_EQ(thread.sums[0], 0u);
    // With nothing counted, lowest stays one above the largest 16-bit value and highest stays 0.
    EXPECT_EQ(thread.lowest[0], 65536);
    EXPECT_EQ(thread.highest[0], 0);
    EXPECT_EQ(thread.modes[0], 0);
    EXPECT_EQ(thread.mean(0), 0.0);

    // Equal counts: the lower value is the mode.
    array = makeArray(4, 1, 1, 1, 8, [](int x, int, int, int) { return x < 2 ? 30 : 20; });
    // Assigning the new array has freed the one the thread was given before, so setArray() must
    // come before measure().
    thread.setArray(array.get());
    thread.measure(array.get());
    EXPECT_EQ(thread.modes[0], 20);

    // 12-bit samples at or above 4096 have no bin and are left out.
    array = makeArray(3, 1, 1, 1, 12, [](int x, int, int, int) { return x == 0 ? 5000 : x == 1 ? 4095 : 7; });
    thread.setArray(array.get());
    thread.measure(array.get());
    ASSERT_EQ(thread.histograms[0].size(), 4096u);
    EXPECT_EQ(thread.counts[0], 2u);
    EXPECT_EQ(thread.highest[0], 4095);
    // 4095 + 7. The 5000 lies within the thresholds, so only the lack of a bin drops it.
    EXPECT_EQ(thread.sums[0], 4102u);
}

TEST(StatisticsThread, StackWithoutSamplesIsReadIntoACopy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto array = makeArray(10, 8, 4, 1, 8, mixed);
    const QString path = dir.filePath("s.pic");
    ASSERT_TRUE(array->files[0]->write(QStringList{path}, BIORAD));
    auto held = std::make_unique<ImageFile>(QStringList{path});
    ASSERT_TRUE(held->readAll());
    held->deleteStack();
    // This frees the original samples, leaving the file on disk as the only place to read them
    // from.
    array->files[0] = std::move(held);
    array->conserve = true;
    StatisticsThread thread;
    thread.setArray(array.get());
    thread.measure(array.get());
    // All 10 x 8 x 4 voxels, although the array itself holds no samples.
    EXPECT_EQ(thread.counts[0], 320u);
    EXPECT_EQ(array->files[0]->stack(), nullptr);
}

TEST(StatisticsThread, PostsWhenDoneAndNothingWhenStopped)
{
    auto small = makeArray(8, 8, 2, 1, 8, mixed);
    // Over 16 million voxels, so that a stop() right after start() meets a run still under way.
    auto large = makeArray(512, 512, 64, 1, 8, mixed);
    StatisticsThread thread;
    {
        DoneCounter done;
        thread.setArray(small.get());
        thread.start();
        thread.wait();
        // A posted event is delivered only when this thread processes its events; wait() comes
        // first so that the run has ended by then.
        QCoreApplication::processEvents();
        EXPECT_EQ(done.count, 1);
    }
    {
        DoneCounter done;
        thread.setArray(large.get());
        thread.stop(); // before the run begins
        thread.start();
        thread.wait();
        thread.setArray(large.get());
        thread.start();
        thread.stop(); // during the run
        thread.wait();
        // Handled once after both runs, so an event from either would show in the count.
        QCoreApplication::processEvents();
        EXPECT_EQ(done.count, 0);
    }
    // Without a stack the run ends at once.
    DoneCounter done;
    thread.setArray(nullptr);
    thread.start();
    thread.wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(done.count, 0);
}
