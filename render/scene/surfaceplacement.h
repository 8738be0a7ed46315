#pragma once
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
