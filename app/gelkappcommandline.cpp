// Opening what the command line names, once, when the start-up event is
// handled. GUI thread, with the first GL context current for the uploads.
#include "app/commandlinefiles.h"
#include "app/gelkapp.h"
#include "app/openfailure.h"
#include "app/prompter.h"
#include "app/stackloadedevent.h"
#include "app/viewcalls.h"
#include "imagefile/imagefile.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/palette/palettefile.h"
#include "render/volume/progressevent.h"
#include "render/volume/voxelarray.h"
#include "threads/filethread.h"
#include "threads/loadcost.h"
#include "ui/main/mainform.h"

#include <QDir>
#include <QFileInfo>
#include <GL/gl.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <new>

namespace {

void post(QEvent* event)
{
    QApplication::postEvent(application(), event);
}

// A load that ends without a stack: the progress dialog closes and the
// "File load error" box gives the reason.
void postFailure(const QString& text)
{
    post(new ProgressEvent(text, 0, true));
}

// "Could not upload cells.tif (Could not allocate memory for texture)": the
// file and why the stack's upload failed, as the stack said it.
QString uploadFailure(const QString& file, const VoxelArray& array)
{
    QStringList reasons = array.messages();
    reasons.removeDuplicates();
    const QString why = reasons.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reasons.join(QStringLiteral("; ")));
    return QStringLiteral("Could not upload %1%2").arg(QFileInfo(file).fileName(), why);
}

// True when a reader took the files (several files that do not fit together
// leave none), the file read and it holds its samples.
bool readWhole(ImageFile* file)
{
    return file->attributes().fileType != UNKNOWN && file->readAll() && file->stack() != nullptr;
}

// The files named on the command line, each described once: the checks
// read these descriptions, and the stacks are read through them.
class NamedFiles
{
public:
    // The description of one file, made when it is first asked for.
    const ImageFile& of(const QString& name)
    {
        std::unique_ptr<ImageFile>& file = m_files[name];
        if (!file)
            file = std::make_unique<ImageFile>(QStringList{name});
        return *file;
    }
    // The stack of `names` to read: one file's description taken over, or
    // theirs taken by files read as channels of their own.
    std::unique_ptr<ImageFile> take(const QStringList& names)
    {
        if (names.size() == 1)
            return takeOne(names.front());
        return std::make_unique<ImageFile>(
            names, ImageFile::ChannelDescriptions([this](const QString& name) { return takeOne(name); }));
    }

private:
    std::unique_ptr<ImageFile> takeOne(const QString& name)
    {
        const auto kept = m_files.find(name);
        if (kept == m_files.end() || !kept->second)
            return std::make_unique<ImageFile>(QStringList{name});
        std::unique_ptr<ImageFile> file = std::move(kept->second);
        m_files.erase(kept);
        return file;
    }
    std::map<QString, std::unique_ptr<ImageFile>> m_files;
};

// Files given together become the channels of one stack, so each must hold
// one channel: the reason, naming the first that holds more, or empty.
QString severalChannelsIn(const QStringList& names, NamedFiles& described)
{
    if (names.size() < 2)
        return QString();
    for (const QString& name : names) {
        const ImageFile& probe = described.of(name);
        const int channels = probe.attributes().channels;
        if (probe.attributes().fileType != UNKNOWN && channels > 1)
            return QStringLiteral("Could not read %1:\n%1 holds %2 channels; files given together become the "
                                  "channels of one stack and must hold one channel each")
                .arg(QFileInfo(name).fileName(), QString::number(channels));
    }
    return QString();
}

// Whether one of several files named together holds several time points:
// then they are read together, as the channels of every time point.
bool timeLapseChannels(const QStringList& names, NamedFiles& described)
{
    if (names.size() < 2)
        return false;
    for (const QString& name : names)
        if (described.of(name).attributes().timePoints > 1)
            return true;
    return false;
}

