/*
 * Implements the base class that format readers derive from, together with the file, threading and
 * sample-layout routines they share. A reader holds paired lists of files and file infos plus a
 * pointer to the stack it fills. A read opens the files, gets bytes by position in pieces that can
 * be cancelled, and ends in finishRead, which hands the samples and sizes to the owner.
 * releaseSamples is the counterpart that empties the owner beforehand. The merge and separate
 * functions convert between one buffer per channel and a single interleaved buffer, splitting the
 * voxels over the thread pool.
 */
#include "imagefile/imageio.h"
#include "imagefile/filterkernels.h"

#include "imagefile/imagefile.h"
#include "imagefile/threadpool.h"
#include "imagefile/planeinterleave.h"

#include <QDebug>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <new>

#include <unistd.h>

ImageIO::ImageIO() = default;

// Index i refers to the same file in both lists, and openAll relies on this pairing to name a file
// that fails to open. Running out of memory does not leave the constructor as an exception: the
// lists stay shorter than names, and the owner, if there is one, gets a message.
ImageIO::ImageIO(ImageFile* owner_, const QStringList& names) : owner(owner_)
{
    try {
        files.reserve(size_t(names.size()));
        fileInfos.reserve(size_t(names.size()));
        for (const QString& name : names) {
            files.emplace_back(new QFile(name));
            fileInfos.emplace_back(new QFileInfo(*files.back()));
        }
    } catch (const std::bad_alloc&) {
        if (owner)
            owner->addMessage(QStringLiteral("Could not allocate memory for the file list"));
    }
}

ImageIO::~ImageIO() = default;

StackAttributes ImageIO::readAttributes() { return StackAttributes(); }
bool ImageIO::isValid() { return false; }
QStringList ImageIO::passList(QStringList list) { return list; }
bool ImageIO::readLayers(int, int, int) { return false; }
bool ImageIO::readAll()
{
    // The owner test comes first because attributes() is reached through that pointer. With fileZ
    // 5 the call covers layers 0 to 4.
    return owner && readLayers(0, owner->attributes().fileZ - 1, 1);
}

QStringList ImageIO::fileNames() const
{
    QStringList names;
    for (const auto& info : fileInfos)
        names.append(info->fileName());
    return names;
}

QStringList ImageIO::filePaths() const
{
    QStringList paths;
    for (const auto& info : fileInfos)
        paths.append(info->filePath());
    return paths;
}

QVector<QStringList> ImageIO::channelFiles() const
{
    // Goes through the virtual filePaths(), so a reader that overrides only that function changes
    // this grouping as well.
    return {filePaths()};
}

bool ImageIO::readLayer(int layer) { return readLayers(layer, layer, 1); }

// Needs a non-null owner. The attributes are taken by reference, so the assignments change the
// owner's own record.
void ImageIO::finishRead(unsigned char* samples, int x, int y, qint64 layers, double dimZ)
{
    owner->replaceStack(samples);
    StackAttributes& a = owner->attributes();
    a.x = x;
    a.y = y;
    a.z = int(layers);
    a.dimZ = dimZ;
}

OpenFileSet::~OpenFileSet()
{
    // The set borrows its pointers from the reader's files list and closes the files without
    // deleting them, so the ImageIO must outlive the set.
    for (QFile* f : m_open)
        f->close();
}

bool OpenFileSet::openAll(ImageIO& io, QString* unopened)
{
    for (size_t f = 0; f < io.files.size(); ++f) {
        if (!io.files[f]->open(QIODevice::ReadOnly)) {
            *unopened = io.fileInfos[f]->fileName();
            return false;
        }
        // Recorded only after a successful open, so the destructor closes just the files this set
        // opened, also after a failure partway.
        m_open.push_back(io.files[f].get());
    }
    return true;
}

int readRangesPerThread(qint64 bytes, int least)
{
    const qint64 threads = std::min(ThreadPool::global().threadCount(), SampleLoopThreads);
    // The added 1 keeps the result at one or more even for zero or negative sizes. With 8 threads,
    // 1 GiB gives 1024 / (32 * 8) + 1 = 5 ranges per thread, or 40 ranges of about 26 MiB.
    const qint64 ranges = std::max<qint64>(bytes, 0) / (StopCheckBytes * threads) + 1;
    // The upper limit is applied last, so it also caps least and keeps the value within int.
    return int(std::min<qint64>(std::max<qint64>(ranges, least), 1 << 20));
}

