/*
 * Reads a series of TIFF files as one stack, a slice per file, and writes a stack back as such a
 * series. Construction with an owner runs readAttributes, which fills fileIFDs, m_layouts and
 * m_identities, indexed alike by file, and describes the stack from the first file. readLayers
 * goes on only if that description was accepted; it checks the strips of the wanted files,
 * allocates one buffer and has readFile fill it slice by slice. Writing is static: write checks
 * the request and settles the names, then writePage sends header, directory and samples in the
 * order SliceLayout computes.
 */
#include "imagefile/formats/tiffio.h"

#include "imagefile/checkedsize.h"
#include "imagefile/fileidentity.h"
#include "imagefile/imagefile.h"
#include "imagefile/planeinterleave.h"
#include "imagefile/replacingfile.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>

#include <iostream>
#include <new>

namespace {

// Layout of one written slice, from its sizes.
struct SliceLayout
{
    int bytesPerSample = 1;
    qint64 rowBytes = 0;
    qint64 rowsPerStrip = 1;
    qint64 strips = 1;
    // Rows in the last strip when it is shorter than the others; 0 means that the last strip is
    // full.
    qint64 leftover = 0;
    int entries = 11;
    // This offset and the two below count from the start of the file, not from the directory.
    qint64 resolutionAt = 0; // E
    qint64 arraysAt = 0;     // D
    qint64 samplesAt = 0;    // I
    qint64 sliceBytes = 0;

    // Example: 1000 x 100 pixels, one channel of 8 bits. A row is 1000 bytes, 65536 / 1000 gives
    // 65 rows per strip, so there are 2 strips with 35 rows left over. With 11 entries the
    // resolutions start at 146, the strip arrays at 162 and the samples at 178.
    explicit SliceLayout(const StackAttributes& a)
    {
        bytesPerSample = a.bitDepth > 8 ? 2 : 1;
        rowBytes = qint64(a.x) * a.channels * bytesPerSample;
        // At most 64 KiB per strip, but never less than one row.
        rowsPerStrip = rowBytes > 0 ? qBound<qint64>(1, 65536 / rowBytes, qMax(a.y, 1)) : 1;
        rowsPerStrip = qMin<qint64>(rowsPerStrip, qMax(a.y, 1));
        // Rounds up, so that a partial last strip is counted.
        strips = (qint64(a.y) + rowsPerStrip - 1) / rowsPerStrip;
        leftover = a.y % rowsPerStrip;
        // The twelfth entry is SamplesPerPixel, which writeIFD adds only for more than one
        // channel; the two conditions must change together or each later offset is wrong.
        entries = a.channels > 1 ? 12 : 11;
        // The 14 is the 8-byte header, the 2-byte entry count and the 4-byte offset of the next
        // directory, around 12 bytes per entry.
        resolutionAt = 12 * entries + 14;
        // Two rationals take 16 bytes; several channels add a 2-byte bit depth each.
        arraysAt = resolutionAt + 16 + (a.channels > 1 ? 2 * a.channels : 0);
        // Each strip has a 4-byte length and a 4-byte offset. A single strip needs no arrays,
        // because both values fit in their entries.
        samplesAt = arraysAt + (strips > 1 ? 8 * strips : 0);
        sliceBytes = rowBytes * a.y;
    }
};

} // namespace

TiffIO::TiffIO(ImageFile* owner, const QStringList& fileNames)
    : TiffBaseIO(owner, fileNames)
{
    // Sized before readAttributes runs, which assigns to fileIFDs by file index.
    fileIFDs.resize(fileNames.size());
    std::cout << "Tiff object created" << std::endl;
    if (owner)
        owner->attributes() = readAttributes();
}

TiffIO::~TiffIO() = default;

FileClaim TiffIO::claim(const QString& fileName)
{
    QFile file(fileName);
    TiffHeaderPeek h;
    if (!peekTiffHeader(file, &h))
        return FileClaim::None;
    std::cout << (h.littleEndian ? "It's little endian" : "It's big endian") << std::endl;
    if (h.magic != tiff::Magic)
        return FileClaim::None;
    // Any TIFF header: a first directory that is not in the file is named
    // when the file is opened, not taken for a file of no known kind.
    QDataStream in(&file);
    in.setByteOrder(h.littleEndian ? QDataStream::LittleEndian : QDataStream::BigEndian);
    quint16 entries = 0;
    // A directory offset inside the header cannot be genuine, and the 2-byte entry count must
    // itself lie in the file before it can be read.
    if (h.firstIFD < tiff::HeaderSize || !fitsInFile(h.firstIFD, 2, 1, file.size()) || !file.seek(h.firstIFD))
        return FileClaim::Damaged;
    in >> entries;
    const bool whole =
        in.status() == QDataStream::Ok && fitsInFile(qint64(h.firstIFD) + 2, entries, tiff::EntrySize, file.size());
    return whole ? FileClaim::Whole : FileClaim::Damaged;
}

