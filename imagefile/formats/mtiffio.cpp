#include "imagefile/formats/mtiffio.h"

#include "imagefile/checkedsize.h"
#include "imagefile/fileidentity.h"
#include "imagefile/imagefile.h"
#include "imagefile/planeinterleave.h"
#include "imagefile/threadpool.h"
#include "imagefile/unreadnote.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <new>
#include <vector>

#include <unistd.h>

namespace {
// Fixed part of each page block the writer makes: entry count, 12 entries,
// next-IFD offset.
constexpr qint64 WrittenIFDSize = 2 + 12 * 12 + 4;
static_assert(WrittenIFDSize == 150, "a written IFD takes 150 bytes");

// The longest ImageJ description the file test reads.
constexpr qint64 DescriptionPeekBytes = 1 << 16;
// The most bytes of padding between the first directory and its samples
// that are read to see whether they hold anything.
constexpr qint64 PaddingPeekBytes = 1 << 20;

const std::string StarLine(76, '*');

// Why a page cannot be read in the layout of the first page, which the
// stack takes: empty when it can. Each page keeps its own fill order.
QString pageProblem(const TiffIFD& page, const TiffPageLayout& first)
{
    if (const QString empty = TiffBaseIO::emptyFieldProblem(TiffBaseIO::pageLayout(page)); !empty.isEmpty())
        return empty;
    if (const char* field = TiffBaseIO::pageLayout(page).differingField(first))
        return QStringLiteral("Images in file not compatible, %1").arg(QLatin1String(field));
    // Its compression, sample format (floating point, signed) and planar
    // configuration as the first page's are checked.
    return TiffBaseIO::layoutProblem(page);
}

// How many pages from `from` on are pages like the first whose strips give
// their rows x rowBytes samples from a file of fileSize bytes: the pages of
// a chain that goes on whole, up to where its damage begins.
int wholePagesFrom(const QVector<TiffIFD>& pages, int from, qint64 rows, qint64 rowBytes, qint64 fileSize)
{
    if (from >= pages.size())
        return from;
    const TiffPageLayout first = TiffBaseIO::pageLayout(pages[0]);
    int k = from;
    while (k < pages.size() && pageProblem(pages[k], first).isEmpty()
           && TiffBaseIO::stripProblem(pages[k], 0, rows, rowBytes, fileSize).isEmpty())
        ++k;
    return k;
}

// A count an ImageJ description gives as a number of at most 18 digits,
// `absent` when it gives none, -1 when it gives something else.
qint64 descriptionCount(const QString& text, const char* key, qint64 absent)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("(?:^|\\n)%1=([^\\n]*)").arg(QLatin1String(key))).match(text);
    if (!m.hasMatch())
        return absent;
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    const QString value = m.captured(1).trimmed();
    return digits.match(value).hasMatch() ? value.toLongLong() : -1;
}

// The pages an ImageJ description counts: its image count, or its
// channels x slices x time points; 0 when it counts none it can be held to.
qint64 describedPages(const QString& text)
{
    if (!text.startsWith(QLatin1String("ImageJ=")))
        return 0;
    const qint64 images = descriptionCount(text, "images", 0);
    const qint64 c = descriptionCount(text, "channels", 1), s = descriptionCount(text, "slices", 1),
                 f = descriptionCount(text, "frames", 1);
    return images > 0 ? images : c >= 1 && s >= 1 && f >= 1 ? std::max<qint64>(0, checkedProduct({c, s, f})) : 0;
}

// The first page's samples in ImageJ's layout: one run of strips after
// the first directory, each later page's a page's bytes after the one
// before.
struct SampleBlock
{
    qint64 start = 0;     // the first page's first strip
    qint64 pageBytes = 0; // the bytes of a page's strips
    qint64 headEnd = 0;   // where the first directory's entries and values end
    qint64 span = 0;      // the bytes of the first directory and its values
};

// The block of a file whose first page (at firstAt, its entry count
// entries) has every strip of its rows x rowBytes samples in the file, one
// right after another, beginning after the first directory's entries and
// values end; false when it has not.
bool sampleBlock(const TiffIFD& first, qint64 firstAt, int entries, qint64 rows, qint64 rowBytes, qint64 fileSize,
                 SampleBlock* block)
{
    if (entries < 0 || !TiffBaseIO::stripProblem(first, 0, rows, rowBytes, fileSize).isEmpty())
        return false;
    const QVector<quint32> offsets = first.value(tiff::StripOffsets).valueAtOffset;
    const QVector<quint32> counts = first.value(tiff::StripByteCounts).valueAtOffset;
    const qint64 start = offsets.value(0);
    qint64 pageBytes = 0;
    for (int s = 0; s < offsets.size(); ++s) {
        if (qint64(offsets[s]) != start + pageBytes)
            return false;
        pageBytes += counts[s];
    }
    qint64 headEnd = 0;
    for (const auto& r : TiffBaseIO::directoryRanges(first, firstAt, entries))
        headEnd = std::max(headEnd, r.second);
    if (pageBytes < 1 || headEnd > start)
        return false;
    *block = {start, pageBytes, headEnd, headEnd - firstAt};
    return true;
}

// Whether a directory lies where ImageJ's layout puts page k: its strips
// those of the first page k pages' bytes on, its layout the first page's.
bool liesAsPage(const TiffIFD& page, const TiffIFD& first, const TiffPageLayout& layout, qint64 k, qint64 pageBytes)
{
    const QVector<quint32> offsets = first.value(tiff::StripOffsets).valueAtOffset;
    const QVector<quint32> at = page.value(tiff::StripOffsets).valueAtOffset;
    if (at.size() != offsets.size()
        || page.value(tiff::StripByteCounts).valueAtOffset != first.value(tiff::StripByteCounts).valueAtOffset
        || !pageProblem(page, layout).isEmpty())
        return false;
    for (int s = 0; s < at.size(); ++s)
        if (qint64(at[s]) != offsets[s] + k * pageBytes)
            return false;
    return true;
}

// The entry count of the directory at `at`; -1 when it is not in the file.
int entryCount(QIODevice* device, qint64 at, bool littleEndian)
{
    unsigned char two[2];
    if (!fitsInFile(at, 2, 1, device->size()) || !device->seek(at) || device->read(reinterpret_cast<char*>(two), 2) != 2)
        return -1;
    return littleEndian ? two[0] | two[1] << 8 : two[0] << 8 | two[1];
}

// Whether the bytes from `from` up to `to` hold nothing: the padding a
// writer leaves before the samples.
bool holdsNothing(QIODevice* device, qint64 from, qint64 to)
{
    if (to - from > PaddingPeekBytes)
        return false;
    if (to <= from)
        return true;
    if (!device->seek(from))
        return false;
    const QByteArray bytes = device->read(to - from);
    return bytes.size() == to - from && bytes.count('\0') == bytes.size();
}

