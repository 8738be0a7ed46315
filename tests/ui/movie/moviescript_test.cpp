// MovieScript: the add and remove rules of the scripted movie, what its table
// shows, editor values reaching actions, and where time frames start and end
// on a stack with several time points.
#include <gtest/gtest.h>

#include "ui/movie/moviescript.h"

namespace {

class MovieScriptTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(script.fill(3)); }
    void TearDown() override { script.clear(); }

    // A time frame of the given seconds whose Timepoints action has these fields.
    void timepoints(int k, int seconds, int fptp, int start = -1, int end = -1)
    {
        ASSERT_TRUE(script.at(k));
        script.at(k)->seconds = seconds;
        MovieAction* t = script.timepointsAction(k);
        ASSERT_TRUE(t);
        t->fptp = fptp;
        t->start = start;
        t->end = end;
    }

    std::vector<TimeFrame*> frames;
    MovieScript script{frames};
};

TEST_F(MovieScriptTest, AddAndRemoveRules)
{
    ASSERT_EQ(script.count(), 3);
    EXPECT_EQ(script.columnTexts(0, 3), (QStringList{"", ""}));

    EXPECT_TRUE(script.addAction(0, MovieAction(ActionRotation)));
    EXPECT_TRUE(script.addAction(0, MovieAction(ActionScale)));
    EXPECT_EQ(script.columnTexts(0, 3), (QStringList{"Rotation", "Scale"}));
    EXPECT_FALSE(script.addAction(0, MovieAction(ActionRotation)));
    EXPECT_EQ(script.errorString(), "Rotation is not compatible with the other actions in this timeframe.");
    EXPECT_EQ(script.at(0)->actions.size(), 2u);

    // No column: refused without a message.
    EXPECT_FALSE(script.addAction(3, MovieAction(ActionScale)));
    EXPECT_FALSE(script.addAction(-1, MovieAction(ActionScale)));
    EXPECT_TRUE(script.errorString().isEmpty());

    // The Seconds row, an empty cell and a missing column remove nothing.
    EXPECT_FALSE(script.removeAction(0, 0));
    EXPECT_FALSE(script.removeAction(0, 3));
    EXPECT_FALSE(script.removeAction(1, 1));
    EXPECT_FALSE(script.removeAction(5, 1));
    EXPECT_TRUE(script.removeAction(0, 1));
    EXPECT_EQ(script.columnTexts(0, 3), (QStringList{"Scale", ""}));
    EXPECT_EQ(script.actionAt(0, 1), script.actionOfType(0, ActionScale));
    EXPECT_EQ(script.actionOfType(0, ActionRotation), nullptr);

    // A new time frame goes after the current column, first with none current.
    TimeFrame* second = script.at(1);
    EXPECT_EQ(script.addTimeFrame(0), 1);
    EXPECT_EQ(script.at(2), second);
    EXPECT_EQ(script.at(1)->seconds, 1);
    EXPECT_TRUE(script.at(1)->actions.empty()); // one time point: no Timepoints action
    EXPECT_EQ(script.addTimeFrame(-1), 0);
    EXPECT_EQ(script.count(), 5);

    // Down to one time frame, never to none.
    EXPECT_FALSE(script.removeTimeFrame(5));
    while (script.count() > 1)
        EXPECT_TRUE(script.removeTimeFrame(0));
    EXPECT_FALSE(script.removeTimeFrame(0));
    EXPECT_EQ(script.count(), 1);
}

TEST_F(MovieScriptTest, TimepointsFollowTheStack)
{
    script.addAction(1, MovieAction(ActionRotation));
    script.setStack(nullptr, 5);
    EXPECT_EQ(script.followTimePoints(5), (std::vector<int>{0, 1, 2}));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(script.columnTexts(c, 2).value(0), "Timepoints") << c;
    EXPECT_EQ(script.columnTexts(1, 3), (QStringList{"Timepoints", "Rotation"}));
    EXPECT_TRUE(script.followTimePoints(5).empty()); // none added twice

    // The user cannot remove it; a new time frame starts with one.
    EXPECT_FALSE(script.removeAction(0, 1));
    EXPECT_EQ(script.columnTexts(0, 2).value(0), "Timepoints");
    const int added = script.addTimeFrame(2);
    EXPECT_EQ(script.columnTexts(added, 2).value(0), "Timepoints");

    // Back on a single time point every Timepoints action goes.
    script.setStack(nullptr, 1);
    EXPECT_EQ(script.followTimePoints(1).size(), 4u);
    EXPECT_EQ(script.columnTexts(1, 3), (QStringList{"Rotation", ""}));
    EXPECT_TRUE(script.at(0)->actions.empty());

    // Rows grow with the longest time frame.
    EXPECT_EQ(script.rowsNeeded(), 3);
    for (int type : {ActionScale, ActionTranslation, ActionPalette})
        ASSERT_TRUE(script.addAction(1, MovieAction(type)));
    EXPECT_EQ(script.rowsNeeded(), 5);
    EXPECT_EQ(script.columnTexts(1, 5), (QStringList{"Rotation", "Scale", "Translation", "Palette"}));
}

