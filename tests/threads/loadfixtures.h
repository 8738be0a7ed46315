#pragma once
// Fixtures of the loading tests: stacks written by the project's own
// writers, a catcher for what the loading thread posts to the application,
// and a run of the loading thread that keeps the GUI thread answering.
#include "app/gelkapp.h"
#include "app/stackloadedevent.h"
#include "imagefile/formats/deltavisionio.h"
#include "imagefile/imagefile.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/volume/progressevent.h"
#include "render/volume/voxelarray.h"
#include "tests/imagefile/tifftools.h"
#include "tests/support/patternstack.h"
#include "tests/support/waituntil.h"
#include "threads/filethread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace loadfixtures {

// The program's first GL context and its capabilities, made once.
inline bool haveGL()
{
    GelkApplication* app = application();
    if (app->glInfoWidget == nullptr && !app->probeCapabilities())
        return false;
    return app->glInfoWidget->isValid();
}

inline void makeSharedCurrent() { application()->glInfoWidget->makeCurrent(); }

// A stack of the known pattern written as `type` (tests/support/patternstack.h).
using testsupport::writeStack;

inline QString writeMTiff(const QTemporaryDir& dir, const QString& name, int x, int y, int z, int seed = 0)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(writeStack({path}, MTIFF, x, y, z, 1, 8, seed));
    return path;
}

inline QString writeBiorad(const QTemporaryDir& dir, const QString& name, int x, int y, int z, int seed = 0)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(writeStack({path}, BIORAD, x, y, z, 1, 8, seed));
    return path;
}

// One file per slice: prefix_zNN.tif.
inline QStringList writeTiffSeries(const QTemporaryDir& dir, const QString& prefix, int x, int y, int z, int seed = 0)
{
    QStringList paths;
    for (int k = 0; k < z; ++k)
        paths << dir.filePath(QStringLiteral("%1_z%2.tif").arg(prefix).arg(k, 2, 10, QLatin1Char('0')));
    EXPECT_TRUE(writeStack(paths, TIFF, x, y, z, 1, 8, seed));
    return paths;
}

// An 8-bit hyperstack of 8 x 6 pixels written by tifffile: T time
// points of Z slices of C channels, page p = (t * Z + z) * C + c in file
// order. Every sample is raised by `base` (the file of another channel).
// With oneDirectory, in the form ImageJ writes above 4 GB: one directory,
// every page's samples right after it, nothing after them.
// Callers check TIFF_REQUIRE_PYTHON() first.
inline QString writeHyperstack(const QTemporaryDir& dir, const QString& name, int T, int Z, int C, int base = 0,
                               bool oneDirectory = false)
{
    const QString path = dir.filePath(name);
    tifftools::python(QStringLiteral("T, Z, C, base, one = map(int, sys.argv[2:7])\n"
                                     "p = np.arange(T * Z * C).reshape(T, Z, C, 1, 1)\n"
                                     "y = np.arange(6).reshape(6, 1)\n"
                                     "x = np.arange(8).reshape(1, 8)\n"
                                     "a = (base + p * 10 + (x + y) % 10).astype(np.uint8)\n"
                                     "axes = 'TZCYX'\n"
                                     "if C == 1:\n"
                                     "    a, axes = a[:, :, 0], 'TZYX'\n"
                                     "tifffile.imwrite(sys.argv[1], a, imagej=True, truncate=bool(one), "
                                     "metadata={'axes': axes})\n"
                                     "assert not one or len(tifffile.TiffFile(sys.argv[1]).pages) == 1\n"),
                      {path, QString::number(T), QString::number(Z), QString::number(C), QString::number(base),
                       QString::number(oneDirectory ? 1 : 0)});
    return path;
}

inline QString writeHyperstackOfOneDirectory(const QTemporaryDir& dir, const QString& name, int T, int Z, int C)
{
    return writeHyperstack(dir, name, T, Z, C, 0, true);
}

