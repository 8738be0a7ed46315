#include "threads/loadcost.h"

#include "app/addressspace.h"
#include "imagefile/imagefile.h"
#include "imagefile/memoryroom.h"
#include "imagefile/slicehistogram.h"
#include "imagefile/stackattributes.h"
#include "imagefile/threadpool.h"
#include "render/gl/textureupload.h"
#include "render/view/frameroom.h"
#include "render/volume/voxelarray.h"

#include <QFile>
#include <QFileInfo>


#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace loadcost {

namespace {

// Measured on the software GL driver (gelk2 loading each kind of stack
// from its command line, peak resident memory above the program's own;
// the heap in use after loading stacks of thousands of one-pixel slices or
// time points): what one 2-D texture holds beyond its texels (its name and
// object, 1.1 KB, the driver's record of its storage, 0.5 KB, and what the
// driver keeps for each slice texture of a set besides, about 1 KB), one
// slice display list, and what drawing one channel of a stack keeps (its
// composition buffers and the driver's binned slices).
constexpr double TextureObjectBytes = 2664;
constexpr double SliceListBytes = 600;
constexpr double DrawnChannelBytes2D = 3.75 * 1024 * 1024;
constexpr double DrawnChannelBytes3D = 1.0 * 1024 * 1024;
// The time point's stack object and reader, its channel records and the
// entries that name it in the stack's lists (a one-voxel time point holds
// about 3.4 KB in all, its one texture included).
constexpr double TimePointObjectBytes = 920;
// A histogram's own record, a slice's record and a channel's.
constexpr double HistogramBytes = 32;
constexpr double SliceRecordBytes = sizeof(SliceHistogram);
constexpr double ChannelRecordBytes = 5 * 32 + 256;
// The upload fills up to this many bytes of slices at once (the texel
// walker's batch).
constexpr double BatchBytes = 32.0 * 1024 * 1024;

constexpr double MiB = 1024.0 * 1024.0;

// Each slice and time point is drawn from a texture, a slice list and
// statistics of its own, whatever its size. Of real stacks these records
// are a small part: a line scan's page holds a few dozen samples, the
// smallest pages a microscope writes 4 x 4. A stack of hundreds of
// thousands of one-voxel slices or time points (a damaged or hand-made
// description) would take gigabytes of them and many minutes to make for
// a few megabytes of samples; it is not loaded when its records come to
// more than the least below and hold fewer than this many samples each.
// Samples are counted, not their bytes: a page of 16-bit samples takes the
// same records as one of 8-bit samples.
constexpr double SamplesPerRecord = 4.0;
constexpr double LeastRecordsRefused = 512.0 * MiB;

double powerOfTwo(qint64 n)
{
    return double(nextPowerOfTwo(int(std::min<qint64>(std::max<qint64>(n, 0), INT_MAX))));
}

// Bytes of a texel row as the driver lays it out: whole cache lines.
double driverRow(double bytes)
{
    return std::ceil(std::max(bytes, 1.0) / 64.0) * 64.0;
}

// Rows of a texture as the driver lays them out: groups of four.
double fourRows(double rows)
{
    return std::ceil(std::max(rows, 1.0) / 4.0) * 4.0;
}

// Bytes of the counts of a histogram of `samples` samples over `bins`
// bins, as the statistics keep them however the samples spread: a run over
// the bins they fill in the narrowest counts that hold a bin of several
// times the mean count, or, where the samples are fewer than the bins, the
// filled bins coded in about a byte each. Either way no more bins than
// samples: a camera's 12 bits of a 16-bit sample fill fewer, samples spread
// over the whole range fill as many.
double histogramRun(double samples, double bins)
{
    if (samples < 1)
        return 0;
    const double run = std::min(bins, samples);
    const double top = 4.0 * samples / run;
    const double width = top < 256 ? 1 : top < 65536 ? 2 : 4;
    return run * width;
}

// Threads that fill the upload's slices at once (the texel walker's rule).
double fillThreads(double samples)
{
    return std::max(1.0, std::min({double(ThreadPool::allowedCores()), 8.0, std::floor(samples / 65536.0)}));
}

QString megabytes(double bytes)
{
    const double mb = (bytes + MiB - 1) / MiB;
    // Beyond what a whole number holds (a damaged header's sizes), the
    // figure in full.
    if (mb >= 9.0e18)
        return QString::number(std::floor(mb), 'f', 0);
    return QString::number(qint64(mb));
}

// A share of a stack with its unit: KB below a megabyte, else MB.
QString amount(double bytes)
{
    if (bytes < MiB)
        return QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(bytes / MiB, 'f', 1) + QStringLiteral(" MB");
}

} // namespace