bool TiffIO::canRead(const QString& fileName)
{
    return claim(fileName) != FileClaim::None;
}

// Works on currentFile, which the caller must have set and opened. The list is cleared only after
// the header has been accepted, so a bad header leaves the old content in place.
bool TiffIO::readIFDs(QVector<TiffIFD>& list, QString* error)
{
    quint32 first = 0;
    if (!readHeader(currentFile, &first, error)) {
        if (*error == QLatin1String("Magic number 42 not found"))
            std::cout << "You do not know the answer to the great question.  Goodbye" << std::endl;
        return false;
    }
    list.clear();
    return readIFDChain(currentFile, first, list, error);
}

// fileType is set to TIFF only at the very end. An early return therefore hands back a partial
// description that readLayers refuses, while the messages added on the way say why.
StackAttributes TiffIO::readAttributes()
{
    std::cout << "I wanna read attributes of " << files.size() << " files" << std::endl;
    StackAttributes attributes;
    if (files.empty())
        return attributes;
    // Both lists start afresh, so that a repeated call does not append layouts behind old ones and
    // break the match between layout index and file index.
    m_identities.fill(FileIdentity(), int(files.size()));
    m_layouts.clear();
    for (size_t i = 0; i < files.size(); ++i) {
        QFile* file = files[i].get();
        currentFile = file;
        if (!file->open(QIODevice::ReadOnly)) {
            addMessage(QStringLiteral("Could not open %1 read only").arg(file->fileName()));
            currentFile = nullptr;
            return attributes;
        }
        // Taken from the open file whose directories are parsed next, so that readFile can later
        // tell whether it has opened the same one.
        m_identities[int(i)] = fileIdentity(*file);
        QString error;
        const bool ok = readIFDs(fileIFDs[int(i)], &error);
        file->close();
        currentFile = nullptr;
        if (!ok || fileIFDs[int(i)].isEmpty()) {
            addMessage(QStringLiteral("Failed to parse header"));
            addMessage(QStringLiteral("%1: %2").arg(fileInfos[i]->fileName(),
                                                    error.isEmpty() ? QStringLiteral("no image directory") : error));
            return attributes;
        }
        // The byte order is the file's own, as readHeader found it.
        m_layouts.append(pageLayout(fileIFDs[int(i)][0], littleEndian));
    }
    // After the loop the flag holds the byte order of the last file parsed; the printout and the
    // messages below speak of the first.
    littleEndian = m_layouts[0].littleEndian;
    // The directories are this reader's own; stkIFD stays empty.
    std::swap(stkIFD, fileIFDs);
    printIFDs(2);
    // Must come before ifd0 is bound below, since everything from there on looks the directories
    // up in fileIFDs.
    std::swap(stkIFD, fileIFDs);

    const TiffIFD& ifd0 = fileIFDs[0][0];
    const TiffPageLayout& layout0 = m_layouts[0];
    attributes.fileX = int(layout0.width);
    attributes.fileY = int(layout0.length);
    // Depth is the number of files. Further directories within a file add no slices, as readFile
    // uses only the first.
    attributes.fileZ = int(files.size());
    attributes.bitDepth = int(layout0.bitsPerSample);
    attributes.channels = int(layout0.samplesPerPixel);
    attributes.declareMaxValue(declaredMaxSampleValue(ifd0, layout0.littleEndian));
    std::cout << (littleEndian ? "It's little endian" : "it's big endian") << std::endl;
    if (ifd0.contains(tiff::DateTime)) {
        const QString text = ifd0[tiff::DateTime].text();
        std::cout << "date " << text.toStdString() << std::endl;
        attributes.timestamp = tiffDateTime(text);
    }
    // Compression first (with its own text), then the rest of the layout;
    // the first file of a series is named, as every later one is.
    if (files.size() > 1) {
        const QString problem = layoutProblem(ifd0);
        if (!problem.isEmpty()) {
            addMessage(QStringLiteral("%1: %2").arg(fileInfos[0]->fileName(), problem));
            return attributes;
        }
    } else if (!layoutSupported(ifd0)) {
        return attributes;
    }
    if (ifd0.contains(tiff::ImageDescription))
        printTag(ifd0[tiff::ImageDescription]);
    // The file that differs is named, with its size beside the first file's
    // (and its sample width, when that is what differs).
    const auto size = [](const TiffPageLayout& l, bool bits) {
        return QStringLiteral("%1 x %2 pixels of %3 sample%4%5")
            .arg(l.width)
            .arg(l.length)
            .arg(l.samplesPerPixel)
            .arg(l.samplesPerPixel == 1 ? QString() : QStringLiteral("s"))
            .arg(bits ? QStringLiteral(" of %1 bits").arg(l.bitsPerSample) : QString());
    };
    for (int i = 1; i < fileIFDs.size(); ++i) {
        // A file of floating-point or signed samples, or of separate colour
        // planes, would be read in the first file's layout, its samples wrong.
        const QString problem = layoutProblem(fileIFDs[i][0]);
        if (!problem.isEmpty()) {
            addMessage(QStringLiteral("%1: %2").arg(fileInfos[size_t(i)]->fileName(), problem));
            return attributes;
        }
        const TiffPageLayout& other = m_layouts[i];
        // A null result means the layouts agree. A photometric difference gets its own message,
        // because the size text would read the same for both files.
        if (const char* field = other.differingField(layout0)) {
            if (qstrcmp(field, "PhotometricInterpretation") == 0) {
                addMessage(QStringLiteral("%1 has photometric interpretation %2, but %3 has %4: the files of a "
                                          "series must hold alike samples")
                               .arg(fileInfos[size_t(i)]->fileName())
                               .arg(other.photometric)
                               .arg(fileInfos[0]->fileName())
                               .arg(layout0.photometric));
                return attributes;
            }
            const bool bits = qstrcmp(field, "BitsPerSample") == 0;
            addMessage(QStringLiteral("%1 is %2, but %3 is %4: the files of a series must be one size")
                           .arg(fileInfos[size_t(i)]->fileName(), size(other, bits), fileInfos[0]->fileName(),
                                size(layout0, bits)));
            return attributes;
        }
    }
    std::cout << attributes << "exit readAttributes" << std::endl;
    attributes.fileType = TIFF;
    return attributes;
}

