#pragma once
// Private records that Andor camera software stores in multi-page TIFF files
// under tags 34361 (MMHEADER), 34362 (MMSTAMP) and 34363 (MMEXTRA). The
// records are packed; every field is read on its own in the file's byte order.
#include <QDataStream>
#include <QtGlobal>

#include <ostream>

namespace andor {
constexpr quint16 TagMMHeader = 34361;
constexpr quint16 TagMMStamp = 34362;
constexpr quint16 TagMMExtra = 34363;
constexpr quint16 TagFuture1 = 34364;
constexpr quint16 TagFuture2 = 34365;

// Sizes of the packed records in the file.
constexpr qint64 DimInfoSize = 100;
constexpr qint64 MMHeaderSize = 1456;
constexpr qint64 MMStampSize = 64;
constexpr qint64 MMExtraSize = 88;
} // namespace andor

// One dimension of an Andor image (100 bytes).
struct DimInfo
{
    char name[16] = {};       // 0
    quint32 size = 0;         // 16
    double origin = 0.0;      // 20
    double resolution = 0.0;  // 28
    char units[64] = {};      // 36
};

// Image header (1456 bytes).
struct MMHEADER
{
    qint16 headerFlag = 0;          // 0
    quint8 status = 0;              // 2
    char name[256] = {};            // 3
    quint32 data = 0;               // 259
    quint32 numberOfColours = 0;    // 263
    quint32 mm256Colours = 0;       // 267
    quint32 mmAllColours = 0;       // 271
    quint32 commentSize = 0;        // 275
    quint32 comment = 0;            // 279
    quint8 imageType = 0;           // 283
    DimInfo dimInfo[10];            // 284
    quint32 spatialPosition = 0;    // 1284
    qint32 mapType = 0;             // 1288
    double displayMin = 0.0;        // 1292
    double displayMax = 0.0;        // 1300
    double histogramMin = 0.0;      // 1308
    double histogramMax = 0.0;      // 1316
    quint32 map = 0;                // 1324
    double gamma = 0.0;             // 1328
    double offset = 0.0;            // 1336
    DimInfo dimGrey;                // 1344
    quint32 thumbnail = 0;          // 1444
    quint32 voiceSize = 0;          // 1448
    quint32 voiceHandle = 0;        // 1452
};

// Per-page stamp (64 bytes): eight doubles.
struct MMSTAMP
{
    double values[8] = {};  // wavelength, z, time, exposure, event, three unknown
};

// Display record (88 bytes); a tag-34363 entry points to a count and that many.
struct MMEXTRA
{
    qint16 mappingType = 0;      // 0
    qint16 mappingType2 = 0;     // 2
    double displayMin = 0.0;     // 4
    double displayMax = 0.0;     // 12
    double histoMin = 0.0;       // 20
    double histoMax = 0.0;       // 28
    double gRes = 0.0;           // 36
    double gOffset = 0.0;        // 44
    quint32 reserved = 0;        // 52
    char reservedBytes[32] = {}; // 56
};

QDataStream& operator>>(QDataStream& in, DimInfo& record);
QDataStream& operator>>(QDataStream& in, MMHEADER& record);
QDataStream& operator>>(QDataStream& in, MMSTAMP& record);
QDataStream& operator>>(QDataStream& in, MMEXTRA& record);

std::ostream& operator<<(std::ostream& out, const DimInfo& record);
std::ostream& operator<<(std::ostream& out, const MMHEADER& record);
std::ostream& operator<<(std::ostream& out, const MMSTAMP& record);
std::ostream& operator<<(std::ostream& out, const MMEXTRA& record);
