// Geometric stack operations: crop, pad, flips with their progress events,
// subsampling, projection, channel extraction, ratio and threshold mask.
#include "imagefile/filterkernels.h"
#include "imagefile/imagefile.h"
#include "tests/imagefile/stackfixtures.h"
#include "imagefile/stackprogressevent.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using stackfixtures::makeStack;
using stackfixtures::samplesOf;

namespace {

// Sample (x, y, z, c) encoded in its value, so any misplaced copy shows.
std::vector<uint16_t> codedSamples(int X, int Y, int Z, int C)
{
    // Channels vary fastest, then x, y and z, the layout the index expressions in these tests
    // assume. The cast on X comes first so that the whole product is computed as size_t.
    std::vector<uint16_t> v(size_t(X) * Y * Z * C);
    // Each coordinate takes one decimal digit, so values stay distinct while x, y and c are below
    // 10, and fit 16 bits for z up to 64. In a 6 x 5 x 4 stack of two channels, (1, 2, 1, 0) holds
    // 1210 at index ((1 * 5 + 2) * 6 + 1) * 2 = 86.
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x)
                for (int c = 0; c < C; ++c)
                    v[size_t(((z * Y + y) * X + x) * C + c)] = uint16_t(z * 1000 + y * 100 + x * 10 + c);
    return v;
}

// Must keep the same formula as codedSamples: tests pass it the source coordinates of the sample
// they expect at a given place.
uint16_t code(int x, int y, int z, int c) { return uint16_t(z * 1000 + y * 100 + x * 10 + c); }

// The values are copied out of the event because Qt deletes a posted event once it has been
// delivered.
struct ProgressRecord
{
    QString text;
    int progress;
    int total;
};

// Collects the progress events posted to the application object.
class ProgressCollector : public QObject
{
public:
    // Needs a live QCoreApplication, and must be built before the flip under test, since it
    // discards the progress events already waiting.
    ProgressCollector()
    {
        // Events left over from earlier flips are not ours.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), StackProgressEvent::EventType);
        // A filter on the receiver sees an event before the application object handles it, so no
        // receiving class is needed.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ProgressCollector() override { QCoreApplication::instance()->removeEventFilter(this); }

    // Posted events wait in a queue and the tests run no event loop, so this call delivers them
    // itself. The filter has filled the records by the time sendPostedEvents returns. The records
    // are not cleared, so a second call would return the earlier ones too.
    std::vector<ProgressRecord> collect()
    {
        // Restricted to one receiver and one type, so unrelated events stay queued.
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), StackProgressEvent::EventType);
        return records;
    }

    bool eventFilter(QObject*, QEvent* e) override
    {
        // The type number is all that justifies the static_cast below, so this test has to come
        // first.
        if (e->type() != QEvent::Type(StackProgressEvent::EventType))
            return false;
        auto* p = static_cast<StackProgressEvent*>(e);
        records.push_back({p->text(), p->progress(), p->total()});
        // True ends the delivery here; other types return false above and go on to the
        // application.
        return true;
    }

    std::vector<ProgressRecord> records;
};

} // namespace

TEST(Crop, KeepsTheBoxOfEveryChannel)
{
    auto f = makeStack(codedSamples(6, 5, 4, 2), 6, 5, 4, 2, 16);
    // Bounds are pairs of minimum and maximum for x, y and z, both inclusive: 1 to 3, 2 to 4 and 1
    // to 2 leave 3 x 3 x 2.
    ASSERT_TRUE(f->crop(1, 3, 2, 4, 1, 2));
    EXPECT_EQ(f->attributes().x, 3);
    EXPECT_EQ(f->attributes().y, 3);
    EXPECT_EQ(f->attributes().z, 2);
    EXPECT_EQ(f->attributes().fileX, 6); // the file's sizes stay
    const std::vector<uint16_t> s = samplesOf<uint16_t>(*f);
    // The source coordinate is the new one plus the minimum of its axis: (0, 0, 0, 1) must hold
    // code(1, 2, 1, 1) = 1211.
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(s[size_t(((z * 3 + y) * 3 + x) * 2 + c)], code(x + 1, y + 2, z + 1, c));
}

