#include "imagefile/channelstatistics.h"

#include "imagefile/imagefile.h"

#include <iostream>
#include <utility>

ChannelStatistics::ChannelStatistics(ImageFile* owner_) : owner(owner_) {}

ChannelStatistics::ChannelStatistics(const Histogram& histogram_, ImageFile* owner_)
    : owner(owner_), histogram(histogram_)
{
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

ChannelStatistics::ChannelStatistics(const std::vector<ChannelStatistics>& records)
{
    if (!records.empty()) {
        const ChannelStatistics& first = records.front();
        histogram = first.histogram;
        const int bins = histogram.size();
        quint64* sum = histogram.data();
        for (size_t r = 1; r < records.size(); ++r) {
            const Histogram& h = records[r].histogram;
            const int n = qMin(bins, h.size());
            for (int i = 0; i < n; ++i)
                sum[i] += h[i];
        }
        sliceMean = first.sliceMean;
        sliceSdev = first.sliceSdev;
        sliceSkew = first.sliceSkew;
        sliceKurtosis = first.sliceKurtosis;
    }
    computeSummary();
}

void ChannelStatistics::computeSummary()
{
    mean = 0.0;
    median = 0.0;
    mode = 0;
    min = 0;
    max = 0;
    const int bins = histogram.size();
    const quint64* h = histogram.constData();
    int lo = -1;
    int hi = -1;
    for (int i = 0; i < bins; ++i)
        if (h[i]) {
            lo = i;
            break;
        }
    if (lo < 0)
        return;
    for (int i = bins - 1; i >= lo; --i)
        if (h[i]) {
            hi = i;
            break;
        }
    double weighted = 0.0;
    double total = 0.0;
    int best = lo;
    for (int i = lo; i <= hi; ++i) {
        if (h[i] > h[best])
            best = i;
        weighted += double(h[i]) * double(i);
        total += double(h[i]);
    }
    min = quint16(lo);
    max = quint16(hi);
    mode = quint32(best);
    mean = weighted / total;
    median = (double(lo) + double(hi)) / 2.0;
}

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
