// The render thread's light, read back from OpenGL.
#include "tests/render/glcontext.h"
#include "render/scene/light.h"

#include <GL/gl.h>

using gltest::GLTest;

namespace {

// One component of a light parameter and the value it should have.
struct Reading
{
    GLenum parameter;
    int component;
    float expected;
};

} // namespace

TEST_F(GLTest, EachLightTakesTheNumberOfLightsMadeSoFar)
{
    const int before = Light::count;
    Light regular;
    EXPECT_EQ(Light::count, before + 1);
    EXPECT_EQ(Light::lightName(), GLenum(GL_LIGHT0 + before + 1));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    regular.enable();
    const GLenum n = GL_LIGHT0 + before + 1;
    EXPECT_TRUE(glIsEnabled(n));
    const Reading light[] = {
        {GL_AMBIENT, 0, 0.5f}, {GL_SPECULAR, 3, 0.25f},         {GL_POSITION, 1, 1.0f},
        {GL_POSITION, 2, 3.0f}, {GL_LINEAR_ATTENUATION, 0, 0.4f},
    };
    for (const Reading& r : light) {
        SCOPED_TRACE(testing::Message() << "light parameter 0x" << std::hex << r.parameter << std::dec
                                        << " [" << r.component << "]");
        float value[4] = {};
        glGetLightfv(n, r.parameter, value);
        EXPECT_FLOAT_EQ(value[r.component], r.expected);
    }

    // A second view's thread: both then use the next light.
    Light stereo;
    EXPECT_EQ(Light::lightName(), GLenum(GL_LIGHT0 + before + 2));
    glDisable(n);

    // Far more lights than OpenGL guarantees stay on the last one.
    std::vector<Light> many(10);
    EXPECT_EQ(Light::lightName(), GLenum(GL_LIGHT7));
    many[0].enable();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDisable(GL_LIGHT7);
}
