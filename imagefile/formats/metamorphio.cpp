/*
 * Describes, loads and writes stacks kept as one TIFF directory plus planes lying at a fixed
 * distance from one another. claim looks only at the header and the first directory, while
 * readAttributes parses the description, keeps the merged directory in stkIFD and remembers the
 * file's identity. readLayers depends on both: it finds plane k by adding k strides to the first
 * plane's strip offsets, and refuses a file whose identity differs. Each completed read records
 * its step, so that the next one can rescale the plane spacing. write needs no parse: it computes
 * every offset first, builds the header in memory and passes it on with the samples.
 */
#include "imagefile/formats/metamorphio.h"

#include "imagefile/checkedsize.h"
#include "imagefile/fileidentity.h"
#include "imagefile/imagefile.h"
#include "imagefile/planeinterleave.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <iostream>
#include <new>

namespace {
// Six 32-bit words for each plane. The reader takes the spacing from the first record alone; the
// writer repeats the record for every plane.
constexpr qint64 UIC2RecordSize = 24; // spacing numerator, denominator, four dates and times
// 3 x 8 bytes of pairs, 2 x 8 of rationals, 4 of length and 5 of text make 49. The offsets 24, 32
// and 40 used in write follow from this order.
constexpr qint64 UIC1BlockSize = 49;  // three pairs, two rationals, length 5 and "um   "
constexpr qint64 UIC1PairSize = 8;     // identifier and value
constexpr quint32 UIC1SpatialCalibration = 3;
constexpr quint32 UIC1XCalibration = 4;
constexpr quint32 UIC1YCalibration = 5;
constexpr quint32 UIC1Units = 6;
} // namespace

// Parsing happens here only for an owner, whose attributes are then replaced even when the file is
// refused: the fileType tells the two apart. Without an owner nothing is opened until
// readAttributes or isValid is called.
MetaMorphIO::MetaMorphIO(ImageFile* owner, const QStringList& fileNames)
    : TiffBaseIO(owner, fileNames)
{
    std::cout << "Creating metamorph object\n";
    if (owner)
        owner->attributes() = readAttributes();
}

MetaMorphIO::~MetaMorphIO() = default;

FileClaim MetaMorphIO::claim(const QString& fileName)
{
    QFile file(fileName);
    TiffHeaderPeek header;
    if (!peekTiffHeader(file, &header))
        return FileClaim::None;
    if (header.magic != tiff::Magic) {
        std::cout << "wrong answer" << std::endl;
        return FileClaim::None;
    }
    // The extension and the header make a MetaMorph file: one whose first
    // directory is not in it (a file cut short) is refused by name when opened.
    const quint32 offset = header.firstIFD;
    // The two bytes asked for are the directory's entry count, the least that must be present
    // before its tags can be searched.
    if (offset < tiff::HeaderSize || !fitsInFile(offset, 2, 1, file.size())) {
        std::cout << "bad offset" << std::endl;
        return fileName.endsWith(QLatin1String(".stk")) ? FileClaim::Damaged : FileClaim::None;
    }
    // A UIC2 entry, which counts the planes, makes a MetaMorph stack
    // whatever the file's name: read as a plain TIFF it would give its
    // first plane only. Stacks are read in little-endian byte order only; a
    // big-endian one is refused by name ("Wrong Endian") rather than shown
    // as its first plane.
    return peekFirstDirectoryTag(file, header, tiff::UIC2) == TagPeek::Present ? FileClaim::Whole : FileClaim::None;
}

bool MetaMorphIO::canRead(const QString& fileName)
{
    // Damaged counts as readable too, so that the file gets as far as readAttributes, which
    // reports what is wrong with it.
    return claim(fileName) != FileClaim::None;
}

// The stride is the end of the last strip less the start of the first. Strips at 1000, 1100 and
// 1200 of 100 bytes each give 1200 + 100 - 1000 = 300. Gaps between strips are counted in, and the
// next plane is taken to begin right where the last strip ends.
qint64 MetaMorphIO::planeStride() const
{
    if (stkIFD.isEmpty() || stkIFD[0].isEmpty())
        return 0;
    const TiffIFD& ifd = stkIFD[0][0];
    const QVector<quint32> offsets = ifd.value(tiff::StripOffsets).valueAtOffset;
    const QVector<quint32> counts = ifd.value(tiff::StripByteCounts).valueAtOffset;
    // Each strip needs both an offset and a byte count; tables of different lengths cannot be
    // paired.
    if (offsets.isEmpty() || offsets.size() != counts.size())
        return 0;
    // Computed in 64 bits, since an offset plus a count may pass 32 bits. Strips listed so that
    // the last ends before the first begins give a negative result, returned as 0 like the other
    // unusable tables.
    const qint64 stride = qint64(offsets.last()) + counts.last() - offsets.first();
    return stride > 0 ? stride : 0;
}

