/*
 * Copies, compares and prints the record of an image stack, and works out its sample range and
 * display scale. A largest value enters through declareMaxValue(), which needs bitDepth set first;
 * maxValueOver() then keeps it as a floor under measured samples, combineLargestValues() merges it
 * across parts, and realBitDepth() turns maxValue into a bit count. A negative maxValue stands for
 * unknown throughout.
 */
#include "imagefile/stackattributes.h"

#include <algorithm>
#include <cmath>
#include <iostream>

bool isKnownVoxelSize(double micrometres)
{
    // The comparison alone turns away NaN, zero and negatives; isfinite() is what keeps out
    // positive infinity.
    return std::isfinite(micrometres) && micrometres >= 0.0001;
}

StackAttributes::StackAttributes(const StackAttributes& other)
    : x(other.x), y(other.y), z(other.z),
      fileX(other.fileX), fileY(other.fileY), fileZ(other.fileZ),
      dimX(other.dimX), dimY(other.dimY), dimZ(other.dimZ),
      channels(other.channels),
      timePoints(1),
      bitDepth(other.bitDepth), maxValue(other.maxValue),
      declaredMaxValue(other.declaredMaxValue), fileType(other.fileType),
      lens(other.lens), magnification(other.magnification),
      hasNotes(other.hasNotes), reverseOrder(other.reverseOrder),
      notes(other.notes), timestamp(other.timestamp)
{
}

StackAttributes StackAttributes::operator=(const StackAttributes& other)
{
    if (this != &other) {
        x = other.x;
        y = other.y;
        z = other.z;
        fileX = other.fileX;
        fileY = other.fileY;
        fileZ = other.fileZ;
        dimX = other.dimX;
        dimY = other.dimY;
        dimZ = other.dimZ;
        channels = other.channels;
        // timePoints stays: a reader that knows the count sets it itself.
        bitDepth = other.bitDepth;
        maxValue = other.maxValue;
        declaredMaxValue = other.declaredMaxValue;
        fileType = other.fileType;
        lens = other.lens;
        magnification = other.magnification;
        hasNotes = other.hasNotes;
        reverseOrder = other.reverseOrder;
        notes = other.notes;
        timestamp = other.timestamp;
    }
    return *this;
}

bool scaleFromVoxelSize(double x, double y, double z, double scale[3])
{
    // Written as a negated "all above 0" so that NaN, for which every comparison is false, is
    // refused too, and no division by zero can follow.
    if (!(x > 0 && y > 0 && z > 0))
        return false;
    // Only x and z choose the divisor, but y can be it: 0.1, 0.1, 0.3 is divided by 0.1 and gives
    // 1, 1, 3, while 0.5, 0.5, 0.2 is divided by 0.5 and gives 1, 1, 0.4.
    const double d = x < z ? std::min({x, y, z}) : std::max({x, y, z});
    scale[0] = x / d;
    scale[1] = y / d;
    scale[2] = z / d;
    return true;
}

bool StackAttributes::operator==(const StackAttributes& other) const
{
    return x == other.x && y == other.y && z == other.z && channels == other.channels
        && bitDepth == other.bitDepth && fileType == other.fileType;
}

int StackAttributes::realBitDepth() const
{
    if (maxValue < 0)
        return bitDepth;
    int bits = 0;
    // One step per significant bit: 255 gives 8, 256 gives 9 and 4095 gives 12. A maxValue of 0
    // gives 0 bits, not bitDepth.
    for (unsigned int v = static_cast<unsigned int>(maxValue); v != 0; v >>= 1)
        ++bits;
    return bits;
}

int StackAttributes::maxValueOver(int largestSample) const
{
    // With 4095 declared, a largest sample of 3000 gives 4095 and one of 5000 gives 5000.
    return declaredMaxValue >= 1 ? std::max(declaredMaxValue, largestSample) : largestSample;
}

void StackAttributes::declareMaxValue(qint64 value)
{
    // 12 bits give 4095. A depth outside 1 to 16 gives 0, so the range test below refuses every
    // value.
    const qint64 top = bitDepth >= 1 && bitDepth <= 16 ? (qint64(1) << bitDepth) - 1 : 0;
    // The test runs on 64 bits before the cast, so a huge value is refused rather than cut down to
    // an int that looks valid.
    declaredMaxValue = value >= 1 && value <= top ? int(value) : -1;
    maxValue = declaredMaxValue;
}

void combineLargestValues(StackAttributes& into, const StackAttributes& part)
{
    // Unknown has to be tested first: a plain maximum of -1 and 200 would give 200 and hide that
    // one part was never measured.
    into.maxValue = into.maxValue < 0 || part.maxValue < 0 ? -1 : std::max(into.maxValue, part.maxValue);
    into.declaredMaxValue = std::max(into.declaredMaxValue, part.declaredMaxValue);
}

qint64 StackAttributes::voxelCount() const
{
    // Each factor is widened before multiplying; 2048 x 2048 x 1024 is already 2^32, too much for
    // a 32-bit int.
    return qint64(x) * qint64(y) * qint64(z);
}

QString StackAttributes::printBrief() const
{
    switch (fileType) {
    case BIORAD: std::cout << "Biorad:\n"; break;
    case DELTAVISION: std::cout << "Deltavision: \n"; break;
    case METAMORPH: std::cout << "Metamorph:\n"; break;
    case MTIFF: std::cout << "MTIFF:\n"; break;
    case PERKINELMER: std::cout << "Perkinelmer:\n"; break;
    case TIFF: std::cout << "TIFF:\n"; break;
    case ZEISS: std::cout << "Zeiss:\n"; break;
    default: std::cout << "Unknown:\n"; break;
    }
    std::cout << "x: " << x << "\n" << "y: " << y << "\n" << "z: " << z << "\n";
    return QString();
}

std::ostream& operator<<(std::ostream& out, const StackAttributes& a)
{
    switch (a.fileType) {
    case BIORAD: out << "Biorad:\n"; break;
    case LEICA: out << "Leica:\n"; break;
    case METAMORPH: out << "Metamorph:\n"; break;
    case MTIFF: out << "MTIFF:\n"; break;
    case PERKINELMER: out << "Perkinelmer:\n"; break;
    case TIFF: out << "TIFF:\n"; break;
    case ZEISS: out << "Zeiss:\n"; break;
    default: out << "Unknown:\n"; break;
    }
    out << "x: " << a.x << " y: " << a.y << " z: " << a.z << "\n";
    out << "fileX: " << a.fileX << " fileY: " << a.fileY << " fileZ: " << a.fileZ << "\n";
    out << "dimX: " << a.dimX << "um dimY: " << a.dimY << "um dimZ: " << a.dimZ << "um\n";
    out << "channels: " << a.channels << " bitDepth: " << a.bitDepth << " maxValue: " << a.maxValue
        << " realBitDepth: " << a.realBitDepth() << "\n";
    if (a.timestamp.isValid())
        out << "timestamp: "
            << a.timestamp.toString(QStringLiteral("MM-dd-yyyy hh:mm:ss.zzz")).toStdString() << "\n";
    for (const QString& note : a.notes)
        out << note.toStdString() << "\n";
    return out;
}

QString timePointNumber(qint64 t)
{
    // The precision sets a minimum of two digits and cuts nothing off: 7 gives "07", 123 gives
    // "123".
    return QString::asprintf("%.2lld", static_cast<long long>(t));
}
