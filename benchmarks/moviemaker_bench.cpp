// A 100-frame AVI movie of 1024 x 768 drawn off-screen by the movie maker
// (Save with a rotation about X), against a bare loop in the same run that
// draws the same 100 frames into an off-screen buffer with the render
// thread's render(), reads each back and writes it with AviWriter. The
// "Ratio" run does both in one iteration and reports the movie maker's time
// per frame, less its 50 ms pause per frame, over the bare loop's as the
// counter "ratio".
// Run under an X server: xvfb-run -a -s "-screen 0 1280x1024x24" build/moviemaker_bench
#include "benchmarks/moviebench.h"
#include "render/gl/pbuffer.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "ui/movie/aviwriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int Width = 1024, Height = 768, Frames = 100;
constexpr double PauseSeconds = 0.050;

QTemporaryDir* folder = nullptr;
bool ready = false;

// A 256 x 256 x 64 8-bit stack loaded as the program loads stacks.
bool loadStack()
{
    const QString path = folder->filePath("bench.pic");
    return moviebench::writeStack(path, 256, 64, [](int x, int y, int z) { return quint8((x + 2 * y + 3 * z) & 0xff); })
        && moviebench::openStack({{path}});
}

bool setUp()
{
    return moviebench::readyOffscreen() && application()->movieMakerForm != nullptr && loadStack();
}

// Seconds per frame of the movie maker's Save, less its pause.
double movieMakerFrame()
{
    const double s = moviebench::turnSeconds(folder->filePath("maker.avi"), 0, Frames, Width, Height);
    return s < 0 ? -1 : s / Frames - PauseSeconds;
}

// Seconds per frame of drawing, reading back and writing the same frames.
double bareFrame()
{
    GelkApplication* app = application();
    GelkWidget* view = app->currentView;
    const QString name = folder->filePath("bare.avi");
    QFile::remove(name);
    const double start[3] = {view->rotation[0], view->rotation[1], view->rotation[2]};
    const auto t0 = std::chrono::steady_clock::now();
    PBuffer* buffer = app->makePbuffer(Width, Height);
    if (buffer == nullptr)
        return -1;
    AviWriter writer(name, Width, Height, 15.0f);
    bool ok = writer.open();
    std::vector<uchar> bytes(size_t(Width) * Height * 4);
    for (int i = 0; i < Frames && ok; ++i) {
        view->rotation[0] = i * 360.0 / Frames;
        view->renderThread->renderListDirty = true;
        ok = app->drawOffscreen(buffer, std::max(Width, Height) / 512.0);
        glReadBuffer(PBuffer::colorAttachment());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, Width, Height, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
        buffer->Deactivate();
        const QImage image = QImage(bytes.data(), Width, Height, QImage::Format_RGB32).mirrored();
        ok = ok && writer.writeFrame(image);
    }
    ok = writer.close() && ok;
    view->stopRendering();
    delete buffer;
    const auto t1 = std::chrono::steady_clock::now();
    view->changeVoxelRotation(start[0], start[1], start[2]);
    QFile::remove(name);
    return ok ? std::chrono::duration<double>(t1 - t0).count() / Frames : -1;
}

void BM_MovieMakerOffscreenAvi(benchmark::State& state)
{
    const auto seconds = [] {
        const double s = movieMakerFrame();
        return s < -PauseSeconds + 1e-9 ? -1 : s * Frames;
    };
    moviebench::timeRuns(state, ready, "no off-screen drawing or no stack", seconds, Frames,
                         "the movie maker wrote no movie");
}

void BM_BareOffscreenAvi(benchmark::State& state)
{
    const auto seconds = [] {
        const double s = bareFrame();
        return s < 0 ? -1 : s * Frames;
    };
    moviebench::timeRuns(state, ready, "no off-screen drawing or no stack", seconds, Frames, "the bare loop failed");
}

void BM_Ratio(benchmark::State& state)
{
    if (!ready) {
        state.SkipWithError("no off-screen drawing or no stack");
        return;
    }
    double sum = 0;
    int n = 0;
    for (auto _ : state) {
        const double maker = movieMakerFrame();
        const double bare = bareFrame();
        if (maker <= -PauseSeconds || bare <= 0) {
            state.SkipWithError("a run failed");
            return;
        }
        sum += maker / bare;
        ++n;
        state.SetIterationTime((maker + bare) * Frames);
    }
    state.counters["ratio"] = n ? sum / n : 0;
}

BENCHMARK(BM_MovieMakerOffscreenAvi)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_BareOffscreenAvi)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return moviebench::run(argc, argv, [](QTemporaryDir& dir) {
        folder = &dir;
        ready = setUp();
    });
}
