/*
 * Converts image properties into GL parameters and uploads sample arrays to two- and
 * three-dimensional textures. The public upload functions pick a pixel format and hand over to a
 * common routine for their dimension. That routine binds the texture, sends the samples, then
 * collects the GL error and restores the unpack state before it decides which name to return.
 * Small integer and colour helpers used for sizes and intensities stand beside them.
 */
#include "render/gl/textureupload.h"
#include "render/gl/driverfence.h"
#include "render/gl/glextensions.h"
#include "render/gl/glinfowidget.h"

#include <QDebug>
#include <GL/gl.h>
#include <cmath>

// The looked-up addresses are cast to these types, so the compiler cannot notice a parameter list
// that differs from the driver's.
typedef void (*TexImage3DFn)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
typedef void (*TexSubImage3DFn)(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum, const void*);

// Rounds up: 5 has a bit length of 3 and gives 1 << 3 = 8, while 8 is returned as it is. Zero and
// negative values give 1.
int nextPowerOfTwo(int n)
{
    if (n <= 1)
        return 1;
    const unsigned u = unsigned(n);
    // A power of two has a single bit set, and subtracting 1 clears it and sets those below, so
    // the two share no bit. Without this exit, 8 would become 16.
    if ((u & (u - 1)) == 0)
        return n;
    if (n > (1 << 30))
        return 1 << 30; // the largest power of two an int holds; no stack gets near it
    return int(1u << bitLength(u));
}

// Zero counts as not a power of two and needs its own test, because the bit test alone would let
// it pass. For 6, 6 & 5 is 4, so the result is true; for 8, 8 & 7 is 0, so it is false.
bool notPowerOfTwo(unsigned n)
{
    return n == 0 || (n & (n - 1)) != 0;
}

int roundLog2(unsigned v)
{
    if (v == 0)
        return 0; // log of 0 has no value; converting -inf to int would be undefined
    // Rounds the logarithm, not the value: 5 has log2 2.32 and gives 2, while 6 has 2.58 and gives
    // 3.
    return int(std::floor(std::log(double(v)) / std::log(2.0) + 0.5));
}

// Counts the shifts until nothing is left: 5, 2, 1, 0 is three shifts, so 5 needs 3 bits.
int bitLength(unsigned v)
{
    int bits = 0;
    while (v != 0) {
        v >>= 1;
        ++bits;
    }
    return bits;
}

// Scales, applies gamma and rounds to the nearest integer: colour 0.5 with factor 1, gamma 1 and
// maximum 255 gives 127.5, hence 128. The result is not clamped, so colour * factor should stay
// within 0..1.
int adjustColor(double colour, double factor, int intensityMax, double gamma)
{
    // Keeps black at 0 for any exponent; pow(0, 0) is 1 and would give full intensity.
    if (colour == 0.0)
        return 0;
    return int(std::floor(std::pow(colour * factor, gamma) * intensityMax + 0.5));
}

// Takes two 16-bit formats besides the 8-bit ones, so the internal format decides the sample size
// read from memory, not the function's name. An unknown format gives zeros, which GL rejects as an
// invalid enum when the upload is made.
TexelFormat texelFormat2D8bit(GLint internalFormat)
{
    switch (internalFormat) {
    case GL_COLOR_INDEX8_EXT: return {GL_COLOR_INDEX, GL_UNSIGNED_BYTE};
    case GL_LUMINANCE8: return {GL_LUMINANCE, GL_UNSIGNED_BYTE};
    case GL_LUMINANCE16: return {GL_LUMINANCE, GL_UNSIGNED_SHORT};
    case GL_HILO16_NV: return {GL_HILO_NV, GL_UNSIGNED_SHORT};
    default: return {};
    }
}

TexelFormat texelFormatRect8bit(GLint internalFormat)
{
    if (internalFormat == GL_LUMINANCE8)
        return {GL_LUMINANCE, GL_UNSIGNED_BYTE};
    return {};
}

