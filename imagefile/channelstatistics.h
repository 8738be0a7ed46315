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
    // Bin-wise sum of the records' histograms (over the bins of the first
    // record); slice arrays from the first record; no slice histograms, no owner.
    explicit ChannelStatistics(const std::vector<ChannelStatistics>& records);

    // Complains when the owner exists and holds no samples.
    void checkOwnerStack() const;

    ImageFile* owner = nullptr;
    Histogram histogram;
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
    // The summary from the filled bins of a slice histogram equal to histogram.
    void computeSummary(const SliceHistogram& filled);
};

std::ostream& operator<<(std::ostream& out, const ChannelStatistics& statistics);
