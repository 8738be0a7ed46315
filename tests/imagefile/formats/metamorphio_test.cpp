// MetaMorph STK: recognition, the written layout, calibration, plane
// reading with steps, damaged files, independent readers and a real file.
#include "imagefile/imagefile.h"
#include "imagefile/formats/metamorphio.h"
#include "tests/imagefile/stackfixtures.h"
#include "tests/imagefile/tifftools.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace tifftools;
using stackfixtures::fileStack;
using stackfixtures::hashedSamples;

namespace {

// The count is in samples but the vector holds bytes, so a 16-bit stack gets two bytes per sample;
// tests that step through the result must use byte offsets.
std::vector<unsigned char> pattern(qint64 samples, int bits)
{
    return hashedSamples(samples, bits);
}

// A voxel size of -1 stands for unknown, so a test that leaves the last three arguments out writes
// a stack without spatial calibration.
StackAttributes stackAttributes(int x, int y, int z, int c, int bits, double dx = -1, double dy = -1, double dz = -1)
{
    StackAttributes a = fileStack(x, y, z, c, bits, METAMORPH);
    a.dimX = dx;
    a.dimY = dy;
    a.dimZ = dz;
    return a;
}

// Keeps the path together with the exact bytes handed to the writer, so a test can compare what
// lies on disk or what is read back with the source.
struct Written
{
    QString path;
    std::vector<unsigned char> samples;
};

// The sample count is widened to 64 bits before it is multiplied. An empty message list is the
// writer's sign of success, and since overwriting is off, each call within one temporary directory
// needs a new name.
Written writeStack(const QTemporaryDir& tmp, const QString& name, const StackAttributes& a)
{
    Written w{tmp.filePath(name), pattern(qint64(a.x) * a.y * a.z * a.channels, a.bitDepth)};
    EXPECT_TRUE(MetaMorphIO::write({w.path}, a, w.samples.data(), false).isEmpty());
    return w;
}

} // namespace

TEST(MetaMorphIO, Recognition)
{
    QTemporaryDir tmp;
    const Written w = writeStack(tmp, "cells.stk", stackAttributes(4, 3, 2, 1, 8));
    // Every variant below is a patched copy of this one file, so each differs from a recognised
    // stack only in the bytes it changes.
    const QByteArray f = readBytes(w.path);
    EXPECT_TRUE(MetaMorphIO::canRead(w.path));
    EXPECT_EQ(ImageFile::detectFileType(w.path), METAMORPH);

    // The UIC2 entry makes the stack, whatever its name.
    ASSERT_TRUE(writeBytes(tmp.filePath("cells.STK"), f));
    EXPECT_TRUE(MetaMorphIO::canRead(tmp.filePath("cells.STK")));
    QByteArray mm = f;
    // Only the byte-order mark changes; the numbers after it stay little-endian.
    mm[0] = 'M';
    mm[1] = 'M';
    ASSERT_TRUE(writeBytes(tmp.filePath("mm.stk"), mm));
    EXPECT_FALSE(MetaMorphIO::canRead(tmp.filePath("mm.stk")));
    QByteArray noUic2 = f;
    const int entries = le16(f, 8);
    // Entries of 12 bytes start at offset 10, after the 8-byte header and the 2-byte entry count,
    // and UIC2 is the last of them. With its tag changed from 33629 to 33630 the file is still a
    // TIFF but no longer counts as a stack.
    putLe16(noUic2, 10 + 12 * (entries - 1), 33630); // UIC2 becomes UIC3
    ASSERT_TRUE(writeBytes(tmp.filePath("nouic2.stk"), noUic2));
    EXPECT_FALSE(MetaMorphIO::canRead(tmp.filePath("nouic2.stk")));
    // Twelve bytes hold the header, the entry count and only two bytes of the first entry, so the
    // directory can't be searched for UIC2.
    QByteArray shortCount = f.left(12);
    ASSERT_TRUE(writeBytes(tmp.filePath("short.stk"), shortCount));
    EXPECT_FALSE(MetaMorphIO::canRead(tmp.filePath("short.stk")));
    // The name and the header make a MetaMorph file whose first directory is
    // not in it (cut short): opening it names the bad offset.
    QByteArray cut = f;
    // Bytes 4 to 7 of the header hold the offset of the first directory, here moved 100 bytes past
    // the end of the file.
    putLe32(cut, 4, quint32(f.size() + 100));
    ASSERT_TRUE(writeBytes(tmp.filePath("cut.stk"), cut));
    EXPECT_EQ(ImageFile::detectFileType(tmp.filePath("cut.stk")), METAMORPH);
    const ImageFile damaged(QStringList{tmp.filePath("cut.stk")});
    // Detection still says METAMORPH, so the file reaches this reader and gets its precise
    // message; the description itself then fails and leaves the type UNKNOWN.
    EXPECT_EQ(damaged.attributes().fileType, UNKNOWN);
    EXPECT_TRUE(damaged.messages().join("\n").contains(
        QString("Bad offset: the first image directory of cut.stk is said to lie at offset %1 of a file of %2 bytes")
            .arg(f.size() + 100)
            .arg(f.size())))
        << qPrintable(damaged.messages().join("\n"));
}

