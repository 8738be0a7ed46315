/*
 * Reads and writes Bio-Rad PIC stacks, one file per channel: a 76-byte header, the samples section
 * by section, then an optional chain of 96-byte notes. readAttributes() checks every channel file
 * against the first, records each file's identity in m_identities and sets described. readLayers()
 * refuses to run without that flag, compares the identities before and after reading, and only
 * then hands the owner a buffer with the channels interleaved per voxel. Writing goes the other
 * way: write() splits the channels and gives each file its header, body and notes in that order,
 * since the notes start where the body ends. The new files replace the old ones only after every
 * channel has been written.
 */
#include "imagefile/formats/bioradio.h"

#include "imagefile/channelfilesio.h"
#include "imagefile/checkedsize.h"
#include "imagefile/fileidentity.h"
#include "imagefile/imagefile.h"
#include "imagefile/planeinterleave.h"
#include "imagefile/replacingfile.h"
#include "imagefile/threadpool.h"

#include <QtEndian>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

namespace {

// Header layout (76 bytes, little-endian).
constexpr qint64 kHeaderBytes = 76;
constexpr int kWidthAt = 0;        // 2 bytes
constexpr int kHeightAt = 2;       // 2 bytes
constexpr int kSectionsAt = 4;     // 2 bytes
constexpr int kNotesAt = 10;       // 4 bytes: non-zero when notes follow
// The low byte alone decides the sample size, while plausibleHeader() reads two bytes here and
// accepts only 0 or 1.
constexpr int kFormatAt = 14;      // 1 = one byte per sample
constexpr int kFileIdAt = 54;      // 2 bytes: 12345
constexpr int kLensAt = 64;        // 1 byte used
constexpr int kMagnificationAt = 66; // 32-bit float
// In little-endian order this is the byte pair 0x39 0x30, since 0x3039 is 12345.
constexpr quint16 kFileId = 12345;
static_assert(kMagnificationAt + 4 + 6 == kHeaderBytes, "header is 76 bytes");

// Note layout (96 bytes).
constexpr qint64 kNoteBytes = 96;
constexpr int kNoteLevelAt = 0;    // 2 bytes
constexpr int kNoteMoreAt = 2;     // 4 bytes: non-zero when another note follows
constexpr int kNoteStatusAt = 8;   // 2 bytes
constexpr int kNoteTypeAt = 10;    // 2 bytes
constexpr int kNoteTextAt = 16;
// The text may fill all 80 bytes with no terminating zero, so its length has to be bounded when it
// is read.
constexpr int kNoteTextBytes = 80;
static_assert(kNoteTextAt + kNoteTextBytes == kNoteBytes, "note is 96 bytes");

// Decoded form of the 76 raw header bytes. The sizes come from unsigned 16-bit fields, so each
// lies between 0 and 65535; check plausible before relying on them.
struct Header {
    int width = 0;
    int height = 0;
    int sections = 0;
    bool oneByte = true;
    bool hasNotes = false;
    int lens = 0;
    float magnification = 0.0f;
    bool idOk = false;
    // The file id and a header that reads as a PIC header around it (see
    // plausibleHeader).
    bool plausible = false;

