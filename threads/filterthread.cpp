#include "threads/filterthread.h"

#include "app/filterdoneevent.h"
#include "app/gelkapp.h"
#include "app/viewcalls.h"
#include "imagefile/imagefile.h"
#include "render/gl/glextensions.h"
#include "render/gl/glinfowidget.h"
#include "render/volume/voxelarray.h"
#include "threads/filewidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QStringList>

#include <new>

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
    // The textures change under the view: it stops drawing until the
    // application has handled FilterDoneEvent.
    if (app)
        viewcalls::stopRendering(app->currentView);
    WorkerThread::start(priority);
    return true;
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

// "time point 3", "time points 2, 5 and 7".
QString timePointList(const QStringList& numbers)
{
    if (numbers.size() == 1)
        return QStringLiteral("time point ") + numbers.front();
    QStringList head = numbers;
    const QString last = head.takeLast();
    return QStringLiteral("time points ") + head.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString notEveryTimePointShown()
{
    return QStringLiteral("Not every time point could be read again or uploaded: the view shows some of them as "
                          "before.");
}

} // namespace

QString FilterThread::apply(VoxelArray* array, FilterOperation operation, int kernel, int channel, bool threeD,
                            int percent)
{
    if (array == nullptr)
        return QString();
    switch (operation) {
    case FlipX:
    case FlipY:
    case FlipZ: {
        const char axis = "XYZ"[int(operation)];
        qDebug("Flipping on %c", axis);
        return array->flip(axis) ? QString() : notEveryTimePointShown();
    }
    case Invert:
        qDebug("Inverting");
        return array->invert() ? QString() : notEveryTimePointShown();
    case MaxFilter:
        qDebug("Maximum filter %dx%d", kernel, kernel);
        break;
    case MedianFilter:
        qDebug("Median filter %dx%d", kernel, kernel);
        break;
    case MeanFilter:
        qDebug("Mean filter %dx%d", kernel, kernel);
        break;
    case MinFilter:
        qDebug("Minimum filter %dx%d", kernel, kernel);
        break;
    case BackgroundSubtract:
        qDebug("background subtract %d %d %d", kernel, channel, percent);
        break;
    default:
        return QString();
    }
    QStringList unread, notShown;
    for (size_t t = 0; t < array->files.size(); ++t) {
        // A stack that dropped its samples gets them back, as shown, first;
        // one that cannot is left as it is shown.
        if (!array->restoreSamples(int(t))) {
            unread << QString::number(t + 1);
            continue;
        }
        ImageFile* file = array->files[t].get();
        switch (operation) {
        case MaxFilter: file->maxfilter(kernel, channel, threeD); break;
        case MedianFilter: file->medianfilter(kernel, channel, threeD); break;
        case MeanFilter: file->meanfilter(kernel, channel, threeD); break;
        case MinFilter: file->minfilter(kernel, channel, threeD); break;
        case BackgroundSubtract: file->backgroundSubtract(kernel, channel, percent); break;
        default: break;
        }
        if (!array->reencode(int(t)))
            notShown << QString::number(t + 1);
    }
    QStringList problems;
    if (!unread.isEmpty())
        problems << QStringLiteral("The samples of %1 could not be read again: the operation was not applied to %2.")
                        .arg(timePointList(unread), unread.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    if (!notShown.isEmpty())
        problems << QStringLiteral("The result for %1 could not be uploaded: the view still shows %2 as before.")
                        .arg(timePointList(notShown), notShown.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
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
        glFinish();
    }
    if (QCoreApplication* receiver = QCoreApplication::instance())
        QCoreApplication::postEvent(receiver, new FilterDoneEvent(failure));
}