TEST(MetaMorphIO, WrittenLayoutAndCalibration)
{
    QTemporaryDir tmp;
    const Written w = writeStack(tmp, "cells.stk", stackAttributes(300, 200, 10, 1, 8, 0.5, 0.5, 1.0));
    const QByteArray f = readBytes(w.path);
    // The samples start at 1675. The header and 13 entries end at 170, 200 strip offsets of 4
    // bytes reach 970, 200 byte counts of 2 bytes reach 1370, two resolutions of 8 bytes reach
    // 1386, ten UIC2 records of 24 bytes reach 1626, UIC1's three pairs reach 1650, and their
    // values take 8 + 8 + 4 + 5 bytes.
    ASSERT_EQ(f.size(), 1675 + 10 * 300 * 200);
    EXPECT_EQ(f.left(8), QByteArray("II*\0\x08\0\0\0", 8));
    EXPECT_EQ(le16(f, 8), 13);
    // TIFF wants entries in ascending tag order. The fixed positions used below rest on this list:
    // 5 is StripOffsets, 11 is UIC1 and 12 is UIC2. A tag added in front of them shifts them all.
    const quint16 tags[13] = {256, 257, 258, 259, 262, 273, 278, 279, 282, 283, 296, 33628, 33629};
    for (int e = 0; e < 13; ++e)
        EXPECT_EQ(le16(f, 10 + 12 * e), tags[e]);
    EXPECT_EQ(le32(f, 10 + 12 * 5 + 8), 170u);   // StripOffsets values
    EXPECT_EQ(le32(f, 170), 1675u);
    // Each row is a strip of its own, so the second offset lies 300 bytes after the first.
    EXPECT_EQ(le32(f, 174), 1975u);
    EXPECT_EQ(le32(f, 10 + 12 * 11 + 4), 3u);    // UIC1: three pairs at 1626
    EXPECT_EQ(le32(f, 10 + 12 * 11 + 8), 1626u);
    EXPECT_EQ(le32(f, 10 + 12 * 12 + 4), 10u);   // UIC2: ten planes at 1386
    EXPECT_EQ(le32(f, 10 + 12 * 12 + 8), 1386u);
    // Each plane has a record of six 32-bit numbers. The first two are the numerator and
    // denominator of the plane spacing, here 1 / 1 for a dimZ of 1.0.
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(le32(f, 1386 + 24 * k), 1u);
        EXPECT_EQ(le32(f, 1386 + 24 * k + 4), 1u);
        EXPECT_EQ(le32(f, 1386 + 24 * k + 8), 0u);
    }
    // Three pairs of an ID and an offset come first, then what they point to: 1 / 2 at 1650 for x,
    // 1 / 2 at 1658 for y, and at 1666 the length 5 of the unit text that follows at 1670.
    const quint32 uic1[11] = {4, 1650, 5, 1658, 6, 1666, 1, 2, 1, 2, 5};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(le32(f, 1626 + 4 * i), uic1[i]);
    EXPECT_EQ(f.mid(1670, 5), QByteArray("um   "));
    EXPECT_EQ(std::memcmp(f.constData() + 1675, w.samples.data(), w.samples.size()), 0);

    ImageFile image(QStringList{w.path});
    const StackAttributes& a = image.attributes();
    EXPECT_EQ(a.fileType, METAMORPH);
    ASSERT_TRUE(image.readAll()) << qPrintable(image.messages().join("; "));
    EXPECT_EQ(a.x, 300);
    EXPECT_EQ(a.y, 200);
    EXPECT_EQ(a.z, 10);
    EXPECT_EQ(a.channels, 1);
    EXPECT_EQ(a.bitDepth, 8);
    EXPECT_DOUBLE_EQ(a.dimX, 0.5);
    EXPECT_DOUBLE_EQ(a.dimY, 0.5);
    EXPECT_DOUBLE_EQ(a.dimZ, 1.0);
    EXPECT_EQ(std::memcmp(image.stack(), w.samples.data(), w.samples.size()), 0);

    // Without a voxel size UIC1 holds one pair, "spatial calibration off",
    // and the samples start at 1634.
    const Written u = writeStack(tmp, "plain.stk", stackAttributes(300, 200, 10, 1, 8, -1.0, 0.5, 1.0));
    const QByteArray g = readBytes(u.path);
    EXPECT_EQ(le16(g, 8), 13);
    EXPECT_EQ(le32(g, 10 + 12 * 11 + 4), 1u);
    EXPECT_EQ(le32(g, 10 + 12 * 11 + 8), 1626u);
    EXPECT_EQ(le32(g, 1626), 3u);
    EXPECT_EQ(le32(g, 1630), 0u);
    // The single pair keeps its value in place and needs no data elsewhere, so the samples follow
    // 8 bytes after 1626.
    EXPECT_EQ(le32(g, 170), 1634u);
    EXPECT_EQ(g.size(), 1634 + 10 * 300 * 200);
    ImageFile plain(QStringList{u.path});
    EXPECT_EQ(plain.attributes().fileType, METAMORPH);
    EXPECT_EQ(plain.attributes().dimX, -1.0);
    EXPECT_EQ(plain.attributes().dimY, -1.0);
}

