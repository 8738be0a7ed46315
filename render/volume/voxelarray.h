#pragma once
// One loaded stack in the form the view draws: its time points as in-memory
// ImageFiles, one display record per channel, the texture names and slice
// display lists of the upload, and the view settings that belong to the
// data (scale, crop box, time labels), and the record of what was done to
// the samples since the load.
//
// Built in the loading thread with that thread's shared GL context current;
// afterwards owned by the application and used in the GUI and render
// threads. The array has no lock of its own.

#include "render/volume/brick.h"
#include "render/volume/bricklayout.h"
#include "render/volume/channel.h"
#include "imagefile/stackattributes.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ImageFile;
class QDomDocument;
class QDomElement;

typedef void (*MultiTexCoord2fFn)(GLenum, float, float);
typedef void (*MultiTexCoord3fFn)(GLenum, float, float, float);

// One operation applied to a file's samples since the load, with the
// settings it was applied with, so that samples read again from the files
// can be brought to what is shown.
struct SampleOperation
{
    enum Kind { Flip, Invert, MaxFilter, MedianFilter, MeanFilter, MinFilter, BackgroundSubtract };
    Kind kind = Flip;
    char axis = 'X';     // Flip: 'X', 'Y' or 'Z'
    int kernel = 3;      // the filters
    int channel = -1;    // the filters: the file's channel, -1 for every one
    bool threeD = false; // the window filters
    int percent = 100;   // BackgroundSubtract

    bool operator==(const SampleOperation& o) const;
    // For the user: "the median filter of size 9".
    QString description() const;
    // Applies it to the file's samples. False, with the file's own reason
    // in *why, when it could not be (no memory): the samples are then as
    // they were before it.
    bool applyTo(ImageFile& file, QString* why) const;
};

class VoxelArray
{
public:
    explicit VoxelArray(bool conserve);
    VoxelArray(int x, int y, int z, bool conserve);
    ~VoxelArray();

    VoxelArray(const VoxelArray&) = delete;
    VoxelArray& operator=(const VoxelArray&) = delete;

    // ------------------------------------------------------------ accessors
    int x() const { return attributes->x; }
    int y() const { return attributes->y; }
    int z() const { return attributes->z; }
    int finalZ() const { return reslicedZ > attributes->z ? reslicedZ : attributes->z; }
    // The longest padded axis in voxels: the view draws it across the two
    // units from -1 to 1, so one view unit spans half of it.
    int largestPaddedSize() const { return std::max({paddedSize[0], paddedSize[1], paddedSize[2], 1}); }
    int numberOfChannels() const { return int(channels.size()); }
    int numberOfTimePoints() const { return m_timePoints; }
    int currentTimePoint() const { return m_currentTimePoint; }
    GLenum textureTarget() const { return target; }
    int bitDepth() const { return attributes->bitDepth; }
    int fileZ() const;
    int step() const;
    int encodedCount() const { return m_encodedCount; }
    // A number no other stack of this run has had, not even one made later
    // at the same address: what a view's cached lists were made from.
    quint64 serial() const { return m_serial; }

    // ----------------------------------------------------------- operations
    void setNumberOfChannels(int n);
    void setNumberOfTimePoints(int n);
    // The stack holds its first n time points only: a load that ends before
    // the count it began with. Their labels stay, and once all n are
    // uploaded the stack is finished as the upload of a stack of n time
    // points finishes it (statistics, crop box, work buffers).
    void keepTimePoints(int n);
    void setCurrentTimePoint(int t);
    // Bits needed for the largest sample (the bit length of maxValue).
    int realBitDepth() const;
    QString name() const;
    // Estimated bytes of samples and textures.
    quint64 memoryUsage() const;
    bool isEncoded() const;
    void deleteStacks();
    bool copyChannels();
    // After an operation changed the samples (and each file it changed made
    // its statistics anew once uploaded): every channel's statistics follow the
    // files' again, and so does an intensity window the user has not set
    // (one that still spans the old statistics' lowest to highest value); a
    // window the user set stays. The stack's largest value, and so
    // realBitDepth and what the view and the palettes stretch, follow the
    // samples up and down, never below a largest value the file declares
    // (as at the load). GUI thread: the dialogs read what it changes.
    void updateChannelStatistics();
    // The session element "stack" (stackelement.cpp); file paths relative to sessionFolder.
    QDomElement toElement(QDomDocument& document, QString sessionFolder) const;