// What the entries still whole of a directory the file ends inside (at
// `at`) say of page k in ImageJ's layout: that they put its strips where
// the layout puts them, k pages' bytes after the first page's (Places);
// that they put them elsewhere, or give another size or depth than the
// first page's (Contradicts); or nothing, its strip offsets not among them
// (Silent). An entry the file lacks, or whose values lie past its end,
// says nothing.
enum class CutDirectory { Places, Silent, Contradicts };

CutDirectory whatCutDirectorySays(QIODevice* device, bool littleEndian, qint64 at, const TiffIFD& first, qint64 k,
                                  qint64 pageBytes)
{
    const int entries = entryCount(device, at, littleEndian);
    if (entries < 0)
        return CutDirectory::Silent;
    QDataStream in(device);
    in.setByteOrder(littleEndian ? QDataStream::LittleEndian : QDataStream::BigEndian);
    const QVector<quint32> offsets = first.value(tiff::StripOffsets).valueAtOffset;
    CutDirectory says = CutDirectory::Silent;
    for (int e = 0; e < entries && fitsInFile(at + 2 + qint64(tiff::EntrySize) * e, tiff::EntrySize, 1, device->size());
         ++e) {
        if (!device->seek(at + 2 + qint64(tiff::EntrySize) * e))
            return CutDirectory::Contradicts;
        TiffEntry entry;
        in.resetStatus();
        in >> entry;
        if (in.status() != QDataStream::Ok)
            continue;
        if (entry.tag == tiff::StripOffsets) {
            if (entry.valueAtOffset.size() != offsets.size())
                return CutDirectory::Contradicts;
            for (int s = 0; s < offsets.size(); ++s)
                if (qint64(entry.valueAtOffset[s]) != offsets[s] + k * pageBytes)
                    return CutDirectory::Contradicts;
            says = CutDirectory::Places;
            continue;
        }
        for (quint16 tag : {tiff::ImageWidth, tiff::ImageLength, tiff::BitsPerSample, tiff::SamplesPerPixel,
                            tiff::StripByteCounts})
            if (entry.tag == tag && first.contains(tag) && entry.valueAtOffset != first.value(tag).valueAtOffset)
                return CutDirectory::Contradicts;
    }
    return says;
}

// ImageJ writes a stack as its first directory, then the samples of every
// page one after the other, then the other directories (above 4 GB, or
// told to, the first directory alone). Of such a file whose directories
// end before the `count` pages its description gives, the pages after
// those read are those of that layout, each one's strips a page's bytes
// after those of the one before, up to the first page whose samples are
// not all in the file (*missing: its number from 1, with the reason in
// *why; 0 when every page is there), when the file confirms the layout:
// the first page's strips lie in one run after the first directory's
// entries and values, every page read lies where the layout puts it and
// no directory lies among the samples of the pages described, and
// - the directories after the first start right after those samples (or
//   at the next even offset), one at least is read there, and the file
//   ends inside a later one or right before it: the file is cut in its
//   directories; or
// - the first link points right after those samples, where the second
//   directory belongs, and the file ends before it (cut in or right after
//   the samples) or inside it, wherever: what is left of that directory
//   puts the second page's strips in their place, or, saying nothing of
//   them, nothing but padding lies between the first directory and the
//   samples; nothing left of it may say otherwise; or
// - there is no other directory (the first link is 0), the first page's
//   strips hold exactly a page, nothing but padding lies between the
//   first directory and the samples, and the file ends with the samples
//   or before.
// Nothing else confirms it: a first directory alone whose link leads
// elsewhere does not say where the other pages are (two of them may have
// been swapped), nor does a chain that closes, loops or leads outside the
// file while the file goes on. The pages made cost nothing: the stack
// counts them (*made) and places them by pageBytes. False, pages
// untouched, otherwise; of a file of one directory, *unconfirmed then says
// why its pages are not made, when the reason is the file's bytes.
bool layoutPages(QIODevice* device, bool littleEndian, const QVector<TiffIFD>& pages,
                 const QVector<qint64>& directories, bool chainCut, qint64 count, qint64 rows, qint64 rowBytes,
                 qint64 fileSize, qint64* made, qint64* pageBytes, qint64* missing, QString* why,
                 QString* unconfirmed)
{
    unconfirmed->clear();
    if (pages.isEmpty() || pages.size() >= count || directories.isEmpty())
        return false;
    SampleBlock b;
    if (!sampleBlock(pages[0], directories[0], entryCount(device, directories[0], littleEndian), rows, rowBytes,
                     fileSize, &b))
        return false;
    const TiffPageLayout layout = TiffBaseIO::pageLayout(pages[0]);
    for (int k = 1; k < pages.size(); ++k)
        if (!liesAsPage(pages[k], pages[0], layout, k, b.pageBytes))
            return false;
    // Where the samples of every page described end; past every file when
    // the count cannot be multiplied out.
    const qint64 samples = checkedProduct({count, b.pageBytes});
    const qint64 far = qint64(1) << 62;
    const qint64 blockEnd = samples < 0 || samples > far - b.start ? far : b.start + samples;
    const qint64 padded = blockEnd + (blockEnd & 1);
    const auto atBlockEnd = [&](qint64 at) { return at == blockEnd || at == padded; };
    for (int i = 1; i < directories.size(); ++i)
        if (directories[i] >= b.start && directories[i] < blockEnd)
            return false;
    bool confirmed = false;
    if (pages.size() > 1) {
        // The directories after the first start where the samples end,
        // and the walk ended because the file ends inside one of them, or
        // right before the one the last link points to.
        const qint64 last = directories.last();
        confirmed = atBlockEnd(directories[1]) && chainCut && last <= fileSize + b.span && fileSize < last + b.span;
    } else if (directories.size() == 2 && chainCut && atBlockEnd(directories[1])) {
        // The first link points where the second directory belongs, and
        // the file ends before it or inside it: the same layout wherever
        // the cut, before the entry that places the second page's strips
        // too.
        const qint64 second = directories[1];
        if (fileSize <= padded || fileSize < second + b.span) {
            const CutDirectory left = fileSize < second + 2 ? CutDirectory::Silent
                                                            : whatCutDirectorySays(device, littleEndian, second,
                                                                                   pages[0], 1, b.pageBytes);
            confirmed = left == CutDirectory::Places
                        || (left == CutDirectory::Silent && holdsNothing(device, b.headEnd, b.start));
        }
    } else if (directories.size() == 1 && !chainCut) {
        // Nothing but the first directory says where the pages lie: its
        // strips must hold exactly a page, for a page's bytes to be the
        // stride, and the file must hold nothing the layout does not.
        const qint64 page = checkedProduct({rows, rowBytes});
        if (b.pageBytes != page)
            *unconfirmed = QStringLiteral("its one directory gives the strips of a page %1 bytes, where a page "
                                          "has %2")
                               .arg(b.pageBytes).arg(page);
        else if (fileSize > padded)
            *unconfirmed = QStringLiteral("it holds %1 more than its one directory and the samples of the %2 "
                                          "pages its ImageJ description counts")
                               .arg(fileSize - blockEnd == 1 ? QStringLiteral("1 byte")
                                                             : QStringLiteral("%1 bytes").arg(fileSize - blockEnd))
                               .arg(count);
        else if (!holdsNothing(device, b.headEnd, b.start))
            *unconfirmed = QStringLiteral("bytes other than padding lie between its one directory and its samples");
        else
            confirmed = true;
    }
    if (!confirmed)
        return false;
    const qint64 inFile = fileSize > b.start ? (fileSize - b.start) / b.pageBytes : 0;
    const qint64 n = std::min({count, inFile, qint64(INT_MAX)});
    if (n < pages.size())
        return false;
    *made = n;
    *pageBytes = b.pageBytes;
    *missing = 0;
    why->clear();
    if (n < count) {
        *missing = n + 1;
        *why = n == inFile ? TiffBaseIO::stripProblem(pages[0], n * b.pageBytes, rows, rowBytes, fileSize)
                           : QStringLiteral("a stack holds at most %1 pages").arg(INT_MAX);
    }
    return true;
}
} // namespace

