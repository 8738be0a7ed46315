/*
 * Writes an uncompressed 32-bit AVI movie as a row of equally sized slots, so a slot's place is
 * plain arithmetic and frames may come in any order or be written again. open() writes a header
 * whose counts are still zero, the frame calls seek to their slot and write a whole chunk, and
 * close() fills gaps, appends the index, patches the sizes and counts and commits the file. One
 * bit list records the slots that have their bytes, another those that hold a real picture. A
 * refused seek or write marks the writer broken until the next open(), and close() then discards
 * the movie.
 */
#include "ui/movie/aviwriter.h"

#include "imagefile/replacingfile.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Header offsets of the words close() patches.
constexpr qint64 RiffSizeOffset = 4;
// These offsets follow from the exact order and width of the fields open() writes; adding or
// removing a field there moves them and HeaderBytes.
constexpr qint64 TotalFramesOffset = 48;
constexpr qint64 StreamLengthOffset = 140;
constexpr qint64 MoviSizeOffset = 216;

constexpr quint32 ChunkHeaderBytes = 8;  // "00db" and the size
constexpr quint32 IndexEntryBytes = 16;  // code, flags, offset, size
constexpr quint32 AviHasIndex = 0x10;
constexpr quint32 IndexKeyFrameFlags = 0x12;

// Stores the low byte first, as RIFF needs, whatever the machine's byte order; it gives buffers
// the same layout that the stream gives the header.
void putWord(uchar* p, quint32 v)
{
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
    p[2] = uchar(v >> 16);
    p[3] = uchar(v >> 24);
}

} // namespace

AviWriter::AviWriter(const QString& fileName_, int width_, int height_, float framesPerSecond_)
    : fileName(fileName_), width(width_), height(height_), framesPerSecond(framesPerSecond_)
{
}

// Closing here still commits the movie, but the result is dropped: a caller that must know whether
// it was saved calls close() itself.
AviWriter::~AviWriter()
{
    if (isOpen())
        close();
}

// The first letter lands in the lowest byte, so a little-endian write puts the letters into the
// file in reading order. A text shorter than four letters leaves zero bytes, and null gives 0.
quint32 AviWriter::fourcc(const char* text)
{
    quint32 code = 0;
    for (int i = 0; i < 4 && text && text[i]; ++i)
        code |= quint32(uchar(text[i])) << (8 * i);
    return code;
}

// Four bytes per pixel keep rows and chunks aligned, so neither needs padding. The product is
// taken in 64 bits: 640 x 480 gives 1228800.
qint64 AviWriter::frameBytes(int w, int h)
{
    if (w <= 0 || h <= 0)
        return 0;
    return qint64(w) * qint64(h) * 4;
}

// Slots count from 0 and each takes its chunk header plus one frame. With 640 x 480 frames, slot 2
// starts two times 1228808 bytes behind the file header.
qint64 AviWriter::chunkOffset(qint64 f, qint64 slot)
{
    return HeaderBytes + slot * (f + ChunkHeaderBytes);
}

// The value of the RIFF size field when every slot has an index entry: the file's length less 8.
// The 8 bytes of the index's own header are missing from the sum because they cancel the 8 bytes
// of tag and size that RIFF does not count.
qint64 AviWriter::riffSize(qint64 f, qint64 nslots)
{
    return nslots * (f + ChunkHeaderBytes + IndexEntryBytes) + HeaderBytes;
}

// The movie reaches to the last slot padded or written, whichever is further. After padFrames(10)
// and three frames from slot 0 it is still 10.
int AviWriter::slotCount() const
{
    return int(std::max<qint64>(reservedSlots, qint64(filled.size())));
}

