// TIFF series: single-page files of independent writers, series of files,
// the written layout, file naming, complaints and what independent readers
// make of our files.
#include "imagefile/imagefile.h"
#include "imagefile/formats/tiffio.h"
#include "tests/imagefile/stackfixtures.h"
#include "tests/imagefile/tifftools.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace tifftools;
using stackfixtures::fileStack;
using stackfixtures::hashedSamples;

namespace {

// The count is of single values, not pixels or bytes: writeSeries passes x * y * z * c, so a 6 x 5
// slice of two channels counts 60.
std::vector<unsigned char> pattern(qint64 samples, int bits)
{
    return hashedSamples(samples, bits, true);
}

StackAttributes stackAttributes(int x, int y, int z, int c, int bits)
{
    return fileStack(x, y, z, c, bits, TIFF);
}

QStringList writeSeries(const QString& base, int x, int y, int z, int c, int bits, std::vector<unsigned char>* samples)
{
    *samples = pattern(qint64(x) * y * z * c, bits);
    // An empty list means the writer had no complaint. The last argument forbids overwriting, so
    // each call needs a base name not yet used in its directory.
    EXPECT_TRUE(TiffIO::write({base}, stackAttributes(x, y, z, c, bits), samples->data(), false).isEmpty());
    QStringList names;
    for (int i = 0; i < z; ++i)
        names << (z == 1 ? base : base.chopped(4) + QString("_z%1.tif").arg(i, 4, 10, QLatin1Char('0')));
    return names;
}

} // namespace

TEST(TiffIO, ReadsSinglePagesOfIndependentWriters)
{
    TIFF_REQUIRE_FIXTURES(dir);
    const struct { const char* file; int x, y, c, bits; } cases[] = {
        {"u8_single.tif", 10, 15, 1, 8},
        {"u16_single_be.tif", 5, 6, 1, 16},     // big-endian: swapped once
        {"u16_2ch_single.tif", 3, 4, 2, 16},    // BitsPerSample 16, 16 inside the entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir + "/" + c.file;
        EXPECT_TRUE(TiffIO::canRead(path));
        ImageFile image(QStringList{path});
        // A reference, not a copy: the checks after readAll see the attributes as the read left
        // them.
        const StackAttributes& a = image.attributes();
        EXPECT_EQ(a.fileType, TIFF);
        ASSERT_TRUE(image.readAll()) << qPrintable(image.messages().join("; "));
        EXPECT_EQ(a.fileX, c.x);
        EXPECT_EQ(a.fileY, c.y);
        EXPECT_EQ(a.fileZ, 1);
        EXPECT_EQ(a.channels, c.c);
        EXPECT_EQ(a.bitDepth, c.bits);
        const QByteArray raw = readBytes(path + ".raw");
        // Must stop the test on a mismatch, since the comparison below reads raw.size() bytes from
        // the stack. For the two-channel file that is 3 x 4 x 2 x 2 = 48 bytes.
        ASSERT_EQ(raw.size(), qint64(c.x) * c.y * c.c * (c.bits / 8));
        EXPECT_EQ(std::memcmp(raw.constData(), image.stack(), size_t(raw.size())), 0);
    }
    // This fixture is optional: where it is absent the LZW check is passed over without failing
    // the test.
    const QString lzw = dir + "/lzw_single.tif";
    if (QFile::exists(lzw)) {
        ImageFile image(QStringList{lzw});
        EXPECT_EQ(image.attributes().fileType, UNKNOWN);
        EXPECT_TRUE(image.messages().contains("LZW compression is not supported"));
    }
}