TimePoint TimePoint::of(const StackAttributes& a, bool useRange, int first, int last, int step, int subsample,
                        bool conserve, bool twoD)
{
    TimePoint t;
    const qint64 s = std::max(subsample, 1);
    const qint64 layers = a.fileZ > 0 ? a.fileZ : std::max(a.z, 0);
    qint64 z = layers;
    if (useRange && step >= 1)
        z = ImageFile::layersInRange(first, last, step);
    t.x = std::max<qint64>(a.fileX > 0 ? a.fileX : a.x, 0) / s;
    t.y = std::max<qint64>(a.fileY > 0 ? a.fileY : a.y, 0) / s;
    t.z = z / s;
    t.channels = std::max(a.channels, 1);
    t.bitDepth = a.bitDepth;
    t.maxValue = a.maxValue;
    t.conserve = conserve;
    t.twoD = twoD;
    return t;
}

Cost perTimePoint(const TimePoint& t, qint64 timePoints, bool shown)
{
    Cost cost;
    const double B = t.bitDepth > 8 ? 2.0 : 1.0;
    const double C = std::max(t.channels, 1);
    const double X = double(std::max<qint64>(t.x, 0)), Y = double(std::max<qint64>(t.y, 0));
    const double Z = double(std::max<qint64>(t.z, 0));
    if (!t.conserve)
        cost.samples = X * Y * Z * B * C;

    // Statistics: per channel a histogram and four moments per slice, and
    // the channel histogram, each a run of counts over the bins its samples
    // fill, no wider than the samples or the bins.
    // One bin per value up to the largest the description gives, else per
    // value of the bit depth (as the statistics count them).
    const double bins = t.maxValue >= 1 ? std::min(double(t.maxValue) + 1, 65536.0)
                        : t.bitDepth > 0 && t.bitDepth <= 16 ? double(1 << t.bitDepth)
                                                             : 65536.0;
    auto histogram = [bins](double samples) { return HistogramBytes + histogramRun(samples, bins); };
    const double perSlice = SliceRecordBytes + histogram(X * Y) + 4 * sizeof(double);
    cost.statistics = C * (Z * perSlice + histogram(X * Y * Z) + ChannelRecordBytes);

    // The slice sets the load makes, padded to powers of two: Y textures
    // of P(X) x P(Z) texels, X of P(Y) x P(Z) and Z of P(X) x P(Y) (2-D),
    // or one texture of P(X) x P(Y) x P(Z). The driver lays each texture
    // out in rows of whole cache lines and in groups of four rows. Of a 2-D
    // stack the load may make only the set the view faces (the stack's own
    // rule decides).
    const double PX = powerOfTwo(t.x), PY = powerOfTwo(t.y), PZ = powerOfTwo(t.z);
    auto image = [B](double width, double height) { return driverRow(width * B) * fourRows(height); };
    const double setBytes[3] = {Y * image(PX, PZ) * C, X * image(PY, PZ) * C, Z * image(PX, PY) * C};
    // What the upload fills at once, per set: a batch of its slices.
    const double sliceBytes[3] = {PX * PZ * B, PY * PZ * B, PX * PY * B};
    const double setSlices[3] = {Y, X, Z};
    const double threads = fillThreads(X * Y * Z * C);
    auto batch = [threads](double slices, double bytes) {
        const double perBatch = threads > 1 ? std::max(threads, std::floor(BatchBytes / bytes))
                                            : std::max(1.0, std::floor(BatchBytes / bytes));
        return std::min(slices, perBatch) * (bytes + 64);
    };
    double textures = 1.0;
    double work = 0;
    if (t.twoD) {
        const qint64 T = std::max<qint64>(timePoints, 1);
        double others = 0;
        if (t.firstSet >= 0 && t.firstSet <= 2)
            for (int set = 0; set < 3; ++set)
                others += set == t.firstSet ? 0.0 : setBytes[set] * double(T);
        const unsigned sets = VoxelArray::sliceSetsAtLoad(false, t.firstSet, t.conserve, false, T > 1 && !shown,
                                                          qint64(std::min(others, 9.0e18)));
        // The first time point's sets decide the work buffer, kept until the
        // stack is uploaded.
        const unsigned firstSets = VoxelArray::sliceSetsAtLoad(false, t.firstSet, t.conserve, false, false,
                                                               qint64(std::min(others, 9.0e18)));
        textures = 0;
        for (int set = 0; set < 3; ++set) {
            if (sets & (1u << set)) {
                cost.sliceSets += setBytes[set];
                textures += setSlices[set];
            }
            if (firstSets & (1u << set))
                work = std::max(work, batch(setSlices[set], sliceBytes[set]));
        }
    } else {
        cost.sliceSets = image(PX, PY) * PZ * C;
        work = PX * PY * PZ * B;
    }

    // The time point's objects and one texture object per slice of each
    // set made (2-D) or per brick (3-D, taken as one).
    cost.objects = TimePointObjectBytes + C * textures * TextureObjectBytes;
    if (shown) {
        // Once for the stack: the upload's work buffer, one display list
        // per slice of each axis, and what drawing each further channel
        // holds (the first is drawn as an empty view's background is).
        cost.objects += work + (X + Y + Z) * SliceListBytes + (C - 1) * (t.twoD ? DrawnChannelBytes2D : DrawnChannelBytes3D);
    }
    return cost;
}

