// Sample depth conversions of an in-memory stack. Each builds the new
// buffer completely before it frees the old one; an allocation failure
// leaves the stack as it was and adds a sentence to its messages.
#include "imagefile.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

namespace {

// Allocates count elements of T, turning an impossible count into the
// standard allocation failure.
template <typename T>
T* allocateSamples(qint64 count)
{
    if (count < 0 || quint64(count) > quint64(PTRDIFF_MAX) / sizeof(T))
        throw std::bad_alloc();
    return new T[size_t(count)];
}

} // namespace

void ImageFile::clampLower()
{
    std::cout << "ClampLower called: " << m_attributes.bitDepth << std::endl;
    if (m_attributes.bitDepth <= 8 || !m_stack)
        return;
    const qint64 n = sampleCount();
    const int shift = m_attributes.bitDepth - 8;
    try {
        unsigned char* out = allocateSamples<unsigned char>(n);
        const unsigned short* in = reinterpret_cast<const unsigned short*>(m_stack);
        for (qint64 i = 0; i < n; ++i)
            out[i] = static_cast<unsigned char>((in[i] >> shift) & 255);
        replaceStack(out);
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for clampLower"));
        return;
    }
    m_attributes.bitDepth = 8;
    m_attributes.maxValue = 255;
}

void ImageFile::clampUpper()
{
    if (m_attributes.bitDepth <= 8 || !m_stack)
        return;
    const qint64 n = sampleCount();
    try {
        unsigned char* out = allocateSamples<unsigned char>(n);
        const unsigned short* in = reinterpret_cast<const unsigned short*>(m_stack);
        for (qint64 i = 0; i < n; ++i)
            out[i] = in[i] < 256 ? static_cast<unsigned char>(in[i]) : 255;
        replaceStack(out);
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for clampUpper"));
        return;
    }
    m_attributes.bitDepth = 8;
    m_attributes.maxValue = 255;
}

namespace {

// Range of channel c as the statistics record it; with no record, the
// samples themselves are measured so a conversion never reads past the
// records it was given.
void channelRange(const std::vector<ChannelStatistics>& statistics, int c,
                  const unsigned short* in, qint64 voxels, int channels, int& lo, int& hi)
{
    if (c >= 0 && size_t(c) < statistics.size()) {
        lo = statistics[size_t(c)].min;
        hi = statistics[size_t(c)].max;
        return;
    }
    lo = 65535;
    hi = 0;
    for (qint64 v = 0; v < voxels; ++v) {
        const int s = in[v * channels + c];
        lo = s < lo ? s : lo;
        hi = s > hi ? s : hi;
    }
    if (voxels == 0)
        lo = 0;
}

} // namespace

void ImageFile::stackToByteSmartLower()
{
    if (m_attributes.bitDepth <= 8 || !m_stack)
        return;
    const int channels = m_attributes.channels;
    const qint64 voxels = channels > 0 ? sampleCount() / channels : 0;
    try {
        unsigned char* out = allocateSamples<unsigned char>(sampleCount());
        const unsigned short* in = reinterpret_cast<const unsigned short*>(m_stack);
        for (int c = 0; c < channels; ++c) {
            int lo, hi;
            channelRange(m_statistics, c, in, voxels, channels, lo, hi);
            const unsigned int range = static_cast<unsigned short>(hi - lo);
            int k = 0;
            while ((range >> k) >= 256)
                ++k;
            for (qint64 v = 0; v < voxels; ++v) {
                const qint64 i = v * channels + c;
                const int s = in[i];
                // Samples above the recorded maximum saturate instead of wrapping.
                const unsigned int d = s > lo ? unsigned(s - lo) >> k : 0u;
                out[i] = static_cast<unsigned char>(d > 255 ? 255 : d);
            }
        }
        replaceStack(out);
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for stackToByteSmartLower"));
        return;
    }
    m_attributes.bitDepth = 8;
    m_attributes.maxValue = 255;
}

