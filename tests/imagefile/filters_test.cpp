// Window filters: the fast kernels against a plain per-voxel definition, and
// the ImageFile filter operations with their argument checks.
#include "filterkernels.h"
#include "imagefile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using filterkernels::Dims;

namespace {

enum class Kind { Max, Min, Mean, Median };

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Max: return "max";
    case Kind::Min: return "min";
    case Kind::Mean: return "mean";
    case Kind::Median: return "median";
    }
    return "?";
}

int64_t clampTo(int64_t i, int64_t n) { return std::min(std::max<int64_t>(i, 0), n - 1); }

// The definition: window with clamped coordinates, every position counted.
template <typename T>
std::vector<T> reference(const std::vector<T>& in, Dims d, int h, bool threeD, Kind kind)
{
    std::vector<T> out(in.size());
    std::vector<T> window;
    for (int64_t z = 0; z < d.z; ++z)
        for (int64_t y = 0; y < d.y; ++y)
            for (int64_t x = 0; x < d.x; ++x) {
                window.clear();
                const int dz0 = threeD ? -h : 0, dz1 = threeD ? h : 0;
                for (int dz = dz0; dz <= dz1; ++dz)
                    for (int dy = -h; dy <= h; ++dy)
                        for (int dx = -h; dx <= h; ++dx)
                            window.push_back(in[size_t((clampTo(z + dz, d.z) * d.y + clampTo(y + dy, d.y)) * d.x
                                                       + clampTo(x + dx, d.x))]);
                T v = 0;
                switch (kind) {
                case Kind::Max: v = *std::max_element(window.begin(), window.end()); break;
                case Kind::Min: v = *std::min_element(window.begin(), window.end()); break;
                case Kind::Mean: {
                    double s = 0;
                    for (T w : window)
                        s += w;
                    v = T(std::floor(s / double(window.size()) + 0.5));
                    break;
                }
                case Kind::Median: {
                    const size_t half = (window.size() + 1) / 2;
                    std::nth_element(window.begin(), window.begin() + long(half - 1), window.end());
                    v = window[half - 1];
                    break;
                }
                }
                out[size_t((z * d.y + y) * d.x + x)] = v;
            }
    return out;
}

template <typename T>
std::vector<T> runKernel(const std::vector<T>& in, Dims d, int h, bool threeD, Kind kind, int bins)
{
    std::vector<T> out(in.size(), T(0xABCD));
    switch (kind) {
    case Kind::Max: filterkernels::maxFilter(in.data(), out.data(), d, h, threeD); break;
    case Kind::Min: filterkernels::minFilter(in.data(), out.data(), d, h, threeD); break;
    case Kind::Mean: filterkernels::meanFilter(in.data(), out.data(), d, h, threeD); break;
    case Kind::Median: filterkernels::medianFilter(in.data(), out.data(), d, h, threeD, bins); break;
    }
    return out;
}

template <typename T>
std::vector<T> randomSamples(size_t n, int bins, unsigned seed, bool clustered)
{
    std::mt19937 rng(seed);
    std::vector<T> v(n);
    if (!clustered) {
        std::uniform_int_distribution<int> dist(0, bins - 1);
        for (T& s : v)
            s = T(dist(rng));
    } else {
        // Few distinct values far apart: long runs of empty bins and ties.
        const int values[] = {0, 3, bins / 2, bins - 1};
        std::uniform_int_distribution<int> pick(0, 3);
        for (T& s : v)
            s = T(values[pick(rng)]);
    }
    return v;
}

struct KernelCase
{
    Dims dims;
    int half;
};

template <typename T>
void checkAgainstReference(int bins)
{
    // Shapes include single rows and slices, and windows wider than the volume.
    const KernelCase cases[] = {
        {{1, 1, 1}, 1}, {{7, 5, 3}, 0}, {{7, 5, 3}, 1}, {{13, 11, 9}, 2},
        {{4, 30, 2}, 7}, {{40, 3, 5}, 3}, {{9, 9, 12}, 5},
    };
    unsigned seed = 7;
    for (const KernelCase& c : cases)
        for (bool clustered : {false, true}) {
            const std::vector<T> in = randomSamples<T>(size_t(c.dims.voxels()), bins, seed++, clustered);
            for (bool threeD : {false, true})
                for (Kind kind : {Kind::Max, Kind::Min, Kind::Mean, Kind::Median}) {
                    const std::vector<T> want = reference(in, c.dims, c.half, threeD, kind);
                    for (int threads : {1, 3}) {
                        filterkernels::setThreadCount(threads);
                        const std::vector<T> got = runKernel(in, c.dims, c.half, threeD, kind, bins);
                        ASSERT_EQ(got, want) << kindName(kind) << " " << c.dims.x << "x" << c.dims.y << "x"
                                             << c.dims.z << " half " << c.half << (threeD ? " 3-D" : " 2-D")
                                             << " threads " << threads << (clustered ? " clustered" : "");
                    }
                }
        }
    filterkernels::setThreadCount(0);
}

} // namespace

TEST(FilterKernels, MatchDefinitionFor8BitSamples) { checkAgainstReference<uint8_t>(256); }

TEST(FilterKernels, MatchDefinitionFor16BitSamples)
{
    checkAgainstReference<uint16_t>(65536);
    checkAgainstReference<uint16_t>(4096);
}

TEST(FilterKernels, MeanOfLargestWindowOfFullScaleSamplesDoesNotOverflow)
{
    // 127 x 127 x 127 windows of 65535 need more than 32 bits for the sum.
    const Dims d{3, 2, 4};
    const std::vector<uint16_t> in(size_t(d.voxels()), 65535);
    std::vector<uint16_t> out(in.size(), 0);
    filterkernels::meanFilter(in.data(), out.data(), d, 63, true);
    EXPECT_EQ(out, in);
    filterkernels::meanFilter(in.data(), out.data(), d, 63, false);
    EXPECT_EQ(out, in);
}
