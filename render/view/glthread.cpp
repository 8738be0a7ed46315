#include "render/view/glthread.h"
#include "render/gl/framereadback.h"
#include "render/gl/glextensions.h"
#include "render/palette/palette.h"
#include "render/view/gelkwidget.h"
#include "render/view/keyframe.h"
#include "render/view/keyframerecordedevent.h"
#include "render/view/rotationevent.h"
#include "render/view/timepointadvancedevent.h"
#include "render/view/viewcontext.h"
#include "render/view/viewprojection.h"
#include "render/volume/voxelarray.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFont>
#include <GL/glu.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#ifndef GL_SHARED_TEXTURE_PALETTE_EXT
#define GL_SHARED_TEXTURE_PALETTE_EXT 0x81FB
#endif

GLThread::GLThread(GelkWidget* widget_)
    : widget(widget_)
{
    blendEquationFunction = widget_ ? widget_->blendEquationFunction : nullptr;
}

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define GELK_PASS_RELEASE(object) __tsan_release(object)
#define GELK_PASS_ACQUIRE(object) __tsan_acquire(object)
#else
#define GELK_PASS_RELEASE(object) ((void)(object))
#define GELK_PASS_ACQUIRE(object) ((void)(object))
#endif

GLThread::~GLThread()
{
    stop();
    waitForPass();
}

void GLThread::waitForPass()
{
    wait();
    GELK_PASS_ACQUIRE(this);
}

ViewContext* GLThread::context() const
{
    return viewContext();
}

bool GLThread::rebuildListsForFrame()
{
    const bool built = widget->rebuildRenderListNow(renderListDirty.exchange(false));
    // A list that was not made for this frame may be one of a stack that is
    // gone: the frame draws no volume rather than that.
    if (!built)
        widget->mainList = 0;
    setFrameFailure(widget->m_listFailure);
    return built;
}

void GLThread::setFrameFailure(const QString& why)
{
    std::lock_guard<std::mutex> lock(m_failureLock);
    m_frameFailure = why;
}

QString GLThread::frameFailure() const
{
    std::lock_guard<std::mutex> lock(m_failureLock);
    return m_frameFailure;
}

QString GLThread::grabbedFrameFailure() const
{
    std::lock_guard<std::mutex> lock(m_failureLock);
    return m_grabFailure;
}

void GLThread::resize(const QSize& size)
{
    width = size.width();
    height = size.height();
    resizePending = true;
}

bool GLThread::claimPass()
{
    std::lock_guard<std::mutex> lock(m_passLock);
    if (m_passActive) {
        framePending = true;
        return false;
    }
    m_passActive = true;
    framePending = false;
    return true;
}

bool GLThread::launchPass()
{
    // A context moved to a thread that could not be made stays with that
    // thread object; nothing else makes it current meanwhile, and the next
    // start of the same thread finds it there.
    glplatform::moveToThread(widget, this);
    start(QThread::NormalPriority);
    if (isRunning() || isFinished())
        return true;
    // Qt has said why ("QThread::start: Thread creation error").
    giveUpPass();
    return false;
}

void GLThread::giveUpPass()
{
    std::lock_guard<std::mutex> lock(m_passLock);
    m_passActive = false;
}

// ------------------------------------------------------------ the pass

void GLThread::beginPass(bool lockMutex)
{
    if (lockMutex)
        context()->renderMutex()->lock();
    m_holdsMutex = lockMutex;
    // The pass's set-up belongs to its first frame.
    m_frameFence.take();
    widget->makeCurrent();
    m_passOpen = true;
    ++m_passes;
}

void GLThread::endPass()
{
    {
        std::lock_guard<std::mutex> lock(m_passLock);
        // A change that arrived while this pass was finishing is drawn now:
        // the GUI thread saw the pass active and did not start another.
        if (framePending.exchange(false) && running)
            return;
        m_passActive = false;
    }
    // Releasing the context flushes whatever it still holds.
    m_frameFence.take();
    glplatform::returnToGuiThread(widget);
    m_frameFence.release();
    m_passOpen = false;
    if (m_holdsMutex)
        context()->renderMutex()->unlock();
    m_holdsMutex = false;
    GELK_PASS_RELEASE(this); // paired with waitForPass
}

