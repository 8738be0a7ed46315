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

Scene<OneStack>* scene = nullptr;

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
    return runWithScene(argc, argv, scene, [] { scene = makeRampScene(Side, Slices, 2); });
}
