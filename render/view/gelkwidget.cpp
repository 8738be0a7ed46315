#include "render/view/gelkwidget.h"
#include "render/view/renderpause.h"
#include "render/view/framedrawing.h"
#include "render/view/frameroom.h"
#include "render/gl/driverfence.h"
#include "render/gl/glextensions.h"
#include "render/palette/palette.h"
#include "render/view/glthread.h"
#include "render/view/keyframe.h"
#include "render/view/lostcausethread.h"
#include "render/view/nvidiathread.h"
#include "render/view/viewcontext.h"
#include "render/volume/voxelarray.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QMenu>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QResizeEvent>
#include <QTimer>
#include <cmath>
#include <cstdio>

namespace {

// An angle brought into [0, 360).
double wrapDegrees(double degrees)
{
    if (!std::isfinite(degrees))
        return 0.0;
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0)
        r += 360.0;
    return r >= 360.0 ? 0.0 : r;
}

} // namespace

double wrapViewAngle(double degrees)
{
    return wrapDegrees(degrees);
}

GelkWidget::GelkWidget(QWidget* parent, const char* name, const QGLWidget* shareWidget)
    : QGLWidget(parent, shareWidget, Qt::WindowFlags())
{
    setObjectName(QString::fromLatin1(name ? name : ""));
    init();
}

GelkWidget::GelkWidget(const QGLFormat& format, QWidget* parent, const char* name, const QGLWidget* shareWidget)
    : QGLWidget(format, parent, shareWidget, Qt::WindowFlags())
{
    setObjectName(QString::fromLatin1(name ? name : ""));
    init();
}

void GelkWidget::init()
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoBufferSwap(false);
    buildContextMenu();
    renderMode = chooseRenderThread();
    lookUpEntryPoints();
}

void GelkWidget::lookUpEntryPoints()
{
    // The lookup needs a current context; the view's own is the GUI thread's
    // until its render thread first runs.
    if (!isValid())
        return;
    // Put back whatever context the caller had current (the start-up probes
    // run with the first widget's).
    QGLContext* previous = const_cast<QGLContext*>(QGLContext::currentContext());
    makeCurrent();
    activeTexture = glplatform::proc<ActiveTextureFn>("glActiveTextureARB");
    multiTexCoord2f = glplatform::proc<MultiTexCoord2Fn>("glMultiTexCoord2fARB");
    multiTexCoord3f = glplatform::proc<MultiTexCoord3Fn>("glMultiTexCoord3fARB");
    texImage3D = glplatform::proc<TexImage3DFn>("glTexImage3DEXT");
    blendEquationFunction = glplatform::proc<BlendEquationFn>("glBlendEquationEXT");
    if (previous != nullptr && previous != context())
        previous->makeCurrent();
    else
        doneCurrent();
    if (activeTexture == nullptr)
        qDebug("glActiveTextureARB screwed");
    if (texImage3D == nullptr)
        qDebug("glTexImage3DEXT screwed");
    if (blendEquationFunction == nullptr)
        qDebug("glBlendEquationEXT screwed");
}

RenderMode GelkWidget::chooseRenderThread()
{
    const RenderMode mode = renderCapabilities().chooseRenderMode();
    switch (mode) {
    case RenderFloatBuffer:
        renderThread = new NvidiaThread(this);
        qDebug("Using NvidiaThread");
        break;
    case RenderPalettedTextures:
        renderThread = new GLThread(this);
        qDebug("Using GLThread");
        break;
    case RenderArbFragment:
        renderThread = new NvidiaThread(this);
        qDebug("Using AtiThread");
        break;
    default:
        renderThread = new LostCauseThread(this);
        qDebug("Using Lost Cause Thread");
        return RenderUnsupported;
    }
    return mode;
}

GelkWidget::~GelkWidget()
{
    if (renderThread) {
        renderThread->stop();
        renderThread->waitForPass();
        delete renderThread;
        renderThread = nullptr;
    }
    // The pass has given the context back: free the lists here.
    if (isValid()) {
        makeCurrent();
        clearRenderListCache();
        deleteFourViewLists();
        doneCurrent();
    }
    renderListCache.clear();
    renderListCache.shrink_to_fit();
}

VoxelArray* GelkWidget::currentStack() const
{
    ViewContext* ctx = viewContext();
    if (ctx->currentIndex() < 0 || ctx->arrayCount() == 0)
        return nullptr;
    return ctx->currentArray();
}

// ------------------------------------------------------------ rendering control

