#include "imagefile/channelstatistics.h"
#include "imagefile/imagefile.h"
#include "tests/imagefile/stackfixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <iostream>
#include <malloc.h>
#include <numeric>
#include <memory>
#include <vector>

using stackfixtures::capturedStdout;

namespace {

ChannelStatistics::Histogram histogramOf(std::initializer_list<quint64> counts)
{
    return ChannelStatistics::Histogram(counts);
}

// An 8-bit stack made from a list of samples (x * y * z * channels of them).
ImageFile* byteStack(int x, int y, int z, int channels, std::initializer_list<int> samples)
{
    ImageFile* s = new ImageFile(x, y, z, channels, 8);
    int i = 0;
    for (int v : samples)
        s->stack()[i++] = static_cast<unsigned char>(v);
    return s;
}

} // namespace

TEST(ChannelStatistics, SummaryOfASmallSlice)
{
    std::unique_ptr<ImageFile> s(byteStack(2, 2, 1, 1, {0, 0, 10, 255}));
    s->generateStatistics();
    const ChannelStatistics& st = s->statistics(0);
    EXPECT_EQ(st.min, 0);
    EXPECT_EQ(st.max, 255);
    EXPECT_EQ(st.mode, 0u);
    EXPECT_DOUBLE_EQ(st.mean, 66.25);
    EXPECT_DOUBLE_EQ(st.median, 127.5);
    EXPECT_EQ(st.owner, s.get());
    EXPECT_EQ(st.histogram.size(), 256);
    EXPECT_EQ(s->attributes().maxValue, 255);
}

TEST(ChannelStatistics, SummaryRules)
{
    // A tie between bins 3 and 7 goes to the lower bin.
    ChannelStatistics tie(histogramOf({0, 0, 0, 5, 1, 0, 0, 5, 0}), nullptr);
    EXPECT_EQ(tie.mode, 3u);
    EXPECT_EQ(tie.min, 3);
    EXPECT_EQ(tie.max, 7);
    EXPECT_DOUBLE_EQ(tie.median, 5.0);
    EXPECT_DOUBLE_EQ(tie.mean, (5 * 3 + 4 + 5 * 7) / 11.0);

    ChannelStatistics empty(histogramOf({0, 0, 0}), nullptr);
    EXPECT_EQ(empty.min, 0);
    EXPECT_EQ(empty.max, 0);
    EXPECT_EQ(empty.mode, 0u);
    EXPECT_DOUBLE_EQ(empty.mean, 0.0);
    EXPECT_TRUE(empty.sliceMean.isEmpty());

    // Combining sums bin by bin over the first record's bins.
    ChannelStatistics a(histogramOf({1, 0, 2}), nullptr);
    ChannelStatistics b(histogramOf({0, 4, 1, 9}), nullptr);
    ChannelStatistics both(std::vector<ChannelStatistics>{a, b});
    EXPECT_EQ(both.histogram, histogramOf({1, 4, 3}));
    EXPECT_EQ(both.mode, 1u);
    EXPECT_EQ(both.owner, nullptr);
    EXPECT_TRUE(both.sliceHistograms.empty());
}

TEST(ChannelStatistics, PerSliceMomentsAndHistograms)
{
    // Slice 0 is half 0 and half 2; slice 1 is constant 5. Two channels.
    std::unique_ptr<ImageFile> s(byteStack(2, 2, 2, 2, {0, 1, 0, 1, 2, 1, 2, 1,   // slice 0
                                                        5, 9, 5, 9, 5, 9, 5, 200})); // slice 1
    s->generateStatistics();
    const ChannelStatistics& c0 = s->statistics(0);
    ASSERT_EQ(c0.sliceMean.size(), 2);
    EXPECT_DOUBLE_EQ(c0.sliceMean[0], 1.0);
    EXPECT_DOUBLE_EQ(c0.sliceSdev[0], std::sqrt(4.0 / 3.0));
    EXPECT_DOUBLE_EQ(c0.sliceSkew[0], 0.0);
    EXPECT_DOUBLE_EQ(c0.sliceMean[1], 5.0);
    EXPECT_DOUBLE_EQ(c0.sliceSdev[1], 0.0);
    EXPECT_DOUBLE_EQ(c0.sliceKurtosis[1], 0.0);
    ASSERT_EQ(c0.sliceHistograms.size(), 2u);
    EXPECT_EQ(c0.sliceHistograms[0][2], 2u);
    EXPECT_EQ(c0.histogram[5], 4u);

    const ChannelStatistics& c1 = s->statistics(1);
    EXPECT_EQ(c1.max, 200);
    EXPECT_EQ(c1.sliceHistograms[1][9], 3u);

    // The direct computation from the samples agrees with the histogram one.
    double mean, sdev, skew, kurt;
    s->sampleMoments(1, 1, mean, sdev, skew, kurt);
    EXPECT_DOUBLE_EQ(mean, c1.sliceMean[1]);
    EXPECT_NEAR(sdev, c1.sliceSdev[1], 1e-9);
    EXPECT_NEAR(skew, c1.sliceSkew[1], 1e-9);
    EXPECT_NEAR(kurt, c1.sliceKurtosis[1], 1e-9);
}

