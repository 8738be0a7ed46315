#pragma once
// A stack stored as a series of single-page TIFF files, one file per z slice,
// uncompressed chunky strips of 8 or 16 bits per sample; and its writer. Each
// file is read in its own byte order and fill order; a file that changed on
// disk since it was described is not read again.
#include "imagefile/fileidentity.h"
#include "imagefile/formats/tiffbaseio.h"

class TiffIO : public TiffBaseIO
{
public:
    TiffIO(ImageFile* owner, const QStringList& fileNames);
    ~TiffIO() override;

    // Any TIFF header ("II" or "MM", 42): Whole when its first IFD lies in
    // the file, else Damaged. canRead: either.
    static FileClaim claim(const QString& fileName);
    static bool canRead(const QString& fileName);

    StackAttributes readAttributes() override;
    bool readLayers(int first, int last, int step) override;
    bool readAll() override;

    // Writes layers 0 .. z - 1, one file per slice.
    static QStringList write(const QStringList& fileNames, StackAttributes attributes,
                             unsigned char* stack, bool overwrite);
    // Writes layers first, first + step, ... (n = (last - first + 1) / step).
    // One name and several slices: the name is a base for base_z0000.tif ...
    static QStringList write(const QStringList& fileNames, StackAttributes attributes,
                             unsigned char* stack, int first, int last, int step, bool overwrite);

    // Writes one slice (x * y * channels samples) as a single-page TIFF file
    // to an open device, such as a file that replaces its target once
    // complete. Empty on success, else what failed; a device that refused a
    // write holds the system's reason.
    static QString writePage(QIODevice& device, const StackAttributes& attributes, const unsigned char* samples);

    // Parsed directories, one list per file.
    QVector<QVector<TiffIFD>> fileIFDs;
    QIODevice* currentFile = nullptr;

private:
    bool readIFDs(QVector<TiffIFD>& list, QString* error);
    bool readFile(int index, unsigned char* destination, qint64 sliceBytes);

    static bool writeHeader(QIODevice* device);
    static bool writeIFD(QIODevice* device, const StackAttributes& attributes);

    int m_appliedStep = 1; // step whose spacing the owner's dimZ holds
    // Each file's page layout, in its own byte order and fill order.
    QVector<TiffPageLayout> m_layouts;
    QVector<FileIdentity> m_identities; // of each file as it was described
};
