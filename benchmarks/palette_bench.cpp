// Palette hot paths: the byte table every upload builds (after every mouse
// move of a curve edit), the HSV resynchronisation of a whole table that
// ramps, curves and shifts end with, and equalisation. Baseline: copying the
// same doubles with memcpy.
#include <benchmark/benchmark.h>

#include "imagefile/channelstatistics.h"
#include "app/gelkapp.h"
#include "render/palette/palette.h"
#include "render/palette/palettefile.h"

#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Times palette operations on tables of several depths, each benchmark working on a palette of its
// own from one shared maker. That maker fills red, green and blue with repeating patterns and
// turns on all four edit flags. Red runs from -20 to 279, so entries outside 0 to 255 are among
// the input: i = 42 gives 274, i = 43 gives -19. Rates are counted in table entries, not bytes, so
// that benchmarks can be compared at the same depth.
std::unique_ptr<Palette> makePalette(int depth)
{
    auto p = std::make_unique<Palette>(QStringLiteral("bench"), depth);
    for (int i = 0; i < p->size(); ++i) {
        p->red[size_t(i)] = (i * 7) % 300 - 20;
        p->green[size_t(i)] = (i * 13) % 256;
        p->blue[size_t(i)] = 255 - i % 256;
    }
    p->editRed = p->editGreen = p->editBlue = p->editAlpha = true;
    return p;
}

void BM_MemcpyTableBaseline(benchmark::State& state)
{
    auto p = makePalette(int(state.range(0)));
    // Room for four channels of n doubles laid end to end, which the copies below fill at offsets
    // 0, n, 2n and 3n.
    std::vector<double> out(p->red.size() * 4);
    const size_t n = p->red.size();
    for (auto _ : state) {
        std::memcpy(out.data(), p->red.data(), n * sizeof(double));
        std::memcpy(out.data() + n, p->green.data(), n * sizeof(double));
        std::memcpy(out.data() + 2 * n, p->blue.data(), n * sizeof(double));
        std::memcpy(out.data() + 3 * n, p->alpha.data(), n * sizeof(double));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_MemcpyTableBaseline)->Arg(8)->Arg(12)->Arg(16);

void BM_QuantiseTable(benchmark::State& state)
{
    auto p = makePalette(int(state.range(0)));
    // Four bytes for each palette entry.
    std::vector<unsigned char> table(p->red.size() * 4);
    for (auto _ : state) {
        p->quantise(table.data());
        benchmark::DoNotOptimize(table.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(p->red.size()));
}
BENCHMARK(BM_QuantiseTable)->Arg(8)->Arg(12)->Arg(16);

// The palette is not remade between iterations, so from the second one on the ramp is applied to a
// table that already holds its own result.
void BM_RampWithHsvSync(benchmark::State& state)
{
    auto p = makePalette(int(state.range(0)));
    for (auto _ : state)
        p->rampRgba(0.0);
    state.SetItemsProcessed(state.iterations() * int64_t(p->red.size()));
}
BENCHMARK(BM_RampWithHsvSync)->Arg(8)->Arg(12);

void BM_Equalize(benchmark::State& state)
{
    auto p = makePalette(int(state.range(0)));
    ChannelStatistics statistics(nullptr);
    statistics.histogram.fill(0, p->size());
    for (int i = 0; i < p->size(); ++i)
        statistics.histogram[i] = quint64(i % 97) * 1000;
    // The counts repeat every 97 bins and peak at 96000, first in bin 96, so the mode is set by
    // hand to agree with the histogram.
    statistics.mode = 96;
    for (auto _ : state)
        p->equalize(1, statistics);
    state.SetItemsProcessed(state.iterations() * int64_t(p->red.size()));
}
BENCHMARK(BM_Equalize)->Arg(8)->Arg(12);

// The file is saved once before the loop; each iteration then builds a new PaletteFile and loads
// it, so opening and parsing are both in the measured time.
void BM_ReadOwnFormat4096(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("bench.map"));
    {
        auto p = makePalette(12);
        PaletteFile(name).save(*p);
    }
    for (auto _ : state) {
        PaletteFile file(name);
        benchmark::DoNotOptimize(file.load());
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_ReadOwnFormat4096);

} // namespace

int main(int argc, char** argv)
{
    // Set before the application is constructed, as Qt chooses its platform then. The final 0
    // keeps a value already in the environment, so another platform can be chosen from outside.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    GelkApplication app(argc, argv); // no drawing path: uploads are skipped
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