bool GLThread::haveStack() const
{
    ViewContext* ctx = context();
    return ctx->arrayCount() > 0 && ctx->currentIndex() >= 0 && ctx->currentArray() != nullptr;
}

void GLThread::applyPendingChanges()
{
    if (resizePending)
        applyResize();
    if (clearColorChanged.exchange(false))
        widget->qglClearColor(widget->backgroundColor.get());
    if (blendChanged)
        applyBlendEquation();
    if (projectionChanged)
        applyProjection();
}

void GLThread::finishFrame()
{
    // The back buffer holds the frame until the swap; afterwards its
    // contents are undefined, so a grab reads it first. A frame that began
    // before the request may lack the change the caller made before asking:
    // the grab waits for the next one, which the caller's start of
    // rendering makes sure comes.
    // The read-back and the swap map the frame's buffers.
    const DriverFence fence;
    if (grabRequested && m_frameNumber > m_grabAfterFrame)
        grabFrame();
    widget->swapBuffers();
    ++m_frames;
}

void GLThread::endDrawing()
{
    // Once flushed, the frame's scenes stay as they are until this thread
    // starts its next frame: the rasterizer's work, and the wait for it,
    // need not keep other threads' uploads out.
    glFlush();
    m_frameFence.release();
    glFinish();
}

void GLThread::presentMessageAndEndPass(bool answerGrab)
{
    if (answerGrab) {
        finishFrame();
    } else {
        const DriverFence fence;
        widget->swapBuffers();
        ++m_frames;
    }
    endPass();
}

void GLThread::followTextureTarget(const VoxelArray* stack)
{
    const GLenum target = stack->textureTarget();
    if (target == 0 || target == m_enabledTarget)
        return;
    if (m_enabledTarget != 0)
        glDisable(m_enabledTarget);
    glEnable(target);
    m_enabledTarget = target;
    // The overlays switch the view's target off and on around themselves.
    widget->textureTarget = target;
}

void GLThread::enableSliceColouring()
{
    if (widget->renderMode == RenderPalettedTextures)
        glEnable(GL_SHARED_TEXTURE_PALETTE_EXT);
}

bool GLThread::prepareFrame(VoxelArray*)
{
    return true;
}

bool GLThread::anotherFrame()
{
    if (!running)
        return false;
    for (const auto& s : widget->spin)
        if (s != 0)
            return true;
    return playing && !context()->makingMovie();
}

void GLThread::run()
{
    beginPass();
    initGL();
    enableSliceColouring();
    lastAdvance = 0;
    lastFlash = 0;
    clock.start();
    while (m_passOpen) {
        startFrame();
        applyPendingChanges();
        glClear(GL_COLOR_BUFFER_BIT);
        if (!haveStack()) {
            drawNoStackMessage(); // ends the pass unless a change arrived meanwhile
            continue;
        }
        VoxelArray* stack = context()->currentArray();
        followTextureTarget(stack);
        if (!prepareFrame(stack))
            continue; // the frame that says why ended the pass
        updateRotation();
        advanceTimePoint();
        updateFlash();
        recordKeyFrame();
        drawFrame();
        endDrawing();
        finishFrame();
        afterFrame();
        tellFrameOutcome();
        if (!anotherFrame())
            endPass();
    }
}