// A writeHyperstack file of T time points whose ImageJ description counts
// T + 1 (T x Z x C and T + 1 written with as many digits): its pages end a
// time point early. Callers check TIFF_REQUIRE_PYTHON() first.
inline QString writeHyperstackEndingEarly(const QTemporaryDir& dir, const QString& name, int T, int Z, int C)
{
    const QString path = writeHyperstack(dir, name, T, Z, C);
    tifftools::python(QStringLiteral("T, Z, C = map(int, sys.argv[2:5])\n"
                                     "b = open(sys.argv[1], 'rb').read()\n"
                                     "old = b'images=%d\\n' % (T * Z * C), b'frames=%d\\n' % T\n"
                                     "new = b'images=%d\\n' % ((T + 1) * Z * C), b'frames=%d\\n' % (T + 1)\n"
                                     "assert all(len(o) == len(n) and b.count(o) == 1 for o, n in zip(old, new))\n"
                                     "for o, n in zip(old, new):\n"
                                     "    b = b.replace(o, n)\n"
                                     "open(sys.argv[1], 'wb').write(b)\n"),
                      {path, QString::number(T), QString::number(Z), QString::number(C)});
    return path;
}

// One directory of 1 x 1 8-bit pages with the ImageJ description
// `description`, followed by `pages` samples (page k holds k mod 251): the
// form ImageJ writes above 4 GB, of pages as small as they come.
inline QString writeTinyPageFile(const QTemporaryDir& dir, const QString& name, const QByteArray& description,
                                 qint64 pages)
{
    const QByteArray text = description + '\0';
    const quint16 n = 10;
    const quint32 descAt = 8 + 2 + 12 * n + 4;
    const quint32 start = descAt + quint32(text.size());
    const quint32 entries[][4] = {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8},
                                  {259, 3, 1, 1}, {262, 3, 1, 1}, {270, 2, quint32(text.size()), descAt},
                                  {273, 4, 1, start}, {277, 3, 1, 1}, {278, 3, 1, 1}, {279, 4, 1, 1}};
    QByteArray b("II*\0\x08\0\0\0", 8);
    const auto put = [&b](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    put(n, 2);
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
        put(e[3], 4);
    }
    put(0, 4);
    b += text;
    for (qint64 k = 0; k < pages; ++k)
        b.append(char(k % 251));
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(b) == b.size());
    return path;
}

// The sample of a writeHyperstack file of Z slices and C channels.
inline int hyperstackValue(int t, int z, int c, int x, int y, int Z, int C)
{
    return ((t * Z + z) * C + c) * 10 + (x + y) % 10;
}

// Every sample of time point t of the stack is the file's (Z slices, C
// channels, 8 x 6): a time point read from another time point's pages, or
// a channel from another channel's, fails.
inline void expectHyperstackTimePoint(ImageFile* file, int t, int Z, int C)
{
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->stack(), nullptr);
    ASSERT_EQ(file->attributes().x, 8);
    ASSERT_EQ(file->attributes().y, 6);
    ASSERT_EQ(file->attributes().z, Z);
    ASSERT_EQ(file->attributes().channels, C);
    for (int z = 0; z < Z; ++z)
        for (int c = 0; c < C; ++c)
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(file->voxelValue(x, y, z, c), hyperstackValue(t, z, c, x, y, Z, C))
                        << "time point " << t << " slice " << z << " channel " << c << " at " << x << "," << y;
}

// Time point t of a stack whose channel c was read from its own
// single-channel writeHyperstack file of Z slices written with bases[c]:
// every sample of every channel and slice is that file's at time point t.
// A stack of `slices` slices from slice `first` on when those are given.
inline void expectChannelFilesTimePoint(ImageFile* file, int t, int Z, const std::vector<int>& bases, int first = 0,
                                        int slices = -1)
{
    if (slices < 0)
        slices = Z - first;
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->stack(), nullptr) << "time point " << t;
    ASSERT_EQ(file->attributes().x, 8);
    ASSERT_EQ(file->attributes().y, 6);
    ASSERT_EQ(file->attributes().z, slices);
    ASSERT_EQ(file->attributes().channels, int(bases.size()));
    for (int z = 0; z < slices; ++z)
        for (int c = 0; c < int(bases.size()); ++c)
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(file->voxelValue(x, y, z, c),
                              bases[size_t(c)] + hyperstackValue(t, first + z, 0, x, y, Z, 1))
                        << "time point " << t << " slice " << z << " channel " << c << " at " << x << "," << y;
}

