/*
 * Numeric helpers for fitting a depth correction: a grid scan for a minimum, a root finder by
 * Brent's method, factors that level plane means, and the entropy measure of one file channel
 * under a power curve. The functions keep no state between calls. The first two take any function
 * of the expected type, and a smaller entropy deficit means a higher entropy.
 */
#include "ui/view/depthfit.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

double scanMinimum(DepthFitFunction f, double from, double to, double step)
{
    double best = from;
    double bestValue = f(from);
    // Written as a negation so that a NaN step is refused too; a step of 0 would never end the
    // loop.
    if (!(step > 0.0))
        return best;
    // Tries from + k * step up to the limit: 0 to 1 by 0.3 ends near 0.9 and does not try 1. If
    // the range is empty, from is returned.
    for (double x = from; x <= to; x += step) {
        const double v = f(x);
        qDebug("x %f 8-entropy %f", x, v);
        // Strictly less, so the first of several equal minima wins.
        if (v < bestValue) {
            bestValue = v;
            best = x;
        }
    }
    return best;
}

// b is the best estimate, a the one before it, and c the point that brackets the root together
// with b. Works in float. Ends without a sign change still run the search, but found then stays
// false.
double zbrent(DepthFitFunction f, double x1, double x2, double tol, bool* found)
{
    const int maxIterations = 100;
    const float eps = 6e-08f;
    float a = float(x1), b = float(x2), c = float(x2), d = 0.0f, e = 0.0f;
    float fa = float(f(a)), fb = float(f(b));
    const float ftol = float(tol);
    bool bracketed = true;
    if ((fa > 0.0f && fb > 0.0f) || (fa < 0.0f && fb < 0.0f)) {
        qDebug("Root must be bracketed in zbrent");
        bracketed = false;
    }
    if (found)
        *found = false;
    float fc = fb;
    for (int iteration = 1; iteration <= maxIterations; ++iteration) {
        // b and c are on the same side of zero, so c goes back to the previous point, where the
        // sign differs.
        if ((fb > 0.0f && fc > 0.0f) || (fb < 0.0f && fc < 0.0f)) {
            c = a;
            fc = fa;
            e = d = b - a;
        }
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const float tol1 = eps * std::fabs(b) + 0.5f * ftol;
        const float xm = 0.5f * (c - b);
        if (std::fabs(xm) <= tol1 || fb == 0.0f) {
            if (found)
                *found = bracketed;
            return b;
        }
        // Interpolates if the step before last was large enough and the last one brought the value
        // closer to zero; otherwise bisects.
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            float p, q, r;
            const float s = fb / fa;
            // Two distinct points allow a secant step, three an inverse quadratic one. With a = c
            // = 0, b = 1, fa = 3 and fb = -1, p / q comes to -0.25 and b moves to 0.75.
            if (a == c) {
                p = 2.0f * xm * s;
                q = 1.0f - s;
            } else {
                q = fa / fc;
                r = fb / fc;
                p = s * (2.0f * xm * q * (q - r) - (b - a) * (r - 1.0f));
                q = (q - 1.0f) * (r - 1.0f) * (s - 1.0f);
            }
            if (p > 0.0f)
                q = -q;
            p = std::fabs(p);
            // Accepts the step if it stays within three quarters of the bracket and below half the
            // step before last.
            const float min1 = 3.0f * xm * q - std::fabs(tol1 * q);
            const float min2 = std::fabs(e * q);
            if (2.0f * p < std::min(min1, min2)) {
                e = d;
                d = p / q;
            } else {
                d = xm;
                e = d;
            }
        } else {
            d = xm;
            e = d;
        }
        a = b;
        fa = fb;
        // Moves by at least tol1, so that b cannot stall on one point.
        if (std::fabs(d) > tol1)
            b += d;
        else
            b += xm < 0.0f ? -tol1 : tol1;
        fb = float(f(b));
        qDebug("b %f 8-entropy %f", double(b), double(fb));
    }
    qDebug("Maximum number of iterations exceeded in zbrent");
    return 0.0;
}

// Scales each plane up to the brightest mean: means 50, 100, 25 with 4 planes give 2, 1, 4, 1.
// Planes without a finite, positive mean keep 1; if no mean is usable, the result is empty.
QVector<double> normalizedMeanFactors(const QVector<double>& means, int planes)
{
    double m = 0.0;
    for (double v : means)
        if (std::isfinite(v))
            m = std::max(m, v);
    if (!(m > 0.0))
        return {};
    QVector<double> factors(std::max(planes, 0), 1.0);
    const int n = std::min(int(means.size()), int(factors.size()));
    for (int i = 0; i < n; ++i)
        if (std::isfinite(means[i]) && means[i] > 0.0)
            factors[i] = m / means[i];
    return factors;
}

#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"
#include "render/volume/zcurve.h"

// fileChannel is written only when a file is returned. The stack keeps ownership of that file.
ImageFile* firstTimePointFile(const VoxelArray& stack, int channel, int* fileChannel)
{
    if (channel < 0 || stack.files.empty() || stack.files[0] == nullptr)
        return nullptr;
    ImageFile* first = stack.files[0].get();
    if (channel < first->attributes().channels) {
        *fileChannel = channel;
        return first;
    }
    // One file per channel: time point 0's channel c is file c.
    if (first->attributes().channels == 1 && size_t(channel) < stack.files.size()
        && stack.files[size_t(channel)] != nullptr) {
        *fileChannel = 0;
        return stack.files[size_t(channel)].get();
    }
    return nullptr;
}

double entropyDeficitOf(ImageFile& file, int fileChannel, ZCurve& curve, int bitDepth, double scale,
                        double power, double offset, int max)
{
    // Rebuilds the caller's curve in place, which must happen before the entropy is taken through
    // it. At a depth of 8, an entropy of 6.5 gives 1.5.
    curve.makePower(scale, power, offset, max);
    return bitDepth - file.correctedEntropy(fileChannel, curve.curve);
}