    // The buffer must hold at least kHeaderBytes bytes. plausible is set last because
    // plausibleHeader() uses the width, height and sections already stored here.
    explicit Header(const unsigned char* h)
    {
        width = qFromLittleEndian<quint16>(h + kWidthAt);
        height = qFromLittleEndian<quint16>(h + kHeightAt);
        sections = qFromLittleEndian<quint16>(h + kSectionsAt);
        oneByte = h[kFormatAt] == 1;
        // Only zero or non-zero matters: the notes are found from the size of the samples, not
        // from the value of this field.
        hasNotes = h[kNotesAt] || h[kNotesAt + 1] || h[kNotesAt + 2] || h[kNotesAt + 3];
        lens = h[kLensAt];
        const quint32 bits = qFromLittleEndian<quint32>(h + kMagnificationAt);
        // The bits are put into host order as an integer first and then copied, which avoids
        // reading a float from an unaligned or byte-swapped address.
        std::memcpy(&magnification, &bits, 4);
        idOk = qFromLittleEndian<quint16>(h + kFileIdAt) == kFileId;
        plausible = idOk && plausibleHeader(h);
    }
    // Two bytes hold the file id wherever a file of any kind holds "90" at
    // byte 54: the rest must read as a PIC header's too. Sizes of at least
    // one and a 16-bit sample format of 0 or 1: a text header has no zero
    // bytes there, a DeltaVision header no 16-bit width and height, and a
    // TIFF file holds its signature in the place of the sizes.
    bool plausibleHeader(const unsigned char* h) const
    {
        // The sizes alone would not rule out a TIFF file: the bytes 'I' 'I' 42 0 read as a width
        // of 18761 and a height of 42, both acceptable.
        const bool tiffSignature = (h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0)
                                   || (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42);
        return !tiffSignature && width > 0 && height > 0 && sections > 0
               && qFromLittleEndian<quint16>(h + kFormatAt) <= 1;
    }
    int bitDepth() const { return oneByte ? 8 : 16; }
    // Sample bytes; 16-bit fields, so no overflow in 64 bits.
    qint64 dataBytes() const { return qint64(width) * height * sections * (oneByte ? 1 : 2); }
};

// Reads the 76-byte header; false on any failure. The file is left closed.
bool readHeaderBytes(QFile& file, unsigned char* header)
{
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A short read counts as failure, so a file of fewer than 76 bytes never reaches the Header
    // constructor through here.
    const bool ok = file.read(reinterpret_cast<char*>(header), kHeaderBytes) == kHeaderBytes;
    file.close();
    return ok;
}

// "%12e" with the three-digit exponent the format's readers expect
// (1.524000e-001).
QByteArray formatSize(double v)
{
    // Takes the text of snprintf and widens the exponent with zeros: 0.1524 gives "1.524000e-01",
    // the digits after the sign become "001", and the result is "1.524000e-001", 13 characters
    // long.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6e", v);
    QByteArray text(buffer);
    const int e = text.indexOf('e');
    // e + 2 skips the 'e' and the exponent's sign. Infinity and NaN have no exponent and pass
    // through unchanged.
    if (std::isfinite(v) && e >= 0 && e + 2 < text.size()) {
        QByteArray digits = text.mid(e + 2);
        while (digits.size() < 3)
            digits.prepend('0');
        text = text.left(e + 2) + digits;
    }
    // A finite value already has at least 13 characters, so this pads only texts such as "inf" or
    // "nan".
    while (text.size() < 12)
        text.prepend(' ');
    return text;
}

// A full match of "^AXIS_\d.*G\s*G\s*G\s*microns\s*$" (case ignored), where
// G = [+-]?[0-9]*\.?[0-9]*[eE]?[+-]?[0-9]*, choosing among the possible
// matches the one whose groups start earliest and then end latest, in group
// order. Returns the third group, or a null array when the note does not match.
QByteArray thirdNumberGroup(const QByteArray& note)
{
    // Works in three steps: check the fixed start and end of the note, tabulate which stretches of
    // it are numbers, then search that table for three groups in a row. Notes come from an 80-byte
    // field, so the table and the nested loops stay small.
    const int n = note.size();
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    if (n < 6 || qstrnicmp(note.constData(), "AXIS_", 5) != 0 || note[5] < '0' || note[5] > '9')
        return QByteArray();
    // The tail: "microns" followed only by white space.
    int end = n;
    while (end > 0 && isSpace(note[end - 1]))
        --end;
    // 7 is the length of "microns". Requiring unitAt >= 6 keeps the unit from overlapping the
    // "AXIS_" and digit at the start.
    const int unitAt = end - 7;
    if (unitAt < 6 || qstrnicmp(note.constData() + unitAt, "microns", 7) != 0)
        return QByteArray();

    // g[i][j]: note[i, j) matches G in full.
    const int m = unitAt;
    // Indices run up to m inclusive because a group may be empty and may end right at the unit. An
    // empty stretch matches G, so g[i][i] is always set.
    std::vector<std::vector<char>> g(size_t(m + 1), std::vector<char>(size_t(m + 1), 0));
    for (int i = 0; i <= m; ++i) {
        for (int j = i; j <= m; ++j) {
            // The walk restarts for each end j and never passes it, so "1.5" is accepted as a
            // whole and also as "1", "1." or, from a later start, "5".
            int p = i;
            auto opt = [&](auto pred) {
                if (p < j && pred(note[p]))
                    ++p;
            };
            auto many = [&](auto pred) {
                while (p < j && pred(note[p]))
                    ++p;
            };
            auto sign = [](char c) { return c == '+' || c == '-'; };
            auto digit = [](char c) { return c >= '0' && c <= '9'; };
            // [+-]? [0-9]* \.? [0-9]* [eE]? [+-]? [0-9]*: every part is
            // optional and the classes of neighbouring parts do not overlap
            // except digits around the dot, so the greedy walk decides.
            opt(sign);
            many(digit);
            opt([](char c) { return c == '.'; });
            many(digit);
            opt([](char c) { return c == 'e' || c == 'E'; });
            opt(sign);
            many(digit);
            g[size_t(i)][size_t(j)] = p == j;
        }
    }
    auto spacesBetween = [&](int a, int b) {
        for (int k = a; k < b; ++k)
            if (!isSpace(note[k]))
                return false;
        return true;
    };
    // For "AXIS_2 001 0.000000e+00 1.524000e-001 microns" the attempts starting at 6, the blank,
    // fail because white space alone must join the third group to the unit. Starting at 7 gives
    // "001", then "0.000000e+00" from 11, then "1.524000e-001" from 24, which is returned.
    for (int s1 = 6; s1 <= m; ++s1)
        for (int e1 = m; e1 >= s1; --e1) {
            if (!g[s1][e1])
                continue;
            // Groups may touch, since zero blanks between them are allowed. The loop stops at the
            // first non-blank because no later start could be joined by white space either.
            for (int s2 = e1; s2 <= m && spacesBetween(e1, s2); ++s2)
                for (int e2 = m; e2 >= s2; --e2) {
                    if (!g[s2][e2])
                        continue;
                    for (int s3 = e2; s3 <= m && spacesBetween(e2, s3); ++s3)
                        for (int e3 = m; e3 >= s3; --e3)
                            if (g[s3][e3] && spacesBetween(e3, m))
                                return note.mid(s3, e3 - s3);
                }
        }
    // A null array means no match, but a match can also have an empty third group, as in "AXIS_2
    // microns". Callers should test isEmpty(), which covers both.
    return QByteArray();
}

} // namespace

