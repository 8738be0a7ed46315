#include "imagefile/imagefile.h"

#include "imagefile/channelfilesio.h"
#include "imagefile/describedfiles.h"
#include "imagefile/forcedunwind.h"

#include "imagefile/checkedsize.h"
#include "imagefile/formats/bioradio.h"
#include "imagefile/formats/deltavisionio.h"
#include "imagefile/imageio.h"
#include "imagefile/formats/leicaio.h"
#include "imagefile/formats/metamorphio.h"
#include "imagefile/formats/mtiffio.h"
#include "imagefile/formats/olympusio.h"
#include "imagefile/formats/tiffio.h"
#include "imagefile/formats/unknownio.h"
#include "imagefile/formats/vffio.h"
#include "imagefile/formats/zeissio.h"
#include "imagefile/threadpool.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void printMessages(const QStringList& messages)
{
    for (const QString& m : messages)
        std::cout << m.toStdString() << "\n";
    std::cout.flush();
}

// Bytes of x * y * z * channels samples of the given depth, or -1 when a
// size is negative or the product does not fit in 63 bits.
qint64 bufferBytes(qint64 x, qint64 y, qint64 z, qint64 channels, int bitDepth)
{
    return checkedProduct({bitDepth > 8 ? 2 : 1, x, y, z, channels});
}

} // namespace

// ------------------------------------------------------------ construction


// A reader's description of its files does not depend on the time point it
// reads: the time point is the owner's fileTimePoint when layers are read.
// So one reader serves every stack of a time point of the same files; the
// reader's owner is the stack reading through it, set under the mutex.
struct ImageFile::SharedReader
{
    SharedReader(ImageIO* r, const StackAttributes& a, const QStringList& m)
        : reader(r), described(a), messages(m)
    {
        described.timePoints = a.timePoints; // a copy of attributes leaves it out
    }
    ~SharedReader() { delete reader; }
    SharedReader(const SharedReader&) = delete;
    SharedReader& operator=(const SharedReader&) = delete;

    ImageIO* reader;
    StackAttributes described; // the owner's description when the files were opened
    QStringList messages;      // and its messages then
    std::mutex mutex;          // held while a stack reads through the reader
};

ImageFile::ImageFile() = default;

void ImageFile::keepReader()
{
    if (io == nullptr)
        return;
    try {
        m_shared = std::make_shared<SharedReader>(io, m_attributes, m_messages);
    } catch (const std::bad_alloc&) {
        m_shared.reset(); // the reader stays this stack's alone
    }
}

void ImageFile::dropReader()
{
    if (m_shared && m_shared->reader == io) {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (io->owner == this)
            io->owner = nullptr;
    } else {
        delete io;
    }
    m_shared.reset();
    io = nullptr;
}

std::unique_ptr<ImageFile> ImageFile::atTimePoint(int timePoint)
{
    if (!m_shared || m_shared->reader != io)
        return nullptr;
    std::unique_ptr<ImageFile> file(new ImageFile());
    file->io = io;
    file->m_shared = m_shared;
    file->m_attributes = m_shared->described;
    file->m_attributes.timePoints = m_shared->described.timePoints;
    file->m_messages = m_shared->messages;
    file->fileTimePoint = timePoint;
    file->descriptionNote = descriptionNote;
    return file;
}

namespace {

template <typename Reader>
ImageIO* makeReader(ImageFile* owner, const QStringList& fileNames)
{
    return new Reader(owner, fileNames);
}

// The reader for each recognised type, with the guess announced first.
struct ReaderChoice
{
    ImageFileType type;
    const char* guess;
    ImageIO* (*make)(ImageFile*, const QStringList&);
};

const ReaderChoice readerChoices[] = {
    {BIORAD, "I think it is a Biorad", makeReader<BioradIO>},
    {DELTAVISION, "I think it is a DeltaVision", makeReader<DeltaVisionIO>},
    {LEICA, "I think it is a Leica", makeReader<LeicaIO>},
    {METAMORPH, "I think it is a Metamorph", makeReader<MetaMorphIO>},
    {MTIFF, "I think it is a MTiff", makeReader<MTiffIO>},
    {OLYMPUS, "I think it is a Olympus", makeReader<OlympusIO>},
    {TIFF, "I think this is a series of Tiffs", makeReader<TiffIO>},
    {VFF, "I think it is a vff", makeReader<VffIO>},
    {ZEISS, "I think it is a Zeiss", makeReader<ZeissIO>},
};

} // namespace

