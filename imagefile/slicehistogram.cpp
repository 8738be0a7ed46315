/*
 * Picks the storage form for a slice's counts and answers queries from whichever form was picked.
 * The factories find the largest count and the span of filled bins, then build a dense run in the
 * narrowest fitting type or code the filled bins as gaps and counts. Readers test the stores in
 * turn and take the coded bytes when no other store has entries, which also makes an empty
 * histogram read as zeros. The gap coding written in ofFilled must match eachCodedWhile in the
 * header.
 */
#include "imagefile/slicehistogram.h"

#include <algorithm>
#include <utility>

SliceHistogram::SliceHistogram(const QVector<quint64>& histogram)
    : m_bins(histogram.size()), m_whole(histogram)
{
}

// In this and the next three constructors the element type of the vector selects the store, and
// with it the branch that the readers take.
SliceHistogram::SliceHistogram(int bins, int first, std::vector<quint64> counts)
    : m_bins(bins), m_first(first), m_counts(std::move(counts))
{
}

SliceHistogram::SliceHistogram(int bins, int first, std::vector<quint32> counts)
    : m_bins(bins), m_first(first), m_counts32(std::move(counts))
{
}

SliceHistogram::SliceHistogram(int bins, int first, std::vector<quint16> counts)
    : m_bins(bins), m_first(first), m_counts16(std::move(counts))
{
}

SliceHistogram::SliceHistogram(int bins, int first, std::vector<quint8> counts)
    : m_bins(bins), m_first(first), m_counts8(std::move(counts))
{
}

namespace {

template <typename C>
std::vector<C> runOf(const quint64* counts, qint64 n)
{
    // Each count is narrowed to C, so the caller must have chosen C from the largest count.
    return std::vector<C>(counts, counts + n);
}

// Bytes of a number in 7-bit groups.
size_t numberBytes(quint64 value)
{
    size_t bytes = 1;
    // Must agree with putNumber byte for byte, as ofFilled sizes the coding with it: 127 takes one
    // byte, 128 takes two.
    while (value >= 0x80) {
        value >>= 7;
        ++bytes;
    }
    return bytes;
}

void putNumber(std::vector<quint8>& out, quint64 value)
{
    while (value >= 0x80) {
        // The cast keeps the low eight bits and the mark replaces the eighth, which the shift
        // carries into the next byte. 300 becomes 0xAC, 0x02.
        out.push_back(quint8(value | 0x80));
        value >>= 7;
    }
    out.push_back(quint8(value));
}

// The filled bins as a run from the first to the last in counts of type C.
template <typename C>
std::vector<C> runOfFilled(const std::vector<std::pair<quint32, quint64>>& filled)
{
    // Needs at least one filled bin, in ascending order; bins between the filled ones stay 0.
    std::vector<C> run(size_t(filled.back().first - filled.front().first) + 1, C(0));
    for (const auto& f : filled)
        run[f.first - filled.front().first] = C(f.second);
    return run;
}

} // namespace

SliceHistogram SliceHistogram::ofFilled(int bins, const std::vector<std::pair<quint32, quint64>>& filled)
{
    if (filled.empty())
        return SliceHistogram(bins, 0, std::vector<quint8>());
    // What each form would take: the run from the first filled bin to the
    // last in the narrowest counts, or the coded bins.
    quint64 top = 0;
    size_t coded = 0;
    qint64 previous = -1;
    for (const auto& f : filled) {
        top = qMax(top, f.second);
        // The doubled gap is even, so adding one never changes its length, and the total is exact
        // whether or not a count follows.
        coded += numberBytes(quint64(qint64(f.first) - previous - 1) * 2 + 1);
        if (f.second > 1)
            coded += numberBytes(f.second - 2);
        previous = qint64(f.first);
    }
    const size_t width = top <= 0xFFu ? 1 : top <= 0xFFFFu ? 2 : top <= 0xFFFFFFFFu ? 4 : 8;
    const size_t run = size_t(filled.back().first - filled.front().first) + 1;
    const int first = int(filled.front().first);
    // Bins 10 and 1000 with counts 1 and 5 would need a run of 991 bytes. Coded they take 4: 20
    // for the gap of 10, two bytes for 989 * 2 + 1, and 3 for the count. On a tie the run is
    // taken.
    if (run * width <= coded) {
        switch (width) {
        case 1: return SliceHistogram(bins, first, runOfFilled<quint8>(filled));
        case 2: return SliceHistogram(bins, first, runOfFilled<quint16>(filled));
        case 4: return SliceHistogram(bins, first, runOfFilled<quint32>(filled));
        default: return SliceHistogram(bins, first, runOfFilled<quint64>(filled));
        }
    }
    SliceHistogram h;
    h.m_bins = bins;
    h.m_coded.reserve(coded);
    // Starting at -1 makes the first gap count from bin 0, so the coded form needs no m_first.
    previous = -1;
    for (const auto& f : filled) {
        const quint64 gap = quint64(qint64(f.first) - previous - 1);
        putNumber(h.m_coded, gap * 2 + (f.second > 1 ? 1 : 0));
        // Counts of 0 never occur here and 1 is told by the low bit, so the stored number starts
        // from 2.
        if (f.second > 1)
            putNumber(h.m_coded, f.second - 2);
        previous = qint64(f.first);
    }
    return h;
}