MTiffIO::MTiffIO(ImageFile* owner, const QStringList& fileNames)
    : TiffBaseIO(owner, fileNames)
{
    std::cout << "Creating TiffSeries object" << std::endl;
    if (owner) {
        owner->attributes() = readAttributes();
        owner->attributes().timePoints = m_hyperFrames;
        owner->unreadTimePoints = unreadTimePoints;
    }
}

MTiffIO::~MTiffIO() = default;

bool MTiffIO::canRead(const QString& fileName)
{
    QFile file(fileName);
    TiffHeaderPeek h;
    if (!peekTiffHeader(file, &h))
        return false;
    std::cout << (h.littleEndian ? "It's little Endian" : "It's big Endian") << std::endl;
    QDataStream in(&file);
    in.setByteOrder(h.littleEndian ? QDataStream::LittleEndian : QDataStream::BigEndian);
    const quint32 first = h.firstIFD;
    if (h.magic != tiff::Magic || first < tiff::HeaderSize || qint64(first) > file.size())
        return false;
    if (!file.seek(first))
        return false;
    quint16 entries = 0;
    in >> entries;
    const qint64 nextField = qint64(first) + 2 + tiff::EntrySize * entries;
    if (in.status() != QDataStream::Ok || !fitsInFile(nextField, 4, 1, file.size()) || !file.seek(nextField))
        return false;
    quint32 next = 0;
    in >> next;
    if (in.status() != QDataStream::Ok)
        return false;
    if (next != 0)
        return true;
    // One directory: a stack of several pages when its ImageJ description
    // counts them (ImageJ's form of a stack above 4 GB).
    for (int e = 0; e < entries; ++e) {
        quint16 tag = 0, type = 0;
        quint32 count = 0, value = 0;
        if (!file.seek(qint64(first) + 2 + tiff::EntrySize * e))
            return false;
        in >> tag >> type >> count >> value;
        if (in.status() != QDataStream::Ok)
            return false;
        if (tag != tiff::ImageDescription)
            continue;
        if ((type != tiff::ASCII && type != tiff::BYTE) || count <= 4 || count > DescriptionPeekBytes
            || !fitsInFile(value, count, 1, file.size()) || !file.seek(value))
            return false;
        const QByteArray text = file.read(count);
        return describedPages(QString::fromLatin1(text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'))))
               > 1;
    }
    return false;
}

MTiffIO::Page MTiffIO::pageAt(qint64 k) const
{
    const QVector<TiffIFD>& directories = stkIFD[0];
    if (k < directories.size())
        return {&directories[int(k)], 0};
    return {&directories[0], k * m_layoutPageBytes};
}

bool MTiffIO::readDirectoriesAfterSamples(QIODevice* device, QVector<TiffIFD>& pages, QVector<qint64>& directories,
                                          QString* chainCut, qint64 count, qint64 rows, qint64 rowBytes,
                                          qint64 fileSize)
{
    if (pages.size() != 1 || count < 2 || directories.isEmpty())
        return false;
    SampleBlock b;
    if (!sampleBlock(pages[0], directories[0], entryCount(device, directories[0], littleEndian), rows, rowBytes,
                     fileSize, &b))
        return false;
    const qint64 samples = checkedProduct({count, b.pageBytes});
    if (samples < 0 || samples > fileSize - b.start)
        return false;
    const qint64 blockEnd = b.start + samples;
    const TiffPageLayout layout = pageLayout(pages[0]);
    for (qint64 at : {blockEnd, blockEnd + 1}) {
        if ((at == blockEnd + 1 && (blockEnd & 1) == 0) || at > qint64(0xFFFFFFFFu)
            || (directories.size() > 1 && directories[1] == at) || at + 2 > fileSize)
            continue;
        QVector<TiffIFD> more;
        QVector<qint64> walked;
        QString cut;
        readIFDChain(device, quint32(at), more, &cut, 0, &walked);
        if (more.isEmpty() || !liesAsPage(more[0], pages[0], layout, 1, b.pageBytes))
            continue;
        // A walk back to the first directory loops as one from it would.
        const int back = walked.indexOf(directories[0]);
        if (back >= 0) {
            more.resize(std::min(back, more.size()));
            walked.resize(back + 1);
            cut = QStringLiteral("The IFD chain loops back to offset %1 after %2 IFDs").arg(directories[0]).arg(back + 1);
        }
        std::cout << "The first directory's link "
                  << (directories.size() > 1 ? "leads nowhere" : "is closed") << "; the directories after the "
                  << "samples, from offset " << at << ", give " << more.size() << " pages more" << std::endl;
        pages += more;
        directories = QVector<qint64>{directories[0]} + walked;
        *chainCut = cut;
        return true;
    }
    return false;
}

StackAttributes MTiffIO::readAttributes()
{
    StackAttributes attributes;
    attributes.lens = -1;
    attributes.magnification = -1.0f;
    attributes.hasNotes = false;
    if (files.empty())
        return attributes;

    QFile* file = files[0].get();
    QFileInfo* info = fileInfos[0].get();
    if (!info->isReadable()) {
        addMessage(QStringLiteral("File not readable"));
        return attributes;
    }
    if (!info->isFile()) {
        addMessage(QStringLiteral("File not a file"));
        return attributes;
    }
    if (!file->open(QIODevice::ReadOnly)) {
        addMessage(QStringLiteral("Unable to open file"));
        return attributes;
    }
    m_identity = fileIdentity(*file);
    const auto fail = [&](const QString& message) {
        if (!message.isEmpty())
            addMessage(message);
        stream.setDevice(nullptr);
        file->close();
        std::cout << "exit readAttributes" << std::endl;
        attributes.fileType = UNKNOWN;
        return attributes;
    };

    quint32 firstIFD = 0;
    QString error;
    if (!readHeader(file, &firstIFD, &error))
        return fail(error);
    std::cout << (littleEndian ? "It's Little endian" : "It's Big endian") << std::endl;
    stream.setDevice(file);
    stream.setByteOrder(littleEndian ? QDataStream::LittleEndian : QDataStream::BigEndian);

    // A parse replaces what an earlier parse left.
    if (stkIFD.isEmpty())
        stkIFD.resize(1);
    stkIFD[0].clear();
    m_pageCount = 0;
    m_layoutPageBytes = 0;
    mmHeaders.clear();
    mmStamps.clear();
    mmExtras.clear();
    QVector<TiffIFD>& pages = stkIFD[0];
    // A chain cut short keeps the directories before the cut: a hyperstack
    // gives the time points they hold whole (below); any other file is refused.
    QString chainCut;
    QVector<qint64> directories; // where the walk went to each directory
    if (!readIFDChain(file, firstIFD, pages, &chainCut, 0, &directories) && pages.isEmpty())
        return fail(chainCut);
    if (pages.isEmpty())
        return fail(QStringLiteral("The file holds no image directory"));

    // A copy: the pages may grow below.
    const TiffIFD ifd0 = pages[0];
    if (!layoutSupported(ifd0))
        return fail(QString());
    const TiffPageLayout layout0 = pageLayout(ifd0, littleEndian);
    const quint32 bits0 = layout0.bitsPerSample;
    const QString name = fileInfos.front()->fileName();
    attributes.fileX = int(layout0.width);
    attributes.fileY = int(layout0.length);
    attributes.bitDepth = int(bits0);
    attributes.channels = int(layout0.samplesPerPixel);
    attributes.declareMaxValue(declaredMaxSampleValue(ifd0, littleEndian));
    if (ifd0.contains(tiff::DateTime)) {
        const QString date = ifd0[tiff::DateTime].text();
        std::cout << "date " << date.toStdString() << std::endl;
        attributes.timestamp = tiffDateTime(date);
    }

    const QString text =
        ifd0.contains(tiff::ImageDescription) ? ifd0[tiff::ImageDescription].text() : QString();
    const bool imageJ = text.startsWith(QLatin1String("ImageJ="));
    const auto count = [&text](const char* key, qint64 absent) { return descriptionCount(text, key, absent); };
    const qint64 fileSize = m_identity.known ? m_identity.size : file->size();
    const qint64 rowBytes = checkedProduct({qint64(attributes.fileX), qint64(attributes.channels), bits0 > 8 ? 2 : 1});
    const bool colour = attributes.channels > 1;
    const auto fits = [&](int k) {
        return pageProblem(pages[k], layout0).isEmpty()
               && stripProblem(pages[k], 0, attributes.fileY, rowBytes, fileSize).isEmpty();
    };

    // An ImageJ description says how many pages the file holds: its image
    // count, or its channels x slices x time points. Colour pages hold its
    // channels as their samples when it counts as many as a page has (its
    // image count then the pages, or the pages' samples). Without a slice
    // count the image count gives it, and failing that the pages there are
    // (which a file cut short does not tell).
    // images: -2 when the description gives no image count.
    qint64 c = 1, s = 1, f = 1, images = -2, announced = 0;
    bool described = false; // its counts agree with one another
    if (imageJ) {
        c = count("channels", 1);
        f = count("frames", 1);
        s = count("slices", 0);
        images = count("images", -2);
        if (colour && c == attributes.channels && s >= 0 && f >= 1) {
            c = 1;
            if (s >= 1 && images == checkedProduct({qint64(attributes.channels), s, f}))
                images /= attributes.channels;
        }
        const qint64 perSlice = c >= 1 && f >= 1 ? checkedProduct({c, f}) : -1;
        if (s == 0 && perSlice > 0 && images > 0 && images % perSlice == 0)
            s = images / perSlice;
        const qint64 product = c >= 1 && s >= 1 && f >= 1 ? checkedProduct({c, s, f}) : -1;
        described = product > 0 && (images == -2 || images == product) && !(colour && c != 1);
        announced = described ? product : std::max<qint64>(images, 0);
    }
    QString unreadPages; // the pages of the file that are not read, named
    // Why the pages end before those the description counts, when it is
    // the samples (not the directories) that end: the page's reason, and
    // the refusal when not one time point is whole.
    QString samplesEnd, samplesRefusal;
    // Why the pages of a file of one directory are not made from ImageJ's
    // layout, when its bytes say so.
    QString oneDirectory;
    // That a file in ImageJ's layout holds the samples of every page and is
    // cut in the directories after them.
    QString directoriesCut;
    m_layoutPageBytes = 0;
    if (imageJ && described && announced > pages.size())
        readDirectoriesAfterSamples(file, pages, directories, &chainCut, announced, attributes.fileY, rowBytes,
                                    fileSize);
    m_pageCount = pages.size();
    if (imageJ && !chainCut.isEmpty() && announced > 0 && pages.size() >= announced) {
        // A chain damaged only after the pages the description counts (its
        // last link pointing outside the file, back to a page read before,
        // or at a directory that is not whole) holds every page the
        // description needs. Of a description whose counts do not agree,
        // the pages after them that are like the first and whole are read
        // too, up to the first that is not.
        const int kept = described ? int(announced)
                                   : wholePagesFrom(pages, int(announced), attributes.fileY, rowBytes, fileSize);
        std::cout << "The pages after the " << kept << " whole ones are not read: " << chainCut.toStdString()
                  << std::endl;
        if (!described) {
            bool pagesAfter = false;
            for (int k = kept + 1; k < pages.size() && !pagesAfter; ++k)
                pagesAfter = fits(k);
            if (pagesAfter) {
                QString problem = pageProblem(pages[kept], layout0);
                if (problem.isEmpty())
                    problem = stripProblem(pages[kept], 0, attributes.fileY, rowBytes, fileSize);
                unreadPages = QStringLiteral("read %1 of %2 pages: page %3 of %4: %5")
                                  .arg(kept).arg(pages.size()).arg(kept + 1).arg(name, problem);
            }
            pages.resize(kept);
            m_pageCount = kept;
        }
        chainCut.clear();
    } else if (imageJ && described && announced > pages.size()) {
        // Directories that end before the description's pages, of a file
        // whose samples lie in ImageJ's layout: the samples say which
        // pages the file holds.
        qint64 made = 0, pageBytes = 0, missing = 0;
        QString why;
        if (layoutPages(file, littleEndian, pages, directories, !chainCut.isEmpty(), announced, attributes.fileY,
                        rowBytes, fileSize, &made, &pageBytes, &missing, &why, &oneDirectory)) {
            std::cout << "ImageJ layout: " << made << " pages of " << announced
                      << " hold their samples; the directories end: "
                      << (chainCut.isEmpty() ? std::string("closed") : chainCut.toStdString()) << std::endl;
            // Every sample there, the directories after them cut: the
            // same words wherever among them the file ends.
            if (!chainCut.isEmpty() && missing == 0)
                directoriesCut = QStringLiteral("%1 is cut short at byte %2, in the image directories after the "
                                                "samples of its %3 pages: every page is read where its first "
                                                "directory and ImageJ description place it")
                                     .arg(name).arg(fileSize).arg(made);
            chainCut.clear();
            m_pageCount = made;
            m_layoutPageBytes = pageBytes;
            if (missing > 0) {
                samplesEnd = QStringLiteral("page %1: %2").arg(missing).arg(why);
                samplesRefusal = QStringLiteral("Page %1 of %2: %3").arg(missing).arg(name, why);
            }
        }
    }
    // The pages the file holds, those after the description's own too.
    const qint64 filePages = m_pageCount;
    // The pages after those the description counts, named; said with the
    // pages read once the time points read are known.
    QString beyondDescription;
    if (imageJ && described && m_pageCount > announced) {
        // Pages after those the description counts are not read; each is
        // named but a reduced-resolution page, which stands for the others.
        int named = -1;
        for (int k = int(announced); k < pages.size() && named < 0; ++k)
            if ((entryValue(pages[k], tiff::NewSubfileType, 0) & 1) == 0)
                named = k;
        if (named >= 0) {
            QString problem = pageProblem(pages[named], layout0);
            if (problem.isEmpty())
                problem = stripProblem(pages[named], 0, attributes.fileY, rowBytes, fileSize);
            beyondDescription = (problem.isEmpty() ? QStringLiteral("%1 holds %2 %3 after the %4 its ImageJ "
                                                                "description counts")
                                                     .arg(name).arg(filePages - announced)
                                                     .arg(filePages - announced == 1 ? "page" : "pages")
                                                     .arg(announced)
                                               : QStringLiteral("page %1 of %2: %3").arg(named + 1).arg(name, problem));
        }
        std::cout << "The " << filePages - announced << " pages after the " << announced
                  << " the ImageJ description counts are not read" << std::endl;
        pages.resize(int(announced));
        m_pageCount = announced;
    }
    attributes.fileZ = int(m_pageCount);

    // An ImageJ hyperstack whose pages are exactly its channels x slices x
    // time points is read as such; otherwise every page is a slice. Every
    // count of the description is checked against the pages there are.
    // Pages of several samples hold ImageJ's one channel as colours.
    m_hyperChannels = m_hyperSlices = m_hyperFrames = 1;
    unreadTimePoints.clear();
    bool hyper = false;     // channels and time points of the description
    bool cut = false;       // a time series that ends early
    qint64 whole = 1;       // its time points whose pages are all there
    // Why a time series ends early: its chain cut, its samples cut, or,
    // empty, its directories ending whole.
    const QString endsEarly = !chainCut.isEmpty() ? chainCut : samplesEnd;
    const QString refusal = !chainCut.isEmpty() ? chainCut : samplesRefusal;
    if (imageJ) {
        const qint64 pageCount = m_pageCount;
        const qint64 perSlice = c >= 1 && f >= 1 ? checkedProduct({c, f}) : -1;
        if (s == 0 && perSlice > 0 && pageCount % perSlice == 0)
            s = pageCount / perSlice;
        const qint64 product = c >= 1 && s >= 1 && f >= 1 ? checkedProduct({c, s, f}) : -1;
        if (images == -2)
            images = product;
        // A count the description gives but not as a number is quoted;
        // one it leaves out and that cannot be worked out is "none".
        const auto said = [&text](const char* key, qint64 value) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("(?:^|\\n)%1=([^\\n]*)").arg(QLatin1String(key))).match(text);
            if (m.hasMatch())
                return value >= 0 ? QString::number(value) : QStringLiteral("\"%1\"").arg(m.captured(1).trimmed());
            return value > 0 ? QString::number(value) : QStringLiteral("none");
        };
        const auto notFollowed = [&](const QString& why,
                                     const QString& how = QStringLiteral("every page is read as a slice")) {
            const QString note =
                QStringLiteral("The ImageJ description of %1 (images %2, channels %3, slices %4, frames %5) %6: %7")
                    .arg(name, said("images", images), said("channels", c), said("slices", s), said("frames", f),
                         why, how);
            std::cout << note.toStdString() << std::endl;
            if (owner)
                owner->descriptionNote = note;
            // Pages it counts that the file lacks are said where the load
            // is said.
            if (described && pageCount < announced)
                unreadPages = unreadPages.isEmpty() ? note : unreadPages + "; " + note;
        };
        // Ending before its last time point, a time series keeps the time
        // points whose every page has its directory and its strips in the
        // file, as long as that is one at least.
        if (colour && c != 1 && refusal.isEmpty()) {
            notFollowed(QStringLiteral("counts channels of pages that hold %1 samples per pixel")
                            .arg(attributes.channels));
            c = 1;
        } else if (!(colour && c != 1) && product > 0 && images == product && f > 1 && pageCount < product
                   && pageCount / (c * s) >= 1) {
            hyper = cut = true;
            whole = pageCount / (c * s);
        } else if (!refusal.isEmpty()) {
            return fail(refusal);
        } else if (!oneDirectory.isEmpty() && pageCount == 1) {
            notFollowed(QStringLiteral("is not followed: ") + oneDirectory, QStringLiteral("only its first page is read"));
        } else if (product != pageCount || images != pageCount) {
            notFollowed(QStringLiteral("does not match its %1 %2").arg(filePages).arg(filePages == 1 ? "page" : "pages"));
        } else if (c > 1 || f > 1) {
            hyper = true;
            whole = f;
        }
    }
    if (!chainCut.isEmpty() && !cut)
        return fail(chainCut);

    // Every page the read takes is checked against the first: one of
    // another size, depth, sample format or layout would be read in the
    // first one's layout, its samples wrong; and its strips against the
    // file: a strip table that does not hold the page's rows, or strips
    // that run past the end of a file cut short. In a time series such a
    // page ends the time points before its own; in the first time point, or
    // in a stack of slices, it refuses the file. The first page's strips
    // must not lie on its own directory. Pages made from ImageJ's layout
    // lie in the file after the first directory, in its layout.
    const qint64 perFrame = hyper ? c * s : 0;
    const qint64 relied = std::min<qint64>(hyper ? whole * perFrame : m_pageCount, pages.size());
    QString unread; // why the time points from `whole` on are not read
    for (qint64 k = 0; k < relied; ++k) {
        const TiffIFD& page = pages[int(k)];
        QString problem = k > 0 ? pageProblem(page, layout0) : QString();
        bool outside = false;
        if (problem.isEmpty())
            problem = stripProblem(page, 0, attributes.fileY, rowBytes, fileSize, &outside);
        if (problem.isEmpty() && k == 0)
            problem = stripsOnDirectory(page, 0, directories[0], entryCount(file, directories[0], littleEndian));
        if (problem.isEmpty())
            continue;
        const qint64 t = hyper ? k / perFrame : 0;
        if (t == 0)
            return fail(outside && !chainCut.isEmpty() ? chainCut
                                                       : QStringLiteral("Page %1 of %2: %3").arg(k + 1).arg(name, problem));
        whole = t;
        // Strips that run past the end of the file: the file is cut short,
        // whether its chain is cut too or closes before the cut.
        unread = outside ? QStringLiteral("%1 is cut short in time point %2: page %3: %4")
                               .arg(name, QString::number(t + 1), QString::number(k + 1), problem)
                         : QStringLiteral("page %1 of %2, in time point %3: %4")
                               .arg(QString::number(k + 1), name, QString::number(t + 1), problem);
        break;
    }
    // Time points are said counted from 1: the first one not read whole.
    if (cut && unread.isEmpty() && endsEarly.isEmpty() && !oneDirectory.isEmpty() && m_pageCount == 1)
        unread = QStringLiteral("%1 is read as its first page alone: %2").arg(name, oneDirectory);
    else if (cut && unread.isEmpty())
        unread = !endsEarly.isEmpty()
                     ? QStringLiteral("%1 is cut short in time point %2: %3")
                           .arg(name, QString::number(whole + 1), endsEarly)
                     : QStringLiteral("%1 ends in time point %2: it holds %3 of the %4 pages its ImageJ description "
                                      "counts")
                           .arg(name, QString::number(whole + 1), QString::number(m_pageCount),
                                QString::number(c * s * f));
    if (hyper) {
        // Colour pages give a layer each, their samples its channels.
        m_hyperChannels = colour ? 1 : int(c);
        m_hyperSlices = int(s);
        m_hyperFrames = int(whole);
        if (!colour)
            attributes.channels = int(c);
        attributes.fileZ = int(s);
        m_pageCount = whole * perFrame;
        if (pages.size() > m_pageCount)
            pages.resize(int(m_pageCount));
        std::cout << "ImageJ hyperstack: " << c << " channels, " << s << " slices, " << f << " time points"
                  << std::endl;
        if (!unread.isEmpty()) {
            unreadTimePoints = timePointsReadNote(whole, f, unread);
            std::cout << unreadTimePoints.toStdString() << std::endl;
        }
    }
    if (!beyondDescription.isEmpty()) {
        const QString read = QStringLiteral("read %1 of %2 pages: ").arg(m_pageCount).arg(filePages) + beyondDescription;
        unreadPages = unreadPages.isEmpty() ? read : read + "; " + unreadPages;
    }
    if (!directoriesCut.isEmpty())
        unreadPages = unreadPages.isEmpty() ? directoriesCut : directoriesCut + "; " + unreadPages;
    if (!unreadPages.isEmpty()) {
        std::cout << unreadPages.toStdString() << std::endl;
        unreadTimePoints = unreadTimePoints.isEmpty() ? unreadPages : unreadTimePoints + "; " + unreadPages;
    }
    for (TiffIFD& page : pages) {
        if (page.contains(andor::TagMMHeader))
            readAndorRecords(page[andor::TagMMHeader], mmHeaders, andor::MMHeaderSize, false, "MMHEADER");
        if (page.contains(andor::TagMMStamp))
            readAndorRecords(page[andor::TagMMStamp], mmStamps, andor::MMStampSize, false, "MMSTAMP");
        if (page.contains(andor::TagMMExtra))
            readAndorRecords(page[andor::TagMMExtra], mmExtras, andor::MMExtraSize, true, "MMEXTRA");
    }
    stream.setDevice(nullptr);
    file->close();
    printIFDs(1);
    attributes.fileType = MTIFF;
    std::cout << attributes << "exit readAttributes" << std::endl;
    return attributes;
}

