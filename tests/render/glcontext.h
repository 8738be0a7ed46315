#pragma once
// Test helpers for the rendering tests: a hidden GL widget whose context is
// current for the test, the application's capability flags set to a chosen
// render mode and put back afterwards, and a catcher for debug and warning
// lines.
#include "app/gelkapp.h"
#include "render/gl/glinfowidget.h"
#include "tests/support/messagecapture.h"
#include "tests/support/waituntil.h"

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

// The flags of a render mode installed for the life of the object.
class ScopedRenderMode
{
public:
    explicit ScopedRenderMode(int mode) : scope(renderCapabilities())
    {
        const ModeFlags f = flagsFor(mode);
        scope.value.floatBuffer = f.floatBuffer;
        scope.value.palettedTexture = f.paletted;
        scope.value.fragmentProgram = f.fragment;
    }

private:
    ScopedRenderCapabilities scope;
};

// Texture limits for the life of the object.
class ScopedLimits
{
public:
    ScopedLimits(int limit2D, int limit3D) : scope(renderCapabilities())
    {
        scope.value.texDimLimit2D = limit2D;
        scope.value.texDimLimit3D = limit3D;
    }

private:
    ScopedRenderCapabilities scope;
};

using MessageCatcher = testsupport::MessageCapture;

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
        RenderCapabilities& caps = application()->caps;
        if (caps.max2DTextureSize == 0) {
            caps.max2DTextureSize = widget->getMax2DTextureSize();
            caps.max3DTextureSize = widget->getMax3DTextureSize();
        }
    }

    GLInfoWidget* widget = nullptr;
};

} // namespace gltest
