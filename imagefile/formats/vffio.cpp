/*
 * Recognises VFF volumes and reads their layers into an ImageFile. claim walks through the header
 * strictly to judge whether a file is one, while readAttributes walks through it again leniently
 * to collect the values. readAttributes must run before readLayers, since it records the header
 * length, the slice spacing and the identity of the file that readLayers relies on; the
 * constructor sees to this when there is an owner. readLayers locates the samples from the end of
 * the file, checks that they fit, and turns 16-bit ones into unsigned host-order values.
 */
#include "imagefile/formats/vffio.h"

#include "imagefile/checkedsize.h"
#include "imagefile/fileidentity.h"
#include "imagefile/imagefile.h"
#include "imagefile/planeinterleave.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <climits>
#include <iostream>
#include <memory>
#include <new>

namespace {

// One header read takes at most this many bytes; longer lines come in pieces.
constexpr qint64 MaxLineBytes = 254;
// The file test looks no further than this for the end of the header.
constexpr qint64 MaxHeaderScan = 1 << 20;
constexpr char FormFeed = '\x0c';

// The order must match KeyNames, since keyOf turns an index in that table into a Key. NoKey stays
// last because it also serves as the number of names.
enum Key {
    Ncaa, Rank, Type, Size, Bands, Bits, Format, Title, Date, CenterOfRotation, CentralSlice,
    RfanY, RfanZ, AngleIncrement, ReverseOrder, Min, Max, Spacing, ElementSize, Water, Air,
    BoneHU, NoKey
};

// Key names in the order they are tested; the first whose name starts the line wins.
const char* const KeyNames[] = {
    "ncaa", "rank", "type", "size", "bands", "bits", "format", "title", "date",
    "center_of_rotation", "central_slice", "rfan_y", "rfan_z", "angle_increment",
    "reverse_order", "min", "max", "spacing", "elementsize", "water", "air", "boneHU"};
// Catches a name or key added on one side only; two entries in a different order would still pass.
static_assert(sizeof(KeyNames) / sizeof(KeyNames[0]) == NoKey, "one name per key");

// Only the start of the line is compared, ignoring case, so "Minimum=3" counts as Min. A line with
// a leading space matches no key.
Key keyOf(const QString& line)
{
    for (int k = 0; k < NoKey; ++k)
        if (line.startsWith(QLatin1String(KeyNames[k]), Qt::CaseInsensitive))
            return Key(k);
    return NoKey;
}

// "size=512 512 300;" with its newline becomes "size", "512", "512", "300" and the newline as a
// fifth piece. Without the semicolon the newline stays attached to the last value.
QStringList splitLine(const QString& line)
{
    static const QRegularExpression separators("[ =;]");
    return line.split(separators, Qt::SkipEmptyParts);
}

// A missing piece reads as empty text, which fails the number tests in claim and converts to 0 in
// readAttributes.
QString piece(const QStringList& pieces, int i)
{
    return i < pieces.size() ? pieces[i] : QString();
}

// Only the form is tested: zero and negative numbers pass, empty text does not.
bool isInteger(const QString& text)
{
    bool ok = false;
    text.toLongLong(&ok);
    return ok;
}

bool isNumber(const QString& text)
{
    bool ok = false;
    text.toDouble(&ok);
    return ok;
}

// The three size or spacing values of a line with more than four pieces.
bool threePositive(const QStringList& pieces, bool integers)
{
    // The fifth piece is what follows the separator after the third value, if only the newline.
    // "size=512 512 300" with no closing semicolon has four pieces and is refused.
    if (pieces.size() <= 4)
        return false;
    for (int i = 1; i <= 3; ++i) {
        bool ok = false;
        const double v = integers ? double(pieces[i].toLongLong(&ok)) : pieces[i].toDouble(&ok);
        // Written as !(v > 0) rather than v <= 0 so that NaN is refused too.
        if (!ok || !(v > 0))
            return false;
    }
    return true;
}

bool isFormFeedLine(const QByteArray& raw)
{
    return !raw.isEmpty() && raw[0] == FormFeed;
}

} // namespace

VffIO::VffIO() = default;

// The header is read at once, so that the owner's attributes and the members readLayers needs are
// in place. Without an owner the file is not touched.
VffIO::VffIO(ImageFile* owner, const QStringList& fileNames)
    : ImageIO(owner, fileNames)
{
    if (owner)
        owner->attributes() = readAttributes();
}

VffIO::~VffIO() = default;

