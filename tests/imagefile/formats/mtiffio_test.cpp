// Multi-page TIFF: detection, reading our own and other writers' files,
// the written layout, what independent readers make of it, damaged files
// and the Andor private records.
#include "imagefile/imagefile.h"
#include "imagefile/formats/mtiffio.h"
#include "tests/imagefile/stackfixtures.h"
#include "tests/imagefile/tifftools.h"
#include "tests/support/allocationfailure.h"

#include <QDir>
#include <QFileInfo>
#include <QPoint>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>
#include <functional>
#include <map>
#include <vector>

using namespace tifftools;
using stackfixtures::fileStack;
using stackfixtures::hashedSamples;

namespace {

// A stack whose samples follow a pattern that shows swapped axes, flipped
// rows and wrong byte order.
std::vector<unsigned char> pattern(int x, int y, int z, int c, int bits)
{
    return hashedSamples(qint64(x) * y * z * c, bits);
}

StackAttributes stackAttributes(int x, int y, int z, int c, int bits)
{
    return fileStack(x, y, z, c, bits, MTIFF);
}

// Reads a file through detection and the reader; expects success.
struct Read
{
    explicit Read(const QString& path) : image(QStringList{path}) {}
    ImageFile image;
    qint64 bytes() const
    {
        const StackAttributes& a = image.attributes();
        return qint64(a.x) * a.y * a.z * a.channels * (a.bitDepth > 8 ? 2 : 1);
    }
};

// An ImageJ hyperstack of pages of 5 rows of 4 samples.
struct Hyperstack
{
    const char* shape; // numpy's, as "(3, 2, 5, 4)"
    const char* axes;  // as "TZYX"
    int t, z, c;
    const char* dtype = "np.uint16";
    const char* byteOrder = "<"; // ">": big-endian, as ImageJ writes
};

// A page's directory: where it lies and its entry count.
struct Directory
{
    qint64 offset = 0;
    int entries = 0;
    qint64 samplesAt = 0; // where its page's first strip lies
    // Where its link to the next directory lies.
    qint64 link() const { return offset + 2 + 12 * qint64(entries); }
};

// Writes each hyperstack to its path, sample value = its index in the array
// times 7 (cut to the sample's width); gives each file's page directories.
std::vector<std::vector<Directory>> writeHyperstacks(const std::vector<Hyperstack>& stacks, const QStringList& paths)
{
    QString script;
    for (size_t i = 0; i < stacks.size(); ++i)
        script += QString("a = (np.arange(np.prod(%1)) * 7).astype(%4).reshape(%1)\n"
                          "tifffile.imwrite(sys.argv[%3], a, imagej=True, byteorder='%5', metadata={'axes': '%2'})\n"
                          "print(' '.join('%d:%d:%d' % (p.offset, len(p.tags), p.dataoffsets[0]) for p in "
                          "tifffile.TiffFile(sys.argv[%3]).pages))\n")
                      .arg(stacks[i].shape, stacks[i].axes, QString::number(i + 1), stacks[i].dtype,
                           stacks[i].byteOrder);
    const QStringList lines = python(script, paths).split('\n');
    std::vector<std::vector<Directory>> files;
    for (const QString& line : lines) {
        files.emplace_back();
        for (const QString& page : line.trimmed().split(' '))
            files.back().push_back({page.section(':', 0, 0).toLongLong(), page.section(':', 1, 1).toInt(),
                                    page.section(':', 2, 2).toLongLong()});
    }
    return files;
}

// Expects time point t of a hyperstack written by writeHyperstacks to hold
// its samples.
void expectHyperstackTimePoint(ImageFile& image, const Hyperstack& k, int t)
{
    std::unique_ptr<ImageFile> read = image.atTimePoint(t);
    ASSERT_TRUE(read->readAll()) << qPrintable(read->messages().join("; "));
    for (int z = 0; z < k.z; ++z)
        for (int c = 0; c < k.c; ++c) {
            const int page = (t * k.z + z) * k.c + c;
            EXPECT_EQ(read->voxelValue(3, 4, z, c), (page * 20 + 4 * 4 + 3) * 7) << t << " " << z << " " << c;
        }
}

// What a file in ImageJ's layout of `pages` pages, every sample there,
// says when it is cut at byte `size` in the directories after them.
QString directoriesCutNote(const QString& name, qint64 size, qint64 pages)
{
    return QString("%1 is cut short at byte %2, in the image directories after the samples of its %3 pages: every "
                   "page is read where its first directory and ImageJ description place it")
        .arg(name).arg(size).arg(pages);
}

// A file of `k`'s layout cut at byte `size` after the samples of all its
// pages: the whole stack, and the cut said once.
void expectEveryPageOfACut(const ImageFile& image, const QString& path, qint64 size, const Hyperstack& k)
{
    const StackAttributes& a = image.attributes();
    ASSERT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
    EXPECT_EQ(a.timePoints, k.t);
    EXPECT_EQ(a.fileZ, k.z);
    EXPECT_EQ(a.channels, k.c);
    EXPECT_EQ(image.unreadTimePoints.toStdString(),
              directoriesCutNote(QFileInfo(path).fileName(), size, k.t * k.z * k.c).toStdString());
}

} // namespace

TEST(MTiffIO, RecognisesFilesWithASecondPage)
{
    TIFF_REQUIRE_FIXTURES(dir);
    EXPECT_TRUE(MTiffIO::canRead(dir + "/u8_1ch.tif"));
    EXPECT_TRUE(MTiffIO::canRead(dir + "/u16_1ch_be.tif"));
    EXPECT_FALSE(MTiffIO::canRead(dir + "/u8_single.tif"));
    EXPECT_FALSE(MTiffIO::canRead(dir + "/absent.tif"));
    EXPECT_EQ(ImageFile::detectFileType(dir + "/u8_1ch.tif"), MTIFF);
    EXPECT_EQ(ImageFile::detectFileType(dir + "/u8_single.tif"), TIFF);
}

TEST(MTiffIO, ReadsFilesOfIndependentWriters)
{
    TIFF_REQUIRE_FIXTURES(dir);
    const struct { const char* file; int x, y, z, c, bits; } cases[] = {
        {"u8_1ch.tif", 10, 15, 5, 1, 8},
        {"u16_1ch_be.tif", 9, 12, 4, 1, 16},     // big-endian: swapped after reading
        {"u16_2ch.tif", 7, 8, 3, 2, 16},         // two samples per pixel
        {"u8_3ch.tif", 5, 6, 3, 3, 8},           // RGB
        {"u16_3ch_be.tif", 5, 6, 2, 3, 16},      // big-endian RGB with a BitsPerSample array
        {"u8_strips.tif", 6, 11, 3, 1, 8},       // three strips per page, the last short
        {"cp_be_strips.tif", 10, 15, 5, 1, 8},   // tiffcp: big-endian, two rows per strip
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir + "/" + c.file;
        if (!QFile::exists(path))
            continue; // tiffcp missing
        Read r(path);
        const StackAttributes& a = r.image.attributes();
        EXPECT_EQ(a.fileType, MTIFF);
        ASSERT_TRUE(r.image.readAll()) << qPrintable(r.image.messages().join("; "));
        EXPECT_EQ(a.fileX, c.x);
        EXPECT_EQ(a.fileY, c.y);
        EXPECT_EQ(a.fileZ, c.z);
        EXPECT_EQ(a.channels, c.c);
        EXPECT_EQ(a.bitDepth, c.bits);
        const QString rawName = QString(c.file) == "cp_be_strips.tif" ? "u8_1ch.tif.raw" : QString(c.file) + ".raw";
        const QByteArray raw = readBytes(dir + "/" + rawName);
        ASSERT_EQ(raw.size(), r.bytes());
        EXPECT_EQ(std::memcmp(raw.constData(), r.image.stack(), size_t(raw.size())), 0);
    }
}

TEST(MTiffIO, RefusesLayoutsItCannotReadWithTheirText)
{
    TIFF_REQUIRE_FIXTURES(dir);
    const struct { const char* file; const char* message; } cases[] = {
        {"lzw.tif", "LZW compression is not supported"},
        {"f32.tif", "floating point"},
        {"i16.tif", "signed integer"},
        {"tiled.tif", "Tiled TIFF files are not supported"},
        {"planar.tif", "Planar configuration 2"},
        {"mixed.tif", "Images in file not compatible, ImageWidth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir + "/" + c.file;
        if (!QFile::exists(path))
            continue;
        Read r(path);
        EXPECT_EQ(r.image.attributes().fileType, UNKNOWN);
        EXPECT_TRUE(r.image.messages().join("\n").contains(QLatin1String(c.message)))
            << qPrintable(r.image.messages().join("; "));
        EXPECT_FALSE(r.image.readAll() && r.image.stack() && r.image.attributes().fileType == MTIFF);
    }
}

// A page after the first of another sample format or planar configuration
// would be read in the first page's layout, every sample wrong: whichever
// page it is, the file is refused, naming it.
TEST(MTiffIO, APageUnlikeTheFirstIsRefusedNamingIt)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    const struct { const char* name; const char* pages; const char* message; } cases[] = {
        {"float", "w.write(u16)\nw.write(u16.astype(np.float16))",
         "Page 2 of float.tif: Sample format 3 (floating point) is not supported, only unsigned integers are"},
        {"signed", "w.write(u16)\nw.write(u16)\nw.write(u16.astype(np.int16))",
         "Page 3 of signed.tif: Sample format 2 (signed integer) is not supported, only unsigned integers are"},
        {"planar", "w.write(rgb, photometric='rgb')\n"
                   "w.write(np.moveaxis(rgb, 2, 0).copy(), photometric='rgb', planarconfig='separate')",
         "Page 2 of planar.tif: Planar configuration 2 (separate colour planes) is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tmp.filePath(QString("%1.tif").arg(c.name));
        python(QString("u16 = (np.arange(20, dtype=np.uint16) * 1000 + 4242).reshape(5, 4)\n"
                       "rgb = np.arange(60, dtype=np.uint8).reshape(5, 4, 3)\n"
                       "with tifffile.TiffWriter(sys.argv[1]) as w:\n"
                       "    %1\n")
                   .arg(QString(c.pages).replace("\n", "\n    ")),
               {path});
        ImageFile image(QStringList{path});
        EXPECT_EQ(image.attributes().fileType, UNKNOWN);
        EXPECT_EQ(image.messages().join("|").toStdString(), c.message);
        EXPECT_FALSE(image.readAll());
        EXPECT_EQ(image.stack(), nullptr);
    }
}

// In a time series such a page ends the time points before its own, as a
// file cut short does, and the note names it; in the first time point it
// refuses the file.
TEST(MTiffIO, AHyperstackPageUnlikeTheFirstEndsTheTimePointsBeforeIt)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    const struct { int page, format, whole; const char* note; } cases[] = {
        {1, 3, 0, "Page 2 of h.tif: Sample format 3 (floating point) is not supported, only unsigned integers are"},
        {2, 3, 1, "read 1 of 3 time points: page 3 of h.tif, in time point 2: Sample format 3 (floating point) is "
                  "not supported, only unsigned integers are"},
        {5, 2, 2, "read 2 of 3 time points: page 6 of h.tif, in time point 3: Sample format 2 (signed integer) is "
                  "not supported, only unsigned integers are"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.page);
        const QString path = tmp.filePath("h.tif");
        // 3 time points of 2 slices, sample value = its index times 7; the
        // page's ResolutionUnit entry becomes its SampleFormat.
        python(QString("import struct\n"
                       "a = np.arange(3 * 2 * 5 * 4, dtype=np.uint16).reshape(3, 2, 5, 4) * 7\n"
                       "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'TZYX'})\n"
                       "with tifffile.TiffFile(sys.argv[1]) as f:\n"
                       "    e = f.pages[%1].tags[296].valueoffset - 8\n"
                       "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                       "b[e:e + 2] = struct.pack('<H', 339)\n"
                       "b[e + 8:e + 10] = struct.pack('<H', %2)\n"
                       "open(sys.argv[1], 'wb').write(bytes(b))\n")
                   .arg(k.page).arg(k.format),
               {path});
        ImageFile image(QStringList{path});
        if (k.whole == 0) {
            EXPECT_EQ(image.attributes().fileType, UNKNOWN);
            EXPECT_EQ(image.messages().join("|").toStdString(), k.note);
            continue;
        }
        ASSERT_EQ(image.attributes().fileType, MTIFF) << qPrintable(image.messages().join("; "));
        EXPECT_EQ(image.attributes().timePoints, k.whole);
        EXPECT_EQ(image.unreadTimePoints.toStdString(), k.note);
        for (int t = 0; t < k.whole; ++t) {
            std::unique_ptr<ImageFile> read = image.atTimePoint(t);
            ASSERT_TRUE(read->readAll()) << qPrintable(read->messages().join("; "));
            for (int z = 0; z < 2; ++z)
                EXPECT_EQ(read->voxelValue(3, 4, z, 0), ((t * 2 + z) * 20 + 4 * 4 + 3) * 7) << t << " " << z;
        }
        EXPECT_FALSE(image.atTimePoint(k.whole)->readAll());
    }
}

TEST(MTiffIO, ReadsEveryStepthPage)
{
    QTemporaryDir tmp;
    const std::vector<unsigned char> s = pattern(4, 3, 10, 1, 16);
    const QString path = tmp.filePath("ten.tif");
    ASSERT_TRUE(MTiffIO::write({path}, stackAttributes(4, 3, 10, 1, 16), const_cast<unsigned char*>(s.data()), false)
                    .isEmpty());
    Read r(path);
    ASSERT_TRUE(r.image.read(0, 9, 4));
    EXPECT_EQ(r.image.attributes().z, 2);
    const size_t slice = 4 * 3 * 2;
    EXPECT_EQ(std::memcmp(r.image.stack(), s.data(), slice), 0);
    EXPECT_EQ(std::memcmp(r.image.stack() + slice, s.data() + 4 * slice, slice), 0);
    // A second read through the same reader works the same.
    ASSERT_TRUE(r.image.read(1, 9, 4));
    EXPECT_EQ(std::memcmp(r.image.stack(), s.data() + slice, slice), 0);
    EXPECT_EQ(r.image.attributes().dimZ, -1.0);
}

