// DeltaVision reader: header fields in either byte order, section order by
// the image-sequence field, layer ranges, damaged and truncated files.
#include "imagefile/formats/deltavisionio.h"
#include "imagefile/imagefile.h"
#include "tests/imagefile/stackfixtures.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using stackfixtures::writeFile;
using stackfixtures::hasMessage;

namespace {

// Describes one test file. dvBytes() turns it into bytes, and a test changes just the fields it is
// about. The defaults give 5 layers x 2 wavelengths x 1 time point = 10 sections of 4 x 3 two-byte
// pixels, 24 bytes a section, so the file is 1024 + 240 = 1264 bytes long. Expected sizes and
// messages in the tests are worked out from these numbers, so a changed default shifts them.
struct DvLayout
{
    quint32 columns = 4;
    quint32 rows = 3;
    quint32 layers = 5;
    quint32 mode = 1;
    quint16 waves = 2;
    quint16 times = 1;
    quint16 sequence = deltavision::SequenceWZT;
    quint32 extended = 0;
    float dx = 0.1f, dy = 0.2f, dz = 0.5f;
    bool littleEndian = false;
    bool identifier = true;
};

// Sample value of pixel (x, y) of layer z, wavelength w, time point t.
quint16 sampleValue(int x, int y, int z, int w, int t)
{
    // The decimal digits show where a sample came from: layer 2, wavelength 1, time point 3 at x
    // 3, y 2 gives 9000 + 1000 + 200 + 20 + 3 = 10223. Values stay distinct while x, y and z are
    // below 10 and w is below 3, which holds for the generated files whose samples are compared.
    return quint16(1000 * w + 100 * z + 10 * y + x + 3000 * t);
}

// Writes the low size bytes of value at offset; higher bytes are dropped. For 0x0102 in two bytes,
// little-endian gives 02 01 and big-endian 01 02. The callers size the array beforehand, so this
// overwrites bytes and does not move what follows.
void put(QByteArray& bytes, int offset, quint64 value, int size, bool le)
{
    for (int i = 0; i < size; ++i) {
        const int shift = le ? 8 * i : 8 * (size - 1 - i);
        bytes[offset + i] = char((value >> shift) & 0xff);
    }
}

void putFloat(QByteArray& bytes, int offset, float value, bool le)
{
    // Copying the bits into an integer lets put() order the bytes of a float like those of a
    // count, without reading the float through a pointer of another type.
    quint32 bits;
    std::memcpy(&bits, &value, 4);
    put(bytes, offset, bits, 4, le);
}

// Writes a DeltaVision file with every section present; returns its bytes.
QByteArray dvBytes(const DvLayout& l)
{
    using namespace deltavision;
    // Header and extended header start as zeros, so a field not written below reads as 0. The
    // sections are appended behind them, which makes HeaderSize + extended the offset of section
    // 0.
    QByteArray bytes(int(HeaderSize + l.extended), '\0');
    const bool le = l.littleEndian;
    // A zero among layers, waves and times makes this zero as well. The section loop then does not
    // run, which also keeps it from dividing by that zero count.
    const quint32 sections = l.layers * l.waves * l.times;
    put(bytes, ColumnsOffset, l.columns, 4, le);
    put(bytes, RowsOffset, l.rows, 4, le);
    put(bytes, SectionsOffset, sections, 4, le);
    put(bytes, ModeOffset, l.mode, 4, le);
    putFloat(bytes, SpacingXOffset, l.dx, le);
    putFloat(bytes, SpacingYOffset, l.dy, le);
    putFloat(bytes, SpacingZOffset, l.dz, le);
    put(bytes, ExtendedSizeOffset, l.extended, 4, le);
    // The identifier follows the byte order of the other fields. Left out, its two bytes stay zero
    // and the file has nothing that states its byte order.
    if (l.identifier)
        put(bytes, IdentifierOffset, Identifier, 2, le);
    put(bytes, TimePointsOffset, l.times, 2, le);
    put(bytes, ImageSequenceOffset, l.sequence, 2, le);
    put(bytes, WavelengthsOffset, l.waves, 2, le);
    // Modes other than 0 get two bytes a pixel, also modes 2 and 4, which are described as 32 and
    // 64 bit. Those files serve to test the description of a header; their samples are not read.
    const int bytesPerPixel = l.mode == 0 ? 1 : 2;
    for (quint32 s = 0; s < sections; ++s) {
        // Which (z, w, t) this section holds, by the sequence field.
        int z, w, t;
        // The index that varies fastest is taken by remainder, the slowest by division alone. With
        // 3 layers, 2 wavelengths and 4 time points, section 17 is z = 17 % 3 = 2, t = 5 % 4 = 1,
        // w = 17 / 12 = 1 in this order.
        if (l.sequence == SequenceZTW) {
            z = s % l.layers; t = (s / l.layers) % l.times; w = s / (l.layers * l.times);
        } else if (l.sequence == SequenceZWT) {
            // With the same counts, section 17 is z = 2, w = 5 % 2 = 1, t = 17 / 6 = 2 here: a
            // time point is one unbroken run of sections, unlike in the order above.
            z = s % l.layers; w = (s / l.layers) % l.waves; t = s / (l.layers * l.waves);
        } else {
            // Wavelengths alternate from section to section: section 17 is w = 17 % 2 = 1, z = 8 %
            // 3 = 2, t = 17 / 6 = 2. A sequence value that matches neither branch above is written
            // in this order too.
            w = s % l.waves; z = (s / l.waves) % l.layers; t = s / (l.waves * l.layers);
        }
        for (quint32 y = 0; y < l.rows; ++y)
            for (quint32 x = 0; x < l.columns; ++x) {
                QByteArray px(bytesPerPixel, '\0');
                const quint16 v = sampleValue(x, y, z, w, t);
                // In 8-bit mode just the low byte of the sample is kept, so a test has to mask its
                // expected value in the same way.
                put(px, 0, bytesPerPixel == 1 ? (v & 0xff) : v, bytesPerPixel, le);
                bytes += px;
            }
    }
    return bytes;
}

} // namespace

