// MovieAction: the frame each kind of action composes, its end state,
// ownership of its key frames and its "action" element.
#include <gtest/gtest.h>

#include "render/view/keyframe.h"
#include "ui/movie/movieaction.h"
#include "render/palette/palette.h"

#include <QDomDocument>
#include <QDomElement>

#include <cmath>
#include <vector>

namespace {

// Only the rotation differs from a neutral pose: no shift and scale 1.
KeyFrame rotated(double x, double y, double z)
{
    return KeyFrame(x, y, z, 0, 0, 0, 1, 1, 1, 0);
}

// A key frame with a crop box of 0..xmax etc.
KeyFrame cropped(double xmax, double ymax, double zmax)
{
    // The rotation 15, 25, 35 is there so that a test can tell whether an action turned the view
    // and whether it turned it back.
    return KeyFrame(15, 25, 35, 0, 0, 0, 1, 1, 1, 0, xmax, 0, ymax, 0, zmax, 0, 0);
}

// Applies frame i of n to a copy of start and returns it.
KeyFrame frameOf(MovieAction& a, const KeyFrame& start, int i, int n)
{
    // The copy s lets callers pass a const start. Since out begins equal to start, a field the
    // action leaves alone looks the same as one it resets to start; tests that must tell these
    // apart call apply() with an out of their own. The source is an empty key frame, so this suits
    // only actions that need no palettes from it.
    KeyFrame s(start), out(start), source;
    a.apply(s, out, source, i, n);
    return out;
}

// The state after the last frame, which frames 0 to n - 1 do not reach: a full turn from 10 ends
// at 370 here, while frame 29 of 30 is at 358.
KeyFrame endOf(MovieAction& a, const KeyFrame& start)
{
    KeyFrame s(start), out(start), source;
    a.applyEnd(s, out, source);
    return out;
}

TEST(MovieAction, RotationScaleAndTranslationMoveLinearly)
{
    // Rotation counts in whole turns: x = 1 over 30 frames is 360 / 30 = 12 degrees a frame, and z
    // = -0.5 is 6 degrees a frame backwards. Angles are not brought back into 0 to 360, so the end
    // is 370 and not 10.
    MovieAction rot(ActionRotation);
    rot.x = 1;
    rot.z = -0.5;
    const KeyFrame start = rotated(10, 0, 90);
    for (int i : {0, 1, 15, 29}) {
        const KeyFrame f = frameOf(rot, start, i, 30);
        EXPECT_DOUBLE_EQ(f.xrot, 10 + 12.0 * i) << i;
        EXPECT_DOUBLE_EQ(f.yrot, 0);
        EXPECT_DOUBLE_EQ(f.zrot, 90 - 6.0 * i) << i;
    }
    EXPECT_DOUBLE_EQ(endOf(rot, start).xrot, 370);
    EXPECT_DOUBLE_EQ(endOf(rot, start).zrot, -90);

    // The values of a scale action are targets, not factors or steps: from 1 to 3 in 4 frames adds
    // (3 - 1) / 4 = 0.5 a frame. An axis whose target equals its start stays put.
    MovieAction scale(ActionScale);
    scale.x = 3;
    scale.y = 1;
    scale.z = 0.5;
    const double expected[] = {1, 1.5, 2, 2.5};
    for (int i = 0; i < 4; ++i) {
        const KeyFrame f = frameOf(scale, KeyFrame(), i, 4);
        EXPECT_DOUBLE_EQ(f.xscale, expected[i]) << i;
        EXPECT_DOUBLE_EQ(f.yscale, 1);
        EXPECT_DOUBLE_EQ(f.zscale, 1 - 0.125 * i);
    }
    EXPECT_DOUBLE_EQ(endOf(scale, KeyFrame()).xscale, 3);
    EXPECT_DOUBLE_EQ(endOf(scale, KeyFrame()).zscale, 0.5);

    // Translation, unlike scale, is an offset from the start: frame 1 of 4 gives 1 + 10 / 4 = 3.5,
    // and the end is 1 + 10 = 11 rather than 10.
    MovieAction move(ActionTranslation);
    move.x = 10;
    move.y = -4;
    KeyFrame from;
    from.xtrans = 1;
    EXPECT_DOUBLE_EQ(frameOf(move, from, 1, 4).xtrans, 3.5);
    EXPECT_DOUBLE_EQ(frameOf(move, from, 3, 4).ytrans, -3);
    EXPECT_DOUBLE_EQ(endOf(move, from).xtrans, 11);

    // Each action writes only its own fields.
    const KeyFrame f = frameOf(rot, KeyFrame(0, 0, 0, 5, 6, 7, 2, 2, 2, 0), 3, 30);
    EXPECT_EQ(f.xtrans, 5);
    EXPECT_EQ(f.zscale, 2);
}

TEST(MovieAction, RockingSwingsOutAndBackOncePerRock)
{
    // One rock takes p frames, a quarter of it q and half of it m. The angle first goes down by
    // the full y in q frames, comes back to the start at m, then does the same upwards. Frame 5
    // gives 100 - 20 * 5 / 10 = 90, and frame 30 is the upper turning point at 120.
    MovieAction rock(ActionRocking);
    rock.rotations = 1;
    rock.y = 20;
    const KeyFrame start = rotated(0, 100, 5);
    // n = 40: p = 40, q = 10, m = 20.
    const struct { int i; double y; } frames[] = {
        {0, 100}, {5, 90}, {10, 80}, {20, 100}, {29, 118}, {30, 120}, {35, 110}, {39, 102}, {40, 100},
    };
    for (const auto& c : frames) {
        const KeyFrame f = frameOf(rock, start, c.i, 40);
        EXPECT_DOUBLE_EQ(f.yrot, c.y) << c.i;
        EXPECT_DOUBLE_EQ(f.xrot, 0) << c.i;
        EXPECT_DOUBLE_EQ(f.zrot, 5) << c.i;
    }
    EXPECT_EQ(endOf(rock, start).yrot, 100);

    // Two rocks in 41 frames: p = 20; the frame after the last whole rock is left alone.
    rock.rotations = 2;
    // 41 / 2 is cut to p = 20, so q = 5. Frame 22 is 2 frames into the second rock: 100 - 20 * 2 /
    // 5 = 92.
    EXPECT_DOUBLE_EQ(frameOf(rock, start, 22, 41).yrot, 92);
    // Here out differs from start, which shows that frame 41, past the 2 * 20 frames of the rocks,
    // is not written at all.
    KeyFrame s(start), out(rotated(1, 2, 3)), source;
    rock.apply(s, out, source, 41, 41);
    EXPECT_EQ(out.yrot, 2);
}

// Without a number of rocks (the default, and sessions that lack it) one rock
// is made; with too few frames for a quarter rock the start pose stands.
TEST(MovieAction, RockingWithoutRotationsOrFramesKeepsToTheStartPose)
{
    MovieAction rock(ActionRocking);
    rock.y = 20;
    const KeyFrame start = rotated(0, 100, 0);
    for (int rotations : {0, -3}) {
        rock.rotations = rotations;
        EXPECT_DOUBLE_EQ(frameOf(rock, start, 5, 40).yrot, 90) << rotations;
        EXPECT_DOUBLE_EQ(frameOf(rock, start, 35, 40).yrot, 110) << rotations;
    }
    // Each case leaves no whole frame for a quarter rock: 3 frames for one rock give 3 / 4 = 0,
    // and 4 frames for five rocks give not even one frame a rock. These are also the cases where a
    // division by the period or its quarter would be by zero.
    const struct { int rotations, i, n; } tooShort[] = {{1, 1, 3}, {5, 2, 4}, {1, 0, 0}, {2, 1, 1}};
    for (const auto& c : tooShort) {
        rock.rotations = c.rotations;
        // Starting out at 7 proves that the start pose is written, not merely left standing.
        KeyFrame s(start), out(rotated(7, 7, 7)), source;
        rock.apply(s, out, source, c.i, c.n);
        EXPECT_EQ(out.yrot, 100) << c.rotations << " rocks, frame " << c.i << " of " << c.n;
        EXPECT_EQ(out.xrot, 0);
    }
}

TEST(MovieAction, PassThroughMovesTheLowerCropBound)
{
    MovieAction pass(ActionPassThrough);
    pass.z = 1;
    const KeyFrame start = cropped(63, 31, 10);

    pass.passtype = PassTopToBottom;
    EXPECT_EQ(frameOf(pass, start, 0, 4).zmin, 0);
    EXPECT_EQ(frameOf(pass, start, 1, 4).zmin, 3); // floor(2.5 + 0.5)
    EXPECT_EQ(frameOf(pass, start, 3, 4).zmin, 8);

    pass.passtype = PassBottomToTop;
    EXPECT_EQ(frameOf(pass, start, 0, 4).zmin, 10);
    // The upward pass is the upper bound less the rounded downward value: 10 - floor(7.5 + 0.5) =
    // 2. Rounding the remaining 2.5 by itself would give 3.
    EXPECT_EQ(frameOf(pass, start, 3, 4).zmin, 2);

    // Out and In over 5 frames: u = 3, v = 2.
    pass.passtype = PassOutAndIn;
    // The first u = 3 frames climb by 10 / 3, rounded to 0, 3 and 7. The v = 2 frames after them
    // come down from the full 10 by 10 / 2, giving 10 and 5; the return to 0 falls to the end
    // state.
    const double outAndIn[] = {0, 3, 7, 10, 5};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(frameOf(pass, start, i, 5).zmin, outAndIn[i]) << i;

    // The view looks along the axis; other axes' bounds are untouched.
    const KeyFrame f = frameOf(pass, start, 1, 5);
    EXPECT_EQ(f.xrot, 0);
    EXPECT_EQ(f.yrot, 0);
    EXPECT_EQ(f.zrot, 0);
    EXPECT_EQ(f.zmax, 10);
    EXPECT_EQ(f.xmin, 0);

    // The first three columns are the axis flags, then the expected rotation and the bound that
    // must move. With several flags set z wins over y and y over x; with none set the pass runs
    // along x.
    const struct { double x, y, z; double rx, ry; double KeyFrame::*bound; } axes[] = {
        {1, 0, 0, 0, -90, &KeyFrame::xmin},
        {0, 1, 0, -90, 0, &KeyFrame::ymin},
        {1, 1, 0, -90, 0, &KeyFrame::ymin},
        {1, 1, 1, 0, 0, &KeyFrame::zmin},
        {0, 0, 0, 0, -90, &KeyFrame::xmin},
    };
    pass.passtype = PassTopToBottom;
    for (const auto& a : axes) {
        pass.x = a.x;
        pass.y = a.y;
        pass.z = a.z;
        // Halfway through, the moved bound is above 0 on every axis: 32 for x, 16 for y and 5 for
        // z.
        const KeyFrame g = frameOf(pass, start, 2, 4);
        EXPECT_EQ(g.xrot, a.rx);
        EXPECT_EQ(g.yrot, a.ry);
        EXPECT_GT(g.*a.bound, 0) << a.x << a.y << a.z;
    }

    // The last frame gives back the start's rotation and lower bounds.
    KeyFrame s(start), out(start), source;
    // The middle frame must come first on the same out: it turns the view and raises xmin, so the
    // checks below show that frame n undoes both. The flags are all 0 from the last row above,
    // hence the x axis.
    pass.apply(s, out, source, 2, 4);
    pass.apply(s, out, source, 4, 4);
    EXPECT_EQ(out.xrot, 15);
    EXPECT_EQ(out.zrot, 35);
    EXPECT_EQ(out.xmin, 0);
}

// A single plane moves both bounds; at the end the whole stack is back.
TEST(MovieAction, SinglePlaneEndsWithTheWholeStack)
{
    MovieAction pass(ActionPassThrough);
    pass.y = 1;
    pass.passtype = PassSinglePlane;
    const KeyFrame start = cropped(63, 31, 10);
    KeyFrame s(start), out(start), source;
    // The same out goes through all frames, so an upper bound already lowered by one frame must
    // not shrink the range of the next: positions are taken from start's 31. Frame 4 gives
    // floor(15.5 + 0.5) = 16.
    for (int i = 0; i < 8; ++i) {
        pass.apply(s, out, source, i, 8);
        EXPECT_EQ(out.ymin, out.ymax) << i;
        EXPECT_EQ(out.ymin, std::floor(i / 8.0 * 31 + 0.5)) << i;
    }
    // Both bounds and the rotation have to be restored here; otherwise what follows would show
    // only the last plane.
    pass.applyEnd(s, out, source);
    EXPECT_EQ(out.ymin, 0);
    EXPECT_EQ(out.ymax, 31);
    EXPECT_EQ(out.yrot, 25);
}

TEST(MovieAction, TimepointsStepEveryFptpFrames)
{
    MovieAction tp(ActionTimepoints);
    tp.fptp = 3;
    KeyFrame start;
    start.timepoint = 2;
    KeyFrame s(start), out(start), source;

    // oddFrames is a global count shared by all time point actions, so each sequence has to start
    // from a reset or it would depend on what ran before.
    resetOddFrames();
    std::vector<int> seen;
    for (int i = 0; i < 7; ++i) {
        tp.apply(s, out, source, i, 7);
        seen.push_back(out.timepoint);
    }
    // With 3 frames per time point, 7 frames make two full steps, 2 to 4, and one frame over. That
    // one frame is what applyEnd() leaves in oddFrames: 7 - 2 * 3 = 1.
    EXPECT_EQ(seen, (std::vector<int>{2, 2, 2, 3, 3, 3, 4}));
    EXPECT_EQ(oddFrames, 7);
    tp.applyEnd(s, out, source);
    EXPECT_EQ(out.timepoint, 4);
    EXPECT_EQ(oddFrames, 1); // carries into the next time frame

    // A fixed time point.
    tp.start = 5;
    EXPECT_EQ(frameOf(tp, start, 3, 7).timepoint, 5);

    // An end point: reached, the next frame starts again; at the end it stands.
    tp.start = -1;
    tp.fptp = 1;
    tp.end = 4;
    resetOddFrames();
    seen.clear();
    for (int i = 0; i < 6; ++i) {
        tp.apply(s, out, source, i, 6);
        seen.push_back(out.timepoint);
    }
    // The range 2 to 4 holds three time points, so frame 3 is back at 2. The end state keeps 4 and
    // does not wrap, though a further frame would.
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 2, 3, 4}));
    tp.applyEnd(s, out, source);
    EXPECT_EQ(out.timepoint, 4);

    // No frames per time point: the time point does not move.
    tp.end = -1;
    tp.fptp = 0;
    resetOddFrames();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(frameOf(tp, start, i, 4).timepoint, 2);
    // The count is not advanced either, so a still time frame leaves no remainder for the next
    // one.
    EXPECT_EQ(oddFrames, 0);
}

