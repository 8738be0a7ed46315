// Statistics of a stack: per-slice and per-channel histograms, moments and
// entropies.
#include "imagefile/imagefile.h"
#include "imagefile/planeinterleave.h"
#include "imagefile/threadpool.h"

#include "imagefile/imageio.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <sstream>
#include <limits>
#include <type_traits>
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

// Counting one slice. Samples beyond the last bin count in the last bin.
// Every channel of a slice is counted into 32-bit tallies (or 64-bit ones
// for slices of 2^32 voxels or more) that are all zero between slices; only
// the bins from a channel's lowest to its highest sample are touched, so a
// slice costs its samples plus its own range of values, whatever the depth.

// Lowest and highest sample of each channel of one slice of voxels > 0
// voxels, each at most last. Gives whether a sample lies above last.
template <typename T, int C>
PLANEINTERLEAVE_VECTORISE bool sliceRangeFixed(const T* p, qint64 voxels, unsigned last, unsigned* lo, unsigned* hi)
{
    T l[C], h[C];
    for (int c = 0; c < C; ++c) {
        l[c] = T(~T(0));
        h[c] = 0;
    }
    for (qint64 i = 0; i < voxels; ++i)
        for (int c = 0; c < C; ++c) {
            const T v = p[i * C + c];
            l[c] = v < l[c] ? v : l[c];
            h[c] = v > h[c] ? v : h[c];
        }
    bool above = false;
    for (int c = 0; c < C; ++c) {
        above = above || unsigned(h[c]) > last;
        lo[c] = qMin(unsigned(l[c]), last);
        hi[c] = qMin(unsigned(h[c]), last);
    }
    return above;
}

template <typename T>
bool sliceRange(const T* p, qint64 voxels, int channels, unsigned last, unsigned* lo, unsigned* hi)
{
    switch (channels) {
    case 1: return sliceRangeFixed<T, 1>(p, voxels, last, lo, hi);
    case 2: return sliceRangeFixed<T, 2>(p, voxels, last, lo, hi);
    case 3: return sliceRangeFixed<T, 3>(p, voxels, last, lo, hi);
    case 4: return sliceRangeFixed<T, 4>(p, voxels, last, lo, hi);
    default: break;
    }
    for (int c = 0; c < channels; ++c) {
        lo[c] = ~0u;
        hi[c] = 0;
    }
    for (qint64 i = 0; i < voxels; ++i)
        for (int c = 0; c < channels; ++c) {
            const unsigned v = p[i * channels + c];
            lo[c] = qMin(lo[c], v);
            hi[c] = qMax(hi[c], v);
        }
    bool above = false;
    for (int c = 0; c < channels; ++c) {
        above = above || hi[c] > last;
        lo[c] = qMin(lo[c], last);
        hi[c] = qMin(hi[c], last);
    }
    return above;
}

template <typename T, typename Count, int C>
void countFixed(const T* p, qint64 voxels, Count* const* h, unsigned last)
{
    for (qint64 i = 0; i < voxels; ++i)
        for (int c = 0; c < C; ++c) {
            const unsigned v = p[i * C + c];
            ++h[c][v < last ? v : last];
        }
}

// Counts a single channel into four tallies in turn (h[0] to h[3]), which
// breaks the chain of increments on runs of equal values. Clamp: samples
// may lie beyond the last bin.
template <typename T, typename Count, bool Clamp>
void countSingle(const T* p, qint64 voxels, Count* const* h, unsigned last)
{
    Count* a = h[0];
    Count* b = h[1];
    Count* c = h[2];
    Count* d = h[3];
    const auto bin = [last](unsigned v) { return Clamp && v > last ? last : v; };
    qint64 i = 0;
    for (; i + 3 < voxels; i += 4) {
        const unsigned v0 = p[i], v1 = p[i + 1], v2 = p[i + 2], v3 = p[i + 3];
        ++a[bin(v0)];
        ++b[bin(v1)];
        ++c[bin(v2)];
        ++d[bin(v3)];
    }
    for (; i < voxels; ++i)
        ++a[bin(p[i])];
}