bool AviWriter::open()
{
    lastError.clear();
    if (isOpen()) {
        lastError = QStringLiteral("The movie is already open");
        return false;
    }
    // At least one frame with its index entry must fit under the size limit, or the movie is
    // refused before any file is touched.
    frameSize = frameBytes(width, height);
    // The stream's frame rectangle holds the size in signed 16-bit fields.
    if (frameSize <= 0 || width > MaxSide || height > MaxSide || riffSize(frameSize, 1) > sizeLimit) {
        lastError = QStringLiteral("A frame of %1 x %2 pixels cannot be written to an AVI file")
                        .arg(width).arg(height);
        return false;
    }
    // The rate is stored as whole microseconds per frame, computed in single precision.
    const float perFrame = std::floor(1000000.0f / framesPerSecond);
    // The comparisons are negated so that a rate that is not a number fails them too. 25 frames
    // per second gives 40000 microseconds; a rate above one million would round down to 0 and is
    // refused.
    if (!(framesPerSecond > 0.0f) || !(perFrame >= 1.0f) || !(perFrame <= 4294967295.0f)) {
        lastError = QStringLiteral("A frame rate of %1 per second cannot be written to an AVI file")
                        .arg(double(framesPerSecond));
        return false;
    }
    const quint32 microSecondsPerFrame = quint32(perFrame);

    if (!overwrite && QFile::exists(fileName)) {
        lastError = QStringLiteral("The file %1 exists").arg(fileName);
        return false;
    }
    try {
        file = std::make_unique<ReplacingFile>(fileName);
    } catch (const std::bad_alloc&) {
        qWarning("Could not allocate movie file object");
        return false;
    }
    // Both marks belong to one movie, so keepFramesWritten() has to be called after open() to have
    // an effect.
    broken = false;
    keepWrittenOnly = false;
    if (!file->open()) {
        lastError = QStringLiteral("Cannot write to %1: %2").arg(fileName, file->reason());
        file.reset(); // nothing was made
        return false;
    }
    try {
        stream = std::make_unique<QDataStream>(file.get());
    } catch (const std::bad_alloc&) {
        qWarning("Could not allocate movie file object");
        closeFile(true);
        return false;
    }
    // QDataStream writes big-endian unless told otherwise.
    stream->setByteOrder(QDataStream::LittleEndian);

    filled.clear();
    framed.clear();
    reservedSlots = 0;
    nextSlot = 0;
    frameCount = 0;

    QDataStream& s = *stream;
    auto cc = [&s](const char* text) { s << fourcc(text); };
    auto w32 = [&s](quint32 v) { s << v; };
    auto w16 = [&s](quint16 v) { s << v; };

    cc("RIFF");
    w32(quint32(riffSize(frameSize, 0)));
    cc("AVI ");
    cc("LIST");
    // The bytes from "hdrl" to the end of the format chunk: 4 + (8 + 56) + (8 + 116). The 116
    // below is made the same way: 4 + (8 + 56) + (8 + 40).
    w32(192);
    cc("hdrl");
    cc("avih");
    w32(56);
    qDebug("avih %d", 56);
    w32(microSecondsPerFrame);
    w32(0);           // maximum bytes per second
    w32(0);           // padding granularity
    w32(AviHasIndex); // flags
    w32(0);           // total frames, patched by close()
    w32(0);           // initial frames
    w32(1);           // streams
    w32(0);           // suggested buffer size
    w32(quint32(width));
    w32(quint32(height));
    for (int i = 0; i < 4; ++i)
        w32(0);
    cc("LIST");
    w32(116);
    cc("strl");
    cc("strh");
    w32(56);
    cc("vids");
    cc("DIB ");
    w32(0);  // flags
    w16(0);  // priority
    w16(0);  // language
    w32(0);  // initial frames
    // Rate divided by scale is the frames per second: 1000000 / 40000 = 25, in step with the
    // microseconds in the main header.
    w32(microSecondsPerFrame); // scale
    w32(1000000);              // rate
    w32(0);  // start
    w32(0);  // length, patched by close()
    w32(0);  // suggested buffer size
    w32(0xFFFFFFFFu); // quality
    w32(0);  // sample size
    w16(0);
    w16(0);
    w16(quint16(width));
    w16(quint16(height));
    cc("strf");
    w32(40);
    w32(40); // header size
    w32(quint32(width));
    w32(quint32(height)); // positive: bottom-up rows
    w16(1);  // planes
    w16(32); // bits per pixel
    w32(0);  // uncompressed
    w32(0);  // image size
    w32(0);
    w32(0);  // pixels per metre
    w32(0);
    w32(0);  // colours used and important
    cc("LIST");
    w32(quint32(chunkOffset(frameSize, 0) - MoviSizeOffset - 4)); // movi size for 0 frames: 4
    cc("movi");

    moviOffset = file->pos();
    // Chunk offsets and the patched words all rely on the header being exactly HeaderBytes long,
    // so a header of another length ends the movie here.
    if (s.status() != QDataStream::Ok || moviOffset != HeaderBytes) {
        refused();
        closeFile(true);
        return false;
    }
    return true;
}

// Ends the movie either way: discard drops what was written, otherwise the commit puts it under
// its final name and may still fail. The stream goes first because it holds a pointer to the file.
bool AviWriter::closeFile(bool discard)
{
    stream.reset();
    // The frame buffer (a whole frame) and the slot records are given back
    // with the file: a writer kept after its movie holds nothing of it.
    std::vector<uchar>().swap(rowBuffer);
    std::vector<bool>().swap(filled);
    std::vector<bool>().swap(framed);
    if (!file)
        return true;
    bool ok = true;
    if (discard) {
        file->discard();
    } else if (!file->commit()) {
        lastError = QStringLiteral("Cannot write to %1: %2").arg(fileName, file->reason());
        ok = false;
    }
    file.reset();
    return ok;
}