TexelFormat texelFormat16bit(GLint internalFormat)
{
    switch (internalFormat) {
    case GL_LUMINANCE16: return {GL_LUMINANCE, GL_UNSIGNED_SHORT};
    case GL_HILO16_NV: return {GL_HILO_NV, GL_UNSIGNED_SHORT};
    default: return {};
    }
}

TexelFormat texelFormat3D8bit(GLint internalFormat)
{
    switch (internalFormat) {
    case GL_LUMINANCE8: return {GL_LUMINANCE, GL_UNSIGNED_BYTE};
    case GL_COLOR_INDEX8_EXT: return {GL_COLOR_INDEX, GL_UNSIGNED_BYTE};
    default: return {};
    }
}

// Samples arrive as tightly packed rows; the unpack alignment is set to 1
// for the upload and put back to 4 afterwards (text drawing relies on it).
// Binds texture to target, or a new name (linear filtering, edges clamped on
// every axis of the target) when texture is 0; 0 when no name can be made.
static GLuint bindForUpload(GLenum target, GLuint texture, bool* fresh)
{
    *fresh = texture == 0;
    // GL leaves the name at 0 when it cannot make one, for example without a current context. That
    // return happens before the unpack alignment is changed.
    if (*fresh)
        glGenTextures(1, &texture);
    if (texture == 0) {
        qWarning("Error: failed to generate texture");
        return 0;
    }
    glBindTexture(target, texture);
    // With GL's default alignment of 4, rows of 5 bytes would be read as if they were 8 bytes
    // apart and the image would come out sheared.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (*fresh) {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Only a three-dimensional texture has an R axis to clamp.
        if (target == GL_TEXTURE_3D)
            glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    return texture;
}

// True when the driver took the image. A driver that runs out of memory
// says GL_OUT_OF_MEMORY and leaves the texture's contents undefined; other
// errors (a format it lacks) leave a usable name, as before.
static bool finishUpload(GLenum target, const char* context)
{
    // Read ahead of the restoring calls below, so that an error of theirs is not taken for one of
    // the upload.
    const GLenum error = glGetError();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    reportGLError(error, QString::fromLatin1(context));
    glBindTexture(target, 0);
    return error != GL_OUT_OF_MEMORY;
}

// The name an upload gives back: 0 when the driver had no memory for it,
// with a texture made for it deleted again.
static GLuint uploaded(GLuint texture, bool fresh, bool taken)
{
    if (taken)
        return texture;
    qWarning("Error: the GL driver could not allocate memory for a texture");
    // Only a texture made during this upload is deleted. One passed in still exists although 0 is
    // returned, so the caller must keep its own copy of the name to delete it.
    if (fresh)
        glDeleteTextures(1, &texture);
    return 0;
}

static GLuint upload2D(GLenum target, TexelFormat f, const void* pixels, GLint internalFormat,
                       int width, int height, GLuint texture, const char* context)
{
    const DriverFence fence;
    bool fresh = false;
    texture = bindForUpload(target, texture, &fresh);
    if (texture == 0)
        return 0;
    // A new name has no storage yet, so glTexImage2D allocates it. An existing one keeps its
    // storage and only its texels are overwritten, which is why the extents must match.
    if (fresh)
        glTexImage2D(target, 0, internalFormat, width, height, 0, f.format, f.type, pixels);
    else
        glTexSubImage2D(target, 0, 0, 0, width, height, f.format, f.type, pixels);
    // finishUpload is an argument, so it has run, and unbound the texture, before uploaded may
    // delete it.
    return uploaded(texture, fresh, finishUpload(target, context));
}

GLuint makeTexmap2D8bit(const void* pixels, GLint internalFormat, int width, int height, GLuint texture)
{
    return upload2D(GL_TEXTURE_2D, texelFormat2D8bit(internalFormat), pixels, internalFormat,
                    width, height, texture, "2D 8bit Texmap Error");
}

GLuint makeTexmapRect8bit(const void* pixels, GLint internalFormat, int width, int height, GLuint texture)
{
    // Rectangle textures accept only GL_LUMINANCE8 here, and their texture coordinates run in
    // texels rather than 0..1.
    return upload2D(GL_TEXTURE_RECTANGLE_NV, texelFormatRect8bit(internalFormat), pixels, internalFormat,
                    width, height, texture, "2D 8bit TexmapRect Error");
}

