// Texture upload of an in-memory stack: one 3-D texture per brick and
// channel, or per channel three sets of 2-D slice textures, padded to powers
// of two with the stack centred, bricked within the application's texture
// limits exactly as the volume's own upload lays them out. Needs a current GL
// context in the calling thread.
#include "imagefile/imagefile.h"
#include "render/volume/brick.h"
#include "render/volume/texelwalker.h"
#include "render/gl/glextensions.h"
#include "render/gl/textureupload.h"

#include <GL/gl.h>
#include <iostream>

// A negative size counts as 0 before it is rounded up to a power of two. 300 columns, for example,
// are padded to 512.
int ImageFile::paddedX() const { return nextPowerOfTwo(std::max(m_attributes.x, 0)); }
int ImageFile::paddedY() const { return nextPowerOfTwo(std::max(m_attributes.y, 0)); }
int ImageFile::paddedZ() const { return nextPowerOfTwo(std::max(m_attributes.z, 0)); }

// encode() hands back the kept names while there are any, so they are dropped first to force a new
// upload. Dropping them deletes nothing in GL: a caller that wants to free the old textures must
// take their names beforehand.
std::vector<unsigned int> ImageFile::reencode(unsigned int target, int internalFormat)
{
    textures.clear();
    return encode(target, internalFormat);
}

std::vector<unsigned int> ImageFile::encode(unsigned int target, int internalFormat)
{
    // Kept names are returned whatever target and format are asked for now; a change of either has
    // to go through reencode().
    if (!textures.empty())
        return textures;
    if (m_stack == nullptr) {
        std::cout << "You forgot to read the file, so I'm reading it now!" << std::endl;
        readAll();
    }
    const StackAttributes& a = m_attributes;
    // The stack is tested again because the read just above may have failed. The attributes are
    // held by reference, so they are the current ones after that read.
    if (a.x < 1 || a.y < 1 || a.z < 1 || a.bitDepth < 1 || a.channels < 1 || m_stack == nullptr) {
        std::cout << "Error: BioradFile dimensions not valid or stack not read." << std::endl;
        return {};
    }
    if (a.bitDepth > 16) {
        std::cout << "Error: ImageFile does not know how to encode " << a.bitDepth << " bits." << std::endl;
        return {};
    }
    const int bytes = a.bitDepth > 8 ? 2 : 1;
    // Only samples of one byte take the rectangle path. Deeper ones asked for with that target go
    // on as padded 2-D slices, with the caller's format.
    const bool rectangle = target == GL_TEXTURE_RECTANGLE_NV && bytes == 1;
    const bool threeD = target == GL_TEXTURE_3D;
    BrickLayout layout = rectangle ? BrickLayout::unpadded(a.x, a.y, a.z, a.channels)
                                   : layoutForTarget(a.x, a.y, a.z, a.channels, target);
    if (rectangle) {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        // Each axis is a side of two of the three slice sets, so all three must fit. A limit of 0
        // means the query gave no answer, and the test is skipped.
        if (largest > 0 && (a.x > largest || a.y > largest || a.z > largest)) {
            m_messages << QStringLiteral("The stack (%1 x %2 x %3) is larger than the largest rectangle texture (%4).")
                              .arg(a.x).arg(a.y).arg(a.z).arg(largest);
            return {};
        }
    } else {
        std::cout << "x " << a.x << " y " << a.y << " z " << a.z << std::endl;
        std::cout << "xpad " << layout.offset[0] << " ypad " << layout.offset[1] << " zpad " << layout.offset[2]
                  << std::endl;
    }
    const int format = rectangle ? GL_LUMINANCE8 : internalFormat;

    EncodeRequest request;
    request.layout = layout;
    request.samples = m_stack;
    request.bytesPerSample = bytes;
    request.threeD = threeD;
    request.hilo = bytes == 2 && format == GL_HILO16_NV;

    std::vector<unsigned int> made;
    // Makes one texture from the texels handed over and keeps its name in the order made, which is
    // the order encode() returns. The depth d matters to 3-D textures alone.
    auto sink = [&](const void* texels, int w, int h, int d) {
        GLuint name;
        if (threeD)
            name = bytes == 1 ? makeTexmap3D8bit(texels, format, w, h, d, 0)
                              : makeTexmap3D16bit(texels, format, w, h, d, 0);
        else if (rectangle)
            name = makeTexmapRect8bit(texels, format, w, h, 0);
        else
            name = bytes == 1 ? makeTexmap2D8bit(texels, format, w, h, 0)
                              : makeTexmap2D16bit(texels, format, w, h, 0);
        if (name == 0)
            return false; // the driver had no memory for it
        made.push_back(name);
        return true;
    };
    const EncodeResult result = walkTextures(request, sink);
    if (result != EncodeResult::Done) {
        // A partial set would be drawn with the wrong textures: none at all.
        deleteTextureNames(made);
        m_messages << (bytes == 1 ? QStringLiteral("Could not allocate slice for encode")
                                  : QStringLiteral("could not allocate slices for encode"));
        return {};
    }
    // The names are kept only once the whole set exists. After a failure the member is still
    // empty, so the next call tries again instead of returning a partial set.
    textures = made;
    if (bytes == 1)
        std::cout << (threeD ? "Done encoding 8bit 3D" : "Done encoding 8bit 2D") << std::endl;
    else if (!threeD)
        std::cout << "x " << a.x << " y " << a.y << " z " << a.z << std::endl;
    return textures;
}