// Takes the reason from the file, so it must run before closeFile() releases it. The message is
// kept in `refusal` because later calls clear lastError.
void AviWriter::refused()
{
    broken = true;
    const QString reason = file && !file->reason().isEmpty() ? file->reason() : QStringLiteral("the write failed");
    refusal = QStringLiteral("Cannot write to %1: %2\n").arg(fileName, reason)
              + (QFileInfo::exists(fileName)
                     ? QStringLiteral("The movie is not saved; the file %1 that was there stays as it was.").arg(fileName)
                     : QStringLiteral("The movie is not saved; no file was made."));
    lastError = refusal;
}

// Puts the first refusal back into lastError, so each later attempt reports the real cause instead
// of an empty text.
bool AviWriter::stillWritable()
{
    if (broken)
        lastError = refusal;
    return !broken;
}

bool AviWriter::writeAll(const char* data, qint64 size)
{
    if (!stillWritable())
        return false;
    // A short write counts as a failure, since a partly written chunk cannot be kept.
    if (file->write(data, size) != size) {
        refused();
        return false;
    }
    return true;
}

bool AviWriter::seekTo(qint64 offset)
{
    if (!stillWritable())
        return false;
    if (!file->seek(offset)) {
        refused();
        return false;
    }
    return true;
}

// Checks a slot before anything is written. A failure here does not break the writer: the frames
// so far can still be closed into a movie. The limit counts an index entry for every slot, so that
// close() has room for the index.
bool AviWriter::slotFits(qint64 slot)
{
    // slot + 1 has to fit an int, as slotCount() returns one.
    if (slot < 0 || slot >= INT_MAX) {
        lastError = QStringLiteral("There is no frame %1 in a movie").arg(slot);
        return false;
    }
    const qint64 nslots = std::max<qint64>(slotCount(), slot + 1);
    if (riffSize(frameSize, nslots) > sizeLimit) {
        lastError = QStringLiteral("Frame %1 would make the movie larger than an AVI file can be; "
                                   "the movie ends with frame %2")
                        .arg(slot + 1)
                        .arg(slotCount());
        return false;
    }
    return true;
}

// Says that the slot's whole chunk is in the file, be it picture or black. Growing the list leaves
// skipped slots false, and close() fills those.
void AviWriter::markFilled(qint64 slot)
{
    if (qint64(filled.size()) <= slot)
        filled.resize(size_t(slot + 1), false);
    filled[size_t(slot)] = true;
}

// Set for real pictures only, never for blank slots; keepFramesWritten() makes close() go by this
// list.
void AviWriter::markFramed(qint64 slot)
{
    if (qint64(framed.size()) <= slot)
        framed.resize(size_t(slot + 1), false);
    framed[size_t(slot)] = true;
}

void AviWriter::keepFramesWritten()
{
    keepWrittenOnly = true;
}

// Writes the caller's bytes as they are: `data` must hold frameSize bytes, already as 32-bit
// pixels with the bottom row first. The slot is marked only after header and pixels are both
// written.
bool AviWriter::writeChunk(const uchar* data, qint64 slot)
{
    lastError.clear();
    if (!data || !isOpen()) {
        lastError = isOpen() ? QStringLiteral("No frame data") : QStringLiteral("The movie is not open");
        return false;
    }
    if (!slotFits(slot))
        return false;
    uchar header[ChunkHeaderBytes];
    putWord(header, fourcc("00db"));
    putWord(header + 4, quint32(frameSize));
    if (!seekTo(chunkOffset(frameSize, slot))
        || !writeAll(reinterpret_cast<const char*>(header), ChunkHeaderBytes)
        || !writeAll(reinterpret_cast<const char*>(data), frameSize))
        return false;
    markFilled(slot);
    markFramed(slot);
    // A later writeFrame() goes on behind this slot, also after addFrame() has jumped: after index
    // 7 comes slot 8.
    nextSlot = slot + 1;
    ++frameCount;
    return true;
}

bool AviWriter::writeFrame(const uchar* data)
{
    return writeChunk(data, nextSlot);
}

bool AviWriter::addFrame(const uchar* data, int index)
{
    return writeChunk(data, index);
}

