// Sample depth conversions of an in-memory stack. Each builds the new
// buffer completely before it frees the old one; an allocation failure
// leaves the stack as it was and adds a sentence to its messages.
#include "imagefile/imagefile.h"
#include "imagefile/imageio.h"
#include "imagefile/threadpool.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

namespace {

// A byte for every possible 16-bit sample, one table per channel.
typedef std::vector<unsigned char> Table;

// Maps every sample through its channel's table into out, in parallel
// ranges of voxels.
void mapThroughTables(const unsigned short* in, unsigned char* out, qint64 voxels, int channels,
                      const std::vector<Table>& tables)
{
    // Each table is indexed by a raw 16-bit sample with no bounds check, so it needs 65536
    // entries, and there must be one table for each channel counted in channels. A caller with one
    // table for the whole stack passes the sample count as voxels and 1 as channels.
    std::vector<const unsigned char*> t;
    for (const Table& table : tables)
        t.push_back(table.data());
    // The lambda holds t, tables and the buffers by reference or pointer, so this relies on
    // forRanges returning after the last range is finished. Ranges cover whole voxels and write
    // disjoint parts of out, so they need no locking.
    ThreadPool::global().forRanges(voxels, qint64(1) << 20, [&](qint64 begin, qint64 end) {
        if (channels == 1) {
            const unsigned char* t0 = t[0];
            for (qint64 v = begin; v < end; ++v)
                out[v] = t0[in[v]];
        } else if (channels == 2) {
            const unsigned char* t0 = t[0];
            const unsigned char* t1 = t[1];
            for (qint64 v = begin; v < end; ++v) {
                out[2 * v] = t0[in[2 * v]];
                out[2 * v + 1] = t1[in[2 * v + 1]];
            }
        } else {
            for (qint64 v = begin; v < end; ++v)
                for (int c = 0; c < channels; ++c)
                    out[v * channels + c] = t[size_t(c)][in[v * channels + c]];
        }
    }, SampleLoopThreads);
}

// Scales 16-bit samples onto bytes: d = (s > lo ? float(s - lo) * f : 0) + 0.5,
// truncated, saturated at 255, with lo and f per channel. Four samples at a
// time; a block of 4 * channels samples starts on a voxel, so the channel
// pattern of every block is the same.
typedef int Int4 __attribute__((vector_size(16)));
// The byte sizes differ so that each type has four lanes: __builtin_convertvector needs equal lane
// counts on both sides.
typedef float Float4 __attribute__((vector_size(16)));
typedef unsigned short Word4 __attribute__((vector_size(8)));
typedef unsigned char Byte4 __attribute__((vector_size(4)));

// Scalar twin of the vector loop below, for the samples left over at the end. Both must keep the
// same arithmetic, or the last few samples would be rounded differently from the rest. With lo =
// 100 and f = 0.5, sample 301 gives 100.5 + 0.5 = 101, and anything up to 100 gives 0.
inline unsigned char scaleOne(int s, int lo, float f)
{
    const float scaled = s > lo ? float(s - lo) * f : 0.0f;
    const int d = int(scaled + 0.5f); // non-negative: truncation rounds
    return static_cast<unsigned char>(d > 255 ? 255 : d);
}

// Needs channels of at least 1, since the block size is a divisor, and one entry per channel in
// both lo and f.
void scaleWordsToBytes(const unsigned short* in, unsigned char* out, qint64 samples, int channels,
                       const std::vector<int>& lo, const std::vector<float>& f)
{
    const int lanes = 4 * channels;
    std::vector<Int4> loPattern(static_cast<size_t>(channels));
    std::vector<Float4> fPattern(static_cast<size_t>(channels));
    // Vector k of a block starts at sample 4 * k, so its lanes belong to channels (4 * k + j) %
    // channels. With three channels the patterns are 0 1 2 0, then 1 2 0 1, then 2 0 1 2, after
    // which the block of 12 samples ends on a voxel boundary.
    for (int k = 0; k < channels; ++k)
        for (int j = 0; j < 4; ++j) {
            loPattern[size_t(k)][j] = lo[size_t((4 * k + j) % channels)];
            fPattern[size_t(k)][j] = f[size_t((4 * k + j) % channels)];
        }
    const qint64 blocks = samples / lanes;
    // The work is counted in blocks, so the range size of about a million samples is divided by
    // lanes; the + 1 keeps it above zero however many channels there are.
    ThreadPool::global().forRanges(blocks, (qint64(1) << 20) / lanes + 1, [&](qint64 begin, qint64 end) {
        const Int4 zero = {0, 0, 0, 0};
        const Int4 top = {255, 255, 255, 255};
        const Float4 half = {0.5f, 0.5f, 0.5f, 0.5f};
        for (qint64 b = begin; b < end; ++b) {
            const qint64 base = b * lanes;
            for (int k = 0; k < channels; ++k) {
                Word4 raw;
                // memcpy rather than a pointer cast: the sample address need not be aligned for a
                // vector type.
                std::memcpy(&raw, in + base + 4 * k, sizeof raw);
                // Widened to signed int before subtracting, so a sample below lo turns negative
                // and the next line can lift it to zero instead of it wrapping to a large value.
                Int4 d = __builtin_convertvector(raw, Int4) - loPattern[size_t(k)];
                d = d > zero ? d : zero;
                const Float4 v = __builtin_convertvector(d, Float4) * fPattern[size_t(k)] + half;
                Int4 r = __builtin_convertvector(v, Int4);
                // Saturation has to come before the narrowing, which keeps just the low eight
                // bits: 256 would become 0.
                r = r < top ? r : top;
                const Byte4 bytes = __builtin_convertvector(r, Byte4);
                std::memcpy(out + base + 4 * k, &bytes, sizeof bytes);
            }
        }
    }, SampleLoopThreads);
    // Fewer than lanes samples remain. The first of them starts a voxel, because lanes is a
    // multiple of channels, so i % channels is the right channel.
    for (qint64 i = blocks * lanes; i < samples; ++i) {
        const int c = int(i % channels);
        out[i] = scaleOne(in[i], lo[size_t(c)], f[size_t(c)]);
    }
}

} // namespace