TEST(ChannelStatistics, BinsFollowMaxValueAndBrightSamplesGoToTheLastBin)
{
    ImageFile s(2, 1, 1, 1, 12);
    unsigned short* w = reinterpret_cast<unsigned short*>(s.stack());
    w[0] = 7;
    w[1] = 3000;
    s.generateStatistics();
    EXPECT_EQ(s.statistics(0).histogram.size(), 4096);
    EXPECT_EQ(s.attributes().maxValue, 3000);
    s.generateStatistics();
    EXPECT_EQ(s.statistics(0).histogram.size(), 3001);

    // A header that understates the maximum: the bright sample counts as
    // bright, not as black.
    s.attributes().maxValue = 100;
    s.generateStatistics();
    const ChannelStatistics& st = s.statistics(0);
    ASSERT_EQ(st.histogram.size(), 101);
    EXPECT_EQ(st.histogram[0], 0u);
    EXPECT_EQ(st.histogram[100], 1u);
    EXPECT_EQ(st.max, 100);

    // A claimed maximum beyond 16 bits does not allocate beyond 65536 bins.
    s.attributes().maxValue = 2000000000;
    s.generateStatistics();
    EXPECT_EQ(s.statistics(0).histogram.size(), 65536);
}

// Every time point of a series keeps its statistics: a 16-bit time point of
// one voxel must not keep 65536 bins for it (half a megabyte), whatever
// its depth, and what its records answer stays the same.
TEST(ChannelStatistics, TimePointsKeepStatisticsInProportionToTheirSamples)
{
    constexpr int T = 300;
    auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return double(m.uordblks + m.hblkhd);
    };
    std::vector<std::unique_ptr<ImageFile>> points;
    points.reserve(T);
    const double before = heap();
    for (int t = 0; t < T; ++t) {
        points.push_back(std::make_unique<ImageFile>(1, 1, 1, 1, 16));
        reinterpret_cast<unsigned short*>(points.back()->stack())[0] = quint16(1000 + 7 * t);
        testing::internal::CaptureStdout();
        points.back()->generateStatistics();
        capturedStdout();
    }
    EXPECT_LT((heap() - before) / T, 16.0 * 1024) << "bytes per time point";

    for (int t : {0, T - 1}) {
        const int v = 1000 + 7 * t;
        ImageFile& f = *points[size_t(t)];
        EXPECT_EQ(f.statisticsList()[0].bins(), 65536);
        EXPECT_EQ(f.stackEntropy(0), 0.0);
        EXPECT_EQ(f.maxEntropy(0), 0.0);
        EXPECT_EQ(f.sliceEntropy(0, 0), 0.0);
        const ChannelStatistics& s = f.statistics(0);
        ASSERT_EQ(s.histogram.size(), 65536);
        EXPECT_EQ(s.histogram[v], 1u);
        EXPECT_EQ(std::accumulate(s.histogram.begin(), s.histogram.end(), quint64(0)), 1u);
        EXPECT_EQ(s.min, v);
        EXPECT_EQ(s.max, v);
        EXPECT_EQ(s.mode, quint32(v));
        EXPECT_EQ(s.sliceHistograms.at(0)[v], 1u);
    }
}

