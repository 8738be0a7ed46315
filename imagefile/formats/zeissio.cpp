#include "imagefile/formats/zeissio.h"

#include "imagefile/fileidentity.h"
#include "imagefile/imagefile.h"
#include "imagefile/planeinterleave.h"
#include "imagefile/replacingfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <memory>
#include <new>
#include <string>

namespace {

const char* scanTypeName(quint16 type)
{
    switch (type) {
    case 0: return "normal x-y-z-scan";
    case 1: return "Z-Scan";
    case 2: return "Line Scan";
    case 3: return "Time series x-y";
    case 4: return "Time series x-z";
    case 5: return "Time series - Mean of ROIs";
    default: return "Unknown scan time";
    }
}

const char* dataTypeName(quint32 type)
{
    switch (type) {
    case 0: return "Scan data";
    case 1: return "Calculated data";
    case 2: return "Animation";
    default: return "Unknown data type";
    }
}

// Name of a sample format code, or null for an unknown one.
const char* formatName(qint64 code)
{
    switch (code) {
    case lsm::Unsigned8: return "8-bit unsigned integer";
    case lsm::Unsigned12: return "12-bit unsigned integer";
    case lsm::Float32: return "32-bit float (for \"Timeseries Mean-of-ROIs\")";
    default: return nullptr;
    }
}

} // namespace

// ------------------------------------------------------------------ the record

QDataStream& operator>>(QDataStream& in, CZ_LSMINFO& info)
{
    in >> info.u32MagicNumber >> info.s32StructureSize >> info.DimX >> info.DimY >> info.DimZ
        >> info.DimChannels >> info.DimTime >> info.IntensityFormat >> info.ThumbnailX >> info.ThumbnailY
        >> info.VoxelSizeX >> info.VoxelSizeY >> info.VoxelSizeZ;
    for (double& v : info.origin)
        in >> v;
    in >> info.ScanType >> info.spectralScan >> info.DataType >> info.OffsetVectorOverlay >> info.OffsetInputLut
        >> info.OffsetOutputLut >> info.OffsetChannelColors >> info.TimeInterval >> info.u32OffsetChannelDataTypes
        >> info.OffsetScanInformation >> info.OffsetKsData >> info.OffsetTimeStamps >> info.OffsetEventList
        >> info.OffsetRoi >> info.OffsetBleachRoi >> info.OffsetNextRecording;
    for (double& v : info.further)
        in >> v;
    for (quint32& v : info.reserved)
        in >> v;
    in >> info.furtherDouble >> info.furtherLong;

    QIODevice* device = in.device();
    if (in.status() != QDataStream::Ok || info.IntensityFormat != lsm::PerChannel || !device)
        return in;
    // The per-channel formats, only when all of them lie inside the file.
    const qint64 back = device->pos();
    if (info.DimChannels <= 0
        || !fitsInFile(info.u32OffsetChannelDataTypes, info.DimChannels, 4, device->size())
        || !device->seek(info.u32OffsetChannelDataTypes))
        return in;
    info.channelDataTypes.clear();
    for (qint32 c = 0; c < info.DimChannels; ++c) {
        quint32 v = 0;
        in >> v;
        info.channelDataTypes.append(v);
    }
    device->seek(back);
    return in;
}

QDataStream& operator<<(QDataStream& out, const CZ_LSMINFO& info)
{
    out << info.u32MagicNumber << info.s32StructureSize << info.DimX << info.DimY << info.DimZ << info.DimChannels
        << info.DimTime << info.IntensityFormat << info.ThumbnailX << info.ThumbnailY << info.VoxelSizeX
        << info.VoxelSizeY << info.VoxelSizeZ;
    for (double v : info.origin)
        out << v;
    out << info.ScanType << info.spectralScan << info.DataType << info.OffsetVectorOverlay << info.OffsetInputLut
        << info.OffsetOutputLut << info.OffsetChannelColors << info.TimeInterval << info.u32OffsetChannelDataTypes
        << info.OffsetScanInformation << info.OffsetKsData << info.OffsetTimeStamps << info.OffsetEventList
        << info.OffsetRoi << info.OffsetBleachRoi << info.OffsetNextRecording;
    for (double v : info.further)
        out << v;
    for (quint32 v : info.reserved)
        out << v;
    out << info.furtherDouble << info.furtherLong;
    return out;
}

