#pragma once
// A stack of a known pattern written by the project's own writers, for tests
// that read it back: voxel (x, y, z, c) is (seed + x + 2y + 3z + 50c) & 0xff.
#include "imagefile/imagefile.h"

#include <QStringList>

namespace testsupport {

// A stack of x * y * z voxels and c channels of the pattern (times 16 at
// more than 8 bits), written as `type` to paths (a TIFF series writes one
// file per slice: paths holds z names). A dim above 0 sets the voxel size
// to dim x dim x 2 dim.
inline bool writeStack(const QStringList& paths, ImageFileType type, int x, int y, int z, int c = 1, int bits = 8,
                       int seed = 0, double dim = -1.0)
{
    ImageFile stack(x, y, z, c, bits);
    for (int k = 0; k < z; ++k)
        for (int j = 0; j < y; ++j)
            for (int i = 0; i < x; ++i)
                for (int ch = 0; ch < c; ++ch) {
                    const int v = (seed + i + 2 * j + 3 * k + 50 * ch) & 0xff;
                    if (bits > 8)
                        *stack.shortVoxel(i, j, k, ch) = quint16(v * 16);
                    else
                        *stack.byteVoxel(i, j, k, ch) = quint8(v);
                }
    if (dim > 0) {
        stack.attributes().dimX = stack.attributes().dimY = dim;
        stack.attributes().dimZ = 2 * dim;
    }
    return stack.write(paths, type, bits, true);
}

} // namespace testsupport