ImageFile::ImageFile(const QStringList& fileNames)
{
    openFiles(fileNames);
}

ImageFile::ImageFile(const QStringList& fileNames, const ChannelDescriptions& described)
{
    openFiles(fileNames, described);
}

ImageFile::ImageFile(const QVector<QStringList>& channelFiles)
{
    const QString firstName = channelFiles.value(0).value(0);
    if (channelFiles.size() < 2) {
        openFiles(channelFiles.value(0));
        return;
    }
    const ImageFileType type = detectFileType(firstName);
    if (!ChannelFilesIO::takesChannelLists(type)) {
        // Their readers take every file for the channels the files hold.
        QStringList all;
        for (const QStringList& files : channelFiles)
            all += files;
        openFiles(all);
        return;
    }
    try {
        io = new ChannelFilesIO(this, channelFiles);
    } catch (const std::bad_alloc&) {
        io = nullptr;
        addMessage(noReaderMessage());
    }
    printMessages(m_messages);
    keepReader();
}

void ImageFile::openFiles(const QStringList& fileNames, const ChannelDescriptions& described)
{
    const QString firstName = fileNames.isEmpty() ? QString() : fileNames.first();
    const ImageFileType type = fileNames.isEmpty() ? UNKNOWN : detectFileType(firstName);
    if (type == DICOM || type == UNKNOWN)
        std::cout << "AHH I don't know what this is " << firstName.toStdString() << std::endl;
    // Files refused before any reader is made: the reason first, then the
    // text every stack without a reader holds.
    const auto refuse = [this](const QString& reason) {
        addMessage(reason);
        addMessage(noReaderMessage());
        printMessages(m_messages);
    };
    if (type == UNKNOWN && !fileNames.isEmpty()) {
        refuse(whyUnrecognised(firstName));
        return;
    }
    // A FIFO, socket or device among the files is named before a reader
    // opens it: opening a FIFO waits for a writer that never comes.
    for (const QString& name : fileNames) {
        if (isSpecialFile(name)) {
            refuse(whyUnrecognised(name));
            return;
        }
    }
    if (fileNames.size() > 1 && (type == OLYMPUS || type == LEICA)) {
        // Their readers read the first name only: a second would be dropped unread.
        refuse(QStringLiteral("%1 cannot be opened together with %2: a stack of this kind is opened from one file")
                   .arg(QFileInfo(fileNames.at(1)).fileName(), QFileInfo(firstName).fileName()));
        return;
    }
    try {
        if (fileNames.size() > 1 && ChannelFilesIO::takesChannelFiles(type)) {
            std::cout << "One channel per file" << std::endl;
            io = new ChannelFilesIO(this, fileNames, described);
        }
        for (const ReaderChoice& r : readerChoices)
            if (!io && r.type == type) {
                std::cout << r.guess << std::endl;
                io = r.make(this, fileNames);
                DescribedFiles::noteDescription(); // the reader describes its files as it is made
                break;
            }
        // Several names the reader took: say how they make one stack.
        const QString taken = filesTakenText(type, int(fileNames.size()), m_attributes.timePoints);
        if (io && m_attributes.fileType != UNKNOWN && !taken.isEmpty())
            std::cout << taken.toStdString() << std::endl;
    } catch (const std::bad_alloc&) {
        // What the description of the files asked for could not be had.
        io = nullptr;
        m_attributes.fileType = UNKNOWN;
        addMessage(QStringLiteral("Could not allocate memory to read %1").arg(QFileInfo(firstName).fileName()));
    }
    if (!io)
        addMessage(noReaderMessage());
    printMessages(m_messages);
    keepReader();
}

ImageFile::ImageFile(const QStringList& fileNames, int headerOffset, int x, int y, int z,
                     int channels, int bitDepth)
{
    try {
        io = new UnknownIO(this, fileNames, headerOffset, x, y, z, channels, bitDepth);
    } catch (const std::bad_alloc&) {
        io = nullptr;
        addMessage(QStringLiteral("Failed to create UnknownIO"));
    }
    keepReader();
}