// Keeps the upper eight bits of the declared depth by shifting every channel alike: a 12-bit stack
// shifts by 4, so 4095 becomes 255 and 100 becomes 6. The shift stops at 8, which is enough for a
// full 16-bit sample.
void ImageFile::clampLower()
{
    std::cout << "ClampLower called: " << m_attributes.bitDepth << std::endl;
    if (m_attributes.bitDepth <= 8 || !m_stack)
        return;
    const int shift = qMin(m_attributes.bitDepth - 8, 8);
    std::vector<Table> tables(1, Table(65536));
    for (int v = 0; v < 65536; ++v)
        tables[0][size_t(v)] = static_cast<unsigned char>((v >> shift) & 255);
    if (convertWordsToBytes(tables, "clampLower"))
        finishByteConversion();
}

// Keeps small values exactly and saturates the rest: 200 stays 200, 300 becomes 255. One table
// serves all channels.
void ImageFile::clampUpper()
{
    if (m_attributes.bitDepth <= 8 || !m_stack)
        return;
    std::vector<Table> tables(1, Table(65536));
    for (int v = 0; v < 65536; ++v)
        tables[0][size_t(v)] = v < 256 ? static_cast<unsigned char>(v) : 255;
    if (convertWordsToBytes(tables, "clampUpper"))
        finishByteConversion();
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
    // Starting from an inverted range lets the first sample set both ends.
    lo = 65535;
    hi = 0;
    for (qint64 v = 0; v < voxels; ++v) {
        const int s = in[v * channels + c];
        lo = s < lo ? s : lo;
        hi = s > hi ? s : hi;
    }
    // With no voxels hi is still 0, so lo is set to match and the range comes out as 0 rather than
    // negative.
    if (voxels == 0)
        lo = 0;
}

} // namespace