SliceHistogram SliceHistogram::ofSlice(int bins, const std::vector<std::pair<quint32, quint64>>& filled,
                                       qint64 samples)
{
    // 4096 samples reaching from bin 0 to 65535 fail the test, as 65535 is not below 4096 + 256,
    // and go to ofFilled.
    if (filled.empty() || !heldAsRun(int(filled.front().first), int(filled.back().first), samples))
        return ofFilled(bins, filled);
    quint64 top = 0;
    for (const auto& f : filled)
        top = qMax(top, f.second);
    const int first = int(filled.front().first);
    if (top <= 0xFFu)
        return SliceHistogram(bins, first, runOfFilled<quint8>(filled));
    if (top <= 0xFFFFu)
        return SliceHistogram(bins, first, runOfFilled<quint16>(filled));
    if (top <= 0xFFFFFFFFu)
        return SliceHistogram(bins, first, runOfFilled<quint32>(filled));
    return SliceHistogram(bins, first, runOfFilled<quint64>(filled));
}

SliceHistogram SliceHistogram::compacted(const quint64* histogram, int bins, int lowest, int highest,
                                         qint64 samples)
{
    return compactedFrom(histogram, 0, bins, lowest, highest, samples);
}

SliceHistogram SliceHistogram::compactedFrom(const quint64* counts, int first, int bins, int lowest, int highest,
                                             qint64 samples)
{
    // Raising lowest to first keeps the offset into counts from going negative.
    lowest = qMax(lowest, qMax(first, 0));
    highest = qMin(highest, bins - 1);
    // Nothing is filled, but the result still reports its number of bins.
    if (lowest > highest)
        return SliceHistogram(bins, 0, std::vector<quint8>());
    // The counts of bins lowest .. highest.
    const quint64* run = counts + (lowest - first);
    const qint64 n = qint64(highest) - lowest + 1;
    if (heldAsRun(lowest, highest, samples)) {
        quint64 top = 0;
        for (qint64 i = 0; i < n; ++i)
            top = qMax(top, run[i]);
        if (top <= 0xFFu)
            return SliceHistogram(bins, lowest, runOf<quint8>(run, n));
        if (top <= 0xFFFFu)
            return SliceHistogram(bins, lowest, runOf<quint16>(run, n));
        if (top <= 0xFFFFFFFFu)
            return SliceHistogram(bins, lowest, runOf<quint32>(run, n));
        return SliceHistogram(bins, lowest, runOf<quint64>(run, n));
    }
    // The span is long for the samples, so the filled bins are gathered and ofFilled weighs both
    // forms.
    std::vector<std::pair<quint32, quint64>> filled;
    for (qint64 i = 0; i < n; ++i)
        if (run[i])
            filled.emplace_back(quint32(lowest + i), run[i]);
    return ofFilled(bins, filled);
}

