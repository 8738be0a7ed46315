/*
 * Allocates sample blocks, turning impossible sizes into std::bad_alloc and, in tryAllocate, that
 * failure into an empty buffer.
 */
#include "imagefile/samplebuffer.h"

#include "imagefile/filterkernels.h"

SampleBuffer SampleBuffer::allocate(qint64 bytes)
{
    // Checked before the cast, since a negative size would wrap.
    if (bytes < 0 || quint64(bytes) > quint64(PTRDIFF_MAX))
        throw std::bad_alloc();
    SampleBuffer buffer(new unsigned char[size_t(bytes)]);
    filterkernels::adviseHugePages(buffer.data(), bytes);
    return buffer;
}

SampleBuffer SampleBuffer::tryAllocate(qint64 bytes) noexcept
{
    try {
        return allocate(bytes);
    } catch (const std::bad_alloc&) {
        return SampleBuffer();
    }
}