// Can be called repeatedly: each call parses the file anew and replaces the stored directory. The
// result is METAMORPH only when every check passed; a missing x or y calibration does not refuse
// the file.
StackAttributes MetaMorphIO::readAttributes()
{
    std::cout << "enter readAttributes\n";
    StackAttributes attributes;
    if (files.empty())
        return attributes;
    QFile* file = files[0].get();
    const QString name = file->fileName();
    // Every refusal after this point leaves through here, so that the file is closed and the type
    // is UNKNOWN. The returned copy still carries whatever fields were filled in before the
    // refusal. An empty message adds nothing to the messages.
    const auto fail = [&](const QString& message) {
        if (!message.isEmpty())
            addMessage(message);
        file->close();
        attributes.fileType = UNKNOWN;
        std::cout << "exit readAttributes\n";
        return attributes;
    };
    if (!file->open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Unable to open file: %1").arg(name));
    // Taken from the open file before parsing. readLayers compares it with the file it opens, and
    // uses its size as the limit the strips must stay within.
    m_identity = fileIdentity(*file);
    if (!file->seek(0))
        return fail(QStringLiteral("Unable to seek in file: %1").arg(name));
    QDataStream in(file);
    in.setByteOrder(QDataStream::LittleEndian);
    // A file too short for these fields leaves zeros in them, which fail the mark, magic or offset
    // check below, so the stream's status need not be asked.
    quint16 mark = 0, magic = 0;
    qint32 offset = 0;
    in >> mark >> magic >> offset;
    if (mark != tiff::LittleEndianMark)
        return fail(QStringLiteral("Wrong Endian"));
    littleEndian = true;
    if (magic != tiff::Magic)
        return fail(QStringLiteral("Wrong answer"));
    if (offset < tiff::HeaderSize || qint64(offset) > file->size())
        return fail(QStringLiteral("Bad offset: the first image directory of %1 is said to lie at offset %2 of a "
                                   "file of %3 bytes")
                        .arg(QFileInfo(name).fileName(), QString::number(quint32(offset)),
                             QString::number(file->size())));

    // Every IFD of the chain is merged into one directory, the only one kept.
    stkIFD.resize(1);
    // resize keeps what an earlier parse left, so the old directory is dropped here. If the chain
    // below cannot be read the list stays empty, and planeStride then gives 0.
    stkIFD[0].clear();
    QVector<TiffIFD> chain;
    QString error;
    if (!readIFDChain(file, quint32(offset), chain, &error))
        return fail(error);
    TiffIFD merged;
    for (const TiffIFD& ifd : chain)
        for (const TiffEntry& e : ifd)
            merged.insert(e.tag, e);
    // Must come before the plane checks and the UIC readers below: planeStride, readUIC4 and
    // readUIC1 take the directory from stkIFD, not from this local copy.
    stkIFD[0].append(merged);
    // value gives a default entry for an absent tag, hence the separate test with contains. The
    // entry's count, not its values, is the number of planes.
    const TiffEntry uic2 = merged.value(tiff::UIC2);
    if (!merged.contains(tiff::UIC2) || uic2.count == 0)
        return fail(QStringLiteral("%1 has no UIC2 entry: not a MetaMorph stack").arg(name));
    // A field of no values would have its value field read as its value
    // (a depth, a compression, strips of 0 bytes): it is named instead.
    if (const QString empty = emptyFieldProblem(pageLayout(merged, true)); !empty.isEmpty())
        return fail(QStringLiteral("%1: %2").arg(QFileInfo(name).fileName(), empty));

    attributes.fileType = METAMORPH;
    // The counts are unsigned 32-bit in the file and int in the attributes. Capping keeps a value
    // such as 3000000000 from turning negative; it becomes 2147483647 and is left to the size
    // checks below.
    attributes.fileX = int(qMin<quint32>(entryValue(merged, tiff::ImageWidth, 0), quint32(INT_MAX)));
    attributes.fileY = int(qMin<quint32>(entryValue(merged, tiff::ImageLength, 0), quint32(INT_MAX)));
    attributes.fileZ = int(qMin<quint32>(uic2.count, quint32(INT_MAX)));

    if (merged.contains(tiff::BitsPerSample)) {
        const TiffEntry& bits = merged[tiff::BitsPerSample];
        const quint32 depth = firstValue(bits);
        // There is one value per sample of a pixel: 8, 8, 8 passes, while 8, 8, 16 is refused,
        // because the stack has a single depth for all channels.
        for (quint32 b : bits.valueAtOffset)
            if (b != depth)
                return fail(QStringLiteral("Bitdepth per color channel must be equal"));
        attributes.bitDepth = int(depth);
        // The channels are the samples of a pixel: SamplesPerPixel, without
        // which BitsPerSample's count stands for it.
        attributes.channels = int(qMin<quint32>(pageLayout(merged).samplesPerPixel, quint32(INT_MAX)));
        // Samples are held as bytes up to 8 bits and words above: only whole
        // 8- and 16-bit samples map onto that.
        if (depth != 8 && depth != 16)
            return fail(QStringLiteral("%1-bit MetaMorph stacks are not supported, only 8 and 16 bits").arg(depth));
    }
    // Floating-point or signed samples would be read as unsigned integers.
    const QString format = sampleFormatProblem(merged);
    if (!format.isEmpty())
        return fail(QStringLiteral("%1: %2").arg(QFileInfo(name).fileName(), format));
    if (merged.contains(tiff::SamplesPerPixel))
        std::cout << "Samples per pixel: " << entryValue(merged, tiff::SamplesPerPixel, 1) << std::endl;
    // Compression 1, TIFF's value for uncompressed data, stands in when the entry is absent.
    if (!compressionSupported(int(entryValue(merged, tiff::Compression, 1))))
        return fail(QString());
    attributes.maxValue = -1;
    attributes.lens = -1;
    attributes.magnification = -1.0f;
    attributes.hasNotes = false;
    printIFDs(2);

    // A plane is held in one file of 32-bit offsets, and all planes must lie in it.
    if (attributes.channels > 0 && attributes.bitDepth > 0) {
        const qint64 bps = attributes.bitDepth > 8 ? 2 : 1;
        // Dividing the limit instead of multiplying the plane out avoids overflow: with 3 channels
        // of 16 bits, at most 4294967295 / 6 = 715827882 pixels pass. The division cannot be by
        // zero, since channels and depth are above 0 in this block. Refusing a height below 1 here
        // also matters to readLayers, which divides by it.
        if (attributes.fileX < 1 || attributes.fileY < 1 || attributes.channels > 255 ||
            qint64(attributes.fileX) * attributes.fileY > qint64(0xFFFFFFFFu) / (attributes.channels * bps))
            return fail(QStringLiteral("A plane of %1 x %2 pixels and %3 channels is not supported")
                            .arg(attributes.fileX).arg(attributes.fileY).arg(attributes.channels));
        const qint64 stride = planeStride();
        const QVector<quint32> offsets = merged.value(tiff::StripOffsets).valueAtOffset;
        // The first strip's offset plus all planes must stay within the file: 10 planes of stride
        // 300 starting at 1000 need a file of at least 4000 bytes.
        if (stride == 0 || offsets.isEmpty() || !fitsInFile(offsets.first(), attributes.fileZ, stride, file->size()))
            return fail(QStringLiteral("%1 planes of %2 bytes do not fit in %3 (%4 bytes)")
                            .arg(QString::number(attributes.fileZ), QString::number(stride), name,
                                 QString::number(file->size())));
    }

    // The rest of the layout, the defaults of what the directory leaves out
    // applied. Fill order 2 is undone as the planes are read.
    const TiffPageLayout layout = pageLayout(merged, true);
    if (const QString problem = layoutProblem(layout); !problem.isEmpty())
        return fail(QStringLiteral("%1: %2").arg(QFileInfo(name).fileName(), problem));

    // Only the first plane's record is read, so one spacing stands for the whole stack.
    if (!fitsInFile(uic2.valueOffset, 1, UIC2RecordSize, file->size()) || !file->seek(uic2.valueOffset))
        return fail(QStringLiteral("unable to seek in file: %1").arg(name));
    unsigned char record[UIC2RecordSize];
    if (file->read(reinterpret_cast<char*>(record), UIC2RecordSize) != UIC2RecordSize)
        return fail(QStringLiteral("unable to read in file: %1").arg(name));
    const quint32 numerator = longFromBytes(record);
    const quint32 denominator = longFromBytes(record + 4);
    std::cout << "UIC2 " << numerator << " " << denominator << " " << longFromBytes(record + 8) << " "
              << longFromBytes(record + 12) << std::endl;
    // A zero spacing or denominator means the spacing is not known.
    attributes.dimZ = numerator != 0 && denominator != 0 ? double(float(numerator)) / denominator : -1.0;
    // dimZ now holds the file's own spacing, which is that of step 1.
    m_appliedStep = 1;

    // Both calls need the file still open. readUIC1 moves the file position freely, so nothing
    // after it may count on where the file stands.
    readUIC4(file, attributes);
    readUIC1(file, attributes);
    file->close();
    std::cout << "exit readAttributes\n";
    return attributes;
}

// Only logs that the entry exists; no attribute is set from it.
void MetaMorphIO::readUIC4(QFile*, StackAttributes&)
{
    if (!stkIFD.isEmpty() && !stkIFD[0].isEmpty() && stkIFD[0][0].contains(tiff::UIC4))
        std::cout << "UIC4Tag present" << std::endl;
}

// Fills dimX and dimY from a list of identifier and value pairs. For the calibrations and the unit
// the value is itself a file offset, so each is followed and the position put back for the next
// pair. Whatever cannot be followed is passed over, leaving the attributes as they were.
void MetaMorphIO::readUIC1(QFile* file, StackAttributes& attributes)
{
    if (stkIFD.isEmpty() || stkIFD[0].isEmpty() || !stkIFD[0][0].contains(tiff::UIC1))
        return;
    const TiffEntry uic1 = stkIFD[0][0][tiff::UIC1];
    const qint64 size = file->size();
    // A count of 0 asks only that the offset itself lies in the file; how many pairs fit is worked
    // out next.
    if (!fitsInFile(uic1.valueOffset, 0, 1, size) || !file->seek(uic1.valueOffset)) {
        addMessage(QStringLiteral("unable to seek UIC1Tag in file: %1").arg(file->fileName()));
        return;
    }
    // Only the pairs that lie in the file are read.
    const qint64 pairs = qMin<qint64>(uic1.count, (size - uic1.valueOffset) / 8);
    for (qint64 i = 0; i < pairs; ++i) {
        const quint32 id = readLong(file);
        const quint32 value = readLong(file);
        // The position of the next pair, saved before a value's offset is followed.
        const qint64 back = file->pos();
        std::cout << "UIC1Tag " << id << " " << value << std::endl;
        if (id == UIC1XCalibration || id == UIC1YCalibration) {
            if (fitsInFile(value, 2, 4, size) && file->seek(value)) {
                const quint32 num = readLong(file);
                const quint32 den = readLong(file);
                // A zero denominator leaves the dimension unchanged rather than dividing by it.
                if (den != 0)
                    (id == UIC1XCalibration ? attributes.dimX : attributes.dimY) = num * 1.0 / den;
            }
        } else if (id == UIC1Units) {
            if (fitsInFile(value, 1, 4, size) && file->seek(value)) {
                const quint32 length = readLong(file);
                // The length comes from the file, so it is held against the file's size before
                // that many bytes are requested.
                if (fitsInFile(qint64(value) + 4, length, 1, size)) {
                    // The unit as text: up to its first zero, printable characters only.
                    QByteArray unit = file->read(length);
                    unit.truncate(unit.indexOf('\0') < 0 ? unit.size() : unit.indexOf('\0'));
                    QByteArray shown;
                    for (const char ch : unit)
                        if (ch >= 0x20 && ch < 0x7f)
                            shown += ch;
                    // The unit is only logged: dimX and dimY are not converted by it.
                    std::cout << " unit : " << shown.toStdString() << std::endl;
                }
            }
        }
        file->seek(back);
    }
}

bool MetaMorphIO::isValid()
{
    // Runs a full parse, so the stored directory and file identity are replaced as well.
    return readAttributes().fileType == METAMORPH;
}

// Reads planes first, first + step and so on into one new buffer, packed without the file's gaps.
// All requests are checked first, then all strips, and only then is memory allocated.
bool MetaMorphIO::readLayers(int first, int last, int step)
{
    std::cout << "enter readLayers\n";
    if (!owner || files.empty())
        return false;
    StackAttributes& a = owner->attributes();
    // The division rounds down: first 0, last 9, step 3 gives 10 / 3 = 3 planes, namely 0, 3 and
    // 6. A step below 1 yields -1, which avoids dividing by zero and is refused further down.
    const qint64 planes = step >= 1 ? (qint64(last) - first + 1) / step : -1;
    const qint64 planeBytes = checkedProduct({qMax(a.fileX, 0), qMax(a.fileY, 0), qMax(a.channels, 0), a.bitDepth > 8 ? 2 : 1});
    std::cout << "channels: " << a.channels << "\nbitDepth: " << a.bitDepth << "\nlayerSize: " << planeBytes
              << "\nnumLayers: " << planes << "\nbufferSize: " << planes * planeBytes << std::endl;
    const auto refuse = [&](const QString& text) {
        std::cout << text.toStdString() << std::endl;
        addMessage(text);
        return false;
    };
    if (a.channels < 1)
        return refuse(QStringLiteral("Impossible number of channels %1").arg(a.channels));
    if (a.bitDepth < 8)
        return refuse(QStringLiteral("Impossible bit depth %1").arg(a.bitDepth));
    if (first < 0 || first >= a.fileZ)
        return refuse(QStringLiteral("first is invalid %1").arg(first));
    if (last < 0 || last >= a.fileZ)
        return refuse(QStringLiteral("last is invalid"));
    if (step < 1 || planes < 0)
        return refuse(QStringLiteral("step is invalid %1").arg(step));
    // Reached when the step exceeds the range, as with layers 0 to 1 and step 5. It counts as
    // success and leaves the owner's present stack alone.
    if (planes == 0) {
        std::cout << "no layers to read" << std::endl;
        return true;
    }
    if (a.fileType != METAMORPH) {
        owner->replaceStack(nullptr);
        return refuse(QStringLiteral("Nothing is read from a file whose description was refused"));
    }
    const qint64 stride = planeStride();
    if (stkIFD.isEmpty() || stkIFD[0].isEmpty() || stride == 0)
        return refuse(QStringLiteral("The strip tables of %1 are unusable").arg(files[0]->fileName()));
    QFile* file = files[0].get();
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        addMessage(QStringLiteral("Unable to open file: %1").arg(file->fileName()));
        std::cout << "exit readLayers\n";
        return false;
    }
    // Planes of a file replaced or rewritten since it was described would
    // not belong with what was read before; the file opened is asked.
    if (fileIdentity(*file) != m_identity) {
        owner->replaceStack(nullptr);
        file->close();
        return refuse(changedOnDiskMessage(fileInfos[0]->fileName()));
    }
    // Every plane's strips must hold one plane and lie inside the file before
    // the buffer is allocated.
    for (qint64 k = 0; k < planes; ++k) {
        const TiffIFD& ifd = stkIFD[0][0];
        // The distance added to the first plane's strip offsets. With stride 300, first 2 and step
        // 3, k = 1 is plane 5 at 1500.
        const qint64 base = checkedProduct({first + k * step, stride});
        const QString error = base < 0 ? QStringLiteral("Plane %1 lies beyond any file").arg(first + k * step)
                                       : stripProblem(ifd, base, a.fileY, planeBytes / a.fileY, m_identity.size);
        if (!error.isEmpty()) {
            owner->replaceStack(nullptr);
            addMessage(error);
            file->close();
            std::cout << "exit readLayers\n";
            return false;
        }
    }
    // The old stack is let go before the new one is requested, so that both need not fit in memory
    // together.
    owner->replaceStack(nullptr);
    SampleBuffer samples = SampleBuffer::tryAllocate(planes * planeBytes);
    if (!samples) {
        addMessage(noMemoryMessage());
        file->close();
        return false;
    }
    // The pointer has to be fetched before the move, after which samples no longer holds the
    // buffer and the owner does.
    unsigned char* buffer = samples.data();
    owner->replaceStack(std::move(samples));
    const TiffIFD& ifd = stkIFD[0][0];
    // A MetaMorph stack is little-endian; its planes may lie in fill order 2.
    const TiffPageLayout layout = pageLayout(ifd, true);
    for (qint64 k = 0; k < planes; ++k) {
        QString error;
        if (!readPageRows(file, ifd, (first + k * step) * stride, a.fileY, planeBytes / a.fileY,
                            buffer + k * planeBytes, &error)) {
            addMessage(error);
            file->close();
            // Drops the partly filled stack, so buffer must not be used after this.
            owner->replaceStack(nullptr);
            std::cout << "exit readLayers\n";
            return false;
        }
        // Converts the samples in place, plane by plane, once the plane's rows are all there.
        layout.samplesToHost(buffer + k * planeBytes, planeBytes);
    }
    file->close();
    // The spacing of this read: the file's spacing times this step, never
    // compounded over repeated reads.
    finishRead(buffer, a.fileX, a.fileY, planes, a.dimZ > 0 ? a.dimZ / m_appliedStep * step : a.dimZ);
    // Must follow finishRead, whose spacing argument divides by the step of the previous read. A
    // file spacing of 0.5 read with step 2 gives 1.0; read again with step 3 it gives 1.0 / 2 x 3
    // = 1.5.
    m_appliedStep = step;
    std::cout << "stack read" << std::endl << "exit readLayers\n";
    return true;
}

