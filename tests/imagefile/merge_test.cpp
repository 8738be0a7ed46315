// Merging single-channel stacks into one multi-channel stack, and the
// voxel-wise maximum of two stacks.
#include "imagefile/formats/deltavisionio.h"
#include "imagefile/imagefile.h"
#include "tests/imagefile/stackfixtures.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <memory>

using stackfixtures::hasMessage;

namespace {

// An 8-bit single-channel Bio-Rad file whose samples are (seed + x + 2y + 3z) & 0xff.
QString writeBiorad(const QTemporaryDir& dir, const QString& name, int seed, int z = 10, double dimX = 0.5)
{
    ImageFile stack(64, 64, z, 1, 8);
    // The weights 1, 2 and 3 differ by axis, so samples read back with two axes swapped do not
    // match in general. Sums past 255 wrap: seed 100 at x 63, y 63, z 9 gives 316, stored as 60.
    for (int k = 0; k < z; ++k)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                *stack.byteVoxel(x, y, k, 0) = static_cast<unsigned char>(seed + x + 2 * y + 3 * k);
    // Set before the write, so that the voxel size goes out with the file; the default of 0.5 lets
    // two files differ in nothing but this.
    stack.attributes().dimX = dimX;
    const QString path = dir.filePath(name);
    // A function that returns a value cannot use the ASSERT macros, so a failed write is reported
    // here and the path is returned all the same.
    EXPECT_TRUE(stack.write({path}, BIORAD, 8, true)) << name.toStdString();
    return path;
}

// The caller owns the stack. A failed read is only recorded, and the stack is returned even then,
// possibly without samples.
std::unique_ptr<ImageFile> readStack(const QString& path)
{
    std::unique_ptr<ImageFile> stack(new ImageFile(QStringList{path}));
    EXPECT_TRUE(stack->readAll()) << path.toStdString();
    return stack;
}

} // namespace

// The inputs differ only in their seed, so each merged channel can be told from the others: at x
// 33, y 5, z 9 the three hold 70, 120 and 170.
TEST(MergeStacks, ThreeSingleChannelStacksBecomeThreeChannels)
{
    QTemporaryDir dir;
    auto a = readStack(writeBiorad(dir, "first.pic", 0));
    auto b = readStack(writeBiorad(dir, "second.pic", 50));
    auto c = readStack(writeBiorad(dir, "third.pic", 100));
    ASSERT_EQ(a->attributes().fileType, BIORAD);

    ImageFile merged;
    ASSERT_TRUE(merged.mergeStacks({a.get(), b.get(), c.get()}));
    const StackAttributes& m = merged.attributes();
    EXPECT_EQ(m.channels, 3);
    EXPECT_EQ(m.x, 64);
    EXPECT_EQ(m.z, 10);
    // The name joins the first and the last input; the one between does not appear.
    EXPECT_EQ(merged.name(), "first.pic ... third.pic");
    EXPECT_EQ(merged.statisticsList().size(), 3u);
    for (int z : {0, 9})
        for (int x : {0, 33, 63}) {
            EXPECT_EQ(merged.voxelValue(x, 5, z, 0), a->voxelValue(x, 5, z, 0));
            EXPECT_EQ(merged.voxelValue(x, 5, z, 1), b->voxelValue(x, 5, z, 0));
            EXPECT_EQ(merged.voxelValue(x, 5, z, 2), c->voxelValue(x, 5, z, 0));
        }
    // The inputs are not changed and may go.
    EXPECT_EQ(b->attributes().channels, 1);
    // Kept before the inputs are destroyed, as the value to compare with afterwards: 50 + 7 + 16 +
    // 9 = 82. If the merged stack still pointed into b's samples, the check after the resets would
    // read freed memory.
    const unsigned short expected = merged.voxelValue(7, 8, 3, 1);
    a.reset();
    b.reset();
    c.reset();
    EXPECT_EQ(merged.voxelValue(7, 8, 3, 1), expected);

    // The merged stack reads itself again through its own reader.
    merged.deleteStack();
    // The samples were dropped just before, so what is compared below has to come from the files
    // again. They must still exist here: dir is declared first and therefore removed last.
    merged.reread();
    ASSERT_NE(merged.stack(), nullptr);
    EXPECT_EQ(merged.attributes().channels, 3);
    EXPECT_EQ(merged.voxelValue(7, 8, 3, 1), expected);
}

