// Arithmetic of the drawing code's three-component vector.
#include "render/scene/vector3.h"

#include <gtest/gtest.h>

// The scalar is added to each component before the componentwise product, so v runs (1, 2, 3), (2,
// 3, 4), (4, 6, 8).
TEST(Vector3, ArithmeticDistanceAndNormalize)
{
    Vector3 v(1, 2, 3);
    v += 1;
    v *= Vector3(2, 2, 2);
    EXPECT_EQ(v.x, 4);
    EXPECT_EQ(v.z, 8);
    const Vector3 w = (v - Vector3(4, 6, 8)) + 3.0f;
    EXPECT_EQ(w.x, 3);
    EXPECT_EQ(w.y, 3);
    EXPECT_EQ((v / 2.0f).y, 3);
    EXPECT_EQ((v / Vector3(4, 3, 2)).z, 4);
    EXPECT_FLOAT_EQ(Vector3(0, 3, 4).distance(Vector3(0, 0, 0)), 5);
    Vector3 n(0, 3, 4);
    n.normalize();
    EXPECT_FLOAT_EQ(n.y, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
    // A zero length leaves nothing to divide by; a NaN from 0 / 0 would fail this comparison.
    Vector3 zero(0, 0, 0);
    zero.normalize();
    EXPECT_EQ(zero.x, 0);
}
