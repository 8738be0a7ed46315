// Olympus reader: the OIF description (8-bit or UTF-16 text), the folder of
// per-plane TIFF files, channel-by-channel plane order, layer ranges, and
// the stack's buffer staying valid across re-reads and failed reads.
#include "imagefile/fileidentity.h"
#include "imagefile/imagefile.h"
#include "imagefile/formats/olympusio.h"
#include "tests/imagefile/stackfixtures.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtEndian>

#include <memory>
#include <vector>

using stackfixtures::hasMessage;

namespace {

// Value of pixel (x, y) of plane file number f.
quint16 planeValue(int f, int x, int y, int bits)
{
    return bits > 8 ? quint16(1000 * f + x + 10 * y) : quint16((7 * f + x + 3 * y) & 0xff);
}

struct Writer
{
    QByteArray data;
    bool big = false;
    void u8(quint8 v) { data.append(char(v)); }
    void u16(quint16 v) { big ? (u8(v >> 8), u8(v & 0xff)) : (u8(v & 0xff), u8(v >> 8)); }
    void u32(quint32 v) { big ? (u16(v >> 16), u16(v & 0xffff)) : (u16(v & 0xffff), u16(v >> 16)); }
};

// A single-image TIFF file of x * y pixels of `samples` samples each in
// `strips` strips. A sampleFormat above 0 is written in place of the
// RowsPerStrip entry, so that the file keeps its size.
// With fillOrder2 the PhotometricInterpretation entry becomes FillOrder 2
// and the samples' bytes hold their bits lowest first.
QByteArray tiffBytes(int x, int y, int bits, bool bigEndian, int f, int strips = 1, int fileBits = -1,
                     int samples = 1, int sampleFormat = 0, bool fillOrder2 = false)
{
    Writer w;
    w.big = bigEndian;
    const int b = (bits > 8 ? 2 : 1) * samples;
    const int rowsPerStrip = (y + strips - 1) / strips;
    const int entries = 9;
    const quint32 ifd = 8;
    const quint32 arrays = ifd + 2 + 12 * entries + 4;
    const quint32 dataAt = arrays + (strips > 1 ? 8 * strips : 0);
    QVector<quint32> offsets, counts;
    for (int s = 0; s < strips; ++s) {
        const int rows = qMin(rowsPerStrip, y - s * rowsPerStrip);
        offsets << dataAt + quint32(s * rowsPerStrip * x * b);
        counts << quint32(rows * x * b);
    }
    w.data += bigEndian ? "MM" : "II";
    w.u16(42);
    w.u32(ifd);
    w.u16(entries);
    const auto shortEntry = [&](quint16 tag, quint16 v) { w.u16(tag); w.u16(3); w.u32(1); w.u16(v); w.u16(0); };
    const auto longEntry = [&](quint16 tag, quint32 v) { w.u16(tag); w.u16(4); w.u32(1); w.u32(v); };
    const auto arrayEntry = [&](quint16 tag, const QVector<quint32>& v, quint32 at) {
        if (v.size() == 1)
            return longEntry(tag, v[0]);
        w.u16(tag); w.u16(4); w.u32(quint32(v.size())); w.u32(at);
    };
    longEntry(256, quint32(x));
    longEntry(257, quint32(y));
    shortEntry(258, quint16(fileBits > 0 ? fileBits : 8 * b / samples));
    shortEntry(259, 1);
    if (fillOrder2)
        shortEntry(266, 2);
    else
        shortEntry(262, 1);
    arrayEntry(273, offsets, arrays);
    shortEntry(277, quint16(samples));
    if (sampleFormat <= 0)
        longEntry(278, quint32(rowsPerStrip));
    arrayEntry(279, counts, arrays + 4 * strips);
    if (sampleFormat > 0)
        shortEntry(339, quint16(sampleFormat));
    w.u32(0);
    if (strips > 1) {
        for (quint32 o : offsets) w.u32(o);
        for (quint32 c : counts) w.u32(c);
    }
    for (int yy = 0; yy < y; ++yy)
        for (int xx = 0; xx < x * samples; ++xx)
            bits <= 8 ? w.u8(quint8(planeValue(f, xx, yy, bits))) : w.u16(planeValue(f, xx, yy, bits));
    if (fillOrder2)
        for (int i = int(dataAt); i < w.data.size(); ++i) {
            quint8 v = quint8(w.data[i]), r = 0;
            for (int bit = 0; bit < 8; ++bit)
                r = quint8(r | (((v >> bit) & 1) << (7 - bit)));
            w.data[i] = char(r);
        }
    return w.data;
}

struct Oif
{
    int x = 3, y = 2, z = 4, channels = 2, times = 1, bits = 8;
    QStringList zAxis;           // replaces the z axis lines when not empty
    QStringList reference;       // replaces the reference lines when not empty
    bool utf16 = false;
    bool bigEndianPlanes = false;
    int planeFiles = -1;         // default channels * z * times
    int strips = 1;
    QString name = "Stack 1.oif";
    QVector<int> fillOrder2Planes; // plane files written in fill order 2
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Writes the description and its folder of plane files; answers the description's path.
QString writeOif(const QTemporaryDir& dir, const Oif& o)
{
    QStringList lines{"[Acquisition Parameters Common]", "ImageCaputreDate='2012-07-26 15:13:35'",
                      "ImageCaputreDate+MilliSec=976", "[Axis 0 Parameters Common]", "AxisName=\"X\"",
                      "MaxSize=" + QString::number(o.x), "[Axis 2 Parameters Common]", "AxisName=\"Ch\"",
                      "MaxSize=" + QString::number(o.channels), "[Axis 3 Parameters Common]", "AxisName=\"Z\""};
    lines += o.zAxis.isEmpty() ? QStringList{"Interval=500", "MaxSize=" + QString::number(o.z), "PixUnit=\"nm\""}
                               : o.zAxis;
    lines += QStringList{"[Axis 4 Parameters Common]", "AxisName=\"T\"", "MaxSize=" + QString::number(o.times),
                         "[Channel 1 Parameters]", "ExcitationWavelength=488", "[File Info]",
                         "DataName=\"" + o.name + "\"", "[Reference Image Parameter]"};
    lines += o.reference.isEmpty()
                 ? QStringList{"HeightConvertValue=0.3", "HeightUnit=\"um\"", "ImageHeight=" + QString::number(o.y),
                               "ImageWidth=" + QString::number(o.x), "ValidBitCounts=" + QString::number(o.bits),
                               "WidthConvertValue=0.2", "WidthUnit=\"um\""}
                 : o.reference;
    lines += "[Version Info]";
    const QString text = lines.join("\r\n") + "\r\n";
    const QString path = dir.filePath(o.name);
    if (o.utf16) {
        QTextCodec* codec = QTextCodec::codecForName("UTF-16LE");
        writeFile(path, QByteArray("\xff\xfe", 2) + codec->fromUnicode(text));
    } else {
        writeFile(path, text.toLatin1());
    }
    const QString folder = path + ".files";
    QDir().mkpath(folder);
    const int count = o.planeFiles >= 0 ? o.planeFiles : o.channels * o.z * o.times;
    const QString base = o.name.left(o.name.size() - 4);
    for (int f = 0; f < count; ++f)
        writeFile(folder + "/" + base + QString("_%1.tif").arg(f, 4, 10, QLatin1Char('0')),
                  tiffBytes(o.x, o.y, o.bits, o.bigEndianPlanes, f, o.strips, -1, 1, 0, o.fillOrder2Planes.contains(f)));
    return path;
}

} // namespace

TEST(OlympusIO, DescriptionGivesSizesVoxelSizeAndDepth)
{
    QTemporaryDir dir;
    Oif o;
    o.bits = 12;
    const QString path = writeOif(dir, o);
    ASSERT_TRUE(OlympusIO::canRead(path));
    EXPECT_EQ(ImageFile::detectFileType(path), OLYMPUS);
    ImageFile owner;
    OlympusIO io(&owner, {path});
    const StackAttributes& a = owner.attributes();
    EXPECT_EQ(a.fileType, OLYMPUS);
    EXPECT_EQ(a.fileX, 3);
    EXPECT_EQ(a.fileY, 2);
    EXPECT_EQ(a.fileZ, 4);
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.bitDepth, 12);
    EXPECT_DOUBLE_EQ(a.dimX, 0.2);
    EXPECT_DOUBLE_EQ(a.dimY, 0.3);
    EXPECT_DOUBLE_EQ(a.dimZ, 0.5);
    EXPECT_EQ(a.timestamp, QDateTime(QDate(2012, 7, 26), QTime(15, 13, 35)));
    // The reader reads the plane files; the stack is named after, and opens
    // again from, its description.
    ASSERT_EQ(io.fileInfos.size(), 8u);
    EXPECT_EQ(io.fileInfos.front()->fileName(), "Stack 1_0000.tif");
    EXPECT_EQ(io.fileNames(), QStringList{"Stack 1.oif"});
    EXPECT_EQ(io.channelFiles(), QVector<QStringList>{{path}});
    const ImageFile stack(QStringList{path});
    EXPECT_EQ(stack.name(), "Stack 1.oif");
    EXPECT_EQ(stack.filePaths(), QStringList{path});
}