// Recognising a file and being able to read it are separate answers: modes 2 and 4 pass canRead()
// and get a bit depth, yet their type is UNKNOWN. Modes 5 and 7 fail canRead() and are not
// described further.
TEST(DeltaVisionIO, DescribesHeadersByTheirMode)
{
    QTemporaryDir dir;
    struct Row { quint32 mode; bool recognised; ImageFileType type; int bitDepth; };
    const Row rows[] = {
        {0, true, DELTAVISION, 8},  {1, true, DELTAVISION, 16}, {2, true, UNKNOWN, 32},
        {4, true, UNKNOWN, 64},     {5, false, UNKNOWN, 0},     {6, true, DELTAVISION, 16},
        {7, false, UNKNOWN, 0},
    };
    for (const Row& row : rows) {
        DvLayout l;
        l.columns = 16; l.rows = 16; l.layers = 10; l.waves = 3; l.times = 2; l.mode = row.mode;
        const QString path = writeFile(dir, QString("m%1.dv").arg(row.mode), dvBytes(l));
        SCOPED_TRACE(row.mode);
        EXPECT_EQ(DeltaVisionIO::canRead(path), row.recognised);
        if (!row.recognised)
            continue;
        ImageFile owner;
        DeltaVisionIO io(&owner, {path});
        const StackAttributes& a = owner.attributes();
        EXPECT_EQ(a.fileType, row.type);
        EXPECT_EQ(a.bitDepth, row.bitDepth);
        EXPECT_EQ(a.fileX, 16);
        EXPECT_EQ(a.fileY, 16);
        EXPECT_EQ(a.fileZ, 10); // 60 sections / (3 wavelengths x 2 time points)
        EXPECT_EQ(a.channels, 3);
        EXPECT_FLOAT_EQ(a.dimX, 0.1f);
        EXPECT_FLOAT_EQ(a.dimZ, 0.5f);
    }
}

// Besides the zero field itself, a zero in layers, waves or times makes the section count that
// dvBytes() writes zero. That sets these files apart from the ones in
// HeaderCountsMustPlaceEverySection, where a zero count stands beside 30 sections and the file is
// opened to give a reason.
TEST(DeltaVisionIO, ZeroSizesFailTheFileTest)
{
    QTemporaryDir dir;
    for (int field : {0, 1, 2, 3}) {
        DvLayout l;
        if (field == 0) l.columns = 0;
        if (field == 1) l.layers = 0;
        if (field == 2) l.waves = 0;
        if (field == 3) l.times = 0;
        const QString path = writeFile(dir, QString("z%1.dv").arg(field), dvBytes(l));
        EXPECT_FALSE(DeltaVisionIO::canRead(path)) << field;
    }
    // One byte less than a whole header, with bytes that are not zero, so the refusal cannot come
    // from zero counts.
    EXPECT_FALSE(DeltaVisionIO::canRead(writeFile(dir, "short.dv", QByteArray(1023, '\1'))));
    EXPECT_FALSE(DeltaVisionIO::canRead(dir.filePath("missing.dv")));
}