// Two single-channel time-lapse files of T time points of Z slices,
// <folder>green.tif and <folder>red.tif, written by writeHyperstack with
// their channel's base, to be loaded as the channels of one stack.
// Callers check TIFF_REQUIRE_PYTHON() first.
struct ChannelTimeLapses
{
    static constexpr int T = 4, Z = 3;
    std::vector<int> bases{0, 128};
    QString green, red;

    explicit ChannelTimeLapses(const QTemporaryDir& dir, const QString& folder = QString())
        : green(writeHyperstack(dir, folder + "green.tif", T, Z, 1, bases[0])),
          red(writeHyperstack(dir, folder + "red.tif", T, Z, 1, bases[1]))
    {
    }

    // Every time point of the stack loaded from the two files holds both
    // channels from its own frame of each. With memory conserved each is
    // read again first, from the last to the first, so that a re-read that
    // finds the last frame read instead of its own fails.
    void expectLoaded(VoxelArray* a, bool conserve) const
    {
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->numberOfChannels(), 2);
        ASSERT_EQ(a->numberOfTimePoints(), T);
        ASSERT_EQ(a->files.size(), size_t(T));
        for (int t = T - 1; t >= 0; --t) {
            if (conserve) {
                EXPECT_EQ(a->files[size_t(t)]->stack(), nullptr);
                ASSERT_TRUE(a->restoreSamples(t));
            }
            expectChannelFilesTimePoint(a->files[size_t(t)].get(), t, Z, bases);
        }
    }
};

// Time series of the microscope formats, written by python (not by the
// project) with the samples of writeHyperstack: time point t, layer z,
// channel c of 8 x 6 pixels holds hyperstackValue(t, z, c, x, y, Z, C).
// Callers check TIFF_REQUIRE_PYTHON() first.
inline const char* seriesSamples()
{
    return "p = np.arange(T * Z * C).reshape(T, Z, C, 1, 1)\n"
           "yx = (np.arange(6).reshape(6, 1) + np.arange(8).reshape(1, 8)) % 10\n"
           "a = (p * 10 + yx).astype(np.uint8)\n"; // t, z, c, y, x
}

// A big-endian DeltaVision file of 8-bit sections in the image sequence
// `sequence` (0 ZTW, 1 WZT, 2 ZWT: the axes from fastest to slowest).
inline QString writeDeltaVisionSeries(const QTemporaryDir& dir, const QString& name, int T, int Z, int C,
                                      int sequence)
{
    const QString path = dir.filePath(name);
    tifftools::python(QStringLiteral("import struct\n"
                                     "T, Z, C, seq = map(int, sys.argv[2:6])\n") +
                          seriesSamples() +
                          QStringLiteral("order = {0: (2, 0, 1), 1: (0, 1, 2), 2: (0, 2, 1)}[seq]\n"
                                         "h = bytearray(1024)\n"
                                         "struct.pack_into('>IIII', h, 0, 8, 6, T * Z * C, 0)\n"
                                         "struct.pack_into('>fff', h, 40, 0.1, 0.1, 0.5)\n"
                                         "struct.pack_into('>H', h, 96, 0xC0A0)\n"
                                         "struct.pack_into('>HH', h, 180, T, seq)\n"
                                         "struct.pack_into('>H', h, 196, C)\n"
                                         "open(sys.argv[1], 'wb').write(bytes(h) + a.transpose(*order, 3, 4).tobytes())\n"),
                      {path, QString::number(T), QString::number(Z), QString::number(C), QString::number(sequence)});
    return path;
}

// The header of a little-endian DeltaVision file of one wavelength in the
// image sequence ZTW.
inline QByteArray deltaVisionHeader(quint32 columns, quint32 rows, quint32 sections, quint32 mode, quint32 timePoints)
{
    using namespace deltavision;
    QByteArray bytes(int(HeaderSize), '\0');
    auto put = [&bytes](int offset, quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[offset + i] = char((value >> (8 * i)) & 0xff);
    };
    put(ColumnsOffset, columns, 4);
    put(RowsOffset, rows, 4);
    put(SectionsOffset, sections, 4);
    put(ModeOffset, mode, 4);
    put(IdentifierOffset, Identifier, 2);
    put(TimePointsOffset, timePoints, 2);
    put(ImageSequenceOffset, SequenceZTW, 2);
    put(WavelengthsOffset, 1, 2);
    return bytes;
}

