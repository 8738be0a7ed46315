#include "imagefile/imagefile.h"
#include "imagefile/imageio.h"
#include "tests/imagefile/stackfixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <climits>
#include <cstring>
#include <iostream>
#include <memory>

#include <unistd.h>

using stackfixtures::capturedStdout;

namespace {

// Writes a raw 8-bit single-channel stack of x * y * z whose every sample
// in layer k is k * 10 + (row), so layers and rows can be told apart.
QString writeLayers(const QTemporaryDir& dir, const QString& name, int x, int y, int z)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray data;
    for (int k = 0; k < z; ++k)
        for (int r = 0; r < y; ++r)
            data.append(QByteArray(x, char(k * 10 + r)));
    f.write(data);
    return path;
}

} // namespace

TEST(ImageFile, ReadsRangeWithStepAndRereadsIt)
{
    QTemporaryDir dir;
    const QString path = writeLayers(dir, "layers.raw", 4, 3, 10);
    ImageFile stack(QStringList() << path, 0, 4, 3, 10, 1, 8);
    ASSERT_TRUE(stack.read(0, 9, 3));
    EXPECT_EQ(stack.attributes().z, 3);
    EXPECT_EQ(stack.firstLayer, 0);
    EXPECT_EQ(stack.lastLayer, 9);
    EXPECT_EQ(stack.layerStep, 3);
    EXPECT_EQ(stack.voxelValue(0, 0, 1, 0), 30);
    EXPECT_EQ(stack.voxelValue(3, 2, 2, 0), 62);

    stack.deleteStack();
    EXPECT_EQ(stack.stack(), nullptr);
    EXPECT_EQ(stack.attributes().x, -1);
    EXPECT_EQ(stack.attributes().z, -1);
    EXPECT_EQ(stack.attributes().voxelCount(), -1);
    EXPECT_EQ(stack.attributes().fileZ, 10);
    EXPECT_EQ(stack.name(), "layers.raw");

    stack.reread();
    ASSERT_NE(stack.stack(), nullptr);
    EXPECT_EQ(stack.attributes().x, 4);
    EXPECT_EQ(stack.attributes().y, 3);
    EXPECT_EQ(stack.attributes().z, 3);
    EXPECT_EQ(stack.voxelValue(0, 0, 2, 0), 60);
}

// Stacks made for time points of an opened stack read through its reader,
// each into its own buffer, in whatever order they read and after the
// opened stack is gone; they start from the description the files had when
// opened, not from what the opened stack has become since.
TEST(ImageFile, StacksOfTimePointsShareTheOpenedReader)
{
    QTemporaryDir dir;
    const QString path = writeLayers(dir, "layers.raw", 4, 3, 10);
    auto opened = std::make_unique<ImageFile>(QStringList{path}, 0, 4, 3, 10, 1, 8);
    ASSERT_TRUE(opened->read(0, 9, 3));
    opened->stackToShort();
    const std::unique_ptr<ImageFile> whole = opened->atTimePoint(0);
    const std::unique_ptr<ImageFile> stepped = opened->atTimePoint(0);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(stepped, nullptr);
    EXPECT_EQ(whole->io, opened->io);
    EXPECT_EQ(whole->attributes().bitDepth, 8);
    EXPECT_EQ(whole->attributes().fileZ, 10);
    EXPECT_EQ(whole->stack(), nullptr);

    ASSERT_TRUE(stepped->read(1, 9, 2));
    ASSERT_TRUE(whole->readAll());
    const unsigned char* openedSamples = opened->stack();
    EXPECT_EQ(opened->voxelValue(0, 0, 1, 0), 30); // its own samples, untouched
    opened.reset();
    ASSERT_NE(openedSamples, nullptr);
    EXPECT_EQ(stepped->attributes().z, 4); // layers 1, 3, 5 and 7
    EXPECT_EQ(stepped->voxelValue(0, 0, 1, 0), 30);
    EXPECT_EQ(stepped->voxelValue(3, 2, 3, 0), 72);
    EXPECT_EQ(whole->attributes().z, 10);
    EXPECT_EQ(whole->voxelValue(3, 2, 9, 0), 92);

    whole->deleteStack();
    whole->reread();
    ASSERT_NE(whole->stack(), nullptr);
    EXPECT_EQ(whole->voxelValue(1, 1, 4, 0), 41);
    EXPECT_EQ(stepped->voxelValue(1, 1, 2, 0), 51);

    // A stack of samples alone has no reader to share.
    ImageFile made(2, 2, 2, 1, 8);
    EXPECT_EQ(made.atTimePoint(0), nullptr);
}