    // ---------------------------------------------------------------- upload
    // Uploads time point encodedCount() (its ImageFile already appended to
    // files) and advances the count. False, with the textures of this time
    // point deleted and a message in messages(), when the stack cannot be
    // uploaded: invalid sizes, a depth above 16 bits, a missing sample
    // buffer, or no memory for a work buffer. stop, asked before each
    // texture, abandons the time point the same way (nothing of it kept).
    bool encode(GLenum target, int zSlices, const std::function<bool()>& stop = nullptr);
    bool encode8bit(ImageFile* file, GLenum target, int internalFormat, bool reencode);
    bool encode16bit(ImageFile* file, GLenum target, int internalFormat, bool reencode);
    bool encodeAll(GLenum target, int zSlices);
    bool encodeWithStatistics(GLenum target, int zSlices);
    // ------------------------------------------ re-uploads (reencode.cpp)
    // Uploads file t again into its existing textures: time point t, or,
    // when the channels come from files of their own (file t * channels + c),
    // that one channel. False when t is not a file of the array, when its
    // freed samples cannot be read again (the textures stay as they were) or
    // when the upload fails.
    bool reencode(int t);
    // What a mirror or inversion of every time point came to.
    enum ChangeResult {
        Changed, // samples and textures changed
        Undone,  // a re-upload failed: samples, flags and textures are as before
        // A re-upload failed and so did the upload of the undone samples:
        // samples and flags are as before, the textures of the time points
        // in undoFailures() show them changed (or partly).
        NotUndone
    };
    // Inverts and re-uploads every time point.
    ChangeResult invert();
    // Mirrors every time point along axis 'X', 'Y' or 'Z' (either case) and
    // re-uploads it.
    ChangeResult flip(char axis);
    // Whether what is shown is mirrored along axis 'X', 'Y' or 'Z' (either
    // case), or inverted, by the record of what was done since the load.
    bool flipped(char axis) const;
    bool inverted() const;
    // Uploads file t again after an operation changed its samples with the
    // samples before kept (ImageFile::keepSamples, then a replaceStack):
    // Changed, freeing the kept samples. When the upload fails, the kept
    // samples come back and so do the textures the upload had replaced:
    // Undone, or NotUndone (t in undoFailures()) when those could not be
    // uploaded again. The reason the upload failed is in messages().
    ChangeResult uploadChange(int t);
    // Files whose undo could not be uploaded by the last flip, invert or
    // uploadChange.
    const std::vector<size_t>& undoFailures() const { return m_undoFailures; }
    // Brings back time point t's samples when they were freed: read again
    // from the file, then brought to what is shown (replayOperations).
    // Callers that change the samples (filters) call it first. False when
    // there are no samples to work on: the file could not be read (why left
    // empty), or an operation could not be applied again (said in *why; the
    // samples are freed again). When the file could not be read, *unread
    // gets the reader's reason when it gave one ("... changed on disk after
    // it was opened; open it again ...").
    bool restoreSamples(int t, QString* why = nullptr, QString* unread = nullptr);
    // What was done to file k's samples since the load, in order (a flip or
    // inversion done again right after itself takes the first one back).
    const std::vector<SampleOperation>& operationsOn(size_t k) const;
    // Appends an operation done to file k's samples (the filter thread,
    // once the result is uploaded); flip() and invert() record their own.
    void recordOperation(size_t k, const SampleOperation& operation);
    // Brings samples just read again from file k's files to what is shown:
    // subsampled as loaded, then every recorded operation in order. False,
    // with why for the user, when one could not be applied again.
    bool replayOperations(size_t k, ImageFile& file, QString* why) const;
    // Re-uploads (encode8bit/encode16bit with reencode true) replace the
    // textures of file t (a time point, or one channel of it when the
    // channels come from files of their own), in layout order, and only the
    // slice sets that file has.
    void setReencodeTimePoint(int t);
    // ------------------------------------------ slice sets made when first drawn
    // A view draws from one of the three 2-D slice sets at a time (0 rows,
    // 1 columns, 2 slices; sliceSetFor gives the set of a view orientation).
    // With a first set chosen, `encode` makes only that set of a time point
    // when the samples stay in memory (no `conserve`), the channels come in
    // one file, and either the time point is not the one shown (of a stack
    // with several) or the other two sets of the stack would take at least
    // deferBytes() of texture memory; their entries in `textures` stay 0
    // until makeSliceSet fills them. -1, the default, makes every set at once.
    void setFirstSliceSet(int set);
    // The slice sets (bits 1 rows, 2 columns, 4 slices) `encode` makes of
    // time point t by the rule above, with the first set, time point shown
    // and sizes as they are now; the others are made when first drawn.
    unsigned sliceSetsAtLoad(int t) const;
    // The same rule from what it rests on, for a stack not made yet: the
    // first set (-1 for none), samples conserved, channels in files apart,
    // the time point one not shown of a stack with several, and the bytes
    // the other two sets take over every time point.
    static unsigned sliceSetsAtLoad(bool threeD, int firstSet, bool conserve, bool channelsApart, bool hidden,
                                    qint64 otherSetsBytes);
    static int sliceSetFor(int orientation);
    // True when the set's textures of time point t exist (always with 3-D
    // textures, and for time points uploaded whole).
    bool sliceSetMade(int t, int set) const;
    // Makes set `set` of time point t for every channel when it is not made
    // yet, posting its progress; a context that shares the views' names must
    // be current. stop, asked before each texture, abandons the set when it
    // says true: nothing of it stays and it is made again on the next call.
    // False when the set was not made.
    bool makeSliceSet(int t, int set, const std::function<bool()>& stop = nullptr);
    // Why the last makeSliceSet that was not stopped failed, for the user;
    // empty when that one made its set.
    QString sliceSetFailure() const { return m_setFailure; }
    // The slice sets made of each time point now (bits 1 rows, 2 columns,
    // 4 slices; a time point not listed has them all): what a road that
    // turns the view for a while (a movie, a snapshot from other sides)
    // gives back to with giveBackSliceSets when it ends.
    std::vector<unsigned char> sliceSetsMade() const { return m_madeSets; }
    // Deletes the textures of every set made since `made` (what
    // sliceSetsMade said then), so that the stack holds what it held then;
    // sets made then stay, and so do time points uploaded since. A context
    // that shares the views' names must be current, and no view may still
    // draw with lists compiled from them. Returns the bytes given back.
    qint64 giveBackSliceSets(const std::vector<unsigned char>& made);
    static qint64 deferBytes();
    static void setDeferBytes(qint64 bytes);