// Fills destination with sliceBytes bytes from the first directory of one file, converted to host
// order. The file is open only during this call, and each way out closes it and clears currentFile
// again.
bool TiffIO::readFile(int index, unsigned char* destination, qint64 sliceBytes)
{
    QFile* file = files[size_t(index)].get();
    currentFile = file;
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        addMessage(QStringLiteral("Could not open %1").arg(file->fileName()));
        currentFile = nullptr;
        return false;
    }
    // The strips of a file replaced or rewritten since it was described
    // would not belong with the slices read before; the file opened is asked.
    if (fileIdentity(*file) != m_identities.value(index)) {
        addMessage(changedOnDiskMessage(fileInfos[size_t(index)]->fileName()));
        file->close();
        currentFile = nullptr;
        return false;
    }
    const QVector<TiffIFD>& ifds = fileIFDs[index];
    if (ifds.size() > 1)
        std::cout << "This file has more than 1 IFD, watch out" << std::endl;
    QString error;
    bool ok = !ifds.isEmpty();
    if (ok) {
        const TiffIFD& ifd = ifds[0];
        // The slice is the file's rows, each of the same bytes.
        const qint64 rows = qMax<qint64>(m_layouts.value(index).length, 1);
        ok = readPageRows(file, ifd, 0, rows, sliceBytes / rows, destination, &error);
        // In the file's own byte order and fill order.
        if (ok)
            m_layouts.value(index).samplesToHost(destination, sliceBytes);
    } else {
        error = QStringLiteral("no image directory");
    }
    if (!ok)
        addMessage(QStringLiteral("%1: %2").arg(fileInfos[size_t(index)]->fileName(), error));
    file->close();
    currentFile = nullptr;
    return ok;
}

// With no files the last index is -1, which makes the slice count 0, and readLayers refuses the
// request.
bool TiffIO::readAll()
{
    return readLayers(0, int(files.size()) - 1, 1);
}

