// Kalvern's per-stack work: the maximum-intensity projection of a
// 1024 x 1024 x 100 16-bit stack and the histogram of that projection, timed
// against numpy (a.max(axis=0) + np.bincount) on the same samples in the
// same run. Both sides report their best time. The counter "vs_numpy" is numpy's best time over ours: 1.0 or
// more means Kalvern is at least as fast.
#include <benchmark/benchmark.h>

#include "imagefile/imagefile.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kX = 1024, kY = 1024, kZ = 100;
constexpr size_t kSamples = size_t(kX) * kY * kZ;

const std::vector<uint16_t>& stackSamples()
{
    static const std::vector<uint16_t> samples = [] {
        std::vector<uint16_t> v(kSamples);
        uint64_t s = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < kSamples; ++i) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            v[i] = uint16_t(s & 0x0FFF);   // 12-bit values, as a camera writes them
        }
        return v;
    }();
    return samples;
}

// numpy's best time on the same samples, measured once; 0 when it cannot run.
double numpySeconds()
{
    static const double seconds = [] {
        QTemporaryDir dir;
        const QString raw = dir.filePath("stack.raw");
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly))
            return 0.0;
        const auto& v = stackSamples();
        f.write(reinterpret_cast<const char*>(v.data()), qint64(v.size() * 2));   // x86: little-endian
        f.close();
        QProcess p;
        p.start(QStringLiteral(GELK_PYTHON),
                {QStringLiteral(GELK_SOURCE_DIR "/benchmarks/kalvern_bench_numpy.py"), raw,
                 QString::number(kZ), QString::number(kY), QString::number(kX), QStringLiteral("5")});
        if (!p.waitForFinished(300000) || p.exitCode() != 0)
            return 0.0;
        return QString::fromLatin1(p.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0).toDouble();
    }();
    return seconds;
}

void BM_KalvernProjectionHistogram(benchmark::State& state)
{
    const auto& v = stackSamples();
    const double numpy = numpySeconds();
    double best = 1e30;
    for (auto _ : state) {
        state.PauseTiming();
        auto* buffer = new unsigned char[kSamples * 2];
        std::memcpy(buffer, v.data(), kSamples * 2);
        auto file = std::make_unique<ImageFile>(buffer, kX, kY, kZ, 1, 16);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        file->maxIntensityProject();
        const ChannelStatistics& s = file->statistics(0);
        benchmark::DoNotOptimize(s.histogram.constData());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        file.reset();
        state.ResumeTiming();
    }
    const double ours = best;
    state.counters["numpy_ms"] = numpy * 1e3;
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["vs_numpy"] = numpy > 0.0 ? numpy / ours : 0.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSamples * 2));
}
BENCHMARK(BM_KalvernProjectionHistogram)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
