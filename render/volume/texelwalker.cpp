#include "render/volume/texelwalker.h"
#include "imagefile/imageio.h"
#include "imagefile/threadpool.h"
#include "render/volume/uploadprogress.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

std::atomic<qint64> bufferLimit{0};

// Work buffers come from one block per thread that is kept between calls:
// a fresh block of tens of megabytes for every time point costs more in page
// faults than filling it. The fill writes every texel, so nothing is cleared.
struct Arena
{
    SampleBuffer block;
    qint64 bytes = 0;
    bool inUse = false;
};

thread_local Arena arena;

template <typename T>
struct WorkBuffer
{
    T* data = nullptr;
    std::unique_ptr<T[]> own; // when the arena is busy
    T* get() const { return data; }
};

template <typename T>
void releaseBuffer(WorkBuffer<T>& b)
{
    if (!b.own && b.data)
        arena.inUse = false;
}

// n elements; throws bad_alloc above the test limit or when the system refuses.
template <typename T>
WorkBuffer<T> workBuffer(qint64 n)
{
    const qint64 limit = bufferLimit.load();
    const qint64 bytes = n * qint64(sizeof(T));
    if (n < 0 || (limit > 0 && bytes > limit))
        throw std::bad_alloc();
    WorkBuffer<T> b;
    if (arena.inUse) {
        b.own.reset(new T[size_t(n)]);
        b.data = b.own.get();
        return b;
    }
    if (arena.bytes < bytes) {
        arena.block.reset();
        arena.bytes = 0;
        arena.block = SampleBuffer::allocate(bytes); // huge pages when large
        arena.bytes = bytes;
    }
    arena.inUse = true;
    b.data = arena.block.samples<T>();
    return b;
}

// Gives the arena back when a buffer goes out of scope, also on errors.
template <typename T>
struct ScopedBuffer
{
    explicit ScopedBuffer(qint64 n) : b(workBuffer<T>(n)) {}
    ~ScopedBuffer() { releaseBuffer(b); }
    T* get() const { return b.get(); }
    WorkBuffer<T> b;
};

// Geometry of one time point, resolved for the walker.
struct Walk
{
    qint64 X, Y, Z, C;
    int Px, Py, Pz, ox, oy, oz, Bx, By, Bz, Sx, Sy, Sz;
};

// Image rows a column run covers at most.
constexpr int ColumnBand = 2;

// Column texels: for `rows` image rows, the samples of k neighbouring
// columns over n slices, turned so that each column's n samples lie side by
// side. Texel u of row r of column j, at out + j * sliceTexels + r * rowTexels
// + u, is channel c of voxel x = firstColumn - j in row r and slice u of the
// run that starts at src (sample 0 of the first row in the first slice,
// channels interleaved; yStride samples from one row to the next, zStride
// from one slice to the next).
template <typename T>
struct ColumnRun
{
    // rows is at most ColumnBand.
    const T* src;
    qint64 yStride, zStride, firstColumn;
    int c, k, n, rows;
    T* out;
    qint64 rowTexels, sliceTexels;
};

#ifdef __SSE2__
// Channel c of the 16 / sizeof(T) neighbouring voxels of two-channel samples at.
inline __m128i channelLanes(const quint16* at, int c)
{
    // The words sign-extended and packed back, which keeps their bits.
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
    if (c == 0) {
        a = _mm_slli_epi32(a, 16);
        b = _mm_slli_epi32(b, 16);
    }
    return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
}

inline __m128i channelLanes(const quint8* at, int c)
{
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
    if (c == 0) {
        const __m128i low = _mm_set1_epi16(0x00ff);
        a = _mm_and_si128(a, low);
        b = _mm_and_si128(b, low);
    } else {
        a = _mm_srli_epi16(a, 8);
        b = _mm_srli_epi16(b, 8);
    }
    return _mm_packus_epi16(a, b);
}

// Interleaves the low or high halves of a and b in units of Width bytes.
template <int Width>
inline __m128i interleave(__m128i a, __m128i b, bool high)
{
    if constexpr (Width == 1)
        return high ? _mm_unpackhi_epi8(a, b) : _mm_unpacklo_epi8(a, b);
    else if constexpr (Width == 2)
        return high ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b);
    else if constexpr (Width == 4)
        return high ? _mm_unpackhi_epi32(a, b) : _mm_unpacklo_epi32(a, b);
    else
        return high ? _mm_unpackhi_epi64(a, b) : _mm_unpacklo_epi64(a, b);
}

