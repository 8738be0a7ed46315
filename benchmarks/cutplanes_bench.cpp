// Frames per second while a cut plane is dragged in the started program:
// every step of the lower X slider (handle held, outline drawn) writes the
// crop box, rebuilds the render list and draws a frame. The reference, in
// the same run, is the same view redrawing the same stack without a change
// (one frame per request). Counters: fps, reference_fps, and
// vs_redraw = fps / reference_fps. Needs an X server (xvfb-run).
#include "app/gelkapp.h"
#include "imagefile/imagefile.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/volume/voxelarray.h"
#include "threads/filethread.h"
#include "threads/loadrequest.h"
#include "ui/view/cutplanesform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <iostream>

namespace {

bool started = false;

bool startProgram()
{
    if (started)
        return application()->arrayCount() > 0;
    started = true;
    GelkApplication* app = application();
    app->initGL();
    QCoreApplication::processEvents();
    // A 256 x 256 x 64 stack of 8 bits, as the program loads it.
    const QString path = QDir::tempPath() + "/gelk_cutplanes_bench.tif";
    ImageFile stack(256, 256, 64, 1, 8);
    for (int k = 0; k < 64; ++k)
        for (int j = 0; j < 256; ++j)
            for (int i = 0; i < 256; ++i)
                *stack.byteVoxel(i, j, k, 0) = quint8((i + j + 3 * k) & 0xff);
    if (!stack.write({path}, MTIFF, 8, true))
        return false;
    FileThread* thread = app->fileThread;
    thread->setFiles({{path}});
    thread->setChannels(1);
    thread->setTimePoints(1);
    thread->setLoadOptions(0, 0, 1, 1, LoadRequest::Texture3D, false, 0, false);
    thread->setUseRange(false);
    thread->start();
    QElapsedTimer t;
    t.start();
    while ((thread->isRunning() || app->arrayCount() == 0) && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    app->createCutPlanesForm(true);
    return app->arrayCount() > 0 && app->cutPlanesForm != nullptr;
}

// Runs `change`, then keeps the GUI thread answering until the view has
// drawn at least one more frame.
void frameAfter(GLThread* thread, const std::function<void()>& change)
{
    const long long before = thread->frameCount();
    change();
    while (thread->frameCount() == before)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

double referenceFps = 0.0;

void BM_RedrawReference(benchmark::State& state)
{
    if (!startProgram()) {
        state.SkipWithError("the program or its stack did not start");
        return;
    }
    GelkWidget* view = application()->currentView;
    GLThread* thread = view->renderThread;
    long long frames = 0;
    QElapsedTimer t;
    t.start();
    for (auto _ : state) {
        frameAfter(thread, [&] { view->startRendering(); });
        ++frames;
    }
    referenceFps = frames * 1000.0 / qMax<qint64>(1, t.elapsed());
    state.counters["fps"] = referenceFps;
}
BENCHMARK(BM_RedrawReference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_DragCutPlane(benchmark::State& state)
{
    if (!startProgram()) {
        state.SkipWithError("the program or its stack did not start");
        return;
    }
    GelkApplication* app = application();
    CutPlanesForm* form = app->cutPlanesForm;
    GLThread* thread = app->currentView->renderThread;
    QSlider* slider = form->sldXmin;
    form->sliderPressed();
    long long frames = 0;
    int value = 0, direction = 1;
    QElapsedTimer t;
    t.start();
    for (auto _ : state) {
        value += direction;
        if (value >= 200 || value <= 0)
            direction = -direction;
        frameAfter(thread, [&] { slider->setValue(value); });
        ++frames;
    }
    const double fps = frames * 1000.0 / qMax<qint64>(1, t.elapsed());
    form->sliderReleased();
    state.counters["fps"] = fps;
    state.counters["reference_fps"] = referenceFps;
    if (referenceFps > 0)
        state.counters["vs_redraw"] = fps / referenceFps;
}
BENCHMARK(BM_DragCutPlane)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    createApplication(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    application()->stopThreads();
    return 0;
}