// Counts one slice into h[c] for channel c; a single channel into h[0] to
// h[3] (see countSingle).
template <typename T, typename Count>
void countSlice(const T* p, qint64 voxels, int channels, Count* const* h, unsigned last)
{
    switch (channels) {
    case 1:
        if (last >= unsigned(std::numeric_limits<T>::max()))
            countSingle<T, Count, false>(p, voxels, h, last);
        else
            countSingle<T, Count, true>(p, voxels, h, last);
        return;
    case 2: countFixed<T, Count, 2>(p, voxels, h, last); return;
    case 3: countFixed<T, Count, 3>(p, voxels, h, last); return;
    case 4: countFixed<T, Count, 4>(p, voxels, h, last); return;
    default: break;
    }
    for (qint64 i = 0; i < voxels; ++i)
        for (int c = 0; c < channels; ++c) {
            const unsigned v = p[i * channels + c];
            ++h[c][v < last ? v : last];
        }
}

// Tallies a thread keeps from one count to the next, all zero between
// slices: later counts (the next range of slices, a reload, a projection,
// the next stack) start on memory already in place rather than on fresh
// pages, which cost more to fault in than the counting costs.
template <typename Count>
struct TallyScratch
{
    std::vector<std::vector<Count>> tallies;
    bool inUse = false;
};

template <typename Count>
TallyScratch<Count>& threadTallies()
{
    static thread_local TallyScratch<Count> scratch;
    return scratch;
}

// Tallies larger than this are given back after use rather than kept.
constexpr size_t KeptTallyBytes = size_t(2) << 20;

// The tallies of one worker: per channel one (for a single channel four,
// or two when the bins are many: four tallies of many bins would crowd the
// cache more than the runs of equal values they break cost), grown as
// slices need them, zero between slices. They are the thread's kept
// tallies unless another counter on the same thread holds those.
template <typename Count>
class SliceCounter
{
public:
    SliceCounter(int channels, int bins)
        : m_channels(channels), m_bins(bins), m_scratch(threadTallies<Count>()),
          m_usesScratch(!m_scratch.inUse), m_tallies(m_usesScratch ? m_scratch.tallies : m_own),
          m_pointers(size_t(qMax(channels, 4))), m_lo(size_t(channels)), m_hi(size_t(channels))
    {
        m_scratch.inUse = true;
        const size_t wanted = size_t(channels > 1 ? channels : bins > 8192 ? 2 : 4);
        if (m_tallies.size() != wanted)
            m_tallies.assign(wanted, std::vector<Count>());
    }

    ~SliceCounter()
    {
        if (!m_usesScratch)
            return;
        // A count cut short (memory ran out) may leave tallies filled.
        size_t bytes = 0;
        for (auto& t : m_tallies) {
            if (!m_clean)
                std::fill(t.begin(), t.end(), Count(0));
            bytes += t.capacity() * sizeof(Count);
        }
        if (bytes > KeptTallyBytes)
            m_tallies.clear();
        m_scratch.inUse = false;
    }

    SliceCounter(const SliceCounter&) = delete;
    SliceCounter& operator=(const SliceCounter&) = delete;

    // Counts the slice of n voxels at p into one SliceHistogram per channel
    // and gives the range of bins each channel fills, lo[c] .. hi[c].
    // Gives whether a sample lay above the last bin (and counted in it).
    template <typename T>
    bool count(const T* p, qint64 n, std::vector<SliceHistogram>* out, int* lo, int* hi)
    {
        const unsigned last = unsigned(m_bins - 1);
        // With few bins beside the samples the tallies cover every bin and
        // a channel's range is read off them; otherwise a first pass over
        // the samples finds the range (cheaper than looking through many
        // empty bins, and it brings the slice into the cache for the
        // count), and the tallies grow only to its top.
        const bool allBins = qint64(m_bins) * 16 <= n;
        // Samples the type holds above the last bin are counted in a spare
        // bin beyond it, then moved into the last: that tells whether there
        // are any without looking at the samples again.
        const bool spare = allBins && last < unsigned(std::numeric_limits<T>::max());
        bool above = false;
        if (!allBins)
            above = sliceRange(p, n, m_channels, last, m_lo.data(), m_hi.data());
        for (size_t t = 0; t < m_tallies.size(); ++t) {
            const size_t c = m_channels == 1 ? 0 : t;
            const size_t need = allBins ? size_t(m_bins) + (spare ? 1 : 0) : size_t(m_hi[c]) + 1;
            if (m_tallies[t].size() < need)
                m_tallies[t].resize(need, 0);
        }
        for (size_t t = 0; t < m_pointers.size(); ++t)
            m_pointers[t] = m_tallies[t % m_tallies.size()].data();
        m_clean = false;
        countSlice(p, n, m_channels, m_pointers.data(), spare ? last + 1 : last);
        if (spare)
            for (auto& t : m_tallies)
                if (t[last + 1] != 0) {
                    above = true;
                    t[last] += t[last + 1];
                    t[last + 1] = 0;
                }
        if (allBins)
            for (int c = 0; c < m_channels; ++c) {
                unsigned l = 0, h = last;
                while (l < last && !filled(c, l))
                    ++l;
                while (h > l && !filled(c, h))
                    --h;
                m_lo[size_t(c)] = l;
                m_hi[size_t(c)] = h;
            }
        for (int c = 0; c < m_channels; ++c) {
            out->push_back(harvest(p, n, c));
            lo[c] = int(m_lo[size_t(c)]);
            hi[c] = int(m_hi[size_t(c)]);
        }
        m_clean = true;
        return above;
    }

private:
    bool filled(int c, unsigned v) const
    {
        if (m_channels > 1)
            return m_tallies[size_t(c)][v] != 0;
        for (const auto& t : m_tallies)
            if (t[v])
                return true;
        return false;
    }

