/*
 * Gives a caller an off-screen framebuffer with a GL context of its own and puts the caller's
 * context back afterwards. A successful initialise builds context, surface and framebuffer object
 * together; Activate remembers what was current and switches to the buffer, and Deactivate
 * switches back. Teardown goes through destroy, which deactivates first. Code that changes the
 * current context for a short time relies on a scope object to restore it on every return path.
 */
#include "render/gl/pbuffer.h"
#include "render/gl/driverfence.h"
#include "render/gl/glextensions.h"

#include <QOffscreenSurface>
#include <QPointer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>
#include <QThread>

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// Shared by all buffers and atomic, so available() can read it without a lock. It is false until a
// look-up succeeds, and a later failed look-up clears it again.
std::atomic<bool> entryPointsFound{false};

// The calling thread's current context and surface, made current again when
// the object goes out of scope (or none, when none was current).
class KeepCurrent
{
public:
    KeepCurrent()
        : context(QOpenGLContext::currentContext())
        , surface(context ? context->surface() : nullptr)
    {
    }
    ~KeepCurrent()
    {
        // Qt lets a context be made current only in the thread it belongs to, so one that has
        // moved away is not restored. The QPointer turns null if the context is deleted meanwhile;
        // the surface is a plain pointer and has to outlive this object.
        if (context != nullptr && surface != nullptr && context->thread() == QThread::currentThread())
            context->makeCurrent(surface);
        else if (QOpenGLContext* now = QOpenGLContext::currentContext())
            now->doneCurrent();
    }

private:
    QPointer<QOpenGLContext> context;
    QSurface* surface;
};

bool lookUpEntryPoints()
{
    if (!glplatform::hasFramebufferObjects())
        return false;
    static const char* const names[] = {"glGenFramebuffers",  "glBindFramebuffer",     "glDeleteFramebuffers",
                                        "glGenRenderbuffers", "glBindRenderbuffer",    "glDeleteRenderbuffers",
                                        "glRenderbufferStorage", "glFramebufferRenderbuffer",
                                        "glFramebufferTexture2D", "glCheckFramebufferStatus"};
    for (const char* name : names) {
        // Core names first, then the extension's.
        const QByteArray ext = QByteArray(name) + "EXT";
        // Either spelling is enough for each name, and one name without both fails the whole
        // look-up. The addresses are only tested, not kept.
        if (glplatform::procAddress(name) == nullptr && glplatform::procAddress(ext.constData()) == nullptr)
            return false;
    }
    return true;
}

} // namespace

PBuffer::PBuffer(const char* mode, bool managed)
    : m_mode(QString::fromLatin1(mode ? mode : "rgba"))
    , m_managed(managed)
{
}

PBuffer::~PBuffer()
{
    if (m_managed)
        destroy();
}

bool PBuffer::loadEntryPoints()
{
    if (QOpenGLContext::currentContext() != nullptr) {
        entryPointsFound = lookUpEntryPoints();
        return entryPointsFound;
    }
    // Declared before the surface and the context so that it is destroyed after them: the caller's
    // context comes back once the short-lived one is gone.
    KeepCurrent keep;
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) {
        entryPointsFound = false;
        return false;
    }
    entryPointsFound = lookUpEntryPoints();
    context.doneCurrent();
    return entryPointsFound;
}

bool PBuffer::available()
{
    return entryPointsFound;
}

GLenum PBuffer::colorAttachment()
{
    return GL_COLOR_ATTACHMENT0;
}