// Builds the chunk header and the flipped picture in one buffer and writes them together. An image
// of another size is not scaled: it keeps its top left corner, is cut at the right and bottom, and
// leaves black where it is too small.
bool AviWriter::writeImageChunk(const QImage& image, qint64 slot)
{
    lastError.clear();
    if (!isOpen()) {
        lastError = QStringLiteral("The movie is not open");
        return false;
    }
    if (image.isNull()) {
        lastError = QStringLiteral("No frame data");
        return false;
    }
    if (!slotFits(slot))
        return false;
    QImage source = image;
    // Both formats hold 32-bit pixels that can be copied row by row; others are converted first.
    if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_ARGB32)
        source = source.convertToFormat(QImage::Format_RGB32);
    if (source.isNull()) {
        lastError = QStringLiteral("Could not convert the frame to 32 bits");
        return false;
    }
    const qint64 chunkBytes = ChunkHeaderBytes + frameSize;
    try {
        rowBuffer.resize(size_t(chunkBytes));
    } catch (const std::bad_alloc&) {
        qWarning("Could not allocate memory for a movie frame");
        lastError = QStringLiteral("Could not allocate memory for a movie frame");
        return false;
    }
    uchar* out = rowBuffer.data();
    putWord(out, fourcc("00db"));
    putWord(out + 4, quint32(frameSize));
    out += ChunkHeaderBytes;

    const qint64 rowBytes = qint64(width) * 4;
    const int rows = std::min(height, source.height());
    const qint64 copyBytes = qint64(std::min(width, source.width())) * 4;
    // The buffer is used again for each frame, so parts the image does not cover would otherwise
    // show the frame before.
    if (rows < height || copyBytes < rowBytes)
        std::memset(out, 0, size_t(frameSize));
    // Bottom-up: image row y is written as frame row height - 1 - y.
    for (int y = 0; y < rows; ++y)
        std::memcpy(out + qint64(height - 1 - y) * rowBytes, source.constScanLine(y), size_t(copyBytes));
    // The fourth byte of a pixel is unused, yet players that decode it as
    // alpha would show what the capture left there (the frame buffer's
    // alpha) as transparency: every pixel is written opaque.
    for (qint64 i = 3; i < frameSize; i += 4)
        out[i] = 0xFF;

    if (!seekTo(chunkOffset(frameSize, slot))
        || !writeAll(reinterpret_cast<const char*>(rowBuffer.data()), chunkBytes))
        return false;
    markFilled(slot);
    markFramed(slot);
    nextSlot = slot + 1;
    ++frameCount;
    return true;
}

bool AviWriter::writeFrame(const QImage& image)
{
    return writeImageChunk(image, nextSlot);
}

bool AviWriter::addFrame(const QImage& image, int index)
{
    return writeImageChunk(image, index);
}

bool AviWriter::writeBlankSlot(qint64 slot)
{
    // A black frame: the chunk header, then zero bytes. Written in pieces so
    // that a large frame needs no frame-sized buffer.
    static constexpr qint64 Piece = 1 << 20;
    uchar header[ChunkHeaderBytes];
    putWord(header, fourcc("00db"));
    putWord(header + 4, quint32(frameSize));
    if (!seekTo(chunkOffset(frameSize, slot))
        || !writeAll(reinterpret_cast<const char*>(header), ChunkHeaderBytes))
        return false;
    std::vector<char> zeros;
    try {
        zeros.assign(size_t(std::min(frameSize, Piece)), 0);
    } catch (const std::bad_alloc&) {
        qWarning("Could not allocate memory to pad movie");
        lastError = QStringLiteral("Could not allocate memory to pad movie");
        return false;
    }
    // A frame of 3000000 bytes goes out as 1048576, 1048576 and 902848.
    for (qint64 left = frameSize; left > 0; left -= Piece)
        if (!writeAll(zeros.data(), std::min(left, Piece)))
            return false;
    // Not marked as framed, so the slot can be told from a picture later.
    markFilled(slot);
    return true;
}

// Makes the movie at least `count` slots long. The next slot is not moved, so frames written
// afterwards replace the black ones from where writing stood.
bool AviWriter::padFrames(int count)
{
    lastError.clear();
    if (count <= 0 || !isOpen()) {
        lastError = isOpen() ? QStringLiteral("Nothing to pad") : QStringLiteral("The movie is not open");
        return false;
    }
    // Checking the last slot is enough, as the lower ones need no more room.
    if (!slotFits(qint64(count) - 1))
        return false;
    // Slots that already hold a frame keep it.
    for (qint64 slot = 0; slot < count; ++slot) {
        if (slot < qint64(filled.size()) && filled[size_t(slot)])
            continue;
        if (!writeBlankSlot(slot))
            return false;
    }
    reservedSlots = std::max(reservedSlots, count);
    return true;
}

