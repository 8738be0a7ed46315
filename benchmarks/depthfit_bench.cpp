// The automatic depth correction on 512 x 512 x 100 stacks of 8, 12 and 16
// bits: one entropy-deficit evaluation (power curve, corrected entropy over
// the slice histograms) and the whole "Max Entropy Linear" fit (grid 0 … 4,
// step 0.01: 402 evaluations), beside numpy computing the same corrected
// entropies from the same slice histograms in the same run
// (benchmarks/depthfit_numpy.py). Both sides report their best time; the
// counter "vs_numpy" is numpy's best time over ours (2 or more: at least
// twice as fast).
#include <benchmark/benchmark.h>

#include "benchmarks/benchsupport.h"
#include "imagefile/imagefile.h"
#include "render/volume/zcurve.h"
#include "ui/view/depthfit.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

namespace {

constexpr int kX = 512, kY = 512, kZ = 100;

// Samples that fade with depth, spread over the whole range of the depth.
struct Fixture
{
    int bits;
    std::unique_ptr<ImageFile> file;
    ZCurve curve{kZ};
    QTemporaryDir dir;
    QString raw;
    double numpyOne = 0, numpyFit = 0;

    explicit Fixture(int bits_) : bits(bits_)
    {
        benchsupport::QuietOutput quiet;
        file = std::make_unique<ImageFile>(kX, kY, kZ, 1, bits);
        const uint32_t range = 1u << bits;
        uint64_t s = 0x9E3779B97F4A7C15ull;
        const size_t plane = size_t(kX) * kY;
        for (int z = 0; z < kZ; ++z)
            for (size_t i = 0; i < plane; ++i) {
                s ^= s << 13;
                s ^= s >> 7;
                s ^= s << 17;
                const uint32_t v = uint32_t((s % range) * uint64_t(2 * kZ - z) / (2 * kZ));
                if (bits > 8)
                    file->shortStack()[size_t(z) * plane + i] = uint16_t(v);
                else
                    file->stack()[size_t(z) * plane + i] = uint8_t(v);
            }
        file->generateStatistics();
        raw = dir.filePath(QStringLiteral("stack.raw"));
        QFile f(raw);
        if (f.open(QIODevice::WriteOnly))
            f.write(reinterpret_cast<const char*>(file->stack()), qint64(plane) * kZ * (bits > 8 ? 2 : 1));
        f.close();
        QProcess p;
        p.start(QStringLiteral(GELK_PYTHON),
                {QStringLiteral(GELK_SOURCE_DIR "/benchmarks/depthfit_numpy.py"), raw, QString::number(kZ),
                 QString::number(kY), QString::number(kX), QString::number(bits > 8 ? 2 : 1),
                 QString::number(file->statisticsList()[0].histogram.size()), QString::number(bits), "1", "0", "4",
                 "time", "10", "0", "4", "0.01"});
        if (p.waitForFinished(1800000) && p.exitCode() == 0) {
            const QStringList t = QString::fromLatin1(p.readAllStandardOutput()).simplified().split(' ');
            if (t.size() == 2) {
                numpyOne = t[0].toDouble();
                numpyFit = t[1].toDouble();
            }
        }
    }
};

Fixture& fixture(int bits)
{
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto& f = made[bits];
    if (!f)
        f = std::make_unique<Fixture>(bits);
    return *f;
}

Fixture* current = nullptr;
double deficit(double power)
{
    return entropyDeficitOf(*current->file, 0, current->curve, current->bits, 1.0, power, 0.0, 4);
}

void report(benchmark::State& state, double ours, double numpy)
{
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["numpy_ms"] = numpy * 1e3;
    state.counters["vs_numpy"] = numpy > 0.0 ? numpy / ours : 0.0;
}

void BM_EntropyDeficitOnce(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    current = &f;
    double best = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(deficit(1.0));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    report(state, best, f.numpyOne);
}

void BM_MaxEntropyLinearFit(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    current = &f;
    double best = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(scanMinimum(deficit, 0.0, 4.0, 0.01));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    report(state, best, f.numpyFit);
}

BENCHMARK(BM_EntropyDeficitOnce)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MaxEntropyLinearFit)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runWithCoreApplication(argc, argv);
}
