#include "imagefile/imagefile.h"

#include "imagefile/formats/bioradio.h"
#include "imagefile/formats/deltavisionio.h"
#include "imagefile/imageio.h"
#include "imagefile/formats/leicaio.h"
#include "imagefile/formats/metamorphio.h"
#include "imagefile/formats/mtiffio.h"
#include "imagefile/formats/olympusio.h"
#include "imagefile/formats/tiffio.h"
#include "imagefile/formats/unknownio.h"
#include "imagefile/formats/vffio.h"
#include "imagefile/formats/zeissio.h"
#include "imagefile/threadpool.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string msText(Clock::time_point start)
{
    return QString::asprintf("%f", millisecondsSince(start)).toStdString();
}

void printMessages(const QStringList& messages)
{
    for (const QString& m : messages)
        std::cout << m.toStdString() << "\n";
    std::cout.flush();
}

// Bytes of x * y * z * channels samples of the given depth, or -1 when a
// size is negative or the product does not fit in 63 bits.
qint64 bufferBytes(qint64 x, qint64 y, qint64 z, qint64 channels, int bitDepth)
{
    if (x < 0 || y < 0 || z < 0 || channels < 0)
        return -1;
    qint64 r = bitDepth > 8 ? 2 : 1;
    for (qint64 f : {x, y, z, channels})
        if (__builtin_mul_overflow(r, f, &r))
            return -1;
    return r;
}

} // namespace

// ------------------------------------------------------------ construction

ImageFile::ImageFile() = default;

namespace {

template <typename Reader>
ImageIO* makeReader(ImageFile* owner, const QStringList& fileNames)
{
    return new Reader(owner, fileNames);
}

// The reader for each recognised type, with the guess announced first.
struct ReaderChoice
{
    ImageFileType type;
    const char* guess;
    ImageIO* (*make)(ImageFile*, const QStringList&);
};

const ReaderChoice readerChoices[] = {
    {BIORAD, "I think it is a Biorad", makeReader<BioradIO>},
    {DELTAVISION, "I think it is a DeltaVision", makeReader<DeltaVisionIO>},
    {LEICA, "I think it is a Leica", makeReader<LeicaIO>},
    {METAMORPH, "I think it is a Metamorph", makeReader<MetaMorphIO>},
    {MTIFF, "I think it is a MTiff", makeReader<MTiffIO>},
    {OLYMPUS, "I think it is a Olympus", makeReader<OlympusIO>},
    {TIFF, "I think this is a series of Tiffs", makeReader<TiffIO>},
    {VFF, "I think it is a vff", makeReader<VffIO>},
    {ZEISS, "I think it is a Zeiss", makeReader<ZeissIO>},
};

} // namespace

ImageFile::ImageFile(const QStringList& fileNames)
{
    const QString firstName = fileNames.isEmpty() ? QString() : fileNames.first();
    const ImageFileType type = fileNames.isEmpty() ? UNKNOWN : detectFileType(firstName);
    if (type == DICOM || type == UNKNOWN)
        std::cout << "AHH I don't know what this is " << firstName.toStdString() << std::endl;
    try {
        for (const ReaderChoice& r : readerChoices)
            if (r.type == type) {
                std::cout << r.guess << std::endl;
                io = r.make(this, fileNames);
                break;
            }
    } catch (const std::bad_alloc&) {
        io = nullptr;
    }
    if (!io)
        addMessage(QStringLiteral("Could not allocate ImageIO object"));
    printMessages(m_messages);
}

ImageFile::ImageFile(const QStringList& fileNames, int headerOffset, int x, int y, int z,
                     int channels, int bitDepth)
{
    try {
        io = new UnknownIO(this, fileNames, headerOffset, x, y, z, channels, bitDepth);
    } catch (const std::bad_alloc&) {
        io = nullptr;
        addMessage(QStringLiteral("Failed to create UnknownIO"));
    }
}

ImageFile::ImageFile(int x, int y, int z, int channels, int bitDepth)
{
    m_attributes.x = m_attributes.fileX = x;
    m_attributes.y = m_attributes.fileY = y;
    m_attributes.z = m_attributes.fileZ = z;
    m_attributes.channels = channels;
    m_attributes.bitDepth = bitDepth;
    const qint64 bytes = bufferBytes(x, y, z, channels, bitDepth);
    try {
        m_stack = allocateSampleBuffer(bytes);
    } catch (const std::bad_alloc&) {
        m_stack = nullptr;
        addMessage(QStringLiteral("Failed to allocate memory for the stack"));
    }
}