TEST(OlympusIO, DescriptionsThatPassOrFail)
{
    QTemporaryDir dir;
    // A description of a stack whose planes are missing is still taken for
    // one, and refused with the reason.
    struct Row
    {
        const char* name;
        QStringList zAxis;
        QStringList reference;
        int planes;
        bool accepted;
        double dimZ;
        const char* refusal = nullptr;
    };
    const QStringList ref{"ImageWidth=3", "ImageHeight=2", "ValidBitCounts=8"};
    const Row rows[] = {
        {"nm interval", {"MaxSize=4", "Interval=500", "PixUnit=\"nm\""}, {}, -1, true, 0.5},
        // The unit applies whether it comes before or after the interval.
        {"unit first", {"PixUnit=\"nm\"", "MaxSize=4", "Interval=500"}, {}, -1, true, 0.5},
        {"um interval", {"MaxSize=4", "Interval=1.5", "PixUnit=\"um\""}, {}, -1, true, 1.5},
        {"other unit", {"MaxSize=4", "Interval=1", "PixUnit=\"mm\""}, {}, -1, false, 0},
        {"zero interval", {"MaxSize=4", "Interval=0"}, {}, -1, false, 0},
        {"z axis without a size", {"Interval=500"}, {}, -1, false, 0},
        {"bits 7", {}, QStringList(ref).replaceInStrings("=8", "=7"), -1, false, 0},
        {"bits 17", {}, QStringList(ref).replaceInStrings("=8", "=17"), -1, false, 0},
        {"bad width", {}, QStringList(ref).replaceInStrings("Width=3", "Width=x"), -1, false, 0},
        {"width unit", {}, ref + QStringList{"WidthUnit=\"nm\""}, -1, false, 0},
        {"too few planes", {}, {}, 7, false, 0, "d10.oif.files holds 7 plane files of d10.oif, which needs 8"},
        {"no folder", {}, {}, 0, false, 0,
         "d11.oif.files does not exist: the plane files of d11.oif are kept in that folder beside it"},
    };
    int i = 0;
    for (const Row& row : rows) {
        Oif o;
        o.name = QString("d%1.oif").arg(i++);
        o.zAxis = row.zAxis;
        o.reference = row.reference;
        o.planeFiles = row.planes;
        const QString path = writeOif(dir, o);
        if (row.planes == 0)
            QDir(path + ".files").removeRecursively();
        EXPECT_EQ(OlympusIO::canRead(path), row.accepted || row.refusal) << row.name;
        ImageFile owner;
        OlympusIO io(&owner, {path});
        EXPECT_EQ(owner.attributes().fileType, row.accepted ? OLYMPUS : UNKNOWN) << row.name;
        if (row.accepted) {
            EXPECT_DOUBLE_EQ(owner.attributes().dimZ, row.dimZ) << row.name;
        } else {
            EXPECT_FALSE(io.readAll()) << row.name;
            EXPECT_FALSE(owner.messages().isEmpty()) << row.name;
        }
        if (row.refusal) {
            EXPECT_EQ(owner.messages().value(0), row.refusal) << row.name;
        }
    }
}

TEST(OlympusIO, TimeAxisOfZeroIsOneTimePoint)
{
    QTemporaryDir dir;
    Oif o;
    o.times = 0;
    o.planeFiles = o.channels * o.z;
    EXPECT_TRUE(OlympusIO::canRead(writeOif(dir, o)));
}

