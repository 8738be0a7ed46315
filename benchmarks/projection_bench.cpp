// The maximum-intensity projection of a stack, statistics of the projection
// included, against numpy's a.max(axis=0) plus np.bincount of the projection
// over every possible value, on the same samples in the same run
// (kalvern_bench_numpy.py). Small and medium stacks of 8 and 16 bits, the
// 16-bit ones with 12-bit camera samples and with uniform samples over the
// whole 0 .. 65535 range. Both sides report their best time; the counter
// vs_numpy is numpy's best time over ours (1.0 or more: at least as fast).
// first_ms is our first projection in the run, on buffers nothing has used
// before, as a user's first projection meets them; load is the one-minute
// load average when the figures were taken.
#include "benchmarks/benchsupport.h"
#include "imagefile/imagefile.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Samples of the given significant bits (8, 12 or 16) in bytes-wide cells.
std::vector<unsigned char> samples(qint64 count, int bytes, int significant)
{
    const quint64 mask = (quint64(1) << significant) - 1;
    std::vector<unsigned char> v(size_t(count * bytes));
    quint64 s = 0x9E3779B97F4A7C15ull;
    for (qint64 i = 0; i < count; ++i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        if (bytes == 1) {
            v[size_t(i)] = static_cast<unsigned char>(s);
        } else {
            const quint16 w = quint16(s & mask);
            std::memcpy(&v[size_t(2 * i)], &w, 2);
        }
    }
    return v;
}

double numpySeconds(int x, int y, int z, int bytes, const std::vector<unsigned char>& v)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath("stack.raw");
    QFile f(raw);
    if (!f.open(QIODevice::WriteOnly))
        return 0.0;
    f.write(reinterpret_cast<const char*>(v.data()), qint64(v.size()));
    f.close();
    QProcess p;
    p.start(QStringLiteral(GELK_PYTHON),
            {QStringLiteral(GELK_SOURCE_DIR "/benchmarks/kalvern_bench_numpy.py"), raw, QString::number(z),
             QString::number(y), QString::number(x), QStringLiteral("200"), QString::number(bytes)});
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        return 0.0;
    return p.readAllStandardOutput().split(' ').value(0).toDouble();
}

// Arguments: x (= y), z, bits, significant bits of the samples.
void BM_MaxIntensityProject(benchmark::State& state)
{
    const int x = int(state.range(0)), z = int(state.range(1)), bits = int(state.range(2));
    const int bytes = bits > 8 ? 2 : 1;
    const std::vector<unsigned char> v = samples(qint64(x) * x * z, bytes, int(state.range(3)));
    const double numpy = numpySeconds(x, x, z, bytes, v);
    if (numpy <= 0.0) {
        state.SkipWithError("numpy did not run (python3 with numpy needed)");
        return;
    }
    benchsupport::QuietOutput quiet;
    double best = 1e30, first = 0.0;
    for (auto _ : state) {
        ImageFile image(x, x, z, 1, bits);
        std::memcpy(image.stack(), v.data(), v.size());
        const auto start = std::chrono::steady_clock::now();
        image.maxIntensityProject();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (first == 0.0)
            first = took;
        best = std::min(best, took);
        benchmark::DoNotOptimize(image.statistics(0).histogram.constData());
    }
    state.counters["ours_ms"] = best * 1000;
    state.counters["numpy_ms"] = numpy * 1000;
    state.counters["vs_numpy"] = numpy / best;
    state.counters["first_ms"] = first * 1000;
    state.counters["load"] = benchsupport::loadAverage();
}
BENCHMARK(BM_MaxIntensityProject)
    ->Args({128, 16, 8, 8})
    ->Args({128, 16, 16, 12})
    ->Args({512, 64, 8, 8})
    ->Args({512, 64, 16, 12})
    ->Args({128, 16, 16, 16})
    ->Args({512, 64, 16, 16})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runWithCoreApplication(argc, argv);
}