TEST(MTiffIO, WrittenLayout)
{
    QTemporaryDir tmp;
    const std::vector<unsigned char> s = pattern(100, 80, 3, 1, 8);
    const QString path = tmp.filePath("three.tif");
    ASSERT_TRUE(MTiffIO::write({path}, stackAttributes(100, 80, 3, 1, 8), const_cast<unsigned char*>(s.data()), false)
                    .isEmpty());
    const QByteArray f = readBytes(path);
    ASSERT_EQ(f.size(), 1946 + 3 * 8000);
    EXPECT_EQ(f.left(8), QByteArray("II*\0\x08\0\0\0", 8));
    const quint32 ifds[3] = {8, 654, 1300};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const quint32 at = ifds[i];
        EXPECT_EQ(le16(f, at), 12);
        const quint16 tags[12] = {256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 296};
        for (int e = 0; e < 12; ++e)
            EXPECT_EQ(le16(f, at + 2 + 12 * e), tags[e]);
        EXPECT_EQ(le32(f, at + 2 + 12 * 2 + 8), 8u);                       // BitsPerSample in the field
        const quint32 offsetsAt = le32(f, at + 2 + 12 * 5 + 8);
        EXPECT_EQ(offsetsAt, at + 150);                                     // P
        EXPECT_EQ(le32(f, offsetsAt), 1946u + i * 8000);                    // row 0 of page i
        EXPECT_EQ(le32(f, offsetsAt + 4), 1946u + i * 8000 + 100);
        EXPECT_EQ(le32(f, at + 2 + 12 * 8 + 8), at + 150 + 320);            // StripByteCounts array
        EXPECT_EQ(le16(f, at + 150 + 320), 100);
        const quint32 xRes = le32(f, at + 2 + 12 * 9 + 8);
        EXPECT_EQ(xRes, at + 150 + 320 + 160);
        EXPECT_EQ(le32(f, xRes), 1u);                                        // unknown size: 1 / 1
        EXPECT_EQ(le32(f, xRes + 4), 1u);
        EXPECT_EQ(le16(f, at + 2 + 12 * 11 + 8), 3);                         // centimetre
        EXPECT_EQ(le32(f, at + 150 - 4), i < 2 ? ifds[i + 1] : 0u);         // next IFD
    }
    EXPECT_EQ(std::memcmp(f.constData() + 1946, s.data(), s.size()), 0);

    Read r(path);
    ASSERT_TRUE(r.image.readAll());
    EXPECT_EQ(r.image.attributes().fileX, 100);
    EXPECT_EQ(r.image.attributes().fileY, 80);
    EXPECT_EQ(r.image.attributes().fileZ, 3);
    EXPECT_EQ(r.image.attributes().channels, 1);
    EXPECT_EQ(r.image.attributes().bitDepth, 8);
    EXPECT_EQ(std::memcmp(r.image.stack(), s.data(), s.size()), 0);
}

TEST(MTiffIO, WrittenBitsPerSampleAndResolution)
{
    QTemporaryDir tmp;
    const struct { int c, bits; QByteArray field; bool array; } cases[] = {
        {1, 8, QByteArray("\x08\0\0\0", 4), false},
        {2, 16, QByteArray("\x10\0\x10\0", 4), false},
        {3, 16, QByteArray(), true},
        {2, 12, QByteArray("\x10\0\x10\0", 4), false}, // 12-bit samples are written as 16-bit words
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c * 100 + c.bits);
        StackAttributes a = stackAttributes(6, 4, 2, c.c, c.bits);
        a.dimX = 0.2;
        a.dimY = 0.5;
        const std::vector<unsigned char> s = pattern(6, 4, 2, c.c, c.bits);
        const QString path = tmp.filePath(QString("bps%1_%2.tif").arg(c.c).arg(c.bits));
        ASSERT_TRUE(MTiffIO::write({path}, a, const_cast<unsigned char*>(s.data()), false).isEmpty());
        const QByteArray f = readBytes(path);
        const qint64 bpsField = 8 + 2 + 12 * 2 + 8;
        if (c.array) {
            EXPECT_EQ(le32(f, bpsField), 8u + 150);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(le16(f, 158 + 2 * k), 16);
        } else {
            EXPECT_EQ(f.mid(int(bpsField), 4), c.field);
        }
        const quint32 xRes = le32(f, 8 + 2 + 12 * 9 + 8);
        EXPECT_EQ(le32(f, xRes), 50000u); // 0.2 um = 50000 pixels per cm
        EXPECT_EQ(le32(f, xRes + 4), 1u);
        EXPECT_EQ(le32(f, xRes + 8), 20000u);
        expectTiffinfoClean(path);
    }
}

TEST(MTiffIO, IndependentReadersReadWhatWeWrite)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    const struct { int x, y, z, c, bits; const char* shape; const char* dtype; } cases[] = {
        {10, 7, 4, 1, 8, "(4, 7, 10)", "uint8"},
        {9, 5, 3, 2, 16, "(3, 5, 9, 2)", "uint16"},
        {6, 4, 2, 3, 16, "(2, 4, 6, 3)", "uint16"},
        {5, 1, 3, 1, 16, "(3, 1, 5)", "uint16"}, // one row: the strip offset stands in the entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        const std::vector<unsigned char> s = pattern(c.x, c.y, c.z, c.c, c.bits);
        const QString path = tmp.filePath(QString("ind_%1.tif").arg(c.c * 1000 + c.y));
        ASSERT_TRUE(MTiffIO::write({path}, stackAttributes(c.x, c.y, c.z, c.c, c.bits),
                                   const_cast<unsigned char*>(s.data()), false).isEmpty());
        expectTiffinfoClean(path);
        EXPECT_EQ(compareWithTifffile(path, s.data(), qint64(s.size())), QString("%1 %2 True").arg(c.shape, c.dtype));
    }
}

TEST(MTiffIO, WriterRefusals)
{
    QTemporaryDir tmp;
    const std::vector<unsigned char> s = pattern(4, 4, 5, 1, 8);
    const StackAttributes a = stackAttributes(4, 4, 5, 1, 8);
    unsigned char* stack = const_cast<unsigned char*>(s.data());
    const QString path = tmp.filePath("exists.tif");
    ASSERT_TRUE(writeBytes(path, "keep"));
    EXPECT_EQ(MTiffIO::write({path}, a, stack, false), QStringList{"File " + path + " exists"});
    EXPECT_EQ(readBytes(path), QByteArray("keep"));
    EXPECT_TRUE(MTiffIO::write({path}, a, stack, true).isEmpty());

    EXPECT_EQ(MTiffIO::write({path}, a, stack, 5, 5, 1, true), QStringList{"Trying to write outside of stack"});
    EXPECT_EQ(MTiffIO::write({path}, a, stack, 0, 4, 0, true), QStringList{"Trying to write outside of stack"});
    StackAttributes wide = a;
    wide.x = 70000;
    EXPECT_TRUE(MTiffIO::write({path}, wide, stack, true).join("").contains("65535"));
    // A file that cannot be made: the refused seek and write, then the file.
    const QStringList unmade = MTiffIO::write({tmp.filePath("no/such/dir/x.tif")}, a, stack, true);
    ASSERT_EQ(unmade.size(), 3) << qPrintable(unmade.join('\n'));
    EXPECT_EQ(unmade.mid(0, 2), (QStringList{"failed at", "failed write"}));
    EXPECT_TRUE(unmade[2].startsWith("Cannot write " + tmp.filePath("no/such/dir/x.tif") + ": ")) << qPrintable(unmade[2]);

    // Through the stack's own write, with a step.
    ImageFile image(new unsigned char[4 * 4 * 5], 4, 4, 5, 1, 8);
    std::memcpy(image.stack(), s.data(), s.size());
    ASSERT_TRUE(image.write({tmp.filePath("via.tif")}, MTIFF));
    Read r(tmp.filePath("via.tif"));
    EXPECT_EQ(r.image.attributes().fileZ, 5);
}

// Damaged files: each is refused with a message, never read past a buffer.
TEST(MTiffIO, DamagedFiles)
{
    QTemporaryDir tmp;
    const std::vector<unsigned char> s = pattern(8, 6, 3, 1, 16);
    const QString good = tmp.filePath("good.tif");
    ASSERT_TRUE(MTiffIO::write({good}, stackAttributes(8, 6, 3, 1, 16), const_cast<unsigned char*>(s.data()), false)
                    .isEmpty());
    const QByteArray f = readBytes(good);
    const qint64 block = 150 + 6 * 6 + 16;
    const qint64 ifd1 = 8 + block, ifd2 = 8 + 2 * block;
    const auto entry = [](qint64 ifd, int e) { return ifd + 2 + 12 * e; };
    struct Case { const char* name; QByteArray bytes; const char* message; };
    const auto edit = [&](std::function<void(QByteArray&)> change) {
        QByteArray b = f;
        change(b);
        return b;
    };
    const Case cases[] = {
        {"truncated in the samples", f.left(f.size() - 50), "lies outside the file"},
        {"truncated in an IFD", f.left(int(ifd1 + 20)), "runs past the end of the file"},
        {"truncated header", f.left(5), "shorter than a TIFF header"},
        {"first IFD past the end", edit([&](QByteArray& b) { putLe32(b, 4, 0x10000000); }), "ifdOffset not in range"},
        {"IFD chain loops", edit([&](QByteArray& b) { putLe32(b, ifd2 + 150 - 4, quint32(ifd1)); }), "loops back"},
        {"strip offset past the end", edit([&](QByteArray& b) { putLe32(b, ifd1 + 150, 0x7FFFFFFF); }),
         "lies outside the file"},
        {"strip table past the end", edit([&](QByteArray& b) { putLe32(b, entry(8, 5) + 8, 0xFFFFFF00); }),
         "lie outside the file"},
        {"huge strip count", edit([&](QByteArray& b) { putLe32(b, entry(8, 5) + 4, 0x3FFFFFFF); }),
         "lie outside the file"},
        // More bytes than its rows are padding, but they run past the end of the file.
        {"strip byte count too large", edit([&](QByteArray& b) { putLe16(b, ifd2 + 150 + 24, 60000); }),
         "Page 3 of damaged.tif: Strip 0 at offset 806 with 60000 bytes lies outside the file (902 bytes)"},
        {"image taller than its strips", edit([&](QByteArray& b) {
             for (qint64 ifd : {qint64(8), ifd1, ifd2})
                 putLe16(b, entry(ifd, 1) + 8, 60000);
         }), "a slice needs"},
        {"zero width", edit([&](QByteArray& b) {
             for (qint64 ifd : {qint64(8), ifd1, ifd2})
                 putLe16(b, entry(ifd, 0) + 8, 0);
         }), "Image size 0 x 6"},
        {"huge width and height", edit([&](QByteArray& b) {
             for (qint64 ifd : {qint64(8), ifd1, ifd2})
                 for (int e = 0; e < 2; ++e) {
                     putLe16(b, entry(ifd, e) + 2, 4);
                     putLe32(b, entry(ifd, e) + 8, 0x7FFFFFFF);
                 }
         }), "larger than a TIFF file can hold"},
        {"pages of different heights", edit([&](QByteArray& b) { putLe16(b, entry(ifd1, 1) + 8, 5); }),
         "Images in file not compatible, ImageLength"},
        {"bits differ between pages", edit([&](QByteArray& b) { putLe16(b, entry(ifd2, 2) + 8, 8); }),
         "Images in file not compatible, BitsPerSample"},
        {"entry count past the end", edit([&](QByteArray& b) { putLe16(b, ifd2, 0xFFFF); }),
         "runs past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tmp.filePath("damaged.tif");
        ASSERT_TRUE(writeBytes(path, c.bytes));
        // Straight through the reader: detection may already turn some away.
        ImageFile owner;
        MTiffIO io(&owner, {path});
        const StackAttributes a = io.readAttributes();
        bool read = false;
        if (a.fileType == MTIFF) {
            owner.attributes() = a;
            read = io.readAll();
        }
        EXPECT_FALSE(read);
        EXPECT_TRUE(owner.messages().join("\n").contains(QLatin1String(c.message)))
            << qPrintable(owner.messages().join("; "));
    }
}

TEST(MTiffIO, AndorRecords)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    for (const char* order : {"<", ">"}) {
        SCOPED_TRACE(order);
        const QString path = tmp.filePath(QString("andor%1.tif").arg(order[0] == '<' ? "le" : "be"));
        // Three pages, a stamp on each (z = page number), an MMEXTRA block of
        // two records and a header on page 0.
        python(QStringLiteral(
                   "import struct\n"
                   "o = sys.argv[2]\n"
                   "hdr = bytearray(1456); hdr[3:3+5] = b'cells'\n"
                   "hdr[1328:1336] = struct.pack(o+'d', 2.5)\n"
                   "extra = struct.pack(o+'I', 2) + b''.join(struct.pack(o+'hh6d', 1, 2, 10.0*i, 20.0, 0, 0, 0, 0) + bytes(36) for i in (1, 2))\n"
                   "with tifffile.TiffWriter(sys.argv[1], byteorder=o) as w:\n"
                   "    for z in range(3):\n"
                   "        tags = [(34362, 'B', 64, struct.pack(o+'8d', 488.0, z, 0.5*z, 100.0, 0, 0, 0, 0), True)]\n"
                   "        if z == 0:\n"
                   "            tags += [(34361, 'B', 1456, bytes(hdr), True), (34363, 'B', len(extra), extra, True)]\n"
                   "        w.write(np.full((4, 5), z, np.uint8), photometric='minisblack', extratags=tags, contiguous=False)\n"),
               {path, QString(order)});
        Read r(path);
        ASSERT_EQ(r.image.attributes().fileType, MTIFF) << qPrintable(r.image.messages().join("; "));
        auto* io = dynamic_cast<MTiffIO*>(r.image.io);
        ASSERT_NE(io, nullptr);
        ASSERT_EQ(io->mmStamps.size(), 3);
        for (int z = 0; z < 3; ++z) {
            EXPECT_EQ(io->mmStamps[z].values[0], 488.0);
            EXPECT_EQ(io->mmStamps[z].values[1], double(z));
            EXPECT_EQ(io->mmStamps[z].values[2], 0.5 * z);
        }
        ASSERT_EQ(io->mmHeaders.size(), 1);
        EXPECT_STREQ(io->mmHeaders[0].name, "cells");
        EXPECT_EQ(io->mmHeaders[0].gamma, 2.5);
        ASSERT_EQ(io->mmExtras.size(), 2);
        EXPECT_EQ(io->mmExtras[0].mappingType2, 2);
        EXPECT_EQ(io->mmExtras[1].displayMin, 20.0);
        // Parsing again replaces the records rather than adding to them.
        EXPECT_TRUE(io->isValid());
        EXPECT_EQ(io->mmStamps.size(), 3);
        ASSERT_TRUE(r.image.readAll());
        EXPECT_EQ(r.image.stack()[2 * 20], 2);
    }
}