    unsigned timePointOffset(unsigned t) const;
    unsigned channelOffset(unsigned c) const;
    // Internal format for the current view's render mode and this stack's depth.
    int internalFormat() const;
    // The brick layout of the first upload.
    const BrickLayout& layout() const { return m_layout; }
    // Failures of the last upload, for the load's error report.
    QStringList messages() const { return m_messages; }

    // ------------------------------------------------------ geometry (slicequads.cpp)
    // Each asks `stop` before every slice: a stopped one leaves no lists and
    // answers false. With `report`, a stack of very many slices steps the
    // load's progress as its lists are made.
    bool make2DQuads(const std::function<bool()>& stop = nullptr, bool report = false);
    bool make3DQuads(int zSlices, const std::function<bool()>& stop = nullptr, bool report = false);
    float slicePosition(int slice, int axis) const;
    float getTexCoord(int slice, int axis) const;
    void makeBoundingBox();
    // Corners of the bounding box along x, y and z.
    void boundingBoxExtents(float low[3], float high[3]) const;

    // --------------------------------------------------------------- fields
    MultiTexCoord2fFn multiTexCoord2f = nullptr;
    MultiTexCoord3fFn multiTexCoord3f = nullptr;
    std::unique_ptr<StackAttributes> attributes;
    std::vector<Channel> channels;
    QStringList timeLabels;
    std::vector<QDateTime> timeStamps;
    bool preserveScale = false;
    // Where the stack merger would place the stack; nothing moves it yet.
    float mergePosition[3] = {0.0f, 0.0f, 0.0f};
    double scale[3] = {1.0, 1.0, 1.0};
    double referenceScale[3] = {1.0, 1.0, 1.0};
    int paddedSize[3] = {1, 1, 1};
    int bricksPerAxis[3] = {1, 1, 1};
    int cropBox[6] = {0, 0, 0, 0, 0, 0};
    int reslicedZ = -1;
    int subsample = 1;
    GLuint boundingBoxList = 0;
    GLuint faceLists[6] = {0, 0, 0, 0, 0, 0};
    std::vector<std::unique_ptr<Brick>> bricks;
    std::vector<GLuint> textures;
    std::vector<GLuint> quadLists;
    // Time point t's file of channel c at t * channels + c, or one file per
    // time point holding every channel; the array owns them.
    std::vector<std::unique_ptr<ImageFile>> files;
    bool conserve;
    GLenum target = 0;

private:
    // False when stop ended the making of the slices' quads.
    bool prepareLayout(GLenum target, int zSlices, bool makeBrickRecords,
                       const std::function<bool()>& stop = nullptr);
    // Uploads file t's samples into its textures (encode8bit/encode16bit
    // by depth, with reencode true).
    bool uploadAgain(int t);
    // reencode(t); with changed set, the file's statistics follow the
    // change of its samples once they are uploaded: made from those kept
    // when operation (the change, if given) is an inversion or a flip that
    // allows it, else counted from the samples.
    bool reupload(int t, bool changed, const SampleOperation* operation = nullptr);
    bool uploadTimePoint(ImageFile* file, GLenum target, int internalFormat, bool reencode, int bytes,
                         unsigned sets = 7u);
    // Fills the textures of the given slice sets of one time point's file,
    // whose first texture is at `base`: new textures into the entries (the
    // list grows when they lie past its end), or with replace the images of
    // the names there. On failure nothing made stays. *end: the entry after
    // the time point's last. report: post the upload's progress.
    bool uploadBlocks(ImageFile* file, GLenum target, int internalFormat, int bytes, size_t base, unsigned sets,
                      bool replace, const std::function<bool()>& stop, size_t* end, bool report = true);
    // Bytes of texture that slice sets `sets` of every time point take.
    qint64 sliceSetBytes(unsigned sets) const;
    void resetCropBox();
    // What follows the upload of the stack's last time point.
    void finishUpload();
    // Textures of every time point and channel once the stack is uploaded.
    qint64 expectedTextureCount() const;
    // Index in `textures` of file k's first texture (reencode.cpp).
    qint64 firstTextureOfFile(size_t k) const;
    void deleteBoundingBox();
    int brickLimit(GLenum target) const;