TEST(MetaMorphIO, MultiChannelStacksCarrySamplesPerPixel)
{
    QTemporaryDir tmp;
    const Written w = writeStack(tmp, "two.stk", stackAttributes(5, 4, 3, 2, 8, 0.2, 0.25, 0.5));
    const QByteArray f = readBytes(w.path);
    // SamplesPerPixel (277) is the fourteenth entry. It stands at position 6 and moves every later
    // entry by one, so positions from the single-channel test don't hold here.
    EXPECT_EQ(le16(f, 8), 14);
    EXPECT_EQ(f.mid(10 + 12 * 2 + 8, 4), QByteArray("\x08\0\x08\0", 4)); // both values in the entry
    EXPECT_EQ(le16(f, 10 + 12 * 6), 277);
    EXPECT_EQ(le16(f, 10 + 12 * 6 + 8), 2);
    // The value area begins after the header (8), the entry count (2), 14 entries of 12 bytes and
    // the 4-byte link to the next directory: offset 182.
    const qint64 valueArea = 8 + 2 + 12 * 14 + 4;
    EXPECT_EQ(le32(f, valueArea), 0u); // the reserved BitsPerSample bytes stay zero
    ImageFile image(QStringList{w.path});
    ASSERT_TRUE(image.readAll());
    EXPECT_EQ(image.attributes().channels, 2);
    EXPECT_DOUBLE_EQ(image.attributes().dimX, 0.2);
    EXPECT_DOUBLE_EQ(image.attributes().dimY, 0.25);
    EXPECT_EQ(std::memcmp(image.stack(), w.samples.data(), w.samples.size()), 0);
}