// A file cut inside its header that still carries the identifier is a
// DeltaVision file cut short, and is refused as such; without the
// identifier it is no DeltaVision file.
TEST(DeltaVisionIO, HeaderCutShortIsNamed)
{
    QTemporaryDir dir;
    struct Case { const char* name; int size; bool littleEndian; bool identifier; bool recognised; };
    // The identifier fills bytes 96 and 97, so 98 bytes is the shortest file that holds it whole
    // and 97 the longest that does not. The 1023-byte case is the longest cut header.
    const Case cases[] = {
        {"cut right after the identifier", 98, false, true, true},
        {"cut in the middle", 500, false, true, true},
        {"one byte short, little-endian", 1023, true, true, true},
        {"cut inside the identifier", 97, false, true, false},
        {"no identifier", 500, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvLayout l;
        l.littleEndian = c.littleEndian;
        l.identifier = c.identifier;
        // The position in the table numbers the files h0.dv to h4.dv. The check after the loop
        // opens h1.dv again and expects its 500 bytes, so moving that row breaks it.
        const QString name = QString("h%1.dv").arg(&c - cases);
        const QString path = writeFile(dir, name, dvBytes(l).left(c.size));
        EXPECT_EQ(DeltaVisionIO::canRead(path), c.recognised);
        // Opening through ImageFile goes by way of type detection, so the first message shows what
        // a user gets, not just what the reader says when it is called directly.
        ImageFile stack(QStringList{path});
        EXPECT_EQ(stack.attributes().fileType, UNKNOWN);
        EXPECT_FALSE(stack.readAll());
        if (c.recognised) {
            EXPECT_EQ(stack.messages().value(0).toStdString(),
                      QString("DeltaVision header of %1 is cut short: the file holds %2 bytes of the header's 1024")
                          .arg(name).arg(c.size).toStdString());
        } else {
            EXPECT_EQ(ImageFile::detectFileType(path), UNKNOWN);
        }
    }

    // The same as a further channel file of a stack.
    ImageFile owner;
    // The first file is whole, so the refusal comes from the second one: a single cut channel file
    // makes the type of the stack UNKNOWN.
    DeltaVisionIO io(&owner, {writeFile(dir, "whole.dv", dvBytes(DvLayout())), dir.filePath("h1.dv")});
    EXPECT_EQ(owner.attributes().fileType, UNKNOWN);
    EXPECT_EQ(owner.messages().value(0).toStdString(),
              "DeltaVision header of h1.dv is cut short: the file holds 500 bytes of the header's 1024");
}

// A file that ends where its sections would begin holds a whole header
// (and extended header) and no section: it is cut short, not damaged, and
// the refusal says where its sections would end.
TEST(DeltaVisionIO, AFileOfItsHeaderAloneIsCutShort)
{
    QTemporaryDir dir;
    struct Case { const char* name; quint32 extended; quint16 times; const char* message; };
    // The end is header + extended header + sections x 24 bytes: 1024 + 10 x 24 = 1264, and 1024 +
    // 1024 + 30 x 24 = 2768. The second row fails if the extended header or the time points are
    // left out of the sum.
    const Case cases[] = {
        {"the header alone", 0, 1,
         "DeltaVision file c0.dv is cut short after its header: its 10 sections of 4 x 3 pixels end at byte 1264, "
         "the file holds 1024 bytes"},
        {"with its extended header, of three time points", 1024, 3,
         "DeltaVision file c1.dv is cut short after its header: its 30 sections of 4 x 3 pixels end at byte 2768, "
         "the file holds 2048 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvLayout l;
        l.extended = c.extended;
        l.times = c.times;
        const QString path = writeFile(dir, QString("c%1.dv").arg(&c - cases),
                                       dvBytes(l).left(int(deltavision::HeaderSize + c.extended)));
        EXPECT_TRUE(DeltaVisionIO::canRead(path));
        ImageFile stack(QStringList{path});
        EXPECT_EQ(stack.attributes().fileType, UNKNOWN);
        EXPECT_EQ(stack.messages().value(0).toStdString(), c.message);
        EXPECT_FALSE(stack.readAll());
        EXPECT_EQ(stack.stack(), nullptr);
    }
}

// Every combination of byte order, sample mode and section order reads the
// same voxels: catches swapped bytes, wrong section placement and channel mix-ups.
TEST(DeltaVisionIO, ReadsSectionsInEitherByteOrderAndSequence)
{
    QTemporaryDir dir;
    int index = 0;
    for (bool le : {false, true})
        for (quint32 mode : {0u, 1u, 6u})
            for (quint16 sequence : {0, 1, 2}) {
                DvLayout l;
                // Two time points make the place of t in the section order matter even though just
                // time point 0 is compared: a reader that ignored t in SequenceZTW would fetch
                // wavelength 1 from the wrong sections.
                l.littleEndian = le; l.mode = mode; l.sequence = sequence; l.times = 2;
                const QString path = writeFile(dir, QString("f%1.dv").arg(index++), dvBytes(l));
                SCOPED_TRACE(QString("le %1 mode %2 sequence %3").arg(le).arg(mode).arg(sequence).toStdString());
                ASSERT_TRUE(DeltaVisionIO::canRead(path));
                ImageFile owner;
                DeltaVisionIO io(&owner, {path});
                ASSERT_EQ(owner.attributes().fileType, DELTAVISION);
                ASSERT_TRUE(io.readAll());
                const StackAttributes& a = owner.attributes();
                EXPECT_EQ(a.x, 4); EXPECT_EQ(a.y, 3); EXPECT_EQ(a.z, 5); EXPECT_EQ(a.channels, 2);
                for (int z : {0, 2, 4})
                    for (int w : {0, 1})
                        for (auto xy : {std::make_pair(0, 0), std::make_pair(3, 0), std::make_pair(1, 2)}) {
                            quint16 want = sampleValue(xy.first, xy.second, z, w, 0);
                            // The file holds the low byte alone. For x 1, y 2, z 4, w 1 the sample
                            // 1421 becomes 1421 - 5 x 256 = 141.
                            if (mode == 0)
                                want &= 0xff;
                            EXPECT_EQ(owner.voxelValue(xy.first, xy.second, z, w), want)
                                << "x " << xy.first << " y " << xy.second << " z " << z << " w " << w;
                        }
            }
}

// Each time point of the file is read as its own stack, its sections placed
// by the image sequence together with the time point: every sample of every
// time point, wavelength and layer is the one written there.
TEST(DeltaVisionIO, EveryTimePointIsReadFromItsOwnSections)
{
    QTemporaryDir dir;
    int index = 0;
    for (bool le : {false, true})
        for (quint16 sequence : {deltavision::SequenceZTW, deltavision::SequenceWZT, deltavision::SequenceZWT}) {
            DvLayout l;
            l.littleEndian = le; l.sequence = sequence; l.times = 4; l.waves = 2; l.layers = 3;
            const QString path = writeFile(dir, QString("t%1.dv").arg(index++), dvBytes(l));
            SCOPED_TRACE(QString("le %1 sequence %2").arg(le).arg(sequence).toStdString());
            for (int t = 0; t < 4; ++t) {
                // A new stack is opened for each time point, so a right result cannot be left over
                // from the time point read before.
                ImageFile stack(QStringList{path});
                ASSERT_EQ(stack.attributes().fileType, DELTAVISION);
                EXPECT_EQ(stack.attributes().timePoints, 4);
                EXPECT_EQ(stack.attributes().fileZ, 3);
                // The time point is chosen after the header is described and before the read that
                // uses it; a later change of this field is not tested here.
                stack.fileTimePoint = t;
                ASSERT_TRUE(stack.readAll()) << stack.messages().join(' ').toStdString();
                ASSERT_EQ(stack.attributes().z, 3);
                for (int z = 0; z < 3; ++z)
                    for (int w = 0; w < 2; ++w)
                        for (int y = 0; y < 3; ++y)
                            for (int x = 0; x < 4; ++x)
                                ASSERT_EQ(stack.voxelValue(x, y, z, w), sampleValue(x, y, z, w, t))
                                    << "t " << t << " w " << w << " z " << z << " at " << x << "," << y;
                // A range of a later time point comes from that time point too.
                ASSERT_TRUE(stack.read(1, 2, 1));
                // Layers of a range are counted from its start: layer 1 of the range 1 to 2 is
                // layer 2 of the file.
                EXPECT_EQ(stack.voxelValue(3, 2, 1, 1), sampleValue(3, 2, 2, 1, t));
            }
            // Time points count from 0, so 4 is the first one past the end of a file that holds
            // four.
            ImageFile beyond(QStringList{path});
            beyond.fileTimePoint = 4;
            EXPECT_FALSE(beyond.readAll());
            EXPECT_EQ(beyond.stack(), nullptr);
        }
}

// Counts that do not place every section are refused with the reason, before
// anything is read; a file of one time point reads as it always has.
TEST(DeltaVisionIO, HeaderCountsMustPlaceEverySection)
{
    QTemporaryDir dir;
    using namespace deltavision;
    struct Case { const char* name; quint32 sections; quint16 waves, times; const char* message; };
    // Written as 5 layers x 2 wavelengths x 3 time points (30 sections).
    const Case cases[] = {
        {"sections one more than the counts", 31, 2, 3,
         "31 sections are not a whole number of layers of 2 wavelengths x 3 time points"},
        {"time points that do not divide", 30, 2, 4,
         "30 sections are not a whole number of layers of 2 wavelengths x 4 time points"},
        {"more time points than sections", 30, 2, 16, "30 sections cannot be 2 wavelengths x 16 time points"},
        {"zero time points", 30, 2, 0, "30 sections cannot be 2 wavelengths x 0 time points"},
        {"zero wavelengths", 30, 0, 3, "30 sections cannot be 0 wavelengths x 3 time points"},
        {"counts at their largest", 0xffffffffu, 0xffff, 0xffff,
         "4294967295 sections are not a whole number of layers of 65535 wavelengths x 65535 time points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvLayout l;
        l.times = 3;
        // The file is built from consistent counts and then just its header is patched, so the 30
        // sections are in place and the refusal comes from the counts, not from missing data.
        QByteArray bytes = dvBytes(l);
        put(bytes, SectionsOffset, c.sections, 4, false);
        put(bytes, WavelengthsOffset, c.waves, 2, false);
        put(bytes, TimePointsOffset, c.times, 2, false);
        const QString path = writeFile(dir, QString("c%1.dv").arg(&c - cases), bytes);
        ImageFile owner;
        DeltaVisionIO io(&owner, {path});
        EXPECT_EQ(owner.attributes().fileType, UNKNOWN);
        EXPECT_TRUE(hasMessage(owner, c.message)) << owner.messages().join('\n').toStdString();
        EXPECT_FALSE(io.readAll());
        EXPECT_EQ(owner.stack(), nullptr);
        // The file is taken as what it says it is, so that the reason reaches the user.
        ImageFile opened(QStringList{path});
        EXPECT_TRUE(hasMessage(opened, c.message)) << opened.messages().join('\n').toStdString();
    }
    // Without the identifier, a header that counts nothing is no DeltaVision file.
    {
        DvLayout l;
        l.identifier = false;
        QByteArray bytes = dvBytes(l);
        put(bytes, TimePointsOffset, 0, 2, false);
        EXPECT_FALSE(DeltaVisionIO::canRead(writeFile(dir, "noid0.dv", bytes)));
    }

    // Files read together as channels must hold the same time points.
    DvLayout l;
    // Both files hold 10 sections, 5 layers x 2 time points here and 10 layers x 1 below, and are
    // equally long. Comparing section counts or file sizes would not tell them apart.
    l.waves = 1; l.times = 2;
    const QString two = writeFile(dir, "two.dv", dvBytes(l));
    l.times = 1; l.layers = 10;
    const QString one = writeFile(dir, "one.dv", dvBytes(l));
    ImageFile mixed;
    DeltaVisionIO io(&mixed, {two, one});
    EXPECT_EQ(mixed.attributes().fileType, UNKNOWN);
    EXPECT_TRUE(hasMessage(mixed, "one.dv does not match two.dv in size, pixel mode or time points"));

    // One time point: the stack is the file's only one.
    DvLayout single;
    ImageFile plain(QStringList{writeFile(dir, "single.dv", dvBytes(single))});
    EXPECT_EQ(plain.attributes().timePoints, 1);
    ASSERT_TRUE(plain.readAll());
    EXPECT_EQ(plain.voxelValue(3, 2, 4, 1), sampleValue(3, 2, 4, 1, 0));
}

// With no identifier to go by, big-endian is assumed. The sample compared at the end is 1423, or
// 0x058F; read with its bytes swapped it would be 0x8F05 = 36613.
TEST(DeltaVisionIO, FileWithoutIdentifierIsReadBigEndian)
{
    QTemporaryDir dir;
    DvLayout l;
    l.identifier = false;
    const QString path = writeFile(dir, "noid.dv", dvBytes(l));
    ASSERT_TRUE(DeltaVisionIO::canRead(path));
    ImageFile owner;
    DeltaVisionIO io(&owner, {path});
    ASSERT_TRUE(io.readAll());
    EXPECT_EQ(owner.voxelValue(3, 2, 4, 1), sampleValue(3, 2, 4, 1, 0));
}

// The same reader is used for three reads in a row, so each has to take the spacing from the file
// and not from the result of the read before. The range 0 to 9 with step 2 gives layers 0, 2, 4, 6
// and 8; the last read, with step 1, must bring the spacing back to 0.5.
TEST(DeltaVisionIO, StepSelectsLayersAndScalesSpacingOnce)
{
    QTemporaryDir dir;
    DvLayout l;
    l.layers = 10; l.waves = 3;
    const QString path = writeFile(dir, "step.dv", dvBytes(l));
    ImageFile owner;
    DeltaVisionIO io(&owner, {path});
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(io.readLayers(0, 9, 2));
        EXPECT_EQ(owner.attributes().z, 5);
        EXPECT_FLOAT_EQ(owner.attributes().dimZ, 1.0f); // 0.5 x 2, not 0.5 x 2 x 2
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(owner.voxelValue(1, 1, k, 2), sampleValue(1, 1, 2 * k, 2, 0));
    }
    ASSERT_TRUE(io.readLayers(3, 3, 1));
    EXPECT_EQ(owner.attributes().z, 1);
    EXPECT_FLOAT_EQ(owner.attributes().dimZ, 0.5f);
    EXPECT_EQ(owner.voxelValue(0, 0, 0, 1), sampleValue(0, 0, 3, 1, 0));
}

TEST(DeltaVisionIO, RefusesIllogicalRanges)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "args.dv", dvBytes(DvLayout()));
    // First layer, last layer, step, for a file whose layers are 0 to 4. In order: first after
    // last, step zero, negative first, negative last, last equal to the layer count, negative
    // step, and a step longer than the range.
    const int ranges[][3] = {{3, 2, 1}, {0, 4, 0}, {-1, 2, 1}, {0, -1, 1}, {0, 5, 1}, {0, 4, -1}, {1, 2, 3}};
    for (const auto& r : ranges) {
        // A new owner for each range keeps a message from an earlier refusal from satisfying the
        // check below.
        ImageFile owner;
        DeltaVisionIO io(&owner, {path});
        EXPECT_FALSE(io.readLayers(r[0], r[1], r[2])) << r[0] << " " << r[1] << " " << r[2];
        EXPECT_TRUE(hasMessage(owner, "Illogical arguments to readLayers"));
        EXPECT_EQ(owner.stack(), nullptr);
    }
}

