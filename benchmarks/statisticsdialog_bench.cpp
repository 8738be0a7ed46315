// One step of a threshold box of the statistics dialog while a pass runs
// over a 1024 x 1024 x 100 16-bit stack of two channels (write the
// thresholds, stop the pass, wait for it, start the next), beside the
// thread's bare stop-to-end time on the same stack. Each iteration first
// lets the running pass get well into its scan (not timed).
#include "app/gelkapp.h"
#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"
#include "threads/statisticsthread.h"
#include "ui/view/sadisticsform.h"

#include <benchmark/benchmark.h>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <cstdlib>
#include <memory>
#include <random>

namespace {

constexpr int X = 1024, Y = 1024, Z = 100, C = 2;

VoxelArray* stack()
{
    static VoxelArray* made = [] {
        auto* samples = new unsigned char[size_t(X) * Y * Z * C * 2];
        auto* words = reinterpret_cast<quint16*>(samples);
        std::mt19937 random(5);
        for (size_t i = 0; i < size_t(X) * Y * Z * C; ++i)
            words[i] = quint16(random() & 0xFFF);
        auto array = std::make_unique<VoxelArray>(false);
        array->setNumberOfChannels(C);
        array->setNumberOfTimePoints(1);
        array->files.emplace_back(new ImageFile(samples, X, Y, Z, C, 16));
        *array->attributes = array->files.front()->attributes();
        for (Channel& c : array->channels) {
            c.statistics.max = 65535;
            c.thresholdMin = 0;
            c.thresholdMax = 65535;
        }
        array->cropBox[1] = X - 1;
        array->cropBox[3] = Y - 1;
        array->cropBox[5] = Z - 1;
        VoxelArray* raw = array.get();
        application()->appendArray(std::move(array));
        application()->setCurrentIndex(0);
        return raw;
    }();
    return made;
}

StatisticsThread* thread()
{
    GelkApplication* app = application();
    if (app->statisticsThread == nullptr)
        app->statisticsThread = new StatisticsThread;
    return app->statisticsThread;
}

void letThePassRun()
{
    QThread::msleep(20);
}

void BM_BareStopToEnd(benchmark::State& state)
{
    VoxelArray* array = stack();
    StatisticsThread* t = thread();
    for (auto _ : state) {
        state.PauseTiming();
        t->setArray(array);
        t->start();
        letThePassRun();
        state.ResumeTiming();
        t->stop();
        t->wait();
    }
}
BENCHMARK(BM_BareStopToEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

void BM_ThresholdStep(benchmark::State& state)
{
    stack();
    thread();
    GelkApplication* app = application();
    SadisticsForm* form = app->sadisticsForm;
    if (form == nullptr) {
        form = new SadisticsForm(nullptr, "Statistics", false, Qt::WindowFlags());
        app->sadisticsForm = form;
    }
    form->changedArray();
    // Counts as shown: restarts happen as they do on the screen.
    form->shown = true;
    form->computeStatistics();
    auto* box = qobject_cast<QSpinBox*>(form->tblStats->cellWidget(0, 1));
    if (box == nullptr) {
        state.SkipWithError("no threshold box");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        letThePassRun();
        state.ResumeTiming();
        box->setValue(10 + (++step & 1));
    }
    app->statisticsThread->stop();
    app->statisticsThread->wait();
    form->shown = false;
}
BENCHMARK(BM_ThresholdStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    GelkApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (app.statisticsThread) {
        app.statisticsThread->stop();
        app.statisticsThread->wait();
    }
    return 0;
}