// One round of turning L vectors: their index is (row bits left) x (Q
// column bits so far); the two vectors whose lowest row bit differs are
// interleaved in units of Width bytes, which moves that row bit into the
// lanes and one more column bit into the index.
template <int L, int Width, int Q>
inline void turnRound(__m128i* v)
{
    if constexpr (Width < 16) {
        __m128i n[L];
        for (int m = 0; m < L / (2 * Q); ++m)
            for (int q = 0; q < Q; ++q) {
                const __m128i a = v[2 * m * Q + q], b = v[2 * m * Q + Q + q];
                n[2 * m * Q + 2 * q] = interleave<Width>(a, b, false);
                n[2 * m * Q + 2 * q + 1] = interleave<Width>(a, b, true);
            }
        for (int i = 0; i < L; ++i)
            v[i] = n[i];
        turnRound<L, Width * 2, Q * 2>(v);
    }
}

// Turns a square of L x L samples, L = 16 / sizeof(T): v[i] sample q is row
// i, column q; afterwards v[q] holds column q.
template <typename T>
inline void turnSquare(__m128i* v)
{
    turnRound<16 / int(sizeof(T)), int(sizeof(T)), 1>(v);
}
#endif

// Asks the cache for the bytes of [at, at + bytes) ahead of their reading.
inline void prefetchSpan(const void* at, qint64 bytes)
{
    const char* p = static_cast<const char*>(at);
    for (qint64 b = 0; b < bytes + 63; b += 64)
        __builtin_prefetch(p + std::min(b, bytes - 1));
}

// Channel c of n neighbouring voxels at src into n samples at dst.
template <int C, typename T>
inline void channelRun(T* dst, const T* src, int c, int n)
{
    if (C == 1) {
        std::memcpy(dst, src, size_t(n) * sizeof(T));
        return;
    }
    int q = 0;
#ifdef __SSE2__
    constexpr int L = 16 / int(sizeof(T));
    for (; q + L <= n; q += L)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + q), channelLanes(src + q * C, c));
#endif
    for (; q < n; ++q)
        dst[q] = src[q * C + c];
}

// Copies n texels of one padded row: u in [0, n) takes channel c of voxel
// x = xstart + u of the row starting at src, zero outside.
template <typename T, int W>
inline void copyRow(T* dst, const T* src, int c, qint64 xstart, int n, qint64 X, qint64 C)
{
    const qint64 u0 = std::max<qint64>(0, -xstart);
    const qint64 u1 = std::min<qint64>(n, X - xstart);
    if (u1 <= u0) {
        std::memset(dst, 0, size_t(n) * W * sizeof(T));
        return;
    }
    std::memset(dst, 0, size_t(u0) * W * sizeof(T));
    const T* s = src + (xstart + u0) * C;
    T* d = dst + u0 * W;
    const int count = int(u1 - u0);
    if (W == 1 && C == 1) {
        std::memcpy(d, s, size_t(count) * sizeof(T));
    } else if (W == 1 && C == 2) {
        s += c;
        for (int u = 0; u < count; ++u) // a constant stride the compiler can vectorise
            d[u] = s[u * 2];
    } else {
        for (int u = 0; u < count; ++u) {
            d[u * W] = s[u * C + c];
            if (W == 2)
                d[u * W + 1] = 0;
        }
    }
    std::memset(dst + u1 * W, 0, size_t(n - u1) * W * sizeof(T));
}

