#include "threads/loadcost.h"

#include "app/addressspace.h"
#include "imagefile/slicehistogram.h"
#include "imagefile/stackattributes.h"
#include "render/gl/textureupload.h"
#include "render/volume/voxelarray.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <climits>

namespace loadcost {

namespace {

// Measured on the software GL driver: what one texture name with its
// storage header, and one slice display list, hold beyond their texels;
// texel rows take at least RowBytes.
constexpr double TextureObjectBytes = 1000;
constexpr double SliceListBytes = 600;
constexpr double RowBytes = 64;
// The time point's stack object and reader, its channel records and the
// entries that name it in the stack's lists.
constexpr double TimePointObjectBytes = 6144;
// What the allocator adds to every block it hands out.
constexpr double BlockBytes = 32;

constexpr double MiB = 1024.0 * 1024.0;

double powerOfTwo(qint64 n)
{
    return double(nextPowerOfTwo(int(std::min<qint64>(std::max<qint64>(n, 0), INT_MAX))));
}

// A number from a line "key: value kB" of a /proc file, in bytes; -1 when absent.
double procField(const QString& path, const QByteArray& key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key + ':')) {
            const QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
            bool ok = false;
            const double value = parts.value(0).toDouble(&ok);
            if (ok)
                return parts.value(1) == "kB" ? value * 1024.0 : value;
        }
    return -1;
}

// The first number of a one-line file; -1 when absent or "max".
double fileNumber(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double value = f.readAll().trimmed().toDouble(&ok);
    return ok ? value : -1;
}

// The process's own control group (v2), or an empty string.
QString ownGroup()
{
    QFile f(QStringLiteral("/proc/self/cgroup"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("0::"))
            return QStringLiteral("/sys/fs/cgroup") + QString::fromLocal8Bit(line.mid(3)).trimmed();
    return QString();
}

QString megabytes(double bytes)
{
    return QString::number(qint64((bytes + MiB - 1) / MiB));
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
        z = std::max<qint64>((qint64(last) - first) / step + 1, 0);
    t.x = std::max<qint64>(a.fileX > 0 ? a.fileX : a.x, 0) / s;
    t.y = std::max<qint64>(a.fileY > 0 ? a.fileY : a.y, 0) / s;
    t.z = z / s;
    t.channels = std::max(a.channels, 1);
    t.bitDepth = a.bitDepth;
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
    // the channel histogram. A histogram holds a run of counts no wider
    // than its samples need, or its filled bins alone (twelve bytes each),
    // and never more than the bins.
    const double bins = t.bitDepth > 0 && t.bitDepth <= 16 ? double(1 << t.bitDepth) : 65536.0;
    auto histogram = [bins](double samples) {
        const double width = samples < 256 ? 1 : samples < 65536 ? 2 : 4;
        return BlockBytes + std::min(bins * width, 12.0 * samples);
    };
    const double perSlice = sizeof(SliceHistogram) + histogram(X * Y) + 4 * sizeof(double);
    cost.statistics = C * (Z * perSlice + histogram(X * Y * Z) + 5 * BlockBytes + 256);

    // The slice sets the load makes, padded to powers of two: Y textures
    // of P(X) x P(Z) texels, X of P(Y) x P(Z) and Z of P(X) x P(Y) (2-D),
    // or one texture of P(X) x P(Y) x P(Z). Of a 2-D stack the load may
    // make only the set the view faces (the stack's own rule decides).
    const double PX = powerOfTwo(t.x), PY = powerOfTwo(t.y), PZ = powerOfTwo(t.z);
    auto row = [B](double texels) { return std::max(texels * B, RowBytes); };
    const double setBytes[3] = {Y * row(PX) * PZ * C, X * row(PY) * PZ * C, Z * row(PX) * PY * C};
    const double setTextures[3] = {Y, X, Z};
    double textures = 1.0;
    if (t.twoD) {
        const qint64 T = std::max<qint64>(timePoints, 1);
        double others = 0;
        if (t.firstSet >= 0 && t.firstSet <= 2)
            for (int set = 0; set < 3; ++set)
                others += set == t.firstSet ? 0.0 : setBytes[set] * double(T);
        const unsigned sets = VoxelArray::sliceSetsAtLoad(false, t.firstSet, t.conserve, false, T > 1 && !shown,
                                                          qint64(std::min(others, 9.0e18)));
        textures = 0;
        for (int set = 0; set < 3; ++set) {
            if (sets & (1u << set)) {
                cost.sliceSets += setBytes[set];
                textures += setTextures[set];
            }
        }
    } else {
        cost.sliceSets = row(PX) * PY * PZ * C;
    }

    // One texture per slice of each set made (2-D) or per brick (3-D, taken
    // as one), and one display list per slice of each axis.
    const double slices = X + Y + Z;
    cost.objects = TimePointObjectBytes + C * (textures * TextureObjectBytes + slices * SliceListBytes);
    return cost;
}

double stackBytes(const TimePoint& t, qint64 timePoints)
{
    const qint64 T = std::max<qint64>(timePoints, 0);
    if (T == 0)
        return 0;
    return perTimePoint(t, T, true).total() + double(T - 1) * perTimePoint(t, T, false).total();
}

double available()
{
    double room = DBL_MAX;
    if (const quint64 limit = addressspace::currentLimit()) {
        double used = 0;
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (statm.open(QIODevice::ReadOnly))
            used = statm.readAll().split(' ').value(0).toDouble() * double(sysconf(_SC_PAGESIZE));
        room = std::min(room, std::max(double(limit) - used, 0.0));
    }
    const QString group = ownGroup();
    if (!group.isEmpty()) {
        const double max = fileNumber(group + QStringLiteral("/memory.max"));
        const double current = fileNumber(group + QStringLiteral("/memory.current"));
        if (max > 0 && current >= 0)
            room = std::min(room, std::max(max - current, 0.0));
    }
    const double free = procField(QStringLiteral("/proc/meminfo"), "MemAvailable");
    if (free >= 0)
        room = std::min(room, free);
    return room;
}

QString refusal(const QString& name, qint64 timePoints, const TimePoint& t, double room)
{
    const qint64 T = std::max<qint64>(timePoints, 0);
    const double need = stackBytes(t, T);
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
    return QStringLiteral("Not enough memory to load %1: its %2 time points need about %3 MB (%4 KB each, "
                          "%5 KB of them for statistics, textures and slice lists beyond the samples), but "
                          "only %6 MB are available.")
        .arg(QFileInfo(name).fileName())
        .arg(timePoints)
        .arg(megabytes(need))
        .arg(QString::number(cost.total() / 1024.0, 'f', 1))
        .arg(QString::number(cost.beyondSamples() / 1024.0, 'f', 1))
        .arg(qint64(room / MiB));
}

} // namespace loadcost
