/*
 * Asks the driver for its limits and extensions, and turns GL errors into one debug message. The
 * extension tests share hasExtension, which fills glExtensions on first use and searches it
 * together with wglExtensions, a list that only loadWglExtensions fills here. reportGLError
 * collects the pending codes and leaves the wording to formatGLErrors.
 */
#include "render/gl/glinfowidget.h"
#include "render/gl/glextensions.h"

#include <QDebug>
#include <GL/gl.h>

#ifndef GL_MAX_TEXTURE_UNITS_ARB
#define GL_MAX_TEXTURE_UNITS_ARB 0x84E2
#endif
#ifndef GL_MAX_3D_TEXTURE_SIZE
#define GL_MAX_3D_TEXTURE_SIZE 0x8073
#endif

GLInfoWidget::GLInfoWidget()
    : QGLWidget()
{
}

int GLInfoWidget::getMaxLights()
{
    // A failing query leaves its target untouched, so the start value makes the answer 0 instead
    // of garbage.
    GLint value = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &value);
    return value;
}

int GLInfoWidget::getMax1DTextureSize()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    glEnable(GL_TEXTURE_1D);
    // A proxy texture stores no image: the driver only checks whether this size and format would
    // be accepted, and reports width 0 if not. The result is therefore the full
    // GL_MAX_TEXTURE_SIZE or 0; no size in between is tried.
    glTexImage1D(GL_PROXY_TEXTURE_1D, 0, GL_RGBA8, size, 0, GL_RGBA, GL_FLOAT, nullptr);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_1D, 0, GL_TEXTURE_WIDTH, &width);
    glDisable(GL_TEXTURE_1D);
    return width;
}

int GLInfoWidget::getMax2DTextureSize()
{
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    return value;
}

int GLInfoWidget::getMax3DTextureSize()
{
    GLint value = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &value);
    return value;
}

int GLInfoWidget::getTextureUnits()
{
    // Without the extension the driver does not know the enumerant queried below, and plain OpenGL
    // has a single unit. The test also makes the widget's own context current, so the limit is
    // read from that one.
    if (!hasMultitexture())
        return 1;
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &value);
    return value;
}

bool GLInfoWidget::hasStereo()
{
    GLboolean stereo = GL_FALSE;
    glGetBooleanv(GL_STEREO, &stereo);
    return stereo == GL_TRUE;
}

bool GLInfoWidget::hasFragmentProgram() { return hasExtension("GL_ARB_fragment_program"); }
bool GLInfoWidget::hasNonPowerOfTwo() { return hasExtension("GL_ARB_texture_non_power_of_two"); }
bool GLInfoWidget::hasMultitexture() { return hasExtension("GL_ARB_multitexture"); }
bool GLInfoWidget::hasPalettedTexture() { return hasExtension("GL_EXT_paletted_texture"); }
// windowSystemExtensions adds this name when framebuffer objects are offered, so loadWglExtensions
// has to run before the test can find it in that list.
bool GLInfoWidget::hasPbuffer() { return hasExtension("WGL_ARB_pbuffer"); }
bool GLInfoWidget::hasSharedTexturePalette() { return hasExtension("GL_EXT_shared_texture_palette"); }
bool GLInfoWidget::hasTexture3D() { return hasExtension("GL_EXT_texture3D"); }
bool GLInfoWidget::hasFloatBuffer() { return hasExtension("GL_NV_float_buffer"); }
bool GLInfoWidget::hasAtiFragmentShader() { return hasExtension("GL_ATI_fragment_shader"); }

bool GLInfoWidget::hasExtension(const char* name)
{
    makeCurrent();
    // Read once and then kept. While no context is current the list stays empty, and the next call
    // tries again.
    if (glExtensions.isEmpty() && QGLContext::currentContext() != nullptr)
        glExtensions = glplatform::splitExtensions(
            reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
    const QString wanted = QString::fromLatin1(name);
    for (const QString& entry : glExtensions)
        if (entry.contains(wanted, Qt::CaseSensitive))
            return true;
    for (const QString& entry : wglExtensions)
        if (entry.contains(wanted, Qt::CaseSensitive))
            return true;
    return false;
}

void GLInfoWidget::loadWglExtensions()
{
    // The window-system list of the context current in this thread; nothing
    // is kept when there is none, so a later call tries again.
    if (wglExtensions.isEmpty())
        wglExtensions = glplatform::windowSystemExtensions();
}

QString formatGLErrors(unsigned int error, const QString& context, const QList<unsigned int>& more)
{
    if (error == 0)
        return QString();
    // Codes are written in base 16, as the GL headers list them: GL_INVALID_ENUM, 1280, reads
    // 0x500.
    QString message = context + QStringLiteral("\nGL Error number: 0x") + QString::number(error, 16);
    for (unsigned int code : more)
        message += QStringLiteral("GL Error number: 0x") + QString::number(code, 16);
    return message;
}

void reportGLError(unsigned int error, const QString& context)
{
    if (error == 0)
        return;
    // glGetError clears each code it returns, so the error the caller fetched is no longer pending
    // and only the further ones are gathered here.
    QList<unsigned int> more;
    // A context that is lost keeps answering GL_CONTEXT_LOST; stop after a
    // generous number of codes instead of spinning.
    for (int guard = 0; guard < 64; ++guard) {
        GLenum next = glGetError();
        if (next == GL_NO_ERROR)
            break;
        more << next;
    }
    // Without noquote, qDebug would put the text in quotation marks and show its line break as an
    // escape.
    qDebug().noquote() << formatGLErrors(error, context, more);
}