TEST(ImageFile, RereadOfUnreadStackReadsEveryLayer)
{
    QTemporaryDir dir;
    ImageFile stack(QStringList() << writeLayers(dir, "all.raw", 2, 2, 5), 0, 2, 2, 5, 1, 8);
    stack.reread();
    EXPECT_EQ(stack.attributes().z, 5);
    EXPECT_EQ(stack.layerStep, 1);
}

TEST(ImageFile, RefusesBadRangesAndKeepsTheStoredOne)
{
    QTemporaryDir dir;
    ImageFile stack(QStringList() << writeLayers(dir, "r.raw", 2, 2, 10), 0, 2, 2, 10, 1, 8);
    ASSERT_TRUE(stack.read(2, 7, 1));

    // Each says why in the stack's messages, and on standard output, with
    // the slices counted from 1.
    struct Case { int first, last, step; const char* message; };
    const Case cases[] = {
        {-1, 5, 1, "slices 0 to 6 are asked for, r.raw has 10"},
        {0, 10, 1, "slices 1 to 11 are asked for, r.raw has 10"},
        {6, 3, 1, "slices 7 to 4 in steps of 1 are no slices to read"}, // reversed range
        {0, 5, 0, "slices 1 to 6 in steps of 0 are no slices to read"},
        {0, 1, 3, "slices 1 to 2 in steps of 3 are no slices to read"}, // step beyond the range
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(stack.read(c.first, c.last, c.step)) << c.first << ".." << c.last;
        EXPECT_NE(capturedStdout().find(c.message), std::string::npos) << c.message;
        EXPECT_EQ(stack.messages().value(stack.messages().size() - 1), QString(c.message));
        EXPECT_EQ(stack.firstLayer, 2);
        EXPECT_EQ(stack.lastLayer, 7);
        EXPECT_EQ(stack.layerStep, 1);
        EXPECT_EQ(stack.attributes().z, 6);
    }
}

TEST(ImageFile, NamesAndPaths)
{
    QTemporaryDir dir;
    const QString a = writeLayers(dir, "first.raw", 1, 1, 1);
    const QString b = writeLayers(dir, "second.raw", 1, 1, 1);
    ImageFile two(QStringList() << a << b, 0, 1, 1, 1, 1, 8);
    EXPECT_EQ(two.name(), "first.raw ... second.raw");
    EXPECT_EQ(two.filePaths(), QStringList() << a << b);

    ImageFile sized(2, 2, 2, 1, 8);
    EXPECT_EQ(sized.name(), "none");
    EXPECT_EQ(sized.filePaths(), QStringList() << "none");

    ImageFile empty;
    empty.io = new ImageIO(&empty, QStringList());
    EXPECT_EQ(empty.name(), "Untitled");
}

TEST(ImageFile, UnrecognisedFileHasNoReader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("junk.xyz");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("not an image at all");
    f.close();
    testing::internal::CaptureStdout();
    ImageFile stack(QStringList() << path);
    const std::string out = capturedStdout();
    EXPECT_EQ(stack.io, nullptr);
    EXPECT_EQ(stack.attributes().fileType, UNKNOWN);
    EXPECT_EQ(stack.messages(), (QStringList{"junk.xyz does not appear to be any image file format recognized by Gelk.",
                                             "Could not allocate ImageIO object"}));
    EXPECT_EQ(stack.name(), "none");
    EXPECT_NE(out.find("AHH I don't know what this is "), std::string::npos);
    EXPECT_FALSE(stack.readAll());
    EXPECT_EQ(ImageFile::detectFileType(dir.filePath("missing.pic")), UNKNOWN);
}

