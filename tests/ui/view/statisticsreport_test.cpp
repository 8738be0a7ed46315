// The statistics dialog's texts: the region box, one channel's column and
// the copied table.
#include "ui/view/statisticsreport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

// Calls the report's static functions with fixed numbers and compares the complete texts, so
// spacing, digits and line ends count as much as the values. No stack, window or render thread is
// involved. The micro sign is built from its code point, which keeps the expected texts
// independent of the source file's encoding.
const QString micro = QString(QChar(0x00B5)) + QStringLiteral("m");

} // namespace

TEST(StatisticsReport, RegionTextGivesBoundsExtentsMemoryAndVoxels)
{
    // First and last voxel per axis, both included: X 0 to 9 is 10 voxels * 0.2 = 2, Z 10 to 14 is
    // 5 * 1.0 = 5, and 10 * 10 * 5 = 500 voxels.
    const int crop[6] = {0, 9, 0, 9, 10, 14};
    const double sizes[3] = {0.2, 0.2, 1.0};
    EXPECT_EQ(StatisticsReport::regionText(crop, sizes, 300ull * 1048576ull),
              QStringLiteral("X:  000- 009  Voxels 2.000000") + micro + QStringLiteral("\n")
                  + QStringLiteral("Y:  000- 009  Voxels 2.000000") + micro + QStringLiteral("\n")
                  + QStringLiteral("Z:  010- 014  Voxels 5.000000") + micro + QStringLiteral("\n")
                  + QStringLiteral("memory used: 300.00MB total Voxels: 500"));
}

TEST(StatisticsReport, RegionTextLeavesOutExtentsThatAreNotGiven)
{
    struct Case {
        double x, y, z;
        QString xLine, yLine, zLine;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A negative or NaN size counts as not given, but 0.0 is given and prints its extent. NaN
    // needs its own case because every ordered comparison with it is false, so it would slip past
    // a plain test for negative.
    const Case cases[] = {
        {-1.0, -1.0, -1.0, "X:  007- 511  Voxels\n", "Y:  000- 000  Voxels\n", "Z:  002-1000  Voxels\n"},
        {nan, 0.0, -0.5, "X:  007- 511  Voxels\n", "Y:  000- 000  Voxels 0.000000" + micro + "\n",
         "Z:  002-1000  Voxels\n"},
    };
    // 505 * 1 * 999 = 504495 voxels. The four-digit bound 1000 is not cut; it takes up the space
    // after the dash.
    const int crop[6] = {7, 511, 0, 0, 2, 1000};
    for (const Case& c : cases) {
        const double sizes[3] = {c.x, c.y, c.z};
        const QStringList lines = StatisticsReport::regionText(crop, sizes, 1048576ull * 3 / 2).split('\n');
        ASSERT_EQ(lines.size(), 4);
        // split() removed the line end, so it is put back before comparing.
        EXPECT_EQ(lines[0] + "\n", c.xLine);
        EXPECT_EQ(lines[1] + "\n", c.yLine);
        EXPECT_EQ(lines[2] + "\n", c.zLine);
        EXPECT_EQ(lines[3], QStringLiteral("memory used: 1.50MB total Voxels: 504495"));
    }
}

TEST(StatisticsReport, RegionVoxelCountDoesNotOverflow)
{
    // 2048 cubed is 2^33 = 8589934592, too large for 32 bits.
    const int crop[6] = {0, 2047, 0, 2047, 0, 2047};
    const double sizes[3] = {-1, -1, -1};
    EXPECT_TRUE(StatisticsReport::regionText(crop, sizes, 0).endsWith(QStringLiteral("total Voxels: 8589934592")));
}

TEST(StatisticsReport, ColumnTextsOfCountedAndEmptyChannels)
{
    // The mean is the second argument over the first, 10 / 3, at six significant digits.
    EXPECT_EQ(StatisticsReport::columnTexts(3, 10, 1, 7, 2, 4, true),
              QStringList({"3", "10", "3.33333", "1", "7", "2", "slice 4"}));
    // The sum is written in full while the mean, 1000000, switches to exponent form at that
    // precision.
    EXPECT_EQ(StatisticsReport::columnTexts(2000000, 2000000ull * 1000000ull, 1000000, 1000000, 1000000, 0, true)
                  .mid(1, 2),
              QStringList({"2000000000000", "1e+06"}));
    // Nothing counted: no lowest, highest, mode or plane, and no mean (the
    // thread's start values, 65536 and 0, are no voxel's).
    EXPECT_EQ(StatisticsReport::columnTexts(0, 0, 65536, 0, 0, 0, true),
              QStringList({"0", "0", "none", "none", "none", "none", "none"}));
    EXPECT_EQ(StatisticsReport::columnTexts(0, 0, 65536, 0, 0, 0, false).last(), QString());
    // Plane 9 is passed but the flag is off, so the last text stays empty for a counted channel
    // too.
    EXPECT_EQ(StatisticsReport::columnTexts(1, 5, 5, 5, 5, 9, false).last(), QString());
}

TEST(StatisticsReport, EmptyWindowsAreNamedWithTheirBounds)
{
    EXPECT_EQ(StatisticsReport::emptyWindowsText({}, {}, {}), QString());
    // The three lists run in parallel: 60 and 20 belong to channel 2 because it is second in the
    // list, not through its number.
    EXPECT_EQ(StatisticsReport::emptyWindowsText({0, 2}, {100, 60}, {120, 20}),
              QStringLiteral("Channel 0: no voxel of the region lies in its window, 100 to 120.\n"
                             "Channel 2: no voxel of the region lies in its window, 60 to 20 (its minimum is above "
                             "its maximum)."));
}

TEST(StatisticsReport, CopyTextHasAHeaderLineAndEndsEveryLine)
{
    const QString text = StatisticsReport::copyText({"Channel 0", "Channel 1"}, {"Threshold Max", "Total Voxels"},
                                                    {{"", ""}, {"12", "34"}});
    // The header starts with a tab, leaving the field above the row names empty. Two empty cells
    // still give two tabs, so the columns stay aligned.
    EXPECT_EQ(text, QStringLiteral("\tChannel 0\tChannel 1\nThreshold Max\t\t\nTotal Voxels\t12\t34\n"));
    // Missing cells are empty fields.
    EXPECT_EQ(StatisticsReport::copyText({"A"}, {"r"}, {}), QStringLiteral("\tA\nr\t\n"));
}