TEST(MTiffIO, SampleFiles)
{
    GELK_REQUIRE_SAMPLE("tiff/imageio_multipage_8bit.tif");
    const struct { const char* file; int x, y, z, c, bits; const char* message; } cases[] = {
        {"tiff/imageio_multipage_8bit.tif", 10, 15, 2, 1, 8, nullptr},
        {"tiff/mri-stack_ij_8bit.tif", 186, 226, 27, 1, 8, nullptr},
        {"tiff/mri-stack_ij_16bit.tif", 186, 226, 27, 1, 16, nullptr},
        {"tiff/lightsheet_ij_16bit.tif", 172, 172, 19, 1, 16, nullptr},
        // A hyperstack's channel pages are its channels (one slice of three).
        {"tiff/pyimagej_test_still_stack_3ch_16bit.tif", 300, 300, 1, 3, 16, nullptr},
        {"tiff/mri-stack_ome_lzw_8bit.ome.tif", 0, 0, 0, 0, 0, "LZW compression is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = testpaths::sample(c.file);
        if (!QFile::exists(path))
            continue;
        EXPECT_EQ(ImageFile::detectFileType(path), MTIFF);
        Read r(path);
        const StackAttributes& a = r.image.attributes();
        if (c.message) {
            EXPECT_EQ(a.fileType, UNKNOWN);
            EXPECT_TRUE(r.image.messages().contains(QLatin1String(c.message)));
            continue;
        }
        ASSERT_TRUE(r.image.readAll()) << qPrintable(r.image.messages().join("; "));
        EXPECT_EQ(a.fileX, c.x);
        EXPECT_EQ(a.fileY, c.y);
        EXPECT_EQ(a.fileZ, c.z);
        EXPECT_EQ(a.channels, c.c);
        EXPECT_EQ(a.bitDepth, c.bits);
        if (!havePythonTiff())
            continue;
        // The same samples as tifffile's pages.
        const QString expected = python(QStringLiteral(
            "f = tifffile.TiffFile(sys.argv[1])\n"
            "a = np.stack([p.asarray() for p in f.pages])\n"
            "print(int(a.astype(np.int64).sum()), int(a[-1, 5, 7]))\n"), {path});
        qint64 sum = 0;
        const qint64 n = qint64(a.x) * a.y * a.z * a.channels;
        for (qint64 i = 0; i < n; ++i)
            sum += a.bitDepth > 8 ? reinterpret_cast<const quint16*>(r.image.stack())[i] : r.image.stack()[i];
        // The last page is the last channel of the last slice.
        EXPECT_EQ(QString("%1 %2").arg(sum).arg(r.image.voxelValue(7, 5, a.z - 1, a.channels - 1)), expected);
    }
}

TEST(MTiffIO, DescriptionFromTheFirstPage)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    const QString dated = tmp.filePath("dated.tif");
    python("tifffile.imwrite(sys.argv[1], np.zeros((2, 3, 4), np.uint16), photometric='minisblack',"
           " datetime='2021:03:04 05:06:07', extratags=[(281, 'H', 1, 1000, False)])",
           {dated});
    ImageFile image(QStringList{dated});
    EXPECT_EQ(image.attributes().timestamp, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)));
    EXPECT_EQ(image.attributes().maxValue, 1000);
    EXPECT_EQ(image.attributes().dimX, -1.0);

    // Without SamplesPerPixel the channels come from the BitsPerSample count.
    const std::vector<unsigned char> s = pattern(3, 2, 2, 2, 16);
    const QString two = tmp.filePath("two.tif");
    ASSERT_TRUE(MTiffIO::write({two}, stackAttributes(3, 2, 2, 2, 16), const_cast<unsigned char*>(s.data()), false)
                    .isEmpty());
    QByteArray f = readBytes(two);
    const qint64 block = 150 + 6 * 2 + 16;
    for (qint64 ifd : {qint64(8), 8 + block})
        putLe16(f, ifd + 2 + 12 * 6, 65000); // SamplesPerPixel becomes a private tag
    ASSERT_TRUE(writeBytes(two, f));
    ImageFile noSamples(QStringList{two});
    EXPECT_EQ(noSamples.attributes().channels, 2);
    ASSERT_TRUE(noSamples.readAll());
    EXPECT_EQ(std::memcmp(noSamples.stack(), s.data(), s.size()), 0);
}

// ImageJ hyperstacks keep one channel per page, channel fastest, then slice,
// then time point: they read as channels and time points, not as slices,
// each time point from its own pages. A description whose counts do not
// match the pages keeps pages as slices.
TEST(MTiffIO, ImageJHyperstacksReadAsChannelsAndTimePoints)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    const struct { const char* name; const char* shape; const char* axes; int z, c, t; bool matches; } cases[] = {
        {"ZCYX", "(3, 2, 5, 4)", "ZCYX", 3, 2, 1, true},
        {"TZCYX", "(2, 3, 3, 5, 4)", "TZCYX", 3, 3, 2, true},
        {"TZYX", "(3, 4, 5, 4)", "TZYX", 4, 1, 3, true},
        {"pages that are not channels x slices", "(3, 2, 5, 4)", "ZCYX", 6, 1, 1, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = tmp.filePath(QString("%1.tif").arg(k.axes) + (k.matches ? "" : "x"));
        // Sample value = its index in the array, so every position is known.
        python(QString("a = np.arange(np.prod(%1), dtype=np.uint16).reshape(%1) * 7\n"
                       "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': '%2'})\n")
                   .arg(k.shape, k.axes)
                   + (k.matches ? QString()
                                : QString("import re\n"
                                          "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                                          "i = b.find(b'channels=2')\n"
                                          "b[i:i + 10] = b'channels=5'\n"
                                          "open(sys.argv[1], 'wb').write(bytes(b))\n")),
               {path});
        // Each time point is also read through the reader of one stack
        // described once, in reverse order: the same samples.
        ImageFile described(QStringList{path});
        std::vector<std::unique_ptr<ImageFile>> throughOne(size_t(k.t));
        for (int t = k.t - 1; t >= 0; --t) {
            throughOne[size_t(t)] = described.atTimePoint(t);
            ASSERT_NE(throughOne[size_t(t)], nullptr);
            ASSERT_TRUE(throughOne[size_t(t)]->readAll()) << qPrintable(throughOne[size_t(t)]->messages().join("; "));
        }
        for (int t = 0; t < k.t; ++t) {
            SCOPED_TRACE(t);
            ImageFile image(QStringList{path});
            const StackAttributes& a = image.attributes();
            ASSERT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
            EXPECT_EQ(a.channels, k.c);
            EXPECT_EQ(a.fileZ, k.z);
            EXPECT_EQ(a.timePoints, k.t);
            image.fileTimePoint = t;
            ASSERT_TRUE(image.readAll()) << qPrintable(image.messages().join("; "));
            ASSERT_EQ(image.statisticsList().size(), size_t(k.c));
            // Page ((t * slices + z) * channels + c) in file order.
            for (int z = 0; z < k.z; ++z)
                for (int c = 0; c < k.c; ++c)
                    for (int y = 0; y < 5; ++y)
                        for (int x = 0; x < 4; ++x) {
                            const int page = (t * k.z + z) * k.c + c;
                            ASSERT_EQ(image.voxelValue(x, y, z, c), (page * 20 + y * 4 + x) * 7 & 0xffff)
                                << z << " " << c << " " << y << " " << x;
                        }
            ImageFile& shared = *throughOne[size_t(t)];
            EXPECT_EQ(shared.io, described.io);
            ASSERT_EQ(shared.sampleCount(), image.sampleCount());
            EXPECT_EQ(std::memcmp(shared.stack(), image.stack(), size_t(image.sampleCount() * 2)), 0);
        }
        // A time point the file does not hold reads nothing.
        for (int beyond : {-1, k.t}) {
            ImageFile image(QStringList{path});
            image.fileTimePoint = beyond;
            EXPECT_FALSE(image.readAll());
            EXPECT_EQ(image.stack(), nullptr);
            EXPECT_TRUE(image.messages().join(" ").contains(QString("holds %1 time points").arg(k.t)))
                << qPrintable(image.messages().join("; "));
        }
    }
}

// Every count a description gives is checked against the pages there are:
// counts that are too large, not numbers, wrap when multiplied or disagree
// with the image count leave the pages as the slices of one time point,
// read whole.
TEST(MTiffIO, HyperstackCountsThatDoNotFitThePagesAreNotBelieved)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    // Each with the counts the note gives for it.
    const struct { const char* description; const char* counts; } cases[] = {
        {"images=7\nchannels=1\nslices=3\nframes=2", "images 7, channels 1, slices 3, frames 2"},
        {"channels=2\nframes=-3", "images none, channels 2, slices none, frames \"-3\""}, // not a count
        {"frames=99999999999999999999999", // beyond 64 bits
         "images none, channels 1, slices none, frames \"99999999999999999999999\""},
        {"channels=4294967296\nslices=4294967296\nframes=6", // the product wraps
         "images none, channels 4294967296, slices 4294967296, frames 6"},
        {"channels=0\nslices=6\nframes=1", "images none, channels 0, slices 6, frames 1"},
        {"frames=six", "images none, channels 1, slices none, frames \"six\""},
    };
    for (const auto& c : cases) {
        const char* d = c.description;
        SCOPED_TRACE(d);
        const QString path = tmp.filePath("hostile.tif");
        python(QString("a = np.arange(6 * 5 * 4, dtype=np.uint8).reshape(6, 5, 4)\n"
                       "tifffile.imwrite(sys.argv[1], a, photometric='minisblack', "
                       "description='ImageJ=1.11a\\n%1\\n', metadata=None)\n")
                   .arg(QString(d).replace("\n", "\\n")),
               {path});
        ImageFile image(QStringList{path});
        const StackAttributes& a = image.attributes();
        ASSERT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
        EXPECT_EQ(a.channels, 1);
        EXPECT_EQ(a.fileZ, 6);
        EXPECT_EQ(a.timePoints, 1);
        // The user is told why the description was not followed.
        EXPECT_EQ(image.descriptionNote, QString("The ImageJ description of hostile.tif (%1) does not match its 6 "
                                                 "pages: every page is read as a slice")
                                             .arg(c.counts));
        ASSERT_TRUE(image.readAll());
        EXPECT_EQ(image.voxelValue(3, 4, 5, 0), (5 * 20 + 4 * 4 + 3) & 0xff);
    }
    // A description that fits says nothing.
    const QString fits = tmp.filePath("fits.tif");
    python("a = np.zeros((6, 5, 4), dtype=np.uint8)\n"
           "tifffile.imwrite(sys.argv[1], a, photometric='minisblack', "
           "description='ImageJ=1.11a\\nimages=6\\nframes=2\\n', metadata=None)\n",
           {fits});
    ImageFile fitting(QStringList{fits});
    EXPECT_EQ(fitting.attributes().timePoints, 2);
    EXPECT_TRUE(fitting.descriptionNote.isEmpty());
}

// A hyperstack in ImageJ's layout (the first directory, the samples of
// every page, then the other directories) cut inside its trailing
// directories holds the samples of every page: every time point is read
// from where the first directory and the description put them, wherever
// the cut, the first of those directories too, and the cut is said.
// tifffile agrees on the samples.
TEST(MTiffIO, AHyperstackInImageJsLayoutCutInsideItsDirectoriesKeepsEveryTimePoint)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    struct Case { const char* name; Hyperstack stack; int cutPage; bool inside; };
    const Case cases[] = {
        {"inside the directory of page 4", {"(3, 2, 5, 4)", "TZYX", 3, 2, 1}, 4, true},
        {"where the directory of page 5 would be", {"(3, 2, 5, 4)", "TZYX", 3, 2, 1}, 5, false},
        {"inside the directory of page 2", {"(3, 2, 5, 4)", "TZYX", 3, 2, 1}, 2, true},
        {"channels, inside the directory of page 12", {"(2, 3, 3, 5, 4)", "TZCYX", 2, 3, 3}, 12, true},
        // Without a slice count, which the image count gives.
        {"time points alone, inside the directory of page 15", {"(20, 5, 4)", "TYX", 20, 1, 1}, 15, true},
        {"channels, no slice count, inside the directory of page 15", {"(10, 2, 5, 4)", "TCYX", 10, 1, 2}, 15, true},
        {"inside the directory of page 1", {"(3, 2, 5, 4)", "TZYX", 3, 2, 1}, 1, true},
        {"slices alone", {"(6, 5, 4)", "ZYX", 1, 6, 1}, 4, true},
    };
    std::vector<Hyperstack> stacks;
    QStringList paths;
    for (const Case& k : cases) {
        stacks.push_back(k.stack);
        paths << tmp.filePath(QString("cut%1.tif").arg(&k - cases));
    }
    const std::vector<std::vector<Directory>> directories = writeHyperstacks(stacks, paths);
    ASSERT_EQ(directories.size(), size_t(paths.size()));
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Hyperstack& k = row.stack;
        const QString path = paths[int(&row - cases)];
        const std::vector<Directory>& pages = directories[size_t(&row - cases)];
        ASSERT_EQ(int(pages.size()), k.t * k.z * k.c);
        const qint64 at = pages[size_t(row.cutPage)].offset;
        const qint64 size = row.inside ? at + 20 : at;
        const QByteArray whole = readBytes(path);
        ASSERT_LT(size, whole.size());
        ASSERT_TRUE(writeBytes(path, whole.left(int(size))));

        ImageFile image(QStringList{path});
        expectEveryPageOfACut(image, path, size, k);
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_EQ(image.descriptionNote.toStdString(), "");
        for (int t = 0; t < k.t; ++t)
            expectHyperstackTimePoint(image, k, t);
        EXPECT_FALSE(image.atTimePoint(k.t)->readAll());
        // tifffile reads the same samples from the file cut short (and
        // gives up when the second directory is cut).
        if (row.cutPage > 1)
            EXPECT_EQ(python(QString("a = tifffile.imread(sys.argv[1])\n"
                                     "b = np.arange(np.prod(%1), dtype=np.uint16).reshape(%1) * 7\n"
                                     "print(np.array_equal(a, b))\n")
                                 .arg(k.shape),
                             {path}),
                      "True");
    }
}

// A file in ImageJ's layout cut anywhere from the end of its samples to
// 200 bytes past it (in its second directory, before or after the entry
// that places the second page, between or inside the later directories)
// still holds every sample: the first link points right where the samples
// of the pages its description counts end, which confirms the layout.
// Every cut keeps every time point, each page's own samples in its place,
// and says the cut in the same words. The 16-bit hyperstack of time
// points, slices and channels and ImageJ's big-endian 8-bit series of one
// slice per time point.
TEST(MTiffIO, AFileInImageJsLayoutCutAfterItsSamplesKeepsEveryTimePointWhereverTheCut)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    const std::vector<Hyperstack> stacks = {{"(4, 3, 2, 5, 4)", "TZCYX", 4, 3, 2},
                                            {"(8, 5, 4)", "TYX", 8, 1, 1, "np.uint8", ">"}};
    const QStringList paths = {tmp.filePath("hyper.tif"), tmp.filePath("series.tif")};
    const std::vector<std::vector<Directory>> directories = writeHyperstacks(stacks, paths);
    ASSERT_EQ(directories.size(), stacks.size());
    for (size_t i = 0; i < stacks.size(); ++i) {
        const Hyperstack& k = stacks[i];
        const bool wide = QString(k.dtype) == "np.uint16";
        const int pages = k.t * k.z * k.c, pageBytes = 20 * (wide ? 2 : 1);
        const std::vector<Directory>& d = directories[i];
        ASSERT_EQ(int(d.size()), pages);
        // ImageJ's layout: the samples of every page one after another,
        // the second directory where they end.
        for (int p = 0; p < pages; ++p)
            ASSERT_EQ(d[size_t(p)].samplesAt, d[0].samplesAt + p * pageBytes) << p;
        const qint64 end = d[0].samplesAt + qint64(pages) * pageBytes;
        ASSERT_TRUE(d[1].offset == end || d[1].offset == end + 1) << d[1].offset << " " << end;
        const QByteArray whole = readBytes(paths[int(i)]);
        ASSERT_GT(whole.size(), end + 200);
        const QString path = tmp.filePath(QString("cut_%1").arg(QFileInfo(paths[int(i)]).fileName()));
        // One cut; a failure ends its row alone.
        const auto expectCut = [&](qint64 size) {
            ASSERT_TRUE(writeBytes(path, whole.left(int(size))));
            ImageFile image(QStringList{path});
            expectEveryPageOfACut(image, path, size, k);
            if (::testing::Test::HasFatalFailure())
                return;
            for (int t = 0; t < image.attributes().timePoints; ++t) {
                std::unique_ptr<ImageFile> read = image.atTimePoint(t);
                ASSERT_TRUE(read->readAll()) << qPrintable(read->messages().join("; "));
                for (int z = 0; z < k.z; ++z)
                    for (int c = 0; c < k.c; ++c)
                        for (int s = 0; s < 20; ++s) {
                            const int page = (t * k.z + z) * k.c + c;
                            ASSERT_EQ(read->voxelValue(s % 4, s / 4, z, c), ((page * 20 + s) * 7) & (wide ? 0xFFFF : 0xFF))
                                << "time point " << t << " slice " << z << " channel " << c << " sample " << s;
                        }
            }
        };
        for (qint64 size = end; size <= end + 200; ++size) {
            SCOPED_TRACE(QString("%1 cut at byte %2, %3 bytes past its samples")
                             .arg(QFileInfo(path).fileName()).arg(size).arg(size - end).toStdString());
            expectCut(size);
        }
    }
}