    Count take(int c, unsigned v)
    {
        if (m_channels > 1) {
            const Count got = m_tallies[size_t(c)][v];
            m_tallies[size_t(c)][v] = 0;
            return got;
        }
        Count got = 0;
        for (auto& t : m_tallies) {
            got += t[v];
            t[v] = 0;
        }
        return got;
    }

    // The tallies that add up to channel c's counts: its own, or for a
    // single channel all of them. Gives how many.
    int runsOf(int c, Count** runs)
    {
        if (m_channels > 1) {
            runs[0] = m_tallies[size_t(c)].data();
            return 1;
        }
        for (size_t t = 0; t < m_tallies.size(); ++t)
            runs[t] = m_tallies[t].data();
        return int(m_tallies.size());
    }

    // The largest count of bins lo .. hi of the K runs added up.
    template <int K>
    static PLANEINTERLEAVE_VECTORISE Count largestOf(Count* const* runs, unsigned lo, unsigned hi)
    {
        Count top = 0;
        for (unsigned v = lo; v <= hi; ++v) {
            Count sum = 0;
            for (int k = 0; k < K; ++k)
                sum += runs[k][v];
            top = sum > top ? sum : top;
        }
        return top;
    }

    // Bins lo .. hi of the K runs added up, as counts of type Stored; the
    // runs are zero again.
    template <typename Stored, int K>
    static std::vector<Stored> takeRun(Count* const* runs, unsigned lo, unsigned hi)
    {
        std::vector<Stored> counts(size_t(hi - lo) + 1);
        Stored* out = counts.data();
        for (unsigned v = lo; v <= hi; ++v) {
            Count sum = 0;
            for (int k = 0; k < K; ++k) {
                sum += runs[k][v];
                runs[k][v] = 0;
            }
            out[v - lo] = Stored(sum);
        }
        return counts;
    }

    // The dense run lo .. hi in the narrowest counts that hold its largest.
    template <int K>
    static SliceHistogram denseRun(int bins, Count* const* runs, unsigned lo, unsigned hi)
    {
        const quint64 top = quint64(largestOf<K>(runs, lo, hi));
        if (top <= 0xFFu)
            return SliceHistogram(bins, int(lo), takeRun<quint8, K>(runs, lo, hi));
        if (top <= 0xFFFFu)
            return SliceHistogram(bins, int(lo), takeRun<quint16, K>(runs, lo, hi));
        if (top <= 0xFFFFFFFFu)
            return SliceHistogram(bins, int(lo), takeRun<quint32, K>(runs, lo, hi));
        return SliceHistogram(bins, int(lo), takeRun<quint64, K>(runs, lo, hi));
    }

