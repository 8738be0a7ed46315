#pragma once
// What the view benchmarks share: a share-root GL widget that never draws, a
// view context holding one stack, a wait for a window to be on screen, a
// view shown in a window of its own, the driver's capabilities, a ramp stack
// uploaded the way the loader does, the slice textures of a bare loop, the
// timing of a spinning view's frames, and a main that builds the scene, runs
// the benchmarks and takes it down.
#include "benchmarks/benchsupport.h"
#include "imagefile/imagefile.h"
#include "render/palette/palette.h"
#include "render/rendercaps.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/viewcontext.h"
#include "render/volume/voxelarray.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QWindow>
#include <GL/gl.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace viewbench {

class OneStack : public ViewContext
{
public:
    VoxelArray* array = nullptr;
    int arrayCount() const override { return array ? 1 : 0; }
    int currentIndex() const override { return array ? 0 : -1; }
    VoxelArray* currentArray() const override { return array; }
};

class ShareRoot : public QGLWidget
{
protected:
    void initializeGL() override {}
};

inline void waitExposed(QWidget* w)
{
    QElapsedTimer t;
    t.start();
    while ((w->windowHandle() == nullptr || !w->windowHandle()->isExposed()) && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
}

// A view of side x side pixels in a new window, on screen and not drawing.
// The capabilities in force when it is made choose its render thread.
inline GelkWidget* showView(std::unique_ptr<QWidget>& window, const QGLWidget* root, int side)
{
    window = std::make_unique<QWidget>();
    auto* view = new GelkWidget(window.get(), "view", root);
    view->setFixedSize(side, side);
    window->adjustSize();
    window->show();
    waitExposed(window.get());
    QCoreApplication::processEvents();
    view->stopRendering();
    return view;
}

// The share root, the view's context, and the view in its window.
template <typename Context>
struct Scene
{
    ShareRoot root;
    Context context;
    std::unique_ptr<QWidget> window;
    GelkWidget* view = nullptr;
};

// What this driver offers the view: fragment programs, multitexture, 3-D
// textures and its texture limits. A context must be current.
inline RenderCapabilities driverCapabilities()
{
    RenderCapabilities caps;
    caps.fragmentProgram = caps.multitexture = caps.texture3D = true;
    GLint max2D = 0, max3D = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max2D);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3D);
    caps.max2DTextureSize = max2D;
    caps.max3DTextureSize = max3D;
    return caps;
}

// Runs the registered benchmarks in a GUI application around the scene
// that makeScene builds into `scene`, then takes it down with the share
// root's context current: the view's pass stopped, its window closed, the
// stack and the palettes deleted.
template <typename Context>
int runWithScene(int argc, char** argv, Scene<Context>*& scene, const std::function<void()>& makeScene)
{
    // The heap the program runs with (its main sets it first).
    heapGivesBackLargeBlocks();
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    makeScene();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (scene->view)
        scene->view->stopRendering();
    scene->window.reset();
    scene->root.makeCurrent();
    delete scene->context.array;
    for (Palette* p : scene->context.palettes())
        delete p;
    installViewContext(nullptr);
    return 0;
}

inline unsigned char rampSample(int x, int y, int z)
{
    return (unsigned char)((x * 3 + y * 5 + z * 11) & 0xff);
}

// An 8-bit one-channel stack of rampSample, side x side x slices, repeated
// in every time point, uploaded as 2-D slice textures with the shared
// context current.
inline VoxelArray* uploadRampStack(const RenderCapabilities& caps, int side, int slices, int timePoints)
{
    ScopedRenderCapabilities upload(caps);
    const size_t n = size_t(side) * side * slices;
    auto* array = new VoxelArray(false);
    array->setNumberOfChannels(1);
    array->setNumberOfTimePoints(timePoints);
    for (int t = 0; t < timePoints; ++t) {
        auto* buffer = new unsigned char[n];
        for (int z = 0; z < slices; ++z)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    buffer[(size_t(z) * side + y) * side + x] = rampSample(x, y, z);
        array->files.emplace_back(new ImageFile(buffer, side, side, slices, 1, 8));
    }
    *array->attributes = array->files.front()->attributes();
    benchsupport::QuietOutput quiet;
    for (int t = 0; t < timePoints; ++t)
        if (!array->encode(GL_TEXTURE_2D, -1))
            qFatal("upload failed");
    glFinish();
    return array;
}

// slices 2-D textures of side x side, linearly filtered, whose texel (x, y)
// of texture z is sample(x, y, z), made in the current context with the
// given internal format.
template <typename Sample>
std::vector<GLuint> sliceTextures(int side, int slices, GLint internalFormat, Sample sample)
{
    std::vector<GLuint> textures(static_cast<size_t>(slices));
    glGenTextures(slices, textures.data());
    std::vector<unsigned char> slice(size_t(side) * side);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int z = 0; z < slices; ++z) {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                slice[size_t(y) * side + x] = sample(x, y, z);
        glBindTexture(GL_TEXTURE_2D, textures[size_t(z)]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, side, side, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, slice.data());
    }
    return textures;
}

// A ramp stack of side x side x slices in every time point, shown in a view
// of side x side pixels that draws on its own GLThread (the paletted path's
// loop, fed luminance textures).
inline Scene<OneStack>* makeRampScene(int side, int slices, int timePoints)
{
    auto* scene = new Scene<OneStack>;
    scene->root.makeCurrent();
    const RenderCapabilities caps = driverCapabilities();
    installViewContext(&scene->context);
    scene->context.array = uploadRampStack(caps, side, slices, timePoints);
    RenderCapabilities viewCaps = caps;
    viewCaps.palettedTexture = true;
    ScopedRenderCapabilities forView(viewCaps);
    scene->view = showView(scene->window, &scene->root, side);
    return scene;
}

// Turns the view about its viewing axis (the orientation stays, so every
// frame is drawn from the cached render list) and times one frame per
// iteration, after a few frames that compile the program and the list.
inline void timeSpinningFrames(benchmark::State& state, GelkWidget* view)
{
    view->spin[2] = 1;
    view->startRendering();
    const long long warm = view->renderThread->frameCount() + 3;
    while (view->renderThread->frameCount() < warm)
        std::this_thread::yield();
    for (auto _ : state) {
        const long long next = view->renderThread->frameCount() + 1;
        while (view->renderThread->frameCount() < next)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations());
    view->stopRendering();
    if (view->mainList == 0)
        state.SkipWithError("the view drew no render list");
}

} // namespace viewbench