// A hyperstack whose pages are all whole keeps every time point when the
// link after its last page leads nowhere: to the end of the file or past
// it, or back to a page read before. The description says how many pages
// there are; without one the same file is refused.
TEST(MTiffIO, AHyperstackWhoseLastLinkLeadsNowhereKeepsEveryTimePoint)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    const std::vector<Hyperstack> stacks = {{"(3, 2, 5, 4)", "TZYX", 3, 2, 1}, {"(10, 2, 5, 4)", "TCYX", 10, 1, 2}};
    QStringList paths;
    for (const Hyperstack& k : stacks)
        paths << tmp.filePath(QString("%1.tif").arg(k.axes));
    const std::vector<std::vector<Directory>> directories = writeHyperstacks(stacks, paths);
    ASSERT_EQ(directories.size(), stacks.size());
    for (size_t i = 0; i < stacks.size(); ++i) {
        const Hyperstack& k = stacks[i];
        const QString path = paths[int(i)];
        const std::vector<Directory>& pages = directories[i];
        ASSERT_EQ(int(pages.size()), k.t * k.z * k.c);
        const qint64 link = pages.back().link();
        const QByteArray original = readBytes(path);
        ASSERT_EQ(le32(original, link), 0u);
        const struct { const char* name; quint32 to; } targets[] = {
            {"the end of the file", quint32(original.size())},
            {"past the end", quint32(original.size() + 4096)},
            {"the highest offset", 0xFFFFFFFFu},
            {"the first directory", quint32(pages.front().offset)},
            {"its own directory", quint32(pages.back().offset)},
            {"a middle directory", quint32(pages[pages.size() / 2].offset)},
        };
        for (const auto& target : targets) {
            SCOPED_TRACE(QString("%1, link to %2").arg(k.axes, target.name).toStdString());
            QByteArray bytes = original;
            putLe32(bytes, link, target.to);
            ASSERT_TRUE(writeBytes(path, bytes));
            ImageFile image(QStringList{path});
            const StackAttributes& a = image.attributes();
            ASSERT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
            EXPECT_EQ(a.timePoints, k.t);
            EXPECT_EQ(a.fileZ, k.z);
            EXPECT_EQ(a.channels, k.c);
            EXPECT_EQ(image.unreadTimePoints.toStdString(), "");
            EXPECT_EQ(image.descriptionNote.toStdString(), "");
            for (int t : {0, k.t - 1})
                expectHyperstackTimePoint(image, k, t);
            // Without its description nothing says how many pages there are.
            const int description = bytes.indexOf("ImageJ=");
            ASSERT_GT(description, 0);
            bytes[description + 5] = 'X';
            ASSERT_TRUE(writeBytes(path, bytes));
            ImageFile plain(QStringList{path});
            EXPECT_EQ(plain.attributes().fileType, UNKNOWN);
        }
    }
}

// A hyperstack replaced or rewritten on disk between the reads of its time
// points is not read again, whichever time point is asked for: its pages
// would not belong with the time points read before. Opened again, it gives
// what it holds now.
TEST(MTiffIO, AHyperstackChangedOnDiskIsNotReadAgain)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    const QString before = tmp.filePath("before.tif"), after = tmp.filePath("after.tif");
    // 3 time points of 2 slices; sample value = its index times 7, then times 3.
    python("for path, k in ((sys.argv[1], 7), (sys.argv[2], 3)):\n"
           "    a = np.arange(3 * 2 * 5 * 4, dtype=np.uint16).reshape(3, 2, 5, 4) * k\n"
           "    tifffile.imwrite(path, a, imagej=True, metadata={'axes': 'TZYX'})\n",
           {before, after});
    const QByteArray original = readBytes(before), replacement = readBytes(after);
    ASSERT_EQ(replacement.size(), original.size());
    for (const stackfixtures::DiskChange& change : stackfixtures::diskChanges()) {
        SCOPED_TRACE(change.name);
        const QString path = tmp.filePath("series.tif");
        ASSERT_TRUE(writeBytes(path, original));
        ImageFile stack(QStringList{path});
        ASSERT_EQ(stack.attributes().timePoints, 3);
        std::unique_ptr<ImageFile> first = stack.atTimePoint(0);
        ASSERT_TRUE(first->readAll()) << qPrintable(first->messages().join("; "));
        ASSERT_TRUE(change.apply(path, replacement));
        for (int t : {1, 0}) {
            std::unique_ptr<ImageFile> later = stack.atTimePoint(t);
            ASSERT_NE(later, nullptr);
            EXPECT_FALSE(later->readAll());
            EXPECT_EQ(later->stack(), nullptr);
            EXPECT_TRUE(stackfixtures::hasMessage(
                *later, "series.tif changed on disk after it was opened; open it again to read what it holds now"))
                << qPrintable(later->messages().join("; "));
        }
        ImageFile again(QStringList{path});
        again.fileTimePoint = 1;
        ASSERT_TRUE(again.readAll()) << qPrintable(again.messages().join("; "));
        EXPECT_EQ(again.voxelValue(1, 0, 0, 0), (2 * 20 + 1) * 3);
    }
}

namespace {

// Where a time series keeps its directories: each directory right before
// its page's samples, as acquisition programs write page by page, all
// directories first and the samples after them, or ImageJ's layout: the
// first directory, the samples of every page, then the other directories.
enum class SeriesLayout { DirectoryBeforeSamples, DirectoriesFirst, ImageJ };

// A little-endian time series written here: `frames` time points of
// `slices` pages of 5 rows of 4 16-bit samples, sample value = (page x 20 +
// its index in the page) x 7, rows in strips of 2 (16, 16 and 8 bytes).
// With a description it is an ImageJ hyperstack; without, a stack of
// slices.
struct SeriesFile
{
    QByteArray bytes;
    std::vector<qint64> directoryAt; // each page's directory
    std::vector<qint64> countsAt;  // each page's table of strip byte counts
    std::vector<qint64> samplesAt; // each page's samples
    qint64 lastLink = 0;           // the link after the last page
};

SeriesFile writeSeries(SeriesLayout layout, int frames, int slices, bool described, const char* counts = nullptr)
{
    const int pages = frames * slices, strips = 3, pageBytes = 40;
    const QByteArray description =
        (counts ? QString("ImageJ=1.11a\n%1\n").arg(counts)
                : QString("ImageJ=1.11a\nimages=%1\nslices=%2\nframes=%3\nhyperstack=true\n")
                      .arg(pages).arg(slices).arg(frames))
            .toLatin1()
        + '\0';
    const auto entries = [&](int p) { return p == 0 && described ? 10 : 9; };
    const auto blockSize = [&](int p) {
        return 2 + 12 * entries(p) + 4 + 8 * strips + (p == 0 && described ? description.size() : 0);
    };
    std::vector<qint64> blockAt(size_t(pages), 0);
    SeriesFile file;
    file.samplesAt.resize(size_t(pages));
    qint64 at = 8;
    for (int p = 0; p < pages; ++p) {
        blockAt[size_t(p)] = at;
        at += blockSize(p);
        if (layout == SeriesLayout::DirectoryBeforeSamples) {
            file.samplesAt[size_t(p)] = at;
            at += pageBytes;
        }
        for (int q = 0; q < pages && p == 0 && layout == SeriesLayout::ImageJ; ++q) {
            file.samplesAt[size_t(q)] = at;
            at += pageBytes;
        }
    }
    for (int p = 0; p < pages && layout == SeriesLayout::DirectoriesFirst; ++p) {
        file.samplesAt[size_t(p)] = at;
        at += pageBytes;
    }
    file.directoryAt = blockAt;
    QByteArray& b = file.bytes;
    b = QByteArray(int(at), '\0');
    b[0] = 'I';
    b[1] = 'I';
    putLe16(b, 2, 42);
    putLe32(b, 4, quint32(blockAt[0]));
    for (int p = 0; p < pages; ++p) {
        const qint64 ifd = blockAt[size_t(p)];
        const qint64 offsetsAt = ifd + 2 + 12 * entries(p) + 4, countsAt = offsetsAt + 4 * strips;
        const qint64 descriptionAt = countsAt + 4 * strips;
        putLe16(b, ifd, quint16(entries(p)));
        int i = 0;
        const auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
            const qint64 e = ifd + 2 + 12 * i++;
            putLe16(b, e, tag);
            putLe16(b, e + 2, type);
            putLe32(b, e + 4, count);
            putLe32(b, e + 8, value);
        };
        entry(256, 3, 1, 4);
        entry(257, 3, 1, 5);
        entry(258, 3, 1, 16);
        entry(259, 3, 1, 1);
        entry(262, 3, 1, 1);
        if (p == 0 && described)
            entry(270, 2, quint32(description.size()), quint32(descriptionAt));
        entry(273, 4, strips, quint32(offsetsAt));
        entry(277, 3, 1, 1);
        entry(278, 3, 1, 2);
        entry(279, 4, strips, quint32(countsAt));
        putLe32(b, ifd + 2 + 12 * entries(p), p + 1 < pages ? quint32(blockAt[size_t(p + 1)]) : 0u);
        file.lastLink = ifd + 2 + 12 * entries(p);
        for (int s = 0; s < strips; ++s) {
            putLe32(b, offsetsAt + 4 * s, quint32(file.samplesAt[size_t(p)] + 16 * s));
            putLe32(b, countsAt + 4 * s, s < 2 ? 16u : 8u);
        }
        if (p == 0 && described)
            b.replace(int(descriptionAt), description.size(), description);
        for (int k = 0; k < 20; ++k)
            putLe16(b, file.samplesAt[size_t(p)] + 2 * k, quint16((p * 20 + k) * 7));
        file.countsAt.push_back(countsAt);
    }
    return file;
}

} // namespace

// A page whose strips cannot give its samples, because the file was cut
// inside them or because its strip byte counts are wrong, ends the time
// points before its own and is named; in the first time point, or in a
// stack of slices, it refuses the file. Strips that run past the end of
// the file say it is cut short there, in the same words whether its chain
// is cut too or closes with every directory in it. Every sample of the
// time points kept is the file's.
TEST(MTiffIO, APageWhoseStripsCannotGiveItsSamplesEndsTheTimePointsBeforeIt)
{
    QTemporaryDir tmp;
    const int frames = 3, slices = 2;
    // A fault of one page: the file cut 20 bytes into its samples (inside
    // its second strip), or its three byte counts (16, 16, 8) replaced.
    struct Fault { const char* name; std::vector<quint32> counts; const char* reason; };
    const Fault faults[] = {
        {"samples cut", {}, nullptr},
        {"a count of 0", {0, 16, 8}, "The strips of a page hold 24 bytes, a slice needs 40 bytes"},
        {"a count too small", {16, 16, 6}, "The strips of a page hold 38 bytes, a slice needs 40 bytes"},
        // More than its rows, but past the end of the file: named as a strip outside it.
        {"a huge count", {16, 16, 0xFFFFFFF0u}, nullptr},
        {"split badly", {24, 8, 8}, "Strip 1 holds 8 bytes, its rows take 16 bytes"},
    };
    // The second page of the first and of the middle time point, the last page.
    const int positions[] = {1, 3, 5};
    for (SeriesLayout layout : {SeriesLayout::DirectoryBeforeSamples, SeriesLayout::DirectoriesFirst})
        for (bool described : {true, false})
            for (const Fault& fault : faults)
                for (int page : positions) {
                    SCOPED_TRACE(QString("%1, %2, %3, page %4")
                                     .arg(layout == SeriesLayout::DirectoriesFirst ? "directories first"
                                                                                    : "directory before samples",
                                          described ? "hyperstack" : "slices", fault.name)
                                     .arg(page + 1)
                                     .toStdString());
                    SeriesFile file = writeSeries(layout, frames, slices, described);
                    QByteArray bytes = file.bytes;
                    const bool cut = fault.counts.empty();
                    if (cut)
                        bytes.truncate(int(file.samplesAt[size_t(page)] + 20));
                    for (size_t s = 0; s < fault.counts.size(); ++s)
                        putLe32(bytes, file.countsAt[size_t(page)] + 4 * qint64(s), fault.counts[s]);
                    const QString path = tmp.filePath("f.tif");
                    ASSERT_TRUE(writeBytes(path, bytes));
                    // Strip 1 of the page cut short, 16 bytes from its samples' start;
                    // or strip 2 counting more bytes than the file holds.
                    const QString outside =
                        cut ? QString("Strip 1 at offset %1 with 16 bytes lies outside the file (%2 bytes)")
                                  .arg(file.samplesAt[size_t(page)] + 16)
                                  .arg(bytes.size())
                            : QString("Strip 2 at offset %1 with %2 bytes lies outside the file (%3 bytes)")
                                  .arg(file.samplesAt[size_t(page)] + 32)
                                  .arg(fault.counts.empty() ? 0 : fault.counts.back())
                                  .arg(bytes.size());
                    const bool past = cut || !fault.reason;
                    // Cut page by page, the directories after the page are gone too.
                    const bool chainCut = cut && layout == SeriesLayout::DirectoryBeforeSamples && page + 1 < 6;
                    const int whole = described ? page / slices : 0;

                    ImageFile image(QStringList{path});
                    const StackAttributes& a = image.attributes();
                    if (whole == 0) {
                        EXPECT_EQ(a.fileType, UNKNOWN);
                        const QString said = image.messages().join("|");
                        if (chainCut)
                            EXPECT_TRUE(said.startsWith("IFD offset ")) << qPrintable(said);
                        else
                            EXPECT_EQ(said.toStdString(),
                                      QString("Page %1 of f.tif: %2")
                                          .arg(page + 1)
                                          .arg(past ? outside : QString(fault.reason))
                                          .toStdString());
                        continue;
                    }
                    ASSERT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
                    EXPECT_EQ(a.timePoints, whole);
                    EXPECT_EQ(a.fileZ, slices);
                    const QString note = image.unreadTimePoints;
                    const QString start = QString("read %1 of %2 time points: ").arg(whole).arg(frames);
                    const QString expected =
                        past ? QString("f.tif is cut short in time point %1: page %2: %3")
                                  .arg(whole + 1).arg(page + 1).arg(outside)
                            : QString("page %1 of f.tif, in time point %2: %3")
                                  .arg(page + 1).arg(whole + 1).arg(fault.reason);
                    EXPECT_EQ(note.toStdString(), (start + expected).toStdString());
                    for (int t = 0; t < whole; ++t) {
                        std::unique_ptr<ImageFile> read = image.atTimePoint(t);
                        ASSERT_TRUE(read->readAll()) << qPrintable(read->messages().join("; "));
                        for (int z = 0; z < slices; ++z)
                            for (int k = 0; k < 20; ++k)
                                ASSERT_EQ(read->voxelValue(k % 4, k / 4, z, 0), ((t * slices + z) * 20 + k) * 7)
                                    << t << " " << z << " " << k;
                    }
                    EXPECT_FALSE(image.atTimePoint(whole)->readAll());
                }
}

