// Geometric operations on an in-memory stack: crop, pad, flips, subsampling,
// maximum-intensity projection, channel extraction, channel ratio and
// threshold mask. Operations that replace the buffer build the new one
// completely before they free the old one; an allocation failure leaves the
// stack as it was and adds a sentence to its messages.
#include "imagefile/checkedsize.h"
#include "imagefile/filterkernels.h"
#include "imagefile/imagefile.h"
#include "imagefile/planeinterleave.h"
#include "imagefile/stackprogressevent.h"
#include "imagefile/threadpool.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <utility>
#include <vector>

using filterkernels::allocateSamples;

namespace {

// Brings freed samples back from the reader. False, with a message, when
// there are still none to work on (a stack without a reader, a failed read).
bool haveSamples(ImageFile& f, const char* operation, bool readAllLayers = false)
{
    // maxIntensityProject is the one caller that asks for all layers. Samples already in memory
    // are not read again in either case.
    if (!f.stack() && f.io) {
        if (readAllLayers)
            f.readAll();
        else
            f.reread();
    }
    if (f.stack())
        return true;
    f.addMessage(QStringLiteral("Could not read the samples again for %1").arg(QLatin1String(operation)));
    return false;
}

// Sizes are held in 64 bits so that their products are not computed in int. Samples are
// interleaved: channel c of voxel (x, y, z) lies at ((z * g.y + y) * g.x + x) * g.c + c.
struct Geometry
{
    int64_t x, y, z, c;
    int64_t plane() const { return x * y; }
    int64_t samples() const { return x * y * z * c; }
};

Geometry geometryOf(const ImageFile& f)
{
    const StackAttributes& a = f.attributes();
    return {std::max(0, a.x), std::max(0, a.y), std::max(0, a.z), std::max(0, a.channels)};
}

// Decides how the buffer is read: a depth up to 8 means one byte per sample and anything above
// means two, so 12-bit samples are handled as uint16_t.
int64_t bytesPerSample(const ImageFile& f)
{
    return f.attributes().bitDepth > 8 ? 2 : 1;
}

// New size of an axis subsampled by f: the rounded-up quotient.
int64_t shrunk(int64_t size, int f)
{
    // A size of 10 by 4 gives 3, so a partial block at the end still yields an output voxel, and a
    // size of 0 stays 0. f has to be at least 1, which subSampleStack checks.
    return (size + f - 1) / f;
}

// Block means (or maxima) of fx x fy x fz voxels, coordinates clamped into
// the stack, divisor always fx * fy * fz.
template <typename T, bool Maximum>
void subSampleBlocks(const T* in, T* out, const Geometry& g, int fx, int fy, int fz)
{
    const int64_t nx = shrunk(g.x, fx), ny = shrunk(g.y, fy), nz = shrunk(g.z, fz);
    // The divisor can stay fixed because clamped coordinates repeat the last voxel: with width 5
    // and fx 2, the third block reads column 4 twice and still divides by 2.
    const double divisor = double(fx) * fy * fz;
    // Work is divided by output slice and every range has its own sums and maxima, so threads
    // share the input for reading but write to separate parts of out.
    ThreadPool::global().forRanges(nz, 1, [&](int64_t zBegin, int64_t zEnd) {
        std::vector<uint64_t> sums(size_t(g.c));
        std::vector<T> maxima(size_t(g.c));
        for (int64_t oz = zBegin; oz < zEnd; ++oz)
            for (int64_t oy = 0; oy < ny; ++oy)
                for (int64_t ox = 0; ox < nx; ++ox) {
                    // Both accumulators start afresh for each output voxel. Factors of at most 8
                    // mean no more than 512 samples per sum, far below the 64-bit limit.
                    std::fill(sums.begin(), sums.end(), 0);
                    std::fill(maxima.begin(), maxima.end(), T(0));
                    for (int64_t bz = 0; bz < fz; ++bz) {
                        const int64_t zz = std::min(oz * fz + bz, g.z - 1);
                        for (int64_t by = 0; by < fy; ++by) {
                            const int64_t yy = std::min(oy * fy + by, g.y - 1);
                            for (int64_t bx = 0; bx < fx; ++bx) {
                                const int64_t xx = std::min(ox * fx + bx, g.x - 1);
                                const T* v = in + ((zz * g.y + yy) * g.x + xx) * g.c;
                                for (int64_t c = 0; c < g.c; ++c) {
                                    if (Maximum)
                                        maxima[size_t(c)] = std::max(maxima[size_t(c)], v[c]);
                                    else
                                        sums[size_t(c)] += v[c];
                                }
                            }
                        }
                    }
                    T* o = out + ((oz * ny + oy) * nx + ox) * g.c;
                    // The mean is rounded half up: a sum of 10 over a divisor of 4 is 2.5 and
                    // becomes 3. A mean cannot exceed the largest sample, so it fits into T.
                    for (int64_t c = 0; c < g.c; ++c)
                        o[c] = Maximum ? maxima[size_t(c)]
                                       : T(std::floor(double(sums[size_t(c)]) / divisor + 0.5));
                }
    });
}

enum class SubSampleKind { Mean, Maximum };

// Shared by the three public subsampling methods. Factors outside 1 to 8 are ignored without a
// message. The smaller stack is built and installed first and the attributes follow; a failed
// allocation returns before they change, so sizes and samples still agree.
void subSampleStack(ImageFile& f, int fx, int fy, int fz, SubSampleKind kind, const char* name,
                    const char* trace)
{
    if (fx < 1 || fx > 8 || fy < 1 || fy > 8 || fz < 1 || fz > 8)
        return;
    if (!haveSamples(f, name))
        return;
    const Geometry g = geometryOf(f);
    const int64_t nx = shrunk(g.x, fx), ny = shrunk(g.y, fy), nz = shrunk(g.z, fz);
    std::cout << trace << fx << " x " << nx << " y " << ny << " z " << nz << std::endl;
    const int64_t count = nx * ny * nz * g.c;
    try {
        if (bytesPerSample(f) == 1) {
            SampleBuffer block = allocateSamples<unsigned char>(count);
            unsigned char* out = block.data();
            // Turns the run-time kind into a template argument, so that the innermost loop does
            // not have to test it for every sample.
            if (kind == SubSampleKind::Maximum)
                subSampleBlocks<unsigned char, true>(f.stack(), out, g, fx, fy, fz);
            else
                subSampleBlocks<unsigned char, false>(f.stack(), out, g, fx, fy, fz);
            f.replaceStack(std::move(block));
        } else {
            SampleBuffer block = allocateSamples<uint16_t>(count);
            uint16_t* out = block.samples<uint16_t>();
            const uint16_t* in = reinterpret_cast<const uint16_t*>(f.stack());
            if (kind == SubSampleKind::Maximum)
                subSampleBlocks<uint16_t, true>(in, out, g, fx, fy, fz);
            else
                subSampleBlocks<uint16_t, false>(in, out, g, fx, fy, fz);
            f.replaceStack(std::move(block));
        }
    } catch (const std::bad_alloc&) {
        f.addMessage(QStringLiteral("Could not allocate memory for %1").arg(QLatin1String(name)));
        return;
    }
    StackAttributes& a = f.attributes();
    a.x = int(nx);
    a.y = int(ny);
    a.z = int(nz);
    // Fewer voxels cover the same extent, so a dimX of 2 with fx 4 becomes 8. Zero or negative
    // values are left as they are.
    if (a.dimX > 0)
        a.dimX *= fx;
    if (a.dimY > 0)
        a.dimY *= fy;
    if (a.dimZ > 0)
        a.dimZ *= fz;
}

// o[i] = max(o[i], s[i]) over n samples. Built for AVX2 as well as the
// baseline (the loader picks the widest the processor runs), and vectorised
// whatever the build's optimisation level.
__attribute__((target_clones("avx2", "default"))) PLANEINTERLEAVE_VECTORISE
void keepLarger(unsigned char* __restrict o, const unsigned char* __restrict s, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        o[i] = o[i] > s[i] ? o[i] : s[i];
}

// The same for two-byte samples. __restrict promises that o and s do not overlap, which holds in
// projectMaximum because its output is a separate buffer.
__attribute__((target_clones("avx2", "default"))) PLANEINTERLEAVE_VECTORISE
void keepLarger(uint16_t* __restrict o, const uint16_t* __restrict s, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        o[i] = o[i] > s[i] ? o[i] : s[i];
}

// Largest of each sample position over the slices, in chunks of the plane
// spread over threads; a chunk of the output stays in the first-level cache
// while every slice passes through it.
template <typename T>
void projectMaximum(const T* in, T* out, int64_t plane, int64_t slices)
{
    const int64_t chunk = 16384;
    // The chunk count is rounded up and the last chunk is cut to the plane: 40000 samples make
    // three chunks, the last running from 32768 to 40000. Chunks do not overlap, so threads write
    // to separate parts of out.
    ThreadPool::global().forRanges((plane + chunk - 1) / chunk, 4, [&](int64_t cBegin, int64_t cEnd) {
        const int64_t begin = cBegin * chunk, end = std::min(plane, cEnd * chunk);
        // The first slice is the starting maximum, which is why the loop begins at 1 and why at
        // least one slice has to exist. maxIntensityProject checks that beforehand.
        std::copy(in + begin, in + end, out + begin);
        for (int64_t z = 1; z < slices; ++z)
            keepLarger(out + begin, in + z * plane + begin, end - begin);
    });
}

// Swaps two non-overlapping runs through a small buffer: memcpy moves
// whole vectors where an element-wise swap of bytes would not.
template <typename T>
void swapRuns(T* a, T* b, int64_t n)
{
    // Takes 32 KiB on the calling thread's stack, so concurrent calls do not share it. Longer runs
    // pass through in steps, the last one cut to what is left.
    T buffer[32768 / sizeof(T)];
    const int64_t step = int64_t(sizeof(buffer) / sizeof(T));
    for (int64_t i = 0; i < n; i += step) {
        const size_t bytes = size_t(std::min(step, n - i)) * sizeof(T);
        std::memcpy(buffer, a + i, bytes);
        std::memcpy(a + i, b + i, bytes);
        std::memcpy(b + i, buffer, bytes);
    }
}

// Mirrors the stack in place. The caller has to pass a capital X, Y or Z, since whatever is not X
// or Y ends up in the Z branch.
template <typename T>
void flipSamples(T* s, const Geometry& g, char axis)
{
    const int64_t row = g.x * g.c;
    const int64_t plane = g.y * row;
    if (axis == 'X') {
        int lastPercent = 0;
        for (int64_t z = 0; z < g.z; ++z) {
            // Progress is posted when the whole percentage changes, not for every slice; with 1000
            // slices that is every tenth one. The division sits inside the loop, where g.z cannot
            // be 0.
            const int percent = int(z * 100 / g.z);
            if (percent != lastPercent) {
                StackProgressEvent::post(QString(), int(z), int(g.z));
                lastPercent = percent;
            }
            for (int64_t y = 0; y < g.y; ++y) {
                T* r = s + z * plane + y * row;
                if (g.c == 1) {
                    std::reverse(r, r + g.x);
                    continue;
                }
                // Swaps whole voxels, so the channels inside each keep their order. With width 5
                // the pairs are columns 0 and 4, then 1 and 3; the middle column stays.
                for (int64_t x = 0; x < g.x / 2; ++x)
                    std::swap_ranges(r + x * g.c, r + (x + 1) * g.c, r + (g.x - 1 - x) * g.c);
            }
        }
    } else if (axis == 'Y') {
        // Rows are paired within one slice, so different threads can flip different slices
        // independently.
        ThreadPool::global().forRanges(g.z, 1, [&](int64_t zBegin, int64_t zEnd) {
            for (int64_t z = zBegin; z < zEnd; ++z)
                for (int64_t y = 0; y < g.y / 2; ++y) {
                    T* top = s + z * plane + y * row;
                    swapRuns(top, s + z * plane + (g.y - 1 - y) * row, row);
                }
        });
    } else {
        // The ranges cover the first half of the slices. Each index owns its slice and the
        // mirrored one, so no two threads touch the same slice; running over all slices would swap
        // every pair back.
        ThreadPool::global().forRanges(g.z / 2, 1, [&](int64_t zBegin, int64_t zEnd) {
            for (int64_t z = zBegin; z < zEnd; ++z)
                swapRuns(s + z * plane, s + (g.z - 1 - z) * plane, plane);
        });
    }
}

} // namespace