ImageFile::ImageFile(int x, int y, int z, int channels, int bitDepth)
{
    m_attributes.x = m_attributes.fileX = x;
    m_attributes.y = m_attributes.fileY = y;
    m_attributes.z = m_attributes.fileZ = z;
    m_attributes.channels = channels;
    m_attributes.bitDepth = bitDepth;
    const qint64 bytes = bufferBytes(x, y, z, channels, bitDepth);
    m_samples = SampleBuffer::tryAllocate(bytes);
    if (!m_samples)
        addMessage(QStringLiteral("Failed to allocate memory for the stack"));
}

ImageFile::ImageFile(unsigned char* buffer, int x, int y, int z, int channels, int bitDepth)
    : ImageFile(SampleBuffer(buffer), x, y, z, channels, bitDepth)
{
}

ImageFile::ImageFile(SampleBuffer samples, int x, int y, int z, int channels, int bitDepth)
    : m_samples(std::move(samples))
{
    m_attributes.x = m_attributes.fileX = x;
    m_attributes.y = m_attributes.fileY = y;
    m_attributes.z = m_attributes.fileZ = z;
    m_attributes.channels = channels;
    m_attributes.bitDepth = bitDepth;
}

ImageFile::~ImageFile()
{
    dropReader();
}

namespace {

// A file test that knows no damaged files of its format: whatever it takes,
// its reader reads whole.
template <bool (*canRead)(const QString&)>
FileClaim takenWhole(const QString& fileName)
{
    return canRead(fileName) ? FileClaim::Whole : FileClaim::None;
}

} // namespace

ImageFileType ImageFile::detectFileType(const QString& fileName)
{
    // Zeiss and MetaMorph files are TIFF files too: their tests come before
    // the two TIFF tests, and the multi-page test before the series test.
    static const struct
    {
        ImageFileType type;
        FileClaim (*claim)(const QString&);
    } tests[] = {
        {BIORAD, BioradIO::claim},
        {ZEISS, ZeissIO::claim},
        {METAMORPH, MetaMorphIO::claim},
        {MTIFF, takenWhole<MTiffIO::canRead>},
        {TIFF, TiffIO::claim},
        {OLYMPUS, takenWhole<OlympusIO::canRead>},
        {LEICA, takenWhole<LeicaIO::canRead>},
        {VFF, VffIO::claim},
        {DELTAVISION, DeltaVisionIO::claim},
    };
    // The first reader that reads the file whole takes it; only when none
    // does is it the damaged file of the first that knows its header.
    ImageFileType damaged = UNKNOWN;
    for (const auto& t : tests) {
        const FileClaim c = t.claim(fileName);
        if (c == FileClaim::Whole)
            return t.type;
        if (c == FileClaim::Damaged && damaged == UNKNOWN)
            damaged = t.type;
    }
    return damaged;
}

bool ImageFile::isSpecialFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.exists() && !info.isDir() && !info.isFile();
}

QString ImageFile::whyUnrecognised(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString shown = info.fileName().isEmpty() ? fileName : info.fileName();
    if (!info.exists())
        return QStringLiteral("Cannot find %1").arg(fileName);
    if (info.isDir())
        return QStringLiteral("%1 is a folder, not a stack file").arg(shown);
    if (!info.isFile())
        return QStringLiteral("%1 is not a regular file (a FIFO, socket or device)").arg(shown);
    if (!info.isReadable())
        return QStringLiteral("%1 cannot be read").arg(shown);
    if (info.size() == 0)
        return QStringLiteral("%1 is empty").arg(shown);
    return shown + QStringLiteral(" does not appear to be any image file format recognized by Gelk.");
}

QString ImageFile::noReaderMessage()
{
    return QStringLiteral("Could not allocate ImageIO object");
}

QStringList ImageFile::shownMessages() const
{
    QStringList shown = m_messages;
    if (io == nullptr && shown.size() > shown.count(noReaderMessage()))
        shown.removeAll(noReaderMessage());
    return shown;
}

QString ImageFile::filesTakenText(ImageFileType type, int count, int timePoints)
{
    if (count < 2)
        return QString();
    if (type == TIFF)
        return QStringLiteral("%1 single-page TIFF files read as the slices of one stack").arg(count);
    static const struct
    {
        ImageFileType type;
        const char* kind;
    } channelKinds[] = {
        {BIORAD, "Bio-Rad"},    {ZEISS, "Zeiss LSM"}, {DELTAVISION, "DeltaVision"},
        {MTIFF, "multi-page TIFF"}, {METAMORPH, "MetaMorph"}, {VFF, "VFF"},
    };
    for (const auto& k : channelKinds)
        if (k.type == type)
            return QStringLiteral("%1 %2 files read as the channels of one stack").arg(count).arg(QLatin1String(k.kind))
                   + (timePoints > 1 ? QStringLiteral(" of %1 time points").arg(timePoints) : QString());
    return QString();
}