// The offset of section 0 is 1024 + 1024 = 2048. The extended header is all zeros and longer than
// the 240 bytes of sections, so a reader that started at 1024 would find 0 where 1312 is expected.
TEST(DeltaVisionIO, ExtendedHeaderMovesTheFirstSection)
{
    QTemporaryDir dir;
    DvLayout l;
    l.extended = 1024;
    const QByteArray bytes = dvBytes(l);
    // Section 0 (layer 0, wavelength 0) starts at 2048: its first pixel is 0.
    EXPECT_EQ(bytes.size(), 2048 + 5 * 2 * 4 * 3 * 2);
    const QString path = writeFile(dir, "ext.dv", bytes);
    ImageFile owner;
    DeltaVisionIO io(&owner, {path});
    EXPECT_EQ(io.dataOffset, 2048);
    ASSERT_TRUE(io.readAll());
    EXPECT_EQ(owner.voxelValue(2, 1, 3, 1), sampleValue(2, 1, 3, 1, 0));
}

// Losing one byte damages the last section alone, which is layer 4 of wavelength 1. Layers 0 to 3
// are the first 8 sections and can still be read, so there is a loaded stack that the failing read
// has to leave as it is.
TEST(DeltaVisionIO, TruncatedFileFailsWithoutTouchingTheStack)
{
    QTemporaryDir dir;
    const QByteArray bytes = dvBytes(DvLayout());
    const QString path = writeFile(dir, "cut.dv", bytes.left(bytes.size() - 1));
    ImageFile owner;
    DeltaVisionIO io(&owner, {path});
    ASSERT_EQ(owner.attributes().fileType, DELTAVISION);
    // The first layers are complete, the last one is not.
    ASSERT_TRUE(io.readLayers(0, 3, 1));
    // Same pointer and still 4 layers after the failure: the missing data has to be noticed before
    // the buffer or the attributes are replaced.
    unsigned char* before = owner.stack();
    EXPECT_FALSE(io.readAll());
    EXPECT_TRUE(hasMessage(owner, "truncated"));
    EXPECT_EQ(owner.stack(), before);
    EXPECT_EQ(owner.attributes().z, 4);
}

