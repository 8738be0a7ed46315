#pragma once
// One loaded stack in the form the view draws: its time points as in-memory
// ImageFiles, one display record per channel, the texture names and slice
// display lists of the upload, and the view settings that belong to the
// data (scale, crop box, mirror and inversion flags, time labels).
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
#include <atomic>
#include <memory>
#include <vector>

class ImageFile;
class QDomDocument;
class QDomElement;

typedef void (*MultiTexCoord2fFn)(GLenum, float, float);
typedef void (*MultiTexCoord3fFn)(GLenum, float, float, float);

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
    int numberOfChannels() const { return int(channels.size()); }
    int numberOfTimePoints() const { return m_timePoints; }
    int currentTimePoint() const { return m_currentTimePoint; }
    GLenum textureTarget() const { return target; }
    int bitDepth() const { return attributes->bitDepth; }
    int fileZ() const;
    int step() const;
    int encodedCount() const { return m_encodedCount; }

    // ----------------------------------------------------------- operations
    void setNumberOfChannels(int n);
    void setNumberOfTimePoints(int n);
    void setCurrentTimePoint(int t);
    // Bits needed for the largest sample (the bit length of maxValue).
    int realBitDepth() const;
    QString name() const;
    // Estimated bytes of samples and textures.
    quint64 memoryUsage() const;
    bool isEncoded() const;
    void deleteStacks();
    bool copyChannels();
    // The session element "stack" (stackelement.cpp); file paths relative to sessionFolder.
    QDomElement toElement(QDomDocument& document, QString sessionFolder) const;

    // ---------------------------------------------------------------- upload
    // Uploads time point encodedCount() (its ImageFile already appended to
    // files) and advances the count. False, with the textures of this time
    // point deleted and a message in messages(), when the stack cannot be
    // uploaded: invalid sizes, a depth above 16 bits, a missing sample
    // buffer, or no memory for a work buffer.
    bool encode(GLenum target, int zSlices);
    bool encode8bit(ImageFile* file, GLenum target, int internalFormat, bool reencode);
    bool encode16bit(ImageFile* file, GLenum target, int internalFormat, bool reencode);
    bool encodeAll(GLenum target, int zSlices);
    bool encodeWithStatistics(GLenum target, int zSlices);
    // ------------------------------------------ re-uploads (reencode.cpp)
    // Uploads file t again into its existing textures: time point t, or,
    // when the channels come from files of their own (file t * channels + c),
    // that one channel. False when t is not a file of the array.
    bool reencode(int t);
    // Toggles `inverted` and inverts and re-uploads every time point.
    void invert();
    // Toggles the mirror flag of axis 'X', 'Y' or 'Z' (either case) and
    // mirrors and re-uploads every time point.
    void flip(char axis);
    // Brings back time point t's samples when they were freed: read again
    // from the file, then mirrored along every flagged axis (X, Y, Z) and
    // inverted when `inverted` is set, so they are what is shown. Callers
    // that change the samples (filters) call it first. False when there are
    // no samples to work on.
    bool restoreSamples(int t);
    // Re-uploads (encode8bit/encode16bit with reencode true) replace the
    // textures of time point t, in layout order.
    void setReencodeTimePoint(int t);
    unsigned timePointOffset(unsigned t) const;
    unsigned channelOffset(unsigned c) const;
    // Internal format for the current view's render mode and this stack's depth.
    int internalFormat() const;
    // The brick layout of the first upload.
    const BrickLayout& layout() const { return m_layout; }
    // Failures of the last upload, for the load's error report.
    QStringList messages() const { return m_messages; }

    // ------------------------------------------------------ geometry (slicequads.cpp)
    void make2DQuads();
    void make3DQuads(int zSlices);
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
    bool flipped[3] = {false, false, false};
    bool inverted = false;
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
    bool prepareLayout(GLenum target, int zSlices, bool makeBrickRecords);
    bool uploadTimePoint(ImageFile* file, GLenum target, int internalFormat, bool reencode, int bytes);
    void resetCropBox();
    // Textures of every time point and channel once the stack is uploaded.
    qint64 expectedTextureCount() const;
    // Index in `textures` of file k's first texture (reencode.cpp).
    qint64 firstTextureOfFile(size_t k) const;
    void deleteBoundingBox();
    int brickLimit(GLenum target) const;

    // Playback in the render thread and the GUI thread's keys and rows both
    // change it while the other may read it: atomic.
    std::atomic<int> m_currentTimePoint{0};
    int m_timePoints = 0;
    int m_encodedCount = 0;
    size_t m_reencodeCursor = 0;
    BrickLayout m_layout;
    QStringList m_messages;
};