// A stack read from one set of files that hold several time points gets
// the further ones, each read by `read` into a stack of its own; the reason
// when one cannot be read.
QString readFurtherTimePoints(VoxelArray* array, const QStringList& names,
                              const std::function<bool(ImageFile*)>& read)
{
    if (array->files.size() != 1)
        return QString();
    const int held = array->files.front()->attributes().timePoints;
    QString why;
    const std::vector<int> timePoints = ImageFile::timePointsToRead({names}, 0, held, &why);
    if (timePoints.empty())
        return why;
    // Read through the first one's reader: the file is described once.
    ImageFile* first = array->files.front().get();
    for (size_t k = 1; k < timePoints.size(); ++k) {
        std::unique_ptr<ImageFile> file = first->atTimePoint(timePoints[k]);
        if (!file) {
            file = std::make_unique<ImageFile>(names);
            file->fileTimePoint = timePoints[k];
        }
        if (!read(file.get()))
            return openfailure::couldNotRead(names.front(), file.get());
        array->files.push_back(std::move(file));
    }
    return QString();
}

// Time points the stack's file holds but could not be read are said in the
// log and, after the stack, in a load error box.
void sayUnreadTimePoints(const VoxelArray* array, QStringList* boxes)
{
    if (array->files.empty() || array->files.front()->unreadTimePoints.isEmpty())
        return;
    const QString note = array->files.front()->unreadTimePoints;
    qWarning("%s", qPrintable(note));
    boxes->append(note);
}

// The reason the stack of `names` (slices first .. last when ranged) would
// not fit in the memory the process has left, or empty; probe: the first
// name described. Each name is a channel of its own unless one file holds
// them all; a file that holds several time points gives the stack all of
// them. twoD: the load makes 2-D slices, else 3-D textures.
QString tooLarge(const ImageFile& probe, const QStringList& names, bool ranged, int first, int last, bool twoD)
{
    const StackAttributes& a = probe.attributes();
    if (a.fileType == UNKNOWN)
        return QString();
    loadcost::TimePoint t = loadcost::TimePoint::of(a, ranged, first, last, 1, 1, false, twoD);
    t.channels = std::max(a.channels, 1) * int(names.size());
    if (GelkApplication* app = application())
        t.firstSet = viewcalls::drawnSliceSet(app->currentView);
    return loadcost::refusal(names.front(), std::max(a.timePoints, 1), t, loadcost::available());
}

void usage(const QString& program)
{
    std::fprintf(stderr, "Usage: %s <stack file> <palette file>\n", qPrintable(program));
    std::fflush(stderr);
}

} // namespace

void GelkApplication::loadWholeOnLoadingThread(const QStringList& named, const std::function<int(int)>& paletteFor,
                                               QStringList* laterBoxes, int firstSlice, int lastSlice)
{
    const bool ranged = firstSlice >= 0;
    // Named from the folder the program started in, read from wherever the
    // loading thread is when it reads them.
    QStringList stacks;
    for (const QString& name : named)
        stacks << QFileInfo(name).absoluteFilePath();
    const QString first = stacks.first();
    NamedFiles described;
    QString failure = severalChannelsIn(stacks, described);
    // Counted in the encoding the load below makes: the preference's, or
    // 2-D slices for a range.
    const bool twoD =
        ranged || LoadRequest::targetFor(defaultEncode, LoadRequest::Texture2D) != LoadRequest::Texture3D;
    if (failure.isEmpty())
        failure = tooLarge(described.of(first), stacks, ranged, firstSlice, lastSlice, twoD);
    if (failure.isEmpty() && fileThread->isRunning())
        failure = QStringLiteral("A stack is still being loaded.  Wait until it is loaded, or cancel it, before "
                                 "opening another.");
    // A file its reader refused tells no sizes to load by: its reason, as the
    // read would give it.
    if (failure.isEmpty() && described.of(first).attributes().fileType == UNKNOWN)
        failure = openfailure::couldNotReadTogether(stacks, &described.of(first));
    if (!failure.isEmpty()) {
        postFailure(failure);
        return;
    }
    const int held = described.of(first).attributes().channels;
    const int channels = held > 1 ? held : int(stacks.size());
    std::vector<int> palettes;
    for (int c = 0; c < channels; ++c)
        palettes.push_back(paletteFor(c));
    // The description made for the checks is the one the load reads through.
    const std::shared_ptr<ImageFile> description(described.take(stacks).release());
    fileThread->reset();
    fileThread->setFiles({stacks});
    fileThread->setFileType(UNKNOWN);
    fileThread->setChannels(channels);
    fileThread->setTimePoints(1);
    fileThread->setUseRange(false);
    if (ranged) {
        const LoadRequest& r = fileThread->request();
        fileThread->setLoadOptions(firstSlice, lastSlice, 1, r.subsample, LoadRequest::Texture2D, r.reslice,
                                   r.resliceSlices, r.conserve);
    }
    fileThread->setPalettes(palettes);
    fileThread->setDescribedFiles(description, stacks);
    // The names that open nothing are said after what does open: once the
    // load has ended, its stack or its box posted before them.
    if (!laterBoxes->isEmpty()) {
        const QStringList texts = *laterBoxes;
        laterBoxes->clear();
        auto* said = new QObject(this);
        connect(fileThread, &QThread::finished, said, [said, texts] {
            for (const QString& text : texts)
                postFailure(text);
            said->deleteLater();
        });
    }
    fileThread->start();
}

