/*
 * Exercises reading and writing of raw stacks, whose sizes the caller has to state. Most tests
 * write one small fixture of 340 bytes into a temporary folder, hand its path with offset, sizes
 * and bit depth to an ImageFile, and read through that object. Since each sample encodes its own
 * position, a single voxel comparison shows whether the offset, layer and channel arithmetic
 * agree. The last test goes the other way, from memory to disk and back.
 */
#include "imagefile/imagefile.h"
#include "imagefile/formats/unknownio.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// A 2-channel 16-bit stack of 4 x 3 x 5 behind a 100-byte header: sample
// (x, y, z, c) holds z * 1000 + y * 100 + x * 10 + c.
QString writeFixture(const QTemporaryDir& dir, qint64 trim = 0)
{
    QByteArray data(100, '\x7f');
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 2; ++c) {
                    const quint16 v = quint16(z * 1000 + y * 100 + x * 10 + c);
                    // Low byte first: sample (3, 2, 4, 1) is 4231, or 0x1087, and is stored as 87
                    // 10.
                    data.append(char(v & 0xFF));
                    data.append(char(v >> 8));
                }
    data.chop(int(trim));
    const QString path = dir.filePath("stack.raw");
    // The local QFile flushes and closes when the function returns, so the caller finds the whole
    // file on disk.
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

} // namespace

TEST(UnknownIO, ConstructorDescribesWithoutReading)
{
    QTemporaryDir dir;
    ImageFile s(QStringList() << writeFixture(dir), 100, 4, 3, 5, 2, 16);
    const StackAttributes& a = s.attributes();
    EXPECT_EQ(a.fileX, 4);
    EXPECT_EQ(a.fileY, 3);
    EXPECT_EQ(a.fileZ, 5);
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.bitDepth, 16);
    // The size in memory is still 0 while fileX is already 4, because nothing has been read.
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.fileType, UNKNOWN);
    EXPECT_DOUBLE_EQ(a.dimX, -1.0);
    EXPECT_EQ(s.stack(), nullptr);
    EXPECT_TRUE(s.io->isValid());
    EXPECT_EQ(s.io->readAttributes().fileZ, 5);
    EXPECT_TRUE(UnknownIO::canRead(dir.filePath("stack.raw")));
    EXPECT_FALSE(UnknownIO::canRead(dir.filePath("missing.raw")));
}

TEST(UnknownIO, ReadsLayerRanges)
{
    QTemporaryDir dir;
    ImageFile s(QStringList() << writeFixture(dir), 100, 4, 3, 5, 2, 16);
    struct Case { int first, last, step; std::vector<int> layers; };
    const Case cases[] = {
        {0, 4, 1, {0, 1, 2, 3, 4}}, // 240 bytes from byte 100
        {2, 4, 1, {2, 3, 4}},       // 144 bytes from byte 196
        {0, 4, 2, {0, 2}},          // (4 - 0 + 1) / 2 = 2 layers
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(s.read(c.first, c.last, c.step));
        ASSERT_EQ(s.attributes().z, int(c.layers.size()));
        for (size_t k = 0; k < c.layers.size(); ++k) {
            EXPECT_EQ(s.voxelValue(0, 0, int(k), 0), c.layers[k] * 1000);
            // The last column, row and channel add 2 * 100 + 3 * 10 + 1 = 231, so this is the far
            // corner of the layer.
            EXPECT_EQ(s.voxelValue(3, 2, int(k), 1), c.layers[k] * 1000 + 231);
        }
    }
    // Reading the same range twice works: the file is closed in between.
    EXPECT_TRUE(s.readAll());
    EXPECT_TRUE(s.readAll());
    EXPECT_EQ(s.attributes().z, 5);
}

