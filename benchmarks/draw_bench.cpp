// Frames per second of the fragment-program render thread (render mode 2,
// the path this driver offers) drawing a 512 x 512 x 100 16-bit stack of
// two channels as 3-D textures with depth correction, in a 512 x 512
// window, beside the same thread drawing a 512 x 512 x 100 8-bit stack of
// one channel (the reference, measured in the same run). Both spin about
// the viewing axis, so every frame is drawn from the cached render list.
// Run under an X server: xvfb-run -a -s "-screen 0 1280x1024x24" build/draw_bench
#include "benchmarks/benchsupport.h"
#include "benchmarks/viewbenchsupport.h"
#include "imagefile/imagefile.h"
#include "render/palette/palette.h"
#include "render/rendercaps.h"
#include "render/view/fragmentprogram.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/viewcontext.h"
#include "render/volume/voxelarray.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QMutexLocker>
#include <QWindow>
#include <GL/gl.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace viewbench;

constexpr int Side = 512, Slices = 100;

class DrawContext : public ViewContext
{
public:
    VoxelArray* array = nullptr;
    std::unique_ptr<FragmentProgram> program;
    int arrayCount() const override { return array ? 1 : 0; }
    int currentIndex() const override { return array ? 0 : -1; }
    VoxelArray* currentArray() const override { return array; }
    FragmentProgram* fragmentProgram() override { return program.get(); }
};

Scene<DrawContext>* scene = nullptr;
RenderCapabilities caps;

// A stack of the given depth and channels, uploaded as 3-D textures with a
// palette and a depth curve per channel, made the current stack.
void loadStack(int bits, int channels)
{
    scene->view->stopRendering();
    scene->root.makeCurrent();
    ScopedRenderCapabilities upload(caps);
    delete scene->context.array;
    {
        QMutexLocker lock(scene->context.listMutex());
        for (Palette* p : scene->context.palettes())
            delete p;
        scene->context.palettes().clear();
    }
    const size_t n = size_t(Side) * Side * Slices * size_t(channels);
    unsigned char* buffer;
    if (bits > 8) {
        auto* words = new quint16[n];
        for (size_t i = 0; i < n; ++i)
            words[i] = quint16((i * 2654435761u) >> (32 - bits));
        buffer = reinterpret_cast<unsigned char*>(words);
    } else {
        buffer = new unsigned char[n];
        for (size_t i = 0; i < n; ++i)
            buffer[i] = (unsigned char)((i * 2654435761u) >> 24);
    }
    auto* file = new ImageFile(buffer, Side, Side, Slices, channels, bits);
    auto* array = new VoxelArray(false);
    array->setNumberOfChannels(channels);
    array->setNumberOfTimePoints(1);
    array->files.emplace_back(file);
    *array->attributes = file->attributes();
    benchsupport::QuietOutput quiet;
    if (!array->encode(GL_TEXTURE_3D, -1))
        qFatal("upload failed");
    for (int c = 0; c < channels; ++c) {
        QMutexLocker lock(scene->context.listMutex());
        scene->context.palettes().push_back(new Palette(QStringLiteral("grey"), bits > 8 ? 12 : 8));
        array->channels[size_t(c)].palette = c;
        QVector<double> factors(Slices);
        for (int z = 0; z < Slices; ++z)
            factors[z] = 1.0 + z / double(Slices);
        array->channels[size_t(c)].zCurve = ZCurve(factors);
        array->channels[size_t(c)].zCurve.makeTexture();
    }
    glFinish();
    scene->context.array = array;
    scene->context.program->setZCorrection(bits > 8);
    scene->view->renderThread->programDirty = true;
    scene->view->renderThread->renderListDirty = true;
    scene->root.doneCurrent();
}

void makeScene()
{
    scene = new Scene<DrawContext>;
    scene->root.makeCurrent();
    caps = driverCapabilities();
    installViewContext(&scene->context);
    ScopedRenderCapabilities forView(caps);
    scene->context.program = std::make_unique<FragmentProgram>();
    scene->view = showView(scene->window, &scene->root, Side);
}

void BM_FragmentProgram8BitOneChannel(benchmark::State& state)
{
    loadStack(8, 1);
    timeSpinningFrames(state, scene->view);
}
BENCHMARK(BM_FragmentProgram8BitOneChannel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_FragmentProgram16BitTwoChannelsDepthCorrected(benchmark::State& state)
{
    loadStack(16, 2);
    timeSpinningFrames(state, scene->view);
}
BENCHMARK(BM_FragmentProgram16BitTwoChannelsDepthCorrected)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

} // namespace

int main(int argc, char** argv)
{
    return runWithScene(argc, argv, scene, makeScene);
}
