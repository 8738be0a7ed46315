/*
 * Multiplies or divides by a power of two and rounds down; zero bits returns the value unrounded.
 */
#include "ui/palette/depthscale.h"

#include <cmath>

double DepthScale::scaled(double v, int bits)
{
    if (bits == 0)
        return v;
    if (bits > 0)
        return std::floor(std::ldexp(v, bits));
    return std::floor(v / std::ldexp(1.0, -bits));
}