void GelkApplication::openCommandLineFiles()
{
    const QStringList args = m_arguments;
    if (args.size() < 2)
        return;
    const int p0 = paletteCount();
    if (glInfoWidget)
        glInfoWidget->makeCurrent();

    CommandLineFiles line(args);
    if (!line.session.isEmpty()) {
        // A missing session is named as a missing stack is.
        if (!QFileInfo::exists(line.session))
            postFailure(CommandLineFiles::whyNotOpened(line.session));
        else
            loadSession(line.session);
        return;
    }
    for (const QString& a : line.unknown)
        qDebug("I have no idea what this is! %s", qPrintable(a));
    // Each name that opens nothing is named in a load error box, after what
    // does open.
    struct LaterBoxes
    {
        QStringList texts;
        ~LaterBoxes()
        {
            for (const QString& text : texts)
                postFailure(text);
        }
    } laterBoxes{line.refusals()};
    const CommandLineFiles::Form form = line.form();
    if (line.maps.isEmpty() && line.stacks.isEmpty())
        return;

    for (const QString& name : line.maps) {
        PaletteFile file(name);
        if (!file.load()) {
            Prompter::warning(mainForm, QStringLiteral("File load error"),
                              QStringLiteral("The file ") + QFileInfo(name).fileName()
                                  + QStringLiteral(" does not use a known palett file format."));
            continue;
        }
        std::unique_ptr<Palette> palette(file.makePalette());
        if (palette) {
            palette->setDirectory(QFileInfo(name).absolutePath());
            appendPalette(std::move(palette));
        }
    }
    while (paletteCount() < line.stacks.size())
        appendPalette(std::make_unique<Palette>(QString(), 8));

    if (line.stacks.isEmpty() && form != CommandLineFiles::Raw)
        return;
    if (form == CommandLineFiles::BadCount) {
        usage(args[0]);
        return;
    }
    // A file named among the stack's files that opens nothing is named in
    // its box, and the others make no stack without it.
    if (form != CommandLineFiles::Raw && !line.unreadMembers().isEmpty())
        return;
    // Channel i takes the command line's palettes in turn, then the grey ones.
    auto paletteFor = [this, p0](int channel) {
        const int count = paletteCount();
        return count > 0 ? (p0 + channel) % count : 0;
    };

    // A stack, whole or a range of its slices, is read and uploaded by the
    // loading thread, as the stack-open dialog has it loaded: the window
    // answers meanwhile and the progress box's Cancel ends the load.
    if ((form == CommandLineFiles::Whole || form == CommandLineFiles::SliceRange) && fileThread != nullptr) {
        int firstSlice = -1, lastSlice = -1;
        QString error;
        if (form == CommandLineFiles::SliceRange && !line.sliceRange(&firstSlice, &lastSlice, &error)) {
            usage(args[0]);
            return;
        }
        if (glInfoWidget)
            glInfoWidget->doneCurrent();
        loadWholeOnLoadingThread(line.stacks, paletteFor, &laterBoxes.texts, firstSlice, lastSlice);
        return;
    }

    // The uploads share the GL implementation with the view's render thread;
    // the empty view waits until the stack is there.
    viewcalls::stopRendering(currentView);
    try {
        if (form == CommandLineFiles::Whole) {
            const QString first = line.stacks.first();
            auto array = std::make_unique<VoxelArray>(false);
            post(new ProgressEvent(QStringLiteral("Loading ") + first, 0, 200, false));
            NamedFiles described;
            const bool oneChannel = described.of(first).attributes().channels == 1;
            ImageFile* lastRead = nullptr;
            QString failure = severalChannelsIn(line.stacks, described);
            if (failure.isEmpty())
                failure = tooLarge(described.of(first), line.stacks, false, 0, 0, true);
            if (!failure.isEmpty()) {
                postFailure(failure);
                return;
            }
            if (oneChannel) {
                auto file = described.take(line.stacks);
                if (readWhole(file.get())) {
                    lastRead = file.get();
                    array->files.push_back(std::move(file));
                } else {
                    failure = openfailure::couldNotReadTogether(line.stacks, file.get());
                }
            } else {
                for (const QString& name : line.stacks) {
                    auto file = described.take(QStringList{name});
                    if (readWhole(file.get())) {
                        lastRead = file.get();
                        array->files.push_back(std::move(file));
                    } else if (failure.isEmpty()) {
                        failure = openfailure::couldNotRead(name, file.get());
                    }
                }
            }
            if (lastRead == nullptr) {
                // Nothing read: no stack, and the reason in the load error box.
                postFailure(failure);
                return;
            }
            const int channels = lastRead->attributes().channels;
            array->setNumberOfChannels(channels > 1 ? channels : int(array->files.size()));
            // A file that holds several time points gives the stack all of them.
            failure = readFurtherTimePoints(array.get(), line.stacks, readWhole);
            if (!failure.isEmpty()) {
                postFailure(failure);
                return;
            }
            sayUnreadTimePoints(array.get(), &laterBoxes.texts);
            post(new ProgressEvent(QStringLiteral("Encoding ") + first, 100, 200, false));
            *array->attributes = lastRead->attributes();
            array->setNumberOfTimePoints(int(array->files.size()));
            // The slices the view faces first; the others when it turns to them.
            array->setFirstSliceSet(viewcalls::drawnSliceSet(currentView));
            for (size_t t = 0; t < array->files.size(); ++t)
                if (!array->encode(GL_TEXTURE_2D, -1)) {
                    postFailure(uploadFailure(first, *array));
                    return;
                }
            for (int i = 0; i < array->numberOfChannels(); ++i) {
                array->channels[size_t(i)].palette = paletteFor(i);
                array->channels[size_t(i)].zCurve.resize(array->z());
            }
            const std::vector<QStringList> files{line.stacks};
            post(new ProgressEvent(QStringLiteral("Encoding ") + first, 200, 200, false));
            post(new StackLoadedEvent(array.release(), files));
        } else if (form == CommandLineFiles::SliceRange) {
            int firstSlice = 0, lastSlice = 0;
            QString error;
            if (!line.sliceRange(&firstSlice, &lastSlice, &error)) {
                usage(args[0]);
                return;
            }
            auto array = std::make_unique<VoxelArray>(false);
            ImageFile* lastRead = nullptr;
            NamedFiles described;
            QString failure = severalChannelsIn(line.stacks, described);
            if (failure.isEmpty())
                failure = tooLarge(described.of(line.stacks.front()), line.stacks, true, firstSlice, lastSlice, true);
            if (!failure.isEmpty()) {
                postFailure(failure);
                return;
            }
            auto readRange = [&](ImageFile* file) {
                return file->attributes().fileType != UNKNOWN && file->read(firstSlice, lastSlice, 1)
                       && file->stack() != nullptr;
            };
            // Time-lapse channel files are one stack of all their time points.
            const bool together = timeLapseChannels(line.stacks, described);
            std::vector<QStringList> groups;
            if (together)
                groups.push_back(line.stacks);
            else
                for (const QString& name : line.stacks)
                    groups.push_back(QStringList{name});
            for (const QStringList& names : groups) {
                auto file = described.take(names);
                if (readRange(file.get())) {
                    lastRead = file.get();
                    array->files.push_back(std::move(file));
                } else if (failure.isEmpty()) {
                    failure = openfailure::couldNotReadTogether(names, file.get());
                }
            }
            if (lastRead == nullptr) {
                postFailure(failure);
                return;
            }
            *array->attributes = lastRead->attributes();
            const int channels = lastRead->attributes().channels;
            array->setNumberOfChannels(channels > 1 ? channels : int(line.stacks.size()));
            const int named = std::min(int(array->files.size()), array->numberOfChannels());
            for (int i = 0; i < named; ++i)
                array->channels[size_t(i)].palette = paletteFor(i);
            // Files read together that hold several time points give the
            // stack all of them.
            if (line.stacks.size() == 1 || together) {
                failure = readFurtherTimePoints(array.get(), line.stacks, readRange);
                if (!failure.isEmpty()) {
                    postFailure(failure);
                    return;
                }
            }
            sayUnreadTimePoints(array.get(), &laterBoxes.texts);
            array->setNumberOfTimePoints(int(line.stacks.size() == 1 || together ? array->files.size() : 1));
            if (!array->encodeAll(GL_TEXTURE_2D, -1)) {
                postFailure(uploadFailure(line.stacks.first(), *array));
                return;
            }
            addArray(array.release(), std::vector<QStringList>{line.stacks});
            setCurrentIndex(0);
        } else {
            CommandLineFiles::RawRequest raw;
            QString error;
            if (!line.rawRequest(&raw, &error)) {
                usage(args[0]);
                return;
            }
            std::fprintf(stderr, "loading %s using palette %s\n", qPrintable(raw.file), qPrintable(raw.palette));
            std::fflush(stderr);
            bool missing = false;
            for (const QString& name : {raw.file, raw.palette}) {
                if (!missing && !QFileInfo(name).isFile()) {
                    Prompter::critical(nullptr, QStringLiteral("File does not exist"),
                                       QStringLiteral("Cannot find ") + name);
                    missing = true;
                }
            }
            if (!missing) {
                auto array = std::make_unique<VoxelArray>(false);
                // The file holds slices 0 to last; first to last are read.
                auto file = std::make_unique<ImageFile>(QStringList{raw.file}, raw.header, raw.width, raw.height,
                                                        raw.last + 1, 1, 8);
                qDebug("Created ImageFile");
                if (!file->read(raw.first, raw.last, 1) || file->stack() == nullptr) {
                    postFailure(openfailure::couldNotRead(raw.file, file.get()));
                } else {
                    qDebug("Read ImagFile");
                    *array->attributes = file->attributes();
                    array->files.push_back(std::move(file));
                    array->setNumberOfChannels(1);
                    array->setNumberOfTimePoints(1);
                    if (!array->encodeAll(GL_TEXTURE_2D, -1)) {
                        postFailure(uploadFailure(raw.file, *array));
                    } else {
                        qDebug("Encoded ImageFile");
                        array->setNumberOfChannels(1);
                        // The palette named on the command line, the first it added.
                        array->channels[0].palette = paletteFor(0);
                        const std::vector<QStringList> files{
                            QStringList{QDir::toNativeSeparators(QFileInfo(raw.file).absoluteFilePath())}};
                        addArray(array.release(), files);
                        setCurrentIndex(0);
                        if (mainForm)
                            mainForm->addRecentStack(files, 1, 1);
                    }
                }
            }
        }
    } catch (const std::bad_alloc&) {
        qWarning("Could not allocate memory to load dataset");
    }
    if (glInfoWidget)
        glInfoWidget->doneCurrent();
    if (arrayCount() > 0)
        viewcalls::startRendering(currentView);
}
