// Statistics of a stack: per-slice and per-channel histograms, moments and
// entropies.
#include "imagefile/imagefile.h"
#include "imagefile/threadpool.h"

#include "imagefile/imageio.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <new>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string msText(Clock::time_point start)
{
    return QString::asprintf("%f", std::chrono::duration<double, std::milli>(Clock::now() - start).count())
        .toStdString();
}

} // namespace


namespace {

// Counts one slice of every channel in a single pass over the interleaved
// samples: voxels samples per channel, channel c counted into h[c] (bins
// entries each). A value beyond the last bin is counted in the last bin.
// Counting goes through 32-bit tallies (a slice has fewer than 2^32 voxels
// whenever this is used), which keeps the working set small.
template <typename T, int C>
void countSliceFixed(const T* p, qint64 voxels, quint32* const* h, unsigned int last)
{
    for (qint64 i = 0; i < voxels; ++i)
        for (int c = 0; c < C; ++c) {
            const unsigned int v = p[i * C + c];
            ++h[c][v < last ? v : last];
        }
}

// Any channel count, counters of any width.
template <typename T, typename Count>
void countInterleaved(const T* p, qint64 voxels, int channels, Count* const* h, unsigned int last)
{
    for (qint64 i = 0; i < voxels; ++i)
        for (int c = 0; c < channels; ++c) {
            const unsigned int v = p[i * channels + c];
            ++h[c][v < last ? v : last];
        }
}

template <typename T>
void countSlice(const T* p, qint64 voxels, int channels, quint32* const* h, int bins)
{
    const unsigned int last = unsigned(bins - 1);
    switch (channels) {
    case 1: {
        // Two tallies in turn break the chain of increments on equal values.
        quint32* a = h[0];
        qint64 i = 0;
        for (; i + 1 < voxels; i += 2) {
            const unsigned int v0 = p[i], v1 = p[i + 1];
            ++a[v0 < last ? v0 : last];
            ++a[bins + (v1 < last ? v1 : last)];
        }
        for (; i < voxels; ++i) {
            const unsigned int v = p[i];
            ++a[v < last ? v : last];
        }
        for (int b = 0; b < bins; ++b) {
            a[b] += a[bins + b];
            a[bins + b] = 0;
        }
        return;
    }
    case 2: countSliceFixed<T, 2>(p, voxels, h, last); return;
    case 3: countSliceFixed<T, 3>(p, voxels, h, last); return;
    case 4: countSliceFixed<T, 4>(p, voxels, h, last); return;
    default: countInterleaved(p, voxels, channels, h, last); return;
    }
}

// The same with 64-bit counts directly, for slices of 2^32 voxels or more.
template <typename T>
void countSliceWide(const T* p, qint64 voxels, int channels, quint64* const* h, int bins)
{
    countInterleaved(p, voxels, channels, h, unsigned(bins - 1));
}

// Mean, standard deviation (n - 1 in the denominator, with the rounding
// correction e = sum of (v - m)), skewness and excess kurtosis of n >= 2
// values from their mean m and the sums of the first to fourth powers of
// (v - m).
void momentsFromSums(qint64 n, double m, double e, double s2, double s3, double s4, double& mean,
                     double& sdev, double& skew, double& kurtosis)
{
    const double v = (s2 - e * e / double(n)) / double(n - 1);
    mean = m;
    sdev = std::sqrt(v);
    if (v != 0.0) {
        skew = s3 / (double(n) * v * sdev);
        kurtosis = s4 / (double(n) * v * v) - 3.0;
    }
}

// Mean, standard deviation, skewness and excess kurtosis of one slice histogram.
void histogramMoments(const quint64* h, int bins, qint64 n, double& mean, double& sdev,
                      double& skew, double& kurtosis)
{
    mean = sdev = skew = kurtosis = 0.0;
    if (n < 2)
        return;
    int lo = 0;
    while (lo < bins && h[lo] == 0)
        ++lo;
    int hi = bins - 1;
    while (hi > lo && h[hi] == 0)
        --hi;
    if (lo >= bins)
        return;
    double sum = 0.0;
    for (int i = lo; i <= hi; ++i)
        sum += double(h[i]) * i;
    const double m = sum / double(n);
    double e = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    for (int i = lo; i <= hi; ++i) {
        if (!h[i])
            continue;
        const double c = double(h[i]);
        const double d = i - m;
        const double d2 = d * d;
        e += c * d;
        s2 += c * d2;
        s3 += c * d2 * d;
        s4 += c * d2 * d2;
    }
    momentsFromSums(n, m, e, s2, s3, s4, mean, sdev, skew, kurtosis);
}

double entropyOf(const quint64* h, int bins, double total)
{
    if (total <= 0.0)
        return 0.0;
    double result = 0.0;
    for (int i = 0; i < bins; ++i)
        if (h[i]) {
            const double p = double(h[i]) / total;
            result -= p * std::log2(p);
        }
    return result;
}

} // namespace

