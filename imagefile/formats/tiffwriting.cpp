/*
 * Builds directory entries and resolution fractions for TIFF output, and supplies the request
 * checks and write steps that writers can share. The complaint functions return an empty string
 * when they find nothing wrong, so they can be run in turn and stopped at the first text.
 * writeHeaderAndSlices joins a finished header to the chosen planes by way of writeSlices, in a
 * file that takes its final name only on success.
 */
#include "imagefile/formats/tiffwriting.h"

#include "imagefile/formats/tiffbaseio.h"
#include "imagefile/replacingfile.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <iostream>

TiffEntry tiffEntry(quint16 tag, quint16 fieldType, const QVector<quint32>& values, quint32 offset)
{
    TiffEntry entry;
    entry.tag = tag;
    entry.fieldType = fieldType;
    // A rational is a numerator and a denominator, so two values count as one.
    entry.count = quint32(fieldType == tiff::RATIONAL ? values.size() / 2 : values.size());
    entry.valueAtOffset = values;
    entry.valueOffset = offset;
    return entry;
}

TiffResolution TiffResolution::forSize(double size, quint32 unknown)
{
    TiffResolution r;
    // Written as a negation so that NaN takes this branch along with zero and negative sizes.
    if (!(size > 0)) {
        r.numerator = unknown;
        r.denominator = 1;
        return r;
    }
    int p = 0, q = 1;
    TiffBaseIO::rationalApproximation(size / 10000.0, &p, &q);
    if (p > 0 && q > 0) {
        // The fraction is swapped because the size is a length per pixel and TIFF stores pixels
        // per length: 1/20000 cm becomes 20000/1.
        r.numerator = quint32(q);
        r.denominator = quint32(p);
    } else {
        // Below 1/65535 cm the fraction has a zero numerator: store the
        // pixels per centimetre directly rather than a zero denominator.
        const double perCm = std::round(10000.0 / size);
        // Held between 1 and the largest 32-bit value, since converting a larger double would be
        // undefined.
        r.numerator = perCm >= 4294967295.0 ? 0xFFFFFFFFu : quint32(qMax(1.0, perCm));
        r.denominator = 1;
    }
    return r;
}

bool writeSlices(QIODevice& device, const unsigned char* stack, qint64 sliceBytes, qint64 first, qint64 n,
                 qint64 step)
{
    // Adjacent slices go out in a single write; other steps need one write per slice.
    if (step == 1) {
        const qint64 bytes = n * sliceBytes;
        return device.write(reinterpret_cast<const char*>(stack + first * sliceBytes), bytes) == bytes;
    }
    bool ok = true;
    for (qint64 k = 0; k < n; ++k) {
        const char* from = reinterpret_cast<const char*>(stack + (first + k * step) * sliceBytes);
        // The write stands before "&& ok" so that it still runs after a failure, while the result
        // stays false.
        ok = device.write(from, sliceBytes) == sliceBytes && ok;
    }
    return ok;
}

// Sets planes even when it complains; a step below 1 gives 0 and is refused as out of range.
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
    // The first name can be looked up here because the range check has already turned away an
    // empty list.
    return existingFileComplaint(fileNames[0], overwrite);
}

// Sets rowBytes in either case, computed in 64 bits so that the comparison with 65535 sees the
// true size.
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
    // Written beside the file and renamed over it once every byte is stored:
    // a write the system refuses half-way leaves any old file as it was.
    ReplacingFile file(name);
    if (!file.open()) {
        complaints << QStringLiteral("failed at") << QStringLiteral("failed write") << file.failure();
        return complaints;
    }
    if (file.write(header) != header.size())
        complaints << QStringLiteral("failed write");
    // Samples start at dataStart, which may lie beyond the end of the header.
    if (!file.seek(dataStart))
        complaints << QStringLiteral("failed at");
    if (!writeSlices(file, stack, sliceBytes, first, n, step))
        complaints << QStringLiteral("failed write");
    if (complaints.isEmpty() && file.commit()) {
        std::cout << "stack written" << std::endl;
        return complaints;
    }
    // Also reached when only the commit failed; the list then holds just the file's own reason, so
    // it is not mistaken for success.
    file.discard();
    complaints << file.failure();
    return complaints;
}

QString writeFailure(const QString& name, const QString& reason)
{
    return ReplacingFile::failure(name, reason);
}