// A complete little-endian DeltaVision file of T time points of one 16-bit
// voxel each (voxel t holds t): the bytes cost nothing, every time point
// its statistics, textures and objects.
inline QString writeDeltaVisionVoxels(const QTemporaryDir& dir, const QString& name, int T)
{
    QByteArray bytes = deltaVisionHeader(1, 1, quint32(T), deltavision::ModeUnsignedShort, quint32(T));
    for (int t = 0; t < T; ++t) {
        bytes += char(t & 0xff);
        bytes += char((t >> 8) & 0xff);
    }
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    return path;
}

// A Zeiss LSM file: per layer one image IFD of one strip per channel, then
// a thumbnail, z fastest, then time; the record says dimTime time points.
inline QString writeLsmSeries(const QTemporaryDir& dir, const QString& name, int T, int Z, int C, int dimTime)
{
    const QString path = dir.filePath(name);
    tifftools::python(
        QStringLiteral("import struct\n"
                       "T, Z, C, dimTime = map(int, sys.argv[2:6])\n") +
            seriesSamples() +
            QStringLiteral("rec = bytearray(224)\n"
                           "struct.pack_into('<Iiiiiiiiiiddd', rec, 0, 0x0400494C, 224, 8, 6, Z, C, dimTime, 1, 2, 2,"
                           " 1e-7, 1e-7, 5e-7)\n"
                           "with tifffile.TiffWriter(sys.argv[1]) as tif:\n"
                           "    for t in range(T):\n"
                           "        for z in range(Z):\n"
                           "            extra = [(34412, 'B', 224, bytes(rec), True)] if t == 0 and z == 0 else []\n"
                           "            tif.write(np.ascontiguousarray(a[t, z]), photometric='minisblack',"
                           " planarconfig='separate', rowsperstrip=6, subfiletype=0, extratags=extra, metadata=None)\n"
                           "            tif.write(np.full((2, 2), 255, np.uint8), photometric='minisblack',"
                           " subfiletype=1, metadata=None)\n"),
        {path, QString::number(T), QString::number(Z), QString::number(C), QString::number(dimTime)});
    return path;
}

// An Olympus OIF description (UTF-16) and its folder of one TIFF file per
// plane, named by the instrument: s_C001Z001T001.tif.
inline QString writeOifSeries(const QTemporaryDir& dir, const QString& name, int T, int Z, int C)
{
    const QString path = dir.filePath(name);
    tifftools::python(
        QStringLiteral("import os\n"
                       "path = sys.argv[1]\n"
                       "T, Z, C = map(int, sys.argv[2:5])\n") +
            seriesSamples() +
            QStringLiteral(
                "lines = ['[Acquisition Parameters Common]', '[Axis 0 Parameters Common]', 'AxisName=\"X\"',"
                " 'MaxSize=8', '[Axis 2 Parameters Common]', 'AxisName=\"Ch\"', 'MaxSize=%d' % C,"
                " '[Axis 3 Parameters Common]', 'AxisName=\"Z\"', 'Interval=500', 'MaxSize=%d' % Z, 'PixUnit=\"nm\"',"
                " '[Axis 4 Parameters Common]', 'AxisName=\"T\"', 'MaxSize=%d' % T, '[File Info]',"
                " 'DataName=\"%s\"' % os.path.basename(path), '[Reference Image Parameter]',"
                " 'HeightConvertValue=0.1', 'HeightUnit=\"um\"', 'ImageHeight=6', 'ImageWidth=8', 'ValidBitCounts=8',"
                " 'WidthConvertValue=0.1', 'WidthUnit=\"um\"', '[Version Info]']\n"
                "open(path, 'wb').write(b'\\xff\\xfe' + '\\r\\n'.join(lines + ['']).encode('utf-16-le'))\n"
                "os.makedirs(path + '.files', exist_ok=True)\n"
                "for t in range(T):\n"
                "    for z in range(Z):\n"
                "        for c in range(C):\n"
                "            tifffile.imwrite(path + '.files/s_C%03dZ%03dT%03d.tif' % (c + 1, z + 1, t + 1), a[t, z, c])\n"),
        {path, QString::number(T), QString::number(Z), QString::number(C)});
    return path;
}

