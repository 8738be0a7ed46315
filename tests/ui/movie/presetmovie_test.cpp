// Frame counts and poses of the preset movies.
#include "ui/movie/presetmovie.h"

#include <gtest/gtest.h>

namespace {

using S = PresetMovie::Settings;
using A = PresetMovie::Angles;

S rotation(int axis, int turns, int frames, bool orientation = false)
{
    S s;
    s.type = PresetMovie::Rotation;
    s.rotAxis = axis;
    s.rotRotations = turns;
    s.rotFrames = frames;
    s.rotUseOrientation = orientation;
    return s;
}

S rocking(int axis, int frames, int angle, int cycles, bool orientation = true)
{
    S s;
    s.type = PresetMovie::Rocking;
    s.rockAxis = axis;
    s.rockFrames = frames;
    s.rockAngle = angle;
    s.rockRotations = cycles;
    s.rockUseOrientation = orientation;
    return s;
}

S pass(int type, int frames, int axis = 2)
{
    S s;
    s.type = PresetMovie::PassThrough;
    s.passType = type;
    s.passFrames = frames;
    s.passAxis = axis;
    return s;
}

} // namespace

TEST(PresetMovie, TotalFramesByTypeAndAxis)
{
    struct Row { S s; int frames; };
    S custom; custom.type = PresetMovie::Custom; custom.keyFrames = 5;
    S timeOnly; timeOnly.type = PresetMovie::TimeOnly; timeOnly.totalFrames = 12;
    S other; other.type = 7;
    const Row rows[] = {
        {custom, 5},
        {pass(PresetMovie::TopToBottom, 32), 32},
        {pass(PresetMovie::OutAndIn, 32), 64},
        {rotation(0, 1, 60), 60},
        {rotation(3, 2, 10), 40},   // "X , Y": two blocks
        {rotation(6, 2, 10), 60},   // "X , Y , Z": three
        {rotation(9, 2, 10), 20},   // a pair counts once
        {rocking(2, 30, 30, 2), 240},
        {rocking(5, 30, 30, 1), 240},
        {rocking(6, 5, 30, 1), 60},
        {timeOnly, 12},
        {other, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(PresetMovie::totalFrames(r.s), r.frames) << "type " << r.s.type;
}

TEST(PresetMovie, RotationTurnsTheAxesOfAListInTurn)
{
    const A start{10, 20, 30};
    // About X, 60 frames a turn, from 0 (orientation not used).
    const S x = rotation(0, 1, 60);
    for (int i : {0, 1, 59})
        EXPECT_EQ(PresetMovie::rotation(x, start, i), (A{6.0 * i, 0, 0}));
    // "X , Y , Z", 2 turns of 10 frames: X in 0-19, Y in 20-39, Z in 40-59,
    // with the whole frame index in the angle.
    const S xyz = rotation(6, 2, 10);
    EXPECT_EQ(PresetMovie::rotation(xyz, start, 19), (A{684, 0, 0}));
    EXPECT_EQ(PresetMovie::rotation(xyz, start, 25), (A{0, 900, 0}));
    EXPECT_EQ(PresetMovie::rotation(xyz, start, 40), (A{0, 0, 1440}));
    // "Y , Z" with the orientation: Y first, then Z, the others at their starts.
    const S yz = rotation(5, 1, 10, true);
    EXPECT_EQ(PresetMovie::rotation(yz, start, 1), (A{10, 56, 30}));
    EXPECT_EQ(PresetMovie::rotation(yz, start, 11), (A{10, 20, 426}));
    // Pairs share one angle counted from the X start, also "Y & Z".
    EXPECT_EQ(PresetMovie::rotation(rotation(9, 1, 10, true), start, 0), (A{10, 10, 10}));
    EXPECT_EQ(PresetMovie::rotation(rotation(7, 1, 10, true), start, 1), (A{46, 46, 30}));
    EXPECT_EQ(PresetMovie::rotation(rotation(8, 1, 10, true), start, 1), (A{46, 20, 46}));
}

TEST(PresetMovie, RockingCyclesDownUpAndBack)
{
    const A start{0, 0, 100};
    const S z = rocking(2, 30, 30, 2);
    const int n = PresetMovie::totalFrames(z);
    ASSERT_EQ(n, 240);
    const struct { int frame; double angle; } rows[] = {
        {0, 100}, {29, 71}, {30, 70}, {89, 129}, {90, 130}, {119, 101}, {120, 100}, {150, 70}, {239, 101}};
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ(PresetMovie::rocking(z, start, r.frame, n)[2], r.angle) << "frame " << r.frame;
    // Every cycle of a single axis rocks: with three cycles, frame 2 * 120 + 30 is at s - 30.
    const S x3 = rocking(0, 30, 30, 3);
    EXPECT_DOUBLE_EQ(PresetMovie::rocking(x3, start, 270, PresetMovie::totalFrames(x3))[0], -30);
}

TEST(PresetMovie, RockingListsAndPairs)
{
    const A start{10, 20, 30};
    // "Y , Z", one cycle each: Y rocks in frames 0 .. 4 Fk - 1, then Z.
    const S yz = rocking(5, 10, 30, 1);
    const int n = PresetMovie::totalFrames(yz);
    EXPECT_EQ(PresetMovie::rocking(yz, start, 10, n), (A{10, -10, 30}));
    EXPECT_EQ(PresetMovie::rocking(yz, start, 50, n), (A{10, 20, 0}));
    // "X , Y" with two cycles: X rocks through both before Y starts.
    const S xy2 = rocking(3, 10, 30, 2);
    const int n2 = PresetMovie::totalFrames(xy2);
    EXPECT_EQ(PresetMovie::rocking(xy2, start, 50, n2), (A{-20, 20, 30}));
    EXPECT_EQ(PresetMovie::rocking(xy2, start, 90, n2), (A{10, -10, 30}));
    // Pairs: each axis from its own start.
    EXPECT_EQ(PresetMovie::rocking(rocking(9, 10, 30, 1), start, 10, 40), (A{10, -10, 0}));
}

TEST(PresetMovie, PassThroughBounds)
{
    const double bounds[6] = {0, 10, 0, 20, 5, 68}; // span 63 on Z
    PresetMovie::PassBounds b;
    // 64-frame top to bottom: 0, 1, ..., 31 at 31, 61 at 62, 62 at 63 above the minimum.
    const S top = pass(PresetMovie::TopToBottom, 64);
    for (const auto& r : {std::pair<int, int>{0, 0}, {1, 1}, {31, 31}, {32, 32}, {62, 61}, {63, 62}}) {
        ASSERT_TRUE(PresetMovie::passThrough(top, bounds, r.first, 64, b));
        EXPECT_EQ(b.lowerIndex, 4);
        EXPECT_EQ(b.lower, 5 + r.second) << "frame " << r.first;
        EXPECT_FALSE(b.setUpper);
    }
    // Out and in over 64 frames: 0, 2, ..., 61 at 31, 63 at 32, 61 at 33, 2 at 63.
    const S outIn = pass(PresetMovie::OutAndIn, 32);
    for (const auto& r : {std::pair<int, int>{0, 0}, {1, 2}, {31, 61}, {32, 63}, {33, 61}, {63, 2}}) {
        ASSERT_TRUE(PresetMovie::passThrough(outIn, bounds, r.first, 64, b));
        EXPECT_EQ(b.lower, 5 + r.second) << "frame " << r.first;
    }
    // Bottom to top from the maximum; a single plane moves both bounds.
    ASSERT_TRUE(PresetMovie::passThrough(pass(PresetMovie::BottomToTop, 64), bounds, 1, 64, b));
    EXPECT_EQ(b.lower, 67);
    ASSERT_TRUE(PresetMovie::passThrough(pass(PresetMovie::SinglePlane, 64, 0), bounds, 32, 64, b));
    EXPECT_EQ(b.lowerIndex, 0);
    EXPECT_TRUE(b.setUpper);
    EXPECT_EQ(b.upperIndex, 1);
    EXPECT_EQ(b.lower, 5);
    EXPECT_EQ(b.upper, 5);
    // Unknown axis or kind, or no frames: nothing is written.
    EXPECT_FALSE(PresetMovie::passThrough(pass(PresetMovie::TopToBottom, 4, 3), bounds, 0, 4, b));
    EXPECT_FALSE(PresetMovie::passThrough(pass(4, 4), bounds, 0, 4, b));
    EXPECT_FALSE(PresetMovie::passThrough(pass(PresetMovie::OutAndIn, 4), bounds, 0, 0, b));
    // One frame of out and in has no second half to divide by.
    ASSERT_TRUE(PresetMovie::passThrough(pass(PresetMovie::OutAndIn, 1), bounds, 1, 2, b));
    EXPECT_EQ(b.lower, 5 + 63);
}
