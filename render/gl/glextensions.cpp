/*
 * Answers what the current GL context and its window system offer, and moves a widget's context
 * between threads. The lookups work on the context current in the calling thread; without one they
 * return null, false or an empty list. A context given to a worker by moveToThread comes back
 * through returnToGuiThread, called in that worker. The tick functions need no context.
 */
#include "render/gl/glextensions.h"

#include <QCoreApplication>
#include <QGLContext>
#include <QGLFramebufferObject>
#include <QGLWidget>
#include <QOpenGLContext>
#include <QThread>

#include <GL/gl.h>
#include <GL/glx.h>
#include <chrono>
#include <cstring>

namespace glplatform {

namespace {

// The window system hands out a dispatch stub for any name it is asked for,
// so an extension entry point is only given out when the current context
// lists the extension that brings it.
struct EntryPointSource
{
    // Compared with the start of the requested name, so the one glMultiTexCoord row covers that
    // whole family, glMultiTexCoord2fARB included.
    const char* prefix;
    // One listed extension is enough to give the entry point out; null marks an unused place.
    const char* extensions[2];
};

const EntryPointSource entryPointSources[] = {
    {"glTexImage3DEXT", {"GL_EXT_texture3D", nullptr}},
    {"glTexSubImage3DEXT", {"GL_EXT_texture3D", "GL_EXT_subtexture"}},
    {"glActiveTextureARB", {"GL_ARB_multitexture", nullptr}},
    {"glClientActiveTextureARB", {"GL_ARB_multitexture", nullptr}},
    {"glMultiTexCoord", {"GL_ARB_multitexture", nullptr}},
    {"glBlendEquationEXT", {"GL_EXT_blend_minmax", nullptr}},
    {"glColorTableEXT", {"GL_EXT_paletted_texture", nullptr}},
    {"glColorSubTableEXT", {"GL_EXT_paletted_texture", nullptr}},
    {"glGetColorTableEXT", {"GL_EXT_paletted_texture", nullptr}},
    {"glProgramStringARB", {"GL_ARB_fragment_program", "GL_ARB_vertex_program"}},
    {"glBindProgramARB", {"GL_ARB_fragment_program", "GL_ARB_vertex_program"}},
    {"glGenProgramsARB", {"GL_ARB_fragment_program", "GL_ARB_vertex_program"}},
    {"glDeleteProgramsARB", {"GL_ARB_fragment_program", "GL_ARB_vertex_program"}},
    {"glProgramLocalParameter4fARB", {"GL_ARB_fragment_program", "GL_ARB_vertex_program"}},
    {"glProgramEnvParameter4fARB", {"GL_ARB_fragment_program", "GL_ARB_vertex_program"}},
    {"glGetProgramivARB", {"GL_ARB_fragment_program", "GL_ARB_vertex_program"}},
};

// Looks for name as a whole word in a blank-separated list. A plain strstr would find
// GL_EXT_texture inside GL_EXT_texture3D; here the character after the match is '3', so the search
// goes on from the next character.
bool listsExtension(const char* all, const char* name)
{
    if (all == nullptr)
        return false;
    const size_t length = std::strlen(name);
    for (const char* p = std::strstr(all, name); p != nullptr; p = std::strstr(p + 1, name)) {
        // The test for the start of the string comes first, so p[-1] is not read in front of it.
        const bool startsWord = p == all || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

} // namespace

void* procAddress(const char* name)
{
    const QGLContext* context = QGLContext::currentContext();
    if (context == nullptr || name == nullptr)
        return nullptr;
    // The first row that matches decides. A name that matches no row falls out of the loop and is
    // looked up without an extension test.
    for (const EntryPointSource& source : entryPointSources) {
        if (std::strncmp(name, source.prefix, std::strlen(source.prefix)) != 0)
            continue;
        const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        bool offered = false;
        for (const char* extension : source.extensions)
            offered = offered || (extension != nullptr && listsExtension(all, extension));
        if (!offered)
            return nullptr;
        break;
    }
    return reinterpret_cast<void*>(context->getProcAddress(QString::fromLatin1(name)));
}

QStringList splitExtensions(const char* text)
{
    if (text == nullptr)
        return QStringList();
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool hasFramebufferObjects()
{
    if (QGLContext::currentContext() == nullptr)
        return false;
    return QGLFramebufferObject::hasOpenGLFramebufferObjects();
}

QStringList windowSystemExtensions()
{
    Display* display = glXGetCurrentDisplay();
    GLXContext context = glXGetCurrentContext();
    if (display == nullptr || context == nullptr)
        return QStringList();
    int screen = 0;
    // The extension string belongs to a screen, so the context is asked for its own; screen 0
    // stands in when that query fails.
    if (glXQueryContext(display, context, GLX_SCREEN, &screen) != Success)
        screen = 0;
    QStringList names = splitExtensions(glXQueryExtensionsString(display, screen));
    // Off-screen frames are drawn into framebuffer objects here; report that
    // ability under the name the movie and snapshot code ask for.
    if (hasFramebufferObjects() && !names.contains(QStringLiteral("WGL_ARB_pbuffer")))
        names << QStringLiteral("WGL_ARB_pbuffer");
    return names;
}

// A single count means nothing by itself: subtract two of them and multiply by secondsPerTick. The
// clock is steady, so a change of the system time does not disturb the difference.
std::int64_t counterTicks()
{
    return std::int64_t(std::chrono::steady_clock::now().time_since_epoch().count());
}

double secondsPerTick()
{
    using Period = std::chrono::steady_clock::period;
    // With a period of 1/1000000000, for example, 2500000 ticks come to 0.0025 seconds.
    return double(Period::num) / double(Period::den);
}

void moveToThread(QGLWidget* widget, QThread* thread)
{
    if (widget == nullptr || thread == nullptr)
        return;
    // A context can be current in only one thread at a time, so it is let go here before the other
    // thread may take it.
    widget->doneCurrent();
    QGLContext* context = widget->context();
    // The handle is the QOpenGLContext, a QObject whose thread decides where it may be made
    // current. It is null while the widget has no created context, and then there is nothing to
    // move.
    if (context != nullptr && context->contextHandle() != nullptr)
        context->contextHandle()->moveToThread(thread);
}

void returnToGuiThread(QGLWidget* widget)
{
    if (widget == nullptr)
        return;
    widget->doneCurrent();
    QGLContext* context = widget->context();
    // Qt lets an object be pushed only from the thread it lives in, not pulled from another, so
    // this must run in the worker. Without an application object there is no GUI thread to name,
    // and the context stays where it is.
    if (context != nullptr && context->contextHandle() != nullptr && QCoreApplication::instance())
        context->contextHandle()->moveToThread(QCoreApplication::instance()->thread());
}

} // namespace glplatform