void GelkWidget::startRendering()
{
    if (renderThread == nullptr || offscreenFrames)
        return;
    // Only the GUI thread owns the context between passes and may hand it
    // over: a worker thread's request is carried out there.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { startRendering(); }, Qt::QueuedConnection);
        return;
    }
    renderThread->running = true;
    if (m_holds > 0) {
        m_startWanted = true;
        return;
    }
    if (!renderThread->claimPass())
        return; // a pass runs and will draw one more frame
    // The previous pass may still be returning from run(); it has handed the
    // context back once wait() returns.
    renderThread->waitForPass();
    // Asked once the last pass has ended and given back what it took.
    if (!frameroom::fits(m_frameRoom)) {
        renderThread->giveUpPass();
        retryStartLater(m_frameRoom, frameroom::left());
        return;
    }
    if (!renderThread->launchPass()) {
        retryStartLater(0, 0);
        return;
    }
    if (m_launchFailed) {
        qWarning("The view draws again.");
        m_launchFailed = false;
        emit drawingResumed();
    }
}

void GelkWidget::retryStartLater(quint64 wanted, quint64 left)
{
    if (!m_launchFailed) {
        if (wanted == 0)
            qWarning("The view could not start a thread to draw with (the address space or the thread limit is "
                     "exhausted); it tries again every second.");
        else
            qWarning("The view has no room to draw: a frame needs about %llu MB of address space and the limit "
                     "leaves %llu MB; it tries again every second.",
                     (unsigned long long)(wanted >> 20), (unsigned long long)(left >> 20));
    }
    m_launchFailed = true;
    emit drawingStalled(wanted, left);
    if (m_retryQueued)
        return;
    m_retryQueued = true;
    QTimer::singleShot(1000, this, [this] {
        m_retryQueued = false;
        startRendering();
    });
}

void GelkWidget::holdPasses()
{
    ++m_holds;
}

void GelkWidget::releasePasses()
{
    if (m_holds == 0)
        return;
    if (--m_holds > 0 || !m_startWanted)
        return;
    m_startWanted = false;
    startRendering();
}

void GelkWidget::releaseDeletedTextures()
{
    if (!isValid() || offscreenFrames || (renderThread != nullptr && renderThread->isRunning()))
        return;
    // A frame of this context in the GUI thread: it empties the scenes
    // that still hold the deleted textures.
    const DriverFence fence;
    makeCurrent();
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    doneCurrent();
}

void GelkWidget::stopRendering()
{
    for (auto& s : spin)
        s = 0;
    if (renderThread == nullptr)
        return;
    renderThread->stop();
    renderThread->waitForPass();
}

void GelkWidget::requestStop()
{
    if (renderThread)
        renderThread->stop();
}

bool GelkWidget::requestShaderCompile()
{
    if (renderThread)
        renderThread->programDirty = true;
    return false;
}

void GelkWidget::setTextureTarget(GLenum target)
{
    // Another context current here (the GUI thread often has the share
    // root's) is not the one the view draws with: leave its state alone.
    const QOpenGLContext* own = context() ? context()->contextHandle() : nullptr;
    if (own != nullptr && QOpenGLContext::currentContext() == own) {
        glDisable(textureTarget);
        glEnable(target);
    }
    textureTarget = target;
}

bool GelkWidget::grabFrame(int msec)
{
    m_errorString.clear();
    if (renderThread == nullptr) {
        m_errorString = tr("The view has no render thread.");
        return false;
    }
    renderThread->requestGrab();
    startRendering();
    QElapsedTimer timer;
    timer.start();
    while (!renderThread->grabDone()) {
        if (timer.elapsed() > msec) {
            renderThread->grabRequested = false;
            m_errorString = tr("The view did not deliver a frame within %1 seconds.").arg(msec / 1000.0);
            qWarning("%s", qPrintable(m_errorString));
            return false;
        }
        QThread::msleep(1);
    }
    return true;
}

// ------------------------------------------------------------ operations

void GelkWidget::rotate(double degrees, int axis)
{
    if (axis >= 0 && axis < 3)
        rotation[axis] = wrapDegrees(rotation[axis] + degrees);
    else
        qWarning("non-existant axis");
    emit rotationChanged(rotation[0], rotation[1], rotation[2]);
}

void GelkWidget::applyScaleFromReference(VoxelArray* stack, int axis, double value)
{
    double s[3] = {stack->scale[0], stack->scale[1], stack->scale[2]};
    s[axis] = value;
    const double ref = stack->referenceScale[axis];
    if (stack->preserveScale && ref != 0.0)
        for (int b = 0; b < 3; ++b)
            if (b != axis)
                s[b] = value * stack->referenceScale[b] / ref;
    writeStackScale(this, stack, s[0], s[1], s[2]);
}

