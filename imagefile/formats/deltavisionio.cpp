#include "imagefile/formats/deltavisionio.h"

#include "imagefile/checkedsize.h"
#include "imagefile/fileidentity.h"
#include "imagefile/imagefile.h"
#include "imagefile/planeinterleave.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <climits>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>

namespace deltavision {

quint16 readUInt16(const unsigned char* p, bool littleEndian)
{
    return littleEndian ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
}

quint32 readUInt32(const unsigned char* p, bool littleEndian)
{
    return littleEndian ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
}

float readFloat(const unsigned char* p, bool littleEndian)
{
    const quint32 bits = readUInt32(p, littleEndian);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

Header parseHeader(const unsigned char* bytes)
{
    Header h;
    const unsigned char* id = bytes + IdentifierOffset;
    h.identifier = readUInt16(id, false);
    if (h.identifier == Identifier) {
        h.hasIdentifier = true;
        h.littleEndian = false;
    } else if (readUInt16(id, true) == Identifier) {
        h.hasIdentifier = true;
        h.littleEndian = true;
    }
    const bool le = h.littleEndian;
    h.columns = readUInt32(bytes + ColumnsOffset, le);
    h.rows = readUInt32(bytes + RowsOffset, le);
    h.sections = readUInt32(bytes + SectionsOffset, le);
    h.mode = readUInt32(bytes + ModeOffset, le);
    h.spacingX = readFloat(bytes + SpacingXOffset, le);
    h.spacingY = readFloat(bytes + SpacingYOffset, le);
    h.spacingZ = readFloat(bytes + SpacingZOffset, le);
    h.extendedSize = readUInt32(bytes + ExtendedSizeOffset, le);
    h.subResolutions = readUInt16(bytes + SubResolutionsOffset, le);
    h.zReduction = readUInt16(bytes + ZReductionOffset, le);
    h.timePoints = readUInt16(bytes + TimePointsOffset, le);
    h.sequence = readUInt16(bytes + ImageSequenceOffset, le);
    h.wavelengths = readUInt16(bytes + WavelengthsOffset, le);
    return h;
}

int Header::bitDepth() const
{
    switch (mode) {
    case ModeByte: return 8;
    case ModeShort:
    case ModeUnsignedShort: return 16;
    case ModeFloat:
    case ModeComplexShort: return 32;
    case ModeComplexFloat: return 64;
    default: return 0;
    }
}

quint32 Header::layers() const
{
    quint64 divisor = quint64(wavelengths) * quint64(timePoints);
    if (divisor == 0)
        divisor = 1;
    return quint32(sections / divisor);
}

bool Header::countsFit() const
{
    return wavelengths != 0 && timePoints != 0
           && quint64(layers()) * wavelengths * timePoints == quint64(sections);
}

qint64 Header::sectionIndex(qint64 layer, qint64 wave, qint64 time) const
{
    const qint64 z = layers();
    const qint64 w = wavelengths;
    const qint64 t = timePoints;
    switch (sequence) {
    case SequenceZTW: return (wave * t + time) * z + layer;  // z fastest, then time, then wavelength
    case SequenceZWT: return (time * w + wave) * z + layer;  // z fastest, then wavelength, then time
    case SequenceWZT:
    default: return (time * z + layer) * w + wave;           // wavelengths interleaved per layer, then time
    }
}

} // namespace deltavision

using namespace deltavision;

namespace {

// Reads the header; *identity, when given, becomes that of the file read.
bool readHeaderBytes(QFile& file, unsigned char* bytes, FileIdentity* identity = nullptr)
{
    const QFileInfo info(file);
    if (!info.exists() || !info.isReadable() || !info.isFile() || info.size() < HeaderSize)
        return false;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (identity)
        *identity = fileIdentity(file);
    const qint64 got = file.read(reinterpret_cast<char*>(bytes), HeaderSize);
    file.close();
    return got == HeaderSize;
}

// Whether a file shorter than a header holds the start of one: sizes, a
// known pixel mode and the identifier, as a DeltaVision file cut inside its
// header does. *size becomes the file's size.
bool isCutHeader(QFile& file, qint64* size)
{
    const QFileInfo info(file);
    *size = info.size();
    if (!info.exists() || !info.isReadable() || !info.isFile() || info.size() >= HeaderSize
        || info.size() < IdentifierOffset + 2 || !file.open(QIODevice::ReadOnly))
        return false;
    unsigned char bytes[HeaderSize] = {};
    const qint64 got = file.read(reinterpret_cast<char*>(bytes), HeaderSize);
    file.close();
    if (got < IdentifierOffset + 2)
        return false;
    const Header h = parseHeader(bytes);
    return h.hasIdentifier && h.columns != 0 && h.rows != 0 && h.sections != 0
           && (h.mode < 5 || h.mode == ModeUnsignedShort);
}

// Why a file shorter than a header is refused when it is a header cut
// short; empty when it is not one.
QString cutHeaderMessage(QFile& file, const QString& name)
{
    qint64 size = 0;
    if (!isCutHeader(file, &size))
        return QString();
    return QString("DeltaVision header of %1 is cut short: the file holds %2 bytes of the header's %3")
        .arg(name, QString::number(size), QString::number(HeaderSize));
}

// Time points of a file of header h and fileSize bytes whose every section
// lies in the file: they are the first ones, as each sequence places the
// sections of a later time point after those of an earlier one.
qint64 wholeTimePoints(const Header& h, qint64 fileSize)
{
    const qint64 sectionBytes = qint64(h.columns) * h.rows * (h.bitDepth() / 8);
    qint64 t = 0;
    while (t < h.timePoints
           && fitsInFile(h.dataOffset(), h.sectionIndex(qint64(h.layers()) - 1, qint64(h.wavelengths) - 1, t) + 1,
                         sectionBytes, fileSize))
        ++t;
    return t;
}

} // namespace

DeltaVisionIO::DeltaVisionIO() = default;

DeltaVisionIO::DeltaVisionIO(ImageFile* owner, const QStringList& fileNames)
    : ImageIO(owner, fileNames)
{
    if (owner) {
        owner->attributes() = readAttributes();
        owner->attributes().timePoints = fileTimePoints;
        owner->unreadTimePoints = unreadTimePoints;
    }
}

DeltaVisionIO::~DeltaVisionIO() = default;

FileClaim DeltaVisionIO::claim(const QString& fileName)
{
    QFile file(fileName);
    unsigned char bytes[HeaderSize];
    qint64 size = 0;
    // A header cut short is one of ours: the reader says so.
    if (!readHeaderBytes(file, bytes))
        return isCutHeader(file, &size) ? FileClaim::Damaged : FileClaim::None;
    const Header h = parseHeader(bytes);
    if (h.columns == 0 || h.rows == 0 || h.sections == 0)
        return FileClaim::None;
    if (h.mode >= 5 && h.mode != ModeUnsignedShort)
        return FileClaim::None;
    if (!h.hasIdentifier)
        std::cout << "ID: " << h.identifier << std::endl;
    // A header that carries the identifier is one of ours even when it
    // counts no time points or wavelengths: the reader says what is wrong.
    if (h.timePoints == 0 || h.wavelengths == 0)
        return h.hasIdentifier ? FileClaim::Damaged : FileClaim::None;
    // Whole when its counts come out and every section is in the file; a
    // file cut short keeps the time points it holds whole, with a word.
    const qint64 dataBytes =
        checkedProduct({qint64(h.sections), qint64(h.columns), qint64(h.rows), qint64(h.bitDepth() / 8)});
    if (h.countsFit() && h.readableMode() && dataBytes > 0
        && fitsInFile(h.dataOffset(), dataBytes, 1, QFileInfo(file).size()))
        return FileClaim::Whole;
    // Without the identifier only the header's figures speak for it: any
    // 1024 bytes with a few small numbers in their places would pass, so a
    // header that does not describe the file is no DeltaVision header.
    return h.hasIdentifier ? FileClaim::Damaged : FileClaim::None;
}

bool DeltaVisionIO::canRead(const QString& fileName)
{
    return claim(fileName) != FileClaim::None;
}

bool DeltaVisionIO::fail(const QString& message)
{
    if (owner)
        owner->addMessage(message);
    return false;
}

bool DeltaVisionIO::failChanged(int file)
{
    return fail(changedOnDiskMessage(fileInfos[size_t(file)]->fileName()));
}

StackAttributes DeltaVisionIO::readAttributes()
{
    std::cout << "IMSubs readAttributes" << std::endl;
    StackAttributes attributes;
    headers.clear();
    identities.clear();
    described = false;
    fileTimePoints = 1;
    unreadTimePoints.clear();
    if (files.empty())
        return attributes;

    unsigned char bytes[HeaderSize];
    identities.resize(int(files.size()));
    if (!readHeaderBytes(*files[0], bytes, &identities[0])) {
        const QString cut = cutHeaderMessage(*files[0], fileInfos[0]->fileName());
        if (!cut.isEmpty())
            fail(cut);
        return attributes;
    }
    const Header h = parseHeader(bytes);
    headers.append(h);

    attributes.fileX = int(qMin<quint32>(h.columns, INT_MAX));
    attributes.fileY = int(qMin<quint32>(h.rows, INT_MAX));
    attributes.channels = h.wavelengths;
    attributes.bitDepth = h.bitDepth();
    switch (h.mode) {
    case ModeFloat: std::cout << "4-byte floating-point (IEEE)" << std::endl; break;
    case ModeComplexShort: std::cout << "4-byte complexValue as 2 2-byte signed integers" << std::endl; break;
    case ModeComplexFloat: std::cout << "//8-byte complex value as 2 4-byte floating-point values" << std::endl; break;
    default: break;
    }
    attributes.fileZ = int(qMin<quint32>(h.layers(), INT_MAX));
    attributes.dimX = h.spacingX;
    attributes.dimY = h.spacingY;
    attributes.dimZ = h.spacingZ;
    fileDimZ = attributes.dimZ;
    std::cout << "subs " << h.subResolutions << " zfac " << h.zReduction << std::endl;
    dataOffset = h.dataOffset();
    attributes.fileType = DELTAVISION;

    const QString name = fileInfos[0]->fileName();
    if (h.columns == 0 || h.rows == 0 || h.layers() == 0 || h.wavelengths == 0 || h.timePoints == 0
        || !h.readableMode()) {
        std::cout << attributes;
        attributes.fileType = UNKNOWN;
        if (h.sections != 0 && (h.wavelengths == 0 || h.timePoints == 0 || h.layers() == 0))
            fail(QString("DeltaVision header of %1 is damaged: %2 sections cannot be %3 wavelengths x %4 time "
                         "points x some layers")
                     .arg(name, QString::number(h.sections), QString::number(h.wavelengths),
                          QString::number(h.timePoints)));
        return attributes;
    }
    // Every section is one layer of one wavelength of one time point: a
    // count that does not come out exactly leaves sections nobody can place.
    if (!h.countsFit()) {
        fail(QString("DeltaVision header of %1 is damaged: %2 sections are not a whole number of layers of %3 "
                     "wavelengths x %4 time points")
                 .arg(name, QString::number(h.sections), QString::number(h.wavelengths),
                      QString::number(h.timePoints)));
        attributes.fileType = UNKNOWN;
        return attributes;
    }

    // Sizes that do not fit the file or the stack's int fields mean a damaged
    // header; a whole header followed by no section at all is a file cut
    // short after it.
    const qint64 fileSize = currentFileSize(*fileInfos[0]);
    const qint64 rowBytes = qint64(h.rows) * (h.bitDepth() / 8);
    const bool intSizes = h.columns <= quint32(INT_MAX) && h.rows <= quint32(INT_MAX) && h.layers() <= quint32(INT_MAX);
    const qint64 sectionBytes = checkedProduct({qint64(h.columns), rowBytes});
    const qint64 dataBytes = checkedProduct({qint64(h.sections), sectionBytes});
    if (intSizes && fileSize == h.dataOffset() && dataBytes > 0 && dataBytes <= LLONG_MAX - h.dataOffset()) {
        fail(QString("DeltaVision file %1 is cut short after its header: its %2 sections of %3 x %4 pixels end at "
                     "byte %5, the file holds %6 bytes")
                 .arg(name, QString::number(h.sections), QString::number(h.columns), QString::number(h.rows),
                      QString::number(h.dataOffset() + dataBytes), QString::number(fileSize)));
        attributes.fileType = UNKNOWN;
        return attributes;
    }
    if (!intSizes || rowBytes > fileSize || !fitsInFile(h.dataOffset(), h.columns, rowBytes, fileSize)) {
        fail(QString("DeltaVision header of %1 is damaged: %2 x %3 pixels after byte %4 do not fit in "
                     "a file of %5 bytes")
                 .arg(name, QString::number(h.columns), QString::number(h.rows), QString::number(h.dataOffset()),
                      QString::number(fileSize)));
        attributes.fileType = UNKNOWN;
        return attributes;
    }

    // Further files add their wavelengths as channels.
    qint64 channels = h.wavelengths;
    for (size_t i = 1; i < files.size(); ++i) {
        const QString other = fileInfos[i]->fileName();
        if (!readHeaderBytes(*files[i], bytes, &identities[int(i)])) {
            const QString cut = cutHeaderMessage(*files[i], other);
            fail(cut.isEmpty() ? QString("Unable to read the DeltaVision header of %1").arg(other) : cut);
            attributes.fileType = UNKNOWN;
            return attributes;
        }
        const Header hi = parseHeader(bytes);
        if (hi.columns != h.columns || hi.rows != h.rows || hi.layers() != h.layers()
            || hi.bitDepth() != h.bitDepth() || hi.wavelengths == 0 || hi.timePoints != h.timePoints
            || !hi.countsFit() || !fitsInFile(hi.dataOffset(), 0, 1, currentFileSize(*fileInfos[i]))) {
            fail(QString("DeltaVision file %1 does not match %2 in size, pixel mode or time points")
                     .arg(other, name));
            attributes.fileType = UNKNOWN;
            return attributes;
        }
        headers.append(hi);
        channels += hi.wavelengths;
    }
    if (channels > INT_MAX) {
        attributes.fileType = UNKNOWN;
        return attributes;
    }
    attributes.channels = int(channels);
    fileTimePoints = h.timePoints;

    // A file cut short gives the time points it holds whole. When not even
    // the first one is whole, the read says which section is missing.
    for (int f = 0; f < headers.size(); ++f) {
        const Header& hf = headers[f];
        const qint64 fileSize = identities[f].known ? identities[f].size : currentFileSize(*fileInfos[f]);
        const qint64 whole = wholeTimePoints(hf, fileSize);
        if (whole >= 1 && whole < fileTimePoints) {
            const qint64 sectionBytes = qint64(hf.columns) * hf.rows * (hf.bitDepth() / 8);
            const qint64 end = hf.dataOffset()
                               + (hf.sectionIndex(qint64(hf.layers()) - 1, qint64(hf.wavelengths) - 1, whole) + 1)
                                     * sectionBytes;
            unreadTimePoints = QString("read %1 of %2 time points: %3 is cut short in time point %4: its sections "
                                       "end at byte %5, the file holds %6 bytes")
                                   .arg(QString::number(whole), QString::number(h.timePoints),
                                        fileInfos[f]->fileName(), timePointNumber(whole), QString::number(end),
                                        QString::number(fileSize));
            fileTimePoints = int(whole);
        }
    }
    if (!unreadTimePoints.isEmpty())
        std::cout << unreadTimePoints.toStdString() << std::endl;
    described = true;
    return attributes;
}

bool DeltaVisionIO::readLayers(int first, int last, int step)
{
    std::cout << "IMSubs: enter readLayers" << std::endl;
    if (files.empty() || headers.isEmpty() || !owner)
        return false;
    const Header& h0 = headers[0];
    if (!h0.readableMode())
        return fail(QString("DeltaVision pixel mode %1 cannot be read").arg(h0.mode));
    if (!described)
        return fail(QString("The DeltaVision header of %1 is damaged; no layers can be read")
                        .arg(fileInfos[0]->fileName()));
    if (step <= 0 || first < 0 || last < 0 || last < first || quint32(last) >= h0.layers()
        || (qint64(last) - first + 1) / step < 1) {
        std::cout << "First: " << first << " last: " << last << " step: " << step << std::endl;
        return fail("Illogical arguments to readLayers");
    }
    const qint64 time = owner->fileTimePoint;
    if (time < 0 || time >= fileTimePoints)
        return fail(QString("%1 holds %2 time points; time point %3 is not in it")
                        .arg(fileInfos[0]->fileName(), QString::number(fileTimePoints), timePointNumber(time)));

    const qint64 n = (qint64(last) - first + 1) / step;
    const int bytes = h0.bitDepth() / 8;
    const qint64 pixels = qint64(h0.columns) * h0.rows;
    const qint64 sectionBytes = pixels * bytes;
    qint64 channels = 0;
    for (const Header& h : headers)
        channels += h.wavelengths;

    // Sections of a file replaced or rewritten since it was described would
    // not belong with the time points read before: asked of the names here
    // and of the files opened below.
    if (const int changed = firstChangedFile(files, identities); changed >= 0)
        return failChanged(changed);
    // Every section this read needs must lie inside its file before anything is allocated.
    for (int f = 0; f < headers.size(); ++f) {
        const Header& h = headers[f];
        const qint64 fileSize = currentFileSize(*fileInfos[f]);
        for (qint64 k = 0; k < n; ++k) {
            for (qint64 w = 0; w < h.wavelengths; ++w) {
                const qint64 section = h.sectionIndex(first + k * step, w, time);
                if (!fitsInFile(h.dataOffset(), section + 1, sectionBytes, fileSize))
                    return fail(QString("DeltaVision file %1 is truncated: section %2 would end at byte "
                                        "%3, the file holds %4 bytes")
                                    .arg(fileInfos[f]->fileName(), QString::number(section),
                                         QString::number(h.dataOffset() + (section + 1) * sectionBytes),
                                         QString::number(fileSize)));
            }
        }
    }

    // Every file stays open for the read; all are closed on every way out.
    OpenFileSet opened;
    QString unopened;
    if (!opened.openAll(*this, &unopened))
        return fail("Unable to open file: " + unopened);
    if (const int changed = firstChangedFile(files, identities); changed >= 0)
        return failChanged(changed);

    releaseSamples(owner);
    SampleBuffer out = SampleBuffer::tryAllocate(n * channels * sectionBytes);
    std::unique_ptr<unsigned char[]> scratch;
    if (out && channels > 1)
        scratch.reset(new (std::nothrow) unsigned char[size_t(channels * sectionBytes)]);
    if (!out || (channels > 1 && !scratch))
        return fail(noMemoryMessage());
    std::vector<const unsigned char*> planes;
    for (qint64 c = 0; c < channels && scratch; ++c)
        planes.push_back(scratch.get() + c * sectionBytes);

    const bool hostLittle = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    for (qint64 k = 0; k < n; ++k) {
        qint64 channel = 0;
        for (int f = 0; f < headers.size(); ++f) {
            const Header& h = headers[f];
            QFile& file = *files[f];
            for (qint64 w = 0; w < h.wavelengths; ++w, ++channel) {
                const qint64 section = h.sectionIndex(first + k * step, w, time);
                unsigned char* target = channels == 1 ? out.data() + k * sectionBytes
                                                      : scratch.get() + channel * sectionBytes;
                if (!file.seek(h.dataOffset() + section * sectionBytes)
                    || file.read(reinterpret_cast<char*>(target), sectionBytes) != sectionBytes)
                    return fail("Unable to read in file: " + fileInfos[f]->fileName());
                if (bytes == 2 && h.littleEndian != hostLittle)
                    planeinterleave::swapInPlace(target, pixels);
            }
        }
        if (channels > 1)
            planeinterleave::interleaveSlice(out.data() + k * channels * sectionBytes, planes.data(), pixels,
                                             channels, bytes);
    }

    finishRead(out.release(), int(h0.columns), int(h0.rows), n, fileDimZ * step);
    StackAttributes& a = owner->attributes();
    a.channels = int(channels);
    a.bitDepth = h0.bitDepth();
    std::cout << "IMSubs: exit readLayers" << std::endl;
    return true;
}
