#pragma once
// The small platform layer between the drawing code and the window system:
// entry-point lookup, the window-system extension string, the performance
// counter, and handing a widget's GL context from one thread to another.
//
// Every GL entry point that is not part of OpenGL 1.1 is fetched through
// glProcAddress(); a missing one comes back null and callers test for that.

#include <QString>
#include <QStringList>
#include <cstdint>

class QGLWidget;
class QThread;

// Enumerants of extensions that the system headers may lack. Values as the
// extension registry assigns them.
#ifndef GL_COLOR_INDEX8_EXT
#define GL_COLOR_INDEX8_EXT 0x80E5
#endif
#ifndef GL_HILO16_NV
#define GL_HILO16_NV 0x86F8
#endif
#ifndef GL_HILO_NV
#define GL_HILO_NV 0x86F4
#endif
#ifndef GL_TEXTURE_RECTANGLE_NV
#define GL_TEXTURE_RECTANGLE_NV 0x84F5
#endif

namespace glplatform {

// Address of a GL entry point by name, or null when the driver lacks it or no
// context is current in the calling thread. Any thread with a current context.
void* procAddress(const char* name);

template <typename Fn>
Fn proc(const char* name)
{
    return reinterpret_cast<Fn>(procAddress(name));
}

// Splits an extension string at blanks; empty pieces are dropped.
QStringList splitExtensions(const char* text);

// The window-system (GLX) extension names of the context current in the
// calling thread; empty when none is current. When the context can draw off
// screen through framebuffer objects, the list also holds
// "WGL_ARB_pbuffer": the rest of the program asks for that name when it wants
// to know whether off-screen frames can be drawn.
QStringList windowSystemExtensions();

// True when the current context offers framebuffer objects.
bool hasFramebufferObjects();

// Performance counter: ticks of a steady clock, and the length of one tick.
std::int64_t counterTicks();
double secondsPerTick();

// Hands a widget's GL context to another thread. Called in the thread that
// owns the context now (at first the GUI thread): releases it here, then
// moves it. The receiving thread may then make it current.
void moveToThread(QGLWidget* widget, QThread* thread);

// Called at the end of a worker's run(), in that worker: releases the context
// and gives it back to the application's (GUI) thread.
void returnToGuiThread(QGLWidget* widget);

} // namespace glplatform
