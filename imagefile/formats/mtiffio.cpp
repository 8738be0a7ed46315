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
#include <iostream>
#include <new>
#include <vector>

#include <unistd.h>

namespace {
// Fixed part of each page block the writer makes: entry count, 12 entries,
// next-IFD offset.
constexpr qint64 WrittenIFDSize = 2 + 12 * 12 + 4;
static_assert(WrittenIFDSize == 150, "a written IFD takes 150 bytes");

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

// ImageJ writes a stack as its first directory, then the samples of every
// page one after the other, then the other directories. Of such a file
// whose directories end before the `count` pages its description gives,
// the pages after those read are made from the first, each one's strips a
// page's bytes after those of the one before, up to the first page whose
// samples are not all in the file (*missing: its number from 1, with the
// reason in *why; 0 when every page is there). Only when the first page's
// strips lie in one run after its directory, every page read lies where
// that layout puts it and no directory the chain went to (directories)
// lies among the samples of the pages described; false, pages untouched,
// otherwise.
bool addContiguousPages(QVector<TiffIFD>& pages, const QVector<qint64>& directories, qint64 count, qint64 rows,
                        qint64 rowBytes, qint64 fileSize, qint64* missing, QString* why)
{
    if (pages.isEmpty() || pages.size() >= count || directories.isEmpty()
        || !TiffBaseIO::stripProblem(pages[0], 0, rows, rowBytes, fileSize).isEmpty())
        return false;
    const TiffEntry offsets = pages[0].value(tiff::StripOffsets);
    const TiffEntry counts = pages[0].value(tiff::StripByteCounts);
    const qint64 start = offsets.valueAtOffset[0];
    qint64 pageBytes = 0;
    for (int s = 0; s < offsets.valueAtOffset.size(); ++s) {
        if (qint64(offsets.valueAtOffset[s]) != start + pageBytes)
            return false;
        pageBytes += counts.valueAtOffset[s];
    }
    if (directories[0] >= start)
        return false;
    // Page k's strips, k pages' bytes after the first page's.
    const auto stripsOf = [&](qint64 k) {
        QVector<quint32> at = offsets.valueAtOffset;
        for (quint32& v : at)
            v = quint32(v + k * pageBytes);
        return at;
    };
    for (int k = 1; k < pages.size(); ++k)
        if (pages[k].value(tiff::StripOffsets).valueAtOffset != stripsOf(k)
            || pages[k].value(tiff::StripByteCounts).valueAtOffset != counts.valueAtOffset)
            return false;
    // The pages whose samples lie in the file, and at offsets a TIFF file
    // can give.
    const qint64 inFile = fileSize > start ? (fileSize - start) / pageBytes : 0;
    const qint64 addressable = (qint64(0xFFFFFFFFu) + 1 - start) / pageBytes;
    const qint64 made = std::min({count, inFile, addressable, qint64(INT_MAX)});
    if (made < pages.size())
        return false;
    // The other directories lie past the samples of every page the
    // description gives, those the file lacks too.
    const qint64 samples = checkedProduct({count, pageBytes});
    for (int i = 1; i < directories.size(); ++i)
        if (directories[i] >= start && (samples < 0 || directories[i] - start < samples))
            return false;
    // The pages made take the first page's layout, not its private records.
    TiffIFD first = pages[0];
    for (quint16 tag : {andor::TagMMHeader, andor::TagMMStamp, andor::TagMMExtra})
        first.remove(tag);
    const auto page = [&](qint64 k) {
        TiffIFD p = first;
        TiffEntry& e = p[tiff::StripOffsets];
        e.valueAtOffset = stripsOf(k);
        if (e.count == 1)
            e.valueOffset = e.valueAtOffset[0];
        return p;
    };
    pages.reserve(int(made));
    for (qint64 k = pages.size(); k < made; ++k)
        pages.append(page(k));
    *missing = 0;
    why->clear();
    if (made < count) {
        *missing = made + 1;
        *why = made == inFile ? TiffBaseIO::stripProblem(page(made), 0, rows, rowBytes, fileSize)
                              : QStringLiteral("its samples would lie beyond the 4294967296 bytes a TIFF file can "
                                               "address");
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
    return in.status() == QDataStream::Ok && next != 0;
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

    const TiffIFD& ifd0 = pages[0];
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
    // A count the description gives as a number of at most 18 digits,
    // `absent` when it gives none, -1 when it gives something else.
    const auto count = [&text](const char* key, qint64 absent) -> qint64 {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("(?:^|\\n)%1=([^\\n]*)").arg(QLatin1String(key))).match(text);
        if (!m.hasMatch())
            return absent;
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
        const QString value = m.captured(1).trimmed();
        return digits.match(value).hasMatch() ? value.toLongLong() : -1;
    };
    // An ImageJ description says how many pages the file holds: its image
    // count, or its channels x slices x time points. A chain damaged only
    // after that many pages (its last link pointing outside the file, back
    // to a page read before, or at a directory that is not whole) holds
    // every page the description needs: those are the file, with the pages
    // after them that are like the first and whole, up to the first that
    // is not. Pages the description does not count are read and said below,
    // never left out without a word; pages like the first after one that is
    // not are named as left out.
    const qint64 fileSize = m_identity.known ? m_identity.size : file->size();
    const qint64 rowBytes = checkedProduct({qint64(attributes.fileX), qint64(attributes.channels), bits0 > 8 ? 2 : 1});
    const auto fits = [&](int k) {
        return pageProblem(pages[k], layout0).isEmpty()
               && stripProblem(pages[k], 0, attributes.fileY, rowBytes, fileSize).isEmpty();
    };
    QString unreadPages; // why pages of the chain after those read are not
    // Why the pages end before those the description counts, when it is
    // the samples (not the directories) that end: the page's reason, and
    // the refusal when not one time point is whole.
    QString samplesEnd, samplesRefusal;
    if (imageJ) {
        const qint64 c = count("channels", 1), s = count("slices", 0), f = count("frames", 1);
        const qint64 images = count("images", 0);
        const qint64 announced = images > 0 ? images : c >= 1 && s >= 1 && f >= 1 ? checkedProduct({c, s, f}) : 0;
        if (!chainCut.isEmpty() && announced > 0 && pages.size() >= announced) {
            const int kept = wholePagesFrom(pages, int(announced), attributes.fileY, rowBytes, fileSize);
            bool pagesAfter = false;
            for (int k = kept + 1; k < pages.size() && !pagesAfter; ++k)
                pagesAfter = fits(k);
            std::cout << "The pages after the " << kept << " whole ones are not read: " << chainCut.toStdString()
                      << std::endl;
            if (pagesAfter) {
                QString problem = pageProblem(pages[kept], layout0);
                if (problem.isEmpty())
                    problem = stripProblem(pages[kept], 0, attributes.fileY, rowBytes, fileSize);
                unreadPages = QStringLiteral("read %1 of %2 pages: page %3 of %4: %5")
                                  .arg(kept).arg(pages.size()).arg(kept + 1).arg(name, problem);
            }
            pages.resize(kept);
            chainCut.clear();
        } else if (announced > pages.size()) {
            // Directories that end before the description's pages, of a file
            // whose samples lie in ImageJ's layout: the samples say which
            // pages the file holds.
            qint64 missing = 0;
            QString why;
            if (addContiguousPages(pages, directories, announced, attributes.fileY, rowBytes, fileSize, &missing,
                                   &why)) {
                std::cout << "ImageJ layout: " << pages.size() << " pages of " << announced
                          << " hold their samples; the directories end: "
                          << (chainCut.isEmpty() ? std::string("closed") : chainCut.toStdString()) << std::endl;
                chainCut.clear();
                if (missing > 0) {
                    samplesEnd = QStringLiteral("page %1: %2").arg(missing).arg(why);
                    samplesRefusal = QStringLiteral("Page %1 of %2: %3").arg(missing).arg(name, why);
                }
            }
        }
    }
    attributes.fileZ = pages.size();

    // An ImageJ hyperstack whose pages are exactly its channels x slices x
    // time points is read as such; otherwise every page is a slice. Every
    // count of the description is checked against the pages there are.
    // Pages of several samples hold ImageJ's one channel as colours.
    m_hyperChannels = m_hyperSlices = m_hyperFrames = 1;
    unreadTimePoints.clear();
    bool hyper = false;     // channels and time points of the description
    bool cut = false;       // a time series that ends early
    qint64 c = 1, s = 1, f = 1;
    qint64 whole = 1;       // its time points whose pages are all there
    // Why a time series ends early: its chain cut, its samples cut, or,
    // empty, its directories ending whole.
    const QString endsEarly = !chainCut.isEmpty() ? chainCut : samplesEnd;
    const QString refusal = !chainCut.isEmpty() ? chainCut : samplesRefusal;
    const bool colour = attributes.channels > 1;
    if (imageJ) {
        const qint64 pageCount = pages.size();
        c = count("channels", 1);
        f = count("frames", 1);
        // Without a slice count the image count gives it, and failing that
        // the pages there are (which a file cut short does not tell).
        s = count("slices", 0);
        const qint64 perSlice = c >= 1 && f >= 1 ? checkedProduct({c, f}) : -1;
        if (s == 0 && perSlice > 0) {
            const qint64 images = count("images", 0);
            if (images > 0 && images % perSlice == 0)
                s = images / perSlice;
            else if (pageCount % perSlice == 0)
                s = pageCount / perSlice;
        }
        const qint64 product = c >= 1 && s >= 1 && f >= 1 ? checkedProduct({c, s, f}) : -1;
        const qint64 images = count("images", product);
        // A count the description gives but not as a number is quoted;
        // one it leaves out and that cannot be worked out is "none".
        const auto said = [&text](const char* key, qint64 value) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("(?:^|\\n)%1=([^\\n]*)").arg(QLatin1String(key))).match(text);
            if (m.hasMatch())
                return value >= 0 ? QString::number(value) : QStringLiteral("\"%1\"").arg(m.captured(1).trimmed());
            return value > 0 ? QString::number(value) : QStringLiteral("none");
        };
        const auto notFollowed = [&](const QString& why) {
            const QString note =
                QStringLiteral("The ImageJ description of %1 (images %2, channels %3, slices %4, frames %5) %6: "
                               "every page is read as a slice")
                    .arg(name, said("images", images), said("channels", c), said("slices", s), said("frames", f),
                         why);
            std::cout << note.toStdString() << std::endl;
            if (owner)
                owner->descriptionNote = note;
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
        } else if (product != pageCount || images != pageCount) {
            notFollowed(QStringLiteral("does not match its %1 pages").arg(pageCount));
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
    // in a stack of slices, it refuses the file.
    const qint64 perFrame = hyper ? c * s : 0;
    const qint64 relied = hyper ? whole * perFrame : pages.size();
    QString unread; // why the time points from `whole` on are not read
    for (qint64 k = 0; k < relied; ++k) {
        const TiffIFD& page = pages[int(k)];
        QString problem = k > 0 ? pageProblem(page, layout0) : QString();
        bool outside = false;
        if (problem.isEmpty())
            problem = stripProblem(page, 0, attributes.fileY, rowBytes, fileSize, &outside);
        if (problem.isEmpty())
            continue;
        const qint64 t = hyper ? k / perFrame : 0;
        if (t == 0)
            return fail(outside && !chainCut.isEmpty() ? chainCut
                                                       : QStringLiteral("Page %1 of %2: %3").arg(k + 1).arg(name, problem));
        whole = t;
        unread = outside ? QStringLiteral("%1 is cut short in time point %2: page %3: %4")
                               .arg(name, timePointNumber(t), QString::number(k + 1), problem)
                         : QStringLiteral("page %1 of %2, in time point %3: %4")
                               .arg(QString::number(k + 1), name, timePointNumber(t), problem);
        break;
    }
    if (cut && unread.isEmpty())
        unread = !endsEarly.isEmpty()
                     ? QStringLiteral("%1 is cut short in time point %2: %3").arg(name, timePointNumber(whole), endsEarly)
                     : QStringLiteral("%1 ends in time point %2: it holds %3 of the %4 pages its ImageJ description "
                                      "counts")
                           .arg(name, timePointNumber(whole), QString::number(pages.size()),
                                QString::number(c * s * f));
    if (hyper) {
        // Colour pages give a layer each, their samples its channels.
        m_hyperChannels = colour ? 1 : int(c);
        m_hyperSlices = int(s);
        m_hyperFrames = int(whole);
        if (!colour)
            attributes.channels = int(c);
        attributes.fileZ = int(s);
        pages.resize(int(whole * perFrame));
        std::cout << "ImageJ hyperstack: " << c << " channels, " << s << " slices, " << f << " time points"
                  << std::endl;
        if (!unread.isEmpty()) {
            unreadTimePoints = timePointsReadNote(whole, f, unread);
            std::cout << unreadTimePoints.toStdString() << std::endl;
        }
    }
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

// Reads length bytes at offset of the open file fd into dest, however many
// calls that takes.
bool readFully(int fd, qint64 offset, unsigned char* dest, qint64 length)
{
    while (length > 0) {
        const ssize_t got = ::pread(fd, dest, size_t(qMin<qint64>(length, qint64(1) << 30)), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        dest += got;
        offset += got;
        length -= got;
    }
    return true;
}

// Reads the rows x rowBytes samples of each of the given pages, which follow
// one another in dest, with one read per run of strips that adjoin in the
// file, across pages too: a stack written in one piece is read in one piece.
bool readPageStrips(int fd, const std::vector<const TiffIFD*>& pages, qint64 rows, qint64 rowBytes,
                    unsigned char* dest)
{
    qint64 runStart = 0, runLength = 0;
    unsigned char* runDest = dest;
    for (const TiffIFD* page : pages) {
        const TiffEntry offsets = page->value(tiff::StripOffsets);
        const QVector<quint32>& off = offsets.valueAtOffset;
        QString problem;
        const QVector<quint32> cnt = TiffBaseIO::stripTakes(*page, rows, rowBytes, &problem);
        if (!problem.isEmpty())
            return false;
        for (int s = 0; s < off.size(); ++s) {
            if (cnt[s] == 0)
                continue;
            if (runLength > 0 && qint64(off[s]) != runStart + runLength) {
                if (!readFully(fd, runStart, runDest, runLength))
                    return false;
                runDest += runLength;
                runLength = 0;
            }
            if (runLength == 0)
                runStart = off[s];
            runLength += cnt[s];
        }
    }
    return runLength == 0 || readFully(fd, runStart, runDest, runLength);
}

} // namespace

bool MTiffIO::readLayers(int first, int last, int step)
{
    std::cout << "enter readLayers\n";
    if (!owner || files.empty())
        return false;
    StackAttributes& a = owner->attributes();
    const int pageCount = stkIFD.isEmpty() ? 0 : stkIFD[0].size();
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
    const qint64 slice = checkedProduct({a.fileX, a.fileY, a.channels, a.bitDepth > 8 ? 2 : 1});
    const qint64 bytes = checkedProduct({n, slice});
    const qint64 pageBytes = slice / perLayer;
    const auto pageOf = [&](qint64 k, int c) -> const TiffIFD& {
        return stkIFD[0][int(frameStart + (first + k * step) * perLayer + c)];
    };
    QFile* file = files[0].get();
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        addMessage(QStringLiteral("Unable to open file"));
        return false;
    }
    // Pages of a file replaced or rewritten since it was described would not
    // belong with the time points read before; the file opened is asked, so
    // that the pages read below are those of the file described.
    if (fileIdentity(*file) != m_identity) {
        addMessage(changedOnDiskMessage(fileInfos[0]->fileName()));
        file->close();
        return false;
    }
    // Every page's strips must hold its samples and lie inside the file
    // before the buffer is allocated.
    for (qint64 k = 0; k < n; ++k)
        for (int c = 0; c < perLayer; ++c) {
            const TiffIFD& page = pageOf(k, c);
            const QString error = stripProblem(page, 0, a.fileY, pageBytes / a.fileY, m_identity.size);
            if (!error.isEmpty()) {
                addMessage(error);
                file->close();
                return false;
            }
        }
    SampleBuffer samples = SampleBuffer::tryAllocate(bytes);
    if (!samples) {
        addMessage(QStringLiteral("Could not allocate %1 bytes for MTiff stack").arg(bytes));
        file->close();
        return false;
    }
    unsigned char* buffer = samples.data();
    owner->replaceStack(std::move(samples));
    std::cout << "allocated " << bytes << " bytes" << std::endl
              << "stkIFD.size(): " << stkIFD.size() << std::endl
              << "stkIFD[0].size(): " << pageCount << std::endl;

    // The channel pages of a hyperstack layer are read side by side, then
    // interleaved into the layer.
    std::vector<unsigned char> planes;
    std::vector<const unsigned char*> planePointers;
    if (perLayer > 1) {
        try {
            planes.resize(size_t(slice));
        } catch (const std::bad_alloc&) {
            addMessage(QStringLiteral("Could not allocate %1 bytes for MTiff stack").arg(slice));
            file->close();
            owner->replaceStack(nullptr);
            return false;
        }
        for (int c = 0; c < perLayer; ++c)
            planePointers.push_back(planes.data() + c * pageBytes);
    }
    if (perLayer == 1) {
        // Ranges of pages are read side by side: the fresh pages of the
        // stack are faulted in and filled by several threads at once. A
        // range holds a megabyte or more: the small stacks of a long
        // time-lapse are read by the calling thread alone, instead of
        // waking threads for a few kilobytes each.
        const qint64 pagesPerRange = std::max<qint64>(1, (qint64(1) << 20) / std::max<qint64>(1, slice));
        const int fd = file->handle();
        const bool little = littleEndian;
        std::vector<const TiffIFD*> pages(static_cast<size_t>(n));
        for (qint64 k = 0; k < n; ++k)
            pages[size_t(k)] = &pageOf(k, 0);
        std::atomic<bool> failed(false);
        ThreadPool::global().forRanges(n, pagesPerRange, [&](qint64 from, qint64 to) {
            const std::vector<const TiffIFD*> range(pages.begin() + from, pages.begin() + to);
            if (failed || !readPageStrips(fd, range, a.fileY, slice / a.fileY, buffer + from * slice)) {
                failed = true;
                return;
            }
            // Each page in its byte order and fill order, while it is warm.
            for (qint64 k = from; k < to; ++k) {
                const TiffPageLayout layout = pageLayout(*pages[size_t(k)], little);
                if (layout.needsConversion())
                    layout.samplesToHost(buffer + k * slice, slice);
            }
        }, SampleLoopThreads, 2);
        if (failed) {
            addMessage(QStringLiteral("Read error"));
            file->close();
            owner->replaceStack(nullptr);
            return false;
        }
    }
    for (qint64 k = 0; k < n && perLayer > 1; ++k) {
        for (int c = 0; c < perLayer; ++c) {
            const TiffIFD& page = pageOf(k, c);
            unsigned char* target = perLayer > 1 ? planes.data() + c * pageBytes : buffer + k * slice;
            QString error;
            if (!TiffBaseIO::readPageRows(file, page, 0, a.fileY, pageBytes / a.fileY, target, &error)) {
                if (error == QLatin1String("Read error"))
                    std::cout << "file read error" << std::endl;
                addMessage(error);
                file->close();
                owner->replaceStack(nullptr);
                return false;
            }
            pageLayout(page, littleEndian).samplesToHost(target, pageBytes);
        }
        if (perLayer > 1)
            planeinterleave::interleaveSlice(buffer + k * slice, planePointers.data(), qint64(a.fileX) * a.fileY,
                                             perLayer, a.bitDepth > 8 ? 2 : 1);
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
