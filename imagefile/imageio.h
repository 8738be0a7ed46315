#pragma once
// Base of every format reader: the files of one stack, the stack it fills,
// and the buffer routines that readers and writers share.
#include "imagefile/samplebuffer.h"
#include "imagefile/stackattributes.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

class ImageFile;

// What a reader's file test makes of a file: none of its format's; one of
// its format's that it reads whole; or one whose header is its format's but
// whose body is cut short or damaged, which its reader refuses or reads in
// part, naming the fault. Format detection takes a file that some reader
// reads whole before asking for damaged ones: the bytes of one format can
// look like the damaged header of another.
enum class FileClaim { None, Damaged, Whole };

class ImageIO
{
public:
    ImageIO();
    // One closed QFile and its QFileInfo per name, in the order given.
    ImageIO(ImageFile* owner, const QStringList& fileNames);
    virtual ~ImageIO();

    ImageIO(const ImageIO&) = delete;
    ImageIO& operator=(const ImageIO&) = delete;

    // Description from the file headers. Base: a default record.
    virtual StackAttributes readAttributes();
    // Whether the files can be read as this format. Base: false.
    virtual bool isValid();
    virtual QStringList passList(QStringList list);
    // Reads (last - first + 1) / step layers (first, first + step, ...) into
    // the owner's buffer, channels interleaved per voxel. Base: false.
    virtual bool readLayers(int first, int last, int step);
    // Reads every layer: readLayers(0, fileZ - 1, 1) of the owner's
    // attributes; false without an owner.
    virtual bool readAll();

    // The names of the files the stack was opened from, without directory,
    // in order. Base: the names of files.
    virtual QStringList fileNames() const;
    // Their paths as given, in order. Base: the paths of files.
    virtual QStringList filePaths() const;
    // The file paths grouped by the channels read from them. Base: one group
    // of every path, as the reader reads all its channels from all its files.
    virtual QVector<QStringList> channelFiles() const;
    bool readLayer(int layer);
    // The refusal of a read whose samples find no memory, naming the
    // stack's first file.
    QString noMemoryMessage() const;

    // The end of every successful read: the owner adopts samples (new[]) as
    // its buffer unless it holds them already, and its sizes and slice
    // spacing become those of the layers read.
    void finishRead(unsigned char* samples, int x, int y, qint64 layers, double dimZ);

    std::vector<std::unique_ptr<QFile>> files;
    std::vector<std::unique_ptr<QFileInfo>> fileInfos;
    ImageFile* owner = nullptr;
};

// The files of a reader held open for one read; all are closed when the set
// goes out of scope, on every way out of the read.
class OpenFileSet
{
public:
    OpenFileSet() = default;
    OpenFileSet(const OpenFileSet&) = delete;
    OpenFileSet& operator=(const OpenFileSet&) = delete;
    ~OpenFileSet();

    // Opens the files of io read only, in order. False at the first that does
    // not open, with its name (no directory) in *unopened; the ones opened
    // before stay in the set.
    bool openAll(ImageIO& io, QString* unopened);

private:
    std::vector<QFile*> m_open;
};

// Bounds test for anything a file header claims: count elements of elemSize
// bytes starting at offset lie inside a file of fileSize bytes. 64-bit and
// free of overflow for any non-negative input.
inline bool fitsInFile(qint64 offset, qint64 count, qint64 elemSize, qint64 fileSize)
{
    if (offset < 0 || count < 0 || elemSize <= 0 || fileSize < 0 || offset > fileSize)
        return false;
    return count <= (fileSize - offset) / elemSize;
}

// Loops over samples, which memory bandwidth limits, use at most this many
// threads of the pool.
constexpr int SampleLoopThreads = 8;

// A read split over the pool looks for a cancel between its ranges: one of
// them holds at most about this many bytes, so that a cancelled read of a
// large stack ends soon, while each range still costs only one call or two.
constexpr qint64 StopCheckBytes = qint64(32) << 20;
// Ranges per thread for a read of `bytes` on at most SampleLoopThreads
// threads: at least `least`, and enough to keep ranges near StopCheckBytes.
int readRangesPerThread(qint64 bytes, int least = 1);
// Bytes one call of a read takes at most. A range comes from the disk when
// the file is not in the page cache, at the disk's pace, and every thread
// of a split reads one: between such calls the read looks for a cancel as
// well, so that it ends within a few of them.
constexpr qint64 StopReadBytes = qint64(4) << 20;
// Reads length bytes at offset of the open file descriptor fd into dest in
// calls of at most StopReadBytes, however many that takes. Throws
// ThreadPool::Stopped before a call once the calling thread's StopWhen (or
// that of the split whose item it runs) says stop. False when the file ends
// before or a call fails.
bool readFullyAt(int fd, qint64 offset, unsigned char* dest, qint64 length);

// Frees the owner's samples before the new ones are allocated, so that a
// re-read reuses their memory; until the read succeeds the stack is empty
// (x, y and z are -1).
void releaseSamples(ImageFile* owner);
// Opens file read only when it names an existing, readable regular file.
bool openForReading(QFile& file);
// Size of the file now, not as info first saw it.
qint64 currentFileSize(const QFileInfo& info);
// Reads bytes bytes of the file at path from offset into buffer, split into
// a few large reads on threads of the pool, each through its own handle: the
// copy out of the page cache and the first touch of a fresh buffer are then
// shared between cores. False when the file does not open or any part of the
// range cannot be read.
bool readFileRange(const QString& path, qint64 offset, unsigned char* buffer, qint64 bytes);

// Interleaves attributes.channels buffers of x * y * z samples each into out:
// sample i of channel c goes to sample i * channels + c. Byte samples for
// depths 1 to 8, 16-bit samples for 9 to 16, nothing for deeper stacks.
void mergeChannels(unsigned char** channelBuffers, unsigned char* out, StackAttributes attributes);
// The inverse of mergeChannels for attributes.voxelCount() voxels.
void separateChannels(unsigned char* in, unsigned char** channelBuffers, StackAttributes attributes);
// Reverses the byte order of count elements of size bytes, in place.
void swapEndian(void* buffer, qint64 count, int size);
void swapEndian(unsigned short* buffer, qint64 count);