BioradIO::BioradIO() = default;

// With an owner, the files are described at once and the result replaces the owner's attributes. A
// refusal shows as fileType UNKNOWN plus a message on the owner.
BioradIO::BioradIO(ImageFile* owner_, const QStringList& names) : ImageIO(owner_, names)
{
    if (owner)
        owner->attributes() = readAttributes();
}

BioradIO::~BioradIO() = default;

// Decides by content and size alone; the file's extension is not looked at.
FileClaim BioradIO::claim(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists() || !info.isReadable() || !info.isFile())
        return FileClaim::None;
    QFile file(fileName);
    unsigned char header[kHeaderBytes];
    if (!readHeaderBytes(file, header))
        return FileClaim::None;
    const Header h(header);
    if (!h.plausible)
        return FileClaim::None;
    // More bytes than the samples need are accepted, as notes may follow. A 512 x 512 x 10 stack
    // of 8 bits needs 76 + 2621440 = 2621516 bytes; one byte less makes it Damaged, which
    // canRead() still accepts.
    return info.size() >= kHeaderBytes + h.dataBytes() ? FileClaim::Whole : FileClaim::Damaged;
}

bool BioradIO::canRead(const QString& fileName)
{
    return claim(fileName) != FileClaim::None;
}

// Returns a description instead of storing it, but resets described and m_identities on every
// call. Any failure among the channel files returns early with fileType UNKNOWN and described
// still false, which blocks readLayers().
StackAttributes BioradIO::readAttributes()
{
    StackAttributes a;
    a.fileType = UNKNOWN;
    a.channels = int(files.size());
    // Cleared before the first check so that every early return below leaves reading refused, even
    // if an earlier call had succeeded.
    described = false;
    // Every failure leaves the description unrecognised.
    auto complain = [this, &a](const QString& text) {
        a.fileType = UNKNOWN;
        if (owner)
            owner->addMessage(text);
    };
    if (files.empty()) {
        complain(QStringLiteral("Less than 1 channel to read"));
        return a;
    }

    qint64 firstDataBytes = 0;
    // One entry per channel, in the order of files; readLayers() looks them up by the same index.
    m_identities.fill(FileIdentity(), int(files.size()));
    for (size_t c = 0; c < files.size(); ++c) {
        QFile& file = *files[c];
        unsigned char header[kHeaderBytes];
        // Channels are counted from 1 and named by their files, as the
        // user sees them.
        const QString name = fileInfos[c]->fileName();
        if (!file.open(QIODevice::ReadOnly)) {
            complain(QStringLiteral("error opening file %1 (channel %2)").arg(name).arg(c + 1));
            return a;
        }
        // Taken before the header is read, so that readLayers() can tell whether the file it is
        // about to read is still the one described here.
        m_identities[int(c)] = fileIdentity(file);
        if (!file.seek(0)) {
            file.close();
            complain(QStringLiteral("file seek failed in %1 (channel %2)").arg(name).arg(c + 1));
            return a;
        }
        const bool complete = file.read(reinterpret_cast<char*>(header), kHeaderBytes) == kHeaderBytes;
        const qint64 fileSize = file.size();
        file.close();
        if (!complete) {
            complain(QStringLiteral("error reading header from file %1 (channel %2): it holds %3 bytes, the header %4")
                         .arg(name)
                         .arg(c + 1)
                         .arg(fileSize)
                         .arg(kHeaderBytes));
            return a;
        }
        const Header h(header);
        if (!h.plausible) {
            complain(QStringLiteral("not a biorad: %1 (channel %2)").arg(name).arg(c + 1));
            return a;
        }
        // The header's sizes must describe samples the file really holds.
        if (!fitsInFile(kHeaderBytes, h.dataBytes(), 1, fileSize)) {
            complain(QStringLiteral("Bio-Rad PIC file %1 is cut short: its %2 sections of %3 x %4 pixels of %5 bits "
                                    "end at byte %6, the file holds %7 bytes")
                         .arg(name, QString::number(h.sections), QString::number(h.width),
                              QString::number(h.height), QString::number(h.bitDepth()),
                              QString::number(kHeaderBytes + h.dataBytes()), QString::number(fileSize)));
            return a;
        }
        // The first channel sets the description, including lens, magnification and notes. Later
        // channels are only compared with it.
        if (c == 0) {
            a.fileType = BIORAD;
            a.fileX = h.width;
            a.fileY = h.height;
            a.fileZ = h.sections;
            a.bitDepth = h.bitDepth();
            a.hasNotes = h.hasNotes;
            a.lens = h.lens;
            a.magnification = h.magnification;
            firstDataBytes = h.dataBytes();
            continue;
        }
        // Starts as a copy of the first channel's attributes, so the two descriptions passed to
        // the mismatch message differ only in the sizes and bit depth.
        StackAttributes mine = a;
        mine.fileX = h.width;
        mine.fileY = h.height;
        mine.fileZ = h.sections;
        mine.bitDepth = h.bitDepth();
        QString mismatch;
        if (mine.fileX != a.fileX || mine.fileY != a.fileY || mine.fileZ != a.fileZ || mine.bitDepth != a.bitDepth)
            mismatch = ChannelFilesIO::sizesDiffer(QStringLiteral("%1 (channel %2)").arg(name).arg(c + 1), mine,
                                                   QStringLiteral("%1 (channel 1)").arg(fileInfos[0]->fileName()), a,
                                                   QStringLiteral("channels"));
        if (!mismatch.isEmpty()) {
            std::cout << mismatch.toStdString() << std::endl;
            complain(mismatch);
            complain(QStringLiteral("Files not compatible."));
            a.fileType = UNKNOWN;
            return a;
        }
    }

    // Every channel file is sound; the notes only add to the description.
    described = a.fileType == BIORAD;
    if (a.hasNotes) {
        QFile& file = *files.front();
        if (!file.open(QIODevice::ReadOnly))
            return a;
        // The notes come straight after the last sample of the first channel's file. Notes in the
        // other channel files are not read.
        if (!file.seek(kHeaderBytes + firstDataBytes)) {
            file.close();
            return a;
        }
        // Starts true because the header's own field has already announced the first note; after
        // that each note says whether another follows.
        bool more = true;
        // Each pass consumes one note, so the chain ends with the file.
        while (more && !file.atEnd()) {
            unsigned char note[kNoteBytes];
            const qint64 got = file.read(reinterpret_cast<char*>(note), kNoteBytes);
            if (got <= 0) {
                file.close();
                return a;
            }
            // Leaves the loop instead of returning, so the complete notes before it are still
            // parsed.
            if (got < kNoteBytes) // a note cut off by the end of the file is not taken
                break;
            const int textLength = int(qstrnlen(reinterpret_cast<const char*>(note + kNoteTextAt),
                                                kNoteTextBytes));
            const QString text =
                QString::fromLatin1(reinterpret_cast<const char*>(note + kNoteTextAt), textLength);
            a.notes.append(text);
            // Notes of type 20 and above are echoed to the console. writeNotes() uses type 20, so
            // axis notes written here show up when read back.
            if (qFromLittleEndian<quint16>(note + kNoteTypeAt) >= 20)
                std::cout << "message: " << text.toStdString() << std::endl;
            more = note[kNoteMoreAt] || note[kNoteMoreAt + 1] || note[kNoteMoreAt + 2]
                || note[kNoteMoreAt + 3];
        }
        file.close();
        parseNotes(a);
    }
    return a;
}

