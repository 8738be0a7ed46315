#pragma once
// The layout of a headerless raw stack as the import dialog describes it:
// a header to skip, then Z slices of Y rows of X voxels, each voxel its
// channels' samples side by side, one byte a sample at 8 bits and two
// (least significant first) at 12 and 16 bits. Every size is computed in
// 64 bits from values the dialog bounds, so none of them overflows.

#include <QString>
#include <QtGlobal>

class RawLayout
{
public:
    qint64 x = 1, y = 1, z = 1;
    qint64 channels = 1;
    int bitDepth = 8;
    qint64 offset = 0;
    qint64 first = 0, last = 0, step = 1;

    // The bit depth of the combo's item index: 0 "8", 1 "12", 2 "16".
    static int bitDepthOfIndex(int index) { return index * 4 + 8; }

    qint64 bytesPerSample() const { return bitDepth > 8 ? 2 : 1; }
    qint64 sliceBytes() const { return x * y * channels * bytesPerSample(); }
    // Header and every slice: what the file must hold at least.
    qint64 totalBytes() const { return offset + z * sliceBytes(); }

    // Why Open refuses the layout for the named file, in the order the
    // checks run; empty when it may be loaded. `fileSize` is read only
    // when the file exists. Every refusal of the file itself names what is
    // missing: the file name, or the file as it was typed.
    QString refusal(const QString& fileName, bool exists, qint64 fileSize) const;

    // The text of a size label: "<bytes> B".
    static QString sizeText(qint64 bytes) { return QString::number(bytes) + QStringLiteral(" B"); }
};