void GelkWidget::scale(double delta, int axis)
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr)
        return;
    if (axis >= 0 && axis < 3)
        applyScaleFromReference(stack, axis, stack->scale[axis] + delta);
    else
        qWarning("Error: non-existant axis");
    emit scaleChanged(stack->scale[0], stack->scale[1], stack->scale[2]);
}

void GelkWidget::translate(double delta, int axis)
{
    if (axis >= 0 && axis < 3)
        translation[axis] = translation[axis] + delta;
    else
        qWarning("Error: non-existant axis");
    emit translationChanged(translation[0], translation[1], translation[2]);
}

void GelkWidget::setBlendEquation(GLenum equation)
{
    blendEquation = equation;
    if (renderThread)
        renderThread->blendChanged = true;
    if (equation == 0x8006 || equation == 0x8008) // GL_FUNC_ADD, GL_MAX
        emit modeChanged(GLint(equation));
    startRendering();
}

void GelkWidget::setProjection(double left, double right, double bottom, double top, double near, double far)
{
    ProjectionBounds b;
    b.left = left;
    b.right = right;
    b.bottom = bottom;
    b.top = top;
    b.near = near;
    b.far = far;
    projectionBounds = b;
    if (renderThread)
        renderThread->resizePending = true;
    startRendering();
}

void GelkWidget::emitViewState()
{
    emit windowDimensionsChanged(width(), height());
    if (VoxelArray* stack = currentStack())
        emit scaleChanged(stack->scale[0], stack->scale[1], stack->scale[2]);
    emit rotationChanged(rotation[0], rotation[1], rotation[2]);
}

void GelkWidget::resetView()
{
    changeVoxelRotation(0, 0, 0);
    changeVoxelTranslation(0, 0, 0);
    if (VoxelArray* stack = currentStack()) {
        changeVoxelScale(1, 1, 1);
        emit scaleChanged(stack->scale[0], stack->scale[1], stack->scale[2]);
    }
    emit rotationChanged(rotation[0], rotation[1], rotation[2]);
    emit translationChanged(translation[0], translation[1], translation[2]);
}

// Text is drawn as pixels rasterised by Qt: QGLWidget::renderText would
// leave its paint engine's state in the render thread's context. Window
// positions are in the frame being drawn, whose size the render thread
// holds: the view's own, or an off-screen frame's while one is drawn.
void GelkWidget::renderText2D(int x, int y, const QString& text, const QFont& font, int)
{
    int frameWidth = width(), frameHeight = height();
    if (renderThread != nullptr && renderThread->width > 0 && renderThread->height > 0) {
        frameWidth = renderThread->width;
        frameHeight = renderThread->height;
    }
    framedrawing::drawText(text, font, true, x, y, 0, frameWidth, frameHeight);
}

void GelkWidget::renderText3D(double x, double y, double z, const QString& text, const QFont& font, int)
{
    framedrawing::drawText(text, font, false, x, y, z, width(), height());
}

// ------------------------------------------------------------ slots

void GelkWidget::loadFrame(KeyFrame& frame)
{
    // Several related values change together: with rendering stopped.
    stopRendering();
    changeVoxelRotationValues(frame);
    if (VoxelArray* stack = currentStack()) {
        stack->scale[0] = frame.xscale;
        stack->scale[1] = frame.yscale;
        stack->scale[2] = frame.zscale;
        const double bounds[6] = {frame.xmin, frame.xmax, frame.ymin, frame.ymax, frame.zmin, frame.zmax};
        for (int i = 0; i < 6; ++i)
            if (bounds[i] >= 0)
                stack->cropBox[i] = int(bounds[i]);
        stack->setCurrentTimePoint(frame.timepoint);
        const size_t n = std::min(frame.channels.size(), stack->channels.size());
        for (size_t c = 0; c < n; ++c) {
            stack->channels[c].state = frame.channels[c].state;
            stack->channels[c].alternatePalette = frame.channels[c].alternatePalette;
            stack->channels[c].palette = frame.channels[c].palette;
        }
    }
    if (!frame.palettes.empty()) {
        ViewContext* ctx = viewContext();
        // The palettes' GL objects are shared with this view's context, which
        // is the GUI thread's while no pass runs.
        const bool haveContext = isValid();
        if (haveContext)
            makeCurrent();
        {
            // Before the list mutex, which a frame takes while it holds the fence.
            const DriverFence fence;
            const ListLock lock(ctx->listMutex());
            std::vector<Palette*>& palettes = ctx->palettes();
            const size_t n = std::min(frame.palettes.size(), palettes.size());
            for (size_t i = 0; i < n; ++i) {
                Palette* to = palettes[i];
                const Palette* from = frame.palettes[i];
                if (to == nullptr || from == nullptr)
                    continue;
                to->red = from->red;
                to->green = from->green;
                to->blue = from->blue;
                to->alpha = from->alpha;
                to->uploadPalette();
            }
        }
        if (haveContext)
            doneCurrent();
    }
    if (renderThread)
        renderThread->renderListDirty = true;
    startRendering();
}