// Returns the axis size as a non-negative number, or -1.0 when there is none. Characters allowed
// in the group do not always make a number: a lone "+" matches the pattern but fails the
// conversion.
double BioradIO::parseAxisNote(const QString& note)
{
    const QByteArray number = thirdNumberGroup(note.toLatin1());
    if (number.isEmpty())
        return -1.0;
    bool ok = false;
    const double v = QString::fromLatin1(number).toDouble(&ok);
    // The sign is dropped, so a negative size in the file cannot be mistaken for the -1.0 that
    // marks failure.
    return ok ? std::fabs(v) : -1.0;
}

void BioradIO::parseNotes(StackAttributes& a)
{
    // Axes 2, 3 and 4 hold the x, y and z sizes, the same numbering that writeNotes() uses. This
    // search is case-sensitive, unlike the pattern in thirdNumberGroup().
    const char* keys[3] = {"AXIS_2", "AXIS_3", "AXIS_4"};
    double* sizes[3] = {&a.dimX, &a.dimY, &a.dimZ};
    for (int axis = 0; axis < 3; ++axis) {
        for (const QString& note : a.notes) {
            if (!note.contains(QLatin1String(keys[axis])))
                continue;
            const double size = parseAxisNote(note);
            // Without a usable number the size keeps the value it already had in the attributes.
            if (size >= 0.0) {
                *sizes[axis] = size;
                std::cout << note.toStdString() << std::endl;
            }
            break; // only the first note naming the axis counts
        }
    }
}

