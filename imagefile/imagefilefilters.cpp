// Filters of an in-memory stack: maximum, minimum, mean and median over a
// square or cubic window, background subtraction, the z filter, inversion,
// a channel offset, and two numeric helpers. The window filters build the
// new buffer completely before they free the old one; a failure leaves the
// stack as it was and adds a sentence to its messages.
#include "imagefile/filterkernels.h"
#include "imagefile/imagefile.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

using filterkernels::allocateSamples;
using filterkernels::Dims;

namespace {

// Selects both the kernel in runWindow and the name in windowName. The two switches have no
// default, so a new value needs a case in each; without one, runWindow would leave its output
// buffer unfiltered.
enum class Window { Max, Min, Mean, Median };

const char* windowName(Window w)
{
    switch (w) {
    case Window::Max: return "maxfilter";
    case Window::Min: return "minfilter";
    case Window::Mean: return "meanfilter";
    case Window::Median: return "medianfilter";
    }
    return "";
}

// Brings freed samples back from the reader. False, with a message, when
// there are still none to work on (a stack without a reader, a failed read).
bool haveSamples(ImageFile& f, const char* operation)
{
    if (!f.stack() && f.io)
        f.reread();
    if (f.stack())
        return true;
    f.addMessage(QStringLiteral("Could not read the samples again for %1").arg(QLatin1String(operation)));
    return false;
}

// A channel of the stack, or -1 for all of them where allowed.
bool channelAccepted(ImageFile& f, int channel, bool allAllowed, const char* operation)
{
    // With 3 channels the valid numbers are 0 to 2, and -1 passes where allAllowed is set. Later
    // code indexes the interleaved samples with this number and does not test it again.
    if ((allAllowed && channel == -1) || (channel >= 0 && channel < f.attributes().channels))
        return true;
    f.addMessage(QStringLiteral("Channel %1 not possible for %2").arg(channel).arg(QLatin1String(operation)));
    return false;
}

// Windows up to 255 wide keep every running count and 2-D sum of 16-bit
// samples within 32 bits; the program offers 3 to 127.
const int kLargestKernel = 255;

// Callers halve the accepted size with integer division, so an even size acts like the next odd
// one: 4 and 5 both give a half width of 2, and 1 gives 0.
bool kernelAccepted(ImageFile& f, int kernel, const char* operation)
{
    if (kernel >= 1 && kernel <= kLargestKernel)
        return true;
    f.addMessage(QStringLiteral("Kernel size %1 not possible for %2").arg(kernel).arg(QLatin1String(operation)));
    return false;
}

// Negative sizes count as zero, so voxel counts and loop bounds derived from them do not go
// negative.
Dims dimsOf(const ImageFile& f)
{
    const StackAttributes& a = f.attributes();
    Dims d;
    d.x = std::max(0, a.x);
    d.y = std::max(0, a.y);
    d.z = std::max(0, a.z);
    return d;
}

int channelsOf(const ImageFile& f)
{
    return std::max(0, f.attributes().channels);
}

// Largest sample value the stack's depth allows.
int depthLimit(const ImageFile& f)
{
    const int depth = f.attributes().bitDepth;
    // A depth of 8 gives 255 and 12 gives 4095. A depth outside 1 to 16 falls back to the full
    // range of its sample width, which is one byte up to 8 and two bytes above.
    if (depth < 1 || depth > 16)
        return depth > 8 ? 65535 : 255;
    return (1 << depth) - 1;
}

template <typename T>
void runWindow(Window w, const T* in, T* out, Dims d, int half, bool threeD, int bins)
{
    switch (w) {
    case Window::Max: filterkernels::maxFilter(in, out, d, half, threeD); break;
    case Window::Min: filterkernels::minFilter(in, out, d, half, threeD); break;
    case Window::Mean: filterkernels::meanFilter(in, out, d, half, threeD); break;
    case Window::Median: filterkernels::medianFilter(in, out, d, half, threeD, bins); break;
    }
}

// Filters the selected channels of in into a new buffer (channels not
// selected copied unchanged).
template <typename T>
SampleBuffer windowFiltered(Window w, const T* in, Dims d, int channels, int channel, int half,
                            bool threeD, int bins)
{
    const int64_t voxels = d.voxels();
    SampleBuffer out = allocateSamples<T>(voxels * channels);
    // A single channel is planar already, so it is filtered straight into the new buffer without
    // scratch planes. The channel number is 0 or -1 here, and both mean the same.
    if (channels == 1) {
        runWindow(w, in, out.samples<T>(), d, half, threeD, bins);
        return out;
    }
    // Fills in the channels that the loop below skips. With -1 the loop overwrites every channel,
    // so the copy would be wasted.
    if (channel != -1)
        std::memcpy(out.data(), in, size_t(voxels * channels) * sizeof(T));
    const SampleBuffer planarIn = allocateSamples<T>(voxels);
    const SampleBuffer planarOut = allocateSamples<T>(voxels);
    for (int c = 0; c < channels; ++c) {
        if (channel != -1 && c != channel)
            continue;
        // The kernels see one channel at a time, while the stack interleaves the channels of a
        // voxel; the two scratch buffers are reused for each selected channel.
        filterkernels::extractPlanar(in, planarIn.samples<T>(), voxels, channels, c);
        runWindow(w, planarIn.samples<T>(), planarOut.samples<T>(), d, half, threeD, bins);
        filterkernels::insertPlanar(planarOut.samples<T>(), out.samples<T>(), voxels, channels, c);
    }
    return out;
}

// The median's histogram has a bin per value the depth allows; a sample
// above that would fall outside it.
template <typename T>
int64_t largestSample(const T* in, int64_t voxels, int channels, int channel)
{
    int64_t largest = 0;
    for (int c = 0; c < channels; ++c)
        if (channel == -1 || c == channel)
            largest = std::max<int64_t>(largest, filterkernels::channelMaximum(in, voxels, channels, c));
    return largest;
}

// The four window filters. False, with the reason in the messages, when the
// stack was left unchanged.
bool windowFilter(ImageFile& f, Window w, int kernel, int channel, bool threeD)
{
    const char* name = windowName(w);
    // The arguments are checked before the samples are brought back, so a refused call does not
    // cost a read.
    if (!kernelAccepted(f, kernel, name) || !channelAccepted(f, channel, true, name))
        return false;
    if (!haveSamples(f, name))
        return false;
    const Dims d = dimsOf(f);
    const int channels = channelsOf(f);
    const int64_t voxels = d.voxels();
    const bool wide = f.attributes().bitDepth > 8;
    const int half = kernel / 2;
    const int limit = depthLimit(f);

    // Bins run from 0 to limit, so a 12-bit stack has 4096 of them and a sample of 5000 has no
    // bin. A large value in a channel that is not selected does not stop the filter.
    if (w == Window::Median) {
        const int64_t largest =
            wide ? largestSample(reinterpret_cast<const uint16_t*>(f.stack()), voxels, channels, channel)
                 : largestSample(f.stack(), voxels, channels, channel);
        if (largest > limit) {
            f.addMessage(QStringLiteral("Sample value %1 does not fit a %2-bit stack: medianfilter not applied")
                             .arg(largest)
                             .arg(f.attributes().bitDepth));
            return false;
        }
    }
    if (w == Window::Mean)
        std::cout << "trying to allocate " << voxels * channels * (wide ? 2 : 1) << std::endl;
    // windowFiltered catches nothing itself: a failed allocation of its output or scratch buffers
    // ends up in this handler before replaceStack has run.
    try {
        if (wide)
            f.replaceStack(windowFiltered(w, reinterpret_cast<const uint16_t*>(f.stack()), d, channels,
                                          channel, half, threeD, limit + 1));
        else
            f.replaceStack(windowFiltered(w, f.stack(), d, channels, channel, half, threeD, limit + 1));
    } catch (const std::bad_alloc&) {
        f.addMessage(QStringLiteral("Could not allocate memory for %1").arg(QLatin1String(name)));
        return false;
    }
    return true;
}

int elapsedMs(const QElapsedTimer& timer)
{
    return int(timer.elapsed());
}

} // namespace

