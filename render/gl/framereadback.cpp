#include "render/gl/framereadback.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <memory>
#include <new>

namespace framereadback {

QImage read(int width, int height, bool opaque)
{
    if (width <= 0 || height <= 0)
        return QImage();
    const size_t row = size_t(width) * 4;
    // GL delivers the bottom row first: read into a block, then copy the
    // rows over in their order.
    const std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[row * size_t(height)]);
    if (!bytes)
        return QImage();
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bytes.get());
    for (int y = 0; y < height; ++y) {
        uchar* to = image.scanLine(y);
        std::memcpy(to, bytes.get() + size_t(height - 1 - y) * row, row);
        if (opaque)
            for (size_t x = 3; x < row; x += 4)
                to[x] = 0xff;
    }
    return image;
}

} // namespace framereadback