TEST_F(MovieScriptTest, ChangedAxisChoicesLeaveNoEarlierAxis)
{
    MovieAction rock(ActionRocking);
    MovieScript::setRocking(rock, MovieScript::RockX, 30, 2);
    MovieScript::setRocking(rock, MovieScript::RockY, 30, 2);
    EXPECT_EQ(MovieScript::rockAxisOf(rock), MovieScript::RockY);
    EXPECT_EQ(rock.x, 0.0);

    struct Case { int choice; double x, y, z; };
    for (const Case& c : {Case{MovieScript::RockYZ, 0, 45, 45}, Case{MovieScript::RockXZ, 45, 0, 45},
                          Case{MovieScript::RockXY, 45, 45, 0}, Case{MovieScript::RockZ, 0, 0, 45}}) {
        MovieScript::setRocking(rock, MovieScript::RockX, 10, 1);
        MovieScript::setRocking(rock, c.choice, 45, 3);
        EXPECT_EQ(rock.x, c.x) << c.choice;
        EXPECT_EQ(rock.y, c.y) << c.choice;
        EXPECT_EQ(rock.z, c.z) << c.choice;
        EXPECT_EQ(rock.rotations, 3);
        EXPECT_EQ(MovieScript::rockAxisOf(rock), c.choice);
        EXPECT_EQ(MovieScript::rockAngleOf(rock), 45);
    }
    rock.x = rock.y = rock.z = 0;
    EXPECT_EQ(MovieScript::rockAxisOf(rock), -1);

    // A single-plane pass counts and cuts along the one axis chosen last.
    MovieAction pass(ActionPassThrough);
    MovieScript::setPassAxis(pass, 2, PassSinglePlane);
    MovieScript::setPassAxis(pass, 0, PassSinglePlane);
    EXPECT_EQ(pass.x, 1.0);
    EXPECT_EQ(pass.y, 0.0);
    EXPECT_EQ(pass.z, 0.0);
    EXPECT_EQ(pass.passtype, PassSinglePlane);
    EXPECT_EQ(MovieScript::passAxisOf(pass), 0);
    MovieScript::setPassAxis(pass, 1, PassOutAndIn);
    EXPECT_EQ(MovieScript::passAxisOf(pass), 1);
    EXPECT_EQ(pass.x, 0.0);
}

TEST_F(MovieScriptTest, WhereTimeFramesStartAndEnd)
{
    script.setStack(nullptr, 10);
    script.followTimePoints(10);
    // 30 frames at 4 per time point: 7 steps, 2 frames carried; then 15 + 2
    // frames: 4 steps, 1 carried.
    timepoints(0, 2, 4);
    timepoints(1, 1, 4);
    timepoints(2, 1, 0);
    EXPECT_EQ(script.endingPrevious(0), 0);
    EXPECT_EQ(script.endingPrevious(1), 7);
    EXPECT_EQ(script.oddFramesPrevious(0), 2);
    EXPECT_EQ(script.oddFramesPrevious(1), 1);
    EXPECT_EQ(script.endingPrevious(2), 1); // (17 / 4 + 7) mod 10
    EXPECT_EQ(script.oddFramesPrevious(2), 0); // stopped
    EXPECT_EQ(script.endingPrevious(3), 1);    // stopped: ends where it began
    EXPECT_EQ(script.oddFramesPrevious(-1), 0);

    // A fixed start and end chain on.
    script.at(1)->actions.front().start = 5;
    EXPECT_EQ(script.endingPrevious(2), 9);
    script.at(1)->actions.front().end = 3;
    EXPECT_EQ(script.endingPrevious(3), 3);

    // A time frame without a Timepoints action keeps its time point.
    script.at(1)->removeAction(0);
    EXPECT_EQ(script.endingPrevious(2), 7);

    // No time points at all: no division by zero.
    script.setStack(nullptr, 0);
    EXPECT_EQ(script.endingPrevious(2), 0);
}

