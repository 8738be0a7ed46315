#include "imagefile/formats/tiffbaseio.h"

#include "imagefile/imagefile.h"
#include "imagefile/imageio.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSet>

#include <climits>
#include <limits>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

// ------------------------------------------------------------------ field types

namespace tiff {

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

bool fetchesValues(quint16 fieldType)
{
    return fieldType >= tiff::BYTE && fieldType <= tiff::RATIONAL;
}

// Decodes count values of the entry's type from raw bytes in the given order.
void decodeValues(const unsigned char* p, TiffEntry& entry, bool little)
{
    const auto u16 = [little](const unsigned char* b) -> quint32 {
        return little ? quint32(b[0] | (b[1] << 8)) : quint32((b[0] << 8) | b[1]);
    };
    const auto u32 = [little](const unsigned char* b) -> quint32 {
        return little ? quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24)
                      : (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    };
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
    entry.valueAtOffset.clear();
    if (in.status() != QDataStream::Ok || !device)
        return in;
    entry.valueOffset = field;
    if (!fetchesValues(entry.fieldType))
        return in;

    const qint64 next = device->pos();
    const int size = tiff::fieldTypeSize(entry.fieldType);
    const qint64 bytes = qint64(size) * qint64(entry.count);
    if (entry.count == 0)
        return in;
    if (bytes > 4) {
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
        const bool little = in.byteOrder() == QDataStream::LittleEndian;
        for (int i = 0; i < 4; ++i)
            raw[i] = little ? (field >> (8 * i)) & 0xFF : (field >> (8 * (3 - i))) & 0xFF;
        decodeValues(raw, entry, little);
    }
    if (entry.count == 1 && entry.fieldType != tiff::RATIONAL)
        entry.valueOffset = entry.valueAtOffset[0];
    return in;
}

QDataStream& operator<<(QDataStream& out, const TiffEntry& entry)
{
    QIODevice* device = out.device();
    out << entry.tag << entry.fieldType << entry.count;
    const qint64 after = device ? device->pos() + 4 : 0;
    const qint64 bytes = qint64(tiff::fieldTypeSize(entry.fieldType)) * qint64(entry.count);
    const QVector<quint32>& v = entry.valueAtOffset;

    if (v.isEmpty() || !fetchesValues(entry.fieldType)) {
        out << entry.valueOffset;
        return out;
    }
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
        const qint64 written = qint64(n) * tiff::fieldTypeSize(entry.fieldType);
        for (qint64 k = written; k < 4; ++k)
            out << quint8(0);
        return out;
    }
    out << entry.valueOffset;
    if (!device)
        return out;
    device->seek(entry.valueOffset);
    writeValues();
    device->seek(after);
    return out;
}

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
    stkIFD.resize(fileNames.size());
}

TiffBaseIO::~TiffBaseIO() = default;

void TiffBaseIO::addMessage(const QString& message)
{
    if (owner)
        owner->addMessage(message);
}

