/*
 * Parses and writes TIFF directory entries and reads uncompressed strip data, checking the offsets
 * and counts a file gives against its real size. A read starts with readHeader, which sets the
 * byte order in littleEndian, and goes on to readIFDChain, which turns directories into tag-keyed
 * tables with their values decoded. pageLayout condenses such a table, layoutProblem says in words
 * why a page cannot be read, and readPageRows sets the strip tables against the rows wanted before
 * it fills the caller's buffer. samplesToHost then brings those raw samples into host form. The
 * members that decode bytes share littleEndian, so readHeader has to come first for each file; the
 * peek functions at the end carry the byte order in their own header struct instead.
 */
#include "imagefile/formats/tiffbaseio.h"

#include "imagefile/checkedsize.h"
#include "imagefile/imagefile.h"
#include "imagefile/imageio.h"
#include "imagefile/planeinterleave.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <limits>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

// ------------------------------------------------------------------ field types

namespace tiff {

// The sizes hold for the types that fetchesValues accepts. Others get 4, the width of the value
// field and not their own size: a DOUBLE gives 4 here but 8 in the table of directoryRanges. Ask
// fetchesValues before relying on the result.
int fieldTypeSize(quint16 fieldType)
{
    switch (fieldType) {
    case BYTE:
    case ASCII:
        return 1;
    case SHORT:
        return 2;
    case LONG:
        return 4;
    case RATIONAL:
        return 8;
    default:
        return 4;
    }
}

// Type numbers start at 1, so type 3 takes names[2], "SHORT". 0 and numbers above 12 get the
// fallback text and never index the table.
const char* fieldTypeName(quint16 fieldType)
{
    static const char* const names[] = {"BYTE",   "ASCII", "SHORT",     "LONG",  "RATIONAL", "SBYTE",
                                        "UNDEFINED", "SSHORT", "SLONG", "SRATIONAL", "FLOAT", "DOUBLE"};
    if (fieldType >= 1 && fieldType <= 12)
        return names[fieldType - 1];
    return "Invaild type";
}

} // namespace tiff

namespace {

// Relies on the five types being numbered in one run from BYTE to RATIONAL. Signed and
// floating-point types are left undecoded, with the raw field in valueOffset;
// declaredMaxSampleValue counts on that for signed values.
bool fetchesValues(quint16 fieldType)
{
    return fieldType >= tiff::BYTE && fieldType <= tiff::RATIONAL;
}

// Decodes count values of the entry's type from raw bytes in the given order.
void decodeValues(const unsigned char* p, TiffEntry& entry, bool little)
{
    // Both helpers assemble the number from single bytes, so p needs no alignment, and widen it to
    // the 32 bits that valueAtOffset stores.
    const auto u16 = [little](const unsigned char* b) -> quint32 {
        return little ? qFromLittleEndian<quint16>(b) : qFromBigEndian<quint16>(b);
    };
    const auto u32 = [little](const unsigned char* b) -> quint32 {
        return little ? qFromLittleEndian<quint32>(b) : qFromBigEndian<quint32>(b);
    };
    // A RATIONAL is two 32-bit numbers, numerator first, so a count of 3 fills six slots. Callers
    // keep count within MaxValues, which lets even the doubled number fit the int that resize
    // takes.
    const qint64 n = entry.fieldType == tiff::RATIONAL ? 2 * qint64(entry.count) : qint64(entry.count);
    entry.valueAtOffset.resize(int(n));
    quint32* out = entry.valueAtOffset.data();
    switch (entry.fieldType) {
    case tiff::BYTE:
    case tiff::ASCII:
        for (qint64 i = 0; i < n; ++i)
            out[i] = p[i];
        break;
    case tiff::SHORT:
        for (qint64 i = 0; i < n; ++i)
            out[i] = u16(p + 2 * i);
        break;
    default: // LONG, RATIONAL
        for (qint64 i = 0; i < n; ++i)
            out[i] = u32(p + 4 * i);
        break;
    }
}

// The value vector is indexed by int: refuse more values than it can hold.
constexpr qint64 MaxValues = INT_MAX / 2;

} // namespace

// Stops at the first zero, so the terminator and whatever follows it are dropped. Each value
// becomes one Latin-1 character, which suits entries decoded from ASCII or BYTE.
QString TiffEntry::text() const
{
    QByteArray bytes;
    bytes.reserve(valueAtOffset.size());
    for (quint32 v : valueAtOffset) {
        if (v == 0)
            break;
        bytes.append(char(v));
    }
    return QString::fromLatin1(bytes);
}

// ------------------------------------------------------------------ entry I/O

QDataStream& operator>>(QDataStream& in, TiffEntry& entry)
{
    QIODevice* device = in.device();
    quint32 field = 0;
    in >> entry.tag >> entry.fieldType >> entry.count >> field;
    // Cleared before the status is looked at, so an entry object used again does not keep the
    // values of an earlier read when this one fails.
    entry.valueAtOffset.clear();
    if (in.status() != QDataStream::Ok || !device)
        return in;
    // For a type that is not fetched this raw field is all the caller gets, with valueAtOffset
    // empty and the stream status still good.
    entry.valueOffset = field;
    if (!fetchesValues(entry.fieldType))
        return in;

    // The position just after this entry. Values may lie anywhere in the file, so the device has
    // to come back here or the next entry would be read from the wrong place.
    const qint64 next = device->pos();
    const int size = tiff::fieldTypeSize(entry.fieldType);
    const qint64 bytes = qint64(size) * qint64(entry.count);
    if (entry.count == 0)
        return in;
    // Up to four bytes stand in the entry itself, more lie at the offset: two SHORT values take 4
    // bytes and are inline, three take 6 and are not.
    if (bytes > 4) {
        // Checked before the buffer is allocated, so a damaged count is reported as corrupt data
        // instead of becoming a huge allocation.
        if (!fitsInFile(entry.valueOffset, entry.count, size, device->size()) ||
            qint64(entry.count) > MaxValues) {
            in.setStatus(QDataStream::ReadCorruptData);
            return in;
        }
        QByteArray raw(int(bytes), Qt::Uninitialized);
        if (!device->seek(entry.valueOffset) || device->read(raw.data(), bytes) != bytes) {
            in.setStatus(QDataStream::ReadPastEnd);
            device->seek(next);
            return in;
        }
        decodeValues(reinterpret_cast<const unsigned char*>(raw.constData()), entry,
                     in.byteOrder() == QDataStream::LittleEndian);
        device->seek(next);
    } else {
        // The values stand in the value field itself, in file order.
        unsigned char raw[4];
        // The stream has already turned the field into a number, so its bytes are put back into
        // file order first. One SHORT of 8 in a big-endian file arrives as 0x00080000, gives the
        // bytes 00 08 00 00 and decodes to 8; without this step a short would come from the wrong
        // half of the field.
        const bool little = in.byteOrder() == QDataStream::LittleEndian;
        for (int i = 0; i < 4; ++i)
            raw[i] = little ? (field >> (8 * i)) & 0xFF : (field >> (8 * (3 - i))) & 0xFF;
        decodeValues(raw, entry, little);
    }
    // A single value is also put in valueOffset, so code that reads just that field sees the value
    // and not its left-justified form. A RATIONAL takes 8 bytes, never fits inline and keeps its
    // real offset.
    if (entry.count == 1 && entry.fieldType != tiff::RATIONAL)
        entry.valueOffset = entry.valueAtOffset[0];
    return in;
}

