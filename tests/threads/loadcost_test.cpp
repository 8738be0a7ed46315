// What a stack will cost in memory before it is loaded, and the refusal
// when that does not fit in what the process has left.
#include "app/addressspace.h"
#include "imagefile/stackattributes.h"
#include "tests/support/addressspacelimit.h"
#include "threads/loadcost.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cfloat>
#include <cstdio>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

loadcost::TimePoint timePoint(qint64 x, qint64 y, qint64 z, int bitDepth, bool twoD)
{
    loadcost::TimePoint t;
    t.x = x;
    t.y = y;
    t.z = z;
    t.bitDepth = bitDepth;
    t.twoD = twoD;
    return t;
}

} // namespace

// The samples and the padded textures, worked out by hand; the rest of a
// time point follows its samples, not its bit depth.
TEST(LoadCost, TermsOfOneTimePoint)
{
    struct Case
    {
        const char* name;
        loadcost::TimePoint t;
        double samples, sliceSets;
    } cases[] = {
        // 3-D: one 512 x 512 x 128 texture beside 512 x 512 x 100 samples.
        {"3-D", timePoint(512, 512, 100, 8, false), 512.0 * 512 * 100, 512.0 * 512 * 128},
        // 2-D: 512 textures of 512 x 128 for y, as many for x, 100 of 512 x 512.
        {"2-D", timePoint(512, 512, 100, 8, true), 512.0 * 512 * 100,
         512.0 * 512 * 128 * 2 + 100.0 * 512 * 512},
        // Rows of a narrow texture take 64 bytes all the same, and rows come
        // in groups of four.
        {"narrow", timePoint(32, 32, 10, 8, true), 32.0 * 32 * 10, (32.0 + 32) * 64 * 16 + 10.0 * 64 * 32},
        {"one 16-bit voxel", timePoint(1, 1, 1, 16, true), 2.0, 3 * 64.0 * 4},
    };
    for (const Case& c : cases) {
        const loadcost::Cost cost = loadcost::perTimePoint(c.t);
        EXPECT_DOUBLE_EQ(cost.samples, c.samples) << c.name;
        EXPECT_DOUBLE_EQ(cost.sliceSets, c.sliceSets) << c.name;
        EXPECT_DOUBLE_EQ(cost.total(), cost.samples + cost.statistics + cost.sliceSets + cost.objects) << c.name;
        loadcost::TimePoint conserved = c.t;
        conserved.conserve = true;
        EXPECT_EQ(loadcost::perTimePoint(conserved).samples, 0.0) << c.name;
    }
    // A voxel's statistics cost the same at any depth: no bin is kept for
    // a value that does not occur.
    const loadcost::Cost deep = loadcost::perTimePoint(timePoint(1, 1, 1, 16, true));
    const loadcost::Cost shallow = loadcost::perTimePoint(timePoint(1, 1, 1, 8, true));
    EXPECT_EQ(deep.statistics, shallow.statistics);
    EXPECT_LT(deep.total(), 16.0 * 1024);
    // Slices of more samples than 16-bit values may fill every bin; a
    // largest value given by the description bounds the bins they fill.
    loadcost::TimePoint wide = timePoint(512, 512, 100, 16, true);
    const double everyBin = loadcost::perTimePoint(wide).statistics;
    EXPECT_GE(everyBin, 100.0 * 65536);
    wide.maxValue = 4095;
    EXPECT_LT(loadcost::perTimePoint(wide).statistics, 100.0 * 16384);
}