void ImageFile::maxfilter(int kernel, int channel, bool threeD)
{
    QElapsedTimer timer;
    timer.start();
    if (windowFilter(*this, Window::Max, kernel, channel, threeD))
        qDebug("maxfilter %dx%d elapsed %dms", kernel, kernel, elapsedMs(timer));
}

void ImageFile::minfilter(int kernel, int channel, bool threeD)
{
    QElapsedTimer timer;
    timer.start();
    if (windowFilter(*this, Window::Min, kernel, channel, threeD))
        qDebug("minfilter %dx%d elapsed %dms", kernel, kernel, elapsedMs(timer));
}

void ImageFile::meanfilter(int kernel, int channel, bool threeD)
{
    QElapsedTimer timer;
    timer.start();
    if (windowFilter(*this, Window::Mean, kernel, channel, threeD)) {
        // Sends out what is pending in the C++ stream before the C stream writes. The line below
        // has no newline, so it is flushed explicitly as well.
        std::cout << std::flush;
        std::fprintf(stdout, "mean %dx%d elapsed %dms", kernel, kernel, elapsedMs(timer));
        std::fflush(stdout);
    }
}

void ImageFile::medianfilter(int kernel, int channel, bool threeD)
{
    QElapsedTimer timer;
    timer.start();
    if (windowFilter(*this, Window::Median, kernel, channel, threeD))
        qDebug("median %dx%d elapsed %dms", kernel, kernel, elapsedMs(timer));
}

