#pragma once
// The histogram of one slice of one channel. It answers for every bin of the
// channel's histogram, but holds only what the slice fills: a dense run of
// counts from its lowest to its highest filled bin, or, when that run would
// be much longer than the slice has samples, the filled bins alone. So a
// slice costs memory in proportion to its samples, not to the bit depth.
#include <QVector>
#include <QtGlobal>

#include <vector>

class SliceHistogram
{
public:
    SliceHistogram() = default;
    // Every bin of a full histogram (bins = histogram.size()).
    SliceHistogram(const QVector<quint64>& histogram);
    // Bins first .. first + counts.size() - 1 of a histogram of bins bins.
    SliceHistogram(int bins, int first, std::vector<quint64> counts);
    // The same in 32-bit counts (half the memory, for slices of fewer than
    // 2^32 samples).
    SliceHistogram(int bins, int first, std::vector<quint32> counts);
    // Only the given bins (ascending, each filled) of a histogram of bins bins.
    SliceHistogram(int bins, std::vector<quint32> filledBins, std::vector<quint64> counts);

    // Bins of the channel histogram this slice belongs to.
    int size() const { return m_bins; }
    // The count of a bin; 0 for a bin the slice does not fill or outside 0 .. size() - 1.
    quint64 operator[](int bin) const;
    // Calls f(bin, count) for every filled bin, in ascending order of bin.
    template <typename F>
    void forEachFilled(F f) const
    {
        if (!m_counts32.empty()) {
            for (size_t i = 0; i < m_counts32.size(); ++i)
                if (m_counts32[i])
                    f(m_first + int(i), quint64(m_counts32[i]));
        } else if (m_filled.empty()) {
            for (size_t i = 0; i < m_counts.size(); ++i)
                if (m_counts[i])
                    f(m_first + int(i), m_counts[i]);
        } else {
            for (size_t i = 0; i < m_counts.size(); ++i)
                f(int(m_filled[i]), m_counts[i]);
        }
    }
    // The full histogram of size() bins.
    QVector<quint64> toHistogram() const;

    bool operator==(const SliceHistogram& other) const;
    bool operator!=(const SliceHistogram& other) const { return !(*this == other); }

private:
    int m_bins = 0;
    int m_first = 0;
    std::vector<quint32> m_filled; // the filled bins; empty for a dense run
    std::vector<quint64> m_counts; // the run from m_first, or one per filled bin
    std::vector<quint32> m_counts32; // the run from m_first in 32 bits (m_counts empty)
};
