// Texture-size arithmetic and the upload helpers, read back from the driver.
#include "tests/render/glcontext.h"
#include "render/gl/glextensions.h"
#include "render/gl/textureupload.h"

#include <GL/gl.h>
#include <vector>

using gltest::GLTest;
using gltest::MessageCatcher;

TEST(TextureArithmetic, PowersOfTwoAndLogarithms)
{
    // Above 2^30 the result stays at 2^30, because 2^31 does not fit an int, so there it is
    // smaller than the argument: 0x7fffffff gives 1 << 30.
    const int np[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {64, 64}, {65, 128}, {100, 128},
                         {512, 512}, {513, 1024}, {1 << 20, 1 << 20},
                         {(1 << 30) + 1, 1 << 30}, {0x7fffffff, 1 << 30}};
    for (auto& r : np)
        EXPECT_EQ(nextPowerOfTwo(r[0]), r[1]) << r[0];
    EXPECT_TRUE(notPowerOfTwo(0));
    EXPECT_TRUE(notPowerOfTwo(6));
    EXPECT_FALSE(notPowerOfTwo(8));
    EXPECT_FALSE(notPowerOfTwo(1));
    // The rounding is done on the logarithm, not on the value: 2^7.5 is about 181.02, so 181 still
    // gives 7 and 182 gives 8. Zero has no logarithm and gives 0.
    const unsigned lg[][2] = {{0, 0}, {1, 0}, {2, 1}, {181, 7}, {182, 8}, {255, 8}, {256, 8}, {362, 8}, {363, 9}, {4095, 12}};
    for (auto& r : lg)
        EXPECT_EQ(roundLog2(r[0]), int(r[1])) << r[0];
    // Bit depth of a maximum value: every sample up to it fits.
    const unsigned bits[][2] = {{0, 0}, {1, 1}, {255, 8}, {256, 9}, {300, 9}, {1000, 10}, {4095, 12}, {65535, 16}};
    // Unlike roundLog2 this must not round down: 300 gives 9 here but would give 8 there, and 8
    // bits hold no more than 255.
    for (auto& r : bits)
        EXPECT_EQ(bitLength(r[0]), int(r[1])) << r[0];
    // Both ends and the middle: 0.0 gives 0, 1.0 gives the whole third argument, and 0.5 with the
    // other factors at 1.0 gives half of 100.
    EXPECT_EQ(adjustColor(0.0, 5.0, 255, 0.3), 0);
    EXPECT_EQ(adjustColor(1.0, 1.0, 255, 0.8), 255);
    EXPECT_EQ(adjustColor(0.5, 1.0, 100, 1.0), 50);
}

TEST_F(GLTest, TwoDimensionalUploadMakesThenReplacesItsImage)
{
    const std::vector<quint8> first = {1, 2, 3, 4, 5, 6, 7, 8};
    const GLuint name = makeTexmap2D8bit(first.data(), GL_LUMINANCE8, 4, 2, 0);
    ASSERT_NE(name, 0u);
    glBindTexture(GL_TEXTURE_2D, name);
    GLint value = 0;
    // The GL default minifying filter expects mipmaps, and a texture with only level 0 would count
    // as incomplete, so the helper has to set GL_LINEAR itself.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    // Change a parameter: the replace path must leave it alone.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // With nothing bound, the second call has to bind the texture itself from the name it is
    // given.
    glBindTexture(GL_TEXTURE_2D, 0);

    const std::vector<quint8> second = {9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(makeTexmap2D8bit(second.data(), GL_LUMINANCE8, 4, 2, name), name);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    std::vector<quint8> back(8);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, second);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &name);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLTest, SixteenBitUploadsKeepTheFullSampleRange)
{
    const std::vector<quint16> texels = {0, 1, 4095, 65535, 300, 7};
    const GLuint name = makeTexmap2D16bit(texels.data(), GL_LUMINANCE16, 3, 2, 0);
    glBindTexture(GL_TEXTURE_2D, name);
    GLint size = 0;
    // A driver may store fewer bits than asked for, so the stored depth is checked too; 8 bits
    // could not hold 300 or 4095 exactly.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_LUMINANCE_SIZE, &size);
    EXPECT_EQ(size, 16);
    std::vector<quint16> back(6);
    // A row is 3 * 2 = 6 bytes. The default pack alignment of 4 would pad it to 8, and the read
    // would run 2 bytes past the 12-byte vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_SHORT, back.data());
    EXPECT_EQ(back, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &name);
}