template <int C, typename T>
void turnColumns(const ColumnRun<T>& run)
{
    // Slices lie a whole image apart, often a power of two of bytes, so
    // reading a few of them side by side makes their lines fight over the
    // same cache sets. The samples of up to 256 columns x 64 slices of the
    // band's rows are first gathered, slice by slice, into a small staging
    // block (channel c only, x rising), then turned from there in squares of
    // 16 bytes a side.
    constexpr int Cols = 256, Slices = 64, Ahead = 1;
    constexpr int L = 16 / int(sizeof(T));
    Q_ASSERT(run.rows <= ColumnBand);
    const int rows = std::min(run.rows, ColumnBand);
    T stage[Slices * ColumnBand * Cols]; // at most 64 KB
    const qint64 rowSamples = Cols, sliceSamples = qint64(rows) * Cols;
    for (int jc = 0; jc < run.k; jc += Cols) {
        const int kc = std::min(Cols, run.k - jc);
        const qint64 lowest = run.firstColumn - jc - (kc - 1); // x of staging column 0
        for (int z0 = 0; z0 < run.n; z0 += Slices) {
            const int zn = std::min(Slices, run.n - z0);
            const qint64 bandBytes = qint64(kc) * C * qint64(sizeof(T));
            for (int z = 0; z < zn; ++z) {
                // The hardware sees no pattern in these reads: ask for the
                // rows a slice ahead.
                if (z0 + z + Ahead < run.n)
                    for (int r = 0; r < rows; ++r)
                        prefetchSpan(run.src + (z0 + z + Ahead) * run.zStride + r * run.yStride + lowest * C,
                                     bandBytes);
                for (int r = 0; r < rows; ++r)
                    channelRun<C>(stage + z * sliceSamples + r * rowSamples,
                                  run.src + (z0 + z) * run.zStride + r * run.yStride + lowest * C, run.c, kc);
            }
            // Staging column q is voxel x = lowest + q, texture column
            // jc + kc - 1 - q.
            int zL = 0, qL = 0;
#ifdef __SSE2__
            zL = zn / L * L;
            qL = kc / L * L;
            for (int r = 0; r < rows; ++r)
                for (int q0 = 0; q0 < qL; q0 += L) {
                    // L texture columns, each written from z0 on in one run.
                    T* out = run.out + r * run.rowTexels + z0 + (jc + kc - 1 - q0) * run.sliceTexels;
                    const T* in = stage + r * rowSamples + q0;
                    for (int u = 0; u < zL; u += L) {
                        __m128i v[L];
                        for (int i = 0; i < L; ++i)
                            v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + (u + i) * sliceSamples));
                        turnSquare<T>(v);
                        for (int i = 0; i < L; ++i)
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + u - i * run.sliceTexels), v[i]);
                    }
                }
#endif
            // What the squares leave: the last slices of the turned columns,
            // every slice of the others.
            for (int q = 0; q < kc; ++q) {
                const int from = q < qL ? zL : 0;
                for (int r = 0; r < rows; ++r) {
                    T* out = run.out + (jc + kc - 1 - q) * run.sliceTexels + r * run.rowTexels + z0;
                    for (int u = from; u < zn; ++u)
                        out[u] = stage[u * sliceSamples + r * rowSamples + q];
                }
            }
        }
    }
}

// A few pool threads fill the texel blocks of a batch of slices while the
// calling thread, which owns the GL context, hands them to the sink in
// order. Every slice is written by one thread from the samples alone, so the
// texels do not depend on how many threads there are.
//
// Threads for a stack of this many samples: small stacks are done before a
// thread would have started.
int fillThreads(qint64 samples)
{
    const qint64 threads = ThreadPool::global().threadCount();
    return int(std::max<qint64>(1, std::min<qint64>({threads, 8, samples >> 16})));
}

// Bytes of texels one batch of slices may take when threads fill it.
constexpr qint64 BatchBytes = qint64(32) << 20;

template <typename T, int W>
class Encoder
{
public:
    Encoder(const EncodeRequest& r_, const TexelSink& sink_, int threads_)
        : r(r_), sink(sink_), threads(threads_), samples(static_cast<const T*>(r_.samples))
    {
        const BrickLayout& l = r.layout;
        g = Walk{l.size[0], l.size[1], l.size[2], l.channels, l.padded[0], l.padded[1], l.padded[2],
                 l.offset[0], l.offset[1], l.offset[2], l.bricks[0], l.bricks[1], l.bricks[2],
                 l.edge[0], l.edge[1], l.edge[2]};
    }

