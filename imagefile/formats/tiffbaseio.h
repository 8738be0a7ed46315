#pragma once
// The TIFF structures that the TIFF-based readers share: one IFD entry
// (TiffEntry) with its reading from and writing to a QDataStream, the
// directory as a map from tag to entry, and TiffBaseIO, the base of the TIFF
// readers, which holds the byte order and the parsed directories.
//
// Everything read from a file is checked against the file's length before it
// is used: entry values, IFD offsets and entry counts, strips. An IFD chain
// that loops or leaves the file ends the walk with a message.
#include "imagefile/formats/andorrecords.h"
#include "imagefile/formats/tiffwriting.h"
#include "imagefile/imageio.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <ostream>

namespace tiff {
// Header: "II" or "MM", 42, offset of the first IFD.
constexpr qint64 HeaderSize = 8;
constexpr quint16 Magic = 42;
constexpr quint16 LittleEndianMark = 0x4949; // "II"
constexpr quint16 BigEndianMark = 0x4D4D;    // "MM"
constexpr qint64 EntrySize = 12;

// Field types.
enum FieldType : quint16 {
    BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, SBYTE = 6, UNDEFINED = 7,
    SSHORT = 8, SLONG = 9, SRATIONAL = 10, FLOAT = 11, DOUBLE = 12
};

// Tags the readers and writers use.
enum Tag : quint16 {
    NewSubfileType = 254,
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    PhotometricInterpretation = 262,
    FillOrder = 266,
    DocumentName = 269,
    ImageDescription = 270,
    StripOffsets = 273,
    Orientation = 274,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    StripByteCounts = 279,
    MinSampleValue = 280,
    MaxSampleValue = 281,
    XResolution = 282,
    YResolution = 283,
    PlanarConfiguration = 284,
    ResolutionUnit = 296,
    Software = 305,
    DateTime = 306,
    Predictor = 317,
    ColorMap = 320,
    TileWidth = 322,
    TileLength = 323,
    TileOffsets = 324,
    TileByteCounts = 325,
    SampleFormat = 339,
    CZLSMInfo = 34412,
    UIC1 = 33628,
    UIC2 = 33629,
    UIC3 = 33630,
    UIC4 = 33631
};

// Size per value that decides whether the values fit in the entry's 4-byte
// value field (types 6 to 12 and unknown types count as 4 and are not fetched).
int fieldTypeSize(quint16 fieldType);
// Name of a field type in dumps ("BYTE" ... "DOUBLE", "Invaild type").
const char* fieldTypeName(quint16 fieldType);
} // namespace tiff

// One IFD entry.
struct TiffEntry
{
    quint16 tag = 0;
    quint16 fieldType = 0;
    quint32 count = 0;
    // The value field: the file offset of the values when they do not fit in
    // 4 bytes, the value itself for a single BYTE, ASCII, SHORT or LONG.
    quint32 valueOffset = 0;
    // The values widened to 32 bits (types 1 to 5; a RATIONAL gives numerator
    // and denominator); empty for the other types.
    QVector<quint32> valueAtOffset;

    // The values as text (ASCII and BYTE entries), up to the first zero.
    QString text() const;
};

// A directory: tag -> entry, iterated in ascending tag order.
typedef QMap<quint16, TiffEntry> TiffIFD;

// Reads one 12-byte entry at the stream's position and fetches its values
// (types 1 to 5). Values that would lie outside the device set the stream's
// status to ReadCorruptData and are not read. The stream is left right after
// the 12 bytes of the entry.
QDataStream& operator>>(QDataStream& in, TiffEntry& entry);
// Writes one 12-byte entry at the stream's position and, when the values do
// not fit in the entry, writes them at valueOffset. The stream is left right
// after the 12 bytes of the entry.
QDataStream& operator<<(QDataStream& out, const TiffEntry& entry);
// Dump, one line per field.
std::ostream& operator<<(std::ostream& out, const TiffEntry& entry);

// The tag, its field type's name, its count and value field on one line.
void printEntryFields(quint16 tag, quint16 fieldType, quint32 count, quint32 valueOffset);

// A page's layout as a read relies on it, every field a directory leaves out
// taking its TIFF default, and the byte order of the file that holds it.
struct TiffPageLayout
{
    quint32 width = 0;               // no default: 0 when left out
    quint32 length = 0;
    quint32 samplesPerPixel = 1;     // without the tag, BitsPerSample's count
    quint32 bitsPerSample = 1;       // of the first sample
    bool bitsAlike = true;           // every sample as wide as the first
    quint32 compression = 1;
    quint32 planarConfiguration = 1;
    quint32 sampleFormat = 1;        // the first sample's other than 1, else 1
    quint32 fillOrder = 1;           // 2: the lowest bit of each byte first
    quint32 photometric = 1;         // without the tag, 1: 0 is black
    bool tiled = false;
    bool littleEndian = true;
    // The first field of the layout that the directory gives with no values
    // (a count of 0, whose value field holds no value); null when none.
    const char* emptyField = nullptr;