TEST(MetaMorphIO, PlanesWithStepsAndRanges)
{
    QTemporaryDir tmp;
    const Written w = writeStack(tmp, "ten.stk", stackAttributes(6, 5, 10, 1, 16, 0.5, 0.5, 1.0));
    ImageFile image(QStringList{w.path});
    const qint64 plane = 6 * 5 * 2;
    // The second round catches a spacing computed from the result of the previous read: that would
    // give 4.0 instead of 2.0.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(image.read(0, 9, 2));
        EXPECT_EQ(image.attributes().z, 5);
        EXPECT_DOUBLE_EQ(image.attributes().dimZ, 2.0); // doubled, not compounded
        // Step 2 reads planes 0, 2, 4, 6 and 8, so the third plane in memory must be plane 4 of
        // the file, 240 bytes into the source.
        EXPECT_EQ(std::memcmp(image.stack() + 2 * plane, w.samples.data() + 4 * plane, size_t(plane)), 0);
    }
    ASSERT_TRUE(image.readAll());
    EXPECT_DOUBLE_EQ(image.attributes().dimZ, 1.0);

    // The range checks are tested on the reader itself, so the cast reaches the object behind the
    // image.
    MetaMorphIO* io = dynamic_cast<MetaMorphIO*>(image.io);
    ASSERT_NE(io, nullptr);
    unsigned char* before = image.stack();
    // Two planes hold no full step of three, which counts as success. The buffer pointer must stay
    // the same, so an empty range can't drop samples that were already read.
    EXPECT_TRUE(io->readLayers(0, 1, 3)); // no plane: nothing read
    EXPECT_EQ(image.stack(), before);
    // The ten planes are numbered 0 to 9, so 10 is the first invalid last plane.
    EXPECT_FALSE(io->readLayers(0, 10, 1));
    EXPECT_TRUE(image.messages().contains("last is invalid"));
    EXPECT_FALSE(io->readLayers(-1, 3, 1));
}

