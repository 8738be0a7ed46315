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
    wait();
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
    if (fileWidget != nullptr)
        glplatform::moveToThread(fileWidget, this);
    QThread::start(priority);
    return true;
}

void FilterThread::apply(VoxelArray* array, FilterOperation operation, int kernel, int channel, bool threeD,
                         int percent)
{
    if (array == nullptr)
        return;
    switch (operation) {
    case FlipX:
    case FlipY:
    case FlipZ: {
        const char axis = "XYZ"[int(operation)];
        qDebug("Flipping on %c", axis);
        array->flip(axis);
        return;
    }
    case Invert:
        qDebug("Inverting");
        array->invert();
        return;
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
        return;
    }
    for (size_t t = 0; t < array->files.size(); ++t) {
        // A stack that dropped its samples gets them back, as shown, first.
        if (!array->restoreSamples(int(t)))
            continue;
        ImageFile* file = array->files[t].get();
        switch (operation) {
        case MaxFilter: file->maxfilter(kernel, channel, threeD); break;
        case MedianFilter: file->medianfilter(kernel, channel, threeD); break;
        case MeanFilter: file->meanfilter(kernel, channel, threeD); break;
        case MinFilter: file->minfilter(kernel, channel, threeD); break;
        case BackgroundSubtract: file->backgroundSubtract(kernel, channel, percent); break;
        default: break;
        }
        array->reencode(int(t));
    }
}

void FilterThread::run()
{
    VoxelArray* array = m_array;
    m_array = nullptr;
    const bool haveContext = fileWidget != nullptr && fileWidget->isValid();
    if (haveContext) {
        fileWidget->makeCurrent();
        try {
            apply(array, m_operation, m_kernel, m_channel, m_threeD, m_percent);
        } catch (const std::bad_alloc&) {
            qWarning("Could not allocate memory for the image operation");
        }
        fileWidget->doneCurrent();
    }
    if (fileWidget != nullptr)
        glplatform::returnToGuiThread(fileWidget);
    if (QCoreApplication* receiver = QCoreApplication::instance())
        QCoreApplication::postEvent(receiver, new FilterDoneEvent());
}
