#include "imagefile/formats/olympusio.h"

#include "imagefile/checkedsize.h"
#include "imagefile/fileidentity.h"
#include "imagefile/imagefile.h"
#include "imagefile/planeinterleave.h"
#include "imagefile/threadpool.h"
#include "imagefile/unreadnote.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTextCodec>

#include <atomic>
#include <climits>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>

namespace {

// A description is a few tens of kilobytes; anything much larger is not one.
constexpr qint64 MaxDescriptionBytes = 4 << 20;

QRegularExpression caseless(const char* pattern)
{
    return QRegularExpression(QLatin1String(pattern), QRegularExpression::CaseInsensitiveOption);
}

const QRegularExpression& commonTitle()
{
    static const QRegularExpression re = caseless("\\[Acquisition Parameters Common\\]");
    return re;
}

const QRegularExpression& axisTitle()
{
    static const QRegularExpression re = caseless("\\[Axis \\d+ Parameters Common\\]");
    return re;
}

const QRegularExpression& channelTitle()
{
    static const QRegularExpression re = caseless("\\[Channel (\\d+) Parameters\\]");
    return re;
}

const QRegularExpression& referenceTitle()
{
    static const QRegularExpression re = caseless("\\[Reference Image Parameter\\]");
    return re;
}

bool isSectionEnd(const QString& line)
{
    static const QRegularExpression end("^\\[.*\\]\\s*$");
    return end.match(line).hasMatch();
}

struct KeyValue
{
    QString key;
    QString value;
    bool is(const char* name) const { return key.startsWith(QLatin1String(name), Qt::CaseInsensitive); }
};

KeyValue split(const QString& line)
{
    const QStringList pieces = line.split(QLatin1Char('='), Qt::SkipEmptyParts);
    KeyValue kv;
    if (!pieces.isEmpty())
        kv.key = pieces[0];
    if (pieces.size() > 1)
        kv.value = pieces[1];
    return kv;
}

// Reads the next line of the section into line; false at the section's end or the text's end.
bool nextInSection(QTextStream& in, QString& line)
{
    if (in.atEnd())
        return false;
    line = in.readLine();
    return !isSectionEnd(line);
}

QDateTime captureDate(QString text)
{
    text.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    text = text.trimmed();
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        date = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return date;
}

// The start of a file that the file test looks at before parsing it.
constexpr qint64 TextTestBytes = 512;

// What a description starts with: a section title, in text without control
// characters other than white space (a byte-order mark may come first).
bool startsLikeDescription(const QString& text)
{
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7f)
            return false;
    }
    QString start = text;
    start.remove(QChar(0xFEFF));
    return start.trimmed().startsWith(QLatin1Char('['));
}

} // namespace

// ------------------------------------------------------------ section parsers

bool OlympusIO::parseCommon(StackAttributes& attributes, QTextStream& in, QString& line)
{
    std::cout << "reading common parameters" << std::endl;
    while (nextInSection(in, line)) {
        const KeyValue kv = split(line);
        if (kv.is("ImageCaputreDate")) {
            // Only a value that parses: "ImageCaputreDate+MilliSec" follows the date.
            const QDateTime date = captureDate(kv.value);
            if (date.isValid())
                attributes.timestamp = date;
        }
    }
    return true;
}

