// Setting an eye up in a real context: its colour mask and viewing transform.
#include "render/view/stereocamera.h"
#include "tests/render/glcontext.h"

#include <GL/gl.h>
#include <GL/glu.h>

using gltest::GLTest;

namespace {

// Applies the left and then the right eye of a default camera and reads the resulting colour mask
// and modelview matrix back from GL, comparing the matrix with one that gluLookAt builds.
void expectMask(bool r, bool g, bool b, bool a)
{
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(bool(mask[0]), r);
    EXPECT_EQ(bool(mask[1]), g);
    EXPECT_EQ(bool(mask[2]), b);
    EXPECT_EQ(bool(mask[3]), a);
}

// Needs GL_MODELVIEW as the current matrix mode, because the push, load and pop act on that mode;
// the pop puts back the matrix under test.
void expectModelviewOfLookAt(double ex, double ey, double ez)
{
    GLfloat got[16], want[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, got);
    glPushMatrix();
    glLoadIdentity();
    gluLookAt(ex, ey, ez, 0, 0, 0, 0, 1, 0);
    glGetFloatv(GL_MODELVIEW_MATRIX, want);
    glPopMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6) << i;
}

} // namespace

TEST_F(GLTest, EyesOfTheDefaultCameraTakeTheirMasksAndPositions)
{
    StereoCamera camera;
    const StereoEyes eyes = stereoEyes(camera);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    applyStereoEye(camera, RedGreen, eyes.focus, eyes.offset, true);
    expectMask(true, false, false, true);
    expectModelviewOfLookAt(-0.035, 0, 2);
    // Nothing is reset between the eyes, so this also shows that the second transform replaces the
    // first instead of multiplying onto it.
    applyStereoEye(camera, RedGreen, eyes.focus, eyes.offset, false);
    expectMask(false, true, false, true);
    expectModelviewOfLookAt(0.035, 0, 2);
    // A filter outside the table leaves the mask as it was.
    applyStereoEye(camera, 9, eyes.focus, eyes.offset, true);
    expectMask(false, true, false, true);
    // Reopens all channels for whatever draws next in this context.
    glColorMask(1, 1, 1, 1);
    glPopMatrix();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
