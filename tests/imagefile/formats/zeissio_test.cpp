// Zeiss LSM reader: the file test, the description from the LSM record,
// image and thumbnail IFDs, strips per channel, damaged files and the raw
// dump that stands in for a writer.
#include "imagefile/imagefile.h"
#include "tests/imagefile/stackfixtures.h"
#include "tests/support/testpaths.h"
#include "imagefile/formats/zeissio.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

using stackfixtures::writeFile;
using stackfixtures::hasMessage;

namespace {

struct LsmLayout
{
    int x = 4, y = 3, z = 3, channels = 2;
    qint32 intensityFormat = lsm::Unsigned8;
    QVector<quint32> channelTypes;   // written when intensityFormat is PerChannel
    double voxel[3] = {2.0e-7, 3.0e-7, 1.0e-6};
    bool thumbnails = true;
    // Strips per layer as written (default: one per channel).
    int strips = -1;
    // Extra bytes in every strip's byte count beyond the plane.
    int extraStripBytes = 0;
    // Above 0: each channel's plane in strips of this many rows (the last
    // the rows left), each counting extraStripBytes past its rows, and a
    // RowsPerStrip entry.
    int rowsPerStrip = 0;
    // Time points whose layers are written (z fastest, then time), and the
    // record's DimTime (by default the time points written).
    int times = 1;
    qint32 dimTime = std::numeric_limits<qint32>::min();
    // Image strips from this one on (counted over all layers in file order)
    // point past the end of the file, as in a file cut inside its samples
    // whose directories were written first; -1: none.
    int stripsOutsideFrom = -1;
    // Image layers from this one on (z fastest, then time) count 5 bytes
    // fewer than a plane in their last strip; -1: none.
    int shortFrom = -1;
    // Image pages from this layer on (counted over all layers in file
    // order) hold samples of pageBits (32: floats) instead of the data
    // type's width; 0: none.
    int pageBits = 0;
    int pageBitsFrom = 0;
    // Image pages in fill order 2: every sample byte holds its bits lowest first.
    bool fillOrder2 = false;
};

quint16 sampleValue(int x, int y, int z, int c, int t = 0)
{
    return quint16(1 + x + 10 * y + 40 * z + 7 * c + 200 * t);
}

// A little-endian byte buffer that grows and can be patched.
struct Bytes
{
    QByteArray data;
    qint64 size() const { return data.size(); }
    void u8(quint8 v) { data.append(char(v)); }
    void u16(quint16 v) { u8(v & 0xff); u8(v >> 8); }
    void u32(quint32 v) { u16(v & 0xffff); u16(v >> 16); }
    void patch32(qint64 at, quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            data[int(at + i)] = char((v >> (8 * i)) & 0xff);
    }
};

struct Entry { quint16 tag; quint16 type; QVector<quint32> values; };

// Appends one IFD (entries, next pointer, then its external value arrays);
// answers the position of its next-IFD pointer.
qint64 appendIFD(Bytes& b, const QVector<Entry>& entries)
{
    const qint64 start = b.size();
    const qint64 arrays = start + 2 + 12 * entries.size() + 4;
    qint64 arrayAt = arrays;
    Bytes tail;
    b.u16(quint16(entries.size()));
    for (const Entry& e : entries) {
        b.u16(e.tag);
        b.u16(e.type);
        b.u32(quint32(e.values.size()));
        const int size = e.type == 3 ? 2 : 4;
        if (e.values.size() * size <= 4) {
            if (size == 2) {
                b.u16(quint16(e.values.value(0)));
                b.u16(quint16(e.values.value(1)));
            } else {
                b.u32(e.values.value(0));
            }
        } else {
            b.u32(quint32(arrayAt));
            for (quint32 v : e.values)
                size == 2 ? tail.u16(quint16(v)) : tail.u32(v);
            arrayAt = arrays + tail.size();
        }
    }
    const qint64 next = b.size();
    b.u32(0);
    b.data += tail.data;
    return next;
}

QByteArray lsmBytes(const LsmLayout& l)
{
    Bytes b;
    b.u16(0x4949);
    b.u16(42);
    b.u32(0); // first IFD, patched below

    // The LSM record and its channel formats.
    const qint64 record = b.size();
    CZ_LSMINFO info;
    info.u32MagicNumber = 0x00400494C;
    info.DimX = l.x; info.DimY = l.y; info.DimZ = l.z; info.DimChannels = l.channels;
    info.DimTime = l.dimTime != std::numeric_limits<qint32>::min() ? l.dimTime : l.times;
    info.IntensityFormat = l.intensityFormat;
    info.VoxelSizeX = l.voxel[0]; info.VoxelSizeY = l.voxel[1]; info.VoxelSizeZ = l.voxel[2];
    // Without formats to write, the record points past the end of the file.
    info.u32OffsetChannelDataTypes = l.channelTypes.isEmpty() ? 0xFFFFFFF0u : quint32(record + lsm::InfoSize);
    {
        QByteArray rec;
        QBuffer buffer(&rec);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        out.setByteOrder(QDataStream::LittleEndian);
        out << info;
        b.data += rec;
    }
    for (quint32 t : l.channelTypes)
        b.u32(t);

    // Samples: per layer one strip per channel, then a small thumbnail strip.
    const int bytes = l.intensityFormat == lsm::Unsigned12
                              || (l.intensityFormat == lsm::PerChannel && l.channelTypes.value(0) == lsm::Unsigned12)
                          ? 2
                          : 1;
    // The width of the samples of layer z (over all time points).
    const auto layerBytes = [&](int z) { return l.pageBits > 0 && z >= l.pageBitsFrom ? l.pageBits / 8 : bytes; };
    const int strips = l.strips < 0 ? l.channels : l.strips;
    const int layers = l.z * l.times;
    QVector<QVector<quint32>> imageStrips(layers), thumbStrips(layers);
    QVector<QVector<quint32>> imageCounts(layers);
    for (int z = 0; z < layers && l.rowsPerStrip > 0; ++z) {
        for (int c = 0; c < l.channels; ++c)
            for (int r = 0; r < l.y; r += l.rowsPerStrip) {
                imageStrips[z].append(quint32(b.size()));
                const int rows = std::min(l.rowsPerStrip, l.y - r);
                for (int y = r; y < r + rows; ++y)
                    for (int x = 0; x < l.x; ++x)
                        bytes == 1 ? b.u8(quint8(sampleValue(x, y, z, c))) : b.u16(sampleValue(x, y, z, c));
                for (int e = 0; e < l.extraStripBytes; ++e)
                    b.u8(0xEE);
                imageCounts[z].append(quint32(rows * l.x * bytes + l.extraStripBytes));
            }
        thumbStrips[z].append(quint32(b.size()));
        b.u32(0xDDDDDDDD);
    }
    for (int z = 0; z < layers && l.rowsPerStrip <= 0; ++z) {
        for (int s = 0; s < strips; ++s) {
            imageStrips[z].append(quint32(b.size()));
            const int layer = z % l.z, t = z / l.z;
            const qint64 from = b.size();
            for (int y = 0; y < l.y; ++y)
                for (int x = 0; x < l.x; ++x) {
                    const quint16 v = sampleValue(x, y, layer, s, t);
                    const float f = v;
                    quint32 floatBits = 0;
                    std::memcpy(&floatBits, &f, 4);
                    layerBytes(z) == 1 ? b.u8(quint8(v)) : layerBytes(z) == 2 ? b.u16(v) : b.u32(floatBits);
                }
            for (qint64 i = from; l.fillOrder2 && i < b.size(); ++i) {
                const quint8 v = quint8(b.data[int(i)]);
                quint8 r = 0;
                for (int bit = 0; bit < 8; ++bit)
                    r = quint8(r | (((v >> bit) & 1) << (7 - bit)));
                b.data[int(i)] = char(r);
            }
            for (int e = 0; e < l.extraStripBytes; ++e)
                b.u8(0xEE);
        }
        thumbStrips[z].append(quint32(b.size()));
        b.u32(0xDDDDDDDD);
    }

    if (l.stripsOutsideFrom >= 0)
        for (int z = 0; z < layers; ++z)
            for (int s = 0; s < strips; ++s)
                if (z * strips + s >= l.stripsOutsideFrom)
                    imageStrips[z][s] = 0x7ffff000u;
    qint64 previousNext = 4;
    for (int z = 0; z < layers; ++z) {
        const quint32 count = quint32(qint64(l.x) * l.y * layerBytes(z) + l.extraStripBytes);
        QVector<Entry> image{{254, 4, {0}}, {256, 4, {quint32(l.x)}}, {257, 4, {quint32(l.y)}},
                             {258, 3, QVector<quint32>(l.channels, quint32(layerBytes(z) * 8))},
                             {259, 3, {1}}};
        if (l.fillOrder2)
            image.append({266, 3, {2}});
        image += QVector<Entry>{{273, 4, imageStrips[z]}, {277, 3, {quint32(l.channels)}}};
        if (l.rowsPerStrip > 0)
            image += QVector<Entry>{{278, 4, {quint32(l.rowsPerStrip)}}, {279, 4, imageCounts[z]}};
        else
            image.append({279, 4, QVector<quint32>(strips, count)});
        image.append({284, 3, {2}});
        if (l.shortFrom >= 0 && z >= l.shortFrom)
            image[image.size() - 2].values.last() -= 5;
        if (z == 0)
            image.append({34412, 4, {quint32(record)}});
        b.patch32(previousNext, quint32(b.size()));
        previousNext = appendIFD(b, image);
        if (!l.thumbnails)
            continue;
        b.patch32(previousNext, quint32(b.size()));
        previousNext = appendIFD(b, {{254, 4, {1}}, {256, 4, {2}}, {257, 4, {2}}, {273, 4, thumbStrips[z]},
                                     {277, 3, {1}}, {279, 4, {4}}});
    }
    return b.data;
}

} // namespace

