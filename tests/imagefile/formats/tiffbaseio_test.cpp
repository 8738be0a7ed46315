// The TIFF structure layer: entry extraction and insertion, checked IFD
// walking and strip reading, resolutions and the compression test.
#include "imagefile/imagefile.h"
#include "imagefile/formats/tiffbaseio.h"
#include "tests/imagefile/tifftools.h"

#include <QBuffer>

#include <cmath>

#include <gtest/gtest.h>

using tifftools::RawEntry;

namespace {

// Taking ints lets the tables write bytes above 127, such as 195 or 255, without a narrowing
// error; the cast keeps their bit pattern.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

struct ExtractCase
{
    const char* name;
    QByteArray data; // the 12-byte entry at 0, then whatever the values need
    bool little;
    // Stays empty both for a type that is not fetched and for a corrupt entry; the corrupt flag
    // tells the two apart.
    QVector<quint32> values;
    // The last four bytes of the entry as a number, whether they hold an offset or the packed
    // values themselves.
    quint32 valueOffset;
    bool corrupt;
};

} // namespace

// Each case streams one entry from offset 0 and checks the values, the raw offset field, the
// stream status and where the device is left.
TEST(TiffEntry, ExtractionFetchesValuesWhereTheyLieAndStopsAfterTheEntry)
{
    // Two SHORTs 8 and 16 fill the little-endian field as 8, 0, 16, 0, which reads as 0x00100008.
    // A rational of count 1 yields two values: 80 + 195 * 256 = 50000, then 1. The huge count
    // times four bytes does not fit in 32 bits, so the size has to be computed in a wider type to
    // be refused.
    const ExtractCase cases[] = {
        // A single SHORT in a big-endian file is the value, not the value shifted up.
        {"short count 1 big-endian", bytes({0, 3, 0, 3, 0, 0, 0, 1, 0, 7, 0, 0}), false, {7}, 7, false},
        {"short count 2 in the entry", bytes({3, 1, 3, 0, 2, 0, 0, 0, 8, 0, 16, 0}), true, {8, 16}, 0x00100008, false},
        {"short count 3 at its offset", bytes({3, 1, 3, 0, 3, 0, 0, 0, 12, 0, 0, 0, 1, 0, 2, 0, 3, 0}), true,
         {1, 2, 3}, 12, false},
        {"rational always at its offset", bytes({26, 1, 5, 0, 1, 0, 0, 0, 12, 0, 0, 0, 80, 195, 0, 0, 1, 0, 0, 0}),
         true, {50000, 1}, 12, false},
        {"ascii in the entry", bytes({50, 1, 2, 0, 3, 0, 0, 0, 'a', 'b', 0, 0}), true, {'a', 'b', 0}, 0x6261, false},
        {"double is not fetched", bytes({1, 2, 12, 0, 1, 0, 0, 0, 99, 0, 0, 0}), true, {}, 99, false},
        {"long values past the end", bytes({17, 1, 4, 0, 4, 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0}), true, {}, 12, true},
        {"huge count", bytes({17, 1, 4, 0, 255, 255, 255, 255, 12, 0, 0, 0}), true, {}, 12, true},
        {"offset beyond the file", bytes({17, 1, 3, 0, 9, 0, 0, 0, 0, 0, 0, 128}), true, {}, 0x80000000u, true},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.name);
        // QBuffer needs a pointer to an array it may modify, and the case is const.
        QByteArray data = c.data;
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        QDataStream in(&device);
        in.setByteOrder(c.little ? QDataStream::LittleEndian : QDataStream::BigEndian);
        TiffEntry entry;
        in >> entry;
        EXPECT_EQ(in.status() != QDataStream::Ok, c.corrupt);
        EXPECT_EQ(entry.valueAtOffset, c.values);
        // Values at an offset are fetched by moving the device, so it has to return to byte 12,
        // where the next entry of a directory starts.
        if (!c.corrupt) {
            EXPECT_EQ(device.pos(), 12);
        }
        EXPECT_EQ(entry.valueOffset, c.valueOffset);
    }
}