TEST_F(GLTest, ThreeDimensionalUploadsDefineAndReplaceTheirImage)
{
    // The 16 texels get distinct values from 0 to 45, so exchanged rows or slices would show up
    // when the image is read back.
    std::vector<quint8> bytes(4 * 2 * 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = quint8(i * 3);
    MessageCatcher catcher;
    const GLuint name = makeTexmap3D8bit(bytes.data(), GL_LUMINANCE8, 4, 2, 2, 0);
    ASSERT_NE(name, 0u);
    // An enabled 3-D target takes precedence over 2-D texturing in fixed-function drawing, so the
    // helper must not leave it on.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_3D));
    glBindTexture(GL_TEXTURE_3D, name);
    GLint depth = 0, wrap = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &depth);
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, &wrap);
    EXPECT_EQ(depth, 2);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    std::vector<quint8> back(bytes.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, bytes);
    glBindTexture(GL_TEXTURE_3D, 0);

    std::vector<quint16> words = {1, 2, 3, 4, 5, 6, 7, 65535};
    const GLuint deep = makeTexmap3D16bit(words.data(), GL_LUMINANCE16, 2, 2, 2, 0);
    // The returned name alone would not prove an upload; the changed first texel shows that the
    // image was rewritten.
    words[0] = 999;
    EXPECT_EQ(makeTexmap3D16bit(words.data(), GL_LUMINANCE16, 2, 2, 2, deep), deep);
    glBindTexture(GL_TEXTURE_3D, deep);
    std::vector<quint16> deepBack(8);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_LUMINANCE, GL_UNSIGNED_SHORT, deepBack.data());
    EXPECT_EQ(deepBack, words);
    glBindTexture(GL_TEXTURE_3D, 0);
    EXPECT_TRUE(catcher.contains("internalformat"));
    GLuint names[2] = {name, deep};
    glDeleteTextures(2, names);
    // The helpers leave the unpack alignment as text drawing needs it.
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);
}

TEST_F(GLTest, FormatsTheHelperDoesNotKnowAreReportedWithItsContext)
{
    struct Row { const char* context; GLuint (*upload)(const quint8*); };
    const Row rows[] = {
        {"2D 8bit Texmap Error", [](const quint8* p) { return makeTexmap2D8bit(p, 0, 2, 2, 0); }},
        {"2D 16bit Texmap Error", [](const quint8* p) { return makeTexmap2D16bit(p, GL_LUMINANCE8, 2, 2, 0); }},
        {"3D 8bit Texmap Error", [](const quint8* p) { return makeTexmap3D8bit(p, GL_LUMINANCE16, 2, 2, 1, 0); }},
        // This driver has no colour-index textures: the name is still made.
        {"2D 8bit Texmap Error", [](const quint8* p) { return makeTexmap2D8bit(p, GL_COLOR_INDEX8_EXT, 2, 2, 0); }},
    };
    const quint8 texels[16] = {};
    // An unknown internal format maps to format 0 and type 0. GL rejects these as pixel formats,
    // which is how the mistake becomes a reported error.
    EXPECT_EQ(texelFormat2D8bit(0).format, 0u);
    EXPECT_EQ(texelFormat2D8bit(0).type, 0u);
    EXPECT_EQ(texelFormat16bit(GL_HILO16_NV).format, GLenum(GL_HILO_NV));
    EXPECT_EQ(texelFormat3D8bit(GL_COLOR_INDEX8_EXT).format, GLenum(GL_COLOR_INDEX));
    for (const Row& r : rows) {
        MessageCatcher catcher;
        const GLuint name = r.upload(texels);
        EXPECT_NE(name, 0u) << r.context;
        // One failed upload must give one line, and the helper must use up the error code, or the
        // next row would find an old error pending.
        ASSERT_EQ(catcher.lines().size(), 1) << r.context;
        EXPECT_TRUE(catcher.lines().front().startsWith(QString(r.context) + "\nGL Error number: 0x")) << r.context;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glDeleteTextures(1, &name);
    }
}

TEST_F(GLTest, RectangleUploadTakesTheExactSize)
{
    // Neither 5 nor 3 is a power of two; rounding up as nextPowerOfTwo does would give 8 by 4.
    const std::vector<quint8> texels(5 * 3, 7);
    const GLuint name = makeTexmapRect8bit(texels.data(), GL_LUMINANCE8, 5, 3, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE_NV, name);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_NV, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_NV, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    glBindTexture(GL_TEXTURE_RECTANGLE_NV, 0);
    glDeleteTextures(1, &name);
}

TEST_F(GLTest, BitmaskTextureHasParametersButNoImage)
{
    const GLuint name = makeTexmap2DBitmask(8, 8);
    ASSERT_NE(name, 0u);
    glBindTexture(GL_TEXTURE_2D, name);
    // Starts at -1 so that the 0 expected below must come from the driver; a width of 0 means that
    // level 0 has no image.
    GLint w = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &name);
    // Only the returned names matter here: 0 asks for a new name, and a name passed in comes back
    // unchanged, even from the 3-D helper. There are no texels to read.
    const GLuint made = makeTexmap2DNonPowerOf2(nullptr, GL_LUMINANCE8, 3, 3, 0);
    EXPECT_NE(made, 0u);
    EXPECT_EQ(makeTexmap3DNonPowerOf2(nullptr, GL_LUMINANCE8, 3, 3, 3, made), made);
    glDeleteTextures(1, &made);
}
