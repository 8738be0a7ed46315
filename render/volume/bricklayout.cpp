/*
 * Computes how a stack is padded, cut into bricks and numbered as textures. The two factories fill
 * in the layout, and the counting methods derive texture positions and progress steps from those
 * fields alone. Products are widened to 64 bits before multiplying.
 */
#include "render/volume/bricklayout.h"
#include "render/gl/textureupload.h"

#include <algorithm>

namespace {

int floorPowerOfTwo(int n)
{
    int p = 1;
    // Comparing with n / 2 keeps p from overflowing near the largest int; 100 gives 64.
    while (p <= n / 2)
        p *= 2;
    return p;
}

} // namespace

BrickLayout BrickLayout::padded3(int x, int y, int z, int channels, int limit, int maxTexture)
{
    BrickLayout l;
    const int sizes[3] = {x, y, z};
    int edgeLimit = limit >= 1 ? floorPowerOfTwo(limit) : 0;
    if (maxTexture >= 1) {
        const int driver = floorPowerOfTwo(maxTexture);
        // The smaller limit wins; 0 stands for no limit, so it must not enter the minimum.
        edgeLimit = edgeLimit == 0 ? driver : std::min(edgeLimit, driver);
    }
    l.channels = std::max(channels, 0);
    for (int a = 0; a < 3; ++a) {
        l.size[a] = std::max(sizes[a], 0);
        l.padded[a] = nextPowerOfTwo(l.size[a]);
        l.offset[a] = (l.padded[a] - l.size[a]) / 2;
        // Both values are powers of two, so the division is exact. Size 300 with limit 256 is
        // padded to 512, giving offset 106 and two bricks of edge 256.
        l.bricks[a] = (edgeLimit > 0 && l.padded[a] > edgeLimit) ? l.padded[a] / edgeLimit : 1;
        l.edge[a] = l.padded[a] / l.bricks[a];
    }
    return l;
}

BrickLayout BrickLayout::unpadded(int x, int y, int z, int channels)
{
    BrickLayout l;
    const int sizes[3] = {x, y, z};
    l.channels = std::max(channels, 0);
    for (int a = 0; a < 3; ++a) {
        l.size[a] = std::max(sizes[a], 0);
        // An empty axis still gets extent 1, so edges and brick counts never become zero.
        l.padded[a] = std::max(l.size[a], 1);
        l.offset[a] = 0;
        l.bricks[a] = 1;
        l.edge[a] = l.padded[a];
    }
    return l;
}

qint64 BrickLayout::textures2DPerChannel(int zSlices) const
{
    return setStart(2, zSlices) + qint64(zSlices) * texturesPerSlice(2);
}

qint64 BrickLayout::setStart(int set, int) const
{
    switch (set) {
    case 0: return 0;
    case 1: return qint64(size[1]) * texturesPerSlice(0);
    // The slice set follows all row and column textures.
    default: return qint64(size[1]) * texturesPerSlice(0) + qint64(size[0]) * texturesPerSlice(1);
    }
}

qint64 BrickLayout::texturesPerSlice(int set) const
{
    switch (set) {
    case 0: return qint64(bricks[0]) * bricks[2];
    case 1: return qint64(bricks[1]) * bricks[2];
    default: return qint64(bricks[0]) * bricks[1];
    }
}

qint64 BrickLayout::progressSteps2D(unsigned sets) const
{
    const qint64 slices = ((sets & 1u) ? size[1] : 0) + ((sets & 2u) ? size[0] : 0) + ((sets & 4u) ? size[2] : 0);
    return slices * channels;
}

qint64 BrickLayout::progressSteps3D() const
{
    return qint64(channels) * brickCount() * edge[2];
}