// A time series cut short gives the time points it holds whole, in every
// section order, and says which it could not read; a file cut inside its
// first time point keeps all of them, and its read names the missing section.
TEST(DeltaVisionIO, TimeSeriesCutShortKeepsItsWholeTimePoints)
{
    QTemporaryDir dir;
    using namespace deltavision;
    int index = 0;
    for (quint16 sequence : {SequenceZTW, SequenceWZT, SequenceZWT}) {
        DvLayout l;
        l.sequence = sequence; l.times = 3; l.waves = 2; l.layers = 3;
        const QByteArray bytes = dvBytes(l);
        // The header is filled in by hand so that the reader's own sectionIndex() says where a
        // time point ends. For time point 1 in SequenceZTW the last section is 9 + 3 + 2 = 14,
        // ending at 1024 + 15 x 24 = 1384; in the other two orders it is section 11, ending at
        // 1312.
        Header h;
        h.columns = l.columns; h.rows = l.rows; h.sections = 18; h.mode = l.mode;
        h.timePoints = 3; h.wavelengths = 2; h.sequence = sequence;
        const qint64 sectionBytes = 4 * 3 * 2;
        // Where time point t ends: after its last section.
        const auto end = [&](qint64 t) { return HeaderSize + (h.sectionIndex(2, 1, t) + 1) * sectionBytes; };
        struct Cut { qint64 size; int timePoints; };
        // In turn: one byte into what follows time point 1, exactly at its end, one byte short of
        // the full file, and one byte short of time point 0. In SequenceZTW the wavelength 0
        // sections of time point 2 lie before the end of time point 1, so having some sections of
        // a time point does not make it whole.
        for (const Cut& cut : {Cut{end(1) + 1, 2}, Cut{end(1), 2}, Cut{end(2) - 1, 2}, Cut{end(0) - 1, 3}}) {
            const QString name = QString("cut%1.dv").arg(index++);
            SCOPED_TRACE(QString("sequence %1, %2 of %3 bytes").arg(sequence).arg(cut.size).arg(bytes.size())
                             .toStdString());
            const QString path = writeFile(dir, name, bytes.left(int(cut.size)));
            ImageFile stack(QStringList{path});
            ASSERT_EQ(stack.attributes().fileType, DELTAVISION);
            EXPECT_EQ(stack.attributes().timePoints, cut.timePoints);
            // With not even time point 0 whole there is nothing to shorten the series to: the
            // header's count of 3 stays, no unread time points are reported, and the failure comes
            // from the read itself.
            if (cut.timePoints == 3) {
                EXPECT_TRUE(stack.unreadTimePoints.isEmpty()) << stack.unreadTimePoints.toStdString();
                EXPECT_FALSE(stack.readAll());
                EXPECT_TRUE(hasMessage(stack, "truncated"));
                continue;
            }
            EXPECT_EQ(stack.unreadTimePoints,
                      QString("read 2 of 3 time points: %1 is cut short in time point 02: its sections end at byte "
                              "%2, the file holds %3 bytes")
                          .arg(name).arg(end(2)).arg(cut.size));
            for (int t = 0; t < 2; ++t) {
                std::unique_ptr<ImageFile> tp = stack.atTimePoint(t);
                ASSERT_NE(tp, nullptr);
                ASSERT_TRUE(tp->readAll()) << tp->messages().join(' ').toStdString();
                for (int z : {0, 2})
                    for (int w : {0, 1})
                        EXPECT_EQ(tp->voxelValue(3, 2, z, w), sampleValue(3, 2, z, w, t)) << t << z << w;
            }
            // Asking for a time point that was dropped still gives a stack object; the refusal
            // comes when it is read. Numbers in the messages count from 0, so time point 02 is the
            // third.
            std::unique_ptr<ImageFile> beyond = stack.atTimePoint(2);
            EXPECT_FALSE(beyond->readAll());
            EXPECT_TRUE(hasMessage(*beyond, "holds 2 time points; time point 02 is not in it"))
                << beyond->messages().join('\n').toStdString();
        }
    }
}