namespace {

// copy = copy - median * percent / 100, rounded half up, clipped at 0 and
// at the depth's largest value.
template <typename T>
void subtractBackground(T* copy, const T* median, int64_t voxels, int channels, int channel, int percent,
                        int limit)
{
    for (int c = 0; c < channels; ++c) {
        if (channel != -1 && c != channel)
            continue;
        for (int64_t v = 0; v < voxels; ++v) {
            const int64_t i = v * channels + c;
            // Adding 0.5 before the floor gives the rounding. Sample 100, median 61 and 50 percent
            // make 100 - 30.5 + 0.5 = 70; sample 10 makes -20, which becomes 0.
            double value = double(copy[i]) - double(median[i]) * percent / 100.0 + 0.5;
            if (value < 0)
                value = 0;
            value = std::floor(value);
            // A negative percent adds to the sample, so the upper clip matters too: 200 with
            // median 100 and -100 percent gives 300, stored as 255 at 8 bits. The clip comes
            // before the cast because converting an out-of-range double to T is undefined.
            copy[i] = T(value > limit ? limit : value);
        }
    }
}

} // namespace

// Sets the original samples aside, turns the stack itself into its 2-D median, subtracts that from
// the copy and installs the copy as the new stack. After the median step the stack holds the
// background, so no early return belongs between there and the final replaceStack.
void ImageFile::backgroundSubtract(int kernel, int channel, int percent)
{
    QElapsedTimer timer;
    timer.start();
    const char* name = "backgroundSubtract";
    if (!kernelAccepted(*this, kernel, name) || !channelAccepted(*this, channel, true, name))
        return;
    if (!haveSamples(*this, name))
        return;
    const int64_t samples = sampleCount();
    const bool wide = m_attributes.bitDepth > 8;
    const int64_t bytes = samples * (wide ? 2 : 1);
    SampleBuffer copy;
    try {
        copy = allocateSamples<unsigned char>(bytes);
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for backgroundSubtract"));
        return;
    }
    // Has to happen before windowFilter, which replaces the buffer behind m_stack. Channels that
    // are not selected keep their original values in this copy.
    std::memcpy(copy.data(), m_stack, size_t(bytes));
    // Without the median there is no background to take away: subtracting
    // the samples from themselves would blank the stack.
    if (!windowFilter(*this, Window::Median, kernel, channel, false))
        return;
    qDebug("median %dx%d elapsed %dms", kernel, kernel, elapsedMs(timer));
    const int64_t voxels = dimsOf(*this).voxels();
    // m_stack now points at the median and copy holds the originals, so the pointer has to be read
    // here and not before the filter ran.
    if (wide)
        subtractBackground(copy.samples<uint16_t>(), reinterpret_cast<const uint16_t*>(m_stack), voxels,
                           channelsOf(*this), channel, percent, depthLimit(*this));
    else
        subtractBackground(copy.data(), m_stack, voxels, channelsOf(*this), channel, percent,
                           depthLimit(*this));
    replaceStack(std::move(copy));
    qDebug("background subtract %dx%d elapsed %dms", kernel, kernel, elapsedMs(timer));
}

