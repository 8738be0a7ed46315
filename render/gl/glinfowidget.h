#pragma once
// The hidden widget that owns the first GL context of the process, and the
// probes that ask the driver what it offers. Every later GL widget shares
// textures and display lists with it.

#include <QGLWidget>
#include <QString>
#include <QStringList>

class GLInfoWidget : public QGLWidget
{
public:
    GLInfoWidget();

    QStringList glExtensions;   // names of the GL extension string, read on first use
    QStringList wglExtensions;  // names of the window-system string, read by loadWglExtensions

    // Limits; these use whatever context the caller made current.
    int getMaxLights();
    int getMax1DTextureSize();
    int getMax2DTextureSize();
    int getMax3DTextureSize();
    int getTextureUnits();
    bool hasStereo();

    // Extension tests; each makes the widget's own context current.
    bool hasFragmentProgram();
    bool hasNonPowerOfTwo();
    bool hasMultitexture();
    bool hasPalettedTexture();
    bool hasPbuffer();
    bool hasSharedTexturePalette();
    bool hasTexture3D();
    bool hasFloatBuffer();
    bool hasAtiFragmentShader();
    bool hasExtension(const char* name);

    void loadWglExtensions();

protected:
    void initializeGL() override {}
};

// Writes a GL error, and every further error still pending, as one debug
// line headed by context. Nothing is written when error is 0. Any thread
// with a current context.
void reportGLError(unsigned int error, const QString& context);

// The text reportGLError writes, without reading GL state (for the pending
// codes it is handed).
QString formatGLErrors(unsigned int error, const QString& context, const QList<unsigned int>& more);