// Of a time-lapse the load makes every slice set only of the time point
// shown; the others get the set the view faces, unless the sets cannot be
// made later. The stack's cost adds the one shown and the others.
TEST(LoadCost, TimePointsNotShownCostOnlyTheSetTheViewFaces)
{
    // 32 x 32 x 10: rows and columns of 32 textures of 64 bytes x 16, 10
    // slices of 64 bytes x 32.
    const double rows = 32.0 * 64 * 16, columns = rows, slices = 10.0 * 64 * 32;
    const double all = rows + columns + slices;
    struct Case
    {
        const char* name;
        int firstSet;
        bool conserve, twoD;
        qint64 timePoints;
        double shown, other;
    } cases[] = {
        {"the slices faced", 2, false, true, 1000, all, slices},
        {"the rows faced", 0, false, true, 1000, all, rows},
        {"a single time point", 2, false, true, 1, all, all},
        {"no set faced", -1, false, true, 1000, all, all},
        {"samples conserved", 2, true, true, 1000, all, all},
        {"3-D", 2, false, false, 1000, 32.0 * 32 * 16, 32.0 * 32 * 16},
    };
    for (const Case& c : cases) {
        loadcost::TimePoint t = timePoint(32, 32, 10, 16, c.twoD);
        t.firstSet = c.firstSet;
        t.conserve = c.conserve;
        const loadcost::Cost shown = loadcost::perTimePoint(t, c.timePoints, true);
        const loadcost::Cost other = loadcost::perTimePoint(t, c.timePoints, false);
        EXPECT_DOUBLE_EQ(shown.sliceSets, c.twoD ? c.shown : c.shown * 2) << c.name;
        EXPECT_DOUBLE_EQ(other.sliceSets, c.twoD ? c.other : c.other * 2) << c.name;
        EXPECT_DOUBLE_EQ(loadcost::stackBytes(t, c.timePoints),
                         shown.total() + double(c.timePoints - 1) * other.total())
            << c.name;
    }
    // Sets too large to wait for make the one shown take the faced set alone.
    loadcost::TimePoint big = timePoint(512, 512, 100, 8, true);
    big.firstSet = 2;
    EXPECT_DOUBLE_EQ(loadcost::perTimePoint(big, 2, true).sliceSets, 100.0 * 512 * 512);
}

// The figure against what gelk2 really took loading each kind from its
// command line (a session file for 3-D textures): the peak resident memory
// above that of the program showing a one-voxel stack, on the software GL
// driver, with samples of camera noise (12 bits of 16, or all 8 bits) or
// spread over the whole 16-bit range. Each figure lies within a quarter of
// the peak either way.
TEST(LoadCost, FigureFollowsWhatTheLoadTook)
{
    struct Case
    {
        const char* name;
        qint64 x, y, z;
        int channels, bitDepth;
        bool twoD;
        qint64 timePoints;
        double measuredMiB;
    } cases[] = {
        {"8-bit, 32 slices of 256 x 256", 256, 256, 32, 1, 8, true, 1, 10.1},
        {"16-bit, 64 slices of 256 x 256", 256, 256, 64, 1, 16, true, 1, 37.7},
        {"8-bit, 8 channels", 256, 256, 32, 8, 8, true, 1, 96.5},
        {"16-bit, 8 channels", 256, 256, 32, 8, 16, true, 1, 95.8},
        {"16-bit, 128 slices of 512 x 512", 512, 512, 128, 1, 16, true, 1, 159.7},
        {"8-bit, 128 slices of 512 x 512", 512, 512, 128, 1, 8, true, 1, 91.6},
        {"16-bit, 4 large time points", 512, 512, 64, 1, 16, true, 4, 288.7},
        {"16-bit, 20000 time points of 64 x 64", 64, 64, 1, 1, 16, true, 20000, 535.8},
        {"16-bit, 65535 one-voxel time points", 1, 1, 1, 1, 16, true, 65535, 237.1},
        {"3-D, 16-bit, 64 slices of 256 x 256", 256, 256, 64, 1, 16, false, 1, 21.6},
        {"3-D, 8-bit, 8 channels", 256, 256, 32, 8, 8, false, 1, 41.8},
        {"3-D, 16-bit, 128 slices of 512 x 512", 512, 512, 128, 1, 16, false, 1, 193.6},
        // The same kinds of stack (16-bit, as a time-lapse hyperstack for
        // several time points) with samples spread over the whole 16-bit
        // range, the figure the same as for camera noise: the statistics
        // keep about a byte a filled bin.
        {"16-bit, 500 time points of 10 slices of 64 x 64", 64, 64, 10, 1, 16, true, 500, 115.0},
        {"16-bit over the whole range, 500 time points of 10 slices of 64 x 64", 64, 64, 10, 1, 16, true, 500,
         134.4},
        {"16-bit over the whole range, 64 slices of 256 x 256", 256, 256, 64, 1, 16, true, 1, 44.7},
        {"16-bit over the whole range, 128 slices of 512 x 512", 512, 512, 128, 1, 16, true, 1, 164.7},
        {"16-bit over the whole range, 20000 time points of 64 x 64", 64, 64, 1, 1, 16, true, 20000, 575.1},
    };
    for (const Case& c : cases) {
        loadcost::TimePoint t = timePoint(c.x, c.y, c.z, c.bitDepth, c.twoD);
        t.channels = c.channels;
        t.firstSet = 2; // a new view looks along z at the slices
        const double figure = loadcost::stackBytes(t, c.timePoints) / (1024.0 * 1024.0);
        EXPECT_GE(figure, 0.75 * c.measuredMiB) << c.name << ": " << figure << " MiB";
        EXPECT_LE(figure, 1.33 * c.measuredMiB) << c.name << ": " << figure << " MiB";
    }
}

