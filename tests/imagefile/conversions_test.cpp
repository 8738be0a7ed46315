/*
 * Checks the conversions of a stack between 16-bit and 8-bit samples, in both directions, by
 * comparing results with values worked out by hand or by a plain per-sample rule. Tests that start
 * from 16-bit data build it with wordStack, convert in place, and read the samples back with
 * bytesOf or wordsOf, whichever fits the depth the conversion leaves. Statistics taken with
 * generateStatistics before a conversion set the range it maps from, so the order of those two
 * calls matters. Some tests also pin the text printed to stdout, which has to be captured before
 * the conversion runs.
 */
#include "imagefile/imagefile.h"
#include "tests/imagefile/stackfixtures.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <vector>

using stackfixtures::capturedStdout;

namespace {

// A one-slice 16-bit stack holding the given samples (channels interleaved).
std::unique_ptr<ImageFile> wordStack(int bitDepth, int channels, const std::vector<int>& samples)
{
    // The number of samples must be a multiple of channels: the stack gets voxels * channels
    // samples, while the loop below writes the whole vector.
    const int voxels = int(samples.size()) / channels;
    auto s = std::make_unique<ImageFile>(voxels, 1, 1, channels, bitDepth);
    // stack() hands out bytes whatever the depth, so 16-bit samples are reached through a cast.
    unsigned short* w = reinterpret_cast<unsigned short*>(s->stack());
    for (size_t i = 0; i < samples.size(); ++i)
        w[i] = static_cast<unsigned short>(samples[i]);
    return s;
}

// Reads one byte per sample, so it suits a stack only once it is 8-bit; on a 16-bit stack it would
// return the single bytes of the first half of the data.
std::vector<int> bytesOf(ImageFile& s)
{
    std::vector<int> out;
    for (qint64 i = 0; i < s.sampleCount(); ++i)
        out.push_back(s.stack()[i]);
    return out;
}

// The counterpart of bytesOf for two-byte samples. On an 8-bit stack it would read past the end,
// since sampleCount() counts samples and not bytes.
std::vector<int> wordsOf(ImageFile& s)
{
    std::vector<int> out;
    const unsigned short* w = reinterpret_cast<const unsigned short*>(s.stack());
    for (qint64 i = 0; i < s.sampleCount(); ++i)
        out.push_back(w[i]);
    return out;
}

} // namespace

// clampLower drops the low bits above a depth of 8: at 12 bits the shift is 4, so 4095 gives 255,
// 16 gives 1 and 15 gives 0. clampUpper keeps the value and cuts it at 255, so 300 becomes 255
// while 200 stays.
TEST(Conversions, ClampLowerAndUpper)
{
    auto s = wordStack(12, 1, {4095, 16, 15, 0});
    s->attributes().maxValue = 4095;
    testing::internal::CaptureStdout();
    s->clampLower();
    EXPECT_NE(capturedStdout().find("ClampLower called: 12"), std::string::npos);
    EXPECT_EQ(bytesOf(*s), (std::vector<int>{255, 1, 0, 0}));
    EXPECT_EQ(s->attributes().bitDepth, 8);
    EXPECT_EQ(s->attributes().maxValue, 255);

    auto u = wordStack(16, 1, {300, 200, 255, 65535});
    u->clampUpper();
    EXPECT_EQ(bytesOf(*u), (std::vector<int>{255, 200, 255, 255}));
}

TEST(Conversions, EightBitStacksAreLeftAlone)
{
    ImageFile s(2, 1, 1, 1, 8);
    s.stack()[0] = 3;
    s.stack()[1] = 250;
    // Comparing the address afterwards shows that the buffer was not even replaced, which equal
    // samples alone would not tell.
    unsigned char* before = s.stack();
    testing::internal::CaptureStdout();
    s.clampLower();
    EXPECT_NE(capturedStdout().find("ClampLower called: 8"), std::string::npos);
    s.clampUpper();
    s.stackToByteSmartLower();
    s.stackToByte();
    s.stackToByteRange(0, 100);
    EXPECT_EQ(s.stack(), before);
    EXPECT_EQ(bytesOf(s), (std::vector<int>{3, 250}));
}

// The minimum is subtracted, then the result is shifted right until the range fits a byte. A range
// of 4095 needs 4 bits (4095 >> 4 = 255), 255 needs none, and 256 already needs one, which halves
// 256 to 128.
TEST(Conversions, SmartLowerShiftsByTheRange)
{
    struct Case { int lo, hi, sample, expected; };
    const Case cases[] = {{0, 4095, 4095, 255}, {100, 355, 355, 255}, {0, 256, 256, 128},
                          {100, 355, 100, 0}, {100, 355, 50, 0}};
    for (const Case& c : cases) {
        auto s = wordStack(16, 1, {c.lo, c.hi, c.sample});
        // The third sample counts in the statistics too, so the last case is measured from a
        // minimum of 50.
        s->generateStatistics();
        s->stackToByteSmartLower();
        EXPECT_EQ(bytesOf(*s)[2], c.expected) << c.lo << ".." << c.hi << " sample " << c.sample;
    }
}

