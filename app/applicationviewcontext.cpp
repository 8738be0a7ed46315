/*
 * Passes the view's questions and requests on to the application object, and help pages to a free
 * function. The two mutexes handed out are for the caller to lock; the plain reads of flags and
 * settings take no lock here. Only the grabbed image is guarded by a mutex of this object.
 */
#include "app/applicationviewcontext.h"
#include "app/gelkapp.h"
#include "app/helplauncher.h"
#include "render/view/keyframe.h"
#include "ui/main/managerform.h"
#include "ui/view/viewform.h"

#include <QMutexLocker>
#include <memory>

QMutex* ApplicationViewContext::renderMutex() { return &m_app->renderMutex; }
QMutex* ApplicationViewContext::listMutex() { return &m_app->listMutex; }
int ApplicationViewContext::arrayCount() const { return m_app->arrayCount(); }
int ApplicationViewContext::currentIndex() const { return m_app->currentIndex(); }
VoxelArray* ApplicationViewContext::currentArray() const { return m_app->currentArray(); }
bool ApplicationViewContext::setCurrentIndex(int index) { return m_app->setCurrentIndex(index); }
std::vector<Palette*>& ApplicationViewContext::palettes() { return m_app->paletteViewLocked(); }

int ApplicationViewContext::appendKeyFrame(KeyFrame* frame)
{
    // Ownership passes here: the caller must not delete the frame afterwards.
    return m_app->appendKeyFrame(std::unique_ptr<KeyFrame>(frame));
}

int ApplicationViewContext::keyFrameCount() { return m_app->keyFrameCount(); }
bool ApplicationViewContext::makingMovie() const { return m_app->makingMovie; }
bool ApplicationViewContext::recording() const { return m_app->recording; }
int ApplicationViewContext::flashRate() const { return m_app->flashRate; }
QString ApplicationViewContext::watermarkText() const { return m_app->watermarkText; }
double ApplicationViewContext::secondsPerTick() const { return m_app->secondsPerTick; }

void ApplicationViewContext::setGrabbedImage(const QImage& image)
{
    // This mutex belongs to the context, so it covers only accesses made through this setter and
    // the getter below, not code that uses the application's field directly.
    QMutexLocker lock(&m_grabMutex);
    m_app->grabbedImage = image;
}

QImage ApplicationViewContext::grabbedImage() const
{
    QMutexLocker lock(&m_grabMutex);
    // The copy to return is made before the lock is released.
    return m_app->grabbedImage;
}

QObject* ApplicationViewContext::applicationObject() { return m_app; }
QObject* ApplicationViewContext::viewDialog() { return m_app->viewForm; }
QObject* ApplicationViewContext::stackManager() { return m_app->managerForm; }
// The view names the page by its full path: shown as it is.
void ApplicationViewContext::showHelpPage(const QString& page) { ::showHelpPage(page); }

FragmentProgram* ApplicationViewContext::fragmentProgram()
{
    return m_app->fragmentProgram;
}

SegmentationSurface* ApplicationViewContext::segmentationSurface()
{
    // Of several surfaces the first is given. Callers have to expect null when there is none.
    return m_app->surfaces.empty() ? nullptr : m_app->surfaces.front();
}