// A time-lapse keeps every time point's statistics: their histograms take
// memory near the samples however the samples spread, camera noise of 12
// bits or the whole 16-bit range (where there are fewer samples than bins),
// not a dozen bytes a filled bin.
TEST(ChannelStatistics, TimePointsKeepStatisticsNearTheirSamplesHoweverTheySpread)
{
    constexpr int T = 200, X = 64, Y = 64, Z = 10;
    auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return double(m.uordblks + m.hblkhd);
    };
    struct Case
    {
        const char* name;
        quint32 range;
    } cases[] = {{"12 bits", 4096}, {"the whole 16-bit range", 65536}};
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<ImageFile>> points;
        quint32 state = 61;
        for (int t = 0; t < T + 4; ++t) {
            points.push_back(std::make_unique<ImageFile>(X, Y, Z, 1, 16));
            unsigned short* w = reinterpret_cast<unsigned short*>(points.back()->stack());
            for (qint64 i = 0; i < qint64(X) * Y * Z; ++i) {
                state = state * 1664525u + 1013904223u;
                w[i] = static_cast<unsigned short>((state >> 8) % c.range);
            }
        }
        auto count = [&points](int from, int to) {
            for (int t = from; t < to; ++t) {
                testing::internal::CaptureStdout();
                points[size_t(t)]->generateStatistics();
                capturedStdout();
            }
        };
        // The counting threads' own tallies are made first.
        count(0, 4);
        const double before = heap();
        count(4, T + 4);
        const double perTimePoint = (heap() - before) / T;
        const double samples = 2.0 * X * Y * Z;
        EXPECT_LT(perTimePoint, 1.25 * samples) << c.name << ": bytes per time point";
        EXPECT_EQ(points.back()->statistics(0).sliceHistograms.size(), size_t(Z)) << c.name;
    }
}

TEST(ChannelStatistics, MissingChannelAndUnreadStack)
{
    std::unique_ptr<ImageFile> s(byteStack(1, 1, 1, 2, {1, 2}));
    s->generateStatistics();
    testing::internal::CaptureStdout();
    const ChannelStatistics& none = s->statistics(5);
    EXPECT_NE(capturedStdout().find("I don't have any stats!!!"), std::string::npos);
    EXPECT_EQ(none.owner, nullptr);
    EXPECT_TRUE(none.histogram.isEmpty());

    QTemporaryDir dir;
    QFile f(dir.filePath("s.raw"));
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray("\x03\x03\x04\x05", 4));
    f.close();
    ImageFile unread(QStringList() << f.fileName(), 0, 2, 2, 1, 1, 8);
    EXPECT_EQ(unread.statistics(0).max, 5);
    EXPECT_NE(unread.stack(), nullptr);

    ImageFile noSamples;
    testing::internal::CaptureStdout();
    noSamples.generateStatistics();
    EXPECT_NE(capturedStdout().find("Must load a stack first"), std::string::npos);
    EXPECT_TRUE(noSamples.statisticsList().empty());
}

TEST(ChannelStatistics, Entropies)
{
    // 256 distinct values, each once.
    ImageFile s(16, 16, 1, 1, 8);
    for (int i = 0; i < 256; ++i)
        s.stack()[i] = static_cast<unsigned char>(i);
    s.generateStatistics();
    EXPECT_DOUBLE_EQ(s.maxEntropy(0), 8.0);
    EXPECT_NEAR(s.stackEntropy(0), 8.0, 1e-12);
    EXPECT_NEAR(s.sliceEntropy(0, 0), 8.0, 1e-12);
    EXPECT_DOUBLE_EQ(s.maxSliceEntropy(0, 0), 8.0);
    EXPECT_DOUBLE_EQ(s.sliceEntropy(0, 1), 0.0);
    EXPECT_DOUBLE_EQ(s.stackEntropy(1), 0.0);
    EXPECT_DOUBLE_EQ(s.maxEntropy(-1), 0.0);

    // Doubling maps 256 values onto 128 even bins (and the top half to the last).
    EXPECT_NEAR(s.scaledSliceEntropy(0, 0, 1.0), 8.0, 1e-12);
    EXPECT_LT(s.scaledSliceEntropy(0, 0, 2.0), 8.0);
}