    EncodeResult run()
    {
        if (r.threeD)
            return bricks3D();
        for (int c = 0; c < g.C; ++c) {
            // Rows: slice s is image row s, blocks Sx x Sz; iz from the far
            // brick down, ix up.
            EncodeResult e = EncodeResult::Done;
            if (r.sets & RowSet)
                e = handOut(g.Y, g.Bx * g.Bz, g.Sx, g.Sz, threads, 1,
                            [&](qint64 s, int k, T* dst, qint64 sliceTexels) {
                                for (int j = 0; j < k; ++j)
                                    fillRow(c, s + j, dst + j * sliceTexels);
                            });
            if (e != EncodeResult::Done)
                return e;
            // Columns: slice s is image column X - 1 - s, blocks Sz x Sy; iy
            // from the top brick down, within it iz from the far brick down.
            // Neighbouring columns sit side by side in memory, so a group of
            // them is filled in one pass over the stack. Turned columns take a
            // whole batch and share it out by image rows themselves.
            const bool byRows = turnedColumns();
            const int group =
                byRows ? 256 : int(std::min<qint64>(256, std::max<qint64>(1, 512 / (g.C * qint64(sizeof(T))))));
            if (r.sets & ColumnSet)
                e = handOut(g.X, g.By * g.Bz, g.Sz, g.Sy, byRows ? 1 : threads, group,
                            [&](qint64 s, int k, T* dst, qint64 sliceTexels) { fillColumns(c, s, k, dst, sliceTexels); });
            if (e != EncodeResult::Done)
                return e;
            // Slices: slice s is stack slice s, blocks Sx x Sy; iy from the top
            // brick down, ix up.
            if (r.sets & SliceSet)
                e = handOut(g.Z, g.Bx * g.By, g.Sx, g.Sy, threads, 1,
                            [&](qint64 s, int k, T* dst, qint64 sliceTexels) {
                                for (int j = 0; j < k; ++j)
                                    fillSlice(c, s + j, dst + j * sliceTexels);
                            });
            if (e != EncodeResult::Done)
                return e;
        }
        return EncodeResult::Done;
    }

private:
    // Calls job(i) for every i in [0, count), on up to `threads` threads.
    template <typename Job>
    void forEach(int count, const Job& job) const
    {
        if (threads > 1)
            ThreadPool::global().run(count, [&job](std::int64_t i) { job(int(i)); }, threads);
        else
            for (int i = 0; i < count; ++i)
                job(i);
    }

    const T* voxelRow(qint64 z, qint64 y, int c) const { return samples + ((z * g.Y + y) * g.X) * g.C + c; }

    // Hands out one slice set: `slices` slices of `perSlice` blocks of w x h,
    // one progress step per slice. fill(s, k, dst, sliceTexels) writes slices
    // s .. s + k - 1, slice j at dst + j * sliceTexels. One thread fills a
    // group of slices at a time (the first group of a batch alone takes
    // the whole batch); several threads fill a batch of several groups.
    template <typename Fill>
    EncodeResult handOut(qint64 slices, int perSlice, int w, int h, int threads, int group, const Fill& fill)
    {
        const qint64 blockTexels = qint64(w) * h * W;
        // Slices of a power-of-two size would put the texels the column
        // fill writes side by side into the same cache sets: one spare cache
        // line between slices spreads them.
        const qint64 sliceTexels = blockTexels * perSlice + 64 / qint64(sizeof(T));
        const qint64 sliceBytes = sliceTexels * qint64(sizeof(T));
        qint64 batch;
        if (threads > 1) {
            batch = std::max<qint64>(threads, BatchBytes / sliceBytes);
            group = int(std::max<qint64>(1, std::min<qint64>(group, (batch + threads - 1) / threads)));
        } else {
            group = int(std::min<qint64>(group, std::max<qint64>(1, (qint64(32) << 20) / sliceBytes)));
            batch = group;
        }
        batch = std::min(batch, slices);
        group = int(std::min<qint64>(group, batch));
        ScopedBuffer<T> buffer(sliceTexels * batch);
        for (qint64 s0 = 0; s0 < slices; s0 += batch) {
            const qint64 k = std::min(batch, slices - s0);
            const int parts = int((k + group - 1) / group);
            auto part = [&](int p) {
                const qint64 first = qint64(p) * group;
                fill(s0 + first, int(std::min<qint64>(group, k - first)), buffer.get() + first * sliceTexels,
                     sliceTexels);
            };
            forEach(parts, part);
            for (qint64 j = 0; j < k; ++j) {
                for (int b = 0; b < perSlice; ++b)
                    if (!sink(buffer.get() + j * sliceTexels + qint64(b) * blockTexels, w, h, 1))
                        return EncodeResult::SinkFailed;
                if (r.progress)
                    r.progress->step();
            }
        }
        return EncodeResult::Done;
    }