TEST(Crop, FullBoundsKeepTheStackAndBadBoundsAreRefused)
{
    const std::vector<uint8_t> samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    auto f = makeStack(samples, 3, 2, 2, 1, 8);
    ASSERT_TRUE(f->crop(0, 2, 0, 1, 0, 1));
    EXPECT_EQ(samplesOf<uint8_t>(*f), samples);

    // Each row is x, y and z bounds in the order crop takes them. One axis is wrong per row, so no
    // other axis can cause the refusal.
    const int bad[][6] = {
        {2, 1, 0, 1, 0, 1},  // min above max
        {-1, 2, 0, 1, 0, 1}, // below zero
        {0, 3, 0, 1, 0, 1},  // x at the size
        {0, 2, 0, 2, 0, 1},  // y at the size
        {0, 2, 0, 1, 1, 2},  // z past the size
        {0, 2, 1, 0, 0, 1},
    };
    // All rows run on the same stack, so a refusal that changed it would also spoil the cases
    // after it.
    for (const auto& b : bad) {
        EXPECT_FALSE(f->crop(b[0], b[1], b[2], b[3], b[4], b[5]));
        EXPECT_EQ(f->attributes().x, 3);
        EXPECT_EQ(samplesOf<uint8_t>(*f), samples);
    }
}

TEST(Pad, CentresTheStackWithTheExtraOnTheFarSide)
{
    std::vector<uint8_t> samples(125, 7);
    auto f = makeStack(samples, 5, 5, 5, 1, 8);
    ASSERT_TRUE(f->pad(8, 8, 8));
    ASSERT_EQ(f->attributes().x, 8);
    const std::vector<uint8_t> s = samplesOf<uint8_t>(*f);
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Going from 5 to 8 adds 3 voxels per axis; the offset is 3 / 2 = 1 in whole
                // numbers, so one empty voxel lies before the stack and two after it.
                const bool inside = x >= 1 && x <= 5 && y >= 1 && y <= 5 && z >= 1 && z <= 5;
                ASSERT_EQ(s[size_t((z * 8 + y) * 8 + x)], inside ? 7 : 0) << x << "," << y << "," << z;
            }
    // Padding never shrinks: 7 is below the present width of 8, and one axis too small refuses the
    // whole call.
    EXPECT_FALSE(f->pad(7, 8, 8));
    EXPECT_EQ(f->attributes().x, 8);
}

TEST(Pad, KeepsChannelsTogether)
{
    auto f = makeStack(codedSamples(2, 2, 1, 2), 2, 2, 1, 2, 16);
    ASSERT_TRUE(f->pad(4, 3, 1));
    const std::vector<uint16_t> s = samplesOf<uint16_t>(*f);
    // Offsets (1, 0, 0).
    EXPECT_EQ(s[size_t(((0 * 3 + 1) * 4 + 2) * 2 + 1)], code(1, 1, 0, 1));
    EXPECT_EQ(s[size_t(((0 * 3 + 0) * 4 + 1) * 2 + 0)], code(0, 0, 0, 0));
    // Row 2 is the added one: (3 - 2) / 2 is 0, so the single extra row falls on the far side.
    EXPECT_EQ(s[size_t(((0 * 3 + 2) * 4 + 1) * 2 + 0)], 0);
}

TEST(PadBack, AppendsEmptySlices)
{
    const std::vector<uint16_t> samples = codedSamples(3, 2, 2, 1);
    auto f = makeStack(samples, 3, 2, 2, 1, 12);
    // Asking for the present depth succeeds and changes nothing; only a smaller depth is refused,
    // as the last line of the test checks.
    ASSERT_TRUE(f->padBack(2));
    EXPECT_EQ(samplesOf<uint16_t>(*f), samples);
    ASSERT_TRUE(f->padBack(3));
    // Slices are the outermost dimension, so new ones simply follow the old samples: 3 * 2 * 3 =
    // 18 values, the last 6 zero.
    std::vector<uint16_t> want = samples;
    want.resize(18, 0);
    EXPECT_EQ(samplesOf<uint16_t>(*f), want);
    EXPECT_FALSE(f->padBack(1));
}

TEST(Pad, ImpossibleSizesFailAndLeaveTheStack)
{
    const std::vector<uint8_t> samples(8, 3);
    auto f = makeStack(samples, 2, 2, 2, 1, 8);
    EXPECT_FALSE(f->pad(INT_MAX, INT_MAX, INT_MAX)); // beyond 64 bits
    filterkernels::setAllocationLimit(16); // padBack(9) needs 36 bytes
    EXPECT_FALSE(f->padBack(9));
    // The limit is not part of the stack and would outlast this test. Only EXPECT checks stand
    // between setting and resetting it, because a failing ASSERT would return with the limit still
    // in force.
    filterkernels::setAllocationLimit(0);
    const QStringList m = f->messages();
    EXPECT_TRUE(m.contains("Could not allocate memory for pad"));
    EXPECT_TRUE(m.contains("Could not allocate memory for padback"));
    EXPECT_EQ(f->attributes().x, 2);
    EXPECT_EQ(f->attributes().z, 2);
    EXPECT_EQ(samplesOf<uint8_t>(*f), samples);
}

