#pragma once
// The texel walker builds the texel blocks of a stack in the order of its
// BrickLayout and hands each to a sink: the GL upload in the program, a plain
// consumer in tests and benchmarks. It needs no GL itself.

#include "render/volume/bricklayout.h"

#include <QtGlobal>
#include <functional>

class UploadProgress;

// One texel block in layout order: width x height (x depth for 3-D),
// tightly packed rows, one or two words per texel.
typedef std::function<bool(const void* texels, int width, int height, int depth)> TexelSink;

// The three 2-D slice sets of a channel as bits: rows, columns, slices.
enum : unsigned { RowSet = 1u, ColumnSet = 2u, SliceSet = 4u, AllSliceSets = 7u };

struct EncodeRequest
{
    BrickLayout layout;
    const void* samples = nullptr; // channels interleaved per voxel
    int bytesPerSample = 1;        // 1 or 2
    bool threeD = false;           // one block per brick instead of slice sets
    bool hilo = false;             // 16-bit only: every texel is the sample and a zero word
    unsigned sets = AllSliceSets;  // 2-D only: the slice sets walked, bit 0 rows, 1 columns, 2 slices
    UploadProgress* progress = nullptr;
};

enum class EncodeResult { Done, OutOfMemory, SinkFailed };

// Walks every texture of one time point, channel by channel, in layout
// order, and hands each block to sink; with 2-D textures only those of the
// requested slice sets, in the same order.
EncodeResult walkTextures(const EncodeRequest& request, const TexelSink& sink);

// The walker keeps its work buffer per thread between calls; this frees it
// (the loader calls it after the last time point of a stack).
void releaseEncodeBuffers();
// Bytes of the work buffer the calling thread keeps now.
qint64 heldEncodeBufferBytes();

// Allocation of the encoder's work buffers fails above this many bytes
// (0: no limit). For tests of the out-of-memory path.
void setEncodeBufferLimit(qint64 bytes);