std::ostream& operator<<(std::ostream& out, const CZ_LSMINFO& info)
{
    out << "u32MagicNumber " << std::hex << info.u32MagicNumber << std::dec << " s32StructureSize "
        << info.s32StructureSize << "\n";
    out << "DimX " << info.DimX << " DimY " << info.DimY << " DimZ " << info.DimZ << "\n";
    out << "DimChannels " << info.DimChannels << " DimTime " << info.DimTime << "\n";
    out << "Format of intensity values: ";
    if (info.IntensityFormat == lsm::PerChannel) {
        out << " values at u32OffsetChannelDataTypes\n";
        for (quint32 code : info.channelDataTypes) {
            const char* name = formatName(code);
            if (name)
                out << name << "\n";
            else
                out << "No clue man " << code << "\n";
        }
    } else {
        const char* name = formatName(info.IntensityFormat);
        out << (name ? name : "Unknow DataType") << "\n";
    }
    out << "ThumbnailX " << info.ThumbnailX << " ThumbnailY " << info.ThumbnailY << "\n";
    out << "VoxelSizeX " << info.VoxelSizeX << " VoxelSizeY " << info.VoxelSizeY << " VoxelSizeZ "
        << info.VoxelSizeZ << "\n";
    out << "ScanType " << scanTypeName(info.ScanType) << " DataType " << dataTypeName(info.DataType) << "\n";
    out << "offset to description of the vector overlay " << info.OffsetVectorOverlay << "\n";
    out << " offset to the channel input LUT " << info.OffsetInputLut << "\n";
    out << "offset to the color palette " << info.OffsetOutputLut << "\n";
    out << " offset to channel colors and names " << info.OffsetChannelColors << "\n";
    out << "Time Interval for series in s " << info.TimeInterval << "\n";
    out << " offset to array with channel format info " << info.u32OffsetChannelDataTypes << "\n";
    out << "offset to structure w/ info on device settings " << info.OffsetScanInformation << "\n";
    out << " offset to Zeiss Vision KS-3d data " << info.OffsetKsData << "\n";
    out << "offset to structure of real scan times " << info.OffsetTimeStamps << "\n";
    out << " offset to structure of experimental notations " << info.OffsetEventList << "\n";
    out << "offset to struct of ROI used in scan " << info.OffsetRoi << "\n";
    out << " offset to struct describing the bleach region" << info.OffsetBleachRoi << "\n";
    out << "Offset to next whole LSM file in this file " << info.OffsetNextRecording << "\n";
    return out;
}

// ------------------------------------------------------------------ the reader

ZeissIO::ZeissIO(ImageFile* owner, const QStringList& fileNames)
    : TiffBaseIO(owner, fileNames)
{
    littleEndian = true;
    if (owner) {
        owner->attributes() = readAttributes();
        owner->attributes().timePoints = fileTimePoints;
        owner->unreadTimePoints = unreadTimePoints;
    }
}

ZeissIO::~ZeissIO() = default;

FileClaim ZeissIO::claim(const QString& fileName)
{
    QFile file(fileName);
    TiffHeaderPeek header;
    if (!peekTiffHeader(file, &header) || !header.littleEndian || header.magic != tiff::Magic)
        return FileClaim::None;
    // The LSM information record makes an LSM file, whatever its name. A
    // valid TIFF file without one is none, named so or not; one named so
    // whose first directory is not in it is the reader's to name.
    switch (peekFirstDirectoryTag(file, header, tiff::CZLSMInfo)) {
    case TagPeek::Present:
        return FileClaim::Whole;
    case TagPeek::Unreadable:
        return fileName.endsWith(QLatin1String(".lsm"), Qt::CaseSensitive) ? FileClaim::Damaged : FileClaim::None;
    case TagPeek::Absent:
        break;
    }
    return FileClaim::None;
}

bool ZeissIO::canRead(const QString& fileName)
{
    return claim(fileName) != FileClaim::None;
}

bool ZeissIO::fail(const QString& message)
{
    addMessage(message);
    return false;
}

bool ZeissIO::failChanged(int file)
{
    return fail(changedOnDiskMessage(fileInfos[size_t(file)]->fileName()));
}