// A file replaced or cut on disk after it was described is not read again:
// its sections would not belong with the time points read before.
TEST(DeltaVisionIO, AFileChangedOnDiskIsNotReadAgain)
{
    QTemporaryDir dir;
    DvLayout l;
    l.times = 3;
    const QByteArray bytes = dvBytes(l);
    DvLayout other = l;
    other.littleEndian = true; // the same size, other bytes
    const QByteArray replacement = dvBytes(other);
    ASSERT_EQ(replacement.size(), bytes.size());
    // One way to change the file between two reads. It returns whether the change worked, so a
    // failed rename or resize stops the test and does not pass for an unnoticed change.
    struct Change { const char* name; std::function<bool(const QString&)> apply; };
    const Change changes[] = {
        {"replaced by another file",
         [&](const QString& path) {
             // The new file is written under another name in the same directory and renamed over
             // the old one. Its size is the same, so comparing sizes would not reveal the change.
             const QString next = writeFile(dir, "next.dv", replacement);
             return std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) == 0;
         }},
        // Inside time point 01, whose read names the change, not a missing section.
        {"cut in place",
         [&](const QString& path) { return QFile(path).resize(deltavision::HeaderSize + 10 * 24 + 5 * 24); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const QString path = writeFile(dir, "series.dv", bytes);
        ImageFile stack(QStringList{path});
        ASSERT_EQ(stack.attributes().timePoints, 3);
        ASSERT_TRUE(stack.readAll());
        ASSERT_TRUE(change.apply(path));
        for (int t : {0, 1}) {
            std::unique_ptr<ImageFile> later = stack.atTimePoint(t);
            ASSERT_NE(later, nullptr);
            EXPECT_FALSE(later->readAll());
            EXPECT_EQ(later->stack(), nullptr);
            EXPECT_TRUE(hasMessage(*later, "series.dv changed on disk after it was opened"))
                << later->messages().join('\n').toStdString();
        }
    }
}

// The header is expected to be rejected when it is described, and a read that is tried anyway must
// fail without leaving a buffer.
TEST(DeltaVisionIO, DamagedHeadersGiveUnknownWithAMessage)
{
    QTemporaryDir dir;
    struct Row { const char* name; quint32 columns; quint32 rows; quint32 extended; };
    // 0x80000000 is one more than the largest 32-bit int. A section of 100000 x 100000 two-byte
    // pixels needs 2 x 10^10 bytes, while the file has 1264.
    const Row rows[] = {
        {"extended header past the end", 4, 3, 0x7fffffffu},
        {"columns beyond int", 0x80000000u, 3, 0},
        {"one section larger than the file", 100000, 100000, 0},
        {"columns and rows at their largest", 0xffffffffu, 0xffffffffu, 0},
    };
    for (const Row& row : rows) {
        DvLayout l;
        QByteArray bytes = dvBytes(l);
        // The sizes are patched in afterwards because dvBytes() would otherwise try to produce
        // that many pixels or that long an extended header.
        put(bytes, deltavision::ColumnsOffset, row.columns, 4, false);
        put(bytes, deltavision::RowsOffset, row.rows, 4, false);
        put(bytes, deltavision::ExtendedSizeOffset, row.extended, 4, false);
        const QString path = writeFile(dir, QString("bad%1.dv").arg(row.columns), bytes);
        ImageFile owner;
        DeltaVisionIO io(&owner, {path});
        EXPECT_EQ(owner.attributes().fileType, UNKNOWN) << row.name;
        EXPECT_TRUE(hasMessage(owner, "damaged")) << row.name;
        EXPECT_FALSE(io.readAll()) << row.name;
        EXPECT_EQ(owner.stack(), nullptr) << row.name;
    }
}

// Damaged headers whose sizes or counts ask for far more memory than the
// file holds: the read through the stack ends before any buffer is allocated.
TEST(DeltaVisionIO, DamagedHeadersAreRefusedBeforeAnyAllocation)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    QTemporaryDir dir;
    DvLayout l;
    l.columns = 256;
    l.rows = 256;
    const QByteArray good = dvBytes(l);
    using namespace deltavision;
    struct Field { int offset, size; quint32 value; };
    struct Case { const char* name; std::vector<Field> fields; const char* message; };
    // The counts are chosen to pass the divisibility check, so that the size of the data has to
    // stop them: 0xfffffffe / 2 = 2147483647 layers, and 4294967295 / 65535 = 65537 layers
    // exactly. At 131072 bytes a section, either asks for about 2^49 bytes.
    const Case cases[] = {
        // The largest count that two wavelengths divide.
        {"section count at its largest", {{SectionsOffset, 4, 0xfffffffeu}}, "truncated"},
        {"most wavelengths", {{SectionsOffset, 4, 0xffffffffu}, {WavelengthsOffset, 2, 0xffff}}, "truncated"},
        {"one section larger than the file", {{ColumnsOffset, 4, 100000}, {RowsOffset, 4, 100000}}, "damaged"},
        // 2^32 - 1 squared words overflow 64 bits.
        {"columns and rows at their largest", {{ColumnsOffset, 4, 0xffffffffu}, {RowsOffset, 4, 0xffffffffu}},
         "damaged"},
        {"extended header past the end", {{ExtendedSizeOffset, 4, 0x7fffffffu}}, "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = good;
        for (const Field& f : c.fields)
            put(bytes, f.offset, f.value, f.size, false);
        const QString path = writeFile(dir, QString("huge%1.dv").arg(&c - cases), bytes);
        // EXPECT_EXIT runs the call in a child process and expects it to end with code 0, so a
        // crash there fails this case without ending the test run. The limit passed is 256 x 2^20
        // = 268435456 bytes.
        EXPECT_EXIT(stackfixtures::refusedWithoutAllocating(path, c.message, qint64(256) << 20),
                    testing::ExitedWithCode(0), "");
    }
}

// The two files differ in byte order, so the order has to be kept for each file and not once for
// the stack.
TEST(DeltaVisionIO, SeveralFilesAddTheirWavelengthsAsChannels)
{
    QTemporaryDir dir;
    DvLayout l;
    l.waves = 1;
    const QString a = writeFile(dir, "a.dv", dvBytes(l));
    l.littleEndian = true;
    const QString b = writeFile(dir, "b.dv", dvBytes(l));
    ImageFile owner;
    DeltaVisionIO io(&owner, {a, b});
    ASSERT_EQ(owner.attributes().channels, 2);
    ASSERT_TRUE(io.readAll());
    EXPECT_EQ(owner.voxelValue(1, 2, 3, 0), sampleValue(1, 2, 3, 0, 0));
    // Channel 1 is the second file's own wavelength 0, which is why the expected sample has w = 0.
    // Both files hold the same samples, so a byte order carried over from the first file would
    // show here.
    EXPECT_EQ(owner.voxelValue(1, 2, 3, 1), sampleValue(1, 2, 3, 0, 0));

    // With 4 layers against 5 the channels could not share one stack, so the pair is refused.
    l.layers = 4;
    const QString c = writeFile(dir, "c.dv", dvBytes(l));
    ImageFile mismatched;
    DeltaVisionIO io2(&mismatched, {a, c});
    EXPECT_EQ(mismatched.attributes().fileType, UNKNOWN);
    EXPECT_TRUE(hasMessage(mismatched, "does not match"));
}

TEST(DeltaVisionIO, ReadsTheRealInstrumentFile)
{
    GELK_REQUIRE_SAMPLE("dv/toxo.dv");
    const QString path = testpaths::sample("dv/toxo.dv");
    ASSERT_TRUE(DeltaVisionIO::canRead(path));
    ImageFile owner;
    DeltaVisionIO io(&owner, {path});
    const StackAttributes& a = owner.attributes();
    ASSERT_EQ(a.fileType, DELTAVISION);
    EXPECT_EQ(a.fileX, 128);
    EXPECT_EQ(a.fileY, 128);
    EXPECT_EQ(a.fileZ, 17);
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.bitDepth, 16);
    EXPECT_NEAR(a.dimX, 0.13262, 1e-5);
    EXPECT_NEAR(a.dimZ, 0.3, 1e-6);
    ASSERT_TRUE(io.readAll());
    // Values taken from the file's data block as wavelength, z, y, x.
    struct V { int w, z, y, x; unsigned short value; };
    // The points include the first pixel of both channels and the last pixel of the last layer, x
    // and y 127 in layer 16, where a wrong offset or section order shows. The fields are in file
    // order, w z y x, and have to be turned round for voxelValue().
    for (const V& v : {V{0, 0, 0, 0, 124}, V{1, 0, 0, 0, 121}, V{0, 8, 64, 64, 335}, V{1, 8, 64, 64, 806},
                       V{0, 16, 127, 127, 108}, V{1, 16, 100, 20, 124}, V{0, 3, 10, 90, 115}})
        EXPECT_EQ(owner.voxelValue(v.x, v.y, v.z, v.w), v.value) << v.w << " " << v.z << " " << v.y << " " << v.x;
}