bool TiffBaseIO::fillEntry(QIODevice* device, TiffEntry& entry)
{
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

quint16 TiffBaseIO::shortFromBytes(const unsigned char* p) const
{
    return littleEndian ? quint16(p[0] | (p[1] << 8)) : quint16((p[0] << 8) | p[1]);
}

quint32 TiffBaseIO::longFromBytes(const unsigned char* p) const
{
    if (littleEndian)
        return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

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

bool TiffBaseIO::compressionSupported(int compression)
{
    if (compression == 1)
        return true;
    addMessage(compressionMessage(compression));
    return false;
}

// ------------------------------------------------------------------ dumps

void TiffBaseIO::printIFDs(int verbosity)
{
    if (verbosity <= 0)
        return;
    const QStringList names = fileNames();
    int running = 0;
    for (int i = 0; i < stkIFD.size(); ++i) {
        std::cout << "file " << i << ": " << (i < names.size() ? names[i].toStdString() : std::string())
                  << " ifd size " << stkIFD[i].size() << std::endl;
        if (verbosity < 2)
            continue;
        for (int j = 0; j < stkIFD[i].size(); ++j) {
            std::cout << "Printing contents of IFD " << j << std::endl;
            for (const TiffEntry& entry : stkIFD[i][j]) {
                std::cout << running++ << ": ";
                printTag(entry);
            }
        }
    }
}

void TiffBaseIO::printTag(const TiffEntry& entry)
{
    if (entry.fieldType > 12)
        return;
    const quint32 v = entry.valueOffset;
    std::ostream& out = std::cout;
    switch (entry.tag) {
    case tiff::NewSubfileType:
        out << "254 NewSubfileType ";
        if (v == 0)
            out << "Zeiss image layer";
        else if (v & 1)
            out << "reduced-resolution version of image in file ";
        else if (v & 2)
            out << "single page of multipage image";
        else if (v & 4)
            out << "transparency mask for another image in file";
        else
            out << "Unknown type " << v;
        break;
    case tiff::ImageWidth: out << "256 ImageWidth " << v; break;
    case tiff::ImageLength: out << "257 ImageLength " << v; break;
    case tiff::BitsPerSample: out << "258 BitsPerSample " << entry.count << " at " << v; break;
    case tiff::Compression:
        out << "259 Compression ";
        switch (v) {
        case 1: out << "No compression"; break;
        case 2: out << "CCITT Group 3"; break;
        case 5: out << "Zeiss LWZ compression"; break;
        case 32773: out << "PackBits"; break;
        default: out << "unknown " << v; break;
        }
        break;
    case tiff::PhotometricInterpretation:
        out << "262 PhotometricInterpretation ";
        switch (v) {
        case 0: out << "WhiteIsZero"; break;
        case 1: out << "BlackIsZero"; break;
        case 2: out << "Zeiss TIF_RGB24 multichannel"; break;
        case 3: out << "Zeiss TIF_PALETTE one channel w/ colormap"; break;
        default: out << "I'm confused " << v; break;
        }
        break;
    case tiff::DocumentName: out << "269 Document Name "; break;
    case tiff::ImageDescription: out << "270 Image Description " << entry.text().toStdString(); break;
    case tiff::StripOffsets: out << "273 StripOffsets " << entry.count << " at " << v; break;
    case tiff::Orientation: {
        static const char* const texts[8] = {
            "0th row top, 0th column left-side",     "0th row top, 0th column right-side",
            "0th row bottom, 0th column right-side", "0th row bottom, 0th column left-side",
            "0th row left-side, 0th column top",     "0th row right-side, 0th column top",
            "0th row right-side, 0th column bottom", "0th row left, 0th column bottom"};
        out << "274 Orientation " << (v >= 1 && v <= 8 ? texts[v - 1] : "unknown orientation");
        break;
    }
    case tiff::SamplesPerPixel: out << "277 SamplesPerPixel " << v; break;
    case tiff::RowsPerStrip: out << "278 RowsPerStrip " << v; break;
    case tiff::StripByteCounts: out << "279 StripByteCount " << entry.count << " at " << v; break;
    case tiff::MinSampleValue: out << "280 MixSampleValue " << v; break;
    case tiff::MaxSampleValue: out << "281 MaxSampleValue " << v; break;
    case tiff::XResolution: out << "282 XResolution "; break;
    case tiff::YResolution: out << "283 YResolution "; break;
    case tiff::PlanarConfiguration:
        out << "284 PlanarConfiguration ";
        if (v == 1)
            out << "Chunky format";
        else if (v == 2)
            out << "Planar format (for zeiss, channels are saved separately";
        else
            out << "I'm confused " << v;
        break;
    case tiff::ResolutionUnit:
        out << "296 ResolutionUnit ";
        if (v == 1)
            out << "No absolute unit of measure";
        else if (v == 2)
            out << "inch";
        else if (v == 3)
            out << "Centimeter";
        else
            out << "Unknown resolution unit " << v;
        break;
    case tiff::Software: out << "305 Software " << entry.text().toStdString(); break;
    case tiff::DateTime: out << "306 DateTime " << entry.text().toStdString(); break;
    case tiff::Predictor:
        out << "317 DifferencingPredictor ";
        out << (v == 1 ? "No prediction scheme used before encoding" : v == 2 ? "Horizontal differencing" : "Unknown predictor");
        break;
    case tiff::ColorMap: out << "320 ColorMap located at " << v; break;
    case tiff::SampleFormat:
        out << "339 SampleFormat ";
        switch (v) {
        case 1: out << "Unsigned integer data"; break;
        case 2: out << "Two's completement singed integer data"; break;
        case 3: out << "IEEE floating point data (IEEE)"; break;
        case 4: out << "Undefined data format"; break;
        default: out << "Unknown data format"; break;
        }
        break;
    case andor::TagMMHeader: out << "34361 Andor MMHEADER " << entry.fieldType << " " << entry.count << " " << v; break;
    case andor::TagMMStamp: out << "34362 Andor MMSTAMP " << entry.fieldType << " " << entry.count << " " << v; break;
    case andor::TagMMExtra: out << "34363 Andor MMEXTRA " << entry.count << " " << v; break;
    case andor::TagFuture1: out << "34364 Andor Future Tag " << entry.count << " " << v; break;
    case andor::TagFuture2: out << "34365 Andor Future Tag " << entry.count << " " << v; break;
    case tiff::CZLSMInfo: out << "34412 TIF_CZ_LSMINFO " << entry.count << " " << v; break;
    default:
        out << "Unknown Tiff tag\t";
        printEntryFields(entry.tag, entry.fieldType, entry.count, entry.valueOffset);
        return;
    }
    out << std::endl;
}

// ------------------------------------------------------------------ checked parsing

bool TiffBaseIO::readHeader(QIODevice* device, quint32* firstIFD, QString* error)
{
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
    if (shortFromBytes(h + 2) != tiff::Magic) {
        *error = QStringLiteral("Magic number 42 not found");
        return false;
    }
    *firstIFD = longFromBytes(h + 4);
    if (*firstIFD < tiff::HeaderSize || qint64(*firstIFD) > device->size()) {
        *error = QStringLiteral("ifdOffset not in range");
        return false;
    }
    return true;
}

bool TiffBaseIO::readIFDChain(QIODevice* device, quint32 firstIFD, QVector<TiffIFD>& chain,
                              QString* error, int maxIFDs)
{
    const qint64 fileSize = device->size();
    QDataStream stream(device);
    stream.setByteOrder(littleEndian ? QDataStream::LittleEndian : QDataStream::BigEndian);
    QSet<quint32> visited;
    quint32 offset = firstIFD;
    int read = 0;
    while (offset != 0) {
        if (maxIFDs > 0 && read >= maxIFDs)
            return true;
        if (visited.contains(offset)) {
            *error = QStringLiteral("The IFD chain loops back to offset %1 after %2 IFDs").arg(offset).arg(read);
            return false;
        }
        visited.insert(offset);
        if (offset < tiff::HeaderSize || !fitsInFile(offset, 2, 1, fileSize)) {
            *error = QStringLiteral("IFD offset %1 lies outside the file (%2 bytes)").arg(offset).arg(fileSize);
            return false;
        }
        device->seek(offset);
        const quint16 entries = readShort(device);
        // The entries and the next-IFD offset must lie in the file.
        if (!fitsInFile(qint64(offset) + 2, qint64(entries) * tiff::EntrySize + 4, 1, fileSize)) {
            *error = QStringLiteral("IFD at offset %1 with %2 entries runs past the end of the file (%3 bytes)")
                         .arg(offset).arg(entries).arg(fileSize);
            return false;
        }
        stream.resetStatus();
        TiffIFD ifd;
        for (int e = 0; e < entries; ++e) {
            TiffEntry entry;
            stream >> entry;
            if (stream.status() != QDataStream::Ok) {
                *error = QStringLiteral("IFD %1, tag %2: %3 values at offset %4 lie outside the file (%5 bytes)")
                             .arg(read).arg(entry.tag).arg(entry.count).arg(entry.valueOffset).arg(fileSize);
                return false;
            }
            ifd.insert(entry.tag, entry);
        }
        chain.append(ifd);
        ++read;
        offset = readLong(device);
    }
    return true;
}

bool TiffBaseIO::readStrips(QIODevice* device, const TiffEntry& offsets, const TiffEntry& byteCounts,
                            qint64 base, unsigned char* dest, qint64 destBytes, QString* error)
{
    const QVector<quint32>& off = offsets.valueAtOffset;
    const QVector<quint32>& cnt = byteCounts.valueAtOffset;
    if (off.isEmpty() || off.size() != cnt.size()) {
        *error = QStringLiteral("The page has %1 strip offsets and %2 strip byte counts").arg(off.size()).arg(cnt.size());
        return false;
    }
    const qint64 fileSize = device->size();
    qint64 total = 0;
    for (int s = 0; s < off.size(); ++s) {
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
    qint64 written = 0;
    int s = 0;
    while (s < off.size()) {
        // Adjoining strips are read in one go.
        const qint64 start = base + off[s];
        qint64 length = cnt[s];
        int next = s + 1;
        while (next < off.size() && base + qint64(off[next]) == start + length) {
            length += cnt[next];
            ++next;
        }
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

quint32 TiffBaseIO::firstValue(const TiffEntry& entry)
{
    return entry.valueAtOffset.isEmpty() ? entry.valueOffset : entry.valueAtOffset.first();
}

quint32 TiffBaseIO::entryValue(const TiffIFD& ifd, quint16 tag, quint32 fallback)
{
    const auto it = ifd.constFind(tag);
    return it == ifd.constEnd() ? fallback : firstValue(*it);
}

bool TiffBaseIO::layoutSupported(const TiffIFD& ifd)
{
    static const struct { quint16 tag; const char* name; } required[] = {
        {tiff::ImageWidth, "ImageWidth"},      {tiff::ImageLength, "ImageLength"},
        {tiff::BitsPerSample, "BitsPerSample"}, {tiff::StripOffsets, "StripOffsets"},
        {tiff::StripByteCounts, "StripByteCounts"}};
    if (!compressionSupported(int(entryValue(ifd, tiff::Compression, 1))))
        return false;
    if (ifd.contains(tiff::TileWidth) || ifd.contains(tiff::TileOffsets)) {
        addMessage(QStringLiteral("Tiled TIFF files are not supported"));
        return false;
    }
    for (const auto& r : required) {
        const auto it = ifd.constFind(r.tag);
        if (it == ifd.constEnd() || it->count == 0) {
            addMessage(QStringLiteral("The TIFF directory has no %1 entry").arg(QLatin1String(r.name)));
            return false;
        }
    }
    const quint32 width = entryValue(ifd, tiff::ImageWidth, 0);
    const quint32 length = entryValue(ifd, tiff::ImageLength, 0);
    if (width == 0 || length == 0 || width > quint32(INT_MAX) || length > quint32(INT_MAX)) {
        addMessage(QStringLiteral("Image size %1 x %2 is not supported").arg(width).arg(length));
        return false;
    }
    const TiffEntry& bits = ifd[tiff::BitsPerSample];
    const quint32 depth = firstValue(bits);
    for (quint32 b : bits.valueAtOffset) {
        if (b != depth) {
            addMessage(QStringLiteral("Channels of different bit depths are not supported"));
            return false;
        }
    }
    const quint32 format = entryValue(ifd, tiff::SampleFormat, 1);
    if (format != 1) {
        addMessage(QStringLiteral("Sample format %1 is not supported, only unsigned integers are")
                       .arg(format == 3 ? QStringLiteral("3 (floating point)")
                                        : format == 2 ? QStringLiteral("2 (signed integer)") : QString::number(format)));
        return false;
    }
    if (depth != 8 && depth != 16) {
        addMessage(QStringLiteral("%1 bits per sample are not supported, only 8 and 16").arg(depth));
        return false;
    }
    const quint32 samples = entryValue(ifd, tiff::SamplesPerPixel, qMax<quint32>(bits.count, 1));
    if (samples == 0 || samples > 255) {
        addMessage(QStringLiteral("%1 samples per pixel are not supported").arg(samples));
        return false;
    }
    // A slice is held in one file of 32-bit offsets.
    if (qint64(width) * length > (qint64(0xFFFFFFFFu) / samples) / (depth / 8)) {
        addMessage(QStringLiteral("An image of %1 x %2 pixels and %3 samples is larger than a TIFF file can hold")
                       .arg(width).arg(length).arg(samples));
        return false;
    }
    if (samples > 1 && entryValue(ifd, tiff::PlanarConfiguration, 1) != 1) {
        addMessage(QStringLiteral("Planar configuration 2 (separate colour planes) is not supported"));
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ writer helpers

TiffEntry tiffEntry(quint16 tag, quint16 fieldType, const QVector<quint32>& values, quint32 offset)
{
    TiffEntry entry;
    entry.tag = tag;
    entry.fieldType = fieldType;
    entry.count = quint32(fieldType == tiff::RATIONAL ? values.size() / 2 : values.size());
    entry.valueAtOffset = values;
    entry.valueOffset = offset;
    return entry;
}

TiffResolution TiffResolution::forSize(double size, quint32 unknown)
{
    TiffResolution r;
    if (!(size > 0)) {
        r.numerator = unknown;
        r.denominator = 1;
        return r;
    }
    int p = 0, q = 1;
    TiffBaseIO::rationalApproximation(size / 10000.0, &p, &q);
    if (p > 0 && q > 0) {
        r.numerator = quint32(q);
        r.denominator = quint32(p);
    } else {
        // Below 1/65535 cm the fraction has a zero numerator: store the
        // pixels per centimetre directly rather than a zero denominator.
        const double perCm = std::round(10000.0 / size);
        r.numerator = perCm >= 4294967295.0 ? 0xFFFFFFFFu : quint32(qMax(1.0, perCm));
        r.denominator = 1;
    }
    return r;
}

QDateTime tiffDateTime(const QString& text)
{
    QDateTime t = QDateTime::fromString(text.left(19), QStringLiteral("yyyy:MM:dd hh:mm:ss"));
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    return t;
}

bool writeSlices(QIODevice& device, const unsigned char* stack, qint64 sliceBytes, qint64 first, qint64 n,
                 qint64 step)
{
    if (step == 1) {
        const qint64 bytes = n * sliceBytes;
        return device.write(reinterpret_cast<const char*>(stack + first * sliceBytes), bytes) == bytes;
    }
    bool ok = true;
    for (qint64 k = 0; k < n; ++k) {
        const char* from = reinterpret_cast<const char*>(stack + (first + k * step) * sliceBytes);
        ok = device.write(from, sliceBytes) == sliceBytes && ok;
    }
    return ok;
}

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
    header->magic = little ? quint16(h[2] | (h[3] << 8)) : quint16((h[2] << 8) | h[3]);
    header->firstIFD = little ? quint32(h[4]) | (quint32(h[5]) << 8) | (quint32(h[6]) << 16) | (quint32(h[7]) << 24)
                              : (quint32(h[4]) << 24) | (quint32(h[5]) << 16) | (quint32(h[6]) << 8) | quint32(h[7]);
    return true;
}

QString writeRangeComplaint(const QStringList& fileNames, const StackAttributes& a, int first, int last, int step,
                            qint64* planes)
{
    *planes = step >= 1 ? (qint64(last) - first + 1) / step : 0;
    if (first < 0 || first >= a.z || last >= a.z || *planes < 1)
        return QStringLiteral("Trying to write outside of stack");
    if (fileNames.isEmpty() || fileNames[0].isEmpty())
        return QStringLiteral("No filenames provided");
    return QString();
}

QString existingFileComplaint(const QString& name, bool overwrite)
{
    if (!overwrite && QFileInfo::exists(name))
        return QStringLiteral("File %1 exists").arg(name);
    return QString();
}

QString writeRequestComplaint(const QStringList& fileNames, const StackAttributes& a, const unsigned char* stack,
                              int first, int last, int step, bool overwrite, qint64* planes)
{
    const QString range = writeRangeComplaint(fileNames, a, first, last, step, planes);
    if (!range.isEmpty())
        return range;
    if (!stack)
        return QStringLiteral("There are no samples to write");
    return existingFileComplaint(fileNames[0], overwrite);
}

QString shortPlaneComplaint(const StackAttributes& a, const QString& what, qint64* rowBytes)
{
    const int bps = a.bitDepth > 8 ? 2 : 1;
    *rowBytes = qint64(a.x) * a.channels * bps;
    if (a.x < 1 || a.y < 1 || a.channels < 1 || a.x > 65535 || a.y > 65535 || *rowBytes > 65535)
        return QStringLiteral("%1 of at most 65535 x 65535 pixels and rows of at most 65535 bytes; this stack has "
                              "%2 x %3 pixels and rows of %4 bytes")
            .arg(what).arg(a.x).arg(a.y).arg(*rowBytes);
    return QString();
}

QStringList writeHeaderAndSlices(const QString& name, const QByteArray& header, qint64 dataStart,
                                 const unsigned char* stack, qint64 sliceBytes, qint64 first, qint64 n, qint64 step)
{
    QStringList complaints;
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        complaints << QStringLiteral("failed at") << QStringLiteral("failed write");
        return complaints;
    }
    if (file.write(header) != header.size())
        complaints << QStringLiteral("failed write");
    if (!file.seek(dataStart))
        complaints << QStringLiteral("failed at");
    if (!writeSlices(file, stack, sliceBytes, first, n, step))
        complaints << QStringLiteral("failed write");
    std::cout << "stack written" << std::endl;
    return complaints;
}
