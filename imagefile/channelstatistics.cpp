/*
 * Reduces a channel's intensity histogram to mean, median, mode, min and max, and holds that
 * histogram either in full or in compact form. Constructors that are given counts store them and
 * run a computeSummary overload chosen by what is already known about the filled bins. Compacting
 * takes its range from min and max, so the summary has to be computed before it. Once compacted,
 * histogram is empty, and readers go through fullHistogram or forEachFilledBin, which work with
 * either form.
 */
#include "imagefile/channelstatistics.h"

#include "imagefile/imagefile.h"
#include "imagefile/planeinterleave.h"

#include <iostream>
#include <utility>

ChannelStatistics::ChannelStatistics(ImageFile* owner_) : owner(owner_) {}

ChannelStatistics::ChannelStatistics(const Histogram& histogram_, ImageFile* owner_)
    : owner(owner_), histogram(histogram_)
{
    // Without an owner, or with an owner whose z is not positive, the four slice arrays stay
    // empty.
    const int slices = (owner && owner->attributes().z > 0) ? owner->attributes().z : 0;
    sliceMean = QVector<double>(slices, 0.0);
    sliceSdev = QVector<double>(slices, 0.0);
    sliceSkew = QVector<double>(slices, 0.0);
    sliceKurtosis = QVector<double>(slices, 0.0);
    computeSummary();
}

ChannelStatistics::ChannelStatistics(const Histogram& histogram_, const QVector<double>& mean_,
                                     const QVector<double>& sdev_, const QVector<double>& skew_,
                                     const QVector<double>& kurtosis_, ImageFile* owner_)
    : owner(owner_), histogram(histogram_), sliceMean(mean_), sliceSdev(sdev_),
      sliceSkew(skew_), sliceKurtosis(kurtosis_)
{
    computeSummary();
}

ChannelStatistics::ChannelStatistics(std::vector<SliceHistogram> slices,
                                     const Histogram& histogram_, const QVector<double>& mean_,
                                     const QVector<double>& sdev_, const QVector<double>& skew_,
                                     const QVector<double>& kurtosis_, ImageFile* owner_)
    : owner(owner_), histogram(histogram_), sliceHistograms(std::move(slices)), sliceMean(mean_),
      sliceSdev(sdev_), sliceSkew(skew_), sliceKurtosis(kurtosis_)
{
    computeSummary();
}

ChannelStatistics::ChannelStatistics(std::vector<SliceHistogram> slices,
                                     const Histogram& histogram_, const QVector<double>& mean_,
                                     const QVector<double>& sdev_, const QVector<double>& skew_,
                                     const QVector<double>& kurtosis_, ImageFile* owner_, int lowest,
                                     int highest)
    : owner(owner_), histogram(histogram_), sliceHistograms(std::move(slices)), sliceMean(mean_),
      sliceSdev(sdev_), sliceSkew(skew_), sliceKurtosis(kurtosis_)
{
    // A stack of one slice: its slice histogram is the channel histogram
    // and names the filled bins, however few of the bins they are.
    if (sliceHistograms.size() == 1 && sliceHistograms.front().size() == histogram.size())
        computeSummary(sliceHistograms.front());
    else
        computeSummary(lowest, highest);
}

ChannelStatistics::ChannelStatistics(std::vector<SliceHistogram> slices, const quint64* counts, int bins,
                                     int lowest, int highest, qint64 samples, const QVector<double>& mean_,
                                     const QVector<double>& sdev_, const QVector<double>& skew_,
                                     const QVector<double>& kurtosis_, ImageFile* owner_)
    : owner(owner_), sliceHistograms(std::move(slices)), sliceMean(mean_), sliceSdev(sdev_), sliceSkew(skew_),
      sliceKurtosis(kurtosis_)
{
    // An inverted range gives n = 0, so the summary stays all zero and counts is never read. With
    // lowest = 100, highest = 103 and counts {0, 5, 9, 0}, n is 4 and the summary finds min 101,
    // max 102, mode 102 and median 101.5.
    const int n = lowest <= highest ? highest - lowest + 1 : 0;
    computeSummary(counts, lowest, n, lowest, highest);
    // min .. max are the filled bins, when there are any.
    const bool filled = n > 0 && min >= lowest && min <= highest && counts[min - lowest] > 0;
    compactHistogram = filled ? SliceHistogram::compactedFrom(counts, lowest, bins, min, max, samples)
                              : SliceHistogram(bins, 0, std::vector<quint8>());
}