// The bounds are inclusive: minX 2 and maxX 5 keep four columns. Bad bounds, missing samples or a
// failed allocation return false; the last two also add a message.
bool ImageFile::crop(int minX, int maxX, int minY, int maxY, int minZ, int maxZ)
{
    std::cout << "enter ImageFile::crop()" << std::endl;
    if (!haveSamples(*this, "crop")) {
        std::cout << "exit ImageFile::crop()" << std::endl;
        return false;
    }
    const Geometry g = geometryOf(*this);
    // These tests keep every row copy below inside the old buffer. They also turn away an empty
    // stack, because no accepted bound can be below a size of 0.
    if (maxX < minX || minX < 0 || maxX >= g.x || maxY < minY || minY < 0 || maxY >= g.y
        || maxZ < minZ || minZ < 0 || maxZ >= g.z) {
        std::cout << "bad cropping dimensions" << std::endl;
        std::cout << "exit ImageFile::crop()" << std::endl;
        return false;
    }
    std::cout << "minX: " << minX << " maxX: " << maxX << std::endl;
    std::cout << "minY: " << minY << " maxY: " << maxY << std::endl;
    std::cout << "minZ: " << minZ << " maxZ: " << maxZ << std::endl;
    const int64_t newX = int64_t(maxX) - minX + 1;
    const int64_t newY = int64_t(maxY) - minY + 1;
    const int64_t newZ = int64_t(maxZ) - minZ + 1;
    std::cout << "newX: " << newX << "\tnewY: " << newY << "\tnewZ: " << newZ << std::endl;
    // Offsets are counted in samples and then scaled to bytes, so one copy loop serves both sample
    // widths.
    const int64_t width = bytesPerSample(*this);
    const int64_t run = newX * g.c * width;
    try {
        SampleBuffer block = allocateSamples<unsigned char>(newX * newY * newZ * g.c * width);
        unsigned char* out = block.data();
        unsigned char* o = out;
        for (int64_t z = minZ; z <= maxZ; ++z)
            for (int64_t y = minY; y <= maxY; ++y) {
                // Copies one kept row. In a 10 x 8 stack with two one-byte channels, z 0, y 1 and
                // minX 3 start at byte (10 + 3) * 2 = 26.
                std::memcpy(o, m_stack + (((z * g.y + y) * g.x + minX) * g.c) * width, size_t(run));
                o += run;
            }
        replaceStack(std::move(block));
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for crop"));
        std::cout << "exit ImageFile::crop()" << std::endl;
        return false;
    }
    m_attributes.x = int(newX);
    m_attributes.y = int(newY);
    m_attributes.z = int(newZ);
    std::cout << "exit ImageFile::crop()" << std::endl;
    return true;
}