// An ImageJ description that counts fewer images than the file holds whole
// pages leaves none of them out without a word, whether the chain ends
// whole or its last link leads nowhere: the pages it counts are read as it
// counts them and the load's note names the pages after them, a directory
// unlike the pages that the last link leads to too. A description whose
// counts do not agree has every page read as a slice, and says so.
TEST(MTiffIO, ADescriptionCountingFewerImagesThanThePagesLeavesNoneOutUnsaid)
{
    QTemporaryDir tmp;
    // described: the pages the description counts, read as frames time
    // points; note: the description's counts when they do not agree.
    const struct { const char* counts; int described, frames; const char* note; } cases[] = {
        {"images=6", 6, 1, nullptr},
        {"images=1\nslices=12", 12, 1, "images 1, channels 1, slices 12, frames 1"},
        {"images=6\nslices=2\nframes=3", 6, 3, nullptr},
        {"images=12\nslices=2\nframes=6", 12, 6, nullptr},
    };
    enum Link { Whole, ToTheEnd, ToTheFirst, ToADirectoryUnlikeThePages };
    for (const auto& k : cases)
        for (Link link : {Whole, ToTheEnd, ToTheFirst, ToADirectoryUnlikeThePages}) {
            SCOPED_TRACE(QString("%1, link %2").arg(k.counts).arg(int(link)).toStdString());
            SeriesFile file = writeSeries(SeriesLayout::DirectoryBeforeSamples, 6, 2, true, k.counts);
            QByteArray& bytes = file.bytes;
            if (link == ToTheEnd)
                putLe32(bytes, file.lastLink, quint32(bytes.size()));
            if (link == ToTheFirst)
                putLe32(bytes, file.lastLink, 8u);
            if (link == ToADirectoryUnlikeThePages) {
                // A directory of 8 x 8 pixels whose link leads outside the file.
                const RawTiff extra = makeRawTiff({{{256, 3, 1, 8}, {257, 3, 1, 8}, {258, 3, 1, 16}, {259, 3, 1, 1},
                                                    {273, 4, 1, 8}, {279, 4, 1, 128}}});
                putLe32(bytes, file.lastLink, quint32(bytes.size()));
                QByteArray directory = extra.bytes.mid(8);
                putLe32(directory, extra.nextFields[0] - 8, 0xFFFFFFF0u);
                bytes.append(directory);
            }
            const QString path = tmp.filePath("f.tif");
            ASSERT_TRUE(writeBytes(path, bytes));
            ImageFile image(QStringList{path});
            const StackAttributes& a = image.attributes();
            ASSERT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
            EXPECT_EQ(a.timePoints, k.frames);
            EXPECT_EQ(a.fileZ, k.described / k.frames);
            EXPECT_EQ(image.descriptionNote.toStdString(),
                      k.note ? QString("The ImageJ description of f.tif (%1) does not match its 12 pages: every page "
                                       "is read as a slice").arg(k.note).toStdString()
                             : std::string());
            const int pages = 12 + (link == ToADirectoryUnlikeThePages ? 1 : 0);
            QString unread;
            if (k.described < 12)
                unread = QString("read %1 of %2 pages: f.tif holds %3 pages after the %1 its ImageJ description counts")
                             .arg(k.described).arg(pages).arg(pages - k.described);
            else if (!k.note && pages > 12)
                unread = "read 12 of 13 pages: page 13 of f.tif: Images in file not compatible, ImageWidth";
            EXPECT_EQ(image.unreadTimePoints.toStdString(), unread.toStdString());
            const int slices = k.described / k.frames;
            std::unique_ptr<ImageFile> last = image.atTimePoint(k.frames - 1);
            ASSERT_TRUE(last->readAll()) << qPrintable(last->messages().join("; "));
            for (int z = 0; z < slices; ++z)
                EXPECT_EQ(last->voxelValue(3, 4, z, 0), (((k.frames - 1) * slices + z) * 20 + 19) * 7) << z;
        }
}