namespace {

// Keeps a sample where some other slice within h holds, in the 3 x 3
// neighbourhood of its voxel, a sample above the threshold.
template <typename T>
void zfilterSamples(const T* in, T* out, Dims d, int channels, int channel, int half, int threshold)
{
    // Works in two passes per channel: the first marks voxels with a bright neighbourhood in their
    // own slice, the second looks the marks up in nearby slices. This saves a 3 x 3 search for
    // each slice of the window.
    const int64_t X = d.x, Y = d.y, Z = d.z, plane = X * Y;
    std::vector<unsigned char> bright(size_t(d.voxels()));
    std::vector<unsigned char> above(static_cast<size_t>(plane));
    for (int c = 0; c < channels; ++c) {
        if (channel != -1 && c != channel)
            continue;
        // bright: the 3 x 3 block around the voxel (clamped) has a sample
        // above the threshold.
        for (int64_t z = 0; z < Z; ++z) {
            // One slice is compared with the threshold first, so the neighbourhood search reads
            // plain flags instead of striding through interleaved samples. The test is strict: a
            // sample equal to the threshold does not count.
            for (int64_t i = 0; i < plane; ++i)
                above[size_t(i)] = in[(z * plane + i) * channels + c] > threshold;
            unsigned char* b = bright.data() + z * plane;
            for (int64_t y = 0; y < Y; ++y)
                for (int64_t x = 0; x < X; ++x) {
                    unsigned char any = 0;
                    // Border voxels search a smaller block; at x = 0 nothing to the left is read.
                    // The first hit ends the search, through the break for the row and !any for
                    // the block.
                    for (int64_t yy = std::max<int64_t>(y - 1, 0); yy <= std::min(y + 1, Y - 1) && !any; ++yy)
                        for (int64_t xx = std::max<int64_t>(x - 1, 0); xx <= std::min(x + 1, X - 1); ++xx)
                            if (above[size_t(yy * X + xx)]) {
                                any = 1;
                                break;
                            }
                    b[y * X + x] = any;
                }
        }
        for (int64_t z = 0; z < Z; ++z)
            for (int64_t i = 0; i < plane; ++i) {
                bool keep = false;
                // Slice numbers are clamped after the test for z itself, so at z = 0 with half 1
                // the index -1 becomes slice 0 and the voxel's own slice counts. With half 0 no
                // slice is looked up and keep stays false.
                for (int64_t zz = z - half; zz <= z + half && !keep; ++zz) {
                    if (zz == z)
                        continue;
                    const int64_t cz = std::min(std::max<int64_t>(zz, 0), Z - 1);
                    keep = bright[size_t(cz * plane + i)] != 0;
                }
                const int64_t s = (z * plane + i) * channels + c;
                out[s] = keep ? in[s] : T(0);
            }
    }
}

} // namespace

void ImageFile::zfilter(int kernel, int channel, int threshold)
{
    const char* name = "zfilter";
    if (!kernelAccepted(*this, kernel, name) || !channelAccepted(*this, channel, true, name))
        return;
    if (!haveSamples(*this, name))
        return;
    const Dims d = dimsOf(*this);
    const int channels = channelsOf(*this);
    const int64_t samples = d.voxels() * channels;
    try {
        if (m_attributes.bitDepth > 8) {
            SampleBuffer out = allocateSamples<uint16_t>(samples);
            const uint16_t* in = reinterpret_cast<const uint16_t*>(m_stack);
            // The whole stack is copied first, since zfilterSamples writes to the selected
            // channels and nothing else.
            std::memcpy(out.data(), in, size_t(samples) * 2);
            zfilterSamples(in, out.samples<uint16_t>(), d, channels, channel, kernel / 2, threshold);
            replaceStack(std::move(out));
        } else {
            SampleBuffer out = allocateSamples<unsigned char>(samples);
            std::memcpy(out.data(), m_stack, size_t(samples));
            zfilterSamples(m_stack, out.data(), d, channels, channel, kernel / 2, threshold);
            replaceStack(std::move(out));
        }
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for zfilter"));
    }
}

// Works in place on all channels: each sample becomes the depth's limit minus itself, so 100 turns
// into 155 at 8 bits and 3995 at 12. Applying it twice restores the stack.
void ImageFile::invert()
{
    if (!haveSamples(*this, "invert"))
        return;
    const int64_t n = sampleCount();
    const int limit = depthLimit(*this);
    if (m_attributes.bitDepth > 8) {
        uint16_t* s = reinterpret_cast<uint16_t*>(m_stack);
        const uint16_t m = uint16_t(limit);
        for (int64_t i = 0; i < n; ++i)
            s[i] = uint16_t(m - s[i]);
    } else {
        const unsigned char m = static_cast<unsigned char>(limit);
        for (int64_t i = 0; i < n; ++i)
            m_stack[i] = static_cast<unsigned char>(m - m_stack[i]);
    }
}

