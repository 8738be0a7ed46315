/*
 * Carries points and normals into drawing coordinates with one scale per axis.
 */
#include "render/scene/surfaceplacement.h"

#include <cmath>

void SurfacePlacement::map(const float in[3], float out[3]) const
{
    for (int a = 0; a < 3; ++a)
        out[a] = scale[a] * in[a] + offset[a];
}

void SurfacePlacement::mapNormal(const float in[3], float out[3]) const
{
    float length = 0.0f;
    for (int a = 0; a < 3; ++a) {
        // Dividing keeps normals perpendicular under uneven scales: (1, 1, 0) with scale (2, 1, 1)
        // becomes (0.5, 1, 0).
        out[a] = scale[a] != 0.0f ? in[a] / scale[a] : 0.0f;
        length += out[a] * out[a];
    }
    length = std::sqrt(length);
    if (length > 0.0f)
        for (int a = 0; a < 3; ++a)
            out[a] /= length;
}