TEST(Flip, MirrorsEachAxisAndTwiceRestores)
{
    const int X = 5, Y = 4, Z = 3, C = 2;
    const std::vector<uint16_t> original = codedSamples(X, Y, Z, C);
    // The letters mix cases on purpose: upper and lower case name the same axis.
    for (char axis : {'X', 'y', 'Z'}) {
        auto f = makeStack(original, X, Y, Z, C, 16);
        f->flip(axis);
        const std::vector<uint16_t> s = samplesOf<uint16_t>(*f);
        for (int z = 0; z < Z; ++z)
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x)
                    for (int c = 0; c < C; ++c) {
                        // A mirror is its own inverse, so the source of a voxel is its own
                        // mirrored position. With X = 5, x = 0 comes from 4 and the middle x = 2
                        // stays; Y = 4 has no middle and covers the even case.
                        int sx = x, sy = y, sz = z;
                        if (axis == 'X')
                            sx = X - 1 - x;
                        if (axis == 'y')
                            sy = Y - 1 - y;
                        if (axis == 'Z')
                            sz = Z - 1 - z;
                        ASSERT_EQ(s[size_t(((z * Y + y) * X + x) * C + c)], code(sx, sy, sz, c)) << axis;
                    }
        f->flip(axis);
        EXPECT_EQ(samplesOf<uint16_t>(*f), original) << axis;
    }
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
    auto b = makeStack(bytes, 3, 2, 1, 1, 8);
    b->flip('x');
    EXPECT_EQ(samplesOf<uint8_t>(*b), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    // An unknown axis letter leaves the samples as the previous flip made them.
    b->flip('Q');
    EXPECT_EQ(samplesOf<uint8_t>(*b), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
}

TEST(StackProgressEvent, CarriesItsValuesAsEventType1100)
{
    const StackProgressEvent e(QStringLiteral("Flipping along Y axis"), 3, -1);
    // ProgressCollector recognises events by this number alone.
    EXPECT_EQ(int(e.type()), 1100);
    EXPECT_EQ(e.text(), "Flipping along Y axis");
    EXPECT_EQ(e.progress(), 3);
    EXPECT_EQ(e.total(), -1);
}

TEST(Flip, PostsProgressToTheApplication)
{
    {
        // Each block has its own collector, whose filter is removed at the closing brace, so
        // counts from one flip do not run into the next.
        ProgressCollector collector;
        auto f = makeStack(std::vector<uint8_t>(4 * 3 * 10, 1), 4, 3, 10, 1, 8);
        f->flip('X');
        const std::vector<ProgressRecord> r = collector.collect();
        ASSERT_EQ(r.size(), 10u); // the start, then one before each of slices 1 to 9
        EXPECT_EQ(r[0].text, "Flipping along X axis");
        EXPECT_EQ(r[0].progress, 0);
        EXPECT_EQ(r[0].total, 10);
        for (int i = 1; i < 10; ++i) {
            // Only the starting event carries text; later ones carry numbers alone.
            EXPECT_TRUE(r[size_t(i)].text.isEmpty());
            EXPECT_EQ(r[size_t(i)].progress, i);
            EXPECT_EQ(r[size_t(i)].total, 10);
        }
    }
    {
        // 250 slices: one event per percent, not one per slice.
        ProgressCollector collector;
        auto f = makeStack(std::vector<uint8_t>(2 * 2 * 250, 1), 2, 2, 250, 1, 8);
        f->flip('x');
        // Whole percents i * 100 / 250 for slices 0 to 249 run from 0 to 99, which makes 100
        // events with the start included.
        EXPECT_EQ(collector.collect().size(), 100u);
    }
    // Flips along Y and Z announce their start and post nothing per slice, unlike those along X.
    for (char axis : {'Y', 'Z'}) {
        ProgressCollector collector;
        auto f = makeStack(std::vector<uint8_t>(4 * 3 * 10, 1), 4, 3, 10, 1, 8);
        f->flip(axis);
        const std::vector<ProgressRecord> r = collector.collect();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].text, QString("Flipping along %1 axis").arg(axis));
    }
    {
        ProgressCollector collector;
        auto f = makeStack(std::vector<uint8_t>(8, 1), 2, 2, 2, 1, 8);
        f->flip('W');
        // An unknown axis is turned down before even the starting event is posted.
        EXPECT_TRUE(collector.collect().empty());
    }
}