// Channel 1 with its own palette is there to show that an action on channel 0 does not spill over.
// Target t1 is the odd number 201, so that fades give fractions and the rounding can be seen.
class PaletteActionTest : public ::testing::Test
{
protected:
    // Channel 0 uses palette 0 of start and out; the palette source holds the targets.
    void SetUp() override
    {
        start.palettes = {ramp("start", 100), ramp("other", 7)};
        start.channels.resize(2);
        start.channels[1].palette = 1;
        // The fades compute from start while they write to out, so the tests count on start
        // keeping its 100 after out has been changed.
        out = start;
        source.palettes = {ramp("t0", 0), ramp("t1", 201)};
    }
    // Fills all four channels with one value, so a check of any entry stands for the whole
    // palette.
    static PaletteCopy ramp(const char* name, double value)
    {
        auto* p = new Palette(QString::fromLatin1(name), 8);
        for (auto* t : {&p->red, &p->green, &p->blue, &p->alpha})
            std::fill(t->begin(), t->end(), value);
        return PaletteCopy(p);
    }
    // Both lists are indexed by channel, so this acts on channel 0 alone. The second number picks
    // a palette in source, not in start or out.
    MovieAction action(int what, int after)
    {
        MovieAction a(ActionPalette);
        a.paletteAction = {what};
        a.afterPalette = {after};
        return a;
    }
    KeyFrame start, out, source;
};