FileClaim VffIO::claim(const QString& fileName)
{
    QFile file(fileName);
    if (!openForReading(file))
        return FileClaim::None;
    bool ok = true;
    // Zero stands for a value not found yet. threePositive lets no zero size through, so a zero
    // after the loop means there was no size line; "bits=0" counts as no bits at all.
    qint64 x = 0, y = 0, z = 0, bits = 0;
    qint64 headerEnd = -1; // after the form-feed line, once it is found
    // The lines are traced as the test reads them: their printable
    // characters only, each text once (the file may be binary).
    QSet<QString> traced;
    while (ok && !file.atEnd() && file.pos() < MaxHeaderScan) {
        const QByteArray raw = file.readLine(MaxLineBytes + 1);
        // Nothing read although the end is not reached means a failed read; going on could loop
        // without progress.
        if (raw.isEmpty())
            break;
        // The header is text up to its form-feed line: a line with other
        // control bytes belongs to a binary file, which is no VFF file.
        const bool binary = std::any_of(raw.begin(), raw.end(), [](char ch) {
            // char may be signed, and then bytes from 0x80 up would be negative and pass for
            // control characters. As unsigned values they are accepted as Latin-1 text.
            const unsigned char u = static_cast<unsigned char>(ch);
            return (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f') || u == 0x7f;
        });
        if (binary) {
            ok = false;
            break;
        }
        const QString line = QString::fromLatin1(raw);
        QString shown;
        for (const char ch : raw)
            if (ch >= 0x20 && ch < 0x7f)
                shown += QLatin1Char(ch);
        shown = shown.trimmed();
        if (!shown.isEmpty() && !traced.contains(shown)) {
            traced.insert(shown);
            qDebug() << shown;
        }
        if (isFormFeedLine(raw)) {
            // The position is already past the whole form-feed line, so this is the earliest place
            // where samples can begin.
            headerEnd = file.pos();
            break;
        }
        const QStringList pieces = splitLine(line);
        const QString value = piece(pieces, 1);
        // Each known key has its value tested, and the first bad one ends the loop with ok false,
        // which makes the claim None. An unusual type or format is only printed.
        switch (keyOf(line)) {
        case Rank:
        case Bands:
            ok = isInteger(value);
            break;
        case Bits:
            ok = isInteger(value);
            bits = value.toLongLong();
            break;
        case Type:
            if (value != "raster")
                std::cout << "strange type: " << value.toStdString() << std::endl;
            break;
        case Format:
            if (value != "slice")
                std::cout << "strange format: " << value.toStdString() << std::endl;
            break;
        case Size:
            // Sizes must be whole numbers, whereas the spacing below may have decimals: "1.5"
            // passes there but not here.
            ok = threePositive(pieces, true);
            if (ok) {
                x = pieces[1].toLongLong();
                y = pieces[2].toLongLong();
                z = pieces[3].toLongLong();
            }
            break;
        case Spacing:
            ok = threePositive(pieces, false);
            break;
        case ReverseOrder: {
            const QString order = value.toLower();
            if (order != "yes" && order != "no") {
                std::cout << "Unknown order" << std::endl;
                ok = false;
            }
            break;
        }
        case CenterOfRotation:
        case CentralSlice:
        case RfanY:
        case RfanZ:
        case AngleIncrement:
        case Min:
        case Max:
        case ElementSize:
        case Water:
        case Air:
        case BoneHU:
            ok = isNumber(value);
            break;
        // Ncaa, title, date and unknown lines may hold anything.
        default:
            break;
        }
    }
    const qint64 fileSize = file.size();
    file.close();
    if (!ok || x == 0 || y == 0 || z == 0 || bits == 0)
        return FileClaim::None;
    // The samples fill the end of the file: a header without its end, or a
    // file too short for the samples it counts, is a VFF file the reader
    // refuses by name.
    const qint64 sampleBytes = checkedProduct({x, y, z, bits == 16 ? 2 : 1});
    // A volume of 512 x 512 x 300 samples at 16 bits needs 157286400 bytes after the header. More
    // bytes than that are accepted; another bit depth, such as 12, makes the file Damaged.
    const bool whole = (bits == 8 || bits == 16) && headerEnd >= 0 && sampleBytes >= 0
                       && fitsInFile(headerEnd, sampleBytes, 1, fileSize);
    return whole ? FileClaim::Whole : FileClaim::Damaged;
}

bool VffIO::canRead(const QString& fileName)
{
    return claim(fileName) != FileClaim::None;
}

// Values are converted without the tests claim makes. A size or bit depth that is no number
// becomes 0 and is refused later by readLayers. Without a file that opens, default attributes are
// returned.
StackAttributes VffIO::readAttributes()
{
    StackAttributes attributes;
    headerBytes = 0;
    if (files.empty())
        return attributes;
    QFile& file = *files[0];
    if (!openForReading(file))
        return attributes;
    // Taken before the header is parsed, so that a change to the file from here on shows when
    // readLayers compares.
    identity = fileIdentity(file);

    std::cout << "I wanna read vff attributes" << std::endl;
    double spacing[3] = {-1.0, -1.0, -1.0};
    bool haveSpacing = false;
    double elementSize = 1.0;
    bool haveElementSize = false;
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine(MaxLineBytes + 1);
        if (raw.isEmpty())
            break;
        if (isFormFeedLine(raw))
            break;
        const QString line = QString::fromLatin1(raw);
        const QStringList pieces = splitLine(line);
        const QString value = piece(pieces, 1);
        switch (keyOf(line)) {
        case Size:
            attributes.fileX = piece(pieces, 1).toInt();
            attributes.fileY = piece(pieces, 2).toInt();
            attributes.fileZ = piece(pieces, 3).toInt();
            break;
        case Bits:
            attributes.bitDepth = value.toInt();
            break;
        case Date:
            attributes.timestamp = QDateTime::fromString(value, Qt::ISODate);
            break;
        case ReverseOrder:
            attributes.reverseOrder = value.toLower() == "yes";
            break;
        case Spacing:
            for (int i = 0; i < 3; ++i)
                spacing[i] = piece(pieces, i + 1).toDouble();
            haveSpacing = true;
            break;
        case ElementSize:
            elementSize = value.toDouble();
            haveElementSize = true;
            break;
        case Type:
            if (value != "raster")
                std::cout << "strange type: " << value.toStdString() << std::endl;
            attributes.notes.append(line);
            break;
        case Format:
            if (value != "slice")
                std::cout << "strange format: " << value.toStdString() << std::endl;
            attributes.notes.append(line);
            break;
        case NoKey:
            break;
        // The remaining known keys, such as title, rank or water, have no attribute of their own
        // here, so their whole lines are kept as notes. Lines with no known key are dropped.
        default:
            attributes.notes.append(line);
            break;
        }
    }
    // Must be asked before the file is closed. If no form-feed line was found, this is the end of
    // the file, which leaves no bytes for samples, and readLayers refuses the file.
    headerBytes = file.pos();
    file.close();

    // A spacing or element size the header leaves out counts as 1.0, so that
    // a known one keeps its sign.
    if (!haveSpacing)
        spacing[0] = spacing[1] = spacing[2] = 1.0;
    if (!haveElementSize)
        elementSize = 1.0;
    attributes.channels = 1;
    // The spacing is a factor on the element size: a spacing of 1 1 2 with an element size of 0.05
    // gives voxels of 0.05 x 0.05 x 0.1.
    attributes.dimX = spacing[0] * elementSize;
    attributes.dimY = spacing[1] * elementSize;
    attributes.dimZ = spacing[2] * elementSize;
    // Kept apart from the owner's attributes, so that readLayers multiplies the header's own
    // spacing by the step, whatever dimZ the owner holds by then.
    fileDimZ = attributes.dimZ;
    std::cout << attributes;
    attributes.fileType = VFF;
    return attributes;
}

