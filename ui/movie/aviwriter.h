#pragma once
// Writer of uncompressed AVI movies: one video stream of 32-bit bottom-up
// frames (blue, green, red, unused per pixel) and an "idx1" index.
//
// Calling order: construct, open(), then either writeFrame() once per frame in
// order, or padFrames(n) followed by addFrame() for each frame in any order,
// then close(). Slots that were reserved or skipped but never filled are
// written as black frames, and the index always follows the last slot, so a
// partial movie still closes into a file other players read. A cancelled
// movie calls keepFramesWritten() before close(): it then holds the frames
// written and nothing else.
//
// The movie is written beside its file and takes the file's name only when
// close() has written all of it: a write the system refuses (a full disk)
// leaves an earlier file as it was and no part of the movie behind.
//
// Every offset and size is computed in 64 bits; a frame that would take the
// file past what the format's 32-bit sizes can describe is refused (the file
// stays valid and close() still indexes what was written).

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

class ReplacingFile;
class QDataStream;
class QImage;

class AviWriter
{
public:
    // The largest RIFF size (file length minus 8) the format's 32-bit words hold.
    static constexpr qint64 FormatSizeLimit = 0xFFFFFFFFLL;
    // Bytes in front of the first frame chunk: the headers through the "movi" code.
    static constexpr qint64 HeaderBytes = 224;
    // The largest width or height the headers can describe.
    static constexpr int MaxSide = 32767;

    AviWriter(const QString& fileName, int width, int height, float framesPerSecond);
    ~AviWriter(); // closes a writer that is still open
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Creates the movie beside the file and writes the headers; false when
    // the file exists (unless overwrite is set), the movie cannot be
    // created, or the size or rate cannot be described.
    bool open();
    // Writes F = width * height * 4 bytes, rows bottom row first, into the slot
    // after the one last written (slot 0 first) and counts it.
    bool writeFrame(const uchar* data);
    // Writes F bytes into slot index and counts it.
    bool addFrame(const uchar* data, int index);
    // Reserves slots 0 .. count-1 as black frames.
    bool padFrames(int count);
    // Writes an image as captured (top row first, any size and format) as the
    // next frame or into a slot: it is converted to 32 bits, placed at the top
    // left of a black frame of the movie's size when its size differs, and its
    // rows are written bottom row first.
    bool writeFrame(const QImage& image);
    bool addFrame(const QImage& image, int index);
    // From now on close() keeps only the slots that hold frames written by
    // writeFrame() or addFrame(): the header and index count those, slots
    // between them that got no frame become filler chunks that players
    // skip, and the slots after the last frame are dropped. A movie without
    // a frame is not kept at all (an earlier file stays).
    void keepFramesWritten();
    // Fills unfilled slots with black, writes the index, patches the counts and
    // sizes and replaces the file with the movie. After a refused write the
    // movie is dropped instead and the result is false.
    bool close();

    bool isOpen() const { return file != nullptr; }
    // The number of slots the file holds: the larger of the reserved count and
    // the highest slot written plus one.
    int slotCount() const;
    // Why the last call failed, empty when it did not.
    QString errorString() const { return lastError; }

    // Packs the first four characters of text: character 0 in bits 0-7 and so on.
    static quint32 fourcc(const char* text);
    // Bytes of one frame and the file position of a slot's chunk, in 64 bits.
    static qint64 frameBytes(int width, int height);
    static qint64 chunkOffset(qint64 frameBytes, qint64 slot);
    // The RIFF size of a file of that many slots.
    static qint64 riffSize(qint64 frameBytes, qint64 slots);

    QString fileName;
    // Set by a caller that asked the user: the movie then replaces a file
    // of its name when it is complete.
    bool overwrite = false;
    std::unique_ptr<ReplacingFile> file;
    std::unique_ptr<QDataStream> stream;
    int width;
    int height;
    int frameCount = 0;
    float framesPerSecond;
    qint64 moviOffset = 0;
    // The largest RIFF size this writer lets the file reach; lowered by tests.
    qint64 sizeLimit = FormatSizeLimit;

private:
    bool writeChunk(const uchar* data, qint64 slot);
    bool writeImageChunk(const QImage& image, qint64 slot);
    bool slotFits(qint64 slot);
    bool writeBlankSlot(qint64 slot);
    bool writeAll(const char* data, qint64 size);
    bool seekTo(qint64 offset);
    // Records a write the system refused: the movie can no longer be kept.
    void refused();
    // False, with the refusal as lastError, once a write was refused.
    bool stillWritable();
    void markFilled(qint64 slot);
    void markFramed(qint64 slot);
    bool writeIndex(const std::vector<qint64>& frames, qint64 slotTotal);
    // The one place the file is closed: drops the stream and either replaces
    // the file with the movie (false, with lastError, when that fails) or,
    // with discard, drops the movie.
    bool closeFile(bool discard);

    qint64 frameSize = 0;     // F
    int reservedSlots = 0;    // from padFrames
    qint64 nextSlot = 0;      // where writeFrame puts its frame
    std::vector<bool> filled; // slots holding a frame chunk
    std::vector<bool> framed; // slots holding a frame given by the caller
    bool keepWrittenOnly = false;
    bool broken = false;      // a write was refused
    QString refusal;          // what was refused, and what became of the file
    std::vector<uchar> rowBuffer;
    QString lastError;
};
