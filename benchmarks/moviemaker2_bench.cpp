// The time-frame movie maker's batch AVI over a series of three stacks of
// 256 x 256 x 64, drawn off-screen at 512 x 512, against the regular movie of
// the same script over one stack whose three time points are the same files,
// in the same run. Each side includes its loads: the regular side loads the
// stack of three time points, the batch side the first stack and then the
// series, one stack at a time. The script is one time frame of two seconds
// (30 frames) stepping to the next time point every 10 frames while turning a
// quarter about Y. Times are less the movie's own pauses (50 ms per regular
// frame, a second at the end of either). The "Ratio" run reports batch over
// regular as the counter "ratio" and the machine's one-minute load as "load".
// Run under an X server: xvfb-run -a -s "-screen 0 1280x1024x24" build/moviemaker2_bench
#include "benchmarks/moviebench.h"
#include "render/volume/voxelarray.h"
#include "ui/movie/moviefiledialog.h"
#include "ui/movie/moviemaker2form.h"
#include "ui/movie/widthheightwidget.h"

#include <QFile>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <chrono>

namespace {

constexpr int Side = 512, Frames = 30, Stacks = 3;
constexpr double RegularPauses = Frames * 0.050 + 1.0, BatchPauses = 1.0;

QTemporaryDir* folder = nullptr;
QStringList files;
bool ready = false;

bool writeStacks()
{
    for (int t = 0; t < Stacks; ++t) {
        const QString path = folder->filePath(QString("series_t%1.pic").arg(t));
        const auto sample = [t](int x, int y, int z) { return quint8((x * (t + 1) + 2 * y + 3 * z) & 0xff); };
        if (!moviebench::writeStack(path, 256, 64, sample))
            return false;
        files << path;
    }
    return true;
}

// Loads the files as one stack of as many time points, as the program does.
bool load(const std::vector<QStringList>& timePoints)
{
    GelkApplication* app = application();
    while (app->arrayCount() > 0)
        app->closeStack(0);
    return moviebench::openStack(timePoints) && app->currentArray()->numberOfTimePoints() == int(timePoints.size());
}

// The script on the stack now current: Timepoints every 10 frames and a quarter turn.
void setScript(MovieMaker2Form* form)
{
    form->arrayChanged();
    while (form->script().count() > 1) {
        form->tblTimeFrames->setCurrentCell(0, form->script().count() - 1);
        form->removeTimeFrame();
    }
    qobject_cast<QSpinBox*>(form->tblTimeFrames->cellWidget(0, 0))->setValue(Frames / 15);
    TimeFrame* t = form->script().at(0);
    t->actions.clear();
    MovieAction step(ActionTimepoints);
    step.fptp = Frames / Stacks;
    MovieAction turn(ActionRotation);
    turn.y = 0.25;
    t->addAction(step);
    t->addAction(turn);
}

// Seconds of one movie with its loads, less its pauses; -1 on failure.
double movie(bool batch)
{
    GelkApplication* app = application();
    MovieMaker2Form* form = app->movieMaker2Form;
    const QString name = folder->filePath(batch ? "batch.avi" : "regular.avi");
    QFile::remove(name);
    form->runFileDialog = [&](MovieFileDialog& d) {
        d.selectNameFilter(d.nameFilters().filter("Avi").value(0));
        d.selectFile(name);
        d.widthHeightWidget()->spnWidth->setValue(Side);
        d.widthHeightWidget()->spnHeight->setValue(Side);
        return int(QDialog::Accepted);
    };
    const auto t0 = std::chrono::steady_clock::now();
    if (batch) {
        if (!load({QStringList{files[0]}}))
            return -1;
        form->seriesFiles.clear();
        for (const QString& f : files)
            form->seriesFiles.push_back(QStringList{f});
        const QSignalBlocker block(form->btnBatchMode);
        form->btnBatchMode->setChecked(true);
    } else {
        if (!load({QStringList{files[0]}, QStringList{files[1]}, QStringList{files[2]}}))
            return -1;
        const QSignalBlocker block(form->btnBatchMode);
        form->btnBatchMode->setChecked(false);
        form->seriesFiles.clear();
    }
    setScript(form);
    Prompter::Script script;
    form->save();
    const auto t1 = std::chrono::steady_clock::now();
    form->runFileDialog = nullptr;
    const qint64 least = qint64(Frames) * Side * Side * 4;
    const bool ok = script.asked().isEmpty() && QFileInfo(name).size() > least;
    QFile::remove(name);
    if (!ok)
        return -1;
    return std::chrono::duration<double>(t1 - t0).count() - (batch ? BatchPauses : RegularPauses);
}

void run(benchmark::State& state, bool batch)
{
    const auto seconds = [batch] {
        const double s = movie(batch);
        return s <= 0 ? -1 : s;
    };
    moviebench::timeRuns(state, ready, "no off-screen drawing, no movie dialog or no stacks", seconds, Frames,
                         "the movie was not written");
}

void BM_RegularOverTimePoints(benchmark::State& state)
{
    run(state, false);
}

void BM_BatchOverSeries(benchmark::State& state)
{
    run(state, true);
}

void BM_Ratio(benchmark::State& state)
{
    if (!ready) {
        state.SkipWithError("no off-screen drawing, no movie dialog or no stacks");
        return;
    }
    double sum = 0;
    int n = 0;
    for (auto _ : state) {
        const double regular = movie(false);
        const double batch = movie(true);
        if (regular <= 0 || batch <= 0) {
            state.SkipWithError("a movie was not written");
            return;
        }
        sum += batch / regular;
        ++n;
        state.SetIterationTime(regular + batch);
    }
    state.counters["ratio"] = n ? sum / n : 0;
    state.counters["load"] = moviebench::loadAverage();
}

BENCHMARK(BM_RegularOverTimePoints)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_BatchOverSeries)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return moviebench::run(argc, argv, [](QTemporaryDir& dir) {
        folder = &dir;
        ready = moviebench::readyOffscreen() && application()->movieMaker2Form != nullptr && writeStacks();
    });
}
