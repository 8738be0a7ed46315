/*
 * Joins files, or series of files, that hold one channel each into a single image with interleaved
 * samples. The constructor sets up one ImageFile per channel and, given an owner, stores the
 * combined description in it. That description is refused unless the channels agree in kind, time
 * points, size and bit depth and hold one channel each. Whether it was accepted is kept in
 * m_described, without which readLayers reads nothing. Reading then goes channel by channel into
 * one buffer, which the owner receives once every channel is in place.
 */
#include "imagefile/channelfilesio.h"

#include "imagefile/checkedsize.h"
#include "imagefile/imagefile.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>

namespace {

// Copies one channel's samples into its place in an interleaved buffer.
template <typename T>
void placeChannel(T* out, const T* in, qint64 voxels, int channels, int channel)
{
    // With the start moved to the channel's first slot, voxel i lands at i * channels + channel:
    // of 3 channels, channel 1 fills samples 1, 4, 7 and so on.
    out += channel;
    for (qint64 i = 0; i < voxels; ++i)
        out[i * channels] = in[i];
}

// Wraps each name in a list of its own, so that the constructor for single files can hand its work
// to the one for series.
QVector<QStringList> oneChannelEach(const QStringList& fileNames)
{
    QVector<QStringList> channels;
    for (const QString& name : fileNames)
        channels.append(QStringList{name});
    return channels;
}

QStringList allFiles(const QVector<QStringList>& channelFiles)
{
    QStringList names;
    for (const QStringList& files : channelFiles)
        names += files;
    return names;
}

} // namespace

ChannelFilesIO::ChannelFilesIO(ImageFile* owner, const QStringList& fileNames,
                               const std::function<std::unique_ptr<ImageFile>(const QString&)>& described)
    : ChannelFilesIO(owner, oneChannelEach(fileNames), described)
{
}

// A channel of exactly one file may come ready made from `described`; where that gives null, or
// the channel is a series, the files are opened here.
ChannelFilesIO::ChannelFilesIO(ImageFile* owner, const QVector<QStringList>& channelFiles,
                               const std::function<std::unique_ptr<ImageFile>(const QString&)>& described)
    : ImageIO(owner, allFiles(channelFiles))
    , m_channelFiles(channelFiles)
{
    try {
        for (int c = 0; c < channelFiles.size(); ++c) {
            const QStringList& files = channelFiles.at(c);
            std::unique_ptr<ImageFile> channel = described && files.size() == 1 ? described(files.front()) : nullptr;
            if (!channel && !files.isEmpty())
                channel.reset(new ImageFile(files));
            // An empty list adds no channel, which leaves m_channels shorter than m_channelFiles.
            // readAttributes refuses on that difference, so the two are only indexed alike when
            // they match.
            if (channel)
                m_channels.push_back(std::move(channel));
            else if (owner)
                owner->addMessage(QStringLiteral("Channel %1 lists no files").arg(c + 1));
        }
    } catch (const std::bad_alloc&) {
        // Channels opened before the failure are dropped too, and readAttributes refuses an empty
        // set.
        m_channels.clear();
        if (owner)
            owner->addMessage(QStringLiteral("Could not allocate memory for the channel files"));
    }
    if (owner) {
        // Must run before the lines below, since it sets both m_described and m_timePoints.
        owner->attributes() = readAttributes();
        owner->attributes().timePoints = m_described ? m_timePoints : 1;
        // Files cut short alike keep the same whole time points; the stack
        // says why the further ones are not read, as one such file does.
        if (m_described)
            for (const auto& channel : m_channels)
                if (!channel->unreadTimePoints.isEmpty()) {
                    owner->unreadTimePoints = channel->unreadTimePoints;
                    break;
                }
    }
}

ChannelFilesIO::~ChannelFilesIO() = default;

bool ChannelFilesIO::takesChannelFiles(ImageFileType type)
{
    return type == MTIFF || type == METAMORPH || type == VFF;
}

// Takes whatever takesChannelFiles takes and TIFF besides, so a type added there is accepted here
// as well.
bool ChannelFilesIO::takesChannelLists(ImageFileType type)
{
    return takesChannelFiles(type) || type == TIFF;
}