// Describes the files afresh, so it also renews described and m_identities and may add messages to
// the owner. The owner's attributes are left as they were.
bool BioradIO::isValid()
{
    return readAttributes().fileType == BIORAD;
}

bool BioradIO::readAll()
{
    // A stack of no sections gives last = -1, which readLayers() rejects; a missing owner is
    // rejected there first.
    return readLayers(0, (owner ? owner->attributes().fileZ : 0) - 1, 1);
}

bool BioradIO::readLayer(int n)
{
    return readLayers(n, n, 1);
}

// Reads sections first, first + step, ... (sections of them) of the one
// channel file straight into out. An empty text, or the failure.
QString BioradIO::readOneChannel(unsigned char* out, qint64 first, qint64 sections, qint64 step,
                                 qint64 sliceBytes)
{
    QFile& file = *files.front();
    // Section n starts at 76 + n * sliceBytes. For 512 x 512 pixels of 16 bits a section is 524288
    // bytes, so section 2 starts at byte 1048652.
    const qint64 offset = kHeaderBytes + first * sliceBytes;
    if (step == 1) {
        // The sections asked for are one run of the file: read straight
        // into the buffer, in a few large parts side by side.
        return readFileRange(file.fileName(), offset, out, sections * sliceBytes) ? QString()
                                                                                  : QStringLiteral("File read error");
    }
    // With gaps between the sections, each one is sought and read on its own, and they end up next
    // to each other in out.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("File read error");
    QString failure;
    for (qint64 s = 0; s < sections && failure.isEmpty(); ++s) {
        if (!file.seek(offset + s * step * sliceBytes))
            failure = QStringLiteral("File seek error");
        else if (file.read(reinterpret_cast<char*>(out + s * sliceBytes), sliceBytes) != sliceBytes)
            failure = QStringLiteral("File read error");
    }
    file.close();
    return failure;
}

// Reads the sections of channels channel files into out, channels
// interleaved per voxel, without a second buffer of the stack's size: each
// range of sections goes through one section per channel, on threads of
// the pool, each with its own handles.
QString BioradIO::readChannels(unsigned char* out, qint64 first, qint64 sections, qint64 step,
                               qint64 sliceBytes, int channels)
{
    const int bytes = owner->attributes().bitDepth > 8 ? 2 : 1;
    const qint64 pixels = sliceBytes / bytes;
    // Several threads may set these flags. A failure ends only the range it happens in, and the
    // flags are turned into one message after the loop.
    std::atomic<bool> readFailed(false), seekFailed(false), noMemory(false);
    // At least ten sections a range: the sections of scratch stay within a
    // tenth of the stack.
    ThreadPool::global().forRanges(sections, 10, [&](qint64 begin, qint64 end) {
        SampleBuffer scratch = SampleBuffer::tryAllocate(sliceBytes * channels);
        if (!scratch) {
            noMemory = true;
            return;
        }
        // Each range opens its own handles because a handle has a single file position, which
        // ranges running side by side would move under each other.
        std::vector<std::unique_ptr<QFile>> handles;
        std::vector<const unsigned char*> planes;
        for (int c = 0; c < channels; ++c) {
            handles.emplace_back(new QFile(files[size_t(c)]->fileName()));
            // The planes lie one after another in scratch and are reused for every section of the
            // range, so these pointers stay valid throughout.
            planes.push_back(scratch.data() + c * sliceBytes);
            if (!handles.back()->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                readFailed = true;
                return;
            }
        }
        for (qint64 s = begin; s < end; ++s) {
            for (int c = 0; c < channels; ++c) {
                QFile& file = *handles[size_t(c)];
                if (!file.seek(kHeaderBytes + (first + s * step) * sliceBytes)) {
                    seekFailed = true;
                    return;
                }
                if (file.read(reinterpret_cast<char*>(scratch.data() + c * sliceBytes), sliceBytes) != sliceBytes) {
                    readFailed = true;
                    return;
                }
            }
            // Two one-byte channels A and B come out as A0 B0 A1 B1 and so on. Each section has
            // its own place in out, fixed by s, so ranges never write to the same bytes.
            planeinterleave::interleaveSlice(out + s * sliceBytes * channels, planes.data(), pixels, channels, bytes);
        }
    }, SampleLoopThreads);
    if (noMemory)
        return noMemoryMessage();
    if (seekFailed)
        return QStringLiteral("File seek error");
    return readFailed ? QStringLiteral("File read error") : QString();
}