bool ZeissIO::readIFDs(QVector<TiffIFD>& list, QString* cut)
{
    quint32 first = 0;
    QString error;
    cut->clear();
    if (!readHeader(currentFile, &first, &error))
        return fail(QString("%1: %2").arg(currentInfo->fileName(), error));
    if (!littleEndian) {
        littleEndian = true;
        return fail(QString("%1 is a big-endian TIFF file, not an LSM file").arg(currentInfo->fileName()));
    }
    if (!readIFDChain(currentFile, first, list, &error)) {
        const bool loops = error.contains("loops");
        if (loops)
            std::cout << "old offset = new offset looping" << std::endl;
        // A chain that runs into the file's end keeps the directories
        // before it: the time points they hold whole are read.
        if (loops || list.isEmpty())
            return fail(QString("%1: %2").arg(currentInfo->fileName(), error));
        *cut = error;
        std::cout << currentInfo->fileName().toStdString() << ": " << error.toStdString() << std::endl;
    }
    return !list.isEmpty();
}

bool ZeissIO::readLsmInfo(const QVector<TiffIFD>& list)
{
    const auto it = list.first().constFind(tiff::CZLSMInfo);
    if (it == list.first().constEnd() || it->count == 0)
        return fail(QString("%1 has no LSM information record (tag 34412)").arg(currentInfo->fileName()));
    const quint32 offset = it->valueOffset;
    if (!fitsInFile(offset, lsm::InfoSize, 1, currentFile->size()) || !currentFile->seek(offset))
        return fail(QString("The LSM information record of %1 at offset %2 lies outside the file (%3 bytes)")
                        .arg(currentInfo->fileName(), QString::number(offset), QString::number(currentFile->size())));
    stream.resetStatus();
    lsmInfo = CZ_LSMINFO();
    stream >> lsmInfo;
    if (stream.status() != QDataStream::Ok)
        return fail(QString("Unable to read the LSM information record of %1").arg(currentInfo->fileName()));
    const std::string stars(76, '*');
    std::cout << stars << "\n" << lsmInfo << stars << std::endl;
    return true;
}

namespace {

// The bytes a read takes from each strip of one image directory, its
// strips split evenly between its channels, each channel's strips giving a
// plane of rows x rowBytes: what a strip holds past its rows is not read.
// Empty, with the reason in *problem, when the strips of a channel hold
// less than its plane or do not split its rows into strips. A table the
// read refuses for other reasons (missing, of unequal lengths, fewer
// strips than channels) gives no reason here and is left to it.
QVector<quint32> layerTakes(const TiffIFD& image, int channels, qint64 rows, qint64 rowBytes, QString* problem)
{
    problem->clear();
    const QVector<quint32> offsets = image.value(tiff::StripOffsets).valueAtOffset;
    const QVector<quint32> counts = image.value(tiff::StripByteCounts).valueAtOffset;
    if (channels < 1 || offsets.size() != counts.size() || counts.size() < channels)
        return {};
    const qint64 rowsPerStrip = TiffBaseIO::entryValue(image, tiff::RowsPerStrip, 0);
    const int perChannel = counts.size() / channels;
    QVector<quint32> takes(counts.size(), 0);
    for (int c = 0; c < channels; ++c) {
        QString why;
        const QVector<quint32> channel =
            TiffBaseIO::stripTakes(counts, c * perChannel, perChannel, rowsPerStrip, rows, rowBytes, &why);
        if (!why.isEmpty()) {
            qint64 held = 0;
            for (int s = c * perChannel; s < (c + 1) * perChannel; ++s)
                held += counts[s];
            *problem = held < rows * rowBytes ? QString("the strips of channel %1 hold %2 bytes, a plane needs %3")
                                                    .arg(c + 1).arg(held).arg(rows * rowBytes)
                                              : QString("the strips of channel %1: %2").arg(c + 1).arg(why);
            return {};
        }
        std::copy(channel.begin(), channel.end(), takes.begin() + c * perChannel);
    }
    return takes;
}

// Why the strips of one image directory cannot give a plane for one of its
// channels; empty when they can (or when the read refuses the table).
QString shortLayerProblem(const TiffIFD& image, int channels, qint64 rows, qint64 rowBytes)
{
    QString problem;
    layerTakes(image, channels, rows, rowBytes, &problem);
    return problem;
}

} // namespace

void ZeissIO::endTimePointsAtShortLayers()
{
    const qint64 rowBytes = qint64(lsmInfo.DimX) * bytesPerSample;
    for (int f = 0; f < stkIFD.size() && f < imageIFDs.size() && f < fileChannels.size(); ++f) {
        const QVector<int>& images = imageIFDs[f];
        for (qint64 layer = 0; layer < qint64(fileTimePoints) * lsmInfo.DimZ && layer < images.size(); ++layer) {
            const QString why = shortLayerProblem(stkIFD[f][images[int(layer)]], fileChannels[f], lsmInfo.DimY, rowBytes);
            if (why.isEmpty())
                continue;
            const qint64 t = layer / lsmInfo.DimZ;
            // In the first time point the read refuses the layer by name.
            if (t >= 1) {
                unreadTimePoints = QString("read %1 of %2 time points: layer %3 of %4, in time point %5: %6")
                                       .arg(t).arg(lsmInfo.DimTime).arg(layer % lsmInfo.DimZ)
                                       .arg(fileInfos[size_t(f)]->fileName(), timePointNumber(t), why);
                fileTimePoints = int(t);
                std::cout << unreadTimePoints.toStdString() << std::endl;
            }
            break;
        }
    }
}

