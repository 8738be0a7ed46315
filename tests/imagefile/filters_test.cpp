// Window filters: the fast kernels against a plain per-voxel definition, and
// the ImageFile filter operations with their argument checks.
#include "imagefile/filterkernels.h"
#include "imagefile/imagefile.h"
#include "imagefile/threadpool.h"
#include "tests/imagefile/stackfixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using filterkernels::Dims;

using stackfixtures::makeStack;
using stackfixtures::samplesOf;

namespace {

// Selects the filter in the reference, in the direct kernel calls and in the ImageFile calls, so
// that one loop can drive both sides of a comparison.
enum class Kind { Max, Min, Mean, Median };

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Max: return "max";
    case Kind::Min: return "min";
    case Kind::Mean: return "mean";
    case Kind::Median: return "median";
    }
    return "?";
}

// Repeats the border sample for positions outside the volume: with n = 5, -2 becomes 0 and 6
// becomes 4. n must be at least 1.
int64_t clampTo(int64_t i, int64_t n) { return std::min(std::max<int64_t>(i, 0), n - 1); }

// The definition: window with clamped coordinates, every position counted.
template <typename T>
std::vector<T> reference(const std::vector<T>& in, Dims d, int h, bool threeD, Kind kind)
{
    // A separate output keeps the windows reading unfiltered samples; writing into the input would
    // feed results into later windows.
    std::vector<T> out(in.size());
    std::vector<T> window;
    for (int64_t z = 0; z < d.z; ++z)
        for (int64_t y = 0; y < d.y; ++y)
            for (int64_t x = 0; x < d.x; ++x) {
                // Filled afresh for each voxel. Clamped positions go in as often as they occur, so
                // the size is the same at a border as in the middle, and border samples weigh more
                // there.
                window.clear();
                // A 2-D filter stays within its slice by letting dz be 0 only. With h = 1 the
                // window holds 9 samples in 2-D and 27 in 3-D.
                const int dz0 = threeD ? -h : 0, dz1 = threeD ? h : 0;
                for (int dz = dz0; dz <= dz1; ++dz)
                    for (int dy = -h; dy <= h; ++dy)
                        for (int dx = -h; dx <= h; ++dx)
                            window.push_back(in[size_t((clampTo(z + dz, d.z) * d.y + clampTo(y + dy, d.y)) * d.x
                                                       + clampTo(x + dx, d.x))]);
                T v = 0;
                switch (kind) {
                case Kind::Max: v = *std::max_element(window.begin(), window.end()); break;
                case Kind::Min: v = *std::min_element(window.begin(), window.end()); break;
                case Kind::Mean: {
                    // T would overflow after a few samples; a double holds these integer sums
                    // exactly.
                    double s = 0;
                    for (T w : window)
                        s += w;
                    // Rounds half up, so a mean of 2.5 gives 3. The kernels have to match this to
                    // the last unit, as results are compared for equality.
                    v = T(std::floor(s / double(window.size()) + 0.5));
                    break;
                }
                case Kind::Median: {
                    // One-based rank of the median. Window sizes are odd, so this is the middle
                    // one: 9 samples give rank 5, index 4.
                    const size_t half = (window.size() + 1) / 2;
                    std::nth_element(window.begin(), window.begin() + long(half - 1), window.end());
                    v = window[half - 1];
                    break;
                }
                }
                out[size_t((z * d.y + y) * d.x + x)] = v;
            }
    return out;
}

// Calls the kernel directly on one channel of planar samples. h is the half width, and bins, the
// number of possible sample values, matters to the median only.
template <typename T>
std::vector<T> runKernel(const std::vector<T>& in, Dims d, int h, bool threeD, Kind kind, int bins)
{
    // Prefilled with a pattern, so that voxels a kernel fails to write stand out as wrong instead
    // of passing as zeros. For 8-bit samples the pattern is cut to its low byte.
    std::vector<T> out(in.size(), T(0xABCD));
    switch (kind) {
    case Kind::Max: filterkernels::maxFilter(in.data(), out.data(), d, h, threeD); break;
    case Kind::Min: filterkernels::minFilter(in.data(), out.data(), d, h, threeD); break;
    case Kind::Mean: filterkernels::meanFilter(in.data(), out.data(), d, h, threeD); break;
    case Kind::Median: filterkernels::medianFilter(in.data(), out.data(), d, h, threeD, bins); break;
    }
    return out;
}

