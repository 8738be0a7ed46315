/*
 * Distance between two points as the square root of the summed squared differences, and scaling to
 * unit length by the same formula.
 */
#include "render/scene/vector3.h"

#include <cmath>

float Vector3::distance(const Vector3& other) const
{
    const float dx = x - other.x, dy = y - other.y, dz = z - other.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void Vector3::normalize()
{
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length > 0.0f) {
        x /= length;
        y /= length;
        z /= length;
    }
}