// Replaces the owner's stack with the chosen layers. A range that is refused leaves the old stack
// alone; a later failure leaves the owner with none.
bool TiffIO::readLayers(int first, int last, int step)
{
    if (!owner)
        return false;
    StackAttributes& a = owner->attributes();
    // Computed in 64 bits so that extreme int arguments cannot overflow; a step below 1 gives 0
    // slices instead of a division by zero. Layers 0 to 8 at step 3 give 9 / 3 = 3 slices: 0, 3
    // and 6.
    const qint64 n = step >= 1 ? (qint64(last) - first + 1) / step : 0;
    if (first < 0 || n < 1 || qint64(last) >= qint64(files.size()) || a.fileX < 1 || a.fileY < 1 || a.channels < 1) {
        addMessage(QStringLiteral("Trying to read outside of stack"));
        return false;
    }
    // The old stack is given up before the new buffer is requested, so the two need not fit in
    // memory together.
    owner->replaceStack(nullptr);
    if (a.fileType != TIFF) {
        addMessage(QStringLiteral("Nothing is read from files whose description was refused"));
        return false;
    }
    const qint64 slice = checkedProduct({a.fileX, a.fileY, a.channels, a.bitDepth > 8 ? 2 : 1});
    // Every file's strips must hold one slice and lie inside the file, as it
    // was described, before the buffer is allocated; each read asks whether
    // it still is that file.
    for (qint64 k = 0; k < n; ++k) {
        const int index = int(first + k * step);
        const QVector<TiffIFD>& ifds = fileIFDs.value(index);
        const QString error = ifds.isEmpty()
                                  ? QStringLiteral("no image directory")
                                  : stripProblem(ifds[0], 0, a.fileY, slice / a.fileY, m_identities.value(index).size);
        if (!error.isEmpty()) {
            addMessage(QStringLiteral("%1: %2").arg(fileInfos[size_t(index)]->fileName(), error));
            return false;
        }
    }
    std::cout << "Allocating " << n * slice << std::endl;
    SampleBuffer samples = SampleBuffer::tryAllocate(n * slice);
    if (!samples) {
        addMessage(noMemoryMessage());
        return false;
    }
    // The pointer is fetched before the buffer is moved to the owner, because samples no longer
    // holds it afterwards. From then on the owner has the memory and the loop only writes into it.
    unsigned char* buffer = samples.data();
    owner->replaceStack(std::move(samples));
    for (qint64 k = 0; k < n; ++k) {
        if (!readFile(int(first + k * step), buffer + k * slice, slice)) {
            // Drops the partly filled stack, so that slices never read are not taken for image
            // data.
            owner->replaceStack(nullptr);
            return false;
        }
    }
    // A series takes the range of its samples, whatever its first file
    // declares.
    a.maxValue = -1;
    a.declaredMaxValue = -1;
    // The spacing of this read: the file's spacing times this step, never
    // compounded over repeated reads.
    finishRead(buffer, a.fileX, a.fileY, n, a.dimZ > 0 ? a.dimZ / m_appliedStep * step : a.dimZ);
    // Updated only after the division above has used the old step. With a spacing of 0.5 at step
    // 1, a read at step 2 gives 1.0, and a following read at step 3 gives 1.0 / 2 * 3 = 1.5.
    m_appliedStep = step;
    return true;
}

// ------------------------------------------------------------------ writing

bool TiffIO::writeHeader(QIODevice* device)
{
    // Little-endian mark, the number 42, and 8 as the offset of the first directory, which
    // therefore has to follow directly.
    static const char header[8] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
    return device->write(header, 8) == 8;
}

