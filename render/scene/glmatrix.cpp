/*
 * Builds and applies 4x4 matrices stored column by column as OpenGL expects, with the translation
 * in m[12] to m[14], so they pass to and from GL untransposed. It also tells which axis of a view
 * lies most nearly along z.
 */
#include "render/scene/glmatrix.h"

#include <GL/gl.h>
#include <cmath>

void GLMatrix::load() const { glLoadMatrixf(m); }
void GLMatrix::multiply() const { glMultMatrixf(m); }
void GLMatrix::readModelview() { glGetFloatv(GL_MODELVIEW_MATRIX, m); }

void GLMatrix::setIdentity()
{
    setZero();
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void GLMatrix::setZero()
{
    for (float& v : m)
        v = 0.0f;
}

// Leaves the other elements alone, so it must follow setRotation, which zeroes the translation.
void GLMatrix::setTranslation(const float t[3])
{
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
}

// Angles are in radians. A point is turned about y by a[0], then x by a[1], then z by a[2], each
// in the negative sense: a quarter turn in a[0] takes +z to -x.
void GLMatrix::setRotation(const float a[3])
{
    const float sx = std::sin(a[0]), cx = std::cos(a[0]);
    const float sy = std::sin(a[1]), cy = std::cos(a[1]);
    const float sz = std::sin(a[2]), cz = std::cos(a[2]);
    m[0] = sx * sy * sz + cx * cz;
    m[1] = sx * sy * cz - cx * sz;
    m[2] = sx * cy;
    m[4] = sz * cy;
    m[5] = cz * cy;
    m[6] = -sy;
    m[8] = cx * sy * sz - sx * cz;
    m[9] = cx * sy * cz + sz * sx;
    m[10] = cx * cy;
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

Vector3 GLMatrix::transformPoint(const Vector3& p) const
{
    return Vector3(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
                   m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                   m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
}

// Multiplies by the transposed upper 3x3 part and ignores translation; for a pure rotation this is
// the inverse.
Vector3 GLMatrix::transposedTransform(const Vector3& v) const
{
    return Vector3(m[0] * v.x + m[1] * v.y + m[2] * v.z,
                   m[4] * v.x + m[5] * v.y + m[6] * v.z,
                   m[8] * v.x + m[9] * v.y + m[10] * v.z);
}

float& GLMatrix::getElement(int i)
{
    if (i < 0 || i > 15)
        return m[0];
    return m[i];
}

QString GLMatrix::toString() const
{
    return QString::asprintf("%f %f %f %f\n%f %f %f %f\n%f %f %f %f\n%f %f %f %f\n",
                             m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7],
                             m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
}

static float normalisedZ(const float* column)
{
    const float length = std::sqrt(column[0] * column[0] + column[1] * column[1] + column[2] * column[2]);
    // A zero column yields 0 instead of a division by zero.
    return length > 0.0f ? column[2] / length : 0.0f;
}

int viewOrientationOf(const float m[16])
{
    const float a = normalisedZ(m + 0);
    const float b = normalisedZ(m + 4);
    const float c = normalisedZ(m + 8);
    const float fa = std::fabs(a), fb = std::fabs(b), fc = std::fabs(c);
    // The largest absolute z wins and its sign picks the side; the identity gives 0. Ties go to
    // the first column, then the second.
    if (fc > fb && fc > fa)
        return c >= 0.0f ? 0 : 1;
    if (fc <= fb && fb > fa)
        return b >= 0.0f ? 4 : 5;
    return a >= 0.0f ? 2 : 3;
}

int GLMatrix::viewOrientation() const
{
    return viewOrientationOf(m);
}