bool readFullyAt(int fd, qint64 offset, unsigned char* dest, qint64 length)
{
    if (offset < 0 || length < 0 || (length > 0 && dest == nullptr))
        return false;
    while (length > 0) {
        ThreadPool::throwIfStopped();
        // pread takes an explicit offset and leaves the descriptor's file position alone. It may
        // return fewer bytes than asked, which is why the loop advances by got and not by the
        // requested size.
        const ssize_t got = ::pread(fd, dest, size_t(qMin(length, StopReadBytes)), off_t(offset));
        // A signal interrupted the call before any data arrived; nothing has advanced, so the same
        // piece is requested again.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before length bytes were read, and is a failure just like a
        // negative result.
        if (got <= 0)
            return false;
        dest += got;
        offset += got;
        length -= got;
    }
    return true;
}

bool readFileRange(const QString& path, qint64 offset, unsigned char* buffer, qint64 bytes)
{
    if (offset < 0 || bytes < 0 || (bytes > 0 && !buffer))
        return false;
    // Parts of at least this many bytes; smaller reads stay on the caller.
    constexpr qint64 PartBytes = qint64(16) << 20;
    // Several threads may write this flag, but only ever to false, so their order does not matter.
    // After a failure the buffer may be partly filled.
    std::atomic<bool> ok(true);
    ThreadPool::global().forRanges((bytes + PartBytes - 1) / PartBytes, 1, [&](qint64 first, qint64 end) {
        const qint64 begin = first * PartBytes;
        // The last part is usually short: 40 MiB makes three parts, and the third starts at 32 MiB
        // and is clipped from 16 to 8 MiB.
        const qint64 length = qMin(bytes, end * PartBytes) - begin;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
            || !readFullyAt(file.handle(), offset + begin, buffer + begin, length))
            ok = false;
    }, SampleLoopThreads, readRangesPerThread(bytes));
    return ok;
}

void releaseSamples(ImageFile* owner)
{
    owner->replaceStack(nullptr);
    StackAttributes& a = owner->attributes();
    a.x = a.y = a.z = -1;
}

bool openForReading(QFile& file)
{
    // The regular-file test runs before the open, so a directory is turned down. On success the
    // file is left open for the caller.
    const QFileInfo info(file);
    return info.exists() && info.isReadable() && info.isFile() && file.open(QIODevice::ReadOnly);
}

qint64 currentFileSize(const QFileInfo& info)
{
    // QFileInfo caches what it has read, so a new object is built from the path to query the file
    // system again.
    return QFileInfo(info.filePath()).size();
}

namespace {

// Interleaving with the channel count known at compile time lets the
// compiler keep the inner loop free of the generic stride arithmetic.
// Voxels are split into parallel ranges; each range writes only its own
// part of the output.
template <typename T, int C>
void interleave(T* const* in, T* out, qint64 begin, qint64 end)
{
    for (qint64 i = begin; i < end; ++i)
        for (int c = 0; c < C; ++c)
            out[i * C + c] = in[c][i];
}

template <typename T>
void interleaveAny(T* const* in, T* out, qint64 n, int channels)
{
    ThreadPool::global().forRanges(n, qint64(1) << 20, [&](qint64 begin, qint64 end) {
        switch (channels) {
        // With one channel both layouts are identical, so a plain copy does; input and output must
        // not overlap.
        case 1: std::memcpy(out + begin, in[0] + begin, size_t(end - begin) * sizeof(T)); return;
        case 2: interleave<T, 2>(in, out, begin, end); return;
        case 3: interleave<T, 3>(in, out, begin, end); return;
        case 4: interleave<T, 4>(in, out, begin, end); return;
        default: break;
        }
        // Five or more channels take the generic loop. With 5 channels, voxel 2 of channel 1 lands
        // at 2 * 5 + 1 = 11.
        for (qint64 i = begin; i < end; ++i)
            for (int c = 0; c < channels; ++c)
                out[i * channels + c] = in[c][i];
    }, SampleLoopThreads);
}

template <typename T, int C>
void deinterleave(const T* in, T* const* out, qint64 begin, qint64 end)
{
    for (qint64 i = begin; i < end; ++i)
        for (int c = 0; c < C; ++c)
            out[c][i] = in[i * C + c];
}

template <typename T>
void deinterleaveAny(const T* in, T* const* out, qint64 n, int channels)
{
    ThreadPool::global().forRanges(n, qint64(1) << 20, [&](qint64 begin, qint64 end) {
        switch (channels) {
        case 1: std::memcpy(out[0] + begin, in + begin, size_t(end - begin) * sizeof(T)); return;
        case 2: deinterleave<T, 2>(in, out, begin, end); return;
        case 3: deinterleave<T, 3>(in, out, begin, end); return;
        case 4: deinterleave<T, 4>(in, out, begin, end); return;
        default: break;
        }
        for (qint64 i = begin; i < end; ++i)
            for (int c = 0; c < channels; ++c)
                out[c][i] = in[i * channels + c];
    }, SampleLoopThreads);
}

} // namespace