ImageFile::ImageFile(unsigned char* buffer, int x, int y, int z, int channels, int bitDepth)
    : m_stack(buffer)
{
    m_attributes.x = m_attributes.fileX = x;
    m_attributes.y = m_attributes.fileY = y;
    m_attributes.z = m_attributes.fileZ = z;
    m_attributes.channels = channels;
    m_attributes.bitDepth = bitDepth;
}

ImageFile::~ImageFile()
{
    clearTimePointBuffers();
    freeStack();
    delete io;
}

ImageFileType ImageFile::detectFileType(const QString& fileName)
{
    // Zeiss and MetaMorph files are TIFF files too: their tests come before
    // the two TIFF tests, and the multi-page test before the series test.
    static const struct
    {
        ImageFileType type;
        bool (*canRead)(const QString&);
    } tests[] = {
        {BIORAD, BioradIO::canRead},   {ZEISS, ZeissIO::canRead},   {METAMORPH, MetaMorphIO::canRead},
        {MTIFF, MTiffIO::canRead},     {TIFF, TiffIO::canRead},     {OLYMPUS, OlympusIO::canRead},
        {LEICA, LeicaIO::canRead},     {VFF, VffIO::canRead},       {DELTAVISION, DeltaVisionIO::canRead},
    };
    for (const auto& t : tests)
        if (t.canRead(fileName))
            return t.type;
    return UNKNOWN;
}

// ------------------------------------------------------------------ reading

bool ImageFile::read(int first, int last, int step)
{
    std::cout << "enter ImageFile::read" << std::endl;
    if (first < 0) {
        std::cout << "first layer cannot be < 0" << std::endl;
        return false;
    }
    if (last >= m_attributes.fileZ) {
        std::cout << "last layer " << last << " must be less than " << m_attributes.fileZ
                  << std::endl;
        return false;
    }
    // A reversed range would reach the readers as a negative layer count.
    if (last < first) {
        std::cout << "last layer " << last << " cannot be below first layer " << first
                  << std::endl;
        return false;
    }
    if (step < 1 || !io)
        return false;
    // A step longer than the range reads no layer at all.
    if ((qint64(last) - first + 1) / step < 1) {
        std::cout << "step " << step << " leaves no layer between " << first << " and " << last
                  << std::endl;
        return false;
    }

    auto start = Clock::now();
    if (!io->readLayers(first, last, step)) {
        // A reader that gave up after freeing the samples leaves no sizes
        // that promise samples.
        if (!m_stack)
            m_attributes.x = m_attributes.y = m_attributes.z = -1;
        printMessages(m_messages);
        std::cout << "exit ImageFile::read failed" << std::endl;
        return false;
    }
    m_attributes.x = m_attributes.fileX;
    m_attributes.y = m_attributes.fileY;
    m_attributes.z = (last - first + 1) / step;
    firstLayer = first;
    lastLayer = last;
    layerStep = step;
    std::cout << "File I/O took " << qint64(millisecondsSince(start)) << "ms" << std::endl;
    start = Clock::now();
    generateStatistics();
    std::cout << "generate statistics " << qint64(millisecondsSince(start)) << "ms" << std::endl;
    std::cout << "exit ImageFile::read success" << std::endl;
    return true;
}

bool ImageFile::readAll()
{
    return read(0, m_attributes.fileZ - 1, 1);
}

void ImageFile::reread()
{
    if (firstLayer == -1 || lastLayer == -1 || layerStep == -1)
        read(0, m_attributes.fileZ - 1, 1);
    else
        read(firstLayer, lastLayer, layerStep);
}

// --------------------------------------------------- buffer and description

void ImageFile::freeStack()
{
    if (!m_stack)
        return;
    for (unsigned char*& b : timePointBuffers)
        if (b == m_stack)
            b = nullptr;
    delete[] m_stack;
    m_stack = nullptr;
}