TEST_F(PaletteActionTest, FadesRoundToWholeValues)
{
    MovieAction fadeTo = action(PaletteFadeTo, 1);
    fadeTo.apply(start, out, source, 0, 4);
    EXPECT_EQ(out.palettes[0]->red[10], 100);
    fadeTo.apply(start, out, source, 1, 4);
    // A quarter of the way: 100 * 0.75 + 201 * 0.25 = 125.25, which rounds to 125. Alpha fades
    // like the colours.
    EXPECT_EQ(out.palettes[0]->alpha[10], std::floor(75 + 50.25 + 0.5));
    fadeTo.apply(start, out, source, 4, 4);
    EXPECT_EQ(out.palettes[0]->green[255], 201);
    EXPECT_EQ(out.channels[0].state, On);
    EXPECT_EQ(out.palettes[1]->red[0], 7); // another channel's palette is untouched

    // Fade to stops at 255.
    source.palettes[1]->red[3] = 400;
    fadeTo.apply(start, out, source, 4, 4);
    EXPECT_EQ(out.palettes[0]->red[3], 255);

    // A fade in starts from 0 and ignores start's 100: halfway it is 201 / 2 = 100.5, rounded up
    // to 101.
    MovieAction fadeIn = action(PaletteFadeIn, 1);
    fadeIn.apply(start, out, source, 1, 2);
    EXPECT_EQ(out.palettes[0]->blue[0], 101); // floor(100.5 + 0.5)
    fadeIn.apply(start, out, source, 0, 2);
    EXPECT_EQ(out.palettes[0]->blue[0], 0);

    // A fade out goes from start's 100 down to 0. Frame 1 of 3 leaves two thirds, computed from
    // start and not from what the fade in left in out.
    MovieAction fadeOut = action(PaletteFadeOut, 0);
    fadeOut.apply(start, out, source, 1, 3);
    EXPECT_EQ(out.palettes[0]->red[0], 67); // floor(66.67 + 0.5)
    fadeOut.applyEnd(start, out, source);
    EXPECT_EQ(out.palettes[0]->red[0], 0);
}