void GelkWidget::changeVoxelRotationValues(const KeyFrame& frame)
{
    rotation[0] = frame.xrot;
    rotation[1] = frame.yrot;
    rotation[2] = frame.zrot;
    translation[0] = frame.xtrans;
    translation[1] = frame.ytrans;
    translation[2] = frame.ztrans;
}

void GelkWidget::changeWindowDimensions(int w, int h)
{
    if (aspectLocked && lockedWidth > 0 && lockedHeight > 0) {
        if (w == width()) {
            if (h != height())
                w = int(std::floor(h * lockedWidth / lockedHeight + 0.5));
        } else {
            h = int(std::floor(w * lockedHeight / lockedWidth + 0.5));
        }
        std::fprintf(stderr, "old %d %d final %d %d\n", width(), height(), w, h);
    }
    setMinimumSize(w, h);
    resize(w, h);
    // The main window takes the new size plus what it holds around the
    // view (menus, status bar). Its size hint knows nothing of the size
    // asked for, so it is resized by the difference, measured on the
    // widget that holds the view once the pending layouts have run (again
    // when its bars wrap to the new width).
    QWidget* top = window();
    QWidget* holder = parentWidget();
    if (top != this && holder != nullptr) {
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (holder->size() == QSize(w, h))
                break;
            top->resize(top->size() - holder->size() + QSize(w, h));
        }
    }
    setMinimumSize(128, 128);
}

void GelkWidget::toggleWindowAspectRatio(bool locked)
{
    aspectLocked = locked;
    if (locked) {
        lockedWidth = float(width());
        lockedHeight = float(height());
    }
}

void GelkWidget::changeVoxelScale(double x, double y, double z)
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr)
        return;
    writeStackScale(this, stack, x, y, z);
    startRendering();
}

void GelkWidget::changeXScale(double v)
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr)
        return;
    applyScaleFromReference(stack, 0, v);
    if (stack->preserveScale)
        emit scaleChanged(stack->scale[0], stack->scale[1], stack->scale[2]);
    startRendering();
}

void GelkWidget::changeYScale(double v)
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr)
        return;
    applyScaleFromReference(stack, 1, v);
    if (stack->preserveScale)
        emit scaleChanged(stack->scale[0], stack->scale[1], stack->scale[2]);
    startRendering();
}

void GelkWidget::changeZScale(double v)
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr)
        return;
    applyScaleFromReference(stack, 2, v);
    if (stack->preserveScale)
        emit scaleChanged(stack->scale[0], stack->scale[1], stack->scale[2]);
    startRendering();
}

void GelkWidget::changeVoxelTranslation(double x, double y, double z)
{
    translation[0] = x;
    translation[1] = y;
    translation[2] = z;
    startRendering();
}

void GelkWidget::changeVoxelRotation(double x, double y, double z)
{
    rotation[0] = x;
    rotation[1] = y;
    rotation[2] = z;
    startRendering();
}

void GelkWidget::showBoundingBox(bool on)
{
    boundingBoxVisible = on;
    startRendering();
}

void GelkWidget::showScaleBar(bool on)
{
    scaleBarVisible = on;
    startRendering();
}

// ------------------------------------------------------------ events

void GelkWidget::paintEvent(QPaintEvent*)
{
    startRendering();
}

void GelkWidget::resizeEvent(QResizeEvent* event)
{
    // The base would make the context current here; the render thread
    // applies the size at its next frame instead.
    emit windowDimensionsChanged(event->size().width(), event->size().height());
    if (renderThread)
        renderThread->resize(event->size());
    startRendering();
}

void GelkWidget::closeEvent(QCloseEvent* event)
{
    stopRendering();
    QGLWidget::closeEvent(event);
}
