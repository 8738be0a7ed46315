#pragma once
// One-dimensional look-up textures (palettes, depth curves): filtered
// linearly, clamped at the edges, made once and then refilled in place.
#include <GL/gl.h>

// Binds `name` to GL_TEXTURE_1D, first making it with `width` texels of
// internalFormat from data when it is 0, else replacing its first `width`
// texels with data. True when the texture was made here. Needs a current
// context with GL_TEXTURE_1D enabled; the caller unbinds.
bool loadLookupTexture(GLuint& name, GLint internalFormat, GLsizei width, GLenum format, GLenum type,
                       const void* data);