// Makes samples in 0..bins-1 from a fixed seed, so that a failing case can be run again with the
// same data. The clustered form needs bins above 3 for its values to stay in that range.
template <typename T>
std::vector<T> randomSamples(size_t n, int bins, unsigned seed, bool clustered)
{
    std::mt19937 rng(seed);
    std::vector<T> v(n);
    if (!clustered) {
        std::uniform_int_distribution<int> dist(0, bins - 1);
        for (T& s : v)
            s = T(dist(rng));
    } else {
        // Few distinct values far apart: long runs of empty bins and ties.
        const int values[] = {0, 3, bins / 2, bins - 1};
        std::uniform_int_distribution<int> pick(0, 3);
        for (T& s : v)
            s = T(values[pick(rng)]);
    }
    return v;
}

// A volume and the half width of the window run over it; a half of 0 is a window of one voxel in a
// row, which must return the input.
struct KernelCase
{
    Dims dims;
    int half;
};

// Runs the four filters in 2-D and 3-D over the shapes below, on spread and on clustered samples,
// with one thread and with three. It has to return void, because the ASSERT macros leave the
// function with a plain return.
template <typename T>
void checkAgainstReference(int bins)
{
    // Shapes include single rows and slices, and windows wider than the volume.
    const KernelCase cases[] = {
        {{1, 1, 1}, 1}, {{7, 5, 3}, 0}, {{7, 5, 3}, 1}, {{13, 11, 9}, 2},
        {{4, 30, 2}, 7}, {{40, 3, 5}, 3}, {{9, 9, 12}, 5},
    };
    // Raised for each input, so that no two shapes or sample styles share a random sequence.
    unsigned seed = 7;
    for (const KernelCase& c : cases)
        for (bool clustered : {false, true}) {
            const std::vector<T> in = randomSamples<T>(size_t(c.dims.voxels()), bins, seed++, clustered);
            for (bool threeD : {false, true})
                for (Kind kind : {Kind::Max, Kind::Min, Kind::Mean, Kind::Median}) {
                    // Computed once outside the thread loop: the result must not depend on how the
                    // work is split, so both thread counts are held against the same answer.
                    const std::vector<T> want = reference(in, c.dims, c.half, threeD, kind);
                    for (int threads : {1, 3}) {
                        ThreadPool::global().setThreadCount(threads);
                        const std::vector<T> got = runKernel(in, c.dims, c.half, threeD, kind, bins);
                        ASSERT_EQ(got, want) << kindName(kind) << " " << c.dims.x << "x" << c.dims.y << "x"
                                             << c.dims.z << " half " << c.half << (threeD ? " 3-D" : " 2-D")
                                             << " threads " << threads << (clustered ? " clustered" : "");
                    }
                }
        }
    // The pool is shared by the whole process, so a count of 3 left here would carry over into
    // later tests.
    ThreadPool::global().setThreadCount(0);
}

} // namespace

TEST(FilterKernels, MatchDefinitionFor8BitSamples) { checkAgainstReference<uint8_t>(256); }

TEST(FilterKernels, MatchDefinitionFor16BitSamples)
{
    // The first run covers the full range of the type, the second the 4096 values of a 12-bit
    // stack, where the median gets fewer bins than uint16_t could address.
    checkAgainstReference<uint16_t>(65536);
    checkAgainstReference<uint16_t>(4096);
}

TEST(FilterKernels, MeanOfLargestWindowOfFullScaleSamplesDoesNotOverflow)
{
    // 255 x 255 x 255 windows of 65535 need more than 32 bits for the sum,
    // 255 x 255 ones just fit.
    const Dims d{3, 2, 4};
    // 255 * 255 * 65535 is 4261413375, just below the 32-bit limit of 4294967295; a third factor
    // of 255 takes the sum past 10^12. The volume can be tiny because clamping fills the windows
    // with repeated samples.
    const std::vector<uint16_t> in(size_t(d.voxels()), 65535);
    std::vector<uint16_t> out(in.size(), 0);
    // A half width of 127 gives the 255-wide window. The mean of a constant is that constant, so
    // an overflowing sum would show as a different value.
    filterkernels::meanFilter(in.data(), out.data(), d, 127, true);
    EXPECT_EQ(out, in);
    filterkernels::meanFilter(in.data(), out.data(), d, 127, false);
    EXPECT_EQ(out, in);
}