namespace {

// Giving a few hundred megabytes back to the system takes tens of
// milliseconds, all of it spent unmapping pages. A large buffer the stack
// has just replaced is freed by a pool thread; the operation that replaced
// it does not wait. The pool frees whatever is still queued before the
// program ends.
constexpr qint64 LaterReleaseBytes = qint64(32) << 20;

} // namespace

void ImageFile::replaceStack(unsigned char* buffer)
{
    if (buffer == m_stack)
        return;
    // A large sample buffer that is no time point's buffer goes to the
    // pool; every other one is freed here.
    const bool shared = std::find(timePointBuffers.begin(), timePointBuffers.end(), m_stack)
        != timePointBuffers.end();
    if (m_stack && !shared && sampleCount() * (m_attributes.bitDepth > 8 ? 2 : 1)
                                  >= LaterReleaseBytes) {
        unsigned char* old = m_stack;
        ThreadPool::global().post([old] { delete[] old; });
        m_stack = buffer;
        return;
    }
    freeStack();
    m_stack = buffer;
}

void ImageFile::clearTimePointBuffers()
{
    for (unsigned char* b : timePointBuffers) {
        if (!b)
            continue;
        if (b == m_stack)
            m_stack = nullptr;
        delete[] b;
    }
    timePointBuffers.clear();
}

void ImageFile::applyLayerStepToDimZ(int step)
{
    double& dimZ = m_attributes.dimZ;
    if (dimZ <= 0.0 || step < 1)
        return;
    const double fileSpacing = layerStep > 0 ? dimZ / layerStep : dimZ;
    dimZ = fileSpacing * step;
}

qint64 ImageFile::sampleCount() const
{
    const qint64 voxels = m_attributes.voxelCount();
    if (m_attributes.x < 0 || m_attributes.y < 0 || m_attributes.z < 0 || m_attributes.channels < 0)
        return 0;
    return voxels * m_attributes.channels;
}

unsigned short* ImageFile::shortStack()
{
    stackToShort();
    return reinterpret_cast<unsigned short*>(m_stack);
}

void ImageFile::deleteStack()
{
    std::cout << "original copy of stack deleted" << std::endl;
    freeStack();
    m_attributes.x = -1;
    m_attributes.y = -1;
    m_attributes.z = -1;
}

QString ImageFile::name() const
{
    if (!io)
        return QStringLiteral("none");
    const QStringList names = io->fileNames();
    if (names.isEmpty())
        return QStringLiteral("Untitled");
    if (names.size() == 1)
        return names.first();
    return names.first() + QStringLiteral(" ... ") + names.last();
}

QStringList ImageFile::filePaths() const
{
    if (!io)
        return QStringList() << QStringLiteral("none");
    return io->filePaths();
}

void ImageFile::swapBytes()
{
    if (!io || !m_stack || m_attributes.bitDepth <= 8)
        return;
    swapEndian(m_stack, sampleCount(), 2);
}

// ------------------------------------------------------------- voxel access

qint64 ImageFile::voxelIndex(int x, int y, int z, int channel) const
{
    const StackAttributes& a = m_attributes;
    return ((qint64(z) * a.y + y) * a.x + x) * a.channels + channel;
}

namespace {

// Replaces each coordinate outside its range by 0, reporting it.
void checkCoordinates(const StackAttributes& a, int& x, int& y, int& z, int& channel)
{
    if (x < 0 || x >= a.x) {
        std::cout << "X out of bounds X " << x << " Xmax " << a.x - 1 << std::endl;
        x = 0;
    }
    if (y < 0 || y >= a.y) {
        std::cout << "Y out of bounds Y " << y << " Ymax " << a.y - 1 << std::endl;
        y = 0;
    }
    if (z < 0 || z >= a.z) {
        std::cout << "Z out of bounds Z " << z << " Zmax " << a.z - 1 << std::endl;
        z = 0;
    }
    if (channel < 0 || channel >= a.channels) {
        std::cout << "Channel out of bounds" << std::endl;
        channel = 0;
    }
}

int clampInto(int v, int size)
{
    if (v < 0 || size <= 0)
        return 0;
    return v >= size ? size - 1 : v;
}

} // namespace