TEST(LoadCost, TimePointFromADescription)
{
    StackAttributes a;
    a.fileX = 100;
    a.fileY = 60;
    a.fileZ = 40;
    a.channels = 2;
    a.bitDepth = 12;
    a.maxValue = 3000;
    loadcost::TimePoint t = loadcost::TimePoint::of(a, false, 0, 0, 1, 1, false, true);
    EXPECT_EQ(t.maxValue, 3000);
    EXPECT_EQ(t.x, 100);
    EXPECT_EQ(t.y, 60);
    EXPECT_EQ(t.z, 40);
    EXPECT_EQ(t.channels, 2);
    // Layers 10 to 29, every third, subsampled by 2.
    t = loadcost::TimePoint::of(a, true, 10, 29, 3, 2, true, false);
    EXPECT_EQ(t.x, 50);
    EXPECT_EQ(t.y, 30);
    EXPECT_EQ(t.z, 3); // 6 layers (10, 13, ... 25) / 2
    EXPECT_TRUE(t.conserve);
    EXPECT_FALSE(t.twoD);
}

// Each figure of the refusal carries its own unit, and one time point is
// one.
TEST(LoadCost, RefusalSaysWhatAndHowMuch)
{
    const loadcost::TimePoint voxel = timePoint(1, 1, 1, 16, true);
    const double each = loadcost::perTimePoint(voxel).total();
    EXPECT_TRUE(loadcost::refusal("/data/many.dv", 30000, voxel, each * 30000).isEmpty());
    struct Case
    {
        const char* name;
        qint64 timePoints;
        loadcost::TimePoint t;
        const char* pattern;
    } cases[] = {
        {"many one-voxel time points", 30000, voxel,
         "^Not enough memory to load many\\.dv: its 30000 time points need about \\d+ MB \\(\\d+\\.\\d KB each, "
         "\\d+\\.\\d KB of them for statistics, textures and slice lists beyond the samples\\), but only 64 MB are "
         "available\\.$"},
        // One time point's share would only repeat the whole figure.
        {"one large time point", 1, timePoint(2048, 2048, 400, 16, true),
         "^Not enough memory to load many\\.dv: its 1 time point needs about \\d+ MB \\(\\d+\\.\\d MB of it for "
         "statistics, textures and slice lists beyond the samples\\), but only 64 MB are available\\.$"},
        // A size no stack has, as a damaged header gives it: a figure still,
        // not a wrapped one.
        {"a size beyond any count", 1, timePoint(2000000000, 2000000000, 2000000000, 16, true),
         "^Not enough memory to load many\\.dv: its 1 time point needs about [1-9]\\d{18,} MB \\(\\d+\\.\\d MB of it "
         "for statistics, textures and slice lists beyond the samples\\), but only 64 MB are available\\.$"},
    };
    for (const Case& c : cases) {
        const QString text = loadcost::refusal("/data/many.dv", c.timePoints, c.t, 64.0 * 1024 * 1024);
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.pattern)).match(text).hasMatch())
            << c.name << ": " << text.toStdString();
    }
    // A file is named as it is on disk, per cent signs and all.
    const QString named = loadcost::refusal("/data/100%2 dye %4.dv", 1, timePoint(2048, 2048, 400, 16, true),
                                            64.0 * 1024 * 1024);
    EXPECT_TRUE(named.startsWith("Not enough memory to load 100%2 dye %4.dv: its 1 time point needs about "))
        << named.toStdString();
}

