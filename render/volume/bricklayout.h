#pragma once
// How a stack becomes textures: every axis padded to a power of two with the
// samples centred, the padded volume cut into bricks no larger than the
// texture limit, and each brick either one 3-D texture or, for 2-D textures,
// one texture per slice in each of the three slice directions.

#include <QtGlobal>

struct BrickLayout
{
    int size[3] = {0, 0, 0};     // stack sizes x, y, z
    int padded[3] = {1, 1, 1};   // power-of-two extents
    int offset[3] = {0, 0, 0};   // centring offsets: samples at offset .. offset + size - 1
    int bricks[3] = {1, 1, 1};   // bricks per axis
    int edge[3] = {1, 1, 1};     // brick edge; edge * bricks == padded
    int channels = 0;

    // limit: the largest brick edge wanted; maxTexture: the driver's largest
    // texture edge (0 when not known). A limit below 1 means "no limit"; one
    // that is not a power of two is rounded down to one, so the bricks always
    // tile the padded volume exactly.
    static BrickLayout padded3(int x, int y, int z, int channels, int limit, int maxTexture = 0);
    // The same stack without padding or bricks (rectangle textures).
    static BrickLayout unpadded(int x, int y, int z, int channels);

    bool valid() const { return size[0] > 0 && size[1] > 0 && size[2] > 0 && channels > 0; }
    qint64 brickCount() const { return qint64(bricks[0]) * bricks[1] * bricks[2]; }
    // 2-D textures of one channel: y*Bx*Bz + x*By*Bz + z*Bx*By (z slices of set C).
    qint64 textures2DPerChannel(int zSlices) const;
    qint64 setStart(int set, int zSlices) const; // 0 rows, 1 columns, 2 slices
    qint64 texturesPerSlice(int set) const;
    // Progress steps of one time point; for 2-D textures of the slice sets
    // given as bits (1 rows, 2 columns, 4 slices).
    qint64 progressSteps2D(unsigned sets = 7u) const;
    qint64 progressSteps3D() const;
};
