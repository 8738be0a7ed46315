#pragma once
// Interleaving the channel planes of one slice, as a reader gets them from a
// file, into a slice whose channels are interleaved per voxel, and byte
// swapping of 16-bit samples. The common channel counts have loops of their
// own so that the compiler can vectorise them.
#include <QtGlobal>

// These loops run over every sample of a read; let the compiler vectorise
// them even where the build's optimisation level would not.
#if defined(__GNUC__) && !defined(__clang__)
#define PLANEINTERLEAVE_VECTORISE __attribute__((optimize("tree-vectorize")))
#else
#define PLANEINTERLEAVE_VECTORISE
#endif

namespace planeinterleave {

// Swaps the two bytes of each of n 16-bit samples in place.
// Works at any address: buffers handed in may start on an odd byte.
PLANEINTERLEAVE_VECTORISE inline void swapInPlace(unsigned char* bytes, qint64 n)
{
    for (qint64 i = 0; i < n; ++i) {
        const unsigned char low = bytes[2 * i];
        bytes[2 * i] = bytes[2 * i + 1];
        bytes[2 * i + 1] = low;
    }
}

template <typename T, int C>
PLANEINTERLEAVE_VECTORISE inline void interleave(T* dst, const T* const* planes, qint64 pixels)
{
    for (qint64 i = 0; i < pixels; ++i)
        for (int c = 0; c < C; ++c)
            dst[i * C + c] = planes[c][i];
}

template <typename T>
inline void interleave(T* dst, const T* const* planes, qint64 pixels, qint64 channels)
{
    switch (channels) {
    case 1: interleave<T, 1>(dst, planes, pixels); break;
    case 2: interleave<T, 2>(dst, planes, pixels); break;
    case 3: interleave<T, 3>(dst, planes, pixels); break;
    case 4: interleave<T, 4>(dst, planes, pixels); break;
    default:
        for (qint64 i = 0; i < pixels; ++i)
            for (qint64 c = 0; c < channels; ++c)
                dst[i * channels + c] = planes[c][i];
    }
}

// Interleaves `channels` planes of `pixels` samples (planes[c] is channel c)
// into one slice, each output line written once.
inline void interleaveSlice(unsigned char* slice, const unsigned char* const* planes, qint64 pixels,
                            qint64 channels, int bytesPerSample)
{
    if (bytesPerSample == 1)
        interleave<unsigned char>(slice, planes, pixels, channels);
    else
        interleave<unsigned short>(reinterpret_cast<unsigned short*>(slice),
                                   reinterpret_cast<const unsigned short* const*>(planes), pixels, channels);
}

} // namespace planeinterleave