// However much memory there is, a stack whose slices or time points are so
// many and so small that their textures, slice lists and statistics would
// take gigabytes for a few megabytes of samples is not loaded; real stacks,
// whose slices hold more than a few dozen samples, and small such stacks
// are.
TEST(LoadCost, RecordsFarBeyondTheSamplesAreRefusedWhateverTheMemory)
{
    const auto of = [](qint64 x, qint64 y, qint64 z, int channels, int bitDepth) {
        loadcost::TimePoint t = timePoint(x, y, z, bitDepth, true);
        t.channels = channels;
        t.firstSet = 2;
        return t;
    };
    const auto threeD = [&of](qint64 x, qint64 y, qint64 z) {
        loadcost::TimePoint t = of(x, y, z, 1, 8);
        t.twoD = false;
        return t;
    };
    struct Case
    {
        const char* name;
        qint64 timePoints;
        loadcost::TimePoint t;
        const char* refusal; // empty: loaded
    } cases[] = {
        {"3 MB of one-voxel time points", 3 << 20, of(1, 1, 1, 1, 8),
         "Not loading tiny.tif: its 3145728 time points of 1 x 1 x 1 voxels hold 3.0 MB of samples, but the textures, "
         "slice lists and statistics of so many slices and time points would take about "},
        {"a million one-voxel slices", 1, of(1, 1, 1000000, 1, 8),
         "Not loading tiny.tif: its 1 time point of 1 x 1 x 1000000 voxels hold 976.6 KB of samples, but the "
         "textures, slice lists and statistics of so many slices and time points would take about "},
        {"a million one-voxel slices as one 3-D texture", 1, threeD(1, 1, 1000000),
         "Not loading tiny.tif: its 1 time point of 1 x 1 x 1000000 voxels hold 976.6 KB of samples"},
        // The samples named are those of every channel.
        {"two channels of a million 16-bit voxels", 1, of(1, 1, 1000000, 2, 16),
         "Not loading tiny.tif: its 1 time point of 1 x 1 x 1000000 voxels in 2 channels hold 3.8 MB of samples"},
        {"two channels of 3145 time points of 500 one-voxel slices", 3145, of(1, 1, 500, 2, 8),
         "Not loading tiny.tif: its 3145 time points of 1 x 1 x 500 voxels in 2 channels hold 3.0 MB of samples, "
         "but the textures, slice lists and statistics of so many slices and time points would take about "},
        {"100,000 one-voxel slices", 1, of(1, 1, 100000, 1, 8), ""},
        {"100,000 one-voxel time points", 100000, of(1, 1, 1, 1, 16), ""},
        {"a hyperstack of 20,000 pages", 1000, of(256, 256, 10, 2, 16), ""},
        {"a line scan of 200,000 time points", 200000, of(512, 1, 1, 1, 16), ""},
        {"10,000 time points of small slices", 10000, of(64, 64, 50, 2, 16), ""},
        {"a deep narrow stack", 1, of(8, 8, 100000, 1, 8), ""},
    };
    for (const Case& c : cases) {
        const QString text = loadcost::refusal("/data/tiny.tif", c.timePoints, c.t, DBL_MAX);
        if (*c.refusal == 0)
            EXPECT_TRUE(text.isEmpty()) << c.name << ": " << text.toStdString();
        else
            EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.refusal))) << c.name << ": " << text.toStdString();
    }
}