TEST_F(PaletteActionTest, ChangesStatesAndPalettesAtTheEnds)
{
    MovieAction change = action(PaletteChangeTo, 1);
    // Off beforehand, so that the check shows the action turning the channel on.
    out.channels[0].state = Off;
    change.apply(start, out, source, 1, 4); // between the ends: state only
    EXPECT_EQ(out.channels[0].state, On);
    EXPECT_EQ(out.palettes[0]->red[0], 100);
    change.apply(start, out, source, 4, 4);
    EXPECT_EQ(out.palettes[0]->red[0], 201);
    EXPECT_EQ(out.palettes[0]->alpha[255], 201);

    const struct { int what; signed char state; } states[] = {
        {PaletteOff, Off}, {PaletteFlash, Flash}, {PaletteNone, On},
    };
    for (const auto& c : states) {
        out.channels[0].state = On;
        MovieAction a = action(c.what, 0);
        a.apply(start, out, source, 2, 4);
        EXPECT_EQ(out.channels[0].state, c.state) << c.what;
    }

    MovieAction flashTo = action(PaletteFlashTo, 1);
    out.channels[0].state = On;
    // The middle frame is tried first, while the channel is still On; after frame 0 has set Toggle
    // it could no longer show that it changes nothing.
    flashTo.apply(start, out, source, 2, 4);
    EXPECT_EQ(out.channels[0].state, On);
    flashTo.apply(start, out, source, 0, 4);
    EXPECT_EQ(out.channels[0].state, Toggle);
    EXPECT_EQ(out.channels[0].alternatePalette, 1);
}

