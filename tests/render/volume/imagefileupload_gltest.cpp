// Texture upload straight from an in-memory stack: padding, slice order,
// depths, the texture cache and the brick limit.
#include "render/volume/texelwalker.h"
#include "tests/render/glcontext.h"
#include "imagefile/imagefile.h"
#include "render/gl/textureupload.h"

#include <GL/gl.h>

using gltest::GLTest;
using gltest::MessageCatcher;
using gltest::ScopedLimits;

namespace {

// Fills the stack with a repeating pattern of 1 to maxValue and no zeros, so a sample can't be
// mistaken for the zero padding around it. At 8 bits sample 0 is 1, sample 1 is 8, and sample 37
// wraps: 259 % 255 + 1 = 5.
ImageFile* makeStack(int X, int Y, int Z, int C, int bits)
{
    const qint64 n = qint64(X) * Y * Z * C;
    const int maxValue = (1 << bits) - 1;
    unsigned char* buffer;
    if (bits <= 8) {
        buffer = new unsigned char[size_t(n)];
        for (qint64 i = 0; i < n; ++i)
            buffer[i] = quint8(1 + (i * 7) % maxValue);
    } else {
        // Depths above 8 bits fill whole 16-bit words, which are then handed over as plain bytes.
        auto* words = new quint16[size_t(n)];
        for (qint64 i = 0; i < n; ++i)
            words[i] = quint16(1 + (i * 7919) % maxValue);
        buffer = reinterpret_cast<unsigned char*>(words);
    }
    return new ImageFile(buffer, X, Y, Z, C, bits);
}

// Returns level 0 as 16-bit values whichever type is transferred, so a check can index a texel as
// row * width + column. The sizes come from the driver, which lets callers compare them with what
// they expect.
std::vector<quint16> read2D(GLenum target, GLuint name, bool words, int* w, int* h)
{
    glBindTexture(target, name);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, h);
    std::vector<quint16> texels(size_t(*w) * *h);
    // With the default alignment of 4, rows of 5 bytes would be padded to 8 and the read would run
    // past the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (words) {
        glGetTexImage(target, 0, GL_LUMINANCE, GL_UNSIGNED_SHORT, texels.data());
    } else {
        // Bytes are widened without scaling, so they compare directly with 8-bit samples.
        std::vector<quint8> bytes(texels.size());
        glGetTexImage(target, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes.data());
        std::copy(bytes.begin(), bytes.end(), texels.begin());
    }
    glBindTexture(target, 0);
    return texels;
}

void deleteAll(const std::vector<unsigned int>& names)
{
    glDeleteTextures(GLsizei(names.size()), names.data());
}

} // namespace

