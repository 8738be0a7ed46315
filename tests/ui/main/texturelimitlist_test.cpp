// The brick-edge limits the preferences offer and which item a stored limit
// selects, also for limits that are not among the offered powers of two.
#include "ui/main/texturelimitlist.h"

#include <gtest/gtest.h>

TEST(TextureLimitList, OffersPowersOfTwoFrom64UpToTheCardsEdge)
{
    EXPECT_EQ(TextureLimitList(4096).texts(),
              QStringList({"64", "128", "256", "512", "1024", "2048", "4096"}));
    EXPECT_EQ(TextureLimitList(512).texts(), QStringList({"64", "128", "256", "512"}));
    EXPECT_EQ(TextureLimitList(64).texts(), QStringList({"64"}));
    // 5000 rounds (on the log scale) to 4096, 6000 to 8192.
    EXPECT_EQ(TextureLimitList(5000).count(), 7);
    EXPECT_EQ(TextureLimitList(6000).count(), 8);
    EXPECT_EQ(TextureLimitList(32).count(), 0);
    EXPECT_EQ(TextureLimitList(0).count(), 0);
    EXPECT_EQ(TextureLimitList(-5).count(), 0);
}

TEST(TextureLimitList, AStoredLimitSelectsTheNearestOfferedValue)
{
    const TextureLimitList list(4096); // 64 ... 4096, items 0 ... 6
    struct Case
    {
        int limit;
        int index;
    };
    const Case cases[] = {{1024, 4}, {64, 0},  {4096, 6}, {1000, 4}, {1500, 5}, {100, 1},
                          {40, 0},   {1, 0},   {0, 0},    {-7, 0},   {8192, 6}, {100000, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(list.indexOf(c.limit), c.index) << c.limit;
    EXPECT_EQ(TextureLimitList(32).indexOf(1024), -1);
}

TEST(TextureLimitList, TheThreeDListEndsWithNoCutting)
{
    const TextureLimitList list(512); // 64 ... 512, then "Disable blocking" at 4
    EXPECT_EQ(list.indexOf3D(512), 3);
    EXPECT_EQ(list.indexOf3D(100000), 4);
    EXPECT_EQ(list.indexOf3D(250000), 4);
    EXPECT_EQ(list.indexOf3D(99999), 3);
    EXPECT_EQ(list.indexOf3D(100), 1);
    // Nothing but "Disable blocking" on a card below 64.
    EXPECT_EQ(TextureLimitList(32).indexOf3D(512), 0);
}

TEST(TextureLimitList, ChosenTextsBecomeLimits)
{
    EXPECT_EQ(TextureLimitList::limitFromText("2048", 4096), 2048);
    EXPECT_EQ(TextureLimitList::limitFromText("", 4096), 4096);
    EXPECT_EQ(TextureLimitList::limitFromText("Disable blocking", 512), 512);
}