TEST(ChannelStatistics, CorrectedEntropyWeightsTheUpperBinByTheFraction)
{
    // Two slices of four voxels: values 1 1 5 5 and 2 2 2 2.
    std::unique_ptr<ImageFile> s(byteStack(2, 2, 2, 1, {1, 1, 5, 5, 2, 2, 2, 2}));
    s->generateStatistics();
    const double unchanged = s->stackEntropy(0);
    // Factors of 1.0 leave the histogram as it is.
    EXPECT_NEAR(s->correctedEntropy(0, QVector<double>{1.0, 1.0}), unchanged, 1e-12);
    // A slice without a factor of its own keeps its intensities; nothing is
    // read past the factors given.
    EXPECT_NEAR(s->correctedEntropy(0, QVector<double>{1.0}), unchanged, 1e-12);

    // Factor 0.5 on slice 0: bin 5 becomes 2.5, half in bin 2 and half in
    // bin 3; bin 1 becomes 0.5, half in 0 and half in 1. Slice 1 keeps 2 2 2 2.
    // H: bin0 1, bin1 1, bin2 1 + 4, bin3 1 (of 8 voxels).
    const double p[] = {1 / 8.0, 1 / 8.0, 5 / 8.0, 1 / 8.0};
    double expected = 0;
    for (double q : p)
        expected -= q * std::log2(q);
    EXPECT_NEAR(s->correctedEntropy(0, QVector<double>{0.5, 1.0}), expected, 1e-12);

    // A fraction of 0.25 puts three quarters into the lower bin.
    // Slice 0 with factor 1.25: 1 -> 1.25 (2 x 0.75 in bin 1, 2 x 0.25 in bin 2),
    // 5 -> 6.25 (1.5 in bin 6, 0.5 in bin 7).
    const double q[] = {1.5 / 8, (0.5 + 4) / 8, 1.5 / 8, 0.5 / 8};
    double quarter = 0;
    for (double v : q)
        quarter -= v * std::log2(v);
    EXPECT_NEAR(s->correctedEntropy(0, QVector<double>{1.25, 1.0}), quarter, 1e-12);

    testing::internal::CaptureStdout();
    EXPECT_DOUBLE_EQ(s->correctedEntropy(3, QVector<double>{1.0}), 0.0);
    EXPECT_NE(capturedStdout().find("Channel 3 not possible"), std::string::npos);
}

TEST(ChannelStatistics, DumpFormat)
{
    ChannelStatistics st(histogramOf({0, 2, 0, 2}), nullptr);
    std::ostringstream out;
    out << st;
    EXPECT_EQ(out.str(), "Mean 2 Median 2 Mode 1\nMin 1 Max 3\n");
}

TEST(ChannelStatistics, LargeStacksCountedInRangesMatchAPlainCount)
{
    // Big enough to be split across threads: 64 slices of 256 x 256, two
    // 12-bit channels.
    const int X = 256, Y = 256, Z = 64, C = 2;
    ImageFile s(X, Y, Z, C, 12);
    unsigned short* w = reinterpret_cast<unsigned short*>(s.stack());
    quint32 state = 12345;
    for (qint64 i = 0; i < s.sampleCount(); ++i) {
        state = state * 1664525u + 1013904223u;
        w[i] = static_cast<unsigned short>((state >> 8) % (i % 2 ? 4096 : 700));
    }
    s.generateStatistics();
    ASSERT_EQ(s.statisticsList().size(), 2u);
    for (int c = 0; c < C; ++c) {
        const ChannelStatistics& st = s.statistics(c);
        ASSERT_EQ(st.sliceHistograms.size(), size_t(Z));
        std::vector<quint64> total(4096, 0);
        for (int z = 0; z < Z; ++z) {
            std::vector<quint64> plain(4096, 0);
            for (qint64 v = 0; v < qint64(X) * Y; ++v)
                ++plain[w[(qint64(z) * X * Y + v) * C + c]];
            for (int b = 0; b < 4096; ++b) {
                ASSERT_EQ(st.sliceHistograms[size_t(z)][b], plain[size_t(b)])
                    << "channel " << c << " slice " << z << " bin " << b;
                total[size_t(b)] += plain[size_t(b)];
            }
        }
        for (int b = 0; b < 4096; ++b)
            ASSERT_EQ(st.histogram[b], total[size_t(b)]);
    }
    EXPECT_EQ(s.statistics(0).max, 699);
}

