#pragma once
// Fixtures the image library's tests share: files written into a temporary
// directory, stacks made from sample vectors and read back, the messages a
// stack collected and the console text a call printed.
#include "imagefile/imagefile.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace stackfixtures {

// Limits the address space of this process to what it maps now plus extra
// bytes; for the child of a death test that must not allocate much.
inline void limitAddressSpace(qint64 extra)
{
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(extra);
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
}

// Reads paths (the files of one stack) through the stack as the application
// does, in a process limited to extra more bytes than it maps now; exits 0
// when the read was refused with message in the stack's messages and no
// allocation was attempted.
[[noreturn]] inline void refusedWithoutAllocating(const QStringList& paths, const QString& message, qint64 extra)
{
    limitAddressSpace(extra);
    ImageFile stack(paths);
    const bool read = stack.readAll();
    const QString all = stack.messages().join("\n");
    std::cerr << all.toStdString() << std::endl;
    std::cout.flush();
    // _exit, not exit: the child shares the parent's files, and destructors
    // of statics (temporary folders of fixtures) would remove them for both.
    _exit(!read && all.contains(message) && !all.contains("llocate") ? 0 : 1);
}

[[noreturn]] inline void refusedWithoutAllocating(const QString& path, const QString& message, qint64 extra)
{
    refusedWithoutAllocating(QStringList{path}, message, extra);
}

// Writes bytes to name in dir and answers the path.
inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The ways a file changes on disk under a reader that described it, each
// leaving at path the bytes of another file of the same size: another file
// renamed over it, or the same file written again in place, whose
// modification time then moves on.
struct DiskChange
{
    const char* name;
    bool (*apply)(const QString& path, const QByteArray& bytes);
};

inline const std::vector<DiskChange>& diskChanges()
{
    static const std::vector<DiskChange> changes = {
        {"replaced by another file",
         [](const QString& path, const QByteArray& bytes) {
             const QString next = path + ".next";
             QFile file(next);
             if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
                 return false;
             file.close();
             return std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) == 0;
         }},
        {"rewritten in place, same size, later modification time",
         [](const QString& path, const QByteArray& bytes) {
             QFile file(path);
             if (file.size() != bytes.size() || !file.open(QIODevice::ReadWrite))
                 return false;
             const QDateTime was = file.fileTime(QFileDevice::FileModificationTime);
             return file.write(bytes) == bytes.size() && file.flush()
                    && file.setFileTime(was.addSecs(10), QFileDevice::FileModificationTime);
         }},
    };
    return changes;
}

// Whether one of the stack's messages contains part.
inline bool hasMessage(const ImageFile& stack, const QString& part)
{
    for (const QString& m : stack.messages())
        if (m.contains(part))
            return true;
    return false;
}

// What was printed since testing::internal::CaptureStdout().
inline std::string capturedStdout()
{
    std::cout.flush();
    return testing::internal::GetCapturedStdout();
}

// A stack that adopts a copy of the samples.
template <typename T>
std::unique_ptr<ImageFile> makeStack(const std::vector<T>& samples, int x, int y, int z, int channels,
                                     int bitDepth)
{
    unsigned char* buffer = new unsigned char[samples.size() * sizeof(T)];
    std::memcpy(buffer, samples.data(), samples.size() * sizeof(T));
    return std::unique_ptr<ImageFile>(new ImageFile(buffer, x, y, z, channels, bitDepth));
}

// The stack's samples, x * y * z * channels of them.
template <typename T>
std::vector<T> samplesOf(ImageFile& f)
{
    const StackAttributes& a = f.attributes();
    const size_t n = size_t(a.x) * a.y * a.z * a.channels;
    const T* s = reinterpret_cast<const T*>(f.stack());
    return std::vector<T>(s, s + n);
}

// samples values in host order (bytes up to 8 bits, words above) spread by
// a multiplicative hash, so swapped axes, flipped rows and a wrong byte
// order all show. maskToDepth keeps words within bits.
inline std::vector<unsigned char> hashedSamples(qint64 samples, int bits, bool maskToDepth = false)
{
    const int bps = bits > 8 ? 2 : 1;
    std::vector<unsigned char> buffer(size_t(samples * bps));
    for (qint64 i = 0; i < samples; ++i) {
        const quint32 v = quint32(i * 2654435761u >> 7);
        if (bps == 1)
            buffer[size_t(i)] = quint8(v);
        else {
            const quint16 s = quint16(maskToDepth && bits < 16 ? v & ((1u << bits) - 1) : v);
            std::memcpy(&buffer[size_t(2 * i)], &s, 2);
        }
    }
    return buffer;
}

// Merges the stacks as the channels of merged, lets them go, and has merged
// read its samples again from their files alone; one channel per stack.
inline void mergeAndReadAgain(ImageFile& merged, std::vector<std::unique_ptr<ImageFile>>& inputs)
{
    std::vector<ImageFile*> stacks;
    for (const auto& s : inputs)
        stacks.push_back(s.get());
    ASSERT_TRUE(merged.mergeStacks(stacks));
    inputs.clear();
    merged.deleteStack();
    merged.reread();
    ASSERT_NE(merged.stack(), nullptr);
    EXPECT_EQ(merged.attributes().channels, int(stacks.size()));
}

// Attributes of a stack of x * y * z voxels of c channels as read from a
// file of the given type (sizes in the file equal to the stack's).
inline StackAttributes fileStack(int x, int y, int z, int c, int bits, ImageFileType type)
{
    StackAttributes a;
    a.x = a.fileX = x;
    a.y = a.fileY = y;
    a.z = a.fileZ = z;
    a.channels = c;
    a.bitDepth = bits;
    a.fileType = type;
    return a;
}

// Samples from low to high, both ends included, spread over a stack of one
// channel; mirrored, every row reads the same from either end, so that a
// flip along X changes no sample.
struct SampleSpan
{
    int low = 0;
    int high = 3999;
    bool mirrored = false;
};

inline void fillSpan(ImageFile& stack, const SampleSpan& how)
{
    const StackAttributes& a = stack.attributes();
    const int x = a.x, y = a.y;
    const auto put = [&](qint64 i, int v) {
        if (a.bitDepth > 8)
            stack.shortStack()[i] = quint16(v);
        else
            stack.stack()[i] = quint8(v);
    };
    for (qint64 i = 0; i < stack.sampleCount(); ++i) {
        const int column = int(i % x), row = int(i / x % y), slice = int(i / (qint64(x) * y));
        const int across = how.mirrored ? std::min(column, x - 1 - column) : column;
        put(i, how.low + (across * 31 + row * 17 + slice * 13) % (how.high - how.low + 1));
    }
    put(0, how.low);
    put(1, how.high);
    if (how.mirrored) {
        put(x - 1, how.low);
        put(x - 2, how.high);
    }
}

} // namespace stackfixtures