QString ChannelFilesIO::sizesDiffer(const QString& name, const StackAttributes& a, const QString& heldAgainst,
                                    const StackAttributes& other, const QString& parts)
{
    const auto shown = [](const QString& file) {
        // A path ending in a slash has an empty file name; the text is then shown whole.
        const QString n = QFileInfo(file).fileName();
        return n.isEmpty() ? file : n;
    };
    // The channels (samples of a pixel) are said when they are what differs.
    const bool channels = a.channels != other.channels;
    const auto size = [channels](const StackAttributes& s) {
        const QString voxels =
            QStringLiteral("%1 x %2 x %3 voxels of %4 bits").arg(s.fileX).arg(s.fileY).arg(s.fileZ).arg(s.bitDepth);
        return channels ? voxels + QStringLiteral(" in %1 channel%2").arg(s.channels).arg(s.channels == 1 ? "" : "s")
                        : voxels;
    };
    return QStringLiteral("%1 has %2 but %3 has %4: the files cannot be the %5 of one stack")
        .arg(shown(name), size(a), shown(heldAgainst), size(other), parts);
}

QVector<QStringList> ChannelFilesIO::channelFiles() const
{
    return m_channelFiles;
}

// Clears the result of an earlier call first, so each early return leaves m_described false and
// gives back attributes of type UNKNOWN.
StackAttributes ChannelFilesIO::readAttributes()
{
    m_described = false;
    m_timePoints = 1;
    StackAttributes refused;
    refused.fileType = UNKNOWN;
    // Guards the front() calls below: equal sizes also mean that no channel's file list is empty.
    if (m_channels.empty() || m_channels.size() != size_t(m_channelFiles.size()))
        return refused;
    const auto refuse = [&](const QString& message) {
        if (owner)
            owner->addMessage(message);
        std::cout << message.toStdString() << std::endl;
        return refused;
    };
    const StackAttributes& first = m_channels.front()->attributes();
    const auto channelName = [this](size_t channel) {
        return QFileInfo(m_channelFiles.at(int(channel)).front()).fileName();
    };
    const QString firstName = channelName(0);
    // Starts at the first channel although it is compared with itself, because its readability and
    // its channel count need checking too.
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const ImageFile& file = *m_channels[i];
        const StackAttributes& a = file.attributes();
        const QString name = channelName(i);
        if (a.fileType == UNKNOWN || !file.io) {
            QStringList why = file.shownMessages();
            // Empty messages are removed so that a list of nothing else falls back to "could not
            // be read".
            why.removeAll(QString());
            // The reasons a series gives name its files (the one of another
            // size, say): they are not put under the series' first file.
            if (!why.isEmpty() && m_channelFiles.at(int(i)).size() > 1)
                return refuse(why.join(QLatin1Char(' ')));
            return refuse(why.isEmpty() ? QStringLiteral("%1 could not be read").arg(name)
                                        : QStringLiteral("%1: %2").arg(name, why.join(QLatin1Char(' '))));
        }
        if (a.fileType != first.fileType)
            return refuse(QStringLiteral("%1 is not a file of the same kind as %2: files given together must be "
                                         "one kind of stack")
                              .arg(name, firstName));
        if (a.channels != 1)
            return refuse(QStringLiteral("%1 holds %2 channels: files given together must hold one channel each")
                              .arg(name, QString::number(a.channels)));
        // Time-lapse files give every time point one channel each.
        if (a.timePoints != first.timePoints)
            return refuse(QStringLiteral("%1 holds %2 time points but %3 holds %4: the files cannot be the channels "
                                         "of one stack")
                              .arg(name, QString::number(a.timePoints), firstName,
                                   QString::number(first.timePoints)));
        if (a.fileX != first.fileX || a.fileY != first.fileY || a.fileZ != first.fileZ
            || a.bitDepth != first.bitDepth)
            return refuse(sizesDiffer(name, a, firstName, first, QStringLiteral("channels")));
    }
    // Size, bit depth and the other fields come from the first channel; only the channel count and
    // the largest values are worked out over the whole set.
    StackAttributes attributes = first;
    attributes.channels = int(m_channels.size());
    combineChannelValues(attributes);
    // A count below 1 is taken as one time point.
    m_timePoints = std::max(first.timePoints, 1);
    m_described = true;
    return attributes;
}

