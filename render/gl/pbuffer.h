#pragma once
// An off-screen drawing buffer with a GL context of its own: a compatibility
// context that shares textures, display lists and programs with the context
// current when the buffer is initialised, made current on an off-screen
// surface and drawing into a framebuffer object (RGBA 8 bits per component,
// depth and stencil) of the requested size.
//
// Usage: loadEntryPoints() once (it sets the kit's availability flag); then
// construct, initialise(w, h, false, true), and between Activate() and
// Deactivate() draw and read back with glReadPixels from (0, 0). Deleting a
// managed buffer frees the framebuffer object, the context and the surface.
// GUI thread only (the off-screen surface belongs to it).

#include <QOpenGLContext>
#include <QPointer>
#include <QString>
#include <qopengl.h>

class QOffscreenSurface;
class QOpenGLFramebufferObject;
class QSurface;

class PBuffer
{
public:
    // mode: the colour components wanted ("rgba"); managed: deleting the
    // object also destroys the buffer and its context.
    explicit PBuffer(const char* mode = "rgba", bool managed = true);
    ~PBuffer();
    PBuffer(const PBuffer&) = delete;
    PBuffer& operator=(const PBuffer&) = delete;

    // Looks the framebuffer-object entry points up and sets the availability
    // flag when they are all present. Uses the context current in the calling
    // thread, or a short-lived one of its own when none is. Returns the flag.
    static bool loadEntryPoints();
    // The availability flag: set once loadEntryPoints found the entry points.
    static bool available();

    // Makes the context and the buffer. shareObjects: the context shares
    // with the one current in the calling thread (textures, display lists,
    // programs). False, with errorString(), when the size is not positive,
    // exceeds the driver's renderbuffer or viewport limit, or the buffer is
    // incomplete. The caller's current context is current again afterwards.
    bool initialise(int width, int height, bool shareContexts, bool shareObjects);

    // Remembers the calling thread's current context and surface, makes the
    // buffer's context current, binds the framebuffer object and sets the
    // viewport to the whole buffer. When already active it only makes the
    // context current again if something released it. `previous`
    // is the buffer active before (always none here; kept for the callers).
    void Activate(PBuffer* previous = nullptr);
    // Makes the remembered context current again (or none). Nothing when the
    // buffer is not active.
    void Deactivate();
    bool isActive() const { return m_active; }

    int width() const { return m_width; }
    int height() const { return m_height; }
    // The colour attachment to read and draw (GL_COLOR_ATTACHMENT0).
    static GLenum colorAttachment();
    QOpenGLContext* context() const { return m_context; }
    QString errorString() const { return m_error; }

    // The id of the fragment program made for this buffer's context (0 on
    // the paletted path); set and used by the program, not by the kit.
    int fragmentProgramId = 0;

private:
    void destroy();

    QString m_mode;
    bool m_managed = true;
    int m_width = 0;
    int m_height = 0;
    bool m_active = false;
    QOpenGLContext* m_context = nullptr;
    QOffscreenSurface* m_surface = nullptr;
    QOpenGLFramebufferObject* m_fbo = nullptr;
    QPointer<QOpenGLContext> m_previousContext;
    QSurface* m_previousSurface = nullptr;
    QString m_error;
};
