/*
 * Decodes a set of fixed-layout binary records from a QDataStream and prints them as labelled text
 * lines. The extraction operators read field after field with nothing skipped in between, so the
 * order of the statements is the record layout. Byte order is taken from the stream as the caller
 * set it. No operator stops at a failed read or reports one itself; the caller has to look at the
 * stream's status afterwards. Text fields are kept as raw bytes on reading and cut at their
 * terminator only when printed.
 */
#include "imagefile/formats/andorrecords.h"

#include <cstring>
#include <string>

namespace {

// Doubles are 64-bit whatever the stream's precision setting is.
double readDouble(QDataStream& in)
{
    // With single precision set, QDataStream would take 4 bytes for a double and shift every later
    // field, so the precision is forced here and the caller's setting put back afterwards.
    const QDataStream::FloatingPointPrecision old = in.floatingPointPrecision();
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    double value = 0.0;
    in >> value;
    in.setFloatingPointPrecision(old);
    return value;
}

// A fixed-size text field: ends at its first zero byte or at the end of the field.
std::string fieldText(const char* field, std::size_t size)
{
    // A field filled to its last byte has no terminator, so the search is bounded by size: "ab\0x"
    // with size 4 gives "ab", "abcd" gives all four characters.
    const void* zero = std::memchr(field, 0, size);
    return std::string(field, zero ? static_cast<const char*>(zero) - field : size);
}

// The length comes from the array type, so the field's declared size is also the number of bytes
// taken from the stream.
template <std::size_t N>
void readBytes(QDataStream& in, char (&field)[N])
{
    // readRawData reports a short read only through its return value; setting the status lets
    // callers detect it as they do for the other fields. setStatus keeps an earlier error.
    if (in.readRawData(field, int(N)) != int(N))
        in.setStatus(QDataStream::ReadPastEnd);
}

} // namespace

QDataStream& operator>>(QDataStream& in, DimInfo& r)
{
    readBytes(in, r.name);
    in >> r.size;
    r.origin = readDouble(in);
    r.resolution = readDouble(in);
    readBytes(in, r.units);
    return in;
}

QDataStream& operator>>(QDataStream& in, MMHEADER& r)
{
    in >> r.headerFlag >> r.status;
    readBytes(in, r.name);
    in >> r.data >> r.numberOfColours >> r.mm256Colours >> r.mmAllColours >> r.commentSize
       >> r.comment >> r.imageType;
    // Each element goes through the DimInfo operator, so a change there shifts everything that
    // follows in this record too.
    for (DimInfo& d : r.dimInfo)
        in >> d;
    in >> r.spatialPosition >> r.mapType;
    r.displayMin = readDouble(in);
    r.displayMax = readDouble(in);
    r.histogramMin = readDouble(in);
    r.histogramMax = readDouble(in);
    in >> r.map;
    r.gamma = readDouble(in);
    r.offset = readDouble(in);
    in >> r.dimGrey >> r.thumbnail >> r.voiceSize >> r.voiceHandle;
    return in;
}

QDataStream& operator>>(QDataStream& in, MMSTAMP& r)
{
    for (double& v : r.values)
        v = readDouble(in);
    return in;
}

QDataStream& operator>>(QDataStream& in, MMEXTRA& r)
{
    in >> r.mappingType >> r.mappingType2;
    r.displayMin = readDouble(in);
    r.displayMax = readDouble(in);
    r.histoMin = readDouble(in);
    r.histoMax = readDouble(in);
    r.gRes = readDouble(in);
    r.gOffset = readDouble(in);
    in >> r.reserved;
    // The reserved parts are not printed, but reading them leaves the stream just past the record.
    readBytes(in, r.reservedBytes);
    return in;
}

std::ostream& operator<<(std::ostream& out, const DimInfo& r)
{
    out << "Name " << fieldText(r.name, sizeof r.name) << "\n"
        << "Size " << r.size << "\n"
        << "Origin " << r.origin << "\n"
        << "Resolution " << r.resolution << "\n"
        << "Units " << fieldText(r.units, sizeof r.units) << "\n";
    return out;
}

std::ostream& operator<<(std::ostream& out, const MMHEADER& r)
{
    // The unsigned casts make byte-sized values print as numbers rather than as characters.
    out << "HeaderFlag " << r.headerFlag << "\n"
        << "Status " << unsigned(r.status) << "\n"
        << "Name of the Image " << fieldText(r.name, sizeof r.name) << "\n"
        << "Data " << r.data << "\n"
        << "Number of Colours " << r.numberOfColours << "\n"
        << "MM_256_Colours " << r.mm256Colours << "\n"
        << "MM_All_Colours " << r.mmAllColours << "\n"
        << "CommentSize " << r.commentSize << "\n"
        << "Comment " << r.comment << "\n"
        << "ImageType " << unsigned(r.imageType) << "\n";
    for (int i = 0; i < 10; ++i)
        out << "DimInfo[" << i << "]\n" << r.dimInfo[i];
    // No line break follows the dimGrey output, because the DimInfo operator already ends its last
    // line.
    out << "SpatialPosition " << r.spatialPosition << "\n"
        << "MapType " << r.mapType << "\n"
        << "Display mapping minimum " << r.displayMin << "\n"
        << "Display mapping maximum " << r.displayMax << "\n"
        << "Image histogram minimum " << r.histogramMin << "\n"
        << "Image histogram maximum " << r.histogramMax << "\n"
        << "Map " << r.map << "\n"
        << "Gamma " << r.gamma << "\n"
        << "Offset " << r.offset << "\n"
        << "Dim Grey \n" << r.dimGrey
        << "Thumbnail " << r.thumbnail << "\n"
        << "VoiceSize " << r.voiceSize << "\n"
        << "VoiceHandle " << r.voiceHandle << "\n";
    return out;
}

std::ostream& operator<<(std::ostream& out, const MMSTAMP& r)
{
    // Labels pair with values by index, so both must keep the same order.
    static const char* const labels[8] = {"Wavelength ", "Z ", "Time ", "Exposure ",
                                          "Event ", "??? ", "??? ", "??? "};
    for (int i = 0; i < 8; ++i)
        out << labels[i] << r.values[i] << "\n";
    return out;
}

std::ostream& operator<<(std::ostream& out, const MMEXTRA& r)
{
    out << "Display mapping type " << r.mappingType << "\n"
        << "Display mapping type " << r.mappingType2 << "\n"
        << "Display mapping minimum " << r.displayMin << "\n"
        << "Display mapping maximum " << r.displayMax << "\n"
        << "HistoMin used for automap func " << r.histoMin << "\n"
        << "HistoMax used for automap func " << r.histoMax << "\n"
        << "GRes " << r.gRes << "\n"
        << "GOffset " << r.gOffset << "\n";
    return out;
}