void GLThread::drawFrame()
{
    try {
        render();
    } catch (const std::bad_alloc&) {
        // The frame is shown as far as it was drawn, and is no capture.
        setFrameFailure(QStringLiteral("The frame could not be drawn: the program's memory is exhausted."));
        qWarning("%s", qPrintable(frameFailure()));
    }
    // The driver leaves out what it found no memory for and says so only
    // here.
    bool driverOutOfMemory = false;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
        driverOutOfMemory = driverOutOfMemory || error == GL_OUT_OF_MEMORY;
    if (driverOutOfMemory && frameFailure().isEmpty()) {
        setFrameFailure(QStringLiteral("The frame could not be drawn: the GL driver found no memory for it."));
        qWarning("%s", qPrintable(frameFailure()));
    }
}

void GLThread::tellFrameOutcome()
{
    const QString why = frameFailure();
    if (why == m_toldFailure)
        return;
    m_toldFailure = why;
    if (why.isEmpty())
        emit widget->drawingResumed();
    else
        emit widget->frameNotDrawn(why);
}

void GLThread::drawNoStackMessage()
{
    glColor4f(1, 1, 1, 1);
    QFont font(QStringLiteral("Times"), 16, 75, false);
    if (!context()->makingMovie()) {
        widget->renderText3D(-0.3, 0, 0, QStringLiteral("No stack loaded"), font, 2000);
    } else {
        widget->renderText3D(-0.4, 0, 0, QStringLiteral("Making batch mode movie."), font, 2000);
        widget->renderText3D(-0.3, -0.1, 0, QStringLiteral("Please be patient."), font, 2000);
    }
    presentMessageAndEndPass(false);
}

// ------------------------------------------------------------ frame steps

void GLThread::initPassState(bool withDepthTest)
{
    widget->qglClearColor(widget->backgroundColor.get());
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    if (withDepthTest) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
    }
    const GLfloat emission[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    // A target enabled by an earlier pass stays enabled in this context.
    const GLenum target = widget->textureTarget;
    if (m_enabledTarget != 0 && m_enabledTarget != target)
        glDisable(m_enabledTarget);
    glEnable(target);
    m_enabledTarget = target;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void GLThread::initGL()
{
    initPassState(true);
    widget->modelview.readModelview();
    if (blendEquationFunction == nullptr)
        blendEquationFunction = widget->blendEquationFunction;
}

void GLThread::applyResize()
{
    resizePending = false;
    applyViewProjection(widget->viewMode, widget->projectionBounds, width, height);
    glLoadIdentity();
}

void GLThread::applyProjection()
{
    const ProjectionBounds b = widget->projectionBounds;
    switch (widget->viewMode) {
    case 0:
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(b.left, b.right, b.bottom, b.top, b.near, b.far);
        glMatrixMode(GL_MODELVIEW);
        break;
    case 1:
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, 1.0, 0.1, 10000.0);
        glViewport(0, 0, width, height);
        glMatrixMode(GL_MODELVIEW);
        break;
    case 2:
    case 3:
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, 1.0, 0.1, 10000.0);
        glMatrixMode(GL_MODELVIEW);
        break;
    default:
        break;
    }
}

void GLThread::applyBlendEquation()
{
    if (blendEquationFunction)
        blendEquationFunction(widget->blendEquation);
    blendChanged = false;
}

void GLThread::updateRotation()
{
    const int s[3] = {widget->spin[0], widget->spin[1], widget->spin[2]};
    if (s[0] != 0 || s[1] != 0 || s[2] != 0) {
        // Before the first resize the width is unknown: no turn rather than
        // a division by zero.
        const int w = width;
        if (w > 0) {
            widget->rotation[0] = wrapViewAngle(widget->rotation[0] + s[1] * -180.0 / w);
            widget->rotation[1] = wrapViewAngle(widget->rotation[1] + s[0] * -180.0 / w);
            widget->rotation[2] = wrapViewAngle(widget->rotation[2] + s[2] * -180.0 / w);
        }
    }
    const double r[3] = {widget->rotation[0], widget->rotation[1], widget->rotation[2]};
    glPushMatrix();
    glLoadIdentity();
    glRotated(r[0], 1, 0, 0);
    glRotated(r[1], 0, 1, 0);
    glRotated(r[2], 0, 0, 1);
    widget->modelview.readModelview();
    glPopMatrix();
    if (QObject* receiver = context()->viewDialog())
        QCoreApplication::postEvent(receiver, new RotationEvent(r[0], r[1], r[2]));
}