bool MTiffIO::isValid()
{
    return readAttributes().fileType == MTIFF;
}

namespace {

// The strips of one directory as a read takes them: their offsets and the
// bytes taken of each, and, when the strips that give anything lie one
// after another, where that run starts and how long it is: such a page is
// one piece of the file.
struct PageStrips
{
    const TiffIFD* directory = nullptr;
    QVector<quint32> offsets;
    QVector<quint32> takes;
    bool oneRun = false;
    qint64 runStart = 0;
    qint64 runLength = 0;

    // Takes the strips of `page` unless they are those held; false when
    // they cannot give its rows x rowBytes samples.
    bool take(const TiffIFD* page, qint64 rows, qint64 rowBytes)
    {
        if (page == directory)
            return true;
        directory = nullptr;
        offsets = page->value(tiff::StripOffsets).valueAtOffset;
        QString problem;
        takes = TiffBaseIO::stripTakes(*page, rows, rowBytes, &problem);
        if (!problem.isEmpty() || takes.size() != offsets.size())
            return false;
        oneRun = true;
        runStart = runLength = 0;
        for (int s = 0; s < offsets.size() && oneRun; ++s) {
            if (takes[s] == 0)
                continue;
            if (runLength == 0)
                runStart = offsets[s];
            else if (qint64(offsets[s]) != runStart + runLength)
                oneRun = false;
            runLength += takes[s];
        }
        directory = page;
        return true;
    }
};

// Reads the rows x rowBytes samples of pages from .. to - 1 (pageAt(k): a
// directory, its strips at base + their offsets), which follow one another
// in dest, with one read per run of strips that adjoin in the file, across
// pages too: a stack written in one piece is read in one piece. The strips
// of a directory are taken once for all the pages made from it. From page
// madeFrom on, when madeStride is not 0, each page lies madeStride bytes
// after the one before: a page that is one run of that many bytes is read
// with all those after it at once.
template <typename PageAt>
bool readPageStrips(int fd, qint64 from, qint64 to, const PageAt& pageAt, qint64 rows, qint64 rowBytes,
                    unsigned char* dest, qint64 madeFrom = LLONG_MAX, qint64 madeStride = 0)
{
    qint64 runStart = 0, runLength = 0;
    unsigned char* runDest = dest;
    PageStrips strips;
    const auto add = [&](qint64 at, qint64 length) {
        if (runLength > 0 && at != runStart + runLength) {
            if (!readFullyAt(fd, runStart, runDest, runLength))
                return false;
            runDest += runLength;
            runLength = 0;
        }
        if (runLength == 0)
            runStart = at;
        runLength += length;
        return true;
    };
    for (qint64 k = from; k < to; ++k) {
        const auto [page, base] = pageAt(k);
        if (!strips.take(page, rows, rowBytes))
            return false;
        if (strips.oneRun) {
            if (k >= madeFrom && madeStride > 0 && strips.runLength == madeStride)
                return add(base + strips.runStart, (to - k) * madeStride) && readFullyAt(fd, runStart, runDest, runLength);
            if (strips.runLength > 0 && !add(base + strips.runStart, strips.runLength))
                return false;
            continue;
        }
        for (int s = 0; s < strips.offsets.size(); ++s)
            if (strips.takes[s] != 0 && !add(base + strips.offsets[s], strips.takes[s]))
                return false;
    }
    return runLength == 0 || readFullyAt(fd, runStart, runDest, runLength);
}

} // namespace

