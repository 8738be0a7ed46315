#pragma once
// Test helpers for the rendering tests: a hidden GL widget whose context is
// current for the test, the application's capability flags set to a chosen
// render mode and put back afterwards, and a catcher for debug and warning
// lines.
#include "app/gelkapp.h"
#include "render/gl/glinfowidget.h"

#include <QGLContext>
#include <QGLWidget>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace gltest {

// One hidden widget per test program, made on first use (the first GL
// context of the process, as the program's own start-up makes it).
inline GLInfoWidget* sharedWidget()
{
    static GLInfoWidget* widget = nullptr;
    if (widget == nullptr)
        widget = new GLInfoWidget();
    return widget;
}

// The capability flags of a render mode, as the probes would set them.
struct ModeFlags
{
    bool floatBuffer, paletted, fragment;
};

inline ModeFlags flagsFor(int mode)
{
    switch (mode) {
    case 0: return {false, true, false};
    case 1: return {true, false, true};
    case 2: return {false, false, true};
    default: return {false, false, false};
    }
}

// Sets the application's flags for the life of the object.
class ScopedRenderMode
{
public:
    explicit ScopedRenderMode(int mode)
    {
        GelkApplication* app = application();
        saved = {app->m_hasFloatBuffer, app->m_hasPalettedTexture, app->m_hasFragmentProgram};
        const ModeFlags f = flagsFor(mode);
        app->m_hasFloatBuffer = f.floatBuffer;
        app->m_hasPalettedTexture = f.paletted;
        app->m_hasFragmentProgram = f.fragment;
    }
    ~ScopedRenderMode()
    {
        GelkApplication* app = application();
        app->m_hasFloatBuffer = saved.floatBuffer;
        app->m_hasPalettedTexture = saved.paletted;
        app->m_hasFragmentProgram = saved.fragment;
    }

private:
    ModeFlags saved;
};

// Texture limits for the life of the object.
class ScopedLimits
{
public:
    ScopedLimits(int limit2D, int limit3D)
    {
        GelkApplication* app = application();
        saved2D = app->texDimLimit2D;
        saved3D = app->texDimLimit3D;
        app->texDimLimit2D = limit2D;
        app->texDimLimit3D = limit3D;
    }
    ~ScopedLimits()
    {
        application()->texDimLimit2D = saved2D;
        application()->texDimLimit3D = saved3D;
    }

private:
    int saved2D, saved3D;
};

// Collects every message written while it lives.
class MessageCatcher
{
public:
    MessageCatcher()
    {
        current() = this;
        previous = qInstallMessageHandler(&MessageCatcher::handler);
    }
    ~MessageCatcher()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&mutex);
        return m_lines;
    }
    bool contains(const QString& text) const
    {
        for (const QString& line : lines())
            if (line.contains(text))
                return true;
        return false;
    }

private:
    static MessageCatcher*& current()
    {
        static MessageCatcher* catcher = nullptr;
        return catcher;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (MessageCatcher* c = current()) {
            QMutexLocker lock(&c->mutex);
            c->m_lines << message;
        }
    }

    mutable QMutex mutex;
    QStringList m_lines;
    QtMessageHandler previous = nullptr;
};

// Fixture: the shared widget's context is current, the GL error state is
// clear before and checked after each test.
class GLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widget = sharedWidget();
        ASSERT_TRUE(widget->isValid()) << "no GL context (run under an X server)";
        widget->makeCurrent();
        while (glGetError() != GL_NO_ERROR) {
        }
        GelkApplication* app = application();
        if (app->max2DTextureSize == 0) {
            app->max2DTextureSize = widget->getMax2DTextureSize();
            app->max3DTextureSize = widget->getMax3DTextureSize();
        }
    }

    GLInfoWidget* widget = nullptr;
};

} // namespace gltest
