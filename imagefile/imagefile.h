#pragma once
// One z-stack of one time point in memory: every channel interleaved per
// voxel in one sample buffer, its description, per-channel statistics, the
// format reader that fills it, a cache of its textures and the messages
// collected for the user.
//
// Sample layout: the sample of channel c of voxel (x, y, z) has index
// ((z * Y + y) * X + x) * C + c. Stacks of 1 to 8 bits hold one byte per
// sample, 9 to 16 bits one 16-bit word in host byte order. Sizes, counts
// and indices are 64-bit.
//
// The stack's own sources: imagefile.cpp (construction, reading, access,
// writing), imagefilebuffers.cpp (the sample buffer), imagefilestatistics.cpp
// (statistics), imagefileconversions.cpp (sample depth),
// imagefilegeometry.cpp, imagefilefilters.cpp, imagefilemerge.cpp, and
// render/volume/imagefileupload.cpp (texture upload, which needs GL and so
// lives outside this Qt Core library).
#include "imagefile/channelstatistics.h"
#include "imagefile/samplebuffer.h"
#include "imagefile/stackattributes.h"

#include <QBitArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class ImageIO;

class ImageFile
{
public:
    // ---------------------------------------------------------- construction
    ImageFile();
    // A stack backed by files of a recognised format; reads the description,
    // not the samples. fileNames must not be empty.
    explicit ImageFile(const QStringList& fileNames);
    // The stack of each file of several read as channels of their own, as
    // described already: null when it was not (the file is described then).
    using ChannelDescriptions = std::function<std::unique_ptr<ImageFile>(const QString&)>;
    // The same as above; files read as channels of their own (one a channel)
    // are taken as `described` gives them instead of being described again.
    ImageFile(const QStringList& fileNames, const ChannelDescriptions& described);
    // A stack whose channels are read from the given lists of files, one
    // list per channel, as channelFiles() tells them; one list is read as
    // the constructor above reads it.
    explicit ImageFile(const QVector<QStringList>& channelFiles);
    // A headerless raw stack read through UnknownIO.
    ImageFile(const QStringList& fileNames, int headerOffset, int x, int y, int z,
              int channels, int bitDepth);
    // A stack of the given sizes with an uninitialised buffer and no reader.
    ImageFile(int x, int y, int z, int channels, int bitDepth);
    // Takes samples as its sample buffer; no reader.
    ImageFile(SampleBuffer samples, int x, int y, int z, int channels, int bitDepth);
    // Adopts buffer (allocated with new unsigned char[]) as its sample buffer.
    ImageFile(unsigned char* buffer, int x, int y, int z, int channels, int bitDepth);
    ~ImageFile();

    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Asks every format recogniser in turn; UNKNOWN when none accepts.
    static ImageFileType detectFileType(const QString& fileName);
    // Why no reader takes the file: "Cannot find " and the name as given,
    // or the name (without folder) followed by why: a folder, unreadable,
    // empty, or of no format a reader takes. A stack made from such a file
    // holds this text as its first message and noReaderMessage() after it.
    static QString whyUnrecognised(const QString& fileName);
    // True when the name is there but is neither a folder nor a regular
    // file: a FIFO, socket or device. Nothing opens such a name (opening a
    // FIFO waits for a writer that never comes); whyUnrecognised() says
    // what it is.
    static bool isSpecialFile(const QString& fileName);
    // "Could not allocate ImageIO object": the message of every stack made
    // from files for which no reader was made, which callers may test for.
    // It follows the reason when the files were refused.
    static QString noReaderMessage();
    // How files of this type named together make one stack, for the log and
    // the stack-open dialog ("3 single-page TIFF files read as the slices of
    // one stack"); empty for fewer than two files or a type never read so.
    // Channel files that hold several time points add them ("... read as
    // the channels of one stack of 4 time points").
    static QString filesTakenText(ImageFileType type, int count, int timePoints = 1);

    // Which time points of their files the stack of lists[list] reads, when
    // a stack's time points are given as lists of files (one list per time
    // point) and that list's files hold fileTimePoints time points. A list
    // given once, as the only list, reads them all; a list given again for
    // later time points reads one each, in turn. Empty when the lists and the
    // files' time points do not fit together, with the reason in *why.
    static std::vector<int> timePointsToRead(const std::vector<QStringList>& lists, size_t list,
                                             int fileTimePoints, QString* why);

    // A stack of time point `timePoint` of the same files, read through this
    // stack's reader, which the two then share: the files are not opened or
    // described again, and the new stack starts from the description they
    // had when opened. Reads through a shared reader take turns. Null for a
    // stack without a reader of its own files.
    std::unique_ptr<ImageFile> atTimePoint(int timePoint);