// The LSM information record makes an LSM file, whatever its name; a
// damaged first directory offset is the reader's to name in a file named
// .lsm; a valid TIFF file without the record is none.
TEST(ZeissIO, FileTestTakesTheRecordWhateverTheNameAndADamagedLsmName)
{
    QTemporaryDir dir;
    const QByteArray good = lsmBytes(LsmLayout());
    QByteArray atEnd("II\x2a\x00", 4);
    atEnd += QByteArray("\x0c\x00\x00\x00\x00\x00\x00\x00", 8); // first IFD offset 12 = file size
    QByteArray seven = good;
    seven.replace(4, 4, QByteArray("\x07\x00\x00\x00", 4));
    QByteArray bigEndian = good;
    bigEndian[0] = bigEndian[1] = 'M';
    // The record's tag (the first directory's last entry) made another.
    QByteArray withoutRecord = good;
    const int recordTag = withoutRecord.indexOf(QByteArray("\x6c\x86\x04\x00\x01\x00\x00\x00", 8));
    ASSERT_GT(recordTag, 8);
    withoutRecord[recordTag] = '\x6d';
    struct Row { const char* name; QString file; QByteArray bytes; bool accepted; };
    const Row rows[] = {
        {"valid", "a.lsm", good, true},
        {"first IFD at the end of the file", "b.lsm", atEnd, true},
        // A damaged first IFD offset is refused by name when the file is opened.
        {"first IFD at 7", "c.lsm", seven, true},
        {"upper-case extension", "d.LSM", good, true},
        {"other extension", "e.tif", good, true},
        {"first IFD at 7, other extension", "h.tif", seven, false},
        {"big-endian", "f.lsm", bigEndian, false},
        {"too short", "g.lsm", good.left(6), false},
        {"a TIFF file without the record", "i.lsm", withoutRecord, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ZeissIO::canRead(writeFile(dir, row.file, row.bytes)), row.accepted) << row.name;
    EXPECT_EQ(ImageFile::detectFileType(dir.filePath("a.lsm")), ZEISS);
    EXPECT_EQ(ImageFile::detectFileType(dir.filePath("d.LSM")), ZEISS);
    EXPECT_EQ(ImageFile::detectFileType(dir.filePath("e.tif")), ZEISS);
    // Without the record, the file is an ordinary multi-page TIFF.
    EXPECT_EQ(ImageFile::detectFileType(dir.filePath("i.lsm")), MTIFF);
}

TEST(ZeissIO, SampleFormatDecidesTheDepth)
{
    QTemporaryDir dir;
    struct Row { qint32 format; QVector<quint32> types; ImageFileType type; int bitDepth; int maxValue; };
    const Row rows[] = {
        {lsm::Unsigned8, {}, ZEISS, 8, 255},
        {lsm::Unsigned12, {}, ZEISS, 16, 4095},
        {lsm::PerChannel, {1, 1}, ZEISS, 8, 255},
        {lsm::PerChannel, {2, 2}, ZEISS, 16, 4095},
        {lsm::PerChannel, {1, 2}, UNKNOWN, -1, -1},
        {lsm::Float32, {}, UNKNOWN, -1, -1},
        {lsm::PerChannel, {5, 5}, UNKNOWN, -1, -1},
        // No format to go by: the TIFF sample width decides.
        {lsm::PerChannel, {}, ZEISS, 8, -1},
        {3, {}, ZEISS, 8, -1},
    };
    int i = 0;
    for (const Row& row : rows) {
        LsmLayout l;
        l.intensityFormat = row.format;
        l.channelTypes = row.types;
        const QString path = writeFile(dir, QString("f%1.lsm").arg(i++), lsmBytes(l));
        ImageFile owner;
        ZeissIO io(&owner, {path});
        const StackAttributes& a = owner.attributes();
        SCOPED_TRACE(i);
        EXPECT_EQ(a.fileType, row.type);
        EXPECT_EQ(a.bitDepth, row.bitDepth);
        if (row.type == ZEISS) {
            EXPECT_EQ(a.maxValue, row.maxValue);
            EXPECT_EQ(a.fileX, 4);
            EXPECT_EQ(a.fileY, 3);
            EXPECT_EQ(a.fileZ, 3);
            EXPECT_EQ(a.channels, 2);
            EXPECT_DOUBLE_EQ(a.dimX, 0.2);
            EXPECT_DOUBLE_EQ(a.dimY, 0.3);
            EXPECT_DOUBLE_EQ(a.dimZ, 1.0);
        } else {
            // Float and mixed samples are not read as bytes.
            EXPECT_FALSE(io.readAll());
            EXPECT_EQ(owner.stack(), nullptr);
        }
    }
}

// Every image page holds samples of the width the data type gives, or the
// file is refused (in a later time point: the time points before it are
// kept) naming the page and why; pages in fill order 2 give their samples.
// A data type that cannot be read is named.
TEST(ZeissIO, ImagePagesAreReadInTheDataTypesWidthOrRefusedByName)
{
    QTemporaryDir dir;
    struct Row
    {
        const char* name;
        qint32 format;
        QVector<quint32> types;
        int pageBits, pageBitsFrom, times;
        bool fillOrder2;
        int timePoints; // 0: refused
        const char* message;
    };
    const Row rows[] = {
        {"12-bit data type, 32-bit pages", lsm::Unsigned12, {}, 32, 0, 1, false, 0,
         "Page 1 of f.lsm: its samples are 32 bits wide, but its data type says 12-bit unsigned integers, held in "
         "16 bits"},
        {"8-bit data type, 16-bit pages from the second", lsm::Unsigned8, {}, 16, 1, 1, false, 0,
         "Page 3 of f.lsm: its samples are 16 bits wide, but its data type says 8-bit unsigned integers"},
        {"12-bit channel types, 32-bit pages", lsm::PerChannel, {2, 2}, 32, 0, 1, false, 0,
         "Page 1 of f.lsm: its samples are 32 bits wide, but its data type says 12-bit unsigned integers, held in "
         "16 bits"},
        {"no data type, a 16-bit page after 8-bit ones", 3, {}, 16, 2, 1, false, 0,
         "Page 5 of f.lsm: its samples are 16 bits wide, but the first page's are 8 bits wide"},
        {"float data type", lsm::Float32, {}, 32, 0, 1, false, 0,
         "f.lsm holds 32-bit floating-point samples (data type 5); only 8-bit and 12-bit unsigned integers can be "
         "read"},
        {"float channel types", lsm::PerChannel, {5, 5}, 32, 0, 1, false, 0,
         "f.lsm holds 32-bit floating-point samples (data type 5); only 8-bit and 12-bit unsigned integers can be "
         "read"},
        {"channels of two data types", lsm::PerChannel, {1, 2}, 0, 0, 1, false, 0,
         "f.lsm holds channels of different data types (1 and 2), which cannot be read as one stack"},
        {"32-bit pages from the second time point", lsm::Unsigned12, {}, 32, 3, 3, false, 1,
         "read 1 of 3 time points: page 7 of f.lsm, in time point 01: its samples are 32 bits wide, but its data "
         "type says 12-bit unsigned integers, held in 16 bits"},
        {"8-bit pages in fill order 2", lsm::Unsigned8, {}, 0, 0, 2, true, 2, ""},
        {"12-bit pages in fill order 2", lsm::Unsigned12, {}, 0, 0, 2, true, 2, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LsmLayout l;
        l.intensityFormat = row.format;
        l.channelTypes = row.types;
        l.pageBits = row.pageBits;
        l.pageBitsFrom = row.pageBitsFrom;
        l.times = row.times;
        l.fillOrder2 = row.fillOrder2;
        const QString path = writeFile(dir, "f.lsm", lsmBytes(l));
        // A row's failed assertion ends that row, not the table.
        [&] {
            ImageFile stack(QStringList{path});
            if (row.timePoints == 0) {
                EXPECT_EQ(stack.attributes().fileType, UNKNOWN);
                EXPECT_EQ(stack.messages().join('|').toStdString(), row.message);
                EXPECT_FALSE(stack.readAll());
                EXPECT_EQ(stack.stack(), nullptr);
                return;
            }
            ASSERT_EQ(stack.attributes().fileType, ZEISS) << stack.messages().join('|').toStdString();
            EXPECT_EQ(stack.attributes().timePoints, row.timePoints);
            EXPECT_EQ(stack.unreadTimePoints.toStdString(), row.message);
            const int bits = row.format == lsm::Unsigned8 ? 8 : 16;
            for (int t = 0; t < row.timePoints; ++t) {
                std::unique_ptr<ImageFile> read = stack.atTimePoint(t);
                ASSERT_TRUE(read->readAll()) << read->messages().join('|').toStdString();
                for (int z = 0; z < l.z; ++z)
                    for (int c = 0; c < l.channels; ++c)
                        for (int y = 0; y < l.y; ++y)
                            for (int x = 0; x < l.x; ++x) {
                                const quint16 v = sampleValue(x, y, z, c, t);
                                ASSERT_EQ(read->voxelValue(x, y, z, c), bits == 8 ? quint16(v & 0xff) : v)
                                    << t << " " << z << " " << c << " " << x << " " << y;
                            }
            }
        }();
    }
}

// The data type of an LSM file gives the range of its samples: the stack's
// largest value stays that of the type, as at the load, whatever a flip, an
// inversion done twice or a count made anew does to the samples below it.
TEST(ZeissIO, TheDataTypeStaysTheLargestValueThroughOperations)
{
    QTemporaryDir dir;
    struct Step
    {
        const char* name;
        std::function<bool(ImageFile&)> run;
    };
    const Step steps[] = {
        {"flipped along X", [](ImageFile& f) { f.flip('X'); return f.statisticsAfterFlip('X'); }},
        {"flipped along Z", [](ImageFile& f) { f.flip('Z'); return f.statisticsAfterFlip('Z'); }},
        {"inverted twice",
         [](ImageFile& f) {
             f.invert();
             const bool once = f.statisticsAfterInversion();
             f.invert();
             return once && f.statisticsAfterInversion();
         }},
        {"counted anew",
         [](ImageFile& f) {
             f.attributes().maxValue = -1;
             f.generateStatistics();
             return true;
         }},
    };
    struct Type
    {
        qint32 format;
        int declared, bits;
    };
    for (const Type& type : {Type{lsm::Unsigned8, 255, 8}, Type{lsm::Unsigned12, 4095, 12}}) {
        LsmLayout l;
        l.intensityFormat = type.format;
        ImageFile owner;
        ZeissIO io(&owner, {writeFile(dir, QString("r%1.lsm").arg(type.format), lsmBytes(l))});
        ASSERT_TRUE(io.readAll());
        owner.generateStatistics();
        const StackAttributes& a = owner.attributes();
        ASSERT_EQ(a.maxValue, type.declared);
        ASSERT_LT(int(owner.statistics(0).max), 128); // the samples take 7 bits
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.name) + (type.format == lsm::Unsigned8 ? ", 8 bits" : ", 12 bits"));
            ASSERT_TRUE(step.run(owner));
            EXPECT_EQ(a.maxValue, type.declared);
            EXPECT_EQ(a.realBitDepth(), type.bits);
        }
    }
}

