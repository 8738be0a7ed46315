#pragma once
// The single application object of Gelk2. It owns the loaded stacks, the
// palettes, the surfaces, the recorded key frames, the views, the worker
// threads and the dialogs, and keeps the settings values and the driver
// capabilities that the rest of the program consults.
//
// Ownership of the two shared lists: `palettes` and `keyFrames` are read and
// changed from the GUI, loading and render threads, always under `listMutex`.

#include "render/rendercaps.h"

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
    std::vector<KeyFrame*> keyFrames;
    double secondsPerTick = 0.0;

    QProgressDialog* progressDialog = nullptr;

    // Driver limits and capabilities, filled by the probes at start-up and
    // installed as the ones the drawing code follows.
    RenderCapabilities caps;

    bool hasFragmentProgram() const { return caps.fragmentProgram; }
    bool hasFloatBuffer() const { return caps.floatBuffer; }
    bool hasAtiFragmentShader() const { return caps.atiFragmentShader; }
    bool hasMultitexture() const { return caps.multitexture; }
    bool hasPalettedTexture() const { return caps.palettedTexture; }
    bool hasSharedTexturePalette() const { return caps.sharedTexturePalette; }
    bool hasTexture3D() const { return caps.texture3D; }
    bool hasPbuffer() const { return caps.pbuffer; }
    bool supportsHighBitDepth() const { return caps.supportsHighBitDepth(); }
    int getMax1DTextureSize() const { return caps.max1DTextureSize; }
    int getMax2DTextureSize() const { return caps.max2DTextureSize; }
    int getMax3DTextureSize() const { return caps.max3DTextureSize; }

    // Largest edge of a texture brick: 2-D and rectangle bricks, 3-D bricks.
    int textureLimit2D() const { return caps.texDimLimit2D; }
    int textureLimit3D() const { return caps.texDimLimit3D; }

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