StackAttributes ZeissIO::readAttributes()
{
    std::cout << "I wanna read attributes of " << files.size() << " files" << std::endl;
    StackAttributes attributes;
    described = false;
    fileChannels.clear();
    imageIFDs.clear();
    identities.fill(FileIdentity(), int(files.size()));
    fileTimePoints = 1;
    unreadTimePoints.clear();
    qint64 timePoints = -1; // read whole from every file so far
    QString cutShort;       // the file that holds fewer time points than its record
    stkIFD.fill(QVector<TiffIFD>(), int(files.size()));
    if (files.empty())
        return attributes;

    CZ_LSMINFO firstInfo;
    for (size_t i = 0; i < files.size(); ++i) {
        currentFile = files[i].get();
        currentInfo = fileInfos[i].get();
        const QString name = currentInfo->fileName();
        if (!currentFile->open(QIODevice::ReadOnly)) {
            fail("Could not open " + name + " read only");
            return attributes;
        }
        identities[int(i)] = fileIdentity(*currentFile);
        stream.setDevice(currentFile);
        stream.setByteOrder(QDataStream::LittleEndian);
        QString chainCut; // why the directories end before the chain does
        const bool parsed = readIFDs(stkIFD[int(i)], &chainCut) && readLsmInfo(stkIFD[int(i)]);
        stream.setDevice(nullptr);
        const qint64 fileSize = currentFile->size();
        currentFile->close();
        if (!parsed)
            return attributes;
        if (i == 0)
            firstInfo = lsmInfo;

        const TiffIFD& ifd = stkIFD[int(i)].first();
        // A field of no values would have its value field read as its value
        // (samples per pixel, a sample width): it is named instead.
        if (const QString empty = emptyFieldProblem(pageLayout(ifd)); !empty.isEmpty()) {
            fail(QString("Page 1 of %1: %2").arg(name, empty));
            return attributes;
        }
        const quint32 channels = pageLayout(ifd).samplesPerPixel;
        if (channels == 0 || channels > 255) {
            fail(QString("%1 declares %2 samples per pixel").arg(name, QString::number(channels)));
            return attributes;
        }
        if (lsmInfo.DimX <= 0 || lsmInfo.DimY <= 0 || lsmInfo.DimZ <= 0) {
            fail(QString("%1 declares a stack of %2 x %3 x %4 voxels")
                     .arg(name, QString::number(lsmInfo.DimX), QString::number(lsmInfo.DimY),
                          QString::number(lsmInfo.DimZ)));
            return attributes;
        }
        if (i > 0 && (lsmInfo.DimX != firstInfo.DimX || lsmInfo.DimY != firstInfo.DimY
                      || lsmInfo.DimZ != firstInfo.DimZ || lsmInfo.IntensityFormat != firstInfo.IntensityFormat)) {
            fail(QString("%1 does not match %2 in size or sample format").arg(name, fileInfos[0]->fileName()));
            return attributes;
        }
        // The uncompressed samples of every layer must fit in the file.
        const qint64 rowBytes = qint64(lsmInfo.DimX) * (lsmInfo.IntensityFormat == lsm::Unsigned8 ? 1 : 2);
        const qint64 planeMin = qint64(lsmInfo.DimX) * lsmInfo.DimY;
        if (rowBytes > fileSize || !fitsInFile(0, qint64(lsmInfo.DimZ) * channels, planeMin, fileSize)) {
            fail(QString("%1 is too short for %2 x %3 x %4 voxels of %5 channels")
                     .arg(name, QString::number(lsmInfo.DimX), QString::number(lsmInfo.DimY),
                          QString::number(lsmInfo.DimZ), QString::number(channels)));
            return attributes;
        }
        // The image IFDs, z fastest, then time; the time points are those
        // every layer of which has its IFD.
        QVector<int> images;
        for (int k = 0; k < stkIFD[int(i)].size(); ++k)
            if (entryValue(stkIFD[int(i)][k], tiff::NewSubfileType, 0) == quint32(lsm::ThumbnailMarker))
                images.append(k);
        // A whole chain holds an image directory for every time point at
        // least; a chain cut short only those before the cut.
        if (lsmInfo.DimTime < 1 || (chainCut.isEmpty() && lsmInfo.DimTime > images.size())) {
            fail(QString("%1 declares %2 time points, but holds %3 image directories")
                     .arg(name, QString::number(lsmInfo.DimTime), QString::number(images.size())));
            return attributes;
        }
        qint64 whole = qMin<qint64>(lsmInfo.DimTime, images.size() / lsmInfo.DimZ);
        if (whole < 1 && !chainCut.isEmpty()) {
            fail(QString("%1: %2").arg(name, chainCut));
            return attributes;
        }
        QString fileCut;
        if (whole < lsmInfo.DimTime && whole >= 1)
            fileCut = chainCut.isEmpty()
                          ? QString("read %1 of %2 time points: %3 holds image directories for %1 time points of "
                                    "%4 layers")
                                .arg(QString::number(whole), QString::number(lsmInfo.DimTime), name,
                                     QString::number(lsmInfo.DimZ))
                          : QString("read %1 of %2 time points: %3 is cut short in time point %4: %5")
                                .arg(whole).arg(lsmInfo.DimTime).arg(name, timePointNumber(whole), chainCut);
        // Of those, the time points whose strips all lie in the file: a file
        // cut inside its samples keeps the time points before the cut. When
        // not even the first is whole, the read names the missing strip.
        for (qint64 t = 0; t < whole; ++t) {
            QString outside;
            for (qint64 z = 0; z < lsmInfo.DimZ && outside.isEmpty(); ++z) {
                const TiffIFD& image = stkIFD[int(i)][images[int(t * lsmInfo.DimZ + z)]];
                const auto offsets = image.constFind(tiff::StripOffsets);
                const auto counts = image.constFind(tiff::StripByteCounts);
                if (offsets == image.constEnd() || counts == image.constEnd()
                    || offsets->valueAtOffset.size() != counts->valueAtOffset.size())
                    continue; // a damaged table, which the read refuses
                for (int k = 0; k < offsets->valueAtOffset.size() && outside.isEmpty(); ++k)
                    if (!fitsInFile(offsets->valueAtOffset[k], counts->valueAtOffset[k], 1, fileSize))
                        outside = QString("strip %1 of layer %2 lies outside the file (%3 bytes)")
                                      .arg(k).arg(z).arg(fileSize);
            }
            if (outside.isEmpty())
                continue;
            if (t >= 1)
                fileCut = QString("read %1 of %2 time points: %3 is cut short in time point %4: %5")
                              .arg(t).arg(lsmInfo.DimTime).arg(name, timePointNumber(t), outside);
            whole = t >= 1 ? t : whole;
            break;
        }
        // The note is that of the file that holds the fewest time points.
        if (!fileCut.isEmpty() && (timePoints < 0 || whole < timePoints))
            cutShort = fileCut;
        timePoints = timePoints < 0 ? whole : qMin(timePoints, whole);
        imageIFDs.append(images);
        fileChannels.append(int(channels));
    }
    fileTimePoints = int(qMax<qint64>(timePoints, 1));
    unreadTimePoints = cutShort;
    if (!cutShort.isEmpty())
        std::cout << cutShort.toStdString() << std::endl;

    const TiffIFD& first = stkIFD[0].first();
    std::cout << "tif x:" << entryValue(first, tiff::ImageWidth, 0) << "  tif y:"
              << entryValue(first, tiff::ImageLength, 0) << " lsm x:" << lsmInfo.DimX << " y:" << lsmInfo.DimY
              << " z:" << lsmInfo.DimZ << std::endl;

    attributes.fileX = lsmInfo.DimX;
    attributes.fileY = lsmInfo.DimY;
    attributes.fileZ = lsmInfo.DimZ;
    // Sizes in metres; one that is no measurement is unknown (-1).
    const auto micrometres = [](double metres) {
        const double size = metres * 1000000.0;
        return isKnownVoxelSize(size) ? size : -1.0;
    };
    attributes.dimX = micrometres(lsmInfo.VoxelSizeX);
    attributes.dimY = micrometres(lsmInfo.VoxelSizeY);
    attributes.dimZ = micrometres(lsmInfo.VoxelSizeZ);
    fileDimZ = attributes.dimZ;
    int channels = 0;
    for (int c : fileChannels)
        channels += c;
    attributes.channels = channels;

    qint64 format = lsmInfo.IntensityFormat;
    if (format == lsm::PerChannel) {
        for (quint32 code : lsmInfo.channelDataTypes) {
            if (code != lsmInfo.channelDataTypes.first()) {
                fail(QString("%1 holds channels of different data types (%2 and %3), which cannot be read as one "
                             "stack")
                         .arg(fileInfos[0]->fileName(), QString::number(lsmInfo.channelDataTypes.first()),
                              QString::number(code)));
                attributes.bitDepth = -1;
                return attributes;
            }
        }
        format = lsmInfo.channelDataTypes.isEmpty() ? -1 : qint64(lsmInfo.channelDataTypes.first());
    }
    // The width the data type gives the samples of every image page, or
    // with no usable data type, that of the first page.
    QString typeText;
    switch (format) {
    case lsm::Unsigned8:
        attributes.bitDepth = 8;
        attributes.maxValue = 255;
        typeText = "its data type says 8-bit unsigned integers";
        break;
    case lsm::Unsigned12:
        attributes.bitDepth = 16;
        attributes.maxValue = 4095;
        typeText = "its data type says 12-bit unsigned integers, held in 16 bits";
        break;
    case lsm::Float32:
        fail(QString("%1 holds 32-bit floating-point samples (data type 5); only 8-bit and 12-bit unsigned "
                     "integers can be read")
                 .arg(fileInfos[0]->fileName()));
        attributes.bitDepth = -1;
        return attributes;
    default: {
        // No usable format code: the TIFF sample width decides.
        if (format != -1)
            std::cout << "unknown datatype value" << std::endl;
        attributes.maxValue = -1;
        const quint32 bits = pageLayout(first).bitsPerSample;
        if (bits != 8 && bits != 16) {
            fail(QString("%1 holds samples of %2 bits, only 8 and 16 bits can be read")
                     .arg(fileInfos[0]->fileName(), QString::number(bits)));
            return attributes;
        }
        attributes.bitDepth = int(bits);
        typeText = QString("the first page's are %1 bits wide").arg(bits);
        break;
    }
    }
    // Every image page the read takes holds samples of that width, in a
    // layout the read can take (its fill order is undone as it is read). A
    // page unlike that in a later time point ends the time points before its
    // own; in the first, it refuses the file.
    for (size_t f = 0; f < files.size(); ++f) {
        const QString fileName = fileInfos[f]->fileName();
        for (qint64 k = 0; k < qint64(fileTimePoints) * lsmInfo.DimZ && k < imageIFDs[int(f)].size(); ++k) {
            const int index = imageIFDs[int(f)][int(k)];
            TiffPageLayout layout = pageLayout(stkIFD[int(f)][index]);
            // The channels of an image page lie in strips of their own, each
            // read as grey: a page that calls itself colour names its
            // channels so, whatever its samples per pixel say.
            if (layout.photometric == 2)
                layout.photometric = 1;
            layout.samplesPerPixel = 1;
            QString problem = emptyFieldProblem(layout);
            if (problem.isEmpty())
                problem = layout.bitsPerSample != quint32(attributes.bitDepth) && layout.compression == 1
                              ? QString("its samples are %1 bits wide, but %2").arg(layout.bitsPerSample).arg(typeText)
                              : layoutProblem(layout);
            if (problem.isEmpty())
                continue;
            const qint64 t = k / lsmInfo.DimZ;
            if (t == 0) {
                fail(QString("Page %1 of %2: %3").arg(index + 1).arg(fileName, problem));
                attributes.bitDepth = -1;
                return attributes;
            }
            fileTimePoints = int(t);
            unreadTimePoints = QString("read %1 of %2 time points: page %3 of %4, in time point %5: %6")
                                   .arg(t).arg(lsmInfo.DimTime).arg(index + 1)
                                   .arg(fileName, timePointNumber(t), problem);
            std::cout << unreadTimePoints.toStdString() << std::endl;
            break;
        }
    }
    // The data type gives the range of the samples, which every operation
    // keeps as the floor of the stack's largest value.
    attributes.declareMaxValue(attributes.maxValue);
    bytesPerSample = attributes.bitDepth > 8 ? 2 : 1;
    endTimePointsAtShortLayers();
    std::cout << "*** Done reading attributes ***" << std::endl;
    attributes.fileType = ZEISS;
    described = true;
    return attributes;
}