// Subtracts each channel's minimum, then shifts by the smallest k that fits its range into a byte.
// A channel from 100 to 1123 has range 1023, so k is 2 and 1123 maps to 255; a range of 1024 needs
// k = 3 and its top maps to 128.
void ImageFile::stackToByteSmartLower()
{
    if (m_attributes.bitDepth <= 8 || !m_stack)
        return;
    const int channels = m_attributes.channels;
    const qint64 voxels = channels > 0 ? sampleCount() / channels : 0;
    const unsigned short* in = reinterpret_cast<const unsigned short*>(m_stack);
    std::vector<Table> tables;
    try {
        for (int c = 0; c < channels; ++c) {
            int lo, hi;
            channelRange(m_statistics, c, in, voxels, channels, lo, hi);
            // Held to 16 bits, the range never needs a shift above 8.
            const unsigned int range = static_cast<unsigned short>(hi - lo);
            int k = 0;
            while ((range >> k) >= 256)
                ++k;
            Table t(65536);
            for (int s = 0; s < 65536; ++s) {
                // Samples above the recorded maximum saturate instead of wrapping.
                const unsigned int d = s > lo ? unsigned(s - lo) >> k : 0u;
                t[size_t(s)] = static_cast<unsigned char>(d > 255 ? 255 : d);
            }
            tables.push_back(std::move(t));
        }
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for stackToByteSmartLower"));
        return;
    }
    if (convertWordsToBytes(tables, "stackToByteSmartLower"))
        finishByteConversion();
}

void ImageFile::stackToByteSmartMult(std::vector<ChannelStatistics> statistics)
{
    std::cout << "enter ImageFile::stackToByteSmartMult" << std::endl;
    if (m_attributes.bitDepth > 8 && m_stack) {
        const int channels = m_attributes.channels;
        const qint64 voxels = channels > 0 ? sampleCount() / channels : 0;
        const unsigned short* in = reinterpret_cast<const unsigned short*>(m_stack);
        std::vector<int> lows(size_t(qMax(channels, 0)));
        std::vector<float> scales(size_t(qMax(channels, 0)));
        for (int c = 0; c < channels; ++c) {
            int lo, hi;
            channelRange(statistics, c, in, voxels, channels, lo, hi);
            const int r = hi - lo;
            // A channel narrower than 255 is only shifted down, not stretched.
            lows[size_t(c)] = lo;
            scales[size_t(c)] = r >= 255 ? 255.0f / float(r) : 1.0f;
        }
        // Without channels the block size in scaleWordsToBytes would be zero and its division
        // would fail.
        bool ok = channels > 0;
        if (ok) {
            try {
                const qint64 n = sampleCount();
                SampleBuffer block = SampleBuffer::allocateSamples<unsigned char>(n);
                unsigned char* out = block.data();
                // A sample above the recorded maximum saturates at 255.
                scaleWordsToBytes(in, out, n, channels, lows, scales);
                // Comes after the scaling because in still points into the old buffer, which this
                // call gives up.
                replaceStack(std::move(block));
            } catch (const std::bad_alloc&) {
                addMessage(QStringLiteral("Could not allocate memory for stackToByteSmartMult"));
                ok = false;
            }
        }
        if (ok) {
            for (int c = 0; c < channels; ++c)
                std::cout << "converted stack" << std::endl;
            finishByteConversion();
        }
    }
    std::cout << "exit ImageFile::stackToByteSmartMult" << std::endl;
}

void ImageFile::stackToByte()
{
    stackToByteSmartMult(m_statistics);
}

// Maps one window onto bytes for all channels: low and below give 0, above high gives 255. Values
// between are truncated, not rounded: for 0..510 the scale is 0.5 and 101 becomes 50. An empty or
// negative window leaves the stack unchanged, with no message.
void ImageFile::stackToByteRange(int low, int high)
{
    if (m_attributes.bitDepth <= 8 || !m_stack || low < 0 || high <= low)
        return;
    const float f = 255.0f / float(high - low);
    std::vector<Table> tables(1, Table(65536));
    for (int s = 0; s < 65536; ++s) {
        if (s > high)
            tables[0][size_t(s)] = 255;
        else if (s <= low)
            tables[0][size_t(s)] = 0;
        else
            // The product is taken wider than the float scale so that high
            // itself can land just below 255 (254 for 0..1000).
            tables[0][size_t(s)] = static_cast<unsigned char>(int(double(s - low) * double(f)));
    }
    if (convertWordsToBytes(tables, "stackToByteRange"))
        finishByteConversion();
}