// ------------------------------------------------------- ImageFile filters

namespace {

// Picks one channel out of samples stored voxel by voxel: channel c of voxel i lies at i *
// channels + c. The result is planar, as reference expects it.
template <typename T>
std::vector<T> channelOf(const std::vector<T>& interleaved, int channels, int c)
{
    std::vector<T> out;
    for (size_t i = size_t(c); i < interleaved.size(); i += size_t(channels))
        out.push_back(interleaved[i]);
    return out;
}

// Takes the full window width where runKernel takes the half width: a kernel of 5 here matches a
// half of 2 there. A channel of -1 filters all channels.
void runFilter(ImageFile& f, Kind kind, int kernel, int channel, bool threeD)
{
    switch (kind) {
    case Kind::Max: f.maxfilter(kernel, channel, threeD); break;
    case Kind::Min: f.minfilter(kernel, channel, threeD); break;
    case Kind::Mean: f.meanfilter(kernel, channel, threeD); break;
    case Kind::Median: f.medianfilter(kernel, channel, threeD); break;
    }
}

} // namespace

TEST(StackFilters, MaximumGrowsABrightVoxelAndMinimumErasesIt)
{
    // 5 x 4 slice, bright voxels in the middle and in a corner.
    std::vector<uint8_t> slice(20, 10);
    // Samples lie row by row, so this is x = 2, y = 2 of the 5-wide slice.
    slice[2 * 5 + 2] = 200;
    slice[0] = 90;
    auto f = makeStack(slice, 5, 4, 1, 1, 8);
    // Each bright voxel spreads by one in every direction. The corner one fills only 2 x 2 voxels
    // inside the slice, and where the two areas meet at (1, 1) the larger value wins.
    f->maxfilter(3, -1, false);
    const std::vector<uint8_t> want = {
        90,  90,  10,  10,  10,  //
        90,  200, 200, 200, 10,  //
        10,  200, 200, 200, 10,  //
        10,  200, 200, 200, 10,
    };
    EXPECT_EQ(samplesOf<uint8_t>(*f), want);

    // The minimum clears even the corner: its clamped window repeats the 90 but also holds
    // neighbours of 10.
    auto g = makeStack(slice, 5, 4, 1, 1, 8);
    g->minfilter(3, -1, false);
    EXPECT_EQ(samplesOf<uint8_t>(*g), std::vector<uint8_t>(20, 10));
}

// The value holds only if border windows are filled up by clamping, or divided by what they really
// hold. A corner summing its 4 inner samples but dividing by 9 would give 1334 instead of 3001.
TEST(StackFilters, MeanOfAConstantStackStaysConstantAtTheBorders)
{
    for (bool threeD : {false, true}) {
        auto f = makeStack(std::vector<uint16_t>(6 * 5 * 4, 3001), 6, 5, 4, 1, 12);
        f->meanfilter(3, -1, threeD);
        EXPECT_EQ(samplesOf<uint16_t>(*f), std::vector<uint16_t>(120, 3001));
    }
}

