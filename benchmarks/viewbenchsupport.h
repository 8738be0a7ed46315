#pragma once
// What the view benchmarks share: a share-root GL widget that never draws, a
// view context holding one stack, a wait for a window to be on screen, a
// view shown in a window of its own, a ramp stack uploaded the way the
// loader does, and the timing of a spinning view's frames.
#include "benchmarks/benchsupport.h"
#include "imagefile/imagefile.h"
#include "render/rendercaps.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/viewcontext.h"
#include "render/volume/voxelarray.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QWindow>
#include <GL/gl.h>
#include <algorithm>
#include <memory>
#include <thread>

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