unsigned char* ImageFile::byteVoxel(int x, int y, int z, int channel)
{
    checkCoordinates(m_attributes, x, y, z, channel);
    if (!m_stack)
        return nullptr;
    return m_stack + voxelIndex(x, y, z, channel);
}

unsigned short* ImageFile::shortVoxel(int x, int y, int z, int channel)
{
    checkCoordinates(m_attributes, x, y, z, channel);
    if (!m_stack)
        return nullptr;
    return reinterpret_cast<unsigned short*>(m_stack) + voxelIndex(x, y, z, channel);
}

unsigned short ImageFile::voxelValue(int x, int y, int z, int channel)
{
    if (m_attributes.bitDepth < 9) {
        const unsigned char* p = byteVoxel(x, y, z, channel);
        return p ? *p : 0;
    }
    const unsigned short* p = shortVoxel(x, y, z, channel);
    return p ? *p : 0;
}

unsigned char* ImageFile::clampedByteVoxel(int x, int y, int z, int channel)
{
    if (!m_stack)
        return nullptr;
    return m_stack
        + voxelIndex(clampInto(x, m_attributes.x), clampInto(y, m_attributes.y),
                     clampInto(z, m_attributes.z), channel);
}

unsigned short* ImageFile::clampedShortVoxel(int x, int y, int z, int channel)
{
    if (!m_stack)
        return nullptr;
    return reinterpret_cast<unsigned short*>(m_stack)
        + voxelIndex(clampInto(x, m_attributes.x), clampInto(y, m_attributes.y),
                     clampInto(z, m_attributes.z), channel);
}

unsigned char ImageFile::firstChannelByte(int x, int y, int z)
{
    return m_stack[voxelIndex(x, y, z, 0)];
}

unsigned short ImageFile::firstChannelShort(int x, int y, int z)
{
    return shortStack()[voxelIndex(x, y, z, 0)];
}

// ------------------------------------------------------------------ writing

bool ImageFile::write(const QStringList& fileNames, ImageFileType fileType)
{
    return write(fileNames, fileType, m_attributes.bitDepth, true);
}

bool ImageFile::write(const QStringList& fileNames, ImageFileType fileType, int bitDepth)
{
    return write(fileNames, fileType, bitDepth, true);
}

bool ImageFile::write(const QStringList& fileNames, ImageFileType fileType, bool overwrite)
{
    return write(fileNames, fileType, m_attributes.bitDepth, overwrite);
}

namespace {

template <typename Writer>
QStringList writeAs(const QStringList& fileNames, const StackAttributes& a, unsigned char* stack,
                    bool overwrite)
{
    return Writer::write(fileNames, a, stack, overwrite);
}

// The writer for each type that has one, or the sentence refusing it; any
// other type is written raw.
struct WriterChoice
{
    ImageFileType type;
    QStringList (*write)(const QStringList&, const StackAttributes&, unsigned char*, bool);
    const char* refusal;
};

const WriterChoice writerChoices[] = {
    {BIORAD, writeAs<BioradIO>, nullptr},
    {METAMORPH, writeAs<MetaMorphIO>, nullptr},
    {MTIFF, writeAs<MTiffIO>, nullptr},
    {TIFF, writeAs<TiffIO>, nullptr},
    {ZEISS, writeAs<ZeissIO>, nullptr},
    {DICOM, nullptr, "DICOM not supported"},
    {OLYMPUS, nullptr, "Olympus not supported"},
    {PERKINELMER, nullptr, "Perkinelmer not supported"},
};

} // namespace

bool ImageFile::write(const QStringList& fileNames, ImageFileType fileType, int bitDepth,
                      bool overwrite)
{
    std::cout << "enter ImageFile::write " << bitDepth << std::endl;
    if (bitDepth == 8) {
        std::cout << "Converting to 8 bit" << std::endl;
        stackToByte();
    } else {
        stackToShort();
    }
    if (!m_stack) {
        std::cout << "Must allocate stack first" << std::endl;
        return false;
    }
    std::cout << m_attributes;
    std::cout << "On to the write functions" << std::endl;

    QStringList complaints;
    try {
        const WriterChoice* choice = std::find_if(
            std::begin(writerChoices), std::end(writerChoices),
            [fileType](const WriterChoice& w) { return w.type == fileType; });
        if (choice == std::end(writerChoices))
            complaints = writeAs<UnknownIO>(fileNames, m_attributes, m_stack, overwrite);
        else if (choice->write)
            complaints = choice->write(fileNames, m_attributes, m_stack, overwrite);
        else
            complaints << QLatin1String(choice->refusal);
    } catch (...) {
        std::cout << "Caught an error! :)" << std::endl;
        return false;
    }
    printMessages(complaints);
    std::cout << "exit ImageFile::write" << std::endl;
    return complaints.isEmpty();
}