TEST_F(GLTest, EightBitStackBecomesPaddedSliceSets)
{
    std::unique_ptr<ImageFile> file(makeStack(100, 60, 30, 1, 8));
    EXPECT_EQ(file->paddedX(), 128);
    EXPECT_EQ(file->paddedY(), 64);
    EXPECT_EQ(file->paddedZ(), 32);
    const std::vector<unsigned int> names = file->encode(GL_TEXTURE_2D, GL_LUMINANCE8);
    // Nothing is bricked here, so each set has one texture per unpadded slice: the rows start at
    // index 0, the columns at 60 and the slices at 160.
    ASSERT_EQ(names.size(), size_t(60 + 100 + 30));
    int w = 0, h = 0;
    // Rows: X' by Z', voxel (0, 0, 0) at column xpad 14, row zpad 1.
    std::vector<quint16> t = read2D(GL_TEXTURE_2D, names[0], false, &w, &h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(t[1 * 128 + 14], *file->byteVoxel(0, 0, 0, 0));
    EXPECT_EQ(t[0], 0);
    // Columns, highest x first: Z' by Y', first row is the top padded row.
    t = read2D(GL_TEXTURE_2D, names[60], false, &w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 64);
    // With ypad 2, y = 0 sits in image row 61; z = 0 is in column 1, the zpad.
    EXPECT_EQ(t[size_t(63 - 2) * 32 + 1], *file->byteVoxel(99, 0, 0, 0));
    // Slices: the first row of the image is padded row Y' - 1.
    t = read2D(GL_TEXTURE_2D, names[160], false, &w, &h);
    EXPECT_EQ(t[size_t(63 - 2) * 128 + 14], *file->byteVoxel(0, 0, 0, 0));
    // y = 59 lies in image row 2 and x = 99 in column 113, so opposite corners of the slice are
    // both pinned.
    EXPECT_EQ(t[size_t(63 - 2 - 59) * 128 + 14 + 99], *file->byteVoxel(99, 59, 0, 0));

    // Cached: the same names come back without a new upload.
    EXPECT_EQ(file->encode(GL_TEXTURE_2D, GL_LUMINANCE8), names);
    const std::vector<unsigned int> again = file->reencode(GL_TEXTURE_2D, GL_LUMINANCE8);
    EXPECT_EQ(again.size(), names.size());
    EXPECT_NE(again, names);
    deleteAll(names);
    deleteAll(again);
}

TEST_F(GLTest, EveryDepthFindsItsPath)
{
    // 12 bits take the 16-bit path; 4 bits, which used to be refused, the 8-bit path.
    for (int bits : {4, 8, 10, 12, 16}) {
        std::unique_ptr<ImageFile> file(makeStack(5, 3, 2, 2, bits));
        const bool words = bits > 8;
        const std::vector<unsigned int> names = file->encode(GL_TEXTURE_3D, words ? GL_LUMINANCE16 : GL_LUMINANCE8);
        // 5 x 3 x 2 pads to 8 x 4 x 2 and gives one 3-D texture per channel.
        ASSERT_EQ(names.size(), 2u) << bits;
        glBindTexture(GL_TEXTURE_3D, names[1]);
        std::vector<quint16> texels(8 * 4 * 2);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Samples of 4, 10 or 12 bits are expected back as they are, not stretched to the
        // texture's full range.
        if (words) {
            glGetTexImage(GL_TEXTURE_3D, 0, GL_LUMINANCE, GL_UNSIGNED_SHORT, texels.data());
        } else {
            std::vector<quint8> bytes(texels.size());
            glGetTexImage(GL_TEXTURE_3D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes.data());
            std::copy(bytes.begin(), bytes.end(), texels.begin());
        }
        glBindTexture(GL_TEXTURE_3D, 0);
        // Channel 1, voxel (0, 0, 0): column 1, row Y' - 1 - ypad = 3, slice 0.
        EXPECT_EQ(texels[3 * 8 + 1], file->voxelValue(0, 0, 0, 1)) << bits;
        deleteAll(names);
    }
    std::unique_ptr<ImageFile> tooDeep(makeStack(2, 2, 2, 1, 16));
    // Only the recorded depth changes; the buffer still holds 16-bit samples. The depth alone must
    // make encode return nothing.
    tooDeep->attributes().bitDepth = 24;
    EXPECT_TRUE(tooDeep->encode(GL_TEXTURE_2D, GL_LUMINANCE16).empty());
    std::unique_ptr<ImageFile> empty(new ImageFile());
    EXPECT_TRUE(empty->encode(GL_TEXTURE_2D, GL_LUMINANCE8).empty());
}

TEST_F(GLTest, LargeStacksAreBrickedWithinTheLimit)
{
    ScopedLimits limits(16, 16);
    std::unique_ptr<ImageFile> file(makeStack(40, 10, 3, 1, 8));
    // Only images that span x are split: 10 rows and 3 slices into four pieces each, while the 40
    // columns stay whole, 92 textures in all.
    const std::vector<unsigned int> names = file->encode(GL_TEXTURE_2D, GL_LUMINANCE8);
    // Padded 64 x 16 x 4: four bricks along x.
    ASSERT_EQ(names.size(), size_t(10 * 4 + 40 * 1 + 3 * 4));
    int w = 0, h = 0;
    read2D(GL_TEXTURE_2D, names[0], false, &w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 4);
    deleteAll(names);
}

TEST_F(GLTest, FailedWorkBufferReturnsNoTextures)
{
    std::unique_ptr<ImageFile> file(makeStack(64, 64, 4, 1, 8));
    // A 64 x 64 slice has 4096 samples, more than this limit allows, so the encode has to fail.
    setEncodeBufferLimit(1000);
    const std::vector<unsigned int> names = file->encode(GL_TEXTURE_2D, GL_LUMINANCE8);
    // Lifted before the checks, since the limit is set by a plain call and would otherwise carry
    // over to later encodes.
    setEncodeBufferLimit(0);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(file->textures.empty());
    EXPECT_TRUE(file->messages().contains("Could not allocate slice for encode"));
}

TEST_F(GLTest, RectangleTexturesKeepTheStackSize)
{
    std::unique_ptr<ImageFile> file(makeStack(5, 3, 2, 1, 8));
    // A byte v becomes 257 * v in a 16-bit texture and reads back as v, so the byte comparison
    // below still holds.
    const std::vector<unsigned int> names = file->encode(GL_TEXTURE_RECTANGLE_NV, GL_LUMINANCE16);
    ASSERT_EQ(names.size(), size_t(3 + 5 + 2));
    int w = 0, h = 0;
    std::vector<quint16> t = read2D(GL_TEXTURE_RECTANGLE_NV, names[0], false, &w, &h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 2);
    // Index 3 is the first column, after the 3 rows; index 8 is the first slice, after the 5
    // columns.
    read2D(GL_TEXTURE_RECTANGLE_NV, names[3], false, &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
    t = read2D(GL_TEXTURE_RECTANGLE_NV, names[8], false, &w, &h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(t[2 * 5 + 0], *file->byteVoxel(0, 0, 0, 0)); // last image row is stack row 0
    deleteAll(names);
}