// Checks the bytes written for packed and for distant values, then streams entries out and in
// again in both byte orders.
TEST(TiffEntry, InsertionPacksSmallValuesAndWritesLargeOnesAtTheirOffset)
{
    // Room for two 12-byte entries and, at offset 30, six bytes of values; the gap from 24 to 30
    // keeps the two apart.
    QByteArray data(40, '\0');
    QBuffer device(&data);
    device.open(QIODevice::ReadWrite);
    QDataStream out(&device);
    out.setByteOrder(QDataStream::LittleEndian);
    // Two SHORTs take four bytes and just fit the value field, bytes 8 to 11 of the entry.
    out << tiffEntry(258, tiff::SHORT, {8, 16});
    EXPECT_EQ(device.pos(), 12);
    EXPECT_EQ(data.mid(8, 4), bytes({8, 0, 16, 0}));

    // Three SHORTs need six bytes, so they go to offset 30, which the caller chooses. The device
    // must then stand at 24, after the second entry, and not at 36, after the values.
    out << tiffEntry(258, tiff::SHORT, {16, 16, 16}, 30);
    EXPECT_EQ(device.pos(), 24);
    // The second entry starts at 12 and its value field lies eight bytes further, at 20.
    EXPECT_EQ(tifftools::le32(data, 20), 30u);
    EXPECT_EQ(data.mid(30, 6), bytes({16, 0, 16, 0, 16, 0}));

    // What is inserted extracts again, in either byte order.
    for (QDataStream::ByteOrder order : {QDataStream::LittleEndian, QDataStream::BigEndian}) {
        QByteArray file(64, '\0');
        QBuffer d(&file);
        d.open(QIODevice::ReadWrite);
        QDataStream s(&d);
        s.setByteOrder(order);
        // The entries fill bytes 0 to 23 and the three LONGs bytes 40 to 51, so nothing overlaps
        // in the 64-byte file.
        s << tiffEntry(273, tiff::LONG, {100, 200, 300}, 40) << tiffEntry(277, tiff::SHORT, {3});
        d.seek(0);
        TiffEntry a, b;
        s >> a >> b;
        EXPECT_EQ(a.valueAtOffset, (QVector<quint32>{100, 200, 300}));
        // In big-endian order a SHORT sits in the first two bytes of the field; read as one LONG
        // it would come out as 0x00030000.
        EXPECT_EQ(b.valueOffset, 3u);
    }
}

