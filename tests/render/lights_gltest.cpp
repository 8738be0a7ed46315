// The render thread's light and a surface's material, read back from OpenGL.
#include "glcontext.h"
#include "lights.h"

#include <GL/gl.h>

using gltest::GLTest;

TEST_F(GLTest, EachLightTakesTheNumberOfLightsMadeSoFar)
{
    // The count is shared by all lights of the process, so the expected names are worked out from
    // its value at the start.
    const int before = Light::count;
    Light regular;
    EXPECT_EQ(Light::count, before + 1);
    EXPECT_EQ(Light::lightName(), GLenum(GL_LIGHT0 + before + 1));
    // OpenGL transforms a light's position by the modelview matrix at the moment it is set. The
    // identity must be loaded before enable() for 1 and 3 to read back unchanged.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    regular.enable();
    const GLenum n = GL_LIGHT0 + before + 1;
    EXPECT_TRUE(glIsEnabled(n));
    float value[4] = {};
    glGetLightfv(n, GL_AMBIENT, value);
    EXPECT_FLOAT_EQ(value[0], 0.5f);
    glGetLightfv(n, GL_SPECULAR, value);
    EXPECT_FLOAT_EQ(value[3], 0.25f);
    glGetLightfv(n, GL_POSITION, value);
    EXPECT_FLOAT_EQ(value[1], 1.0f);
    EXPECT_FLOAT_EQ(value[2], 3.0f);
    glGetLightfv(n, GL_LINEAR_ATTENUATION, value);
    EXPECT_FLOAT_EQ(value[0], 0.4f);

    // A second view's thread: both then use the next light.
    Light stereo;
    // The name follows the shared count, not the object, so making a second light also moves the
    // first one on.
    EXPECT_EQ(Light::lightName(), GLenum(GL_LIGHT0 + before + 2));
    glDisable(n);

    // Far more lights than OpenGL guarantees stay on the last one.
    std::vector<Light> many(10);
    // OpenGL guarantees eight lights, GL_LIGHT0 to GL_LIGHT7. Without the limit, enable() would
    // use a name past them and leave an error pending.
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
    // The faces hold separate material state, so setting just the front would fail on the second
    // pass.
    for (GLenum face : {GL_FRONT, GL_BACK}) {
        float v[4] = {};
        glGetMaterialfv(face, GL_DIFFUSE, v);
        EXPECT_FLOAT_EQ(v[2], 0.3f);
        glGetMaterialfv(face, GL_AMBIENT, v);
        EXPECT_FLOAT_EQ(v[3], 0.4f);
        glGetMaterialfv(face, GL_EMISSION, v);
        EXPECT_FLOAT_EQ(v[1], 0.6f);
        glGetMaterialfv(face, GL_SPECULAR, v);
        EXPECT_FLOAT_EQ(v[0], 0.9f);
        glGetMaterialfv(face, GL_SHININESS, v);
        EXPECT_FLOAT_EQ(v[0], 20.0f);
    }
}
