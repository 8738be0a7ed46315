/*
 * Reads facets from a binary stream, gives their bounds and compiles each into a display list of
 * its own, as stored or mapped through a placement. A list keeps the values it was compiled with,
 * so later changes to the facet do not reach it.
 */
#include "render/scene/triangle.h"
#include "render/gl/driverfence.h"

#include <QDataStream>
#include <QDebug>
#include <GL/gl.h>
#include <algorithm>
#include <cmath>

float Triangle::minX() const { return std::min({v1[0], v2[0], v3[0]}); }
float Triangle::minY() const { return std::min({v1[1], v2[1], v3[1]}); }
float Triangle::minZ() const { return std::min({v1[2], v2[2], v3[2]}); }
float Triangle::maxX() const { return std::max({v1[0], v2[0], v3[0]}); }
float Triangle::maxY() const { return std::max({v1[1], v2[1], v3[1]}); }
float Triangle::maxZ() const { return std::max({v1[2], v2[2], v3[2]}); }

GLuint Triangle::makeList() const
{
    const DriverFence fence;
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    glNormal3fv(normal);
    glVertex3fv(v1);
    glVertex3fv(v2);
    glVertex3fv(v3);
    glEnd();
    glEndList();
    return list;
}

GLuint Triangle::makeScaledList(const SurfacePlacement& placement) const
{
    float n[3], a[3], b[3], c[3];
    placement.mapNormal(normal, n);
    placement.map(v1, a);
    placement.map(v2, b);
    placement.map(v3, c);
    const DriverFence fence;
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    // Set before the vertices, since each vertex takes the normal current when it is issued.
    glNormal3fv(n);
    glVertex3fv(a);
    glVertex3fv(b);
    glVertex3fv(c);
    glEnd();
    glEndList();
    if (glGetError() != GL_NO_ERROR)
        qDebug("Error making triangle");
    return list;
}

QDataStream& operator>>(QDataStream& in, Triangle& t)
{
    // Read only to move the stream on: 12 floats take 48 bytes, and these 2 reach the next facet
    // at 50. A short read shows only in the stream's status, which the caller must test before
    // keeping t.
    quint16 attributeCount = 0;
    in >> t.normal[0] >> t.normal[1] >> t.normal[2];
    in >> t.v1[0] >> t.v1[1] >> t.v1[2];
    in >> t.v2[0] >> t.v2[1] >> t.v2[2];
    in >> t.v3[0] >> t.v3[1] >> t.v3[2];
    in >> attributeCount;
    return in;
}
