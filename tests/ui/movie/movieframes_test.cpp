// Output names, frame layouts and flash steps of movies.
#include "render/volume/channel.h"
#include "ui/movie/movieframes.h"

#include <gtest/gtest.h>

TEST(MovieFrames, NamesByFormat)
{
    using F = MovieFrames;
    EXPECT_EQ(F::normalisedName("movie.avi", F::Raw), "movie.raw");
    EXPECT_EQ(F::normalisedName("movie", F::Raw), "movie.raw");
    EXPECT_EQ(F::normalisedName("movie.AVI", F::Raw), "movie.AVI.raw");
    EXPECT_EQ(F::normalisedName("movie.PNG", F::Png), "movie.PNG.png");
    EXPECT_EQ(F::normalisedName("  cells.tif ", F::Avi), "cells.avi");
    EXPECT_EQ(F::normalisedName("   ", F::Png), "");
    EXPECT_EQ(F::saveName("", F::Avi), "gelk0000.avi");
    EXPECT_EQ(F::saveName("", F::Png), "gelk0000.png");
    EXPECT_EQ(F::frameFileName("gelk0000.png", 1, F::Png), "gelk00000001.png");
    EXPECT_EQ(F::frameFileName("/a/cells.png", 0, F::Png), "/a/cells0000.png");
    EXPECT_EQ(F::frameFileName("cells.tif", 12345, F::Tiff), "cells12345.tif");
    EXPECT_EQ(F::filter(F::Tiff), "tif (*.tif)");
    EXPECT_EQ(F::filter(F::Raw), "RAW (*.raw);; All files (*)");
    EXPECT_EQ(F::extension(F::QuicktimeVR), ".mov");
    EXPECT_EQ(F::extension(5), "");
}

TEST(MovieFrames, FlashStepIsNeverZero)
{
    const struct { int rate, step; } rows[] = {{1000, 15}, {500, 8}, {250, 4}, {100, 2}, {34, 1}, {33, 1}, {1, 1}, {0, 1}};
    for (const auto& r : rows)
        EXPECT_EQ(MovieFrames::flashStep(r.rate), r.step) << r.rate;
}

TEST(MovieFrames, FlashAndCycleSteps)
{
    std::vector<Channel> ch(5);
    const signed char start[] = {Flash, Cycle, CycleHidden, FlashHidden, 6};
    for (size_t i = 0; i < ch.size(); ++i)
        ch[i].state = start[i];
    MovieFrames::stepChannels(ch);
    // Flashing channels swap; the cycle moves from channel 1 to channel 2; toggling stays.
    EXPECT_EQ(ch[0].state, FlashHidden);
    EXPECT_EQ(ch[1].state, CycleHidden);
    EXPECT_EQ(ch[2].state, Cycle);
    EXPECT_EQ(ch[3].state, Flash);
    EXPECT_EQ(ch[4].state, 6);
    MovieFrames::stepChannels(ch);
    // After the last cycling channel the first one is shown again.
    EXPECT_EQ(ch[1].state, Cycle);
    EXPECT_EQ(ch[2].state, CycleHidden);
    // A single cycling channel hides and shows itself again in one step.
    std::vector<Channel> one(1);
    one[0].state = Cycle;
    MovieFrames::stepChannels(one);
    EXPECT_EQ(one[0].state, Cycle);
}

TEST(MovieFrames, SingleStackPaddingLayout)
{
    // T = 3, N = 2, P = 5, n = 40: padding at 6-10, 17-21, 28-32 and 39-43.
    const std::vector<int> frames = MovieFrames::regularFrameNumbers(40, 3, 2, 5, 0);
    ASSERT_EQ(frames.size(), 44u);
    for (int i = 0; i < 44; ++i)
        EXPECT_EQ(frames[size_t(i)], i);
    // No padding without time points or padding frames.
    EXPECT_EQ(MovieFrames::regularFrameNumbers(12, 1, 2, 5, 0).size(), 12u);
    EXPECT_EQ(MovieFrames::regularFrameNumbers(12, 3, 2, 0, 0).size(), 12u);
}

TEST(MovieFrames, BatchLayout)
{
    // 3 stacks, F = 2, P = 0, n = 12: stack 0 at 0-1 and 6-7, stack 1 at 2-3, 8-9, stack 2 at 4-5, 10-11.
    const int expected[3][2] = {{0, 6}, {2, 8}, {4, 10}};
    for (int t = 0; t < 3; ++t)
        for (int r = 0; r < 2; ++r)
            EXPECT_EQ(MovieFrames::batchStart(r, t, 3, 2, 0), expected[t][r]);
    EXPECT_TRUE(MovieFrames::batchPaddingStarts(12, 3, 2, 0).empty());
    EXPECT_EQ(MovieFrames::batchFrameNumbers(12, 3, 2, 0).size(), 12u);
    // With padding 3: pass r of stack t starts at (r S + t) F + r P; padding at S F + r (S F + P).
    EXPECT_EQ(MovieFrames::batchStart(1, 0, 3, 2, 3), 9);
    EXPECT_EQ(MovieFrames::batchPaddingStarts(20, 3, 2, 3), (std::vector<int>{6, 15}));
    // A block that starts before n is whole: n = 17 writes 0..17.
    const std::vector<int> all = MovieFrames::batchFrameNumbers(17, 3, 2, 3);
    EXPECT_EQ(all.size(), 18u);
    EXPECT_EQ(all.back(), 17);
    // An empty series has no layout and no padding loop.
    EXPECT_TRUE(MovieFrames::batchFrameNumbers(20, 0, 2, 3).empty());
    EXPECT_TRUE(MovieFrames::batchPaddingStarts(20, 0, 0, 0).empty());
}
