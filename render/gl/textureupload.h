#pragma once
// Power-of-two arithmetic for texture sizes and one upload function per kind
// of texture. An upload with texture name 0 makes a new texture (linear
// filtering, edge clamping) with its first image; with an existing name it
// replaces the image of that texture, which must have the same extents.
// Each returns the texture name, 0 when no name could be made or the driver
// had no memory for the image (a new texture is then deleted; a replaced
// one holds undefined texels). Other GL errors are written through
// reportGLError and not passed on. All need a current context, and each
// holds the driver fence (render/gl/driverfence.h) while it works.

#include <QString>

typedef unsigned int GLuint;
typedef int GLint;
typedef unsigned int GLenum;

int nextPowerOfTwo(int n);
bool notPowerOfTwo(unsigned n);
// floor(log2 v + 0.5); kept for the palette code. Bit depths use bitLength.
int roundLog2(unsigned v);
// Number of bits needed to hold v: 0 for 0, 8 for 255, 9 for 256.
int bitLength(unsigned v);
int adjustColor(double colour, double factor, int intensityMax, double gamma);

// Pixel format and type that an upload uses for an internal format; 0 and 0
// for one the function does not understand.
struct TexelFormat
{
    GLenum format = 0;
    GLenum type = 0;
};
TexelFormat texelFormat2D8bit(GLint internalFormat);
TexelFormat texelFormatRect8bit(GLint internalFormat);
TexelFormat texelFormat16bit(GLint internalFormat);
TexelFormat texelFormat3D8bit(GLint internalFormat);

GLuint makeTexmap2D8bit(const void* pixels, GLint internalFormat, int width, int height, GLuint texture);
GLuint makeTexmapRect8bit(const void* pixels, GLint internalFormat, int width, int height, GLuint texture);
GLuint makeTexmap2D16bit(const void* pixels, GLint internalFormat, int width, int height, GLuint texture);
GLuint makeTexmap3D8bit(const void* pixels, GLint internalFormat, int width, int height, int depth, GLuint texture);
GLuint makeTexmap3D16bit(const void* pixels, GLint internalFormat, int width, int height, int depth, GLuint texture);

GLuint makeTexmap2DNonPowerOf2(const void* pixels, GLint internalFormat, int width, int height, GLuint texture);
GLuint makeTexmap3DNonPowerOf2(const void* pixels, GLint internalFormat, int width, int height, int depth, GLuint texture);
GLuint makeTexmap2DBitmask(int width, int height);