// Capacities are counted rather than sizes, so room reserved but not filled is included.
qint64 SliceHistogram::heldBytes() const
{
    // A histogram shared with a channel's is counted with each holder.
    return qint64(m_whole.size()) * qint64(sizeof(quint64)) + qint64(m_coded.capacity())
           + qint64(m_counts.capacity() * sizeof(quint64)) + qint64(m_counts32.capacity() * sizeof(quint32))
           + qint64(m_counts16.capacity() * sizeof(quint16)) + qint64(m_counts8.capacity());
}

namespace {

template <typename C>
quint64 runCount(const std::vector<C>& run, int first, int bin)
{
    // A bin before the run gives a negative index, which the range test turns into a count of 0.
    const qint64 i = qint64(bin) - first;
    return i >= 0 && i < qint64(run.size()) ? quint64(run[size_t(i)]) : 0;
}

template <typename C>
void addRun(const C* run, qint64 size, int first, quint64* counts, int countsFirst, int from, int to)
{
    // The requested range is cut to the run: a run of 4 counts from bin 10, asked for 12 to 20,
    // adds bins 12 and 13 only.
    const qint64 begin = qMax<qint64>(from, first);
    const qint64 end = qMin<qint64>(to, first + size);
    for (qint64 b = begin; b < end; ++b)
        counts[b - countsFirst] += run[b - first];
}

} // namespace

quint64 SliceHistogram::operator[](int bin) const
{
    if (bin < 0 || bin >= m_bins)
        return 0;
    if (!m_whole.isEmpty())
        return m_whole[bin];
    if (!m_counts8.empty())
        return runCount(m_counts8, m_first, bin);
    if (!m_counts16.empty())
        return runCount(m_counts16, m_first, bin);
    if (!m_counts32.empty())
        return runCount(m_counts32, m_first, bin);
    if (!m_counts.empty())
        return runCount(m_counts, m_first, bin);
    quint64 found = 0;
    // Coded bins can only be reached from the start, so the walk ends at the first one at or past
    // the wanted bin; if it was passed, found stays 0.
    eachCodedWhile(m_coded.data(), m_coded.size(), [bin, &found](int b, quint64 count) {
        if (b == bin)
            found = count;
        return b < bin;
    });
    return found;
}

void SliceHistogram::addTo(quint64* counts, int first, int from, int to) const
{
    // The clamps keep writes from landing before counts[0] and reads from going past the last bin.
    from = qMax(from, qMax(first, 0));
    to = qMin(to, m_bins);
    if (from >= to)
        return;
    if (!m_whole.isEmpty()) {
        addRun(m_whole.constData(), m_whole.size(), 0, counts, first, from, to);
    } else if (!m_counts8.empty()) {
        addRun(m_counts8.data(), qint64(m_counts8.size()), m_first, counts, first, from, to);
    } else if (!m_counts16.empty()) {
        addRun(m_counts16.data(), qint64(m_counts16.size()), m_first, counts, first, from, to);
    } else if (!m_counts32.empty()) {
        addRun(m_counts32.data(), qint64(m_counts32.size()), m_first, counts, first, from, to);
    } else if (!m_counts.empty()) {
        addRun(m_counts.data(), qint64(m_counts.size()), m_first, counts, first, from, to);
    } else {
        // The coded bins up to the last one below to.
        eachCodedWhile(m_coded.data(), m_coded.size(), [counts, first, from, to](int bin, quint64 count) {
            if (bin >= to)
                return false;
            if (bin >= from)
                counts[bin - first] += count;
            return true;
        });
    }
}

QVector<quint64> SliceHistogram::toHistogram() const
{
    if (!m_whole.isEmpty())
        return m_whole;
    QVector<quint64> h(m_bins, 0);
    forEachFilled([&h](int bin, quint64 count) { h[bin] = count; });
    return h;
}

bool SliceHistogram::operator==(const SliceHistogram& other) const
{
    if (m_bins != other.m_bins)
        return false;
    // Only filled bins are compared, so a run and a coded form of the same counts are equal; the
    // number of bins must match too.
    std::vector<std::pair<int, quint64>> a, b;
    forEachFilled([&a](int bin, quint64 count) { a.emplace_back(bin, count); });
    other.forEachFilled([&b](int bin, quint64 count) { b.emplace_back(bin, count); });
    return a == b;
}