// A channel spanning 255 or more is scaled and rounded, a narrower one only shifted to zero.
// Channel 0 has factor 255 / 510 = 0.5, so 3 gives 1.5 and rounds to 2; channel 1 spans 100, so
// 1050 becomes 50 and is not stretched.
TEST(Conversions, SmartMultScalesEachChannelOnItsOwn)
{
    // Channel 0 spans 0..510, channel 1 spans 1000..1100.
    auto s = wordStack(16, 2, {0, 1000, 510, 1100, 3, 1050, 1, 1000});
    s->generateStatistics();
    testing::internal::CaptureStdout();
    s->stackToByte();
    const std::string out = capturedStdout();
    EXPECT_NE(out.find("enter ImageFile::stackToByteSmartMult"), std::string::npos);
    EXPECT_NE(out.find("exit ImageFile::stackToByteSmartMult"), std::string::npos);
    EXPECT_EQ(bytesOf(*s), (std::vector<int>{0, 0, 255, 100, 2, 50, 1, 0}));
    EXPECT_EQ(s->attributes().bitDepth, 8);
    EXPECT_EQ(s->attributes().maxValue, 255);
}

TEST(Conversions, SamplesAboveTheRecordedMaximumSaturate)
{
    // Statistics say 0..510; a later sample of 2000 must not wrap past 255.
    auto s = wordStack(16, 1, {0, 510});
    s->generateStatistics();
    // Written after the statistics were taken, so the recorded maximum stays 510. Scaled by 0.5
    // the sample is 1000, which has to end at 255 and not at its low byte.
    reinterpret_cast<unsigned short*>(s->stack())[1] = 2000;
    s->stackToByte();
    EXPECT_EQ(bytesOf(*s), (std::vector<int>{0, 255}));

    auto lower = wordStack(16, 1, {0, 255});
    lower->generateStatistics();
    reinterpret_cast<unsigned short*>(lower->stack())[1] = 1000;
    lower->stackToByteSmartLower();
    EXPECT_EQ(bytesOf(*lower), (std::vector<int>{0, 255}));
}

TEST(Conversions, StackToByteWithoutStatisticsMeasuresTheSamples)
{
    auto s = wordStack(16, 2, {10, 0, 520, 7});
    // Guards the premise: with statistics present the test would not show that stackToByte
    // measures for itself. Channel 0 then spans 10..520 and is halved, channel 1 spans 0..7 and
    // keeps its values.
    ASSERT_TRUE(s->statisticsList().empty());
    s->stackToByte();
    EXPECT_EQ(bytesOf(*s), (std::vector<int>{0, 0, 255, 7}));
}

TEST(Conversions, RangeWindow)
{
    // The window 100..355 is 255 wide, so samples inside it are only shifted: 101 gives 1. Those
    // below go to 0, those above to 255, and one window serves both channels.
    auto s = wordStack(16, 2, {50, 100, 101, 356, 355, 1000});
    s->stackToByteRange(100, 355);
    EXPECT_EQ(bytesOf(*s), (std::vector<int>{0, 0, 1, 255, 255, 255}));

    // The top of a wider window lands on 254: the scaled value is not rounded to nearest as in
    // stackToByte.
    auto t = wordStack(16, 1, {1000});
    t->stackToByteRange(0, 1000);
    EXPECT_EQ(bytesOf(*t), (std::vector<int>{254}));

    // Empty, reversed and negative windows are refused; the depth still being 16 shows that no
    // conversion took place.
    for (auto [low, high] : {std::pair{5, 5}, std::pair{9, 3}, std::pair{-1, 10}}) {
        auto u = wordStack(16, 1, {7});
        u->stackToByteRange(low, high);
        EXPECT_EQ(u->attributes().bitDepth, 16);
    }
}

TEST(Conversions, StackToShortWidensOnlyByteStacks)
{
    ImageFile s(3, 1, 1, 1, 8);
    s.stack()[0] = 0;
    s.stack()[1] = 128;
    s.stack()[2] = 255;
    // Differs from the largest sample, so the check below shows that widening carries the recorded
    // maximum over and does not measure it anew.
    s.attributes().maxValue = 200;
    testing::internal::CaptureStdout();
    s.stackToShort();
    EXPECT_NE(capturedStdout().find("enter stackToShort()\nexit stackToShort()"), std::string::npos);
    EXPECT_EQ(wordsOf(s), (std::vector<int>{0, 128, 255}));
    EXPECT_EQ(s.attributes().bitDepth, 16);
    EXPECT_EQ(s.attributes().maxValue, 200);

    // A second call finds 16-bit samples and returns before printing, hence the empty capture.
    testing::internal::CaptureStdout();
    s.stackToShort();
    EXPECT_EQ(capturedStdout(), "");
}