// Plane c * fileZ + z is channel c, layer z of the first time point.
TEST(OlympusIO, ReadsPlanesChannelByChannel)
{
    QTemporaryDir dir;
    Oif o;
    o.z = 10;
    o.times = 2;
    const QString path = writeOif(dir, o);
    ASSERT_EQ(QDir(path + ".files").entryList(QDir::Files).size(), 40);
    ImageFile owner;
    OlympusIO io(&owner, {path});
    ASSERT_TRUE(io.readAll());
    EXPECT_EQ(owner.attributes().z, 10);
    for (int z : {0, 5, 9}) {
        EXPECT_EQ(owner.voxelValue(2, 1, z, 0), planeValue(z, 2, 1, 8));
        EXPECT_EQ(owner.voxelValue(2, 1, z, 1), planeValue(10 + z, 2, 1, 8));
    }
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(io.readLayers(2, 7, 2));
        EXPECT_EQ(owner.attributes().z, 3);
        EXPECT_DOUBLE_EQ(owner.attributes().dimZ, 1.0); // 0.5 x 2, on every read
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(owner.voxelValue(0, 0, k, 0), planeValue(2 + 2 * k, 0, 0, 8));
            EXPECT_EQ(owner.voxelValue(1, 1, k, 1), planeValue(12 + 2 * k, 1, 1, 8));
        }
    }
}

TEST(OlympusIO, ReadsUtf16DescriptionsAndBigEndianPlanesInStrips)
{
    QTemporaryDir dir;
    Oif o;
    o.utf16 = true;
    o.bigEndianPlanes = true;
    o.bits = 16;
    o.y = 5;
    o.strips = 2;
    const QString path = writeOif(dir, o);
    ImageFile stack(QStringList{path});
    ASSERT_EQ(stack.attributes().fileType, OLYMPUS);
    ASSERT_TRUE(stack.readAll());
    EXPECT_EQ(stack.voxelValue(2, 4, 3, 1), planeValue(7, 2, 4, 16));
    EXPECT_EQ(stack.voxelValue(0, 0, 0, 0), planeValue(0, 0, 0, 16));
    EXPECT_EQ(stack.voxelValue(1, 3, 2, 0), planeValue(2, 1, 3, 16));
}

// Plane files whose bytes hold their bits lowest first (fill order 2) give
// their samples, of either width and byte order, beside planes of fill
// order 1; 2000 is not read as 57355.
TEST(OlympusIO, PlanesInFillOrder2AreReadAsTheirSamples)
{
    for (int bits : {8, 16})
        for (bool big : {false, true}) {
            SCOPED_TRACE(QString("%1 bits, %2").arg(bits).arg(big ? "big-endian" : "little-endian").toStdString());
            QTemporaryDir dir;
            Oif o;
            o.bits = bits;
            o.bigEndianPlanes = big;
            o.strips = 2;
            o.fillOrder2Planes = {0, 2, 5, 6};
            const QString path = writeOif(dir, o);
            ImageFile stack(QStringList{path});
            ASSERT_EQ(stack.attributes().fileType, OLYMPUS) << stack.messages().join('|').toStdString();
            ASSERT_TRUE(stack.readAll()) << stack.messages().join('|').toStdString();
            for (int c = 0; c < o.channels; ++c)
                for (int z = 0; z < o.z; ++z)
                    for (int y = 0; y < o.y; ++y)
                        for (int x = 0; x < o.x; ++x)
                            ASSERT_EQ(stack.voxelValue(x, y, z, c), planeValue(c * o.z + z, x, y, bits))
                                << c << " " << z << " " << x << " " << y;
        }
}

// The sample buffer and the first time point's buffer are one block: reading
// again, deleting, re-reading and a failed read never leave a freed buffer behind.
TEST(OlympusIO, BufferStaysValidAcrossReadsAndFailures)
{
    QTemporaryDir dir;
    Oif o;
    const QString path = writeOif(dir, o);
    ImageFile stack(QStringList{path});
    ASSERT_TRUE(stack.readAll());
    ASSERT_TRUE(stack.readAll());
    ASSERT_EQ(stack.timePointBuffers.size(), 1u);
    EXPECT_EQ(stack.timePointBuffers[0], stack.stack());
    stack.deleteStack();
    stack.reread();
    ASSERT_NE(stack.stack(), nullptr);
    EXPECT_EQ(stack.voxelValue(2, 1, 3, 1), planeValue(7, 2, 1, 8));

    // Damage one plane: the read fails and the stack keeps its samples.
    writeFile(path + ".files/Stack 1_0006.tif", tiffBytes(3, 2, 8, false, 6).left(40));
    unsigned char* before = stack.stack();
    EXPECT_FALSE(stack.readAll());
    EXPECT_EQ(stack.stack(), before);
    EXPECT_EQ(stack.voxelValue(2, 1, 3, 1), planeValue(7, 2, 1, 8));
    EXPECT_TRUE(hasMessage(stack, "Stack 1_0006.tif"));
}

TEST(OlympusIO, DamagedPlanesFailWithAMessage)
{
    QTemporaryDir dir;
    struct Row { const char* name; QByteArray bytes; const char* message; };
    QByteArray stripPastEnd = tiffBytes(3, 2, 8, false, 0);
    stripPastEnd.append(QByteArray(64, '\0')); // large enough for a plane, strip moved away
    // The strip offset is the value of the sixth entry (tag 273).
    const int offsetField = 8 + 2 + 5 * 12 + 8;
    stripPastEnd[offsetField + 2] = 0x70;
    // An entry given with no values: its count 0, its value field `value`.
    const auto noValues = [](int entry, quint32 value) {
        QByteArray b = tiffBytes(3, 2, 8, false, 0);
        const int at = 8 + 2 + entry * 12;
        for (int i = 0; i < 4; ++i) {
            b[at + 4 + i] = 0;
            b[at + 8 + i] = char((value >> (8 * i)) & 0xff);
        }
        return b;
    };
    const Row rows[] = {
        {"16-bit plane in an 8-bit set", tiffBytes(3, 2, 16, false, 0), "16-bit samples"},
        {"strip outside the file", stripPastEnd, "outside the file"},
        {"not a TIFF file", QByteArray(64, 'x'), "Plane file"},
        {"BitsPerSample of no values", noValues(2, 0x00080008),
         "Plane file p3_0000.tif: The BitsPerSample entry of the TIFF directory holds no value"},
        {"Compression of no values", noValues(3, 0),
         "Plane file p4_0000.tif: The Compression entry of the TIFF directory holds no value"},
    };
    int i = 0;
    for (const Row& row : rows) {
        Oif o;
        o.name = QString("p%1.oif").arg(i++);
        o.channels = 1;
        o.z = 1;
        const QString path = writeOif(dir, o);
        writeFile(path + ".files/" + o.name.left(2) + "_0000.tif", row.bytes);
        ImageFile owner;
        OlympusIO io(&owner, {path});
        ASSERT_EQ(owner.attributes().fileType, OLYMPUS) << row.name;
        EXPECT_FALSE(io.readAll()) << row.name;
        EXPECT_TRUE(hasMessage(owner, row.message)) << row.name << ": " << owner.messages().join("|").toStdString();
        EXPECT_EQ(owner.stack(), nullptr) << row.name;
    }
}