TEST(MetaMorphIO, DirectoryValuesFromPatchedFiles)
{
    QTemporaryDir tmp;
    const Written base = writeStack(tmp, "base.stk", stackAttributes(4, 3, 10, 1, 8, 0.5, 0.5, 1.0));
    const QByteArray f = readBytes(base.path);
    // Both entries hold the offset of their data, not the data itself; the cases below patch
    // relative to these two positions.
    const qint64 uic2 = le32(f, 10 + 12 * 12 + 8), uic1 = le32(f, 10 + 12 * 11 + 8);
    // Each case edits its own copy of the good file, so no change carries over into the next case.
    const auto edit = [&](std::function<void(QByteArray&)> change) {
        QByteArray b = f;
        change(b);
        return b;
    };
    const struct { const char* name; QByteArray bytes; double dimX, dimY, dimZ; } cases[] = {
        {"spacing 1/2", edit([&](QByteArray& b) { putLe32(b, uic2, 1); putLe32(b, uic2 + 4, 2); }), 0.5, 0.5, 0.5},
        {"calibration 1/5 and 1/4", edit([&](QByteArray& b) {
             // UIC1's three pairs take 24 bytes, then come the x and y fractions: the x
             // denominator is at 28 and the y denominator at 36. With both numerators left at 1
             // this gives 1 / 5 = 0.2 and 1 / 4 = 0.25.
             putLe32(b, uic1 + 28, 5);
             putLe32(b, uic1 + 36, 4);
         }), 0.2, 0.25, 1.0},
        {"zero denominators", edit([&](QByteArray& b) {
             // A fraction over zero makes only its own axis unknown: x and z become -1 while y
             // keeps 0.5, and the file still opens.
             putLe32(b, uic1 + 28, 0);
             putLe32(b, uic2 + 4, 0);
         }), -1.0, 0.5, -1.0},
        {"calibration offset past the end", edit([&](QByteArray& b) { putLe32(b, uic1 + 4, 0xFFFFFFF0); }), -1.0, 0.5,
         1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tmp.filePath("patched.stk");
        ASSERT_TRUE(writeBytes(path, c.bytes));
        ImageFile image(QStringList{path});
        ASSERT_EQ(image.attributes().fileType, METAMORPH) << qPrintable(image.messages().join("; "));
        // Bad calibration must not cost the user the stack: all ten planes are still described.
        EXPECT_EQ(image.attributes().fileZ, 10);
        EXPECT_DOUBLE_EQ(image.attributes().dimX, c.dimX);
        EXPECT_DOUBLE_EQ(image.attributes().dimY, c.dimY);
        EXPECT_DOUBLE_EQ(image.attributes().dimZ, c.dimZ);
    }
}

// Damaged and unsupported files: type UNKNOWN or a failed read, with a message.
TEST(MetaMorphIO, DamagedFiles)
{
    QTemporaryDir tmp;
    const Written base = writeStack(tmp, "base.stk", stackAttributes(4, 3, 5, 3, 8, 0.5, 0.5, 1.0));
    const QByteArray f = readBytes(base.path);
    const int n = le16(f, 8);
    const qint64 uic2Entry = 10 + 12 * (n - 1);
    // Three 16-bit depths take 6 bytes, more than the entry's 4-byte value field, so that field
    // holds the offset of the array. This is why the base stack has three channels.
    const qint64 bitsAt = le32(f, 10 + 12 * 2 + 8);
    const auto edit = [&](std::function<void(QByteArray&)> change) {
        QByteArray b = f;
        change(b);
        return b;
    };
    const struct { const char* name; QByteArray bytes; const char* message; } cases[] = {
        {"bit depths differ", edit([&](QByteArray& b) { putLe16(b, bitsAt + 2, 16); }),
         "Bitdepth per color channel must be equal"},
        {"12-bit samples", edit([&](QByteArray& b) {
             for (int c = 0; c < 3; ++c)
                 putLe16(b, bitsAt + 2 * c, 12);
         }), "12-bit MetaMorph stacks are not supported"},
        {"planes cut off", f.left(f.size() - 20), "do not fit"},
        {"huge plane count", edit([&](QByteArray& b) { putLe32(b, uic2Entry + 4, 0x7FFFFFFF); }), "lie outside"},
        {"UIC2 offset past the end", edit([&](QByteArray& b) { putLe32(b, uic2Entry + 8, 0x7FFFFF00); }),
         "lie outside the file"},
        {"IFD chain loops", edit([&](QByteArray& b) { putLe32(b, 10 + 12 * n, 8); }), "loops back"},
        {"big-endian mark", edit([](QByteArray& b) { b[0] = 'M'; b[1] = 'M'; }), "Wrong Endian"},
        {"no 42", edit([](QByteArray& b) { b[2] = 41; }), "Wrong answer"},
        {"first IFD in the header", edit([](QByteArray& b) { putLe32(b, 4, 2); }), "Bad offset"},
        {"LZW", edit([&](QByteArray& b) { putLe16(b, 10 + 12 * 3 + 8, 5); }), "LZW compression is not supported"},
        // The PhotometricInterpretation entry becomes a SampleFormat entry.
        {"floating-point samples", edit([&](QByteArray& b) {
             // The entry keeps its type and count of one 16-bit value; only the tag and the value
             // change, so the directory stays well formed apart from its tag order.
             putLe16(b, 10 + 12 * 4, 339);
             putLe16(b, 10 + 12 * 4 + 8, 3);
         }), "damaged.stk: Sample format 3 (floating point) is not supported, only unsigned integers are"},
        {"signed samples", edit([&](QByteArray& b) {
             putLe16(b, 10 + 12 * 4, 339);
             putLe16(b, 10 + 12 * 4 + 8, 2);
         }), "Sample format 2 (signed integer) is not supported"},
        {"huge width and height", edit([&](QByteArray& b) {
             for (int e = 0; e < 2; ++e) {
                 // The type changes from 16-bit to 32-bit, since the new value would not fit the
                 // old one.
                 putLe16(b, 10 + 12 * e + 2, 4);
                 putLe32(b, 10 + 12 * e + 8, 0x7FFFFFFF);
             }
         }), "A plane of 2147483647 x 2147483647 pixels"},
        // The first row counted in the second strip: rows 1, 2 and 2 would be read.
        {"strips split badly", edit([&](QByteArray& b) {
             // Guards the fixed position: if the written directory changes, this fails here
             // instead of patching some other entry.
             ASSERT_EQ(le16(b, 10 + 12 * 8), 279);
             const qint64 counts = le32(b, 10 + 12 * 8 + 8);
             // A row is 4 x 3 = 12 bytes and a plane 36. The counts 0, 24 and 12 still add up to
             // 36, so a check of the total alone would accept them; each strip has to be compared
             // with its own rows.
             putLe16(b, counts, 0);
             putLe16(b, counts + 2, 24);
         }), "Strip 0 holds 0 bytes, its rows take 12 bytes"},
        {"strip offset past the end", edit([&](QByteArray& b) {
             const qint64 offsets = le32(b, 10 + 12 * 5 + 8);
             putLe32(b, offsets + 4, 0x7FFFFFF0);
         }), "lies outside the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tmp.filePath("damaged.stk");
        ASSERT_TRUE(writeBytes(path, c.bytes));
        ImageFile owner;
        // The reader is built directly, without detection, which would turn away files such as the
        // one with a big-endian mark before the reader could give its message.
        MetaMorphIO io(&owner, {path});
        owner.attributes() = io.readAttributes();
        // A file may be refused by its description or only when its samples are read; the samples
        // are tried only if the description was accepted.
        const bool read = owner.attributes().fileType == METAMORPH && io.readAll();
        EXPECT_FALSE(read);
        EXPECT_TRUE(owner.messages().join("\n").contains(QLatin1String(c.message)))
            << qPrintable(owner.messages().join("; "));
    }
}

// Damaged files whose sizes ask for far more memory than they hold: the
// read through the stack ends before any buffer is allocated.
TEST(MetaMorphIO, DamagedFilesAreRefusedBeforeAnyAllocation)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    QTemporaryDir tmp;
    const Written base = writeStack(tmp, "base.stk", stackAttributes(20, 20, 2, 1, 16, 0.5, 0.5, 1.0));
    const QByteArray f = readBytes(base.path);
    const int n = le16(f, 8);
    const qint64 uic2Entry = 10 + 12 * (n - 1);
    const auto edit = [&](std::function<void(QByteArray&)> change) {
        QByteArray b = f;
        change(b);
        return b;
    };
    const struct { const char* name; QByteArray bytes; const char* message; } cases[] = {
        // A description refused for its plane count: 909207156 planes.
        {"huge plane count", edit([&](QByteArray& b) { putLe32(b, uic2Entry + 4, 909207156); }), "lie outside"},
        {"wide planes", edit([&](QByteArray& b) {
             // The width entry becomes a 32-bit value of 16777236. With 20 rows of 2-byte samples
             // a slice would need 16777236 x 20 x 2 = 671089440 bytes.
             putLe16(b, 10 + 2, 4);
             putLe32(b, 10 + 8, 16777236);
         }), "a slice needs 671089440 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tmp.filePath(QString("damaged-%1.stk").arg(c.name).replace(' ', '-'));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        // The check runs in a child process that must exit with code 0, so its memory limit of 256
        // MiB doesn't reach the other tests. The limit is well below the 671 MB slice.
        EXPECT_EXIT(stackfixtures::refusedWithoutAllocating(path, c.message, qint64(256) << 20),
                    testing::ExitedWithCode(0), "");
    }
}

TEST(MetaMorphIO, WriterRefusals)
{
    QTemporaryDir tmp;
    const StackAttributes a = stackAttributes(4, 3, 5, 1, 8);
    std::vector<unsigned char> s = pattern(4 * 3 * 5, 8);
    // Five planes are numbered 0 to 4, so a range starting at 5 lies outside; the next call has a
    // valid range but a negative step.
    EXPECT_EQ(MetaMorphIO::write({tmp.filePath("x.stk")}, a, s.data(), 5, 5, 1, true),
              QStringList{"Trying to write outside of stack"});
    EXPECT_EQ(MetaMorphIO::write({tmp.filePath("x.stk")}, a, s.data(), 0, 4, -1, true),
              QStringList{"Trying to write outside of stack"});
    const QString kept = tmp.filePath("kept.stk");
    ASSERT_TRUE(writeBytes(kept, "keep"));
    EXPECT_EQ(MetaMorphIO::write({kept}, a, s.data(), false), QStringList{"File " + kept + " exists"});
    // The refusal must come before the file is opened for writing, or its content would already be
    // lost.
    EXPECT_EQ(readBytes(kept), QByteArray("keep"));
    // A file that cannot be made: the refused seek and write, then the file.
    const QStringList unmade = MetaMorphIO::write({tmp.filePath("no/dir/x.stk")}, a, s.data(), true);
    ASSERT_EQ(unmade.size(), 3) << qPrintable(unmade.join('\n'));
    EXPECT_EQ(unmade.mid(0, 2), (QStringList{"failed at", "failed write"}));
    EXPECT_TRUE(unmade[2].startsWith("Cannot write " + tmp.filePath("no/dir/x.stk") + ": ")) << qPrintable(unmade[2]);
    // Through the stack's own write.
    ImageFile stack(new unsigned char[4 * 3 * 5], 4, 3, 5, 1, 8);
    std::memcpy(stack.stack(), s.data(), s.size());
    ASSERT_TRUE(stack.write({tmp.filePath("via.stk")}, METAMORPH));
    EXPECT_EQ(ImageFile(QStringList{tmp.filePath("via.stk")}).attributes().fileZ, 5);
    // Every second plane through the full form.
    ASSERT_TRUE(MetaMorphIO::write({tmp.filePath("odd.stk")}, a, s.data(), 1, 4, 2, true).isEmpty());
    ImageFile image(QStringList{tmp.filePath("odd.stk")});
    ASSERT_TRUE(image.readAll());
    EXPECT_EQ(image.attributes().z, 2);
    EXPECT_EQ(std::memcmp(image.stack() + 12, s.data() + 3 * 12, 12), 0);
}

TEST(MetaMorphIO, IndependentReadersReadWhatWeWrite)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    // Shapes are in numpy's order of planes, rows, columns and samples, the reverse of the x, y, z
    // arguments. A single plane or a single channel has no axis of its own.
    const struct { const char* name; StackAttributes a; const char* shape; const char* dtype; } cases[] = {
        {"calibrated.stk", stackAttributes(7, 5, 4, 1, 8, 0.5, 0.5, 2.0), "(4, 5, 7)", "uint8"},
        {"plain.stk", stackAttributes(7, 5, 3, 1, 16), "(3, 5, 7)", "uint16"},
        {"two.stk", stackAttributes(6, 4, 3, 2, 16, 0.2, 0.2, 1.0), "(3, 4, 6, 2)", "uint16"},
        {"single.stk", stackAttributes(6, 4, 1, 1, 8), "(4, 6)", "uint8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Written w = writeStack(tmp, c.name, c.a);
        expectTiffinfoClean(w.path);
        EXPECT_EQ(compareWithTifffile(w.path, w.samples.data(), qint64(w.samples.size())), QString("%1 %2 True").arg(c.shape, c.dtype));
    }
}

TEST(MetaMorphIO, SampleFile)
{
    GELK_REQUIRE_SAMPLE("stk/movie.stk");
    const QString path = testpaths::sample("stk/movie.stk");
    EXPECT_EQ(ImageFile::detectFileType(path), METAMORPH);
    // Capture starts before the image is constructed because the description is read, and may
    // print, in the constructor.
    testing::internal::CaptureStdout();
    ImageFile image(QStringList{path});
    const StackAttributes& a = image.attributes();
    // The result is kept and asserted only after the capture has ended, since a failing assertion
    // here would leave the test with stdout still redirected.
    const bool read = image.readAll();
    // What the reader prints is text: its zero-padded unit field included.
    const std::string printed = stackfixtures::capturedStdout();
    EXPECT_NE(printed.find(" unit : "), std::string::npos);
    // Plain ASCII and line or tab characters only: a zero byte from the padding of the unit field
    // would fail here.
    for (const char ch : printed)
        EXPECT_TRUE((ch >= 0x20 && ch < 0x7f) || ch == '\n' || ch == '\r' || ch == '\t') << int(ch);
    ASSERT_TRUE(read) << qPrintable(image.messages().join("; "));
    EXPECT_EQ(a.fileX, 20);
    EXPECT_EQ(a.fileY, 20);
    EXPECT_EQ(a.fileZ, 2);
    EXPECT_EQ(a.channels, 1);
    EXPECT_EQ(a.bitDepth, 16);
    EXPECT_EQ(a.dimZ, -1.0); // the file's spacing is 0 / 0
    if (!havePythonTiff())
        return;
    qint64 sum = 0;
    for (int i = 0; i < 20 * 20 * 2; ++i)
        sum += reinterpret_cast<const quint16*>(image.stack())[i];
    // The array index is plane 1, row 3, column 4, which is x 4, y 3, z 1 on our side. The sum
    // covers all 800 samples and the single value would show swapped axes.
    EXPECT_EQ(python("a = tifffile.imread(sys.argv[1])\nprint(a.shape, int(a.astype(np.int64).sum()), int(a[1, 3, 4]))",
                     {path}),
              QString("(2, 20, 20) %1 %2").arg(sum).arg(image.voxelValue(4, 3, 1, 0)));
}

// A stack replaced or rewritten on disk after it was described (a session
// that names it for several time points reads it once for each) is not read
// again through that description.
TEST(MetaMorphIO, AStackChangedOnDiskIsNotReadAgain)
{
    QTemporaryDir tmp;
    const StackAttributes a = stackAttributes(4, 3, 3, 1, 16);
    const Written original = writeStack(tmp, "before.stk", a);
    // Inverting every byte makes the replacement differ everywhere while its size stays the same,
    // so a change of size can't be what gives it away.
    std::vector<unsigned char> other = original.samples;
    for (unsigned char& b : other)
        b = static_cast<unsigned char>(~b);
    ASSERT_TRUE(MetaMorphIO::write({tmp.filePath("after.stk")}, a, other.data(), false).isEmpty());
    const QByteArray bytes = readBytes(original.path), replacement = readBytes(tmp.filePath("after.stk"));
    ASSERT_EQ(replacement.size(), bytes.size());
    for (const stackfixtures::DiskChange& change : stackfixtures::diskChanges()) {
        SCOPED_TRACE(change.name);
        const QString path = tmp.filePath("cells.stk");
        // Each kind of change starts again from the original bytes, since the previous round left
        // the replacement under this name.
        ASSERT_TRUE(writeBytes(path, bytes));
        ImageFile stack(QStringList{path});
        // This read must succeed, which shows that the refusal below comes from the change on disk
        // and not from the file.
        ASSERT_TRUE(stack.readAll()) << qPrintable(stack.messages().join("; "));
        ASSERT_TRUE(change.apply(path, replacement));
        // The time point is taken from the stack opened before the change, so it relies on the
        // earlier description instead of opening the file afresh.
        std::unique_ptr<ImageFile> later = stack.atTimePoint(0);
        ASSERT_NE(later, nullptr);
        EXPECT_FALSE(later->readAll());
        // A refused read must leave no buffer behind, or samples of the new file could be shown
        // under the old description.
        EXPECT_EQ(later->stack(), nullptr);
        EXPECT_TRUE(stackfixtures::hasMessage(*later, "cells.stk changed on disk after it was opened"))
            << qPrintable(later->messages().join("; "));
    }
}