    // Rows of image row s: texel (u, v) of brick (ix, iz) is voxel
    // (ix * Sx + u - ox, s, iz * Sz + v - oz).
    void fillRow(int c, qint64 s, T* dst) const
    {
        for (int iz = g.Bz - 1; iz >= 0; --iz)
            for (int ix = 0; ix < g.Bx; ++ix) {
                const qint64 x0 = std::max<qint64>(0, qint64(ix) * g.Sx - g.ox); // the brick's voxels
                const qint64 x1 = std::min<qint64>(g.X, qint64(ix + 1) * g.Sx - g.ox);
                for (int v = 0; v < g.Sz; ++v) {
                    const qint64 zz = qint64(iz) * g.Sz + v - g.oz;
                    if (zz < 0 || zz >= g.Z) {
                        std::memset(dst, 0, size_t(g.Sx) * W * sizeof(T));
                    } else {
                        // The next slice's row is a jump away that the cache
                        // does not foresee: ask for it now.
                        if (zz + 1 < g.Z && v + 1 < g.Sz && x1 > x0)
                            prefetchSpan(voxelRow(zz + 1, s, 0) + x0 * g.C, (x1 - x0) * g.C * qint64(sizeof(T)));
                        copyRow<T, W>(dst, voxelRow(zz, s, 0), c, qint64(ix) * g.Sx - g.ox, g.Sx, g.X, g.C);
                    }
                    dst += qint64(g.Sx) * W;
                }
            }
    }

    // Slice s of the stack: texel (u, v) of brick (ix, iy) is voxel
    // (ix * Sx + u - ox, (iy + 1) * Sy - 1 - v - oy, s).
    void fillSlice(int c, qint64 s, T* dst) const
    {
        const qint64 rowTexels = qint64(g.Sx) * W;
        for (int iy = g.By - 1; iy >= 0; --iy)
            for (int ix = 0; ix < g.Bx; ++ix, dst += rowTexels * g.Sy)
                // Texture rows run down the image: fill them from the last, so
                // that the reads go forward through memory, which the cache
                // fetches ahead; read backwards, they are several times slower.
                for (int v = g.Sy - 1; v >= 0; --v) {
                    T* row = dst + v * rowTexels;
                    const qint64 yy = qint64(iy + 1) * g.Sy - 1 - v - g.oy;
                    if (yy < 0 || yy >= g.Y)
                        std::memset(row, 0, size_t(rowTexels) * sizeof(T));
                    else
                        copyRow<T, W>(row, voxelRow(s, yy, 0), c, qint64(ix) * g.Sx - g.ox, g.Sx, g.X, g.C);
                }
    }

    // Turned columns (one- and two-channel stacks without paired words)
    // take a whole batch at a time and share it out by image rows, so that
    // every read is a long run of one image row.
    bool turnedColumns() const { return W == 1 && g.C <= 2; }

