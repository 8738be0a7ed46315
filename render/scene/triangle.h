#pragma once
// One facet of a segmentation surface as an STL file stores it: three
// vertices and a normal, single precision.

#include "render/scene/surfaceplacement.h"

#include <qopengl.h>

class QDataStream;

class Triangle
{
public:
    float v1[3] = {0, 0, 0};
    float v2[3] = {0, 0, 0};
    float v3[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};

    float minX() const;
    float minY() const;
    float minZ() const;
    float maxX() const;
    float maxY() const;
    float maxZ() const;

    // A display list of the facet as stored. Needs a current context.
    GLuint makeList() const;
    // A display list of the facet placed into the volume. Needs a current context.
    GLuint makeScaledList(const SurfacePlacement& placement) const;
};

// One binary facet (normal, then the three vertices, then the 16-bit
// attribute count, which is dropped) from a little-endian stream whose
// floating-point precision is single.
QDataStream& operator>>(QDataStream& in, Triangle& triangle);
