// The matrix type: orientation, rotation, transforms, and the round
// trip through OpenGL's modelview matrix.
#include "tests/render/glcontext.h"
#include "render/scene/glmatrix.h"

#include <GL/gl.h>
#include <cmath>

using gltest::GLTest;

namespace {

GLMatrix rotation(float degrees, float ax, float ay, float az)
{
    // The matrix OpenGL builds for glRotatef, read back.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glRotatef(degrees, ax, ay, az);
    GLMatrix m;
    m.readModelview();
    glPopMatrix();
    return m;
}

} // namespace

TEST_F(GLTest, ViewOrientationFollowsTheAxisFacingTheViewer)
{
    struct Row { float degrees, ax, ay, az; int orientation; };
    const Row rows[] = {
        {0, 0, 1, 0, 0},    // identity: XY forward
        {180, 0, 1, 0, 1},  // turned round: XY reverse
        {90, 0, 1, 0, 3},   // x axis points away (m[2] = -1)
        {-90, 0, 1, 0, 2},  // x axis points at the viewer
        {90, 1, 0, 0, 4},   // y axis towards the viewer
        {-90, 1, 0, 0, 5},
        {30, 1, 0, 0, 0},   // mostly still z
    };
    for (const Row& r : rows)
        EXPECT_EQ(rotation(r.degrees, r.ax, r.ay, r.az).viewOrientation(), r.orientation)
            << r.degrees << " about " << r.ax << r.ay << r.az;
}

TEST(GLMatrix, TiesGoToXThenY)
{
    GLMatrix m;
    m.setIdentity();
    const float h = std::sqrt(0.5f);
    // 45 degrees about y: |x column z| == |z column z|.
    m.m[0] = h; m.m[2] = -h; m.m[8] = h; m.m[10] = h;
    EXPECT_EQ(m.viewOrientation(), 3);
    // y and z equal, x smaller: y wins.
    m.setIdentity();
    m.m[5] = h; m.m[6] = h; m.m[9] = -h; m.m[10] = h;
    EXPECT_EQ(m.viewOrientation(), 4);
    // Scaled columns are normalised first.
    m.setIdentity();
    m.m[10] = 0.1f; m.m[0] = 50.0f;
    EXPECT_EQ(m.viewOrientation(), 0);
}

TEST_F(GLTest, LoadAndMultiplyHandTheMatrixToOpenGL)
{
    GLMatrix m;
    m.setIdentity();
    const float t[3] = {1, 2, 3};
    m.setTranslation(t);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    m.load();
    m.multiply();
    GLMatrix back;
    back.readModelview();
    glPopMatrix();
    EXPECT_FLOAT_EQ(back.m[12], 2);
    EXPECT_FLOAT_EQ(back.m[13], 4);
    EXPECT_FLOAT_EQ(back.m[14], 6);
    EXPECT_FLOAT_EQ(back.m[15], 1);
}

TEST(GLMatrix, RotationMatchesItsFormulaAndClearsTranslation)
{
    GLMatrix m;
    m.setZero();
    m.m[12] = 5;
    const float a[3] = {0.3f, -0.7f, 1.1f};
    m.setRotation(a);
    const float sx = std::sin(a[0]), cx = std::cos(a[0]), sy = std::sin(a[1]), cy = std::cos(a[1]);
    const float sz = std::sin(a[2]), cz = std::cos(a[2]);
    EXPECT_FLOAT_EQ(m.m[0], sx * sy * sz + cx * cz);
    EXPECT_FLOAT_EQ(m.m[1], sx * sy * cz - cx * sz);
    EXPECT_FLOAT_EQ(m.m[2], sx * cy);
    EXPECT_FLOAT_EQ(m.m[6], -sy);
    EXPECT_FLOAT_EQ(m.m[10], cx * cy);
    EXPECT_FLOAT_EQ(m.m[9], cx * sy * cz + sz * sx);
    EXPECT_FLOAT_EQ(m.m[12], 0);
    EXPECT_FLOAT_EQ(m.m[15], 1);
    // A rotation keeps lengths.
    const Vector3 p = m.transformPoint(Vector3(1, 2, 3));
    EXPECT_NEAR(p.distance(Vector3(0, 0, 0)), std::sqrt(14.0f), 1e-5);
    // The transposed 3 x 3 part undoes it.
    const Vector3 back = m.transposedTransform(p);
    EXPECT_NEAR(back.x, 1, 1e-5);
    EXPECT_NEAR(back.y, 2, 1e-5);
    EXPECT_NEAR(back.z, 3, 1e-5);
}

TEST(GLMatrix, TransformElementsAndText)
{
    GLMatrix m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = float(i + 1);
    const Vector3 origin = m.transformPoint(Vector3(0, 0, 0));
    EXPECT_EQ(origin.x, 13);
    EXPECT_EQ(origin.y, 14);
    EXPECT_EQ(origin.z, 15);
    const Vector3 p = m.transformPoint(Vector3(1, 0, 0));
    EXPECT_EQ(p.x, 1 + 13);
    EXPECT_EQ(p.z, 3 + 15);
    EXPECT_EQ(&m.getElement(16), &m.m[0]);
    EXPECT_EQ(&m.getElement(-1), &m.m[0]);
    m.getElement(7) = 42;
    EXPECT_EQ(m.m[7], 42);
    m.setIdentity();
    EXPECT_EQ(m.toString(), QString("1.000000 0.000000 0.000000 0.000000\n0.000000 1.000000 0.000000 0.000000\n"
                                    "0.000000 0.000000 1.000000 0.000000\n0.000000 0.000000 0.000000 1.000000\n"));
}
