// The application's still-image operations: off-screen buffers, one frame
// drawn off-screen, the capture into grabbedImage, and its outputs. Every
// picture that leaves the program passes through grabbedImage: a capture
// fills it and one output empties it again, written or not, so a failed or
// cancelled output never blocks the next capture. GUI thread.
#include "app/addressspace.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "app/stillimagewriter.h"
#include "render/gl/driverfence.h"
#include "render/gl/framereadback.h"
#include "render/gl/glextensions.h"
#include "render/gl/glinfowidget.h"
#include "render/gl/pbuffer.h"
#include "render/view/fragmentprogram.h"
#include "render/view/framegrab.h"
#include "render/view/frameroom.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/viewprojection.h"
#include "render/volume/voxelarray.h"
#include "ui/main/mainform.h"

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QPainter>
#include <QPrinter>
#include <QThread>

#include <algorithm>

#include <GL/gl.h>
#include <GL/glext.h>
#include <new>

#ifndef GL_SHARED_TEXTURE_PALETTE_EXT
#define GL_SHARED_TEXTURE_PALETTE_EXT 0x81FB
#endif

bool GelkApplication::pbuffersUsable() const
{
    return hasPbuffer() && usePbuffers == 1 && PBuffer::available();
}

PBuffer* GelkApplication::makePbuffer(int width, int height)
{
    PBuffer* buffer = new (std::nothrow) PBuffer("rgba", true);
    if (buffer == nullptr) {
        qWarning("Could not allocate pbuffer");
        return nullptr;
    }
    // The buffer shares with the context current here: the first context,
    // which every view shares with.
    if (QOpenGLContext::currentContext() == nullptr && glInfoWidget != nullptr)
        glInfoWidget->makeCurrent();
    // Made, cleared and given its program as a frame of its own.
    const DriverFence fence;
    if (!buffer->initialise(width, height, false, true)) {
        qWarning("Massively screwed");
        qWarning("%s", qPrintable(buffer->errorString()));
        delete buffer;
        return nullptr;
    }
    buffer->Activate(nullptr);
    setupPbufferGL();
    buffer->fragmentProgramId = 0;
    if (currentView != nullptr && currentView->renderMode != RenderPalettedTextures && fragmentProgram != nullptr) {
        VoxelArray* stack = currentArray();
        GLuint made = 0;
        if (stack != nullptr && fragmentProgram->generate(stack, &made)) {
            buffer->fragmentProgramId = int(made);
            fragmentProgram->bind(GLuint(buffer->fragmentProgramId));
        }
    }
    buffer->Deactivate();
    return buffer;
}

