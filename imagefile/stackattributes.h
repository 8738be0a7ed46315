#pragma once
// Description of one image stack: sizes in memory and in the file, voxel
// size, channels, sample depth, largest value, source format, notes and
// acquisition time.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <ostream>

// File formats the image library knows. Stored as a 32-bit signed integer
// (sessions and dialogs keep the number).
enum ImageFileType : qint32 {
    BIORAD = 0,
    DICOM = 1,
    DELTAVISION = 2,
    LEICA = 3,
    METAMORPH = 4,
    MTIFF = 5,
    OLYMPUS = 6,
    PERKINELMER = 7,
    TIFF = 8,
    VFF = 9,
    ZEISS = 10,
    UNKNOWN = 11
};

class StackAttributes
{
public:
    StackAttributes() = default;
    // Copying carries every field except timePoints: a copy starts with one
    // time point and an assigned-to record keeps its own count.
    StackAttributes(const StackAttributes& other);
    StackAttributes operator=(const StackAttributes& other);

    // Compares x, y, z, channels, bitDepth and fileType only.
    bool operator==(const StackAttributes& other) const;
    bool operator!=(const StackAttributes& other) const { return !(*this == other); }

    // Bit length of maxValue, or bitDepth while maxValue is unknown (< 0).
    int realBitDepth() const;
    // The stack's largest value when its largest sample is `largestSample`:
    // a largest value the file declares is its floor, so that the same
    // samples take the same range at the load and after any operation.
    int maxValueOver(int largestSample) const;
    // Records `value`, the largest value the file declares for its samples,
    // as the largest value and its floor. A value the samples cannot take
    // (none, below 1, or above what bitDepth holds, such as 300 in an 8-bit
    // file) says nothing: both stay unknown. Set bitDepth first.
    void declareMaxValue(qint64 value);
    // x * y * z: voxels of one channel (not multiplied by channels).
    qint64 voxelCount() const;
    // 1 for depths up to 8 bits, 2 above.
    int bytesPerSample() const { return bitDepth > 8 ? 2 : 1; }
    // Short dump to standard output for debugging; returns an empty string.
    QString printBrief() const;

    int x = 0;            // samples per row in memory
    int y = 0;            // rows per slice in memory
    int z = 0;            // slices in memory (layers last read)
    int fileX = -1;       // samples per row in the file (-1: not known)
    int fileY = -1;       // rows per slice in the file
    int fileZ = -1;       // slices in the file; layers 0 .. fileZ - 1 can be read
    double dimX = -1.0;   // voxel width in micrometres (-1: not known)
    double dimY = -1.0;   // voxel height in micrometres
    double dimZ = -1.0;   // slice spacing in micrometres
    int channels = 0;     // channels, interleaved per voxel
    int timePoints = 1;   // time points the file holds
    int bitDepth = 0;     // bits per sample as the file declares them
    int maxValue = -1;    // largest sample value (-1: not known)
    int declaredMaxValue = -1; // largest value the file declares (below 1: none)
    ImageFileType fileType = UNKNOWN;
    int lens = -1;               // objective magnification from the file
    float magnification = 0.0f;  // further magnification factor from the file
    bool hasNotes = false;       // notes follow the image data in the file
    bool reverseOrder = false;   // the file stores its slices in reverse order
    QStringList notes;           // free-text lines from the file, in file order
    QDateTime timestamp;         // acquisition time, invalid when not known
};

// Whether a voxel size in micrometres is a measurement: finite and at least
// 0.0001 µm, the smallest size shown. Anything else (not given, zero,
// negative, a size that shows as 0.0000, not a number, infinite) is unknown.
bool isKnownVoxelSize(double micrometres);

// Display scale of a stack whose voxels measure x by y by z micrometres (z
// the spacing of the slices the stack holds): each size over the smallest
// when x is below z, over the largest otherwise. False, and `scale`
// untouched, unless all three are above 0.
bool scaleFromVoxelSize(double x, double y, double z, double scale[3]);

// The largest values of a stack made of `into`'s channels (or time points)
// and `part`'s: the larger of the two, unknown (-1) when either is. What a
// part declares holds for the whole, so the declared value is the larger
// of those declared (none when neither declares one): the stack takes the
// range each part takes alone, however it is put together.
void combineLargestValues(StackAttributes& into, const StackAttributes& part);

// Full dump used as a trace by reading, writing and statistics.
std::ostream& operator<<(std::ostream& out, const StackAttributes& attributes);

// Time point t of a stack as the stack manager shows it and messages name
// it: counted from 00.
QString timePointNumber(qint64 t);
