// MoviePlayback: the frames a script of time frames makes, how each time
// frame starts from the end of the one before, the start orientation, and
// the flashing of channels.
#include <gtest/gtest.h>

#include "render/view/keyframe.h"
#include "ui/movie/movieplayback.h"
#include "ui/movie/timeframe.h"
#include "tests/ui/movie/timeframelist.h"

#include <memory>
#include <vector>

namespace {

MovieAction action(int type, double x, double y = 0, double z = 0)
{
    MovieAction a(type);
    a.x = x;
    a.y = y;
    a.z = z;
    return a;
}

// Every frame of a run, in order.
std::vector<KeyFrame> run(MoviePlayback& p)
{
    std::vector<KeyFrame> out;
    while (!p.atEnd())
        out.push_back(p.next());
    return out;
}

TEST(MoviePlayback, FlashPeriodIsTruncatedAndAtLeastOne)
{
    struct Row {
        int rateMs;
        int period;
    };
    for (const Row& r : {Row{300, 4}, Row{1000, 15}, Row{66, 1}, Row{67, 1}, Row{134, 2}, Row{0, 1}, Row{-500, 1}})
        EXPECT_EQ(MoviePlayback::flashPeriod(r.rateMs), r.period) << r.rateMs;
}

TEST(MoviePlayback, FramesRunOnAcrossTimeFrames)
{
    TimeFrameList s;
    s.add(1);
    s.add(1);
    KeyFrame view;
    MoviePlayback p(s.frames, view, true, 4);
    EXPECT_EQ(MoviePlayback::totalFrames(s.frames, nullptr), 30);
    std::vector<int> starts;
    int n = 0;
    while (!p.atEnd()) {
        if (p.startsTimeFrame())
            starts.push_back(p.frameNumber());
        EXPECT_EQ(p.frameNumber(), n);
        p.next();
        ++n;
    }
    EXPECT_EQ(n, 30);
    EXPECT_EQ(p.frameNumber(), 30);
    EXPECT_EQ(starts, (std::vector<int>{0, 15}));

    // An empty script, and a Custom time frame without key frames, make no frames.
    TimeFrameList none;
    MoviePlayback q(none.frames, view, true, 4);
    EXPECT_TRUE(q.atEnd());
    TimeFrameList empty;
    empty.add(1).addAction(MovieAction(ActionCustom));
    empty.add(1);
    MoviePlayback e(empty.frames, view, true, 4);
    EXPECT_EQ(run(e).size(), 15u);
}

TEST(MoviePlayback, EachTimeFrameStartsWhereTheOneBeforeEnded)
{
    // A quarter turn about X, another quarter turn, then a scale: the second
    // turn goes on from 90 degrees to 180 and the scale starts at 180.
    TimeFrameList s;
    s.add(1).addAction(action(ActionRotation, 0.25));
    s.add(1).addAction(action(ActionRotation, 0.25));
    s.add(1).addAction(action(ActionScale, 2, 2, 2));
    KeyFrame view;
    const std::vector<KeyFrame> f = run(*std::make_unique<MoviePlayback>(s.frames, view, true, 4));
    ASSERT_EQ(f.size(), 45u);
    EXPECT_DOUBLE_EQ(f[0].xrot, 0);
    EXPECT_DOUBLE_EQ(f[14].xrot, 90.0 * 14 / 15);
    EXPECT_DOUBLE_EQ(f[15].xrot, 90);
    EXPECT_DOUBLE_EQ(f[29].xrot, 90 + 90.0 * 14 / 15);
    EXPECT_DOUBLE_EQ(f[30].xrot, 180);
    EXPECT_DOUBLE_EQ(f[30].xscale, 1);
    EXPECT_DOUBLE_EQ(f[44].xrot, 180);
    EXPECT_DOUBLE_EQ(f[44].yscale, 1 + 14.0 / 15);
}

TEST(MoviePlayback, ARotationAfterRecordedKeyFramesStartsFromTheLast)
{
    TimeFrameList s;
    MovieAction custom(ActionCustom);
    for (int k = 0; k < 20; ++k) {
        auto* frame = new KeyFrame;
        frame->yrot = 3.0 * k;
        frame->ztrans = k;
        custom.keyframes.push_back(frame);
    }
    s.add(1).addAction(custom);
    s.add(1).addAction(action(ActionRotation, 0, 0.5));
    KeyFrame view;
    MoviePlayback p(s.frames, view, true, 4);
    const std::vector<KeyFrame> f = run(p);
    ASSERT_EQ(f.size(), 35u); // the key frames set the first time frame's length
    EXPECT_DOUBLE_EQ(f[19].yrot, 57);
    EXPECT_DOUBLE_EQ(f[20].yrot, 57);
    EXPECT_DOUBLE_EQ(f[20].ztrans, 19);
    EXPECT_DOUBLE_EQ(f[21].yrot, 57 + 180.0 / 15);
}

TEST(MoviePlayback, StartsUnrotatedUnlessTheViewsOrientationIsUsed)
{
    TimeFrameList s;
    s.add(1).addAction(action(ActionScale, 2, 2, 2));
    KeyFrame view;
    view.xrot = 30;
    view.yrot = 40;
    view.zrot = 50;
    view.xtrans = 7;
    for (bool use : {false, true}) {
        MoviePlayback p(s.frames, view, use, 4);
        const KeyFrame first = p.next();
        EXPECT_DOUBLE_EQ(first.xrot, use ? 30 : 0) << use;
        EXPECT_DOUBLE_EQ(first.zrot, use ? 50 : 0) << use;
        EXPECT_DOUBLE_EQ(first.xtrans, 7) << use; // translation is the view's either way
        EXPECT_DOUBLE_EQ(p.initial().yrot, 40) << use;
    }
}

TEST(MoviePlayback, ChannelsFlashEveryPeriodFromTheFirstFrame)
{
    TimeFrameList s;
    s.add(1);
    s.add(1).addAction(action(ActionScale, 1, 1, 1));
    KeyFrame view;
    view.channels.resize(3);
    view.channels[0].state = Flash;
    view.channels[1].state = Toggle;
    view.channels[1].palette = 2;
    view.channels[1].alternatePalette = 5;
    view.channels[2].state = FlashHidden;
    MoviePlayback p(s.frames, view, true, MoviePlayback::flashPeriod(300));
    const std::vector<KeyFrame> f = run(p);
    ASSERT_EQ(f.size(), 30u);
    // Frames 1-4 hidden, 5-8 shown, 9-12 hidden, 13-15 shown.
    for (int i = 0; i < 15; ++i) {
        const bool hidden = (i / 4) % 2 == 0;
        EXPECT_EQ(f[size_t(i)].channels[0].state, hidden ? FlashHidden : Flash) << i;
        EXPECT_EQ(f[size_t(i)].channels[2].state, hidden ? Flash : FlashHidden) << i;
        EXPECT_EQ(f[size_t(i)].channels[1].palette, hidden ? 5 : 2) << i;
        EXPECT_EQ(f[size_t(i)].channels[1].alternatePalette, hidden ? 2 : 5) << i;
    }
    // The next time frame starts from the first one's start state; frame 16
    // (number 15) is no multiple of 4, frame 17 (16) flips.
    EXPECT_EQ(f[15].channels[0].state, Flash);
    EXPECT_EQ(f[16].channels[0].state, FlashHidden);
}

TEST(MoviePlayback, TimePointsStepOnAcrossTimeFramesAndEveryRunStartsAgain)
{
    // Four frames per time point over two time frames: the count goes on
    // through the boundary, and a second run of the same script (the
    // counter is program-wide) shows the same time points.
    TimeFrameList s;
    MovieAction steps(ActionTimepoints);
    steps.fptp = 4;
    s.add(1).addAction(steps);
    s.add(1).addAction(steps);
    KeyFrame view;
    for (int runs = 0; runs < 2; ++runs) {
        MoviePlayback p(s.frames, view, true, 4);
        const std::vector<KeyFrame> f = run(p);
        ASSERT_EQ(f.size(), 30u);
        for (int k = 0; k < 30; ++k)
            EXPECT_EQ(f[size_t(k)].timepoint, k / 4) << "run " << runs << " frame " << k;
    }
}

} // namespace
