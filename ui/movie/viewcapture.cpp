#include "ui/movie/viewcapture.h"
#include "app/gelkapp.h"
#include "render/gl/glinfowidget.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/volume/voxelarray.h"

#include <QElapsedTimer>
#include <memory>

GelkWidget* ViewCapture::view() const
{
    GelkApplication* app = application();
    return app ? app->currentView : nullptr;
}

bool ViewCapture::haveView() const
{
    return view() != nullptr && view()->renderThread != nullptr;
}

void ViewCapture::stopRendering()
{
    if (GelkWidget* v = view())
        v->stopRendering();
}

void ViewCapture::startRendering()
{
    if (GelkWidget* v = view())
        v->startRendering();
}

void ViewCapture::renderFrame()
{
    if (!haveView())
        return;
    view()->renderThread->renderListDirty = true;
    view()->startRendering();
}

void ViewCapture::markProgramDirty()
{
    if (haveView())
        view()->renderThread->programDirty = true;
}

void ViewCapture::waitForPass()
{
    if (haveView())
        view()->renderThread->wait();
}

KeyFrame ViewCapture::keyFrame()
{
    if (!haveView())
        return KeyFrame();
    std::unique_ptr<KeyFrame> frame(view()->renderThread->getKeyFrame(true));
    return frame ? *frame : KeyFrame();
}

bool ViewCapture::watermark() const
{
    return haveView() && view()->renderThread->showWatermark;
}

void ViewCapture::setWatermark(bool on)
{
    if (haveView())
        view()->renderThread->showWatermark = on;
}

bool ViewCapture::timeLabel() const
{
    return haveView() && view()->renderThread->showTimeLabel;
}

void ViewCapture::setTimeLabel(bool on)
{
    if (haveView())
        view()->renderThread->showTimeLabel = on;
}

QSize ViewCapture::viewSize() const
{
    GelkWidget* v = view();
    return v ? v->size() : QSize();
}

bool ViewCapture::offscreenUsable() const
{
    return false;
}

bool ViewCapture::beginOffscreen(int, int)
{
    return false;
}

void ViewCapture::endOffscreen()
{
}

bool ViewCapture::capture(bool, QImage& image)
{
    m_error.clear();
    GelkApplication* app = application();
    if (!haveView() || app == nullptr) {
        m_error = QStringLiteral("There is no view to take the frame from.");
        return false;
    }
    // A frame left behind by an output that failed must not stall the grab.
    app->grabbedImage = QImage();
    if (!view()->grabFrame(GrabTimeoutMs)) {
        m_error = view()->errorString();
        return false;
    }
    image = app->grabbedImage;
    app->grabbedImage = QImage();
    if (image.isNull()) {
        m_error = QStringLiteral("The view delivered an empty frame.");
        return false;
    }
    return true;
}

bool ViewCapture::upload(VoxelArray* stack, int t)
{
    GelkApplication* app = application();
    if (stack == nullptr || app == nullptr || app->glInfoWidget == nullptr)
        return false;
    // The share root's context: every view draws the textures made with it.
    app->glInfoWidget->makeCurrent();
    const bool ok = stack->reencode(t);
    app->glInfoWidget->doneCurrent();
    return ok;
}