// More entries than channels, palette indices beyond the lists: what exists
// is changed and nothing else is touched.
TEST_F(PaletteActionTest, IgnoresChannelsAndPalettesThatDoNotExist)
{
    MovieAction a(ActionPalette);
    // Channel 0 asks for target 9, which does not exist, so its fade leaves 100. Entries 2 and 3
    // have no channel to act on.
    a.paletteAction = {PaletteFadeTo, PaletteChangeTo, PaletteOff, PaletteFadeIn};
    a.afterPalette = {9, 1, 0, -2};
    // The target of channel 1's change does exist, but start's palette index 12 does not, so
    // palette 1 of out has to stay at 7.
    start.channels[1].palette = 12;
    KeyFrame bare; // no palettes, no channels
    // First, middle and last frame, because some actions act only at the ends. Each of start, out
    // and source is also tried empty.
    for (int i : {0, 2, 4}) {
        a.apply(start, out, source, i, 4);
        a.apply(start, bare, source, i, 4);
        a.apply(bare, out, bare, i, 4);
    }
    EXPECT_EQ(out.palettes[0]->red[0], 100);
    EXPECT_EQ(out.palettes[1]->red[0], 7);
    EXPECT_EQ(out.channels[1].state, On);
    EXPECT_TRUE(bare.channels.empty());

    // The state still changes to Toggle with no valid target; only the alternate palette keeps its
    // former number.
    MovieAction flashTo = action(PaletteFlashTo, -1);
    out.channels[0].alternatePalette = 1;
    flashTo.apply(start, out, source, 0, 4);
    EXPECT_EQ(out.channels[0].state, Toggle);
    EXPECT_EQ(out.channels[0].alternatePalette, 1);
}

