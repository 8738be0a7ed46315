// Padding, centring and brick counts of the texture layout of a stack.
#include "render/volume/bricklayout.h"

#include <gtest/gtest.h>

TEST(BrickLayout, PaddingOffsetsAndBrickCounts)
{
    struct Row { int x, y, z, limit, maxTexture; int P[3], o[3], B[3], S[3]; };
    const Row rows[] = {
        {100, 50, 10, 1024, 0, {128, 64, 16}, {14, 7, 3}, {1, 1, 1}, {128, 64, 16}},
        {100, 60, 30, 1024, 0, {128, 64, 32}, {14, 2, 1}, {1, 1, 1}, {128, 64, 32}},
        {2000, 5, 1, 1024, 0, {2048, 8, 1}, {24, 1, 0}, {2, 1, 1}, {1024, 8, 1}},
        {600, 600, 100, 512, 0, {1024, 1024, 128}, {212, 212, 14}, {2, 2, 1}, {512, 512, 128}},
        // A limit that is not a power of two is rounded down; the bricks
        // still tile the padded volume.
        {100, 100, 100, 48, 0, {128, 128, 128}, {14, 14, 14}, {4, 4, 4}, {32, 32, 32}},
        // No limit set: one brick, unless the driver's largest texture is smaller.
        {300, 20, 3, 0, 0, {512, 32, 4}, {106, 6, 0}, {1, 1, 1}, {512, 32, 4}},
        {300, 20, 3, 0, 256, {512, 32, 4}, {106, 6, 0}, {2, 1, 1}, {256, 32, 4}},
        {300, 20, 3, 1024, 128, {512, 32, 4}, {106, 6, 0}, {4, 1, 1}, {128, 32, 4}},
    };
    for (const Row& r : rows) {
        const BrickLayout l = BrickLayout::padded3(r.x, r.y, r.z, 1, r.limit, r.maxTexture);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(l.padded[a], r.P[a]) << r.x << " axis " << a;
            EXPECT_EQ(l.offset[a], r.o[a]) << r.x << " axis " << a;
            EXPECT_EQ(l.bricks[a], r.B[a]) << r.x << " axis " << a;
            EXPECT_EQ(l.edge[a], r.S[a]) << r.x << " axis " << a;
            EXPECT_EQ(l.edge[a] * l.bricks[a], l.padded[a]);
        }
    }
    const BrickLayout l = BrickLayout::padded3(100, 50, 10, 2, 1024);
    EXPECT_EQ(l.textures2DPerChannel(10), 160);
    EXPECT_EQ(l.setStart(1, 10), 50);
    EXPECT_EQ(l.setStart(2, 10), 150);
    EXPECT_EQ(l.progressSteps2D(), 320);
}