bool MTiffIO::readLayers(int first, int last, int step)
{
    std::cout << "enter readLayers\n";
    if (!owner || files.empty())
        return false;
    StackAttributes& a = owner->attributes();
    const qint64 pageCount = stkIFD.isEmpty() || stkIFD[0].isEmpty() ? 0 : m_pageCount;
    const qint64 n = step >= 1 ? (qint64(last) - first + 1) / step : 0;
    // A layer is one page, or one page per channel of a hyperstack; the
    // pages of a time point follow those of the one before.
    const int perLayer = m_hyperChannels;
    const qint64 frame = owner->fileTimePoint;
    const qint64 frameStart = frame * m_hyperSlices * perLayer;
    if (first < 0 || first >= a.fileZ || last >= a.fileZ || n < 1 || frame < 0 || frame >= m_hyperFrames
        || frameStart + (qint64(last) + 1) * perLayer > pageCount) {
        addMessage(QStringLiteral("Trying to read outside of stack"));
        return false;
    }
    if (a.fileX < 1 || a.fileY < 1 || a.channels < 1) {
        addMessage(QStringLiteral("Trying to read outside of stack"));
        return false;
    }
    owner->replaceStack(nullptr);
    if (a.fileType != MTIFF) {
        addMessage(QStringLiteral("Nothing is read from a file whose description was refused"));
        return false;
    }
    const QString name = fileInfos[0]->fileName();
    const qint64 slice = checkedProduct({a.fileX, a.fileY, a.channels, a.bitDepth > 8 ? 2 : 1});
    const qint64 bytes = checkedProduct({n, slice});
    const qint64 pageBytes = slice / perLayer;
    // Page j of those read: channel j % perLayer of layer j / perLayer.
    const auto pageOf = [&](qint64 j) {
        const Page page = pageAt(frameStart + (first + j / perLayer * step) * perLayer + j % perLayer);
        return std::pair<const TiffIFD*, qint64>(page.directory, page.base);
    };
    const qint64 pagesRead = n * perLayer;
    QFile* file = files[0].get();
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        addMessage(QStringLiteral("Unable to open file"));
        return false;
    }
    // Pages of a file replaced or rewritten since it was described would not
    // belong with the time points read before; the file opened is asked, so
    // that the pages read below are those of the file described.
    if (fileIdentity(*file) != m_identity) {
        addMessage(changedOnDiskMessage(name));
        file->close();
        return false;
    }
    // Every page's strips must hold its samples and lie inside the file
    // before the buffer is allocated. The pages read come in file order:
    // once one is made from the first directory, so are those after it,
    // each further on, and the last of them lies furthest.
    const qint64 directoriesRead = stkIFD[0].size();
    qint64 madeFrom = pagesRead; // the first page read that is made
    for (qint64 j = 0; j < pagesRead; ++j) {
        const bool made = frameStart + (first + j / perLayer * step) * perLayer + j % perLayer >= directoriesRead;
        if (made && madeFrom == pagesRead)
            madeFrom = j;
        if (made && j < pagesRead - 1)
            j = pagesRead - 1;
        const auto [directory, base] = pageOf(j);
        const QString error = stripProblem(*directory, base, a.fileY, pageBytes / a.fileY, m_identity.size);
        if (!error.isEmpty()) {
            addMessage(error);
            file->close();
            return false;
        }
    }
    // A failure to allocate what the read needs refuses the file, named.
    const auto noMemory = [&](qint64 wanted) {
        addMessage(QStringLiteral("Could not allocate %1 bytes to read %2").arg(QString::number(wanted), name));
        file->close();
        owner->replaceStack(nullptr);
        return false;
    };
    SampleBuffer samples = SampleBuffer::tryAllocate(bytes);
    if (!samples)
        return noMemory(bytes);
    unsigned char* buffer = samples.data();
    owner->replaceStack(std::move(samples));
    std::cout << "allocated " << bytes << " bytes\n"
              << "stkIFD.size(): " << stkIFD.size() << "\n"
              << "stkIFD[0].size(): " << pageCount << "\n";

    // Ranges of layers are read side by side: the fresh pages of the stack
    // are faulted in and filled by several threads at once. A range holds a
    // megabyte or more: the small stacks of a long time-lapse are read by
    // the calling thread alone, instead of waking threads for a few
    // kilobytes each. The channel pages of a hyperstack layer are read side
    // by side into the layer, then interleaved there.
    const qint64 layersPerRange = std::max<qint64>(1, (qint64(1) << 20) / std::max<qint64>(1, slice));
    const int fd = file->handle();
    const bool little = littleEndian;
    const int sampleBytes = a.bitDepth > 8 ? 2 : 1;
    const qint64 pixels = qint64(a.fileX) * a.fileY;
    // Pages made one after another lie a page's bytes apart.
    const qint64 madeStride = step == 1 ? m_layoutPageBytes : 0;
    const TiffPageLayout madeLayout = pageLayout(stkIFD[0][0], little);
    std::atomic<bool> failed(false);
    try {
        ThreadPool::global().forRanges(n, layersPerRange, [&](qint64 from, qint64 to) {
            unsigned char* dest = buffer + from * slice;
            if (failed || !readPageStrips(fd, from * perLayer, to * perLayer, pageOf, a.fileY, pageBytes / a.fileY,
                                          dest, madeFrom, madeStride)) {
                failed = true;
                return;
            }
            // Each page in its byte order and fill order, while it is warm;
            // the pages made from the first directory all at once.
            const TiffIFD* laidOut = nullptr;
            TiffPageLayout layout;
            const qint64 direct = std::min(to * perLayer, std::max(from * perLayer, madeFrom));
            if (direct < to * perLayer && madeLayout.needsConversion())
                madeLayout.samplesToHost(buffer + direct * pageBytes, (to * perLayer - direct) * pageBytes);
            for (qint64 j = from * perLayer; j < direct; ++j) {
                const TiffIFD* directory = pageOf(j).first;
                if (directory != laidOut) {
                    layout = pageLayout(*directory, little);
                    laidOut = directory;
                }
                if (layout.needsConversion())
                    layout.samplesToHost(buffer + j * pageBytes, pageBytes);
            }
            if (perLayer == 1)
                return;
            std::vector<unsigned char> planes(static_cast<size_t>(slice));
            std::vector<const unsigned char*> planePointers;
            for (int c = 0; c < perLayer; ++c)
                planePointers.push_back(planes.data() + c * pageBytes);
            for (qint64 k = from; k < to; ++k) {
                std::memcpy(planes.data(), buffer + k * slice, size_t(slice));
                planeinterleave::interleaveSlice(buffer + k * slice, planePointers.data(), pixels, perLayer,
                                                 sampleBytes);
            }
        }, SampleLoopThreads, readRangesPerThread(n * slice, 2));
    } catch (const std::bad_alloc&) {
        return noMemory(slice);
    }
    if (failed) {
        std::cout << "file read error" << std::endl;
        addMessage(QStringLiteral("Read error"));
        file->close();
        owner->replaceStack(nullptr);
        return false;
    }
    file->close();
    owner->applyLayerStepToDimZ(step);
    std::cout << "exit readLayers\n";
    return true;
}