bool OlympusIO::parseAxis(StackAttributes& attributes, int& timePoints, QTextStream& in, QString& line)
{
    std::cout << line.toStdString() << std::endl;
    QString name;
    while (name.isEmpty()) {
        if (in.atEnd())
            return true;
        line = in.readLine();
        if (isSectionEnd(line))
            return false;
        const KeyValue kv = split(line);
        if (kv.is("AxisName"))
            name = kv.value.toLower();
    }

    if (name == "\"x\"" || name == "\"y\"") {
        while (nextInSection(in, line)) {
        }
        return true;
    }
    if (name == "\"z\"") {
        double interval = -1.0;
        double unit = 1.0; // micrometres per unit of the interval
        bool haveInterval = false;
        while (nextInSection(in, line)) {
            const KeyValue kv = split(line);
            bool ok = true;
            if (kv.is("MaxSize")) {
                const int size = kv.value.toInt(&ok);
                if (!ok || size < 0)
                    return false;
                // A single plane is written with a z size of 0.
                attributes.fileZ = qMax(size, 1);
            } else if (kv.is("Interval")) {
                interval = kv.value.toDouble(&ok);
                if (!ok || !(interval > 0))
                    return false;
                haveInterval = true;
            } else if (kv.is("PixUnit")) {
                const QString u = kv.value.toLower();
                if (u == "\"nm\"")
                    unit = 0.001;
                else if (u == "\"um\"")
                    unit = 1.0;
                else
                    return false;
            }
        }
        // The unit applies whichever line comes first.
        if (haveInterval)
            attributes.dimZ = interval * unit;
        return true;
    }
    if (name == "\"t\"" || name == "\"ch\"") {
        const bool time = name == "\"t\"";
        while (nextInSection(in, line)) {
            const KeyValue kv = split(line);
            if (!kv.is("MaxSize"))
                continue;
            bool ok = false;
            int size = kv.value.toInt(&ok);
            if (time && ok && size == 0)
                size = 1;
            if (!ok || size < 1)
                return false;
            if (time)
                timePoints = size;
            else
                attributes.channels = size;
        }
        return true;
    }
    return true;
}

bool OlympusIO::parseChannel(StackAttributes&, QTextStream& in, QString& line)
{
    std::cout << "reading channel parameters" << std::endl;
    const QRegularExpressionMatch title = channelTitle().match(line);
    bool ok = false;
    const int number = title.hasMatch() ? title.captured(1).toInt(&ok) : 0;
    if (!ok || number < 1)
        return false;
    while (nextInSection(in, line)) {
        const KeyValue kv = split(line);
        if (kv.is("ExcitationWavelength")) {
            const int wavelength = kv.value.toInt(&ok);
            if (!ok || wavelength < 1)
                return false;
        }
    }
    return true;
}

bool OlympusIO::parseReference(StackAttributes& attributes, QTextStream& in, QString& line)
{
    std::cout << "reading reference parameters" << std::endl;
    const auto problem = [](const char* text) {
        std::cout << text << std::endl;
        return false;
    };
    while (nextInSection(in, line)) {
        const KeyValue kv = split(line);
        bool ok = false;
        if (kv.is("ImageWidth")) {
            attributes.fileX = kv.value.toInt(&ok);
            if (!ok || attributes.fileX < 1)
                return problem("problem with ImageWidth");
        } else if (kv.is("ImageHeight")) {
            attributes.fileY = kv.value.toInt(&ok);
            if (!ok || attributes.fileY < 1)
                return problem("problem with ImageHeight");
        } else if (kv.is("HeightConvertValue")) {
            attributes.dimY = kv.value.toDouble(&ok);
            if (!ok || !(attributes.dimY > 0))
                return problem("problem with height convert");
        } else if (kv.is("HeightUnit")) {
            if (!kv.value.contains(QLatin1String("um")))
                return problem("problem with height unit");
        } else if (kv.is("WidthConvertValue")) {
            attributes.dimX = kv.value.toDouble(&ok);
            if (!ok || !(attributes.dimX > 0))
                return problem("problem with width convert");
        } else if (kv.is("WidthUnit")) {
            if (!kv.value.contains(QLatin1String("um")))
                return problem("problem with width unit");
        } else if (kv.is("ValidBitCounts")) {
            attributes.bitDepth = kv.value.toInt(&ok);
            if (!ok || attributes.bitDepth < 8 || attributes.bitDepth > 16)
                return problem("problem wth bitdepth");
        }
    }
    return true;
}

// ------------------------------------------------------------ the description

