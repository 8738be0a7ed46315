// Opening what the command line names, once, when the start-up event is
// handled: palettes here, stacks by the loading thread. GUI thread.
#include "app/commandlinefiles.h"
#include "app/gelkapp.h"
#include "app/openfailure.h"
#include "app/prompter.h"
#include "app/viewcalls.h"
#include "imagefile/imagefile.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/palette/palettefile.h"
#include "render/volume/progressevent.h"
#include "threads/filethread.h"
#include "threads/loadcost.h"
#include "ui/main/mainform.h"

#include <QFileInfo>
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
    return loadcost::refusal(names.front(), std::max(a.timePoints, 1), t, loadcost::available(t));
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

    if (glInfoWidget)
        glInfoWidget->doneCurrent();
    // Every stack, whole, a range of its slices or a raw file, is read and
    // uploaded by the loading thread, as the stack-open and raw-import
    // dialogs have it loaded: the window answers meanwhile and the progress
    // box's Cancel ends the load.
    if (fileThread == nullptr) {
        postFailure(QStringLiteral("Could not allocate fileGL: stacks cannot be loaded."));
        return;
    }
    if (form == CommandLineFiles::Whole || form == CommandLineFiles::SliceRange) {
        int firstSlice = -1, lastSlice = -1;
        QString error;
        if (form == CommandLineFiles::SliceRange && !line.sliceRange(&firstSlice, &lastSlice, &error)) {
            usage(args[0]);
            return;
        }
        loadWholeOnLoadingThread(line.stacks, paletteFor, &laterBoxes.texts, firstSlice, lastSlice);
        return;
    }
    CommandLineFiles::RawRequest raw;
    QString error;
    if (!line.rawRequest(&raw, &error)) {
        usage(args[0]);
        return;
    }
    std::fprintf(stderr, "loading %s using palette %s\n", qPrintable(raw.file), qPrintable(raw.palette));
    std::fflush(stderr);
    for (const QString& name : {raw.file, raw.palette}) {
        if (!QFileInfo(name).isFile()) {
            Prompter::critical(nullptr, QStringLiteral("File does not exist"), QStringLiteral("Cannot find ") + name);
            return;
        }
    }
    if (fileThread->isRunning()) {
        postFailure(QStringLiteral("A stack is still being loaded.  Wait until it is loaded, or cancel it, before "
                                   "opening another."));
        return;
    }
    // An 8-bit, one-channel stack of slices 0 to last, of which first to
    // last are read, in the palette named with it (the first it added).
    fileThread->reset();
    fileThread->setFiles({QStringList{QFileInfo(raw.file).absoluteFilePath()}});
    fileThread->setFileType(UNKNOWN);
    fileThread->setTimePoints(1);
    fileThread->setRawFormat(raw.header, raw.width, raw.height, raw.last + 1, 1, 8);
    const LoadRequest& r = fileThread->request();
    fileThread->setLoadOptions(raw.first, raw.last, 1, r.subsample, LoadRequest::Texture2D, false, -1, false);
    fileThread->setPalettes({paletteFor(0)});
    fileThread->start();
}
