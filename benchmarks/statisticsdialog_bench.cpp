// One step of a threshold box of the statistics dialog while a pass runs
// over a 1024 x 1024 x 100 16-bit stack of two channels (write the
// thresholds, stop the pass, wait for it, start the next), against the
// thread's bare stop-to-end time on the same stack. The two are measured in
// turns, round by round, so that both meet the same load on the machine;
// each is timed once the running pass is well into its scan. The counters
// give the medians (microseconds) and their ratio.
#include "app/gelkapp.h"
#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"
#include "threads/statisticsthread.h"
#include "ui/view/sadisticsform.h"

#include <benchmark/benchmark.h>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int X = 1024, Y = 1024, Z = 100, C = 2;

VoxelArray* makeStack()
{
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
}

double microseconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - from).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Lets the running pass get well into its scan.
void letThePassRun()
{
    QThread::msleep(20);
}

void BM_ThresholdStepAgainstBareStop(benchmark::State& state)
{
    GelkApplication* app = application();
    VoxelArray* array = makeStack();
    if (app->statisticsThread == nullptr)
        app->statisticsThread = new StatisticsThread;
    StatisticsThread* thread = app->statisticsThread;
    auto* form = new SadisticsForm(nullptr, "Statistics", false, Qt::WindowFlags());
    app->sadisticsForm = form;
    form->changedArray();
    auto* box = qobject_cast<QSpinBox*>(form->tblStats->cellWidget(0, 1));
    if (box == nullptr) {
        state.SkipWithError("no threshold box");
        return;
    }
    std::vector<double> bare, step;
    int value = 0;
    for (auto _ : state) {
        // The bare thread: start, let it scan, stop and wait.
        thread->setArray(array);
        thread->start();
        letThePassRun();
        auto t = std::chrono::steady_clock::now();
        thread->stop();
        thread->wait();
        bare.push_back(microseconds(t));

        // The dialog, counted as shown: one step of a box restarts the pass.
        form->shown = true;
        form->computeStatistics();
        letThePassRun();
        t = std::chrono::steady_clock::now();
        box->setValue(10 + (++value & 1));
        step.push_back(microseconds(t));
        form->shown = false;
        thread->stop();
        thread->wait();
    }
    state.counters["bare_stop_us"] = median(bare);
    state.counters["threshold_step_us"] = median(step);
    state.counters["ratio"] = median(step) / median(bare);
    app->sadisticsForm = nullptr;
    delete form;
}
BENCHMARK(BM_ThresholdStepAgainstBareStop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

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