// Surrounds the stack with zeros up to the new size. A size below the present one on any axis is
// refused, so this cannot be used to shrink.
bool ImageFile::pad(int newX, int newY, int newZ)
{
    std::cout << "enter ImageFile::pad()" << std::endl;
    if (!haveSamples(*this, "pad")) {
        std::cout << "exit ImageFile::pad(error)" << std::endl;
        return false;
    }
    const Geometry g = geometryOf(*this);
    if (newX < g.x || newY < g.y || newZ < g.z) {
        std::cout << "exit ImageFile::pad(error)" << std::endl;
        return false;
    }
    // The integer division puts an odd leftover voxel behind the data: going from 5 to 8 columns
    // leaves one zero column before it and two after.
    const int64_t ox = (newX - g.x) / 2, oy = (newY - g.y) / 2, oz = (newZ - g.z) / 2;
    const int64_t width = bytesPerSample(*this);
    const int64_t run = g.x * g.c * width;
    try {
        // The requested sizes have no upper limit here, so their product goes through
        // checkedProduct instead of plain multiplication.
        const int64_t bytes = checkedProduct({newX, newY, newZ, g.c, width});
        SampleBuffer block = allocateSamples<unsigned char>(bytes);
        unsigned char* out = block.data();
        // The whole block is cleared before the rows are copied in; the other order would wipe
        // them out.
        std::memset(out, 0, size_t(bytes));
        for (int64_t z = 0; z < g.z; ++z)
            for (int64_t y = 0; y < g.y; ++y)
                std::memcpy(out + ((((oz + z) * newY + oy + y) * newX + ox) * g.c) * width,
                            m_stack + ((z * g.y + y) * g.x * g.c) * width, size_t(run));
        replaceStack(std::move(block));
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for pad"));
        std::cout << "exit ImageFile::pad(error)" << std::endl;
        return false;
    }
    m_attributes.x = newX;
    m_attributes.y = newY;
    m_attributes.z = newZ;
    std::cout << "exit ImageFile::pad()" << std::endl;
    return true;
}