    // Name of the first field whose value the pages of one stack share (the
    // size, samples per pixel, sample width, what the samples stand for)
    // and which differs between this page and other; null when none does.
    // Byte order, fill order and which of 0 and the largest value is black
    // are each page's own: samplesToHost undoes them page by page.
    const char* differingField(const TiffPageLayout& other) const;
    // Whether samplesToHost has anything to do for this page.
    bool needsConversion() const;
    // Brings bytes of this page's samples, as they lie in the file, to
    // unsigned integers of the host's byte order with their highest bit
    // first, 0 the darkest: reverses the bits of every byte of a page of
    // fill order 2, swaps the bytes of 16-bit samples of the other byte
    // order and turns the samples of a page whose 0 is white (photometric
    // interpretation 0) to intensities, (2^bits - 1) - v.
    void samplesToHost(unsigned char* samples, qint64 bytes) const;
};

class TiffBaseIO : public ImageIO
{
public:
    TiffBaseIO(ImageFile* owner, const QStringList& fileNames);
    ~TiffBaseIO() override;

    // Fetches the values of an entry whose values lie at valueOffset.
    // False for a single-valued entry, a type other than 1 to 5, values
    // outside the device, a failed seek or a short read.
    bool fillEntry(QIODevice* device, TiffEntry& entry);

    // 2 or 4 bytes in the byte order of littleEndian.
    quint16 shortFromBytes(const unsigned char* p) const;
    quint32 longFromBytes(const unsigned char* p) const;
    // Reads and decodes 2 or 4 bytes at the device's position; 0 when the
    // device ends first.
    quint16 readShort(QIODevice* device);
    quint32 readLong(QIODevice* device);

    // Continued-fraction approximation with terms up to 65535.
    static void rationalApproximation(double x, int* numerator, int* denominator);

    // Only 1 (no compression) passes; anything else adds its text to the
    // owner's messages.
    bool compressionSupported(int compression);
    // Text for a refused compression value.
    static QString compressionMessage(int compression);
    // Text for a refused photometric interpretation, its name beside it.
    static QString photometricMessage(quint32 photometric);

    void printIFDs(int verbosity);
    void printTag(const TiffEntry& entry);

    // ------------------------------------------------ checked parsing helpers
    // Reads the 8-byte header at offset 0: sets littleEndian and the first
    // IFD offset. False with a message in *error on a bad mark, a missing 42
    // or a first offset outside the file.
    bool readHeader(QIODevice* device, quint32* firstIFD, QString* error);
    // Walks the IFD chain from firstIFD, appending one directory per IFD to
    // chain (a later equal tag replaces an earlier one). Every IFD offset,
    // entry count and entry value is checked against the device's size; a
    // chain that returns to an IFD already read, points outside the file or
    // holds a damaged entry ends the walk: false with a message in *error
    // (the directories read before stay in chain). maxIFDs > 0 stops after
    // that many IFDs. visited, when given, receives the offset of every IFD
    // the walk went to, the one that ended it too.
    bool readIFDChain(QIODevice* device, quint32 firstIFD, QVector<TiffIFD>& chain,
                      QString* error, int maxIFDs = 0, QVector<qint64>* visited = nullptr);
    // Whether one page's strips (at base + their offsets) all lie inside a
    // file of fileSize bytes and their byte counts add up to destBytes; the
    // reason in *error when not. Checked before any buffer is allocated.
    static bool stripsFit(const TiffEntry& offsets, const TiffEntry& byteCounts, qint64 base, qint64 destBytes,
                          qint64 fileSize, QString* error);
    // Why one page's strips cannot give its rows x rowBytes samples from a
    // file of fileSize bytes (at base + their offsets); empty when they can.
    // The table must hold as many byte counts as offsets, adding up to the
    // page, split into strips of RowsPerStrip rows each (the last one the
    // rows left); without RowsPerStrip, into strips of whole rows. A table
    // that says all that, but whose strips run past the end of the file,
    // sets *cut: the file was cut short there.
    static QString stripProblem(const TiffIFD& page, qint64 base, qint64 rows, qint64 rowBytes, qint64 fileSize,
                                bool* cut = nullptr);
    // The bytes a read takes from each of `strips` strips, from `from` on,
    // of a table of byteCounts, to give rows x rowBytes samples: each strip
    // gives the rows it holds, and what it holds past them (the last strip
    // padded to RowsPerStrip, padding between strips) is not read. With
    // rowsPerStrip above 0, strip s holds rows s x rowsPerStrip on, the last
    // one the rows left; without (0), one strip holds every row, several
    // hold whole rows one after another, the one that completes the rows
    // the rows left, those after it none. Empty, with the reason in
    // *problem, when a strip holds fewer bytes than its rows or the table
    // does not split the rows so.
    static QVector<quint32> stripTakes(const QVector<quint32>& byteCounts, int from, int strips, qint64 rowsPerStrip,
                                       qint64 rows, qint64 rowBytes, QString* problem);
    // The same for every strip of a page, its RowsPerStrip the directory's.
    static QVector<quint32> stripTakes(const TiffIFD& page, qint64 rows, qint64 rowBytes, QString* problem);
    // Reads the rows x rowBytes samples of one page's strips (at base + their
    // offsets) into dest, the bytes stripTakes gives of each strip. False
    // with a message in *error when the strips cannot give them.
    static bool readPageRows(QIODevice* device, const TiffIFD& page, qint64 base, qint64 rows, qint64 rowBytes,
                               unsigned char* dest, QString* error);
    // Reads one page's strips into dest, which holds exactly destBytes.
    // Every strip (at base + its offset) must lie inside the file and the
    // byte counts must add up to destBytes; adjoining strips are read in one
    // go. False with a message in *error otherwise.
    static bool readStrips(QIODevice* device, const TiffEntry& offsets, const TiffEntry& byteCounts,
                           qint64 base, unsigned char* dest, qint64 destBytes, QString* error);
    // Checks that a directory describes a layout the readers handle:
    // uncompressed (compressionSupported), chunky, unsigned integer samples
    // of 8 or 16 bits in strips of fill order 1 or 2, with width, length and
    // strip tables present; the fields left out take their defaults.
    // Adds the reason to the owner's messages and answers false otherwise.
    bool layoutSupported(const TiffIFD& ifd);
    // The reason layoutSupported refuses a directory with; empty when it
    // does not.
    static QString layoutProblem(const TiffIFD& ifd);
    // Why the samples of a directory are not unsigned integers (a
    // SampleFormat other than 1 for any sample: floating point, signed);
    // empty when they are, or when the directory does not say.
    static QString sampleFormatProblem(const TiffIFD& ifd);