// Descriptions whose sizes ask for far more memory than the plane files
// hold: the read through the stack ends before any buffer is allocated.
TEST(OlympusIO, DamagedDescriptionsAreRefusedBeforeAnyAllocation)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    QTemporaryDir dir;
    const auto reference = [](const QString& width, const QString& height) {
        return QStringList{"HeightConvertValue=0.3", "HeightUnit=\"um\"", "ImageHeight=" + height,
                           "ImageWidth=" + width,  "ValidBitCounts=16",   "WidthConvertValue=0.2",
                           "WidthUnit=\"um\""};
    };
    struct Case { const char* name; Oif oif; const char* message; };
    Case cases[] = {
        {"planes of 10^16 samples", Oif(), "a plane of 100000000 x 100000000 samples needs more"},
        {"largest planes", Oif(), "a plane of 2147483647 x 2147483647 samples needs more"},
    };
    cases[0].oif.reference = reference("100000000", "100000000");
    cases[1].oif.reference = reference("2147483647", "2147483647");
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.oif.bits = 16;
        c.oif.name = QString("huge%1.oif").arg(&c - cases);
        const QString path = writeOif(dir, c.oif);
        EXPECT_EXIT(stackfixtures::refusedWithoutAllocating(path, c.message, qint64(256) << 20),
                    testing::ExitedWithCode(0), "");
    }

    // Two billion channels of two billion layers each, in a folder of eight
    // plane files: refused for the files missing, found without walking
    // every channel and layer claimed.
    Oif counts;
    counts.name = "counts.oif";
    counts.channels = 2000000000;
    counts.zAxis = QStringList{"Interval=500", "MaxSize=2000000000", "PixUnit=\"nm\""};
    counts.planeFiles = 8;
    ImageFile owner;
    OlympusIO io(&owner, {writeOif(dir, counts)});
    EXPECT_EQ(owner.attributes().fileType, UNKNOWN);
    EXPECT_TRUE(hasMessage(owner, "counts.oif.files holds 8 plane files of counts.oif, which needs "
                                  "4000000000000000000"));
    EXPECT_FALSE(io.readAll());
    EXPECT_EQ(owner.stack(), nullptr);

    // 2^30 channels of 2^30 layers at 16 time points: 2^64 planes, which a
    // 64-bit count would take for none.
    Oif wrapped;
    wrapped.name = "wrapped.oif";
    wrapped.channels = 1 << 30;
    wrapped.times = 16;
    wrapped.zAxis = QStringList{"Interval=500", "MaxSize=1073741824", "PixUnit=\"nm\""};
    wrapped.planeFiles = 8;
    const ImageFile stack(QStringList{writeOif(dir, wrapped)});
    EXPECT_EQ(stack.attributes().fileType, UNKNOWN);
    EXPECT_TRUE(hasMessage(stack, "wrapped.oif.files holds 8 plane files of wrapped.oif, which needs "
                                  "1152921504606846976"));
}

TEST(OlympusIO, InstrumentPlaneNamesAndASinglePlane)
{
    QTemporaryDir dir;
    // A single plane (z size 0) per channel, planes named by the instrument.
    Oif o;
    o.zAxis = QStringList{"Interval=840", "MaxSize=0", "PixUnit=\"nm\""};
    o.channels = 3;
    o.planeFiles = 0;
    o.name = "renamed.oif";
    const QString path = writeOif(dir, o);
    for (int c = 0; c < 3; ++c)
        writeFile(path + QString(".files/s_C%1.tif").arg(c + 1, 3, 10, QLatin1Char('0')), tiffBytes(3, 2, 8, false, 5 * c));
    writeFile(path + ".files/s_Thumb.tif", tiffBytes(2, 2, 8, false, 99));
    ASSERT_TRUE(OlympusIO::canRead(path));
    ImageFile stack(QStringList{path});
    ASSERT_EQ(stack.attributes().fileZ, 1);
    ASSERT_TRUE(stack.readAll());
    EXPECT_DOUBLE_EQ(stack.attributes().dimZ, 0.84);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(stack.voxelValue(2, 1, 0, c), planeValue(5 * c, 2, 1, 8)) << c;

    // Layers named in the file names are placed by them.
    Oif two = o;
    two.name = "layers.oif";
    two.channels = 2;
    two.zAxis = QStringList{"Interval=1000", "MaxSize=2", "PixUnit=\"nm\""};
    const QString p2 = writeOif(dir, two);
    for (int c = 1; c <= 2; ++c)
        for (int z = 1; z <= 2; ++z)
            writeFile(p2 + QString(".files/s_C00%1Z00%2.tif").arg(c).arg(z), tiffBytes(3, 2, 8, false, 10 * c + z));
    ImageFile layered(QStringList{p2});
    ASSERT_TRUE(layered.readAll());
    EXPECT_EQ(layered.voxelValue(1, 1, 1, 0), planeValue(12, 1, 1, 8));
    EXPECT_EQ(layered.voxelValue(1, 1, 0, 1), planeValue(21, 1, 1, 8));
}

// Writes the planes of a time series under the instrument's names, plane
// (c, z, t) holding the samples of number (t * C + c) * Z + z; `padded`
// false writes the numbers without leading zeros, so that the names sort
// time point by time point within a layer instead of by channel and layer.
void writeSeriesPlanes(const QString& oifPath, int C, int Z, int T, bool padded, int x = 3, int y = 2)
{
    const auto n = [padded](int v) { return padded ? QString("%1").arg(v, 3, 10, QLatin1Char('0')) : QString::number(v); };
    for (int t = 0; t < T; ++t)
        for (int c = 0; c < C; ++c)
            for (int z = 0; z < Z; ++z)
                writeFile(oifPath + QString(".files/s_C%1Z%2T%3.tif").arg(n(c + 1), n(z + 1), n(t + 1)),
                          tiffBytes(x, y, 12, false, (t * C + c) * Z + z));
}

