#pragma once
// The histogram of one slice of one channel. It answers for every bin of the
// channel's histogram, but holds only what the slice fills: a dense run of
// counts from its lowest to its highest filled bin, or, when that run would
// be much longer than the slice has samples, the filled bins alone, coded
// in about a byte each where the run would cost more. So a slice costs
// memory in proportion to its samples, not to the bit depth, however its
// samples spread: 4096 samples over the whole 16-bit range take some 4 KB.
// A run keeps its counts in the narrowest width that holds the largest of
// them: a slice of a million samples spread over 65536 values costs one
// byte per bin.
#include <QVector>
#include <QtGlobal>

#include <utility>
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
    // Only the given bins (ascending, each filled) of a histogram of bins
    // bins, held in the smaller of the coded form and a run.
    static SliceHistogram ofFilled(int bins, const std::vector<std::pair<quint32, quint64>>& filled);
    // Whether the counts of samples samples filling bins lowest .. highest
    // (both filled) are held as a dense run: when the run is no longer than
    // the samples, and a little.
    static bool heldAsRun(int lowest, int highest, qint64 samples)
    {
        return qint64(highest) - qint64(lowest) < samples + 256;
    }
    // The given bins (ascending, each filled, at least one) of a slice of
    // samples samples, held as a count of the slice holds them: a dense run
    // in the narrowest counts (see heldAsRun), else as ofFilled.
    static SliceHistogram ofSlice(int bins, const std::vector<std::pair<quint32, quint64>>& filled,
                                  qint64 samples);
    // The counts of a full histogram of bins bins, none filled outside
    // lowest .. highest (lowest > highest: none at all), held as a slice
    // holds its own: a dense run in the narrowest counts, or, when the run
    // is much longer than the samples counted, the smaller of that run and
    // the filled bins coded.
    static SliceHistogram compacted(const quint64* histogram, int bins, int lowest, int highest,
                                    qint64 samples);
    // As compacted, from the counts of bins first .. first + n - 1 alone
    // (counts[0] is bin first), lowest .. highest lying among them.
    static SliceHistogram compactedFrom(const quint64* counts, int first, int bins, int lowest, int highest,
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
        else if (!m_counts.empty())
            eachInRun(m_counts.data(), m_counts.size(), m_first, f);
        else
            eachCoded(m_coded.data(), m_coded.size(), f);
    }
    // Adds the counts of bins from .. to - 1 into histogram[from .. to - 1].
    void addTo(quint64* histogram, int from, int to) const { addTo(histogram, 0, from, to); }
    // Adds the counts of bins from .. to - 1 into counts[from - first ..
    // to - 1 - first], counts[0] being bin first (first <= from).
    void addTo(quint64* counts, int first, int from, int to) const;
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

    // The filled bins coded: per filled bin, in ascending order, the number
    // of empty bins since the previous one (or since bin 0) times two, plus
    // one when its count is more than one, then, only then, its count less
    // two; each number in 7-bit groups, the lowest first, the high bit set
    // on every byte but the number's last. A bin of one sample fewer than
    // 64 bins after the previous one takes one byte.
    static const quint8* readNumber(const quint8* p, const quint8* end, quint64& value)
    {
        value = 0;
        for (int shift = 0; p != end && shift < 64; shift += 7) {
            const quint8 byte = *p++;
            value |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        return p;
    }
    // The one decoder of the coding: calls f(bin, count) for the coded bins
    // in ascending order of bin for as long as f returns true.
    template <typename F>
    static void eachCodedWhile(const quint8* p, size_t n, F&& f)
    {
        const quint8* end = p + n;
        qint64 bin = -1;
        while (p != end) {
            quint64 step = 0, count = 1;
            p = readNumber(p, end, step);
            if (step & 1) {
                p = readNumber(p, end, count);
                count += 2;
            }
            bin += qint64(step >> 1) + 1;
            if (!f(int(bin), count))
                return;
        }
    }
    template <typename F>
    static void eachCoded(const quint8* p, size_t n, F& f)
    {
        eachCodedWhile(p, n, [&f](int bin, quint64 count) {
            f(bin, count);
            return true;
        });
    }

    // Exactly one of the count stores below holds the slice (or none, for
    // an empty one).
    int m_bins = 0;
    int m_first = 0;
    std::vector<quint8> m_coded;   // the filled bins coded (above)
    std::vector<quint64> m_counts; // the run from m_first
    std::vector<quint32> m_counts32; // the run from m_first in narrower counts
    std::vector<quint16> m_counts16;
    std::vector<quint8> m_counts8;
    QVector<quint64> m_whole; // every bin, shared with a channel histogram
};
