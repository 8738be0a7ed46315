#pragma once
// The computations behind Kalvern's window, kept free of widgets: binned
// histograms, the CSV text of a set of them, the palette thumbnail of a
// projection and the grouping of a folder of TIFF files into one stack.
#include "bench/binnedhistogram.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

class ImageFile;
class KalvernPalette;

// Sums histogram counts lo..hi (inclusive) into bins of `width` values; the
// last bin covers fewer values when the range is not a multiple of width.
// Values beyond the end of the histogram count as 0. With `standardise` the
// tallest bin becomes 1 (a curve with no counts stays at 0).
BinnedHistogram binHistogram(const QVector<quint64>& histogram, int lo, int hi, int width,
                             bool standardise);

// Number of bins and their first values for lo..hi in bins of width.
QVector<double> binStarts(int lo, int hi, int width);

// The file Kalvern saves: header "Xaxis,name,...", then one line per bin with
// x and each curve's y, numbers in 'g' format with 6 digits, '\n' line ends.
// Text in UTF-8; a name holding a comma, a double quote or a line break is
// one field between double quotes, its own double quotes doubled.
QByteArray histogramCsv(const QStringList& names, const QVector<double>& x,
                        const QVector<QVector<double>>& ys);

// The projection (slice 0) of one channel painted through a palette. Stacks
// whose values exceed 8 bits are stretched from their minimum..maximum onto
// the palette's 256 entries; others index it by value. 16-bit storage is read
// as 16-bit whatever the values, and an index outside the palette takes entry 0.
// A stack without samples gives a null image.
QImage paletteThumbnail(ImageFile* file, int channel, const KalvernPalette& palette);

// From a case-insensitively sorted list of TIFF names in one folder: the
// leading run that shares the first name's group prefix (its first two
// "_"-separated fields, or the first one when it has no more than two).
QStringList groupPrefixRun(const QStringList& sortedNames);
QString groupPrefix(const QString& firstName);