GLuint makeTexmap2D16bit(const void* pixels, GLint internalFormat, int width, int height, GLuint texture)
{
    return upload2D(GL_TEXTURE_2D, texelFormat16bit(internalFormat), pixels, internalFormat,
                    width, height, texture, "2D 16bit Texmap Error");
}

static GLuint upload3D(TexelFormat f, const void* pixels, GLint internalFormat, int width, int height,
                       int depth, GLuint texture, const char* context)
{
    // Looked up on every call: the entry points belong to the context that
    // is current now, which differs between the loading and filter threads.
    const auto texImage3D = glplatform::proc<TexImage3DFn>("glTexImage3DEXT");
    const auto texSubImage3D = glplatform::proc<TexSubImage3DFn>("glTexSubImage3DEXT");
    const DriverFence fence;
    glEnable(GL_TEXTURE_3D);
    bool fresh = false;
    texture = bindForUpload(GL_TEXTURE_3D, texture, &fresh);
    if (texture == 0)
        return 0;
    if (fresh) {
        if (texImage3D != nullptr)
            texImage3D(GL_TEXTURE_3D, 0, internalFormat, width, height, depth, 0, f.format, f.type, pixels);
        else
            qWarning("glTexImage3DEXT is NULL");
    } else if (texSubImage3D != nullptr) {
        // All offsets are 0, so the whole volume is replaced, not a part of it.
        texSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, width, height, depth, f.format, f.type, pixels);
    }
    // Collects the error while the texture is still bound. The name is judged only after the 3D
    // target has been unbound and disabled.
    const bool taken = finishUpload(GL_TEXTURE_3D, context);
    glDisable(GL_TEXTURE_3D);
    return uploaded(texture, fresh, taken);
}

GLuint makeTexmap3D8bit(const void* pixels, GLint internalFormat, int width, int height, int depth, GLuint texture)
{
    return upload3D(texelFormat3D8bit(internalFormat), pixels, internalFormat, width, height, depth, texture,
                    "3D 8bit Texmap Error");
}

GLuint makeTexmap3D16bit(const void* pixels, GLint internalFormat, int width, int height, int depth, GLuint texture)
{
    // Worked out before the upload because the debug output below prints it too.
    const TexelFormat f = texelFormat16bit(internalFormat);
    if (internalFormat == GL_LUMINANCE16)
        qDebug("GL_LUMINANCE16 %d\n GL_LUMINANCE %d\n GL_UNSIGNED_SHORT %d", GL_LUMINANCE16, GL_LUMINANCE,
               GL_UNSIGNED_SHORT);
    const GLuint name = upload3D(f, pixels, internalFormat, width, height, depth, texture, "3D 16bit Texmap Error");
    if (name != 0)
        qDebug("internalformat %d x %d y %d z %d format %d datype %d", internalFormat, width, height, depth,
               int(f.format), int(f.type));
    return name;
}

GLuint makeTexmap2DNonPowerOf2(const void*, GLint, int, int, GLuint texture)
{
    const DriverFence fence;
    if (texture == 0)
        glGenTextures(1, &texture);
    if (texture == 0) {
        qWarning("Error: failed to generate texture");
        return 0;
    }
    reportGLError(glGetError(), QStringLiteral("2D NonPowerof2 Texmap Error"));
    return texture;
}

GLuint makeTexmap3DNonPowerOf2(const void*, GLint, int, int, int, GLuint texture)
{
    const DriverFence fence;
    reportGLError(glGetError(), QStringLiteral("3D NonPowerof2 Texmap Error"));
    glBindTexture(GL_TEXTURE_3D, 0);
    glDisable(GL_TEXTURE_3D);
    return texture;
}

GLuint makeTexmap2DBitmask(int, int)
{
    const DriverFence fence;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    reportGLError(glGetError(), QStringLiteral("2D 8bit bitmask Error"));
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}