// Expects the device to stand just behind the header, and leaves it where the samples begin.
// writePage has already checked the sizes, so the offsets fit the 32-bit fields.
bool TiffIO::writeIFD(QIODevice* device, const StackAttributes& a)
{
    std::cout << "currently at " << device->pos() << std::endl;
    const SliceLayout l(a);
    std::cout << "rowSize " << l.rowBytes << " rowsperstrip " << l.rowsPerStrip << " strips " << l.strips
              << " leftover " << l.leftover << std::endl;
    // The IFD and its arrays are put together in memory, then written at once.
    QByteArray block(int(l.samplesAt - tiff::HeaderSize), '\0');
    QBuffer buffer(&block);
    buffer.open(QIODevice::ReadWrite);
    QDataStream out(&buffer);
    out.setByteOrder(QDataStream::LittleEndian);
    const auto at = [](qint64 fileOffset) { return quint32(fileOffset); };
    const qint64 base = tiff::HeaderSize; // the block starts after the header
    const quint16 bits = a.bitDepth > 8 ? 16 : 8;
    const TiffResolution xRes = TiffResolution::forSize(a.dimX, 300);
    const TiffResolution yRes = TiffResolution::forSize(a.dimY, 300);

    // TIFF wants the entries in ascending tag order, so a new one must go in its numeric place and
    // be counted in SliceLayout.
    QVector<TiffEntry> entries;
    entries << tiffEntry(tiff::ImageWidth, tiff::LONG, {quint32(a.x)})
            << tiffEntry(tiff::ImageLength, tiff::LONG, {quint32(a.y)});
    TiffEntry bps = tiffEntry(tiff::BitsPerSample, tiff::SHORT, QVector<quint32>(a.channels, bits));
    // Up to two 16-bit values fit in the 4-byte value field of an entry; from three on, the field
    // holds the offset of an array.
    if (a.channels > 2) { // the array area is written below
        bps.valueAtOffset.clear();
        bps.valueOffset = at(l.resolutionAt + 16);
    }
    entries << bps << tiffEntry(tiff::Compression, tiff::SHORT, {1})
            << tiffEntry(tiff::PhotometricInterpretation, tiff::SHORT, {a.channels > 1 ? 2u : 1u});
    TiffEntry offsets = tiffEntry(tiff::StripOffsets, tiff::LONG, {});
    offsets.count = quint32(l.strips);
    // One strip's offset is stored directly in the entry. With more strips the field points to the
    // offset array, which lies behind the array of byte counts.
    offsets.valueOffset = at(l.strips == 1 ? l.samplesAt : l.arraysAt + 4 * l.strips);
    entries << offsets;
    if (a.channels > 1)
        entries << tiffEntry(tiff::SamplesPerPixel, tiff::SHORT, {quint32(a.channels)});
    entries << tiffEntry(tiff::RowsPerStrip, tiff::LONG, {quint32(l.rowsPerStrip)});
    TiffEntry counts = tiffEntry(tiff::StripByteCounts, tiff::LONG, {});
    counts.count = quint32(l.strips);
    counts.valueOffset = at(l.strips == 1 ? l.rowsPerStrip * l.rowBytes : l.arraysAt);
    entries << counts;
    TiffEntry xr = tiffEntry(tiff::XResolution, tiff::RATIONAL, {});
    xr.count = 1;
    xr.valueOffset = at(l.resolutionAt);
    TiffEntry yr = xr;
    yr.tag = tiff::YResolution;
    yr.valueOffset = at(l.resolutionAt + 8);
    entries << xr << yr
            << tiffEntry(tiff::ResolutionUnit, tiff::SHORT, {a.dimX > 0 && a.dimY > 0 ? 3u : 2u});

    out << quint16(entries.size());
    for (const TiffEntry& e : entries)
        out << e;
    // No further directory follows: each file holds a single page.
    out << quint32(0);
    out << xRes.numerator << xRes.denominator << yRes.numerator << yRes.denominator;
    // Two channels already have their depths in the entry, but the layout reserves this area for
    // any count above one, so it is filled to keep the later offsets right.
    if (a.channels > 1)
        for (int c = 0; c < a.channels; ++c)
            out << bits;
    if (l.strips > 1) {
        for (qint64 k = 0; k < l.strips; ++k) {
            const bool last = k == l.strips - 1;
            if (!last)
                std::cout << "writing sbc " << k << "\n";
            // For 100 rows of 1000 bytes in strips of 65 rows the lengths are 65000 and 35000;
            // with samples at 178 the offsets that follow are 178 and 65178.
            out << quint32((last && l.leftover ? l.leftover : l.rowsPerStrip) * l.rowBytes);
        }
        for (qint64 k = 0; k < l.strips; ++k)
            out << quint32(l.samplesAt + k * l.rowsPerStrip * l.rowBytes);
    }
    Q_ASSERT(buffer.pos() == l.samplesAt - base);
    const bool ok = device->write(block) == block.size();
    std::cout << "currently at " << device->pos() << std::endl;
    return ok;
}

QString TiffIO::writePage(QIODevice& device, const StackAttributes& a, const unsigned char* samples)
{
    if (a.x < 1 || a.y < 1 || a.channels < 1)
        return QStringLiteral("Cannot write a slice of %1 x %2 pixels and %3 channels")
            .arg(a.x).arg(a.y).arg(a.channels);
    const SliceLayout layout(a);
    // File offsets in this format are 32 bits wide, so header, directory and samples together must
    // stay within that range.
    if (layout.samplesAt + layout.sliceBytes > qint64(0xFFFFFFFFu))
        return QStringLiteral("A slice of %1 bytes is too large for a TIFF file").arg(layout.sliceBytes);
    if (!writeHeader(&device))
        return QStringLiteral("Couldn't write the header");
    if (!writeIFD(&device, a))
        return QStringLiteral("Couldn't write the IFD");
    if (!writeSlices(device, samples, layout.sliceBytes, 0, 1, 1))
        return QStringLiteral("Couldn't write the samples");
    return QString();
}