namespace {

// Statistics of one channel worked out the plain way: a full histogram of
// every slice, moments and entropies over every bin.
struct PlainStatistics
{
    std::vector<QVector<quint64>> slices;
    QVector<quint64> total;
    std::vector<double> mean, sdev, skew, kurtosis;
};

PlainStatistics plainStatistics(ImageFile& s, int channel, int bins)
{
    const StackAttributes& a = s.attributes();
    const qint64 n = qint64(a.x) * a.y;
    PlainStatistics p;
    p.total = QVector<quint64>(bins, 0);
    for (int z = 0; z < a.z; ++z) {
        QVector<quint64> h(bins, 0);
        for (qint64 i = 0; i < n; ++i) {
            const int v = s.voxelValue(int(i % a.x), int(i / a.x), z, channel);
            ++h[qMin(v, bins - 1)];
        }
        for (int b = 0; b < bins; ++b)
            p.total[b] += h[b];
        double m = 0, sd = 0, sk = 0, ku = 0;
        if (n >= 2) {
            double sum = 0;
            for (int b = 0; b < bins; ++b)
                sum += double(h[b]) * b;
            m = sum / double(n);
            double e = 0, s2 = 0, s3 = 0, s4 = 0;
            for (int b = 0; b < bins; ++b) {
                if (!h[b])
                    continue;
                const double c = double(h[b]), d = b - m, d2 = d * d;
                e += c * d;
                s2 += c * d2;
                s3 += c * d2 * d;
                s4 += c * d2 * d2;
            }
            const double v = (s2 - e * e / double(n)) / double(n - 1);
            sd = std::sqrt(v);
            if (v != 0.0) {
                sk = s3 / (double(n) * v * sd);
                ku = s4 / (double(n) * v * v) - 3.0;
            }
        }
        p.slices.push_back(h);
        p.mean.push_back(m);
        p.sdev.push_back(sd);
        p.skew.push_back(sk);
        p.kurtosis.push_back(ku);
    }
    return p;
}

double plainEntropy(const QVector<quint64>& h, double total)
{
    double r = 0;
    for (quint64 c : h)
        if (c) {
            const double q = double(c) / total;
            r -= q * std::log2(q);
        }
    return r;
}

// Fills every sample of s (voxel index i, channel ch) with sample(i, ch).
template <typename Sample>
void fillSamples(ImageFile& s, const Sample& sample)
{
    const StackAttributes& a = s.attributes();
    const qint64 voxels = qint64(a.x) * a.y * a.z;
    const int channels = a.channels;
    for (qint64 i = 0; i < voxels; ++i)
        for (int ch = 0; ch < channels; ++ch) {
            const int v = sample(i, ch);
            if (a.bitDepth > 8)
                reinterpret_cast<unsigned short*>(s.stack())[i * channels + ch] = static_cast<unsigned short>(v);
            else
                s.stack()[i * channels + ch] = static_cast<unsigned char>(v);
        }
}

// Checks every figure of the statistics generateStatistics() left in s
// against the plain computation of the same samples over bins bins; gives
// the largest sample of all channels in *largest.
void expectPlainStatistics(ImageFile& s, int bins, int* largest)
{
    const StackAttributes& a = s.attributes();
    const qint64 voxels = a.voxelCount();
    ASSERT_EQ(s.statisticsList().size(), size_t(a.channels));
    *largest = 0;
    for (int ch = 0; ch < a.channels; ++ch) {
        const PlainStatistics p = plainStatistics(s, ch, bins);
        const ChannelStatistics& st = s.statistics(ch);
        const ChannelStatistics plain(p.total, nullptr);
        ASSERT_EQ(st.histogram, p.total);
        EXPECT_EQ(st.mean, plain.mean);
        EXPECT_EQ(st.median, plain.median);
        EXPECT_EQ(st.mode, plain.mode);
        EXPECT_EQ(st.min, plain.min);
        EXPECT_EQ(st.max, plain.max);
        *largest = qMax(*largest, int(plain.max));
        ASSERT_EQ(st.sliceHistograms.size(), size_t(a.z));
        QVector<double> factors;
        for (int z = 0; z < a.z; ++z) {
            const SliceHistogram& h = st.sliceHistograms[size_t(z)];
            EXPECT_EQ(h.size(), bins);
            ASSERT_EQ(h.toHistogram(), p.slices[size_t(z)]) << "slice " << z;
            EXPECT_EQ(h[bins - 1], p.slices[size_t(z)][bins - 1]);
            EXPECT_EQ(h[-1], 0u);
            EXPECT_EQ(h[bins], 0u);
            EXPECT_EQ(st.sliceMean[z], p.mean[size_t(z)]);
            EXPECT_EQ(st.sliceSdev[z], p.sdev[size_t(z)]);
            EXPECT_EQ(st.sliceSkew[z], p.skew[size_t(z)]);
            EXPECT_EQ(st.sliceKurtosis[z], p.kurtosis[size_t(z)]);
            EXPECT_EQ(s.sliceEntropy(ch, z), plainEntropy(p.slices[size_t(z)], double(a.x) * a.y));
            int filled = 0;
            for (quint64 c : p.slices[size_t(z)])
                filled += c != 0;
            EXPECT_EQ(s.maxSliceEntropy(ch, z), std::log2(double(filled)));
            factors << 0.75 + 0.1 * z;
        }
        EXPECT_EQ(s.stackEntropy(ch), plainEntropy(p.total, double(voxels)));
        // The corrected and scaled entropies walk the slice histograms too.
        std::vector<double> corrected(size_t(bins), 0.0);
        for (int z = 0; z < a.z; ++z)
            for (int b = 0; b < bins; ++b) {
                const double c = double(p.slices[size_t(z)][b]);
                if (c == 0.0)
                    continue;
                const double v = b * factors[z], f = v - std::floor(v);
                const int lower = int(std::floor(v));
                if (lower + 1 < bins) {
                    corrected[size_t(lower)] += c * (1.0 - f);
                    corrected[size_t(lower) + 1] += c * f;
                } else {
                    corrected[size_t(bins - 1)] += c;
                }
            }
        double expected = 0;
        for (double c : corrected)
            if (c > 0.0)
                expected -= c / double(voxels) * std::log2(c / double(voxels));
        EXPECT_EQ(s.correctedEntropy(ch, factors), expected);
        QVector<quint64> scaled(bins, 0);
        for (int b = 0; b < bins; ++b)
            scaled[int(qMin<double>(std::floor(b * 1.5 + 0.5), bins - 1))] += p.slices[0][b];
        EXPECT_EQ(s.scaledSliceEntropy(ch, 0, 1.5), plainEntropy(scaled, double(a.x) * a.y));
        EXPECT_EQ(SliceHistogram(p.slices[0]), st.sliceHistograms[0]);
    }
}

} // namespace

