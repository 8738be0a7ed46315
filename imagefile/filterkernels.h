#pragma once
// Window filters over one channel held planar (x fastest, then y, then z),
// shared by the stack filters of ImageFile and their benchmarks.
//
// Every filter gives exactly the result of the plain per-voxel definition:
// window x-h..x+h, y-h..y+h (and z-h..z+h in 3-D), coordinates outside the
// volume replaced by the nearest voxel inside. For maxima and minima that
// equals leaving those positions out. The work is spread over the thread
// pool by slices, rows or column strips; every output sample is computed
// from the input alone, so the result does not depend on the number of
// threads.
//
// Allocation failures surface as std::bad_alloc, also from worker threads.
#include "imagefile/samplebuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <new>

namespace filterkernels {

struct Dims
{
    int64_t x = 0;
    int64_t y = 0;
    int64_t z = 0;
    int64_t voxels() const { return x * y * z; }
};

// src and dst each hold d.voxels() samples and must not overlap; half is 0
// to 127 (windows up to 255 wide).
template <typename T>
void maxFilter(const T* src, T* dst, Dims d, int half, bool threeD);
template <typename T>
void minFilter(const T* src, T* dst, Dims d, int half, bool threeD);
// floor(S / N + 0.5), S the window sum and N the window's sample count.
template <typename T>
void meanFilter(const T* src, T* dst, Dims d, int half, bool threeD);
// The window's middle value. Every sample must be below bins (a power of two
// up to 65536); the caller checks that.
template <typename T>
void medianFilter(const T* src, T* dst, Dims d, int half, bool threeD, int bins);

// Largest sample of n samples of one channel of an interleaved buffer.
template <typename T>
T channelMaximum(const T* samples, int64_t voxels, int channels, int channel);

// Copies one channel of an interleaved buffer to a planar one and back.
template <typename T>
void extractPlanar(const T* interleaved, T* planar, int64_t voxels, int channels, int channel);
template <typename T>
void insertPlanar(const T* planar, T* interleaved, int64_t voxels, int channels, int channel);

} // namespace filterkernels

namespace filterkernels {

// Largest single allocation of samples, in bytes, that allocateSamples
// allows; 0 (the default) sets no limit beyond the address space. Tests set
// it to exercise the allocation failure paths.
int64_t allocationLimit();
void setAllocationLimit(int64_t bytes);

// Advises the whole 2 MB pages inside a large buffer to be huge pages: the
// first touch of a fresh buffer of hundreds of megabytes then costs a few
// hundred page faults instead of a hundred thousand. Advice only; small
// buffers are left alone.
void adviseHugePages(void* buffer, int64_t bytes);

// Room for count samples of T (uninitialised), advised as above; a count no
// allocation can hold, or one above the limit, is the standard allocation
// failure rather than a wrapped size.
template <typename T>
SampleBuffer allocateSamples(int64_t count)
{
    const int64_t limit = allocationLimit();
    if (limit > 0 && (count < 0 || uint64_t(count) > uint64_t(limit) / sizeof(T)))
        throw std::bad_alloc();
    return SampleBuffer::allocateSamples<T>(count);
}

} // namespace filterkernels