TEST(MovieAction, CustomReplaysItsKeyFrames)
{
    MovieAction custom(ActionCustom);
    for (int i = 0; i < 3; ++i)
        custom.keyframes.push_back(new KeyFrame(i * 10.0, 0, 0, 0, 0, 0, 1, 1, 1, i));
    KeyFrame s, out, source;
    custom.apply(s, out, source, 1, 3);
    EXPECT_EQ(out.xrot, 10);
    // Frames outside 0 to 2 leave out as the last valid frame set it, so 10 remains.
    custom.apply(s, out, source, 3, 3); // none there: out stays
    EXPECT_EQ(out.xrot, 10);
    custom.apply(s, out, source, -1, 3);
    EXPECT_EQ(out.xrot, 10);
    custom.applyEnd(s, out, source);
    // The end state is the last key frame, 20, even though out was at 10.
    EXPECT_EQ(out.xrot, 20);

    // Copies and assignment own their own key frames.
    MovieAction copy(custom);
    ASSERT_EQ(copy.keyframes.size(), 3u);
    EXPECT_NE(copy.keyframes[0], custom.keyframes[0]);
    MovieAction assigned(ActionCustom);
    // A key frame already in the target shows that assignment replaces the list and does not
    // append: 3 afterwards, not 4.
    assigned.keyframes.push_back(new KeyFrame());
    assigned = custom;
    ASSERT_EQ(assigned.keyframes.size(), 3u);
    EXPECT_NE(assigned.keyframes[2], custom.keyframes[2]);
    // Changing the original after copying proves that the key frames themselves were copied, not
    // just the list.
    custom.keyframes.back()->xrot = 99;
    EXPECT_EQ(copy.keyframes[2]->xrot, 20);
    EXPECT_EQ(assigned.keyframes[2]->xrot, 20);

    MovieAction none(ActionCustom);
    KeyFrame kept = rotated(1, 2, 3);
    // With no key frames there is no last one to show, so the pose must stay.
    none.applyEnd(s, kept, source);
    EXPECT_EQ(kept.xrot, 1);
}

TEST(MovieAction, CompatibilityRules)
{
    const int R = ActionRotation, S = ActionScale, K = ActionRocking, C = ActionCustom, T = ActionTimepoints,
              P = ActionPalette;
    // The order matters: a present custom action refuses a rotation, but a custom action may be
    // added to a present rotation. Rotation and rocking exclude each other both ways, and the
    // three types tested against themselves are refused.
    const struct { int present, added; bool ok; } rules[] = {
        {R, R, false}, {S, S, false}, {T, T, false}, {R, K, false}, {K, R, false},
        {C, R, false}, {C, T, false}, {C, P, false}, {R, C, true},  {T, C, true},
        {R, S, true},  {K, S, true},  {P, T, true},
    };
    for (const auto& r : rules)
        EXPECT_EQ(MovieAction(r.present).isCompatible(MovieAction(r.added)), r.ok)
            << MovieAction::typeName(r.present).toStdString() << " / "
            << MovieAction::typeName(r.added).toStdString();
}

TEST(MovieAction, TypeNames)
{
    const char* names[] = {"Rotation", "Scale", "Translation", "Palette", "Pass Through", "Rocking", "Custom",
                           "Timepoints"};
    // The list is in order of the type numbers 0 to 7. The names are also what toElement() writes
    // as "type", so changing one affects reading of saved sessions.
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(MovieAction(t).typeName(), names[t]);
    EXPECT_EQ(MovieAction(8).typeName(), "Not a clue");
    EXPECT_EQ(MovieAction(-1).typeName(), "Not a clue");

    // An action of an unknown type changes nothing.
    MovieAction unknown(42);
    const KeyFrame f = frameOf(unknown, KeyFrame(1, 2, 3, 4, 5, 6, 7, 8, 9, 0), 1, 2);
    EXPECT_EQ(f.xrot, 1);
    EXPECT_EQ(f.zscale, 9);
}

