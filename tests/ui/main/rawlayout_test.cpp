// The raw import layout: the sizes the dialog shows and the refusals of
// Open, in the order Open checks them.
#include "ui/main/rawlayout.h"

#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

RawLayout layout(qint64 x, qint64 y, qint64 z, qint64 c, int bits, qint64 offset, qint64 first = 0,
                 qint64 last = 0, qint64 step = 1)
{
    RawLayout l;
    l.x = x;
    l.y = y;
    l.z = z;
    l.channels = c;
    l.bitDepth = bits;
    l.offset = offset;
    l.first = first;
    l.last = last;
    l.step = step;
    return l;
}

} // namespace

TEST(RawLayout, SizesOfTheLayout)
{
    EXPECT_EQ(layout(1, 1, 1, 1, 8, 0).totalBytes(), 1);
    EXPECT_EQ(layout(1, 1, 1, 1, 12, 0).totalBytes(), 2);
    EXPECT_EQ(layout(10, 10, 1, 1, 12, 0).totalBytes(), 200);
    EXPECT_EQ(layout(7, 5, 3, 2, 16, 100).totalBytes(), 100 + 7 * 5 * 3 * 2 * 2);
    // The largest layout the boxes allow is computed without overflow.
    const RawLayout big = layout(4096, 4096, 4096, 100, 16, 9999);
    EXPECT_EQ(layout(4096, 4096, 1, 8, 16, 0).sliceBytes(), 268435456);
    EXPECT_EQ(big.totalBytes(), 9999 + qint64(4096) * 4096 * 4096 * 100 * 2);
    EXPECT_EQ(RawLayout::sizeText(big.totalBytes()), "13743895357199 B");
    EXPECT_EQ(RawLayout::bitDepthOfIndex(0), 8);
    EXPECT_EQ(RawLayout::bitDepthOfIndex(1), 12);
    EXPECT_EQ(RawLayout::bitDepthOfIndex(2), 16);
}

TEST(RawLayout, RefusalsInTheirOrder)
{
    struct Row
    {
        RawLayout l;
        bool exists;
        qint64 size;
        const char* why;
    };
    const Row rows[] = {
        {layout(1, 1, 1, 1, 8, 0), false, 0, "Could not find stack.raw"},
        {layout(1, 1, 1, 1, 8, 0), true, 1, ""},
        {layout(1, 1, 1, 1, 8, 0), true, 0, "Given dimensions are greater than the size of the file."},
        {layout(10, 10, 1, 1, 12, 0), true, 150, "Given dimensions are greater than the size of the file."},
        {layout(10, 10, 2, 1, 8, 20), true, 220, ""},
        {layout(10, 10, 2, 1, 8, 20), true, 219, "Given dimensions are greater than the size of the file."},
        {layout(10, 10, 2, 1, 8, 20), true, 5000, ""},
        {layout(10, 10, 2, 1, 8, 21), true, 20, "The offset is greater than the size of the file."},
        {layout(1, 1, 1, 1, 8, 20), true, 20, "Given dimensions are greater than the size of the file."},
        // The slice positions, checked after the whole size (a last slice
        // past Z with dimensions that fit is possible while the slice range
        // stems from an earlier Z).
        {layout(10, 10, 2, 1, 8, 0, 3, 1), true, 200, "First layer position beyond the end of the file."},
        {layout(10, 10, 2, 1, 8, 0, 0, 3), true, 200, "Last layer position beyond the end of the file."},
        {layout(10, 10, 2, 1, 8, 0, 2, 2), true, 200, ""},
        {layout(10, 10, 5, 1, 8, 0, 3, 1, 0), true, 500, "Step size must be at least 1."},
        // 4096 x 4096 voxels, 8 channels at 16 bits: 256 MiB a slice.
        {layout(4096, 4096, 2, 8, 16, 0), true, 536870911, "Given dimensions are greater than the size of the file."},
        {layout(4096, 4096, 2, 8, 16, 0, 0, 1), true, 536870912, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.l.refusal("/data/stack.raw", r.exists, r.size), QString::fromLatin1(r.why))
            << r.l.x << "x" << r.l.y << "x" << r.l.z << " offset " << r.l.offset << " size " << r.size;
}

// The file refusal names what is missing, whatever the Filename field holds:
// never "Could not find " followed by nothing.
TEST(RawLayout, AMissingFileIsNamed)
{
    const struct
    {
        const char* typed;
        const char* why;
    } rows[] = {
        {"", "No filename specified."},
        {"   ", "No filename specified."},
        {"\t\n", "No filename specified."},
        {"/data/gone/", "Could not find /data/gone/"},
        {"gone/", "Could not find gone/"},
        {"/data/gone.raw", "Could not find gone.raw"},
        {"gone.raw", "Could not find gone.raw"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(layout(1, 1, 1, 1, 8, 0).refusal(QString::fromLatin1(r.typed), false, 0), QString::fromLatin1(r.why))
            << '"' << r.typed << '"';
}