// The byte arrays need explicit lengths because they contain zeros, which would otherwise end them
// early. Each header is a byte order mark, the number 42 and a four-byte directory offset. In
// these eight-byte files an offset of 9 is past the end and 4 falls inside the header, yet canRead
// accepts both; it turns down only the seven-byte file and the one with 43 ('+') in place of 42.
TEST(TiffIO, CanReadTestsOnlyTheHeader)
{
    QTemporaryDir tmp;
    // A TIFF header whose first directory offset is damaged is a TIFF file
    // all the same: opening it says what is wrong.
    const struct { const char* name; QByteArray bytes; bool ok; bool damaged; } cases[] = {
        {"little", QByteArray("II*\0\x08\0\0\0", 8), true, false},
        {"big", QByteArray("MM\0*\0\0\0\x08", 8), true, false},
        {"short", QByteArray("II*\0\x08\0\0", 7), false, false},
        {"no 42", QByteArray("II+\0\x08\0\0\0", 8), false, false},
        {"offset past the end", QByteArray("II*\0\x09\0\0\0", 8), true, true},
        {"offset in the header", QByteArray("II*\0\x04\0\0\0", 8), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tmp.filePath(QString(c.name) + ".tif");
        ASSERT_TRUE(writeBytes(path, c.bytes));
        EXPECT_EQ(TiffIO::canRead(path), c.ok);
        // Only the damaged headers are opened as well: the complaint has to come from the opening,
        // with the file's name in front.
        if (c.damaged) {
            const ImageFile image(QStringList{path});
            EXPECT_EQ(image.attributes().fileType, UNKNOWN);
            EXPECT_TRUE(image.messages().join("\n").contains(QString(c.name) + ".tif: ifdOffset not in range"))
                << qPrintable(image.messages().join("\n"));
        }
    }
}

TEST(TiffIO, ReadsASeriesAndStepsWithoutCompoundingTheSpacing)
{
    QTemporaryDir tmp;
    std::vector<unsigned char> s;
    const QStringList names = writeSeries(tmp.filePath("cells.tif"), 6, 5, 10, 2, 16, &s);
    ImageFile image(names);
    ASSERT_EQ(image.attributes().fileType, TIFF);
    EXPECT_EQ(image.attributes().fileZ, 10);
    EXPECT_EQ(image.attributes().channels, 2);
    // Bytes of one file's samples: 6 x 5 pixels, 2 channels, 2 bytes each, so 120.
    const qint64 slice = 6 * 5 * 2 * 2;
    // Set once, outside the loop: each read has to derive its spacing from this value and not from
    // the result of the read before.
    image.attributes().dimZ = 0.5;
    for (int round = 0; round < 2; ++round) {
        // The step of 4 is expected to give two slices, 0 and 4. In the source buffer slice 4
        // starts at byte 4 x 120 = 480, while in the stack it directly follows the first, at byte
        // 120.
        ASSERT_TRUE(image.read(0, 9, 4));
        EXPECT_EQ(image.attributes().z, 2);
        // If the second round started from the stepped value, it would give 2.0 x 4 = 8.0.
        EXPECT_DOUBLE_EQ(image.attributes().dimZ, 2.0); // 0.5 x 4, also on the second read
        EXPECT_EQ(std::memcmp(image.stack(), s.data(), size_t(slice)), 0);
        EXPECT_EQ(std::memcmp(image.stack() + slice, s.data() + 4 * slice, size_t(slice)), 0);
    }
    ASSERT_TRUE(image.readAll());
    // A full read after a stepped one brings the spacing back to 0.5, so stepping must not lose
    // the original value.
    EXPECT_DOUBLE_EQ(image.attributes().dimZ, 0.5);
    EXPECT_EQ(std::memcmp(image.stack(), s.data(), s.size()), 0);
}

// The file of another size is named with its size, not the series' first.
TEST(TiffIO, SeriesWithAWiderFileIsUnknownAndNamesIt)
{
    QTemporaryDir tmp;
    std::vector<unsigned char> s1, s2;
    const QStringList a = writeSeries(tmp.filePath("a.tif"), 6, 5, 2, 1, 8, &s1);
    // One slice, so the name stays b.tif. Its slice takes 7 x 5 x 2 = 70 bytes where those of the
    // first series take 30.
    const QStringList b = writeSeries(tmp.filePath("b.tif"), 7, 5, 1, 2, 8, &s2);
    ImageFile image(a + b);
    EXPECT_EQ(image.attributes().fileType, UNKNOWN);
    EXPECT_EQ(image.messages(), QStringList{"b.tif is 7 x 5 pixels of 2 samples, but a_z0000.tif is 6 x 5 pixels of 1 "
                                            "sample: the files of a series must be one size"});
    // Whatever the type says, a read cannot put the wider slice into the buffer.
    EXPECT_FALSE(image.readAll());
}

// A later file of floating-point or signed samples, or of separate colour
// planes, would be read in the first file's layout, every sample wrong: the
// series is refused, naming it.
TEST(TiffIO, ASeriesFileOfOtherSamplesIsRefusedByName)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    // The odd array stands second or third, never first, and the digit in the expected name is its
    // index: float1 is the second file. The float and signed arrays keep the 16 bits per sample of
    // their neighbours, so bit depth alone cannot tell them apart.
    const struct { const char* name; const char* files; const char* message; } cases[] = {
        {"float", "(u16, u16.astype(np.float16), u16)",
         "float1.tif: Sample format 3 (floating point) is not supported, only unsigned integers are"},
        {"signed", "(u16, u16, u16.astype(np.int16))",
         "signed2.tif: Sample format 2 (signed integer) is not supported, only unsigned integers are"},
        {"planar", "(rgb, rgb, np.moveaxis(rgb, 2, 0).copy())",
         "planar2.tif: Planar configuration 2 (separate colour planes) is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList names;
        for (int i = 0; i < 3; ++i)
            names << tmp.filePath(QString("%1%2.tif").arg(c.name).arg(i));
        // The case's tuple replaces %1 and is paired with the file names given as arguments.
        // Interleaved colour has the shape (5, 4, 3) and separate planes (3, 5, 4), so a first
        // dimension of 3 selects the planar layout. The largest 16-bit value is 19 * 1000 + 4242 =
        // 23242, which still fits a signed sample.
        python(QString("u16 = (np.arange(20, dtype=np.uint16) * 1000 + 4242).reshape(5, 4)\n"
                       "rgb = np.arange(60, dtype=np.uint8).reshape(5, 4, 3)\n"
                       "for name, a in zip(sys.argv[1:], %1):\n"
                       "    rgbPlanes = a.ndim == 3 and a.shape[0] == 3\n"
                       "    tifffile.imwrite(name, a, photometric='rgb' if a.ndim == 3 else 'minisblack',\n"
                       "                     planarconfig='separate' if rgbPlanes else None)\n")
                   .arg(c.files),
               names);
        ImageFile image(names);
        EXPECT_EQ(image.attributes().fileType, UNKNOWN);
        // Compares all messages joined, so a second complaint would fail the test too.
        EXPECT_EQ(image.messages().join("|").toStdString(), c.message);
        EXPECT_FALSE(image.readAll());
    }
}

TEST(TiffIO, WrittenLayout)
{
    QTemporaryDir tmp;
    std::vector<unsigned char> s;
    writeSeries(tmp.filePath("one.tif"), 256, 256, 1, 1, 8, &s);
    QByteArray f = readBytes(tmp.filePath("one.tif"));
    // The pixels start at 162: 8 bytes of header, 2 for the entry count, 11 entries of 12 bytes, 4
    // for the next directory's offset (146 so far) and two resolutions of 8 bytes each.
    ASSERT_EQ(f.size(), 162 + 65536);
    EXPECT_EQ(f.left(8), QByteArray("II*\0\x08\0\0\0", 8));
    EXPECT_EQ(le16(f, 8), 11);
    // TIFF wants the entries in ascending tag order. A single channel gets no SamplesPerPixel
    // entry (277); the three-channel file below has it and so counts 12 entries.
    const quint16 tags1[11] = {256, 257, 258, 259, 262, 273, 278, 279, 282, 283, 296};
    for (int e = 0; e < 11; ++e)
        EXPECT_EQ(le16(f, 10 + 12 * e), tags1[e]);
    // An entry is tag (2 bytes), type (2), count (4) and value or offset (4). Entry n therefore
    // starts at 10 + 12 * n, its count is at + 4 and its value at + 8.
    EXPECT_EQ(le32(f, 10 + 12 * 5 + 8), 162u);    // the one strip
    EXPECT_EQ(le32(f, 10 + 12 * 6 + 8), 256u);    // rows per strip
    EXPECT_EQ(le32(f, 10 + 12 * 7 + 8), 65536u);  // its bytes
    EXPECT_EQ(le32(f, 10 + 12 * 8 + 8), 146u);    // XResolution
    EXPECT_EQ(le32(f, 146), 300u);                // unknown size: 300 / 1 per inch
    EXPECT_EQ(le32(f, 150), 1u);
    // ResolutionUnit 2 is the inch, which goes with the 300 / 1 above.
    EXPECT_EQ(le16(f, 10 + 12 * 10 + 8), 2);
    EXPECT_EQ(std::memcmp(f.constData() + 162, s.data(), s.size()), 0);

    // Three 16-bit channels of 1000 x 1000: 10 rows per strip, 100 strips.
    StackAttributes a = stackAttributes(1000, 1000, 1, 3, 16);
    // With a pixel size set, the resolution is derived from it and given per centimetre instead of
    // the 300 per inch used for an unknown size.
    a.dimX = 0.2;
    a.dimY = 0.2;
    std::vector<unsigned char> big = pattern(1000 * 1000 * 3, 16);
    ASSERT_TRUE(TiffIO::write({tmp.filePath("big.tif")}, a, big.data(), false).isEmpty());
    f = readBytes(tmp.filePath("big.tif"));
    // Where the parts after the directory begin. The resolutions are at e = 10 + 12 * 12 + 4 =
    // 158, the three BitsPerSample words at 174, the strip byte counts at d = 180, the strip
    // offsets 400 bytes later at 580, and the pixels at i = 980.
    const qint64 e = 12 * 12 + 14, d = e + 16 + 6, i = d + 800;
    EXPECT_EQ(le16(f, 8), 12);
    EXPECT_EQ(le16(f, 10 + 12 * 6), 277);
    EXPECT_EQ(le32(f, 10 + 12 * 2 + 8), quint32(e + 16)); // BitsPerSample array
    EXPECT_EQ(le16(f, e + 16 + 4), 16);
    // A row takes 1000 x 3 x 2 = 6000 bytes, and ten rows are the most that fit in 65536 bytes.
    EXPECT_EQ(le32(f, 10 + 12 * 7 + 8), 10u);             // rows per strip
    EXPECT_EQ(le32(f, 10 + 12 * 5 + 4), 100u);            // strips
    EXPECT_EQ(le32(f, 10 + 12 * 8 + 8), quint32(d));      // StripByteCounts array
    EXPECT_EQ(le32(f, d + 4 * 99), 60000u);
    EXPECT_EQ(le32(f, d + 400), quint32(i));              // first strip
    // The strips lie end to end: the last of the hundred starts 99 x 60000 bytes after the first.
    EXPECT_EQ(le32(f, d + 400 + 4 * 99), quint32(i + 99 * 60000));
    EXPECT_EQ(le32(f, e), 50000u);                        // 0.2 um: 50000 pixels per cm
    EXPECT_EQ(le32(f, e + 4), 1u);
    // ResolutionUnit 3 is the centimetre.
    EXPECT_EQ(le16(f, 10 + 12 * 11 + 8), 3);
    EXPECT_EQ(f.size(), i + 6000000);
}

TEST(TiffIO, FileNamesAndOverwrite)
{
    QTemporaryDir tmp;
    // Enough for 100 slices of 2 x 2 bytes; the smaller stacks below use only its beginning.
    const std::vector<unsigned char> s = pattern(2 * 2 * 100, 8);
    unsigned char* stack = const_cast<unsigned char*>(s.data());
    ASSERT_TRUE(TiffIO::write({tmp.filePath("cells.tif")}, stackAttributes(2, 2, 100, 1, 8), stack, false).isEmpty());
    // The numbers are padded to four digits, so sorting by name is also sorting by slice, and
    // first and last can be checked directly.
    const QStringList written = QDir(tmp.path()).entryList({"cells*"}, QDir::Files, QDir::Name);
    ASSERT_EQ(written.size(), 100);
    EXPECT_EQ(written.first(), "cells_z0000.tif");
    EXPECT_EQ(written.last(), "cells_z0099.tif");

    const StackAttributes one = stackAttributes(2, 2, 1, 1, 8);
    // A name without an extension gets .tif added, and the complaint below gives the completed
    // name.
    ASSERT_TRUE(TiffIO::write({tmp.filePath("single")}, one, stack, false).isEmpty());
    EXPECT_TRUE(QFile::exists(tmp.filePath("single.tif")));
    EXPECT_EQ(TiffIO::write({tmp.filePath("single")}, one, stack, false),
              QStringList{"File " + tmp.filePath("single.tif") + " exists"});

    // The third of five names exists: nothing is written.
    QStringList five;
    for (int i = 0; i < 5; ++i)
        five << tmp.filePath(QString("five%1.tif").arg(i));
    ASSERT_TRUE(writeBytes(five[2], "keep"));
    EXPECT_EQ(TiffIO::write(five, stackAttributes(2, 2, 5, 1, 8), stack, false),
              QStringList{"File " + five[2] + " exists"});
    // The first name was free, so its absence shows that all names are checked before any file is
    // written.
    EXPECT_FALSE(QFile::exists(five[0]));
    EXPECT_EQ(readBytes(five[2]), QByteArray("keep"));
}

TEST(TiffIO, WriterFailuresReachTheCaller)
{
    QTemporaryDir tmp;
    const std::vector<unsigned char> s = pattern(2 * 2 * 3, 8);
    unsigned char* stack = const_cast<unsigned char*>(s.data());
    const StackAttributes a = stackAttributes(2, 2, 3, 1, 8);
    EXPECT_EQ(TiffIO::write({}, a, stack, true), QStringList{"No filenames provided"});
    // The three numbers choose the slices, and a range from 2 to 1 holds none. This is reported as
    // an error, not taken as a successful write of nothing.
    EXPECT_EQ(TiffIO::write({"x.tif"}, a, stack, 2, 1, 1, true), QStringList{"No files to write"});
    // Two names for three slices are neither one base name to be numbered nor one name for each
    // slice.
    EXPECT_EQ(TiffIO::write({tmp.filePath("a.tif"), tmp.filePath("b.tif")}, a, stack, true),
              QStringList{"We have 2 names, we need 3"});
    const QString bad = tmp.filePath("no/such/dir/x.tif");
    // Both messages are expected in this order: the failure to open, then the system's reason.
    EXPECT_EQ(TiffIO::write({bad}, stackAttributes(2, 2, 1, 1, 8), stack, true),
              QStringList({"Couldn't open " + bad + " for writing", "Cannot write " + bad + ": No such file or directory"}));
    // ... and through the stack's write, which then reports failure.
    ImageFile image(new unsigned char[12], 2, 2, 3, 1, 8);
    std::memcpy(image.stack(), s.data(), 12);
    EXPECT_FALSE(image.write({tmp.filePath("a.tif"), tmp.filePath("b.tif")}, TIFF));
    ASSERT_TRUE(image.write({tmp.filePath("a.tif"), tmp.filePath("b.tif"), tmp.filePath("c.tif")}, TIFF));
    // Names given one for each slice are used as they stand, without a _z number.
    ImageFile back({tmp.filePath("a.tif"), tmp.filePath("b.tif"), tmp.filePath("c.tif")});
    ASSERT_TRUE(back.readAll());
    EXPECT_EQ(std::memcmp(back.stack(), s.data(), 12), 0);
}

TEST(TiffIO, WideRowsAndTwelveBitStacksMakeValidFiles)
{
    QTemporaryDir tmp;
    const struct { const char* name; int x, y, c, bits; const char* shape; const char* dtype; } cases[] = {
        {"wide", 40000, 3, 1, 16, "(3, 40000)", "uint16"},  // 80000-byte rows: one row per strip
        {"twelve", 9, 7, 1, 12, "(7, 9)", "uint16"},        // 12-bit samples as 16-bit words
        {"grey8", 10, 7, 1, 8, "(7, 10)", "uint8"},
        {"two16", 9, 5, 2, 16, "(5, 9, 2)", "uint16"},
        {"rgb16", 6, 4, 3, 16, "(4, 6, 3)", "uint16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> s;
        const QString path = tmp.filePath(QString(c.name) + ".tif");
        writeSeries(path, c.x, c.y, 1, c.c, c.bits, &s);
        const QByteArray f = readBytes(path);
        // The samples must be the last bytes of the file, unchanged and with nothing after them.
        EXPECT_EQ(f.right(int(s.size())), QByteArray(reinterpret_cast<const char*>(s.data()), int(s.size())));
        ImageFile image(QStringList{path});
        ASSERT_TRUE(image.readAll()) << qPrintable(image.messages().join("; "));
        // The 12 bits are not kept in the file: such a stack comes back as 16-bit, with the same
        // bytes.
        EXPECT_EQ(image.attributes().bitDepth, c.bits > 8 ? 16 : 8);
        EXPECT_EQ(std::memcmp(image.stack(), s.data(), s.size()), 0);
        expectTiffinfoClean(path);
        if (havePythonTiff()) {
            // The shape is given as rows, columns and then channels, so x and y appear in the
            // reverse of their order in the table.
            EXPECT_EQ(compareWithTifffile(path, s.data(), qint64(s.size())), QString("%1 %2 True").arg(c.shape, c.dtype));
        }
    }
}

TEST(TiffIO, DamagedFiles)
{
    QTemporaryDir tmp;
    std::vector<unsigned char> s;
    // At 300 bytes a row, 218 rows fit in 65536 bytes, which leaves 182 rows for the second strip.
    writeSeries(tmp.filePath("good.tif"), 300, 400, 1, 1, 8, &s); // 218 rows per strip: two strips
    const QByteArray f = readBytes(tmp.filePath("good.tif"));
    // Start of the strip byte counts, after the 146 bytes of header and directory and 16 of
    // resolutions. The two counts are at d and d + 4, the two strip offsets at d + 8 and d + 12,
    // and the pixels start at 178.
    const qint64 d = 146 + 16;
    // Each change is made to a fresh copy of the good file, so every case has just its own damage.
    const auto edit = [&](std::function<void(QByteArray&)> change) {
        QByteArray b = f;
        change(b);
        return b;
    };
    // The positions follow the layout checked in WrittenLayout. Cutting at byte 60 falls among the
    // 11 entries, which end at 142; the next directory's offset sits at 142, and writing 8 there
    // makes the directory follow itself. Entry 5 holds the position of the strip offset table.
    const struct { const char* name; QByteArray bytes; const char* message; } cases[] = {
        {"truncated in the samples", f.left(f.size() - 10), "lies outside the file"},
        {"truncated in the IFD", f.left(60), "runs past the end of the file"},
        {"IFD pointing at itself", edit([](QByteArray& b) { putLe32(b, 10 + 12 * 11, 8); }), "Failed to parse header"},
        {"second strip past the end", edit([&](QByteArray& b) { putLe32(b, d + 12, 0xFFFFFF00); }),
         "lies outside the file"},
        // Bytes past a strip's rows are padding, but these run past the end of the file.
        {"strip counts larger than the slice", edit([&](QByteArray& b) { putLe32(b, d, 200000); }),
         "damaged.tif: Strip 0 at offset 178 with 200000 bytes lies outside the file (120178 bytes)"},
        {"strip counts smaller than the slice", edit([&](QByteArray& b) { putLe32(b, d, 10); }), "a slice needs"},
        // A row of the second strip counted in the first: the second lacks it.
        {"strips split badly", edit([&](QByteArray& b) {
             // Moves 300 bytes from the second count to the first: 65700 and 54300 instead of
             // 65400 and 54600. The total stays 120000, so only a check of each strip by itself
             // can notice.
             putLe32(b, d, 218 * 300 + 300);
             putLe32(b, d + 4, 182 * 300 - 300);
         }), "damaged.tif: Strip 1 holds 54300 bytes, its rows take 54600 bytes"},
        {"strip table offset past the end", edit([](QByteArray& b) { putLe32(b, 10 + 12 * 5 + 8, 0x7FFFFFFF); }),
         "lie outside the file"},
        {"no 42", edit([](QByteArray& b) { b[2] = 43; }), "Failed to parse header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tmp.filePath("damaged.tif");
        ASSERT_TRUE(writeBytes(path, c.bytes));
        ImageFile owner;
        TiffIO io(&owner, {path});
        // The description has to be stored in the owner before readAll is called. Some damage
        // shows in the description and some may show only in the read, so either may refuse the
        // file; the messages of both are collected in the owner.
        owner.attributes() = io.readAttributes();
        const bool read = owner.attributes().fileType == TIFF && io.readAll();
        EXPECT_FALSE(read);
        EXPECT_TRUE(owner.messages().join("\n").contains(QLatin1String(c.message)))
            << qPrintable(owner.messages().join("; "));
    }
}

// A small TIFF whose directory gives 100000000 samples per pixel and no
// strip byte counts: its description is refused, and the read through the
// stack ends there, before any buffer is allocated.
TEST(TiffIO, RefusedDescriptionsEndTheReadBeforeAnyAllocation)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    QTemporaryDir tmp;
    QByteArray b("II*\0\x08\0\0\0", 8);
    // A 4 x 4 image with these values would take 16 x 2 x 100000000 bytes, about 3.2 GB. Tag 279,
    // the strip byte counts, is left out on purpose, and the tags present are in ascending order.
    const struct { quint16 tag, type; quint32 value; } entries[] = {
        {256, 3, 4}, {257, 3, 4}, {258, 3, 16}, {259, 3, 1}, {262, 3, 1}, {273, 4, 100}, {277, 4, 100000000},
    };
    // Two bytes of entry count, seven entries and the next directory's offset, 90 bytes in all.
    // The zero fill leaves that last offset at 0, which ends the chain of directories.
    QByteArray ifd(2 + 12 * 7 + 4, '\0');
    putLe16(ifd, 0, 7);
    for (int e = 0; e < 7; ++e) {
        putLe16(ifd, 2 + 12 * e, entries[e].tag);
        putLe16(ifd, 2 + 12 * e + 2, entries[e].type);
        putLe32(ifd, 2 + 12 * e + 4, 1);
        // Also right for the 16-bit entries (type 3): in a little-endian file their value is in
        // the first two of the four bytes.
        putLe32(ifd, 2 + 12 * e + 8, entries[e].value);
    }
    b += ifd;
    // Header and directory end at 98. The filling up to 126 puts the strip offset of 100 inside
    // the file, so that offset is not itself out of range.
    b += QByteArray(126 - b.size(), '\x11');
    ASSERT_EQ(b.size(), 126);
    const QString path = tmp.filePath("spp.tif");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(b);
    // Closed before the check below so that the bytes are on disk when the file is opened by name.
    out.close();
    // EXPECT_EXIT runs the statement in a child process, which must exit with 0; the empty pattern
    // accepts any error output. The limit passed is 256 MiB, far below the 3.2 GB the directory
    // describes.
    EXPECT_EXIT(stackfixtures::refusedWithoutAllocating(path, "The TIFF directory has no StripByteCounts entry",
                                                        qint64(256) << 20),
                testing::ExitedWithCode(0), "");
}

// A series one of whose files was replaced or rewritten on disk after the
// series was described (a session that names the series for several time
// points reads it once for each) is not read again, and the file is named.
TEST(TiffIO, ASeriesWithAFileChangedOnDiskIsNotReadAgain)
{
    QTemporaryDir tmp;
    std::vector<unsigned char> samples;
    const QStringList names = writeSeries(tmp.filePath("s.tif"), 4, 3, 3, 1, 16, &samples);
    const QByteArray bytes = readBytes(names[1]);
    // The same layout, other samples (they end the file).
    QByteArray replacement = bytes;
    // Inverts the last 4 x 3 x 2 = 24 bytes, the samples of one slice. Every one of them differs
    // while size and directory stay the same, so the layout gives no hint of the change.
    for (int i = int(replacement.size()) - 4 * 3 * 2; i < replacement.size(); ++i)
        replacement[i] = char(~replacement[i]);
    for (const stackfixtures::DiskChange& change : stackfixtures::diskChanges()) {
        SCOPED_TRACE(change.name);
        // Puts the original file back, since the round before left its change on disk. It must
        // come before the series is opened, or the restoring itself would count as a change.
        ASSERT_TRUE(writeBytes(names[1], bytes));
        ImageFile stack(names);
        ASSERT_TRUE(stack.readAll()) << qPrintable(stack.messages().join("; "));
        ASSERT_TRUE(change.apply(names[1], replacement));
        // The first read is done and succeeded; the change falls between it and this second stack
        // for the same files.
        std::unique_ptr<ImageFile> later = stack.atTimePoint(0);
        ASSERT_NE(later, nullptr);
        EXPECT_FALSE(later->readAll());
        // The refused read must leave no buffer behind, neither old samples nor a partly filled
        // one.
        EXPECT_EQ(later->stack(), nullptr);
        EXPECT_TRUE(stackfixtures::hasMessage(*later, "s_z0001.tif changed on disk after it was opened"))
            << qPrintable(later->messages().join("; "));
    }
}