std::vector<int> ImageFile::timePointsToRead(const std::vector<QStringList>& lists, size_t list, int fileTimePoints,
                                             QString* why)
{
    if (fileTimePoints <= 1)
        return {0};
    if (list >= lists.size())
        return {};
    const QStringList& mine = lists[list];
    int earlier = 0;
    int count = 0;
    for (size_t i = 0; i < lists.size(); ++i)
        if (lists[i] == mine) {
            earlier += i < list ? 1 : 0;
            ++count;
        }
    const QString name = QFileInfo(mine.value(0)).fileName();
    std::vector<int> timePoints;
    if (lists.size() == 1) {
        for (int t = 0; t < fileTimePoints; ++t)
            timePoints.push_back(t);
    } else if (count == 1) {
        if (why)
            *why = QStringLiteral("%1 holds %2 time points, but it is given as one time point of a series of %3 "
                                  "files: open it alone to load its time points.")
                       .arg(name, QString::number(fileTimePoints), QString::number(lists.size()));
    } else if (count > fileTimePoints) {
        if (why)
            *why = QStringLiteral("%1 holds %2 time points, but the stack names it for %3 time points.")
                       .arg(name, QString::number(fileTimePoints), QString::number(count));
    } else {
        timePoints.push_back(earlier);
    }
    return timePoints;
}

// ------------------------------------------------------------------ reading

bool ImageFile::read(int first, int last, int step, bool count)
{
    // The trace of a read that succeeds is not flushed line by line: a
    // time lapse reads it for every time point, and it goes out with the
    // next line that is (the loader's debug lines are).
    std::cout << "enter ImageFile::read\n";
    if (!io)
        return false;
    // Each refusal says why, with the slices counted from 1 as the user
    // counts them.
    const auto refuse = [this](const QString& why) {
        addMessage(why);
        printMessages(m_messages);
        return false;
    };
    const auto shown = [this] { return QFileInfo(io->fileNames().value(0)).fileName(); };
    if (m_attributes.fileZ < 1)
        return refuse(QStringLiteral("%1 has no slices").arg(shown()));
    if (first < 0 || last >= m_attributes.fileZ)
        return refuse(QStringLiteral("slices %1 to %2 are asked for, %3 has %4")
                          .arg(QString::number(qint64(first) + 1), QString::number(qint64(last) + 1), shown(),
                               QString::number(m_attributes.fileZ)));
    // A reversed range would reach the readers as a negative layer count; a
    // step longer than the range reads no layer at all.
    const qint64 layers = layersInRange(first, last, step);
    if (layers < 1)
        return refuse(QStringLiteral("slices %1 to %2 in steps of %3 are no slices to read")
                          .arg(qint64(first) + 1)
                          .arg(qint64(last) + 1)
                          .arg(step));
    if (fileTimePoint < 0 || fileTimePoint >= std::max(m_attributes.timePoints, 1)) {
        addMessage(QStringLiteral("%1 holds %2 time points; time point %3 is not in it")
                       .arg(name(), QString::number(std::max(m_attributes.timePoints, 1)),
                            timePointNumber(fileTimePoint)));
        printMessages(m_messages);
        return false;
    }

    if (layers == 1) {
        last = first;
        step = 1;
    }
    auto start = Clock::now();
    if (!readLayers(first, last, step)) {
        // A reader that gave up after freeing the samples leaves no sizes
        // that promise samples.
        if (!m_stack)
            m_attributes.x = m_attributes.y = m_attributes.z = -1;
        printMessages(m_messages);
        std::cout << "exit ImageFile::read failed" << std::endl;
        return false;
    }
    m_attributes.x = m_attributes.fileX;
    m_attributes.y = m_attributes.fileY;
    m_attributes.z = int(layers);
    firstLayer = first;
    lastLayer = last;
    layerStep = step;
    std::cout << "File I/O took " << qint64(millisecondsSince(start)) << "ms\n";
    if (count) {
        start = Clock::now();
        generateStatistics();
        std::cout << "generate statistics " << qint64(millisecondsSince(start)) << "ms\n";
    }
    std::cout << "exit ImageFile::read success\n";
    return true;
}

