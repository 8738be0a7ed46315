// Andor private records: field offsets within the packed records, both byte
// orders, and the dumps.
#include "imagefile/formats/andorrecords.h"

#include <QBuffer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

// A record's bytes with a few fields set at their offsets, in either byte order.
struct Bytes
{
    QByteArray data;
    bool little;
    // Every byte starts as zero, so a field that a test does not set reads as 0 or as empty text.
    Bytes(int size, bool little) : data(size, '\0'), little(little) {}
    void u32(int at, quint32 v)
    {
        little ? qToLittleEndian(v, data.data() + at) : qToBigEndian(v, data.data() + at);
    }
    void i16(int at, qint16 v)
    {
        little ? qToLittleEndian(v, data.data() + at) : qToBigEndian(v, data.data() + at);
    }
    // The double's bit pattern is copied into an integer first, because the byte swap has to work
    // on the raw eight bytes and not on the number.
    void f64(int at, double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        little ? qToLittleEndian(bits, data.data() + at) : qToBigEndian(bits, data.data() + at);
    }
    // No terminator is copied: the zeros already in the buffer end the text, provided it is
    // shorter than its field.
    void text(int at, const char* t) { std::memcpy(data.data() + at, t, std::strlen(t)); }
};

// Reads one record in the byte order of b and returns the stream position afterwards. Comparing
// that with the record size shows that the reader consumed the record exactly, padding and
// unchecked fields included.
template <typename Record>
qint64 readRecord(Bytes& b, Record& record)
{
    QBuffer device(&b.data);
    device.open(QIODevice::ReadOnly);
    QDataStream in(&device);
    in.setByteOrder(b.little ? QDataStream::LittleEndian : QDataStream::BigEndian);
    in >> record;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    return device.pos();
}

} // namespace

TEST(AndorRecords, FieldsSitAtTheirOffsetsInBothByteOrders)
{
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        Bytes h(int(andor::MMHeaderSize), little);
        // A negative flag tells a signed 16-bit read from an unsigned one, which would give 65534.
        h.i16(0, -2);
        h.text(3, "cells");
        h.u32(279, 77);                 // Comment
        h.text(284 + 100 * 3, "Z");     // DimInfo[3].Name
        h.u32(284 + 100 * 3 + 16, 31);  // DimInfo[3].Size
        // Each DimInfo entry takes 100 bytes, so entry 3 starts at 584 and its resolution at 612.
        h.f64(284 + 100 * 3 + 28, 0.25);
        h.u32(1284, 12);                // SpatialPosition
        h.f64(1328, 2.5);               // Gamma
        h.u32(1344 + 16, 4095);         // Dim Grey Size
        h.u32(1452, 99);                // VoiceHandle
        MMHEADER header;
        EXPECT_EQ(readRecord(h, header), andor::MMHeaderSize);
        EXPECT_EQ(header.headerFlag, -2);
        EXPECT_STREQ(header.name, "cells");
        EXPECT_EQ(header.comment, 77u);
        EXPECT_STREQ(header.dimInfo[3].name, "Z");
        EXPECT_EQ(header.dimInfo[3].size, 31u);
        EXPECT_EQ(header.dimInfo[3].resolution, 0.25);
        EXPECT_EQ(header.spatialPosition, 12u);
        EXPECT_EQ(header.gamma, 2.5);
        EXPECT_EQ(header.dimGrey.size, 4095u);
        EXPECT_EQ(header.voiceHandle, 99u);

        Bytes s(int(andor::MMStampSize), little);
        s.f64(0, 488.0);
        // The stamp is eight doubles in a row, so the last one, values[7], starts at 7 * 8 = 56.
        s.f64(56, -1.5);
        MMSTAMP stamp;
        EXPECT_EQ(readRecord(s, stamp), andor::MMStampSize);
        EXPECT_EQ(stamp.values[0], 488.0);
        EXPECT_EQ(stamp.values[7], -1.5);

        Bytes e(int(andor::MMExtraSize), little);
        e.i16(2, 7);
        e.f64(4, 10.0);
        e.f64(44, 3.0);
        e.u32(52, 5);
        MMEXTRA extra;
        EXPECT_EQ(readRecord(e, extra), andor::MMExtraSize);
        EXPECT_EQ(extra.mappingType2, 7);
        EXPECT_EQ(extra.displayMin, 10.0);
        EXPECT_EQ(extra.gOffset, 3.0);
        EXPECT_EQ(extra.reserved, 5u);
    }
}

TEST(AndorRecords, DumpsEndTextAtItsFirstZeroOrTheFieldEnd)
{
    MMHEADER header;
    // Copies ten bytes, the zero and the text behind it included, so a dump that printed the whole
    // field would show "junk".
    std::memcpy(header.name, "cells\0junk", 10);
    std::memset(header.dimInfo[0].name, 'x', sizeof header.dimInfo[0].name); // no zero at all
    std::ostringstream out;
    out << header;
    const std::string dump = out.str();
    EXPECT_NE(dump.find("Name of the Image cells\n"), std::string::npos);
    EXPECT_NE(dump.find("DimInfo[0]\nName " + std::string(16, 'x') + "\nSize 0\n"), std::string::npos);
    EXPECT_NE(dump.find("DimInfo[9]\n"), std::string::npos);
    EXPECT_NE(dump.find("Dim Grey \nName \n"), std::string::npos);
    EXPECT_EQ(dump.find("junk"), std::string::npos);

    MMSTAMP stamp;
    // The other seven values are left alone and must print as 0, so this also checks that a new
    // stamp starts zeroed.
    stamp.values[1] = 3;
    std::ostringstream s;
    s << stamp;
    EXPECT_EQ(s.str(), "Wavelength 0\nZ 3\nTime 0\nExposure 0\nEvent 0\n??? 0\n??? 0\n??? 0\n");
}

TEST(AndorRecords, ShortDataLeavesTheStreamFailed)
{
    // The data ends well before the comment field at offset 279, so the reader runs out of bytes
    // partway through the record.
    Bytes h(100, true); // far less than a header
    QBuffer device(&h.data);
    device.open(QIODevice::ReadOnly);
    QDataStream in(&device);
    MMHEADER header;
    in >> header;
    EXPECT_NE(in.status(), QDataStream::Ok);
}