// Puts the index directly behind slot slotTotal - 1, with one entry for each slot in `frames`;
// slots left out have no entry. Offsets count from the start of the file.
bool AviWriter::writeIndex(const std::vector<qint64>& frames, qint64 slotTotal)
{
    std::vector<uchar> index;
    try {
        index.resize(size_t(8 + IndexEntryBytes * frames.size()));
    } catch (const std::bad_alloc&) {
        qWarning("Could not allocate memory for the movie index");
        lastError = QStringLiteral("Could not allocate memory for the movie index");
        return false;
    }
    uchar* p = index.data();
    putWord(p, fourcc("idx1"));
    putWord(p + 4, quint32(IndexEntryBytes * frames.size()));
    p += 8;
    for (qint64 slot : frames) {
        putWord(p, fourcc("00db"));
        putWord(p + 4, IndexKeyFrameFlags);
        putWord(p + 8, quint32(chunkOffset(frameSize, slot)));
        putWord(p + 12, quint32(frameSize));
        p += IndexEntryBytes;
    }
    const qint64 end = chunkOffset(frameSize, slotTotal) + qint64(index.size());
    if (!seekTo(chunkOffset(frameSize, slotTotal))
        || !writeAll(reinterpret_cast<const char*>(index.data()), qint64(index.size())))
        return false;
    // Slots reserved behind the last one kept are cut off.
    if (file->size() > end && !file->resize(end)) {
        refused();
        return false;
    }
    return true;
}

// Brings every kept slot into order, then writes the index, then patches the header, and commits
// only if all of it worked. Any failure discards the whole movie.
bool AviWriter::close()
{
    if (!isOpen()) {
        lastError = QStringLiteral("The movie is not open");
        return false;
    }
    qDebug("writing index");
    if (!stillWritable()) {
        closeFile(true);
        return false;
    }
    // The slots the movie keeps, and which of them hold its frames.
    std::vector<qint64> frames;
    qint64 nslots = slotCount();
    if (keepWrittenOnly) {
        for (qint64 slot = 0; slot < qint64(framed.size()); ++slot)
            if (framed[size_t(slot)])
                frames.push_back(slot);
        // Slots behind the last picture are dropped, gaps before it stay. With ten slots reserved
        // and pictures in 0 and 2, three slots are kept and two are indexed.
        nslots = frames.empty() ? 0 : frames.back() + 1;
        if (frames.empty()) {
            // Nothing to keep: an earlier file stays as it was.
            closeFile(true);
            return true;
        }
    } else {
        for (qint64 slot = 0; slot < nslots; ++slot)
            frames.push_back(slot);
    }
    bool ok = true;
    uchar filler[ChunkHeaderBytes];
    putWord(filler, fourcc("JUNK"));
    putWord(filler + 4, quint32(frameSize));
    for (qint64 slot = 0; slot < nslots && ok; ++slot) {
        // Reserved or skipped slots that never got a frame stay black, or
        // become filler when only the frames written are kept.
        if (slot >= qint64(filled.size()) || !filled[size_t(slot)])
            ok = writeBlankSlot(slot);
        // Only the chunk's header is replaced: readers skip "JUNK" by its size, which is the frame
        // size, and so reach the next slot. The slot must have its bytes by now, hence the blank
        // write before.
        if (ok && keepWrittenOnly && !framed[size_t(slot)])
            ok = seekTo(chunkOffset(frameSize, slot))
                 && writeAll(reinterpret_cast<const char*>(filler), ChunkHeaderBytes);
    }
    if (ok)
        ok = writeIndex(frames, nslots);
    if (ok) {
        const qint64 n = qint64(frames.size());
        // Not riffSize(), because gaps take up a slot but have no index entry; without gaps both
        // give the same.
        const qint64 riff = HeaderBytes + nslots * (frameSize + ChunkHeaderBytes) + n * IndexEntryBytes;
        // Only complete files get counts.
        const auto patch = [this](qint64 at, quint32 value) {
            if (!seekTo(at))
                return false;
            *stream << value;
            if (stream->status() != QDataStream::Ok) {
                refused();
                return false;
            }
            return true;
        };
        // The "movi" size covers its four-letter type and all slots, filler included, but not the
        // index behind them.
        ok = patch(RiffSizeOffset, quint32(riff)) && patch(TotalFramesOffset, quint32(n))
             && patch(StreamLengthOffset, quint32(n))
             && patch(MoviSizeOffset, quint32(nslots * (frameSize + ChunkHeaderBytes) + 4));
    }
    if (!ok) {
        closeFile(true);
        return false;
    }
    return closeFile(false);
}