TEST(MergeStacks, RefusesWithoutChangingTheTarget)
{
    QTemporaryDir dir;
    auto a = readStack(writeBiorad(dir, "a.pic", 0));
    auto b = readStack(writeBiorad(dir, "b.pic", 1));
    auto shorter = readStack(writeBiorad(dir, "c.pic", 2, 9));
    ImageFile twoChannels(4, 4, 1, 2, 8);
    ImageFile empty(QStringList{dir.filePath("a.pic")}); // described, never read

    // One target takes all the refused merges in turn, so the checks after them show that none
    // left a stack, a reader, a channel count or a message behind.
    ImageFile target;
    EXPECT_FALSE(target.mergeStacks({}));
    EXPECT_FALSE(target.mergeStacks({a.get(), &twoChannels}));
    EXPECT_FALSE(target.mergeStacks({a.get(), &empty}));
    // Nine slices against ten: the x and y sizes agree, and the depth in z alone is enough to
    // refuse.
    EXPECT_FALSE(target.mergeStacks({a.get(), shorter.get()}));
    EXPECT_FALSE(target.mergeStacks({a.get(), nullptr}));
    EXPECT_EQ(target.stack(), nullptr);
    EXPECT_EQ(target.io, nullptr);
    EXPECT_EQ(target.attributes().channels, 0);
    EXPECT_TRUE(target.messages().isEmpty());

    // Stacks that differ only in voxel size merge.
    auto finer = readStack(writeBiorad(dir, "d.pic", 3, 10, 0.25));
    // The target that was refused before is still usable, and a dimX of 0.25 beside 0.5 does not
    // stop the merge.
    EXPECT_TRUE(target.mergeStacks({a.get(), b.get(), finer.get()}));
}

TEST(MergeStacks, FormatsWithoutAMergedReaderFail)
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<ImageFile>> inputs;
    for (int i = 0; i < 2; ++i) {
        const QString path = dir.filePath(QString("v%1.vff").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The text header gives 2 x 2 x 1 voxels of 8 bits and ends with the form feed and
        // newline, so exactly four sample bytes follow.
        file.write("ncaa\nsize=2 2 1;\nbits=8;\n\x0c\n");
        file.write(QByteArray(4, char(i)));
        // Closing flushes the buffered bytes; the reader opens the same path next and could
        // otherwise find a short file.
        file.close();
        inputs.emplace_back(new ImageFile(QStringList{path}));
        // Each input reads on its own and both have the same shape, so the failure below belongs
        // to the merge. Unlike a refusal for mismatched inputs, it leaves a message in the target.
        ASSERT_TRUE(inputs.back()->readAll());
    }
    ImageFile target;
    EXPECT_FALSE(target.mergeStacks({inputs[0].get(), inputs[1].get()}));
    EXPECT_TRUE(hasMessage(target, "Could not allocate resource for single channel merge"));
    EXPECT_EQ(target.stack(), nullptr);
}

TEST(MergeStacks, OneStackIsCopiedWithoutItsReader)
{
    QTemporaryDir dir;
    auto a = readStack(writeBiorad(dir, "only.pic", 9));
    ImageFile target;
    ASSERT_TRUE(target.mergeStacks({a.get()}));
    // With a single input the target gets the samples and attributes but no reader, and its name
    // stays "none" instead of taking the file's.
    EXPECT_EQ(target.io, nullptr);
    EXPECT_EQ(target.name(), "none");
    // The buffers must be distinct before they are compared: with a shared one the memcmp below
    // would pass whatever it held.
    ASSERT_NE(target.stack(), a->stack());
    EXPECT_EQ(0, std::memcmp(target.stack(), a->stack(), size_t(64 * 64 * 10)));
    EXPECT_EQ(target.attributes().fileType, BIORAD);
}

// A merged DeltaVision stack reads every input file again as its own channel.
TEST(MergeStacks, MergedDeltaVisionStacksReadAgain)
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<ImageFile>> inputs;
    for (int w = 0; w < 2; ++w) {
        QByteArray bytes(1024, '\0');
        // Writes the highest byte first, whatever the machine's own order: 4 becomes 0, 0, 0, 4.
        const auto put32 = [&bytes](int at, quint32 v) {
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = char(v >> (24 - 8 * i));
        };
        // The sizes x, y and z are 4, 2 and 3, which is why 24 one-byte samples follow the
        // 1024-byte header.
        put32(0, 4); put32(4, 2); put32(8, 3); put32(12, 0);
        bytes[96] = char(0xC0); bytes[97] = char(0xA0);
        bytes[181] = 1; bytes[197] = 1; // one time point, one wavelength
        for (int i = 0; i < 4 * 2 * 3; ++i)
            bytes += char(10 * w + i);
        const QString path = dir.filePath(QString("w%1.dv").arg(w));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        inputs.emplace_back(new ImageFile(QStringList{path}));
        // The type is known from construction, before any samples are read; a header that was not
        // recognized stops the test here.
        ASSERT_EQ(inputs.back()->attributes().fileType, DELTAVISION);
        ASSERT_TRUE(inputs.back()->readAll());
    }
    ImageFile merged;
    // A fatal failure inside the helper returns only from the helper, so this wrapper is needed to
    // end the test before the voxels are looked at.
    ASSERT_NO_FATAL_FAILURE(stackfixtures::mergeAndReadAgain(merged, inputs));
    // Samples run x first, then y, then z: voxel (3, 1, 2) is number 2 * 8 + 4 + 3 = 23, so the
    // channels hold 23 and 33.
    EXPECT_EQ(merged.voxelValue(3, 1, 2, 0), 4 * 2 * 2 + 4 + 3);
    EXPECT_EQ(merged.voxelValue(3, 1, 2, 1), 10 + 4 * 2 * 2 + 4 + 3);
}