    // --------------------------------------------------------------- reading
    // Reads layers first to last, every step-th, and counts their statistics
    // (with count false, the statistics kept are left as they are).
    // A range of one layer is read as that slice alone (step 1), so that a
    // step it does not use widens no spacing.
    bool read(int first, int last, int step, bool count = true);
    bool readAll();
    // The layers a read of first to last in steps of `step` gives, as every
    // reader counts them: (last - first + 1) / step, the quotient rounded
    // down (slices first, first + step, ...). 0 for a reversed range or a
    // step below 1. Never overflows.
    static qint64 layersInRange(int first, int last, int step);
    // The file slices between two layers of such a read: the step, or 1 when
    // the read gives at most one layer.
    static int spacingOfRange(int first, int last, int step);
    // The reader's read of those layers into this stack alone, taking its
    // turn at a shared reader: no range check, no statistics. False without
    // a reader.
    bool readLayers(int first, int last, int step);
    // Reads the remembered range again (all layers when none is remembered);
    // with count false, without counting statistics, for a caller that
    // keeps statistics of its own for these samples.
    void reread(bool count = true);

    // ------------------------------------------------- buffer and description
    StackAttributes& attributes() { return m_attributes; }
    const StackAttributes& attributes() const { return m_attributes; }
    unsigned char* stack() { return m_stack; }
    // Widens a stack of at most 8 bits to 16-bit samples in place first.
    unsigned short* shortStack();
    QStringList messages() const { return m_messages; }
    // The messages to show the user: messages() without noReaderMessage()
    // when a stack without a reader says why before it (the files were
    // refused), which is what the user needs to hear, not that an
    // allocation failed.
    QStringList shownMessages() const;
    void deleteStack();
    QString name() const;
    QStringList filePaths() const;
    // The files grouped per channel read from them: what opens the same
    // stack again. Empty without a reader.
    QVector<QStringList> channelFiles() const;
    void swapBytes();

    // Frees the current buffer and takes samples in its place; an empty
    // buffer leaves the stack without samples.
    void replaceStack(SampleBuffer samples);
    // For readers: as above, adopting buffer (new unsigned char[]); the
    // stack's own buffer is kept, null leaves the stack without samples.
    void replaceStack(unsigned char* buffer);
    // Between keepSamples() and restoreKeptSamples() or dropKeptSamples(),
    // the first replaceStack puts the samples it replaces aside instead of
    // freeing them, so that an operation that replaced them (a filter) can
    // be taken back; samples replaced after that are freed as usual.
    void keepSamples();
    // Puts the kept samples back in place of the current ones and ends the
    // keeping. False, changing nothing but ending the keeping, when nothing
    // was put aside.
    bool restoreKeptSamples();
    // Frees the kept samples and ends the keeping.
    void dropKeptSamples();
    // For readers: appends a text for the user to the message list.
    void addMessage(const QString& message) { m_messages.append(message); }
    // Empties the per-time-point list (it owns nothing).
    void clearTimePointBuffers();
    // For readers, after a successful read with this step: dimZ becomes the
    // file's slice spacing times step. The spacing is recovered from dimZ and
    // the step of the previous read, so repeated reads never compound it.
    void applyLayerStepToDimZ(int step);
    // Samples held: voxelCount() * channels (0 for negative sizes).
    qint64 sampleCount() const;

    // ---------------------------------------------------------- voxel access
    qint64 voxelIndex(int x, int y, int z, int channel) const;
    unsigned char* byteVoxel(int x, int y, int z, int channel);
    unsigned short* shortVoxel(int x, int y, int z, int channel);
    unsigned short voxelValue(int x, int y, int z, int channel);
    unsigned char* clampedByteVoxel(int x, int y, int z, int channel);
    unsigned short* clampedShortVoxel(int x, int y, int z, int channel);
    unsigned char firstChannelByte(int x, int y, int z);
    unsigned short firstChannelShort(int x, int y, int z);

    // --------------------------------------------------------------- writing
    bool write(const QStringList& fileNames, ImageFileType fileType, int bitDepth, bool overwrite);
    bool write(const QStringList& fileNames, ImageFileType fileType);
    bool write(const QStringList& fileNames, ImageFileType fileType, int bitDepth);
    bool write(const QStringList& fileNames, ImageFileType fileType, bool overwrite);

    // ------------------------------------------------------------ statistics
    void generateStatistics();
    ChannelStatistics& statistics(int channel);
    // Every record, one per channel (empty before the first generateStatistics).
    std::vector<ChannelStatistics>& statisticsList() { return m_statistics; }
    // The statistics of the samples after an inversion (every value v became
    // the depth's largest value less v) or a flip along axis, made from the
    // records kept instead of counted: exactly what generateStatistics gives
    // once the largest value is forgotten, and the largest value is then the
    // highest filled bin. False, and nothing changed, when the records kept
    // cannot give them exactly (there are none, or a sample may lie beyond
    // their last bin): the samples must be counted.
    bool statisticsAfterInversion();
    bool statisticsAfterFlip(char axis);
    void sampleMoments(int slice, int channel, double& mean, double& sdev, double& skew,
                       double& kurtosis);
    double stackEntropy(int channel);
    double maxEntropy(int channel);
    double sliceEntropy(int channel, int slice);
    double maxSliceEntropy(int channel, int slice);
    double correctedEntropy(int channel, QVector<double> factors);
    double scaledSliceEntropy(int channel, int slice, double factor);