ChannelStatistics::ChannelStatistics(const SliceHistogram& only, const QVector<double>& mean_,
                                     const QVector<double>& sdev_, const QVector<double>& skew_,
                                     const QVector<double>& kurtosis_, ImageFile* owner_)
    : owner(owner_), compactHistogram(only), sliceHistograms{only}, sliceMean(mean_), sliceSdev(sdev_),
      sliceSkew(skew_), sliceKurtosis(kurtosis_)
{
    computeSummary(compactHistogram);
}

// Adds the records into a full histogram, whichever form each of them holds, and summarises the
// sum afresh. An empty list leaves the histogram empty and the summary zero.
ChannelStatistics::ChannelStatistics(const std::vector<ChannelStatistics>& records)
{
    if (!records.empty()) {
        const ChannelStatistics& first = records.front();
        histogram = first.fullHistogram();
        const int bins = histogram.size();
        // data() detaches the implicitly shared vector, so adding to sum leaves the first record's
        // own histogram as it was. The pointer holds because the histogram is not resized
        // afterwards.
        quint64* sum = histogram.data();
        for (size_t r = 1; r < records.size(); ++r)
            records[r].forEachFilledBin([&](int i, quint64 count) {
                // A later record may have more bins than the first; its counts beyond the first
                // record's range are dropped rather than written past the end.
                if (i < bins)
                    sum[i] += count;
            });
        sliceMean = first.sliceMean;
        sliceSdev = first.sliceSdev;
        sliceSkew = first.sliceSkew;
        sliceKurtosis = first.sliceKurtosis;
    }
    computeSummary();
}

ChannelStatistics::Histogram ChannelStatistics::fullHistogram() const
{
    if (!histogram.isEmpty() || compactHistogram.size() == 0)
        return histogram;
    // The expanded histogram is not stored, so every call on a compacted record builds it again.
    return compactHistogram.toHistogram();
}

void ChannelStatistics::compact(qint64 samples)
{
    // Also makes a second call harmless: the compact form already made is not overwritten by an
    // empty one.
    if (histogram.isEmpty())
        return;
    const int B = histogram.size();
    // min and max are both 0 for an empty histogram as well as for one that fills bin 0 alone; the
    // count in bin 0 tells them apart. The empty case passes the inverted range 1 .. 0.
    compactHistogram = min <= max && (max > 0 || histogram[0] > 0)
                           ? SliceHistogram::compacted(histogram.constData(), B, min, max, samples)
                           : SliceHistogram::compacted(histogram.constData(), B, 1, 0, samples);
    histogram = Histogram();
}

qint64 ChannelStatistics::heldBytes() const
{
    qint64 bytes = qint64(histogram.size()) * qint64(sizeof(quint64)) + compactHistogram.heldBytes();
    for (const SliceHistogram& h : sliceHistograms)
        bytes += qint64(sizeof(SliceHistogram)) + h.heldBytes();
    return bytes + qint64(sliceMean.size() + sliceSdev.size() + sliceSkew.size() + sliceKurtosis.size())
                       * qint64(sizeof(double));
}

namespace {

// Bins are looked at in blocks of this many: a block of empty bins costs one
// vectorised test, so the empty tail of a deep histogram is passed quickly.
constexpr int EmptyScanBlock = 64;

// ORs all the counts together without leaving early, which keeps the loop vectorisable. The caller
// must guarantee that EmptyScanBlock counts can be read from h.
PLANEINTERLEAVE_VECTORISE bool blockEmpty(const quint64* h)
{
    quint64 any = 0;
    for (int i = 0; i < EmptyScanBlock; ++i)
        any |= h[i];
    return any == 0;
}

// The lowest filled bin of h[0 .. bins - 1]; -1 when none is.
int lowestFilled(const quint64* h, int bins)
{
    // Whole empty blocks are skipped, then single bins are tested, which also covers a tail
    // shorter than a block. If bin 130 of 256 is the first filled, two blocks are passed and the
    // search goes on from bin 128.
    int i = 0;
    while (i + EmptyScanBlock <= bins && blockEmpty(h + i))
        i += EmptyScanBlock;
    for (; i < bins; ++i)
        if (h[i])
            return i;
    return -1;
}

// The highest filled bin of h[lo .. bins - 1], h[lo] being filled.
int highestFilled(const quint64* h, int bins, int lo)
{
    int end = bins;
    // Stops before a block that would reach down to lo: that block is never empty, and the bound
    // also keeps the read from starting below h[0].
    while (end - EmptyScanBlock > lo && blockEmpty(h + end - EmptyScanBlock))
        end -= EmptyScanBlock;
    for (int i = end - 1; i > lo; --i)
        if (h[i])
            return i;
    return lo;
}

} // namespace