double stackBytes(const TimePoint& t, qint64 timePoints)
{
    const qint64 T = std::max<qint64>(timePoints, 0);
    if (T == 0)
        return 0;
    return perTimePoint(t, T, true).total() + double(T - 1) * perTimePoint(t, T, false).total();
}

namespace {

// Under an address-space limit, the room left less `kept`.
double roomLeaving(double kept)
{
    double room = DBL_MAX;
    if (addressspace::currentLimit() != 0) {
        const double left = double(frameroom::left());
        room = std::max(left - kept, 0.0);
        qDebug("The address space holds %.0f MB of the %.0f MB limit; the load keeps back %.0f MB for threads and "
               "drawing",
               (double(addressspace::currentLimit()) - left) / MiB, double(addressspace::currentLimit()) / MiB,
               kept / MiB);
    }
    return std::min(room, memoryroom::systemLeft());
}

// Time points of fewer samples than this are filled by one thread (the
// texel walker's split); their reads and statistics are not split either.
constexpr double SplitSamples = 2 * 65536;

} // namespace

double available()
{
    // The first draw of what is loaded takes its room from the same
    // address space, and the driver does not survive its lack: the
    // load's workers and the driver's first draw, then the room every
    // frame asks before it is drawn, and what the loading thread keeps.
    return roomLeaving(double(addressspace::drawRoom(addressspace::processors()) + addressspace::frameRoom() +
                              addressspace::loadingThreadRoom()));
}

