#pragma once
// A 4 x 4 matrix of the drawing code, in the column order OpenGL loads.

#include "render/scene/vector3.h"

#include <QString>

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