// The records rule refuses no stack a microscope writes: line scans of 16
// to 512 pixels and 1 or 2 rows, 8 or 16 bits, 1 to 3 channels, up to
// 500,000 frames, and pages of 4 x 4 to 64 x 64 up to 200,000 frames, as
// time points or as slices, whatever the encoding, the set the view faces
// and the memory conserved. They load, or, where the memory left is short,
// the memory check refuses them with its figures. The stacks of one-voxel
// pages claiming a million to a billion slices or frames are refused
// whatever the memory, at 8 and at 16 bits alike.
TEST(LoadCost, RecordsRuleRefusesNoRealStack)
{
    struct Shape
    {
        qint64 x, y, frames;
    };
    std::vector<Shape> shapes;
    for (qint64 width : {16, 32, 64, 96, 128, 256, 512})
        for (qint64 rows : {1, 2})
            for (qint64 frames : {1000, 130000, 200000, 500000})
                shapes.push_back({width, rows, frames});
    for (qint64 side : {4, 5, 6, 8, 16, 32, 64})
        for (qint64 frames : {1000, 130000, 160000, 200000})
            shapes.push_back({side, side, frames});
    struct Encoding
    {
        bool twoD;
        int firstSet;
        bool conserve;
    } encodings[] = {{true, 2, false}, {true, 0, false}, {true, 1, false}, {true, -1, false},
                     {true, 2, true},  {false, 2, false}, {false, 2, true}};
    int refused = 0, rows = 0;
    for (const Shape& shape : shapes)
        for (int bitDepth : {8, 16})
            for (int channels : {1, 2, 3})
                for (bool asSlices : {false, true})
                    for (const Encoding& e : encodings) {
                        loadcost::TimePoint t = timePoint(shape.x, shape.y, asSlices ? shape.frames : 1, bitDepth,
                                                          e.twoD);
                        t.channels = channels;
                        t.firstSet = e.firstSet;
                        t.conserve = e.conserve;
                        const qint64 T = asSlices ? 1 : shape.frames;
                        ++rows;
                        const QString loaded = loadcost::refusal("/data/scan.tif", T, t, DBL_MAX);
                        const QString short_ =
                            loadcost::refusal("/data/scan.tif", T, t, loadcost::stackBytes(t, T) / 2);
                        if (loaded.isEmpty() && short_.startsWith("Not enough memory to load scan.tif: its "))
                            continue;
                        if (++refused <= 10)
                            ADD_FAILURE() << shape.x << " x " << shape.y << ", " << bitDepth << "-bit, " << channels
                                          << " channels, " << shape.frames << (asSlices ? " slices" : " frames")
                                          << (e.twoD ? ", 2-D set " : ", 3-D ") << e.firstSet
                                          << (e.conserve ? ", conserved: " : ": ")
                                          << (loaded.isEmpty() ? short_ : loaded).toStdString();
                    }
    EXPECT_EQ(refused, 0) << "of " << rows << " real stacks";

    for (qint64 count : {1000000LL, 3LL << 20, 10000000LL, 100000000LL, 1000000000LL})
        for (int bitDepth : {8, 16})
            for (int channels : {1, 2, 3})
                for (bool asSlices : {false, true})
                    for (const Encoding& e : encodings) {
                        loadcost::TimePoint t = timePoint(1, 1, asSlices ? count : 1, bitDepth, e.twoD);
                        t.channels = channels;
                        t.firstSet = e.firstSet;
                        t.conserve = e.conserve;
                        const QString text = loadcost::refusal("/data/tiny.tif", asSlices ? 1 : count, t, DBL_MAX);
                        EXPECT_TRUE(text.startsWith("Not loading tiny.tif: its "))
                            << count << (asSlices ? " slices" : " frames") << ", " << bitDepth << "-bit, "
                            << channels << " channels: " << text.toStdString();
                    }
}

// Under an address-space limit the room left is no more than the limit
// less what the process already takes, the room the first draw of the
// stack takes there, the room each frame asks before it is drawn and what
// the loading thread keeps: a load
// that used it would end the program in the driver once drawn, or leave a
// view that cannot draw what was loaded.
TEST(LoadCost, AvailableMemoryHeedsTheAddressSpaceLimit)
{
    EXPECT_GT(loadcost::available(), 0.0);
    const rlim_t kept = addressspace::drawRoom(addressspace::processors()) + addressspace::frameRoom() +
                        addressspace::loadingThreadRoom();
    {
        testsupport::NoRoomForThreads cap((rlim_t(100) << 20) + kept);
        ASSERT_TRUE(cap.set());
        EXPECT_LE(loadcost::available(), 100.0 * 1024 * 1024);
        EXPECT_GT(loadcost::available(), 50.0 * 1024 * 1024);
    }
    // Less room than that leaves none for a stack.
    testsupport::NoRoomForThreads cap(kept - (rlim_t(16) << 20));
    ASSERT_TRUE(cap.set());
    EXPECT_EQ(loadcost::available(), 0.0);
}