TEST(SubSample, BlockMeansWithTheEdgeVoxelRepeated)
{
    // 5 x 5 x 5, value = x: blocks of 2 along x hold {0,1}, {2,3} and {4,4}.
    std::vector<uint8_t> samples(125);
    // With one channel and x fastest, i % 5 is x, so the samples along x are 1, 11, 21, 31 and 41.
    // Rows and slices are all alike, so averaging over y and z changes nothing.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t((i % 5) * 10 + 1);
    auto f = makeStack(samples, 5, 5, 5, 1, 8);
    f->attributes().dimX = 0.2;
    // A negative size stays as it is, while dimX is multiplied by the factor, 0.2 * 2 = 0.4.
    f->attributes().dimZ = -1.0;
    f->subSample(2);
    // Sizes round up: 5 voxels in blocks of 2 give 3, the last block being completed by repeating
    // the edge voxel.
    ASSERT_EQ(f->attributes().x, 3);
    ASSERT_EQ(f->attributes().y, 3);
    ASSERT_EQ(f->attributes().z, 3);
    EXPECT_DOUBLE_EQ(f->attributes().dimX, 0.4);
    EXPECT_DOUBLE_EQ(f->attributes().dimZ, -1.0);
    const std::vector<uint8_t> s = samplesOf<uint8_t>(*f);
    // (1 + 11) / 2 = 6, (21 + 31) / 2 = 26, 41.
    for (int i = 0; i < 27; i += 3) {
        EXPECT_EQ(s[size_t(i)], 6);
        EXPECT_EQ(s[size_t(i + 1)], 26);
        EXPECT_EQ(s[size_t(i + 2)], 41);
    }
    for (int bad : {0, 9}) {
        f->subSample(bad);
        EXPECT_EQ(f->attributes().x, 3);
    }
}

TEST(SubSample, MeanRoundsHalfUpAndMaxTakesTheLargest)
{
    // One row of 16-bit samples in two channels.
    const std::vector<uint16_t> samples = {1, 100, 2, 50, 4000, 7, 4001, 9, 9, 0};
    {
        auto f = makeStack(samples, 5, 1, 1, 2, 12);
        // Factors are given for x, y and z. Channels are reduced separately: channel 0 holds 1, 2,
        // 4000, 4001, 9 and channel 1 holds 100, 50, 7, 9, 0.
        f->subSampleMean(2, 1, 1);
        ASSERT_EQ(f->attributes().x, 3);
        // (1+2)/2 = 1.5 -> 2, (100+50)/2 = 75, 4000.5 -> 4001, 8, 9, 0.
        EXPECT_EQ(samplesOf<uint16_t>(*f), (std::vector<uint16_t>{2, 75, 4001, 8, 9, 0}));
    }
    {
        auto f = makeStack(samples, 5, 1, 1, 2, 12);
        f->subSampleMax(2, 1, 1);
        EXPECT_EQ(samplesOf<uint16_t>(*f), (std::vector<uint16_t>{2, 100, 4001, 9, 9, 0}));
        f->subSampleMax(1, 1, 9);
        EXPECT_EQ(f->attributes().x, 3);
    }
}

TEST(MaxIntensityProject, TakesTheLargestOfEachColumnAndRenewsStatistics)
{
    const std::vector<uint8_t> samples = {1, 9, 3, 4, /* slice 1 */ 5, 2, 8, 0, /* slice 2 */ 0, 0, 9, 1};
    auto f = makeStack(samples, 2, 2, 3, 1, 8);
    ASSERT_TRUE(f->maxIntensityProject());
    EXPECT_EQ(f->attributes().z, 1);
    EXPECT_EQ(samplesOf<uint8_t>(*f), (std::vector<uint8_t>{5, 9, 9, 4}));
    // The lowest sample of the three slices is 0, so a minimum of 4 can only describe the
    // projection.
    EXPECT_EQ(f->statistics(0).min, 4);
    EXPECT_EQ(f->statistics(0).max, 9);

    auto one = makeStack(std::vector<uint16_t>{300, 2, 5, 4095}, 2, 2, 1, 1, 12);
    ASSERT_TRUE(one->maxIntensityProject());
    EXPECT_EQ(samplesOf<uint16_t>(*one), (std::vector<uint16_t>{300, 2, 5, 4095}));
}

