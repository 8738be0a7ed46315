// Stacks whose channels are kept one per file, in formats whose files each
// hold a whole stack: the files read as the channels of one stack, or are
// refused with the name of the file that does not fit.
#include "imagefile/channelfilesio.h"
#include "imagefile/imagefile.h"

#include "tests/imagefile/stackfixtures.h"
#include "tests/imagefile/tifftools.h"
#include "tests/support/patternstack.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace {

// A stack of the known pattern with voxels of 0.25 x 0.25 x 0.5, written as
// type to name in dir.
QString writeStack(const QTemporaryDir& dir, const QString& name, ImageFileType type, int x, int y, int z,
                   int seed, int channels = 1, int bits = 8)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(testsupport::writeStack({path}, type, x, y, z, channels, bits, seed, 0.25)) << name.toStdString();
    return path;
}

int expected(int seed, int x, int y, int z) { return (seed + x + 2 * y + 3 * z) & 0xff; }

} // namespace

// Multi-page TIFF and MetaMorph files of one channel each: file c is channel
// c, whole or in a slice range, and again after the samples were dropped.
TEST(ChannelFilesIO, SingleChannelFilesBecomeTheChannelsOfOneStack)
{
    for (ImageFileType type : {MTIFF, METAMORPH}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const QString suffix = type == MTIFF ? ".tif" : ".stk";
        QTemporaryDir dir;
        const QStringList names{writeStack(dir, "red" + suffix, type, 20, 12, 8, 1),
                                writeStack(dir, "green" + suffix, type, 20, 12, 8, 100),
                                writeStack(dir, "blue" + suffix, type, 20, 12, 8, 200)};
        ASSERT_EQ(ImageFile::detectFileType(names[0]), type);

        ImageFile stack(names);
        ASSERT_NE(dynamic_cast<ChannelFilesIO*>(stack.io), nullptr);
        EXPECT_EQ(stack.attributes().fileType, type);
        EXPECT_EQ(stack.attributes().channels, 3);
        EXPECT_EQ(stack.attributes().fileZ, 8);
        ASSERT_TRUE(stack.readAll());
        EXPECT_EQ(stack.name(), "red" + suffix + " ... blue" + suffix);
        EXPECT_EQ(stack.attributes().z, 8);
        ImageFile alone(QStringList{names[0]});
        ASSERT_TRUE(alone.readAll());
        EXPECT_DOUBLE_EQ(stack.attributes().dimX, alone.attributes().dimX);
        EXPECT_DOUBLE_EQ(stack.attributes().dimZ, alone.attributes().dimZ);
        const int seeds[3] = {1, 100, 200};
        for (int c = 0; c < 3; ++c)
            for (int z : {0, 7})
                for (int x : {0, 19})
                    EXPECT_EQ(stack.voxelValue(x, 11, z, c), expected(seeds[c], x, 11, z)) << c << " " << z;
        // Each channel's statistics are those of its file.
        ASSERT_EQ(stack.statisticsList().size(), 3u);
        for (int c = 0; c < 3; ++c) {
            ImageFile file(QStringList{names[c]});
            ASSERT_TRUE(file.readAll());
            const ChannelStatistics& mine = stack.statisticsList()[size_t(c)];
            const ChannelStatistics& its = file.statisticsList()[0];
            EXPECT_DOUBLE_EQ(mine.mean, its.mean) << c;
            EXPECT_EQ(mine.min, its.min) << c;
            EXPECT_EQ(mine.max, its.max) << c;
            EXPECT_EQ(mine.sliceMean, its.sliceMean) << c;
        }

        ASSERT_TRUE(stack.read(2, 7, 2)); // slices 2, 4, 6
        EXPECT_EQ(stack.attributes().z, 3);
        EXPECT_EQ(stack.voxelValue(5, 3, 1, 2), expected(200, 5, 3, 4));

        stack.deleteStack();
        stack.reread();
        ASSERT_NE(stack.stack(), nullptr);
        EXPECT_EQ(stack.voxelValue(5, 3, 2, 1), expected(100, 5, 3, 6));
    }
}

// Stacks read one by one and merged read themselves again from every file.
TEST(ChannelFilesIO, MergedMultiPageStacksReadAgainFromEveryFile)
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<ImageFile>> inputs;
    for (int c = 0; c < 2; ++c) {
        inputs.emplace_back(new ImageFile(QStringList{writeStack(dir, QString("c%1.tif").arg(c), MTIFF, 8, 6, 4, 60 * c)}));
        ASSERT_TRUE(inputs.back()->readAll());
    }
    ImageFile merged;
    ASSERT_NO_FATAL_FAILURE(stackfixtures::mergeAndReadAgain(merged, inputs));
    EXPECT_EQ(merged.voxelValue(7, 5, 3, 0), expected(0, 7, 5, 3));
    EXPECT_EQ(merged.voxelValue(7, 5, 3, 1), expected(60, 7, 5, 3));
}

