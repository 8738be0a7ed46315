#pragma once
// What the movie benchmarks share: an 8-bit stack written to a file and
// opened as the program opens stacks, off-screen drawing readied as the
// settings' defaults have it, the timing of the movie maker's Save of a
// turn, a benchmark timing one run an iteration, the machine's load, and a
// main that runs the benchmarks in the program's application.
#include "app/gelkapp.h"
#include "app/heap.h"
#include "app/prompter.h"
#include "benchmarks/benchsupport.h"
#include "imagefile/imagefile.h"
#include "render/view/gelkwidget.h"
#include "threads/filethread.h"
#include "ui/filechooser.h"
#include "ui/main/stackopenform.h"
#include "ui/movie/moviemakerform.h"

#include <benchmark/benchmark.h>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSpinBox>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <functional>
#include <vector>

namespace moviebench {

// An 8-bit one-channel stack of side x side x slices whose voxel (x, y, z)
// is sample(x, y, z), written to path as a Bio-Rad file.
template <typename Sample>
bool writeStack(const QString& path, int side, int slices, Sample sample)
{
    ImageFile stack(side, side, slices, 1, 8);
    for (int z = 0; z < slices; ++z)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                *stack.byteVoxel(x, y, z, 0) = sample(x, y, z);
    return stack.write({path}, BIORAD, 8, true);
}

// Opens the files as one stack of as many time points as the program opens
// stacks, and waits (two minutes at most) for the loading thread; whether a
// stack is current then.
inline bool openStack(const std::vector<QStringList>& timePoints)
{
    GelkApplication* app = application();
    Prompter::Script script;
    app->stackForm->buildFileList_knownList(timePoints, 1, int(timePoints.size()));
    QElapsedTimer t;
    t.start();
    while (app->fileThread->isRunning() && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    return app->currentArray() != nullptr;
}

// Makes the program's GL context and draws movies in off-screen buffers, as
// the settings' default has it; whether there is a view and such buffers
// can be made.
inline bool readyOffscreen()
{
    GelkApplication* app = application();
    app->initGL();
    app->usePbuffers = 1; // the settings' default
    QCoreApplication::processEvents();
    return app->currentView != nullptr && app->pbuffersUsable();
}

// Seconds of the movie maker's Save of one turn about axis (0: X, 2: Z) in
// frames frames of width x height, as an AVI written to name and removed
// after; -1 when the Save asked anything or wrote less than the frames'
// bytes.
inline double turnSeconds(const QString& name, int axis, int frames, int width, int height)
{
    MovieMakerForm* form = application()->movieMakerForm;
    QFile::remove(name);
    form->cboMovieType->setCurrentIndex(2);
    form->changeType(2);
    form->cboRotAxis->setCurrentIndex(axis);
    form->spnRotRotations->setValue(1);
    form->spnRotFrames->setValue(frames);
    form->cboFormat->setCurrentIndex(0);
    form->spnWidth->setValue(width);
    form->spnHeight->setValue(height);
    form->fchPattern->setFileName(name);
    Prompter::Script script;
    const auto t0 = std::chrono::steady_clock::now();
    form->save();
    const auto t1 = std::chrono::steady_clock::now();
    const bool ok = script.asked().isEmpty() && QFileInfo(name).size() > qint64(frames) * width * height * 4;
    QFile::remove(name);
    return ok ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

// Times one run of seconds() an iteration: its answer is the iteration's
// time and, over frames, the counter "ms_per_frame". Skips with notReady
// when the benchmark is not ready, and with failed once a run answers less
// than 0.
inline void timeRuns(benchmark::State& state, bool ready, const char* notReady, const std::function<double()>& seconds,
                     int frames, const char* failed)
{
    if (!ready) {
        state.SkipWithError(notReady);
        return;
    }
    for (auto _ : state) {
        const double s = seconds();
        if (s < 0) {
            state.SkipWithError(failed);
            return;
        }
        state.SetIterationTime(s);
        state.counters["ms_per_frame"] = s * 1000 / frames;
    }
}

// The machine's one-minute load; -1 when it cannot be read.
inline double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

// Runs the registered benchmarks in the program's application, with Qt
// messages dropped and the program's traces kept quiet while setUp readies
// them in a temporary folder of their own. tearDown runs after them, before
// the view stops and the program's threads end.
inline int run(int argc, char** argv, const std::function<void(QTemporaryDir&)>& setUp,
               const std::function<void()>& tearDown = {})
{
    // The heap the program runs with (its main sets it first).
    heapGivesBackLargeBlocks();
    GelkApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QTemporaryDir dir;
    {
        benchsupport::QuietOutput quiet;
        setUp(dir);
        benchmark::Initialize(&argc, argv);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (tearDown)
        tearDown();
    if (app.currentView)
        app.currentView->stopRendering();
    app.stopThreads();
    return 0;
}

} // namespace moviebench
