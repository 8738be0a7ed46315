#include "threads/filterthread.h"

#include "app/filterdoneevent.h"
#include "app/gelkapp.h"
#include "app/viewcalls.h"
#include "imagefile/imagefile.h"
#include "render/gl/driverfence.h"
#include "render/gl/glextensions.h"
#include "render/gl/glinfowidget.h"
#include "render/volume/texelwalker.h"
#include "render/volume/voxelarray.h"
#include "threads/filewidget.h"
#include "threads/statisticsthread.h"
#include "ui/view/sadisticsform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QStringList>

#include <new>
#include <vector>

FilterThread::FilterThread()
{
    GelkApplication* app = application();
    const QGLWidget* share = app ? app->glInfoWidget : nullptr;
    try {
        // Never shown, so it has no parent window to be shown with.
        fileWidget = new FileWidget(nullptr, "filterstuff", share);
        fileWidget->updateGL();
        fileWidget->doneCurrent();
    } catch (const std::bad_alloc&) {
        qWarning("Could not allocate the filter thread's GL widget (%s)", __FILE__);
        fileWidget = nullptr;
    }
}

FilterThread::~FilterThread()
{
    finish();
    delete fileWidget;
}

bool FilterThread::refuse(const char* what) const
{
    if (isRunning()) {
        qWarning("The filter thread is busy; %s refused", what);
        return true;
    }
    return false;
}

void FilterThread::setOperation(FilterOperation operation)
{
    if (!refuse("setOperation"))
        m_operation = operation;
}

void FilterThread::setKernel(int size, int size2)
{
    if (refuse("setKernel"))
        return;
    m_kernel = size;
    m_kernel2 = size2;
}

void FilterThread::setThreeD(bool threeD)
{
    if (!refuse("setThreeD"))
        m_threeD = threeD;
}

void FilterThread::setChannel(int channel)
{
    if (!refuse("setChannel"))
        m_channel = channel;
}

void FilterThread::setPercent(int percent)
{
    if (!refuse("setPercent"))
        m_percent = percent;
}

bool FilterThread::start(Priority priority)
{
    if (refuse("start"))
        return false;
    GelkApplication* app = application();
    m_array = app ? app->currentArray() : nullptr;
    // The textures change under the view: it stops drawing, and starts no
    // pass, until the application has handled FilterDoneEvent.
    if (app) {
        m_heldView = app->currentView;
        viewcalls::stopRendering(m_heldView);
        viewcalls::holdPasses(m_heldView);
    }
    // A count of the statistics dialog reads the samples this run changes:
    // it ends first. The dialog counts again when the run's end is handled.
    StatisticsThread* count = app ? app->statisticsThread : nullptr;
    const bool countStopped = count != nullptr && count->isRunning();
    if (countStopped) {
        count->stop();
        count->wait();
    }
    m_heldArray = m_array;
    if (WorkerThread::start(priority)) {
        if (app)
            app->showOperationLabel(progressLabel(m_operation));
        return true;
    }
    m_array = nullptr;
    releaseView();
    // Nothing runs: the count the run would have changed starts again.
    if (countStopped && app->sadisticsForm != nullptr)
        app->sadisticsForm->computeStatistics();
    return false;
}

void FilterThread::releaseView()
{
    m_heldArray = nullptr;
    GelkWidget* view = m_heldView;
    m_heldView = nullptr;
    viewcalls::releasePasses(view);
}

void FilterThread::threadStarting()
{
    if (fileWidget != nullptr)
        glplatform::moveToThread(fileWidget, this);
}

void FilterThread::threadEnding()
{
    if (m_current)
        fileWidget->doneCurrent();
    m_current = false;
    if (fileWidget != nullptr)
        glplatform::returnToGuiThread(fileWidget);
}

