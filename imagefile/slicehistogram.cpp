#include "imagefile/slicehistogram.h"

#include <algorithm>
#include <utility>

SliceHistogram::SliceHistogram(const QVector<quint64>& histogram) : m_bins(histogram.size())
{
    int lo = 0;
    int hi = histogram.size() - 1;
    while (lo <= hi && histogram[lo] == 0)
        ++lo;
    while (hi >= lo && histogram[hi] == 0)
        --hi;
    m_first = lo <= hi ? lo : 0;
    if (lo <= hi)
        m_counts.assign(histogram.constBegin() + lo, histogram.constBegin() + hi + 1);
}

SliceHistogram::SliceHistogram(int bins, int first, std::vector<quint64> counts)
    : m_bins(bins), m_first(first), m_counts(std::move(counts))
{
}

SliceHistogram::SliceHistogram(int bins, int first, std::vector<quint32> counts)
    : m_bins(bins), m_first(first), m_counts32(std::move(counts))
{
}

SliceHistogram::SliceHistogram(int bins, std::vector<quint32> filledBins, std::vector<quint64> counts)
    : m_bins(bins), m_filled(std::move(filledBins)), m_counts(std::move(counts))
{
}

quint64 SliceHistogram::operator[](int bin) const
{
    if (bin < 0 || bin >= m_bins)
        return 0;
    if (!m_counts32.empty()) {
        const qint64 i = qint64(bin) - m_first;
        return i >= 0 && i < qint64(m_counts32.size()) ? m_counts32[size_t(i)] : 0;
    }
    if (m_filled.empty()) {
        const qint64 i = qint64(bin) - m_first;
        return i >= 0 && i < qint64(m_counts.size()) ? m_counts[size_t(i)] : 0;
    }
    const auto it = std::lower_bound(m_filled.begin(), m_filled.end(), quint32(bin));
    return it != m_filled.end() && *it == quint32(bin) ? m_counts[size_t(it - m_filled.begin())] : 0;
}

QVector<quint64> SliceHistogram::toHistogram() const
{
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