struct Progress
{
    QString text;
    int progress, total;
    bool done;
};

// Takes the loading thread's events off the application before it handles
// them: progress events are recorded, loaded arrays kept (and freed with a
// shared context current).
class LoadCatcher : public QObject
{
public:
    LoadCatcher() { qApp->installEventFilter(this); }
    ~LoadCatcher() override
    {
        qApp->removeEventFilter(this);
        makeSharedCurrent();
        for (VoxelArray* a : arrays)
            delete a;
    }

    std::vector<Progress> events;          // with a total (the thread's own)
    std::vector<Progress> relative;        // upload steps (total -1)
    std::vector<VoxelArray*> arrays;
    std::vector<std::vector<QStringList>> fileLists;
    std::function<void(const Progress&)> onProgress;

    std::vector<Progress> doneEvents() const
    {
        std::vector<Progress> d;
        for (const Progress& p : events)
            if (p.done)
                d.push_back(p);
        return d;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != qApp)
            return false;
        if (e->type() == ProgressEvent::Type) {
            auto* p = static_cast<ProgressEvent*>(e);
            const Progress record{p->text(), p->progress(), p->total(), p->done()};
            (p->total() == -1 ? relative : events).push_back(record);
            if (onProgress && p->total() != -1)
                onProgress(record);
            return true;
        }
        if (e->type() == StackLoadedEvent::Type) {
            auto* s = static_cast<StackLoadedEvent*>(e);
            arrays.push_back(s->takeArray());
            fileLists.push_back(s->files());
            return true;
        }
        return false;
    }
};

// While it lives and until open(), the loading thread waits after each
// progress step it posts: what the GUI thread does on that step (a cancel)
// comes before the load goes on, however the threads are scheduled. Made
// while the thread is idle; its end opens the gate and waits for the load.
class HeldLoad
{
public:
    explicit HeldLoad(FileThread& thread)
        : m_thread(thread)
        , m_open(std::make_shared<std::atomic<bool>>(false))
    {
        m_thread.setProgressGate([open = m_open] { testsupport::holdUntil([&open] { return open->load(); }); });
    }
    ~HeldLoad()
    {
        open();
        m_thread.wait();
        m_thread.setProgressGate(nullptr);
    }
    HeldLoad(const HeldLoad&) = delete;
    HeldLoad& operator=(const HeldLoad&) = delete;

    // Any thread: the load goes on.
    void open() { *m_open = true; }

private:
    FileThread& m_thread;
    std::shared_ptr<std::atomic<bool>> m_open;
};

// Starts the thread and keeps handling events until it has ended and what
// it posted has arrived.
inline bool runLoad(FileThread& thread)
{
    if (!thread.start())
        return false;
    while (!thread.wait(5))
        QCoreApplication::processEvents();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return true;
}

// Empties the application's palette list (a shared context current).
inline void clearPalettes()
{
    makeSharedCurrent();
    application()->clearPalettes();
}

// What a member of a set of separate files (time points or channels) is.
// Unreadable is a whole file of mode 000 (see NotRoot); Missing is not
// written at all.
enum class Member {
    Good, Empty, NotAnImage, Folder, Cut, FillOrder3, Wider,
    Unreadable, DanglingLink, Fifo, Missing, TwoSamples
};

inline const char* memberName(Member kind)
{
    static const char* const names[] = {"good", "empty", "not an image", "folder", "cut", "fill order 3", "wider",
                                        "unreadable", "dangling link", "FIFO", "missing", "two samples a pixel"};
    return names[int(kind)];
}