bool ImageFile::padBack(int newZ)
{
    std::cout << "enter ImageFile::padBack()" << std::endl;
    if (!haveSamples(*this, "padback")) {
        std::cout << "exit ImageFile::padBack(error)" << std::endl;
        return false;
    }
    const Geometry g = geometryOf(*this);
    if (newZ < g.z) {
        std::cout << "exit ImageFile::padBack(error)" << std::endl;
        return false;
    }
    const int64_t width = bytesPerSample(*this);
    const int64_t oldBytes = g.samples() * width;
    try {
        const int64_t bytes = checkedProduct({g.plane(), newZ, g.c, width});
        SampleBuffer block = allocateSamples<unsigned char>(bytes);
        unsigned char* out = block.data();
        // Slices are the outermost dimension, so the old samples keep their offsets and a single
        // copy moves them all. With newZ equal to g.z the cleared tail is empty.
        std::memcpy(out, m_stack, size_t(oldBytes));
        std::memset(out + oldBytes, 0, size_t(bytes - oldBytes));
        replaceStack(std::move(block));
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for padback"));
        std::cout << "exit ImageFile::padBack(error)" << std::endl;
        return false;
    }
    m_attributes.z = newZ;
    std::cout << "exit ImageFile::padBack()" << std::endl;
    return true;
}