    // Playback in the render thread and the GUI thread's keys and rows both
    // change it while the other may read it: atomic.
    std::atomic<int> m_currentTimePoint{0};
    const quint64 m_serial;
    int m_timePoints = 0;
    int m_encodedCount = 0;
    // Does operation, its own inverse, to every file's samples and records
    // it, and re-uploads them; undoes it all when an upload fails.
    ChangeResult changeEveryFile(const SampleOperation& operation);
    std::vector<size_t> m_undoFailures;
    // Per file, what was done to its samples since the load.
    std::vector<std::vector<SampleOperation>> m_operations;
    // Records operation on every file, or takes it back where it was the
    // last one done (a flip or inversion is its own inverse).
    void toggleOperation(const SampleOperation& operation);
    // The last re-upload (reencode, uploadAgain) replaced a texture, or tried to.
    bool m_uploadTouched = false;
    size_t m_reencodeCursor = 0;
    int m_reencodeTimePoint = 0;
    int m_firstSet = -1;
    // Per time point uploaded by `encode`, the slice sets made (bits 1 rows,
    // 2 columns, 4 slices); a time point not listed has them all.
    std::vector<unsigned char> m_madeSets;
    BrickLayout m_layout;
    QStringList m_messages;
    QString m_setFailure; // the frame's drawer only, like makeSliceSet
};
