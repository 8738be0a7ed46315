#include "app/gelkapp.h"
#include "render/gl/glextensions.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"

#include <QDebug>
#include <QMutexLocker>

static GelkApplication* theApplication = nullptr;

GelkApplication* application()
{
    return theApplication;
}

GelkApplication::GelkApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    theApplication = this;
    installRenderCapabilities(&caps);
    secondsPerTick = glplatform::secondsPerTick();
    m_fileFilter = QStringList{
        "All supported formats (*.lei *.lsm *.oif *.pic *.r3d *.stk *.tif *.tiff *.txt *.vff)",
        "Biorad (*.pic)", "Deltavision (*.r3d)", "Dicom (*.dcm)", "Leica (*.lei *.txt)",
        "Metamorph (*.stk)", "MTiff (*.tif *.tiff)", "Olympus (*.oif)", "VFF (*.vff)",
        "Zeiss (*.lsm)", " All Files (*)"}.join(";;");
}

GelkApplication::~GelkApplication()
{
    if (theApplication == this) {
        installRenderCapabilities(nullptr);
        theApplication = nullptr;
    }
}

RenderMode GelkApplication::chooseRenderMode() const
{
    return caps.chooseRenderMode();
}

RenderMode GelkApplication::renderMode() const
{
    // The view keeps the mode it chose when it was made; until views exist
    // the capability flags decide.
    return chooseRenderMode();
}

VoxelArray* GelkApplication::currentArray() const
{
    if (m_currentIndex < 0 || m_currentIndex >= int(arrays.size()))
        return nullptr;
    return arrays[size_t(m_currentIndex)];
}

bool GelkApplication::setCurrentIndex(int index)
{
    if (arrays.empty()) {
        m_currentIndex = -1;
        emit currentArrayChanged();
        return index == -1;
    }
    if (index >= 0 && index < int(arrays.size())) {
        m_currentIndex = index;
        emit currentArrayChanged();
        return true;
    }
    return false;
}

QStringList GelkApplication::paletteNames()
{
    QMutexLocker lock(&listMutex);
    QStringList names;
    for (size_t i = 0; i < palettes.size(); ++i)
        names << QString::number(i) + QStringLiteral(" - ") + (palettes[i] ? palettes[i]->name() : QString());
    return names;
}

bool GelkApplication::probeCapabilities()
{
    if (glInfoWidget == nullptr)
        glInfoWidget = new GLInfoWidget();
    if (!glInfoWidget->isValid()) {
        qWarning("Could not allocate a GL context");
        return false;
    }
    GLInfoWidget* info = glInfoWidget;
    info->makeCurrent();
    caps.fragmentProgram = info->hasFragmentProgram();
    caps.multitexture = info->hasMultitexture();
    caps.palettedTexture = info->hasPalettedTexture();
    caps.sharedTexturePalette = info->hasSharedTexturePalette();
    caps.texture3D = info->hasTexture3D();
    caps.pbuffer = info->hasPbuffer();
    caps.floatBuffer = info->hasFloatBuffer();
    caps.atiFragmentShader = info->hasAtiFragmentShader();
    caps.max1DTextureSize = info->getMax1DTextureSize();
    caps.max2DTextureSize = info->getMax2DTextureSize();
    caps.max3DTextureSize = info->getMax3DTextureSize();
    qDebug("Max 2D texture size: %d", caps.max2DTextureSize);
    qDebug("Max 3D Texture size: %d", caps.max3DTextureSize);
    if (info->hasNonPowerOfTwo())
        qDebug("ARB_texture_non_power_of_two supported");
    else
        qDebug("ARB_texture_non_power_of_two NOT supported");
    qDebug("Paletted textures %s", caps.palettedTexture ? "supported" : "not supported");
    qDebug("ARB non power of 2 textures %s", info->hasNonPowerOfTwo() ? "supported" : "not supported");
    return true;
}

void GelkApplication::probeWindowSystemExtensions()
{
    if (glInfoWidget == nullptr)
        return;
    glInfoWidget->makeCurrent();
    glInfoWidget->loadWglExtensions();
    caps.pbuffer = glInfoWidget->hasPbuffer();
}