bool PBuffer::initialise(int width, int height, bool /*shareContexts*/, bool shareObjects)
{
    // Allows a second initialise on the same object. It must precede the reading of the current
    // context: if this buffer was active, destroy brings the caller's context back, and that is
    // the one to share with.
    destroy();
    m_error.clear();
    if (width < 1 || height < 1) {
        m_error = QStringLiteral("An off-screen buffer of %1 x %2 pixels cannot be made.").arg(width).arg(height);
        return false;
    }
    // Declared before the unique_ptrs below, so an early return first deletes the half-made
    // objects and then restores the caller's context.
    KeepCurrent keep;
    // Read before the new context becomes current. If sharing is asked for while no context is
    // current, share is null and an unshared context is made without an error.
    QOpenGLContext* share = shareObjects ? QOpenGLContext::currentContext() : nullptr;

    QSurfaceFormat format = share ? share->format() : QSurfaceFormat::defaultFormat();
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setAlphaBufferSize(8);

    auto context = std::make_unique<QOpenGLContext>();
    // Format and share context only take effect when set before create().
    context->setFormat(format);
    if (share)
        context->setShareContext(share);
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(format);
    surface->create();
    // Qt can create a context successfully and yet drop the requested sharing, so success of
    // create() alone is not enough; areSharing checks the result.
    if (!context->create() || (share && !QOpenGLContext::areSharing(context.get(), share))) {
        m_error = QStringLiteral("No GL context sharing with the view could be made.");
        return false;
    }
    if (!context->makeCurrent(surface.get())) {
        m_error = QStringLiteral("The off-screen GL context cannot be made current.");
        return false;
    }
    // The limits start at 0, so a query that writes nothing leads to the size being refused.
    GLint renderbufferLimit = 0;
    GLint viewportLimit[2] = {0, 0};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbufferLimit);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewportLimit);
    // The depth and stencil storage is bound by the renderbuffer limit and glViewport by the
    // viewport limit, so the smaller one counts: 16384 and 32768 give 16384.
    const int limitW = std::min<int>(renderbufferLimit, viewportLimit[0]);
    const int limitH = std::min<int>(renderbufferLimit, viewportLimit[1]);
    if (width > limitW || height > limitH) {
        m_error = QStringLiteral("An off-screen buffer of %1 x %2 pixels exceeds the driver's limit of %3 x %4.")
                      .arg(width)
                      .arg(height)
                      .arg(limitW)
                      .arg(limitH);
        context->doneCurrent();
        return false;
    }
    QOpenGLFramebufferObjectFormat fboFormat;
    fboFormat.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    fboFormat.setInternalTextureFormat(GL_RGBA8);
    auto fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, fboFormat);
    if (!fbo->isValid()) {
        m_error = QStringLiteral("The off-screen buffer of %1 x %2 pixels is incomplete.").arg(width).arg(height);
        // Deleted by hand while its context is still current, because its GL names belong to that
        // context. Left to the unique_ptr, it would go only after doneCurrent.
        fbo.reset();
        context->doneCurrent();
        return false;
    }
    fbo->release();
    context->doneCurrent();
    // Ownership passes to the members only when every step has succeeded. After a failure
    // m_context stays null, and Activate does nothing.
    m_context = context.release();
    m_surface = surface.release();
    m_fbo = fbo.release();
    m_width = width;
    m_height = height;
    return true;
}

void PBuffer::Activate(PBuffer* /*previous*/)
{
    if (m_context == nullptr)
        return;
    // The remembered context is not overwritten here, so a repeated Activate still lets Deactivate
    // return to the context that was current before the first one.
    if (m_active) {
        // Still active, but something released the context meanwhile (a
        // view handing its own context to its render thread releases
        // whatever is current here): current again, same binding.
        if (QOpenGLContext::currentContext() != m_context && m_context->makeCurrent(m_surface)) {
            m_fbo->bind();
            glViewport(0, 0, m_width, m_height);
        }
        return;
    }
    m_previousContext = QOpenGLContext::currentContext();
    m_previousSurface = m_previousContext ? m_previousContext->surface() : nullptr;
    // On failure m_active stays false, so isActive() is how a caller learns whether drawing will
    // reach the buffer.
    if (!m_context->makeCurrent(m_surface))
        return;
    m_fbo->bind();
    glViewport(0, 0, m_width, m_height);
    m_active = true;
}

void PBuffer::Deactivate()
{
    if (!m_active)
        return;
    m_active = false;
    // Releasing acts on whichever context is current, so it is done only while that is the
    // buffer's own.
    if (QOpenGLContext::currentContext() == m_context)
        m_fbo->release();
    // The remembered context only when it still exists and still belongs to
    // this thread (a view's context may have gone to its render thread).
    if (m_previousContext != nullptr && m_previousSurface != nullptr &&
        m_previousContext->thread() == QThread::currentThread())
        m_previousContext->makeCurrent(m_previousSurface);
    else
        m_context->doneCurrent();
    m_previousContext = nullptr;
    m_previousSurface = nullptr;
}

void PBuffer::destroy()
{
    // Comes first because Deactivate still uses the context and the framebuffer object deleted
    // below.
    Deactivate();
    if (m_context == nullptr)
        return;
    {
        // The fence, declared second, is let go before the earlier context is made current again.
        KeepCurrent keep;
        const DriverFence fence;
        if (m_context->makeCurrent(m_surface)) {
            delete m_fbo;
            m_context->doneCurrent();
        } else {
            delete m_fbo; // frees what it can without its context
        }
    }
    m_fbo = nullptr;
    // The context goes before the surface it was made current on. Clearing each pointer makes a
    // second destroy harmless and leaves the object ready for another initialise.
    delete m_context;
    m_context = nullptr;
    delete m_surface;
    m_surface = nullptr;
    m_width = m_height = 0;
}