TEST_F(MovieScriptTest, TimepointBoxesKeepTheEndWithinReach)
{
    script.setStack(nullptr, 10);
    script.followTimePoints(10);

    // 2 seconds, one frame per time point: 30 frames, 3 passes, starting next on 0.
    timepoints(0, 2, 2);
    MovieScript::TimepointLabels l = script.changeFramesPerTimePoint(0, 1);
    EXPECT_TRUE(l.frames && l.starting);
    EXPECT_EQ(l.frameCount, 30);
    EXPECT_EQ(l.passes, 3);
    EXPECT_EQ(l.startingNext, 0);
    EXPECT_EQ(MovieScript::framesText(l.frameCount, l.passes), "30 frames in this timeframe 3 iterations");

    // Start 2, 15 frames, 3 per time point (5 steps): 9 is pulled back to 7,
    // then 1 (below the start and below 7) gives Auto.
    timepoints(1, 1, 3, 2);
    l = script.changeEndingTimepoint(1, 9);
    EXPECT_EQ(script.timepointsAction(1)->end, 7);
    EXPECT_EQ(l.frameCount, 15);
    EXPECT_EQ(l.passes, 0);
    script.changeEndingTimepoint(1, 1);
    EXPECT_EQ(script.timepointsAction(1)->end, -1);

    // A fixed end follows the start while the stepping cannot wrap around.
    script.changeEndingTimepoint(1, 5);
    EXPECT_EQ(script.timepointsAction(1)->end, 5);
    script.changeStartingTimepoint(1, 3);
    EXPECT_EQ(script.timepointsAction(1)->start, 3);
    EXPECT_EQ(script.timepointsAction(1)->end, 8);

    // Fewer frames per time point with a fixed end beyond reach: pulled back.
    script.changeFramesPerTimePoint(1, 15); // 1 step from 3
    EXPECT_EQ(script.timepointsAction(1)->end, 4);

    // Stopped with start 4: Auto stays Auto, any other end lands on 4.
    timepoints(2, 1, 1, 4, 6);
    script.changeFramesPerTimePoint(2, 0);
    EXPECT_EQ(script.timepointsAction(2)->end, 4);
    script.changeEndingTimepoint(2, 3);
    EXPECT_EQ(script.timepointsAction(2)->end, 4);
    script.changeEndingTimepoint(2, -1);
    EXPECT_EQ(script.timepointsAction(2)->end, -1);
    script.changeEndingTimepoint(2, 0);
    EXPECT_EQ(script.timepointsAction(2)->end, 4);

    // The first time frame ends nothing before it, the last starts nothing after.
    l = script.timepointLabels(0);
    EXPECT_EQ(MovieScript::endingText(l.endingPrev), "<p align=\"center\">Ending Previous<br>none</p>");
    EXPECT_EQ(MovieScript::startingText(l.startingNext), "<p align=\"center\">Starting Next<br>0</p>");
    l = script.timepointLabels(2);
    EXPECT_EQ(MovieScript::startingText(l.startingNext), "<p align=\"center\">Starting Next<br>none</p>");
    EXPECT_EQ(MovieScript::endingText(l.endingPrev), "<p align=\"center\">Ending Previous<br>4</p>");

    // Without a Timepoints action the handlers change nothing.
    script.setStack(nullptr, 1);
    script.followTimePoints(1);
    l = script.changeFramesPerTimePoint(0, 3);
    EXPECT_FALSE(l.frames);
    EXPECT_EQ(script.at(0)->actions.size(), 0u);
}

// A Palette action with the given codes and After indices, one per channel.
MovieAction paletteAction(std::vector<int> codes, std::vector<int> after)
{
    MovieAction a(ActionPalette);
    a.paletteAction = std::move(codes);
    a.afterPalette = std::move(after);
    return a;
}

