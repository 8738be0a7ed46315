#pragma once
// The one owner of a block of samples: a stack's sample buffer, and the
// buffers that operations fill before they hand them to a stack. Blocks are
// plain new[] arrays of bytes, advised to use huge pages when large; the
// owner frees its block when it is destroyed or given another one, so no
// path frees samples by hand. Move-only.
#include <QtGlobal>

#include <cstdint>
#include <new>

class SampleBuffer
{
public:
    SampleBuffer() noexcept = default;
    // Adopts block, which must come from new unsigned char[] (null: empty).
    explicit SampleBuffer(unsigned char* block) noexcept : m_block(block) {}
    ~SampleBuffer() { delete[] m_block; }

    SampleBuffer(SampleBuffer&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    SampleBuffer& operator=(SampleBuffer&& other) noexcept
    {
        if (this != &other) {
            delete[] m_block;
            m_block = other.m_block;
            other.m_block = nullptr;
        }
        return *this;
    }
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    // bytes uninitialised bytes; large blocks are advised to use huge pages,
    // which makes the first touch of a fresh stack several times cheaper.
    // Throws std::bad_alloc for a negative or impossible size.
    static SampleBuffer allocate(qint64 bytes);
    // allocate, or an empty buffer when there is no memory for it.
    static SampleBuffer tryAllocate(qint64 bytes) noexcept;
    // Room for count samples of T; a count no allocation can hold is the
    // standard allocation failure rather than a wrapped size.
    template <typename T>
    static SampleBuffer allocateSamples(qint64 count)
    {
        if (count < 0 || quint64(count) > quint64(PTRDIFF_MAX) / sizeof(T))
            throw std::bad_alloc();
        return allocate(count * qint64(sizeof(T)));
    }

    unsigned char* data() const noexcept { return m_block; }
    template <typename T>
    T* samples() const noexcept
    {
        return reinterpret_cast<T*>(m_block);
    }
    explicit operator bool() const noexcept { return m_block != nullptr; }
    bool operator==(const unsigned char* block) const noexcept { return m_block == block; }
    bool operator!=(const unsigned char* block) const noexcept { return m_block != block; }

    // Hands the block to the caller, who frees it with delete[].
    unsigned char* release() noexcept
    {
        unsigned char* block = m_block;
        m_block = nullptr;
        return block;
    }
    void reset() noexcept { *this = SampleBuffer(); }

    // The address of the owned pointer, which stays valid as long as this
    // owner does and always holds the current block: a read-only view for
    // code that keeps working on raw samples.
    unsigned char* const& view() const noexcept { return m_block; }

private:
    unsigned char* m_block = nullptr;
};
