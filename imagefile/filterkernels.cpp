#include "imagefile/filterkernels.h"
#include "imagefile/threadpool.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace filterkernels {

void adviseHugePages(void* buffer, int64_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    if (buffer == nullptr || bytes < int64_t(4 * huge))
        return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t begin = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (start + std::uintptr_t(bytes)) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

namespace {

std::atomic<int64_t> g_allocationLimit{0};

// Ranges per thread for kernels whose ranges start with little set-up (see
// ThreadPool::forRanges): on a loaded machine one range per thread left the
// call waiting for the slowest thread.
constexpr int BalancedRanges = 4;

inline int64_t clampIndex(int64_t i, int64_t n)
{
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

// Elements per strip so that one padded strip of `rows` rows stays near
// 128 KB, a multiple of 64.
int64_t stripWidth(int64_t rows, int64_t bytesPerElement, int64_t available)
{
    int64_t width = (128 * 1024) / std::max<int64_t>(1, rows * bytesPerElement);
    width = std::max<int64_t>(64, width / 64 * 64);
    return std::min(width, available);
}

struct MaxOp
{
    template <typename T>
    T operator()(T a, T b) const { return a > b ? a : b; }
};

struct MinOp
{
    template <typename T>
    T operator()(T a, T b) const { return a < b ? a : b; }
};

// a holds L rows of W elements, the padded line(s) of one window pass.
// Windows of k rows are reduced by doubling: after the step for width w,
// row p holds the extreme of rows p .. p + w - 1; two overlapping windows of
// the largest power of two not above k then cover any window of k rows.
// Output row i (0 .. L - k) goes to out + i * outStride. a and b are
// scratch of L * W elements each; both are overwritten. a may already hold
// the extremes of w rows.
template <typename T, typename Op>
void slidingExtreme(T* a, T* b, int64_t L, int64_t W, int k, Op op, T* out, int64_t outStride,
                    int64_t w = 1)
{
    while (2 * w <= k) {
        const int64_t count = (L - 2 * w + 1) * W;
        const int64_t off = w * W;
        const T* __restrict s = a;
        T* __restrict t = b;
        for (int64_t q = 0; q < count; ++q)
            t[q] = op(s[q], s[q + off]);
        std::swap(a, b);
        w *= 2;
    }
    const int64_t n = L - (k - 1);
    const int64_t off = (k - w) * W;
    if (W == 1 && outStride == 1) {
        const T* __restrict s = a;
        T* __restrict o = out;
        for (int64_t i = 0; i < n; ++i)
            o[i] = op(s[i], s[i + off]);
        return;
    }
    for (int64_t i = 0; i < n; ++i) {
        const T* __restrict s = a + i * W;
        T* __restrict o = out + i * outStride;
        for (int64_t e = 0; e < W; ++e)
            o[e] = op(s[e], s[e + off]);
    }
}

// The window pass over n rows of W elements (row p at base + p * stride),
// in place. The first doubling step reads the rows themselves, clamped at
// both ends, so they are not copied first; every row is read before any is
// written. half is at least 1.
template <typename T, typename Op>
void stripExtreme(T* base, int64_t n, int64_t stride, int64_t W, int half, Op op, T* a, T* b)
{
    const int64_t L = n + 2 * int64_t(half);
    for (int64_t p = 0; p + 1 < L; ++p) {
        const T* __restrict r0 = base + clampIndex(p - half, n) * stride;
        const T* __restrict r1 = base + clampIndex(p + 1 - half, n) * stride;
        T* __restrict t = a + p * W;
        for (int64_t e = 0; e < W; ++e)
            t[e] = op(r0[e], r1[e]);
    }
    slidingExtreme(a, b, L, W, 2 * half + 1, op, base, stride, 2);
}

// Fills the padded line of n samples: h copies of the first, the line, h
// copies of the last.
template <typename T>
void padLine(const T* line, int64_t n, int h, T* buf)
{
    std::fill(buf, buf + h, line[0]);
    std::copy(line, line + n, buf + h);
    std::fill(buf + h + n, buf + h + n + h, line[n - 1]);
}

template <typename T, typename Op>
void extremeFilter(const T* src, T* dst, Dims d, int half, bool threeD, Op op)
{
    const int k = 2 * half + 1;
    const int64_t X = d.x, Y = d.y, Z = d.z;
    const int64_t plane = X * Y;

    // Rows, then columns, slice by slice.
    const int64_t rowWidth = stripWidth(Y + 2 * half, sizeof(T), X);
    ThreadPool::global().forRanges(Z, 1, [&](int64_t zBegin, int64_t zEnd) {
        std::vector<T> a(std::max<int64_t>(X + 2 * half, (Y + 2 * half) * rowWidth));
        std::vector<T> b(a.size());
        for (int64_t z = zBegin; z < zEnd; ++z) {
            const T* in = src + z * plane;
            T* out = dst + z * plane;
            for (int64_t y = 0; y < Y; ++y) {
                padLine(in + y * X, X, half, a.data());
                slidingExtreme(a.data(), b.data(), X + 2 * half, 1, k, op, out + y * X, 1);
            }
            if (half == 0)
                continue;
            for (int64_t x0 = 0; x0 < X; x0 += rowWidth) {
                const int64_t W = std::min(rowWidth, X - x0);
                stripExtreme(out + x0, Y, X, W, half, op, a.data(), b.data());
            }
        }
    }, 0, BalancedRanges);
    if (!threeD || half == 0 || Z < 2)
        return;

    // Along z, in strips of the plane.
    const int64_t width = stripWidth(Z + 2 * half, sizeof(T), plane);
    const int64_t strips = (plane + width - 1) / width;
    ThreadPool::global().forRanges(strips, 1, [&](int64_t sBegin, int64_t sEnd) {
        std::vector<T> a((Z + 2 * half) * width);
        std::vector<T> b(a.size());
        for (int64_t s = sBegin; s < sEnd; ++s) {
            const int64_t e0 = s * width;
            const int64_t W = std::min(width, plane - e0);
            stripExtreme(dst + e0, Z, plane, W, half, op, a.data(), b.data());
        }
    }, 0, BalancedRanges);
}

// Rounds S / N half up; exact for every sum a window of 16-bit samples can
// have, since S / N never lies within 1 / (2N) of a rounding boundary.
template <typename T, typename S>
inline T roundedMean(S sum, double inverse)
{
    return T(uint64_t(double(sum) * inverse + 0.5));
}

// Window sums of one slice: rows, then columns, into sums (X * Y values);
// they fit 32 bits up to half 127 (255 * 255 * 65535).
template <typename T>
class SliceSums
{
public:
    SliceSums(Dims d, int half)
        : m_d(d), m_half(half), m_line(size_t(d.x + 2 * half)), m_rowSums(size_t(d.x * d.y)),
          m_rows(size_t(d.y + 2 * half))
    {
    }

    // Calls emit(y, sums of row y) for every row of the slice in turn.
    template <typename Emit>
    void run(const T* in, Emit emit)
    {
        const int64_t X = m_d.x, Y = m_d.y;
        const int64_t k = 2 * int64_t(m_half) + 1;
        for (int64_t y = 0; y < Y; ++y) {
            padLine(in + y * X, X, m_half, m_line.data());
            const T* line = m_line.data();
            uint32_t* out = m_rowSums.data() + y * X;
            uint32_t s = 0;
            for (int64_t p = 0; p < k; ++p)
                s += line[p];
            out[0] = s;
            for (int64_t x = 1; x < X; ++x) {
                s += uint32_t(line[x + k - 1]) - uint32_t(line[x - 1]);
                out[x] = s;
            }
        }
        for (int64_t p = 0; p < Y + 2 * m_half; ++p)
            m_rows[size_t(p)] = m_rowSums.data() + clampIndex(p - m_half, Y) * X;
        m_acc.assign(size_t(X), 0u);
        uint32_t* __restrict a = m_acc.data();
        for (int64_t p = 0; p < k; ++p) {
            const uint32_t* __restrict r = m_rows[size_t(p)];
            for (int64_t x = 0; x < X; ++x)
                a[x] += r[x];
        }
        for (int64_t y = 0; y < Y; ++y) {
            if (y > 0) {
                const uint32_t* __restrict enter = m_rows[size_t(y + k - 1)];
                const uint32_t* __restrict leave = m_rows[size_t(y - 1)];
                for (int64_t x = 0; x < X; ++x)
                    a[x] += enter[x] - leave[x];
            }
            emit(y, static_cast<const uint32_t*>(a));
        }
    }

private:
    Dims m_d;
    int m_half;
    std::vector<T> m_line;
    std::vector<uint32_t> m_rowSums;
    std::vector<uint32_t> m_acc;
    std::vector<const uint32_t*> m_rows;
};

template <typename T>
void meanFilterImpl(const T* src, T* dst, Dims d, int half, bool threeD)
{
    const int64_t X = d.x, Y = d.y, Z = d.z;
    const int64_t plane = X * Y;
    const int64_t k = 2 * int64_t(half) + 1;

    if (!threeD || half == 0) {
        const double inverse = 1.0 / double(threeD ? k * k * k : k * k);
        ThreadPool::global().forRanges(Z, 1, [&](int64_t zBegin, int64_t zEnd) {
            SliceSums<T> sums(d, half);
            for (int64_t z = zBegin; z < zEnd; ++z) {
                T* out = dst + z * plane;
                sums.run(src + z * plane, [&](int64_t y, const uint32_t* a) {
                    T* __restrict o = out + y * X;
                    for (int64_t x = 0; x < X; ++x)
                        o[x] = roundedMean<T>(a[x], inverse);
                });
            }
        }, 0, BalancedRanges);
        return;
    }

    // 3-D: each thread carries the sum of the k slice sums of its window
    // down its own range of slices. A slice sum that leaves the window is
    // computed again rather than kept, so no buffer of the volume's size is
    // needed.
    const double inverse = 1.0 / double(k * k * k);
    ThreadPool::global().forRanges(Z, 1, [&](int64_t zBegin, int64_t zEnd) {
        SliceSums<T> sums(d, half);
        std::vector<uint64_t> acc(size_t(plane), 0);
        std::vector<uint32_t> slice(static_cast<size_t>(plane));
        int64_t held = -1; // slice whose sums `slice` holds
        auto sliceSums = [&](int64_t zz) -> const uint32_t* {
            if (zz != held) {
                sums.run(src + zz * plane, [&](int64_t y, const uint32_t* a) {
                    std::copy(a, a + X, slice.begin() + y * X);
                });
                held = zz;
            }
            return slice.data();
        };
        auto addSlice = [&](int64_t zz) {
            const uint32_t* __restrict s = sliceSums(zz);
            uint64_t* __restrict a = acc.data();
            for (int64_t e = 0; e < plane; ++e)
                a[e] += s[e];
        };
        auto subtractSlice = [&](int64_t zz) {
            const uint32_t* __restrict s = sliceSums(zz);
            uint64_t* __restrict a = acc.data();
            for (int64_t e = 0; e < plane; ++e)
                a[e] -= s[e];
        };
        for (int64_t p = zBegin - half; p <= zBegin + half; ++p)
            addSlice(clampIndex(p, Z));
        for (int64_t z = zBegin; z < zEnd; ++z) {
            if (z > zBegin) {
                const int64_t enter = clampIndex(z + half, Z);
                const int64_t leave = clampIndex(z - half - 1, Z);
                if (enter != leave) {
                    addSlice(enter);
                    subtractSlice(leave);
                }
            }
            const uint64_t* __restrict a = acc.data();
            T* __restrict out = dst + z * plane;
            for (int64_t e = 0; e < plane; ++e)
                out[e] = roundedMean<T>(a[e], inverse);
        }
    });
}

// Histogram of the window's samples with a coarse level (counts per block
// of bins), and the median tracked from one window to the next: `m` is the
// current median and `below` the number of samples under it.
template <typename T>
class RunningMedian
{
public:
    RunningMedian(int bins, int64_t windowSize)
        : m_shift(bins > 1024 ? 8 : 4),
          m_block(int64_t(1) << m_shift),
          m_half(uint32_t((windowSize + 1) / 2)),
          m_hist(size_t(bins), 0u),
          m_coarse(size_t(std::max<int64_t>(1, bins >> m_shift)), 0u)
    {
    }

    inline void add(T v)
    {
        ++m_hist[v];
        ++m_coarse[v >> m_shift];
        m_below += (int64_t(v) < m_median);
    }

    inline void remove(T v)
    {
        --m_hist[v];
        --m_coarse[v >> m_shift];
        m_below -= (int64_t(v) < m_median);
    }

    // The smallest value whose cumulative count reaches half.
    T median()
    {
        const uint32_t* hist = m_hist.data();
        const uint32_t* coarse = m_coarse.data();
        const int64_t mask = m_block - 1;
        int64_t m = m_median;
        int64_t below = m_below;
        if (below >= m_half) {
            for (;;) {
                if ((m & mask) == 0) {
                    int64_t b = (m >> m_shift) - 1;
                    while (below - coarse[b] >= m_half) {
                        below -= coarse[b];
                        m -= m_block;
                        --b;
                    }
                }
                --m;
                below -= hist[m];
                if (below < m_half)
                    break;
            }
        } else if (below + hist[m] < m_half) {
            for (;;) {
                below += hist[m];
                ++m;
                if ((m & mask) == 0) {
                    int64_t b = m >> m_shift;
                    while (below + coarse[b] < m_half) {
                        below += coarse[b];
                        m += m_block;
                        ++b;
                    }
                }
                if (below + hist[m] >= m_half)
                    break;
            }
        }
        m_median = m;
        m_below = below;
        return T(m);
    }

    // After every sample has been removed again.
    void restart()
    {
        m_median = 0;
        m_below = 0;
    }

private:
    int m_shift;
    int64_t m_block;
    int64_t m_half;
    std::vector<uint32_t> m_hist;
    std::vector<uint32_t> m_coarse;
    int64_t m_median = 0;
    int64_t m_below = 0;
};

// Histogram in Levels levels of 16-fold coarser bins (65536, 4096, 256 and
// 16 bins for 16-bit samples); the median is found from the top, at most 16
// steps per level, wherever it was before. Suits small windows, whose
// median jumps far from one voxel to the next; each sample costs one count
// per level.
template <typename T, int Levels>
class LevelMedian
{
public:
    LevelMedian(int bins, int64_t windowSize) : m_half(uint32_t((windowSize + 1) / 2))
    {
        for (int l = 0; l < Levels; ++l)
            m_counts[l].assign(size_t(std::max(1, bins >> (4 * l))) + 16, 0u);
    }

    inline void add(T v)
    {
        for (int l = 0; l < Levels; ++l)
            ++m_counts[l][size_t(v >> (4 * l))];
    }

    inline void remove(T v)
    {
        for (int l = 0; l < Levels; ++l)
            --m_counts[l][size_t(v >> (4 * l))];
    }

    T median()
    {
        uint32_t below = 0;
        size_t i = 0;
        for (int l = Levels - 1; l >= 0; --l) {
            const uint32_t* c = m_counts[l].data();
            i *= (l == Levels - 1) ? 0 : 16;
            while (below + c[i] < m_half)
                below += c[i++];
        }
        return T(i);
    }

    void restart() {}

private:
    uint32_t m_half;
    std::vector<uint32_t> m_counts[Levels];
};

// Levels so that the top one has at most 16 bins.
inline int levelsFor(int bins)
{
    int levels = 1;
    while ((bins >> (4 * (levels - 1))) > 16)
        ++levels;
    return levels;
}

template <typename T, typename State>
void medianFilterRows(const T* src, T* dst, Dims d, int half, bool threeD, int bins)
{
    const int64_t X = d.x, Y = d.y, Z = d.z;
    const int64_t h = half;
    const int64_t k = 2 * h + 1;
    const int64_t depth = threeD ? k : 1;
    const int64_t windowSize = k * k * depth;

    // Each row of each slice starts from an empty histogram, so rows are
    // independent and any split over threads gives the same samples.
    ThreadPool::global().forRanges(Z * Y, 4, [&](int64_t rBegin, int64_t rEnd) {
        State state(bins, windowSize);
        std::vector<const T*> rows(size_t(k * depth));
        for (int64_t r = rBegin; r < rEnd; ++r) {
            const int64_t z = r / Y;
            const int64_t y = r % Y;
            size_t n = 0;
            for (int64_t dz = threeD ? -h : 0; dz <= (threeD ? h : 0); ++dz) {
                const int64_t zz = clampIndex(z + dz, Z);
                for (int64_t dy = -h; dy <= h; ++dy)
                    rows[n++] = src + (zz * Y + clampIndex(y + dy, Y)) * X;
            }
            const T* const* rp = rows.data();
            for (size_t i = 0; i < n; ++i)
                for (int64_t dx = -h; dx <= h; ++dx)
                    state.add(rp[i][clampIndex(dx, X)]);
            T* out = dst + r * X;
            out[0] = state.median();
            for (int64_t x = 1; x < X; ++x) {
                const int64_t leave = clampIndex(x - h - 1, X);
                const int64_t enter = clampIndex(x + h, X);
                if (leave != enter) {
                    for (size_t i = 0; i < n; ++i) {
                        const T vOut = rp[i][leave];
                        const T vIn = rp[i][enter];
                        if (vOut != vIn) {
                            state.remove(vOut);
                            state.add(vIn);
                        }
                    }
                }
                out[x] = state.median();
            }
            for (size_t i = 0; i < n; ++i)
                for (int64_t dx = -h; dx <= h; ++dx)
                    state.remove(rp[i][clampIndex(X - 1 + dx, X)]);
            state.restart();
        }
    }, 0, BalancedRanges);
}

template <typename T>
inline T median3(T a, T b, T c)
{
    const T lo = a < b ? a : b;
    const T hi = a < b ? b : a;
    const T m = hi < c ? hi : c;
    return lo > m ? lo : m;
}

// 3 x 3 median without a histogram: each column of three is sorted once,
// and the median of nine is the middle of the largest low, the middle
// middle and the smallest high of three neighbouring sorted columns.
// Branch-free, so the compiler vectorises it along the row.
template <typename T>
void median3x3(const T* src, T* dst, Dims d)
{
    const int64_t X = d.x, Y = d.y;
    ThreadPool::global().forRanges(d.z * Y, 16, [&](int64_t rBegin, int64_t rEnd) {
        std::vector<T> lo(size_t(X + 2)), mid(size_t(X + 2)), hi(size_t(X + 2));
        for (int64_t r = rBegin; r < rEnd; ++r) {
            const int64_t z = r / Y, y = r % Y;
            const T* __restrict r0 = src + (z * Y + clampIndex(y - 1, Y)) * X;
            const T* __restrict r1 = src + (z * Y + y) * X;
            const T* __restrict r2 = src + (z * Y + clampIndex(y + 1, Y)) * X;
            T* __restrict l = lo.data() + 1;
            T* __restrict m = mid.data() + 1;
            T* __restrict h = hi.data() + 1;
            for (int64_t x = 0; x < X; ++x) {
                const T a = r0[x], b = r1[x], c = r2[x];
                const T ab0 = a < b ? a : b, ab1 = a < b ? b : a;
                l[x] = ab0 < c ? ab0 : c;
                h[x] = ab1 > c ? ab1 : c;
                const T t = ab1 < c ? ab1 : c;
                m[x] = ab0 > t ? ab0 : t;
            }
            l[-1] = l[0], m[-1] = m[0], h[-1] = h[0];
            l[X] = l[X - 1], m[X] = m[X - 1], h[X] = h[X - 1];
            T* __restrict out = dst + r * X;
            for (int64_t x = 0; x < X; ++x) {
                T low = l[x - 1] > l[x] ? l[x - 1] : l[x];
                low = low > l[x + 1] ? low : l[x + 1];
                T high = h[x - 1] < h[x] ? h[x - 1] : h[x];
                high = high < h[x + 1] ? high : h[x + 1];
                out[x] = median3(low, median3(m[x - 1], m[x], m[x + 1]), high);
            }
        }
    }, 0, BalancedRanges);
}

template <typename T>
void medianFilterImpl(const T* src, T* dst, Dims d, int half, bool threeD, int bins)
{
    if (!threeD && half == 1) {
        median3x3(src, dst, d);
        return;
    }
    // Large windows change little per step: their median is tracked in a
    // two-level histogram. Small ones go through the level descent.
    const int64_t k = 2 * int64_t(half) + 1;
    const int64_t samplesPerStep = 2 * k * (threeD ? k : 1);
    if (samplesPerStep > 64) {
        medianFilterRows<T, RunningMedian<T>>(src, dst, d, half, threeD, bins);
        return;
    }
    switch (levelsFor(bins)) {
    case 1: medianFilterRows<T, LevelMedian<T, 1>>(src, dst, d, half, threeD, bins); break;
    case 2: medianFilterRows<T, LevelMedian<T, 2>>(src, dst, d, half, threeD, bins); break;
    case 3: medianFilterRows<T, LevelMedian<T, 3>>(src, dst, d, half, threeD, bins); break;
    default: medianFilterRows<T, LevelMedian<T, 4>>(src, dst, d, half, threeD, bins); break;
    }
}

} // namespace

int64_t allocationLimit()
{
    return g_allocationLimit.load();
}

void setAllocationLimit(int64_t bytes)
{
    g_allocationLimit.store(bytes > 0 ? bytes : 0);
}

template <typename T>
void maxFilter(const T* src, T* dst, Dims d, int half, bool threeD)
{
    if (d.voxels() > 0)
        extremeFilter(src, dst, d, half, threeD, MaxOp());
}

template <typename T>
void minFilter(const T* src, T* dst, Dims d, int half, bool threeD)
{
    if (d.voxels() > 0)
        extremeFilter(src, dst, d, half, threeD, MinOp());
}

template <typename T>
void meanFilter(const T* src, T* dst, Dims d, int half, bool threeD)
{
    if (d.voxels() > 0)
        meanFilterImpl(src, dst, d, half, threeD);
}

template <typename T>
void medianFilter(const T* src, T* dst, Dims d, int half, bool threeD, int bins)
{
    if (d.voxels() > 0)
        medianFilterImpl(src, dst, d, half, threeD, bins);
}

template <typename T>
T channelMaximum(const T* samples, int64_t voxels, int channels, int channel)
{
    T best = 0;
    if (channels == 1) {
        for (int64_t v = 0; v < voxels; ++v)
            best = samples[v] > best ? samples[v] : best;
        return best;
    }
    for (int64_t v = 0; v < voxels; ++v) {
        const T s = samples[v * channels + channel];
        best = s > best ? s : best;
    }
    return best;
}

template <typename T>
void extractPlanar(const T* interleaved, T* planar, int64_t voxels, int channels, int channel)
{
    for (int64_t v = 0; v < voxels; ++v)
        planar[v] = interleaved[v * channels + channel];
}

template <typename T>
void insertPlanar(const T* planar, T* interleaved, int64_t voxels, int channels, int channel)
{
    for (int64_t v = 0; v < voxels; ++v)
        interleaved[v * channels + channel] = planar[v];
}

#define GELK_FILTER_KERNELS(T)                                                            \
    template void maxFilter<T>(const T*, T*, Dims, int, bool);                            \
    template void minFilter<T>(const T*, T*, Dims, int, bool);                            \
    template void meanFilter<T>(const T*, T*, Dims, int, bool);                           \
    template void medianFilter<T>(const T*, T*, Dims, int, bool, int);                    \
    template T channelMaximum<T>(const T*, int64_t, int, int);                            \
    template void extractPlanar<T>(const T*, T*, int64_t, int, int);                      \
    template void insertPlanar<T>(const T*, T*, int64_t, int, int);

GELK_FILTER_KERNELS(uint8_t)
GELK_FILTER_KERNELS(uint16_t)

#undef GELK_FILTER_KERNELS

} // namespace filterkernels
