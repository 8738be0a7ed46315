#pragma once
// One facet of a segmentation surface as an STL file stores it: three
// vertices and a normal, single precision.

#include <qopengl.h>

class QDataStream;

// The linear map from surface coordinates (micrometres) to drawing
// coordinates: drawing[a] = scale[a] * coordinate[a] + offset[a].
struct SurfacePlacement
{
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float offset[3] = {0.0f, 0.0f, 0.0f};

    void map(const float in[3], float out[3]) const;
    // A normal carried through the same map (inverse transpose), unit length.
    void mapNormal(const float in[3], float out[3]) const;
};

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