void GLThread::advanceTimePoint()
{
    ViewContext* ctx = context();
    if (ctx->makingMovie() || !playing)
        return;
    const int interval = 1000 / std::max(int(timePointsPerSecond), 1);
    const int now = int(clock.elapsed());
    if (now - lastAdvance < interval)
        return;
    VoxelArray* stack = ctx->currentArray();
    if (stack == nullptr)
        return;
    stack->setCurrentTimePoint(stack->currentTimePoint() + 1);
    renderListDirty = true;
    lastAdvance = now;
    if (QObject* receiver = ctx->stackManager())
        QCoreApplication::postEvent(receiver, new TimePointAdvancedEvent());
}

void GLThread::updateFlash()
{
    ViewContext* ctx = context();
    if (ctx->makingMovie())
        return;
    const int now = int(clock.elapsed());
    if (now - lastFlash < ctx->flashRate())
        return;
    VoxelArray* stack = ctx->currentArray();
    if (stack == nullptr)
        return;
    std::vector<Channel>& channels = stack->channels;
    for (Channel& c : channels)
        flipFlashing(c);
    int lastCycle = -1;
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i].state == Cycle) {
            channels[i].state = CycleHidden;
            lastCycle = int(i);
        }
    if (lastCycle >= 0) {
        bool shown = false;
        for (size_t i = size_t(lastCycle) + 1; i < channels.size() && !shown; ++i)
            if (channels[i].state == CycleHidden) {
                channels[i].state = Cycle;
                shown = true;
            }
        for (size_t i = 0; i < channels.size() && !shown; ++i)
            if (channels[i].state == CycleHidden) {
                channels[i].state = Cycle;
                shown = true;
            }
    }
    lastFlash = now;
}

void GLThread::grabFrame()
{
    // The back buffer, as the view's own grab reads it; a null image is a
    // read-back that found no memory.
    const qreal ratio = widget->devicePixelRatioF();
    QImage frame = framereadback::read(int(ratio * widget->width()), int(ratio * widget->height()), true);
    frame.setDevicePixelRatio(ratio);
    context()->setGrabbedImage(frame);
    {
        std::lock_guard<std::mutex> lock(m_failureLock);
        m_grabFailure = m_frameFailure;
    }
    grabRequested = false;
}

void GLThread::recordKeyFrame()
{
    ViewContext* ctx = context();
    if (!ctx->recording())
        return;
    KeyFrame* frame = getKeyFrame(true);
    const int count = ctx->appendKeyFrame(frame);
    if (QObject* receiver = ctx->applicationObject())
        QCoreApplication::postEvent(receiver, new KeyFrameRecordedEvent(count));
}

KeyFrame* GLThread::getKeyFrame(bool withPalettes)
{
    ViewContext* ctx = context();
    const int number = ctx->keyFrameCount();
    const double r[3] = {widget->rotation[0], widget->rotation[1], widget->rotation[2]};
    const double tr[3] = {widget->translation[0], widget->translation[1], widget->translation[2]};
    VoxelArray* stack = haveStack() ? ctx->currentArray() : nullptr;
    if (stack == nullptr)
        return new KeyFrame(r[0], r[1], r[2], tr[0], tr[1], tr[2], 1, 1, 1, number);

    const int* crop = stack->cropBox;
    auto* frame = new KeyFrame(r[0], r[1], r[2], tr[0], tr[1], tr[2], stack->scale[0], stack->scale[1],
                               stack->scale[2], crop[0], crop[1], crop[2], crop[3], crop[4], crop[5],
                               stack->currentTimePoint(), number);
    if (withPalettes) {
        // The copies upload their tables: the fence comes before the list
        // mutex, which a frame takes while it holds the fence.
        const DriverFence fence;
        const ListLock lock(ctx->listMutex());
        try {
            for (const Palette* p : ctx->palettes())
                if (p != nullptr)
                    frame->palettes.push_back(PaletteCopy(std::make_unique<Palette>(*p).release()));
        } catch (const std::bad_alloc&) {
            // A key frame without palettes leaves the palettes as they are
            // when it is shown.
            frame->palettes.clear();
            qWarning("The key frame keeps no palettes: the program's memory is exhausted.");
        }
    }
    frame->channels.resize(stack->channels.size());
    for (size_t c = 0; c < stack->channels.size(); ++c) {
        frame->channels[c].state = stack->channels[c].state;
        frame->channels[c].alternatePalette = stack->channels[c].alternatePalette;
        frame->channels[c].palette = stack->channels[c].palette;
    }
    std::printf("getKeyFrame %d\n", number);
    return frame;
}

