#pragma once
// Reads back a 1-D RGBA texture (a palette's GL form) from the context that
// is current: 4 bytes per texel, red, green, blue, alpha. The caller makes a
// context current first.
#include <QGLWidget>

#include <algorithm>
#include <vector>

namespace testsupport {

inline std::vector<unsigned char> texels1D(GLuint texture)
{
    GLint width = 0;
    glBindTexture(GL_TEXTURE_1D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_1D, 0, GL_TEXTURE_WIDTH, &width);
    std::vector<unsigned char> out(size_t(std::max(width, 0)) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!out.empty())
        glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_1D, 0);
    return out;
}

} // namespace testsupport
