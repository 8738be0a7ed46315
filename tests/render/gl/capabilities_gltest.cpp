// Driver probes, the platform layer under them, and the render mode the
// capability flags choose.
#include "tests/render/glcontext.h"
#include "render/gl/glextensions.h"
#include "render/gl/glinfowidget.h"

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QThread>
#include <GL/gl.h>

using gltest::GLTest;
using gltest::MessageCatcher;

TEST_F(GLTest, ProbesOnThisDriverChooseFragmentPrograms)
{
    GelkApplication* app = application();
    ASSERT_TRUE(app->probeCapabilities());
    // Mesa: ARB fragment programs, 3-D textures and multitexture, but neither
    // paletted textures nor float buffers.
    EXPECT_TRUE(app->hasFragmentProgram());
    EXPECT_TRUE(app->hasTexture3D());
    EXPECT_TRUE(app->hasMultitexture());
    EXPECT_FALSE(app->hasPalettedTexture());
    EXPECT_FALSE(app->hasFloatBuffer());
    EXPECT_EQ(app->renderMode(), 2);
    EXPECT_GE(app->getMax2DTextureSize(), 1024);
    EXPECT_GE(app->getMax3DTextureSize(), 256);
    // The proxy reports the full width of an RGBA8 1-D texture.
    EXPECT_EQ(app->getMax1DTextureSize(), app->getMax2DTextureSize());
    EXPECT_GT(app->glInfoWidget->getMaxLights(), 7);
    EXPECT_GT(app->glInfoWidget->getTextureUnits(), 1);
    EXPECT_FALSE(app->glInfoWidget->hasStereo());
}

TEST(RenderMode, ChosenFromFlagsInOrderFloatPalettedFragmentNone)
{
    struct Row { bool floatBuffer, paletted, fragment; int mode; };
    const Row rows[] = {
        {true, true, true, 1}, {true, false, false, 1}, {false, true, true, 0},
        {false, true, false, 0}, {false, false, true, 2}, {false, false, false, 3},
    };
    GelkApplication* app = application();
    const RenderCapabilities saved = app->caps;
    for (const Row& r : rows) {
        RenderCapabilities caps;
        caps.floatBuffer = r.floatBuffer;
        caps.palettedTexture = r.paletted;
        caps.fragmentProgram = r.fragment;
        EXPECT_EQ(caps.chooseRenderMode(), r.mode) << r.floatBuffer << r.paletted << r.fragment;
        // The application's accessor follows the value it owns.
        app->caps = caps;
        EXPECT_EQ(app->renderMode(), r.mode);
        EXPECT_EQ(renderCapabilities().chooseRenderMode(), r.mode);
    }
    app->caps = saved;
}

TEST_F(GLTest, ExtensionNamesMatchAsCaseSensitiveSubstrings)
{
    GLInfoWidget info;
    info.glExtensions = QStringList{"GL_ARB_multitexture", "GL_EXT_texture3D"};
    EXPECT_TRUE(info.hasExtension("GL_ARB_multitexture"));
    EXPECT_TRUE(info.hasExtension("GL_EXT_texture3D"));
    EXPECT_TRUE(info.hasExtension("GL_EXT_texture"));
    EXPECT_FALSE(info.hasExtension("gl_arb_multitexture"));
    EXPECT_FALSE(info.hasExtension("gl_ext_texture3d"));
    EXPECT_FALSE(info.hasFragmentProgram());

    GLInfoWidget plain;
    plain.glExtensions = QStringList{"GL_EXT_texture3D"};
    // Without multitexture there is one texture unit.
    EXPECT_EQ(plain.getTextureUnits(), 1);
}

TEST_F(GLTest, ExtensionStringIsReadOnceWhenEmpty)
{
    GLInfoWidget info;
    EXPECT_TRUE(info.glExtensions.isEmpty());
    EXPECT_TRUE(info.hasExtension("GL_ARB_fragment_program"));
    EXPECT_FALSE(info.glExtensions.isEmpty());
    EXPECT_FALSE(info.glExtensions.contains(QString()));
}