TEST(Maximum, TakesTheLargerSampleOfEqualStacks)
{
    ImageFile a(2, 2, 1, 1, 8), b(2, 2, 1, 1, 8);
    std::memset(a.stack(), 3, 4);
    std::memset(b.stack(), 7, 4);
    a.stack()[3] = 9;
    // The result goes into a, sample by sample, and b is only read: 3, 3, 3, 9 against four 7s
    // gives 7, 7, 7, 9.
    ASSERT_TRUE(a.maximum(&b));
    EXPECT_EQ(a.stack()[0], 7);
    EXPECT_EQ(a.stack()[3], 9);
    EXPECT_EQ(b.stack()[0], 7);

    ImageFile s(2, 2, 1, 2, 16), t(2, 2, 1, 2, 16);
    unsigned short* sv = reinterpret_cast<unsigned short*>(s.stack());
    unsigned short* tv = reinterpret_cast<unsigned short*>(t.stack());
    for (int i = 0; i < 8; ++i) {
        // Two channels of four voxels make eight samples, alternating 0 and 1000 against 500. The
        // values also tell words from bytes: taking the larger of each byte of 0x03E8 and 0x01F4
        // would give 0x03F4, or 1012, instead of 1000.
        sv[i] = static_cast<unsigned short>(1000 * (i % 2));
        tv[i] = 500;
    }
    ASSERT_TRUE(s.maximum(&t));
    // sv was taken before the call, so these checks also rely on the maximum being written into
    // the same buffer.
    EXPECT_EQ(sv[0], 500);
    EXPECT_EQ(sv[1], 1000);

    // Different depths, sizes or channel counts are refused and change nothing.
    ImageFile deep(2, 2, 1, 1, 16), wide(3, 2, 1, 1, 8), twoChannels(2, 2, 1, 2, 8);
    EXPECT_FALSE(a.maximum(&deep));
    EXPECT_FALSE(a.maximum(&wide));
    EXPECT_FALSE(twoChannels.maximum(&a)); // would read past a's buffer
    EXPECT_FALSE(a.maximum(nullptr));
    EXPECT_EQ(a.stack()[0], 7);
}

// Two single-page TIFF series, as the TIFF-series page loads one per
// channel: slice z of channel c holds base[c] + z everywhere. Each channel's
// statistics are its own, whichever channel holds the larger values.
TEST(MergeStacks, EveryChannelHasItsOwnStatistics)
{
    struct Case
    {
        int base[2];
    };
    // The larger values are in channel 1 in the first case (11 to 30, 111 to 130) and in channel 0
    // in the second (200 to 219, 3 to 22). The ranges never overlap, so statistics taken from the
    // wrong channel cannot pass.
    for (const Case& k : {Case{{11, 111}}, Case{{200, 3}}}) {
        SCOPED_TRACE(testing::Message() << "bases " << k.base[0] << ", " << k.base[1]);
        QTemporaryDir dir;
        std::vector<std::unique_ptr<ImageFile>> inputs;
        for (int c = 0; c < 2; ++c) {
            ImageFile stack(4, 4, 20, 1, 8);
            for (int z = 0; z < 20; ++z)
                std::memset(stack.stack() + 16 * z, k.base[c] + z, 16);
            ASSERT_TRUE(stack.write({dir.filePath(QString("c%1.tif").arg(c))}, TIFF, 8, true));
            QStringList names;
            // The write was given one path but makes a file for each slice, with a four-digit
            // slice number; the names are listed in slice order.
            for (int z = 0; z < 20; ++z)
                names << dir.filePath(QString("c%1_z%2.tif").arg(c).arg(z, 4, 10, QLatin1Char('0')));
            inputs.emplace_back(new ImageFile(names));
            ASSERT_EQ(inputs.back()->attributes().fileType, TIFF);
            ASSERT_TRUE(inputs.back()->readAll());
        }
        ImageFile merged;
        ASSERT_TRUE(merged.mergeStacks({inputs[0].get(), inputs[1].get()}));
        ASSERT_EQ(merged.statisticsList().size(), 2u);
        // The stack has one largest value over both channels, 130 in the first case and 219 in the
        // second, while the statistics below stay separate.
        EXPECT_EQ(merged.attributes().maxValue, std::max(k.base[0], k.base[1]) + 19);
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(testing::Message() << "channel " << c);
            const ChannelStatistics& s = merged.statisticsList()[size_t(c)];
            // Slices are uniform and equal in size, so the mean is the base plus the mean of 0 to
            // 19: 20.5 for base 11.
            EXPECT_DOUBLE_EQ(s.mean, k.base[c] + 9.5);
            EXPECT_EQ(s.min, k.base[c]);
            EXPECT_EQ(s.max, k.base[c] + 19);
            // Fatal, because the loop below indexes up to slice 19.
            ASSERT_EQ(s.sliceMean.size(), 20);
            for (int z : {0, 7, 19})
                EXPECT_DOUBLE_EQ(s.sliceMean[z], k.base[c] + z);
            EXPECT_EQ(merged.voxelValue(3, 2, 7, c), k.base[c] + 7);
        }
    }
}