// Writes one 12-byte entry and, where the values take more than four bytes, the values at
// entry.valueOffset. The caller must have set that offset to room it has reserved, as nothing is
// allocated here. The device ends just after the entry, ready for the next.
QDataStream& operator<<(QDataStream& out, const TiffEntry& entry)
{
    QIODevice* device = out.device();
    out << entry.tag << entry.fieldType << entry.count;
    // Tag, type and count are out by now, so the 4-byte value field comes next and the following
    // entry starts behind it.
    const qint64 after = device ? device->pos() + 4 : 0;
    const qint64 bytes = qint64(tiff::fieldTypeSize(entry.fieldType)) * qint64(entry.count);
    const QVector<quint32>& v = entry.valueAtOffset;

    // Without decoded values the field goes out as it stands, which carries the undecoded types
    // through a read and a write unchanged.
    if (v.isEmpty() || !fetchesValues(entry.fieldType)) {
        out << entry.valueOffset;
        return out;
    }
    // Bounded by the values really present as well as by count, so an entry whose count exceeds
    // its vector does not read past the vector's end.
    const int n = entry.fieldType == tiff::RATIONAL ? int(qMin<qint64>(2 * qint64(entry.count), v.size()))
                                                    : int(qMin<qint64>(entry.count, v.size()));
    const auto writeValues = [&]() {
        for (int k = 0; k < n; ++k) {
            switch (entry.fieldType) {
            case tiff::BYTE:
            case tiff::ASCII:
                out << quint8(v[k]);
                break;
            case tiff::SHORT:
                out << quint16(v[k]);
                break;
            default:
                out << quint32(v[k]);
                break;
            }
        }
    };
    if (bytes <= 4) {
        // Left-justified in the value field, in the stream's byte order.
        writeValues();
        // Zeros fill the rest of the field, keeping the entry at 12 bytes: one SHORT of 8 in
        // big-endian order goes out as 00 08 and then 00 00.
        const qint64 written = qint64(n) * tiff::fieldTypeSize(entry.fieldType);
        for (qint64 k = written; k < 4; ++k)
            out << quint8(0);
        return out;
    }
    out << entry.valueOffset;
    if (!device)
        return out;
    // Out and back: the values go to their own place, then the device returns to the entry table.
    // Without the return the next entry would land behind the values.
    device->seek(entry.valueOffset);
    writeValues();
    device->seek(after);
    return out;
}

// For a single value that was decoded, other than a RATIONAL, the valueOffset shown is the value
// itself and not a place in the file.
std::ostream& operator<<(std::ostream& out, const TiffEntry& entry)
{
    out << "entry.tag         " << entry.tag << "\n"
        << "entry.fieldType   " << entry.fieldType << "\n"
        << "entry.count       " << entry.count << "\n"
        << "entry.valueOffset " << entry.valueOffset << "\n";
    for (int i = 0; i < entry.valueAtOffset.size(); ++i)
        out << "entry.valueAtOffset[" << i << "] " << entry.valueAtOffset[i] << "\n";
    return out;
}

void printEntryFields(quint16 tag, quint16 fieldType, quint32 count, quint32 valueOffset)
{
    std::cout << tag << "\t" << tiff::fieldTypeName(fieldType) << "\tcount: " << count
              << "\tvalueOffset: " << valueOffset << std::endl;
}

// ------------------------------------------------------------------ TiffBaseIO

TiffBaseIO::TiffBaseIO(ImageFile* owner, const QStringList& fileNames)
    : ImageIO(owner, fileNames)
{
    // One directory slot for each file name, so the index of a file serves for both lists.
    stkIFD.resize(fileNames.size());
}

TiffBaseIO::~TiffBaseIO() = default;

// Without an owner the message is dropped, so callers need not test for one.
void TiffBaseIO::addMessage(const QString& message)
{
    if (owner)
        owner->addMessage(message);
}