void mergeChannels(unsigned char** channelBuffers, unsigned char* out, StackAttributes attributes)
{
    const auto start = std::chrono::steady_clock::now();
    const qint64 n = attributes.voxelCount();
    const int channels = attributes.channels;
    if (n > 0 && channels > 0 && attributes.bitDepth >= 1 && attributes.bitDepth <= 8) {
        std::cout << "Merging channels 8 bit" << std::endl;
        interleaveAny<unsigned char>(channelBuffers, out, n, channels);
    } else if (n > 0 && channels > 0 && attributes.bitDepth >= 9 && attributes.bitDepth <= 16) {
        std::cout << "Merging channels 16 bit ch" << std::endl;
        // Depths 9 to 16 take two bytes per sample, so a 12-bit stack needs 2 * n bytes in each
        // channel buffer and 2 * n * channels in out. n counts voxels, not bytes.
        interleaveAny<unsigned short>(reinterpret_cast<unsigned short* const*>(channelBuffers),
                                      reinterpret_cast<unsigned short*>(out), n, channels);
    }
    std::cout << "Done Merging" << std::endl;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start).count();
    qDebug("merging channels elapsed %d", int(ms));
}

void separateChannels(unsigned char* in, unsigned char** channelBuffers, StackAttributes attributes)
{
    const qint64 n = attributes.voxelCount();
    const int channels = attributes.channels;
    if (n <= 0 || channels <= 0)
        return;
    if (attributes.bitDepth >= 1 && attributes.bitDepth <= 8) {
        std::cout << "Separate channels 8 bit" << std::endl;
        deinterleaveAny<unsigned char>(in, channelBuffers, n, channels);
        std::cout << "Done Separating 8 bit" << std::endl;
    } else if (attributes.bitDepth >= 9 && attributes.bitDepth <= 16) {
        std::cout << "Separate channels 16 bit" << std::endl;
        deinterleaveAny<unsigned short>(reinterpret_cast<const unsigned short*>(in),
                                        reinterpret_cast<unsigned short* const*>(channelBuffers),
                                        n, channels);
    }
}

void swapEndian(void* buffer, qint64 count, int size)
{
    std::cout << "enter swapEndian (len = " << count << ")" << std::endl;
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    if (size == 2) {
        planeinterleave::swapInPlace(bytes, count);
    } else if (size > 1) {
        for (qint64 i = 0; i < count; ++i) {
            unsigned char* e = bytes + i * size;
            // Swaps mirrored pairs up to the middle: for size 4, bytes 0 and 3, then 1 and 2. The
            // middle byte of an odd size stays put, and sizes below 2 leave the buffer unchanged.
            for (int k = 0; k < size / 2; ++k) {
                const unsigned char t = e[k];
                e[k] = e[size - 1 - k];
                e[size - 1 - k] = t;
            }
        }
    }
    std::cout << "exit swapEndian (len = " << count << ")" << std::endl;
}

void swapEndian(unsigned short* buffer, qint64 count)
{
    swapEndian(static_cast<void*>(buffer), count, 2);
}

QString ImageIO::noMemoryMessage() const
{
    // value(0) yields an empty string when there are no files, where plain indexing would be out
    // of range.
    return QStringLiteral("Could not allocate memory to read %1").arg(fileNames().value(0));
}
