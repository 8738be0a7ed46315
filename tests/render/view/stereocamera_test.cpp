// The stereo camera's eye set-up, the colour pairs and the vector helpers.
#include "render/view/stereocamera.h"

#include <gtest/gtest.h>
#include <sstream>

// Checks the camera arithmetic without a GL context: stereoEyes turns position, direction, up
// vector, focal length and eye separation into a focus point and a sideways offset, and
// stereoColorMask picks the channels of each eye. The vector helpers and the text output are
// tested on their own. The default focus is the origin because the camera stands at z = 2 and
// looks 2 units along -z.
TEST(StereoCamera, DefaultEyesStandBesideTheCameraAndLookAtTheOrigin)
{
    StereoCamera camera;
    const StereoEyes eyes = stereoEyes(camera);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(eyes.focus[i], 0.0) << i;
    // vdir x vup = (0, 0, -1) x (0, 1, 0) = (1, 0, 0); half the separation.
    EXPECT_DOUBLE_EQ(eyes.offset[0], 0.035);
    EXPECT_DOUBLE_EQ(eyes.offset[1], 0.0);
    EXPECT_DOUBLE_EQ(eyes.offset[2], 0.0);
}

// stereoEyes writes the unit direction back into the camera it is given. Without that scaling the
// focus would lie at 2 + 3 * -4 = -10.
TEST(StereoCamera, DirectionIsNormalisedInPlaceAndFocusFollowsTheFocalLength)
{
    StereoCamera camera;
    camera.vdir[0] = 0.0;
    camera.vdir[1] = 0.0;
    camera.vdir[2] = -4.0;
    camera.focalLength = 3.0;
    camera.eyesep = 0.5;
    const StereoEyes eyes = stereoEyes(camera);
    EXPECT_DOUBLE_EQ(camera.vdir[2], -1.0);
    EXPECT_DOUBLE_EQ(eyes.focus[2], -1.0); // 2 + 3 * -1
    EXPECT_DOUBLE_EQ(eyes.offset[0], 0.25);
}

TEST(StereoCamera, ZeroDirectionIsLeftZeroWithAMessage)
{
    StereoCamera camera;
    camera.vdir[2] = 0.0;
    // Capturing has to start before the call, as the message goes to standard output.
    testing::internal::CaptureStdout();
    normalize(camera.vdir);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "normalizing length of 0, should this be happening\n");
    // Dividing by the zero length would give NaN, which compares unequal to 0.0 and would fail
    // here.
    EXPECT_EQ(camera.vdir[0], 0.0);
    EXPECT_EQ(camera.vdir[1], 0.0);
    EXPECT_EQ(camera.vdir[2], 0.0);
}

TEST(StereoCamera, ColourPairsOfEveryFilter)
{
    struct Case
    {
        int filter;
        bool left[4], right[4];
    };
    const Case cases[] = {
        {RedBlue, {1, 0, 0, 1}, {0, 0, 1, 1}},  {RedCyan, {1, 0, 0, 1}, {0, 1, 1, 1}},
        {RedGreen, {1, 0, 0, 1}, {0, 1, 0, 1}}, {BlueRed, {0, 0, 1, 1}, {1, 0, 0, 1}},
        {CyanRed, {0, 1, 1, 1}, {1, 0, 0, 1}},  {GreenRed, {0, 1, 0, 1}, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        bool left[4], right[4];
        ASSERT_TRUE(stereoColorMask(c.filter, true, left));
        ASSERT_TRUE(stereoColorMask(c.filter, false, right));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(left[i], c.left[i]) << "filter " << c.filter << " left " << i;
            EXPECT_EQ(right[i], c.right[i]) << "filter " << c.filter << " right " << i;
        }
    }
    // Entry 2 starts as false so that a mask opened by a rejected filter number would show.
    bool untouched[4] = {true, true, false, true};
    EXPECT_FALSE(stereoColorMask(6, true, untouched));
    EXPECT_FALSE(stereoColorMask(-1, false, untouched));
    EXPECT_FALSE(untouched[2]);
}

TEST(StereoCamera, CrossProductAndTriangleNormal)
{
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    const auto z = crossProduct(x, y);
    EXPECT_EQ(z, (std::array<double, 3>{0, 0, 1}));
    const double a[3] = {2, 3, 4}, b[3] = {5, 6, 7};
    // Works out to (-3, 6, -3); three different non-zero factors per vector expose a swapped index
    // or sign that unit axes could hide.
    EXPECT_EQ(crossProduct(a, b), (std::array<double, 3>{3 * 7 - 4 * 6, 4 * 5 - 2 * 7, 2 * 6 - 3 * 5}));
    // Edges of very different lengths still give a unit normal.
    const double p1[3] = {1, 1, 1}, p2[3] = {101, 1, 1}, p3[3] = {1, 1.5, 1};
    // The edges from p1 are (100, 0, 0) and (0, 0.5, 0), with cross product (0, 0, 50) before
    // scaling. Swapping p2 and p3 would flip the normal to -z.
    const auto n = triangleNormal(p1, p2, p3);
    EXPECT_NEAR(n[0], 0.0, 1e-12);
    EXPECT_NEAR(n[1], 0.0, 1e-12);
    EXPECT_NEAR(n[2], 1.0, 1e-12);
}

TEST(StereoCamera, WritesItsFiveLines)
{
    StereoCamera camera;
    std::ostringstream out;
    out << camera;
    // Aperture and eye separation share a line, split by a tab. The exact text also pins the
    // default values the other tests build on.
    EXPECT_EQ(out.str(), "vpos x 0 y 0 z 2\nvdir x 0 y 0 z -1\nvup x 0 y 1 z 0\n"
                         "aperture 60\teyesep 0.07\nfocalLength 2\n");
}
