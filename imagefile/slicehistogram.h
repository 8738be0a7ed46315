#pragma once
// The histogram of one slice of one channel. It answers for every bin of the
// channel's histogram, but holds only what the slice fills: a dense run of
// counts from its lowest to its highest filled bin, or, when that run would
// be much longer than the slice has samples, the filled bins alone. So a
// slice costs memory in proportion to its samples, not to the bit depth.
// A run keeps its counts in the narrowest width that holds the largest of
// them: a slice of a million samples spread over 65536 values costs one
// byte per bin.
#include <QVector>
#include <QtGlobal>

#include <vector>

class SliceHistogram
{
public:
    SliceHistogram() = default;
    // Every bin of a full histogram (bins = histogram.size()). The histogram
    // is shared, not copied.
    SliceHistogram(const QVector<quint64>& histogram);
    // Bins first .. first + counts.size() - 1 of a histogram of bins bins,
    // in counts of 64, 32, 16 or 8 bits.
    SliceHistogram(int bins, int first, std::vector<quint64> counts);
    SliceHistogram(int bins, int first, std::vector<quint32> counts);
    SliceHistogram(int bins, int first, std::vector<quint16> counts);
    SliceHistogram(int bins, int first, std::vector<quint8> counts);
    // Only the given bins (ascending, each filled) of a histogram of bins bins.
    SliceHistogram(int bins, std::vector<quint32> filledBins, std::vector<quint64> counts);
    // The counts of a full histogram of bins bins, none filled outside
    // lowest .. highest (lowest > highest: none at all), held as a slice
    // holds its own: a dense run in the narrowest counts, or only the filled
    // bins when the run is much longer than the samples counted.
    static SliceHistogram compacted(const quint64* histogram, int bins, int lowest, int highest,
                                    qint64 samples);

    // Bins of the channel histogram this slice belongs to.
    int size() const { return m_bins; }
    // The count of a bin; 0 for a bin the slice does not fill or outside 0 .. size() - 1.
    quint64 operator[](int bin) const;
    // Calls f(bin, count) for every filled bin, in ascending order of bin.
    template <typename F>
    void forEachFilled(F f) const
    {
        if (!m_whole.isEmpty())
            eachInRun(m_whole.constData(), size_t(m_whole.size()), 0, f);
        else if (!m_counts8.empty())
            eachInRun(m_counts8.data(), m_counts8.size(), m_first, f);
        else if (!m_counts16.empty())
            eachInRun(m_counts16.data(), m_counts16.size(), m_first, f);
        else if (!m_counts32.empty())
            eachInRun(m_counts32.data(), m_counts32.size(), m_first, f);
        else if (m_filled.empty())
            eachInRun(m_counts.data(), m_counts.size(), m_first, f);
        else
            for (size_t i = 0; i < m_counts.size(); ++i)
                f(int(m_filled[i]), m_counts[i]);
    }
    // Adds the counts of bins from .. to - 1 into histogram[from .. to - 1].
    void addTo(quint64* histogram, int from, int to) const;
    // The full histogram of size() bins.
    QVector<quint64> toHistogram() const;
    // Bytes the counts take beyond the object itself.
    qint64 heldBytes() const;

    bool operator==(const SliceHistogram& other) const;
    bool operator!=(const SliceHistogram& other) const { return !(*this == other); }

private:
    template <typename C, typename F>
    static void eachInRun(const C* counts, size_t n, int first, F& f)
    {
        for (size_t i = 0; i < n; ++i)
            if (counts[i])
                f(first + int(i), quint64(counts[i]));
    }

    // Exactly one of the count stores below holds the slice (or none, for
    // an empty one).
    int m_bins = 0;
    int m_first = 0;
    std::vector<quint32> m_filled; // the filled bins; empty for a dense run
    std::vector<quint64> m_counts; // the run from m_first, or one per filled bin
    std::vector<quint32> m_counts32; // the run from m_first in narrower counts
    std::vector<quint16> m_counts16;
    std::vector<quint8> m_counts8;
    QVector<quint64> m_whole; // every bin, shared with a channel histogram
};