// A voxel size that is no measurement (far below any microscope's, zero,
// negative, not a number, infinite) is unknown; the others stay as given.
TEST(ZeissIO, VoxelSizesThatAreNoMeasurementAreUnknown)
{
    QTemporaryDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double metres;
        double micrometres;
    } rows[] = {{2.5e-7, 0.25}, {1e-9, 0.001}, {1e-19, -1}, {0, -1}, {-2e-7, -1}, {nan, -1}, {inf, -1}, {-inf, -1}};
    int i = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.metres);
        LsmLayout l;
        l.voxel[0] = row.metres;
        l.voxel[2] = row.metres;
        ImageFile owner;
        ZeissIO io(&owner, {writeFile(dir, QString("v%1.lsm").arg(i++), lsmBytes(l))});
        const StackAttributes& a = owner.attributes();
        ASSERT_EQ(a.fileType, ZEISS);
        EXPECT_DOUBLE_EQ(a.dimX, row.micrometres);
        EXPECT_DOUBLE_EQ(a.dimY, 0.3);
        EXPECT_DOUBLE_EQ(a.dimZ, row.micrometres);
        EXPECT_EQ(isKnownVoxelSize(a.dimZ), row.micrometres > 0);
    }
}

// Thumbnails sit between the images; each image has one strip per channel.
TEST(ZeissIO, ReadsImagesPastThumbnailsAndInterleavesChannels)
{
    QTemporaryDir dir;
    for (qint32 format : {lsm::Unsigned8, lsm::Unsigned12}) {
        LsmLayout l;
        l.intensityFormat = format;
        l.z = 4;
        const QString path = writeFile(dir, QString("s%1.lsm").arg(format), lsmBytes(l));
        ImageFile owner;
        ZeissIO io(&owner, {path});
        ASSERT_EQ(owner.attributes().fileType, ZEISS);

        ASSERT_TRUE(io.readLayers(1, 1, 1));
        EXPECT_EQ(owner.attributes().z, 1);
        const unsigned char* bytes = owner.stack();
        if (format == lsm::Unsigned8) {
            // Channel 0, channel 1 per voxel of the second image.
            EXPECT_EQ(bytes[0], sampleValue(0, 0, 1, 0));
            EXPECT_EQ(bytes[1], sampleValue(0, 0, 1, 1));
            EXPECT_EQ(bytes[2], sampleValue(1, 0, 1, 0));
        }
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_TRUE(io.readLayers(0, 3, 2));
            EXPECT_EQ(owner.attributes().z, 2);
            EXPECT_DOUBLE_EQ(owner.attributes().dimZ, 2.0); // 1 um x step 2, on every read
            EXPECT_EQ(owner.voxelValue(3, 2, 1, 1), sampleValue(3, 2, 2, 1));
        }
        ASSERT_TRUE(io.readAll());
        EXPECT_DOUBLE_EQ(owner.attributes().dimZ, 1.0);
        for (int z = 0; z < 4; ++z)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(owner.voxelValue(2, 1, z, c), sampleValue(2, 1, z, c));
    }
}

