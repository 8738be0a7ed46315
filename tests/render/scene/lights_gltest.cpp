// The render thread's light and a surface's material, read back from OpenGL.
#include "tests/render/glcontext.h"
#include "render/scene/lights.h"

#include <GL/gl.h>

using gltest::GLTest;

namespace {

// One component of a light or material parameter and the value it should have.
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

TEST_F(GLTest, MaterialIsAppliedToBothFaces)
{
    Material m;
    m.setAmbientAndDiffuse(0.1f, 0.2f, 0.3f, 0.4f);
    m.setEmission(0.5f, 0.6f, 0.7f, 0.8f);
    m.setSpecular(0.9f, 0.8f, 0.7f, 0.6f);
    m.shininess = 20.0f;
    m.apply();
    const Reading material[] = {
        {GL_DIFFUSE, 2, 0.3f},  {GL_AMBIENT, 3, 0.4f},    {GL_EMISSION, 1, 0.6f},
        {GL_SPECULAR, 0, 0.9f}, {GL_SHININESS, 0, 20.0f},
    };
    for (GLenum face : {GL_FRONT, GL_BACK})
        for (const Reading& r : material) {
            SCOPED_TRACE(testing::Message() << "face 0x" << std::hex << face << ", material parameter 0x"
                                            << r.parameter << std::dec << " [" << r.component << "]");
            float v[4] = {};
            glGetMaterialfv(face, r.parameter, v);
            EXPECT_FLOAT_EQ(v[r.component], r.expected);
        }
}