void GelkApplication::setupPbufferGL()
{
    GelkWidget* view = currentView;
    if (view == nullptr)
        return;
    glDisable(GL_LIGHTING);
    const GLfloat emission[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    const GLenum target = view->textureTarget;
    glEnable(target);
    qDebug("pbuffer %dd texmaps", target == GL_TEXTURE_3D ? 3 : 2);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (view->renderMode == RenderPalettedTextures) {
        glEnable(GL_SHARED_TEXTURE_PALETTE_EXT);
    } else {
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        // A framebuffer object has no front buffer: its colour attachment.
        glReadBuffer(PBuffer::colorAttachment());
        glDrawBuffer(PBuffer::colorAttachment());
        const QColor bg = view->backgroundColor.get();
        glClearColor(bg.red() / 255.0f, bg.green() / 255.0f, bg.blue() / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        typedef void (*BlendEquation)(GLenum);
        if (auto blend = glplatform::proc<BlendEquation>("glBlendEquationEXT"))
            blend(view->blendEquation);
    }
    qDebug("Buffer setup");
    if (view->viewMode == 0)
        glDisable(GL_DEPTH_TEST);
    else if (view->viewMode == 1)
        glEnable(GL_DEPTH_TEST);
    // The buffer's viewport, which activating it has set to the whole buffer.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    applyViewProjection(view->viewMode, view->projectionBounds, viewport[2], viewport[3]);
}

bool GelkApplication::drawOffscreen(PBuffer* buffer, double scale, bool annotationsOnly)
{
    processEvents();
    m_imageError.clear();
    GelkWidget* view = currentView;
    // An image operation uploading the textures holds the passes off: no
    // frame is drawn from them meanwhile, here either.
    if (view == nullptr || view->renderThread == nullptr || buffer == nullptr || view->passesHeld())
        return false;
    view->stopRendering();
    GLThread* thread = view->renderThread;
    thread->wait();
    // Asked once the view's pass has given back what it took.
    const quint64 room = addressspace::offscreenFrameRoom();
    if (!frameroom::fits(room)) {
        m_imageError = QStringLiteral("A frame drawn off-screen needs about %1 MB of address space, and the limit "
                                      "leaves %2 MB.")
                           .arg(room >> 20)
                           .arg(frameroom::left() >> 20);
        qWarning("%s", qPrintable(m_imageError));
        return false;
    }
    // A frame, from the buffer's first GL call to its glFinish; taken after
    // the wait for the pass, which needs the fence for its own frames.
    const DriverFence fence;
    buffer->Activate(nullptr);
    if (!buffer->isActive())
        return false;
    glClear(GL_COLOR_BUFFER_BIT);
    // The view's square viewport and projection within the buffer, so that a
    // frame of another shape than the view shows the volume undistorted.
    applyViewProjection(view->viewMode, view->projectionBounds, buffer->width(), buffer->height());
    // The overlays place their text by the thread's frame size: the buffer's
    // for this frame.
    const int viewWidth = thread->width, viewHeight = thread->height;
    thread->width = buffer->width();
    thread->height = buffer->height();
    thread->fontScale = scale;
    // The rotation as the render pass takes it up: the view need not have
    // drawn a frame of this state.
    thread->updateRotation();
    if (annotationsOnly) {
        thread->setFrameFailure(QString());
        thread->drawAnnotations();
    } else {
        thread->drawFrame();
    }
    thread->fontScale = 1.0;
    thread->width = viewWidth;
    thread->height = viewHeight;
    glFinish();
    return true;
}

bool GelkApplication::captureFrame(PBuffer* buffer, const char* allocationWarning, int msec)
{
    m_imageError.clear();
    // The stack left out of the frame is said instead of passed on as a
    // picture of the background.
    auto whole = [this](const QString& failure) {
        if (failure.isEmpty())
            return true;
        m_imageError = failure;
        qWarning("%s", qPrintable(failure));
        grabbedImage = QImage();
        return false;
    };
    // A frame that could not be held for want of memory says so, with its size.
    auto noMemory = [this](const char* what, int w, int h) {
        const quint64 bytes = quint64(std::max(w, 0)) * quint64(std::max(h, 0)) * 4;
        m_imageError = QStringLiteral("%1: a frame of %2 x %3 pixels needs %4 MB, and the program's memory is "
                                      "exhausted.")
                           .arg(QString::fromLatin1(what))
                           .arg(w)
                           .arg(h)
                           .arg(double(bytes) / (1 << 20), 0, 'f', 1);
        qWarning("%s", qPrintable(m_imageError));
        return false;
    };
    if (buffer != nullptr && hasPbuffer() && PBuffer::available()) {
        const int w = buffer->width(), h = buffer->height();
        {
            const DriverFence fence;
            buffer->Activate(nullptr);
            glReadBuffer(PBuffer::colorAttachment());
            // A null image is a read-back that found no memory.
            grabbedImage = framereadback::read(w, h, false);
        }
        if (grabbedImage.isNull())
            return noMemory(allocationWarning, w, h);
        // The buffer holds the frame drawOffscreen drew last.
        const GLThread* drawer = currentView ? currentView->renderThread : nullptr;
        return whole(drawer ? drawer->frameFailure() : QString());
    }

    if (currentView == nullptr || currentView->renderThread == nullptr) {
        m_imageError = QStringLiteral("There is no view to capture a frame from.");
        return false;
    }
    FrameGrab grab(currentView);
    grab.setTimeout(msec);
    if (!grab.grab()) {
        m_imageError = grab.errorString();
        return false;
    }
    if (grabbedImage.isNull())
        return noMemory(allocationWarning, currentView->width(), currentView->height());
    return whole(currentView->renderThread->grabbedFrameFailure());
}

namespace {

// Empties the grabbed image when the output is done, whatever happened.
struct EmptyAfter
{
    QImage& image;
    ~EmptyAfter() { image = QImage(); }
};

} // namespace

bool GelkApplication::savePng(const QString& fileName, int dpi)
{
    EmptyAfter empty{grabbedImage};
    StillImageWriter writer;
    const bool ok = writer.writePng(grabbedImage, fileName, dpi);
    m_imageError = writer.errorString();
    if (!ok)
        qWarning("%s", qPrintable(m_imageError));
    return ok;
}

bool GelkApplication::saveTiff(const QString& fileName, int dpi)
{
    EmptyAfter empty{grabbedImage};
    StillImageWriter writer;
    const bool box = currentView != nullptr && currentView->boundingBoxVisible;
    const bool ok = writer.writeTiff(grabbedImage, fileName, dpi, box);
    m_imageError = writer.errorString();
    if (!ok)
        qWarning("%s", qPrintable(m_imageError));
    return ok;
}

bool GelkApplication::saveRaw(const QString& fileName)
{
    EmptyAfter empty{grabbedImage};
    StillImageWriter writer;
    const bool ok = writer.writeRaw(grabbedImage, fileName);
    m_imageError = writer.errorString();
    if (!ok)
        qWarning("%s", qPrintable(m_imageError));
    return ok;
}

bool GelkApplication::printImage()
{
    EmptyAfter empty{grabbedImage};
    m_imageError.clear();
    QPrinter printer(QPrinter::HighResolution);
    if (!Prompter::printerSetup(mainForm, &printer)) {
        m_imageError = QStringLiteral("Printing was cancelled.");
        return false;
    }
    if (grabbedImage.isNull()) {
        m_imageError = QStringLiteral("No image was captured, so nothing was printed.");
        qWarning("%s", qPrintable(m_imageError));
        return false;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        m_imageError = QStringLiteral("The printer could not be started.");
        qWarning("%s", qPrintable(m_imageError));
        return false;
    }
    StillImageWriter writer;
    const bool ok = writer.paint(grabbedImage, painter, printer.width(), printer.height());
    painter.end();
    m_imageError = writer.errorString();
    return ok;
}
