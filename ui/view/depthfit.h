#pragma once
// The searches of the automatic depth correction and the mean normalisation,
// free of any dialog: plain functions of doubles.

#include <QVector>

typedef double (*DepthFitFunction)(double);

// The argument with the smallest value of f on the grid from, from + step, …
// while ≤ to (repeated addition); ties keep the smallest argument. A step
// that is not above 0 evaluates `from` alone.
double scanMinimum(DepthFitFunction f, double from, double to, double step);

// Brent's root finder on x1 … x2 with tolerance tol, working in single
// precision. *found (when given) is false when f(x1) and f(x2) have the same
// sign or 100 iterations pass without convergence; the result is then not a
// root (0 after the iterations run out).
double zbrent(DepthFitFunction f, double x1, double x2, double tol, bool* found = nullptr);

// Factors that bring every plane's mean to the largest mean: m / mean(i).
// A plane of mean 0 (or a mean that is no finite number) keeps factor 1;
// when no plane is brighter than 0 the result is empty (keep the curve).
QVector<double> normalizedMeanFactors(const QVector<double>& means, int planes);

class ImageFile;
class VoxelArray;
class ZCurve;

// The file of the stack's first time point that holds channel c, and the
// channel's index in it (a file per time point with every channel, or one
// file per channel); null when there is none.
ImageFile* firstTimePointFile(const VoxelArray& stack, int channel, int* fileChannel);

// The deficit of one evaluation: remakes `curve` as the power curve of
// (scale, power, offset, max) and returns bitDepth minus the entropy of the
// file's channel under those factors.
double entropyDeficitOf(ImageFile& file, int fileChannel, ZCurve& curve, int bitDepth, double scale,
                        double power, double offset, int max);