// --------------------------------------------------------------- statistics

namespace {

// Counts one slice of every channel in a single pass over the interleaved
// samples: voxels samples per channel, channel c counted into h[c] (bins
// entries each). A value beyond the last bin is counted in the last bin.
// Counting goes through 32-bit tallies (a slice has fewer than 2^32 voxels
// whenever this is used), which keeps the working set small.
template <typename T, int C>
void countSliceFixed(const T* p, qint64 voxels, quint32* const* h, unsigned int last)
{
    for (qint64 i = 0; i < voxels; ++i)
        for (int c = 0; c < C; ++c) {
            const unsigned int v = p[i * C + c];
            ++h[c][v < last ? v : last];
        }
}

// Any channel count, counters of any width.
template <typename T, typename Count>
void countInterleaved(const T* p, qint64 voxels, int channels, Count* const* h, unsigned int last)
{
    for (qint64 i = 0; i < voxels; ++i)
        for (int c = 0; c < channels; ++c) {
            const unsigned int v = p[i * channels + c];
            ++h[c][v < last ? v : last];
        }
}

template <typename T>
void countSlice(const T* p, qint64 voxels, int channels, quint32* const* h, int bins)
{
    const unsigned int last = unsigned(bins - 1);
    switch (channels) {
    case 1: {
        // Two tallies in turn break the chain of increments on equal values.
        quint32* a = h[0];
        qint64 i = 0;
        for (; i + 1 < voxels; i += 2) {
            const unsigned int v0 = p[i], v1 = p[i + 1];
            ++a[v0 < last ? v0 : last];
            ++a[bins + (v1 < last ? v1 : last)];
        }
        for (; i < voxels; ++i) {
            const unsigned int v = p[i];
            ++a[v < last ? v : last];
        }
        for (int b = 0; b < bins; ++b) {
            a[b] += a[bins + b];
            a[bins + b] = 0;
        }
        return;
    }
    case 2: countSliceFixed<T, 2>(p, voxels, h, last); return;
    case 3: countSliceFixed<T, 3>(p, voxels, h, last); return;
    case 4: countSliceFixed<T, 4>(p, voxels, h, last); return;
    default: countInterleaved(p, voxels, channels, h, last); return;
    }
}

// The same with 64-bit counts directly, for slices of 2^32 voxels or more.
template <typename T>
void countSliceWide(const T* p, qint64 voxels, int channels, quint64* const* h, int bins)
{
    countInterleaved(p, voxels, channels, h, unsigned(bins - 1));
}

// Mean, standard deviation, skewness and excess kurtosis of one slice histogram.
void histogramMoments(const quint64* h, int bins, qint64 n, double& mean, double& sdev,
                      double& skew, double& kurtosis)
{
    mean = sdev = skew = kurtosis = 0.0;
    if (n < 2)
        return;
    int lo = 0;
    while (lo < bins && h[lo] == 0)
        ++lo;
    int hi = bins - 1;
    while (hi > lo && h[hi] == 0)
        --hi;
    if (lo >= bins)
        return;
    double sum = 0.0;
    for (int i = lo; i <= hi; ++i)
        sum += double(h[i]) * i;
    const double m = sum / double(n);
    double e = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    for (int i = lo; i <= hi; ++i) {
        if (!h[i])
            continue;
        const double c = double(h[i]);
        const double d = i - m;
        const double d2 = d * d;
        e += c * d;
        s2 += c * d2;
        s3 += c * d2 * d;
        s4 += c * d2 * d2;
    }
    const double v = (s2 - e * e / double(n)) / double(n - 1);
    mean = m;
    sdev = std::sqrt(v);
    if (v != 0.0) {
        skew = s3 / (double(n) * v * sdev);
        kurtosis = s4 / (double(n) * v * v) - 3.0;
    }
}

double entropyOf(const quint64* h, int bins, double total)
{
    if (total <= 0.0)
        return 0.0;
    double result = 0.0;
    for (int i = 0; i < bins; ++i)
        if (h[i]) {
            const double p = double(h[i]) / total;
            result -= p * std::log2(p);
        }
    return result;
}

} // namespace