OlympusIO::Description OlympusIO::describe(const QString& oifFile, bool verbose)
{
    Description d;
    StackAttributes& a = d.attributes;
    QFile file(oifFile);
    const QFileInfo info(file);
    if (!info.exists() || !info.isReadable() || !info.isFile() || info.size() > MaxDescriptionBytes
        || !file.open(QIODevice::ReadOnly))
        return d;
    d.identity = fileIdentity(file);
    if (verbose)
        std::cout << "is " << oifFile.toStdString() << " an olympus?" << std::endl;

    QTextStream in(&file);
    // Instruments write UTF-16, with or without a byte-order mark (the stream
    // finds a mark itself).
    const QByteArray head = file.peek(TextTestBytes);
    QTextCodec* codec = nullptr;
    if (head.size() >= 2 && head[0] != 0 && head[1] == 0)
        codec = QTextCodec::codecForName("UTF-16LE");
    else if (head.size() >= 2 && head[0] == 0 && head[1] != 0)
        codec = QTextCodec::codecForName("UTF-16BE");
    if (codec)
        in.setCodec(codec);
    // Only a file that starts as a description is parsed line by line: a
    // binary file may have no line end for megabytes.
    QTextCodec* headCodec = codec ? codec : QTextCodec::codecForUtfText(head, QTextCodec::codecForName("ISO-8859-1"));
    if (!startsLikeDescription(headCodec->toUnicode(head.left(head.size() & ~1))))
        return d;

    QString line;
    while (!in.atEnd()) {
        const char* problem = nullptr;
        if (commonTitle().match(line).hasMatch()) {
            if (!parseCommon(a, in, line))
                problem = "problem with common paramters";
        } else if (axisTitle().match(line).hasMatch()) {
            if (!parseAxis(a, d.timePoints, in, line))
                problem = "problem with axis";
        } else if (channelTitle().match(line).hasMatch()) {
            if (!parseChannel(a, in, line))
                problem = "problem with channel";
        } else if (referenceTitle().match(line).hasMatch()) {
            if (!parseReference(a, in, line))
                problem = "problem with references";
        } else {
            line = in.readLine();
        }
        if (problem) {
            std::cout << problem << std::endl;
            return d;
        }
        const KeyValue kv = split(line);
        if (kv.key.startsWith(QLatin1String("DataName")))
            d.dataName = kv.value;
    }
    file.close();
    d.dataName.remove(QLatin1Char('"'));

    if (a.fileX < 1 || a.fileY < 1 || a.bitDepth < 8 || a.bitDepth > 16 || a.fileZ < 1) {
        if (verbose)
            std::cout << "description gives no plane size, depth or z size" << std::endl;
        return d;
    }
    // A description of a stack: what is wrong from here on is said by name.
    d.recognised = true;

    // The plane folder is named after the data name; instruments that renamed
    // the data set leave it named after the description file.
    d.folder = info.absoluteDir().filePath(d.dataName + ".files");
    if (d.dataName.isEmpty() || !QFileInfo(d.folder).isDir()) {
        const QString own = info.absoluteFilePath() + ".files";
        if (!QFileInfo(own).isDir()) {
            d.problem = QString("%1 does not exist: the plane files of %2 are kept in that folder beside it")
                            .arg(info.fileName() + ".files", info.fileName());
            if (verbose)
                std::cout << d.problem.toStdString() << std::endl;
            return d;
        }
        d.folder = own;
    }

    const QDir folder(d.folder);
    const int T = qMax(d.timePoints, 1);
    // Planes the description claims; -1 when the count does not fit in 63
    // bits. Nothing below walks or lists more planes than the folder holds.
    const qint64 needed = checkedProduct({qMax(a.channels, 0), a.fileZ, T});

    // Planes by their names: channel, layer and time point, whatever order
    // the names sort in. The instrument's naming, or the data name's stem
    // followed by the same parts.
    const QString stem = d.dataName.left(d.dataName.size() - 4);
    const QRegularExpression placed(
        QString("^(s_|%1_?)C(\\d+)(?:Z(\\d+))?(?:T(\\d+))?\\.tif$").arg(QRegularExpression::escape(stem)),
        QRegularExpression::CaseInsensitiveOption);
    QMap<std::tuple<int, int, int>, QString> planes;
    QMap<int, bool> channelsFound;
    // How the folder names its planes, taken from its first placed name:
    // the text before the channel and the digits of each number (0 where a
    // name leaves the number out).
    QString prefix = "s_";
    int digits[3] = {3, 0, 0};
    bool styled = false;
    bool timed = false; // some name gives a time point
    for (const QString& name : folder.entryList({"*.tif"}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        const QRegularExpressionMatch m = placed.match(name);
        if (!m.hasMatch())
            continue;
        const int c = m.captured(2).toInt();
        const int z = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
        const int t = m.captured(4).isEmpty() ? 1 : m.captured(4).toInt();
        if (c < 1 || z < 1 || t < 1)
            continue;
        const auto key = std::make_tuple(c, z, t);
        if (planes.contains(key)) {
            d.problem = QString("%1 and %2 in %3 name the same plane of %4; which of them holds it cannot be told")
                            .arg(QFileInfo(planes.value(key)).fileName(), name, QFileInfo(d.folder).fileName(),
                                 info.fileName());
            return d;
        }
        if (!styled) {
            styled = true;
            prefix = m.captured(1);
            for (int k = 0; k < 3; ++k)
                digits[k] = m.captured(k + 2).size();
        }
        timed = timed || !m.captured(4).isEmpty();
        planes.insert(key, folder.filePath(name));
        channelsFound.insert(c, true);
    }
    if (a.channels < 1)
        a.channels = channelsFound.size();
    const int C = a.channels, Z = a.fileZ;
    // The name of plane (c, z, t), counted from 1, as the folder names its
    // planes; a number its names leave out is written as the instrument
    // writes it where the plane needs it.
    const auto planeName = [&](int c, int z, int t) {
        const auto part = [&](const char* letter, int value, int k) {
            return QString(letter) + QString("%1").arg(value, digits[k] > 0 ? digits[k] : 3, 10, QLatin1Char('0'));
        };
        QString name = prefix + part("C", c, 0);
        if (Z > 1 || digits[1] > 0)
            name += part("Z", z, 1);
        if (T > 1 || digits[2] > 0)
            name += part("T", t, 2);
        return name + ".tif";
    };
    // The first plane of time points from..T that the folder lacks, as
    // (c, z, t); c is 0 when every one is there. The walk stops at the first
    // gap, so its cost is bounded by the planes that exist.
    const auto firstMissing = [&](int toT) {
        for (int t = 1; t <= toT; ++t)
            for (int c = 1; c <= C; ++c)
                for (int z = 1; z <= Z; ++z)
                    if (!planes.contains(std::make_tuple(c, z, t)))
                        return std::make_tuple(c, z, t);
        return std::make_tuple(0, 0, 0);
    };
    const auto list = [&](int toT) {
        for (int t = 1; t <= toT; ++t)
            for (int c = 1; c <= C; ++c)
                for (int z = 1; z <= Z; ++z)
                    d.planeFiles << planes.value(std::make_tuple(c, z, t));
    };
    // Once a name places a plane, every plane is placed by its name: a plane
    // the folder lacks is named as missing, and no other file (a plane of
    // another layer, channel or time point, an overview) takes its place.
    if (C >= 1 && !planes.isEmpty() && std::get<0>(firstMissing(1)) != 0) {
        const auto gap = firstMissing(1);
        const auto count = [](int n, const char* what) {
            return QString("%1 %2%3").arg(n).arg(QLatin1String(what)).arg(n == 1 ? "" : "s");
        };
        d.problem = QString("%1 is missing from %2: %3 describes %4 x %5")
                        .arg(planeName(std::get<0>(gap), std::get<1>(gap), std::get<2>(gap)),
                             QFileInfo(d.folder).fileName(), info.fileName(), count(C, "channel"),
                             count(Z, "layer"));
        return d;
    }
    if (C >= 1 && !planes.isEmpty()) {
        // The time points whose planes are all there, up to the first that
        // lacks one: a series cut short gives what it holds whole, and says so.
        const auto gap = firstMissing(T);
        const int whole = std::get<0>(gap) == 0 ? T : std::get<2>(gap) - 1;
        if (whole < T) {
            const QString folderName = QFileInfo(d.folder).fileName();
            d.unread = QString("read %1 of %2 time points: ").arg(whole).arg(T) +
                       (timed ? QString("%1 is missing from %2")
                                    .arg(planeName(std::get<0>(gap), std::get<1>(gap), std::get<2>(gap)), folderName)
                              : QString("the names of the plane files in %1 do not tell which time point each holds")
                                    .arg(folderName));
        }
        list(whole);
        d.placedTimePoints = whole;
        d.valid = true;
        return d;
    }

    // Planes by the data name whose names do not tell where they belong (no
    // name places a plane): in name order, channel by channel, each
    // channel's layers in order. Only the first time point can be placed so.
    // The stem is a name, not a pattern: "[ab]x" takes "[ab]x_0001.tif",
    // never "ax_0001.tif".
    QStringList named;
    for (const QString& name :
         folder.entryList({"*.tif"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        if (name.startsWith(stem, Qt::CaseInsensitive))
            named << name;
    const qint64 firstTimePoint = qint64(qMax(C, 0)) * Z;
    if (C >= 1 && named.size() >= firstTimePoint) {
        for (const QString& name : named)
            d.planeFiles << folder.filePath(name);
        d.placedTimePoints = 1;
        if (T > 1)
            d.unread = QString("read 1 of %1 time points: the names of the plane files in %2 do not tell which "
                               "time point each holds")
                           .arg(T).arg(QFileInfo(d.folder).fileName());
        d.valid = true;
        return d;
    }
    if (verbose)
        std::cout << "tiffs " << named.size() << " should be " << needed << std::endl;
    else
        std::cout << named.size() << "should be " << needed << std::endl;
    d.problem = QString("%1 holds %2 plane files of %3, which needs %4")
                    .arg(QFileInfo(d.folder).fileName(), QString::number(named.size()), info.fileName(),
                         C < 1 ? QString("at least one channel") : QString::number(firstTimePoint));
    return d;
}

// ------------------------------------------------------------ the reader

OlympusIO::OlympusIO(ImageFile* owner, const QStringList& fileNames)
    : TiffBaseIO(owner, fileNames)
{
    oifName = fileNames.value(0);
    std::cout << "Olympus object created" << std::endl;
    if (owner) {
        owner->attributes() = readAttributes();
        owner->attributes().timePoints = fileTimePoints;
        owner->unreadTimePoints = unreadTimePoints;
        std::cout << owner->attributes();
    }
}

OlympusIO::~OlympusIO() = default;

bool OlympusIO::canRead(const QString& fileName)
{
    const Description d = describe(fileName, true);
    if (d.valid)
        std::cout << "yes it is an olympus" << std::endl;
    return d.recognised;
}

StackAttributes OlympusIO::readAttributes()
{
    std::cout << "I wanna read olympus attributes" << std::endl;
    fileTimePoints = 1;
    unreadTimePoints.clear();
    Description d = describe(oifName, false);
    if (!d.valid) {
        addMessage(!d.problem.isEmpty() ? d.problem
                                        : QString("%1 is not a readable Olympus description")
                                              .arg(QFileInfo(oifName).fileName()));
        d.attributes.fileType = UNKNOWN;
        return d.attributes;
    }
    try {
        files.clear();
        fileInfos.clear();
        planeIdentities.clear();
        planeIdentities.reserve(d.planeFiles.size());
        // The plane files are not opened until they are read: each is noted
        // by its name as the description lists it.
        for (const QString& path : d.planeFiles) {
            files.emplace_back(new QFile(path));
            fileInfos.emplace_back(new QFileInfo(*files.back()));
            planeIdentities.append(fileIdentity(*files.back()));
        }
        stkIFD = QVector<QVector<TiffIFD>>(d.planeFiles.size());
    } catch (const std::bad_alloc&) {
        addMessage("Could not allocate file objects for OMF");
        d.attributes.fileType = UNKNOWN;
        return d.attributes;
    }
    oifIdentity = d.identity;
    fileDimZ = d.attributes.dimZ;
    fileTimePoints = d.placedTimePoints;
    unreadTimePoints = d.unread;
    // A plane file cut short, or otherwise unreadable, ends the whole time
    // points as a missing one does.
    QString why;
    const int whole = wholeTimePoints(d.attributes, fileTimePoints, &why);
    if (whole < fileTimePoints) {
        unreadTimePoints = timePointsReadNote(whole, qMax(d.timePoints, 1), why);
        fileTimePoints = whole;
    }
    if (!d.unread.isEmpty())
        std::cout << d.unread.toStdString() << std::endl;
    d.attributes.fileType = OLYMPUS;
    std::cout << "returning happy" << std::endl;
    return d.attributes;
}

QStringList OlympusIO::fileNames() const
{
    return {QFileInfo(oifName).fileName()};
}

QStringList OlympusIO::filePaths() const
{
    return {oifName};
}

namespace {

// The check of readPlaneDirectory through parser (whose byte order it
// sets), on a device that holds the start of a plane file of fileSize bytes
// or all of it.
OlympusIO::PlaneCheck checkPlane(TiffBaseIO& parser, QIODevice* device, qint64 fileSize, const QString& name,
                                 const StackAttributes& a, QVector<TiffIFD>& chain, QString* why)
{
    using PlaneCheck = OlympusIO::PlaneCheck;
    chain.clear();
    quint32 firstIFD = 0;
    if (!parser.readHeader(device, &firstIFD, why) || !parser.readIFDChain(device, firstIFD, chain, why, 2))
        return PlaneCheck::Damaged;
    if (chain.isEmpty()) {
        *why = "no image directory";
        return PlaneCheck::Damaged;
    }
    const TiffIFD& ifd = chain.first();
    const TiffPageLayout layout = TiffBaseIO::pageLayout(ifd, parser.littleEndian);
    // A field of no values would have its value field read as its value.
    *why = TiffBaseIO::emptyFieldProblem(layout);
    if (!why->isEmpty())
        return PlaneCheck::Damaged;
    if (layout.compression != 1) {
        *why = TiffBaseIO::compressionMessage(int(layout.compression));
        return PlaneCheck::Damaged;
    }
    // A plane of the right byte count but another shape would be read as
    // the description's shape, its samples scrambled.
    const quint32 width = layout.width;
    const quint32 length = layout.length;
    const quint32 samples = layout.samplesPerPixel;
    if (samples != 1) {
        *why = QString("Plane file %1 is %2 x %3 pixels of %4 samples, the description asks for %5 x %6 pixels of "
                       "1 sample")
                   .arg(name, QString::number(width), QString::number(length), QString::number(samples),
                        QString::number(a.fileX), QString::number(a.fileY));
        return PlaneCheck::Unlike;
    }
    // Floating-point or signed samples of the description's width would be
    // read as unsigned integers, every value wrong.
    const QString format = TiffBaseIO::sampleFormatProblem(ifd);
    if (!format.isEmpty()) {
        *why = QString("Plane file %1: %2").arg(name, format);
        return PlaneCheck::Unlike;
    }
    const int bits = a.bitDepth > 8 ? 16 : 8;
    const quint32 fileBits = layout.bitsPerSample;
    if (fileBits != quint32(bits)) {
        *why = QString("Plane file %1 holds %2-bit samples, the description asks for %3 bits")
                   .arg(name, QString::number(fileBits), QString::number(bits));
        return PlaneCheck::Unlike;
    }
    if (width != quint32(a.fileX) || length != quint32(a.fileY)) {
        *why = QString("Plane file %1 is %2 x %3 pixels, the description asks for %4 x %5")
                   .arg(name, QString::number(width), QString::number(length), QString::number(a.fileX),
                        QString::number(a.fileY));
        return PlaneCheck::Unlike;
    }
    // Tiles, or a fill order other than the two there are (the read undoes
    // fill order 2), would not give the plane's samples either.
    const QString problem = TiffBaseIO::layoutProblem(layout);
    if (!problem.isEmpty()) {
        *why = QString("Plane file %1: %2").arg(name, problem);
        return PlaneCheck::Unlike;
    }
    if (!ifd.contains(tiff::StripOffsets) || !ifd.contains(tiff::StripByteCounts)) {
        *why = "no strips";
        return PlaneCheck::Damaged;
    }
    *why = TiffBaseIO::stripProblem(ifd, 0, a.fileY, qint64(a.fileX) * (bits / 8), fileSize);
    if (!why->isEmpty())
        return PlaneCheck::Damaged;
    return PlaneCheck::Fits;
}

// The start of a plane file that holds its header and directory, as the
// instrument writes them: one read instead of one for every field.
constexpr qint64 PlaneHeadBytes = 16 << 10;

} // namespace

OlympusIO::PlaneCheck OlympusIO::readPlaneDirectory(QIODevice* file, const QString& name, const StackAttributes& a,
                                                    QVector<TiffIFD>& chain, QString* why)
{
    const PlaneCheck check = checkPlane(*this, file, file->size(), name, a, chain, why);
    if (chain.size() > 1)
        std::cout << "This file has more than 1 IFD, watch out" << std::endl;
    return check;
}

int OlympusIO::wholeTimePoints(const StackAttributes& a, int listed, QString* why)
{
    const qint64 perTimePoint = qint64(a.channels) * a.fileZ;
    // The first time point's planes are asked by its read, which names what
    // it finds. Every plane file of a later one is parsed here (its header
    // and first directory, not its samples): one cut short, of another size
    // or of other samples ends the whole time points before it, as a missing
    // one does, instead of refusing the set when its time point is read.
    // The files are opened side by side; the first plane that does not fit
    // ends the time points.
    const qint64 from = perTimePoint;
    const qint64 to = qMin<qint64>(qint64(listed) * perTimePoint, qint64(files.size()));
    if (to <= from)
        return qMin<qint64>(listed, 1);
    std::mutex lock;
    std::atomic<qint64> firstBad(to);
    QString reason;
    ThreadPool::global().forRanges(to - from, 64, [&](qint64 begin, qint64 end) {
        TiffBaseIO parser(nullptr, QStringList());
        for (qint64 index = from + begin; index < from + end && index < firstBad; ++index) {
            QFile file(files[size_t(index)]->fileName());
            const QString name = fileInfos[size_t(index)]->fileName();
            QString error;
            PlaneCheck check = PlaneCheck::Damaged;
            QVector<TiffIFD> chain;
            if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                error = "it cannot be opened";
            } else {
                const qint64 size = file.size();
                QByteArray head = file.read(qMin(size, PlaneHeadBytes));
                QBuffer start(&head);
                start.open(QIODevice::ReadOnly);
                check = checkPlane(parser, &start, size, name, a, chain, &error);
                // A directory beyond the start is read from the file.
                if (check == PlaneCheck::Damaged && head.size() < size) {
                    error.clear();
                    check = checkPlane(parser, &file, size, name, a, chain, &error);
                }
                file.close();
            }
            if (check == PlaneCheck::Fits)
                continue;
            const QString text = check == PlaneCheck::Unlike
                                     ? error
                                     : QString("%1 in %2 cannot be read whole: %3")
                                           .arg(name, fileInfos[size_t(index)]->dir().dirName(), error);
            std::lock_guard<std::mutex> guard(lock);
            if (index < firstBad) {
                firstBad = index;
                reason = text;
            }
            break;
        }
    }, 0, 4);
    if (firstBad < to) {
        *why = reason;
        return int(firstBad / perTimePoint);
    }
    return to < qint64(listed) * perTimePoint ? int(to / perTimePoint) : listed;
}

bool OlympusIO::readPlane(int fileIndex, unsigned char* destination)
{
    if (!owner || !destination || fileIndex < 0 || size_t(fileIndex) >= files.size())
        return false;
    const StackAttributes& a = owner->attributes();
    const int b = a.bitDepth > 8 ? 2 : 1;
    const qint64 p = qint64(a.fileX) * a.fileY * b;
    currentFile = files[size_t(fileIndex)].get();
    const QString name = fileInfos[size_t(fileIndex)]->fileName();
    std::cout << fileInfos[size_t(fileIndex)]->filePath().toStdString() << std::endl;
    if (!currentFile->open(QIODevice::ReadOnly)) {
        addMessage("Could not open " + name);
        return false;
    }
    // Samples of a plane file replaced or rewritten since it was listed
    // would not belong with the planes read before; the file opened is asked.
    if (fileIdentity(*currentFile) != planeIdentities.value(fileIndex)) {
        currentFile->close();
        addMessage(changedOnDiskMessage(name));
        return false;
    }
    const auto failPlane = [&](const QString& why) {
        currentFile->close();
        addMessage(QString("Plane file %1: %2").arg(name, why));
        return false;
    };
    QVector<TiffIFD> chain;
    QString error;
    switch (readPlaneDirectory(currentFile, name, a, chain, &error)) {
    case PlaneCheck::Fits:
        break;
    case PlaneCheck::Unlike:
        currentFile->close();
        addMessage(error);
        return false;
    case PlaneCheck::Damaged:
        return failPlane(error);
    }
    const TiffIFD& ifd = chain.first();
    if (!readPageRows(currentFile, ifd, 0, a.fileY, qint64(a.fileX) * b, destination, &error))
        return failPlane(error);
    currentFile->close();
    // In the plane file's own byte order and fill order.
    pageLayout(ifd, littleEndian).samplesToHost(destination, p);
    stkIFD[fileIndex] = chain;
    return true;
}

bool OlympusIO::readLayers(int first, int last, int step)
{
    if (!owner)
        return false;
    const StackAttributes& a = owner->attributes();
    const QString name = QFileInfo(oifName).fileName();
    if (a.fileType != OLYMPUS || a.fileX < 1 || a.fileY < 1 || a.channels < 1 || a.fileZ < 1) {
        addMessage(QString("%1 has no readable Olympus description").arg(name));
        return false;
    }
    if (step < 1 || first < 0 || last < first || last >= a.fileZ || (qint64(last) - first + 1) / step < 1) {
        addMessage(QString("Layers %1 to %2 with step %3 are not in the %4 layers of %5")
                       .arg(first).arg(last).arg(step).arg(a.fileZ).arg(name));
        return false;
    }
    const qint64 time = owner->fileTimePoint;
    if (time < 0 || time >= fileTimePoints) {
        addMessage(QString("%1 holds %2 time points; time point %3 is not in it")
                       .arg(name, QString::number(fileTimePoints), timePointNumber(time)));
        return false;
    }
    const int b = a.bitDepth > 8 ? 2 : 1;
    const qint64 n = (qint64(last) - first + 1) / step;
    const qint64 pixels = qint64(a.fileX) * a.fileY;
    const qint64 channels = a.channels;
    // The planes of this time point: (time * channels + c) * fileZ + z.
    const qint64 base = time * channels * a.fileZ;

    // The description and every plane file this read needs must still be
    // the files described, and each plane file large enough for a plane,
    // before anything is allocated; each plane read asks the file it opens.
    {
        const QFile description(oifName);
        if (fileIdentity(description) != oifIdentity) {
            addMessage(changedOnDiskMessage(name));
            return false;
        }
    }
    for (qint64 k = 0; k < n; ++k)
        for (qint64 c = 0; c < channels; ++c) {
            const qint64 index = base + c * a.fileZ + first + k * step;
            if (index >= qint64(files.size())) {
                addMessage(QString("%1 lists %2 plane files, layer %3 of channel %4 needs file %5")
                               .arg(name, QString::number(files.size()), QString::number(first + k * step),
                                    QString::number(c), QString::number(index + 1)));
                return false;
            }
            if (fileIdentity(*files[size_t(index)]) != planeIdentities.value(int(index))) {
                addMessage(changedOnDiskMessage(fileInfos[size_t(index)]->fileName()));
                return false;
            }
            const qint64 size = planeIdentities[int(index)].size;
            if (size / b < pixels) {
                addMessage(QString("Plane file %1 holds %2 bytes, a plane of %3 x %4 samples needs more")
                               .arg(fileInfos[size_t(index)]->fileName(), QString::number(size),
                                    QString::number(a.fileX), QString::number(a.fileY)));
                return false;
            }
        }
    // Every plane is in a file at least this large, so the sizes below fit.
    const qint64 p = pixels * b;
    const qint64 slice = p * channels;

    SampleBuffer out = SampleBuffer::tryAllocate(n * slice);
    std::unique_ptr<unsigned char[]> scratch;
    if (out && channels > 1)
        scratch.reset(new (std::nothrow) unsigned char[size_t(slice)]);
    if (!out || (channels > 1 && !scratch)) {
        addMessage(noMemoryMessage());
        return false;
    }
    std::vector<const unsigned char*> planes;
    for (qint64 c = 0; c < channels && scratch; ++c)
        planes.push_back(scratch.get() + c * p);

    std::cout << "first " << first << " last " << last << " step " << step << std::endl;
    for (qint64 k = 0; k < n; ++k) {
        const qint64 z = first + k * step;
        for (qint64 c = 0; c < channels; ++c) {
            unsigned char* target = channels == 1 ? out.data() + k * p : scratch.get() + c * p;
            if (!readPlane(int(base + c * a.fileZ + z), target))
                return false; // the stack keeps what it held
        }
        if (channels > 1)
            planeinterleave::interleaveSlice(out.data() + k * slice, planes.data(), pixels, channels, b);
    }

    // The first time point's buffer is the sample buffer; the stack owns it
    // once, and the list only points at it.
    owner->clearTimePointBuffers();
    finishRead(out.release(), a.fileX, a.fileY, n, fileDimZ * step);
    owner->timePointBuffers.assign(1, owner->stack());
    return true;
}