// An empty stack gives a last layer of -1 and ends in the complaint that there are no files to
// write.
QStringList TiffIO::write(const QStringList& fileNames, StackAttributes attributes, unsigned char* stack,
                          bool overwrite)
{
    return write(fileNames, attributes, stack, 0, attributes.z - 1, 1, overwrite);
}

QStringList TiffIO::write(const QStringList& fileNames, StackAttributes a, unsigned char* stack, int first, int last,
                          int step, bool overwrite)
{
    std::cout << "Here " << std::endl;
    QStringList complaints;
    // Every complaint goes to the caller as well as to standard output.
    const auto complain = [&](const QString& text) {
        std::cout << text.toStdString() << std::endl;
        complaints << text;
        // Returning the whole list lets a check complain and leave in one statement. An empty list
        // at the end means success.
        return complaints;
    };
    if (fileNames.isEmpty())
        return complain(QStringLiteral("No filenames provided"));
    const qint64 n = step >= 1 ? (qint64(last) - first + 1) / step : 0;
    if (n <= 0)
        return complain(QStringLiteral("No files to write"));
    if (first < 0 || last >= a.z)
        return complain(QStringLiteral("Trying to write outside of stack"));
    if (!stack)
        return complain(QStringLiteral("There are no samples to write"));
    // A single name serves as a base for many slices; otherwise there must be at least one name
    // per slice, and surplus names go unused.
    if (fileNames.size() > 1 && fileNames.size() < n)
        return complain(QStringLiteral("We have %1 names, we need %2").arg(fileNames.size()).arg(n));
    if (a.x < 1 || a.y < 1 || a.channels < 1)
        return complain(QStringLiteral("Cannot write a stack of %1 x %2 pixels and %3 channels")
                            .arg(a.x).arg(a.y).arg(a.channels));

    QStringList names = fileNames;
    if (names.size() == 1 && n > 1) {
        QString base = names[0];
        if (base.endsWith(QLatin1String(".tif")))
            base.chop(4);
        names.clear();
        // The number counts the slices written, not their layers: "cells.tif" with layers 0, 2 and
        // 4 gives cells_z0000.tif, cells_z0001.tif and cells_z0002.tif.
        for (qint64 i = 0; i < n; ++i)
            names << base + QStringLiteral("_z%1.tif").arg(i, 4, 10, QLatin1Char('0'));
    }
    if (!names[0].endsWith(QLatin1String(".tif")))
        names[0] += QLatin1String(".tif");

    const SliceLayout layout(a);
    if (layout.samplesAt + layout.sliceBytes > qint64(0xFFFFFFFFu))
        return complain(QStringLiteral("A slice of %1 bytes is too large for a TIFF file").arg(layout.sliceBytes));
    // All names are looked up before the first file is opened, so an existing file refuses the
    // request before part of the series is written.
    if (!overwrite) {
        for (qint64 i = 0; i < n; ++i)
            if (QFileInfo::exists(names[int(i)]))
                return complain(QStringLiteral("File %1 exists").arg(names[int(i)]));
    }
    for (qint64 k = 0; k < n; ++k) {
        const QString& name = names[int(k)];
        std::cout << "about to write " << name.toStdString() << std::endl;
        // Renamed over the name only once all of it is stored.
        ReplacingFile file(name);
        if (!file.open()) {
            complain(QStringLiteral("Couldn't open %1 for writing").arg(name));
            return complain(file.failure());
        }
        QString failure = writePage(file, a, stack + (first + k * step) * layout.sliceBytes);
        if (!failure.isEmpty())
            failure = QStringLiteral("%1 of %2").arg(failure, name);
        // The commit is tried only when the page was written in full. If the commit itself fails,
        // failure is still empty and only the file's own reason is reported.
        if (failure.isEmpty() && file.commit())
            continue;
        file.discard();
        if (!failure.isEmpty())
            complain(failure);
        // The first failure ends the series; files committed in earlier rounds stay on disk.
        return complain(file.failure());
    }
    return complaints;
}