void ChannelFilesIO::combineChannelValues(StackAttributes& into) const
{
    // Starting from the first channel discards what `into` held before, so the method can be
    // called again after the samples are read.
    into.maxValue = m_channels.front()->attributes().maxValue;
    into.declaredMaxValue = m_channels.front()->attributes().declaredMaxValue;
    for (const auto& file : m_channels)
        combineLargestValues(into, file->attributes());
}

bool ChannelFilesIO::isValid()
{
    return m_described;
}

bool ChannelFilesIO::readLayers(int first, int last, int step)
{
    if (!owner || !m_described) {
        if (owner)
            owner->addMessage(QStringLiteral("Nothing is read from files whose description was refused"));
        return false;
    }
    StackAttributes& a = owner->attributes();
    const int channels = int(m_channels.size());
    // Counts whole steps: layers 0 to 9 with step 3 give 10 / 3 = 3. The 64-bit sum cannot
    // overflow, and a step below 1 gives 0, which the next check refuses.
    const qint64 layers = step >= 1 ? (qint64(last) - first + 1) / step : 0;
    if (first < 0 || layers < 1 || last >= a.fileZ || a.channels != channels) {
        owner->addMessage(QStringLiteral("Trying to read outside of stack"));
        return false;
    }
    // Comes after the range check, so a refused range leaves the owner's samples alone.
    releaseSamples(owner);
    const qint64 voxels = checkedProduct({a.fileX, a.fileY, layers});
    // Samples above 8 bits take two bytes: 512 x 512 x 10 voxels of 12 bits in 2 channels need
    // 2621440 * 2 * 2 = 10485760 bytes.
    const int width = a.bitDepth > 8 ? 2 : 1;
    SampleBuffer samples = SampleBuffer::tryAllocate(checkedProduct({voxels, channels, width}));
    if (!samples) {
        owner->addMessage(QStringLiteral("Could not allocate %1 bytes for %2 channels")
                              .arg(checkedProduct({voxels, channels, width}))
                              .arg(channels));
        return false;
    }
    // One channel file at a time, so that only one channel's samples are
    // held besides the stack.
    for (int c = 0; c < channels; ++c) {
        ImageFile& file = *m_channels[size_t(c)];
        // The owner's time point of every channel's file.
        file.fileTimePoint = owner->fileTimePoint;
        const bool read = file.readLayers(first, last, step) && file.stack() != nullptr;
        if (!read) {
            QStringList why = file.messages();
            why.removeAll(QString());
            owner->addMessage(QStringLiteral("%1: %2").arg(QFileInfo(m_channelFiles.at(c).front()).fileName(),
                                                           why.isEmpty() ? QStringLiteral("could not be read")
                                                                         : why.join(QLatin1Char(' '))));
            file.deleteStack();
            // The channels already placed go with the local buffer, so the owner never gets a
            // partly filled stack.
            return false;
        }
        // placeChannel steps in samples, not bytes, so two-byte data must be passed as unsigned
        // short for the offsets to be right.
        if (width == 1)
            placeChannel(samples.data(), file.stack(), voxels, channels, c);
        else
            placeChannel(reinterpret_cast<unsigned short*>(samples.data()),
                         reinterpret_cast<const unsigned short*>(file.stack()), voxels, channels, c);
        if (c == 0) {
            a.dimX = file.attributes().dimX;
            a.dimY = file.attributes().dimY;
            a.dimZ = file.attributes().dimZ;
        }
        file.deleteStack();
    }
    owner->replaceStack(std::move(samples));
    // A reader may learn the range of its samples only by reading them (a
    // series of files takes theirs).
    combineChannelValues(a);
    // z is the number of layers read while fileZ keeps that of the file, against which the next
    // call checks its range: 20 layers read with step 2 give z = 10.
    a.x = a.fileX;
    a.y = a.fileY;
    a.z = int(layers);
    return true;
}
