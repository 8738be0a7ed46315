#pragma once
// What the TIFF-based writers share: entries to write, resolutions, the
// checks of a write request and the writing of header and slices.
#include "imagefile/stackattributes.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

struct TiffEntry;

// An entry to write: count from the values (pairs for RATIONAL); values that
// do not fit in the entry go to offset.
TiffEntry tiffEntry(quint16 tag, quint16 fieldType, const QVector<quint32>& values, quint32 offset = 0);

// A resolution in pixels per centimetre for a voxel size in micrometres.
struct TiffResolution
{
    quint32 numerator = 1;
    quint32 denominator = 1;
    // Known sizes (> 0): (p, q) = rationalApproximation(size / 10000) stored
    // as q / p; sizes too small for that fraction are stored as the rounded
    // number of pixels per centimetre over 1. Unknown sizes: unknown / 1.
    static TiffResolution forSize(double size, quint32 unknown);
};

// The first complaint about a request to write layers first, first + step,
// ..., last of a stack of a.z layers into the single file fileNames[0]: a
// range outside the stack, or no name. Empty when there is none; *planes
// gets the number of layers asked for.
QString writeRangeComplaint(const QStringList& fileNames, const StackAttributes& a, int first, int last, int step,
                            qint64* planes);
// "File <name> exists" when the file exists and overwrite is off; empty otherwise.
QString existingFileComplaint(const QString& name, bool overwrite);

// Writes n slices of sliceBytes each, slices first, first + step, ..., from
// stack at the device's position; with step 1 in one write. False when a
// write stores fewer bytes than given.
bool writeSlices(QIODevice& device, const unsigned char* stack, qint64 sliceBytes, qint64 first, qint64 n,
                 qint64 step);

// The first complaint about writing a stack into one file: the range
// (writeRangeComplaint), no samples, or an existing file kept. *planes gets
// the number of layers asked for.
QString writeRequestComplaint(const QStringList& fileNames, const StackAttributes& a, const unsigned char* stack,
                              int first, int last, int step, bool overwrite, qint64* planes);
// Planes whose width, length and row byte count must fit SHORT entries:
// "<what> of at most 65535 x 65535 pixels ..." when they do not (what: e.g.
// "A multi-page TIFF holds images"), empty when they do. *rowBytes gets the
// bytes of one row.
QString shortPlaneComplaint(const StackAttributes& a, const QString& what, qint64* rowBytes);
// Writes a file made of header (which ends at dataStart) and then n slices
// as writeSlices does; the complaints "failed at" / "failed write" of what
// went wrong and then writeFailure's, empty when all was written. The file
// is replaced only when all of it is stored (an old file stays otherwise).
QStringList writeHeaderAndSlices(const QString& name, const QByteArray& header, qint64 dataStart,
                                 const unsigned char* stack, qint64 sliceBytes, qint64 first, qint64 n, qint64 step);
// "Cannot write <name>: <reason>" (without ": <reason>" when it is empty).
QString writeFailure(const QString& name, const QString& reason);
