// The statistics dialog over a 1024 x 1024 x 100 16-bit stack of two
// channels, two ways:
//
// - One step of a threshold box while a pass runs (write the thresholds,
//   stop the pass, wait for it, start the next), against the thread's bare
//   stop-to-end time on the same stack: the cost of the step itself.
// - What the user waits for after a step while a pass runs: from the box's
//   setValue until the next pass's results are in the table, against a bare
//   pass over the same stack (started on the statistics thread and waited
//   for, without the dialog and without a pass to stop).
//
// In both the two sides are measured in turns, round by round, so that both
// meet the same load on the machine. The counters give the medians
// (microseconds) and their ratio.
#include "app/gelkapp.h"
#include "app/statisticsdoneevent.h"
#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"
#include "threads/statisticsthread.h"
#include "ui/view/sadisticsform.h"
#include "ui/view/statisticsreport.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStringList>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int X = 1024, Y = 1024, Z = 100, C = 2;

// The stack both benchmarks measure, made once: it takes 400 MB.
VoxelArray* makeStack()
{
    static VoxelArray* made = nullptr;
    if (made != nullptr)
        return made;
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
    made = array.get();
    application()->appendArray(std::move(array));
    application()->setCurrentIndex(0);
    return made;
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

// The texts the table shows for one channel from the thread's results.
QStringList resultTexts(const StatisticsThread& thread, int c)
{
    const size_t i = size_t(c);
    return StatisticsReport::columnTexts(thread.counts[i], thread.sums[i], thread.lowest[i], thread.highest[i],
                                         thread.modes[i], thread.brightestPlanes[i], thread.showBrightestPlane);
}

QStringList tableTexts(const SadisticsForm& form, int c, int rows)
{
    QStringList texts;
    for (int r = 0; r < rows; ++r) {
        const QTableWidgetItem* item = form.tblStats->item(2 + r, c);
        texts << (item ? item->text() : QString());
    }
    return texts;
}

void BM_ThresholdStepAgainstBarePass(benchmark::State& state)
{
    GelkApplication* app = application();
    VoxelArray* array = makeStack();
    if (app->statisticsThread == nullptr)
        app->statisticsThread = new StatisticsThread;
    StatisticsThread* thread = app->statisticsThread;
    thread->stop();
    thread->wait();
    QCoreApplication::removePostedEvents(app, StatisticsDoneEvent::Type);
    auto* form = new SadisticsForm(nullptr, "Statistics", false, Qt::WindowFlags());
    app->sadisticsForm = form;
    const std::unique_ptr<SadisticsForm> owned(form);
    struct Unregister {
        GelkApplication* app;
        ~Unregister() { app->sadisticsForm = nullptr; }
    } unregister{app};
    form->changedArray();
    // The lowest threshold of the second channel steps between two values.
    constexpr int stepped = 1;
    auto* box = qobject_cast<QSpinBox*>(form->tblStats->cellWidget(0, stepped));
    if (box == nullptr) {
        state.SkipWithError("no threshold box");
        return;
    }
    const int values[2] = {10, 11};

    // What the table is to show after a step to each value, measured here
    // in this thread: a table still showing an earlier pass's results, or a
    // pass cut short, differs from it.
    QStringList expected[2];
    for (int k = 0; k < 2; ++k) {
        array->channels[stepped].thresholdMin = values[k];
        thread->setArray(array);
        thread->measure(array);
        expected[k] = resultTexts(*thread, stepped);
    }
    array->channels[stepped].thresholdMin = box->value();
    if (expected[0] == expected[1]) {
        state.SkipWithError("the two thresholds give the same results");
        return;
    }

    // Ends a wait for results that never come.
    bool late = false;
    QTimer guard;
    guard.setSingleShot(true);
    guard.setInterval(30000);
    QObject::connect(&guard, &QTimer::timeout, [&late] { late = true; });

    std::vector<double> bare, step;
    for (auto _ : state) {
        // The dialog, counted as shown: a pass runs when the box steps; the
        // wait ends when the event loop has handed the next pass's results
        // to the table.
        const int k = box->value() == values[0] ? 1 : 0;
        form->shown = true;
        form->computeStatistics();
        letThePassRun();
        late = false;
        guard.start();
        auto t = std::chrono::steady_clock::now();
        box->setValue(values[k]);
        if (form->wedgieStack->currentWidget() != form->computingPage) {
            state.SkipWithError("the step started no pass");
            break;
        }
        while (form->wedgieStack->currentWidget() != form->tblPage && !late)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        step.push_back(microseconds(t));
        guard.stop();
        form->shown = false;
        thread->wait();
        if (late || tableTexts(*form, stepped, int(expected[k].size())) != expected[k]) {
            state.SkipWithError("the table does not show the next pass's results");
            break;
        }

        // The bare pass over the same stack with the same thresholds; its
        // done event is dropped, so that the table keeps the dialog's own.
        thread->setArray(array);
        t = std::chrono::steady_clock::now();
        thread->start();
        thread->wait();
        bare.push_back(microseconds(t));
        QCoreApplication::removePostedEvents(app, StatisticsDoneEvent::Type);
        if (resultTexts(*thread, stepped) != expected[k]) {
            state.SkipWithError("the bare pass did not measure the whole stack");
            break;
        }
    }
    if (!step.empty() && !bare.empty()) {
        state.counters["bare_pass_us"] = median(bare);
        state.counters["threshold_step_us"] = median(step);
        state.counters["ratio"] = median(step) / median(bare);
    }
}
BENCHMARK(BM_ThresholdStepAgainstBarePass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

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