TEST(MovieAction, ElementRoundTripOfEveryType)
{
    QDomDocument doc;
    std::vector<MovieAction> actions;
    for (int t : {ActionRotation, ActionScale, ActionTranslation}) {
        MovieAction a(t);
        a.x = 1.23456789;
        a.y = -2;
        a.z = 0.5;
        // The list holds copies, so for the custom action below it relies on copies owning their
        // key frames.
        actions.push_back(a);
    }
    MovieAction palette(ActionPalette);
    palette.afterPalette = {3, 0, 7};
    palette.paletteAction = {PaletteFadeTo, PaletteNone, PaletteFlashTo};
    actions.push_back(palette);
    MovieAction pass(ActionPassThrough);
    pass.y = 1;
    pass.passtype = PassOutAndIn;
    actions.push_back(pass);
    MovieAction rock(ActionRocking);
    rock.x = 15;
    rock.rotations = 3;
    actions.push_back(rock);
    MovieAction custom(ActionCustom);
    custom.keyframes = {new KeyFrame(10, 20, 30, 0, 0, 0, 1, 1, 1, 0),
                        new KeyFrame(0, 0, 0, 1, 2, 3, 2, 2, 2, 0, 9, 1, 8, 2, 7, 4, 0)};
    actions.push_back(custom);
    MovieAction tp(ActionTimepoints);
    tp.fptp = 4;
    tp.start = 2;
    tp.end = 9;
    actions.push_back(tp);

    for (const MovieAction& a : actions) {
        SCOPED_TRACE(a.typeName().toStdString());
        const QDomElement e = a.toElement(doc);
        EXPECT_EQ(e.tagName(), "action");
        EXPECT_EQ(e.attribute("type"), a.typeName());
        const MovieAction r(e);
        EXPECT_EQ(r.type(), a.type());
        switch (a.type()) {
        case ActionRotation:
        case ActionScale:
        case ActionTranslation:
            // Numbers are written with six significant digits, so 1.23456789 does not come back
            // exactly. The values -2 and 0.5 are short enough to survive unchanged.
            EXPECT_EQ(e.attribute("x"), "1.23457");
            EXPECT_DOUBLE_EQ(r.x, 1.23457);
            EXPECT_EQ(r.y, -2);
            EXPECT_EQ(r.z, 0.5);
            break;
        case ActionPalette:
            EXPECT_EQ(e.attribute("channels"), "3");
            // Channels are numbered from 0, so the third element carries 2.
            EXPECT_EQ(e.elementsByTagName("palchannel").at(2).toElement().attribute("num"), "2");
            EXPECT_EQ(r.afterPalette, a.afterPalette);
            EXPECT_EQ(r.paletteAction, a.paletteAction);
            break;
        case ActionPassThrough:
            EXPECT_EQ(r.y, 1);
            EXPECT_EQ(r.passtype, PassOutAndIn);
            break;
        case ActionRocking:
            EXPECT_EQ(r.x, 15);
            EXPECT_EQ(r.rotations, 3);
            break;
        case ActionCustom:
            EXPECT_EQ(e.attribute("frames"), "2");
            // ASSERT, because the lines below index into the list.
            ASSERT_EQ(r.keyframes.size(), 2u);
            EXPECT_EQ(r.keyframes[0]->yrot, 20);
            EXPECT_EQ(r.keyframes[1]->ymax, 8);
            EXPECT_EQ(r.keyframes[1]->timepoint, 4);
            break;
        case ActionTimepoints:
            EXPECT_EQ(r.fptp, 4);
            EXPECT_EQ(r.start, 2);
            EXPECT_EQ(r.end, 9);
            break;
        }
    }
}

TEST(MovieAction, ReadsDefaultsAndUnknownTypes)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QByteArray("<r><action/><action type='Spin' x='5'/></r>")));
    const QDomNodeList list = doc.elementsByTagName("action");
    const MovieAction plain(list.at(0).toElement());
    // An element without a type is read as a rotation, unlike one with an unknown name.
    EXPECT_EQ(plain.type(), ActionRotation);
    // 0 rocks is a valid value to read: apply() makes one rock of it.
    EXPECT_EQ(plain.rotations, 0);
    EXPECT_EQ(plain.fptp, 1);
    EXPECT_EQ(plain.start, -1);
    EXPECT_EQ(plain.end, -1);
    EXPECT_EQ(plain.x, 0);

    // A type we do not know is kept as unknown and does nothing when applied.
    MovieAction spin(list.at(1).toElement());
    EXPECT_EQ(spin.typeName(), "Not a clue");
    EXPECT_EQ(frameOf(spin, KeyFrame(), 1, 2).xrot, 0);
    // The element was read with two attributes but writes only one, so an unknown action does not
    // keep all its values when saved again.
    EXPECT_EQ(spin.toElement(doc).attributes().count(), 1);
}

} // namespace