bool ZeissIO::readLayers(int first, int last, int step)
{
    if (!owner || files.empty() || !described || fileChannels.size() != int(files.size())
        || imageIFDs.size() != int(files.size()))
        return fail("The LSM description was not read, so no layers can be");
    const QString name = fileInfos[0]->fileName();
    if (step < 1 || first < 0 || last < first || last >= lsmInfo.DimZ || (qint64(last) - first + 1) / step < 1)
        return fail(QString("Layers %1 to %2 with step %3 are not in the %4 layers of %5")
                        .arg(first).arg(last).arg(step).arg(lsmInfo.DimZ).arg(name));

    const int b = bytesPerSample;
    const qint64 n = (qint64(last) - first + 1) / step;
    const qint64 pixels = qint64(lsmInfo.DimX) * lsmInfo.DimY;
    const qint64 p = pixels * b;
    qint64 channels = 0;
    for (int c : fileChannels)
        channels += c;
    const qint64 slice = p * channels;
    std::cout << "Ready to read " << first << " " << last << " " << step << std::endl;

    const qint64 time = owner->fileTimePoint;
    if (time < 0 || time >= fileTimePoints)
        return fail(QString("%1 holds %2 time points; time point %3 is not in it")
                        .arg(name, QString::number(fileTimePoints), timePointNumber(time)));

    // Strips of a file replaced or rewritten since it was described would
    // not belong with the time points read before: asked of the names here
    // and of the files opened below.
    if (const int changed = firstChangedFile(files, identities); changed >= 0)
        return failChanged(changed);
    // Find every layer's image IFD and check its strips before anything is allocated.
    std::vector<std::vector<const TiffIFD*>> layers(files.size());
    for (size_t f = 0; f < files.size(); ++f) {
        const QVector<TiffIFD>& list = stkIFD[int(f)];
        const QVector<int>& images = imageIFDs[int(f)];
        const qint64 fileSize = currentFileSize(*fileInfos[f]);
        const QString fileName = fileInfos[f]->fileName();
        if (f == 0)
            std::cout << "stkIFD size=" << list.size() << "\t" << images.size() << std::endl;
        for (qint64 k = 0; k < n; ++k) {
            const qint64 layer = time * lsmInfo.DimZ + first + k * step;
            if (layer >= images.size()) {
                std::cout << "AHHHHHH!" << std::endl;
                return fail(QString("%1 holds fewer image directories than layer %2 needs")
                                .arg(fileName, QString::number(first + k * step)));
            }
            const TiffIFD& ifd = list[images[int(layer)]];
            const auto offsets = ifd.constFind(tiff::StripOffsets);
            const auto counts = ifd.constFind(tiff::StripByteCounts);
            if (offsets == ifd.constEnd() || counts == ifd.constEnd()
                || offsets->valueAtOffset.size() != counts->valueAtOffset.size()
                || offsets->valueAtOffset.size() < fileChannels[int(f)])
                return fail(QString("Layer %1 of %2 has %3 strips for %4 channels")
                                .arg(QString::number(first + k * step), fileName,
                                     QString::number(offsets == ifd.constEnd() ? 0 : offsets->valueAtOffset.size()),
                                     QString::number(fileChannels[int(f)])));
            for (int s = 0; s < offsets->valueAtOffset.size(); ++s)
                if (!fitsInFile(offsets->valueAtOffset[s], counts->valueAtOffset[s], 1, fileSize)) {
                    std::cout << "Could not read at " << offsets->valueAtOffset[s] << std::endl;
                    return fail(QString("Strip %1 of layer %2 of %3 lies outside the file")
                                    .arg(s).arg(first + k * step).arg(fileName));
                }
            layers[f].push_back(&ifd);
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
    SampleBuffer out = SampleBuffer::tryAllocate(n * slice);
    std::unique_ptr<unsigned char[]> scratch;
    if (out && channels > 1)
        scratch.reset(new (std::nothrow) unsigned char[size_t(slice)]);
    if (!out || (channels > 1 && !scratch))
        return fail(noMemoryMessage());
    std::vector<const unsigned char*> planes;
    for (qint64 c = 0; c < channels && scratch; ++c)
        planes.push_back(scratch.get() + c * p);

    for (qint64 k = 0; k < n; ++k) {
        std::cout << "Found layer reading " << k * slice << " bytes" << std::endl;
        qint64 channel = 0;
        for (size_t f = 0; f < files.size(); ++f) {
            QFile& file = *files[f];
            const int fc = fileChannels[int(f)];
            const TiffIFD& ifd = *layers[f][size_t(k)];
            // In the page's fill order; an LSM file is little-endian.
            const TiffPageLayout layout = pageLayout(ifd, true);
            const QVector<quint32>& offsets = ifd[tiff::StripOffsets].valueAtOffset;
            // Strips split evenly between the channels; one per channel in a
            // plain LSM file. Each gives the rows it holds, no padding.
            const int perChannel = offsets.size() / fc;
            QString problem;
            const QVector<quint32> takes = layerTakes(ifd, fc, lsmInfo.DimY, qint64(lsmInfo.DimX) * b, &problem);
            if (!problem.isEmpty())
                return fail(QString("Layer %1 of %2: %3")
                                .arg(QString::number(first + k * step), fileInfos[f]->fileName(), problem));
            for (int c = 0; c < fc; ++c, ++channel) {
                unsigned char* target = channels == 1 ? out.data() + k * p : scratch.get() + channel * p;
                qint64 got = 0;
                for (int s = c * perChannel; s < (c + 1) * perChannel; ++s) {
                    const qint64 want = takes[s];
                    if (want <= 0)
                        continue;
                    if (!file.seek(offsets[s]) || file.read(reinterpret_cast<char*>(target + got), want) != want)
                        return fail("Unable to read in file: " + fileInfos[f]->fileName());
                    got += want;
                }
                layout.samplesToHost(target, got);
            }
        }
        if (channels > 1)
            planeinterleave::interleaveSlice(out.data() + k * slice, planes.data(), pixels, channels, b);
    }

    finishRead(out.release(), lsmInfo.DimX, lsmInfo.DimY, n, fileDimZ * step);
    StackAttributes& attributes = owner->attributes();
    attributes.channels = int(channels);
    attributes.bitDepth = b == 2 ? 16 : 8;
    std::cout << "*** Done reading lsm ***" << std::endl;
    return true;
}

QStringList ZeissIO::write(QStringList fileNames, StackAttributes attributes, unsigned char* stack, bool overwrite)
{
    return write(fileNames, attributes, stack, 0, attributes.z - 1, 1, overwrite);
}

QStringList ZeissIO::write(QStringList fileNames, StackAttributes attributes, unsigned char* stack, int, int, int,
                           bool overwrite)
{
    // No LSM writer: the first slice of each channel is dumped raw, beside
    // the file name asked for.
    QStringList complaints;
    if (!stack || attributes.x <= 0 || attributes.y <= 0 || attributes.z <= 0 || attributes.channels <= 0)
        return {QStringLiteral("Nothing to write: the stack has no samples")};
    const QDir dir = fileNames.isEmpty() ? QDir::current() : QFileInfo(fileNames.first()).absoluteDir();
    QStringList paths;
    for (int c = 0; c < attributes.channels; ++c)
        paths << dir.filePath(QString::asprintf("test%2d.raw", c));
    if (!overwrite)
        for (const QString& path : paths)
            if (QFileInfo::exists(path))
                return {QStringLiteral("File exists")};

    const int b = attributes.bitDepth > 8 ? 2 : 1;
    const qint64 pixels = qint64(attributes.x) * attributes.y;
    std::unique_ptr<unsigned char[]> plane(new (std::nothrow) unsigned char[size_t(pixels * b)]);
    if (!plane)
        return {QStringLiteral("Could not allocate component channels for Zeiss write")};
    std::vector<std::unique_ptr<ReplacingFile>> files;
    for (int c = 0; c < attributes.channels; ++c) {
        // Channel c of the first slice.
        if (b == 1) {
            for (qint64 v = 0; v < pixels; ++v)
                plane[size_t(v)] = stack[v * attributes.channels + c];
        } else {
            const unsigned short* src = reinterpret_cast<const unsigned short*>(stack);
            unsigned short* dst = reinterpret_cast<unsigned short*>(plane.get());
            for (qint64 v = 0; v < pixels; ++v)
                dst[v] = src[v * attributes.channels + c];
        }
        auto& file = *files.emplace_back(std::make_unique<ReplacingFile>(paths[c]));
        if (!file.open())
            return {"Unable to open file: " + paths[c], file.failure()};
        if (file.write(reinterpret_cast<const char*>(plane.get()), pixels * b) != pixels * b)
            return {"Unable to write in file: " + paths[c], file.failure()};
    }
    // The files are replaced together once every one is complete.
    for (const auto& file : files)
        if (!file->commit())
            return {file->failure()};
    return complaints;
}