void ImageFile::generateStatistics()
{
    std::cout << "enter generateStatistics" << std::endl;
    m_statistics.clear();
    if (!m_stack) {
        std::cout << "Must load a stack first" << std::endl;
        std::cout << "exit generateStatistics\n" << std::endl;
        return;
    }
    std::cout << m_attributes;

    const StackAttributes& a = m_attributes;
    const int channels = a.channels;
    const int slices = a.z;
    if (a.x <= 0 || a.y <= 0 || slices <= 0 || channels <= 0)
        return;

    // One bin per possible value; samples are at most 16 bits wide, so no
    // more than 65536 bins whatever the header claims.
    qint64 bins = a.maxValue >= 1 ? qint64(a.maxValue) + 1
                                  : (a.bitDepth > 0 && a.bitDepth < 17 ? (qint64(1) << a.bitDepth)
                                                                       : 65536);
    bins = qBound<qint64>(1, bins, 65536);
    const int B = int(bins);
    const qint64 n = qint64(a.x) * a.y;

    auto start = Clock::now();
    std::vector<std::vector<ChannelStatistics::Histogram>> sliceHistograms;
    std::vector<ChannelStatistics::Histogram> histograms;
    std::vector<QVector<double>> means, sdevs, skews, kurtoses;
    try {
        sliceHistograms.assign(size_t(channels), std::vector<ChannelStatistics::Histogram>());
        for (int c = 0; c < channels; ++c) {
            sliceHistograms[c].reserve(size_t(slices));
            for (int s = 0; s < slices; ++s)
                sliceHistograms[c].emplace_back(B, 0);
        }
        histograms.assign(size_t(channels), ChannelStatistics::Histogram(B, 0));
        means.assign(size_t(channels), QVector<double>(slices, 0.0));
        sdevs = skews = kurtoses = means;
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for statistics"));
        std::cout << "exit generateStatistics" << std::endl;
        return;
    }
    std::cout << "time spent allocating " << msText(start) << "ms" << std::endl;

    start = Clock::now();
    // Slices are counted in parallel ranges; each range has its own tallies
    // and writes only the histograms of its own slices.
    std::atomic<bool> failed(false);
    const unsigned char* bytes = a.bitDepth <= 8 ? m_stack : nullptr;
    const unsigned short* words = a.bitDepth <= 8 ? nullptr : shortStack();
    const qint64 grain = qMax<qint64>(1, (qint64(1) << 21) / qMax<qint64>(1, n * channels));
    ThreadPool::global().forRanges(slices, grain, [&](qint64 firstSlice, qint64 endSlice) {
        try {
            const bool narrow = n < (qint64(1) << 32);
            // Per channel 2 * B 32-bit counters (the second half is the
            // single-channel path's alternate tally).
            std::vector<quint32> tallies(narrow ? size_t(channels) * 2 * size_t(B) : 0, 0);
            std::vector<quint32*> tally(static_cast<size_t>(channels));
            std::vector<quint64*> wide(static_cast<size_t>(channels));
            for (int c = 0; c < channels; ++c)
                tally[size_t(c)] = narrow ? tallies.data() + size_t(c) * 2 * size_t(B) : nullptr;
            for (qint64 s = firstSlice; s < endSlice; ++s) {
                const qint64 offset = s * n * channels;
                if (!narrow) {
                    for (int c = 0; c < channels; ++c)
                        wide[size_t(c)] = sliceHistograms[c][s].data();
                    if (bytes)
                        countSliceWide(bytes + offset, n, channels, wide.data(), B);
                    else
                        countSliceWide(words + offset, n, channels, wide.data(), B);
                    continue;
                }
                if (bytes)
                    countSlice(bytes + offset, n, channels, tally.data(), B);
                else
                    countSlice(words + offset, n, channels, tally.data(), B);
                for (int c = 0; c < channels; ++c) {
                    quint64* h = sliceHistograms[c][s].data();
                    quint32* t = tally[size_t(c)];
                    for (int b = 0; b < B; ++b) {
                        h[b] = t[b];
                        t[b] = 0;
                    }
                }
            }
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    }, SampleLoopThreads);
    if (failed) {
        m_statistics.clear();
        addMessage(QStringLiteral("Could not allocate memory for statistics"));
        std::cout << "exit generateStatistics" << std::endl;
        return;
    }
    for (int c = 0; c < channels; ++c) {
        quint64* total = histograms[c].data();
        for (int s = 0; s < slices; ++s) {
            const quint64* h = sliceHistograms[c][s].constData();
            for (int i = 0; i < B; ++i)
                total[i] += h[i];
        }
    }
    std::cout << "time spent on histo " << msText(start) << "ms" << std::endl;

    start = Clock::now();
    for (int s = 0; s < slices; ++s)
        for (int c = 0; c < channels; ++c)
            histogramMoments(sliceHistograms[c][s].constData(), B, n, means[c][s], sdevs[c][s],
                             skews[c][s], kurtoses[c][s]);
    std::cout << "time spent on moments " << msText(start) << "ms" << std::endl;

    m_statistics.reserve(size_t(channels));
    for (int c = 0; c < channels; ++c)
        m_statistics.emplace_back(std::move(sliceHistograms[c]), histograms[c], means[c], sdevs[c],
                                  skews[c], kurtoses[c], this);
    if (m_attributes.maxValue == -1) {
        int largest = 0;
        for (const ChannelStatistics& s : m_statistics)
            largest = std::max(largest, int(s.max));
        m_attributes.maxValue = largest;
    }
    for (const ChannelStatistics& s : m_statistics)
        std::cout << s;
    std::cout.flush();
}

ChannelStatistics& ImageFile::statistics(int channel)
{
    if (m_statistics.empty()) {
        if (!m_stack)
            readAll();
        if (m_statistics.empty())
            generateStatistics();
    }
    if (channel >= 0 && size_t(channel) < m_statistics.size())
        return m_statistics[size_t(channel)];
    std::cout << "I don't have any stats!!!" << std::endl;
    m_noStatistics = ChannelStatistics();
    return m_noStatistics;
}

void ImageFile::sampleMoments(int slice, int channel, double& mean, double& sdev, double& skew,
                              double& kurtosis)
{
    mean = sdev = skew = kurtosis = 0.0;
    const StackAttributes& a = m_attributes;
    const qint64 n = qint64(a.x) * a.y;
    if (!m_stack || n < 2 || slice < 0 || slice >= a.z || channel < 0 || channel >= a.channels)
        return;
    const qint64 base = qint64(slice) * n * a.channels + channel;
    const int stride = a.channels;
    auto sample = [&](qint64 i) -> double {
        if (a.bitDepth <= 8)
            return m_stack[base + i * stride];
        return reinterpret_cast<const unsigned short*>(m_stack)[base + i * stride];
    };
    double sum = 0.0;
    for (qint64 i = 0; i < n; ++i)
        sum += sample(i);
    const double m = sum / double(n);
    double e = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    for (qint64 i = 0; i < n; ++i) {
        const double d = sample(i) - m;
        e += d;
        s2 += d * d;
        s3 += d * d * d;
        s4 += d * d * d * d;
    }
    const double v = (s2 - e * e / double(n)) / double(n - 1);
    mean = m;
    sdev = std::sqrt(v);
    if (v != 0.0) {
        skew = s3 / (double(n) * v * sdev);
        kurtosis = s4 / (double(n) * v * v) - 3.0;
    }
}

namespace {

// The histogram of one slice of one channel; null when there is none.
const ChannelStatistics::Histogram* sliceHistogramOf(const std::vector<ChannelStatistics>& statistics,
                                                     const StackAttributes& a, int channel, int slice)
{
    if (channel < 0 || channel >= a.channels || size_t(channel) >= statistics.size())
        return nullptr;
    const auto& slices = statistics[size_t(channel)].sliceHistograms;
    if (slice < 0 || size_t(slice) >= slices.size())
        return nullptr;
    return &slices[size_t(slice)];
}

// Entropy of an even spread over the filled bins of h.
double filledBinsEntropy(const ChannelStatistics::Histogram& h)
{
    const qint64 filled = std::count_if(h.cbegin(), h.cend(), [](quint64 c) { return c != 0; });
    return filled > 0 ? std::log2(double(filled)) : 0.0;
}

} // namespace

double ImageFile::stackEntropy(int channel)
{
    if (channel < 0 || channel >= m_attributes.channels || size_t(channel) >= m_statistics.size())
        return 0.0;
    const ChannelStatistics::Histogram& h = m_statistics[size_t(channel)].histogram;
    return entropyOf(h.constData(), h.size(), double(m_attributes.voxelCount()));
}

double ImageFile::maxEntropy(int channel)
{
    if (channel < 0 || channel >= m_attributes.channels || size_t(channel) >= m_statistics.size())
        return 0.0;
    const ChannelStatistics::Histogram& h = m_statistics[size_t(channel)].histogram;
    return filledBinsEntropy(h);
}

double ImageFile::sliceEntropy(int channel, int slice)
{
    const ChannelStatistics::Histogram* found = sliceHistogramOf(m_statistics, m_attributes, channel, slice);
    if (!found)
        return 0.0;
    const ChannelStatistics::Histogram& h = *found;
    return entropyOf(h.constData(), h.size(), double(qint64(m_attributes.x) * m_attributes.y));
}

double ImageFile::maxSliceEntropy(int channel, int slice)
{
    const ChannelStatistics::Histogram* found = sliceHistogramOf(m_statistics, m_attributes, channel, slice);
    if (!found)
        return 0.0;
    const ChannelStatistics::Histogram& h = *found;
    return filledBinsEntropy(h);
}

double ImageFile::correctedEntropy(int channel, QVector<double> factors)
{
    if (channel < 0 || channel >= m_attributes.channels || size_t(channel) >= m_statistics.size()) {
        std::cout << "Channel " << channel << " not possible" << std::endl;
        return 0.0;
    }
    const auto& slices = m_statistics[size_t(channel)].sliceHistograms;
    if (slices.empty())
        return 0.0;
    const int bins = slices.front().size();
    if (bins < 1)
        return 0.0;
    std::vector<double> H(size_t(bins), 0.0);
    for (size_t s = 0; s < slices.size(); ++s) {
        // A slice without its own factor keeps its intensities.
        const double factor = int(s) < factors.size() ? factors[int(s)] : 1.0;
        const ChannelStatistics::Histogram& h = slices[s];
        const int n = qMin(bins, h.size());
        for (int i = 0; i < n; ++i) {
            const double c = double(h[i]);
            if (c == 0.0)
                continue;
            const double v = i * factor;
            if (!(v >= 0.0)) { // negative factor, or NaN: the darkest bin
                H[0] += c;
                continue;
            }
            const double k = std::floor(v);
            if (k + 1 < bins) {
                // v = k + f: the fraction f belongs to the upper bin.
                const double f = v - k;
                H[size_t(k)] += c * (1.0 - f);
                H[size_t(k) + 1] += c * f;
            } else {
                H[size_t(bins - 1)] += c;
            }
        }
    }
    const double total = double(m_attributes.voxelCount());
    if (total <= 0.0)
        return 0.0;
    double result = 0.0;
    for (double c : H)
        if (c > 0.0) {
            const double p = c / total;
            result -= p * std::log2(p);
        }
    return result;
}

double ImageFile::scaledSliceEntropy(int channel, int slice, double factor)
{
    const ChannelStatistics::Histogram* found = sliceHistogramOf(m_statistics, m_attributes, channel, slice);
    if (!found)
        return 0.0;
    const ChannelStatistics::Histogram& h = *found;
    const int bins = h.size();
    if (bins < 1)
        return 0.0;
    std::vector<quint64> scaled(size_t(bins), 0);
    for (int i = 0; i < bins; ++i) {
        if (!h[i])
            continue;
        const double v = std::floor(i * factor + 0.5);
        const qint64 target = !(v >= 0.0) ? 0 : (v >= bins ? bins - 1 : qint64(v));
        scaled[size_t(target)] += h[i];
    }
    return entropyOf(scaled.data(), bins, double(qint64(m_attributes.x) * m_attributes.y));
}