void ImageFile::addOffset(int offset, int channel)
{
    // Unlike the filters, this refuses -1: the offset goes to one named channel.
    if (!channelAccepted(*this, channel, false, "addOffset"))
        return;
    if (!haveSamples(*this, "addOffset"))
        return;
    const int64_t voxels = dimsOf(*this).voxels();
    const int channels = channelsOf(*this);
    const int64_t limit = depthLimit(*this);
    // The sum is taken in 64 bits so that a large offset cannot overflow, and is then clipped. At
    // 8 bits, 250 + 10 gives 255 and 5 - 10 gives 0.
    auto shifted = [&](int64_t s) { return std::min(std::max<int64_t>(s + offset, 0), limit); };
    if (m_attributes.bitDepth > 8) {
        uint16_t* s = reinterpret_cast<uint16_t*>(m_stack);
        for (int64_t v = 0; v < voxels; ++v)
            s[v * channels + channel] = uint16_t(shifted(s[v * channels + channel]));
    } else {
        for (int64_t v = 0; v < voxels; ++v)
            m_stack[v * channels + channel] = static_cast<unsigned char>(shifted(m_stack[v * channels + channel]));
    }
}

// Prints a square table of weights to standard output; no samples are read or changed.
void ImageFile::gaussianKernel(double sigma)
{
    std::cout << "gaussian kernel" << std::endl;
    // A width of zero or less (or not a number) has no weights to show.
    if (!(sigma > 0))
        return;
    // The width is three sigma rounded down, then made odd so that there is a centre cell: sigma 1
    // gives 3, sigma 2 gives 6 and then 7, sigma 0.2 gives 0 and then 1.
    int n = int(std::floor(3.0 * sigma));
    if (n % 2 == 0)
        ++n;
    const int c = n / 2;
    const double norm = std::sqrt(2.0 * M_PI) * sigma;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            std::cout << std::exp(-double((i - c) * (i - c) + (j - c) * (j - c)) / (2.0 * sigma * sigma)) / norm;
        std::cout << std::endl;
    }
}

// Finds the median by partitioning around a pivot and going on with the part that can hold the
// middle position, without a full sort. It reorders the caller's array. An even count gives the
// lower of the two middle values: for 4 entries target is 1.
int ImageFile::quickSelectMedian(int* values, int count)
{
    // An empty list has no median.
    if (!values || count < 1)
        return 0;
    int low = 0;
    int high = count - 1;
    const int target = (count - 1) / 2;
    for (;;) {
        if (high <= low)
            return values[target];
        // Two entries are ordered directly, because the partition below needs low, low + 1 and
        // high to be three different positions.
        if (high == low + 1) {
            if (values[low] > values[high])
                std::swap(values[low], values[high]);
            return values[target];
        }
        // The three swaps leave the smallest of the three probed values at middle, their median at
        // low and the largest at high. The smallest then moves to low + 1, so both ends hold
        // values that stop the scans below without bounds tests.
        const int middle = (low + high) / 2;
        if (values[middle] > values[high])
            std::swap(values[middle], values[high]);
        if (values[low] > values[high])
            std::swap(values[low], values[high]);
        if (values[middle] > values[low])
            std::swap(values[middle], values[low]);
        std::swap(values[middle], values[low + 1]);
        const int pivot = values[low];
        int i = low + 1;
        int j = high;
        for (;;) {
            do
                ++i;
            while (values[i] < pivot);
            do
                --j;
            while (values[j] > pivot);
            if (j < i)
                break;
            std::swap(values[i], values[j]);
        }
        // Puts the pivot at j, its place in sorted order. If j is the target, both updates below
        // apply, the range becomes empty and the next pass returns the pivot. With 5 1 4 2 3 the
        // pivot 4 lands at index 3, high becomes 2, and the following passes settle on 3.
        std::swap(values[low], values[j]);
        if (j <= target)
            low = i;
        if (j >= target)
            high = j - 1;
    }
}