namespace {

// "a", "a and b", "a, b and c".
QString spokenList(const QStringList& items)
{
    if (items.size() <= 1)
        return items.value(0);
    QStringList head = items;
    const QString last = head.takeLast();
    return head.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString baseName(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Whether the array holds one single-channel file per channel and time
// point, at t * channels + c.
bool oneFilePerChannel(const VoxelArray& array)
{
    const int channels = array.numberOfChannels();
    if (channels < 2 || array.files.size() < 2 || array.files.size() % size_t(channels) != 0)
        return false;
    for (const auto& file : array.files)
        if (file == nullptr || file->attributes().channels != 1)
            return false;
    return true;
}

// What file k of the array holds, for the user: "time point 3", or, when the
// channels come from files of their own, the channel and its file
// ("channel 1 (cells-green.tif) of time point 1"). Channels are counted from
// 0, as the operations' dialogs count them when they ask which one; time
// points from 1. channel is the channel concerned, -1 for all of them.
QString partName(const VoxelArray& array, size_t k, int channel)
{
    const ImageFile* file = array.files[k].get();
    const int channels = array.numberOfChannels();
    const QVector<QStringList> channelFiles = file != nullptr ? file->channelFiles() : QVector<QStringList>();
    if (oneFilePerChannel(array)) {
        return QStringLiteral("channel %1 (%2) of time point %3")
            .arg(QString::number(k % size_t(channels)), baseName(channelFiles.value(0).value(0)),
                 timePointNumber(k / size_t(channels)));
    }
    if (channelFiles.size() > 1) {
        // One time point whose channels are read from files of their own.
        if (channel >= 0 && channel < channelFiles.size())
            return QStringLiteral("channel %1 (%2) of time point %3")
                .arg(QString::number(channel), baseName(channelFiles[channel].value(0)), timePointNumber(k));
        QStringList each;
        for (int c = 0; c < channelFiles.size(); ++c)
            each << QStringLiteral("channel %1 (%2)").arg(c).arg(baseName(channelFiles[c].value(0)));
        return spokenList(each) + QStringLiteral(" of time point %1").arg(timePointNumber(k));
    }
    return QStringLiteral("time point %1").arg(timePointNumber(k));
}

// The channel of file k whose files cannot be read any more (gone or
// unreadable), when the channels come from files of their own and it is
// just one; -1 otherwise.
int unreadableChannel(const VoxelArray& array, size_t k)
{
    const ImageFile* file = array.files[k].get();
    const QVector<QStringList> channelFiles = file != nullptr ? file->channelFiles() : QVector<QStringList>();
    if (channelFiles.size() < 2)
        return -1;
    int found = -1;
    for (int c = 0; c < channelFiles.size(); ++c)
        for (const QString& name : channelFiles[c])
            if (!QFileInfo(name).isReadable()) {
                if (found >= 0 && found != c)
                    return -1;
                found = c;
            }
    return found;
}

// The parts an operation missed, for the user: "time point 3", "time points
// 2, 5 and 7", or the parts named one by one when they are channel files.
struct Missed
{
    QStringList numbers; // time points as plain numbers, while every part is one
    QStringList names;
    bool plain = true;

    void add(const VoxelArray& array, size_t k, int channel)
    {
        const QString name = partName(array, k, channel);
        names << name;
        if (name == QStringLiteral("time point %1").arg(timePointNumber(k)))
            numbers << timePointNumber(k);
        else
            plain = false;
    }
    bool isEmpty() const { return names.isEmpty(); }
    QString text() const
    {
        if (plain && numbers.size() > 1)
            return QStringLiteral("time points ") + spokenList(numbers);
        return spokenList(names);
    }
    QString pronoun() const { return names.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"); }
};

// Parts grouped by the reason they were missed, in the order the reasons
// first came.
struct Reasons
{
    QStringList reasons;
    std::vector<Missed> parts;

    void add(const QString& reason, const VoxelArray& array, size_t k, int channel)
    {
        int at = reasons.indexOf(reason);
        if (at < 0) {
            reasons << reason;
            parts.emplace_back();
            at = reasons.size() - 1;
        }
        parts[size_t(at)].add(array, k, channel);
    }
};

// A mirror or inversion that could not be uploaded, for the user.
QString changeFailure(const VoxelArray& array, VoxelArray::ChangeResult result, const QString& operation)
{
    const QStringList reasons = array.messages();
    const QString why = reasons.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reasons.join(QStringLiteral("; ")));
    if (result == VoxelArray::Undone)
        return QStringLiteral("%1 could not be completed%2, so it was undone: the stack and the view are as before.")
            .arg(operation, why);
    Missed stale;
    for (size_t k : array.undoFailures())
        stale.add(array, k, -1);
    return QStringLiteral("%1 could not be completed%2, so it was undone on the stack, but the view could not be "
                          "brought back either: it shows %3 changed while the stack is not.")
        .arg(operation, why, stale.text());
}

// Puts a file's kept samples back unless the operation settled them first.
class KeptSamples
{
public:
    explicit KeptSamples(ImageFile* file) : m_file(file) {}
    ~KeptSamples()
    {
        if (m_file != nullptr)
            m_file->restoreKeptSamples();
    }
    KeptSamples(const KeptSamples&) = delete;
    KeptSamples& operator=(const KeptSamples&) = delete;
    // Done with them: uploaded (the array freed or restored them), or,
    // when nothing was changed, freed here.
    void settle(bool uploaded)
    {
        if (!uploaded)
            m_file->dropKeptSamples();
        m_file = nullptr;
    }

private:
    ImageFile* m_file;
};

} // namespace

QString FilterThread::operationName(FilterOperation operation)
{
    switch (operation) {
    case FlipX: return QStringLiteral("The flip along X");
    case FlipY: return QStringLiteral("The flip along Y");
    case FlipZ: return QStringLiteral("The flip along Z");
    case Invert: return QStringLiteral("The inversion of the intensities");
    case MaxFilter: return QStringLiteral("The maximum filter");
    case MedianFilter: return QStringLiteral("The median filter");
    case MeanFilter: return QStringLiteral("The mean filter");
    case MinFilter: return QStringLiteral("The minimum filter");
    case BackgroundSubtract: return QStringLiteral("The background subtraction");
    }
    return QStringLiteral("The image operation");
}

QString FilterThread::progressLabel(FilterOperation operation)
{
    switch (operation) {
    case FlipX: return QStringLiteral("Flipping along X axis");
    case FlipY: return QStringLiteral("Flipping along Y axis");
    case FlipZ: return QStringLiteral("Flipping along Z axis");
    case Invert: return QStringLiteral("Inverting intensities...");
    case MaxFilter: return QStringLiteral("Max filtering...");
    case MedianFilter: return QStringLiteral("Median filtering...");
    case MeanFilter: return QStringLiteral("Mean filtering...");
    case MinFilter: return QStringLiteral("Min filtering...");
    case BackgroundSubtract: return QStringLiteral("Subtracting background...");
    }
    return QStringLiteral("Working...");
}

SampleOperation FilterThread::sampleOperation(FilterOperation operation, int kernel, int channel, bool threeD,
                                              int percent)
{
    SampleOperation done;
    switch (operation) {
    case FlipX:
    case FlipY:
    case FlipZ:
        done.kind = SampleOperation::Flip;
        done.axis = "XYZ"[int(operation)];
        return done;
    case Invert: done.kind = SampleOperation::Invert; return done;
    case MaxFilter: done.kind = SampleOperation::MaxFilter; break;
    case MedianFilter: done.kind = SampleOperation::MedianFilter; break;
    case MeanFilter: done.kind = SampleOperation::MeanFilter; break;
    case MinFilter: done.kind = SampleOperation::MinFilter; break;
    case BackgroundSubtract: done.kind = SampleOperation::BackgroundSubtract; break;
    }
    done.kernel = kernel;
    done.channel = channel;
    done.threeD = threeD && operation != BackgroundSubtract;
    done.percent = percent;
    return done;
}

QString FilterThread::apply(VoxelArray* array, FilterOperation operation, int kernel, int channel, bool threeD,
                            int percent)
{
    if (array == nullptr || int(operation) < int(FlipX) || int(operation) > int(BackgroundSubtract))
        return QString();
    const SampleOperation done = sampleOperation(operation, kernel, channel, threeD, percent);
    if (done.kind == SampleOperation::Flip || done.kind == SampleOperation::Invert) {
        qDebug().noquote() << "Applying" << done.description();
        const VoxelArray::ChangeResult result = done.kind == SampleOperation::Flip ? array->flip(done.axis)
                                                                                   : array->invert();
        return result == VoxelArray::Changed ? QString() : changeFailure(*array, result, operationName(operation));
    }
    qDebug().noquote() << "Applying" << done.description() << "to channel" << channel;
    QString lowerName = operationName(operation);
    lowerName[0] = lowerName[0].toLower();
    Missed undone, stale;
    // Why the operation left parts as they were (the stack's own sentences,
    // such as "Could not allocate memory for medianfilter"), each with the
    // parts it concerns, in the order they first came; the same for the
    // parts whose files could not be read again, by the readers' reasons.
    Reasons notApplied, unread;
    QStringList uploadReasons;
    const bool perChannel = oneFilePerChannel(*array);
    for (size_t t = 0; t < array->files.size(); ++t) {
        // A file of one channel holds it as its only one; the files of the
        // other channels stay as they are.
        SampleOperation onFile = done;
        if (perChannel) {
            const int own = int(t % size_t(array->numberOfChannels()));
            if (channel != -1 && channel != own)
                continue;
            onFile.channel = 0;
        }
        // A stack that dropped its samples gets them back, as shown, first;
        // one that cannot is left as it is shown.
        QString restoreWhy, readWhy;
        if (!array->restoreSamples(int(t), &restoreWhy, &readWhy)) {
            if (restoreWhy.isEmpty())
                unread.add(readWhy, *array, t, unreadableChannel(*array, t));
            else
                notApplied.add(restoreWhy.left(1).toUpper() + restoreWhy.mid(1), *array, t, channel);
            continue;
        }
        ImageFile* file = array->files[t].get();
        // The filters leave the samples as they were when they fail, and
        // say why. What they replace is kept until the result is uploaded,
        // so that an upload that fails can be undone; an exception on the
        // way puts it back as well.
        file->keepSamples();
        KeptSamples kept(file);
        QString why;
        if (!onFile.applyTo(*file, &why)) {
            notApplied.add(why, *array, t, channel);
            kept.settle(false);
            // Nothing changed: the textures already show these samples.
            if (array->conserve)
                file->deleteStack();
            continue;
        }
        const int uploadSaid = array->messages().size();
        const VoxelArray::ChangeResult result = array->uploadChange(int(t));
        kept.settle(true);
        if (result == VoxelArray::Changed) {
            array->recordOperation(t, onFile);
            continue;
        }
        (result == VoxelArray::Undone ? undone : stale).add(*array, t, channel);
        for (const QString& why : array->messages().mid(uploadSaid))
            if (!uploadReasons.contains(why))
                uploadReasons << why;
    }
    QStringList problems;
    for (size_t i = 0; i < notApplied.parts.size(); ++i)
        problems << QStringLiteral("%1: %2 was not applied to %3, which %4.")
                        .arg(notApplied.reasons[int(i)], lowerName, notApplied.parts[i].text(),
                             notApplied.parts[i].names.size() == 1 ? QStringLiteral("stays as it was")
                                                                   : QStringLiteral("stay as they were"));
    for (size_t i = 0; i < unread.parts.size(); ++i) {
        const QString& reason = unread.reasons[int(i)];
        problems << QStringLiteral("The samples of %1 could not be read again%2: %3 was not applied to %4.")
                        .arg(unread.parts[i].text(), reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason),
                             lowerName, unread.parts[i].pronoun());
    }
    const QString why =
        uploadReasons.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(uploadReasons.join(QStringLiteral("; ")));
    if (!undone.isEmpty())
        problems << QStringLiteral("The result of %1 for %2 could not be uploaded%3, so it was undone there: the stack "
                                   "and the view show %4 as before.")
                        .arg(lowerName, undone.text(), why, undone.pronoun());
    if (!stale.isEmpty())
        problems << QStringLiteral("The result of %1 for %2 could not be uploaded%3, so it was undone on the stack, but "
                                   "the view could not be brought back either: it shows %4 changed while the stack "
                                   "is not.")
                        .arg(lowerName, stale.text(), why, stale.pronoun());
    return problems.join(QLatin1Char(' '));
}

void FilterThread::handle()
{
    VoxelArray* array = m_array;
    m_array = nullptr;
    QString failure;
    if (fileWidget != nullptr && fileWidget->isValid()) {
        if (!m_current) {
            fileWidget->makeCurrent();
            m_current = true;
        }
        try {
            failure = apply(array, m_operation, m_kernel, m_channel, m_threeD, m_percent);
        } catch (const std::bad_alloc&) {
            qWarning("Could not allocate memory for the image operation");
            failure = QStringLiteral("There was not enough memory for the image operation.");
        }
        // The context stays current here: the uploads must have reached the
        // views before they draw again.
        const DriverFence fence;
        glFinish();
    }
    // The upload's work buffer is this thread's, kept between uploads: a
    // stack closed later would leave it held for as long as the thread lives.
    releaseEncodeBuffers();
    if (QCoreApplication* receiver = QCoreApplication::instance())
        QCoreApplication::postEvent(receiver, new FilterDoneEvent(failure, array));
}