qint64 ImageFile::layersInRange(int first, int last, int step)
{
    if (step < 1 || last < first)
        return 0;
    return (qint64(last) - first + 1) / step;
}

int ImageFile::spacingOfRange(int first, int last, int step)
{
    return layersInRange(first, last, step) > 1 ? step : 1;
}

bool ImageFile::readLayers(int first, int last, int step)
{
    if (!io)
        return false;
    // A shared reader reads for one stack at a time, into that stack.
    std::unique_lock<std::mutex> readerTurn;
    if (m_shared && m_shared->reader == io) {
        readerTurn = std::unique_lock<std::mutex>(m_shared->mutex);
        io->owner = this;
    }
    // The step is recorded with the slices, also for a file read as one
    // channel of another: a reader widens the file's spacing by it once.
    // Memory a reader could not have for what its files describe refuses
    // the read, naming the file; the reader's files are closed again and
    // no part of a stack is kept.
    // A read stopped between its ranges (the load was cancelled) keeps
    // nothing either.
    const auto giveUp = [this](const QString& why) {
        for (const auto& file : io->files)
            if (file)
                file->close();
        replaceStack(nullptr);
        addMessage(why);
        return false;
    };
    try {
        if (!io->readLayers(first, last, step))
            return false;
    } catch (const std::bad_alloc&) {
        return giveUp(QStringLiteral("Could not allocate memory to read %1").arg(name()));
    } catch (const ThreadPool::Stopped&) {
        return giveUp(QStringLiteral("The read of %1 was stopped").arg(name()));
    }
    layerStep = step;
    return true;
}

bool ImageFile::readAll()
{
    return read(0, m_attributes.fileZ - 1, 1);
}

void ImageFile::reread(bool count)
{
    if (firstLayer == -1 || lastLayer == -1 || layerStep == -1)
        read(0, m_attributes.fileZ - 1, 1, count);
    else
        read(firstLayer, lastLayer, layerStep, count);
}

// ------------------------------------------------------------- voxel access

qint64 ImageFile::voxelIndex(int x, int y, int z, int channel) const
{
    const StackAttributes& a = m_attributes;
    return ((qint64(z) * a.y + y) * a.x + x) * a.channels + channel;
}

namespace {

// Replaces each coordinate outside its range by 0, reporting it.
void checkCoordinates(const StackAttributes& a, int& x, int& y, int& z, int& channel)
{
    if (x < 0 || x >= a.x) {
        std::cout << "X out of bounds X " << x << " Xmax " << a.x - 1 << std::endl;
        x = 0;
    }
    if (y < 0 || y >= a.y) {
        std::cout << "Y out of bounds Y " << y << " Ymax " << a.y - 1 << std::endl;
        y = 0;
    }
    if (z < 0 || z >= a.z) {
        std::cout << "Z out of bounds Z " << z << " Zmax " << a.z - 1 << std::endl;
        z = 0;
    }
    if (channel < 0 || channel >= a.channels) {
        std::cout << "Channel out of bounds" << std::endl;
        channel = 0;
    }
}

int clampInto(int v, int size)
{
    if (v < 0 || size <= 0)
        return 0;
    return v >= size ? size - 1 : v;
}

} // namespace

unsigned char* ImageFile::byteVoxel(int x, int y, int z, int channel)
{
    checkCoordinates(m_attributes, x, y, z, channel);
    if (!m_stack)
        return nullptr;
    return m_stack + voxelIndex(x, y, z, channel);
}

unsigned short* ImageFile::shortVoxel(int x, int y, int z, int channel)
{
    checkCoordinates(m_attributes, x, y, z, channel);
    if (!m_stack)
        return nullptr;
    return reinterpret_cast<unsigned short*>(m_stack) + voxelIndex(x, y, z, channel);
}

unsigned short ImageFile::voxelValue(int x, int y, int z, int channel)
{
    if (m_attributes.bitDepth < 9) {
        const unsigned char* p = byteVoxel(x, y, z, channel);
        return p ? *p : 0;
    }
    const unsigned short* p = shortVoxel(x, y, z, channel);
    return p ? *p : 0;
}