// ------------------------------------------------------------ render list

GLuint GLThread::buildRenderList(int o, int n, int setStart, int first, int last, int step)
{
    ViewContext* ctx = context();
    VoxelArray* stack = ctx->currentArray();
    if (stack == nullptr || step == 0)
        return 0;
    const int t = stack->currentTimePoint();
    const int C = stack->numberOfChannels();
    const GLenum target = stack->textureTarget();
    const size_t textureCount = stack->textures.size();
    const size_t quadCount = stack->quadLists.size();
    const qint64 bricks3D = qint64(stack->bricksPerAxis[0]) * stack->bricksPerAxis[1] * stack->bricksPerAxis[2];

    // The palettes' colour-table lists, read once under the list lock. Only
    // paletted textures (render mode 0) have them; in the other modes a
    // palette's GL object is a texture name, not a list.
    std::vector<GLuint> paletteLists(size_t(std::max(C, 0)), 0);
    if (widget->renderMode == RenderPalettedTextures) {
        const ListLock lock(ctx->listMutex());
        const std::vector<Palette*>& palettes = ctx->palettes();
        for (int c = 0; c < C; ++c) {
            const int p = stack->channels[size_t(c)].palette;
            if (p >= 0 && size_t(p) < palettes.size() && palettes[size_t(p)] != nullptr)
                paletteLists[size_t(c)] = palettes[size_t(p)]->glObject;
        }
    }

    const GLuint list = glGenLists(1);
    if (list == 0)
        return 0;
    glNewList(list, GL_COMPILE);
    bool outside = false;
    for (int i = first; step > 0 ? i <= last : i >= last; i += step) {
        for (int c = 0; c < C; ++c) {
            if (!isDrawn(stack->channels[size_t(c)].state))
                continue;
            for (int b = 0; b < n; ++b) {
                qint64 texture;
                if (target == GL_TEXTURE_3D)
                    texture = (qint64(t) * C + c) * bricks3D + widget->sliceTextureIndex(o, stack, i, b);
                else
                    texture = qint64(stack->timePointOffset(unsigned(t))) + stack->channelOffset(unsigned(c)) +
                              setStart + qint64(n) * i + b;
                const qint64 quad = qint64(setStart) + qint64(n) * i + b;
                // Slice ranges come from crop boxes that sessions and dialogs
                // set: an index past the stack's lists is skipped, never read.
                if (texture < 0 || quad < 0 || size_t(texture) >= textureCount || size_t(quad) >= quadCount) {
                    outside = true;
                    continue;
                }
                glBindTexture(target, stack->textures[size_t(texture)]);
                if (paletteLists[size_t(c)] != 0)
                    glCallList(paletteLists[size_t(c)]);
                glCallList(stack->quadLists[size_t(quad)]);
            }
        }
    }
    glBindTexture(target, 0);
    glEndList();
    if (outside)
        qWarning("Render list skipped slices outside the stack (slices %d to %d)", first, last);
    return list;
}