// An ImageJ time series whose pages end before those its description
// counts keeps the time points it holds whole and says which it could not
// read: whether its directories end whole, its chain is cut, or, in
// ImageJ's layout (the first directory, every page's samples, then the
// other directories), its tail or its samples are cut. In that layout the
// first link, pointing right after the samples, confirms where they lie.
// A page of the first time point missing refuses the file, naming it.
TEST(MTiffIO, AnImageJSeriesWhosePagesEndEarlyKeepsTheTimePointsItHolds)
{
    QTemporaryDir tmp;
    const int frames = 4, slices = 2;
    struct Case
    {
        const char* name;
        SeriesLayout layout;
        int written;        // time points written
        // The file's bytes (and with them how it ends) from what was written.
        std::function<QByteArray(const SeriesFile&)> damage;
        int whole;          // time points read; 0: refused
        std::function<QString(const SeriesFile&, qint64 size)> says; // the note, or the refusal
        const char* counts = "images=8\nslices=2\nframes=4\nhyperstack=true";
        int channels = 1;
    };
    const auto keep = [](const SeriesFile& f) { return f.bytes; };
    const Case cases[] = {
        {"directories that end whole after page 7", SeriesLayout::DirectoryBeforeSamples, frames,
         [](const SeriesFile& f) {
             QByteArray b = f.bytes.left(int(f.directoryAt[7]));
             putLe32(b, f.directoryAt[6] + 2 + 12 * 9, 0);
             return b;
         },
         3, [](const SeriesFile&, qint64) {
             return QString("read 3 of 4 time points: f.tif ends in time point 4: it holds 7 of the 8 pages its "
                            "ImageJ description counts");
         }},
        {"a chain cut inside the directory of page 8", SeriesLayout::DirectoryBeforeSamples, frames,
         [](const SeriesFile& f) { return f.bytes.left(int(f.directoryAt[7] + 20)); }, 3,
         [](const SeriesFile& f, qint64 size) {
             return QString("read 3 of 4 time points: f.tif is cut short in time point 4: IFD at offset %1 with 9 "
                            "entries runs past the end of the file (%2 bytes)")
                 .arg(f.directoryAt[7]).arg(size);
         }},
        {"not one time point whole: a chain cut inside the directory of page 2", SeriesLayout::DirectoryBeforeSamples,
         frames, [](const SeriesFile& f) { return f.bytes.left(int(f.directoryAt[1] + 20)); }, 0,
         [](const SeriesFile& f, qint64 size) {
             return QString("IFD at offset %1 with 9 entries runs past the end of the file (%2 bytes)")
                 .arg(f.directoryAt[1]).arg(size);
         }},
        {"slices alone, a chain cut inside the directory of page 5", SeriesLayout::DirectoryBeforeSamples, frames,
         [](const SeriesFile& f) { return f.bytes.left(int(f.directoryAt[4] + 20)); }, 0,
         [](const SeriesFile& f, qint64 size) {
             return QString("IFD at offset %1 with 9 entries runs past the end of the file (%2 bytes)")
                 .arg(f.directoryAt[4]).arg(size);
         },
         "images=8\nslices=8"},
        {"ImageJ's layout, its tail cut inside the directory of page 4", SeriesLayout::ImageJ, frames,
         [](const SeriesFile& f) { return f.bytes.left(int(f.directoryAt[3] + 20)); }, 4,
         [](const SeriesFile&, qint64 size) { return directoriesCutNote("f.tif", size, 8); }},
        // Cut before a directory after the samples is whole, the first
        // link still says where the samples end: right where it points.
        {"ImageJ's layout, its tail cut after the first directory", SeriesLayout::ImageJ, frames,
         [](const SeriesFile& f) { return f.bytes.left(int(f.directoryAt[1])); }, 4,
         [](const SeriesFile&, qint64 size) { return directoriesCutNote("f.tif", size, 8); }},
        {"ImageJ's layout, cut inside the samples of page 7", SeriesLayout::ImageJ, frames,
         [](const SeriesFile& f) { return f.bytes.left(int(f.samplesAt[6] + 20)); }, 3,
         [](const SeriesFile& f, qint64 size) {
             return QString("read 3 of 4 time points: f.tif is cut short in time point 4: page 7: Strip 1 at offset "
                            "%1 with 16 bytes lies outside the file (%2 bytes)")
                 .arg(f.samplesAt[6] + 16).arg(size);
         }},
        {"ImageJ's layout, cut inside the samples of page 2", SeriesLayout::ImageJ, frames,
         [](const SeriesFile& f) { return f.bytes.left(int(f.samplesAt[1] + 20)); }, 0,
         [](const SeriesFile& f, qint64 size) {
             return QString("Page 2 of f.tif: Strip 1 at offset %1 with 16 bytes lies outside the file (%2 bytes)")
                 .arg(f.samplesAt[1] + 16).arg(size);
         }},
        // The directories after the samples of 3 time points lie where the
        // fourth one's would: they are not taken for samples.
        {"ImageJ's layout of 3 time points described as 4", SeriesLayout::ImageJ, 3, keep, 3,
         [](const SeriesFile&, qint64) {
             return QString("read 3 of 4 time points: f.tif ends in time point 4: it holds 6 of the 8 pages its "
                            "ImageJ description counts");
         }},
        {"directories first, 3 time points described as 4", SeriesLayout::DirectoriesFirst, 3, keep, 3,
         [](const SeriesFile&, qint64) {
             return QString("read 3 of 4 time points: f.tif ends in time point 4: it holds 6 of the 8 pages its "
                            "ImageJ description counts");
         }},
        // Two channels: 6 pages hold one time point of 2 slices whole.
        {"channels, directories that end whole after page 6", SeriesLayout::DirectoryBeforeSamples, 3, keep, 1,
         [](const SeriesFile&, qint64) {
             return QString("read 1 of 3 time points: f.tif ends in time point 2: it holds 6 of the 12 pages its "
                            "ImageJ description counts");
         },
         "channels=2\nslices=2\nframes=3", 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const SeriesFile file = writeSeries(k.layout, k.written, slices, true, k.counts);
        const QByteArray bytes = k.damage(file);
        const QString path = tmp.filePath("f.tif");
        ASSERT_TRUE(writeBytes(path, bytes));
        ImageFile image(QStringList{path});
        const StackAttributes& a = image.attributes();
        const QString says = k.says(file, bytes.size());
        if (k.whole == 0) {
            EXPECT_EQ(a.fileType, UNKNOWN);
            EXPECT_EQ(image.messages().join("|").toStdString(), says.toStdString());
            continue;
        }
        ASSERT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
        const int z = slices;
        EXPECT_EQ(a.timePoints, k.whole);
        EXPECT_EQ(a.fileZ, z);
        EXPECT_EQ(a.channels, k.channels);
        EXPECT_EQ(image.unreadTimePoints.toStdString(), says.toStdString());
        EXPECT_TRUE(image.descriptionNote.isEmpty()) << qPrintable(image.descriptionNote);
        // Page (t x slices + z) x channels + c of the file.
        for (int t = 0; t < k.whole; ++t) {
            std::unique_ptr<ImageFile> read = image.atTimePoint(t);
            ASSERT_TRUE(read->readAll()) << qPrintable(read->messages().join("; "));
            for (int s = 0; s < z; ++s)
                for (int c = 0; c < k.channels; ++c)
                    for (int i = 0; i < 20; ++i)
                        ASSERT_EQ(read->voxelValue(i % 4, i / 4, s, c), (((t * z + s) * k.channels + c) * 20 + i) * 7)
                            << t << " " << s << " " << c << " " << i;
        }
        EXPECT_FALSE(image.atTimePoint(k.whole)->readAll());
    }
}

// An ImageJ hyperstack of colour pages (three samples per pixel) reads as
// its slices and time points, each page a slice of three channels, also
// when its description counts the three samples as its channels; a
// description that counts other channels for such pages is not followed,
// and says so.
TEST(MTiffIO, AnImageJHyperstackOfColourPagesKeepsItsSlicesAndTimePoints)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    const struct { const char* name; const char* edit; int t, z; const char* note; } cases[] = {
        {"slices and time points", nullptr, 3, 2, nullptr},
        {"channels counted as the samples of a pixel", "b'\\nloop=false', b'\\nchannels=3'", 3, 2, nullptr},
        {"channels counted", "b'\\nloop=false', b'\\nchannels=2'", 1, 6,
         "The ImageJ description of rgb.tif (images 6, channels 2, slices 2, frames 3) counts channels of pages that "
         "hold 3 samples per pixel: every page is read as a slice"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = tmp.filePath("rgb.tif");
        // Sample value = its index in the array (modulo 256).
        python(QString("a = (np.arange(3 * 2 * 5 * 4 * 3) % 251).astype(np.uint8).reshape(3, 2, 5, 4, 3)\n"
                       "tifffile.imwrite(sys.argv[1], a, imagej=True, photometric='rgb', "
                       "metadata={'axes': 'TZYXS'})\n")
                   + (k.edit ? QString("b = open(sys.argv[1], 'rb').read().replace(%1)\n"
                                       "open(sys.argv[1], 'wb').write(b)\n")
                                   .arg(k.edit)
                             : QString()),
               {path});
        ImageFile image(QStringList{path});
        const StackAttributes& a = image.attributes();
        ASSERT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
        EXPECT_EQ(a.channels, 3);
        EXPECT_EQ(a.fileZ, k.z);
        EXPECT_EQ(a.timePoints, k.t);
        EXPECT_EQ(image.descriptionNote.toStdString(), k.note ? std::string(k.note) : std::string());
        for (int t = 0; t < k.t; ++t) {
            std::unique_ptr<ImageFile> read = image.atTimePoint(t);
            ASSERT_TRUE(read->readAll()) << qPrintable(read->messages().join("; "));
            for (int z = 0; z < k.z; ++z)
                for (int c = 0; c < 3; ++c)
                    for (const QPoint& p : {QPoint(0, 0), QPoint(3, 4), QPoint(1, 2)}) {
                        const int page = t * k.z + z;
                        ASSERT_EQ(read->voxelValue(p.x(), p.y(), z, c), ((page * 20 + p.y() * 4 + p.x()) * 3 + c) % 251)
                            << t << " " << z << " " << c;
                    }
        }
    }
}

// Pages like the first that follow a page unlike it, or one whose strips
// cannot give its samples, in an ImageJ file whose chain breaks after them
// are not read; the load's note names the page that ends them, or, when
// the description counts fewer pages than those before it, the pages after
// those it counts.
TEST(MTiffIO, PagesLeftOutAfterOneUnlikeTheFirstAreNamed)
{
    QTemporaryDir tmp;
    const struct { const char* counts; int frames, read; bool likeAfter; bool unlike; const char* note; } cases[] = {
        {"images=6", 1, 6, true, true, "read 6 of 14 pages: f.tif holds 8 pages after the 6 its ImageJ description counts"},
        {"images=12\nslices=2\nframes=6", 6, 12, true, true,
         "read 12 of 14 pages: page 13 of f.tif: Images in file not compatible, ImageWidth"},
        {"images=12", 1, 12, true, false,
         "read 12 of 14 pages: page 13 of f.tif: The strips of a page hold 24 bytes, a slice needs 40 bytes"},
        {"images=12", 1, 12, false, true,
         "read 12 of 13 pages: page 13 of f.tif: Images in file not compatible, ImageWidth"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(QString("%1, %2 page after").arg(k.counts).arg(k.likeAfter ? "a" : "no").toStdString());
        // 14 pages, or 13: the 13th ends the chain.
        SeriesFile file =
            writeSeries(SeriesLayout::DirectoryBeforeSamples, k.likeAfter ? 7 : 13, k.likeAfter ? 2 : 1, true, k.counts);
        QByteArray& bytes = file.bytes;
        if (k.unlike)
            putLe32(bytes, file.directoryAt[12] + 2 + 8, 8); // ImageWidth 8 instead of 4
        else
            putLe32(bytes, file.countsAt[12], 0);
        putLe32(bytes, file.lastLink, quint32(bytes.size())); // the chain leads outside the file
        const QString path = tmp.filePath("f.tif");
        ASSERT_TRUE(writeBytes(path, bytes));
        ImageFile image(QStringList{path});
        const StackAttributes& a = image.attributes();
        ASSERT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
        EXPECT_EQ(a.timePoints, k.frames);
        EXPECT_EQ(a.fileZ, k.read / k.frames);
        EXPECT_EQ(image.unreadTimePoints.toStdString(), k.note);
        std::unique_ptr<ImageFile> last = image.atTimePoint(k.frames - 1);
        ASSERT_TRUE(last->readAll()) << qPrintable(last->messages().join("; "));
        EXPECT_EQ(last->voxelValue(3, 4, k.read / k.frames - 1, 0), ((k.read - 1) * 20 + 19) * 7);
    }
}

namespace {

// Writes ImageJ time series of 4 time points of 2 slices (8 pages of 5 rows
// of 4 16-bit samples in strips of 3 and 2 rows; sample i of page p =
// (p x 20 + i) x 7) to <dir>/<layout>_<chain>.tif, each page's directory
// and samples where the layout puts them and its chain linked as named:
// whole; closed after the third directory; cut right after the second
// directory (with its values: what is left of a directory cut before its
// strip offsets cannot say where its page lies, and the first link then
// confirms ImageJ's layout whatever the order of the samples); the first
// link past the end of the file, to the first
// directory itself, or 0. tifffile reads the samples of every whole-chain
// file whose pages are all there.
const char* const LaidOutSeries = R"(
import struct, os
W, H, P = 4, 5, 8
desc = b'ImageJ=1.11a\nimages=8\nslices=2\nframes=4\nhyperstack=true\n\0'
def samples(p):
    return (np.arange(p * 20, p * 20 + 20, dtype='<u2') * 7).tobytes()
def directory(p, at, strips):
    n = 10 if p == 0 else 9
    body = bytearray(2 + 12 * n + 4)
    extra = at + len(body)
    entries = [(256, 3, 1, W), (257, 3, 1, H), (258, 3, 1, 16), (259, 3, 1, 1), (262, 3, 1, 1)]
    if p == 0:
        entries.append((270, 2, len(desc), extra + 8))
    entries += [(273, 4, 2, extra), (277, 3, 1, 1), (278, 3, 1, 3), (279, 3, 2, 24 | (16 << 16))]
    struct.pack_into('<H', body, 0, n)
    for i, (tag, typ, count, value) in enumerate(entries):
        struct.pack_into('<HHII', body, 2 + 12 * i, tag, typ, count, value)
    tail = struct.pack('<II', strips, strips + 24) + (desc if p == 0 else b'')
    return body, tail
def build(items):
    # items: ('d', p) a directory, ('s', p) page p's samples, ('x', n) n other bytes
    where, at = {}, 8
    for it in items:
        where[it] = at
        at += (2 + 12 * (10 if it[1] == 0 else 9) + 4 + 8 + (len(desc) if it[1] == 0 else 0)) if it[0] == 'd' else (40 if it[0] == 's' else it[1])
    return where, at
def write(path, items, chain, inside=False):
    where, size = build(items)
    dirs = [it for it in items if it[0] == 'd']
    b = bytearray(size)
    b[0:8] = struct.pack('<2sHI', b'II', 42, where[dirs[0]])
    links = []
    for k, d in enumerate(dirs):
        p = d[1]
        strips = where[('s', p)] if ('s', p) in where else 0
        if p == 0 and inside:
            strips = where[d] + 10
        body, tail = directory(p, where[d], strips)
        at = where[d]
        b[at:at + len(body)] = body
        b[at + len(body):at + len(body) + len(tail)] = tail
        links.append(at + len(body) - 4)
        nxt = where[dirs[k + 1]] if k + 1 < len(dirs) else 0
        struct.pack_into('<I', b, links[-1], nxt)
    for it in items:
        if it[0] == 's':
            b[where[it]:where[it] + 40] = samples(it[1])
        if it[0] == 'x':
            b[where[it]:where[it] + it[1]] = b'\xee' * it[1]
    if chain == 'closed':
        struct.pack_into('<I', b, links[2], 0)
    if chain == 'past':
        struct.pack_into('<I', b, links[0], len(b) + 4096)
    if chain == 'itself':
        struct.pack_into('<I', b, links[0], where[dirs[0]])
    if chain == 'zero':
        struct.pack_into('<I', b, links[0], 0)
    if chain == 'cut':
        b = b[:where[dirs[1]] + 2 + 12 * 9 + 4 + 8]
    open(path, 'wb').write(b)
S = [('s', p) for p in range(P)]
D = [('d', p) for p in range(P)]
layouts = {
    'contiguous': ([D[0]] + S + D[1:], False),
    'gap': ([D[0]] + S[:5] + [('x', 100)] + S[5:] + D[1:], False),
    'rewritten': ([D[0]] + S[:3] + [('x', 40)] + S[4:] + [S[3]] + D[1:], False),
    'swapped': ([D[0], S[0], S[2], S[1]] + S[3:] + D[1:], False),
    'reversed': ([D[0]] + S[::-1] + D[1:], False),
    'own': ([x for p in range(P) for x in (D[p], S[p])], False),
    'first': (D[:6] + S[:6] + [('x', 80)], False),
    'inside': ([D[0]] + S + D[1:], True),
}
for name, (items, inside) in layouts.items():
    for chain in ('whole', 'closed', 'cut', 'past', 'itself', 'zero'):
        path = '%s/%s_%s.tif' % (sys.argv[1], name, chain)
        write(path, items, chain, inside)
        if chain == 'whole' and name not in ('first', 'inside'):
            with tifffile.TiffFile(path) as f:
                a = np.stack([page.asarray() for page in f.pages])
            assert a.shape == (8, 5, 4), (name, a.shape)
            assert np.array_equal(a.reshape(-1), np.arange(160, dtype='<u2') * 7), name
)";

} // namespace

// An ImageJ series whose directories end before the pages its description
// counts has pages made from ImageJ's layout (the first directory, the
// samples of every page one after another, the other directories) only
// where the file confirms that layout: the directories after the samples
// start where they end, or the file ends inside them, or there is no other
// directory and the file ends with the samples. Every other layout and
// chain reads the pages its directories give, each from its own place, or
// is refused: no time point holds another page's samples or bytes that are
// no samples, and every time point not read is said.
TEST(MTiffIO, PagesAreMadeFromImageJsLayoutOnlyWhereTheFileConfirmsIt)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    python(LaidOutSeries, {tmp.path()});
    const char* const chains[] = {"whole", "closed", "cut", "past", "itself", "zero"};
    // Per chain, in that order: the time points read (of 4; 0 refused; -1
    // the first page alone, its one directory not followed).
    const struct { const char* layout; int read[6]; } cases[] = {
        {"contiguous", {4, 1, 4, 4, 4, 4}},
        {"gap", {4, 1, 1, 0, 0, -1}},
        {"rewritten", {4, 1, 1, 0, 0, -1}},
        {"swapped", {4, 1, 1, 0, 0, -1}},
        {"reversed", {4, 1, 1, 0, 0, -1}},
        {"own", {4, 1, 0, 0, 0, -1}},
        {"first", {3, 1, 0, 0, 0, -1}},
        {"inside", {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& k : cases)
        for (int chain = 0; chain < 6; ++chain) {
            const QString name = QString("%1_%2.tif").arg(k.layout, chains[chain]);
            SCOPED_TRACE(name.toStdString());
            ImageFile image(QStringList{tmp.filePath(name)});
            const StackAttributes& a = image.attributes();
            const int read = a.fileType != MTIFF ? 0 : a.fileZ == 1 ? -1 : a.timePoints;
            EXPECT_EQ(read, k.read[chain]) << qPrintable(image.messages().join("|") + image.unreadTimePoints);
            if (a.fileType != MTIFF) {
                EXPECT_FALSE(image.messages().isEmpty());
                continue;
            }
            if (read == -1) {
                EXPECT_EQ(a.timePoints, 1);
                EXPECT_FALSE(image.descriptionNote.isEmpty());
                ASSERT_TRUE(image.readAll()) << qPrintable(image.messages().join("; "));
                for (int i = 0; i < 20; ++i)
                    ASSERT_EQ(image.voxelValue(i % 4, i / 4, 0, 0), i * 7) << i;
                continue;
            }
            EXPECT_EQ(a.fileZ, 2);
            // Time points left out are said where the load is said, and
            // so is a cut that leaves none out.
            EXPECT_EQ(image.unreadTimePoints.isEmpty(), read == 4 && chain != 2) << qPrintable(image.unreadTimePoints);
            for (int t = 0; t < read; ++t) {
                std::unique_ptr<ImageFile> tp = image.atTimePoint(t);
                ASSERT_TRUE(tp->readAll()) << qPrintable(tp->messages().join("; "));
                for (int z = 0; z < 2; ++z)
                    for (int i = 0; i < 20; ++i)
                        ASSERT_EQ(tp->voxelValue(i % 4, i / 4, z, 0), ((t * 2 + z) * 20 + i) * 7)
                            << "time point " << t << " slice " << z << " sample " << i;
            }
        }
}

namespace {

// Writes a file of `pages` 1 x 1 8-bit pages in ImageJ's layout whose
// description is argv[2]: the first directory, every page's sample, then,
// when argv[4] is "dirs", the second page's directory where the samples
// end and the third's cut short; with "none", nothing after the samples
// (the first link 0).
const char* const OneVoxelPages = R"(
import struct
path, desc, pages, tail = sys.argv[1], sys.argv[2].encode() + b'\0', int(sys.argv[3]), sys.argv[4]
def directory(at, strip, link, description):
    n = 10 if description else 9
    entries = [(256, 3, 1, 1), (257, 3, 1, 1), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1)]
    if description:
        entries.append((270, 2, len(desc), at + 2 + 12 * n + 4))
    entries += [(273, 4, 1, strip), (277, 3, 1, 1), (278, 3, 1, 1), (279, 4, 1, 1)]
    b = struct.pack('<H', n) + b''.join(struct.pack('<HHII', *e) for e in entries) + struct.pack('<I', link)
    return b + (desc if description else b'')
start = 8 + len(directory(8, 0, 0, True))
end = start + pages
second = directory(end, start + 1, end + 130, False)
first = directory(8, start, end if tail == 'dirs' else 0, True)
b = b'II*\0' + struct.pack('<I', 8) + first + bytes(i % 251 for i in range(pages))
if tail == 'dirs':
    b += second + directory(end + 130, start + 2, 0, False)[:20]
open(path, 'wb').write(b)
)";

// The bytes the allocator holds.
qint64 heldBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks) + qint64(m.hblkhd);
}

} // namespace

// A description that counts far more pages than its file holds, or as many
// as a file of one-voxel pages holds, costs no more than the pages' places
// in the file: the pages made from ImageJ's layout share the first
// directory, and their count is bounded by the file before anything is
// made. Each page holds its own sample.
TEST(MTiffIO, PagesMadeFromImageJsLayoutCostNoMoreThanTheirPlaceInTheFile)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    const int pages = 20000;
    const struct { const char* name; const char* description; const char* tail; int slices, timePoints; } cases[] = {
        {"as many slices as the file holds, a directory after the samples",
         "ImageJ=1.11a\nimages=20000\nslices=20000", "dirs", pages, 1},
        {"a billion time points over one directory", "ImageJ=1.11a\nimages=1000000000\nframes=1000000000", "none", 1,
         pages},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = tmp.filePath("claim.tif");
        python(OneVoxelPages, {path, k.description, QString::number(pages), k.tail});
        const qint64 before = heldBytes();
        ImageFile owner;
        MTiffIO io(&owner, {path});
        const qint64 held = heldBytes() - before;
        EXPECT_LT(held, 4 << 20) << "bytes held by the description of " << pages << " pages";
        ASSERT_EQ(owner.attributes().fileType, MTIFF) << qPrintable(owner.messages().join("; "));
        EXPECT_EQ(owner.attributes().fileZ, k.slices);
        EXPECT_EQ(owner.attributes().timePoints, k.timePoints);
        for (int page : {0, 1, 2, pages / 2, pages - 1}) {
            owner.fileTimePoint = k.timePoints > 1 ? page : 0;
            const int z = k.timePoints > 1 ? 0 : page;
            ASSERT_TRUE(io.readLayers(z, z, 1)) << qPrintable(owner.messages().join("; "));
            EXPECT_EQ(owner.voxelValue(0, 0, 0, 0), page % 251) << page;
        }
    }
}

