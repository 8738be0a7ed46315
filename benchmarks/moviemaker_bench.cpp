// A 100-frame AVI movie of 1024 x 768 drawn off-screen by the movie maker
// (Save with a rotation about X), against a bare loop in the same run that
// draws the same 100 frames into an off-screen buffer with the render
// thread's render(), reads each back and writes it with AviWriter. The
// "Ratio" run does both in one iteration and reports the movie maker's time
// per frame, less its 50 ms pause per frame, over the bare loop's as the
// counter "ratio".
// Run under an X server: xvfb-run -a -s "-screen 0 1280x1024x24" build/moviemaker_bench
#include <benchmark/benchmark.h>

#include "app/gelkapp.h"
#include "app/prompter.h"
#include "imagefile/imagefile.h"
#include "render/gl/pbuffer.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "ui/filechooser.h"
#include "ui/main/stackopenform.h"
#include "ui/movie/aviwriter.h"
#include "ui/movie/moviemakerform.h"
#include "threads/filethread.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <GL/gl.h>
#include <chrono>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

constexpr int Width = 1024, Height = 768, Frames = 100;
constexpr double PauseSeconds = 0.050;

QTemporaryDir* folder = nullptr;
bool ready = false;

// A 256 x 256 x 64 8-bit stack loaded as the program loads stacks.
bool loadStack()
{
    GelkApplication* app = application();
    const QString path = folder->filePath("bench.pic");
    ImageFile stack(256, 256, 64, 1, 8);
    for (int z = 0; z < 64; ++z)
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                *stack.byteVoxel(x, y, z, 0) = quint8((x + 2 * y + 3 * z) & 0xff);
    if (!stack.write({path}, BIORAD, 8, true))
        return false;
    Prompter::Script script;
    app->stackForm->buildFileList_knownList({{path}}, 1, 1);
    QElapsedTimer t;
    t.start();
    while (app->fileThread->isRunning() && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    return app->currentArray() != nullptr;
}

bool setUp()
{
    GelkApplication* app = application();
    app->initGL();
    app->usePbuffers = 1; // the settings' default
    QCoreApplication::processEvents();
    return app->movieMakerForm != nullptr && app->currentView != nullptr && app->pbuffersUsable() && loadStack();
}

// Seconds per frame of the movie maker's Save, less its pause.
double movieMakerFrame()
{
    GelkApplication* app = application();
    MovieMakerForm* form = app->movieMakerForm;
    const QString name = folder->filePath("maker.avi");
    QFile::remove(name);
    form->cboMovieType->setCurrentIndex(2);
    form->changeType(2);
    form->cboRotAxis->setCurrentIndex(0);
    form->spnRotRotations->setValue(1);
    form->spnRotFrames->setValue(Frames);
    form->cboFormat->setCurrentIndex(0);
    form->spnWidth->setValue(Width);
    form->spnHeight->setValue(Height);
    form->fchPattern->setFileName(name);
    Prompter::Script script;
    const auto t0 = std::chrono::steady_clock::now();
    form->save();
    const auto t1 = std::chrono::steady_clock::now();
    const bool ok = script.asked().isEmpty() && QFileInfo(name).size() > qint64(Frames) * Width * Height * 4;
    QFile::remove(name);
    if (!ok)
        return -1;
    return std::chrono::duration<double>(t1 - t0).count() / Frames - PauseSeconds;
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
    if (!ready) {
        state.SkipWithError("no off-screen drawing or no stack");
        return;
    }
    for (auto _ : state) {
        const double s = movieMakerFrame();
        if (s < -PauseSeconds + 1e-9) {
            state.SkipWithError("the movie maker wrote no movie");
            return;
        }
        state.SetIterationTime(s * Frames);
        state.counters["ms_per_frame"] = s * 1000;
    }
}

void BM_BareOffscreenAvi(benchmark::State& state)
{
    if (!ready) {
        state.SkipWithError("no off-screen drawing or no stack");
        return;
    }
    for (auto _ : state) {
        const double s = bareFrame();
        if (s < 0) {
            state.SkipWithError("the bare loop failed");
            return;
        }
        state.SetIterationTime(s * Frames);
        state.counters["ms_per_frame"] = s * 1000;
    }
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
    GelkApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    std::ostringstream quiet;
    std::streambuf* previous = std::cout.rdbuf(quiet.rdbuf());
    QTemporaryDir dir;
    folder = &dir;
    ready = setUp();
    benchmark::Initialize(&argc, argv);
    std::cout.rdbuf(previous);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (app.currentView)
        app.currentView->stopRendering();
    app.stopThreads();
    return 0;
}