// Channel, layer and time point come from the plane files' names, whatever
// order the names sort in: every sample of every time point is its own.
TEST(OlympusIO, EveryTimePointIsReadFromItsOwnPlanes)
{
    QTemporaryDir dir;
    const int C = 2, Z = 4, T = 3;
    for (bool padded : {true, false}) {
        SCOPED_TRACE(padded ? "padded numbers" : "numbers without zeros");
        Oif o;
        o.channels = C; o.z = Z; o.times = T; o.bits = 12; o.planeFiles = 0;
        o.name = padded ? "padded.oif" : "plain.oif";
        const QString path = writeOif(dir, o);
        writeSeriesPlanes(path, C, Z, T, padded);
        for (int t = 0; t < T; ++t) {
            ImageFile stack(QStringList{path});
            ASSERT_EQ(stack.attributes().fileType, OLYMPUS) << stack.messages().join(' ').toStdString();
            EXPECT_EQ(stack.attributes().timePoints, T);
            EXPECT_TRUE(stack.unreadTimePoints.isEmpty());
            stack.fileTimePoint = t;
            ASSERT_TRUE(stack.readAll()) << stack.messages().join(' ').toStdString();
            ASSERT_EQ(stack.attributes().z, Z);
            for (int z = 0; z < Z; ++z)
                for (int c = 0; c < C; ++c)
                    for (int y = 0; y < 2; ++y)
                        for (int x = 0; x < 3; ++x)
                            ASSERT_EQ(stack.voxelValue(x, y, z, c), planeValue((t * C + c) * Z + z, x, y, 12))
                                << "t " << t << " c " << c << " z " << z << " at " << x << "," << y;
            ASSERT_TRUE(stack.read(0, 3, 2));
            EXPECT_EQ(stack.voxelValue(2, 1, 1, 1), planeValue((t * C + 1) * Z + 2, 2, 1, 12));
        }
    }
}

// A series cut short gives the time points before the first that lacks a
// plane and says how many of how many, naming the missing plane as the
// folder names its planes; planes whose names give no time point give the
// first one. A plane of the first time point that the folder lacks, or two
// names of one plane, are refused by name.
TEST(OlympusIO, TimeSeriesCutShortKeepWhatIsWhole)
{
    QTemporaryDir dir;
    struct Case { const char* name; int times; bool padded; const char* remove; int whole; const char* note; };
    const Case cases[] = {
        {"a missing plane", 3, true, "s_C002Z003T002.tif", 1,
         "read 1 of 3 time points: s_C002Z003T002.tif is missing from c0.oif.files"},
        {"more time points than planes", 5, true, nullptr, 3,
         "read 3 of 5 time points: s_C001Z001T004.tif is missing from c1.oif.files"},
        {"time points at their largest", 2147483647, true, nullptr, 3,
         "read 3 of 2147483647 time points: s_C001Z001T004.tif is missing from c2.oif.files"},
        {"numbers without zeros", 5, false, "s_C2Z3T3.tif", 2,
         "read 2 of 5 time points: s_C2Z3T3.tif is missing from c3.oif.files"},
    };
    const int C = 2, Z = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Oif o;
        o.times = c.times; o.bits = 12; o.planeFiles = 0;
        o.name = QString("c%1.oif").arg(&c - cases);
        const QString path = writeOif(dir, o);
        writeSeriesPlanes(path, C, Z, 3, c.padded);
        if (c.remove) {
            ASSERT_TRUE(QFile::remove(path + ".files/" + c.remove));
        }
        ImageFile stack(QStringList{path});
        ASSERT_EQ(stack.attributes().fileType, OLYMPUS) << stack.messages().join(' ').toStdString();
        EXPECT_EQ(stack.attributes().timePoints, c.whole);
        EXPECT_EQ(stack.unreadTimePoints, c.note);
        const int t = c.whole - 1;
        stack.fileTimePoint = t;
        ASSERT_TRUE(stack.readAll()) << stack.messages().join(' ').toStdString();
        EXPECT_EQ(stack.voxelValue(2, 1, 3, 1), planeValue((t * C + 1) * Z + 3, 2, 1, 12));
        stack.fileTimePoint = c.whole;
        EXPECT_FALSE(stack.readAll());
        EXPECT_EQ(stack.messages().value(0).toStdString(),
                  QString("c%1.oif holds %2 time points; time point %3 is not in it")
                      .arg(&c - cases).arg(c.whole).arg(timePointNumber(c.whole)).toStdString());
    }

    // Planes named without a time point give the first of five.
    Oif timeless;
    timeless.times = 5; timeless.planeFiles = 0; timeless.name = "timeless.oif";
    const QString timelessPath = writeOif(dir, timeless);
    for (int c = 1; c <= C; ++c)
        for (int z = 1; z <= Z; ++z)
            writeFile(timelessPath + QString(".files/s_C00%1Z00%2.tif").arg(c).arg(z),
                      tiffBytes(3, 2, 8, false, (c - 1) * Z + z - 1));
    ImageFile first(QStringList{timelessPath});
    ASSERT_EQ(first.attributes().fileType, OLYMPUS) << first.messages().join(' ').toStdString();
    EXPECT_EQ(first.attributes().timePoints, 1);
    EXPECT_EQ(first.unreadTimePoints, "read 1 of 5 time points: the names of the plane files in timeless.oif.files "
                                      "do not tell which time point each holds");
    ASSERT_TRUE(first.readAll());
    EXPECT_EQ(first.voxelValue(2, 1, 3, 1), planeValue(1 * Z + 3, 2, 1, 8));

    // Refused: a plane of the first time point missing, or named twice.
    Oif cut;
    cut.times = 3; cut.bits = 12; cut.planeFiles = 0; cut.name = "cut.oif";
    const QString cutPath = writeOif(dir, cut);
    writeSeriesPlanes(cutPath, C, Z, 3, true);
    ASSERT_TRUE(QFile::remove(cutPath + ".files/s_C001Z002T001.tif"));
    Oif twice;
    twice.channels = 1; twice.z = 1; twice.times = 2; twice.planeFiles = 0; twice.name = "twice.oif";
    const QString twicePath = writeOif(dir, twice);
    for (const char* name : {"s_C001T001.tif", "s_C1T1.tif", "s_C001T002.tif"})
        writeFile(twicePath + ".files/" + name, tiffBytes(3, 2, 8, false, 0));
    const struct { QString path; const char* message; } refused[] = {
        {cutPath, "s_C001Z002T001.tif is missing from cut.oif.files: cut.oif describes 2 channels x 4 layers"},
        {twicePath, "s_C001T001.tif and s_C1T1.tif in twice.oif.files name the same plane of twice.oif; which of "
                    "them holds it cannot be told"},
    };
    for (const auto& r : refused) {
        ImageFile stack(QStringList{r.path});
        EXPECT_EQ(stack.attributes().fileType, UNKNOWN);
        EXPECT_EQ(stack.messages().value(0), r.message);
        EXPECT_FALSE(stack.readAll());
        EXPECT_EQ(stack.stack(), nullptr);
    }

    Oif named;
    named.times = 3;
    named.name = "named.oif";
    ImageFile positional(QStringList{writeOif(dir, named)});
    ASSERT_EQ(positional.attributes().fileType, OLYMPUS);
    EXPECT_EQ(positional.attributes().timePoints, 1);
    EXPECT_EQ(positional.unreadTimePoints, "read 1 of 3 time points: the names of the plane files in named.oif.files "
                                           "do not tell which time point each holds");
    ASSERT_TRUE(positional.readAll());
    EXPECT_EQ(positional.voxelValue(2, 1, 3, 1), planeValue(1 * 4 + 3, 2, 1, 8));
}