// Makes files of mode 000 unreadable while it lives, for whoever runs the
// tests: run as root, the process takes another user's ids (the saved id
// keeps root, which the destructor takes back), since root reads them.
// The folders on the way must let others in (a QTemporaryDir does not).
class NotRoot
{
public:
    NotRoot()
    {
        if (::geteuid() == 0)
            switched = ::setresgid(65534, 65534, 0) == 0 && ::setresuid(65534, 65534, 0) == 0;
    }
    ~NotRoot()
    {
        if (switched) {
            EXPECT_EQ(::setresuid(0, 0, 0), 0);
            EXPECT_EQ(::setresgid(0, 0, 0), 0);
        }
    }
    // Whether a file of mode 000 cannot be opened now.
    static bool cannotOpen(const QString& path)
    {
        QFile f(path);
        return !f.open(QIODevice::ReadOnly);
    }
    NotRoot(const NotRoot&) = delete;
    NotRoot& operator=(const NotRoot&) = delete;

private:
    bool switched = false;
};

// One time point of a set: a TIFF of `pages` pages (one: a single-page
// file) of 16 x 12 8-bit samples, each the seed plus its place, written by
// hand so that it can be damaged: cut inside its samples, of a fill order no
// reader takes, of two samples a pixel, mode 000. Or an empty file, one that
// is no image, a folder, a link to nothing, a FIFO, or nothing at all.
inline QString writeMember(const QTemporaryDir& dir, const QString& name, int pages, Member kind, int seed)
{
    const QString path = dir.filePath(name);
    if (kind == Member::Missing)
        return path;
    if (kind == Member::Folder) {
        EXPECT_TRUE(QDir(dir.path()).mkdir(name));
        return path;
    }
    if (kind == Member::DanglingLink) {
        EXPECT_TRUE(QFile::link(dir.filePath(QStringLiteral("nothing/") + name), path));
        return path;
    }
    if (kind == Member::Fifo) {
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        return path;
    }
    if (name.endsWith(QLatin1String(".pic")) && (kind == Member::Good || kind == Member::Wider
                                                 || kind == Member::Unreadable)) {
        // A Bio-Rad channel of `pages` sections, samples as below.
        EXPECT_TRUE(writeStack({path}, BIORAD, kind == Member::Wider ? 20 : 16, 12, pages, 1, 8, seed));
        if (kind == Member::Unreadable)
            EXPECT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
        return path;
    }
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    if (kind == Member::Empty)
        return path;
    if (kind == Member::NotAnImage) {
        file.write("a note about the lapse, not an image\n");
        return path;
    }
    const quint32 X = kind == Member::Wider ? 20 : 16, Y = 12;
    const quint32 S = kind == Member::TwoSamples ? 2 : 1; // samples a pixel
    QVector<tifftools::RawEntry> entries{{256, 3, 1, X}, {257, 3, 1, Y}, {258, 3, S, S == 2 ? 0x80008u : 8u},
                                         {259, 3, 1, 1}, {262, 3, 1, 1}};
    if (kind == Member::FillOrder3)
        entries.push_back({266, 3, 1, 3});
    const int stripAt = entries.size();
    entries += QVector<tifftools::RawEntry>{{273, 4, 1, 0}, {277, 3, 1, S}, {278, 3, 1, Y}, {279, 4, 1, X * Y * S}};
    const qint64 first = 8 + qint64(pages) * (2 + 12 * entries.size() + 4);
    QVector<QVector<tifftools::RawEntry>> ifds;
    for (int p = 0; p < pages; ++p) {
        entries[stripAt].value = quint32(first + p * X * Y * S);
        ifds.push_back(entries);
    }
    QByteArray bytes = tifftools::makeRawTiff(ifds).bytes;
    for (int p = 0; p < pages; ++p)
        for (quint32 i = 0; i < X * Y * S; ++i)
            bytes.append(char((seed + p * 3 + int(i / S % X) + 2 * int(i / S / X)) & 0xff));
    if (kind == Member::Cut)
        bytes.chop(int(X * Y / 2)); // half the last page's samples
    file.write(bytes);
    file.close();
    if (kind == Member::Unreadable)
        EXPECT_TRUE(file.setPermissions(QFileDevice::Permissions()));
    return path;
}

// The sample (x, y) of page p of a writeMember file of `seed` (Bio-Rad
// files: of the first section).
inline int memberValue(int seed, int p, int x, int y)
{
    return (seed + p * 3 + x + 2 * y) & 0xff;
}

} // namespace loadfixtures