// A stack made from a file no reader takes holds the reason and, after
// it, the text of a stack without a reader; the user is shown the reason.
TEST(ImageFile, UnrecognisedFilesSayWhy)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("folder");
    const struct
    {
        QString path;
        QString reason;
    } cases[] = {
        {dir.filePath("gone.pic"), "Cannot find " + dir.filePath("gone.pic")},
        {dir.filePath("folder"), "folder is a folder, not a stack file"},
        {stackfixtures::writeFile(dir, "empty.lsm", QByteArray()), "empty.lsm is empty"},
        {stackfixtures::writeFile(dir, "short.tif", "II*"),
         "short.tif does not appear to be any image file format recognized by Gelk."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(ImageFile::whyUnrecognised(c.path), c.reason);
        testing::internal::CaptureStdout();
        const ImageFile stack(QStringList{c.path});
        capturedStdout();
        EXPECT_EQ(stack.attributes().fileType, UNKNOWN);
        EXPECT_EQ(stack.messages(), (QStringList{c.reason, "Could not allocate ImageIO object"}));
        EXPECT_EQ(stack.shownMessages(), QStringList{c.reason});
    }
}

namespace {

// Bytes this process has read from files so far.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Makes a stack of path (which recognises the file and, when a reader takes
// it, reads its description) with little memory to spare; exits 0 when that
// read less than two megabytes (the longest test, for a VFF header, looks
// at no more than the first megabyte of text).
[[noreturn]] void openWithLittleMemory(const QString& path)
{
    stackfixtures::limitAddressSpace(qint64(128) << 20);
    const qint64 before = bytesRead();
    {
        const ImageFile stack(QStringList{path});
    }
    const qint64 read = bytesRead() - before;
    std::cerr << read << " bytes read" << std::endl;
    _exit(before >= 0 && read < (2 << 20) ? 0 : 1);
}

// A sparse file of size bytes that starts with head; the rest reads as zeros.
QString sparseFile(const QTemporaryDir& dir, const QString& name, const QByteArray& head, qint64 size)
{
    const QString path = stackfixtures::writeFile(dir, name, head);
    EXPECT_TRUE(QFile::resize(path, size));
    return path;
}

} // namespace

// Recognising a file reads a few kilobytes of it however large it is: a
// file of zeros (a raw or damaged file, a sparse file) has no line end for
// gigabytes, and a text without line ends none for megabytes.
TEST(ImageFile, RecognisingAFileReadsABoundedAmount)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    QTemporaryDir dir;
    const qint64 big = qint64(4) << 30;
    const QString paths[] = {
        sparseFile(dir, "zeros.dv", QByteArray(), big),
        sparseFile(dir, "zeros.lsm", QByteArray(), big),
        // A description whose first line is right and whose rest is zeros.
        sparseFile(dir, "leica.txt", "Leica Microsystems\n[SCANNER INFORMATION]\n", big),
        stackfixtures::writeFile(dir, "long.txt", QByteArray(3 << 20, 'x')),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EXIT(openWithLittleMemory(path), testing::ExitedWithCode(0), "");
    }
}

TEST(ImageFile, SizesBeyondAddressSpaceAreRefused)
{
    ImageFile huge(INT_MAX, INT_MAX, INT_MAX, INT_MAX, 16);
    EXPECT_EQ(huge.stack(), nullptr);
    EXPECT_TRUE(huge.messages().contains("Failed to allocate memory for the stack"));

    // Indices are 64-bit: the last voxel of a 2048 x 2048 x 512 stack.
    ImageFile shape;
    shape.attributes().x = 2048;
    shape.attributes().y = 2048;
    shape.attributes().z = 512;
    shape.attributes().channels = 2;
    EXPECT_EQ(shape.voxelIndex(2047, 2047, 511, 1), qint64(2048) * 2048 * 512 * 2 - 1);
}

