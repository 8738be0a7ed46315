#include "imagefile/slicehistogram.h"

#include <algorithm>
#include <utility>

SliceHistogram::SliceHistogram(const QVector<quint64>& histogram)
    : m_bins(histogram.size()), m_whole(histogram)
{
}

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

SliceHistogram::SliceHistogram(int bins, std::vector<quint32> filledBins, std::vector<quint64> counts)
    : m_bins(bins), m_filled(std::move(filledBins)), m_counts(std::move(counts))
{
}

namespace {

template <typename C>
quint64 runCount(const std::vector<C>& run, int first, int bin)
{
    const qint64 i = qint64(bin) - first;
    return i >= 0 && i < qint64(run.size()) ? quint64(run[size_t(i)]) : 0;
}

template <typename C>
void addRun(const C* run, qint64 size, int first, quint64* histogram, int from, int to)
{
    const qint64 begin = qMax<qint64>(from, first);
    const qint64 end = qMin<qint64>(to, first + size);
    for (qint64 b = begin; b < end; ++b)
        histogram[b] += run[b - first];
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
    if (m_filled.empty())
        return runCount(m_counts, m_first, bin);
    const auto it = std::lower_bound(m_filled.begin(), m_filled.end(), quint32(bin));
    return it != m_filled.end() && *it == quint32(bin) ? m_counts[size_t(it - m_filled.begin())] : 0;
}

void SliceHistogram::addTo(quint64* histogram, int from, int to) const
{
    from = qMax(from, 0);
    to = qMin(to, m_bins);
    if (from >= to)
        return;
    if (!m_whole.isEmpty()) {
        addRun(m_whole.constData(), m_whole.size(), 0, histogram, from, to);
    } else if (!m_counts8.empty()) {
        addRun(m_counts8.data(), qint64(m_counts8.size()), m_first, histogram, from, to);
    } else if (!m_counts16.empty()) {
        addRun(m_counts16.data(), qint64(m_counts16.size()), m_first, histogram, from, to);
    } else if (!m_counts32.empty()) {
        addRun(m_counts32.data(), qint64(m_counts32.size()), m_first, histogram, from, to);
    } else if (m_filled.empty()) {
        addRun(m_counts.data(), qint64(m_counts.size()), m_first, histogram, from, to);
    } else {
        auto it = std::lower_bound(m_filled.begin(), m_filled.end(), quint32(from));
        for (; it != m_filled.end() && *it < quint32(to); ++it)
            histogram[*it] += m_counts[size_t(it - m_filled.begin())];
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
    std::vector<std::pair<int, quint64>> a, b;
    forEachFilled([&a](int bin, quint64 count) { a.emplace_back(bin, count); });
    other.forEachFilled([&b](int bin, quint64 count) { b.emplace_back(bin, count); });
    return a == b;
}