TEST(StackFilters, MedianRemovesASpikeAndKeepsAStraightEdge)
{
    std::vector<uint8_t> slice(8 * 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            slice[size_t(y * 8 + x)] = x < 4 ? 20 : 180;
    std::vector<uint8_t> spiked = slice;
    // One outlier in each half, away from the edge. A 3 x 3 window then holds at most one of them,
    // which cannot move the middle of nine samples.
    spiked[2 * 8 + 1] = 255;
    spiked[4 * 8 + 6] = 0;
    auto f = makeStack(spiked, 8, 6, 1, 1, 8);
    // Beside the edge, six of the nine samples belong to the voxel's own side, so the median keeps
    // the step where it is.
    f->medianfilter(3, -1, false);
    EXPECT_EQ(samplesOf<uint8_t>(*f), slice);
}

TEST(StackFilters, EachChannelIsFilteredOnItsOwn)
{
    // Three channels of different content; each filter on one channel or on
    // all must equal the kernel applied to that channel alone.
    const Dims d{9, 7, 5};
    const int C = 3;
    std::vector<uint16_t> samples = randomSamples<uint16_t>(size_t(d.voxels() * C), 4096, 99, false);
    for (Kind kind : {Kind::Max, Kind::Min, Kind::Mean, Kind::Median})
        for (int channel : {-1, 1})
            for (bool threeD : {false, true}) {
                // Built anew for each combination, since the filters replace the samples of the
                // stack they run on.
                auto f = makeStack(samples, int(d.x), int(d.y), int(d.z), C, 12);
                runFilter(*f, kind, 5, channel, threeD);
                const std::vector<uint16_t> got = samplesOf<uint16_t>(*f);
                for (int c = 0; c < C; ++c) {
                    const std::vector<uint16_t> in = channelOf(samples, C, c);
                    // Channels that were not selected must come back exactly as they went in,
                    // which also catches results written to the wrong interleaved position.
                    const std::vector<uint16_t> want =
                        (channel == -1 || channel == c) ? reference(in, d, 2, threeD, kind) : in;
                    ASSERT_EQ(channelOf(got, C, c), want)
                        << kindName(kind) << " channel " << channel << " looking at " << c;
                }
            }
}

TEST(StackFilters, BadArgumentsLeaveTheStackWithAMessage)
{
    const std::vector<uint8_t> samples = randomSamples<uint8_t>(4 * 4 * 2 * 2, 256, 5, false);
    // With two channels the valid numbers are 0 and 1. The window filters also take -1 for all
    // channels, but addOffset does not and reports it.
    auto f = makeStack(samples, 4, 4, 2, 2, 8);
    f->maxfilter(3, 2, false);
    f->minfilter(3, -2, true);
    f->meanfilter(0, 0, false);
    f->medianfilter(-3, 0, false);
    f->backgroundSubtract(3, 5, 50);
    f->zfilter(3, 2, 10);
    f->addOffset(10, -1);
    f->addOffset(10, 2);
    // 255 is the largest width tried in the kernel tests; 257, the next odd one, is refused.
    f->meanfilter(257, 0, false);
    const QStringList expected = {
        "Channel 2 not possible for maxfilter",        "Channel -2 not possible for minfilter",
        "Kernel size 0 not possible for meanfilter",   "Kernel size -3 not possible for medianfilter",
        "Channel 5 not possible for backgroundSubtract", "Channel 2 not possible for zfilter",
        "Channel -1 not possible for addOffset",       "Channel 2 not possible for addOffset",
        "Kernel size 257 not possible for meanfilter",
    };
    // Messages pile up in call order, one for each refused call, so the whole list can be compared
    // at once.
    EXPECT_EQ(f->messages(), expected);
    EXPECT_EQ(samplesOf<uint8_t>(*f), samples);
}

// The median sorts samples into bins by value, with as many bins as the depth has values. A 12-bit
// stack ends at 4095, so 5000 would have no bin, and the filter refuses before changing anything.
TEST(StackFilters, MedianRefusesSamplesAboveTheDepth)
{
    // A 12-bit stack holding 5000, and a 7-bit stack holding 200.
    std::vector<uint16_t> wide(27, 100);
    wide[13] = 5000;
    auto f = makeStack(wide, 3, 3, 3, 1, 12);
    f->medianfilter(3, -1, true);
    EXPECT_EQ(samplesOf<uint16_t>(*f), wide);
    EXPECT_EQ(f->messages(), QStringList{"Sample value 5000 does not fit a 12-bit stack: medianfilter not applied"});

    std::vector<uint8_t> narrow(18, 3);
    narrow[4] = 200;
    auto g = makeStack(narrow, 3, 3, 2, 1, 7);
    // A 7-bit stack ends at 127, so the 200 stops the median this operation is built on.
    g->backgroundSubtract(3, 0, 100);
    // Without a median there is no background: the stack is not blanked.
    EXPECT_EQ(samplesOf<uint8_t>(*g), narrow);
    // The refusal is reported once, although it arises in a step within another operation.
    EXPECT_EQ(g->messages().size(), 1);

    // Only the filtered channel has to fit.
    std::vector<uint8_t> twoChannels = {200, 1, 3, 1, 5, 100, 7, 1};
    // The 200 belongs to channel 0, while channel 1 holds 1, 1, 100 and 1, which fit 7 bits.
    auto h = makeStack(twoChannels, 2, 2, 1, 2, 7);
    h->medianfilter(3, 1, false);
    EXPECT_TRUE(h->messages().isEmpty());
}

TEST(StackFilters, MedianDoesNotTrustStaleStatistics)
{
    // Statistics taken, then the samples lowered: bins below the recorded
    // minimum are occupied now and must count.
    const Dims d{12, 10, 3};
    // Values of 0..2999 raised by 1000 stay within 12 bits, so neither this shift nor the later
    // one by -900 is clamped.
    std::vector<uint16_t> samples = randomSamples<uint16_t>(size_t(d.voxels()), 3000, 17, false);
    for (uint16_t& s : samples)
        s = uint16_t(s + 1000);
    auto f = makeStack(samples, int(d.x), int(d.y), int(d.z), 1, 12);
    f->generateStatistics();
    // Without a recorded minimum this high, the lowered samples would not fall below it and the
    // test would prove nothing.
    ASSERT_GE(f->statistics(0).min, 1000);
    // Moves the samples to 100..3099, partly below the recorded minimum. A median that began
    // counting at that minimum would miss them.
    f->addOffset(-900, 0);
    const std::vector<uint16_t> lowered = samplesOf<uint16_t>(*f);
    f->medianfilter(5, -1, false);
    EXPECT_EQ(samplesOf<uint16_t>(*f), reference(lowered, d, 2, false, Kind::Median));

    // The same with an 8-bit stack after a minimum filter.
    std::vector<uint8_t> bytes = randomSamples<uint8_t>(size_t(d.voxels()), 100, 3, false);
    for (uint8_t& s : bytes)
        s = uint8_t(s + 100);
    auto g = makeStack(bytes, int(d.x), int(d.y), int(d.z), 1, 8);
    g->generateStatistics();
    g->addOffset(-100, 0);
    g->minfilter(3, -1, false);
    // Taken right before the median, so the reference starts from exactly the samples the filter
    // sees.
    const std::vector<uint8_t> minimum = samplesOf<uint8_t>(*g);
    g->medianfilter(3, -1, true);
    EXPECT_EQ(samplesOf<uint8_t>(*g), reference(minimum, d, 1, true, Kind::Median));
}

TEST(StackFilters, BackgroundSubtraction)
{
    const Dims d{7, 6, 2};
    const std::vector<uint8_t> samples = randomSamples<uint8_t>(size_t(d.voxels() * 2), 256, 23, false);
    {
        auto f = makeStack(samples, 7, 6, 2, 2, 8);
        // At 0 percent nothing is subtracted, so the samples must survive the pass through the
        // median unchanged.
        f->backgroundSubtract(3, -1, 0);
        EXPECT_EQ(samplesOf<uint8_t>(*f), samples);
    }
    {
        // Flat: everything is background.
        auto f = makeStack(std::vector<uint8_t>(84, 77), 7, 6, 2, 1, 8);
        f->backgroundSubtract(5, -1, 100);
        EXPECT_EQ(samplesOf<uint8_t>(*f), std::vector<uint8_t>(84, 0));
    }
    {
        // Channel 1 only, 50 %: s - median / 2 rounded half up, at least 0;
        // channel 0 untouched.
        auto f = makeStack(samples, 7, 6, 2, 2, 8);
        f->backgroundSubtract(3, 1, 50);
        const std::vector<uint8_t> got = samplesOf<uint8_t>(*f);
        const std::vector<uint8_t> in1 = channelOf(samples, 2, 1);
        // The background is a 2-D median with half width 1, matching the kernel of 3 above.
        const std::vector<uint8_t> med = reference(in1, d, 1, false, Kind::Median);
        std::vector<uint8_t> want(in1.size());
        // For a sample of 10 and a median of 5 this is 10 - 2.5 + 0.5, so 8; with a median of 40
        // it would be negative and is held at 0.
        for (size_t i = 0; i < in1.size(); ++i)
            want[i] = uint8_t(std::max(0.0, std::floor(in1[i] - med[i] * 50 / 100.0 + 0.5)));
        EXPECT_EQ(channelOf(got, 2, 1), want);
        EXPECT_EQ(channelOf(got, 2, 0), channelOf(samples, 2, 0));
    }
    {
        // A negative percentage adds; the result stays within the depth.
        auto f = makeStack(std::vector<uint16_t>(9, 3000), 3, 3, 1, 1, 12);
        // Subtracting -50 percent of 3000 adds 1500; the sum of 4500 is cut to the 12-bit limit of
        // 4095.
        f->backgroundSubtract(3, 0, -50);
        EXPECT_EQ(samplesOf<uint16_t>(*f), std::vector<uint16_t>(9, 4095));
    }
}

// An operation whose result is taken back gets the samples from before it,
// also when it replaced them more than once (background subtraction replaces
// them by the median, then by the result).
TEST(StackFilters, KeptSamplesComeBackAfterAnyFilter)
{
    const std::vector<uint16_t> samples = randomSamples<uint16_t>(size_t(7 * 6 * 2), 4096, 5, false);
    // Holds the operation as a callable, so that the same change can be made again on the same
    // stack and on a second one.
    struct Case {
        const char* name;
        std::function<void(ImageFile&)> change;
    };
    const Case cases[] = {
        {"max", [](ImageFile& f) { f.maxfilter(3, -1, false); }},
        {"median", [](ImageFile& f) { f.medianfilter(3, 0, true); }},
        {"background", [](ImageFile& f) { f.backgroundSubtract(3, -1, 100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = makeStack(samples, 7, 6, 2, 1, 12);
        // Has to come before the change: it is the samples present at this moment that
        // restoreKeptSamples brings back.
        f->keepSamples();
        c.change(*f);
        const std::vector<uint16_t> changed = samplesOf<uint16_t>(*f);
        // If the filter had changed nothing, getting the samples back would look the same as doing
        // nothing.
        ASSERT_NE(changed, samples);
        EXPECT_TRUE(f->restoreKeptSamples());
        EXPECT_EQ(samplesOf<uint16_t>(*f), samples);
        // The keeping has ended: the next change frees what it replaces.
        c.change(*f);
        EXPECT_FALSE(f->restoreKeptSamples());
        EXPECT_EQ(samplesOf<uint16_t>(*f), changed);

        auto g = makeStack(samples, 7, 6, 2, 1, 12);
        g->keepSamples();
        c.change(*g);
        // Dropping accepts the result: the earlier samples can no longer be restored, and the
        // filtered ones stay.
        g->dropKeptSamples();
        EXPECT_FALSE(g->restoreKeptSamples());
        EXPECT_EQ(samplesOf<uint16_t>(*g), changed);
    }
    // A filter that refuses leaves nothing kept and the samples as they were.
    auto f = makeStack(samples, 7, 6, 2, 1, 12);
    f->keepSamples();
    f->maxfilter(0, -1, false);
    EXPECT_FALSE(f->restoreKeptSamples());
    EXPECT_EQ(samplesOf<uint16_t>(*f), samples);
}

TEST(StackFilters, ZFilterKeepsVoxelsNearBrightSamplesInOtherSlices)
{
    // 4 x 4 x 3, one bright voxel at (1, 1) of slice 1, everything else 50.
    std::vector<uint8_t> samples(48, 50);
    // Index z * 16 + y * 4 + x with z = y = x = 1.
    samples[16 + 5] = 250;
    auto f = makeStack(samples, 4, 4, 3, 1, 8);
    // A voxel keeps its value if the window around it in a neighbouring slice holds a sample above
    // the threshold, and becomes 0 otherwise. The voxel's own brightness does not save it, so the
    // 250 itself is cleared.
    f->zfilter(3, -1, 100);
    const std::vector<uint8_t> got = samplesOf<uint8_t>(*f);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // The 3-wide window reaches the bright voxel at (1, 1) from x and y of 0 to 2.
                const bool near = x <= 2 && y <= 2;
                // Slices 0 and 2 see the bright voxel in slice 1; slice 1
                // only sees slices 0 and 2, which have nothing bright.
                const uint8_t want = (z != 1 && near) ? 50 : 0;
                ASSERT_EQ(got[size_t(z * 16 + y * 4 + x)], want) << x << "," << y << "," << z;
            }

    // One slice: its clamped neighbours are itself.
    std::vector<uint8_t> one(9, 10);
    one[0] = 120;
    auto g = makeStack(one, 3, 3, 1, 1, 8);
    // The 120 in the corner is seen from the 2 x 2 voxels around it, which keep their own values;
    // the other five become 0.
    g->zfilter(3, 0, 100);
    EXPECT_EQ(samplesOf<uint8_t>(*g), (std::vector<uint8_t>{120, 10, 0, 10, 10, 0, 0, 0, 0}));

    // A threshold at the brightest sample clears the selected channel only.
    std::vector<uint16_t> two = {4000, 7, 4095, 8, 12, 9, 1, 10};
    auto h = makeStack(two, 2, 2, 1, 2, 12);
    // The comparison is strict: 4095 is not above 4095, so no voxel of channel 0 finds a bright
    // neighbour.
    h->zfilter(5, 0, 4095);
    EXPECT_EQ(samplesOf<uint16_t>(*h), (std::vector<uint16_t>{0, 7, 0, 8, 0, 9, 0, 10}));
}

// Inversion is the depth's largest value minus the sample: 4095 - 4000 = 95 at 12 bits, 127 - 0 =
// 127 at 7 bits. Using the limit of the storage type instead would give wrong values for 12 and 7
// bits.
TEST(StackFilters, InvertWithinTheDepthAndTwiceRestores)
{
    struct Case
    {
        int bitDepth;
        int in, out;
    };
    const Case cases[] = {{8, 0, 255}, {8, 200, 55}, {12, 0, 4095}, {12, 4000, 95}, {16, 1, 65534}, {7, 0, 127}};
    for (const Case& c : cases) {
        std::unique_ptr<ImageFile> f;
        // Depths above 8 are stored in two bytes, so the buffer type has to follow the depth. The
        // stack holds a value and its inverse, and one call must swap them.
        if (c.bitDepth > 8)
            f = makeStack(std::vector<uint16_t>{uint16_t(c.in), uint16_t(c.out)}, 2, 1, 1, 1, c.bitDepth);
        else
            f = makeStack(std::vector<uint8_t>{uint8_t(c.in), uint8_t(c.out)}, 2, 1, 1, 1, c.bitDepth);
        f->invert();
        EXPECT_EQ(f->attributes().bitDepth, c.bitDepth);
        const int a = c.bitDepth > 8 ? samplesOf<uint16_t>(*f)[0] : samplesOf<uint8_t>(*f)[0];
        const int b = c.bitDepth > 8 ? samplesOf<uint16_t>(*f)[1] : samplesOf<uint8_t>(*f)[1];
        EXPECT_EQ(a, c.out) << c.bitDepth;
        EXPECT_EQ(b, c.in) << c.bitDepth;
        f->invert();
        const int back = c.bitDepth > 8 ? samplesOf<uint16_t>(*f)[0] : samplesOf<uint8_t>(*f)[0];
        EXPECT_EQ(back, c.in);
    }
}

TEST(StackFilters, OffsetIsClampedToTheDepth)
{
    auto f = makeStack(std::vector<uint8_t>{200, 7, 50, 8}, 2, 1, 1, 2, 8);
    // Channel 0 holds 200 and 50: the first would reach 300 and stops at 255, the second becomes
    // 150. The 7 and 8 of channel 1 stay.
    f->addOffset(100, 0);
    EXPECT_EQ(samplesOf<uint8_t>(*f), (std::vector<uint8_t>{255, 7, 150, 8}));
    // Works on the clamped 255, not the 300 it would have been; both samples end below zero and
    // are held at 0.
    f->addOffset(-300, 0);
    EXPECT_EQ(samplesOf<uint8_t>(*f), (std::vector<uint8_t>{0, 7, 0, 8}));
    auto g = makeStack(std::vector<uint16_t>{4000, 10}, 2, 1, 1, 1, 12);
    // The limit comes from the 12-bit depth and not from the 16-bit storage: 4200 becomes 4095.
    g->addOffset(200, 0);
    EXPECT_EQ(samplesOf<uint16_t>(*g), (std::vector<uint16_t>{4095, 210}));
}

TEST(StackFilters, GaussianTablePrintsWeights)
{
    testing::internal::CaptureStdout();
    ImageFile::gaussianKernel(1.0);
    const std::string one = testing::internal::GetCapturedStdout();
    // 3 x 3: "gaussian kernel" and three lines; centre 0.398942, corners 0.146763.
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 4);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(one.rfind("gaussian kernel\n", 0), 0u);
    // The weights follow one another without a separator. The centre is 1 / sqrt(2 pi), a direct
    // neighbour has that times exp(-0.5), a corner times exp(-1).
    EXPECT_NE(one.find("0.1467630.2419710.146763\n0.2419710.3989420.241971\n"), std::string::npos) << one;

    testing::internal::CaptureStdout();
    // A sigma of 0.5 shrinks the table to its centre, 1 / (0.5 * sqrt(2 pi)); a sigma of 0 leaves
    // the heading alone.
    ImageFile::gaussianKernel(0.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "gaussian kernel\n0.797885\n");

    testing::internal::CaptureStdout();
    ImageFile::gaussianKernel(0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "gaussian kernel\n");
}

TEST(StackFilters, QuickSelectGivesTheLowerMedian)
{
    std::vector<int> a = {5, 1, 4, 2, 3};
    EXPECT_EQ(ImageFile::quickSelectMedian(a.data(), 5), 3);
    // An even count has two middle values, and the lower one is wanted: of 1, 2, 3, 4 that is 2,
    // at sorted index (4 - 1) / 2 = 1.
    std::vector<int> b = {4, 1, 3, 2};
    EXPECT_EQ(ImageFile::quickSelectMedian(b.data(), 4), 2);
    // An empty input returns 0 without touching the pointer.
    EXPECT_EQ(ImageFile::quickSelectMedian(nullptr, 0), 0);
    std::mt19937 rng(4);
    for (int n = 1; n < 60; ++n) {
        std::vector<int> v(static_cast<size_t>(n));
        std::uniform_int_distribution<int> dist(-5, 5 + n); // plenty of ties
        for (int& x : v)
            x = dist(rng);
        // Copied before the call, because the selection moves elements around in the caller's
        // array.
        std::vector<int> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(ImageFile::quickSelectMedian(v.data(), n), sorted[size_t((n - 1) / 2)]) << n;
        // Sorting both sides ignores the new order but still reveals a value that was lost or
        // written twice.
        std::sort(v.begin(), v.end());
        EXPECT_EQ(v, sorted); // only reordered
    }
}

TEST(StackFilters, FreedSamplesAreReadAgainOrReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("stack.raw");
    std::vector<uint8_t> samples(5 * 5, 10);
    samples[12] = 90;
    {
        // The file object ends with this block, which flushes and closes it before the stack reads
        // the same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size()));
    }
    ImageFile f(QStringList{path}, 0, 5, 5, 1, 1, 8);
    ASSERT_TRUE(f.readAll());
    // Frees the samples, so the filter below has to read them from the file before it can run. The
    // centre value of 90 is then erased by the minimum.
    f.deleteStack();
    f.minfilter(3, 0, false);
    ASSERT_NE(f.stack(), nullptr);
    EXPECT_EQ(samplesOf<uint8_t>(f), std::vector<uint8_t>(25, 10));
    f.deleteStack();
    f.invert();
    ASSERT_NE(f.stack(), nullptr);
    // 255 - 90 = 165 shows that the file's samples were read again; inverting the filtered ones
    // would give 245.
    EXPECT_EQ(samplesOf<uint8_t>(f)[12], 165);

    // A stack made from a buffer has nothing to read again from.
    auto g = makeStack(samples, 5, 5, 1, 1, 8);
    // Both operations must then report under their own names and leave the stack without samples,
    // not work on a null buffer.
    g->deleteStack();
    g->medianfilter(3, -1, false);
    g->invert();
    EXPECT_EQ(g->stack(), nullptr);
    EXPECT_EQ(g->messages(), (QStringList{"Could not read the samples again for medianfilter",
                                          "Could not read the samples again for invert"}));
}

TEST(StackFilters, AllocationFailureLeavesTheStackAsItWas)
{
    const std::vector<uint16_t> samples = randomSamples<uint16_t>(6 * 5 * 4 * 2, 4096, 31, false);
    auto f = makeStack(samples, 6, 5, 4, 2, 12);
    // Room for one channel's planar copy, not for the whole new buffer.
    filterkernels::setAllocationLimit(6 * 5 * 4 * 2);
    f->maxfilter(3, -1, false);
    f->minfilter(3, 1, true);
    f->meanfilter(3, 0, false);
    f->medianfilter(3, -1, true);
    f->backgroundSubtract(3, -1, 50);
    f->zfilter(3, 1, 100);
    // Lifted before the checks, as the limit is not tied to this stack and would also hit the
    // tests that follow.
    filterkernels::setAllocationLimit(0);
    const QStringList expected = {
        "Could not allocate memory for maxfilter",    "Could not allocate memory for minfilter",
        "Could not allocate memory for meanfilter",   "Could not allocate memory for medianfilter",
        "Could not allocate memory for backgroundSubtract", "Could not allocate memory for zfilter",
    };
    EXPECT_EQ(f->messages(), expected);
    // Unchanged samples show that no filter wrote a partial result back before its allocation
    // failed.
    EXPECT_EQ(samplesOf<uint16_t>(*f), samples);
}
