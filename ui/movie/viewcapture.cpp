#include "ui/movie/viewcapture.h"
#include "app/gelkapp.h"
#include "render/gl/glinfowidget.h"
#include "render/gl/pbuffer.h"
#include "render/view/fragmentprogram.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/volume/texelwalker.h"
#include "render/volume/voxelarray.h"

#include <QElapsedTimer>
#include <algorithm>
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
    // Off-screen the frame is drawn into the buffer at capture; the view
    // follows the angles it was given already.
    if (m_pbuffer == nullptr)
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
    return frame ? std::move(*frame) : KeyFrame();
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
    GelkApplication* app = application();
    return app != nullptr && app->pbuffersUsable();
}

bool ViewCapture::beginOffscreen(int width, int height)
{
    endOffscreen();
    GelkApplication* app = application();
    if (app == nullptr)
        return false;
    m_pbuffer = app->makePbuffer(width, height);
    if (m_pbuffer == nullptr)
        return false;
    // Each frame is drawn once, into the buffer: the view waits meanwhile.
    m_heldView = view();
    if (m_heldView != nullptr) {
        m_heldView->stopRendering();
        m_heldView->offscreenFrames = true;
    }
    return true;
}

void ViewCapture::endOffscreen()
{
    if (m_pbuffer == nullptr)
        return;
    // The buffer's context shares the views' textures and lists: no pass may run.
    stopRendering();
    m_pbuffer->Activate(nullptr);
    if (m_pbuffer->isActive())
        dropProgram();
    m_pbuffer->Deactivate();
    delete m_pbuffer;
    m_pbuffer = nullptr;
    m_program = 0;
    if (m_heldView != nullptr)
        m_heldView->offscreenFrames = false;
    m_heldView = nullptr;
}

void ViewCapture::dropProgram()
{
    GelkApplication* app = application();
    if (app == nullptr || app->fragmentProgram == nullptr || m_pbuffer == nullptr)
        return;
    // The buffer's first program and the one made last for it; the view's
    // own program is the view's.
    const GLuint first = GLuint(m_pbuffer->fragmentProgramId);
    app->fragmentProgram->deleteProgram(m_program);
    if (first != m_program)
        app->fragmentProgram->deleteProgram(first);
    m_pbuffer->fragmentProgramId = 0;
    m_program = 0;
}

unsigned ViewCapture::remakeProgram()
{
    GelkApplication* app = application();
    GelkWidget* v = view();
    if (m_pbuffer == nullptr || app == nullptr || v == nullptr || v->renderMode == RenderPalettedTextures ||
        app->fragmentProgram == nullptr)
        return 0;
    VoxelArray* stack = app->currentIndex() >= 0 && app->arrayCount() > 0 ? app->currentArray() : nullptr;
    m_pbuffer->Activate(nullptr);
    if (!m_pbuffer->isActive())
        return 0;
    dropProgram();
    GLuint made = 0;
    if (stack != nullptr && app->fragmentProgram->generate(stack, &made)) {
        m_program = made;
        app->fragmentProgram->bind(m_program);
    }
    return m_program;
}

ViewCapture::~ViewCapture()
{
    endOffscreen();
}

bool ViewCapture::capture(bool padding, QImage& image)
{
    m_error.clear();
    GelkApplication* app = application();
    if (!haveView() || app == nullptr) {
        m_error = QStringLiteral("There is no view to take the frame from.");
        return false;
    }
    // A frame left behind by an output that failed must not stall the grab.
    app->grabbedImage = QImage();
    // Both roads clear the application's image error first: what it says
    // after them is this frame's.
    bool ok = false;
    if (m_pbuffer != nullptr) {
        // Text on the frame grows with the output: both movie makers take the
        // exact quotient, so their frames carry text of the same size.
        const double scale = std::max(m_pbuffer->width(), m_pbuffer->height()) / 512.0;
        ok = app->drawOffscreen(m_pbuffer, scale, padding) && app->captureFrame(m_pbuffer, m_allocationWarning);
        m_pbuffer->Deactivate();
        if (!ok)
            m_error = QString("The frame could not be drawn off-screen at %1 x %2 pixels.")
                          .arg(m_pbuffer->width())
                          .arg(m_pbuffer->height());
    } else {
        ok = app->captureFrame(nullptr, m_allocationWarning, GrabTimeoutMs);
        if (!ok)
            m_error = QString("The view did not deliver a frame within %1 seconds.").arg(GrabTimeoutMs / 1000);
    }
    // A frame drawn without the stack, or not drawn for want of room: why,
    // not where it was drawn.
    if (!ok && !app->imageErrorString().isEmpty())
        m_error = QStringLiteral("The frame could not be drawn. ") + app->imageErrorString();
    image = app->grabbedImage;
    app->grabbedImage = QImage();
    if (ok && image.isNull()) {
        m_error = QStringLiteral("The view delivered an empty frame.");
        ok = false;
    }
    return ok;
}

void ViewCapture::endProgress()
{
    if (GelkApplication* app = application())
        app->closeProgressDialog();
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
    // The upload's work buffer is this thread's and kept between uploads:
    // given back with each, so that no movie leaves it held, however it ends.
    releaseEncodeBuffers();
    return ok;
}
