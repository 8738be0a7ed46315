#pragma once
// DeltaVision image files: a 1024-byte header of the MRC family, an optional
// extended header, then the image sections (one wavelength of one layer of
// one time point each, fileX * fileY pixels, x fastest).
//
// The byte order of every header field and sample is the file's own: the
// identifier at byte 96 reads 0xC0A0 in it (bytes C0 A0 in a big-endian file,
// A0 C0 in a little-endian one). A file without the identifier is read most
// significant byte first. The image-sequence field gives the order in which
// layers, time points and wavelengths follow each other; the header's
// sections must be exactly its layers x wavelengths x time points, and each
// time point of the file is one time point of the stack (the owner's
// fileTimePoint chooses which one a read takes). A file cut short gives the
// time points whose sections it holds whole; a file that changed on disk
// since its header was read is not read again.
//
// With several files each file adds its wavelengths as further channels
// (how a merged stack is read again); the files must agree on size and mode.
#include "imagefile/fileidentity.h"
#include "imagefile/imageio.h"

#include <QVector>

namespace deltavision {
constexpr qint64 HeaderSize = 1024;

// Header offsets.
constexpr int ColumnsOffset = 0;            // 4 bytes, unsigned
constexpr int RowsOffset = 4;               // 4 bytes, unsigned
constexpr int SectionsOffset = 8;           // 4 bytes, unsigned
constexpr int ModeOffset = 12;              // 4 bytes, unsigned
constexpr int SpacingXOffset = 40;          // float, micrometres
constexpr int SpacingYOffset = 44;          // float
constexpr int SpacingZOffset = 48;          // float
constexpr int ExtendedSizeOffset = 92;      // 4 bytes, unsigned
constexpr int IdentifierOffset = 96;        // 2 bytes
constexpr int SubResolutionsOffset = 132;   // 2 bytes
constexpr int ZReductionOffset = 134;       // 2 bytes
constexpr int TimePointsOffset = 180;       // 2 bytes
constexpr int ImageSequenceOffset = 182;    // 2 bytes
constexpr int WavelengthsOffset = 196;      // 2 bytes

constexpr quint16 Identifier = 0xC0A0;

enum PixelMode : quint32 {
    ModeByte = 0,          // 8-bit
    ModeShort = 1,         // 16-bit (taken as unsigned)
    ModeFloat = 2,         // 32-bit float: not read
    ModeComplexShort = 3,  // two 16-bit integers: not read
    ModeComplexFloat = 4,  // two 32-bit floats: not read
    ModeUnsignedShort = 6  // 16-bit unsigned
};

// Order of the sections: the letters name the axes from fastest to slowest.
enum ImageSequence : quint16 { SequenceZTW = 0, SequenceWZT = 1, SequenceZWT = 2 };

struct Header
{
    bool littleEndian = false;
    bool hasIdentifier = false;
    quint16 identifier = 0;   // as read most significant byte first
    quint32 columns = 0;
    quint32 rows = 0;
    quint32 sections = 0;
    quint32 mode = 0;
    float spacingX = 0.0f;
    float spacingY = 0.0f;
    float spacingZ = 0.0f;
    quint32 extendedSize = 0;
    quint16 subResolutions = 0;
    quint16 zReduction = 0;
    quint16 timePoints = 0;
    quint16 sequence = 0;
    quint16 wavelengths = 0;

    // Byte position of the first section.
    qint64 dataOffset() const { return HeaderSize + qint64(extendedSize); }
    // 8 for mode 0, 16 for modes 1 and 6, 32 for 2 and 3, 64 for 4, else 0.
    int bitDepth() const;
    // Whether the samples can be read (modes 0, 1 and 6).
    bool readableMode() const { return mode == ModeByte || mode == ModeShort || mode == ModeUnsignedShort; }
    // Layers per time point and wavelength: sections / (wavelengths * time points).
    quint32 layers() const;
    // Whether the sections are exactly layers x wavelengths x time points.
    bool countsFit() const;
    // Section that holds layer `layer` of wavelength `wave` of time point `time`.
    qint64 sectionIndex(qint64 layer, qint64 wave, qint64 time) const;
};

// Decodes the 1024 header bytes.
Header parseHeader(const unsigned char* bytes);

// Field readers: 2 or 4 bytes, or an IEEE single float, in the given order.
quint16 readUInt16(const unsigned char* p, bool littleEndian);
quint32 readUInt32(const unsigned char* p, bool littleEndian);
float readFloat(const unsigned char* p, bool littleEndian);
} // namespace deltavision

class DeltaVisionIO : public ImageIO
{
public:
    DeltaVisionIO();
    DeltaVisionIO(ImageFile* owner, const QStringList& fileNames);
    ~DeltaVisionIO() override;

    // A 1024-byte header with non-zero sizes and a known pixel mode (0 to 4,
    // or 6), and non-zero wavelengths and time points unless it carries the
    // identifier (the description then says what is wrong with them); or
    // such a header cut short that still carries the identifier, which the
    // description refuses as cut short. Whole when its counts come out and
    // the file holds every section; else Damaged when it carries the
    // identifier, and none of ours without it. canRead: either.
    static FileClaim claim(const QString& fileName);
    static bool canRead(const QString& fileName);

    StackAttributes readAttributes() override;
    bool readLayers(int first, int last, int step) override;

    qint64 dataOffset = 0; // position of the first section of the first file

private:
    bool fail(const QString& message);
    // Refuses the read, naming files[file], which changed since it was described.
    bool failChanged(int file);

    QVector<deltavision::Header> headers; // one per file, set by readAttributes
    QVector<FileIdentity> identities;     // of each file as its header was read
    int fileTimePoints = 1;               // time points every file holds whole
    QString unreadTimePoints;             // why the header's further time points are not read
    bool described = false;               // readAttributes found every header sound
    double fileDimZ = -1.0;               // slice spacing as the file gives it
};