// Reads every step-th section from first on, for all channels, and replaces the owner's stack.
// Returns false after adding a message on failure, or silently without an owner. Up to the
// identity and size checks a failure leaves the old stack in place.
bool BioradIO::readLayers(int first, int last, int step)
{
    std::cout << "enter BioradIO::readLayers\n";
    if (!owner)
        return false;
    if (step <= 0 || first < 0 || last < 0 || last < first) {
        std::cout << "First: " << first << " last: " << last << " step: " << step << std::endl;
        owner->addMessage(QStringLiteral("Illogical arguments to readLayers"));
        return false;
    }
    // A refused description ends the read here: its sizes may be the
    // damaged file's.
    if (!described) {
        owner->addMessage(QStringLiteral("Nothing is read from files whose description was refused"));
        return false;
    }
    const StackAttributes a = owner->attributes();
    const int channels = a.channels;
    // Counts whole steps only: 0 to 9 by 3 gives 10 / 3 = 3 sections, namely 0, 3 and 6. A range
    // shorter than one step gives 0 and is refused below.
    const qint64 sections = (qint64(last) - first + 1) / step;
    const qint64 bps = a.bitDepth > 8 ? 2 : 1;
    if (a.fileX < 0 || a.fileY < 0 || a.fileX > 65535 || a.fileY > 65535 || channels < 1
        || size_t(channels) > files.size() || sections < 1) {
        owner->addMessage(QStringLiteral("Cannot read %1 channels of %2 x %3 from %4 files")
                              .arg(channels).arg(a.fileX).arg(a.fileY).arg(files.size()));
        owner->addMessage(QStringLiteral("Illogical arguments to readLayers"));
        return false;
    }
    const qint64 sliceBytes = qint64(a.fileX) * a.fileY * bps;
    const qint64 channelBytes = sections * sliceBytes;
    // The last section really read, 6 in a run of 0 to 9 by 3. The size check uses it, so a file
    // need not reach as far as last.
    const qint64 lastSection = first + (sections - 1) * step;

    // Sections of a file replaced or rewritten since it was described would
    // not belong with what was read before: each file must still be the one
    // described, and hold the sections asked for, before anything is freed.
    for (int c = 0; c < channels; ++c) {
        const FileIdentity now = fileIdentity(*files[size_t(c)]);
        if (now != m_identities.value(c)) {
            owner->addMessage(changedOnDiskMessage(fileInfos[size_t(c)]->fileName()));
            return false;
        }
        if (!fitsInFile(kHeaderBytes, lastSection + 1, qMax<qint64>(1, sliceBytes), now.size)) {
            owner->addMessage(QStringLiteral("%1: section %2 lies beyond the end of the file")
                                  .arg(files[size_t(c)]->fileName(), QString::number(lastSection)));
            owner->addMessage(QStringLiteral("File read error"));
            return false;
        }
    }

    // The old stack goes before the new buffer is requested, so the two need not fit in memory
    // together. From here on a failure leaves the owner without a stack.
    owner->replaceStack(nullptr);
    SampleBuffer out = SampleBuffer::tryAllocate(checkedProduct({channelBytes, channels}));
    if (!out) {
        owner->addMessage(noMemoryMessage());
        return false;
    }
    // A single channel needs no interleaving, so its bytes go straight into the final buffer.
    const QString failure = channels == 1 ? readOneChannel(out.data(), first, sections, step, sliceBytes)
                                          : readChannels(out.data(), first, sections, step, sliceBytes, channels);
    if (!failure.isEmpty()) {
        owner->addMessage(failure);
        return false;
    }
    // The sections are read through handles of their own, opened by name: a
    // file changed while they were read is asked for again.
    if (const int changed = firstChangedFile(files, m_identities); changed >= 0 && changed < channels) {
        // The buffer just read is dropped rather than handed over, as it could mix old and new
        // content of the file.
        owner->addMessage(changedOnDiskMessage(fileInfos[size_t(changed)]->fileName()));
        return false;
    }
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    // Samples are little-endian in the file and were read as raw bytes, so a big-endian host has
    // to swap each pair. The count is in samples, hence the division by 2.
    if (bps == 2)
        swapEndian(out.data(), channelBytes * channels / 2, 2);
#endif

    // A reference this time, unlike the copy a above: the owner's x, y and z now describe the
    // stack in memory, while fileX, fileY and fileZ go on describing the file.
    StackAttributes& attributes = owner->attributes();
    attributes.x = a.fileX;
    attributes.y = a.fileY;
    attributes.z = int(sections);
    owner->applyLayerStepToDimZ(step);
    owner->replaceStack(std::move(out));
    owner->firstLayer = first;
    owner->lastLayer = last;
    owner->layerStep = step;
    std::cout << "exit BioradIO::readLayers\n";
    return true;
}

// ------------------------------------------------------------------ writing

QByteArray BioradIO::axisNoteText(int axis, double size)
{
    // The text before the padding is 45 characters for a size formatted to 13. The padding brings
    // it to 79 for axis 2, which leaves one zero byte in the note, and to 80 for the other axes,
    // which fills the field.
    QByteArray text = "AXIS_" + QByteArray::number(axis) + " 001 0.000000e+00 " + formatSize(size)
        + " microns";
    text += QByteArray(axis == 2 ? 34 : 35, ' ');
    return text;
}

