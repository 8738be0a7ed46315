#pragma once
// The single application object of Gelk2. It owns the loaded stacks, the
// palettes, the surfaces, the recorded key frames, the views, the worker
// threads and the dialogs, and keeps the settings values and the driver
// capabilities that the rest of the program consults.
//
// Ownership of the two shared lists: `palettes` and `keyFrames` are read and
// changed from the GUI, loading and render threads, always under `listMutex`.

#include <QApplication>
#include <QImage>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <vector>

class VoxelArray;
class Palette;
class KeyFrame;
class SegmentationSurface;
class FragmentProgram;
class GelkWidget;
class GLInfoWidget;
class QProgressDialog;

#include "render/rendercaps.h"

class GelkApplication : public QApplication
{
    Q_OBJECT
public:
    GelkApplication(int& argc, char** argv);
    ~GelkApplication() override;

    QImage grabbedImage;
    QMutex renderMutex;
    QMutex listMutex;
    QString stackPath;
    QString palettePath;
    QString watermarkText;

    GLInfoWidget* glInfoWidget = nullptr;
    FragmentProgram* fragmentProgram = nullptr;
    GelkWidget* regularView = nullptr;
    GelkWidget* stereoView = nullptr;
    GelkWidget* currentView = nullptr;

    std::vector<VoxelArray*> arrays;
    std::vector<Palette*> palettes;
    std::vector<SegmentationSurface*> surfaces;
    bool makingMovie = false;
    bool recording = false;
    int flashRate = 0;
    int defaultBlending = 0;
    int defaultEncode = 0;
    int default4DEncode = 0;
    int paletteGeneration = 0;
    int usePbuffers = 0;
    int texDimLimit2D = 1024;
    int texDimLimit3D = 512;
    std::vector<KeyFrame*> keyFrames;
    double secondsPerTick = 0.0;

    QProgressDialog* progressDialog = nullptr;

    // Driver limits and capabilities, filled by the probes at start-up.
    int max1DTextureSize = 0;
    int max2DTextureSize = 0;
    int max3DTextureSize = 0;
    bool m_hasFragmentProgram = false;
    bool m_hasFloatBuffer = false;
    bool m_hasAtiFragmentShader = false;
    bool m_hasMultitexture = false;
    bool m_hasPalettedTexture = false;
    bool m_hasSharedTexturePalette = false;
    bool m_hasTexture3D = false;
    bool m_hasPbuffer = false;

    bool hasFragmentProgram() const { return m_hasFragmentProgram; }
    bool hasFloatBuffer() const { return m_hasFloatBuffer; }
    bool hasAtiFragmentShader() const { return m_hasAtiFragmentShader; }
    bool hasMultitexture() const { return m_hasMultitexture; }
    bool hasPalettedTexture() const { return m_hasPalettedTexture; }
    bool hasSharedTexturePalette() const { return m_hasSharedTexturePalette; }
    bool hasTexture3D() const { return m_hasTexture3D; }
    bool hasPbuffer() const { return m_hasPbuffer; }
    bool supportsHighBitDepth() const { return m_hasFloatBuffer || m_hasAtiFragmentShader; }
    int getMax1DTextureSize() const { return max1DTextureSize; }
    int getMax2DTextureSize() const { return max2DTextureSize; }
    int getMax3DTextureSize() const { return max3DTextureSize; }

    // Largest edge of a texture brick: 2-D and rectangle bricks, 3-D bricks.
    int textureLimit2D() const { return texDimLimit2D; }
    int textureLimit3D() const { return texDimLimit3D; }

    // The capability part of the OpenGL start-up: makes the hidden
    // GLInfoWidget (the first GL context, shared by every later GL widget),
    // probes the driver with it and stores the flags and limits. False when
    // no GL context could be made. GUI thread.
    bool probeCapabilities();
    // After the first view is drawing: loads the window-system extensions and
    // asks again for off-screen drawing. GUI thread.
    void probeWindowSystemExtensions();

    // The drawing path the capability flags allow, in the order 1, 0, 2, 3.
    RenderMode chooseRenderMode() const;
    // The render mode of the current view; before a view exists, the mode
    // the capability flags choose.
    RenderMode renderMode() const;

    VoxelArray* currentArray() const;
    int currentIndex() const { return m_currentIndex; }
    bool setCurrentIndex(int index);
    QStringList paletteNames();
    QString fileFilter() const { return m_fileFilter; }

signals:
    void currentArrayChanged();
    void frameRecorded(int count);
    void scaleChanged(double x, double y, double z);
    void stackClosed();
    void updateMemoryStatus();

private:
    int m_currentIndex = -1;
    QString m_fileFilter;
};

// The process-wide application object; never null once it is constructed.
GelkApplication* application();
