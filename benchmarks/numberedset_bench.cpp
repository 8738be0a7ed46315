// The listing of numbered sets on names alone (no folder): the set of a
// plain series, of a series with gaps, of a time lapse named by its clock
// time, of a grid of two numbers, and of several families side by side.
#include "benchmarks/benchsupport.h"
#include "imagefile/numberedset.h"

#include <QStringList>

namespace {

// Makes lists of file names in memory and times two calls on them: finding the set in a sorted
// list, and sorting a list. Each generator takes the wanted number of names and follows one naming
// pattern. The shared run() sorts its list once, ahead of the timed loop, so that setOfSorted() is
// measured alone. The sorting benchmark does not go through run().
QStringList plainSeries(int n)
{
    QStringList names;
    for (int i = 1; i <= n; ++i)
        names << QString::asprintf("img_t%05d.tif", i);
    return names;
}

// Multiples of 97 are left out, so the list is shorter than n: 1000 gives 990 names.
QStringList seriesWithGaps(int n)
{
    QStringList names;
    for (int i = 1; i <= n; ++i)
        if (i % 97 != 0)
            names << QString::asprintf("img_t%d.tif", i);
    return names;
}

// Name i is 10:00:00 plus 20 * i seconds: i = 4 gives img_10-01-20.tif. The hour wraps at 24, so
// names recur after 4320 steps.
QStringList clockTimes(int n)
{
    QStringList names;
    for (int i = 0; i < n; ++i) {
        const int s = 10 * 3600 + 20 * i;
        names << QString::asprintf("img_%02d-%02d-%02d.tif", (s / 3600) % 24, (s / 60) % 60, s % 60);
    }
    return names;
}

QStringList grid(int n)
{
    QStringList names;
    for (int c = 1; c <= 4; ++c)
        for (int t = 1; t <= n / 4; ++t)
            names << QString::asprintf("cell_c%d_t%04d.tif", c, t);
    return names;
}

// Each number yields four names, so 1000 gives 250 of each pattern. A pattern must hold exactly
// one %d, as i is the sole argument.
QStringList families(int n)
{
    QStringList names;
    for (int i = 1; i <= n / 4; ++i)
        for (const char* f : {"a_t%d.tif", "b_t%d.tif", "a_t%d copy.tif", "thumb_%d.jpg"})
            names << QString::asprintf(f, i);
    return names;
}

void run(benchmark::State& state, QStringList (*make)(int))
{
    QStringList names = make(int(state.range(0)));
    numberedset::sortNames(names);
    for (auto _ : state) {
        const numberedset::Set set = numberedset::setOfSorted(names);
        benchmark::DoNotOptimize(set.members.size());
    }
    // Counts the names really made, since a generator may return fewer than its argument.
    state.SetItemsProcessed(state.iterations() * names.size());
}

void BM_SetOfPlainSeries(benchmark::State& state) { run(state, plainSeries); }
void BM_SetOfSeriesWithGaps(benchmark::State& state) { run(state, seriesWithGaps); }
void BM_SetOfClockTimes(benchmark::State& state) { run(state, clockTimes); }
void BM_SetOfGrid(benchmark::State& state) { run(state, grid); }
void BM_SetOfFamilies(benchmark::State& state) { run(state, families); }

void BM_SortNames(benchmark::State& state)
{
    const QStringList names = seriesWithGaps(int(state.range(0)));
    for (auto _ : state) {
        QStringList shuffled = names;
        // Reversed anew in each iteration, or the sort would get names already in order; the copy
        // and the reversal count in the measured time.
        std::reverse(shuffled.begin(), shuffled.end());
        numberedset::sortNames(shuffled);
        benchmark::DoNotOptimize(shuffled.size());
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}

} // namespace

BENCHMARK(BM_SetOfPlainSeries)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetOfSeriesWithGaps)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetOfClockTimes)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetOfGrid)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetOfFamilies)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortNames)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchsupport::runWithCoreApplication(argc, argv);
}
