// A surface's material, read back from OpenGL.
#include "tests/render/glcontext.h"
#include "render/scene/material.h"

#include <GL/gl.h>

using gltest::GLTest;

namespace {

// One component of a material parameter and the value it should have.
struct Reading
{
    GLenum parameter;
    // Index into the values OpenGL returns: 0 to 3 for a colour, 0 for the single shininess value.
    int component;
    float expected;
};

} // namespace

TEST_F(GLTest, MaterialIsAppliedToBothFaces)
{
    Material m;
    m.setAmbientAndDiffuse(0.1f, 0.2f, 0.3f, 0.4f);
    m.setEmission(0.5f, 0.6f, 0.7f, 0.8f);
    m.setSpecular(0.9f, 0.8f, 0.7f, 0.6f);
    // OpenGL accepts only 0 to 128 here.
    m.shininess = 20.0f;
    m.apply();
    // One setter fills both ambient and diffuse, so each gets a row: diffuse[2] is 0.3, ambient[3]
    // is 0.4.
    const Reading material[] = {
        {GL_DIFFUSE, 2, 0.3f},  {GL_AMBIENT, 3, 0.4f},    {GL_EMISSION, 1, 0.6f},
        {GL_SPECULAR, 0, 0.9f}, {GL_SHININESS, 0, 20.0f},
    };
    // glGetMaterialfv takes one face per call, not GL_FRONT_AND_BACK.
    for (GLenum face : {GL_FRONT, GL_BACK})
        for (const Reading& r : material) {
            SCOPED_TRACE(testing::Message() << "face 0x" << std::hex << face << ", material parameter 0x"
                                            << r.parameter << std::dec << " [" << r.component << "]");
            // Four floats hold a whole colour; shininess writes only the first.
            float v[4] = {};
            glGetMaterialfv(face, r.parameter, v);
            EXPECT_FLOAT_EQ(v[r.component], r.expected);
        }
}