// Files that cannot be the channels of one stack are refused by name.
TEST(ChannelFilesIO, FilesThatDoNotFitAreRefusedByName)
{
    QTemporaryDir dir;
    const QString first = writeStack(dir, "first.tif", MTIFF, 16, 16, 6, 0);
    QFile empty(dir.filePath("empty.tif"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    struct Case
    {
        QString second;
        QString message;
    } cases[] = {
        {writeStack(dir, "fewer.tif", MTIFF, 16, 16, 5, 0),
         "fewer.tif has 16 x 16 x 5 voxels of 8 bits but first.tif has 16 x 16 x 6 voxels of 8 bits"},
        {writeStack(dir, "narrow.tif", MTIFF, 15, 16, 6, 0), "narrow.tif has 15 x 16 x 6 voxels"},
        {writeStack(dir, "deep.tif", MTIFF, 16, 16, 6, 0, 1, 16), "deep.tif has 16 x 16 x 6 voxels of 16 bits"},
        {writeStack(dir, "two.tif", MTIFF, 16, 16, 6, 0, 2), "two.tif holds 2 channels"},
        {writeStack(dir, "other.stk", METAMORPH, 16, 16, 6, 0), "other.stk is not a file of the same kind as first.tif"},
        {dir.filePath("empty.tif"), "empty.tif: empty.tif is empty"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.second.toStdString());
        ImageFile stack(QStringList{first, k.second});
        EXPECT_EQ(stack.attributes().fileType, UNKNOWN);
        EXPECT_TRUE(stack.messages().join('\n').contains(k.message)) << stack.messages().join('\n').toStdString();
        // A file no reader takes is named with its reason alone.
        EXPECT_FALSE(stack.messages().join('\n').contains("ImageIO")) << stack.messages().join('\n').toStdString();
        EXPECT_FALSE(stack.readAll());
        EXPECT_EQ(stack.stack(), nullptr);
    }
}

// Formats whose reader opens a stack from one description file take no
// second name: it is refused by name instead of being dropped unread.
TEST(ChannelFilesIO, OneFileFormatsRefuseASecondName)
{
    GELK_REQUIRE_SAMPLE("oif/Cell 1 mitoEGFP.oif");
    const QString oif = testpaths::sample("oif/Cell 1 mitoEGFP.oif");
    ASSERT_EQ(ImageFile::detectFileType(oif), OLYMPUS);
    ImageFile stack(QStringList{oif, oif});
    EXPECT_EQ(stack.attributes().fileType, UNKNOWN);
    EXPECT_EQ(stack.messages(), (QStringList{"Cell 1 mitoEGFP.oif cannot be opened together with Cell 1 mitoEGFP.oif: "
                                             "a stack of this kind is opened from one file",
                                             "Could not allocate ImageIO object"}));
    EXPECT_EQ(stack.io, nullptr);
    EXPECT_FALSE(stack.readAll());
}

// Time-lapse files cut short alike keep their whole time points as the
// channels of one stack, and the stack says why the further ones are not
// read, as one such file alone does.
TEST(ChannelFilesIO, TimeLapseFilesCutShortSayWhatIsNotRead)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir dir;
    const QStringList names{dir.filePath("red.tif"), dir.filePath("green.tif")};
    // Three time points of two slices each, each page's directory before
    // its samples; the samples of page 5, the first of the third time
    // point, are cut in two (and with them the pages after them).
    const QStringList offsets = tifftools::python(
        "desc = 'ImageJ=1.11a\\nimages=6\\nslices=2\\nframes=3\\nhyperstack=true\\n'\n"
        "for k, path in enumerate(sys.argv[1:]):\n"
        "    a = np.arange(3 * 2 * 5 * 4, dtype=np.uint16).reshape(6, 5, 4) * (k + 2)\n"
        "    with tifffile.TiffWriter(path) as tif:\n"
        "        for i, page in enumerate(a):\n"
        "            tif.write(page, description=desc if i == 0 else None, metadata=None, contiguous=False)\n"
        "    print(tifffile.TiffFile(path).pages[4].dataoffsets[0])\n",
        names).split('\n');
    ASSERT_EQ(offsets.size(), 2);
    for (int c = 0; c < 2; ++c) {
        QFile file(names[c]);
        ASSERT_TRUE(file.resize(offsets[c].trimmed().toLongLong() + 20));
    }
    const ImageFile alone(QStringList{names[0]});
    ASSERT_TRUE(alone.unreadTimePoints.startsWith("read 2 of 3 time points: red.tif is cut short in time point"))
        << alone.unreadTimePoints.toStdString();

    ImageFile stack(names);
    ASSERT_NE(dynamic_cast<ChannelFilesIO*>(stack.io), nullptr);
    EXPECT_EQ(stack.attributes().channels, 2);
    EXPECT_EQ(stack.attributes().timePoints, 2);
    EXPECT_EQ(stack.unreadTimePoints.toStdString(), alone.unreadTimePoints.toStdString());
}