void ChannelStatistics::computeSummary()
{
    const int bins = histogram.size();
    const int lo = lowestFilled(histogram.constData(), bins);
    // With no filled bin both ends are -1, which the clamping in the ranged overload turns into an
    // empty range.
    computeSummary(lo, lo < 0 ? -1 : highestFilled(histogram.constData(), bins, lo));
}

void ChannelStatistics::computeSummary(int lo, int hi)
{
    computeSummary(histogram.constData(), 0, histogram.size(), lo, hi);
}

// The fields are zeroed first, so a range without filled bins leaves a summary of zeros. Bins are
// absolute numbers throughout, and only the lambda h subtracts first to index counts.
void ChannelStatistics::computeSummary(const quint64* counts, int first, int n, int lo, int hi)
{
    mean = 0.0;
    median = 0.0;
    mode = 0;
    min = 0;
    max = 0;
    // Clamps the range to the bins counts really holds, before h reads any of them.
    lo = qMax(lo, qMax(first, 0));
    hi = qMin(hi, first + n - 1);
    const auto h = [counts, first](int bin) { return counts[bin - first]; };
    // The given range may be wider than what is filled: narrow it first.
    while (lo <= hi && !h(lo))
        ++lo;
    while (hi > lo && !h(hi))
        --hi;
    if (lo > hi)
        return;
    double weighted = 0.0;
    double total = 0.0;
    int best = lo;
    for (int i = lo; i <= hi; ++i) {
        // The strict comparison gives a tie to the lowest bin: counts 4, 9, 9 in bins 5, 6, 7 give
        // mode 6.
        if (h(i) > h(best))
            best = i;
        // Converted before multiplying, so a large count times a high bin cannot wrap in 64-bit
        // integers.
        weighted += double(h(i)) * double(i);
        total += double(h(i));
    }
    min = quint16(lo);
    max = quint16(hi);
    mode = quint32(best);
    // total is above zero here, because the narrowed range starts at a filled bin.
    mean = weighted / total;
    median = (double(lo) + double(hi)) / 2.0;
}

// Gives the same summary as the walk over plain counts, but in one pass that needs no range
// beforehand: the first bin visited is the minimum and the last one the maximum.
void ChannelStatistics::computeSummary(const SliceHistogram& filled)
{
    mean = 0.0;
    median = 0.0;
    mode = 0;
    min = 0;
    max = 0;
    // The sums run over the filled bins in ascending order, as the walk
    // over every bin does (an empty bin adds nothing to them).
    double weighted = 0.0;
    double total = 0.0;
    int lo = -1, hi = -1;
    quint64 best = 0;
    filled.forEachFilled([&](int bin, quint64 count) {
        if (lo < 0)
            lo = bin;
        hi = bin;
        // best starts at 0, so the first filled bin always sets the mode, and later bins replace
        // it only with a strictly larger count.
        if (count > best) {
            best = count;
            mode = quint32(bin);
        }
        weighted += double(count) * double(bin);
        total += double(count);
    });
    if (lo < 0)
        return;
    min = quint16(lo);
    max = quint16(hi);
    mean = weighted / total;
    median = (double(lo) + double(hi)) / 2.0;
}

// Only prints; the caller is neither stopped nor told the outcome. A record without an owner
// passes silently.
void ChannelStatistics::checkOwnerStack() const
{
    if (owner && !owner->stack()) {
        std::cout << "Must load a stack first" << std::endl;
        std::cout << "exit generateStatistics\n" << std::endl;
    }
}

std::ostream& operator<<(std::ostream& out, const ChannelStatistics& s)
{
    out << "Mean " << s.mean << " Median " << s.median << " Mode " << s.mode << "\n";
    out << "Min " << s.min << " Max " << s.max << "\n";
    return out;
}