// Every cut of a valid file, and every header field set to extreme values,
// is either read consistently or refused: no crash, no read past a buffer.
TEST(DeltaVisionIO, DamagedCopiesAreReadSafelyOrRefused)
{
    QTemporaryDir dir;
    DvLayout l;
    l.sequence = deltavision::SequenceZTW;
    const QByteArray good = dvBytes(l);
    std::vector<QByteArray> variants;
    // Steps of 13 bytes go through the header, up to 1105; from there steps of 5 go through the
    // 24-byte sections and meet both their inside and their ends, such as 1120 = 1024 + 4 x 24.
    for (int cut = 0; cut < good.size(); cut += (cut < 1100 ? 13 : 5))
        variants.push_back(good.left(cut));
    for (int field : {0, 4, 8, 12, 92, 96, 180, 182, 196})
        for (quint32 value : {0u, 1u, 0xffffu, 0x7fffffffu, 0xffffffffu}) {
            QByteArray bytes = good;
            // Offsets from 96 on are patched as two-byte fields. put() keeps the low bytes, so
            // 0xffff, 0x7fffffff and 0xffffffff write the same 0xffff there.
            const int size = field >= 96 ? 2 : 4;
            put(bytes, field, value, size, false);
            variants.push_back(bytes);
        }
    int i = 0;
    for (const QByteArray& bytes : variants) {
        // The counter moves on here, so the number printed by a failing check below is one more
        // than the one in the file name: 8 means v7.dv.
        const QString path = writeFile(dir, QString("v%1.dv").arg(i++), bytes);
        ImageFile stack(QStringList{path});
        // A variant that is refused at opening has done its part by getting here without a crash.
        if (stack.attributes().fileType != DELTAVISION)
            continue;
        if (stack.readAll()) {
            ASSERT_NE(stack.stack(), nullptr);
            const StackAttributes& a = stack.attributes();
            // A read cannot yield more sample bytes than the file has; the undamaged file gives 4
            // x 3 x 5 x 2 x 2 = 240 against 1264. The cast comes first so that the whole product
            // is worked out in 64 bits.
            EXPECT_LE(qint64(a.x) * a.y * a.z * a.channels * a.bytesPerSample(), bytes.size()) << i;
        } else {
            EXPECT_FALSE(stack.messages().isEmpty()) << i;
        }
    }
}
