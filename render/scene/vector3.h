/*
 * Holds three floats and does componentwise arithmetic on them. The compound operators change the
 * vector in place and return it, so they can be chained; the plain ones return a new vector. A
 * float operand acts on all three components alike.
 */
#pragma once
// A three-component vector of the drawing code: points, directions, sizes.

class Vector3
{
public:
    float x, y, z;

    // Leaves x, y and z uninitialised, so assign them before reading.
    Vector3() {}
    Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    Vector3& operator+=(float s) { x += s; y += s; z += s; return *this; }
    Vector3& operator-=(float s) { x -= s; y -= s; z -= s; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    Vector3& operator+=(const Vector3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vector3& operator-=(const Vector3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vector3& operator*=(const Vector3& v) { x *= v.x; y *= v.y; z *= v.z; return *this; }
    // Componentwise, with no test for zero: under IEEE arithmetic a zero in v gives an infinity or
    // NaN in that component.
    Vector3& operator/=(const Vector3& v) { x /= v.x; y /= v.y; z /= v.z; return *this; }

    Vector3 operator+(float s) const { return Vector3(x + s, y + s, z + s); }
    Vector3 operator-(float s) const { return Vector3(x - s, y - s, z - s); }
    Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
    Vector3 operator/(float s) const { return Vector3(x / s, y / s, z / s); }
    Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
    Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
    Vector3 operator*(const Vector3& v) const { return Vector3(x * v.x, y * v.y, z * v.z); }
    Vector3 operator/(const Vector3& v) const { return Vector3(x / v.x, y / v.y, z / v.z); }

    float distance(const Vector3& other) const;
    // Unit length; a zero vector stays zero.
    void normalize();
};