// A stack ImageJ writes as one directory followed by the samples of every
// page (its form above 4 GB) reads as its description's time points,
// slices and channels, each page from its place after the one before, when
// nothing but padding lies between the directory and the samples and
// nothing after them; so does ImageJ's layout whose first link is 0, from
// the directories after the samples. A file that ends early keeps its
// whole time points and says so; one whose bytes do not confirm the layout
// is its first page, with a note. tifffile reads the same samples.
TEST(MTiffIO, AnImageJStackOfOneDirectoryReadsEveryPageItsFileHolds)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    const QString path = tmp.filePath("one.tif");
    // 3 time points x 4 slices x 2 channels of 24 x 16; sample = index x 7.
    const QString write = "a = (np.arange(3 * 4 * 2 * 16 * 24) * 7).astype(np.uint16).reshape(3, 4, 2, 16, 24)\n"
                          "tifffile.imwrite(sys.argv[1], a, imagej=True, truncate=%1, metadata={'axes': 'TZCYX'})\n"
                          "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                          "start = tifffile.TiffFile(sys.argv[1]).pages[0].dataoffsets[0]\n"
                          "%2\n"
                          "open(sys.argv[1], 'wb').write(b)\n"
                          "print(start)\n";
    const int page = 16 * 24 * 2;
    const struct
    {
        const char* name;
        bool truncate;
        const char* edit; // python on the bytes b; start is where the samples begin
        int timePoints;   // 0: the first page alone
        std::function<QString(qint64 start)> note;
    } cases[] = {
        {"whole", true, "", 3, nullptr},
        {"ImageJ's layout, its first link 0", false, "b[8 + 2 + 12 * 14:8 + 2 + 12 * 14 + 4] = bytes(4)", 3, nullptr},
        {"cut inside time point 3", true, "del b[start + 16 * 768 + 100:]", 2,
         [](qint64 start) {
             return QString("read 2 of 3 time points: one.tif is cut short in time point 3: page 17: Strip 0 at "
                            "offset %1 with 768 bytes lies outside the file (%2 bytes)")
                 .arg(start + 16 * 768).arg(start + 16 * 768 + 100);
         }},
        {"other bytes after the samples", true, "b += bytes(range(256)) * 4", 0, nullptr},
        {"something between the directory and the samples", true, "b[start - 2] = 1", 0, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const qint64 start =
            python(write.arg(k.truncate ? "True" : "False", k.edit), {path}).toLongLong();
        ASSERT_GT(start, 8);
        EXPECT_EQ(ImageFile::detectFileType(path), MTIFF);
        ImageFile image(QStringList{path});
        const StackAttributes& a = image.attributes();
        ASSERT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
        if (k.timePoints == 0) {
            EXPECT_EQ(a.timePoints, 1);
            EXPECT_EQ(a.fileZ, 1);
            EXPECT_EQ(a.channels, 1);
            EXPECT_FALSE(image.descriptionNote.isEmpty());
            continue;
        }
        EXPECT_EQ(a.timePoints, k.timePoints);
        EXPECT_EQ(a.fileZ, 4);
        EXPECT_EQ(a.channels, 2);
        EXPECT_EQ(image.unreadTimePoints.toStdString(), k.note ? k.note(start).toStdString() : std::string());
        for (int t = 0; t < k.timePoints; ++t) {
            std::unique_ptr<ImageFile> read = image.atTimePoint(t);
            ASSERT_TRUE(read->readAll()) << qPrintable(read->messages().join("; "));
            for (int z = 0; z < 4; ++z)
                for (int c = 0; c < 2; ++c)
                    for (const QPoint& p : {QPoint(0, 0), QPoint(23, 15), QPoint(5, 9)})
                        ASSERT_EQ(read->voxelValue(p.x(), p.y(), z, c),
                                  quint16(((((t * 4 + z) * 2 + c) * 16 + p.y()) * 24 + p.x()) * 7))
                            << t << " " << z << " " << c;
        }
        if (k.timePoints == 3 && k.truncate)
            EXPECT_EQ(python("a = tifffile.imread(sys.argv[1])\n"
                             "print(a.shape, np.array_equal(a.reshape(-1), (np.arange(a.size) * 7).astype(np.uint16)))\n",
                             {path}),
                      "(3, 4, 2, 16, 24) True");
        (void)page;
    }
}

// The pages of such a stack lie where a 64-bit offset puts them, beyond
// the 4 GiB a directory can point to: the last time point of a stack of
// 4.2 GB (a sparse file) holds its own samples.
TEST(MTiffIO, AnImageJStackOfOneDirectoryReadsPagesBeyondFourGigabytes)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    const QString path = tmp.filePath("big.tif");
    // 520 time points x 4 slices x 2 channels of 1024 x 512 16-bit (1 MiB a
    // page); pages 0, 4152 and 4159 hold 1000 + their number at sample k of
    // row k, every other sample is 0.
    const QString out = python(R"(
import struct
W, H, T, Z, C = 1024, 512, 520, 4, 2
desc = b'ImageJ=1.11a\nimages=%d\nchannels=%d\nslices=%d\nframes=%d\nhyperstack=true\n\0' % (T * Z * C, C, Z, T)
n = 10
start = 8 + 2 + 12 * n + 4 + len(desc)
entries = [(256, 3, 1, W), (257, 3, 1, H), (258, 3, 1, 16), (259, 3, 1, 1), (262, 3, 1, 1),
           (270, 2, len(desc), 8 + 2 + 12 * n + 4), (273, 4, 1, start), (277, 3, 1, 1), (278, 3, 1, H),
           (279, 4, 1, W * H * 2)]
with open(sys.argv[1], 'wb') as f:
    f.write(b'II*\0' + struct.pack('<I', 8) + struct.pack('<H', n))
    f.write(b''.join(struct.pack('<HHII', *e) for e in entries) + struct.pack('<I', 0) + desc)
    for p in (0, 4152, 4159):
        for k in (0, 100, 511):
            f.seek(start + p * W * H * 2 + (k * W + k) * 2)
            f.write(struct.pack('<H', 1000 + p))
    f.truncate(start + T * Z * C * W * H * 2)
print(start + T * Z * C * W * H * 2)
)",
                               {path});
    ASSERT_GT(out.toLongLong(), qint64(1) << 32);
    ImageFile image(QStringList{path});
    const StackAttributes& a = image.attributes();
    ASSERT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
    EXPECT_EQ(a.timePoints, 520);
    EXPECT_EQ(a.fileZ, 4);
    EXPECT_EQ(a.channels, 2);
    EXPECT_TRUE(image.unreadTimePoints.isEmpty()) << qPrintable(image.unreadTimePoints);
    const struct { int t, z, c, page; } samples[] = {{0, 0, 0, 0}, {519, 0, 0, 4152}, {519, 3, 1, 4159}};
    for (const auto& s : samples) {
        std::unique_ptr<ImageFile> read = image.atTimePoint(s.t);
        ASSERT_TRUE(read->readAll()) << qPrintable(read->messages().join("; "));
        for (int k : {0, 100, 511})
            EXPECT_EQ(read->voxelValue(k, k, s.z, s.c), 1000 + s.page) << s.page << " " << k;
        EXPECT_EQ(read->voxelValue(1, 0, s.z, s.c), 0);
        EXPECT_EQ(read->voxelValue(5, 5, s.z, 1 - s.c), 0);
    }
}

namespace {

// Writes a stack in ImageJ's form of one directory: the directory of
// `width` x 1 8-bit pages, its description, then the samples of `pages`
// pages (the first `filled` bytes k % 251 at byte k, the others left as
// holes of the file), nothing after them. False when it cannot be written.
bool writeOneDirectoryStack(const QString& path, const QByteArray& description, qint64 pages, int width = 1,
                            qint64 filled = 4096)
{
    QByteArray desc = description + '\0';
    const quint32 entries = 10;
    const quint32 descAt = 8 + 2 + 12 * entries + 4;
    const quint32 start = descAt + quint32(desc.size());
    const quint32 fields[][4] = {{256, 3, 1, quint32(width)}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                 {262, 3, 1, 1}, {270, 2, quint32(desc.size()), descAt}, {273, 4, 1, start},
                                 {277, 3, 1, 1}, {278, 3, 1, 1}, {279, 4, 1, quint32(width)}};
    QByteArray b("II*\0", 4);
    putLe32(b, 4, 8);
    b.resize(8);
    b.append(char(entries)).append(char(0));
    for (const auto& f : fields) {
        QByteArray e(12, '\0');
        putLe16(e, 0, quint16(f[0]));
        putLe16(e, 2, quint16(f[1]));
        putLe32(e, 4, f[2]);
        if (f[1] == 3 && f[2] == 1)
            putLe16(e, 8, quint16(f[3]));
        else
            putLe32(e, 8, f[3]);
        b += e;
    }
    b += QByteArray(4, '\0') + desc;
    for (qint64 k = 0; k < std::min(filled, pages * width); ++k)
        b += char(k % 251);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size() && f.resize(start + pages * width);
}

} // namespace

// The pages made from the first directory of such a stack take no record
// each, however many its description counts: ten million pages read whole,
// every step-th, or as the channels of a hyperstack, while no allocation
// larger than the samples read can be had. Each page holds its own bytes.
TEST(MTiffIO, PagesMadeFromOneDirectoryAreReadWithoutARecordEach)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("many.tif");
    const qint64 pages = 10000000;
    const struct
    {
        const char* name;
        QByteArray description;
        int first, last, step;
        int channels;
        // The bytes of the file at (slice, channel) of what is read.
        std::function<qint64(int z, int c)> at;
    } cases[] = {
        {"every slice", "ImageJ=1.11a\nimages=10000000\nslices=10000000\n", 0, int(pages) - 1, 1, 1,
         [](int z, int) { return qint64(z); }},
        {"every 1000th slice from the 3rd", "ImageJ=1.11a\nimages=10000000\nslices=10000000\n", 2, int(pages) - 1,
         1000, 1, [](int z, int) { return 2 + qint64(z) * 1000; }},
        {"two channels of each slice", "ImageJ=1.11a\nimages=10000000\nchannels=2\nslices=5000000\nhyperstack=true\n",
         0, int(pages / 2) - 1, 1, 2, [](int z, int c) { return 2 * qint64(z) + c; }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(writeOneDirectoryStack(path, k.description, pages));
        ImageFile image(QStringList{path});
        const StackAttributes& a = image.attributes();
        ASSERT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
        ASSERT_EQ(qint64(a.fileZ) * a.channels, pages);
        EXPECT_EQ(a.channels, k.channels);
        const qint64 layers = ImageFile::layersInRange(k.first, k.last, k.step);
        {
            testsupport::LargeAllocationsFail noRecords(size_t(layers * k.channels) + 1);
            ASSERT_TRUE(image.read(k.first, k.last, k.step, false)) << qPrintable(image.messages().join("; "));
        }
        ASSERT_EQ(image.attributes().z, layers);
        for (const int z : {0, 1, 2, 1000, 2047, int(layers) - 1})
            for (int c = 0; c < k.channels; ++c) {
                const qint64 byte = k.at(z, c);
                ASSERT_EQ(image.voxelValue(0, 0, z, c), byte < 4096 ? byte % 251 : 0) << z << " " << c;
            }
    }
}

// A read whose memory cannot be had is refused with a sentence that names
// the file, for a long stack of slices and for a hyperstack. The file is
// closed again and the next read works.
TEST(MTiffIO, AReadWithoutMemoryIsRefusedNamingTheFile)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("short of room.tif");
    const struct { const char* name; QByteArray description; qint64 pages; int width; } cases[] = {
        {"slices", "ImageJ=1.11a\nimages=4000000\nslices=4000000\n", 4000000, 1},
        {"a hyperstack", "ImageJ=1.11a\nimages=400\nchannels=2\nslices=200\nhyperstack=true\n", 400, 4096},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(writeOneDirectoryStack(path, k.description, k.pages, k.width, 1 << 22));
        ImageFile image(QStringList{path});
        ASSERT_EQ(image.attributes().fileType, MTIFF) << qPrintable(image.messages().join("; "));
        {
            testsupport::LargeAllocationsFail noRoom(1 << 20);
            EXPECT_FALSE(image.readAll());
            EXPECT_GT(noRoom.refused(), 0);
        }
        ASSERT_FALSE(image.messages().isEmpty());
        EXPECT_TRUE(image.messages().last().startsWith("Could not allocate ")) << qPrintable(image.messages().last());
        EXPECT_TRUE(image.messages().last().contains("short of room.tif")) << qPrintable(image.messages().last());
        EXPECT_EQ(image.stack(), nullptr);
        ASSERT_TRUE(image.readAll()) << qPrintable(image.messages().join("; "));
        // Slice 1, channel 0: page 1 of the slices, page 2 of the hyperstack.
        const qint64 byte = k.width == 1 ? 1 : 2 * k.width;
        EXPECT_EQ(image.voxelValue(0, 0, 1, 0), byte % 251);
    }
}

// A hyperstack of 12 described pages (3 time points of 4 slices) followed
// by pages its description does not count reads the 12 as it counts them
// and names the pages left out in the load's note, whether the chain is
// whole or its last link leads outside the file; a reduced-resolution page
// stands for the others and is left out without a word. A file of fewer
// pages than one time point is read as slices and says so in the load's
// note too (its chain broken, it is refused by the chain's fault).
TEST(MTiffIO, PagesBeyondTheDescriptionsCountAreLeftOutAndNamed)
{
    QTemporaryDir tmp;
    const char* const counts = "images=12\nslices=4\nframes=3\nhyperstack=true";
    struct Case
    {
        const char* name;
        int pages;                                    // written, one slice each
        std::function<void(SeriesFile&)> change;      // to page 13's directory
        int frames, slices;
        const char* note;
    };
    const auto entryAt = [](const SeriesFile& f, int page, int index) { return f.directoryAt[size_t(page)] + 2 + 12 * index; };
    const Case cases[] = {
        {"a wider page", 13, [&](SeriesFile& f) { putLe32(f.bytes, entryAt(f, 12, 0) + 8, 8); }, 3, 4,
         "read 12 of 13 pages: page 13 of u.tif: Images in file not compatible, ImageWidth"},
        {"a page of another depth", 13, [&](SeriesFile& f) { putLe32(f.bytes, entryAt(f, 12, 2) + 8, 8); }, 3, 4,
         "read 12 of 13 pages: page 13 of u.tif: Images in file not compatible, BitsPerSample"},
        {"a reduced-resolution page", 13,
         [&](SeriesFile& f) {
             putLe32(f.bytes, entryAt(f, 12, 0) + 8, 2);
             putLe16(f.bytes, entryAt(f, 12, 3), 254); // Compression 1 becomes NewSubfileType 1
             putLe16(f.bytes, entryAt(f, 12, 3) + 2, 4);
         },
         3, 4, ""},
        {"two like pages", 14, nullptr, 3, 4,
         "read 12 of 14 pages: u.tif holds 2 pages after the 12 its ImageJ description counts"},
        {"fewer pages than one time point", 3, nullptr, 1, 3,
         "The ImageJ description of u.tif (images 12, channels 1, slices 4, frames 3) does not match its 3 pages: "
         "every page is read as a slice"},
    };
    for (const Case& k : cases)
        for (bool broken : {false, true}) {
            SCOPED_TRACE(QString("%1, %2 chain").arg(k.name, broken ? "broken" : "whole").toStdString());
            SeriesFile file = writeSeries(SeriesLayout::DirectoryBeforeSamples, k.pages, 1, true, counts);
            if (k.change)
                k.change(file);
            if (broken)
                putLe32(file.bytes, file.lastLink, quint32(file.bytes.size() + 100));
            const QString path = tmp.filePath("u.tif");
            ASSERT_TRUE(writeBytes(path, file.bytes));
            ImageFile image(QStringList{path});
            const StackAttributes& a = image.attributes();
            if (broken && k.pages < 12) {
                // Not one time point: the chain's fault refuses it.
                EXPECT_EQ(a.fileType, UNKNOWN);
                EXPECT_EQ(image.messages().join("|").toStdString(),
                          QString("IFD offset %1 lies outside the file (%2 bytes)")
                              .arg(file.bytes.size() + 100).arg(file.bytes.size()).toStdString());
                continue;
            }
            ASSERT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
            EXPECT_EQ(a.timePoints, k.frames);
            EXPECT_EQ(a.fileZ, k.slices);
            EXPECT_EQ(image.unreadTimePoints.toStdString(), k.note);
            for (int t = 0; t < k.frames; ++t) {
                std::unique_ptr<ImageFile> read = image.atTimePoint(t);
                ASSERT_TRUE(read->readAll()) << qPrintable(read->messages().join("; "));
                for (int z = 0; z < k.slices; ++z)
                    EXPECT_EQ(read->voxelValue(3, 4, z, 0), ((t * k.slices + z) * 20 + 19) * 7) << t << " " << z;
            }
        }
}