// Loads the values of an entry whose header was read separately. It decodes in the object's byte
// order, where operator>> takes the stream's, and leaves the device wherever the read ended, so a
// caller walking a table must seek back itself. On false the entry's values are as they were.
bool TiffBaseIO::fillEntry(QIODevice* device, TiffEntry& entry)
{
    // A single value gets nothing loaded: false here means there was nothing to fetch, not that
    // the file is damaged.
    if (entry.count == 1)
        return false;
    int size = 0;
    switch (entry.fieldType) {
    case tiff::BYTE:
    case tiff::ASCII:
        size = 1;
        break;
    case tiff::SHORT:
        size = 2;
        break;
    case tiff::LONG:
        size = 4;
        break;
    case tiff::RATIONAL:
        size = 8;
        break;
    default:
        std::cout << "Weird field type " << entry.fieldType << std::endl;
        return false;
    }
    if (!device || !fitsInFile(entry.valueOffset, entry.count, size, device->size()) ||
        qint64(entry.count) > MaxValues) {
        std::cout << "abort fillEntry: " << entry.count << " values at offset " << entry.valueOffset
                  << " lie outside the file" << std::endl;
        return false;
    }
    const qint64 bytes = qint64(entry.count) * size;
    QByteArray raw;
    // The count comes from the file and may ask for more memory than there is; that counts as a
    // failed read and does not end the program.
    try {
        raw.resize(int(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!device->seek(entry.valueOffset)) {
        std::cout << "about fillEntry unable to reposition\n";
        return false;
    }
    if (device->read(raw.data(), bytes) != bytes) {
        std::cout << "abort fillEntry unable to read\n";
        return false;
    }
    decodeValues(reinterpret_cast<const unsigned char*>(raw.constData()), entry, littleEndian);
    return true;
}

// Decodes in the order that readHeader last stored in littleEndian, so bytes of another file must
// not be passed before its own header has been read.
quint16 TiffBaseIO::shortFromBytes(const unsigned char* p) const
{
    return littleEndian ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
}

quint32 TiffBaseIO::longFromBytes(const unsigned char* p) const
{
    return littleEndian ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
}

// Returns 0 on a short read or a null device, which cannot be told from a stored 0. Where the
// difference matters, check the length first. readLong behaves the same way.
quint16 TiffBaseIO::readShort(QIODevice* device)
{
    unsigned char b[2];
    if (!device || device->read(reinterpret_cast<char*>(b), 2) != 2)
        return 0;
    return shortFromBytes(b);
}

quint32 TiffBaseIO::readLong(QIODevice* device)
{
    unsigned char b[4];
    if (!device || device->read(reinterpret_cast<char*>(b), 4) != 4)
        return 0;
    return longFromBytes(b);
}

// Expands x as a continued fraction: each term takes the whole part and goes on with the
// reciprocal of the rest, while p/q holds the fraction reached so far. For 2.5 the first term
// gives 2/1 and leaves 0.5, whose reciprocal is 2; the second gives (2*2+1)/(2*1+0) = 5/2 and the
// rest is 0. Infinite and NaN input gives 0/1.
void TiffBaseIO::rationalApproximation(double x, int* numerator, int* denominator)
{
    std::cout << "ratio for " << x;
    double p = 1, q = 0, pPrev = 0, qPrev = 1;
    double resultP = 0, resultQ = 1;
    if (std::isfinite(x)) {
        // 64 terms are far more than any double needs; the bound only guards the loop.
        for (int term = 0; term < 64; ++term) {
            const double a = std::trunc(x);
            const double np = a * p + pPrev;
            const double nq = a * q + qPrev;
            // The rest is small enough to end on this term. This test also has to come before the
            // reciprocal below, which would otherwise divide by zero for a whole number.
            if (std::fabs(x - a) <= 1e-6) {
                resultP = np;
                resultQ = nq;
                break;
            }
            x = 1.0 / (x - a);
            if (std::fabs(np) > 65535 || std::fabs(nq) > 65535) {
                resultP = p;
                resultQ = q;
                break;
            }
            pPrev = p;
            qPrev = q;
            p = np;
            q = nq;
            resultP = p;
            resultQ = q;
        }
    }
    // Converting a double outside the int range is undefined in C++, so large values are clamped
    // first.
    const auto toInt = [](double v) {
        return v >= double(INT_MAX) ? INT_MAX : v <= double(INT_MIN) ? INT_MIN : int(v);
    };
    *numerator = toInt(resultP);
    *denominator = toInt(resultQ);
    std::cout << " is " << *numerator << "  / " << *denominator << std::endl;
}

QString TiffBaseIO::compressionMessage(int compression)
{
    switch (compression) {
    case 2: return QStringLiteral("CCIT_SUPPORT 2 compression is not supported");
    case 3: return QStringLiteral("CCIT_SUPPORT 3 compression is not supported");
    case 4: return QStringLiteral("CCIT_SUPPORT 32771 compression is not supported");
    case 5: return QStringLiteral("LZW compression is not supported");
    case 6: return QStringLiteral("Obsolete jpeg compression is not supported");
    case 7: return QStringLiteral("Jpeg compression is not supported");
    case 32766: return QStringLiteral("NEXT compression is not supported");
    case 32773: return QStringLiteral("PACKBITS compression is not supported");
    case 32809: return QStringLiteral("THUNDER compression is not supported");
    case 32909: return QStringLiteral("Pixar's compression is not supported");
    case 32946: return QStringLiteral("Zip compression is not sopported");
    case 34677: return QStringLiteral("SGI's compression is not supported");
    default:
        return QStringLiteral("Unknown compress %1 is not supported").arg(compression);
    }
}

// Compression 1 means uncompressed. For any other value this also posts the reason to the owner,
// so asking twice posts it twice; layoutProblem gives the same text without posting.
bool TiffBaseIO::compressionSupported(int compression)
{
    if (compression == 1)
        return true;
    addMessage(compressionMessage(compression));
    return false;
}

// ------------------------------------------------------------------ checked parsing

bool TiffBaseIO::readHeader(QIODevice* device, quint32* firstIFD, QString* error)
{
    // The header is read from the start of the device, wherever it stood. On failure *error says
    // why and *firstIFD should not be used, though littleEndian may already have changed.
    unsigned char h[tiff::HeaderSize];
    if (!device->seek(0) || device->read(reinterpret_cast<char*>(h), tiff::HeaderSize) != tiff::HeaderSize) {
        *error = QStringLiteral("File is shorter than a TIFF header (%1 bytes)").arg(device->size());
        return false;
    }
    if (h[0] == 'I' && h[1] == 'I')
        littleEndian = true;
    else if (h[0] == 'M' && h[1] == 'M')
        littleEndian = false;
    else {
        *error = QStringLiteral("Unknown endian");
        return false;
    }
    // Tested after the byte order is known, since the number is itself stored in that order: 42 is
    // 2A 00 in an "II" file and 00 2A in an "MM" file.
    if (shortFromBytes(h + 2) != tiff::Magic) {
        *error = QStringLiteral("Magic number 42 not found");
        return false;
    }
    *firstIFD = longFromBytes(h + 4);
    // An offset inside the header cannot be a directory, and 0 is refused here too, so a file
    // without any directory fails at this point. Whether a whole directory fits is left to
    // readIFDChain.
    if (*firstIFD < tiff::HeaderSize || qint64(*firstIFD) > device->size()) {
        *error = QStringLiteral("ifdOffset not in range: the first image directory is said to lie at offset %1 "
                                "of a file of %2 bytes")
                     .arg(*firstIFD)
                     .arg(device->size());
        return false;
    }
    return true;
}

namespace {

// Reads a device through a window of a block or more, so that a walk of many
// small directories and their values, which mostly lie one after another,
// takes one read per block instead of several per entry. The caller checks
// that what it asks for lies in the file before asking.
class WindowedReader
{
public:
    WindowedReader(QIODevice* device, qint64 fileSize) : m_device(device), m_fileSize(fileSize) {}

    // Whether the window holds the `bytes` bytes at `at`.
    bool holds(qint64 at, qint64 bytes) const
    {
        // The end is compared by subtraction, after bytes is known to be no larger than the
        // window, so the right side is not negative and no sum of offset and length is formed.
        return at >= m_start && bytes <= qint64(m_window.size()) && at - m_start <= qint64(m_window.size()) - bytes;
    }

    // The `bytes` bytes at `at`, valid until the next call; null when the
    // device does not give them.
    const unsigned char* bytesAt(qint64 at, qint64 bytes)
    {
        if (holds(at, bytes))
            return reinterpret_cast<const unsigned char*>(m_window.constData()) + (at - m_start);
        // Reads ahead a full block but not past the end of the file: 2 bytes wanted at offset 8 of
        // a 200000-byte file load 65536, the same at offset 199000 load the last 1000. A request
        // larger than a block widens the window to its own size.
        const qint64 want = std::min(std::max(bytes, Block), m_fileSize - at);
        if (bytes < 0 || want < bytes || want > INT_MAX)
            return nullptr;
        m_window.resize(int(want));
        m_start = at;
        const qint64 got = m_device->seek(at) ? m_device->read(m_window.data(), want) : -1;
        // A short read still serves if it covers the bytes asked for. Otherwise the window is
        // emptied, so that holds() cannot vouch for bytes that never arrived.
        if (got < bytes) {
            m_window.clear();
            return nullptr;
        }
        m_window.resize(int(got));
        return reinterpret_cast<const unsigned char*>(m_window.constData());
    }

private:
    static constexpr qint64 Block = 64 * 1024;
    QIODevice* m_device;
    qint64 m_fileSize;
    QByteArray m_window;
    qint64 m_start = 0;
};

} // namespace

bool TiffBaseIO::readIFDChain(QIODevice* device, quint32 firstIFD, QVector<TiffIFD>& chain,
                              QString* error, int maxIFDs, QVector<qint64>* walked)
{
    // Follows the next-directory links and appends each directory to chain as soon as it is
    // complete, so after a failure chain still holds those read before it. The chain ends at
    // offset 0 or after maxIFDs directories; a maxIFDs of 0 or less sets no limit.
    const qint64 fileSize = device->size();
    // Directories are read through one window, values that lie outside it
    // through another: writers often keep values shared by every page in
    // one place, far from the directories.
    WindowedReader reader(device, fileSize);
    WindowedReader valueReader(device, fileSize);
    // The device is left after the last next-IFD link read, as by a walk of
    // plain reads.
    struct LeaveAt
    {
        QIODevice* device;
        qint64 at = -1;
        ~LeaveAt()
        {
            if (at >= 0)
                device->seek(at);
        }
    } leave{device};
    // Links come from the file and may point backwards. Without this record a directory linking to
    // an earlier one would keep the walk going for ever.
    QSet<quint32> visited;
    quint32 offset = firstIFD;
    int read = 0;
    while (offset != 0) {
        // Stopping at the limit counts as success, and the offset of the directory not taken is
        // neither checked nor added to walked.
        if (maxIFDs > 0 && read >= maxIFDs)
            return true;
        if (visited.contains(offset)) {
            *error = QStringLiteral("The IFD chain loops back to offset %1 after %2 IFDs").arg(offset).arg(read);
            return false;
        }
        visited.insert(offset);
        // Noted before the range check, so on a failure the last offset in walked is the one that
        // could not be read.
        if (walked)
            walked->append(offset);
        if (offset < tiff::HeaderSize || !fitsInFile(offset, 2, 1, fileSize)) {
            *error = QStringLiteral("IFD offset %1 lies outside the file (%2 bytes)").arg(offset).arg(fileSize);
            return false;
        }
        const unsigned char* count = reader.bytesAt(offset, 2);
        if (count == nullptr) {
            *error = QStringLiteral("The IFD at offset %1 could not be read").arg(offset);
            return false;
        }
        // Copied out at once, because the next bytesAt call may replace the window that count
        // points into.
        const quint16 entries = shortFromBytes(count);
        // The entries and the next-IFD offset must lie in the file.
        const qint64 directoryBytes = qint64(entries) * tiff::EntrySize + 4;
        if (!fitsInFile(qint64(offset) + 2, directoryBytes, 1, fileSize)) {
            *error = QStringLiteral("IFD at offset %1 with %2 entries runs past the end of the file (%3 bytes)")
                         .arg(offset).arg(entries).arg(fileSize);
            return false;
        }
        // Values are fetched from this window only where it holds them, so
        // the directory stays in it meanwhile.
        const unsigned char* p = reader.bytesAt(qint64(offset) + 2, directoryBytes);
        if (p == nullptr) {
            *error = QStringLiteral("The IFD at offset %1 could not be read").arg(offset);
            return false;
        }
        // The loop moves p on by one entry each time, so afterwards it stands on the
        // next-directory offset, which directoryBytes included for that purpose.
        TiffIFD ifd;
        for (int e = 0; e < entries; ++e, p += tiff::EntrySize) {
            TiffEntry entry;
            entry.tag = shortFromBytes(p);
            entry.fieldType = shortFromBytes(p + 2);
            entry.count = longFromBytes(p + 4);
            entry.valueOffset = longFromBytes(p + 8);
            if (fetchesValues(entry.fieldType) && entry.count > 0) {
                const int size = tiff::fieldTypeSize(entry.fieldType);
                // Widened before multiplying: a 32-bit count of 8-byte values would not fit 32
                // bits.
                if (qint64(size) * entry.count > 4) {
                    // The values lie at the offset the field gives.
                    const qint64 valueBytes = qint64(size) * entry.count;
                    const unsigned char* values = nullptr;
                    // The directory window is used just where it already holds the values, since
                    // loading it anew would pull the bytes from under p. All else goes through
                    // valueReader, and a range outside the file leaves values null for the error
                    // below.
                    if (fitsInFile(entry.valueOffset, entry.count, size, fileSize) && qint64(entry.count) <= MaxValues)
                        values = reader.holds(entry.valueOffset, valueBytes)
                                     ? reader.bytesAt(entry.valueOffset, valueBytes)
                                     : valueReader.bytesAt(entry.valueOffset, valueBytes);
                    if (values == nullptr) {
                        *error = QStringLiteral("IFD %1, tag %2: %3 values at offset %4 lie outside the file (%5 bytes)")
                                     .arg(read).arg(entry.tag).arg(entry.count).arg(entry.valueOffset).arg(fileSize);
                        return false;
                    }
                    decodeValues(values, entry, littleEndian);
                } else {
                    // The values stand in the value field itself, in file order.
                    decodeValues(p + 8, entry, littleEndian);
                }
                if (entry.count == 1 && entry.fieldType != tiff::RATIONAL)
                    entry.valueOffset = entry.valueAtOffset[0];
            }
            // Keyed by tag, so of two entries with the same tag the later replaces the earlier.
            ifd.insert(entry.tag, entry);
        }
        chain.append(ifd);
        ++read;
        // Set once a directory is complete, so after a failure the device goes back to the end of
        // the last good one; if there was none, it is not moved.
        leave.at = qint64(offset) + 2 + directoryBytes;
        offset = longFromBytes(p);
    }
    return true;
}

bool TiffBaseIO::stripsFit(const TiffEntry& offsets, const TiffEntry& byteCounts, qint64 base, qint64 destBytes,
                           qint64 fileSize, QString* error)
{
    // Takes the strips as a whole: as many offsets as byte counts, each strip inside the file and
    // the sum exactly destBytes. readStrips relies on that equality to stay within its buffer, so
    // padded strips must first be cut down by stripTakes.
    const QVector<quint32>& off = offsets.valueAtOffset;
    const QVector<quint32>& cnt = byteCounts.valueAtOffset;
    if (off.isEmpty() || off.size() != cnt.size()) {
        *error = QStringLiteral("The page has %1 strip offsets and %2 strip byte counts").arg(off.size()).arg(cnt.size());
        return false;
    }
    qint64 total = 0;
    for (int s = 0; s < off.size(); ++s) {
        // Summed in 64 bits, since base and a 32-bit offset together may exceed 32 bits.
        const qint64 at = base + off[s];
        if (!fitsInFile(at, cnt[s], 1, fileSize)) {
            *error = QStringLiteral("Strip %1 at offset %2 with %3 bytes lies outside the file (%4 bytes)")
                         .arg(s).arg(at).arg(cnt[s]).arg(fileSize);
            return false;
        }
        total += cnt[s];
    }
    if (total != destBytes) {
        *error = QStringLiteral("The strips of a page hold %1 bytes, a slice needs %2 bytes").arg(total).arg(destBytes);
        return false;
    }
    return true;
}

QVector<quint32> TiffBaseIO::stripTakes(const QVector<quint32>& cnt, int from, int strips, qint64 rowsPerStrip,
                                        qint64 rows, qint64 rowBytes, QString* problem)
{
    // Works out how many bytes of each strip belong to the page, leaving out padding behind the
    // rows. An empty *problem marks success, so it is cleared first; on failure the result is
    // empty and *problem has the reason. The caller ensures that from + strips stays within cnt.
    problem->clear();
    const qint64 pageBytes = checkedProduct({rows, rowBytes});
    qint64 total = 0;
    for (int s = from; s < from + strips; ++s)
        total += cnt[s];
    // Strips that hold fewer bytes than the page lack some of its rows,
    // however they split them.
    if (rows < 1 || rowBytes < 1 || strips < 1 || total < pageBytes) {
        *problem = QStringLiteral("The strips of a page hold %1 bytes, a slice needs %2 bytes").arg(total).arg(pageBytes);
        return {};
    }
    QVector<quint32> takes(strips, 0);
    // For 10 rows of 100 bytes in strips of 4 rows, needed is (10 + 3) / 4 = 3 and the strips must
    // hold 400, 400 and 200 bytes. If the last one holds 256, 200 are taken and 56 are padding.
    if (rowsPerStrip > 0) {
        // Strip s holds rows s x RowsPerStrip on: a strip shorter than its
        // rows lacks some of them, whatever the others hold.
        const qint64 perStrip = qMin(rowsPerStrip, rows);
        const qint64 needed = (rows + perStrip - 1) / perStrip;
        if (strips != needed) {
            *problem = QStringLiteral("The page has %1 strips, its %2 rows in strips of %3 rows need %4")
                           .arg(strips).arg(rows).arg(rowsPerStrip).arg(needed);
            return {};
        }
        for (qint64 s = 0; s < strips; ++s) {
            const qint64 holds = qMin(perStrip, rows - s * perStrip) * rowBytes;
            if (cnt[int(from + s)] < holds) {
                *problem = QStringLiteral("Strip %1 holds %2 bytes, its rows take %3 bytes")
                               .arg(s).arg(cnt[int(from + s)]).arg(holds);
                return {};
            }
            // The cast loses nothing, as holds was just found to be no larger than a 32-bit count.
            takes[int(s)] = quint32(holds);
        }
        return takes;
    }
    // Whole rows one after another; the strip that completes them may hold
    // more (a single strip holds every row).
    qint64 left = pageBytes;
    // Without RowsPerStrip the counts alone tell where rows fall. For 1000 bytes in rows of 100,
    // counts of 400, 400 and 256 leave 600, then 200, and the third gives 200. Strips after the
    // page is complete keep a take of 0.
    for (int s = 0; s < strips && left > 0; ++s) {
        const qint64 count = cnt[from + s];
        if (count >= left) {
            takes[s] = quint32(left);
            left = 0;
        } else if (count % rowBytes != 0) {
            *problem = QStringLiteral("Strip %1 holds %2 bytes, not whole rows of %3 bytes").arg(s).arg(count).arg(rowBytes);
            return {};
        } else {
            takes[s] = quint32(count);
            left -= count;
        }
    }
    return takes;
}

// Fetches the tables from the page and refuses unequal ones, so the work above can index both
// alike.
QVector<quint32> TiffBaseIO::stripTakes(const TiffIFD& page, qint64 rows, qint64 rowBytes, QString* problem)
{
    const QVector<quint32>& cnt = page.value(tiff::StripByteCounts).valueAtOffset;
    const qint64 strips = page.value(tiff::StripOffsets).valueAtOffset.size();
    if (strips == 0 || strips != cnt.size()) {
        *problem = QStringLiteral("The page has %1 strip offsets and %2 strip byte counts").arg(strips).arg(cnt.size());
        return {};
    }
    // 0 stands for an absent RowsPerStrip in the call below. A stored 0 therefore has to be
    // refused here, or it would pass for a missing entry and be judged by the looser rule.
    const qint64 perStrip = page.contains(tiff::RowsPerStrip) ? entryValue(page, tiff::RowsPerStrip, 0) : 0;
    if (page.contains(tiff::RowsPerStrip) && perStrip == 0) {
        *problem = QStringLiteral("The page has %1 strips, its %2 rows in strips of 0 rows need 0").arg(strips).arg(rows);
        return {};
    }
    return stripTakes(cnt, 0, int(strips), perStrip, rows, rowBytes, problem);
}

QString TiffBaseIO::stripProblem(const TiffIFD& page, qint64 base, qint64 rows, qint64 rowBytes, qint64 fileSize,
                                 bool* cut)
{
    // Set on every path, so the caller's flag does not keep a value from an earlier page. It turns
    // true just for a strip past the end of the file, which sets a file cut short apart from
    // tables that contradict each other.
    if (cut)
        *cut = false;
    QString problem;
    stripTakes(page, rows, rowBytes, &problem);
    if (!problem.isEmpty())
        return problem;
    // Every strip as its table gives it, padding too, lies in the file: one
    // that runs past its end is of a file cut short.
    const TiffEntry offsets = page.value(tiff::StripOffsets);
    const QVector<quint32>& off = offsets.valueAtOffset;
    const QVector<quint32>& cnt = page.value(tiff::StripByteCounts).valueAtOffset;
    // stripTakes has already found the two tables equally long, so cnt can be indexed with s.
    for (int s = 0; s < off.size(); ++s) {
        const qint64 at = base + off[s];
        if (!fitsInFile(at, cnt[s], 1, fileSize)) {
            if (cut)
                *cut = true;
            return QStringLiteral("Strip %1 at offset %2 with %3 bytes lies outside the file (%4 bytes)")
                .arg(s).arg(at).arg(cnt[s]).arg(fileSize);
        }
    }
    return QString();
}

bool TiffBaseIO::readPageRows(QIODevice* device, const TiffIFD& page, qint64 base, qint64 rows, qint64 rowBytes,
                                unsigned char* dest, QString* error)
{
    // A copy of the byte counts whose values are replaced by the takes. They add up to rows *
    // rowBytes, the exact sum that readStrips demands, where the padded counts of the file would
    // be refused.
    TiffEntry takes = page.value(tiff::StripByteCounts);
    takes.valueAtOffset = stripTakes(page, rows, rowBytes, error);
    // stripTakes leaves the text empty on success whatever it held before, so it can serve as the
    // test. dest must have room for rows * rowBytes.
    if (!error->isEmpty())
        return false;
    return readStrips(device, page.value(tiff::StripOffsets), takes, base, dest, rows * rowBytes, error);
}

bool TiffBaseIO::readStrips(QIODevice* device, const TiffEntry& offsets, const TiffEntry& byteCounts,
                            qint64 base, unsigned char* dest, qint64 destBytes, QString* error)
{
    // All strips are checked before the first byte is read, so a bad table leaves dest untouched.
    // A failed read further down may leave it partly filled.
    if (!stripsFit(offsets, byteCounts, base, destBytes, device->size(), error))
        return false;
    const QVector<quint32>& off = offsets.valueAtOffset;
    const QVector<quint32>& cnt = byteCounts.valueAtOffset;
    qint64 written = 0;
    int s = 0;
    while (s < off.size()) {
        // Adjoining strips are read in one go.
        const qint64 start = base + off[s];
        qint64 length = cnt[s];
        int next = s + 1;
        // Strips of 400 bytes at 1000 and 1400 become one read of 800. With padding between them
        // the second starts later than the first one's taken bytes end, so they stay two reads and
        // the padding never reaches dest.
        while (next < off.size() && base + qint64(off[next]) == start + length) {
            length += cnt[next];
            ++next;
        }
        // Strips with nothing to take need no seek or read.
        if (length > 0) {
            if (!device->seek(start)) {
                *error = QStringLiteral("File seek error");
                return false;
            }
            const qint64 got = device->read(reinterpret_cast<char*>(dest + written), length);
            if (got != length) {
                *error = QStringLiteral("Read error");
                return false;
            }
        }
        written += length;
        s = next;
    }
    return true;
}

// Gives half-open byte ranges: first the directory with its 2-byte count and 4-byte link, then
// each value array stored outside it. A directory at 1000 with 10 entries covers 1000 up to, but
// not including, 1000 + 2 + 120 + 4 = 1126.
QVector<QPair<qint64, qint64>> TiffBaseIO::directoryRanges(const TiffIFD& ifd, qint64 at, int entries)
{
    // Bytes per value of the field types 1 (BYTE) to 12 (DOUBLE).
    static const int valueBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    QVector<QPair<qint64, qint64>> ranges;
    ranges.append({at, at + 2 + qint64(entries) * tiff::EntrySize + 4});
    for (const TiffEntry& e : ifd) {
        // More than 4 bytes means that valueOffset is a real offset; for smaller entries it may
        // hold the value itself and must not be taken for a place. Types above 12 have no known
        // size and add no range.
        const qint64 bytes = e.fieldType <= 12 ? qint64(valueBytes[e.fieldType]) * e.count : 0;
        if (bytes > 4)
            ranges.append({qint64(e.valueOffset), qint64(e.valueOffset) + bytes});
    }
    return ranges;
}

// Finds the first strip that shares bytes with the file header or the directory. Empty strips are
// passed over, and an empty result means no overlap was found.
QString TiffBaseIO::stripsOnDirectory(const TiffIFD& page, qint64 base, qint64 directoryAt, int entries)
{
    // The empty table leaves just the range of the directory itself, so value arrays stored
    // elsewhere are not compared. A negative entry count is treated as 0.
    const QPair<qint64, qint64> r = directoryRanges(TiffIFD(), directoryAt, std::max(entries, 0)).first();
    const QVector<quint32> off = page.value(tiff::StripOffsets).valueAtOffset;
    const QVector<quint32> cnt = page.value(tiff::StripByteCounts).valueAtOffset;
    for (int s = 0; s < off.size() && s < cnt.size(); ++s) {
        // Both ranges exclude their end, so a strip starting exactly where the directory ends does
        // not touch it: with a directory from 1000 to 1126, a strip at 1126 passes and one at 1125
        // is reported.
        const qint64 from = base + off[s], to = from + cnt[s];
        if (cnt[s] > 0 && from < tiff::HeaderSize)
            return QStringLiteral("Strip %1 at offset %2 with %3 bytes lies on the file's header").arg(s).arg(from).arg(cnt[s]);
        if (cnt[s] > 0 && from < r.second && r.first < to)
            return QStringLiteral("Strip %1 at offset %2 with %3 bytes lies on the image directory at offset %4")
                .arg(s).arg(from).arg(cnt[s]).arg(directoryAt);
    }
    return QString();
}

// Returns -1 where the directory declares no usable value. little must be the byte order of the
// file the directory came from, as signed values are cut from the raw field here.
qint64 TiffBaseIO::declaredMaxSampleValue(const TiffIFD& ifd, bool little)
{
    const auto it = ifd.constFind(tiff::MaxSampleValue);
    if (it == ifd.constEnd() || it->count == 0)
        return -1;
    // Unsigned values are fetched; a single signed value stands in the
    // value field, left-justified in the file's byte order.
    const quint32 field = it->valueOffset;
    switch (it->fieldType) {
    case tiff::BYTE:
    case tiff::SHORT:
    case tiff::LONG:
        return firstValue(*it);
    case tiff::SBYTE:
        return it->count == 1 ? qint64(qint8(little ? field & 0xFF : field >> 24)) : -1;
    case tiff::SSHORT:
        // In a big-endian file an SSHORT of 4095 makes the field 0x0FFF0000, and the shift by 16
        // brings back 4095; in a little-endian file it already stands in the low half. The cast to
        // qint16 then restores the sign. Several values would not be inline, so they give -1.
        return it->count == 1 ? qint64(qint16(little ? field & 0xFFFF : field >> 16)) : -1;
    case tiff::SLONG:
        return it->count == 1 ? qint64(qint32(field)) : -1;
    default: // text, fractions, floating point: no count of levels
        return -1;
    }
}

// Undecoded entries have an empty vector, so the raw field stands in for the value. With a count
// of 0 that field means nothing, which is why pageLayout records such entries in emptyField.
quint32 TiffBaseIO::firstValue(const TiffEntry& entry)
{
    return entry.valueAtOffset.isEmpty() ? entry.valueOffset : entry.valueAtOffset.first();
}

// The fallback serves for an absent tag alone; an entry that is present but holds no values still
// yields its value field.
quint32 TiffBaseIO::entryValue(const TiffIFD& ifd, quint16 tag, quint32 fallback)
{
    const auto it = ifd.constFind(tag);
    return it == ifd.constEnd() ? fallback : firstValue(*it);
}

namespace {

QString sampleFormatText(quint32 format)
{
    // Unsigned integers are the supported case and give an empty text, which callers take as no
    // problem.
    if (format == 1)
        return QString();
    return QStringLiteral("Sample format %1 is not supported, only unsigned integers are")
        .arg(format == 3 ? QStringLiteral("3 (floating point)")
                         : format == 2 ? QStringLiteral("2 (signed integer)") : QString::number(format));
}

// Each byte with its bits in the other order.
struct ReversedBits
{
    unsigned char table[256];
    ReversedBits()
    {
        // Bit n moves to bit 7 - n: 0x01 becomes 0x80, and 0x06 with bits 1 and 2 set becomes 0x40
        // | 0x20 = 0x60.
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (i & (1 << bit))
                    r |= 0x80 >> bit;
            table[i] = static_cast<unsigned char>(r);
        }
    }
};

const bool hostIsLittleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;

} // namespace

// Names the first field in which two pages cannot share a stack, or returns null. Byte order and
// fill order are not compared, because samplesToHost evens them out page by page, each page by its
// own layout.
const char* TiffPageLayout::differingField(const TiffPageLayout& other) const
{
    if (width != other.width)
        return "ImageWidth";
    if (length != other.length)
        return "ImageLength";
    if (samplesPerPixel != other.samplesPerPixel)
        return "SamplesPerPixel";
    if (bitsPerSample != other.bitsPerSample || bitsAlike != other.bitsAlike)
        return "BitsPerSample";
    // Grey of either sense is read as intensities, colour samples as
    // channels: pages of several samples must hold the same. (What is
    // neither is refused by layoutProblem, by name.)
    if ((photometric <= 1 && other.photometric == 2) || (photometric == 2 && other.photometric <= 1))
        return "PhotometricInterpretation";
    return nullptr;
}

// Has to test the same three conditions as samplesToHost. A conversion added there and not here
// would be skipped by callers that ask first.
bool TiffPageLayout::needsConversion() const
{
    return fillOrder == 2 || photometric == 0 || (bitsPerSample == 16 && littleEndian != hostIsLittleEndian);
}

// Works in place on the raw bytes of a page. Each of the three steps undoes itself when repeated,
// so it must run exactly once on a buffer. They may follow in any order, since one acts within
// bytes, one moves whole bytes and one flips every bit.
void TiffPageLayout::samplesToHost(unsigned char* samples, qint64 bytes) const
{
    if (fillOrder == 2) {
        // Built on first use and then shared by later calls; C++ makes the initialisation of a
        // local static thread-safe.
        static const ReversedBits reversed;
        for (qint64 i = 0; i < bytes; ++i)
            samples[i] = reversed.table[samples[i]];
    }
    if (bitsPerSample == 16 && littleEndian != hostIsLittleEndian)
        planeinterleave::swapInPlace(samples, bytes / 2);
    // Samples are 8 or 16 bits wide: (2^bits - 1) - v flips every bit of
    // each of their bytes.
    if (photometric == 0)
        for (qint64 i = 0; i < bytes; ++i)
            samples[i] = static_cast<unsigned char>(~samples[i]);
}

// Collects what reading depends on and puts in the TIFF defaults for absent fields; width and
// length have none and become 0. Nothing is refused here, that is left to layoutProblem.
TiffPageLayout TiffBaseIO::pageLayout(const TiffIFD& ifd, bool little)
{
    TiffPageLayout l;
    l.littleEndian = little;
    l.width = entryValue(ifd, tiff::ImageWidth, 0);
    l.length = entryValue(ifd, tiff::ImageLength, 0);
    const auto bits = ifd.constFind(tiff::BitsPerSample);
    if (bits != ifd.constEnd()) {
        l.bitsPerSample = firstValue(*bits);
        // Depths of 8, 8 and 16 clear bitsAlike, while bitsPerSample keeps the first, 8.
        for (quint32 b : bits->valueAtOffset)
            l.bitsAlike = l.bitsAlike && b == l.bitsPerSample;
    }
    // BitsPerSample holds one value per sample: without SamplesPerPixel, its
    // count stands for it (one sample, the default, when it too is absent).
    l.samplesPerPixel = entryValue(ifd, tiff::SamplesPerPixel,
                                   bits != ifd.constEnd() ? qMax<quint32>(bits->count, 1) : 1);
    l.compression = entryValue(ifd, tiff::Compression, 1);
    l.planarConfiguration = entryValue(ifd, tiff::PlanarConfiguration, 1);
    // One value per sample; a single value stands in the entry itself.
    const auto format = ifd.constFind(tiff::SampleFormat);
    if (format != ifd.constEnd()) {
        l.sampleFormat = firstValue(*format);
        // The first format other than 1 wins over the first value, so samples of formats 1 and 3
        // are reported as 3 and one unsupported channel is enough to refuse the page.
        for (quint32 f : format->valueAtOffset)
            if (f != 1) {
                l.sampleFormat = f;
                break;
            }
    }
    l.fillOrder = entryValue(ifd, tiff::FillOrder, 1);
    l.photometric = entryValue(ifd, tiff::PhotometricInterpretation, 1);
    // Either tag is enough, so a directory that carries just one of them is still refused as tiled
    // and not read as strips.
    l.tiled = ifd.contains(tiff::TileWidth) || ifd.contains(tiff::TileOffsets);
    // A field given with no values has its value field read as a value: a
    // PhotometricInterpretation of 0 would turn every sample.
    static const struct { quint16 tag; const char* name; } relied[] = {
        {tiff::ImageWidth, "ImageWidth"}, {tiff::ImageLength, "ImageLength"},
        {tiff::BitsPerSample, "BitsPerSample"}, {tiff::Compression, "Compression"},
        {tiff::PhotometricInterpretation, "PhotometricInterpretation"}, {tiff::FillOrder, "FillOrder"},
        {tiff::StripOffsets, "StripOffsets"}, {tiff::SamplesPerPixel, "SamplesPerPixel"},
        {tiff::RowsPerStrip, "RowsPerStrip"}, {tiff::StripByteCounts, "StripByteCounts"},
        {tiff::PlanarConfiguration, "PlanarConfiguration"}, {tiff::SampleFormat, "SampleFormat"}};
    // Stops at the first hit in table order, so the message names one field even if several are
    // empty.
    for (const auto& r : relied) {
        const auto it = ifd.constFind(r.tag);
        if (it != ifd.constEnd() && it->count == 0) {
            l.emptyField = r.name;
            break;
        }
    }
    return l;
}

QString TiffBaseIO::sampleFormatProblem(const TiffIFD& ifd)
{
    return sampleFormatText(pageLayout(ifd).sampleFormat);
}

QString TiffBaseIO::emptyFieldProblem(const TiffPageLayout& l)
{
    if (!l.emptyField)
        return QString();
    return QStringLiteral("The %1 entry of the TIFF directory holds no value").arg(QLatin1String(l.emptyField));
}

// Returns the first reason against the layout, or an empty text. The order matters: compression
// and tiling come before the numeric checks, and depth and sample count are settled before they
// are used as divisors.
QString TiffBaseIO::layoutProblem(const TiffPageLayout& l)
{
    if (l.emptyField)
        return emptyFieldProblem(l);
    if (l.compression != 1)
        return compressionMessage(int(l.compression));
    if (l.tiled)
        return QStringLiteral("Tiled TIFF files are not supported");
    if (l.width == 0 || l.length == 0 || l.width > quint32(INT_MAX) || l.length > quint32(INT_MAX))
        return QStringLiteral("Image size %1 x %2 is not supported").arg(l.width).arg(l.length);
    if (!l.bitsAlike)
        return QStringLiteral("Channels of different bit depths are not supported");
    const QString format = sampleFormatText(l.sampleFormat);
    if (!format.isEmpty())
        return format;
    const quint32 depth = l.bitsPerSample;
    // Just 8 and 16 pass, so depth / 8 below is 1 or 2 and never 0.
    if (depth != 8 && depth != 16)
        return QStringLiteral("%1 bit%2 per sample %3 not supported, only 8 and 16")
            .arg(depth)
            .arg(depth == 1 ? QString() : QStringLiteral("s"))
            .arg(depth == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    const quint32 samples = l.samplesPerPixel;
    if (samples == 0 || samples > 255)
        return QStringLiteral("%1 samples per pixel are not supported").arg(samples);
    // A slice is held in one file of 32-bit offsets.
    if (qint64(l.width) * l.length > (qint64(0xFFFFFFFFu) / samples) / (depth / 8))
        return QStringLiteral("An image of %1 x %2 pixels and %3 samples is larger than a TIFF file can hold")
            .arg(l.width).arg(l.length).arg(samples);
    // With one sample per pixel both configurations store the same bytes, so the field is looked
    // at for several samples only.
    if (samples > 1 && l.planarConfiguration != 1)
        return l.planarConfiguration == 2
                   ? QStringLiteral("Planar configuration 2 (separate colour planes) is not supported")
                   : QStringLiteral("Planar configuration %1 is not supported").arg(l.planarConfiguration);
    if (l.fillOrder != 1 && l.fillOrder != 2)
        return QStringLiteral("Fill order %1 is not supported, only 1 and 2").arg(l.fillOrder);
    // Grey of either sense, and colours of more than one sample each read
    // as a channel; a single sample that stands for a colour is not a grey
    // value.
    if (l.photometric > 2 || (l.photometric == 2 && samples == 1))
        return photometricMessage(l.photometric);
    return QString();
}

QString TiffBaseIO::photometricMessage(quint32 photometric)
{
    static const struct { quint32 value; const char* name; } names[] = {
        {2, "RGB of one sample per pixel"}, {3, "palette colour"}, {4, "transparency mask"},
        {5, "separated colour"}, {6, "YCbCr"}, {8, "CIELab"}, {9, "ICCLab"}, {10, "ITULab"},
        {32803, "colour filter array"}, {32844, "LogL"}, {32845, "LogLuv"}, {34892, "linear raw"}};
    QString name;
    // An unlisted number leaves name empty, and the message then shows the number alone.
    for (const auto& n : names)
        if (n.value == photometric)
            name = QStringLiteral(" (%1)").arg(QLatin1String(n.name));
    return QStringLiteral("Photometric interpretation %1%2 is not supported, only grey values and colours of "
                          "several samples per pixel")
        .arg(photometric)
        .arg(name);
}

QString TiffBaseIO::layoutProblem(const TiffIFD& ifd)
{
    // The byte order is not passed, as none of the checks below look at it.
    const TiffPageLayout layout = pageLayout(ifd);
    // A field of no values first, by name; then compression and tiles:
    // their pages have no strips to name.
    if (layout.emptyField || layout.compression != 1 || layout.tiled)
        return layoutProblem(layout);
    static const struct { quint16 tag; const char* name; } required[] = {
        {tiff::ImageWidth, "ImageWidth"}, {tiff::ImageLength, "ImageLength"},
        {tiff::StripOffsets, "StripOffsets"}, {tiff::StripByteCounts, "StripByteCounts"}};
    // pageLayout turns a missing size into 0, which would be reported as an unsupported image
    // size. Looking for the entries first gives a message that names the missing one.
    for (const auto& r : required)
        if (!ifd.contains(r.tag))
            return QStringLiteral("The TIFF directory has no %1 entry").arg(QLatin1String(r.name));
    return layoutProblem(layout);
}

// Posts the reason to the owner as a side effect; use layoutProblem to test a page quietly.
bool TiffBaseIO::layoutSupported(const TiffIFD& ifd)
{
    const QString problem = layoutProblem(ifd);
    if (problem.isEmpty())
        return true;
    addMessage(problem);
    return false;
}

// ------------------------------------------------------------------ header peek and dates

QDateTime tiffDateTime(const QString& text)
{
    // The TIFF form "yyyy:MM:dd hh:mm:ss" is 19 characters long, so anything behind it is cut off
    // first. The ISO attempt gets the whole text, and if that fails too the result is an invalid
    // QDateTime, which callers must test for.
    QDateTime t = QDateTime::fromString(text.left(19), QStringLiteral("yyyy:MM:dd hh:mm:ss"));
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    return t;
}

// Opens the file and on success leaves it open behind the header, ready for peekFirstDirectoryTag.
// The file must not be open on entry. The magic number is handed over unchecked, so true means a
// known byte-order mark and eight readable bytes, not yet a TIFF file.
bool peekTiffHeader(QFile& file, TiffHeaderPeek* header)
{
    const QFileInfo info(file);
    if (!info.exists() || !info.isReadable() || !info.isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    unsigned char h[tiff::HeaderSize];
    if (file.read(reinterpret_cast<char*>(h), tiff::HeaderSize) != tiff::HeaderSize)
        return false;
    bool little;
    if (h[0] == 'I' && h[1] == 'I')
        little = true;
    else if (h[0] == 'M' && h[1] == 'M')
        little = false;
    else
        return false;
    header->littleEndian = little;
    header->magic = little ? qFromLittleEndian<quint16>(h + 2) : qFromBigEndian<quint16>(h + 2);
    header->firstIFD = little ? qFromLittleEndian<quint32>(h + 4) : qFromBigEndian<quint32>(h + 4);
    return true;
}

// Looks for one tag in the first directory without decoding values, for tests that must be quick.
// It needs the file still open and the header that peekTiffHeader filled in. Unreadable is kept
// apart from Absent, so a damaged directory does not pass for one that lacks the tag.
TagPeek peekFirstDirectoryTag(QFile& file, const TiffHeaderPeek& header, quint16 tag)
{
    const qint64 size = file.size();
    if (header.magic != tiff::Magic || header.firstIFD < tiff::HeaderSize || !fitsInFile(header.firstIFD, 2, 1, size)
        || !file.seek(header.firstIFD))
        return TagPeek::Unreadable;
    unsigned char countBytes[2];
    if (file.read(reinterpret_cast<char*>(countBytes), 2) != 2)
        return TagPeek::Unreadable;
    const quint16 entries = header.littleEndian ? qFromLittleEndian<quint16>(countBytes)
                                                : qFromBigEndian<quint16>(countBytes);
    // Asks for the entries alone, not the link after them as readIFDChain does, so a directory cut
    // off right behind its last entry can still be searched.
    if (!fitsInFile(qint64(header.firstIFD) + 2, entries, tiff::EntrySize, size))
        return TagPeek::Unreadable;
    const QByteArray directory = file.read(qint64(entries) * tiff::EntrySize);
    if (directory.size() != qint64(entries) * tiff::EntrySize)
        return TagPeek::Unreadable;
    const auto* p = reinterpret_cast<const unsigned char*>(directory.constData());
    // An entry of no values makes no claim: its value field holds nothing.
    // Of two entries of the tag the later counts, as it does for a read.
    TagPeek found = TagPeek::Absent;
    // Runs through all entries without stopping at a match, because a later entry of the same tag
    // may change the answer, even from Present back to Absent.
    for (int e = 0; e < entries; ++e, p += tiff::EntrySize)
        if ((header.littleEndian ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p)) == tag)
            found = (header.littleEndian ? qFromLittleEndian<quint32>(p + 4) : qFromBigEndian<quint32>(p + 4)) > 0
                        ? TagPeek::Present
                        : TagPeek::Absent;
    return found;
}