TEST(ImageFile, VoxelAccessReportsAndClamps)
{
    ImageFile s(4, 3, 5, 2, 8);
    for (qint64 i = 0; i < s.sampleCount(); ++i)
        s.stack()[i] = static_cast<unsigned char>(i);

    testing::internal::CaptureStdout();
    unsigned char* p = s.byteVoxel(4, 0, 0, 0);
    EXPECT_NE(capturedStdout().find("X out of bounds X 4 Xmax 3"), std::string::npos);
    EXPECT_EQ(p, s.byteVoxel(0, 0, 0, 0));

    testing::internal::CaptureStdout();
    s.byteVoxel(1, 7, -2, 9);
    const std::string out = capturedStdout();
    EXPECT_NE(out.find("Y out of bounds Y 7 Ymax 2"), std::string::npos);
    EXPECT_NE(out.find("Z out of bounds Z -2 Zmax 4"), std::string::npos);
    EXPECT_NE(out.find("Channel out of bounds"), std::string::npos);

    EXPECT_EQ(s.clampedByteVoxel(-5, 3 + 3, 2, 1), s.byteVoxel(0, 2, 2, 1));
    EXPECT_EQ(s.clampedByteVoxel(99, -1, 99, 0), s.byteVoxel(3, 0, 4, 0));
    EXPECT_EQ(s.firstChannelByte(1, 1, 1), *s.byteVoxel(1, 1, 1, 0));
    EXPECT_EQ(s.voxelIndex(1, 2, 3, 1), ((3 * 3 + 2) * 4 + 1) * 2 + 1);

    // firstChannelShort widens the stack and finds the same voxel.
    const unsigned char before = *s.byteVoxel(2, 1, 3, 0);
    EXPECT_EQ(s.firstChannelShort(2, 1, 3), before);
    EXPECT_EQ(s.attributes().bitDepth, 16);
    EXPECT_EQ(*s.clampedShortVoxel(2, 1, 3, 0), before);
}

TEST(ImageFile, SwapBytesNeedsAReaderAndWords)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("w.raw");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    const unsigned char bytes[4] = {0x01, 0x02, 0x03, 0x04};
    f.write(reinterpret_cast<const char*>(bytes), 4);
    f.close();
    ImageFile s(QStringList() << path, 0, 2, 1, 1, 1, 16);
    ASSERT_TRUE(s.readAll());
    s.swapBytes();
    EXPECT_EQ(s.voxelValue(0, 0, 0, 0), 0x0102);

    unsigned short* words = new unsigned short[1]{0x0102};
    ImageFile noReader(reinterpret_cast<unsigned char*>(words), 1, 1, 1, 1, 16);
    noReader.swapBytes();
    EXPECT_EQ(noReader.voxelValue(0, 0, 0, 0), 0x0102);
}

TEST(ImageFile, WriteConvertsFirstAndRefusesUnsupportedTypes)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("never.dcm");
    ImageFile s(2, 2, 1, 1, 8);
    std::fill(s.stack(), s.stack() + 4, 9);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.write(QStringList() << target, DICOM, 16));
    EXPECT_NE(capturedStdout().find("DICOM not supported"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(s.attributes().bitDepth, 16); // converted all the same

    for (ImageFileType t : {OLYMPUS, PERKINELMER})
        EXPECT_FALSE(s.write(QStringList() << target, t));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(ImageFile, WriteAtSixteenKeepsTwelveBitSamplesAndAtEightRescales)
{
    QTemporaryDir dir;
    ImageFile s(2, 1, 1, 1, 12);
    unsigned short* w = reinterpret_cast<unsigned short*>(s.stack());
    w[0] = 0;
    w[1] = 4000;
    s.generateStatistics();
    ASSERT_TRUE(s.write(QStringList() << dir.filePath("a.raw"), UNKNOWN, 16));
    EXPECT_EQ(s.attributes().bitDepth, 12);
    EXPECT_EQ(s.voxelValue(1, 0, 0, 0), 4000);

    ASSERT_TRUE(s.write(QStringList() << dir.filePath("b.raw"), UNKNOWN, 8));
    EXPECT_EQ(s.attributes().bitDepth, 8);
    EXPECT_EQ(s.voxelValue(1, 0, 0, 0), 255);
    QFile b(dir.filePath("b.raw"));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), QByteArray("\x00\xff", 2));
}