// Expects sizes already checked by write(), since width, height and sections are cut down to 16
// bits here.
bool BioradIO::writeHeader(QFileDevice* file, const StackAttributes& a, int sections)
{
    unsigned char header[kHeaderBytes];
    // Bytes that are not set below go to the file as zeros.
    std::memset(header, 0, sizeof header);
    const qint64 bps = a.bitDepth > 8 ? 2 : 1;
    qToLittleEndian<quint16>(quint32(a.x), header + kWidthAt);
    qToLittleEndian<quint16>(quint32(a.y), header + kHeightAt);
    qToLittleEndian<quint16>(quint32(sections), header + kSectionsAt);
    // The condition must stay the same as the one in writeNotes(), otherwise the header would
    // announce notes that are not there or hide those that are. The value is the offset of the
    // first note: 2621516 for 512 x 512 x 10 samples of one byte.
    if (a.dimX > 0 && a.dimY > 0 && a.dimZ > 0)
        qToLittleEndian<quint32>(quint32(kHeaderBytes + qint64(a.x) * a.y * sections * bps), header + kNotesAt);
    header[kFormatAt] = bps == 1 ? 1 : 0;
    qToLittleEndian<quint16>(kFileId, header + kFileIdAt);
    // Only the low 8 bits of the lens are kept, matching the single byte the Header constructor
    // reads.
    header[kLensAt] = uchar(a.lens & 0xFF);
    quint32 bits;
    std::memcpy(&bits, &a.magnification, 4);
    qToLittleEndian<quint32>(bits, header + kMagnificationAt);
    return file->seek(0) && file->write(reinterpret_cast<const char*>(header), kHeaderBytes) == kHeaderBytes;
}

// channel holds the complete, non-interleaved channel, not just the chosen sections, because first
// and step index into it.
bool BioradIO::writeBody(QFileDevice* file, unsigned char* channel, const StackAttributes& a, int first,
                         int last, int step)
{
    if (!channel || step < 1)
        return false;
    const qint64 bps = a.bitDepth > 8 ? 2 : 1;
    const qint64 sliceBytes = qint64(a.x) * a.y * bps;
    const qint64 sections = (qint64(last) - first + 1) / step;
    if (!file->seek(kHeaderBytes))
        return false;
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    // Swapping is done in a copy of one section, so the caller's samples are not altered.
    std::unique_ptr<unsigned char[]> swapped(new unsigned char[size_t(sliceBytes)]);
#endif
    for (qint64 s = 0; s < sections; ++s) {
        // The chosen sections are packed together in the file: with first = 1 and step = 2, file
        // section 2 comes from stack section 5.
        const unsigned char* slice = channel + (first + s * step) * sliceBytes;
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
        if (bps == 2) {
            std::memcpy(swapped.get(), slice, size_t(sliceBytes));
            swapEndian(swapped.get(), sliceBytes / 2, 2);
            slice = swapped.get();
        }
#endif
        if (!file->seek(kHeaderBytes + s * sliceBytes)
            || file->write(reinterpret_cast<const char*>(slice), sliceBytes) != sliceBytes)
            return false;
    }
    return true;
}

// Writes at the current position without seeking, so it has to follow writeBody(), which leaves
// the file at the end of the last section. Unless all three voxel sizes are positive it writes
// nothing and still succeeds.
bool BioradIO::writeNotes(QFileDevice* file, const StackAttributes& a)
{
    if (!(a.dimX > 0 && a.dimY > 0 && a.dimZ > 0))
        return true;
    const double sizes[3] = {a.dimX, a.dimY, a.dimZ};
    for (int i = 0; i < 3; ++i) {
        unsigned char note[kNoteBytes];
        std::memset(note, 0, sizeof note);
        qToLittleEndian<quint16>(0xFFFF, note + kNoteLevelAt);
        // The first two notes announce a successor and the third ends the chain, which is what
        // stops the loop in readAttributes().
        qToLittleEndian<quint32>(i < 2 ? 1 : 0, note + kNoteMoreAt);
        qToLittleEndian<quint16>(1, note + kNoteStatusAt);
        qToLittleEndian<quint16>(20, note + kNoteTypeAt);
        const QByteArray text = axisNoteText(i + 2, sizes[i]);
        // The copy is limited to the text field, and the zeros set above fill whatever the text
        // leaves free.
        std::memcpy(note + kNoteTextAt, text.constData(), size_t(qMin(text.size(), kNoteTextBytes)));
        if (file->write(reinterpret_cast<const char*>(note), kNoteBytes) != kNoteBytes)
            return false;
    }
    return true;
}

// Gives one name per channel. A single name for several channels serves as a pattern: "cells.pic"
// with two channels becomes "cells_c00.pic" and "cells_c01.pic". The extension test is
// case-sensitive, so "a.PIC" counts as having none.
QStringList BioradIO::outputNames(const QStringList& fileNames, int channels)
{
    QStringList names;
    if (fileNames.size() == 1 && channels > 1) {
        QString pattern = fileNames.first();
        if (pattern.endsWith(QLatin1String(".pic")))
            pattern.chop(4);
        for (int c = 0; c < channels; ++c)
            names << pattern + QString::asprintf("_c%.2d.pic", c);
        return names;
    }
    // Names beyond the number of channels are ignored.
    names = fileNames.mid(0, std::max(channels, 1));
    for (QString& name : names)
        if (!name.endsWith(QLatin1String(".pic")))
            name += QStringLiteral(".pic");
    return names;
}

