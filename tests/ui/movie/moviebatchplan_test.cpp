// The batch movie's frame plan: each stack of a series gets the frames that
// show its time point in the regular movie of the same script, in movie
// order, and every frame is planned exactly once.
#include <gtest/gtest.h>

#include "render/view/keyframe.h"
#include "ui/movie/moviebatchplan.h"
#include "tests/ui/movie/timeframelist.h"

#include <memory>

namespace {

// Checks a batch plan against a frame-by-frame walk of the same script. Small builders make the
// actions, regularTimePoints replays the script and lists the time point of each frame, and
// expectPlanFollowsRegularMovie builds a plan and holds it against that list. The test cases vary
// how the time point moves within a time frame and from one to the next. The last test stops a
// plan half way through its callback and counts what it holds.
MovieAction timepoints(int fptp, int start = -1, int end = -1)
{
    MovieAction a(ActionTimepoints);
    a.fptp = fptp;
    a.start = start;
    a.end = end;
    return a;
}

MovieAction custom(const std::vector<int>& timePoints)
{
    MovieAction a(ActionCustom);
    for (int t : timePoints) {
        auto* k = new KeyFrame;
        k->timepoint = t;
        a.keyframes.push_back(k);
    }
    return a;
}

// The time point of every frame of the regular movie: each action applied
// in turn on whole key frames, each time frame starting from the end state
// of the one before.
std::vector<int> regularTimePoints(const std::vector<TimeFrame*>& frames, int startTimepoint)
{
    resetOddFrames();
    KeyFrame initial;
    initial.timepoint = startTimepoint;
    KeyFrame b = initial;
    std::vector<int> out;
    for (TimeFrame* t : frames) {
        KeyFrame a = b;
        // The scripts here get 15 frames per unit of length, so add(1) gives 15 frames and add(2)
        // gives 30.
        const int n = t->frames(nullptr);
        for (int i = 0; i < n; ++i) {
            // The actions work on b in list order, while a stays the state at the start of the
            // time frame. With no actions b keeps that state, so the time frame repeats one time
            // point.
            for (MovieAction& action : t->actions)
                action.apply(a, b, initial, i, n);
            out.push_back(b.timepoint);
        }
        // Drops what the last frame left in b, so that applyEnd works from the start state. The b
        // it leaves becomes a of the next time frame.
        b = a;
        for (MovieAction& action : t->actions)
            action.applyEnd(a, b, initial);
    }
    return out;
}

// An ASSERT that fails in here ends only this helper; the calling test runs on. The SCOPED_TRACE
// of the caller tells which script failed.
void expectPlanFollowsRegularMovie(const TimeFrameList& script, int stacks, int startTimepoint = 0)
{
    const std::vector<int> regular = regularTimePoints(script.frames, startTimepoint);
    MovieBatchPlan plan;
    ASSERT_TRUE(plan.build(script.frames, startTimepoint, stacks, nullptr, {}));
    ASSERT_EQ(plan.total(), int(regular.size()));
    ASSERT_EQ(int(plan.perStack().size()), stacks);
    // Counts how often each movie frame is planned: 0 at the end means a frame was lost, 2 that
    // two entries share it.
    std::vector<int> seen(regular.size(), 0);
    for (int p = 0; p < stacks; ++p) {
        // Starts below 0 so that frame 0 passes the strict comparison. Being strict, it also
        // catches a frame listed twice in one stack.
        int last = -1;
        for (const MovieBatchPlan::Entry& e : plan.perStack()[size_t(p)]) {
            ASSERT_GE(e.frame, 0);
            ASSERT_LT(e.frame, int(regular.size()));
            EXPECT_GT(e.frame, last) << "stack " << p << " out of movie order";
            last = e.frame;
            ++seen[size_t(e.frame)];
            // Time points past the last stack wrap round: with 3 stacks, time point 4 belongs to
            // stack 1. The remainder of a negative number is negative in C++, so stacks is added
            // once more: -1 gives 2.
            EXPECT_EQ(((regular[size_t(e.frame)] % stacks) + stacks) % stacks, p) << "frame " << e.frame;
            // Frame number, index and time frame agree.
            int before = 0;
            for (int t = 0; t < e.timeFrame; ++t)
                before += script.frames[size_t(t)]->frames(nullptr);
            // With time frames of 15 frames, index 2 of time frame 1 is frame 17.
            EXPECT_EQ(before + e.index, e.frame);
        }
    }
    for (size_t f = 0; f < seen.size(); ++f)
        EXPECT_EQ(seen[f], 1) << "frame " << f;
}

TEST(MovieBatchPlan, EveryStackGetsTheFramesOfItsTimePoint)
{
    {
        SCOPED_TRACE("one time point per frame over three stacks");
        TimeFrameList s;
        s.add(1).addAction(timepoints(1));
        expectPlanFollowsRegularMovie(s, 3);
        MovieBatchPlan plan;
        ASSERT_TRUE(plan.build(s.frames, 0, 3, nullptr, {}));
        // Numbers written out by hand, so they hold without the walk above: of 15 frames, stack 1
        // gets 1, 4, 7, 10 and 13.
        ASSERT_EQ(plan.perStack()[1].size(), 5u);
        EXPECT_EQ(plan.perStack()[1][0].frame, 1);
        EXPECT_EQ(plan.perStack()[1][4].frame, 13);
    }
    {
        SCOPED_TRACE("steps carried across time frames, one without actions between");
        TimeFrameList s;
        s.add(1).addAction(timepoints(2));
        s.add(1);
        s.add(2).addAction(timepoints(3));
        expectPlanFollowsRegularMovie(s, 4);
    }
    {
        SCOPED_TRACE("a fixed time point, then a stop point, then on from where it stopped");
        TimeFrameList s;
        s.add(1).addAction(timepoints(1, 2));
        s.add(1).addAction(timepoints(1, -1, 4));
        s.add(1).addAction(timepoints(2));
        // The movie starts at time point 1, not 0, and the walk and the plan must both be given
        // it.
        expectPlanFollowsRegularMovie(s, 5, 1);
    }
    {
        SCOPED_TRACE("recorded key frames carry their time points into the next time frame");
        TimeFrameList s;
        s.add(1).addAction(custom({2, 0, 1, 1}));
        s.add(1).addAction(timepoints(4));
        expectPlanFollowsRegularMovie(s, 3);
    }
    {
        SCOPED_TRACE("a script without Timepoints shows the first stack only");
        TimeFrameList s;
        MovieAction rotation(ActionRotation);
        rotation.y = 1;
        s.add(2).addAction(rotation);
        MovieBatchPlan plan;
        ASSERT_TRUE(plan.build(s.frames, 0, 2, nullptr, {}));
        // The time point stays at 0, so all 30 frames go to stack 0. Stack 1 still has its list,
        // only empty.
        EXPECT_EQ(plan.perStack()[0].size(), 30u);
        EXPECT_TRUE(plan.perStack()[1].empty());
    }
}

TEST(MovieBatchPlan, CancelStopsThePlan)
{
    TimeFrameList s;
    s.add(3).addAction(timepoints(1));
    int calls = 0;
    MovieBatchPlan plan;
    // The callback says yes ten times and no at the eleventh call, well before the 45 frames of
    // the script are done. The build then returns false but keeps the ten frames planned so far.
    EXPECT_FALSE(plan.build(s.frames, 0, 3, nullptr, [&calls] { return ++calls <= 10; }));
    size_t planned = 0;
    for (const auto& list : plan.perStack())
        planned += list.size();
    EXPECT_EQ(planned, 10u);
}

} // namespace