// Covers exact fractions, a close approximation, and zero and NaN, which both give 0/1 so that the
// denominator stays usable.
TEST(TiffBaseIO, RationalApproximation)
{
    const struct { double x; int num, den; } cases[] = {
        {0.5, 1, 2}, {2e-05, 1, 50000}, {0.0, 0, 1}, {3.14159265358979, 355, 113}, {0.2, 1, 5},
        {std::nan(""), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        // No case expects -7, so an output left unset shows up as a failure.
        int num = -7, den = -7;
        TiffBaseIO::rationalApproximation(c.x, &num, &den);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
    }
    // 0.05 micrometres is below 1/65535 cm: no zero denominator.
    const TiffResolution r = TiffResolution::forSize(0.05, 300);
    EXPECT_EQ(r.numerator, 200000u);
    EXPECT_EQ(r.denominator, 1u);
    EXPECT_EQ(TiffResolution::forSize(0.2, 300).numerator, 50000u);
    EXPECT_EQ(TiffResolution::forSize(-1.0, 300).numerator, 300u);
}

TEST(TiffBaseIO, CompressionTestAddsTheRefusalText)
{
    const struct { int value; const char* text; } cases[] = {
        {1, nullptr},
        {5, "LZW compression is not supported"},
        {4, "CCIT_SUPPORT 32771 compression is not supported"},
        {32771, "Unknown compress 32771 is not supported"},
        {8, "Unknown compress 8 is not supported"},
        {32946, "Zip compression is not sopported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A fresh owner per case keeps the messages of earlier values out of the comparison.
        ImageFile owner;
        TiffBaseIO io(&owner, {});
        EXPECT_EQ(io.compressionSupported(c.value), c.text == nullptr);
        // The whole list is compared, so a refusal must add exactly one message with exactly this
        // text, and a supported value must add none.
        if (c.text)
            EXPECT_EQ(owner.messages(), QStringList{QString::fromLatin1(c.text)});
        else
            EXPECT_TRUE(owner.messages().isEmpty());
    }
}

TEST(TiffBaseIO, FillEntryChecksCountAndOffset)
{
    // Three big-endian LONGs: 5, 6 and 7.
    QByteArray data = bytes({0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7});
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    TiffBaseIO io(nullptr, {});
    // Set by hand because no header is read here; fillEntry needs the byte order to decode the
    // values.
    io.littleEndian = false;

    // The entry is built without values, as if only its twelve bytes had been read, so the count
    // is filled in by hand.
    TiffEntry single = tiffEntry(273, tiff::LONG, {});
    single.count = 1;
    device.seek(5);
    // One LONG already sits in the entry itself, so there is nothing to fetch: the call returns
    // false and leaves the device where it was.
    EXPECT_FALSE(io.fillEntry(&device, single));
    EXPECT_EQ(device.pos(), 5); // not touched

    TiffEntry three = single;
    three.count = 3;
    three.valueOffset = 0;
    ASSERT_TRUE(io.fillEntry(&device, three));
    EXPECT_EQ(three.valueAtOffset, (QVector<quint32>{5, 6, 7}));

    three.valueOffset = 4; // two values past the end
    EXPECT_FALSE(io.fillEntry(&device, three));
    // Times four bytes this is exactly 2^32, which wraps to 0 in 32-bit arithmetic and would then
    // seem to fit the file.
    three.count = 0x40000000; // would be a 4 GB read
    three.valueOffset = 0;
    EXPECT_FALSE(io.fillEntry(&device, three));
}

// Damages one link or count in a sound three-page file and checks the result, the message and the
// pages kept.
TEST(TiffBaseIO, IFDChainEndsWithAMessageOnLoopsAndOffsetsOutsideTheFile)
{
    // An entry is written as tag, type, count and value, so this page is 4 wide and 2 high.
    const QVector<RawEntry> page = {{256, 3, 1, 4}, {257, 3, 1, 2}};
    enum Damage { None, SelfLoop, BackToFirst, NextPastEnd, EntriesPastEnd, IntoHeader };
    // The page count is the number of directories read before the damage is met. A second page
    // that points at itself still counts, giving 2, while a third whose entries run off the end
    // does not, also giving 2.
    const struct { const char* name; Damage damage; bool ok; int pages; const char* message; } cases[] = {
        {"three pages", None, true, 3, nullptr},
        {"IFD pointing at itself", SelfLoop, false, 2, "loops back to offset"},
        {"last IFD pointing at the first", BackToFirst, false, 3, "loops back to offset"},
        {"next offset past the end", NextPastEnd, false, 1, "lies outside the file"},
        {"entry count past the end", EntriesPastEnd, false, 2, "runs past the end of the file"},
        {"next offset into the header", IntoHeader, false, 2, "lies outside the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tifftools::RawTiff t = tifftools::makeRawTiff({page, page, page});
        // The file is patched after it is built, at the positions the builder recorded, so
        // everything but the damaged field stays valid.
        switch (c.damage) {
        case None: break;
        case SelfLoop: tifftools::putLe32(t.bytes, t.nextFields[1], quint32(t.ifdOffsets[1])); break;
        case BackToFirst: tifftools::putLe32(t.bytes, t.nextFields[2], quint32(t.ifdOffsets[0])); break;
        case NextPastEnd: tifftools::putLe32(t.bytes, t.nextFields[0], 0x7FFFFFF0); break;
        // 60000 entries of 12 bytes would need 720000 bytes.
        case EntriesPastEnd: tifftools::putLe16(t.bytes, t.ifdOffsets[2], 60000); break;
        // Offset 4 lies within the 8-byte header, where no directory can start.
        case IntoHeader: tifftools::putLe32(t.bytes, t.nextFields[1], 4); break;
        }
        QBuffer device(&t.bytes);
        device.open(QIODevice::ReadOnly);
        TiffBaseIO io(nullptr, {});
        quint32 first = 0;
        QString error;
        // Has to come before the chain: it finds the byte order for this reader and the offset of
        // the first directory.
        ASSERT_TRUE(io.readHeader(&device, &first, &error)) << qPrintable(error);
        QVector<TiffIFD> chain;
        EXPECT_EQ(io.readIFDChain(&device, first, chain, &error), c.ok);
        EXPECT_EQ(chain.size(), c.pages);
        if (c.message) {
            EXPECT_TRUE(error.contains(QLatin1String(c.message))) << qPrintable(error);
        }
    }
}

namespace {

// A device that counts the reads reaching it.
class CountingBuffer : public QBuffer
{
public:
    using QBuffer::QBuffer;
    // Public so that the test can set it back to zero once the header has been read.
    int reads = 0;

protected:
    // Counts the call and passes it on unchanged, so the data is the same as from a plain QBuffer.
    qint64 readData(char* data, qint64 maxSize) override
    {
        ++reads;
        return QBuffer::readData(data, maxSize);
    }
};

} // namespace

// Builds the file by hand, then reads it whole and with three kinds of damage, checking the values
// of every page kept and the number of device reads.
TEST(TiffBaseIO, LongIFDChainIsReadInBlocksWithEveryValueInPlace)
{
    // Thousands of directories one after another, as an image writer leaves
    // them, each with values of its own right after it and resolutions shared
    // by every page near the start of the file; enough of them that the
    // directories and values cross many block edges.
    const int pages = 3000;
    // The length is given because the literal contains zero bytes. The offset of the first
    // directory is still zero and is filled in by the loop.
    QByteArray b("II*\0\0\0\0\0", 8);
    // Two rationals, 72/1 at offset 8 and 300/7 at offset 16, to which the resolution entries of
    // all pages point.
    const qint64 shared = b.size();
    b.append(QByteArray(16, '\0'));
    tifftools::putLe32(b, shared, 72);
    tifftools::putLe32(b, shared + 4, 1);
    tifftools::putLe32(b, shared + 8, 300);
    tifftools::putLe32(b, shared + 12, 7);
    // links[i] is the position of the field that points at directory i: first the header's field
    // at 4, then the next field of the page before.
    QVector<qint64> links{4};
    QVector<qint64> directories;
    QVector<qint64> ownValues;
    for (int i = 0; i < pages; ++i) {
        const qint64 at = b.size();
        directories << at;
        // Joins this directory to the one before. The last page's own next field keeps the zero it
        // was appended with, which ends the chain.
        tifftools::putLe32(b, links.back(), quint32(at));
        // The strip offsets lie behind the 2-byte count, six 12-byte entries and the 4-byte link,
        // at + 78. The last entry packs 'a', 'b' and a zero into its value field.
        const QVector<RawEntry> entries = {
            {256, 3, 1, 4}, {257, 4, 1, quint32(i + 1)}, {273, 4, 2, quint32(at + 2 + 6 * 12 + 4)},
            {282, 5, 1, quint32(shared)}, {283, 5, 1, quint32(shared + 8)}, {305, 2, 3, 0x00006261}};
        // 2 + 72 + 4 + 8 = 86 bytes a page, zeroed here and then filled in place.
        b.append(QByteArray(int(2 + 12 * entries.size() + 4 + 8), '\0'));
        tifftools::putLe16(b, at, quint16(entries.size()));
        for (int e = 0; e < entries.size(); ++e) {
            tifftools::putLe16(b, at + 2 + 12 * e, entries[e].tag);
            tifftools::putLe16(b, at + 4 + 12 * e, entries[e].type);
            tifftools::putLe32(b, at + 6 + 12 * e, entries[e].count);
            tifftools::putLe32(b, at + 10 + 12 * e, entries[e].value);
        }
        links << at + 2 + 12 * entries.size();
        ownValues << links.back() + 4;
        // The values differ from page to page, so a value taken from the wrong place in a block is
        // noticed.
        tifftools::putLe32(b, ownValues.back(), quint32(10 * i));
        tifftools::putLe32(b, ownValues.back() + 4, quint32(10 * i + 5));
    }
    enum Damage { None, ValuesPastTheEnd, ValuesOneBytePastTheEnd, LinkPastTheEnd };
    // Damage to the last page loses just that page. links[1500] leads to directory 1500, so
    // breaking it leaves directories 0 to 1499, which is pages / 2.
    const struct { const char* name; Damage damage; bool ok; int pages; const char* message; } cases[] = {
        {"whole chain", None, true, pages, nullptr},
        {"last page's values run far past the end", ValuesPastTheEnd, false, pages - 1, "values at offset"},
        {"last page's values end one byte past the end", ValuesOneBytePastTheEnd, false, pages - 1, "values at offset"},
        {"a middle link past the end", LinkPastTheEnd, false, pages / 2, "lies outside the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = b;
        // Skips the directory's 2-byte count, two entries, and the tag and type of the third,
        // which is entry 273.
        const qint64 lastStrips = directories.back() + 2 + 12 * 2 + 4; // the count of its strip offsets
        switch (c.damage) {
        case None: break;
        // A million LONGs take 4000000 bytes, while the file has 24 + 3000 * 86 = 258024.
        case ValuesPastTheEnd: tifftools::putLe32(bytes, lastStrips, 1000000); break;
        case ValuesOneBytePastTheEnd:
            // The file ends with the last page's two strip offsets, so this cuts the second one
            // short while the directory itself stays whole.
            bytes.chop(1);
            break;
        case LinkPastTheEnd: tifftools::putLe32(bytes, links[pages / 2], quint32(bytes.size() + 100)); break;
        }
        CountingBuffer device(&bytes);
        // Unbuffered keeps QIODevice from answering out of a buffer of its own, which would hide
        // reads from the counter.
        device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        TiffBaseIO io(nullptr, {});
        quint32 first = 0;
        QString error;
        ASSERT_TRUE(io.readHeader(&device, &first, &error)) << qPrintable(error);
        // Leaves the header's reads out of the count.
        device.reads = 0;
        QVector<TiffIFD> chain;
        EXPECT_EQ(io.readIFDChain(&device, first, chain, &error), c.ok) << qPrintable(error);
        ASSERT_EQ(chain.size(), c.pages);
        if (c.message) {
            EXPECT_TRUE(error.contains(QLatin1String(c.message))) << qPrintable(error);
        }
        // Far fewer reads than directories: blocks, not entries.
        EXPECT_LT(device.reads, pages / 10);
        // Runs for the damaged files too: the pages read before the damage must be complete and
        // correct.
        for (int i = 0; i < chain.size(); ++i) {
            const TiffIFD& d = chain[i];
            ASSERT_EQ(d.size(), 6) << i;
            // A single SHORT or LONG is taken from valueOffset; rationals and longer lists are
            // taken from valueAtOffset.
            EXPECT_EQ(d[256].valueOffset, 4u) << i;
            EXPECT_EQ(d[257].valueOffset, quint32(i + 1)) << i;
            EXPECT_EQ(d[273].valueAtOffset, (QVector<quint32>{quint32(10 * i), quint32(10 * i + 5)})) << i;
            EXPECT_EQ(d[282].valueAtOffset, (QVector<quint32>{72, 1})) << i;
            EXPECT_EQ(d[283].valueAtOffset, (QVector<quint32>{300, 7})) << i;
            // The entry counts three characters, and text() leaves out the closing zero.
            EXPECT_EQ(d[305].text(), QStringLiteral("ab")) << i;
        }
    }
}

TEST(TiffBaseIO, HeaderTests)
{
    // Offset 4 points into the header and 0xff lies past the 10 bytes of data, so both are out of
    // range. The byte order is compared for the accepted headers alone.
    const struct { QByteArray data; const char* message; bool little; } cases[] = {
        {QByteArray("II*\0\x08\0\0\0\0\0", 10), nullptr, true},
        {QByteArray("MM\0*\0\0\0\x08\0\0", 10), nullptr, false},
        {QByteArray("XX*\0\x08\0\0\0\0\0", 10), "Unknown endian", true},
        {QByteArray("II+\0\x08\0\0\0\0\0", 10), "Magic number 42 not found", true},
        {QByteArray("II*\0\x04\0\0\0\0\0", 10), "ifdOffset not in range", true},
        {QByteArray("II*\0\xff\0\0\0\0\0", 10), "ifdOffset not in range", true},
        {QByteArray("II*", 3), "shorter than a TIFF header", true},
    };
    for (const auto& c : cases) {
        QByteArray data = c.data;
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        TiffBaseIO io(nullptr, {});
        quint32 first = 0;
        QString error;
        EXPECT_EQ(io.readHeader(&device, &first, &error), c.message == nullptr) << qPrintable(error);
        if (c.message)
            EXPECT_TRUE(error.contains(QLatin1String(c.message))) << qPrintable(error);
        else {
            EXPECT_EQ(first, 8u);
            EXPECT_EQ(io.littleEndian, c.little);
        }
    }
}

// Reads a 12-byte slice from good strip tables, then checks that each bad table is refused with
// its own message.
TEST(TiffBaseIO, StripsAreCheckedAgainstTheFileAndTheSlice)
{
    // Each byte holds its own offset, so a value in dest tells where in the file it came from.
    QByteArray data(100, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i);
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    // Builds the two tables readStrips takes, tag 273 for the offsets and 279 for the byte counts.
    const auto strips = [](QVector<quint32> offsets, QVector<quint32> counts) {
        return std::make_pair(tiffEntry(273, tiff::LONG, offsets), tiffEntry(279, tiff::LONG, counts));
    };
    unsigned char dest[12];
    QString error;

    // The first strip ends at 10 + 4 = 14, where the second begins, so dest[7] is byte 17; dest[8]
    // then starts the strip at 40.
    auto s = strips({10, 14, 40}, {4, 4, 4}); // two adjoining, one apart
    ASSERT_TRUE(TiffBaseIO::readStrips(&device, s.first, s.second, 0, dest, 12, &error)) << qPrintable(error);
    EXPECT_EQ(dest[0], 10);
    EXPECT_EQ(dest[7], 17);
    EXPECT_EQ(dest[8], 40);
    // The base is added to every strip offset: 10 + 50 = 60.
    ASSERT_TRUE(TiffBaseIO::readStrips(&device, s.first, s.second, 50, dest, 12, &error));
    EXPECT_EQ(dest[0], 60);

    // 96 + 8 = 104 and 80 + 10 + 12 = 102 both pass the end at 100. Counts adding up to 16 would
    // overrun the 12 bytes of dest, and 8 would leave part of it unfilled.
    const struct { const char* name; QVector<quint32> offsets, counts; qint64 base; const char* message; } bad[] = {
        {"strip past the end", {10, 96}, {8, 8}, 0, "lies outside the file"},
        {"base moves it past the end", {10}, {12}, 80, "lies outside the file"},
        {"counts exceed the slice", {0, 20}, {8, 8}, 0, "a slice needs 12 bytes"},
        {"counts fall short of the slice", {0}, {8}, 0, "a slice needs 12 bytes"},
        {"tables of different length", {0, 4}, {12}, 0, "strip offsets"},
        {"huge count", {0}, {0xFFFFFFF0u}, 0, "lies outside the file"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        auto t = strips(b.offsets, b.counts);
        // A message left from the previous case could otherwise satisfy the check below.
        error.clear();
        EXPECT_FALSE(TiffBaseIO::readStrips(&device, t.first, t.second, b.base, dest, 12, &error));
        EXPECT_TRUE(error.contains(QLatin1String(b.message))) << qPrintable(error);
    }
}

TEST(TiffBaseIO, LayoutTestRefusesWhatTheReadersCannotHandle)
{
    // A sound page of 4 x 2 pixels with 8 bits each, whose single strip holds the 8 bytes this
    // needs.
    const QVector<RawEntry> base = {{256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8}, {273, 4, 1, 8}, {279, 4, 1, 8}};
    // Extra entries follow the base ones. Where a tag is repeated, as with 256 and 258, the case
    // relies on the later entry taking effect, hence the size 0 x 2. A dropTag of 0 matches
    // nothing in the base, and 0x00080008 packs two SHORTs of 8.
    const struct { const char* name; QVector<RawEntry> extra; int dropTag; const char* message; } cases[] = {
        {"plain 8-bit", {}, 0, nullptr},
        {"LZW", {{259, 3, 1, 5}}, 0, "LZW compression is not supported"},
        {"tiles", {{322, 3, 1, 16}}, 0, "Tiled TIFF files are not supported"},
        {"float samples", {{339, 3, 1, 3}}, 0, "floating point"},
        {"12-bit samples", {{258, 3, 1, 12}}, 0, "12 bits per sample are not supported"},
        {"planar configuration 2", {{277, 3, 1, 2}, {284, 3, 1, 2}, {258, 3, 2, 0x00080008}}, 0, "Planar configuration 2"},
        {"no strip offsets", {}, 273, "no StripOffsets entry"},
        {"zero width", {{256, 3, 1, 0}}, 0, "Image size 0 x 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVector<RawEntry> entries;
        for (const RawEntry& e : base)
            if (e.tag != c.dropTag)
                entries << e;
        tifftools::RawTiff t = tifftools::makeRawTiff({entries + c.extra});
        QBuffer device(&t.bytes);
        device.open(QIODevice::ReadOnly);
        // layoutSupported returns just a bool and puts its reason into the owner's messages, so
        // this test needs a real owner.
        ImageFile owner;
        TiffBaseIO io(&owner, {});
        quint32 first = 0;
        QString error;
        ASSERT_TRUE(io.readHeader(&device, &first, &error));
        QVector<TiffIFD> chain;
        // The structure is sound in all cases; it is the layout test, not the walk, that has to
        // refuse.
        ASSERT_TRUE(io.readIFDChain(&device, first, chain, &error)) << qPrintable(error);
        EXPECT_EQ(io.layoutSupported(chain[0]), c.message == nullptr);
        if (c.message) {
            // One refusal gives one message, so a single fault must not be reported twice.
            ASSERT_EQ(owner.messages().size(), 1);
            EXPECT_TRUE(owner.messages()[0].contains(QLatin1String(c.message))) << qPrintable(owner.messages()[0]);
        }
    }
}
