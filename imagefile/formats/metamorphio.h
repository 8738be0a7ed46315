#pragma once
// MetaMorph STK stacks: a little-endian TIFF file with one IFD describing the
// first plane; the planes follow one another with the same strip layout.
// UIC2 (33629) gives the plane count and spacing, UIC1 (33628) the x and y
// calibration. A file that changed on disk since it was described is not
// read again.
#include "imagefile/fileidentity.h"
#include "imagefile/formats/tiffbaseio.h"

class QFile;

class MetaMorphIO : public TiffBaseIO
{
public:
    MetaMorphIO(ImageFile* owner, const QStringList& fileNames);
    ~MetaMorphIO() override;

    // A little-endian TIFF header and a UIC2 entry in the first IFD: Whole,
    // whatever the name; a name ending in ".stk" whose first IFD is not in
    // the file: Damaged, which the reader names. canRead: either.
    static FileClaim claim(const QString& fileName);
    static bool canRead(const QString& fileName);

    StackAttributes readAttributes() override;
    bool isValid() override;
    bool readLayers(int first, int last, int step) override;

    // Writes layers 0 .. z - 1 to the first name.
    static QStringList write(const QStringList& fileNames, StackAttributes attributes,
                             unsigned char* stack, bool overwrite);
    // Writes layers first, first + step, ... (n = (last - first + 1) / step).
    static QStringList write(const QStringList& fileNames, StackAttributes attributes,
                             unsigned char* stack, int first, int last, int step, bool overwrite);

private:
    void readUIC1(QFile* file, StackAttributes& attributes);
    void readUIC4(QFile* file, StackAttributes& attributes);
    // Bytes from one plane to the next, from the strip tables (0 when they are unusable).
    qint64 planeStride() const;

    int m_appliedStep = 1; // step whose spacing the owner's dimZ holds
    FileIdentity m_identity; // of the file as it was described
};