TEST(ChannelStatistics, SamplesBelowTheHeaderDepthGiveTheStatisticsOfEveryBin)
{
    // Header depth against what the samples hold: 16-bit stacks whose samples
    // stop at 4095, slices of a few samples spread over the whole range,
    // slices of one repeated value, bytes, and a header maximum the samples
    // pass (counted in the last bin).
    struct Case
    {
        const char* name;
        int x, y, z, c, bits, maxValue;
        int (*sample)(qint64 i, int channel);
    };
    const Case cases[] = {
        {"16-bit header, samples to 4095", 61, 47, 6, 2, 16, -1,
         [](qint64 i, int ch) { return int((i * 2654435761u >> 7) % (ch ? 4096 : 1200)); }},
        {"few samples over the whole range", 3, 1, 5, 1, 16, -1,
         [](qint64 i, int) { return i % 3 == 0 ? 0 : (i % 3 == 1 ? 65535 : int(i * 977 % 65536)); }},
        {"one value per slice", 8, 8, 4, 3, 16, -1, [](qint64 i, int ch) { return int(i / 64) * 1000 + ch; }},
        {"bytes", 33, 20, 3, 3, 8, -1, [](qint64 i, int ch) { return int((i * 31 + ch * 7) % 256); }},
        {"header maximum below the samples", 40, 10, 3, 1, 12, 1000,
         [](qint64 i, int) { return int(i * 37 % 4096); }},
        // One channel filling most bins of its slices, with runs of equal
        // values between the spread ones.
        {"one 12-bit channel filling its bins", 90, 70, 3, 1, 12, -1,
         [](qint64 i, int) { return i % 5 == 0 ? 17 : int((i * 2654435761u >> 9) % 4096); }},
        {"one 16-bit channel over the whole range", 300, 290, 3, 1, 16, -1,
         [](qint64 i, int) { return i % 7 == 0 ? 65535 : int((i * 2654435761u >> 3) % 65536); }},
        // Stacks of a single slice, as a projection leaves them.
        {"one slice, 16-bit header, samples to 4095", 61, 47, 1, 2, 16, -1,
         [](qint64 i, int ch) { return int((i * 2654435761u >> 7) % (ch ? 4096 : 1200)); }},
        {"one slice, few samples over the whole range", 3, 1, 1, 1, 16, -1,
         [](qint64 i, int) { return i == 0 ? 65535 : int(i * 977); }},
        {"one slice of five byte channels", 9, 7, 1, 5, 8, -1,
         [](qint64 i, int ch) { return int((i * 13 + ch * 50) % 256); }},
        {"one slice of one value", 16, 16, 1, 1, 16, -1, [](qint64, int) { return 3000; }},
        {"one slice, header maximum below the samples", 40, 10, 1, 1, 12, 1000,
         [](qint64 i, int) { return int(i * 37 % 4096); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ImageFile s(k.x, k.y, k.z, k.c, k.bits);
        s.attributes().maxValue = k.maxValue;
        fillSamples(s, k.sample);
        const int bins = k.maxValue >= 1 ? k.maxValue + 1 : 1 << k.bits;
        s.generateStatistics();
        int largest = 0;
        expectPlainStatistics(s, bins, &largest);
        if (HasFatalFailure())
            return;
        if (k.maxValue == -1) {
            EXPECT_EQ(s.attributes().maxValue, largest);
        }
    }
}

TEST(ChannelStatistics, CountsOfEverySizeAndProjectionsGiveTheFiguresOfAPlainCount)
{
    // Slices of many samples, as cameras give them: counts per bin from a
    // few (samples over the whole 16-bit range) to hundreds (12 and 8 bits)
    // to more than 65535 in one bin (a dark background), one channel and
    // several; each as a stack and as its maximum-intensity projection.
    struct Case
    {
        const char* name;
        int x, y, z, c, bits;
        int (*sample)(qint64 i, int channel);
    };
    const Case cases[] = {
        {"16 bits over the whole range", 512, 512, 3, 1, 16,
         [](qint64 i, int) { return int((quint64(i) * 2654435761u >> 7) % 65536); }},
        {"two 12-bit channels", 256, 256, 3, 2, 12,
         [](qint64 i, int ch) { return int((quint64(i) * 2654435761u >> 9) % (ch ? 4096 : 100)); }},
        {"three 8-bit channels", 400, 300, 4, 3, 8,
         [](qint64 i, int ch) { return int((quint64(i) * 40503u + quint64(ch) * 7) >> 3) % 256; }},
        {"a dark background filling one bin past 65535", 300, 300, 2, 1, 16,
         [](qint64 i, int) { return i % 10 == 0 ? int(quint64(i) * 2654435761u % 65536) : 0; }},
        {"a bright channel beside a dark one", 320, 240, 2, 2, 16,
         [](qint64 i, int ch) { return ch ? int(quint64(i) * 2654435761u % 65536) : (i % 9 == 0 ? 12 : 0); }},
        // Fewer samples than bins: the filled bins alone are kept.
        {"small slices over the whole 16-bit range", 64, 64, 3, 1, 16,
         [](qint64 i, int) { return int((quint64(i) * 2654435761u >> 7) % 65536); }},
        {"values far apart, each in hundreds of samples", 40, 40, 2, 1, 16,
         [](qint64 i, int) { return int(i % 5) * 16383; }},
        {"values far apart and the top value, a few samples each", 40, 40, 2, 2, 16,
         [](qint64 i, int ch) { return ch ? int(i % 50) * 1300 + int(i % 3) : (i % 7 ? 65535 : int(i % 97) * 600); }},
    };
    for (const Case& k : cases) {
        for (const bool project : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (project ? ", projected" : ""));
            ImageFile s(k.x, k.y, k.z, k.c, k.bits);
            fillSamples(s, k.sample);
            if (project)
                ASSERT_TRUE(s.maxIntensityProject());
            else
                s.generateStatistics();
            ASSERT_EQ(s.attributes().z, project ? 1 : k.z);
            int largest = 0;
            expectPlainStatistics(s, 1 << k.bits, &largest);
            if (HasFatalFailure())
                return;
        }
    }
}

namespace {

// Everything a count gives, of every channel, compared with expect.
void expectSameRecords(ImageFile& made, ImageFile& counted)
{
    EXPECT_EQ(made.attributes().maxValue, counted.attributes().maxValue);
    ASSERT_EQ(made.statisticsList().size(), counted.statisticsList().size());
    for (size_t c = 0; c < counted.statisticsList().size(); ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const ChannelStatistics& m = made.statisticsList()[c];
        const ChannelStatistics& k = counted.statisticsList()[c];
        EXPECT_EQ(m.bins(), k.bins());
        EXPECT_EQ(m.fullHistogram(), k.fullHistogram());
        EXPECT_EQ(m.compactHistogram, k.compactHistogram);
        EXPECT_EQ(m.heldBytes(), k.heldBytes());
        EXPECT_EQ(m.min, k.min);
        EXPECT_EQ(m.max, k.max);
        EXPECT_EQ(m.mode, k.mode);
        EXPECT_EQ(m.mean, k.mean);
        EXPECT_EQ(m.median, k.median);
        ASSERT_EQ(m.sliceHistograms.size(), k.sliceHistograms.size());
        for (size_t z = 0; z < k.sliceHistograms.size(); ++z) {
            EXPECT_EQ(m.sliceHistograms[z], k.sliceHistograms[z]) << "slice " << z;
            EXPECT_EQ(m.sliceHistograms[z].heldBytes(), k.sliceHistograms[z].heldBytes()) << "slice " << z;
        }
        EXPECT_EQ(m.sliceMean, k.sliceMean);
        EXPECT_EQ(m.sliceSdev, k.sliceSdev);
        EXPECT_EQ(m.sliceSkew, k.sliceSkew);
        EXPECT_EQ(m.sliceKurtosis, k.sliceKurtosis);
    }
}

} // namespace

// The statistics of an inversion or a flip are made from those kept, not
// counted: they are what a count of the changed samples gives, record for
// record, for samples packed in a few values or spread thin over the
// depth, one slice or many, one channel or two, and bins kept from a
// header's largest value; where the kept bins may hold samples beyond
// their last one, nothing is made (the samples must be counted).
TEST(ChannelStatistics, StatisticsOfInversionsAndFlipsAreThoseOfACount)
{
    struct Case
    {
        const char* name;
        int bits, channels, x, y, z;
        int low, high;  // the samples' range
        int headerMax;  // the largest value kept before the operation; -1 none
        bool made;      // whether the kept records can give the new ones
    };
    const Case cases[] = {
        {"12-bit samples in 16 bits", 16, 1, 24, 20, 7, 0, 3999, -1, true},
        {"two channels, thin over 16 bits", 16, 2, 9, 7, 5, 3, 65000, -1, true},
        {"one slice", 16, 1, 31, 17, 1, 200, 40000, -1, true},
        {"two channels of bytes in one slice", 8, 2, 13, 11, 1, 0, 255, -1, true},
        {"bytes", 8, 1, 33, 9, 6, 10, 250, -1, true},
        {"a 12-bit depth", 12, 1, 16, 16, 4, 5, 4000, -1, true},
        {"a header above the samples", 16, 1, 16, 12, 3, 50, 3000, 3500, true},
        {"a header reached by the samples", 16, 1, 16, 12, 3, 50, 3000, 3000, false},
        {"a header below the samples", 16, 1, 16, 12, 3, 50, 3000, 2000, false},
    };
    const char operations[] = {'I', 'X', 'Y', 'Z'};
    for (const Case& k : cases)
        for (const char operation : operations) {
            SCOPED_TRACE(std::string(k.name) + ", " + (operation == 'I' ? "inversion" : "flip along ")
                         + (operation == 'I' ? ' ' : operation));
            auto fill = [&k](ImageFile& f) {
                quint32 state = 977;
                const int span = k.high - k.low + 1;
                for (qint64 i = 0; i < f.sampleCount(); ++i) {
                    state = state * 1664525u + 1013904223u;
                    // Uneven: most samples low in the range, a few spread
                    // over all of it, the two ends filled.
                    const int v = i % 5 == 0 ? int((state >> 8) % quint32(span))
                                             : int((state >> 8) % quint32(std::max(1, span / 23)));
                    const int sample = i == 0 ? k.low : i == 1 ? k.high : k.low + v + int(i % 3);
                    if (k.bits > 8)
                        reinterpret_cast<quint16*>(f.stack())[i] = quint16(std::min(sample, k.high));
                    else
                        f.stack()[i] = quint8(std::min(sample, k.high));
                }
            };
            ImageFile made(k.x, k.y, k.z, k.channels, k.bits), counted(k.x, k.y, k.z, k.channels, k.bits);
            for (ImageFile* f : {&made, &counted}) {
                fill(*f);
                f->attributes().maxValue = k.headerMax;
                f->generateStatistics();
                if (operation == 'I')
                    f->invert();
                else
                    f->flip(operation);
            }
            const bool derived = operation == 'I' ? made.statisticsAfterInversion()
                                                  : made.statisticsAfterFlip(operation);
            ASSERT_EQ(derived, k.made);
            if (!derived)
                continue;
            counted.attributes().maxValue = -1;
            counted.generateStatistics();
            expectSameRecords(made, counted);
        }
}
