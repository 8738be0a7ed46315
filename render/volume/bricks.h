#pragma once
// How a stack becomes textures: every axis padded to a power of two with the
// samples centred, the padded volume cut into bricks no larger than the
// texture limit, and each brick either one 3-D texture or, for 2-D textures,
// one texture per slice in each of the three slice directions.
//
// The walker here builds the texel blocks in layout order and hands each to a
// sink: the GL upload in the program, a plain consumer in tests and
// benchmarks. It needs no GL itself.

#include "render/scene/glmatrix.h"

#include <QtGlobal>
#include <functional>
#include <vector>

typedef unsigned int GLuint;
typedef unsigned int GLenum;

class UploadProgress;

struct BrickLayout
{
    int size[3] = {0, 0, 0};     // stack sizes x, y, z
    int padded[3] = {1, 1, 1};   // power-of-two extents
    int offset[3] = {0, 0, 0};   // centring offsets: samples at offset .. offset + size - 1
    int bricks[3] = {1, 1, 1};   // bricks per axis
    int edge[3] = {1, 1, 1};     // brick edge; edge * bricks == padded
    int channels = 0;

    // limit: the largest brick edge wanted; maxTexture: the driver's largest
    // texture edge (0 when not known). A limit below 1 means "no limit"; one
    // that is not a power of two is rounded down to one, so the bricks always
    // tile the padded volume exactly.
    static BrickLayout padded3(int x, int y, int z, int channels, int limit, int maxTexture = 0);
    // The same stack without padding or bricks (rectangle textures).
    static BrickLayout unpadded(int x, int y, int z, int channels);

    bool valid() const { return size[0] > 0 && size[1] > 0 && size[2] > 0 && channels > 0; }
    qint64 brickCount() const { return qint64(bricks[0]) * bricks[1] * bricks[2]; }
    // 2-D textures of one channel: y*Bx*Bz + x*By*Bz + z*Bx*By (z slices of set C).
    qint64 textures2DPerChannel(int zSlices) const;
    qint64 setStart(int set, int zSlices) const; // 0 rows, 1 columns, 2 slices
    qint64 texturesPerSlice(int set) const;
    // Progress steps of one time point.
    qint64 progressSteps2D() const;
    qint64 progressSteps3D() const;
};

// One texel block in layout order: width x height (x depth for 3-D),
// tightly packed rows, one or two words per texel.
typedef std::function<bool(const void* texels, int width, int height, int depth)> TexelSink;

struct EncodeRequest
{
    BrickLayout layout;
    const void* samples = nullptr; // channels interleaved per voxel
    int bytesPerSample = 1;        // 1 or 2
    bool threeD = false;           // one block per brick instead of slice sets
    bool hilo = false;             // 16-bit only: every texel is the sample and a zero word
    UploadProgress* progress = nullptr;
};

enum class EncodeResult { Done, OutOfMemory, SinkFailed };

// Walks every texture of one time point, channel by channel, in layout
// order, and hands each block to sink.
EncodeResult walkTextures(const EncodeRequest& request, const TexelSink& sink);

// The walker keeps its work buffer per thread between calls; this frees it
// (the loader calls it after the last time point of a stack).
void releaseEncodeBuffers();

// Allocation of the encoder's work buffers fails above this many bytes
// (0: no limit). For tests of the out-of-memory path.
void setEncodeBufferLimit(qint64 bytes);

class Brick
{
public:
    explicit Brick(const Vector3& origin_) : origin(origin_) {}
    ~Brick();
    float distance(const Vector3& p) const { return origin.distance(p); }

    Vector3 origin;
    std::vector<GLuint> textures;
    std::vector<GLuint> quadLists;
};

// Deletes display lists, coalescing runs of consecutive names into one call.
void deleteListRuns(const std::vector<GLuint>& lists);
// Deletes texture names with one call (the given order reversed).
void deleteTextureNames(const std::vector<GLuint>& names);

// The layout the uploads use for a stack on a texture target: 2-D and
// rectangle targets brick by the application's 2-D limit, GL_TEXTURE_3D by
// its 3-D limit, both kept within the driver's largest texture.
BrickLayout layoutForTarget(int x, int y, int z, int channels, GLenum target);
