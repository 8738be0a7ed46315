#pragma once
// Zeiss LSM files: little-endian TIFF files whose full-size image IFDs (one
// slice each, one strip per channel) alternate with thumbnail IFDs. The first
// IFD carries tag 34412, the file offset of the CZ_LSMINFO record that gives
// the stack's sizes, voxel size and sample format.
//
// A time series holds DimTime time points: the image IFDs run z fastest,
// then time, and each time point of the file is one time point of the stack
// (the owner's fileTimePoint chooses which one a read takes). A file cut
// short, inside its samples or its directories, gives the time points whose
// images and strips it holds whole; a file that changed on disk since it
// was described is not read again.
//
// With several files each file adds its channels (how a merged stack is read
// again); the files must agree on size and sample depth.
//
// The data type of the record gives the samples' width (8-bit, or 12-bit
// held in 16 bits); every image page must hold samples of that width, in
// fill order 1 or 2. A page that does not refuses the file naming it, or in
// a later time point ends the time points before its own. Floating-point
// data is refused with its reason.
#include "imagefile/fileidentity.h"
#include "imagefile/formats/tiffbaseio.h"

#include <QDataStream>
#include <QVector>

#include <ostream>

namespace lsm {
constexpr qint64 InfoSize = 224;  // bytes of the CZ_LSMINFO record as read
constexpr int ThumbnailMarker = 0; // NewSubfileType of a full-size image IFD

// Sample format codes of IntensityFormat and of the per-channel list.
enum SampleFormat : qint32 { PerChannel = 0, Unsigned8 = 1, Unsigned12 = 2, Float32 = 5 };
} // namespace lsm

// Zeiss's description of the scan, 224 little-endian bytes.
struct CZ_LSMINFO
{
    quint32 u32MagicNumber = 0;        // 0
    qint32 s32StructureSize = 0;       // 4
    qint32 DimX = 0;                   // 8
    qint32 DimY = 0;                   // 12
    qint32 DimZ = 0;                   // 16
    qint32 DimChannels = 0;            // 20
    qint32 DimTime = 0;                // 24
    qint32 IntensityFormat = 0;        // 28
    qint32 ThumbnailX = 0;             // 32
    qint32 ThumbnailY = 0;             // 36
    double VoxelSizeX = 0.0;           // 40, metres
    double VoxelSizeY = 0.0;           // 48
    double VoxelSizeZ = 0.0;           // 56
    double origin[3] = {};             // 64
    quint16 ScanType = 0;              // 88
    quint16 spectralScan = 0;          // 90
    quint32 DataType = 0;              // 92
    quint32 OffsetVectorOverlay = 0;   // 96
    quint32 OffsetInputLut = 0;        // 100
    quint32 OffsetOutputLut = 0;       // 104
    quint32 OffsetChannelColors = 0;   // 108
    double TimeInterval = 0.0;         // 112, seconds
    quint32 u32OffsetChannelDataTypes = 0; // 120
    quint32 OffsetScanInformation = 0; // 124
    quint32 OffsetKsData = 0;          // 128
    quint32 OffsetTimeStamps = 0;      // 132
    quint32 OffsetEventList = 0;       // 136
    quint32 OffsetRoi = 0;             // 140
    quint32 OffsetBleachRoi = 0;       // 144
    quint32 OffsetNextRecording = 0;   // 148
    double further[4] = {};            // 152
    quint32 reserved[7] = {};          // 184
    double furtherDouble = 0.0;        // 212
    quint32 furtherLong = 0;           // 220

    // Sample formats per channel, fetched when IntensityFormat is 0.
    QVector<quint32> channelDataTypes;
};

// Reads the 224 bytes at the stream's position and, for IntensityFormat 0,
// the per-channel formats (only when they lie inside the device).
QDataStream& operator>>(QDataStream& in, CZ_LSMINFO& info);
// Writes the 224 bytes field by field.
QDataStream& operator<<(QDataStream& out, const CZ_LSMINFO& info);
std::ostream& operator<<(std::ostream& out, const CZ_LSMINFO& info);

class ZeissIO : public TiffBaseIO
{
public:
    ZeissIO(ImageFile* owner, const QStringList& fileNames);
    ~ZeissIO() override;

    // A little-endian TIFF file whose first directory holds the LSM
    // information record (tag 34412): Whole, whatever its name; one named
    // ".lsm" (case-sensitive) whose first directory is not in the file:
    // Damaged, which the reader names. canRead: either.
    static FileClaim claim(const QString& fileName);
    static bool canRead(const QString& fileName);

    StackAttributes readAttributes() override;
    bool readLayers(int first, int last, int step) override;

    // No LSM file: the first slice of each channel c is dumped raw to
    // "test%2d.raw" (with c) in the directory of the first file name.
    static QStringList write(QStringList fileNames, StackAttributes attributes,
                             unsigned char* stack, bool overwrite);
    static QStringList write(QStringList fileNames, StackAttributes attributes,
                             unsigned char* stack, int first, int last, int step, bool overwrite);

    CZ_LSMINFO lsmInfo; // record of the file parsed last

private:
    // The file's directories into list; a chain that runs into the file's
    // end after its first directory keeps those before, the reason in *cut.
    bool readIFDs(QVector<TiffIFD>& list, QString* cut);
    bool readLsmInfo(const QVector<TiffIFD>& list);
    bool fail(const QString& message);
    // Refuses the read, naming files[file], which changed since it was described.
    bool failChanged(int file);
    // Ends the time points before the first whose image directory's strips
    // hold less than a plane for one of its channels, in any file, with a
    // note naming it (in the first time point the read refuses it).
    void endTimePointsAtShortLayers();

    QFile* currentFile = nullptr;
    QFileInfo* currentInfo = nullptr;
    QDataStream stream;
    QVector<int> fileChannels; // channels of each file
    QVector<FileIdentity> identities; // of each file as it was described
    // Positions in stkIFD of each file's full-size image IFDs, thumbnails left out.
    QVector<QVector<int>> imageIFDs;
    int fileTimePoints = 1;    // time points every file holds whole
    QString unreadTimePoints;  // why the record's further time points are not read
    double fileDimZ = -1.0;    // slice spacing as the file gives it
    int bytesPerSample = 1;
    bool described = false;    // readAttributes found a readable stack
};