    // The counts of channel c as a slice histogram; its tallies are zero
    // again.
    template <typename T>
    SliceHistogram harvest(const T* p, qint64 n, int c)
    {
        const unsigned lo = m_lo[size_t(c)];
        const unsigned hi = m_hi[size_t(c)];
        // A run of bins no longer than the samples (and a little): dense.
        if (SliceHistogram::heldAsRun(int(lo), int(hi), n)) {
            Count* runs[4];
            switch (runsOf(c, runs)) {
            case 1: return denseRun<1>(m_bins, runs, lo, hi);
            case 2: return denseRun<2>(m_bins, runs, lo, hi);
            default: return denseRun<4>(m_bins, runs, lo, hi);
            }
        }
        // Few samples over a wide range: only the filled bins, kept in the
        // smaller form. Bins not many more than the samples are looked
        // through in order (a camera's 12 bits over a small slice); over
        // many more the filled ones are found by walking the samples again,
        // and put in order.
        const unsigned last = unsigned(m_bins - 1);
        std::vector<std::pair<quint32, quint64>> filled;
        if (qint64(hi) - qint64(lo) < 16 * n) {
            filled.reserve(size_t(qMin<qint64>(n, qint64(hi) - qint64(lo) + 1)));
            for (unsigned v = lo; v <= hi; ++v) {
                const Count got = take(c, v);
                if (got)
                    filled.emplace_back(v, quint64(got));
            }
            return SliceHistogram::ofFilled(m_bins, filled);
        }
        for (qint64 i = 0; i < n; ++i) {
            const unsigned v = qMin(unsigned(p[i * m_channels + c]), last);
            const Count got = take(c, v);
            if (got)
                filled.emplace_back(v, quint64(got));
        }
        std::sort(filled.begin(), filled.end());
        return SliceHistogram::ofFilled(m_bins, filled);
    }

    int m_channels;
    int m_bins;
    TallyScratch<Count>& m_scratch;
    bool m_usesScratch;
    std::vector<std::vector<Count>> m_own;
    std::vector<std::vector<Count>>& m_tallies;
    bool m_clean = true;
    std::vector<Count*> m_pointers;
    std::vector<unsigned> m_lo, m_hi;
};

// A stack of one slice (a projection, a single plane) is counted straight
// into its zeroed channel histograms of bins bins, which serve as its slice
// histograms too (shared, not copied): no tallies to zero and harvest, no
// second histogram. Gives the range of bins each channel fills, and
// whether a sample lay above the last bin.
template <typename T>
bool countOnlySlice(const T* p, qint64 n, int channels, int bins,
                    std::vector<ChannelStatistics::Histogram>& histograms, std::vector<SliceHistogram>& slice,
                    std::vector<int>& lowest, std::vector<int>& highest)
{
    const unsigned last = unsigned(bins - 1);
    std::vector<unsigned> lo(static_cast<size_t>(channels)), hi(lo);
    const bool above = sliceRange(p, n, channels, last, lo.data(), hi.data());
    std::vector<quint64*> counts(size_t(channels == 1 ? 4 : channels));
    for (size_t t = 0; t < counts.size(); ++t)
        counts[t] = histograms[channels == 1 ? 0 : t].data();
    countSlice(p, n, channels, counts.data(), last);
    for (int c = 0; c < channels; ++c) {
        const size_t i = size_t(c);
        slice[i] = SliceHistogram(histograms[i]);
        lowest[i] = int(lo[i]);
        highest[i] = int(hi[i]);
    }
    return above;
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

// Mean, standard deviation, skewness and excess kurtosis of one slice histogram
// of n samples.
void histogramMoments(const SliceHistogram& h, qint64 n, double& mean, double& sdev, double& skew,
                      double& kurtosis)
{
    mean = sdev = skew = kurtosis = 0.0;
    if (n < 2)
        return;
    double sum = 0.0;
    h.forEachFilled([&sum](int bin, quint64 count) { sum += double(count) * bin; });
    const double m = sum / double(n);
    double e = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    h.forEachFilled([&](int bin, quint64 count) {
        const double c = double(count);
        const double d = bin - m;
        const double d2 = d * d;
        e += c * d;
        s2 += c * d2;
        s3 += c * d2 * d;
        s4 += c * d2 * d2;
    });
    momentsFromSums(n, m, e, s2, s3, s4, mean, sdev, skew, kurtosis);
}

// The filled bins of a full histogram in ascending order, as SliceHistogram
// gives its own.
template <typename F>
void forEachFilled(const ChannelStatistics::Histogram& h, F f)
{
    for (int i = 0; i < h.size(); ++i)
        if (h[i])
            f(i, h[i]);
}

template <typename F>
void forEachFilled(const SliceHistogram& h, F f)
{
    h.forEachFilled(f);
}

template <typename F>
void forEachFilled(const ChannelStatistics& s, F f)
{
    s.forEachFilledBin(f);
}

// Shannon entropy in bits of the counts of h over total samples.
template <typename H>
double entropyOf(const H& h, double total)
{
    if (total <= 0.0)
        return 0.0;
    double result = 0.0;
    forEachFilled(h, [&](int, quint64 count) {
        const double p = double(count) / total;
        result -= p * std::log2(p);
    });
    return result;
}

// Entropy of an even spread over the filled bins of h.
template <typename H>
double filledBinsEntropy(const H& h)
{
    qint64 filled = 0;
    forEachFilled(h, [&filled](int, quint64) { ++filled; });
    return filled > 0 ? std::log2(double(filled)) : 0.0;
}

} // namespace