// A load of many tiny time points starts one worker (reading the next time
// point while one is uploaded), not one a processor: the count keeps back
// the room of that one. Measured on the software GL driver, 8
// processors: gelk2 held 1737 to 1812 MB when the load of 20,000 time points
// of 64 x 64 16-bit samples (550 MB by their figure) counted, and took 803 MB
// beyond that to load and draw them; under 3 GiB it loaded and drew them.
// With what 3 GiB leaves beyond the most the program held, they still load,
// counted on this thread before the load starts and on the loading thread.
TEST(LoadCost, ManyTinyTimePointsLoadWhereTheyFit)
{
    loadcost::TimePoint t = timePoint(64, 64, 1, 16, true);
    t.firstSet = 2;
    const qint64 timePoints = 20000;
    const double figure = loadcost::stackBytes(t, timePoints);
    ASSERT_LT(figure, 560.0 * 1024 * 1024);
    const rlim_t leftByThreeGiB = (rlim_t(3072) - 1812) << 20;
    testsupport::NoRoomForThreads cap(leftByThreeGiB);
    ASSERT_TRUE(cap.set());
    const QString refused = loadcost::refusal(QStringLiteral("t20000.dv"), timePoints, t, loadcost::available(t));
    EXPECT_TRUE(refused.isEmpty()) << refused.toStdString();
    double onLoadingThread = 0;
    std::thread loading([&] { onLoadingThread = loadcost::available(t); });
    loading.join();
    EXPECT_GE(onLoadingThread, figure);
    // What the load and its first draw took beyond the figure (253 MB) is
    // still kept back: with no more than that the count refuses them.
    testsupport::NoRoomForThreads tight(rlim_t(figure) + (rlim_t(250) << 20));
    ASSERT_TRUE(tight.set());
    EXPECT_FALSE(loadcost::refusal(QStringLiteral("t20000.dv"), timePoints, t, loadcost::available(t)).isEmpty());
}

// What the program needs to start and draw a first stack follows the
// processors it may run on: the GL driver's drawing threads (none on one
// processor) and the load's workers, one a processor, each take a stack and
// an arena. Measured with gelk2 under taskset on the software GL driver: the
// address space of the empty program, and of the program showing a 16 MB
// stack (83.9 MB by the load's figure), settled and at its largest peak over
// several runs. The room the load keeps back for the first draw holds what
// that draw added beyond the stack's figure, so that a stack the load
// accepts leaves each frame its room; the whole need holds the drawn
// program at its peak. Neither asks much more.
TEST(AddressSpace, NeedFollowsTheProcessorsTheProgramRunsOn)
{
    struct Case
    {
        int processors;
        double emptyMiB, drawnMiB, peakMiB;
    } cases[] = {{1, 592, 719, 719},
                 {2, 872, 1071, 1128},
                 {4, 1165, 1503, 1503},
                 {6, 1453, 1872, 1992},
                 {8, 1737, 2304, 2503}};
    const double figureMiB = 83.9;
    const double MiB = 1024.0 * 1024.0;
    for (const Case& c : cases) {
        const double firstDraw = c.drawnMiB - c.emptyMiB - figureMiB;
        const double room = double(addressspace::drawRoom(c.processors)) / MiB;
        EXPECT_GE(room, firstDraw + 32) << c.processors << " processors";
        EXPECT_LE(room, firstDraw + 128) << c.processors << " processors";
        const double need = double(addressspace::startupNeed(c.processors) + addressspace::drawRoom(c.processors)) / MiB;
        EXPECT_GE(need, c.drawnMiB + 64) << c.processors << " processors";
        EXPECT_GE(need, c.peakMiB) << c.processors << " processors";
        EXPECT_LE(need, 1.2 * c.drawnMiB) << c.processors << " processors";
    }
}

// The processors counted are those the affinity allows (taskset), not every
// one the machine has.
TEST(AddressSpace, ProcessorsAreThoseTheAffinityAllows)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(addressspace::processors(), CPU_COUNT(&all));
    if (CPU_COUNT(&all) < 3)
        GTEST_SKIP() << "this machine lets the test run on " << CPU_COUNT(&all) << " processors only";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
    const int counted = addressspace::processors();
    sched_setaffinity(0, sizeof(all), &all);
    EXPECT_EQ(counted, 2);
}