bool VffIO::isValid()
{
    return false;
}

// Returns false so that a caller can report and leave in one statement. Without an owner the
// message is dropped.
bool VffIO::fail(const QString& message)
{
    if (owner)
        owner->addMessage(message);
    return false;
}

// Reads the layers into a buffer of its own and hands it over only when it is complete. A step of
// zero or less counts as 1.
bool VffIO::readLayers(int first, int last, int step)
{
    if (files.empty() || !owner)
        return false;
    if (step <= 0)
        step = 1;
    const StackAttributes& a = owner->attributes();
    const int b = a.bitDepth / 8;
    const QString name = fileInfos[0]->fileName();
    if (a.bitDepth != 8 && a.bitDepth != 16)
        return fail(QString("VFF samples of %1 bits cannot be read from %2: only 8 and 16 bits are known")
                        .arg(a.bitDepth).arg(name));
    if (a.fileX <= 0 || a.fileY <= 0 || a.fileZ <= 0)
        return fail(QString("VFF header of %1 gives no valid size").arg(name));
    // The last condition refuses a step larger than the range: layers 2 to 4 with step 5 give 3 /
    // 5 = 0 layers.
    if (first < 0 || last < first || last >= a.fileZ || (qint64(last) - first + 1) / step < 1)
        return fail(QString("Layers %1 to %2 are not in the %3 layers of %4")
                        .arg(first).arg(last).arg(a.fileZ).arg(name));

    QFile& file = *files[0];
    if (!file.open(QIODevice::ReadOnly))
        return fail("Could not open vff file");
    // Samples of a file replaced or rewritten since its header was read
    // would not belong with what was read before; the file opened is asked.
    if (fileIdentity(file) != identity) {
        file.close();
        return fail(changedOnDiskMessage(name));
    }
    // The samples fill the end of the file and may not reach back into the header.
    const qint64 fileSize = identity.size;
    const qint64 rowBytes = qint64(a.fileX) * b;
    const qint64 available = fileSize - headerBytes;
    // Divides instead of multiplying, so that huge header sizes cannot overflow; each test keeps
    // the divisor of the next within available. For 100 x 50 x 20 samples of 8 bits and 100000
    // bytes available, 100000 / 100 = 1000 rows and 100000 / 5000 = 20 slices just fit, while 21
    // slices would not.
    if (rowBytes > available || qint64(a.fileY) > available / rowBytes
        || qint64(a.fileZ) > available / (rowBytes * a.fileY)) {
        file.close();
        return fail(QString("Invalid offset in file: %1 holds %2 bytes after its header, fewer than "
                            "%3 x %4 x %5 samples of %6 bytes")
                        .arg(name, QString::number(available), QString::number(a.fileX), QString::number(a.fileY),
                             QString::number(a.fileZ), QString::number(b)));
    }
    const qint64 sliceBytes = rowBytes * a.fileY;
    const qint64 stackBytes = sliceBytes * a.fileZ;
    // Counted back from the end, so bytes between header and samples are skipped: a file of 100120
    // bytes with 100000 bytes of samples has them start at 120, even if the header ends at 100.
    const qint64 dataOffset = fileSize - stackBytes;
    std::cout << "stack " << stackBytes << " slice " << sliceBytes << " offset " << dataOffset << std::endl;

    const qint64 n = (qint64(last) - first + 1) / step;
    // Requests refused above leave the owner's samples alone. They are released before the new
    // buffer is allocated, so that both need not fit in memory together.
    releaseSamples(owner);
    SampleBuffer buffer = SampleBuffer::tryAllocate(n * sliceBytes);
    if (!buffer) {
        file.close();
        return fail(noMemoryMessage());
    }
    bool ok = true;
    if (step == 1) {
        ok = file.seek(dataOffset + qint64(first) * sliceBytes)
             && file.read(reinterpret_cast<char*>(buffer.data()), n * sliceBytes) == n * sliceBytes;
    } else {
        // The layers are packed in the buffer in the order read; the first failed seek or short
        // read ends the loop.
        for (qint64 k = 0; k < n && ok; ++k) {
            const qint64 layer = first + k * step;
            ok = file.seek(dataOffset + layer * sliceBytes)
                 && file.read(reinterpret_cast<char*>(buffer.data() + k * sliceBytes), sliceBytes) == sliceBytes;
        }
    }
    file.close();
    if (!ok)
        return fail("Unable to read in file: " + name);

    if (b == 2) {
        // Big-endian signed samples: to host order, then shift a negative
        // minimum to 0 so that every sample keeps its distance to it.
        const qint64 count = n * sliceBytes / 2;
        unsigned short* samples = reinterpret_cast<unsigned short*>(buffer.data());
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            planeinterleave::swapInPlace(buffer.data(), count);
        // Starting at 0 means that samples without a negative value stay unshifted. The minimum is
        // that of the layers read now, not of the whole volume.
        qint16 minimum = 0;
        for (qint64 i = 0; i < count; ++i)
            minimum = qMin(minimum, qint16(samples[i]));
        std::cout << "minimum is " << -int(minimum) << std::endl;
        if (minimum < 0) {
            // Negated as int, because 32768 does not fit in a qint16. The addition wraps on
            // purpose: with a minimum of -1000, the sample -1000 is stored as 64536, and 64536 +
            // 1000 wraps to 0, while 200 becomes 1200. Even the full range fits, as -32768 to
            // 32767 becomes 0 to 65535.
            const unsigned short shift = static_cast<unsigned short>(-int(minimum));
            for (qint64 i = 0; i < count; ++i)
                samples[i] = static_cast<unsigned short>(samples[i] + shift);
        }
    }

    // release() gives the buffer away, so it must not be used here afterwards. Kept layers lie
    // step slices apart: a spacing of 0.1 read with step 3 becomes 0.3.
    finishRead(buffer.release(), a.fileX, a.fileY, n, fileDimZ * step);
    return true;
}

QStringList VffIO::write(QStringList, StackAttributes, unsigned char*, bool)
{
    return QStringList();
}
