#pragma once
// Small value types of the drawing code: a 4 x 4 matrix in the column order
// OpenGL loads, and a three-component vector.

#include <QString>

class Vector3
{
public:
    float x, y, z;

    Vector3() {}
    Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    Vector3& operator+=(float s) { x += s; y += s; z += s; return *this; }
    Vector3& operator-=(float s) { x -= s; y -= s; z -= s; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    Vector3& operator+=(const Vector3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vector3& operator-=(const Vector3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vector3& operator*=(const Vector3& v) { x *= v.x; y *= v.y; z *= v.z; return *this; }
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

class GLMatrix
{
public:
    float m[16];

    GLMatrix() {}

    void load() const;
    void multiply() const;
    void readModelview();
    void setIdentity();
    void setZero();
    void setTranslation(const float t[3]);
    void setRotation(const float a[3]);
    Vector3 transformPoint(const Vector3& p) const;
    Vector3 transposedTransform(const Vector3& v) const;
    float& getElement(int i);
    QString toString() const;
    // 0/1 z, 2/3 x, 4/5 y: the stack axis that faces the viewer most and its sign.
    int viewOrientation() const;
};

// The orientation rule on the first three columns of a column-order matrix.
int viewOrientationOf(const float m[16]);