unsigned char* ImageFile::clampedByteVoxel(int x, int y, int z, int channel)
{
    if (!m_stack)
        return nullptr;
    return m_stack
        + voxelIndex(clampInto(x, m_attributes.x), clampInto(y, m_attributes.y),
                     clampInto(z, m_attributes.z), channel);
}

unsigned short* ImageFile::clampedShortVoxel(int x, int y, int z, int channel)
{
    if (!m_stack)
        return nullptr;
    return reinterpret_cast<unsigned short*>(m_stack)
        + voxelIndex(clampInto(x, m_attributes.x), clampInto(y, m_attributes.y),
                     clampInto(z, m_attributes.z), channel);
}

unsigned char ImageFile::firstChannelByte(int x, int y, int z)
{
    return m_stack[voxelIndex(x, y, z, 0)];
}

unsigned short ImageFile::firstChannelShort(int x, int y, int z)
{
    return shortStack()[voxelIndex(x, y, z, 0)];
}

// ------------------------------------------------------------------ writing

bool ImageFile::write(const QStringList& fileNames, ImageFileType fileType)
{
    return write(fileNames, fileType, m_attributes.bitDepth, true);
}

bool ImageFile::write(const QStringList& fileNames, ImageFileType fileType, int bitDepth)
{
    return write(fileNames, fileType, bitDepth, true);
}

bool ImageFile::write(const QStringList& fileNames, ImageFileType fileType, bool overwrite)
{
    return write(fileNames, fileType, m_attributes.bitDepth, overwrite);
}

namespace {

template <typename Writer>
QStringList writeAs(const QStringList& fileNames, const StackAttributes& a, unsigned char* stack,
                    bool overwrite)
{
    return Writer::write(fileNames, a, stack, overwrite);
}

// The writer for each type that has one, or the sentence refusing it; any
// other type is written raw.
struct WriterChoice
{
    ImageFileType type;
    QStringList (*write)(const QStringList&, const StackAttributes&, unsigned char*, bool);
    const char* refusal;
};

const WriterChoice writerChoices[] = {
    {BIORAD, writeAs<BioradIO>, nullptr},
    {METAMORPH, writeAs<MetaMorphIO>, nullptr},
    {MTIFF, writeAs<MTiffIO>, nullptr},
    {TIFF, writeAs<TiffIO>, nullptr},
    {ZEISS, writeAs<ZeissIO>, nullptr},
    {DICOM, nullptr, "DICOM not supported"},
    {OLYMPUS, nullptr, "Olympus not supported"},
    {PERKINELMER, nullptr, "Perkinelmer not supported"},
};

} // namespace

KEEPS_NO_FORCED_UNWIND bool ImageFile::write(const QStringList& fileNames, ImageFileType fileType, int bitDepth,
                      bool overwrite)
{
    std::cout << "enter ImageFile::write " << bitDepth << std::endl;
    if (bitDepth == 8) {
        std::cout << "Converting to 8 bit" << std::endl;
        stackToByte();
    } else {
        stackToShort();
    }
    if (!m_stack) {
        std::cout << "Must allocate stack first" << std::endl;
        return false;
    }
    std::cout << m_attributes;
    std::cout << "On to the write functions" << std::endl;

    QStringList complaints;
    try {
        const WriterChoice* choice = std::find_if(
            std::begin(writerChoices), std::end(writerChoices),
            [fileType](const WriterChoice& w) { return w.type == fileType; });
        if (choice == std::end(writerChoices))
            complaints = writeAs<UnknownIO>(fileNames, m_attributes, m_stack, overwrite);
        else if (choice->write)
            complaints = choice->write(fileNames, m_attributes, m_stack, overwrite);
        else
            complaints << QLatin1String(choice->refusal);
    } catch (const std::bad_alloc&) {
        addMessage(QStringLiteral("Could not allocate memory for write"));
        printMessages(m_messages);
        return false;
    } catch (abi::__forced_unwind&) {
        throw; // the thread is being ended: it must end
    } catch (...) {
        std::cout << "Caught an error! :)" << std::endl;
        return false;
    }
    printMessages(complaints);
    // Kept for the caller, who names what went wrong to the user.
    for (const QString& complaint : complaints)
        addMessage(complaint);
    std::cout << "exit ImageFile::write" << std::endl;
    return complaints.isEmpty();
}