// Two series of single-page TIFF files merged as two channels read again
// from their files channel by channel, whole or over a range of slices, and
// a stack opened from the merged stack's files per channel reads the same.
TEST(MergeStacks, MergedTiffSeriesReadAgainPerChannel)
{
    struct Case
    {
        int bits, first, last, step;
    };
    // A first layer of -1 stands for reading everything. Layers 1 to 4 in steps of 2 are slices 1
    // and 3, so that case ends with two layers.
    for (const Case& k : {Case{8, -1, -1, -1}, Case{16, -1, -1, -1}, Case{8, 1, 4, 2}}) {
        SCOPED_TRACE(testing::Message() << k.bits << " bits, layers " << k.first << ".." << k.last << "/" << k.step);
        QTemporaryDir dir;
        std::vector<std::unique_ptr<ImageFile>> inputs;
        for (int c = 0; c < 2; ++c) {
            ImageFile stack(3, 2, 5, 1, k.bits);
            // Every sample in a channel is distinct, so a misplaced slice or row shows. The 16-bit
            // channel 1 runs from 1000 to 1029, which does not fit in a byte.
            for (int i = 0; i < 3 * 2 * 5; ++i) {
                if (k.bits == 8)
                    stack.stack()[i] = static_cast<unsigned char>(100 * c + i);
                else
                    stack.shortStack()[i] = static_cast<unsigned short>(1000 * c + i);
            }
            ASSERT_TRUE(stack.write({dir.filePath(QString("c%1.tif").arg(c))}, TIFF, k.bits, true));
            QStringList names;
            for (int z = 0; z < 5; ++z)
                names << dir.filePath(QString("c%1_z%2.tif").arg(c).arg(z, 4, 10, QLatin1Char('0')));
            inputs.emplace_back(new ImageFile(names));
            ASSERT_EQ(inputs.back()->attributes().fileType, TIFF);
            ASSERT_TRUE(k.first < 0 ? inputs.back()->readAll() : inputs.back()->read(k.first, k.last, k.step));
        }
        const int z = k.first < 0 ? 5 : 2;
        // Maps a loaded layer back to its slice in the files, then to the sample's running number.
        // In the stepped case layer 1 is slice 3, so x 2, y 1 of channel 1 gives 100 + (3 * 2 + 1)
        // * 3 + 2 = 123.
        const auto expected = [&](int x, int y, int l, int c) {
            const int slice = k.first < 0 ? l : k.first + l * k.step;
            return (k.bits == 8 ? 100 : 1000) * c + (slice * 2 + y) * 3 + x;
        };
        ImageFile merged;
        ASSERT_NO_FATAL_FAILURE(stackfixtures::mergeAndReadAgain(merged, inputs));
        // Checked after the second read, so the stepped case also shows that the reread kept to
        // its two layers rather than taking all five slices.
        ASSERT_EQ(merged.attributes().z, z);
        ImageFile copy(merged.channelFiles());
        ASSERT_EQ(merged.channelFiles().size(), 2);
        // The files still hold all five slices, so the copy has to be given the same range to
        // match the merged stack.
        ASSERT_TRUE(k.first < 0 ? copy.readAll() : copy.read(k.first, k.last, k.step));
        ASSERT_EQ(copy.attributes().channels, 2);
        ASSERT_EQ(copy.attributes().z, z);
        for (int c = 0; c < 2; ++c)
            for (int l = 0; l < z; ++l)
                for (int i = 0; i < 6; ++i) {
                    EXPECT_EQ(merged.voxelValue(i % 3, i / 3, l, c), expected(i % 3, i / 3, l, c))
                        << "channel " << c << " layer " << l;
                    EXPECT_EQ(copy.voxelValue(i % 3, i / 3, l, c), expected(i % 3, i / 3, l, c))
                        << "channel " << c << " layer " << l;
                }
    }
}
