#pragma once
// Histogram counts summed into bins, as Kalvern plots them.
#include <QVector>

struct BinnedHistogram {
    QVector<double> x;   // first sample value of each bin
    QVector<double> y;   // count, or count / tallest bin when standardised
};