TEST(ExtensionString, SplitsAtBlanksAndDropsEmptyPieces)
{
    EXPECT_EQ(glplatform::splitExtensions("  A  B C "), (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(glplatform::splitExtensions(nullptr).isEmpty());
    EXPECT_TRUE(glplatform::splitExtensions("").isEmpty());
}

TEST_F(GLTest, OffScreenDrawingIsFoundOnlyAfterWindowSystemListIsLoaded)
{
    GLInfoWidget info;
    info.glExtensions = QStringList{"GL_ARB_multitexture"};
    EXPECT_FALSE(info.hasPbuffer());
    info.loadWglExtensions();
    EXPECT_FALSE(info.wglExtensions.isEmpty());
    EXPECT_TRUE(info.wglExtensions.contains("WGL_ARB_pbuffer"));
    EXPECT_TRUE(info.hasPbuffer());
    // Real GLX names are in the list as well.
    bool glx = false;
    for (const QString& name : info.wglExtensions)
        glx = glx || name.startsWith("GLX_");
    EXPECT_TRUE(glx);
}

TEST(ExtensionString, WindowSystemListIsEmptyWithoutCurrentContext)
{
    QGLContext* current = const_cast<QGLContext*>(QGLContext::currentContext());
    if (current)
        current->doneCurrent();
    EXPECT_TRUE(glplatform::windowSystemExtensions().isEmpty());
    EXPECT_EQ(glplatform::procAddress("glTexImage3DEXT"), nullptr);
}

TEST_F(GLTest, EntryPointsAreLookedUpByName)
{
    EXPECT_NE(glplatform::procAddress("glTexImage3DEXT"), nullptr);
    EXPECT_NE(glplatform::procAddress("glMultiTexCoord3fARB"), nullptr);
    EXPECT_NE(glplatform::procAddress("glProgramStringARB"), nullptr);
    // Entry points of extensions this driver does not offer come back null,
    // although the window system would hand out a stub for any name.
    EXPECT_EQ(glplatform::procAddress("glColorTableEXT"), nullptr);
}

TEST(GLErrorReport, FormatsEveryPendingCodeInOneLine)
{
    EXPECT_EQ(formatGLErrors(0, "Palette creation error", {}), QString());
    EXPECT_EQ(formatGLErrors(0x505, "Palette creation error", {0x502}),
              QString("Palette creation error\nGL Error number: 0x505GL Error number: 0x502"));
}

TEST_F(GLTest, ReportGLErrorDrainsPendingErrorsIntoOneLine)
{
    // This driver keeps one error flag, so one code is pending at a time;
    // the joining of several codes is checked on the text above.
    glEnable(0x1); // GL_INVALID_ENUM
    MessageCatcher catcher;
    reportGLError(glGetError(), "Palette creation error");
    ASSERT_EQ(catcher.lines().size(), 1);
    EXPECT_EQ(catcher.lines().front(), QString("Palette creation error\nGL Error number: 0x500"));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    MessageCatcher quiet;
    reportGLError(0, "nothing");
    EXPECT_TRUE(quiet.lines().isEmpty());
}

// A worker takes a hidden widget's context, makes a texture in it, and hands
// the context back; the texture is then visible from the GUI thread through
// the shared context.
class UploadThread : public QThread
{
public:
    explicit UploadThread(QGLWidget* w) : widget(w) {}
    void run() override
    {
        widget->makeCurrent();
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        const unsigned char texel[4] = {1, 2, 3, 4};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
        glplatform::returnToGuiThread(widget);
    }
    QGLWidget* widget;
    GLuint name = 0;
};

TEST_F(GLTest, ContextMovesToWorkerAndBack)
{
    QGLWidget worker(nullptr, widget);
    ASSERT_TRUE(worker.isSharing());
    UploadThread thread(&worker);
    glplatform::moveToThread(&worker, &thread);
    thread.start();
    ASSERT_TRUE(thread.wait(testsupport::HangGuardMs));
    ASSERT_NE(thread.name, 0u);
    EXPECT_EQ(worker.context()->contextHandle()->thread(), QThread::currentThread());
    worker.makeCurrent(); // would abort if the context had stayed with the worker
    widget->makeCurrent();
    EXPECT_TRUE(glIsTexture(thread.name));
    glDeleteTextures(1, &thread.name);
}

TEST(PerformanceCounter, TicksAdvanceAndHaveAKnownLength)
{
    // The counter's length of a pause lies between the pause asked for and
    // the length the system clock gives the span around it: both hold however
    // busy the machine is.
    QElapsedTimer around;
    around.start();
    const auto a = glplatform::counterTicks();
    QThread::msleep(5);
    const auto b = glplatform::counterTicks();
    const double aroundSeconds = double(around.nsecsElapsed()) * 1e-9;
    const double seconds = double(b - a) * glplatform::secondsPerTick();
    EXPECT_GT(seconds, 0.004);
    EXPECT_LE(seconds, aroundSeconds + 1e-6);
    EXPECT_DOUBLE_EQ(application()->secondsPerTick, glplatform::secondsPerTick());
}