TEST_F(MovieScriptTest, PaletteStateChainsThroughEarlierPaletteActions)
{
    const std::vector<int> stack{0, 1};
    EXPECT_EQ(script.paletteStateAt(0, stack), stack);
    EXPECT_EQ(script.paletteStateAt(2, stack), stack);

    // Only time frame 1 changes palettes: channel 1 is left alone.
    ASSERT_TRUE(script.addAction(1, paletteAction({PaletteChangeTo, PaletteNone}, {3, 5})));
    EXPECT_EQ(script.paletteStateAt(1, stack), stack);
    EXPECT_EQ(script.paletteStateAt(2, stack), (std::vector<int>{3, 1}));

    // A later action that leaves channel 0 alone keeps time frame 1's choice.
    ASSERT_TRUE(script.addAction(2, paletteAction({PaletteNone, PaletteFadeTo}, {0, 4})));
    EXPECT_EQ(script.paletteStateAt(3, stack), (std::vector<int>{3, 4}));
    EXPECT_EQ(script.paletteStateAt(99, stack), (std::vector<int>{3, 4}));

    // A stack with more channels than the actions were made for: the third
    // keeps its own palette.
    EXPECT_EQ(script.paletteStateAt(3, {0, 1, 2}), (std::vector<int>{3, 4, 2}));
    // Lists of unequal length are read only as far as both go.
    script.actionOfType(2, ActionPalette)->afterPalette.pop_back();
    EXPECT_EQ(script.paletteStateAt(3, {0, 1, 2}), (std::vector<int>{3, 1, 2}));

    // The page's rows for a loaded action: only channels in both the lists and the stack.
    const QStringList names{"0 - Grey", "1 - Red", "2 - Green", "3 - Blue"};
    const std::vector<MovieScript::PaletteRow> rows = script.paletteRows(1, {0, 1, 2}, names);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].before, "0 - Grey");
    EXPECT_EQ(rows[0].action, PaletteChangeTo);
    EXPECT_EQ(rows[0].after, 3);
    EXPECT_EQ(rows[1].before, "1 - Red");
    EXPECT_EQ(script.paletteRows(1, {0}, names).size(), 1u);
    EXPECT_TRUE(script.paletteRows(0, stack, names).empty());

    // A state beyond the palette list (or no palettes at all) shows nothing.
    EXPECT_EQ(script.paletteRows(2, stack, names)[0].before, "3 - Blue");
    EXPECT_EQ(script.paletteRows(2, stack, {"0 - Grey"})[0].before, "");
    EXPECT_EQ(MovieScript::paletteText(0, {}), "");
    EXPECT_EQ(MovieScript::paletteText(-1, names), "");
}

TEST_F(MovieScriptTest, PaletteRowsReachOnlyTheirAction)
{
    // The After list that goes with each action.
    using M = MovieScript;
    struct Case { int action; bool off; M::AfterList list; };
    for (const Case& c : {Case{PaletteNone, false, M::AfterBefore}, Case{PaletteChangeTo, false, M::AfterPalettes},
                          Case{PaletteOff, false, M::AfterOff}, Case{PaletteFadeOut, true, M::AfterOff},
                          Case{PaletteFlash, false, M::AfterOff}, Case{PaletteFadeIn, true, M::AfterPalettes},
                          Case{PaletteFadeIn, false, M::AfterKept}, Case{PaletteFadeTo, true, M::AfterPalettes},
                          Case{PaletteFlashTo, false, M::AfterKept}, Case{42, false, M::AfterKept}})
        EXPECT_EQ(M::afterListFor(c.action, c.off), c.list) << c.action << " " << c.off;

    // No Palette action: nothing stored.
    EXPECT_FALSE(script.storePaletteRow(0, 0, PaletteOff, 0));

    ASSERT_TRUE(script.addAction(0, paletteAction({PaletteNone, PaletteNone}, {0, 1})));
    ASSERT_TRUE(script.addAction(1, paletteAction({PaletteChangeTo}, {7})));
    EXPECT_TRUE(script.storePaletteRow(0, 1, PaletteOff, 0));
    EXPECT_TRUE(script.storePaletteRow(0, 0, -1, 2)); // After only
    MovieAction* a = script.actionOfType(0, ActionPalette);
    EXPECT_EQ(a->paletteAction, (std::vector<int>{PaletteNone, PaletteOff}));
    EXPECT_EQ(a->afterPalette, (std::vector<int>{2, 0}));
    // A channel the stack gained since the action was added is not stored.
    EXPECT_FALSE(script.storePaletteRow(0, 2, PaletteOff, 0));
    EXPECT_FALSE(script.storePaletteRow(0, -1, PaletteOff, 0));
    EXPECT_EQ(a->paletteAction.size(), 2u);

    // A shorter palette list pulls stored indices back to its last entry;
    // an empty one leaves them for when palettes return.
    script.clampAfterPalettes(0);
    EXPECT_EQ(script.actionOfType(1, ActionPalette)->afterPalette, (std::vector<int>{7}));
    script.clampAfterPalettes(2);
    EXPECT_EQ(script.actionOfType(1, ActionPalette)->afterPalette, (std::vector<int>{1}));
    EXPECT_EQ(a->afterPalette, (std::vector<int>{1, 0}));
}

} // namespace