TEST(Conversions, ConvertToDepthRescales)
{
    ImageFile s(3, 1, 1, 1, 8);
    s.stack()[0] = 255;
    s.stack()[1] = 128;
    s.stack()[2] = 1;
    s.attributes().maxValue = 255;
    testing::internal::CaptureStdout();
    // Samples are scaled by 4095 / 255, about 16.06, and rounded: 128 gives 2055.5 and so 2056.
    // The depth then reads 16, the storage width, and maxValue carries the 12-bit limit.
    s.convertToDepth(12);
    EXPECT_NE(capturedStdout().find("converting to 12bits"), std::string::npos);
    EXPECT_EQ(wordsOf(s), (std::vector<int>{4095, 2056, 16}));
    EXPECT_EQ(s.attributes().bitDepth, 16);
    EXPECT_EQ(s.attributes().maxValue, 4095);

    for (int bits : {7, 17}) {
        ImageFile t(1, 1, 1, 1, 8);
        t.stack()[0] = 9;
        t.convertToDepth(bits);
        EXPECT_EQ(t.attributes().bitDepth, 8);
    }
    // With no maximum recorded, maxValue is negative and has to stay so. The samples are still
    // scaled from the full byte range: 65535 / 255 = 257.
    ImageFile unset(1, 1, 1, 1, 8);
    unset.stack()[0] = 1;
    unset.convertToDepth(16);
    EXPECT_LT(unset.attributes().maxValue, 0);
    EXPECT_EQ(wordsOf(unset), std::vector<int>{257});
}

TEST(Conversions, LargeStacksConvertedInRangesMatchThePerSampleRule)
{
    // Large enough to be split across threads; two channels with their own ranges.
    const int X = 512, Y = 512, Z = 9, C = 2;
    std::vector<int> samples(size_t(X) * Y * Z * C);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = i % 2 ? int(1000 + (i * 7919) % 101) : int((i * 104729) % 4096);
    auto s = wordStack(16, C, samples);
    s->generateStatistics();
    // Taken before the conversion, because the expected values are worked out from the 16-bit
    // ranges.
    const int lo1 = s->statistics(1).min, hi1 = s->statistics(1).max;
    const int lo0 = s->statistics(0).min, hi0 = s->statistics(0).max;
    s->stackToByte();
    const std::vector<int> out = bytesOf(*s);
    ASSERT_EQ(out.size(), samples.size());
    // Must follow the same float arithmetic as the conversion, since the comparison is exact and a
    // rounding difference of one would fail.
    const float f0 = hi0 - lo0 >= 255 ? 255.0f / float(hi0 - lo0) : 1.0f;
    for (size_t i = 0; i < samples.size(); ++i) {
        const int v = samples[i];
        const int expected = i % 2 ? (v > lo1 ? v - lo1 : 0)
                                   : (v > lo0 ? int(float(v - lo0) * f0 + 0.5f) : 0);
        ASSERT_EQ(out[i], expected) << "sample " << i << " of value " << v;
    }
    // Confirms that channel 1 was narrow enough for the shift-only rule used in its expected
    // values.
    EXPECT_LE(hi1 - lo1, 255);
}

TEST(Conversions, SmartMultWithThreeChannelsAndARaggedEnd)
{
    // 3 channels x 5 voxels: one full block of four voxels and a tail of one.
    const std::vector<int> samples = {0,    100,  5000, 510,  140,  5255, 255, 120,
                                      5100, 3,    101,  5010, 509,  139,  4000};
    // The minimum of channel 2, 4000, is the last sample, so both the statistics and the
    // conversion have to reach the tail to get this right.
    auto s = wordStack(16, 3, samples);
    s->generateStatistics();
    s->stackToByte();
    // Channel 0 spans 0..510 (f 0.5), channel 1 100..140 (shift only),
    // channel 2 4000..5255 (f = 255 / 1255).
    const float f2 = 255.0f / 1255.0f;
    auto scaled = [&](int v) { return int(float(v - 4000) * f2 + 0.5f); };
    const std::vector<int> expected = {0,   0,  scaled(5000), 255, 40, 255, 128, 20,
                                       scaled(5100), 2, 1, scaled(5010), 255, 39, 0};
    EXPECT_EQ(bytesOf(*s), expected);
}
