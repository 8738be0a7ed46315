// Playback rate actually reached: the view's render thread playing a
// 512 x 512 x 100 8-bit stack of two time points at 10 time points per
// second, beside the rate asked for (a plain 100 ms wait, the reference).
// Run under an X server: xvfb-run -a -s "-screen 0 1280x1024x24" build/playback_bench
#include "benchmarks/benchsupport.h"
#include "benchmarks/viewbenchsupport.h"
#include "imagefile/imagefile.h"
#include "render/rendercaps.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/viewcontext.h"
#include "render/volume/voxelarray.h"

#include <QApplication>
#include <QGLWidget>
#include <QElapsedTimer>
#include <QWindow>
#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace viewbench;

constexpr int Side = 512, Slices = 100;

unsigned char sampleAt(int x, int y, int z)
{
    return (unsigned char)((x * 3 + y * 5 + z * 11) & 0xff);
}

// A plain GL window that the benchmark draws into and swaps itself.
class BareWindow : public QGLWidget
{
public:
    explicit BareWindow(const QGLWidget* share) : QGLWidget(nullptr, share) { setAutoBufferSwap(false); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

struct Scene
{
    ShareRoot root;
    OneStack context;
    std::unique_ptr<QWidget> window;
    GelkWidget* view = nullptr;
};

Scene* scene = nullptr;

void makeScene()
{
    scene = new Scene;
    scene->root.makeCurrent();
    RenderCapabilities caps;
    caps.fragmentProgram = caps.multitexture = caps.texture3D = true;
    GLint max2D = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max2D);
    caps.max2DTextureSize = max2D;
    installViewContext(&scene->context);

    // The stack, uploaded as luminance slice textures the way the loader does.
    {
        ScopedRenderCapabilities upload(caps);
        auto* buffer = new unsigned char[size_t(Side) * Side * Slices];
        for (int z = 0; z < Slices; ++z)
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x)
                    buffer[(size_t(z) * Side + y) * Side + x] = sampleAt(x, y, z);
        auto* file = new ImageFile(buffer, Side, Side, Slices, 1, 8);
        auto* array = new VoxelArray(false);
        array->setNumberOfChannels(1);
        array->setNumberOfTimePoints(2);
        array->files.emplace_back(file);
        auto* second = new unsigned char[size_t(Side) * Side * Slices];
        std::copy(buffer, buffer + size_t(Side) * Side * Slices, second);
        array->files.emplace_back(new ImageFile(second, Side, Side, Slices, 1, 8));
        *array->attributes = file->attributes();
        benchsupport::QuietOutput quiet;
        if (!array->encode(GL_TEXTURE_2D, -1) || !array->encode(GL_TEXTURE_2D, -1))
            qFatal("upload failed");
        glFinish();
        scene->context.array = array;
    }

    // The view draws on its own GLThread (the paletted path's loop, fed
    // luminance textures here).
    RenderCapabilities viewCaps = caps;
    viewCaps.palettedTexture = true;
    ScopedRenderCapabilities forView(viewCaps);
    scene->window = std::make_unique<QWidget>();
    scene->view = new GelkWidget(scene->window.get(), "view", &scene->root);
    scene->view->setFixedSize(Side, Side);
    scene->window->adjustSize();
    scene->window->show();
    waitExposed(scene->window.get());
    QCoreApplication::processEvents();
    scene->view->stopRendering();
}

void BM_RequestedRate(benchmark::State& state)
{
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestedRate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PlaybackAtRate10(benchmark::State& state)
{
    GelkWidget* view = scene->view;
    VoxelArray* array = scene->context.array;
    scene->root.doneCurrent();
    view->renderThread->timePointsPerSecond = 10;
    view->renderThread->playing = true;
    view->startRendering();
    for (auto _ : state) {
        const int from = array->currentTimePoint();
        while (array->currentTimePoint() == from) {
            view->startRendering();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    }
    state.SetItemsProcessed(state.iterations());
    view->renderThread->playing = false;
    view->stopRendering();
    scene->root.makeCurrent();
}
BENCHMARK(BM_PlaybackAtRate10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    makeScene();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    scene->window.reset();
    scene->root.makeCurrent();
    delete scene->context.array;
    installViewContext(nullptr);
    return 0;
}
