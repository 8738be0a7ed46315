/*
 * Uploads a one-dimensional table to a GL texture, allocating it on the first call and overwriting
 * it on later ones; the caller's name variable carries the state between calls.
 */
#include "render/gl/lookuptexture.h"
#include "render/gl/driverfence.h"

bool loadLookupTexture(GLuint& name, GLint internalFormat, GLsizei width, GLenum format, GLenum type,
                       const void* data)
{
    const DriverFence fence;
    const bool fresh = name == 0;
    if (fresh)
        glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_1D, name);
    if (fresh) {
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexImage1D(GL_TEXTURE_1D, 0, internalFormat, width, 0, format, type, data);
    } else {
        // The width must not exceed that of the first call, since this cannot enlarge the image.
        glTexSubImage1D(GL_TEXTURE_1D, 0, 0, width, format, type, data);
    }
    return fresh;
}