// A time series: the image directories of each time point follow those of
// the one before (z fastest, then time), thumbnails between them. Every
// sample of every time point, channel and layer is the one written there.
TEST(ZeissIO, EveryTimePointIsReadFromItsOwnImages)
{
    QTemporaryDir dir;
    for (bool thumbnails : {true, false}) {
        SCOPED_TRACE(thumbnails ? "with thumbnails" : "without thumbnails");
        LsmLayout l;
        l.intensityFormat = lsm::Unsigned12;
        l.times = 3;
        l.thumbnails = thumbnails;
        const QString path = writeFile(dir, QString("series%1.lsm").arg(thumbnails), lsmBytes(l));
        for (int t = 0; t < 3; ++t) {
            ImageFile stack(QStringList{path});
            ASSERT_EQ(stack.attributes().fileType, ZEISS);
            EXPECT_EQ(stack.attributes().timePoints, 3);
            EXPECT_EQ(stack.attributes().fileZ, 3);
            EXPECT_TRUE(stack.unreadTimePoints.isEmpty());
            stack.fileTimePoint = t;
            ASSERT_TRUE(stack.readAll()) << stack.messages().join(' ').toStdString();
            ASSERT_EQ(stack.attributes().z, 3);
            for (int z = 0; z < 3; ++z)
                for (int c = 0; c < 2; ++c)
                    for (int y = 0; y < 3; ++y)
                        for (int x = 0; x < 4; ++x)
                            ASSERT_EQ(stack.voxelValue(x, y, z, c), sampleValue(x, y, z, c, t))
                                << "t " << t << " c " << c << " z " << z << " at " << x << "," << y;
            ASSERT_TRUE(stack.read(2, 2, 1));
            EXPECT_EQ(stack.voxelValue(1, 1, 0, 1), sampleValue(1, 1, 2, 1, t));
        }
    }
}

