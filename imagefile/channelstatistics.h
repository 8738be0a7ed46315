#pragma once
// Per-channel intensity statistics of a stack: the channel histogram, one
// histogram per slice, four moments per slice and a few summary values.
#include "imagefile/slicehistogram.h"

#include <QVector>
#include <QtGlobal>

#include <ostream>
#include <vector>

class ImageFile;

class ChannelStatistics
{
public:
    typedef QVector<quint64> Histogram;

    explicit ChannelStatistics(ImageFile* owner = nullptr);
    // Takes the histogram and gives the four slice arrays owner's z zeros.
    ChannelStatistics(const Histogram& histogram, ImageFile* owner);
    ChannelStatistics(const Histogram& histogram, const QVector<double>& sliceMean,
                      const QVector<double>& sliceSdev, const QVector<double>& sliceSkew,
                      const QVector<double>& sliceKurtosis, ImageFile* owner);
    ChannelStatistics(std::vector<SliceHistogram> sliceHistograms, const Histogram& histogram,
                      const QVector<double>& sliceMean, const QVector<double>& sliceSdev,
                      const QVector<double>& sliceSkew, const QVector<double>& sliceKurtosis,
                      ImageFile* owner);
    // As above, for a histogram that fills no bin outside lowest .. highest
    // (lowest > highest: none at all); the summary looks at those bins only.
    ChannelStatistics(std::vector<SliceHistogram> sliceHistograms, const Histogram& histogram,
                      const QVector<double>& sliceMean, const QVector<double>& sliceSdev,
                      const QVector<double>& sliceSkew, const QVector<double>& sliceKurtosis,
                      ImageFile* owner, int lowest, int highest);
    // As above, for a channel histogram of bins bins given by its bins
    // lowest .. highest alone (counts[0] is bin lowest; lowest > highest:
    // no bin filled), kept as compact(samples) keeps it: histogram stays
    // empty.
    ChannelStatistics(std::vector<SliceHistogram> sliceHistograms, const quint64* counts, int bins, int lowest,
                      int highest, qint64 samples, const QVector<double>& sliceMean,
                      const QVector<double>& sliceSdev, const QVector<double>& sliceSkew,
                      const QVector<double>& sliceKurtosis, ImageFile* owner);
    // A stack of one slice, whose slice histogram holds only the bins its
    // samples fill: it serves as the channel histogram too, kept compact.
    ChannelStatistics(const SliceHistogram& only, const QVector<double>& sliceMean, const QVector<double>& sliceSdev,
                      const QVector<double>& sliceSkew, const QVector<double>& sliceKurtosis, ImageFile* owner);
    // Bin-wise sum of the records' histograms (over the bins of the first
    // record); slice arrays from the first record; no slice histograms, no owner.
    explicit ChannelStatistics(const std::vector<ChannelStatistics>& records);

    // Complains when the owner exists and holds no samples.
    void checkOwnerStack() const;

    // The channel histogram, from histogram or, when that is empty, from
    // compactHistogram.
    Histogram fullHistogram() const;
    // Bins of the channel histogram.
    int bins() const { return histogram.isEmpty() ? compactHistogram.size() : histogram.size(); }
    // Calls f(bin, count) for every filled bin of the channel histogram, in
    // ascending order of bin.
    template <typename F>
    void forEachFilledBin(F f) const
    {
        if (histogram.isEmpty()) {
            compactHistogram.forEachFilled(f);
            return;
        }
        for (int i = 0; i < histogram.size(); ++i)
            if (histogram[i])
                f(i, histogram[i]);
    }
    // Keeps the channel histogram only in compactHistogram (histogram empty),
    // in memory that follows the samples rather than the bins.
    void compact(qint64 samples);
    // Bytes the histograms take beyond the record itself.
    qint64 heldBytes() const;

    ImageFile* owner = nullptr;
    // Every bin of the channel; empty in a stack's own records, which hold
    // the channel in compactHistogram until ImageFile::statistics is asked.
    Histogram histogram;
    SliceHistogram compactHistogram;
    std::vector<SliceHistogram> sliceHistograms;
    QVector<double> sliceMean;
    QVector<double> sliceSdev;
    QVector<double> sliceSkew;
    QVector<double> sliceKurtosis;
    double mean = 0.0;
    double median = 0.0;   // middle of the occupied range: (min + max) / 2
    quint32 mode = 0;
    quint16 min = 0;
    quint16 max = 0;

private:
    void computeSummary();
    void computeSummary(int lowest, int highest);
    // The summary from counts of bins first .. first + n - 1 (counts[0] is
    // bin first), looking at lowest .. highest among them only.
    void computeSummary(const quint64* counts, int first, int n, int lowest, int highest);
    // The summary from the filled bins of a slice histogram equal to histogram.
    void computeSummary(const SliceHistogram& filled);
};

std::ostream& operator<<(std::ostream& out, const ChannelStatistics& statistics);
