// Format detection: each reader's file test takes only its own files. Files
// of every format made to carry another format's mark where that format
// looks for it (the Bio-Rad id "90" at byte 54 above all) are read as what
// they are, and files cut inside their samples are still named as cut by the
// reader of their header.
#include "imagefile/formats/deltavisionio.h"
#include "imagefile/formats/leicaio.h"
#include "imagefile/formats/metamorphio.h"
#include "imagefile/imagefile.h"
#include "tests/imagefile/stackfixtures.h"
#include "tests/imagefile/tifftools.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

using stackfixtures::writeFile;

namespace {

void put16(QByteArray& b, int at, quint32 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

void put32(QByteArray& b, int at, quint32 v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// The Bio-Rad file id where a PIC header holds it.
void putPicId(QByteArray& b)
{
    b[54] = '9';
    b[55] = '0';
}

// Samples 1, 2, 3, ... (never 0), count of them.
QByteArray samples(qint64 count)
{
    QByteArray b(int(count), '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(1 + i % 200);
    return b;
}

// A Bio-Rad PIC file: header, then w x h x z samples of one or two bytes.
QByteArray pic(int w, int h, int z, bool oneByte)
{
    QByteArray b(76, '\0');
    put16(b, 0, quint32(w));
    put16(b, 2, quint32(h));
    put16(b, 4, quint32(z));
    put16(b, 8, 255); // the intensity ramp's top
    b[14] = oneByte ? 1 : 0;
    putPicId(b);
    return b + samples(qint64(w) * h * z * (oneByte ? 1 : 2));
}

// A VFF file of x x y x z samples whose size line puts the "90" of its
// depth (which must end in 90) at byte 54, as "size=512 512 190;" can.
QByteArray vff(int x, int y, int z, int bits)
{
    const QByteArray size = QByteArray("size=") + QByteArray::number(x) + ' ' + QByteArray::number(y) + ' '
                            + QByteArray::number(z) + ";\n";
    const QByteArray rest = "bits=" + QByteArray::number(bits) + ";\n";
    const int ninety = size.indexOf("90;");
    // "ncaa\n" + "title=" + pad + ";\n" + rest + size: the pad brings the 9 to byte 54.
    const int pad = 54 - (5 + 6 + 2 + rest.size() + ninety);
    const QByteArray header = "ncaa\ntitle=" + QByteArray(pad, 'a') + ";\n" + rest + size + "\x0c\n";
    EXPECT_EQ(header.mid(54, 2), "90");
    return header + samples(qint64(x) * y * z * (bits / 8));
}

// A DeltaVision file of 8-bit sections, "90" at byte 54 (in its first cell
// angle). Without the identifier its numbers are big-endian.
QByteArray deltaVision(int columns, int rows, int sections, bool identifier)
{
    using namespace deltavision;
    QByteArray b(int(HeaderSize), '\0');
    const auto put = [&b, identifier](int at, quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + (identifier ? i : bytes - 1 - i)] = char((v >> (8 * i)) & 0xFF);
    };
    put(ColumnsOffset, quint32(columns), 4);
    put(RowsOffset, quint32(rows), 4);
    put(SectionsOffset, quint32(sections), 4);
    if (identifier)
        put(IdentifierOffset, Identifier, 2);
    put(TimePointsOffset, 1, 2);
    put(WavelengthsOffset, 1, 2);
    putPicId(b);
    return b + samples(qint64(columns) * rows * sections);
}

// A little-endian TIFF file of `pages` pages of w x h 8-bit samples, the
// samples of every page first from byte 8 (so that byte 54 is a sample),
// then the directories from ifdAt on.
QByteArray tiffFile(int w, int h, int pages, qint64 ifdAt)
{
    const qint64 pageBytes = qint64(w) * h;
    QByteArray b = QByteArray("II*\0", 4) + QByteArray(4, '\0') + samples(pageBytes * pages);
    b.resize(int(ifdAt));
    put32(b, 4, quint32(ifdAt));
    const int entries = 9;
    for (int p = 0; p < pages; ++p) {
        QByteArray d(2 + 12 * entries + 4, '\0');
        put16(d, 0, entries);
        const quint32 fields[entries][3] = {
            {256, 3, quint32(w)}, {257, 3, quint32(h)}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
            {273, 4, quint32(8 + p * pageBytes)}, {277, 3, 1}, {278, 3, quint32(h)}, {279, 4, quint32(pageBytes)}};
        for (int e = 0; e < entries; ++e) {
            put16(d, 2 + 12 * e, fields[e][0]);
            put16(d, 4 + 12 * e, fields[e][1]);
            put32(d, 6 + 12 * e, 1);
            put32(d, 10 + 12 * e, fields[e][2]);
        }
        const qint64 next = p + 1 < pages ? b.size() + d.size() : 0;
        put32(d, 2 + 12 * entries, quint32(next));
        b += d;
    }
    putPicId(b);
    return b;
}

} // namespace

// Every format's file with the Bio-Rad id at byte 54 is read as what it is;
// the PIC test takes a file cut short only when its header reads as a PIC
// header and no other reader takes the file whole. The old detection took
// the VFF, DeltaVision, large TIFF, Leica, text and raw rows for cut or
// empty PIC files; past the PIC test, the DeltaVision test took the dark raw
// file for a damaged DeltaVision file.
TEST(FormatDetection, EachFileIsTakenByItsOwnReaderWhateverItsBytesAt54)
{
    QTemporaryDir dir;
    QByteArray leica(2000, '\0');
    std::memcpy(leica.data(), leica::Signature, sizeof leica::Signature);
    putPicId(leica);
    QByteArray text = "A note on the slides of Tuesday, which were stained twice (the first 90 min.) and\n"
                      "imaged again on Thursday.\n";
    text.replace(54, 2, "90");
    QByteArray raw = samples(4096);
    putPicId(raw);
    // Big-endian 16-bit samples with a dark corner: read as a DeltaVision
    // header without the identifier, huge sizes and pixel mode 1.
    QByteArray dark = samples(4096);
    dark.replace(12, 4, QByteArray("\0\0\0\1", 4));
    putPicId(dark);
    // Read as a DeltaVision header, its sizes and counts are those of a
    // cut file too.
    const QByteArray pic16Cut = pic(32, 32, 2, false).left(2000);
    QByteArray pic8Cut = pic(32, 32, 8, true).left(3148);
    QByteArray picNamedLeica = pic(4, 3, 2, true);
    picNamedLeica.replace(18, 18, "Leica Microsystems");
    // Its signature read as PIC sizes is 18761 x 42 x 2 one-byte samples,
    // 1.6 MB, which the file holds.
    QByteArray largeTiff = tiffFile(1280, 1279, 1, 0x190002);
    largeTiff[14] = 1;
    largeTiff[15] = 0;

    struct Row
    {
        const char* name;
        QByteArray bytes;
        ImageFileType type;   // the detected type
        QString message;      // the stack's only message; none for files read whole
        int x, y, z;          // of the stack read, for files read whole
    };
    const std::vector<Row> rows = {
        {"v8.vff", vff(4, 3, 190, 8), VFF, "", 4, 3, 190},
        {"v16.vff", vff(5, 2, 1090, 16), VFF, "", 5, 2, 1090},
        {"id.dv", deltaVision(6, 5, 4, true), DELTAVISION, "", 6, 5, 4},
        {"noid.dv", deltaVision(6, 5, 4, false), DELTAVISION, "", 6, 5, 4},
        {"one.tif", tiffFile(16, 8, 1, 8 + 16 * 8), TIFF, "", 16, 8, 1},
        {"large.tif", largeTiff, TIFF, "", 1280, 1279, 1},
        {"pages.tif", tiffFile(16, 8, 3, 8 + 3 * 16 * 8), MTIFF, "", 16, 8, 3},
        {"signed.lei", leica, LEICA, "", -1, -1, -1},
        {"slides.txt", text, UNKNOWN, "", -1, -1, -1},
        {"samples.raw", raw, UNKNOWN, "", -1, -1, -1},
        {"dark.raw", dark, UNKNOWN, "", -1, -1, -1},
        {"whole.pic", pic(4, 3, 2, true), BIORAD, "", 4, 3, 2},
        {"leica.pic", picNamedLeica, BIORAD, "", 4, 3, 2},
        {"cut8.pic", pic8Cut, BIORAD,
         "Bio-Rad PIC file cut8.pic is cut short: its 8 sections of 32 x 32 pixels of 8 bits end at byte 8268, the "
         "file holds 3148 bytes",
         -1, -1, -1},
        {"cut16.pic", pic16Cut, BIORAD,
         "Bio-Rad PIC file cut16.pic is cut short: its 2 sections of 32 x 32 pixels of 16 bits end at byte 4172, the "
         "file holds 2000 bytes",
         -1, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = writeFile(dir, row.name, row.bytes);
        ASSERT_EQ(QFileInfo(path).size(), row.bytes.size());
        EXPECT_EQ(row.bytes.mid(54, 2), "90");
        EXPECT_EQ(ImageFile::detectFileType(path), row.type);
        if (row.type == UNKNOWN)
            continue;
        ImageFile stack(QStringList{path});
        if (!row.message.isEmpty()) {
            EXPECT_EQ(stack.messages().join(" | ").toStdString(), row.message.toStdString());
            EXPECT_FALSE(stack.readAll());
            continue;
        }
        EXPECT_EQ(stack.attributes().fileType, row.type);
        if (row.x < 0)
            continue;
        EXPECT_TRUE(stack.readAll()) << qPrintable(stack.messages().join(" | "));
        EXPECT_EQ(stack.attributes().x, row.x);
        EXPECT_EQ(stack.attributes().y, row.y);
        EXPECT_EQ(stack.attributes().z, row.z);
        EXPECT_EQ(stack.messages().join(" | ").toStdString(), "");
    }
}

// Real files of each format with "90" written at byte 54: detected as their
// own format; the DeltaVision and MetaMorph files, where the two bytes are
// an angle and a sample, are read whole. The old detection took the
// DeltaVision file for an empty PIC file.
TEST(FormatDetection, RealFilesWithTheBioradIdAt54KeepTheirFormat)
{
    if (!testpaths::haveSamples())
        GTEST_SKIP() << "no samples under " << qPrintable(testpaths::samplesDir());
    QTemporaryDir dir;
    const struct
    {
        const char* sample;
        ImageFileType type;
        bool read; // whether the two bytes leave the file readable
    } rows[] = {
        {"dv/toxo.dv", DELTAVISION, true},
        {"stk/movie.stk", METAMORPH, true},
        {"lsm/nytra_test.lsm", ZEISS, false},
        {"tiff/imageio_multipage_8bit.tif", MTIFF, true},
        {"tiff/mri-stack_ij_8bit.tif", MTIFF, false},
        {"tiff/mri-stack_ij_16bit.tif", MTIFF, false},
    };
    int present = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sample);
        QFile in(testpaths::sample(row.sample));
        if (!in.open(QIODevice::ReadOnly))
            continue;
        ++present;
        QByteArray bytes = in.readAll();
        ASSERT_EQ(ImageFile::detectFileType(in.fileName()), row.type);
        putPicId(bytes);
        const QString path = writeFile(dir, QFileInfo(row.sample).fileName(), bytes);
        EXPECT_EQ(ImageFile::detectFileType(path), row.type);
        if (!row.read)
            continue;
        ImageFile stack(QStringList{path});
        EXPECT_EQ(stack.attributes().fileType, row.type);
        EXPECT_TRUE(stack.readAll()) << qPrintable(stack.messages().join(" | "));
    }
    if (present == 0)
        GTEST_SKIP() << "none of the samples is present";
}

namespace {

// The samples of a stack read whole, as bytes.
QByteArray readSamples(ImageFile& stack)
{
    if (!stack.readAll() || !stack.stack())
        return QByteArray();
    const StackAttributes& a = stack.attributes();
    const qint64 bytes = qint64(a.x) * a.y * a.z * a.channels * (a.bitDepth > 8 ? 2 : 1);
    return QByteArray(reinterpret_cast<const char*>(stack.stack()), int(bytes));
}

// Reads the file named `name` and the same bytes named `control`: both are
// taken for `type` and give the same stack, every sample alike.
void expectReadAlike(const QTemporaryDir& dir, const QString& name, const QString& control, const QByteArray& bytes,
                     ImageFileType type)
{
    const QString path = writeFile(dir, name, bytes);
    const QString controlPath = writeFile(dir, control, bytes);
    EXPECT_EQ(ImageFile::detectFileType(path), type);
    ASSERT_EQ(ImageFile::detectFileType(controlPath), type);
    ImageFile stack(QStringList{path}), expected(QStringList{controlPath});
    const QByteArray expectedSamples = readSamples(expected);
    ASSERT_FALSE(expectedSamples.isEmpty()) << qPrintable(expected.messages().join(" | "));
    const QByteArray samples = readSamples(stack);
    EXPECT_EQ(stack.attributes().fileType, type) << qPrintable(stack.messages().join(" | "));
    EXPECT_EQ(stack.attributes().z, expected.attributes().z);
    EXPECT_EQ(stack.attributes().channels, expected.attributes().channels);
    EXPECT_TRUE(samples == expectedSamples) << qPrintable(stack.messages().join(" | "));
}

} // namespace

// A file is taken by what it holds, whatever its name: a TIFF file whose
// first directory holds a UIC2 entry (which counts the planes) is a
// MetaMorph stack, one that holds the LSM information record an LSM file,
// and a valid TIFF file named .lsm without that record a TIFF file. The old
// detection read a MetaMorph stack named .tif as its first plane and
// refused the TIFF files named .lsm for want of the record.
TEST(FormatDetection, AFileIsTakenByWhatItHoldsWhateverItsName)
{
    QTemporaryDir dir;
    StackAttributes a = stackfixtures::fileStack(4, 3, 5, 1, 16, METAMORPH);
    std::vector<unsigned char> planes = stackfixtures::hashedSamples(4 * 3 * 5, 16);
    const QString written = dir.filePath("written.stk");
    ASSERT_TRUE(MetaMorphIO::write({written}, a, planes.data(), false).isEmpty());
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stk = file.readAll();

    const struct
    {
        const char* name;
        const char* control; // the same bytes under the name of their format
        QByteArray bytes;
        ImageFileType type;
    } rows[] = {
        {"cells.tif", "cells.stk", stk, METAMORPH},
        {"cells.tiff", "cells.stk", stk, METAMORPH},
        {"cells.STK", "cells.stk", stk, METAMORPH},
        {"cells", "cells.stk", stk, METAMORPH},
        {"pages.lsm", "pages.tif", tiffFile(16, 8, 3, 8 + 3 * 16 * 8), MTIFF},
        {"one.lsm", "one.tif", tiffFile(16, 8, 1, 8 + 16 * 8), TIFF},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectReadAlike(dir, row.name, row.control, row.bytes, row.type);
    }
}

// A big-endian TIFF whose first directory counts its planes in a UIC2 entry
// is a MetaMorph stack that is not read: refused by name under any name, not
// shown as its first plane.
TEST(FormatDetection, ABigEndianMetaMorphStackIsRefusedByNameNotShownAsItsFirstPlane)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir dir;
    for (const char* name : {"planes.tif", "planes.stk"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        tifftools::python("a = np.arange(4 * 6 * 5, dtype='<u2').reshape(4, 6, 5)\n"
                          "tifffile.imwrite(sys.argv[1], a[0], byteorder='>',\n"
                          "                 extratags=[(33629, 'I', 6 * 4, [0] * 24, False)])\n",
                          {path});
        ImageFile image(QStringList{path});
        EXPECT_EQ(ImageFile::detectFileType(path), METAMORPH);
        bool read = false;
        if (image.attributes().fileType != UNKNOWN)
            read = image.readAll();
        EXPECT_FALSE(read);
        EXPECT_TRUE(image.messages().join('|').contains(QLatin1String("Wrong Endian")))
            << image.messages().join('|').toStdString();
    }
}

// Real MetaMorph and LSM files renamed .tif are read as they are read under
// their own names.
TEST(FormatDetection, RealVendorFilesNamedTifAreReadAsTheirFormat)
{
    if (!testpaths::haveSamples())
        GTEST_SKIP() << "no samples under " << qPrintable(testpaths::samplesDir());
    QTemporaryDir dir;
    const struct { const char* sample; ImageFileType type; } rows[] = {
        {"stk/movie.stk", METAMORPH},
        {"lsm/nytra_test.lsm", ZEISS},
    };
    int present = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sample);
        QFile in(testpaths::sample(row.sample));
        if (!in.open(QIODevice::ReadOnly))
            continue;
        ++present;
        expectReadAlike(dir, QFileInfo(row.sample).completeBaseName() + ".tif", QFileInfo(row.sample).fileName(),
                        in.readAll(), row.type);
    }
    if (present == 0)
        GTEST_SKIP() << "none of the samples is present";
}