// ------------------------------------------------------------------ Andor records

template <typename Record>
bool MTiffIO::readAndorRecords(const TiffEntry& entry, QList<Record>& records, qint64 recordSize, bool counted,
                               const char* label)
{
    QIODevice* device = stream.device();
    if (!device)
        return false;
    const qint64 back = device->pos();
    // A counted list starts with its 32-bit record count; a single record
    // stands alone. Every record must lie in the file.
    qint64 at = entry.valueOffset;
    quint32 count = 1;
    if (counted) {
        if (!fitsInFile(at, 4, 1, device->size()) || !device->seek(at))
            return false;
        stream >> count;
        at += 4;
    }
    if (!fitsInFile(at, count, recordSize, device->size())) {
        std::cout << count << " " << label << " records at " << entry.valueOffset
                  << " run past the end of the file, skipped" << std::endl;
        device->seek(back);
        return false;
    }
    if (!device->seek(at))
        return false;
    const int firstNew = records.size();
    for (quint32 i = 0; i < count; ++i) {
        records.append(Record());
        stream >> records.last();
    }
    device->seek(back);
    std::cout << StarLine << "\n";
    for (int i = firstNew; i < records.size(); ++i)
        std::cout << records[i];
    std::cout << StarLine << std::endl;
    return true;
}