// ------------------------------------------------------------------ writing

QStringList MetaMorphIO::write(const QStringList& fileNames, StackAttributes attributes, unsigned char* stack,
                               bool overwrite)
{
    return write(fileNames, attributes, stack, 0, attributes.z - 1, 1, overwrite);
}

QStringList MetaMorphIO::write(const QStringList& fileNames, StackAttributes a, unsigned char* stack, int first,
                               int last, int step, bool overwrite)
{
    std::cout << "enter MetaMorphIO::write()" << std::endl;
    qint64 planes = 0;
    const QString problem = writeRequestComplaint(fileNames, a, stack, first, last, step, overwrite, &planes);
    if (!problem.isEmpty())
        return QStringList{problem};
    const QString name = fileNames[0];
    qint64 rowBytes = 0;
    // Width, height and bytes per row are written as SHORT entries, so each has to fit in 16 bits.
    // The same call yields rowBytes, on which the layout below rests.
    const QString tooWide = shortPlaneComplaint(a, QStringLiteral("A MetaMorph stack holds planes"), &rowBytes);
    if (!tooWide.isEmpty())
        return QStringList{tooWide};
    std::cout << "filename: " << name.toStdString() << std::endl;

    // Calibration is written only when both sizes are known. Without it the
    // UIC1 entry holds the one pair "spatial calibration off": other readers
    // need the entry to see a MetaMorph stack, and an entry without values is
    // not valid TIFF.
    const bool calibrated = a.dimX > 0 && a.dimY > 0;
    // Several channels also get SamplesPerPixel, which other readers need.
    const int entryCount = 13 + (a.channels > 1 ? 1 : 0);
    // From here each area starts where the one before ends. For one channel, 100 rows, 10 planes
    // and a calibration: the directory ends at 170, strip offsets start at 170, strip counts at
    // 570, the resolutions at 770 and 778, UIC2 at 786, UIC1 at 1026 and the samples at 1075.
    const qint64 valueArea = tiff::HeaderSize + 2 + tiff::EntrySize * entryCount + 4;
    const qint64 bitsAt = valueArea;
    const qint64 offsetsAt = bitsAt + (a.channels > 1 ? 2 * a.channels : 0);
    const qint64 countsAt = offsetsAt + 4 * qint64(a.y);
    const qint64 xResAt = countsAt + 2 * qint64(a.y);
    const qint64 yResAt = xResAt + 8;
    const qint64 uic2At = yResAt + 8;
    const qint64 uic1At = uic2At + UIC2RecordSize * planes;
    const qint64 dataStart = uic1At + (calibrated ? UIC1BlockSize : UIC1PairSize);
    const qint64 planeBytes = rowBytes * a.y;
    // File offsets have 32 bits. The sum is made in 64 bits and checked before any offset is
    // narrowed to quint32.
    if (dataStart + planes * planeBytes > qint64(0xFFFFFFFFu)) {
        return QStringList{QStringLiteral("The stack is too large for a MetaMorph file: %1 bytes, at most 4294967295")
                               .arg(dataStart + planes * planeBytes)};
    }

    // Filled with zeros, so reserved bytes that nothing is written to are 0 in the file.
    QByteArray header(int(dataStart), '\0');
    {
        QBuffer device(&header);
        device.open(QIODevice::ReadWrite);
        QDataStream out(&device);
        out.setByteOrder(QDataStream::LittleEndian);
        out.writeRawData("II", 2);
        out << quint16(tiff::Magic) << quint32(tiff::HeaderSize);
        // One strip per row, for the first plane only. Read back, planeStride gives a.y x
        // rowBytes, exactly the distance at which the later planes are laid down.
        QVector<quint32> offsets(a.y);
        for (int r = 0; r < a.y; ++r)
            offsets[r] = quint32(dataStart + r * rowBytes);
        const quint16 b = a.bitDepth > 8 ? 16 : 8;
        QVector<TiffEntry> entries;
        // TIFF wants entries in ascending tag order, and the list is written as it stands. That is
        // why SamplesPerPixel is slipped in between StripOffsets and RowsPerStrip, and the two UIC
        // entries come last.
        entries << tiffEntry(tiff::ImageWidth, tiff::SHORT, {quint32(a.x)})
                << tiffEntry(tiff::ImageLength, tiff::SHORT, {quint32(a.y)})
                << tiffEntry(tiff::BitsPerSample, tiff::SHORT, QVector<quint32>(a.channels, b), quint32(bitsAt))
                << tiffEntry(tiff::Compression, tiff::SHORT, {1})
                << tiffEntry(tiff::PhotometricInterpretation, tiff::SHORT, {a.channels > 1 ? 2u : 1u})
                << tiffEntry(tiff::StripOffsets, tiff::LONG, offsets, quint32(offsetsAt));
        if (a.channels > 1)
            entries << tiffEntry(tiff::SamplesPerPixel, tiff::SHORT, {quint32(a.channels)});
        entries << tiffEntry(tiff::RowsPerStrip, tiff::SHORT, {1})
                << tiffEntry(tiff::StripByteCounts, tiff::SHORT, QVector<quint32>(a.y, quint32(rowBytes)),
                             quint32(countsAt))
                << tiffEntry(tiff::XResolution, tiff::RATIONAL, {1, 1}, quint32(xResAt))
                << tiffEntry(tiff::YResolution, tiff::RATIONAL, {1, 1}, quint32(yResAt))
                << tiffEntry(tiff::ResolutionUnit, tiff::SHORT, {1});
        TiffEntry uic1 = tiffEntry(tiff::UIC1, tiff::LONG, {}, quint32(uic1At));
        // Set by hand because the count means pairs, not 32-bit values: three pairs when
        // calibrated, otherwise one. UIC2's count below likewise means planes, each having a
        // 24-byte record.
        uic1.count = calibrated ? 3 : 1;
        entries << uic1;
        TiffEntry uic2 = tiffEntry(tiff::UIC2, tiff::RATIONAL, {}, quint32(uic2At));
        uic2.count = quint32(planes);
        entries << uic2;
        // The offsets above were computed from entryCount before this list existed. An entry added
        // without raising it would push the directory into the value area.
        Q_ASSERT(entries.size() == entryCount);
        out << quint16(entries.size());
        for (const TiffEntry& e : entries)
            out << e;
        out << quint32(0);

        // Zeros stay when the spacing is not known, and readAttributes turns them back into -1.
        int num = 0, den = 0;
        if (a.dimZ > 0)
            rationalApproximation(a.dimZ, &num, &den);
        device.seek(uic2At);
        for (qint64 k = 0; k < planes; ++k)
            out << quint32(num) << quint32(den) << quint32(0) << quint32(0) << quint32(0) << quint32(0);
        if (calibrated) {
            int xn = 0, xd = 0, yn = 0, yd = 0;
            rationalApproximation(a.dimX, &xn, &xd);
            rationalApproximation(a.dimY, &yn, &yd);
            device.seek(uic1At);
            // The three pairs take 24 bytes, so the x rational lies at +24, the y rational at +32
            // and the unit's length at +40, with its text following at +44.
            out << UIC1XCalibration << quint32(uic1At + 24) << UIC1YCalibration << quint32(uic1At + 32) << UIC1Units
                << quint32(uic1At + 40) << quint32(xn) << quint32(xd) << quint32(yn) << quint32(yd) << quint32(5);
            out.writeRawData("um   ", 5);
        } else {
            device.seek(uic1At);
            // readUIC1 takes nothing from this pair, so a stack written this way gets no x or y
            // size when read back.
            out << UIC1SpatialCalibration << quint32(0);
        }
    }

    const QStringList complaints = writeHeaderAndSlices(name, header, dataStart, stack, planeBytes, first, planes, step);
    std::cout << "exit MetaMorphIO::write()" << std::endl;
    return complaints;
}