TEST(UnknownIO, TwelveBitSamplesTakeTwoBytes)
{
    QTemporaryDir dir;
    ImageFile s(QStringList() << writeFixture(dir), 100, 4, 3, 5, 2, 12);
    ASSERT_TRUE(s.readAll());
    // 1000 + 100 + 10 + 1; taking one byte per sample would land on other data.
    EXPECT_EQ(s.voxelValue(1, 1, 1, 1), 1111);
}

TEST(UnknownIO, ShortFileIsRefusedBeforeAllocating)
{
    QTemporaryDir dir;
    // Leaves 339 bytes: the full read needs 100 + 240 = 340, while layers 0 to 3 end at byte 100 +
    // 4 * 48 = 292.
    const QString path = writeFixture(dir, 1);
    ImageFile s(QStringList() << path, 100, 4, 3, 5, 2, 16);
    EXPECT_FALSE(s.readAll());
    EXPECT_TRUE(s.messages().contains("Unable to read in file: " + path));
    // The layers that are all there still read.
    EXPECT_TRUE(s.read(0, 3, 1));
}

TEST(UnknownIO, DamagedSizesGiveMessagesNotCrashes)
{
    QTemporaryDir dir;
    const QString path = writeFixture(dir);
    struct Case { int offset, x, y, z, channels, bits; const char* message; };
    // In the first row 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, so the byte count has
    // to be worked out in a wider type. In the last row the offset lies past the end, and it is
    // the read that fails, not the seek.
    const Case cases[] = {
        {100, 65536, 65536, 5, 64, 16, "Unable to read in file: "}, // far beyond the file
        {100, -4, 3, 5, 2, 16, "Invalid raw stack sizes"},
        {100, 4, 3, 5, 0, 16, "Invalid raw stack sizes"},
        {100, 4, 3, 5, 2, 32, "Invalid raw stack sizes"},
        {-8, 4, 3, 5, 2, 16, "Unable to seek in file: "},
        {2000000000, 4, 3, 5, 2, 16, "Unable to read in file: "},
    };
    for (const Case& c : cases) {
        ImageFile s(QStringList() << path, c.offset, c.x, c.y, c.z, c.channels, c.bits);
        EXPECT_FALSE(s.readAll()) << c.message;
        ASSERT_FALSE(s.messages().isEmpty());
        EXPECT_TRUE(s.messages().last().startsWith(c.message)) << qPrintable(s.messages().last());
    }

    ImageFile missing(QStringList() << dir.filePath("gone.raw"), 0, 1, 1, 1, 1, 8);
    EXPECT_FALSE(missing.readAll());
    EXPECT_TRUE(missing.messages().contains("Unable to open file: " + dir.filePath("gone.raw")));
}

TEST(UnknownIO, WriteRespectsOverwrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.raw");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("previous contents");
    // Closed so that the old contents are on disk before the writer meets the path.
    f.close();

    // 3 * 2 * 1 * 2 = 12 samples of two bytes make 24 bytes; the largest value, 11 * 300 = 3300,
    // fits in 12 bits.
    ImageFile s(3, 2, 1, 2, 12);
    unsigned short* w = reinterpret_cast<unsigned short*>(s.stack());
    for (int i = 0; i < 12; ++i)
        w[i] = quint16(i * 300);
    EXPECT_EQ(UnknownIO::write(QStringList() << path, s.attributes(), s.stack(), false),
              QStringList() << "File exists");
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), QByteArray("previous contents"));
    f.close();

    EXPECT_TRUE(UnknownIO::write(QStringList() << path, s.attributes(), s.stack(), true).isEmpty());
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), QByteArray(reinterpret_cast<const char*>(s.stack()), 24));
    f.close();

    // Written raw stacks read back through the raw reader.
    ImageFile back(QStringList() << path, 0, 3, 2, 1, 2, 12);
    ASSERT_TRUE(back.readAll());
    // Voxel (2, 1, 0, 1) is sample (1 * 3 + 2) * 2 + 1 = 11, the last one written.
    EXPECT_EQ(back.voxelValue(2, 1, 0, 1), 11 * 300);
}
