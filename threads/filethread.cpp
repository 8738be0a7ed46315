#include "threads/filethread.h"

#include "app/gelkapp.h"
#include "app/messagehandler.h"
#include "app/openfailure.h"
#include "app/stackloadedevent.h"
#include "app/viewcalls.h"
#include "imagefile/channelfilesio.h"
#include "imagefile/forcedunwind.h"
#include "imagefile/imagefile.h"
#include "imagefile/threadpool.h"
#include "imagefile/unreadnote.h"
#include "render/gl/driverfence.h"
#include "render/gl/glextensions.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/volume/progressevent.h"
#include "render/volume/voxelarray.h"
#include "threads/filewidget.h"
#include "threads/loadcost.h"
#include "ui/main/mainform.h"

#include <QColor>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <utility>

namespace {

int defaultEncode()
{
    GelkApplication* app = application();
    return app ? app->defaultEncode : 0;
}

void post(QEvent* event)
{
    if (QCoreApplication* receiver = QCoreApplication::instance())
        QCoreApplication::postEvent(receiver, event);
    else
        delete event;
}

// The file names of a load as its messages name them: one file, or the
// first and last of a series.
QString listedName(const QStringList& names)
{
    if (names.isEmpty())
        return QStringLiteral("the stack");
    return names.size() == 1 ? QFileInfo(names.front()).fileName()
                             : QFileInfo(names.front()).fileName() + QStringLiteral(" ... ") +
                                   QFileInfo(names.back()).fileName();
}

int clampedTotal(qint64 units)
{
    return int(std::min<qint64>(units, INT_MAX));
}

// A call made on the program's worker threads while the caller goes on with
// other work: result() waits for it and gives its answer or rethrows what it
// threw. Going out of scope waits for it too, so what the call reads
// outlives it.
// Time points of fewer samples than this are read by the loading thread
// itself.
constexpr double BackgroundReadBytes = 4096;

class BackgroundCall
{
public:
    explicit BackgroundCall(std::function<bool()> call)
    {
        auto promise = std::make_shared<std::promise<bool>>();
        m_result = promise->get_future();
        // A pool task must not throw: what the call throws rides in the promise.
        ThreadPool::global().post([promise, call = std::move(call)]() KEEPS_NO_FORCED_UNWIND {
            try {
                promise->set_value(call());
            } catch (abi::__forced_unwind&) {
                throw;
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    }
    ~BackgroundCall()
    {
        if (m_result.valid())
            m_result.wait();
    }
    BackgroundCall(const BackgroundCall&) = delete;
    BackgroundCall& operator=(const BackgroundCall&) = delete;

    bool result() { return m_result.get(); }

private:
    std::future<bool> m_result;
};

} // namespace

FileThread::FileThread()
    : QThread(nullptr)
{
    m_request.channels = 0;
    m_request.timePoints = 0;
    m_request.target = LoadRequest::targetFor(defaultEncode(), LoadRequest::Texture2D);
    // A session file that has moved is looked for by the main window; the
    // path it writes into the node is used when a file is there.
    m_locate = [](QDomText& node) {
        GelkApplication* a = application();
        if (a == nullptr || a->mainForm == nullptr)
            return false;
        a->mainForm->findMissingFile(&node);
        return true;
    };
    GelkApplication* app = application();
    const QGLWidget* share = app ? app->glInfoWidget : nullptr;
    try {
        // Never shown, so it has no parent window to be shown with.
        fileWidget = new FileWidget(nullptr, "filestuff", share);
        fileWidget->updateGL();
        fileWidget->doneCurrent();
    } catch (const std::bad_alloc&) {
        qWarning("Could not allocate fileGL");
        fileWidget = nullptr;
    }
}

FileThread::~FileThread()
{
    cancel();
    wait();
    delete fileWidget;
}

bool FileThread::refuseWhileRunning(const char* what) const
{
    if (isRunning() && QThread::currentThread() != this) {
        qWarning("The loading thread is busy; %s refused", what);
        return true;
    }
    return false;
}

void FileThread::setUseRange(bool use)
{
    if (refuseWhileRunning("setUseRange"))
        return;
    m_request.useRange = use;
    if (!use) {
        m_request.first = 0;
        m_request.last = 0;
        m_request.step = 1;
        m_request.resliceSlices = 0;
        m_request.reslice = false;
        m_request.conserve = false;
        m_request.target = LoadRequest::targetFor(defaultEncode(), m_request.target);
    }
}

void FileThread::setLoadOptions(int first, int last, int step, int subsample, unsigned target, bool reslice,
                                int resliceSlices, bool conserve)
{
    if (refuseWhileRunning("setLoadOptions"))
        return;
    m_request.first = first;
    m_request.last = last;
    m_request.step = step;
    m_request.subsample = subsample;
    m_request.target = target;
    m_request.reslice = reslice;
    m_request.resliceSlices = resliceSlices;
    m_request.conserve = conserve;
    m_request.useRange = true;
}

void FileThread::setRawFormat(int headerOffset, int x, int y, int z, int channels, int bitDepth)
{
    if (refuseWhileRunning("setRawFormat"))
        return;
    m_request.headerOffset = headerOffset;
    m_request.rawX = x;
    m_request.rawY = y;
    m_request.rawZ = z;
    m_request.channels = channels;
    m_request.rawBitDepth = bitDepth;
    m_request.raw = true;
}

void FileThread::setFiles(const std::vector<QStringList>& files)
{
    if (!refuseWhileRunning("setFiles"))
        m_request.files = files;
}

void FileThread::setLeftOut(const QStringList& names)
{
    if (!refuseWhileRunning("setLeftOut"))
        m_request.leftOut = names;
}

void FileThread::setVaryingNote(const QString& note)
{
    if (!refuseWhileRunning("setVaryingNote"))
        m_request.varyingNote = note;
}

void FileThread::setTimePoints(int n)
{
    if (!refuseWhileRunning("setTimePoints"))
        m_request.timePoints = n;
}

void FileThread::setChannels(int n)
{
    if (!refuseWhileRunning("setChannels"))
        m_request.channels = n;
}

void FileThread::setFileType(ImageFileType type)
{
    if (!refuseWhileRunning("setFileType"))
        m_request.fileType = type;
}

void FileThread::setDescribedFiles(std::shared_ptr<ImageFile> description, const QStringList& files)
{
    if (refuseWhileRunning("setDescribedFiles"))
        return;
    m_request.described = std::move(description);
    m_request.describedFiles = m_request.described ? files : QStringList();
}

void FileThread::setPalettes(const std::vector<int>& palettes)
{
    if (refuseWhileRunning("setPalettes"))
        return;
    m_request.sessionPalettes = palettes;
}

void FileThread::setScale(double x, double y, double z)
{
    if (refuseWhileRunning("setScale"))
        return;
    const bool valid = x >= 0.0 && y >= 0.0 && z >= 0.0;
    m_request.scale[0] = valid ? x : -1.0;
    m_request.scale[1] = valid ? y : -1.0;
    m_request.scale[2] = valid ? z : -1.0;
}

void FileThread::setCrop(int xmin, int xmax, int ymin, int ymax, int zmin, int zmax)
{
    if (refuseWhileRunning("setCrop"))
        return;
    const int values[6] = {xmin, xmax, ymin, ymax, zmin, zmax};
    const bool valid = std::all_of(values, values + 6, [](int v) { return v >= 0; });
    for (int i = 0; i < 6; ++i)
        m_request.crop[i] = valid ? values[i] : -1;
}

void FileThread::setSessionElement(const QDomElement& element)
{
    if (!refuseWhileRunning("setSessionElement"))
        m_sessionElement = element;
}

void FileThread::setMissingFileLocator(LoadRequest::MissingFileLocator locate)
{
    if (!refuseWhileRunning("setMissingFileLocator"))
        m_locate = std::move(locate);
}

void FileThread::reset()
{
    if (refuseWhileRunning("reset"))
        return;
    std::vector<QStringList> files = std::move(m_request.files);
    const unsigned target = m_request.target;
    m_request = LoadRequest();
    m_request.files = std::move(files);
    qDebug("defaultEncode %d", defaultEncode());
    m_request.target = LoadRequest::targetFor(defaultEncode(), target);
    delete m_array; // the run's context is current when a run left one
    m_array = nullptr;
    m_parsed.clear();
    m_sessionElement = QDomElement();
    m_progress = 0;
    m_total = 1;
    m_postedPercent = -1;
    m_postedTotal = -1;
    m_running = false;
    if (fileWidget != nullptr && QThread::currentThread() == this)
        fileWidget->doneCurrent();
}

void FileThread::setProgressGate(std::function<void()> gate)
{
    if (refuseWhileRunning("setProgressGate"))
        return;
    m_progressGate = std::move(gate);
}

bool FileThread::start(Priority priority)
{
    if (isRunning()) {
        qWarning("The loading thread is busy; the new load is not started");
        return false;
    }
    if (fileWidget != nullptr)
        glplatform::moveToThread(fileWidget, this);
    // Armed here, not when the run begins: a cancel that comes before the
    // thread has begun its run ends that run.
    m_running = true;
    QThread::start(priority);
    return true;
}

// ---------------------------------------------------------------- the run

void FileThread::postProgress(const QString& text, int progress, int total, bool done)
{
    if (!m_running) {
        post(new ProgressEvent(QString(), 1, 1, true));
        return;
    }
    // Each event has the GUI thread lay out and draw the progress box again;
    // a step it would not show is not posted.
    const int percent = total > 0 ? int(std::min<qint64>(qint64(progress) * 100 / total, 100)) : -1;
    if (!done && total == m_postedTotal && percent == m_postedPercent)
        return;
    m_postedTotal = total;
    m_postedPercent = percent;
    post(new ProgressEvent(text, progress, total, done));
    if (m_progressGate)
        m_progressGate();
}

void FileThread::postDone(const QString& text, int progress, int total)
{
    postProgress(text, progress, total, true);
    m_running = false;
}

KEEPS_NO_FORCED_UNWIND void FileThread::run()
{
    const bool haveContext = fileWidget != nullptr && fileWidget->isValid();
    try {
        // A cancel ends the work split over the pool at its next range: the
        // read, the statistics and the upload's conversions.
        const ThreadPool::StopWhen stop([this] { return !m_running; });
        if (!haveContext) {
            postDone(QStringLiteral("Could not allocate fileGL: stacks cannot be loaded."), 0, 0);
        } else {
            fileWidget->makeCurrent();
            load();
        }
    } catch (const std::bad_alloc&) {
        const QStringList names = m_request.files.empty() ? QStringList() : m_request.files.front();
        postDone(QStringLiteral("Could not allocate memory for loading ") + listedName(names), 0, 0);
    } catch (const ThreadPool::Stopped&) {
        postDone(QString(), 1, 1); // cancelled: the box closes, nothing is said
    } catch (abi::__forced_unwind&) {
        throw; // ended by force at exit: the thread must end
    } catch (...) {
        postDone(QStringLiteral("Unknown Critical file load error!  Please report this."), 1, 1);
    }
    if (haveContext)
        fileWidget->makeCurrent(); // the array of a failed run is deleted in its context
    reset();
    if (fileWidget != nullptr)
        glplatform::returnToGuiThread(fileWidget);
}

bool FileThread::askForMissingFile(QDomText& node)
{
    if (!m_locate)
        return false;
    bool found = false;
    // The question is asked in the GUI thread; this thread waits for the answer.
    // A load cancelled before the question comes up asks nothing.
    QMetaObject::invokeMethod(this, [&] { found = m_running && m_locate(node); }, Qt::BlockingQueuedConnection);
    return found;
}

bool FileThread::load()
{
    LoadRequest& r = m_request;
    // Said once, by this load.
    const QStringList leftOut = std::exchange(r.leftOut, QStringList());
    const QString varyingNote = std::exchange(r.varyingNote, QString());
    if (m_sessionElement.tagName() == QLatin1String("stack")) {
        QString why;
        if (!r.readSessionStack(m_sessionElement, [this](QDomText& node) { return askForMissingFile(node); }, &why)) {
            if (!why.isEmpty()) // empty: the user gave up looking for a file
                postDone(why, 0, 0);
            return false;
        }
    }
    if (r.useRange && qint64(r.last) - qint64(r.first) + 1 <= 0) {
        postDone(QStringLiteral("Error: trying to load 0 slices"), 0, 0);
        return false;
    }
    if (r.useRange && r.step < 1) {
        postDone(QStringLiteral("Error: a slice step of %1 reads no slices").arg(r.step), 0, 0);
        return false;
    }
    if (r.files.empty() || r.files.front().isEmpty()) {
        postDone(QStringLiteral("No files to load"), 0, 0);
        return false;
    }
    m_progress = 0;
    m_unreadTimePoints.clear();
    m_firstName.clear();
    try {
        m_array = new VoxelArray(r.conserve);
    } catch (const std::bad_alloc&) {
        qWarning("Could not allocate a VoxelArray");
        m_running = false;
        return false;
    }
    m_array->setNumberOfChannels(r.channels);
    m_array->setNumberOfTimePoints(r.timePoints);

    QString unidentified;
    if (r.fileType == UNKNOWN && !r.raw) {
        // Described as the first time point is read, so that channel files
        // that do not fit together are named here.
        // The description is kept for reading the time points.
        ImageFile* probe = parsedFiles(0);
        r.fileType = probe->attributes().fileType;
        if (r.fileType == UNKNOWN) {
            const bool ownChannelFiles = !r.channelFiles.empty() && r.channelFiles.front().size() > 1;
            unidentified = ownChannelFiles && !probe->shownMessages().isEmpty()
                               ? probe->shownMessages().join(QLatin1Char(' '))
                           : r.files.front().size() > 1 && probe->io != nullptr
                               ? openfailure::couldNotReadTogether(r.files.front(), probe)
                           // Refused before a reader was made: the library
                           // names the file (a FIFO among them, say).
                           : r.files.front().size() > 1
                               ? openfailure::unreadMember(r.files.front(), probe)
                               : openfailure::whyNotOpened(r.files.front().front(), probe);
        }
    }
    if (!r.raw && r.fileType != UNKNOWN && !(rangeInFile() && fitsInMemory()))
        return false;
    bool loaded = false;
    if (r.fileType == TIFF)
        loaded = loadTiffSeries();
    else if (r.fileType == UNKNOWN && r.raw)
        loaded = loadFiles(true);
    else if (r.fileType == UNKNOWN) {
        postDone(unidentified, 1, 1);
        return false;
    } else
        loaded = loadFiles(false);
    if (!loaded || !m_running)
        return false;

    applySessionScale(m_array, r);
    if (GelkApplication* app = application()) {
        // The palettes are made here, in this thread's shared context.
        // Counting, appending and assigning are one step under listMutex: a
        // palette the GUI thread appends meanwhile comes before or after
        // them all, never between. New palettes upload their tables: the
        // driver fence comes before the list mutex, which a frame of a view
        // takes while it holds the fence.
        const DriverFence fence;
        const ListLock lock(&app->listMutex);
        for (auto& p : newPalettes(m_array->numberOfChannels(), r.sessionPalettes, app->paletteCountLocked(),
                                   app->paletteGeneration))
            app->appendPaletteLocked(std::move(p));
        assignPalettes(m_array, r.sessionPalettes, app->paletteCountLocked());
    }
    applyStackSettings(m_array, r);

    fileWidget->doneCurrent();
    qDebug("bitdepth is %d", m_array->bitDepth());
    post(new StackLoadedEvent(m_array, r.files));
    m_array = nullptr;
    // A stack whose files were all read, shown without the files beside its
    // set or taken in the order of names that vary in several numbers, is no
    // load error: its box says what was left out, or in what order.
    const bool allRead = m_unreadTimePoints.isEmpty();
    if (!leftOut.isEmpty()) {
        const QString note = leftOutNote(leftOut);
        m_unreadTimePoints = m_unreadTimePoints.isEmpty() ? note : m_unreadTimePoints + QLatin1Char('\n') + note;
    }
    if (!varyingNote.isEmpty())
        m_unreadTimePoints += (m_unreadTimePoints.isEmpty() ? QString() : QStringLiteral("\n")) + varyingNote;
    if (!m_unreadTimePoints.isEmpty()) {
        // The stack is there, but not all that its files hold.
        qWarning().noquote() << m_unreadTimePoints;
        auto* said = new ProgressEvent(m_unreadTimePoints, 1, 1, true);
        if (allRead)
            said->setCaption(leftOut.isEmpty() ? QStringLiteral("Files loaded in name order")
                                               : QStringLiteral("Files left out"));
        post(said);
    }
    return true;
}

bool FileThread::fitsInMemory()
{
    const LoadRequest& r = m_request;
    const ImageFile* probe = parsedFiles(0);
    const StackAttributes& a = probe->attributes();
    const qint64 lists = qint64(r.files.size());
    // A TIFF series names its channels' files apart; a single list of
    // files that hold several time points gives the stack all of them.
    qint64 timePoints = lists;
    int channels = a.channels;
    if (r.fileType == TIFF && lists != r.timePoints) {
        timePoints = r.timePoints;
        channels = std::max(r.channels, 1);
    } else if (lists == 1) {
        timePoints = std::max(a.timePoints, 1);
    }
    loadcost::TimePoint t = loadcost::TimePoint::of(a, r.useRange, r.first, r.last, r.step, r.subsample, r.conserve,
                                                    r.target != LoadRequest::Texture3D);
    t.channels = std::max(channels, 1);
    if (GelkApplication* app = application())
        t.firstSet = viewcalls::drawnSliceSet(app->currentView);
    const QString why = loadcost::refusal(r.files.front().front(), timePoints, t, loadcost::available(t));
    if (why.isEmpty())
        return true;
    postDone(why, 0, 0);
    return false;
}

bool FileThread::rangeInFile()
{
    const LoadRequest& r = m_request;
    if (!r.useRange)
        return true;
    const StackAttributes& a = parsedFiles(0)->attributes();
    if (r.first >= 0 && r.last < a.fileZ)
        return true;
    // A session's file may have been written again with fewer slices.
    const QString file = QFileInfo(r.files.front().front()).fileName();
    postDone(QStringLiteral("%1 slices %2 to %3, %4 has %5")
                 .arg(r.fromSession ? QStringLiteral("the session asks for") : QStringLiteral("the load asks for"),
                      QString::number(qint64(r.first) + 1), QString::number(qint64(r.last) + 1), file,
                      QString::number(std::max(a.fileZ, 0))),
             0, 0);
    return false;
}

bool FileThread::fitsFirstTimePoint(const ImageFile* file, const QStringList& names)
{
    const QString misfit = misfitOfFirstTimePoint(file, names);
    if (misfit.isEmpty())
        return true;
    postDone(misfit, 0, 0);
    return false;
}

QString FileThread::misfitOfFirstTimePoint(const ImageFile* file, const QStringList& names)
{
    const StackAttributes& a = file->attributes();
    const QString name = names.isEmpty() ? file->name() : names.front();
    if (m_firstName.isEmpty()) {
        m_first = a;
        m_firstName = name;
        return QString();
    }
    const LoadRequest& r = m_request;
    // A range of slices reads the same slices of every file that holds them.
    const bool slicesDiffer = r.useRange ? qint64(r.last) >= a.fileZ && a.fileZ != m_first.fileZ
                                         : a.fileZ != m_first.fileZ;
    if (a.fileX == m_first.fileX && a.fileY == m_first.fileY && !slicesDiffer && a.channels == m_first.channels
        && (a.bitDepth > 8) == (m_first.bitDepth > 8))
        return QString();
    return ChannelFilesIO::sizesDiffer(name, a, m_firstName, m_first, QStringLiteral("time points"));
}

bool FileThread::readAsAsked(ImageFile* file) const
{
    // The range is read as asked, also when it is one slice or holds no
    // layer at all (the read then says why).
    const LoadRequest& r = m_request;
    // Also on the pool thread that reads the next time point meanwhile.
    const ThreadPool::StopWhen stop([this] { return !m_running; });
    return r.useRange ? file->read(r.first, r.last, r.step) : file->readAll();
}

bool FileThread::failTimePoint(ImageFile* file, const QStringList& names)
{
    // Memory that could not be had is said as such, with the file it was for;
    // a file no reader took is refused as such.
    QStringList said;
    if (file->attributes().fileType != UNKNOWN)
        said = file->messages();
    if (m_array != nullptr)
        said += m_array->messages();
    for (const QString& m : said)
        if (m.startsWith(QLatin1String("Could not allocate"))) {
            postDone(m + QStringLiteral(" while loading ") + listedName(names), 0, 0);
            return false;
        }
    postDone(loadErrorText(file, application() ? application()->renderMode() : renderCapabilities().chooseRenderMode(),
                           names),
             0, 0);
    return false;
}

bool FileThread::endTimePointsAt(int t, int total, ImageFile* file, const QStringList& names, size_t lists)
{
    if (t < 1 || file == nullptr || m_array == nullptr)
        return file != nullptr ? failTimePoint(file, names) : false;
    // Memory that could not be had fails the load, as in the first (a file
    // no reader took says only that no reader was made).
    const QStringList said =
        (file->attributes().fileType != UNKNOWN ? file->messages() : QStringList()) + m_array->messages();
    for (const QString& m : said)
        if (m.startsWith(QLatin1String("Could not allocate")))
            return failTimePoint(file, names);
    const QString note = timePointsReadNote(t, total, openfailure::unreadMember(names, file));
    m_unreadTimePoints = m_unreadTimePoints.isEmpty() ? note : m_unreadTimePoints + QLatin1Char('\n') + note;
    // The stack is the time points read, whole as a load of only those
    // leaves it, and lists the files it holds.
    m_array->keepTimePoints(t);
    if (m_request.files.size() > lists)
        m_request.files.resize(lists);
    if (m_request.channelFiles.size() > lists)
        m_request.channelFiles.resize(lists);
    m_request.timePoints = t;
    return true;
}

// Appends the read time point t and encodes it; the array owns the file.
bool FileThread::encodeTimePoint(std::unique_ptr<ImageFile> owned, int t, bool report)
{
    const LoadRequest& r = m_request;
    ImageFile* file = owned.get();
    if (r.subsample > 1)
        file->subSample(r.subsample);
    if (report)
        qDebug("before push time %d", t);
    m_array->files.push_back(std::move(owned));
    if (t == 0) {
        // The view shows the stack first from the side it faces now: that
        // slice set is made with the load, the others when first drawn.
        if (GelkApplication* app = application())
            m_array->setFirstSliceSet(viewcalls::drawnSliceSet(app->currentView));
        *m_array->attributes = file->attributes();
        // The file knows its channels better than a stored count.
        if (file->attributes().channels != m_array->numberOfChannels() && file->attributes().channels > 0)
            m_array->setNumberOfChannels(file->attributes().channels);
    }
    if (report)
        qDebug("Before encode");
    return true;
}

// The stack of time point t: its channels from their own files when the
// request groups them so, else all its files read together.
ImageFile* FileThread::openTimePoint(int t) const
{
    const LoadRequest& r = m_request;
    if (size_t(t) < r.channelFiles.size() && r.channelFiles[size_t(t)].size() > 1)
        return new ImageFile(r.channelFiles[size_t(t)]);
    return new ImageFile(r.files[size_t(t)]);
}

// The files of list `list` as opened and described once for the whole
// load: a list named again for later time points (a session of a file that
// holds several) is served by the first one's description and reader.
ImageFile* FileThread::parsedFiles(int list)
{
    const LoadRequest& r = m_request;
    const auto groupOf = [&r](size_t t) {
        return t < r.channelFiles.size() ? r.channelFiles[t] : QVector<QStringList>();
    };
    const size_t mine = size_t(list);
    size_t first = mine;
    for (size_t j = 0; j < mine; ++j)
        if (r.files[j] == r.files[mine] && groupOf(j) == groupOf(mine)) {
            first = j;
            break;
        }
    if (m_parsed.size() < r.files.size())
        m_parsed.resize(r.files.size());
    // The caller's description of the first list serves it, read alone.
    if (!m_parsed[first] && first == 0 && r.described && r.describedFiles == r.files.front()
        && groupOf(0).size() < 2)
        m_parsed[first] = r.described;
    if (!m_parsed[first])
        m_parsed[first].reset(openTimePoint(int(first)));
    return m_parsed[first].get();
}

bool FileThread::cancelledUpload()
{
    postProgress(QString(), m_progress, m_total, false);
    return false;
}

bool FileThread::loadFiles(bool rawFiles)
{
    LoadRequest& r = m_request;
    // A cancel stops a time point's upload between its textures.
    const auto stopOnCancel = [this] { return !m_running; };
    const int lists = int(r.files.size());
    m_progress = 0;
    m_total = clampedTotal(qint64(lists) * 200);
    if (m_array->numberOfTimePoints() != lists)
        m_array->setNumberOfTimePoints(lists); // one list per time point
    // A time point read and waiting for its upload. The one after it is read
    // on the worker threads while this thread uploads it, unless the stack
    // conserves memory: then no two time points' samples are held at once.
    std::unique_ptr<ImageFile> ready;
    QStringList readyNames;
    int readyTimePoint = 0;
    const auto uploadReady = [&]() -> bool {
        if (!ready)
            return true;
        ImageFile* kept = ready.get();
        encodeTimePoint(std::move(ready), readyTimePoint, !rawFiles);
        m_progress += 100;
        postProgress(QStringLiteral("Encoding ") + readyNames.front(), m_progress, m_total, false);
        if (!m_array->encode(r.target, r.reslice ? r.resliceSlices : -1, stopOnCancel)) {
            if (!m_running) {
                // Cancelled during the upload: it kept nothing of the time
                // point, and the load says that it ended.
                return cancelledUpload();
            }
            for (const QString& m : m_array->messages())
                qWarning().noquote() << m;
            return failTimePoint(kept, readyNames);
        }
        m_progress += 100;
        postProgress(QString(), m_progress, m_total, false);
        return true;
    };
    // What ends the load before time point t is read comes after the upload
    // of the one before it, as when they are read one by one.
    const auto failAfterReady = [&](const std::function<bool()>& fail) { return uploadReady() && fail(); };
    int t = 0; // the stack's time point read next
    // A time point after the first that cannot be read ends the stack's
    // time points before it (ended), once the one before it is uploaded;
    // the first fails the load.
    bool ended = false;
    const auto failOrEnd = [&](ImageFile* file, const QStringList& names, size_t keptLists) {
        if (t < 1)
            return failTimePoint(file, names);
        if (!uploadReady())
            return false; // said
        ended = endTimePointsAt(t, m_array->numberOfTimePoints(), file, names, keptLists);
        return ended;
    };
    for (int i = 0; i < lists && m_running && !ended; ++i) {
        const QStringList names = r.files[size_t(i)];
        if (names.isEmpty()) {
            return failAfterReady([&] {
                postDone(QStringLiteral("Time point %1 lists no files.").arg(timePointNumber(t)), 0, 0);
                return false;
            });
        }
        // The files are described once; each of their time points is read
        // through that description into a stack of its own.
        std::unique_ptr<ImageFile> rawParsed;
        if (rawFiles)
            rawParsed.reset(
                new ImageFile(names, r.headerOffset, r.rawX, r.rawY, r.rawZ, r.channels, r.rawBitDepth));
        ImageFile* parsed = rawFiles ? rawParsed.get() : parsedFiles(i);
        // Files that hold several time points give the stack one each.
        QString why;
        const std::vector<int> fileTimePoints =
            ImageFile::timePointsToRead(r.files, size_t(i), parsed->attributes().timePoints, &why);
        if (!parsed->unreadTimePoints.isEmpty() && m_unreadTimePoints.isEmpty())
            m_unreadTimePoints = parsed->unreadTimePoints;
        if (fileTimePoints.size() > 1) {
            m_array->setNumberOfTimePoints(int(fileTimePoints.size()));
            m_total = clampedTotal(qint64(fileTimePoints.size()) * 200);
        }
        postProgress(QStringLiteral("Loading ") + names.front(), m_progress, m_total, false);
        if (!rawFiles && parsed->attributes().fileType == UNKNOWN) {
            if (!failOrEnd(parsed, names, size_t(i)))
                return false;
            break;
        }
        if (fileTimePoints.empty()) {
            return failAfterReady([&] {
                postDone(why, 0, 0);
                return false;
            });
        }
        for (size_t k = 0; k < fileTimePoints.size() && m_running && !ended; ++k, ++t) {
            // The lines of a time point go out together.
            const HeldDebugLines held;
            if (k > 0)
                postProgress(QStringLiteral("Loading ") + names.front(), m_progress, m_total, false);
            // A list whose earlier time points are read is kept for them.
            const size_t keptLists = size_t(i) + (k > 0 ? 1 : 0);
            std::unique_ptr<ImageFile> file = parsed->atTimePoint(fileTimePoints[k]);
            if (!file)
                return failAfterReady([&] { return failTimePoint(parsed, names); });
            const QString misfit = misfitOfFirstTimePoint(file.get(), names);
            if (!misfit.isEmpty()) {
                return failAfterReady([&] {
                    postDone(misfit, 0, 0);
                    return false;
                });
            }
            ImageFile* reading = file.get();
            const auto read = [this, reading] { return readAsAsked(reading); };
            bool readWell = false;
            // A tiny time point is read here: handing it to a worker would
            // take longer than reading it.
            const StackAttributes& sizes = reading->attributes();
            const double bytes = double(std::max(sizes.fileX, 0)) * std::max(sizes.fileY, 0)
                                 * std::max(sizes.fileZ, 0) * std::max(sizes.channels, 1) * (sizes.bitDepth > 8 ? 2 : 1);
            if (ready && !r.conserve && bytes >= BackgroundReadBytes) {
                BackgroundCall background(read);
                if (!uploadReady())
                    return false; // the read ends before the file is freed
                readWell = background.result();
            } else {
                if (!uploadReady())
                    return false;
                readWell = read();
            }
            if (!readWell) {
                if (!failOrEnd(file.get(), names, keptLists))
                    return false;
                break;
            }
            ready = std::move(file);
            readyNames = names;
            readyTimePoint = t;
        }
    }
    {
        // The last upload ends the stack's, with a line for each of its
        // time points.
        const HeldDebugLines held;
        if (m_running && !uploadReady())
            return false; // said
    }
    if (!m_running) {
        // Cancelled with a time point read and not uploaded: the load still
        // says that it ended.
        postProgress(QString(), m_progress, m_total, false);
        return false;
    }
    return true;
}

bool FileThread::loadTiffSeries()
{
    LoadRequest& r = m_request;
    // A cancel stops a time point's upload between its textures.
    const auto stopOnCancel = [this] { return !m_running; };
    const int lists = int(r.files.size());
    m_progress = 0;
    m_total = clampedTotal(qint64(lists) * 200);
    if (lists == r.timePoints) {
        m_array->setNumberOfTimePoints(lists);
        for (int t = 0; t < lists && m_running; ++t) {
            const HeldDebugLines held; // the lines of a time point go out together
            const QStringList names = r.files[size_t(t)];
            if (names.isEmpty()) {
                postDone(QStringLiteral("Time point %1 lists no files.").arg(timePointNumber(t)), 0, 0);
                return false;
            }
            // The first time point reads through the description the load
            // began with.
            std::unique_ptr<ImageFile> file = t == 0 ? parsedFiles(0)->atTimePoint(0) : nullptr;
            if (!file)
                file.reset(openTimePoint(t));
            postProgress(QStringLiteral("Loading ") + names.front(), m_progress, m_total, false);
            // One that cannot be read after the first ends the time points.
            if (file->attributes().fileType == UNKNOWN)
                return endTimePointsAt(t, lists, file.get(), names, size_t(t));
            if (!fitsFirstTimePoint(file.get(), names))
                return false;
            if (!readAsAsked(file.get()))
                return endTimePointsAt(t, lists, file.get(), names, size_t(t));
            ImageFile* kept = file.get();
            encodeTimePoint(std::move(file), t, false);
            m_progress += 100;
            postProgress(QStringLiteral("Encoding ") + names.front(), m_progress, m_total, false);
            if (!m_array->encode(r.target, r.reslice ? r.resliceSlices : -1, stopOnCancel))
                return m_running ? failTimePoint(kept, names) : cancelledUpload();
            m_progress += 100;
            postProgress(QString(), m_progress, m_total, false);
        }
        return m_running;
    }

    // One list per (time point, channel), time-major.
    const qint64 needed = qint64(r.channels) * r.timePoints;
    if (r.channels < 1 || r.timePoints < 1 || lists < needed) {
        postDone(QStringLiteral("The TIFF series lists %1 sets of files, but %2 channels and %3 time points need %4.")
                     .arg(lists)
                     .arg(r.channels)
                     .arg(r.timePoints)
                     .arg(needed),
                 0, 0);
        return false;
    }
    const int C = r.channels;
    // Each channel's lists in time order, to tell which time point of its
    // file each list reads.
    std::vector<std::vector<QStringList>> channelLists(static_cast<size_t>(C));
    for (int u = 0; u < r.timePoints; ++u)
        for (int c = 0; c < C; ++c)
            channelLists[size_t(c)].push_back(r.files[size_t(C * u + c)]);
    m_array->setNumberOfTimePoints(r.timePoints);
    for (int t = 0; t < r.timePoints && m_running; ++t) {
        std::unique_ptr<ImageFile> merged(new ImageFile());
        std::vector<std::unique_ptr<ImageFile>> parts;
        for (int c = 0; c < C && m_running; ++c) {
            const QStringList names = r.files[size_t(C * t + c)];
            if (names.isEmpty()) {
                postDone(QStringLiteral("Channel %1 of time point %2 lists no files.").arg(c + 1).arg(timePointNumber(t)),
                         0, 0);
                return false;
            }
            // A channel's file that holds several time points gives each
            // time point its own one, as files named per time point do.
            ImageFile* parsed = parsedFiles(C * t + c);
            postProgress(QStringLiteral("Loading ") + names.front(), m_progress, m_total, false);
            m_progress += 100;
            // A channel that cannot be read after the first time point ends
            // the time points read whole.
            if (parsed->attributes().fileType == UNKNOWN)
                return endTimePointsAt(t, r.timePoints, parsed, names, size_t(C * t));
            QString why;
            const std::vector<int> own = ImageFile::timePointsToRead(channelLists[size_t(c)], size_t(t),
                                                                     parsed->attributes().timePoints, &why);
            if (own.size() != 1) {
                postDone(own.empty() ? why
                                     : QStringLiteral("%1 holds %2 time points, but the stack names it for one time "
                                                      "point.")
                                           .arg(QFileInfo(names.front()).fileName(), QString::number(own.size())),
                         0, 0);
                return false;
            }
            std::unique_ptr<ImageFile> file = parsed->atTimePoint(own.front());
            if (!file)
                return failTimePoint(parsed, names);
            if (!readAsAsked(file.get()))
                return endTimePointsAt(t, r.timePoints, file.get(), names, size_t(C * t));
            parts.push_back(std::move(file));
        }
        if (!m_running)
            return false;
        std::vector<ImageFile*> stacks;
        for (auto& p : parts)
            stacks.push_back(p.get());
        std::puts("before merge");
        const bool ok = merged->mergeStacks(stacks);
        std::puts("after merge");
        std::fflush(stdout);
        parts.clear();
        if (!ok)
            return failTimePoint(merged.get(), r.files[size_t(C * t)]);
        ImageFile* kept = merged.get();
        encodeTimePoint(std::move(merged), t, false);
        postProgress(QStringLiteral("Encoding ") + r.files[size_t(C * t)].front(), m_progress, m_total, false);
        if (!m_array->encode(r.target, r.reslice ? r.resliceSlices : -1, stopOnCancel))
            return m_running ? failTimePoint(kept, r.files[size_t(C * t)]) : cancelledUpload();
        m_progress += C * 100;
        postProgress(QString(), m_progress, m_total, false);
    }
    qDebug("made it through");
    return m_running;
}

// ------------------------------------------------------- after the load

void FileThread::applySessionScale(VoxelArray* array, const LoadRequest& r)
{
    array->subsample = r.subsample;
    StackAttributes& a = *array->attributes;
    // An imposed voxel size is the file's: the stack holds every step-th
    // slice of it (a range of one layer has no spacing for its step to widen).
    if (r.scale[0] > 0 && r.scale[1] > 0 && r.scale[2] > 0) {
        a.dimX = r.scale[0];
        a.dimY = r.scale[1];
        a.dimZ = r.scale[2] * (r.useRange ? ImageFile::spacingOfRange(r.first, r.last, r.step) : 1);
    }
    if (r.fromSession) {
        for (int i = 0; i < 3; ++i)
            array->scale[i] = r.sessionScale[i];
        array->preserveScale = r.preserveScale;
        if (r.sessionDimensions[0] > 0)
            a.dimX = r.sessionDimensions[0];
        if (r.sessionDimensions[1] > 0)
            a.dimY = r.sessionDimensions[1];
        if (r.sessionDimensions[2] > 0)
            a.dimZ = r.sessionDimensions[2];
        if (array->scale[0] > 0 && array->scale[1] > 0 && array->scale[2] > 0)
            return;
    }
    // The readers leave dimZ at the spacing of the slices read.
    scaleFromVoxelSize(a.dimX, a.dimY, a.dimZ, array->scale);
}

std::vector<std::unique_ptr<Palette>> FileThread::newPalettes(int channels, const std::vector<int>& sessionPalettes,
                                                              int existing, int generation)
{
    std::vector<std::unique_ptr<Palette>> made;
    const size_t C = size_t(std::max(channels, 0));
    if (C == 0 || sessionPalettes.size() == C)
        return made;
    size_t count = size_t(std::max(existing, 0));
    auto add = [&](Palette* p) {
        made.emplace_back(p);
        ++count;
    };
    if (count < C && generation == 1) {
        if (C > 1)
            add(new Palette(QColor(Qt::red), 8));
        if (count < C)
            add(new Palette(QColor(Qt::green), 8));
        if (C > 2)
            add(new Palette(QColor(Qt::blue), 8));
    }
    while (count < C)
        add(new Palette(QString(), 8));
    return made;
}

void FileThread::assignPalettes(VoxelArray* array, const std::vector<int>& sessionPalettes, int paletteCount)
{
    const size_t C = size_t(array->numberOfChannels());
    const bool fromSession = C > 0 && sessionPalettes.size() == C;
    for (size_t c = 0; c < C; ++c) {
        const int index = fromSession ? sessionPalettes[c] : int(c);
        array->channels[c].palette = index >= 0 && index < paletteCount ? index : 0;
    }
}

void FileThread::applyStackSettings(VoxelArray* array, const LoadRequest& r)
{
    // A session may label only some time points: the others keep theirs.
    for (int t = 0; t < r.timeLabels.size() && t < array->timeLabels.size(); ++t)
        array->timeLabels[t] = r.timeLabels.at(t);
    const size_t C = size_t(array->numberOfChannels());
    if (C > 0 && r.channelStates.size() == C)
        for (size_t c = 0; c < C; ++c) {
            const int state = r.channelStates[c];
            array->channels[c].state = state >= On && state <= Toggle ? static_cast<signed char>(state) : static_cast<signed char>(On);
        }
    if (std::all_of(r.crop, r.crop + 6, [](int v) { return v >= 0; })) {
        const int sizes[3] = {array->x(), array->y(), array->z()};
        for (int i = 0; i < 6; ++i)
            if (r.crop[i] < sizes[i / 2])
                array->cropBox[i] = r.crop[i];
    }
    if (C > 0 && r.zCurves.size() == C) {
        for (size_t c = 0; c < C; ++c)
            array->channels[c].zCurve = ZCurve(r.zCurves[c]);
    } else {
        for (Channel& channel : array->channels)
            channel.zCurve.resize(array->z());
    }
}

QString FileThread::loadErrorText(ImageFile* file, int renderMode, const QStringList& names)
{
    // A file no reader took has no name of its own ("none"): name the file.
    const QString name = file->io == nullptr && !names.isEmpty() ? listedName(names) : file->name();
    const StackAttributes& a = file->attributes();
    if (a.fileType == UNKNOWN && file->io == nullptr)
        return file->shownMessages().join(QLatin1Char('\n')) + QLatin1Char('\n') + name +
               QStringLiteral(" is not a supported file type.  Aborting!");
    const QString tooDeep = openfailure::tooDeepForCard(name, a.bitDepth, renderMode);
    if (!tooDeep.isEmpty())
        return tooDeep;
    // The library's reason, naming the file of the set it is about.
    return openfailure::couldNotReadTogether(names.isEmpty() ? QStringList{name} : names, file);
}