TEST(ExtractChannel, MakesAOneChannelStackAndLeavesTheSource)
{
    const std::vector<uint16_t> samples = codedSamples(3, 2, 2, 3);
    auto f = makeStack(samples, 3, 2, 2, 3, 12);
    f->attributes().dimX = 0.5;
    // The caller owns the returned stack.
    std::unique_ptr<ImageFile> c(f->extractChannel(2));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->attributes().channels, 1);
    EXPECT_EQ(c->attributes().bitDepth, 12);
    EXPECT_EQ(c->attributes().z, 2);
    // The voxel size set on the source is not carried over, nor is its reader.
    EXPECT_DOUBLE_EQ(c->attributes().dimX, -1.0);
    EXPECT_EQ(c->io, nullptr);
    const std::vector<uint16_t> s = samplesOf<uint16_t>(*c);
    for (size_t v = 0; v < s.size(); ++v)
        ASSERT_EQ(s[v], samples[v * 3 + 2]);
    EXPECT_EQ(samplesOf<uint16_t>(*f), samples);
    EXPECT_EQ(f->extractChannel(3), nullptr);
    EXPECT_EQ(f->extractChannel(-1), nullptr);
}

TEST(Ratio, MapsMinusOneToOneOntoTheDepth)
{
    struct Case
    {
        int bitDepth;
        int a, b, want;
    };
    // The wanted values fit (A - B) / (A + B), moved from -1..1 onto 0..2^bits - 1 and rounded: 10
    // and 30 give -0.5, a quarter of 255, 63.75, so 64. Equal samples land on the middle, but 0
    // and 0 have no quotient and give 0.
    const Case cases[] = {
        {8, 10, 30, 64}, {8, 7, 7, 128}, {8, 0, 0, 0}, {8, 5, 0, 255}, {8, 0, 5, 0},
        {12, 7, 7, 2048}, {12, 4095, 0, 4095}, {16, 1, 1, 32768}, {7, 3, 3, 64},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ImageFile> f;
        // Depths above 8 bits are stored in 16-bit words, so the sample type must follow the depth
        // here and when reading the result.
        if (c.bitDepth > 8)
            f = makeStack(std::vector<uint16_t>{uint16_t(c.a), uint16_t(c.b)}, 1, 1, 1, 2, c.bitDepth);
        else
            f = makeStack(std::vector<uint8_t>{uint8_t(c.a), uint8_t(c.b)}, 1, 1, 1, 2, c.bitDepth);
        std::unique_ptr<ImageFile> r(f->ratio(0, 1));
        ASSERT_TRUE(r && r->stack());
        EXPECT_EQ(r->attributes().channels, 1);
        EXPECT_EQ(r->attributes().bitDepth, c.bitDepth);
        const int got = c.bitDepth > 8 ? samplesOf<uint16_t>(*r)[0] : samplesOf<uint8_t>(*r)[0];
        EXPECT_EQ(got, c.want) << c.bitDepth << " bits, A " << c.a << " B " << c.b;
    }
}

TEST(Ratio, RefusedChannelsGiveAnEmptyStack)
{
    auto f = makeStack(std::vector<uint8_t>{1, 2, 3, 4}, 2, 1, 1, 2, 8);
    // The same channel twice, a channel past the end and a negative one. The result is an object
    // without samples, not a null pointer as extractChannel returns.
    for (auto ab : {std::pair<int, int>{1, 1}, {2, 0}, {0, -1}}) {
        std::unique_ptr<ImageFile> r(f->ratio(ab.first, ab.second));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->stack(), nullptr);
        EXPECT_EQ(r->attributes().channels, 0);
    }
}

TEST(ThresholdMask, SetsTheBitsAtOrAboveTheThreshold)
{
    const std::vector<uint8_t> samples = {0, 10, 200, 20, 255, 30}; // channel 0: 0, 200, 255
    auto f = makeStack(samples, 3, 1, 1, 2, 8);
    std::unique_ptr<QBitArray> m(f->thresholdMask(0, 200));
    // One bit per voxel of the chosen channel, so six samples in two channels give three bits.
    ASSERT_EQ(m->size(), 3);
    EXPECT_FALSE(m->testBit(0));
    EXPECT_TRUE(m->testBit(1));
    EXPECT_TRUE(m->testBit(2));
    m.reset(f->thresholdMask(1, 0));
    EXPECT_EQ(m->count(true), 3);
    // 256 and -1 lie outside the 8-bit range, 2 and -1 outside the channels. The mask comes back
    // empty but not null.
    for (auto ct : {std::pair<int, int>{0, 256}, {0, -1}, {2, 5}, {-1, 5}}) {
        m.reset(f->thresholdMask(ct.first, ct.second));
        EXPECT_TRUE(m->isEmpty());
    }
    EXPECT_EQ(f->attributes().bitDepth, 8);
    EXPECT_EQ(samplesOf<uint8_t>(*f), samples);
}