    // The layout of a directory of a file of the given byte order, its
    // defaults applied.
    static TiffPageLayout pageLayout(const TiffIFD& ifd, bool littleEndian = true);
    // Why the samples of a page of that layout cannot be read (compression,
    // tiles, size, sample width and format, planar configuration, fill
    // order); empty when they can. Its strip tables are asked by layoutProblem.
    static QString layoutProblem(const TiffPageLayout& layout);
    // "The <field> entry of the TIFF directory holds no value" for the
    // first field a read relies on that a directory gives with no values
    // (whose value field would otherwise be read as its value); empty when
    // there is none. Every reader asks it before it reads such a field.
    static QString emptyFieldProblem(const TiffPageLayout& layout);

    // The largest sample value a directory declares (MaxSampleValue), read
    // in the type its entry gives and the byte order of the file; -1 when
    // it declares none, gives no value, or gives a negative or non-integer
    // one. (A value the samples cannot hold is the stack's to ignore.)
    static qint64 declaredMaxSampleValue(const TiffIFD& ifd, bool littleEndian);

    // The byte ranges [first, end) that a directory at `at` of `entries`
    // entries takes in its file: its entry count, entries and link, then
    // the values of each entry that do not stand in the entry itself (of
    // the field types 1 to 12; other types are not counted).
    static QVector<QPair<qint64, qint64>> directoryRanges(const TiffIFD& ifd, qint64 at, int entries);
    // Why a page's strips (at base + their offsets) are not samples: a
    // strip that lies on the file's header or on the entry count, entries
    // and link of its directory (at directoryAt, of `entries` entries);
    // empty when none does.
    static QString stripsOnDirectory(const TiffIFD& page, qint64 base, qint64 directoryAt, int entries);

    // Value of a single-valued entry, or fallback when the tag is absent.
    static quint32 entryValue(const TiffIFD& ifd, quint16 tag, quint32 fallback);
    // First value of an entry (its valueOffset when the values were not fetched).
    static quint32 firstValue(const TiffEntry& entry);

    // Appends a text for the user to the owner's messages (when there is an owner).
    void addMessage(const QString& message);

    bool littleEndian = true;
    QList<MMEXTRA> mmExtras;
    QList<MMSTAMP> mmStamps;
    QList<MMHEADER> mmHeaders;
    // Parsed directories: one list per file, IFDs in chain order.
    QVector<QVector<TiffIFD>> stkIFD;
};

// The DateTime text ("YYYY:MM:DD HH:MM:SS") as a time stamp; invalid when it
// is not one.
QDateTime tiffDateTime(const QString& text);

// The 8-byte header as a file test sees it, before any reader exists.
struct TiffHeaderPeek
{
    bool littleEndian = true;
    quint16 magic = 0;
    quint32 firstIFD = 0;
};
// Whether the first directory of a file whose header peekTiffHeader decoded
// (and left open) holds an entry of tag with at least one value: Present;
// Absent (an entry of no values too); or Unreadable when the first
// directory does not lie whole in the file.
enum class TagPeek { Absent, Present, Unreadable };
TagPeek peekFirstDirectoryTag(QFile& file, const TiffHeaderPeek& header, quint16 tag);

// Opens file read only when it names an existing, readable regular file and
// decodes its first 8 bytes. False when the file cannot be read, is shorter
// than a header or starts with neither "II" nor "MM". The file stays open at
// offset 8.
bool peekTiffHeader(QFile& file, TiffHeaderPeek* header);