// Once a name places a plane, a plane the folder lacks is named as missing:
// no other file of the folder (a plane of another layer or time point, an
// overview image) is taken in its place.
TEST(OlympusIO, AMissingPlaneIsNamedNotTakenFromAnotherFile)
{
    struct Case { const char* name; int times; QStringList files; const char* message; };
    const Case cases[] = {
        {"a layer missing", 1, {"f_C001Z001.tif", "f_C001Z003.tif"},
         "f_C001Z002.tif is missing from f.oif.files: f.oif describes 1 channel x 2 layers"},
        {"a layer missing beside an overview", 1, {"f_C001Z001.tif", "f_overview.tif"},
         "f_C001Z002.tif is missing from f.oif.files: f.oif describes 1 channel x 2 layers"},
        {"a layer of the first time point missing", 2, {"f_C001Z001T001.tif", "f_C001Z001T002.tif", "f_C001Z002T002.tif"},
         "f_C001Z002T001.tif is missing from f.oif.files: f.oif describes 1 channel x 2 layers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Oif o;
        o.name = "f.oif";
        o.channels = 1;
        o.z = 2;
        o.times = c.times;
        o.planeFiles = 0;
        const QString path = writeOif(dir, o);
        for (int f = 0; f < c.files.size(); ++f)
            writeFile(path + ".files/" + c.files[f], tiffBytes(3, 2, 8, false, f));
        EXPECT_TRUE(OlympusIO::canRead(path));
        ImageFile stack(QStringList{path});
        EXPECT_EQ(stack.attributes().fileType, UNKNOWN);
        EXPECT_EQ(stack.messages().value(0).toStdString(), c.message);
        EXPECT_FALSE(stack.readAll());
        EXPECT_EQ(stack.stack(), nullptr);
    }
}

// A plane file cut short, like a missing one, ends the time points that
// are whole: the series gives those before it and says which file and why.
// Cut inside the first time point, the read names the plane. A plane file
// whole but for its strip byte counts, which move rows from its second
// strip into its first, does the same.
TEST(OlympusIO, APlaneFileCutShortEndsTheWholeTimePoints)
{
    const int C = 2, Z = 4, T = 3, X = 64, Y = 48;
    struct Case { const char* name; const char* cut; int whole; const char* note; bool count = false; };
    const Case cases[] = {
        {"strips split badly in the second time point", "s_C002Z002T002.tif", 1,
         "read 1 of 3 time points: s_C002Z002T002.tif in cut.oif.files cannot be read whole: Strip 1 holds 2944 "
         "bytes, its rows take 3072 bytes", true},
        {"strips split badly in the first time point", "s_C002Z002T001.tif", 3, "", true},
        {"the last plane of the last time point", "s_C002Z003T003.tif", 2,
         "read 2 of 3 time points: s_C002Z003T003.tif in cut.oif.files cannot be read whole: Strip 0 at offset "
         "122 with 6144 bytes lies outside the file (6166 bytes)"},
        {"a plane of the second time point", "s_C001Z001T002.tif", 1,
         "read 1 of 3 time points: s_C001Z001T002.tif in cut.oif.files cannot be read whole: Strip 0 at offset "
         "122 with 6144 bytes lies outside the file (6166 bytes)"},
        {"a plane of the first time point", "s_C001Z004T001.tif", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Oif o;
        o.channels = C; o.z = Z; o.times = T; o.x = X; o.y = Y; o.bits = 12; o.planeFiles = 0;
        o.name = "cut.oif";
        const QString path = writeOif(dir, o);
        writeSeriesPlanes(path, C, Z, T, true, X, Y);
        const QString cut = path + ".files/" + c.cut;
        QFile plane(cut);
        ASSERT_TRUE(plane.open(QIODevice::ReadOnly));
        const QByteArray bytes = plane.readAll();
        plane.close();
        if (c.count) {
            // The plane in two strips of 24 rows (3072 bytes), its byte
            // counts (after its directory and strip offsets) 3200 and 2944:
            // the second lacks some of its rows.
            const QString name = QFileInfo(cut).fileName();
            const int t = name.mid(13, 1).toInt() - 1, ch = name.mid(4, 1).toInt() - 1, z = name.mid(8, 1).toInt() - 1;
            QByteArray split = tiffBytes(X, Y, 12, false, (t * C + ch) * Z + z, 2);
            const int countsAt = 8 + 2 + 12 * 9 + 4 + 8;
            ASSERT_EQ(qFromLittleEndian<quint32>(split.constData() + countsAt), 3072u);
            qToLittleEndian<quint32>(3200, split.data() + countsAt);
            qToLittleEndian<quint32>(2944, split.data() + countsAt + 4);
            writeFile(cut, split);
        } else {
            writeFile(cut, bytes.left(bytes.size() - 100));
        }

        ImageFile stack(QStringList{path});
        ASSERT_EQ(stack.attributes().fileType, OLYMPUS) << stack.messages().join(' ').toStdString();
        EXPECT_EQ(stack.attributes().timePoints, c.whole);
        EXPECT_EQ(stack.unreadTimePoints.toStdString(), c.note);
        if (c.whole == T) {
            EXPECT_FALSE(stack.readAll());
            const char* why = c.count ? "Strip 1 holds 2944 bytes" : "Strip 0";
            EXPECT_TRUE(hasMessage(stack, QString("Plane file %1: %2").arg(c.cut, why)))
                << stack.messages().join('|').toStdString();
            continue;
        }
        for (int t = 0; t < c.whole; ++t) {
            std::unique_ptr<ImageFile> read = stack.atTimePoint(t);
            ASSERT_TRUE(read->readAll()) << read->messages().join(' ').toStdString();
            EXPECT_EQ(read->voxelValue(63, 47, 3, 1), planeValue((t * C + 1) * Z + 3, 63, 47, 12));
        }
        std::unique_ptr<ImageFile> beyond = stack.atTimePoint(c.whole);
        EXPECT_FALSE(beyond->readAll());
    }
}

// A plane file of the right byte count but another width and height, more
// samples per pixel, other bits per sample or samples that are not unsigned
// integers is never read as the description's plane: in the first time point its read refuses it by
// name; in a later one it ends the whole time points, as a plane cut short
// does, and the note says which file and why.
TEST(OlympusIO, APlaneFileOfAnotherShapeIsRefusedByName)
{
    const int C = 2, Z = 4, T = 3, X = 64, Y = 48;
    struct Kind { const char* name; QByteArray bytes; const char* why; };
    // Each holds the 6,144 sample bytes of a 64 x 48 plane of 16-bit samples.
    const Kind kinds[] = {
        {"turned", tiffBytes(Y, X, 16, false, 90), " is 48 x 64 pixels, the description asks for 64 x 48"},
        {"two samples a pixel", tiffBytes(X / 2, Y, 16, false, 90, 1, -1, 2),
         " is 32 x 48 pixels of 2 samples, the description asks for 64 x 48 pixels of 1 sample"},
        {"8-bit samples", tiffBytes(2 * X, Y, 8, false, 90), " holds 8-bit samples, the description asks for 16 bits"},
        {"16-bit floating-point samples", tiffBytes(X, Y, 16, false, 90, 1, -1, 1, 3),
         ": Sample format 3 (floating point) is not supported, only unsigned integers are"},
        {"16-bit signed samples", tiffBytes(X, Y, 16, false, 90, 1, -1, 1, 2),
         ": Sample format 2 (signed integer) is not supported, only unsigned integers are"},
    };
    for (const Kind& kind : kinds)
        for (int t = 1; t <= T; ++t) {
            SCOPED_TRACE(QString("%1 in time point %2").arg(kind.name).arg(t).toStdString());
            QTemporaryDir dir;
            Oif o;
            o.channels = C; o.z = Z; o.times = T; o.x = X; o.y = Y; o.bits = 16; o.planeFiles = 0;
            o.name = "shape.oif";
            const QString path = writeOif(dir, o);
            writeSeriesPlanes(path, C, Z, T, true, X, Y);
            const QString plane = QString("s_C002Z003T%1.tif").arg(t, 3, 10, QLatin1Char('0'));
            const QString planePath = path + ".files/" + plane;
            ASSERT_EQ(QFileInfo(planePath).size(), kind.bytes.size());
            writeFile(planePath, kind.bytes);
            const QString message = QString("Plane file %1%2").arg(plane, kind.why);

            ImageFile stack(QStringList{path});
            ASSERT_EQ(stack.attributes().fileType, OLYMPUS) << stack.messages().join(' ').toStdString();
            const int whole = t == 1 ? T : t - 1;
            EXPECT_EQ(stack.attributes().timePoints, whole);
            EXPECT_EQ(stack.unreadTimePoints.toStdString(),
                      t == 1 ? std::string() : QString("read %1 of 3 time points: %2").arg(whole).arg(message)
                                                   .toStdString());
            if (t == 1) {
                EXPECT_FALSE(stack.readAll());
                EXPECT_EQ(stack.stack(), nullptr);
                EXPECT_TRUE(hasMessage(stack, message)) << stack.messages().join('|').toStdString();
                continue;
            }
            for (int k = 0; k < whole; ++k) {
                std::unique_ptr<ImageFile> read = stack.atTimePoint(k);
                ASSERT_TRUE(read->readAll()) << read->messages().join(' ').toStdString();
                EXPECT_EQ(read->voxelValue(63, 47, 2, 1), planeValue((k * C + 1) * Z + 2, 63, 47, 16));
            }
            EXPECT_FALSE(stack.atTimePoint(whole)->readAll());
        }
}

// The data name is a name, not a pattern: where no plane name gives a
// position, only the files that start with it are the planes, whatever
// brackets, stars or question marks it holds.
TEST(OlympusIO, TheDataNameIsMatchedLiterally)
{
    struct Case { const char* name; QStringList planes; QStringList others; const char* refusal; };
    const Case cases[] = {
        // "0x.tif" sorts before "?x_1.tif", and "?" would take its "0".
        {"?x.oif", {"?x_1.tif", "?x_2.tif"}, {"0x.tif"}, nullptr},
        {"*x.oif", {"*x_1.tif", "*x_2.tif"}, {"*+x.tif", "+x.tif"}, nullptr},
        // One plane of two: "[ab]" would take "ax_2.tif" and "bx_3.tif".
        {"[ab]x.oif", {"[ab]x_1.tif"}, {"ax_2.tif", "bx_3.tif"},
         "[ab]x.oif.files holds 1 plane files of [ab]x.oif, which needs 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Oif o;
        o.name = c.name; o.channels = 1; o.z = 2; o.planeFiles = 0;
        const QString path = writeOif(dir, o);
        for (const QString& other : c.others)
            writeFile(path + ".files/" + other, tiffBytes(3, 2, 8, false, 60));
        for (int f = 0; f < c.planes.size(); ++f)
            writeFile(path + ".files/" + c.planes[f], tiffBytes(3, 2, 8, false, f));
        ImageFile stack(QStringList{path});
        if (c.refusal) {
            EXPECT_EQ(stack.attributes().fileType, UNKNOWN);
            EXPECT_EQ(stack.messages().value(0).toStdString(), c.refusal);
            continue;
        }
        ASSERT_EQ(stack.attributes().fileType, OLYMPUS) << stack.messages().join(' ').toStdString();
        ASSERT_TRUE(stack.readAll()) << stack.messages().join(' ').toStdString();
        for (int z = 0; z < 2; ++z)
            EXPECT_EQ(stack.voxelValue(2, 1, z, 0), planeValue(z, 2, 1, 8)) << z;
    }
}

TEST(OlympusIO, ReadsTheRealInstrumentSet)
{
    GELK_REQUIRE_SAMPLE("oif/Cell 1 mitoEGFP.oif");
    const QString path = testpaths::sample("oif/Cell 1 mitoEGFP.oif");
    ASSERT_TRUE(OlympusIO::canRead(path));
    ImageFile stack(QStringList{path});
    const StackAttributes& a = stack.attributes();
    ASSERT_EQ(a.fileType, OLYMPUS);
    EXPECT_EQ(a.fileX, 256);
    EXPECT_EQ(a.fileY, 256);
    EXPECT_EQ(a.fileZ, 1);
    EXPECT_EQ(a.channels, 3);
    EXPECT_EQ(a.bitDepth, 12);
    EXPECT_DOUBLE_EQ(a.dimX, 0.177);
    EXPECT_DOUBLE_EQ(a.dimZ, 0.84);
    ASSERT_TRUE(stack.readAll());
    // Values taken from the plane files s_C001 to s_C003 as channel, row, column.
    struct V { int c, y, x, value; };
    for (const V& v : {V{0, 95, 216, 820}, V{1, 86, 220, 72}, V{2, 128, 154, 620}, V{2, 0, 0, 310},
                       V{0, 128, 100, 8}, V{2, 200, 17, 324}})
        EXPECT_EQ(stack.voxelValue(v.x, v.y, 0, v.c), v.value) << v.c << " " << v.y << " " << v.x;
}

// Every cut of a plane file, and of the description, is read consistently or refused.
TEST(OlympusIO, CutFilesAreReadSafelyOrRefused)
{
    QTemporaryDir dir;
    Oif o;
    o.bits = 16;
    o.strips = 2;
    const QString path = writeOif(dir, o);
    QFile descriptionFile(path);
    ASSERT_TRUE(descriptionFile.open(QIODevice::ReadOnly));
    const QByteArray description = descriptionFile.readAll();
    descriptionFile.close();
    const QString plane = path + ".files/Stack 1_0005.tif";
    QFile planeFile(plane);
    ASSERT_TRUE(planeFile.open(QIODevice::ReadOnly));
    const QByteArray good = planeFile.readAll();
    planeFile.close();
    for (int cut = 0; cut < good.size(); cut += 3) {
        writeFile(plane, good.left(cut));
        ImageFile stack(QStringList{path});
        ASSERT_EQ(stack.attributes().fileType, OLYMPUS);
        EXPECT_FALSE(stack.readAll()) << cut;
        EXPECT_FALSE(stack.messages().isEmpty()) << cut;
    }
    writeFile(plane, good);
    for (int cut = 0; cut < description.size(); cut += 17) {
        writeFile(path, description.left(cut));
        ImageFile stack(QStringList{path});
        if (stack.attributes().fileType == OLYMPUS) {
            EXPECT_TRUE(stack.readAll()) << cut;
        }
    }
}

// A plane file, or the description, replaced or rewritten on disk after the
// stack was described is not read again, and is named: not for a time point
// read later, nor for a time point read again (its samples dropped to save
// memory), whose other planes were read before. Opened again, the stack
// gives what the files hold now.
TEST(OlympusIO, AStackWithAPlaneChangedOnDiskIsNotReadAgain)
{
    QTemporaryDir dir;
    const int C = 2, Z = 2, T = 2;
    // Plane (c, z, t) of the time series holds the samples of number (t * C + c) * Z + z.
    struct Case { const char* what; const char* file; int timePoint; int number; };
    const Case cases[] = {
        {"a plane of the time point read next", "s_C002Z001T002.tif", 1, (1 * C + 1) * Z + 0},
        {"a plane of the time point read again", "s_C001Z002T001.tif", 0, (0 * C + 0) * Z + 1},
        {"the description", nullptr, 1, -1},
    };
    for (const stackfixtures::DiskChange& change : stackfixtures::diskChanges())
        for (const Case& c : cases) {
            SCOPED_TRACE(QString("%1, %2").arg(c.what, change.name).toStdString());
            Oif o;
            o.channels = C; o.z = Z; o.times = T; o.bits = 12; o.planeFiles = 0;
            o.name = QString("c%1.oif").arg(&c - cases);
            const QString path = writeOif(dir, o);
            writeSeriesPlanes(path, C, Z, T, true);
            const QString changed = c.file ? path + ".files/" + c.file : path;
            QFile was(changed);
            ASSERT_TRUE(was.open(QIODevice::ReadOnly));
            // Another plane of the same size; the description as it was.
            const QByteArray replacement = c.file ? tiffBytes(3, 2, 12, false, 50) : was.readAll();
            was.close();

            ImageFile stack(QStringList{path});
            ASSERT_EQ(stack.attributes().timePoints, T) << stack.messages().join("; ").toStdString();
            ASSERT_TRUE(stack.readAll()) << stack.messages().join("; ").toStdString();
            ASSERT_TRUE(change.apply(changed, replacement));
            const QString message = changedOnDiskMessage(QFileInfo(changed).fileName());
            std::unique_ptr<ImageFile> later = stack.atTimePoint(c.timePoint);
            ASSERT_NE(later, nullptr);
            EXPECT_FALSE(later->readAll());
            EXPECT_EQ(later->stack(), nullptr);
            EXPECT_TRUE(hasMessage(*later, message)) << later->messages().join("; ").toStdString();

            ImageFile again(QStringList{path});
            again.fileTimePoint = c.timePoint;
            ASSERT_TRUE(again.readAll()) << again.messages().join("; ").toStdString();
            if (c.file) {
                const int z = c.number % Z, channel = c.number / Z % C;
                EXPECT_EQ(again.voxelValue(2, 1, z, channel), planeValue(50, 2, 1, 12));
            }
        }

    // A plane read on its own asks the file it opened, not the name it
    // looked at before.
    Oif o;
    o.bits = 12;
    o.name = "alone.oif";
    const QString path = writeOif(dir, o);
    const QString plane = path + ".files/alone_0003.tif";
    ImageFile owner;
    OlympusIO io(&owner, {path});
    ASSERT_EQ(owner.attributes().fileType, OLYMPUS);
    ASSERT_TRUE(stackfixtures::diskChanges().front().apply(plane, tiffBytes(3, 2, 12, false, 50)));
    std::vector<unsigned char> samples(3 * 2 * 2);
    EXPECT_FALSE(io.readPlane(3, samples.data()));
    EXPECT_TRUE(hasMessage(owner, changedOnDiskMessage("alone_0003.tif"))) << owner.messages().join("; ").toStdString();
    EXPECT_TRUE(io.readPlane(2, samples.data())) << owner.messages().join("; ").toStdString();
}