void ImageFile::generateStatistics()
{
    std::cout << "enter generateStatistics\n";
    m_statistics.clear();
    if (!m_stack) {
        std::cout << "Must load a stack first" << std::endl;
        std::cout << "exit generateStatistics\n" << std::endl;
        return;
    }
    // Lines that a look at the log goes by are written in one piece, whole
    // among those other threads write meanwhile.
    {
        std::ostringstream sizes;
        sizes << m_attributes;
        std::cout << sizes.str();
    }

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

    // A single slice of at least as many samples as bins is counted straight
    // into histograms of every bin. A smaller one (a line scan's time point,
    // a few dozen 16-bit samples) is counted as slices apart are, into the
    // bins it fills: zeroing, walking and freeing every bin of a 16-bit
    // histogram for each of a long series' time points would cost far more
    // than the counting.
    const bool direct = slices == 1 && n >= qint64(B);

    auto start = Clock::now();
    std::vector<std::vector<SliceHistogram>> sliceHistograms;
    std::vector<ChannelStatistics::Histogram> histograms;
    // The counts of bins lowest .. highest of each channel of several slices.
    std::vector<std::vector<quint64>> windows(static_cast<size_t>(channels));
    std::vector<QVector<double>> means, sdevs, skews, kurtoses;
    try {
        sliceHistograms.assign(size_t(channels), std::vector<SliceHistogram>(size_t(slices)));
        // A single slice is counted straight into its channel histograms,
        // each its own zeroed buffer (copies of one would be copied again
        // when first written). Slices apart are summed into the bins they
        // fill, once they are counted.
        if (direct) {
            histograms.reserve(size_t(channels));
            for (int c = 0; c < channels; ++c)
                histograms.emplace_back(B);
        }
        means.assign(size_t(channels), QVector<double>(slices, 0.0));
        sdevs = skews = kurtoses = means;
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for statistics"));
        std::cout << "exit generateStatistics" << std::endl;
        return;
    }
    std::cout << "time spent allocating " << msText(start) << "ms\n";

    start = Clock::now();
    std::atomic<bool> failed(false);
    const unsigned char* bytes = a.bitDepth <= 8 ? m_stack : nullptr;
    const unsigned short* words = a.bitDepth <= 8 ? nullptr : shortStack();
    const qint64 grain = qMax<qint64>(1, (qint64(1) << 21) / qMax<qint64>(1, n * channels));
    // The four moment arrays start as copies of one another: each gets its
    // own data here, before the workers write into them.
    std::vector<std::array<double*, 4>> moments(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        moments[size_t(c)] = {means[c].data(), sdevs[c].data(), skews[c].data(), kurtoses[c].data()};
    // The bins each channel fills, lowest to highest, for the summaries.
    std::vector<int> lowest(size_t(channels), B), highest(size_t(channels), -1);
    // Whether a sample lay above the last bin and counted in it.
    std::atomic<bool> clipped(false);
    if (direct) {
        try {
            std::vector<SliceHistogram> one(static_cast<size_t>(channels));
            clipped = bytes ? countOnlySlice(bytes, n, channels, B, histograms, one, lowest, highest)
                            : countOnlySlice(words, n, channels, B, histograms, one, lowest, highest);
            for (int c = 0; c < channels; ++c) {
                const std::array<double*, 4>& m = moments[size_t(c)];
                histogramMoments(one[size_t(c)], n, m[0][0], m[1][0], m[2][0], m[3][0]);
                sliceHistograms[size_t(c)][0] = std::move(one[size_t(c)]);
            }
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    } else {
        // Slices are counted in parallel ranges, several per thread so that
        // threads that lose their core for a while on a busy machine hold
        // no one up; each range writes only the histograms, moments and
        // ranges of filled bins of its own slices.
        std::vector<int> sliceLow(size_t(slices) * size_t(channels)), sliceHigh(sliceLow.size());
        const auto countRange = [&](auto& counter, qint64 firstSlice, qint64 endSlice) {
            std::vector<SliceHistogram> one;
            one.reserve(size_t(channels));
            for (qint64 s = firstSlice; s < endSlice; ++s) {
                one.clear();
                const qint64 offset = s * n * channels;
                int* lo = sliceLow.data() + s * channels;
                int* hi = sliceHigh.data() + s * channels;
                if (bytes ? counter.count(bytes + offset, n, &one, lo, hi)
                          : counter.count(words + offset, n, &one, lo, hi))
                    clipped = true;
                for (int c = 0; c < channels; ++c) {
                    const std::array<double*, 4>& m = moments[size_t(c)];
                    histogramMoments(one[size_t(c)], n, m[0][s], m[1][s], m[2][s], m[3][s]);
                    sliceHistograms[size_t(c)][size_t(s)] = std::move(one[size_t(c)]);
                }
            }
        };
        ThreadPool::global().forRanges(slices, grain, [&](qint64 firstSlice, qint64 endSlice) {
            try {
                if (n < (qint64(1) << 32)) {
                    SliceCounter<quint32> counter(channels, B);
                    countRange(counter, firstSlice, endSlice);
                } else {
                    SliceCounter<quint64> counter(channels, B);
                    countRange(counter, firstSlice, endSlice);
                }
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        }, SampleLoopThreads, 4);
        if (!failed) {
            for (qint64 s = 0; s < slices; ++s)
                for (int c = 0; c < channels; ++c) {
                    const size_t i = size_t(s * channels + c);
                    lowest[size_t(c)] = qMin(lowest[size_t(c)], sliceLow[i]);
                    highest[size_t(c)] = qMax(highest[size_t(c)], sliceHigh[i]);
                }
            // Each channel histogram is the sum of its slices', added up
            // over parallel runs of bins, in the bins lowest .. highest
            // they fill: the others stay empty, and a deep channel whose
            // samples keep to a few values takes no buffer of every bin. A
            // single slice's histogram is its channel's.
            constexpr qint64 BinBlock = 4096;
            qint64 blocks = 0;
            try {
                for (int c = 0; c < channels && slices > 1; ++c) {
                    const size_t i = size_t(c);
                    lowest[i] = qMax(lowest[i], 0);
                    highest[i] = qMin(highest[i], B - 1);
                    const qint64 width = lowest[i] <= highest[i] ? qint64(highest[i]) - lowest[i] + 1 : 0;
                    windows[i].assign(size_t(width), 0);
                    blocks = qMax(blocks, (width + BinBlock - 1) / BinBlock);
                }
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            if (!failed && blocks > 0)
                ThreadPool::global().forRanges(blocks * channels, 1, [&](qint64 first, qint64 end) {
                    for (qint64 k = first; k < end; ++k) {
                        const size_t c = size_t(k / blocks);
                        const qint64 from = lowest[c] + k % blocks * BinBlock;
                        const qint64 to = qMin<qint64>(qint64(highest[c]) + 1, from + BinBlock);
                        if (from >= to)
                            continue;
                        for (const SliceHistogram& slice : sliceHistograms[c])
                            slice.addTo(windows[c].data(), lowest[c], int(from), int(to));
                    }
                }, SampleLoopThreads);
        }
    }
    if (failed) {
        m_statistics.clear();
        addMessage(QStringLiteral("Could not allocate memory for statistics"));
        std::cout << "exit generateStatistics" << std::endl;
        return;
    }
    std::cout << "time spent on histo " << msText(start) << "ms\n";

    // Bins up to a largest value the file declares hold every sample only
    // when none lies above it: a file may declare less than its samples
    // take, and those above would count in the last bin, cut off like it.
    // Then every value the depth holds is counted.
    const qint64 depthBins = a.bitDepth > 0 && a.bitDepth < 17 ? (qint64(1) << a.bitDepth) : 65536;
    if (a.maxValue >= 1 && a.maxValue == a.declaredMaxValue && B < depthBins && clipped) {
        std::cout << "samples above the declared largest value " << a.maxValue << std::endl;
        m_attributes.maxValue = -1;
        generateStatistics();
        return;
    }

    m_statistics.reserve(size_t(channels));
    for (int c = 0; c < channels; ++c) {
        const size_t i = size_t(c);
        if (direct)
            m_statistics.emplace_back(std::move(sliceHistograms[i]), histograms[i], means[c], sdevs[c], skews[c],
                                      kurtoses[c], this, lowest[i], highest[i]);
        else if (slices == 1)
            m_statistics.emplace_back(sliceHistograms[i].front(), means[c], sdevs[c], skews[c], kurtoses[c], this);
        else
            m_statistics.emplace_back(std::move(sliceHistograms[i]), windows[i].data(), B, lowest[i], highest[i],
                                      n * slices, means[c], sdevs[c], skews[c], kurtoses[c], this);
    }
    // Every time point of a stack keeps its records: the channel histograms
    // are kept in memory that follows the samples, not the bins (a 16-bit
    // channel's bins alone take half a megabyte), and a slice that shared
    // its counts with the channel's takes the compact ones.
    histograms.clear();
    windows.clear();
    for (ChannelStatistics& s : m_statistics) {
        s.compact(n * slices);
        if (direct)
            s.sliceHistograms.front() = s.compactHistogram;
    }
    if (m_attributes.maxValue == -1) {
        int largest = 0;
        for (const ChannelStatistics& s : m_statistics)
            largest = std::max(largest, int(s.max));
        m_attributes.maxValue = m_attributes.maxValueOver(largest);
    }
    // In one piece, not flushed: the read's trace goes out with the next
    // flushed line.
    std::ostringstream summary;
    for (const ChannelStatistics& s : m_statistics)
        summary << s;
    std::cout << summary.str();
}

bool ImageFile::statisticsAfterInversion()
{
    // The inversion takes v to (2^depth - 1) - v (see invert), and the bins
    // a count gives run to that value.
    const int depth = m_attributes.bitDepth;
    return depth >= 1 && depth <= 16 && remapStatistics((1 << depth) - 1, false);
}

bool ImageFile::statisticsAfterFlip(char axis)
{
    // A flip moves samples within a slice (X, Y) or whole slices (Z): each
    // slice keeps its values, or takes those of its mirror slice.
    const char a = char(std::toupper(static_cast<unsigned char>(axis)));
    if (a != 'X' && a != 'Y' && a != 'Z')
        return false;
    return remapStatistics(-1, a == 'Z');
}

bool ImageFile::remapStatistics(int top, bool reverseSlices)
{
    const StackAttributes& a = m_attributes;
    const int channels = a.channels;
    const int slices = a.z;
    const int depth = a.bitDepth;
    if (a.x <= 0 || a.y <= 0 || slices <= 0 || channels <= 0 || depth < 1 || depth > 16
        || m_statistics.size() != size_t(channels))
        return false;
    // The bins of a count that knows no largest value.
    const int B = 1 << depth;
    // A count puts samples beyond its last bin into it: a filled last bin
    // may hold larger values, unless the samples cannot be larger.
    const int widest = depth <= 8 ? 255 : 65535;
    for (const ChannelStatistics& s : m_statistics) {
        const int bins = s.bins();
        if (bins < 1 || s.sliceHistograms.size() != size_t(slices))
            return false;
        if ((int(s.max) >= bins - 1 && bins - 1 < widest) || int(s.max) >= B)
            return false;
        for (const SliceHistogram& h : s.sliceHistograms)
            if (h.size() != bins)
                return false;
    }
    const qint64 n = qint64(a.x) * a.y;
    std::vector<ChannelStatistics> made;
    try {
        made.reserve(size_t(channels));
        std::vector<std::pair<quint32, quint64>> filled;
        for (int c = 0; c < channels; ++c) {
            const ChannelStatistics& kept = m_statistics[size_t(c)];
            ChannelStatistics::Histogram histogram(B);
            quint64* sum = histogram.data();
            std::vector<SliceHistogram> sliceHistograms(static_cast<size_t>(slices));
            QVector<double> means(slices, 0.0), sdevs(slices, 0.0), skews(slices, 0.0), kurtoses(slices, 0.0);
            int lowest = B, highest = -1;
            for (int z = 0; z < slices; ++z) {
                const SliceHistogram& from = kept.sliceHistograms[size_t(reverseSlices ? slices - 1 - z : z)];
                filled.clear();
                from.forEachFilled([&](int bin, quint64 count) {
                    filled.emplace_back(quint32(top >= 0 ? top - bin : bin), count);
                });
                if (top >= 0)
                    std::reverse(filled.begin(), filled.end());
                for (const auto& f : filled)
                    sum[f.first] += f.second;
                if (!filled.empty()) {
                    lowest = std::min(lowest, int(filled.front().first));
                    highest = std::max(highest, int(filled.back().first));
                }
                // A stack of one slice shares its channel histogram with
                // the slice, as the count makes it.
                if (slices > 1)
                    sliceHistograms[size_t(z)] = SliceHistogram::ofSlice(B, filled, n);
            }
            if (slices == 1)
                sliceHistograms.front() = SliceHistogram(histogram);
            for (int z = 0; z < slices; ++z)
                histogramMoments(sliceHistograms[size_t(z)], n, means[z], sdevs[z], skews[z], kurtoses[z]);
            made.emplace_back(std::move(sliceHistograms), histogram, means, sdevs, skews, kurtoses, this, lowest,
                              highest);
            ChannelStatistics& s = made.back();
            s.compact(n * slices);
            if (slices == 1)
                s.sliceHistograms.front() = s.compactHistogram;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_statistics = std::move(made);
    int largest = 0;
    for (const ChannelStatistics& s : m_statistics)
        largest = std::max(largest, int(s.max));
    m_attributes.maxValue = m_attributes.maxValueOver(largest);
    return true;
}

ChannelStatistics& ImageFile::statistics(int channel)
{
    if (m_statistics.empty()) {
        if (!m_stack)
            readAll();
        if (m_statistics.empty())
            generateStatistics();
    }
    if (channel >= 0 && size_t(channel) < m_statistics.size()) {
        // Whoever asks for a record gets its channel histogram in full.
        ChannelStatistics& s = m_statistics[size_t(channel)];
        if (s.histogram.isEmpty() && s.compactHistogram.size() > 0)
            s.histogram = s.compactHistogram.toHistogram();
        return s;
    }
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
const SliceHistogram* sliceHistogramOf(const std::vector<ChannelStatistics>& statistics,
                                       const StackAttributes& a, int channel, int slice)
{
    if (channel < 0 || channel >= a.channels || size_t(channel) >= statistics.size())
        return nullptr;
    const auto& slices = statistics[size_t(channel)].sliceHistograms;
    if (slice < 0 || size_t(slice) >= slices.size())
        return nullptr;
    return &slices[size_t(slice)];
}

} // namespace

double ImageFile::stackEntropy(int channel)
{
    if (channel < 0 || channel >= m_attributes.channels || size_t(channel) >= m_statistics.size())
        return 0.0;
    return entropyOf(m_statistics[size_t(channel)], double(m_attributes.voxelCount()));
}

double ImageFile::maxEntropy(int channel)
{
    if (channel < 0 || channel >= m_attributes.channels || size_t(channel) >= m_statistics.size())
        return 0.0;
    return filledBinsEntropy(m_statistics[size_t(channel)]);
}

double ImageFile::sliceEntropy(int channel, int slice)
{
    const SliceHistogram* found = sliceHistogramOf(m_statistics, m_attributes, channel, slice);
    if (!found)
        return 0.0;
    const SliceHistogram& h = *found;
    return entropyOf(h, double(qint64(m_attributes.x) * m_attributes.y));
}

double ImageFile::maxSliceEntropy(int channel, int slice)
{
    const SliceHistogram* found = sliceHistogramOf(m_statistics, m_attributes, channel, slice);
    if (!found)
        return 0.0;
    const SliceHistogram& h = *found;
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
        const SliceHistogram& h = slices[s];
        const int n = qMin(bins, h.size());
        h.forEachFilled([&](int i, quint64 count) {
            if (i >= n)
                return;
            const double c = double(count);
            const double v = i * factor;
            if (!(v >= 0.0)) { // negative factor, or NaN: the darkest bin
                H[0] += c;
                return;
            }
            const double k = std::floor(v);
            if (k + 1 < bins) {
                // On purpose as linear interpolation: v = k + f gives f to bin k + 1, 1 − f to bin k.
                const double f = v - k;
                H[size_t(k)] += c * (1.0 - f);
                H[size_t(k) + 1] += c * f;
            } else {
                H[size_t(bins - 1)] += c;
            }
        });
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
    const SliceHistogram* found = sliceHistogramOf(m_statistics, m_attributes, channel, slice);
    if (!found)
        return 0.0;
    const SliceHistogram& h = *found;
    const int bins = h.size();
    if (bins < 1)
        return 0.0;
    ChannelStatistics::Histogram scaled(bins, 0);
    h.forEachFilled([&](int i, quint64 count) {
        const double v = std::floor(i * factor + 0.5);
        const qint64 target = !(v >= 0.0) ? 0 : (v >= bins ? bins - 1 : qint64(v));
        scaled[int(target)] += count;
    });
    return entropyOf(scaled, double(qint64(m_attributes.x) * m_attributes.y));
}