    // ----------------------------------------- sample depth (imagefileconversions.cpp)
    void clampLower();
    void clampUpper();
    void stackToByteSmartLower();
    void stackToByteSmartMult(std::vector<ChannelStatistics> statistics);
    void stackToByte();
    void stackToByteRange(int low, int high);
    void stackToShort();
    void convertToDepth(int bits);

    // ---------------------------------------- texture upload (render/imagefileupload.cpp)
    // target and internalFormat are GL enumerants; the names are GLuint.
    std::vector<unsigned int> encode(unsigned int target, int internalFormat);
    std::vector<unsigned int> reencode(unsigned int target, int internalFormat);
    int paddedX() const;
    int paddedY() const;
    int paddedZ() const;

    // ------------------------------------------- merging (imagefilemerge.cpp)
    bool mergeStacks(std::vector<ImageFile*> stacks);
    bool maximum(ImageFile* other);

    // ---------------------------------- geometric operations (imagefilegeometry.cpp)
    bool crop(int minX, int maxX, int minY, int maxY, int minZ, int maxZ);
    bool pad(int newX, int newY, int newZ);
    bool padBack(int newZ);
    void flip(char axis);
    void subSample(int factor);
    void subSampleMax(int fx, int fy, int fz);
    void subSampleMean(int fx, int fy, int fz);
    bool maxIntensityProject();
    ImageFile* extractChannel(int channel);
    ImageFile* ratio(int channelA, int channelB);
    QBitArray* thresholdMask(int channel, int threshold);

    // ---------------------------------------------- filters (imagefilefilters.cpp)
    void maxfilter(int kernel, int channel, bool threeD);
    void minfilter(int kernel, int channel, bool threeD);
    void meanfilter(int kernel, int channel, bool threeD);
    void medianfilter(int kernel, int channel, bool threeD);
    void backgroundSubtract(int kernel, int channel, int percent);
    void zfilter(int kernel, int channel, int threshold);
    void invert();
    void addOffset(int offset, int channel);
    static void gaussianKernel(double sigma);
    static int quickSelectMedian(int* values, int count);

    // ---------------------------------------------------------------- fields
    int firstLayer = -1;   // first file layer of the last successful read (-1: none)
    int lastLayer = -1;    // last file layer named by that read
    int layerStep = -1;    // step of that read
    // The time point of its files the stack reads (0 .. timePoints - 1 of
    // the attributes): files that hold several time points give one stack
    // per time point.
    int fileTimePoint = 0;
    // Why the files' time points beyond attributes().timePoints cannot be
    // read ("read 1 of 3 time points: ..."), or pages of a file's chain
    // ("read 12 of 14 pages: ..."), or that a file is cut where it lost
    // none of them; empty when every one can be read and nothing is cut.
    QString unreadTimePoints;
    // Why the file's own description of its layout was not followed (an
    // ImageJ description whose counts do not fit the pages); empty when it was.
    QString descriptionNote;
    ImageIO* io = nullptr; // the format reader, owned; null for stacks made from sizes
    std::vector<unsigned int> textures;          // texture names made by encode
    // One buffer per time point of the file (Olympus). Not owned: an entry
    // names the sample buffer, which the stack owns, and is cleared when the
    // stack frees or replaces it.
    std::vector<unsigned char*> timePointBuffers;

private:
    struct SharedReader;

    // Chooses and makes the reader of the files (the constructors' work).
    void openFiles(const QStringList& fileNames, const ChannelDescriptions& described = nullptr);
    // Keeps the new reader with the description it gave, for atTimePoint.
    void keepReader();
    // Lets go of the reader: deleted, or left to the stacks sharing it.
    void dropReader();
    void freeStack();
    // Frees a replaced buffer: a large one on a pool thread, so that the
    // operation that replaced it does not wait for the pages to be unmapped.
    void releaseLater(SampleBuffer old) const;
    // Replaces 16-bit samples by bytes through one table of 65536 entries per
    // channel (or one table for all); on allocation failure adds the
    // operation's sentence and returns false with the stack unchanged.
    bool convertWordsToBytes(const std::vector<std::vector<unsigned char>>& tables,
                             const char* operation);
    void finishByteConversion();
    // Records whose bins hold the kept records' counts moved by a value
    // mapping (top - v for top >= 0, v itself otherwise), slices in reverse
    // order when asked (see statisticsAfterInversion).
    bool remapStatistics(int top, bool reverseSlices);

    StackAttributes m_attributes;
    std::vector<ChannelStatistics> m_statistics;
    SampleBuffer m_samples; // the one owner of the samples
    SampleBuffer m_kept; // the samples an operation replaced, while keeping
    bool m_keeping = false;
    // Always m_samples.data(): the samples for the loops that work on them.
    unsigned char* const& m_stack = m_samples.view();
    QStringList m_messages;
    // The reader with what it said when it described the files, shared by
    // every stack of a time point of the same files; null when io is a
    // reader of this stack alone (deleted with it).
    std::shared_ptr<SharedReader> m_shared;
    ChannelStatistics m_noStatistics; // handed out for a channel without records
};