// Time counts that the image directories cannot hold are refused with the
// reason; a series cut short is read as far as it goes and says so.
TEST(ZeissIO, TimeCountsAreCheckedAgainstTheImages)
{
    QTemporaryDir dir;
    struct Case { const char* name; int written; qint32 dimTime; int timePoints; const char* message; };
    const Case cases[] = {
        {"zero time points", 2, 0, -1, "declares 0 time points, but holds 6 image directories"},
        {"negative time points", 2, -3, -1, "declares -3 time points, but holds 6 image directories"},
        {"more time points than images", 2, 7, -1, "declares 7 time points, but holds 6 image directories"},
        {"time points at their largest", 1, std::numeric_limits<qint32>::max(), -1,
         "declares 2147483647 time points, but holds 3 image directories"},
        {"a series cut short", 2, 3, 2,
         "read 2 of 3 time points: c4.lsm holds image directories for 2 time points of 3 layers"},
        // Images beyond the record's time points are not the stack's.
        {"one time point among more images", 4, 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LsmLayout l;
        l.intensityFormat = lsm::Unsigned12;
        l.times = c.written;
        l.dimTime = c.dimTime;
        const QString path = writeFile(dir, QString("c%1.lsm").arg(&c - cases), lsmBytes(l));
        ImageFile stack(QStringList{path});
        if (c.timePoints < 0) {
            EXPECT_EQ(stack.attributes().fileType, UNKNOWN);
            EXPECT_TRUE(hasMessage(stack, c.message)) << stack.messages().join('\n').toStdString();
            EXPECT_FALSE(stack.readAll());
            continue;
        }
        ASSERT_EQ(stack.attributes().fileType, ZEISS);
        EXPECT_EQ(stack.attributes().timePoints, c.timePoints);
        EXPECT_EQ(stack.unreadTimePoints, c.message ? QString(c.message) : QString());
        stack.fileTimePoint = c.timePoints - 1;
        ASSERT_TRUE(stack.readAll());
        EXPECT_EQ(stack.voxelValue(3, 2, 2, 1), sampleValue(3, 2, 2, 1, c.timePoints - 1));
    }
}

// A file whose directories are all there but whose samples end inside a
// later time point gives the time points before it and says why; one whose
// samples end inside the first time point is refused by its read, which
// names the strip.
TEST(ZeissIO, SamplesCutShortKeepTheWholeTimePoints)
{
    QTemporaryDir dir;
    LsmLayout l;
    l.times = 3; // 3 layers of 2 strips each per time point
    l.stripsOutsideFrom = (2 * 3 + 1) * 2 + 1; // strip 1 of layer 1 of time point 02
    const QByteArray bytes = lsmBytes(l);
    const QString path = writeFile(dir, "cut.lsm", bytes);
    ImageFile stack(QStringList{path});
    ASSERT_EQ(stack.attributes().fileType, ZEISS);
    EXPECT_EQ(stack.attributes().timePoints, 2);
    EXPECT_EQ(stack.unreadTimePoints, QString("read 2 of 3 time points: cut.lsm is cut short in time point 02: strip "
                                              "1 of layer 1 lies outside the file (%1 bytes)")
                                          .arg(bytes.size()));
    for (int t = 0; t < 2; ++t) {
        std::unique_ptr<ImageFile> tp = stack.atTimePoint(t);
        ASSERT_TRUE(tp->readAll()) << tp->messages().join(' ').toStdString();
        for (int z = 0; z < 3; ++z)
            EXPECT_EQ(tp->voxelValue(3, 2, z, 1), sampleValue(3, 2, z, 1, t) & 0xff) << t << " " << z;
    }
    std::unique_ptr<ImageFile> beyond = stack.atTimePoint(2);
    EXPECT_FALSE(beyond->readAll());
    EXPECT_TRUE(hasMessage(*beyond, "cut.lsm holds 2 time points; time point 02 is not in it"))
        << beyond->messages().join('\n').toStdString();

    l.stripsOutsideFrom = 1;
    const QString first = writeFile(dir, "first.lsm", lsmBytes(l));
    ImageFile refused(QStringList{first});
    EXPECT_EQ(refused.attributes().timePoints, 3);
    EXPECT_TRUE(refused.unreadTimePoints.isEmpty());
    EXPECT_FALSE(refused.readAll());
    EXPECT_TRUE(hasMessage(refused, "Strip 1 of layer 0 of first.lsm lies outside the file"));
}

// A layer whose strips hold less than a plane for a channel (5 of its 12
// bytes missing) is never read with zeros in their place: in a later time
// point it ends the time points before its own, whose samples are the
// file's, and the note names it; in the first the read refuses it.
TEST(ZeissIO, ALayerWhoseStripsHoldLessThanAPlaneEndsTheTimePointsBeforeIt)
{
    QTemporaryDir dir;
    const struct { int layer; int whole; const char* says; } cases[] = {
        {2 * 3 + 1, 2, "read 2 of 3 time points: layer 1 of short.lsm, in time point 02: the strips of channel 2 "
                       "hold 7 bytes, a plane needs 12"},
        {1 * 3 + 0, 1, "read 1 of 3 time points: layer 0 of short.lsm, in time point 01: the strips of channel 2 "
                       "hold 7 bytes, a plane needs 12"},
        {0 * 3 + 2, 3, "Layer 2 of short.lsm: the strips of channel 2 hold 7 bytes, a plane needs 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layer);
        LsmLayout l;
        l.times = 3;
        l.shortFrom = c.layer;
        const QString path = writeFile(dir, "short.lsm", lsmBytes(l));
        ImageFile stack(QStringList{path});
        ASSERT_EQ(stack.attributes().fileType, ZEISS);
        EXPECT_EQ(stack.attributes().timePoints, c.whole);
        if (c.whole == 3) {
            EXPECT_TRUE(stack.unreadTimePoints.isEmpty());
            EXPECT_FALSE(stack.readAll());
            EXPECT_TRUE(hasMessage(stack, c.says)) << stack.messages().join('\n').toStdString();
            continue;
        }
        EXPECT_EQ(stack.unreadTimePoints.toStdString(), c.says);
        for (int t = 0; t < c.whole; ++t) {
            std::unique_ptr<ImageFile> tp = stack.atTimePoint(t);
            ASSERT_TRUE(tp->readAll()) << tp->messages().join(' ').toStdString();
            for (int z = 0; z < 3; ++z)
                for (int ch = 0; ch < 2; ++ch)
                    EXPECT_EQ(tp->voxelValue(3, 2, z, ch), sampleValue(3, 2, z, ch, t) & 0xff) << t << " " << z;
        }
        EXPECT_FALSE(stack.atTimePoint(c.whole)->readAll());
    }
}

// Offsets of the IFDs of a fixture's chain, in chain order.
QVector<int> ifdOffsets(const QByteArray& bytes)
{
    const auto u16 = [&](int at) { return int(qFromLittleEndian<quint16>(bytes.constData() + at)); };
    const auto u32 = [&](int at) { return int(qFromLittleEndian<quint32>(bytes.constData() + at)); };
    QVector<int> offsets;
    for (int at = u32(4); at != 0; at = u32(at + 2 + 12 * u16(at)))
        offsets.append(at);
    return offsets;
}

// A file cut inside its directories, behind samples that are all there,
// gives the time points whose image directories it holds whole: all of them
// when only the last thumbnail's directory is cut, those before the cut
// otherwise. Cut inside the first time point's directories it is refused.
TEST(ZeissIO, DirectoriesCutShortKeepTheWholeTimePoints)
{
    QTemporaryDir dir;
    LsmLayout l;
    l.times = 3; // 3 layers per time point, each image directory followed by its thumbnail's
    const QByteArray good = lsmBytes(l);
    const QVector<int> ifds = ifdOffsets(good);
    ASSERT_EQ(ifds.size(), 2 * 3 * 3);
    struct Case { const char* name; int cutAt; int whole; const char* note; };
    const Case cases[] = {
        {"inside the last thumbnail", ifds[17] + 20, 3, nullptr},
        {"inside the last image", ifds[16] + 20, 2, "read 2 of 3 time points: c1.lsm is cut short in time point 02: "},
        {"inside the second time point", ifds[8] + 2, 1, "read 1 of 3 time points: c2.lsm is cut short in time point 01: "},
        {"inside the first time point", ifds[4] + 20, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString("c%1.lsm").arg(&c - cases);
        const QString path = writeFile(dir, name, good.left(c.cutAt));
        const QString chainEnd = QString("runs past the end of the file (%1 bytes)").arg(c.cutAt);
        ImageFile stack(QStringList{path});
        if (c.whole == 0) {
            EXPECT_EQ(stack.attributes().fileType, UNKNOWN);
            EXPECT_TRUE(hasMessage(stack, name + ": IFD at offset")) << stack.messages().join('\n').toStdString();
            EXPECT_FALSE(stack.readAll());
            continue;
        }
        ASSERT_EQ(stack.attributes().fileType, ZEISS) << stack.messages().join('\n').toStdString();
        EXPECT_EQ(stack.attributes().timePoints, c.whole);
        if (c.note) {
            EXPECT_TRUE(stack.unreadTimePoints.startsWith(c.note)) << stack.unreadTimePoints.toStdString();
            EXPECT_TRUE(stack.unreadTimePoints.endsWith(chainEnd)) << stack.unreadTimePoints.toStdString();
        } else {
            EXPECT_TRUE(stack.unreadTimePoints.isEmpty()) << stack.unreadTimePoints.toStdString();
        }
        for (int t = 0; t < c.whole; ++t) {
            std::unique_ptr<ImageFile> tp = stack.atTimePoint(t);
            ASSERT_TRUE(tp->readAll()) << tp->messages().join(' ').toStdString();
            for (int z = 0; z < 3; ++z)
                EXPECT_EQ(tp->voxelValue(3, 2, z, 1), sampleValue(3, 2, z, 1, t) & 0xff) << t << " " << z;
        }
        std::unique_ptr<ImageFile> beyond = stack.atTimePoint(c.whole);
        EXPECT_FALSE(beyond->readAll());
    }
}

// A file replaced on disk after it was described is not read again: its
// samples would not belong with the time points read before.
TEST(ZeissIO, AFileReplacedOnDiskIsNotReadAgain)
{
    QTemporaryDir dir;
    LsmLayout l;
    l.times = 2;
    const QString path = writeFile(dir, "series.lsm", lsmBytes(l));
    ImageFile stack(QStringList{path});
    ASSERT_TRUE(stack.readAll());
    l.intensityFormat = lsm::Unsigned12;
    const QString next = writeFile(dir, "next.lsm", lsmBytes(l));
    ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
    std::unique_ptr<ImageFile> later = stack.atTimePoint(1);
    EXPECT_FALSE(later->readAll());
    EXPECT_EQ(later->stack(), nullptr);
    EXPECT_TRUE(hasMessage(*later, "series.lsm changed on disk after it was opened"))
        << later->messages().join('\n').toStdString();
}

TEST(ZeissIO, ReadsWithoutThumbnailsAndThroughTheStack)
{
    QTemporaryDir dir;
    LsmLayout l;
    l.thumbnails = false;
    l.channels = 1;
    const QString path = writeFile(dir, "one.lsm", lsmBytes(l));
    ImageFile stack(QStringList{path});
    ASSERT_EQ(stack.attributes().fileType, ZEISS);
    ASSERT_TRUE(stack.readAll());
    EXPECT_EQ(stack.voxelValue(3, 2, 2, 0), sampleValue(3, 2, 2, 0));
}

TEST(ZeissIO, DamagedFilesFailWithAMessage)
{
    QTemporaryDir dir;
    const QByteArray good = lsmBytes(LsmLayout());
    // Offsets into the fixture: the record starts at 8, DimX at 16.
    QByteArray hugeX = good;
    hugeX.replace(16, 4, QByteArray("\xff\xff\xff\x7f", 4));
    QByteArray recordPastEnd = good;
    // The first IFD's last entry is tag 34412; point its value past the end.
    const int tagAt = good.indexOf(QByteArray("\x6c\x86\x04\x00\x01\x00\x00\x00", 8));
    ASSERT_GT(tagAt, 0);
    recordPastEnd.replace(tagAt + 8, 4, QByteArray("\xf0\xff\xff\x00", 4));
    QByteArray truncated = good.left(200);
    struct Row { const char* name; QByteArray bytes; const char* message; };
    const Row rows[] = {
        {"huge DimX", hugeX, "too short"},
        {"record past the end", recordPastEnd, "lies outside the file"},
        {"cut off", truncated, "d2.lsm: "},
    };
    int i = 0;
    for (const Row& row : rows) {
        const QString path = writeFile(dir, QString("d%1.lsm").arg(i++), row.bytes);
        ImageFile owner;
        ZeissIO io(&owner, {path});
        EXPECT_EQ(owner.attributes().fileType, UNKNOWN) << row.name;
        EXPECT_TRUE(hasMessage(owner, row.message)) << row.name << ": " << owner.messages().join("|").toStdString();
        EXPECT_FALSE(io.readAll()) << row.name;
        EXPECT_EQ(owner.stack(), nullptr) << row.name;
    }
}

// Damaged files whose sizes or counts ask for far more memory than they
// hold: the read through the stack ends before any buffer is allocated.
TEST(ZeissIO, DamagedFilesAreRefusedBeforeAnyAllocation)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    QTemporaryDir dir;
    LsmLayout l;
    l.x = 256;
    l.y = 256;
    const QByteArray good = lsmBytes(l);
    // The record starts at 8: DimX at 16, DimY at 20, DimZ at 24.
    const auto patched = [&](std::initializer_list<std::pair<int, quint32>> values) {
        Bytes b{good};
        for (const auto& v : values)
            b.patch32(v.first, v.second);
        return b.data;
    };
    // The first image directory's entries: samples per pixel (a short) and
    // the strip offsets and byte counts (arrays of two longs).
    const int samplesAt = good.indexOf(QByteArray("\x15\x01\x03\x00\x01\x00\x00\x00", 8));
    const int offsetsAt = good.indexOf(QByteArray("\x11\x01\x04\x00\x02\x00\x00\x00", 8));
    const int countsAt = good.indexOf(QByteArray("\x17\x01\x04\x00\x02\x00\x00\x00", 8));
    ASSERT_GT(samplesAt, 0);
    ASSERT_GT(offsetsAt, 0);
    ASSERT_GT(countsAt, 0);
    const auto arrayAt = [&](int entry) { return int(qFromLittleEndian<quint32>(good.constData() + entry + 8)); };
    struct Case { const char* name; QByteArray bytes; const char* message; };
    const Case cases[] = {
        {"largest layer count", patched({{24, 0x7fffffffu}}), "too short"},
        {"largest planes", patched({{16, 0x7fffffffu}, {20, 0x7fffffffu}}), "too short"},
        {"many samples per pixel", patched({{samplesAt + 8, 65535}}), "declares 65535 samples per pixel"},
        {"strip past the end", patched({{arrayAt(offsetsAt), 0xfffffff0u}}), "lies outside the file"},
        {"largest strip", patched({{arrayAt(countsAt) + 4, 0xffffffffu}}), "lies outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir, QString("huge%1.lsm").arg(&c - cases), c.bytes);
        EXPECT_EXIT(stackfixtures::refusedWithoutAllocating(path, c.message, qint64(256) << 20),
                    testing::ExitedWithCode(0), "");
    }
}

TEST(ZeissIO, LoopingIFDChainEndsTheWalk)
{
    QTemporaryDir dir;
    LsmLayout l;
    l.thumbnails = false;
    l.z = 2;
    QByteArray bytes = lsmBytes(l);
    // Point the last IFD's next pointer (the final 0 before its arrays) back at the first IFD.
    const quint32 firstIFD = quint32(quint8(bytes[4])) | (quint32(quint8(bytes[5])) << 8);
    // Find the second IFD by following the first one's next pointer.
    const int entries = quint8(bytes[int(firstIFD)]);
    const int nextAt = int(firstIFD) + 2 + 12 * entries;
    const quint32 second = quint32(quint8(bytes[nextAt])) | (quint32(quint8(bytes[nextAt + 1])) << 8);
    const int secondEntries = quint8(bytes[int(second)]);
    const int secondNext = int(second) + 2 + 12 * secondEntries;
    bytes[secondNext] = char(firstIFD & 0xff);
    bytes[secondNext + 1] = char(firstIFD >> 8);
    const QString path = writeFile(dir, "loop.lsm", bytes);
    ImageFile owner;
    ZeissIO io(&owner, {path});
    EXPECT_EQ(owner.attributes().fileType, UNKNOWN);
    EXPECT_TRUE(hasMessage(owner, "loops"));
}

TEST(ZeissIO, StripTablesAreCheckedAgainstChannelsAndPlane)
{
    QTemporaryDir dir;
    {
        // Two channels declared, one strip per image: refused, not read twice.
        LsmLayout l;
        l.strips = 1;
        const QString path = writeFile(dir, "fewstrips.lsm", lsmBytes(l));
        ImageFile owner;
        ZeissIO io(&owner, {path});
        ASSERT_EQ(owner.attributes().fileType, ZEISS);
        EXPECT_FALSE(io.readAll());
        EXPECT_TRUE(hasMessage(owner, "1 strips for 2 channels"));
        EXPECT_EQ(owner.stack(), nullptr);
    }
    {
        // Strips longer than a channel plane fill the plane and no more.
        LsmLayout l;
        l.extraStripBytes = 5;
        const QString path = writeFile(dir, "longstrips.lsm", lsmBytes(l));
        ImageFile owner;
        ZeissIO io(&owner, {path});
        ASSERT_TRUE(io.readAll());
        EXPECT_EQ(owner.voxelValue(3, 2, 2, 1), sampleValue(3, 2, 2, 1));
        EXPECT_EQ(owner.voxelValue(0, 0, 1, 0), sampleValue(0, 0, 1, 0));
    }
    for (int bits : {8, 12}) {
        // Each channel in strips of 2 rows, every strip counting 3 bytes
        // of padding past its rows: the rows are read, not the padding.
        SCOPED_TRACE(bits);
        LsmLayout l;
        l.y = 5;
        l.intensityFormat = bits == 8 ? lsm::Unsigned8 : lsm::Unsigned12;
        l.rowsPerStrip = 2;
        l.extraStripBytes = 3;
        const QString path = writeFile(dir, "paddedstrips.lsm", lsmBytes(l));
        ImageFile owner;
        ZeissIO io(&owner, {path});
        ASSERT_TRUE(io.readAll()) << owner.messages().join('|').toStdString();
        for (int z = 0; z < l.z; ++z)
            for (int c = 0; c < l.channels; ++c)
                for (int y = 0; y < l.y; ++y)
                    for (int x = 0; x < l.x; ++x)
                        ASSERT_EQ(owner.voxelValue(x, y, z, c), sampleValue(x, y, z, c)) << x << " " << y << " " << z;
    }
    {
        // Fewer image IFDs than DimZ: the read fails before the stack changes.
        LsmLayout l;
        QByteArray bytes = lsmBytes(l);
        bytes.replace(8 + 16, 4, QByteArray("\x04\x00\x00\x00", 4)); // DimZ 4, three images
        const QString path = writeFile(dir, "fewifds.lsm", bytes);
        ImageFile owner;
        ZeissIO io(&owner, {path});
        ASSERT_TRUE(io.readLayers(0, 2, 1));
        unsigned char* before = owner.stack();
        EXPECT_FALSE(io.readAll());
        EXPECT_TRUE(hasMessage(owner, "fewer image directories"));
        EXPECT_EQ(owner.stack(), before);
    }
}

TEST(ZeissIO, WriteDumpsTheFirstSliceOfEachChannelAndHonoursOverwrite)
{
    QTemporaryDir dir;
    StackAttributes a;
    a.x = 4; a.y = 3; a.z = 3; a.channels = 2; a.bitDepth = 8;
    std::vector<unsigned char> samples(size_t(a.x * a.y * a.z * a.channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<unsigned char>(i);
    const QString target = dir.filePath("out.lsm");
    EXPECT_TRUE(ZeissIO::write({target}, a, samples.data(), false).isEmpty());
    for (int c = 0; c < 2; ++c) {
        QFile file(dir.filePath(QString::asprintf("test%2d.raw", c)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c;
        const QByteArray bytes = file.readAll();
        ASSERT_EQ(bytes.size(), 12);
        for (int v = 0; v < 12; ++v)
            EXPECT_EQ(quint8(bytes[v]), samples[size_t(v * 2 + c)]);
    }
    EXPECT_EQ(ZeissIO::write({target}, a, samples.data(), false), QStringList{"File exists"});
    EXPECT_TRUE(ZeissIO::write({target}, a, samples.data(), true).isEmpty());
    // A folder that cannot be written is reported, not answered with success.
    const QStringList complaints = ZeissIO::write({dir.filePath("no/such/dir/out.lsm")}, a, samples.data(), true);
    ASSERT_EQ(complaints.size(), 2);
    EXPECT_TRUE(complaints[0].startsWith("Unable to open file: "));
}

TEST(ZeissIO, ReadsTheRealLsmFile)
{
    GELK_REQUIRE_SAMPLE("lsm/nytra_test.lsm");
    const QString path = testpaths::sample("lsm/nytra_test.lsm");
    ASSERT_EQ(ImageFile::detectFileType(path), ZEISS);
    ImageFile owner;
    ZeissIO io(&owner, {path});
    const StackAttributes& a = owner.attributes();
    ASSERT_EQ(a.fileType, ZEISS);
    EXPECT_EQ(a.fileX, 512);
    EXPECT_EQ(a.fileY, 512);
    EXPECT_EQ(a.fileZ, 1);
    EXPECT_EQ(a.channels, 3);
    EXPECT_EQ(a.bitDepth, 8);
    EXPECT_NEAR(a.dimX, 0.41513, 1e-4);
    ASSERT_TRUE(io.readAll());
    // Values taken from the file's first image as channel, row, column.
    struct V { int c, y, x, value; };
    for (const V& v : {V{0, 137, 98, 255}, V{1, 58, 20, 51}, V{2, 4, 67, 11}, V{0, 0, 36, 77}, V{1, 0, 0, 9},
                       V{1, 0, 39, 2}, V{2, 0, 39, 3}})
        EXPECT_EQ(owner.voxelValue(v.x, v.y, 0, v.c), v.value) << v.c << " " << v.y << " " << v.x;
}

// Every cut of a valid file, and every byte of its header, record and first
// IFD set to 0xFF, is either read consistently or refused: no crash, no read
// past a buffer.
TEST(ZeissIO, DamagedCopiesAreReadSafelyOrRefused)
{
    QTemporaryDir dir;
    LsmLayout l;
    l.z = 2;
    const QByteArray good = lsmBytes(l);
    std::vector<QByteArray> variants;
    for (int cut = 0; cut < good.size(); cut += 11)
        variants.push_back(good.left(cut));
    const int firstIFD = quint8(good[4]) | (quint8(good[5]) << 8);
    for (int at = 0; at < good.size(); ++at) {
        const bool interesting = at < 8 + int(lsm::InfoSize) + 8 || (at >= firstIFD && at < firstIFD + 2 + 12 * 10 + 4);
        if (!interesting)
            continue;
        QByteArray bytes = good;
        bytes[at] = char(0xff);
        variants.push_back(bytes);
    }
    int i = 0;
    for (const QByteArray& bytes : variants) {
        const QString path = writeFile(dir, QString("v%1.lsm").arg(i++), bytes);
        ImageFile stack(QStringList{path});
        if (stack.attributes().fileType != ZEISS)
            continue;
        if (stack.readAll()) {
            ASSERT_NE(stack.stack(), nullptr);
            const StackAttributes& a = stack.attributes();
            EXPECT_LE(qint64(a.x) * a.y * a.z * a.channels, bytes.size()) << i;
        } else {
            EXPECT_FALSE(stack.messages().isEmpty()) << i;
        }
    }
}