void ImageFile::generateStatistics()
{
    std::cout << "enter generateStatistics" << std::endl;
    m_statistics.clear();
    if (!m_stack) {
        std::cout << "Must load a stack first" << std::endl;
        std::cout << "exit generateStatistics\n" << std::endl;
        return;
    }
    std::cout << m_attributes;

    const StackAttributes& a = m_attributes;
    const int channels = a.channels;
    const int slices = a.z;
    if (a.x <= 0 || a.y <= 0 || slices <= 0 || channels <= 0)
        return;

    // One bin per possible value; samples are at most 16 bits wide, so no
    // more than 65536 bins whatever the header claims.
    qint64 bins = a.maxValue >= 1 ? qint64(a.maxValue) + 1
                                  : (a.bitDepth > 0 && a.bitDepth < 17 ? (qint64(1) << a.bitDepth)
                                                                       : 65536);
    bins = qBound<qint64>(1, bins, 65536);
    const int B = int(bins);
    const qint64 n = qint64(a.x) * a.y;

    auto start = Clock::now();
    std::vector<std::vector<ChannelStatistics::Histogram>> sliceHistograms;
    std::vector<ChannelStatistics::Histogram> histograms;
    std::vector<QVector<double>> means, sdevs, skews, kurtoses;
    try {
        sliceHistograms.assign(size_t(channels), std::vector<ChannelStatistics::Histogram>());
        for (int c = 0; c < channels; ++c) {
            sliceHistograms[c].reserve(size_t(slices));
            for (int s = 0; s < slices; ++s)
                sliceHistograms[c].emplace_back(B, 0);
        }
        histograms.assign(size_t(channels), ChannelStatistics::Histogram(B, 0));
        means.assign(size_t(channels), QVector<double>(slices, 0.0));
        sdevs = skews = kurtoses = means;
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for statistics"));
        std::cout << "exit generateStatistics" << std::endl;
        return;
    }
    std::cout << "time spent allocating " << msText(start) << "ms" << std::endl;

    start = Clock::now();
    // Slices are counted in parallel ranges; each range has its own tallies
    // and writes only the histograms of its own slices.
    std::atomic<bool> failed(false);
    const unsigned char* bytes = a.bitDepth <= 8 ? m_stack : nullptr;
    const unsigned short* words = a.bitDepth <= 8 ? nullptr : shortStack();
    const qint64 grain = qMax<qint64>(1, (qint64(1) << 21) / qMax<qint64>(1, n * channels));
    ThreadPool::global().forRanges(slices, grain, [&](qint64 firstSlice, qint64 endSlice) {
        try {
            const bool narrow = n < (qint64(1) << 32);
            // Per channel 2 * B 32-bit counters (the second half is the
            // single-channel path's alternate tally).
            std::vector<quint32> tallies(narrow ? size_t(channels) * 2 * size_t(B) : 0, 0);
            std::vector<quint32*> tally(static_cast<size_t>(channels));
            std::vector<quint64*> wide(static_cast<size_t>(channels));
            for (int c = 0; c < channels; ++c)
                tally[size_t(c)] = narrow ? tallies.data() + size_t(c) * 2 * size_t(B) : nullptr;
            for (qint64 s = firstSlice; s < endSlice; ++s) {
                const qint64 offset = s * n * channels;
                if (!narrow) {
                    for (int c = 0; c < channels; ++c)
                        wide[size_t(c)] = sliceHistograms[c][s].data();
                    if (bytes)
                        countSliceWide(bytes + offset, n, channels, wide.data(), B);
                    else
                        countSliceWide(words + offset, n, channels, wide.data(), B);
                    continue;
                }
                if (bytes)
                    countSlice(bytes + offset, n, channels, tally.data(), B);
                else
                    countSlice(words + offset, n, channels, tally.data(), B);
                for (int c = 0; c < channels; ++c) {
                    quint64* h = sliceHistograms[c][s].data();
                    quint32* t = tally[size_t(c)];
                    for (int b = 0; b < B; ++b) {
                        h[b] = t[b];
                        t[b] = 0;
                    }
                }
            }
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    }, SampleLoopThreads);
    if (failed) {
        m_statistics.clear();
        addMessage(QStringLiteral("Could not allocate memory for statistics"));
        std::cout << "exit generateStatistics" << std::endl;
        return;
    }
    for (int c = 0; c < channels; ++c) {
        quint64* total = histograms[c].data();
        for (int s = 0; s < slices; ++s) {
            const quint64* h = sliceHistograms[c][s].constData();
            for (int i = 0; i < B; ++i)
                total[i] += h[i];
        }
    }
    std::cout << "time spent on histo " << msText(start) << "ms" << std::endl;

    start = Clock::now();
    for (int s = 0; s < slices; ++s)
        for (int c = 0; c < channels; ++c)
            histogramMoments(sliceHistograms[c][s].constData(), B, n, means[c][s], sdevs[c][s],
                             skews[c][s], kurtoses[c][s]);
    std::cout << "time spent on moments " << msText(start) << "ms" << std::endl;

    m_statistics.reserve(size_t(channels));
    for (int c = 0; c < channels; ++c)
        m_statistics.emplace_back(std::move(sliceHistograms[c]), histograms[c], means[c], sdevs[c],
                                  skews[c], kurtoses[c], this);
    if (m_attributes.maxValue == -1) {
        int largest = 0;
        for (const ChannelStatistics& s : m_statistics)
            largest = std::max(largest, int(s.max));
        m_attributes.maxValue = largest;
    }
    for (const ChannelStatistics& s : m_statistics)
        std::cout << s;
    std::cout.flush();
}

ChannelStatistics& ImageFile::statistics(int channel)
{
    if (m_statistics.empty()) {
        if (!m_stack)
            readAll();
        if (m_statistics.empty())
            generateStatistics();
    }
    if (channel >= 0 && size_t(channel) < m_statistics.size())
        return m_statistics[size_t(channel)];
    std::cout << "I don't have any stats!!!" << std::endl;
    m_noStatistics = ChannelStatistics();
    return m_noStatistics;
}

void ImageFile::sampleMoments(int slice, int channel, double& mean, double& sdev, double& skew,
                              double& kurtosis)
{
    mean = sdev = skew = kurtosis = 0.0;
    const StackAttributes& a = m_attributes;
    const qint64 n = qint64(a.x) * a.y;
    if (!m_stack || n < 2 || slice < 0 || slice >= a.z || channel < 0 || channel >= a.channels)
        return;
    const qint64 base = qint64(slice) * n * a.channels + channel;
    const int stride = a.channels;
    auto sample = [&](qint64 i) -> double {
        if (a.bitDepth <= 8)
            return m_stack[base + i * stride];
        return reinterpret_cast<const unsigned short*>(m_stack)[base + i * stride];
    };
    double sum = 0.0;
    for (qint64 i = 0; i < n; ++i)
        sum += sample(i);
    const double m = sum / double(n);
    double e = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    for (qint64 i = 0; i < n; ++i) {
        const double d = sample(i) - m;
        e += d;
        s2 += d * d;
        s3 += d * d * d;
        s4 += d * d * d * d;
    }
    momentsFromSums(n, m, e, s2, s3, s4, mean, sdev, skew, kurtosis);
}

namespace {

// The histogram of one slice of one channel; null when there is none.
const ChannelStatistics::Histogram* sliceHistogramOf(const std::vector<ChannelStatistics>& statistics,
                                                     const StackAttributes& a, int channel, int slice)
{
    if (channel < 0 || channel >= a.channels || size_t(channel) >= statistics.size())
        return nullptr;
    const auto& slices = statistics[size_t(channel)].sliceHistograms;
    if (slice < 0 || size_t(slice) >= slices.size())
        return nullptr;
    return &slices[size_t(slice)];
}

// Entropy of an even spread over the filled bins of h.
double filledBinsEntropy(const ChannelStatistics::Histogram& h)
{
    const qint64 filled = std::count_if(h.cbegin(), h.cend(), [](quint64 c) { return c != 0; });
    return filled > 0 ? std::log2(double(filled)) : 0.0;
}

} // namespace

double ImageFile::stackEntropy(int channel)
{
    if (channel < 0 || channel >= m_attributes.channels || size_t(channel) >= m_statistics.size())
        return 0.0;
    const ChannelStatistics::Histogram& h = m_statistics[size_t(channel)].histogram;
    return entropyOf(h.constData(), h.size(), double(m_attributes.voxelCount()));
}

double ImageFile::maxEntropy(int channel)
{
    if (channel < 0 || channel >= m_attributes.channels || size_t(channel) >= m_statistics.size())
        return 0.0;
    const ChannelStatistics::Histogram& h = m_statistics[size_t(channel)].histogram;
    return filledBinsEntropy(h);
}

double ImageFile::sliceEntropy(int channel, int slice)
{
    const ChannelStatistics::Histogram* found = sliceHistogramOf(m_statistics, m_attributes, channel, slice);
    if (!found)
        return 0.0;
    const ChannelStatistics::Histogram& h = *found;
    return entropyOf(h.constData(), h.size(), double(qint64(m_attributes.x) * m_attributes.y));
}

double ImageFile::maxSliceEntropy(int channel, int slice)
{
    const ChannelStatistics::Histogram* found = sliceHistogramOf(m_statistics, m_attributes, channel, slice);
    if (!found)
        return 0.0;
    const ChannelStatistics::Histogram& h = *found;
    return filledBinsEntropy(h);
}

double ImageFile::correctedEntropy(int channel, QVector<double> factors)
{
    if (channel < 0 || channel >= m_attributes.channels || size_t(channel) >= m_statistics.size()) {
        std::cout << "Channel " << channel << " not possible" << std::endl;
        return 0.0;
    }
    const auto& slices = m_statistics[size_t(channel)].sliceHistograms;
    if (slices.empty())
        return 0.0;
    const int bins = slices.front().size();
    if (bins < 1)
        return 0.0;
    std::vector<double> H(size_t(bins), 0.0);
    for (size_t s = 0; s < slices.size(); ++s) {
        // A slice without its own factor keeps its intensities.
        const double factor = int(s) < factors.size() ? factors[int(s)] : 1.0;
        const ChannelStatistics::Histogram& h = slices[s];
        const int n = qMin(bins, h.size());
        for (int i = 0; i < n; ++i) {
            const double c = double(h[i]);
            if (c == 0.0)
                continue;
            const double v = i * factor;
            if (!(v >= 0.0)) { // negative factor, or NaN: the darkest bin
                H[0] += c;
                continue;
            }
            const double k = std::floor(v);
            if (k + 1 < bins) {
                // v = k + f: the fraction f belongs to the upper bin.
                const double f = v - k;
                H[size_t(k)] += c * (1.0 - f);
                H[size_t(k) + 1] += c * f;
            } else {
                H[size_t(bins - 1)] += c;
            }
        }
    }
    const double total = double(m_attributes.voxelCount());
    if (total <= 0.0)
        return 0.0;
    double result = 0.0;
    for (double c : H)
        if (c > 0.0) {
            const double p = c / total;
            result -= p * std::log2(p);
        }
    return result;
}

double ImageFile::scaledSliceEntropy(int channel, int slice, double factor)
{
    const ChannelStatistics::Histogram* found = sliceHistogramOf(m_statistics, m_attributes, channel, slice);
    if (!found)
        return 0.0;
    const ChannelStatistics::Histogram& h = *found;
    const int bins = h.size();
    if (bins < 1)
        return 0.0;
    std::vector<quint64> scaled(size_t(bins), 0);
    for (int i = 0; i < bins; ++i) {
        if (!h[i])
            continue;
        const double v = std::floor(i * factor + 0.5);
        const qint64 target = !(v >= 0.0) ? 0 : (v >= bins ? bins - 1 : qint64(v));
        scaled[size_t(target)] += h[i];
    }
    return entropyOf(scaled.data(), bins, double(qint64(m_attributes.x) * m_attributes.y));
}