    // The columns of one- and two-channel stacks, the common case: the same
    // texels as fillColumns, turned in squares in registers, a band of image
    // rows of every column at a time; the threads fill the bands.
    void fillTurnedColumns(int c, qint64 s0, int k, T* dst, qint64 sliceTexels) const
    {
        constexpr int Band = ColumnBand;
        const qint64 blockTexels = qint64(g.Sz) * g.Sy;
        const qint64 firstColumn = g.X - 1 - s0;
        const int bands = (g.Sy + Band - 1) / Band;
        auto fill = [&](int unit) {
            const int brick = unit / bands;
            const int iy = g.By - 1 - brick / g.Bz;
            const int iz = g.Bz - 1 - brick % g.Bz;
            const int v0 = (unit % bands) * Band;
            const int v1 = std::min(g.Sy, v0 + Band);
            T* base = dst + qint64(brick) * blockTexels;
            // Texels u in [uLo, uHi) of a row lie inside the stack.
            const qint64 zFirst = qint64(iz) * g.Sz - g.oz;
            const int uLo = int(std::min<qint64>(g.Sz, std::max<qint64>(0, -zFirst)));
            const int uHi = int(std::max<qint64>(uLo, std::min<qint64>(g.Sz, g.Z - zFirst)));
            // Rows v in [vLo, vHi) lie inside the stack: yy = top - v.
            const qint64 top = qint64(iy + 1) * g.Sy - 1 - g.oy;
            int vLo = int(std::min<qint64>(v1, std::max<qint64>(v0, top - (g.Y - 1))));
            int vHi = int(std::max<qint64>(vLo, std::min<qint64>(v1, top + 1)));
            if (uLo == uHi)
                vLo = vHi = v0;
            for (int j = 0; j < k; ++j) {
                T* column = base + j * sliceTexels;
                for (int v = v0; v < v1; ++v) {
                    T* row = column + qint64(v) * g.Sz;
                    if (v < vLo || v >= vHi) {
                        std::memset(row, 0, size_t(g.Sz) * sizeof(T));
                    } else {
                        std::memset(row, 0, size_t(uLo) * sizeof(T));
                        std::memset(row + uHi, 0, size_t(g.Sz - uHi) * sizeof(T));
                    }
                }
            }
            if (vLo == vHi)
                return;
            ColumnRun<T> run;
            run.src = samples + ((zFirst + uLo) * g.Y + (top - vLo)) * g.X * g.C;
            run.yStride = -g.X * g.C;
            run.zStride = g.X * g.Y * g.C;
            run.firstColumn = firstColumn;
            run.c = c;
            run.k = k;
            run.n = uHi - uLo;
            run.rows = vHi - vLo;
            run.out = base + qint64(vLo) * g.Sz + uLo;
            run.rowTexels = g.Sz;
            run.sliceTexels = sliceTexels;
            if (g.C == 1)
                turnColumns<1>(run);
            else
                turnColumns<2>(run);
        };
        const int units = g.By * g.Bz * bands;
        forEach(units, fill);
    }

    // Columns s0 .. s0 + k - 1 (k <= 256): texel (u, v) of brick (iy, iz) in
    // column j is voxel (X - 1 - s0 - j, (iy + 1) * Sy - 1 - v - oy, iz * Sz + u - oz).
    void fillColumns(int c, qint64 s0, int k, T* dst, qint64 sliceTexels) const
    {
        if constexpr (W == 1) {
            if (turnedColumns()) {
                fillTurnedColumns(c, s0, k, dst, sliceTexels);
                return;
            }
        }
        const qint64 blockTexels = qint64(g.Sz) * g.Sy * W;
        const qint64 firstColumn = g.X - 1 - s0;
        int brick = 0;
        for (int iy = g.By - 1; iy >= 0; --iy)
            for (int iz = g.Bz - 1; iz >= 0; --iz, ++brick) {
                T* base = dst + qint64(brick) * blockTexels;
                // A tile of 16 u gathers k neighbouring samples per read and
                // then writes 16 contiguous texels per column.
                constexpr int Tile = 16;
                T tile[Tile][256];
                for (int v = 0; v < g.Sy; ++v) {
                    const qint64 yy = qint64(iy + 1) * g.Sy - 1 - v - g.oy;
                    const qint64 rowAt = qint64(v) * g.Sz * W;
                    if (yy < 0 || yy >= g.Y) {
                        for (int j = 0; j < k; ++j)
                            std::memset(base + j * sliceTexels + rowAt, 0, size_t(g.Sz) * W * sizeof(T));
                        continue;
                    }
                    for (int u0 = 0; u0 < g.Sz; u0 += Tile) {
                        const int n = std::min(Tile, g.Sz - u0);
                        // The reads of a tile lie in n different slices: ask for
                        // those of the next tile (at the first tile, also its
                        // own) while this one is gathered.
                        const qint64 bandBytes = qint64(k) * g.C * qint64(sizeof(T));
                        for (int du = u0 == 0 ? -Tile : 0; du < Tile; ++du) {
                            const qint64 zz = qint64(iz) * g.Sz + u0 + Tile + du - g.oz;
                            if (zz < 0 || zz >= g.Z || u0 + Tile + du >= g.Sz)
                                continue;
                            prefetchSpan(voxelRow(zz, yy, c) + (firstColumn - (k - 1)) * g.C, bandBytes);
                        }
                        for (int du = 0; du < n; ++du) {
                            const qint64 zz = qint64(iz) * g.Sz + u0 + du - g.oz;
                            T* t = tile[du];
                            if (zz < 0 || zz >= g.Z) {
                                std::memset(t, 0, size_t(k) * sizeof(T));
                                continue;
                            }
                            const T* src = voxelRow(zz, yy, c) + firstColumn * g.C;
                            if (g.C == 1) {
                                for (int j = 0; j < k; ++j)
                                    t[j] = src[-j];
                            } else if (g.C == 2) {
                                for (int j = 0; j < k; ++j)
                                    t[j] = src[-2 * j];
                            } else {
                                for (int j = 0; j < k; ++j)
                                    t[j] = src[-qint64(j) * g.C];
                            }
                        }
                        for (int j = 0; j < k; ++j) {
                            T* d = base + j * sliceTexels + rowAt + qint64(u0) * W;
                            for (int du = 0; du < n; ++du) {
                                d[du * W] = tile[du][j];
                                if (W == 2)
                                    d[du * W + 1] = 0;
                            }
                        }
                    }
                }
            }
    }