// Expects 16-bit samples in m_stack and either one table for all channels or one per channel. On
// success the buffer holds bytes while the attributes still describe 16-bit samples, so the caller
// must follow with finishByteConversion; on false neither has changed.
bool ImageFile::convertWordsToBytes(const std::vector<std::vector<unsigned char>>& tables,
                                    const char* operation)
{
    const qint64 n = sampleCount();
    const int channels = m_attributes.channels;
    try {
        SampleBuffer block = SampleBuffer::allocateSamples<unsigned char>(n);
        unsigned char* out = block.data();
        const unsigned short* in = reinterpret_cast<const unsigned short*>(m_stack);
        if (tables.size() == 1 || channels < 1)
            mapThroughTables(in, out, n, 1, tables);
        else
            mapThroughTables(in, out, n / channels, channels, tables);
        // bitDepth must still have its old value here: releaseLater works out the size of the
        // outgoing buffer from it. For 20 million samples that is 40 million bytes, above its
        // threshold, where a depth of 8 would give half and fall below.
        replaceStack(std::move(block));
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for ") + QLatin1String(operation));
        return false;
    }
    return true;
}

void ImageFile::finishByteConversion()
{
    m_attributes.bitDepth = 8;
    m_attributes.maxValue = 255;
    // What the file declared was the range of samples no longer there.
    m_attributes.declaredMaxValue = -1;
}

// Widens the storage without rescaling: 200 stays 200, and maxValue is left alone. A stack already
// deeper than 8 bits is not touched.
void ImageFile::stackToShort()
{
    if (m_attributes.bitDepth > 8 || !m_stack)
        return;
    std::cout << "enter stackToShort()" << std::endl;
    const qint64 n = sampleCount();
    try {
        SampleBuffer block = SampleBuffer::allocateSamples<unsigned short>(n);
        unsigned short* out = block.samples<unsigned short>();
        const unsigned char* in = m_stack;
        ThreadPool::global().forRanges(n, qint64(1) << 21, [&](qint64 begin, qint64 end) {
            for (qint64 i = begin; i < end; ++i)
                out[i] = in[i];
        }, SampleLoopThreads);
        replaceStack(std::move(block));
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for stackToShort"));
        return;
    }
    // Set after the swap, so that replaceStack sizes the old buffer as bytes.
    m_attributes.bitDepth = 16;
    std::cout << "exit stackToShort()" << std::endl;
}

// Stretches bytes over the whole range of the target depth, unlike stackToShort. For 12 bits g is
// 4095 / 255, so 255 becomes 4095 and 128 becomes 2056. With bits = 8 the values stay the same but
// are stored in 16 bits.
void ImageFile::convertToDepth(int bits)
{
    std::cout << "converting to " << bits << "bits" << std::endl;
    if (m_attributes.bitDepth != 8 || !m_stack || bits < 8 || bits > 16)
        return;
    const double g = double((1 << bits) - 1) / 255.0;
    const qint64 n = sampleCount();
    try {
        SampleBuffer block = SampleBuffer::allocateSamples<unsigned short>(n);
        unsigned short* out = block.samples<unsigned short>();
        unsigned short table[256];
        for (int s = 0; s < 256; ++s)
            table[s] = static_cast<unsigned short>(std::floor(s * g + 0.5));
        const unsigned char* in = m_stack;
        ThreadPool::global().forRanges(n, qint64(1) << 21, [&](qint64 begin, qint64 end) {
            for (qint64 i = begin; i < end; ++i)
                out[i] = table[in[i]];
        }, SampleLoopThreads);
        replaceStack(std::move(block));
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for convertToDepth"));
        return;
    }
    // The depth recorded is that of the storage, whatever bits was; the narrower range shows in
    // maxValue, which is scaled and rounded just like the samples, so 255 becomes 4095 for 12
    // bits.
    m_attributes.bitDepth = 16;
    m_attributes.maxValue = int(std::floor(m_attributes.maxValue * g + 0.5));
    m_attributes.declaredMaxValue = int(std::floor(m_attributes.declaredMaxValue * g + 0.5));
}