void ImageFile::flip(char axis)
{
    // toupper is undefined for negative char values, hence the cast to unsigned char. Lower-case
    // letters are accepted; characters other than the three axes return without a message.
    const char a = char(std::toupper(static_cast<unsigned char>(axis)));
    if (a != 'X' && a != 'Y' && a != 'Z')
        return;
    if (!haveSamples(*this, "flip"))
        return;
    const Geometry g = geometryOf(*this);
    StackProgressEvent::post(QStringLiteral("Flipping along %1 axis").arg(QLatin1Char(a)), 0, int(g.z));
    if (bytesPerSample(*this) == 1)
        flipSamples(m_stack, g, a);
    else
        flipSamples(reinterpret_cast<uint16_t*>(m_stack), g, a);
}

// Uses one factor on all three axes, so a 10 x 10 x 3 stack with factor 4 becomes 3 x 3 x 1.
void ImageFile::subSample(int factor)
{
    subSampleStack(*this, factor, factor, factor, SubSampleKind::Mean, "subSample", "downsampling by ");
}

void ImageFile::subSampleMax(int fx, int fy, int fz)
{
    subSampleStack(*this, fx, fy, fz, SubSampleKind::Maximum, "subSampleMax", "downsampling max by ");
}

void ImageFile::subSampleMean(int fx, int fy, int fz)
{
    subSampleStack(*this, fx, fy, fz, SubSampleKind::Mean, "subSampleMean", "downsampling by ");
}

// Replaces the stack with a single slice that holds, for each x, y and channel, the largest value
// over all slices. False means that no projection took place.
bool ImageFile::maxIntensityProject()
{
    if (!haveSamples(*this, "maxIntensityProject", true))
        return false;
    const Geometry g = geometryOf(*this);
    if (g.z < 1)
        return false; // no slice to start the projection from
    const int64_t n = g.plane() * g.c;
    try {
        if (bytesPerSample(*this) == 1) {
            SampleBuffer block = allocateSamples<unsigned char>(n);
            unsigned char* out = block.data();
            projectMaximum(m_stack, out, n, g.z);
            replaceStack(std::move(block));
        } else {
            SampleBuffer block = allocateSamples<uint16_t>(n);
            uint16_t* out = block.samples<uint16_t>();
            projectMaximum(reinterpret_cast<const uint16_t*>(m_stack), out, n, g.z);
            replaceStack(std::move(block));
        }
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for maxIntensityProject"));
        return false;
    }
    m_attributes.z = 1;
    // Runs last, when both the buffer and z describe the projection.
    generateStatistics();
    return true;
}

// Returns a new single-channel stack that the caller has to delete, or nullptr for a bad channel,
// missing samples or a failed allocation. The samples of this stack are not altered.
ImageFile* ImageFile::extractChannel(int channel)
{
    if (channel < 0 || channel >= m_attributes.channels)
        return nullptr;
    if (!haveSamples(*this, "extractChannel"))
        return nullptr;
    const Geometry g = geometryOf(*this);
    const int64_t voxels = g.x * g.y * g.z;
    try {
        SampleBuffer out;
        if (bytesPerSample(*this) == 1) {
            out = allocateSamples<unsigned char>(voxels);
            filterkernels::extractPlanar(m_stack, out.data(), voxels, int(g.c), channel);
        } else {
            out = allocateSamples<uint16_t>(voxels);
            filterkernels::extractPlanar(reinterpret_cast<const uint16_t*>(m_stack), out.samples<uint16_t>(),
                                         voxels, int(g.c), channel);
        }
        // The bit depth is passed on so that it matches the width the samples were just written
        // in. dimX, dimY and dimZ are not handed over here.
        return new ImageFile(std::move(out), int(g.x), int(g.y), int(g.z), 1, m_attributes.bitDepth);
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for extractChannel"));
        return nullptr;
    }
}