TEST(ImageFile, WriteWithoutOverwriteKeepsExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.raw");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("old");
    f.close();
    ImageFile s(2, 2, 1, 1, 8);
    std::fill(s.stack(), s.stack() + 4, 1);
    EXPECT_FALSE(s.write(QStringList() << path, UNKNOWN, false));
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), QByteArray("old"));
}

TEST(ImageFile, WriteWithoutSamplesFails)
{
    ImageFile s;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.write(QStringList() << "/nonexistent/x.raw", UNKNOWN));
    EXPECT_NE(capturedStdout().find("Must allocate stack first"), std::string::npos);
}

TEST(ImageFile, ExportsABioradStackThatReadsBack)
{
    QTemporaryDir dir;
    ImageFile s(3, 2, 2, 2, 12);
    unsigned short* w = reinterpret_cast<unsigned short*>(s.stack());
    for (qint64 i = 0; i < s.sampleCount(); ++i)
        w[i] = static_cast<unsigned short>(i % 2 ? 1000 + i : i * 300);
    s.attributes().dimX = s.attributes().dimY = 0.25;
    s.attributes().dimZ = 1.0;
    s.generateStatistics();
    ASSERT_TRUE(s.write(QStringList() << dir.filePath("export.pic"), BIORAD, 8, false));
    EXPECT_EQ(s.attributes().bitDepth, 8);

    ImageFile back(QStringList() << dir.filePath("export_c00.pic") << dir.filePath("export_c01.pic"));
    ASSERT_TRUE(back.readAll());
    EXPECT_EQ(back.attributes().channels, 2);
    EXPECT_EQ(back.attributes().bitDepth, 8);
    EXPECT_DOUBLE_EQ(back.attributes().dimX, 0.25);
    EXPECT_DOUBLE_EQ(back.attributes().dimZ, 1.0);
    ASSERT_EQ(back.sampleCount(), s.sampleCount());
    EXPECT_EQ(0, memcmp(back.stack(), s.stack(), size_t(s.sampleCount())));
    EXPECT_EQ(back.voxelValue(2, 1, 1, 0), 255); // the brightest sample of channel 0
    EXPECT_EQ(back.voxelValue(0, 0, 0, 0), 0);

    // Exporting again without overwrite leaves the files alone.
    EXPECT_FALSE(s.write(QStringList() << dir.filePath("export.pic"), BIORAD, false));
}

// The stack's time points are lists of files; a file holding several time
// points gives them all when it is the only list, one each in turn when it
// is named again for later time points, and is refused among other files.
TEST(ImageFile, TimePointsReadFromFilesThatHoldSeveral)
{
    const QStringList a{"/d/a.tif"}, b{"/d/b.tif"};
    const struct {
        const char* name;
        std::vector<QStringList> lists;
        size_t list;
        int held;
        std::vector<int> read;
        const char* why;
    } cases[] = {
        {"one time point each", {a, b}, 1, 1, {0}, ""},
        {"the only list", {a}, 0, 3, {0, 1, 2}, ""},
        {"named again: its second", {a, a, a}, 1, 3, {1}, ""},
        {"named again among others", {a, b, a}, 2, 2, {1}, ""},
        {"one of a series", {a, b}, 0, 2, {}, "a.tif holds 2 time points, but it is given as one time point of a "
                                               "series of 2 files: open it alone to load its time points."},
        {"named more often than it holds", {a, a, a}, 0, 2, {},
         "a.tif holds 2 time points, but the stack names it for 3 time points."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        EXPECT_EQ(ImageFile::timePointsToRead(c.lists, c.list, c.held, &why), c.read);
        EXPECT_EQ(why, QString::fromLatin1(c.why));
    }
}