namespace {

// Writes time series in ImageJ's layout (the first directory, the samples
// of every page one after another, then the other directories, one strip a
// page) to <dir>/<layout>.tif, and copies of each cut at every 1 KiB, at
// the end of the samples, one byte after it and inside the second
// directory (before and after the entry that places the second page's
// strips, and one byte short of its link) to <dir>/<layout>_<size>.tif:
//   series   tifffile, 6 time points of one 32 x 32 16-bit slice
//   hyper    tifffile, 4 time points of 3 slices of 24 x 16, 16-bit
//   rgb      tifffile, 4 time points of 3 colour slices of 16 x 16, 8-bit
//   imagej   as ImageJ writes it: big-endian, 4 time points of 2 slices of
//            32 x 32, 16-bit
// Sample i of page p (i counting the samples of a page in file order) is
// (p x pageSamples + i) x 7 in 16 bits, (p x pageSamples + i) % 251 in 8;
// tifffile reads each whole file so. Prints per layout "layout T Z W H S
// start pageBytes second entries placedEnd" (second: the second
// directory's offset; entries: its entry count; placedEnd: where its strip
// offsets entry ends), then "cut layout size" per copy.
const char* const CutImageJSeries = R"(
import struct
out = sys.argv[1]
def formula(shape, dtype):
    n = int(np.prod(shape))
    if dtype == np.uint8:
        return (np.arange(n) % 251).astype(np.uint8).reshape(shape)
    return ((np.arange(n) * 7) & 0xFFFF).astype(np.uint16).reshape(shape)
def imagej(path, T, Z, H, W):
    P, page, n = T * Z, W * H * 2, 9
    desc = b'ImageJ=1.53t\nimages=%d\nslices=%d\nframes=%d\nhyperstack=true\nloop=false\n\0' % (P, Z, T)
    start = 8 + 2 + 12 * (n + 1) + 4 + len(desc)
    end = start + P * page
    at = [8] + [end + (k - 1) * (2 + 12 * n + 4) for k in range(1, P)]
    def directory(k):
        e = [(254, 4, 1, 0), (256, 3, 1, W << 16), (257, 3, 1, H << 16), (258, 3, 1, 16 << 16),
             (262, 3, 1, 1 << 16)]
        if k == 0:
            e.append((270, 2, len(desc), 8 + 2 + 12 * (n + 1) + 4))
        e += [(273, 4, 1, start + k * page), (277, 3, 1, 1 << 16), (278, 3, 1, H << 16), (279, 4, 1, page)]
        link = at[k + 1] if k + 1 < P else 0
        return struct.pack('>H', len(e)) + b''.join(struct.pack('>HHII', *x) for x in e) + struct.pack('>I', link)
    b = b'MM\0*' + struct.pack('>I', 8) + directory(0) + desc
    b += formula((P, H, W), np.uint16).astype('>u2').tobytes()
    for k in range(1, P):
        b += directory(k)
    open(path, 'wb').write(b)
layouts = [('series', 6, 1, 32, 32, 1), ('hyper', 4, 3, 16, 24, 1), ('rgb', 4, 3, 16, 16, 3),
           ('imagej', 4, 2, 32, 32, 1)]
for name, T, Z, H, W, S in layouts:
    path = '%s/%s.tif' % (out, name)
    if name == 'imagej':
        imagej(path, T, Z, H, W)
        shape, dtype = (T, Z, H, W), np.uint16
    elif S == 3:
        shape, dtype = (T, Z, H, W, 3), np.uint8
        tifffile.imwrite(path, formula(shape, dtype), imagej=True, photometric='rgb', metadata={'axes': 'TZYXS'})
    else:
        shape, dtype = (T, Z, H, W), np.uint16
        tifffile.imwrite(path, formula(shape, dtype), imagej=True, metadata={'axes': 'TZYX'})
    with tifffile.TiffFile(path) as f:
        assert f.is_imagej and len(f.pages) == T * Z, name
        assert np.array_equal(f.asarray().reshape(-1), formula(shape, dtype).reshape(-1)), name
        pages = [f.pages[0], f.pages[1]]
        assert all(len(p.dataoffsets) == 1 for p in pages), name
        start, pageBytes, second = pages[0].dataoffsets[0], pages[0].databytecounts[0], pages[1].offset
    b = open(path, 'rb').read()
    order = '<' if b[:2] == b'II' else '>'
    assert second == start + T * Z * pageBytes + ((start + T * Z * pageBytes) & 1), name
    entries = struct.unpack_from(order + 'H', b, second)[0]
    tags = [struct.unpack_from(order + 'H', b, second + 2 + 12 * i)[0] for i in range(entries)]
    placed = second + 2 + 12 * (tags.index(273) + 1)
    print(name, T, Z, W, H, S, start, pageBytes, second, entries, placed)
    blockEnd = start + T * Z * pageBytes
    sizes = set(range(1024, len(b), 1024)) | {blockEnd, blockEnd + 1, second + 2, placed - 1, placed,
                                              second + 2 + 12 * entries + 3}
    for size in sorted(sizes):
        open('%s/%s_%d.tif' % (out, name, size), 'wb').write(b[:size])
        print('cut', name, size)
)";

} // namespace

// A time series in ImageJ's layout cut short (a full disk, a copy broken
// off) keeps the time points whose samples are all in the file and says
// where it is cut, time points counted from 1: the first link points
// right after the samples of every page the description counts, where
// ImageJ puts the second directory, which confirms the layout though that
// directory is lost. Cut anywhere in or after that directory, every time
// point is read and the cut said in the same words. Not one time point
// whole refuses the file naming the page that is cut. Each kept time point
// holds the samples tifffile reads from the whole file.
TEST(MTiffIO, AFileInImageJsLayoutCutShortKeepsTheTimePointsWhoseSamplesItHolds)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    struct Layout
    {
        int T, Z, W, H, S;
        qint64 start, pageBytes, second, entries, placed;
    };
    std::map<QString, Layout> layouts;
    std::vector<std::pair<QString, qint64>> cuts;
    for (const QString& line : python(CutImageJSeries, {tmp.path()}).split('\n')) {
        const QStringList f = line.split(' ');
        if (f.size() == 3 && f[0] == "cut")
            cuts.emplace_back(f[1], f[2].toLongLong());
        else if (f.size() == 11)
            layouts[f[0]] = {f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt(), f[6].toLongLong(),
                             f[7].toLongLong(), f[8].toLongLong(), f[9].toLongLong(), f[10].toLongLong()};
    }
    ASSERT_EQ(layouts.size(), 4u);
    ASSERT_GT(cuts.size(), 40u);
    for (const auto& [name, whole] : layouts)
        cuts.emplace_back(name, -1);
    for (const auto& [layoutName, size] : cuts) {
        const Layout& l = layouts.at(layoutName);
        const QString file = size < 0 ? layoutName + ".tif" : QString("%1_%2.tif").arg(layoutName).arg(size);
        SCOPED_TRACE(file.toStdString());
        const qint64 pages = qint64(l.T) * l.Z, blockEnd = l.start + pages * l.pageBytes;
        // What the file holds: the time points kept (0: refused) and the
        // note, or the refusal.
        int kept = l.T;
        QString says;
        if (size < 0) {
        } else if (size < l.start + l.pageBytes) {
            kept = 0; // not even the first page: refused with the reason the walk gives
        } else if (size < blockEnd) {
            const qint64 inFile = (size - l.start) / l.pageBytes;
            kept = int(inFile / l.Z);
            const QString strip = QString("Strip 0 at offset %1 with %2 bytes lies outside the file (%3 bytes)")
                                      .arg(l.start + inFile * l.pageBytes).arg(l.pageBytes).arg(size);
            if (kept == 0)
                says = QString("Page %1 of %2: %3").arg(inFile + 1).arg(file, strip);
            else
                says = QString("read %1 of %2 time points: %3 is cut short in time point %4: page %5: %6")
                           .arg(kept).arg(l.T).arg(file).arg(kept + 1).arg(inFile + 1).arg(strip);
        } else {
            // Every sample there, wherever in the directories after them.
            says = directoriesCutNote(file, size, pages);
        }
        ImageFile image(QStringList{tmp.filePath(file)});
        const StackAttributes& a = image.attributes();
        if (kept == 0) {
            EXPECT_EQ(a.fileType, UNKNOWN);
            if (says.isEmpty())
                EXPECT_FALSE(image.messages().isEmpty());
            else
                EXPECT_EQ(image.messages().join("|").toStdString(), says.toStdString());
            continue;
        }
        EXPECT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
        if (a.fileType != MTIFF)
            continue;
        EXPECT_EQ(a.timePoints, kept);
        EXPECT_EQ(a.fileZ, l.Z);
        EXPECT_EQ(a.channels, l.S);
        EXPECT_EQ(image.unreadTimePoints.toStdString(), says.toStdString());
        const int pageSamples = l.W * l.H * l.S;
        for (int t = 0; t < std::min(kept, a.timePoints); ++t) {
            std::unique_ptr<ImageFile> read = image.atTimePoint(t);
            ASSERT_TRUE(read->readAll()) << qPrintable(read->messages().join("; "));
            for (int z = 0; z < l.Z; ++z)
                for (int i = 0; i < pageSamples; ++i) {
                    const qint64 n = qint64(t * l.Z + z) * pageSamples + i;
                    const int expected = l.S == 3 ? int(n % 251) : int((n * 7) & 0xFFFF);
                    ASSERT_EQ(read->voxelValue(i / l.S % l.W, i / l.S / l.W, z, i % l.S), expected)
                        << "time point " << t << " slice " << z << " sample " << i;
                }
        }
        EXPECT_FALSE(image.atTimePoint(kept)->readAll());
    }
}

// What an ImageJ file holds and why pages of it are not read is said as it
// is: a file of one directory whose samples of every page are followed by
// other bytes, or whose strips are given more bytes than a page, is read
// as its first page alone and says why (the other pages' places are not
// confirmed), not that it holds one page; a page unlike the first among
// those the description counts ends the time points before its own, and
// the pages after the description's are said with the pages read.
TEST(MTiffIO, WhatAnImageJFileHoldsAndWhyPagesAreNotReadIsSaidAsItIs)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    // 12 pages of 6 x 8 8-bit samples, sample i of page p (p x 48 + i) %
    // 251, in one directory; the edit (python on the bytes b, strip its
    // StripByteCounts entry's value field) is made after; prints the
    // samples' start.
    const QString write = "a = (np.arange(12 * 48) % 251).astype(np.uint8).reshape(12, 6, 8)\n"
                          "tifffile.imwrite(sys.argv[1], a, imagej=True, truncate=True, metadata={'axes': '%1'})\n"
                          "with tifffile.TiffFile(sys.argv[1]) as f:\n"
                          "    assert len(f.pages) == 1 and len(f.pages[0].dataoffsets) == 1\n"
                          "    start = f.pages[0].dataoffsets[0]\n"
                          "    assert np.array_equal(f.pages[0].asarray(), a[0])\n"
                          "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                          "n = b[8] | b[9] << 8\n"
                          "strip = [10 + 12 * e + 8 for e in range(n) if b[10 + 12 * e] | b[11 + 12 * e] << 8 == 279][0]\n"
                          "%2\n"
                          "open(sys.argv[1], 'wb').write(b)\n"
                          "print(start)\n";
    const QString described = "The ImageJ description of one.tif (images 12, channels 1, slices 12, frames 1) is not "
                              "followed: ";
    const struct
    {
        const char* name;
        const char* axes;
        const char* edit;
        int timePoints, slices;
        const char* note;        // the load's note
        const char* description; // the description's note after `described`
    } cases[] = {
        {"12 time points, other bytes after the samples", "TYX", "b += bytes(1000)", 1, 1,
         "read 1 of 12 time points: one.tif is read as its first page alone: it holds 1000 bytes more than its one "
         "directory and the samples of the 12 pages its ImageJ description counts",
         nullptr},
        {"12 slices, other bytes after the samples", "ZYX", "b += b'\\x01'", 1, 1,
         "<description>",
         "it holds 1 byte more than its one directory and the samples of the 12 pages its ImageJ description "
         "counts: only its first page is read"},
        {"12 time points, a strip of more bytes than a page", "TYX", "b[strip] = 148", 1, 1,
         "read 1 of 12 time points: one.tif is read as its first page alone: its one directory gives the strips of "
         "a page 148 bytes, where a page has 48",
         nullptr},
        {"12 slices, a strip of more bytes than a page", "ZYX", "b[strip] = 96", 1, 1, "<description>",
         "its one directory gives the strips of a page 96 bytes, where a page has 48: only its first page is read"},
        {"12 time points, whole", "TYX", "", 12, 1, "", nullptr},
    };
    const QString path = tmp.filePath("one.tif");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        python(write.arg(k.axes, k.edit), {path});
        ImageFile image(QStringList{path});
        const StackAttributes& a = image.attributes();
        ASSERT_EQ(a.fileType, MTIFF) << qPrintable(image.messages().join("; "));
        EXPECT_EQ(a.timePoints, k.timePoints);
        EXPECT_EQ(a.fileZ, k.slices);
        const QString description = k.description ? described + k.description : QString();
        EXPECT_EQ(image.descriptionNote.toStdString(), description.toStdString());
        EXPECT_EQ(image.unreadTimePoints.toStdString(),
                  (QString(k.note) == "<description>" ? description : QString(k.note)).toStdString());
        for (int t = 0; t < k.timePoints; ++t) {
            std::unique_ptr<ImageFile> read = image.atTimePoint(t);
            ASSERT_TRUE(read->readAll()) << qPrintable(read->messages().join("; "));
            for (int i = 0; i < 48; ++i)
                ASSERT_EQ(read->voxelValue(i % 8, i / 8, 0, 0), (t * 48 + i) % 251) << t << " " << i;
        }
    }

    // Page 5 of 13 (in the second time point) a reduced-resolution page:
    // the first time point is read, 4 pages of 13.
    SeriesFile file = writeSeries(SeriesLayout::DirectoryBeforeSamples, 13, 1, true,
                                  "images=12\nslices=4\nframes=3\nhyperstack=true");
    const qint64 entries = file.directoryAt[4] + 2;
    putLe32(file.bytes, entries + 8, 2);           // ImageWidth 2
    putLe16(file.bytes, entries + 12 * 3, 254);    // Compression 1 becomes NewSubfileType 1
    putLe16(file.bytes, entries + 12 * 3 + 2, 4);
    const QString reduced = tmp.filePath("u.tif");
    ASSERT_TRUE(writeBytes(reduced, file.bytes));
    ImageFile image(QStringList{reduced});
    ASSERT_EQ(image.attributes().fileType, MTIFF) << qPrintable(image.messages().join("; "));
    EXPECT_EQ(image.attributes().timePoints, 1);
    EXPECT_EQ(image.attributes().fileZ, 4);
    EXPECT_EQ(image.unreadTimePoints.toStdString(),
              "read 1 of 3 time points: page 5 of u.tif, in time point 2: Images in file not compatible, ImageWidth; "
              "read 4 of 13 pages: u.tif holds 1 page after the 12 its ImageJ description counts");
    ASSERT_TRUE(image.readAll()) << qPrintable(image.messages().join("; "));
    for (int z = 0; z < 4; ++z)
        EXPECT_EQ(image.voxelValue(3, 4, z, 0), (z * 20 + 19) * 7) << z;
}