namespace {

template <typename T>
void ratioSamples(const T* in, T* out, int64_t voxels, int64_t channels, int a, int b, double top)
{
    for (int64_t v = 0; v < voxels; ++v) {
        const double A = in[v * channels + a];
        const double B = in[v * channels + b];
        // Two zero samples would divide by zero; they count as -1, the same as a zero in A alone.
        const double r = A + B == 0 ? -1.0 : (A - B) / (A + B);
        // Maps -1 to 1 onto 0 to top. At 8 bits, 150 in A and 50 in B give a ratio of 0.5, then
        // 1.5 * 127.5 + 0.5 = 191.75, stored as 191; equal nonzero samples give 128.
        out[v] = T(std::floor((r + 1.0) * top / 2.0 + 0.5));
    }
}

} // namespace

// Callers have to tell three results apart: a refused channel pair gives a default-constructed
// object, a failed read or allocation gives nullptr, and success gives a one-channel stack. A
// non-null result therefore does not prove that a ratio was computed.
ImageFile* ImageFile::ratio(int channelA, int channelB)
{
    const int channels = m_attributes.channels;
    const char* refusal = nullptr;
    if (channelA < 0 || channelA >= channels)
        refusal = "channel A not possible";
    else if (channelB < 0 || channelB >= channels)
        refusal = "channel B not possible";
    else if (channelA == channelB)
        refusal = "Error: trying to ratio channel against itself";
    if (refusal) {
        std::cout << refusal << std::endl;
        return new ImageFile();
    }
    if (!haveSamples(*this, "ratio"))
        return nullptr;
    const Geometry g = geometryOf(*this);
    const int64_t voxels = g.x * g.y * g.z;
    // The clamp keeps the shift below within 1 to 16 bits; top is 255 at 8 bits and 4095 at 12.
    const int depth = std::min(std::max(m_attributes.bitDepth, 1), 16);
    const double top = double((1 << depth) - 1);
    try {
        SampleBuffer out;
        if (bytesPerSample(*this) == 1) {
            out = allocateSamples<unsigned char>(voxels);
            ratioSamples(m_stack, out.data(), voxels, g.c, channelA, channelB, top);
        } else {
            out = allocateSamples<uint16_t>(voxels);
            ratioSamples(reinterpret_cast<const uint16_t*>(m_stack), out.samples<uint16_t>(), voxels, g.c,
                         channelA, channelB, top);
        }
        return new ImageFile(std::move(out), int(g.x), int(g.y), int(g.z), 1, m_attributes.bitDepth);
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for ratio"));
        return nullptr;
    }
}

// Makes one bit per voxel, with x running fastest, then y, then z, set where the chosen channel is
// at or above the threshold. The caller has to delete the result; it is not null, and a refusal
// returns it empty.
QBitArray* ImageFile::thresholdMask(int channel, int threshold)
{
    QBitArray* mask = new QBitArray();
    const int depth = std::min(std::max(m_attributes.bitDepth, 1), 16);
    // A 12-bit stack accepts thresholds from 0 to 4095; with 0 every bit gets set.
    if (channel < 0 || channel >= m_attributes.channels || threshold < 0 || threshold >= (1 << depth))
        return mask;
    if (!haveSamples(*this, "thresholdMask"))
        return mask;
    const Geometry g = geometryOf(*this);
    const int64_t voxels = g.x * g.y * g.z;
    // Bit positions are passed as int, so a larger count is refused before the casts below could
    // change its value.
    if (voxels > int64_t(std::numeric_limits<int>::max())) {
        addMessage(QStringLiteral("Too many voxels for a threshold mask: %1").arg(voxels));
        return mask;
    }
    // The added bits start out as 0, so the loops only have to set the matching ones.
    mask->resize(int(voxels));
    if (bytesPerSample(*this) == 1) {
        for (int64_t v = 0; v < voxels; ++v)
            if (m_stack[v * g.c + channel] >= threshold)
                mask->setBit(int(v));
    } else {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(m_stack);
        for (int64_t v = 0; v < voxels; ++v)
            if (s[v * g.c + channel] >= threshold)
                mask->setBit(int(v));
    }
    return mask;
}