TEST(Geometry, FreedSamplesAreReadAgainFromTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("stack.raw");
    const std::vector<uint8_t> samples = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        // The inner scope closes the file, which flushes it to disk before the stack reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size()));
    }
    ImageFile f(QStringList{path}, 0, 2, 2, 2, 1, 8);
    ASSERT_TRUE(f.readAll());
    f.deleteStack();
    // The samples are gone, so crop first reads the file again; x = 1 alone then keeps 2, 4, 6 and
    // 8.
    ASSERT_TRUE(f.crop(1, 1, 0, 1, 0, 1));
    EXPECT_EQ(samplesOf<uint8_t>(f), (std::vector<uint8_t>{2, 4, 6, 8}));

    // Dropping the samples drops the crop with them: the flip that follows works on all eight
    // samples of the file.
    f.deleteStack();
    f.flip('Z');
    EXPECT_EQ(samplesOf<uint8_t>(f), (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));

    f.deleteStack();
    ASSERT_TRUE(f.maxIntensityProject());
    EXPECT_EQ(samplesOf<uint8_t>(f), (std::vector<uint8_t>{5, 6, 7, 8}));
}

TEST(Geometry, WithoutSamplesOrReaderNothingHappens)
{
    auto f = makeStack(std::vector<uint8_t>(8, 1), 2, 2, 2, 1, 8);
    // A stack built from samples has no reader, so nothing can bring them back after this.
    f->deleteStack();
    EXPECT_FALSE(f->crop(0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(f->pad(4, 4, 4));
    EXPECT_FALSE(f->maxIntensityProject());
    f->flip('X');
    f->subSample(2);
    EXPECT_EQ(f->extractChannel(0), nullptr);
    // Equal channels are refused with an empty object, so the pointer can be followed; the
    // temporary unique_ptr frees it.
    EXPECT_EQ(std::unique_ptr<ImageFile>(f->ratio(0, 0))->stack(), nullptr);
    EXPECT_EQ(f->stack(), nullptr);
    EXPECT_EQ(f->attributes().x, -1);
    EXPECT_TRUE(f->messages().contains("Could not read the samples again for crop"));
    EXPECT_TRUE(f->messages().contains("Could not read the samples again for subSample"));
}

TEST(Geometry, AllocationFailureLeavesTheStackAsItWas)
{
    const std::vector<uint16_t> samples = codedSamples(4, 4, 4, 2);
    auto f = makeStack(samples, 4, 4, 4, 2, 16);
    f->attributes().dimX = 1.5;
    // Every result below needs more than 16 bytes; the smallest, subSample(2), takes 2 * 2 * 2
    // voxels * 2 channels * 2 bytes = 32.
    filterkernels::setAllocationLimit(16);
    EXPECT_FALSE(f->crop(0, 2, 0, 2, 0, 2));
    f->subSample(2);
    f->subSampleMax(2, 2, 1);
    f->subSampleMean(1, 2, 2);
    EXPECT_FALSE(f->maxIntensityProject());
    EXPECT_EQ(f->extractChannel(1), nullptr);
    // Null here means the allocation failed, whereas refused channels give an object without
    // samples.
    EXPECT_EQ(f->ratio(0, 1), nullptr);
    filterkernels::setAllocationLimit(0);
    const QStringList expected = {
        "Could not allocate memory for crop",        "Could not allocate memory for subSample",
        "Could not allocate memory for subSampleMax", "Could not allocate memory for subSampleMean",
        "Could not allocate memory for maxIntensityProject",
        "Could not allocate memory for extractChannel", "Could not allocate memory for ratio",
    };
    // Comparing the whole list also fixes the order and shows that each failed call leaves exactly
    // one message.
    EXPECT_EQ(f->messages(), expected);
    EXPECT_EQ(f->attributes().x, 4);
    EXPECT_EQ(f->attributes().z, 4);
    EXPECT_DOUBLE_EQ(f->attributes().dimX, 1.5);
    EXPECT_EQ(samplesOf<uint16_t>(*f), samples);
}