void ImageFile::stackToByteSmartMult(std::vector<ChannelStatistics> statistics)
{
    std::cout << "enter ImageFile::stackToByteSmartMult" << std::endl;
    if (m_attributes.bitDepth <= 8 || !m_stack) {
        std::cout << "exit ImageFile::stackToByteSmartMult" << std::endl;
        return;
    }
    const int channels = m_attributes.channels;
    const qint64 voxels = channels > 0 ? sampleCount() / channels : 0;
    try {
        unsigned char* out = allocateSamples<unsigned char>(sampleCount());
        const unsigned short* in = reinterpret_cast<const unsigned short*>(m_stack);
        for (int c = 0; c < channels; ++c) {
            int lo, hi;
            channelRange(statistics, c, in, voxels, channels, lo, hi);
            const int r = hi - lo;
            const float f = r >= 255 ? 255.0f / float(r) : 1.0f;
            const unsigned short* src = in + c;
            unsigned char* dst = out + c;
            for (qint64 v = 0; v < voxels; ++v) {
                const int s = src[v * channels];
                const float scaled = s > lo ? float(s - lo) * f : 0.0f;
                const int d = int(scaled + 0.5f); // non-negative: truncation rounds
                // A sample above the recorded maximum saturates at 255.
                dst[v * channels] = static_cast<unsigned char>(d > 255 ? 255 : d);
            }
            std::cout << "converted stack" << std::endl;
        }
        replaceStack(out);
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for stackToByteSmartMult"));
        std::cout << "exit ImageFile::stackToByteSmartMult" << std::endl;
        return;
    }
    m_attributes.bitDepth = 8;
    m_attributes.maxValue = 255;
    std::cout << "exit ImageFile::stackToByteSmartMult" << std::endl;
}

void ImageFile::stackToByte()
{
    stackToByteSmartMult(m_statistics);
}

void ImageFile::stackToByteRange(int low, int high)
{
    if (m_attributes.bitDepth <= 8 || !m_stack || low < 0 || high <= low)
        return;
    const qint64 n = sampleCount();
    const float f = 255.0f / float(high - low);
    try {
        unsigned char* out = allocateSamples<unsigned char>(n);
        const unsigned short* in = reinterpret_cast<const unsigned short*>(m_stack);
        for (qint64 i = 0; i < n; ++i) {
            const int s = in[i];
            if (s > high)
                out[i] = 255;
            else if (s <= low)
                out[i] = 0;
            else
                // The product is taken wider than the float scale so that high
                // itself can land just below 255 (254 for 0..1000).
                out[i] = static_cast<unsigned char>(int(double(s - low) * double(f)));
        }
        replaceStack(out);
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for stackToByteRange"));
        return;
    }
    m_attributes.bitDepth = 8;
    m_attributes.maxValue = 255;
}

void ImageFile::stackToShort()
{
    if (m_attributes.bitDepth > 8 || !m_stack)
        return;
    std::cout << "enter stackToShort()" << std::endl;
    const qint64 n = sampleCount();
    try {
        unsigned short* out = allocateSamples<unsigned short>(n);
        const unsigned char* in = m_stack;
        for (qint64 i = 0; i < n; ++i)
            out[i] = in[i];
        replaceStack(reinterpret_cast<unsigned char*>(out));
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for stackToShort"));
        return;
    }
    m_attributes.bitDepth = 16;
    std::cout << "exit stackToShort()" << std::endl;
}

void ImageFile::convertToDepth(int bits)
{
    std::cout << "converting to " << bits << "bits" << std::endl;
    if (m_attributes.bitDepth != 8 || !m_stack || bits < 8 || bits > 16)
        return;
    const double g = double((1 << bits) - 1) / 255.0;
    const qint64 n = sampleCount();
    try {
        unsigned short* out = allocateSamples<unsigned short>(n);
        unsigned short table[256];
        for (int s = 0; s < 256; ++s)
            table[s] = static_cast<unsigned short>(std::floor(s * g + 0.5));
        const unsigned char* in = m_stack;
        for (qint64 i = 0; i < n; ++i)
            out[i] = table[in[i]];
        replaceStack(reinterpret_cast<unsigned char*>(out));
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for convertToDepth"));
        return;
    }
    m_attributes.bitDepth = 16;
    m_attributes.maxValue = int(std::floor(m_attributes.maxValue * g + 0.5));
}