QStringList BioradIO::write(QStringList fileNames, StackAttributes attributes,
                            unsigned char* stack, bool overwrite)
{
    // A stack with z = 0 gives last = -1, which the range check of the other overload turns into a
    // complaint.
    return write(fileNames, attributes, stack, 0, attributes.z - 1, 1, overwrite);
}

// Returns an empty list on success, otherwise the complaints. All arguments are checked before any
// file is opened, and stack is read as interleaved when there is more than one channel.
QStringList BioradIO::write(QStringList fileNames, StackAttributes a, unsigned char* stack,
                            int first, int last, int step, bool overwrite)
{
    std::cout << "enter BioradIO:write\n";
    QStringList complaints;
    if (!stack)
        return complaints << QStringLiteral("No image to write");
    if (a.channels == 0)
        return complaints << QStringLiteral("Can't write a zero channel file");
    if (fileNames.isEmpty())
        return complaints << QStringLiteral("Must write with at least one filename");
    // A single name passes for any number of channels because outputNames() derives the others
    // from it.
    if (fileNames.size() > 1 && fileNames.size() < a.channels)
        return complaints << QString::asprintf("We have %d names, we need %d", int(fileNames.size()),
                                               a.channels);
    // The header holds every size in 16 bits.
    if (a.channels < 0 || a.x < 0 || a.y < 0 || a.z < 0 || a.x > 65535 || a.y > 65535)
        return complaints << QString::asprintf("Stack of %d x %d does not fit a PIC file", a.x, a.y);
    if (step < 1 || first < 0 || last < first || last >= a.z)
        return complaints << QString::asprintf("No sections to write from %d to %d by %d", first,
                                               last, step);
    // Rounds down to whole steps as readLayers() does. writeHeader() receives this count and
    // writeBody() computes the same one, so header and samples agree.
    const int sections = (last - first + 1) / step;
    if (sections > 65535)
        return complaints << QString::asprintf("%d sections do not fit a PIC file", sections);

    if (fileNames.size() == 1 && a.channels > 1)
        std::cout << "Pattern " << fileNames.first().toStdString() << std::endl;
    // The existence check has to use these final names, not the ones passed in, as a suffix or
    // extension may have been added.
    const QStringList names = outputNames(fileNames, a.channels);
    if (!overwrite)
        for (const QString& name : names)
            if (QFileInfo::exists(name))
                return complaints << QStringLiteral("File ") + name + QStringLiteral(" exists");

    // buffers owns the separated channels, while channelBuffers holds the plain pointers used for
    // writing. With one channel buffers stays empty and the pointer is the caller's own stack,
    // which must not be freed here.
    std::vector<std::unique_ptr<unsigned char[]>> buffers;
    std::vector<unsigned char*> channelBuffers;
    if (a.channels > 1) {
        try {
            // Sized for every section of the stack, even when only some are written, because
            // writeBody() picks the sections out itself.
            const qint64 bytes = a.voxelCount() * a.bytesPerSample();
            for (int c = 0; c < a.channels; ++c) {
                buffers.emplace_back(new unsigned char[size_t(bytes)]);
                channelBuffers.push_back(buffers.back().get());
            }
        } catch (const std::bad_alloc&) {
            return complaints << QStringLiteral("Could not alloc stack");
        }
        separateChannels(stack, channelBuffers.data(), a);
    } else {
        channelBuffers.push_back(stack);
    }

    // Every channel is written beside its file first; the files are
    // replaced together once all of them are complete.
    std::vector<std::unique_ptr<ReplacingFile>> files;
    for (int c = 0; c < a.channels; ++c) {
        files.push_back(std::make_unique<ReplacingFile>(names[c]));
        ReplacingFile& file = *files.back();
        // The steps run in file order, and the first one to fail supplies the text and skips the
        // rest.
        QString failure;
        if (!file.open())
            failure = QStringLiteral("Unable to open file for writing");
        else if (!writeHeader(&file, a, sections))
            failure = QStringLiteral("Failed to write head");
        else if (!writeBody(&file, channelBuffers[size_t(c)], a, first, last, step))
            failure = QStringLiteral("Failed to write body");
        else if (!writeNotes(&file, a))
            failure = QStringLiteral("Failed to write notes");
        if (!failure.isEmpty()) {
            // What was refused, then the file and the system's reason.
            return complaints << failure << file.failure();
        }
    }
    for (const auto& file : files)
        if (!file->commit())
            return complaints << file->failure();
    std::cout << "Done writing biorad" << std::endl;
    return complaints;
}