// ------------------------------------------------------------------ writing

QStringList MTiffIO::write(const QStringList& fileNames, StackAttributes attributes, unsigned char* stack,
                           bool overwrite)
{
    return write(fileNames, attributes, stack, 0, attributes.z - 1, 1, overwrite);
}

QStringList MTiffIO::write(const QStringList& fileNames, StackAttributes a, unsigned char* stack, int first,
                           int last, int step, bool overwrite)
{
    std::cout << "enter MTiffIO::write()" << std::endl;
    qint64 n = 0;
    const QString problem = writeRequestComplaint(fileNames, a, stack, first, last, step, overwrite, &n);
    if (!problem.isEmpty())
        return QStringList{problem};
    const QString name = fileNames[0];
    std::cout << "filename: " << name.toStdString() << std::endl;
    // Width, length and row byte counts go into SHORT entries.
    qint64 rowBytes = 0;
    const QString tooWide = shortPlaneComplaint(a, QStringLiteral("A multi-page TIFF holds images"), &rowBytes);
    if (!tooWide.isEmpty())
        return QStringList{tooWide};
    const qint64 block = WrittenIFDSize + (a.channels >= 3 ? 2 * a.channels : 0) + 6 * qint64(a.y) + 16;
    const qint64 dataStart = tiff::HeaderSize + n * block;
    const qint64 slice = rowBytes * a.y;
    if (dataStart + n * slice > qint64(0xFFFFFFFFu)) {
        return QStringList{QStringLiteral("The stack is too large for a TIFF file: %1 bytes, at most 4294967295")
                               .arg(dataStart + n * slice)};
    }

    // Header and page blocks are built in memory and written in one go.
    QByteArray header(int(dataStart), '\0');
    {
        QBuffer device(&header);
        device.open(QIODevice::ReadWrite);
        QDataStream out(&device);
        out.setByteOrder(QDataStream::LittleEndian);
        out.writeRawData("II", 2);
        out << quint16(tiff::Magic);
        const quint16 b = a.bitDepth > 8 ? 16 : 8;
        const TiffResolution xRes = TiffResolution::forSize(a.dimX, 1);
        const TiffResolution yRes = TiffResolution::forSize(a.dimY, 1);
        for (qint64 i = 0; i < n; ++i) {
            const quint32 ifd = quint32(tiff::HeaderSize + i * block);
            out << ifd; // header field for page 0, previous next-IFD field for the others
            const quint32 arrays = ifd + quint32(WrittenIFDSize);
            const quint32 bitsAt = arrays;
            const quint32 offsetsAt = bitsAt + (a.channels >= 3 ? 2 * a.channels : 0);
            const quint32 countsAt = offsetsAt + 4 * a.y;
            const quint32 xResAt = countsAt + 2 * a.y;
            const quint32 yResAt = xResAt + 8;
            const qint64 pageData = dataStart + i * slice;

            QVector<TiffEntry> entries;
            entries << tiffEntry(tiff::ImageWidth, tiff::SHORT, {quint32(a.x)})
                    << tiffEntry(tiff::ImageLength, tiff::SHORT, {quint32(a.y)})
                    << tiffEntry(tiff::BitsPerSample, tiff::SHORT, QVector<quint32>(a.channels, b), bitsAt)
                    << tiffEntry(tiff::Compression, tiff::SHORT, {1})
                    << tiffEntry(tiff::PhotometricInterpretation, tiff::SHORT, {a.channels > 1 ? 2u : 1u});
            QVector<quint32> offsets(a.y);
            for (int r = 0; r < a.y; ++r)
                offsets[r] = quint32(pageData + r * rowBytes);
            entries << tiffEntry(tiff::StripOffsets, tiff::LONG, offsets, offsetsAt)
                    << tiffEntry(tiff::SamplesPerPixel, tiff::SHORT, {quint32(a.channels)})
                    << tiffEntry(tiff::RowsPerStrip, tiff::SHORT, {1})
                    << tiffEntry(tiff::StripByteCounts, tiff::SHORT, QVector<quint32>(a.y, quint32(rowBytes)), countsAt)
                    << tiffEntry(tiff::XResolution, tiff::RATIONAL, {xRes.numerator, xRes.denominator}, xResAt)
                    << tiffEntry(tiff::YResolution, tiff::RATIONAL, {yRes.numerator, yRes.denominator}, yResAt)
                    << tiffEntry(tiff::ResolutionUnit, tiff::SHORT, {3});
            device.seek(ifd);
            out << quint16(entries.size());
            for (const TiffEntry& e : entries)
                out << e;
        }
        out << quint32(0); // the last page ends the chain
    }

    std::cout << "ImageSize: " << n * slice << std::endl
              << "Image about to be written at: " << dataStart << std::endl;
    return writeHeaderAndSlices(name, header, dataStart, stack, slice, first, n, step);
}
