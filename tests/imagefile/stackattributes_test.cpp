/*
 * Checks how a StackAttributes record prints itself, copies, compares and derives its bit depth
 * and voxel count. Each test builds its own records, so they share no state and can run in any
 * order. Copy construction and assignment are checked apart because they treat timePoints
 * differently.
 */
#include "imagefile/stackattributes.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(StackAttributes, DefaultRecordDumpsDefaults)
{
    StackAttributes a;
    std::ostringstream out;
    out << a;
    EXPECT_EQ(out.str(),
              "Unknown:\n"
              "x: 0 y: 0 z: 0\n"
              "fileX: -1 fileY: -1 fileZ: -1\n"
              "dimX: -1um dimY: -1um dimZ: -1um\n"
              "channels: 0 bitDepth: 0 maxValue: -1 realBitDepth: 0\n");
}

TEST(StackAttributes, DumpLabelsTimestampAndNotes)
{
    StackAttributes a;
    a.fileType = LEICA;
    a.timestamp = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1, 20));
    a.notes << "first note" << "second";
    std::ostringstream out;
    out << a;
    const std::string s = out.str();
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(s.rfind("Leica:\n", 0), 0u);
    EXPECT_NE(s.find("timestamp: 03-07-2024 09:05:01.020\nfirst note\nsecond\n"), std::string::npos);

    // DeltaVision has no label of its own in the full dump.
    a.fileType = DELTAVISION;
    // A fresh stream, since out still begins with the Leica dump.
    std::ostringstream dv;
    dv << a;
    EXPECT_EQ(dv.str().rfind("Unknown:\n", 0), 0u);
}

TEST(StackAttributes, CopyingLeavesTimePointsBehind)
{
    StackAttributes a;
    a.timePoints = 5;
    a.x = 7;
    a.notes << "n";
    StackAttributes copy(a);
    EXPECT_EQ(copy.timePoints, 1);
    EXPECT_EQ(copy.x, 7);
    EXPECT_EQ(copy.notes, QStringList() << "n");

    // Assignment keeps the target's own 3, where the copy constructor gave 1.
    StackAttributes target;
    target.timePoints = 3;
    target = a;
    EXPECT_EQ(target.timePoints, 3);
    EXPECT_EQ(target.x, 7);
}

TEST(StackAttributes, EqualityLooksAtShapeAndTypeOnly)
{
    StackAttributes a;
    a.x = 4;
    a.y = 5;
    a.z = 6;
    a.channels = 2;
    a.bitDepth = 8;
    a.fileType = BIORAD;
    StackAttributes b(a);
    b.dimX = 0.3;
    b.fileZ = 99;
    b.notes << "different";
    EXPECT_TRUE(a == b);
    b.fileType = TIFF;
    EXPECT_FALSE(a == b);
}

TEST(StackAttributes, RealBitDepthFollowsMaxValue)
{
    struct Case { int maxValue; int bitDepth; int expected; };
    // Bits needed for maxValue: 255 takes 8, 256 takes 9 even when bitDepth is 8, and 0 takes
    // none; -1 falls back to bitDepth.
    const Case cases[] = {{0, 8, 0}, {255, 16, 8}, {256, 8, 9}, {4095, 16, 12}, {-1, 12, 12}};
    for (const Case& c : cases) {
        StackAttributes a;
        a.maxValue = c.maxValue;
        a.bitDepth = c.bitDepth;
        EXPECT_EQ(a.realBitDepth(), c.expected) << "maxValue " << c.maxValue;
    }
}

TEST(StackAttributes, VoxelCountIsSixtyFourBit)
{
    StackAttributes a;
    a.x = 2048;
    a.y = 2048;
    a.z = 512;
    // The product is 2^31, one more than a 32-bit int holds.
    EXPECT_EQ(a.voxelCount(), qint64(2048) * 2048 * 512);
    a.x = a.y = a.z = -1;
    EXPECT_EQ(a.voxelCount(), -1);
}
