#include "imagefile/formats/leicaio.h"

#include "imagefile/imagefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <iostream>

namespace {

// A description line is a few tens of bytes; longer ones are read in pieces
// of at most this many bytes, so that a file without line ends (a binary
// file, or one of zeros) is never read whole.
constexpr qint64 MaxLineBytes = 254;
// A description is a few kilobytes: nothing past this is looked at.
constexpr qint64 MaxDescriptionScan = 1 << 20;

bool hasSignature(QFile& file)
{
    char bytes[sizeof leica::Signature];
    return file.seek(0) && file.read(bytes, sizeof bytes) == qint64(sizeof bytes)
           && std::memcmp(bytes, leica::Signature, sizeof bytes) == 0;
}

QString readLine(QFile& file)
{
    const QByteArray line = file.readLine(MaxLineBytes + 1);
    // Text holds no NUL byte: what follows one is no description.
    if (line.contains('\0')) {
        file.seek(file.size());
        return QString();
    }
    return QString::fromLatin1(line);
}

// More description to read: neither the end of the file nor past the scan.
bool moreDescription(QFile& file)
{
    return !file.atEnd() && file.pos() < MaxDescriptionScan;
}

bool contains(const QString& line, const char* text)
{
    return line.contains(QLatin1String(text), Qt::CaseInsensitive);
}

// Reads lines until one contains heading or the file ends.
void skipTo(QFile& file, const char* heading)
{
    while (moreDescription(file))
        if (contains(readLine(file), heading))
            return;
}

QRegularExpression pattern(const char* text)
{
    return QRegularExpression(QLatin1String(text), QRegularExpression::CaseInsensitiveOption);
}

} // namespace

LeicaIO::LeicaIO() = default;

LeicaIO::LeicaIO(ImageFile* owner, const QStringList& fileNames)
    : ImageIO(owner, fileNames)
{
    if (owner)
        owner->attributes() = readAttributes();
}

LeicaIO::~LeicaIO() = default;

bool LeicaIO::canRead(const QString& fileName)
{
    QFile file(fileName);
    if (!openForReading(file))
        return false;
    if (contains(readLine(file), leica::DescriptionMark))
        return true;
    return hasSignature(file);
}

StackAttributes LeicaIO::readAttributes()
{
    StackAttributes attributes;
    if (files.empty())
        return attributes;
    QFile& file = *files[0];
    if (!openForReading(file))
        return attributes;

    if (!contains(readLine(file), leica::DescriptionMark)) {
        const bool signature = hasSignature(file);
        file.close();
        if (!signature)
            return attributes;
        attributes.fileType = LEICA;
        std::cout << attributes;
        return attributes;
    }

    skipTo(file, "EXPERIMENT INFORMATION");
    skipTo(file, "DIMENSION DESCRIPTION");
    skipTo(file, "HARDWARE PARAMETER");
    skipTo(file, "SCANNER INFORMATION");

    const QRegularExpression channels = pattern("\\s*Channels\\s+(\\d+)");
    const QRegularExpression voxelWidth = pattern("\\s*Voxel-Width\\s+(\\[\\w+\\])\\s+(\\d+.*\\d*)");
    const QRegularExpression voxelHeight = pattern("\\s*Voxel-Height\\s+(\\[\\w+\\])\\s+(\\d+.*\\d*)");
    const QRegularExpression voxelDepth = pattern("\\s*Voxel-Depth\\s+(\\[\\w+\\])\\s+(\\d+.*\\d*)");
    QString line;
    while (moreDescription(file)) {
        line = readLine(file);
        if (contains(line, "TIME INFORMATION") || file.atEnd())
            break;
        QRegularExpressionMatch m = channels.match(line);
        if (m.hasMatch())
            attributes.channels = m.captured(1).toInt();
        m = voxelWidth.match(line);
        if (m.hasMatch()) {
            attributes.dimX = m.captured(2).toDouble();
            std::cout << " x " << m.captured(2).toStdString() << std::endl;
        }
        m = voxelHeight.match(line);
        if (m.hasMatch())
            attributes.dimY = m.captured(2).toDouble();
        m = voxelDepth.match(line);
        if (m.hasMatch())
            attributes.dimZ = m.captured(2).toDouble();
    }
    std::cout << line.toStdString() << std::endl;

    skipTo(file, "LUT DESCRIPTION");
    skipTo(file, "SERIES INFORMATION");
    skipTo(file, "IMAGES INFORMATION");

    const QRegularExpression width = pattern("\\s*Image\\s+Width:\\s+(\\d+)");
    const QRegularExpression length = pattern("\\s*I[am][am]ge\\s+Length:\\s+(\\d+)");
    const QRegularExpression images = pattern("\\s*Number\\s+of\\s+Images:\\s+(\\d+)");
    const QRegularExpression bits = pattern("\\s*Bits\\s+per\\s+Sample:\\s+(\\d+)");
    while (moreDescription(file)) {
        line = readLine(file);
        QRegularExpressionMatch m = width.match(line);
        if (m.hasMatch())
            attributes.fileX = m.captured(1).toInt();
        m = length.match(line);
        if (m.hasMatch())
            attributes.fileY = m.captured(1).toInt();
        m = images.match(line);
        if (m.hasMatch())
            attributes.fileZ = m.captured(1).toInt();
        m = bits.match(line);
        if (m.hasMatch())
            attributes.bitDepth = m.captured(1).toInt();
    }
    file.close();

    attributes.fileType = LEICA;
    std::cout << attributes;
    return attributes;
}

bool LeicaIO::isValid()
{
    return false;
}

bool LeicaIO::readLayers(int, int, int)
{
    // Only the description of a Leica stack is known; claiming success here
    // would leave callers computing statistics and textures from no samples.
    if (owner)
        owner->addMessage("Leica samples cannot be read: only the description of "
                          + (files.empty() ? QString("this stack") : fileInfos[0]->fileName())
                          + " is known");
    return false;
}

bool LeicaIO::readAll()
{
    return readLayers(0, owner ? owner->attributes().fileZ - 1 : -1, 1);
}

QStringList LeicaIO::write(QStringList, StackAttributes, unsigned char*, bool)
{
    return QStringList();
}