double available(const TimePoint& t)
{
    // The threads such a load starts, each with its stack and arena: a
    // time point large enough to be split goes to a worker on every
    // processor; smaller ones are read by one worker while the loading
    // thread uploads the one before. Workers started by an earlier load
    // stay, and are held already. Measured on Mesa's software driver, 8
    // processors: loading and drawing 20,000 time points of 64 x 64 16-bit
    // samples (550 MB by their figure) took 803 MB beyond what the program
    // held at the check, one worker started.
    const double samples = double(std::max<qint64>(t.x, 0)) * double(std::max<qint64>(t.y, 0)) *
                           double(std::max<qint64>(t.z, 0)) * double(std::max(t.channels, 1));
    const int wanted = samples >= SplitSamples ? addressspace::processors() - 1 : 1;
    const int workers = std::max(wanted - ThreadPool::global().startedWorkers(), 0);
    // The loading thread's room stays kept where it counts itself: the arena
    // it holds then is often the one the view's last pass left, which the
    // next pass then takes anew.
    return roomLeaving(double(addressspace::driverDrawRoom() + quint64(workers) * addressspace::threadRoom() +
                              addressspace::frameRoom() + addressspace::loadingThreadRoom()));
}

QString refusal(const QString& name, qint64 timePoints, const TimePoint& t, double room)
{
    const qint64 T = std::max<qint64>(timePoints, 0);
    const double need = stackBytes(t, T);
    qDebug("The load of %s takes about %.1f MB", qPrintable(QFileInfo(name).fileName()), need / MiB);
    if (T > 0) {
        // The records every load of the stack makes, whatever its encoding
        // and the view: per time point its objects and, per channel, each
        // slice's statistics and texture; once, a slice list per row,
        // column and slice. Their bytes are those of this load.
        const double X = double(std::max<qint64>(t.x, 0)), Y = double(std::max<qint64>(t.y, 0));
        const double Z = double(std::max<qint64>(t.z, 0)), C = std::max(t.channels, 1);
        const double values = X * Y * Z * C * double(T);
        const double records = double(T) * C * Z + double(T) + X + Y + Z;
        const Cost shown = perTimePoint(t, T, true), other = perTimePoint(t, T, false);
        const double recordBytes =
            shown.statistics + shown.objects + double(T - 1) * (other.statistics + other.objects);
        if (recordBytes > LeastRecordsRefused && values < SamplesPerRecord * records) {
            // The samples as the file holds them, kept or not.
            const double samples = values * (t.bitDepth > 8 ? 2.0 : 1.0);
            const QString inChannels =
                C > 1 ? QStringLiteral(" in %1 channels").arg(QString::number(t.channels)) : QString();
            return QStringLiteral("Not loading %1: its %2 %3 of %4 x %5 x %6 voxels%7 hold %8 of samples, but the "
                                  "textures, slice lists and statistics of so many slices and time points would "
                                  "take about %9 MB.")
                .arg(QFileInfo(name).fileName(), QString::number(T),
                     T == 1 ? QStringLiteral("time point") : QStringLiteral("time points"), QString::number(t.x),
                     QString::number(t.y), QString::number(t.z), inChannels, amount(samples),
                     megabytes(recordBytes));
        }
    }
    if (need <= room)
        return QString();
    // Each time point's share: the shown one may have more slice sets.
    const Cost shown = perTimePoint(t, T, true), other = perTimePoint(t, T, false);
    const double n = double(std::max<qint64>(T, 1));
    Cost cost;
    cost.samples = shown.samples;
    cost.statistics = shown.statistics;
    cost.sliceSets = (shown.sliceSets + (n - 1) * other.sliceSets) / n;
    cost.objects = (shown.objects + (n - 1) * other.objects) / n;
    // One time point's share is the whole figure: it is given once.
    const QString share = timePoints == 1 ? QStringLiteral("%1 of it").arg(amount(cost.beyondSamples()))
                                          : QStringLiteral("%1 each, %2 of them")
                                                .arg(amount(cost.total()), amount(cost.beyondSamples()));
    return QStringLiteral("Not enough memory to load %1: its %2 %3 about %4 MB (%5 for statistics, textures and "
                          "slice lists beyond the samples), but only %6 MB are available.")
        .arg(QFileInfo(name).fileName(), QString::number(timePoints),
             timePoints == 1 ? QStringLiteral("time point needs") : QStringLiteral("time points need"),
             megabytes(need), share, QString::number(qint64(room / MiB)));
}

} // namespace loadcost