    // One block per brick, slices of Sx x Sy from the near slice up, rows
    // from the top of the brick down; the threads fill the slices of a brick.
    EncodeResult bricks3D()
    {
        const qint64 sliceTexels = qint64(g.Sx) * g.Sy * W;
        ScopedBuffer<T> buffer(sliceTexels * g.Sz);
        for (int c = 0; c < g.C; ++c)
            for (int iz = 0; iz < g.Bz; ++iz)
                for (int iy = 0; iy < g.By; ++iy)
                    for (int ix = 0; ix < g.Bx; ++ix) {
                        auto fill = [&](int w) {
                            T* slice = buffer.get() + qint64(w) * sliceTexels;
                            const qint64 zz = qint64(iz) * g.Sz + w - g.oz;
                            if (zz < 0 || zz >= g.Z) {
                                std::memset(slice, 0, size_t(sliceTexels) * sizeof(T));
                                return;
                            }
                            for (int v = g.Sy - 1; v >= 0; --v) { // forward through memory, as for slices
                                T* row = slice + qint64(v) * g.Sx * W;
                                const qint64 yy = qint64(iy + 1) * g.Sy - 1 - v - g.oy;
                                if (yy < 0 || yy >= g.Y)
                                    std::memset(row, 0, size_t(g.Sx) * W * sizeof(T));
                                else
                                    copyRow<T, W>(row, voxelRow(zz, yy, 0), c, qint64(ix) * g.Sx - g.ox, g.Sx, g.X,
                                                  g.C);
                            }
                        };
                        forEach(g.Sz, fill);
                        if (r.progress)
                            for (int w = 0; w < g.Sz; ++w)
                                r.progress->step();
                        if (!sink(buffer.get(), g.Sx, g.Sy, g.Sz))
                            return EncodeResult::SinkFailed;
                    }
        return EncodeResult::Done;
    }

    const EncodeRequest& r;
    const TexelSink& sink;
    int threads; // fill threads, the caller included
    const T* samples;
    Walk g;
};

template <typename T, int W>
EncodeResult walk(const EncodeRequest& r, const TexelSink& sink)
{
    const BrickLayout& l = r.layout;
    const int threads = fillThreads(qint64(l.size[0]) * l.size[1] * l.size[2] * l.channels);
    return Encoder<T, W>(r, sink, threads).run();
}
} // namespace

EncodeResult walkTextures(const EncodeRequest& request, const TexelSink& sink)
{
    if (!request.layout.valid() || request.samples == nullptr)
        return EncodeResult::SinkFailed;
    try {
        if (request.bytesPerSample == 1)
            return walk<quint8, 1>(request, sink);
        if (request.hilo)
            return walk<quint16, 2>(request, sink);
        return walk<quint16, 1>(request, sink);
    } catch (const std::bad_alloc&) {
        return EncodeResult::OutOfMemory;
    }
}

void setEncodeBufferLimit(qint64 bytes)
{
    bufferLimit.store(bytes);
}

void releaseEncodeBuffers()
{
    if (!arena.inUse) {
        arena.block.reset();
        arena.bytes = 0;
    }
}

qint64 heldEncodeBufferBytes()
{
    return arena.bytes;
}
